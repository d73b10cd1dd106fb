/*
 * The default handlers pass their item on unchanged, so an interceptor overrides just the phases
 * it needs; co_return makes each a coroutine though nothing is awaited.
 */
#include "core/network/interceptor.h"

namespace cindral {

QCoro::Task<void> Interceptor::onRequest(RequestOptions options, RequestHandler& handler) {
  handler.next(std::move(options));
  co_return;
}

QCoro::Task<void> Interceptor::onResponse(HttpResponse response, ResponseHandler& handler) {
  handler.next(std::move(response));
  co_return;
}

QCoro::Task<void> Interceptor::onError(HttpClientException error, ErrorHandler& handler) {
  handler.next(std::move(error));
  co_return;
}

}  // namespace cindral
