#pragma once
// Shared pieces of the database tests: a temporary folder, captured log
// lines of the database logger, and waiting for database tasks.

#include <QCoroTask>
#include <QEventLoop>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <memory>
#include <optional>
#include <type_traits>
#include <string>

#include "core/database/app_database.h"
#include "core/logging/root_logger.h"
#include "support/wait_task.h"

namespace cindral::db::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  QString qpath() const { return QString::fromStdString(path_.string()); }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Log lines of the "Cindral.数据库" logger, as "LEVEL message".
class LogCapture {
 public:
  LogCapture();
  QStringList lines();     // delivers what is pending first
  QStringList messages();  // without the level
  AppLogger logger() const;

 private:
  std::shared_ptr<QStringList> lines_;
  RootLogger::Subscription subscription_;
};

// Runs a nested event loop until the task ends; its exception is rethrown
// (QCoro::waitFor would wait for ever on one).
template <class T>
T await(QCoro::Task<T>&& task) {
  return cindral::testing::waitTask(std::move(task));
}

std::shared_ptr<AppDatabase> openDatabase(const TempDir& dir, const QString& name, std::optional<QString> key,
                                          const AppLogger& logger, AppDatabase::Options options = {});

}  // namespace cindral::db::testing
