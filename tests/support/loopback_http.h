#pragma once
// The HTTP/1.1 transport that the loopback test servers share: it listens on
// 127.0.0.1 (ephemeral port), reads one request per connection (request line,
// headers, a Content-Length body) and hands it to its owner as an Exchange,
// through which the owner answers, misbehaves or stays silent. Lives on the
// test's thread, so the event loop that runs the client also runs it.

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QTcpServer>

#include <functional>
#include <memory>
#include <utility>

class QTcpSocket;

namespace cindral::testing {

struct LoopbackRequest {
  QString method;
  QString path;   // as sent, still percent-encoded, without the query
  QString query;  // raw, without "?"
  QList<std::pair<QString, QString>> headers;
  QByteArray body;
  qint64 receivedAtMs = 0;  // since the server started

  // The first header of that name (any case), or a null string.
  QString header(QStringView name) const;
  bool hasHeader(QStringView name) const { return !header(name).isNull(); }
};

struct LoopbackResponse {
  int status = 200;
  QByteArray reason;
  QByteArray contentType = "application/json";
  QByteArray body;
  QList<std::pair<QByteArray, QByteArray>> headers;
  bool sendLength = true;  // false: no Content-Length, the body ends with the connection
};

class LoopbackHttpServer {
 public:
  // One connection and the request read from it.
  class Exchange : public std::enable_shared_from_this<Exchange> {
   public:
    const LoopbackRequest& request() const { return request_; }
    void respond(const LoopbackResponse& response);   // answers and closes
    void sendHead(const LoopbackResponse& response);  // status line and headers, then nothing
    void write(const QByteArray& bytes);               // raw bytes, after a head or alone
    void close();  // closes without a word
    void abort();  // drops the connection
    // Runs `then` after `ms` unless the connection is gone by then.
    void after(int ms, std::function<void(Exchange&)> then);

   private:
    friend class LoopbackHttpServer;
    QByteArray head(const LoopbackResponse& response) const;

    QTcpSocket* socket_ = nullptr;
    QByteArray buffer_;
    bool headersDone_ = false;
    bool stalled_ = false;
    bool answered_ = false;
    qsizetype contentLength_ = 0;
    QByteArray defaultReason_;
    LoopbackRequest request_;
  };
  using ExchangePtr = std::shared_ptr<Exchange>;
  // Called once a request's headers are in; true stops reading it, so its
  // body backs up on the client and it is never handed on.
  using HeadersHook = std::function<bool(const LoopbackRequest&)>;
  using RequestHook = std::function<void(const ExchangePtr&)>;

  // `who` names the server in the error thrown when it cannot listen;
  // `defaultReason` is the reason phrase of answers that give none.
  LoopbackHttpServer(const char* who, QByteArray defaultReason, RequestHook onRequest, HeadersHook onHeaders = {});
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  quint16 port() const { return server_.serverPort(); }
  QString baseUrl() const;  // "http://127.0.0.1:<port>"

 private:
  void onNewConnection();
  void onReadyRead(const ExchangePtr& exchange);

  QTcpServer server_;
  QElapsedTimer clock_;
  QByteArray defaultReason_;
  RequestHook onRequest_;
  HeadersHook onHeaders_;
  QList<ExchangePtr> connections_;
};

}  // namespace cindral::testing
