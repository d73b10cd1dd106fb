#pragma once
// What the engine needs to start: where its files are and how to enter the
// application module.

#include <string>
#include <string_view>
#include <vector>

class QString;

namespace cindral::engine {

struct EngineProject {
  // Relative paths are resolved beside the program (resolvePath).
  std::string assetsPath;
  // Qt uses the system ICU; the path is kept so the project reads the same
  // on every platform, nothing opens it.
  std::string icuDataPath;
  std::string modulePath;
  // Empty: the module's default entry point (kModuleEntryPointName).
  std::string entryPointName;
  // UTF-8, handed to the entry point in this order.
  std::vector<std::string> entryPointArguments;

  // The project for a folder beside the program: <folder>/assets,
  // <folder>/icudtl.dat and <folder>/app.so.
  static EngineProject forFolder(std::string_view folder);
};

// An absolute path as it is; a relative one beside the program
// (QCoreApplication::applicationDirPath).
QString resolveProjectPath(const std::string& path);

}  // namespace cindral::engine
