#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "core/logging/app_logger.h"
#include "core/network/interceptor.h"

namespace cindral {

class HttpClient;

// Re-sends a failed request through the same client (so the re-send passes
// the whole chain), at most twice per call, after 300 ms and then 900 ms.
// The attempt count travels in the extras.
class RetryInterceptor final : public Interceptor {
 public:
  static constexpr QStringView kAttemptExtra = u"retry_attempt";
  static constexpr int kRetries = 2;
  static std::vector<std::chrono::milliseconds> defaultDelays() {
    return {std::chrono::milliseconds(300), std::chrono::milliseconds(900)};
  }

  // Without a logger nothing is logged (production).
  RetryInterceptor(std::weak_ptr<HttpClient> client, std::optional<AppLogger> logger,
                   std::vector<std::chrono::milliseconds> delays = defaultDelays());

  QCoro::Task<void> onError(HttpClientException error, ErrorHandler& handler) override;

  // Never for sign-in paths or cancelled calls; for bad responses only with
  // a transient status (or none); otherwise always, unless the cause was a
  // body that could not be decoded.
  static bool shouldRetry(const HttpClientException& error);

 private:
  void log(const QString& message) const;

  std::weak_ptr<HttpClient> client_;
  std::optional<AppLogger> logger_;
  std::vector<std::chrono::milliseconds> delays_;
};

}  // namespace cindral
