#pragma once
// The two self-checks of the settings' diagnostics section: the local
// database (a time stamp written into the key-value settings and read back)
// and the API server (its health endpoint).

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "core/diagnostics/health_response.h"
#include "core/error/result.h"
#include "core/logging/app_logger.h"

namespace cindral {

class ApiClient;

// What the database check needs of the key-value settings table: the
// data-access object of `app_kv` reached through a small adapter.
class DiagnosticsKeyValueStore {
 public:
  virtual ~DiagnosticsKeyValueStore() = default;
  virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
  virtual QCoro::Task<void> write(QString key, QString value) = 0;
};

// The database check's mismatch (a state error, not a Failure).
class DatabaseCheckMismatch : public std::logic_error {
 public:
  DatabaseCheckMismatch() : std::logic_error("Database read/write mismatch") {}
};

class DiagnosticsService {
 public:
  static constexpr QStringView kDatabaseCheckKey = u"last_database_check";
  using Clock = std::function<QDateTime()>;  // UTC

  DiagnosticsService(std::shared_ptr<DiagnosticsKeyValueStore> keyValues, std::shared_ptr<ApiClient> api,
                     AppLogger logger, Clock clock = {});

  // Writes the current UTC time (ISO 8601 with "Z") under
  // "last_database_check" and reads it back; returns it. Throws
  // DatabaseCheckMismatch when the read differs, or the store's error.
  QCoro::Task<QString> runDatabaseCheck();

  // Never throws: every error ends as a FailureResult.
  QCoro::Task<Result<HealthResponse>> checkNetwork();

 private:
  std::shared_ptr<DiagnosticsKeyValueStore> keyValues_;
  std::shared_ptr<ApiClient> api_;
  AppLogger logger_;
  Clock clock_;
};

}  // namespace cindral
