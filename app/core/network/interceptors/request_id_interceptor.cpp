/*
 * Sets a request id header on requests that come without one and logs the new id with the method
 * and the masked address.
 */
#include "core/network/interceptors/request_id_interceptor.h"

#include <QUuid>

#include "core/network/log_redaction.h"

namespace cindral {

// An empty generator would throw when called, so randomUuid takes its place.
RequestIdInterceptor::RequestIdInterceptor(AppLogger logger, UuidGenerator uuid)
    : logger_(std::move(logger)), uuid_(uuid ? std::move(uuid) : UuidGenerator(&RequestIdInterceptor::randomUuid)) {}

QString RequestIdInterceptor::randomUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QCoro::Task<void> RequestIdInterceptor::onRequest(RequestOptions options, RequestHandler& handler) {
  // A request that brings its own id passes unchanged and is not logged here.
  if (!options.headers.contains(u"X-Request-Id")) {
    const QString id = uuid_();
    options.headers.set(QStringLiteral("X-Request-Id"), id);
    logger_.debug(QStringLiteral("已生成请求 ID | ID=") + id + QStringLiteral(" | ") + options.method + u' ' +
                  displayUri(options.uri()));
  }
  handler.next(std::move(options));
  co_return;
}

}  // namespace cindral
