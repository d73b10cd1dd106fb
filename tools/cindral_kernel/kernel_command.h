#pragma once
// The command of the cindral-kernel tool, callable in-process (tests and
// benchmarks): parses the arguments, opens the file, refreshes its stored
// projection and prints the timing line. Needs a running QCoreApplication.

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace cindral::tools {

struct KernelCommandOptions {
  std::string file;
  std::optional<std::string> keyFile;
  std::optional<std::string> keyEnv;
  std::optional<std::string> asOf;  // YYYY-MM-DD
  bool verbose = false;
};

// Nothing with a message in `error` when the arguments are not usable.
std::optional<KernelCommandOptions> parseKernelCommand(const std::vector<std::string>& args, std::string& error);

// The key text from the file or the variable: 64 hexadecimal digits after
// trimming, or an error message.
std::optional<std::string> readDatabaseKey(const KernelCommandOptions& options, std::string& error);

// Exit code 0 on success, 1 when the computation failed, 2 for bad usage.
int runKernelCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace cindral::tools
