/*
 * Sends and fetches snapshot blobs over HTTP. Both directions first check the address with
 * isAllowedTransferUrl, then build a request from the shared client and hand it to withRetry,
 * which repeats failed attempts and turns the last failure into a SyncSnapshotException. A
 * cancellation leaves withRetry as the client's own exception instead, which is how a caller tells
 * it from a failed transfer. The same timeouts go on the client and on each request.
 */
#include "features/sync/data/engine/snapshot_transfer.h"

#include <QHostAddress>
#include <QUrl>

#include <qcoro/qcorotimer.h>

#include "core/network/http_client.h"
#include "core/network/http_types.h"
#include "features/sync/data/gateway/sync_gateway.h"

namespace cindral::sync {

bool isAllowedTransferUrl(const QString& url) {
  const QUrl u(url);
  if (!u.isValid() || u.host().isEmpty()) return false;
  const QString scheme = u.scheme().toLower();
  if (scheme == u"https") return true;
  if (scheme != u"http") return false;
  const QString host = u.host().toLower();
  if (host == u"localhost") return true;
  QHostAddress address;
  return address.setAddress(host) && address.isLoopback();
}

HttpSnapshotTransfer::HttpSnapshotTransfer() : HttpSnapshotTransfer(Timings{}) {}

HttpSnapshotTransfer::HttpSnapshotTransfer(Timings timings) : timings_(timings) {
  HttpClientOptions options;
  options.connectTimeout = timings.connect;
  options.sendTimeout = timings.send;
  options.receiveTimeout = timings.receive;
  options.deadline = timings.deadline;
  options.maxResponseBytes = kSnapshotMaxBytes;
  options.headers = HttpHeaders{};
  client_ = HttpClient::create(std::move(options));
}

namespace {

// Runs `attempt` up to three times; gives its response.
QCoro::Task<HttpResponse> withRetry(std::shared_ptr<HttpClient> client, RequestOptions options, QString label,
                                    HttpSnapshotTransfer::Timings timings) {
  for (int attempt = 1;; ++attempt) {
    // C++ forbids co_await inside a catch handler, so the exception is copied out and the wait
    // happens after the block.
    std::optional<HttpClientException> failure;
    try {
      co_return co_await client->fetch(options);
    } catch (const HttpClientException& e) {
      if (e.kind() == HttpClientExceptionKind::cancel) throw;
      failure.emplace(e);
    }
    const std::optional<int> status = failure->statusCode();
    // Without a status, as when no reply came, this is false and the attempt is repeated. Three
    // 503 replies give: wait firstRetry, wait secondRetry, throw. A 404 throws on the first
    // attempt, and so do 408 and 429.
    const bool clientError = status && *status >= 400 && *status <= 499;
    if (clientError || attempt >= 3) {
      const QString message = failure->message().value_or(failure->toString());
      throw SyncSnapshotException((label + QStringLiteral(" failed: ") + message).toStdString());
    }
    co_await QCoro::sleepFor(attempt == 1 ? timings.firstRetry : timings.secondRetry);
  }
}

}  // namespace

QCoro::Task<void> HttpSnapshotTransfer::upload(QString url, QByteArray bytes, std::shared_ptr<CancelToken> cancel,
                                               std::map<std::string, std::string> headers, Progress progress) {
  // Checked before any request is built, so an oversized blob costs no network traffic.
  if (bytes.size() > kSnapshotMaxBytes) throw SyncSnapshotException("Snapshot exceeds the upload limit.");
  if (!isAllowedTransferUrl(url)) {
    throw SyncSnapshotException("Snapshot upload failed: the upload address is not https.");
  }
  RequestOptions options = client_->newRequest(QStringLiteral("PUT"), url);
  options.headers.set(QStringLiteral("content-type"), QStringLiteral("application/octet-stream"));
  // Set after the default content type, so keep this order: the caller's headers come last.
  for (const auto& [name, value] : headers) {
    options.headers.set(QString::fromStdString(name), QString::fromStdString(value));
  }
  options.data = HttpData::fromBytes(std::move(bytes));
  options.cancelToken = std::move(cancel);
  options.onSendProgress = std::move(progress);
  options.responseType = ResponseType::text;
  options.connectTimeout = timings_.connect;
  options.sendTimeout = timings_.send;
  options.receiveTimeout = timings_.receive;
  options.deadline = timings_.deadline;
  co_await withRetry(client_, std::move(options), QStringLiteral("Snapshot upload"), timings_);
}

QCoro::Task<QByteArray> HttpSnapshotTransfer::download(QString url) {
  if (!isAllowedTransferUrl(url)) {
    throw SyncSnapshotException("Snapshot download failed: the download address is not https.");
  }
  RequestOptions options = client_->newRequest(QStringLiteral("GET"), url);
  options.responseType = ResponseType::bytes;
  options.maxResponseBytes = kSnapshotMaxBytes;
  options.connectTimeout = timings_.connect;
  options.sendTimeout = timings_.send;
  options.receiveTimeout = timings_.receive;
  options.deadline = timings_.deadline;
  const HttpResponse response = co_await withRetry(client_, std::move(options), QStringLiteral("Snapshot download"),
                                                   timings_);
  co_return response.data.bytes();
}

}  // namespace cindral::sync
