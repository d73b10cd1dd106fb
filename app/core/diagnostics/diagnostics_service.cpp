/*
 * Runs the two self-checks and logs their start and outcome. They report trouble differently: the
 * database check lets exceptions reach its caller, while the network check folds them into a
 * Result.
 */
#include "core/diagnostics/diagnostics_service.h"

#include "core/diagnostics/api_client.h"

namespace cindral {

DiagnosticsService::DiagnosticsService(std::shared_ptr<DiagnosticsKeyValueStore> keyValues,
                                       std::shared_ptr<ApiClient> api, AppLogger logger, Clock clock)
    : keyValues_(std::move(keyValues)),
      api_(std::move(api)),
      logger_(std::move(logger)),
      clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); })) {}

QCoro::Task<QString> DiagnosticsService::runDatabaseCheck() {
  // Converting to UTC here gives the text its "Z" suffix even when an injected clock returns local
  // time.
  const QString stamp = clock_().toUTC().toString(Qt::ISODateWithMs);
  const QString key = kDatabaseCheckKey.toString();
  logger_.info(QStringLiteral("开始数据库自检 | key=") + key);
  co_await keyValues_->write(key, stamp);
  const std::optional<QString> readBack = co_await keyValues_->read(key);
  // An empty optional never equals the stamp, so a key that is missing after the write counts as a
  // mismatch too.
  if (readBack != stamp) {
    logger_.error(QStringLiteral("数据库自检失败 | 写入值与读取值不一致"));
    throw DatabaseCheckMismatch();
  }
  logger_.info(QStringLiteral("数据库自检成功 | 值=") + stamp);
  co_return stamp;
}

QCoro::Task<Result<HealthResponse>> DiagnosticsService::checkNetwork() {
  logger_.info(QStringLiteral("开始网络自检 | 接口=") + ApiClient::kHealthPath.toString());
  std::exception_ptr error;
  try {
    HealthResponse health = co_await api_->health();
    // The URL is logged before health is moved into the result; afterwards its fields could be
    // empty.
    logger_.info(QStringLiteral("网络自检成功 | 服务地址=") + health.url.value_or(QStringLiteral("-")));
    co_return Result<HealthResponse>::success(std::move(health));
  } catch (...) {
    error = std::current_exception();
  }
  Failure failure = mapErrorToFailure(error);
  logger_.warning(QStringLiteral("网络自检失败 | ") + failure.message());
  co_return Result<HealthResponse>::failure(std::move(failure));
}

}  // namespace cindral
