#pragma once

#include <QString>

#include <functional>

#include "core/logging/app_logger.h"
#include "core/network/interceptor.h"

namespace cindral {

// One log line per request, response and failure. Changes nothing but the
// start-time extra; secret-looking values read "***", payloads of the
// sign-in and sync paths are left out, and every payload is cut at 8192
// characters.
class LoggingInterceptor final : public Interceptor {
 public:
  static constexpr QStringView kStartedAtExtra = u"_cindral_started_at";
  static constexpr qsizetype kMaxPayloadLength = 8192;
  static constexpr int kMaxDepth = 8;

  // Milliseconds since the epoch.
  using Clock = std::function<qint64()>;

  explicit LoggingInterceptor(AppLogger logger, Clock clock = {});

  QCoro::Task<void> onRequest(RequestOptions options, RequestHandler& handler) override;
  QCoro::Task<void> onResponse(HttpResponse response, ResponseHandler& handler) override;
  QCoro::Task<void> onError(HttpClientException error, ErrorHandler& handler) override;

  // The pieces of a line, public for their own tests.
  static std::optional<QString> formatPayload(const HttpData& data);
  static std::optional<QString> formatQuery(const QueryParameters& query);
  static QString truncate(const QString& text);
  static bool payloadOmitted(const QUrl& uri);

 private:
  qint64 elapsed(const RequestOptions& options) const;

  AppLogger logger_;
  Clock clock_;
};

}  // namespace cindral
