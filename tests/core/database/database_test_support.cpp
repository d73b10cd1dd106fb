/*
 * Gives a database test its own folder and a record of its log lines. A TempDir supplies the
 * documents directory, which openDatabase writes into the options before it creates the database.
 * A LogCapture listens at the root logger, keeps the lines of one logger in a shared list and
 * delivers pending records before each read.
 */
#include "database_test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>

namespace cindral::db::testing {

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "db";
  // Parameterised tests have slashes in their names, which would create nested folders.
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  // The process id separates parallel test runs, the counter several folders within one test.
  path_ = std::filesystem::temp_directory_path() /
          ("cindral-db-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + name);
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

LogCapture::LogCapture() : lines_(std::make_shared<QStringList>()) {
  RootLogger::setLevel(LogLevel::all);
  // The callback holds its own share of the list and not this object, so the list lives as long as
  // either needs it.
  auto lines = lines_;
  subscription_ = RootLogger::subscribe([lines](const LogRecord& r) {
    if (r.loggerName == QStringLiteral("Cindral.数据库")) {
      lines->push_back(QString::fromUtf8(r.level.name.data(), static_cast<qsizetype>(r.level.name.size())) + " " +
                       r.message);
    }
  });
}

QStringList LogCapture::lines() {
  RootLogger::deliverPending();
  return *lines_;
}

QStringList LogCapture::messages() {
  QStringList out;
  // Cuts at the first space only, so spaces inside the message survive.
  for (const auto& l : lines()) out.push_back(l.section(' ', 1));
  return out;
}

AppLogger LogCapture::logger() const { return AppLogger::named(QStringLiteral("Cindral.数据库")); }

std::shared_ptr<AppDatabase> openDatabase(const TempDir& dir, const QString& name, std::optional<QString> key,
                                          const AppLogger& logger, AppDatabase::Options options) {
  options.documentsDirectory = dir.qpath();
  return AppDatabase::create(name, std::move(key), logger, std::move(options));
}

}  // namespace cindral::db::testing
