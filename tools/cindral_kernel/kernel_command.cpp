/*
 * Turns the command's arguments into one refresh of the projection stored in a database file, and
 * into an exit code. The arguments, the key and the file's name are checked first, and a failure
 * there gives code 2. A probe then opens the file and reads its schema version before the
 * application's own database class may touch it. The refresh is a coroutine, driven to its end by
 * a nested event loop so that the caller can stay synchronous. The coordinator and then the
 * database are shut down whether or not the refresh threw.
 */
#include "kernel_command.h"

#include <QEventLoop>
#include <QFileInfo>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>

#include "core/database/app_database.h"
#include "core/database/schema_migration.h"
#include "core/database/sqlite_connection.h"
#include "core/logging/app_logger.h"
#include "features/portfolio/domain/kernel/kernel_time.h"
#include "platform/compute/kernel_executor.h"
#include "platform/compute/projection_coordinator.h"
#include "portfolio/domain/projection/codec_support.h"
#include "projection_driver.h"

namespace cindral::tools {

namespace {

constexpr const char* kUsage =
    "usage: cindral-kernel [--key-file PATH | --key-env NAME] [--as-of YYYY-MM-DD] [--verbose] FILE.sqlite\n";

// A text of nothing but blanks and line ends gives an empty string, which isHexKey then rejects by
// its length.
std::string trimmed(std::string s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

// Runs a task to its end in a nested event loop and rethrows its error.
template <typename T>
T finish(QCoro::Task<T> task) {
  QEventLoop loop;
  bool done = false;
  std::exception_ptr error;
  // A void task has no value to keep, so a bool stands in. The optional spares other types a
  // default constructor.
  std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
  // Catches everything inside the coroutine, because an exception that got past this point would
  // skip the quit and leave the loop running forever.
  auto runner = [&]() -> QCoro::Task<void> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
      } else {
        result.emplace(co_await std::move(task));
      }
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
    loop.quit();
  };
  // The coroutine starts at once and may finish without suspending. Its quit would then come
  // before exec and have no effect, so done is checked first, or the loop would wait forever.
  auto running = runner();
  if (!done) loop.exec();
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// SQLite's result code for a file that is no database, as a wrong key makes it.
constexpr int kNotADatabase = 26;

bool isHexKey(const std::string& key) {
  if (key.size() != 64) return false;
  for (char c : key) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

// Whether the file opens with the key and is of a schema this program
// knows, before anything opens it for writing: the open would upgrade an
// older file (as the program does), but a newer one is never written into.
bool acceptsDatabaseFile(const std::string& path, const std::optional<std::string>& key, std::ostream& err) {
  db::SqliteConnection::Options options;
  options.hexKey = key;
  // A missing file has to fail here and not come into being as an empty database.
  options.create = false;
  int version = 0;
  try {
    db::SqliteConnection probe = db::SqliteConnection::open(path, options);
    version = probe.userVersion();
    probe.close();
  } catch (const db::SqliteError& e) {
    // The same code arises without a key and with a wrong one, so whether a key was given picks
    // the message.
    if (e.code() == kNotADatabase) {
      err << (key ? "cindral-kernel: the key does not open the database file\n"
                  : "cindral-kernel: the database file does not open without a key (it is encrypted, or no "
                    "database); give its key with --key-file or --key-env\n");
    } else {
      err << "cindral-kernel: the database file does not open: " << e.sqliteMessage() << "\n";
    }
    return false;
  }
  // An equal or older version passes: with 30 known, 30 goes on and 31 is refused.
  if (version > db::SchemaMigrator::kSchemaVersion) {
    err << "cindral-kernel: the database file is of schema version " << version << ", newer than the "
        << db::SchemaMigrator::kSchemaVersion << " this program knows; it is left unchanged\n";
    return false;
  }
  return true;
}

}  // namespace

std::optional<KernelCommandOptions> parseKernelCommand(const std::vector<std::string>& args, std::string& error) {
  KernelCommandOptions o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the argument after the option and moves i onto it, so the loop does not read it again
    // as a file. With the option in last place, i + 1 equals the size and the error is set.
    auto value = [&](const char* name) -> std::optional<std::string> {
      if (i + 1 >= args.size()) {
        error = std::string(name) + " needs a value";
        return std::nullopt;
      }
      return args[++i];
    };
    if (a == "--key-file") {
      if (!(o.keyFile = value("--key-file"))) return std::nullopt;
    } else if (a == "--key-env") {
      if (!(o.keyEnv = value("--key-env"))) return std::nullopt;
    } else if (a == "--as-of") {
      if (!(o.asOf = value("--as-of"))) return std::nullopt;
      if (!projection::parseIsoDate(*o.asOf)) {
        error = "--as-of takes a day such as 2024-12-31";
        return std::nullopt;
      }
    } else if (a == "--verbose") {
      o.verbose = true;
    } else if (a == "--key") {
      // Has its own branch ahead of the general one, which would only call it an unknown option.
      // The message leaves out the value that followed.
      error = "keys are never taken on the command line; use --key-file or --key-env";
      return std::nullopt;
    } else if (a.starts_with("--")) {
      error = "unknown option " + a;
      return std::nullopt;
    } else if (o.file.empty()) {
      o.file = a;
    } else {
      error = "only one database file";
      return std::nullopt;
    }
  }
  if (o.file.empty()) {
    error = "no database file";
    return std::nullopt;
  }
  // Checked after the loop, so the order of the two options does not matter.
  if (o.keyFile && o.keyEnv) {
    error = "give the key by file or by variable, not both";
    return std::nullopt;
  }
  return o;
}

// An empty result has two meanings. With neither option given, error is left untouched and the
// file counts as unencrypted; in the other cases error holds a message. The caller must therefore
// pass in an empty error to tell them apart.
std::optional<std::string> readDatabaseKey(const KernelCommandOptions& options, std::string& error) {
  std::string key;
  if (options.keyFile) {
    std::ifstream in(*options.keyFile);
    if (!in) {
      error = "cannot read the key file";
      return std::nullopt;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    key = trimmed(buffer.str());
  } else if (options.keyEnv) {
    const char* value = std::getenv(options.keyEnv->c_str());
    if (!value) {
      error = "the key variable is not set";
      return std::nullopt;
    }
    key = trimmed(value);
  } else {
    return std::nullopt;
  }
  if (!isHexKey(key)) {
    error = "the key must be 64 hexadecimal digits";
    return std::nullopt;
  }
  return key;
}

int runKernelCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string error;
  const auto options = parseKernelCommand(args, error);
  if (!options) {
    err << "cindral-kernel: " << error << "\n" << kUsage;
    return 2;
  }
  const std::optional<std::string> key = readDatabaseKey(*options, error);
  // Parsing writes to error only when it fails, so a message here can come only from reading the
  // key.
  if (!key && !error.empty()) {
    err << "cindral-kernel: " << error << "\n";
    return 2;
  }
  const QFileInfo file(QString::fromStdString(options->file));
  if (!file.exists() || !file.isFile()) {
    err << "cindral-kernel: no such database file\n";
    return 2;
  }
  // The database is later named by directory and base name, without the suffix, so another suffix
  // could not be passed on. The comparison is case-sensitive: book.SQLITE is refused.
  if (file.suffix() != QLatin1String("sqlite")) {
    err << "cindral-kernel: the database file must end in .sqlite\n";
    return 2;
  }

  if (!acceptsDatabaseFile(file.absoluteFilePath().toStdString(), key, err)) return 1;

  db::AppDatabase::Options dbOptions;
  dbOptions.documentsDirectory = file.absolutePath();
  // Only the last suffix is cut off, so a.b.sqlite is opened under the name a.b.
  auto database = db::AppDatabase::create(file.completeBaseName(),
                                          key ? std::optional<QString>(QString::fromStdString(*key)) : std::nullopt,
                                          AppLogger::named(QStringLiteral("Cindral.数据库")), dbOptions);
  // Shared by the coordinator and the driver. Log lines go to err, so out carries the timing line
  // alone even with --verbose. It holds err by reference, which therefore has to outlive both.
  auto sink = [&err, verbose = options->verbose](const std::string& line) {
    if (verbose) err << line << "\n";
  };
  projection::ProjectionCoordinator coordinator(std::make_unique<compute::WorkerKernelExecutor>(), sink);
  DriverOptions driver;
  // The parser has already accepted this text as a date. Without the option, the driver's own
  // default stands.
  if (options->asOf) driver.asOf = projection::parseIsoDate(*options->asOf);
  driver.log = sink;
  int code = 0;
  try {
    DriverOutcome outcome = finish(refreshProjection(database, &coordinator, driver));
    out << outcome.timingLine << "\n";
  } catch (const std::exception& e) {
    err << "cindral-kernel: " << e.what() << "\n";
    code = 1;
  }
  // Outside the try block, so a failed refresh still reaches it. The coordinator goes first, while
  // the database it worked on is still open.
  finish(coordinator.dispose());
  finish(database->close());
  return code;
}

}  // namespace cindral::tools
