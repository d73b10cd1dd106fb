/*
 * Asks for the network state before each request and, when offline, rejects with a connectionError
 * that has no response, so nothing is sent and no error handler runs.
 */
#include "core/network/interceptors/connectivity_interceptor.h"

#include "core/network/log_redaction.h"
#include "core/network/network_info.h"

namespace cindral {

ConnectivityInterceptor::ConnectivityInterceptor(std::shared_ptr<NetworkInfo> networkInfo, AppLogger logger)
    : networkInfo_(std::move(networkInfo)), logger_(std::move(logger)) {}

QCoro::Task<void> ConnectivityInterceptor::onRequest(RequestOptions options, RequestHandler& handler) {
  const bool connected = co_await networkInfo_->isConnected();
  // Built before the options are moved into next() or the exception, since both branches log it.
  const QString uri = displayUri(options.uri());
  if (connected) {
    logger_.debug(QStringLiteral("网络连接正常，继续请求 | ") + options.method + u' ' + uri);
    handler.next(std::move(options));
    co_return;
  }
  logger_.warning(QStringLiteral("网络不可用，已取消请求 | 方法=") + options.method + QStringLiteral(" | 地址=") + uri);
  // Message and error carry the same text, which toString() then prints once.
  handler.reject(HttpClientException(HttpClientExceptionKind::connectionError, std::move(options), std::nullopt,
                                     kOfflineReason.toString(), kOfflineReason.toString()));
}

}  // namespace cindral
