#pragma once
// HttpSnapshotTransfer: moves sealed snapshot blobs to and from the
// server's pre-signed addresses with a client of its own (no base address,
// never a bearer token): 15 s to connect, 90 s to send and to receive.
// Addresses must be https (loopback hosts excepted, for a local server);
// redirects to another origin or scheme are not followed and TLS errors are
// never ignored. Client failures are retried up to three times (300 ms,
// then 600 ms apart); a 4xx reply fails at once; a cancellation is passed
// on as it is.

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace cindral {
class CancelToken;
class HttpClient;
}  // namespace cindral

#include <qcoro/qcorotask.h>

namespace cindral::sync {

class SyncSnapshotException : public std::runtime_error {
 public:
  explicit SyncSnapshotException(const std::string& message) : std::runtime_error(message) {}
  std::string message() const { return what(); }
};

// https, or http to a loopback host.
bool isAllowedTransferUrl(const QString& url);

class HttpSnapshotTransfer {
 public:
  using Progress = std::function<void(qint64 sent, qint64 total)>;

  struct Timings {
    std::chrono::milliseconds connect{15'000};
    std::chrono::milliseconds send{90'000};
    std::chrono::milliseconds receive{90'000};
    // A blob of up to 50 MiB on a slow line: generous, but an end.
    std::chrono::milliseconds deadline{15 * 60'000};
    std::chrono::milliseconds firstRetry{300};
    std::chrono::milliseconds secondRetry{600};
  };

  HttpSnapshotTransfer();
  explicit HttpSnapshotTransfer(Timings timings);

  QCoro::Task<void> upload(QString url, QByteArray bytes, std::shared_ptr<CancelToken> cancel,
                           std::map<std::string, std::string> headers, Progress progress);
  QCoro::Task<QByteArray> download(QString url);

 private:
  std::shared_ptr<HttpClient> client_;
  Timings timings_;
};

}  // namespace cindral::sync
