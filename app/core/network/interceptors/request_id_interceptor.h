#pragma once

#include <QString>

#include <functional>

#include "core/logging/app_logger.h"
#include "core/network/interceptor.h"

namespace cindral {

// Gives every request an "X-Request-Id" (a random version-4 UUID) unless it
// already has one, so that a replay or re-send keeps the id of its first
// attempt.
class RequestIdInterceptor final : public Interceptor {
 public:
  using UuidGenerator = std::function<QString()>;

  explicit RequestIdInterceptor(AppLogger logger, UuidGenerator uuid = {});

  QCoro::Task<void> onRequest(RequestOptions options, RequestHandler& handler) override;

  // A random UUID in its 36-character text form.
  static QString randomUuid();

 private:
  AppLogger logger_;
  UuidGenerator uuid_;
};

}  // namespace cindral
