/*
 * Builds one HTTP client from the environment's address and the given timings, then adds its
 * interceptors one by one in a fixed order. The traffic switch of the environment decides both
 * whether request logging joins the chain and whether retries get a logger. A summary of the
 * settings is logged last, whatever the switch says.
 */
#include "core/network/interceptors/create_http_client.h"

#include <QUrl>

#include "core/config/app_environment.h"
#include "core/network/interceptors/auth_interceptor.h"
#include "core/network/interceptors/connectivity_interceptor.h"
#include "core/network/interceptors/logging_interceptor.h"
#include "core/network/interceptors/request_id_interceptor.h"
#include "core/network/interceptors/retry_interceptor.h"
#include "core/security_storage/secure_storage_service.h"

namespace cindral {

namespace {

// Whole seconds print without a fraction: 15000 ms gives "15", while 1500 ms gives "1.5".
QString seconds(std::chrono::milliseconds ms) {
  if (ms.count() % 1000 == 0) return QString::number(ms.count() / 1000);
  return QString::number(static_cast<double>(ms.count()) / 1000.0);
}

}  // namespace

std::shared_ptr<HttpClient> createHttpClient(const AppEnv& env, AppLogger networkLogger,
                                             std::shared_ptr<NetworkInfo> networkInfo,
                                             std::shared_ptr<SecureStorageReader> secureStorage,
                                             HttpClientTimings timings) {
  HttpClientOptions options;
  options.baseUrl = env.apiBaseUrl;
  options.connectTimeout = timings.connectTimeout;
  options.sendTimeout = timings.sendTimeout;
  options.receiveTimeout = timings.receiveTimeout;
  options.deadline = timings.deadline;
  options.maxResponseBytes = timings.maxResponseBytes;
  std::shared_ptr<HttpClient> client = HttpClient::create(std::move(options));

  const bool logTraffic = env.enableNetworkLogs();
  // Stands ahead of the logging interceptor, whose request line prints the id header set here.
  client->addInterceptor(std::make_shared<RequestIdInterceptor>(networkLogger));
  client->addInterceptor(std::make_shared<ConnectivityInterceptor>(std::move(networkInfo), networkLogger));
  client->addInterceptor(
      std::make_shared<AuthInterceptor>(std::move(secureStorage), networkLogger, QUrl(env.apiBaseUrl)));
  if (logTraffic) client->addInterceptor(std::make_shared<LoggingInterceptor>(networkLogger));
  // The constructor takes a weak pointer, so the client, which holds this interceptor, is not kept
  // alive by it in a cycle.
  client->addInterceptor(std::make_shared<RetryInterceptor>(
      client, logTraffic ? std::optional<AppLogger>(networkLogger) : std::nullopt, timings.retryDelays));

  networkLogger.info(QStringLiteral("网络客户端初始化完成 | 环境=") + env.key() + QStringLiteral(" | 地址=") +
                     env.apiBaseUrl + QStringLiteral(" | 连接超时=") + seconds(timings.connectTimeout) +
                     QStringLiteral("s | 发送超时=") + seconds(timings.sendTimeout) + QStringLiteral("s | 接收超时=") +
                     seconds(timings.receiveTimeout) + QStringLiteral("s | 网络日志=") + onOffLabel(logTraffic));
  return client;
}

}  // namespace cindral
