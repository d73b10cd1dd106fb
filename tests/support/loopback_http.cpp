/*
 * Turns bytes from local TCP sockets into parsed requests and writes the scripted answers back.
 * Each accepted socket gets an Exchange in connections_, whose buffer grows on every read until
 * headers and body are complete. The header hook may then stall the exchange; otherwise the
 * request hook receives it once. The owner answers through the Exchange at once or later, and the
 * disconnect handler drops the server's reference. Everything depends on a running event loop.
 */
#include "support/loopback_http.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <stdexcept>
#include <string>

namespace cindral::testing {

QString LoopbackRequest::header(QStringView name) const {
  for (const auto& [key, value] : headers) {
    if (name.compare(key, Qt::CaseInsensitive) == 0) return value;
  }
  return QString();
}

LoopbackHttpServer::LoopbackHttpServer(const char* who, QByteArray defaultReason, RequestHook onRequest,
                                       HeadersHook onHeaders)
    : defaultReason_(std::move(defaultReason)), onRequest_(std::move(onRequest)), onHeaders_(std::move(onHeaders)) {
  // Port 0 lets the system pick a free port, so servers can run side by side.
  if (!server_.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0)) {
    throw std::runtime_error(std::string(who) + " cannot listen on 127.0.0.1");
  }
  clock_.start();
  QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { onNewConnection(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  for (const auto& c : connections_) {
    // Signals are cut first, because abort() would otherwise run the disconnected handler, which
    // removes from connections_ during this loop.
    c->socket_->disconnect();
    c->socket_->abort();
  }
  server_.close();
}

QString LoopbackHttpServer::baseUrl() const {
  return QStringLiteral("http://127.0.0.1:") + QString::number(port());
}

void LoopbackHttpServer::onNewConnection() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    auto connection = std::make_shared<Exchange>();
    connection->socket_ = socket;
    connection->defaultReason_ = defaultReason_;
    socket->setParent(&server_);
    connections_.append(connection);
    // The handlers hold weak references, so removal from connections_ frees the exchange unless
    // the owner still keeps a pointer to it.
    std::weak_ptr<Exchange> weak = connection;
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, weak] {
      if (auto c = weak.lock()) onReadyRead(c);
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, weak] {
      if (auto c = weak.lock()) {
        connections_.removeOne(c);
        c->socket_->deleteLater();
      }
    });
    // Bytes that arrived before readyRead was connected raise no new signal, so they are read
    // here.
    onReadyRead(connection);
  }
}

void LoopbackHttpServer::onReadyRead(const ExchangePtr& c) {
  // A stalled exchange leaves its bytes in the socket, which is what makes the client's body back
  // up.
  if (c->stalled_ || c->answered_) return;
  c->buffer_ += c->socket_->readAll();
  LoopbackRequest& request = c->request_;
  if (!c->headersDone_) {
    const qsizetype end = c->buffer_.indexOf("\r\n\r\n");
    if (end < 0) return;
    const QList<QByteArray> lines = c->buffer_.left(end).split('\n');
    c->buffer_.remove(0, end + 4);
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = QString::fromLatin1(requestLine.value(0));
    const QString target = QString::fromUtf8(requestLine.value(1));
    // "/v1/mail?status=unread" splits into path "/v1/mail" and query "status=unread".
    const qsizetype q = target.indexOf(u'?');
    request.path = q < 0 ? target : target.left(q);
    request.query = q < 0 ? QString() : target.mid(q + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QByteArray line = lines[i].trimmed();
      const qsizetype colon = line.indexOf(':');
      if (colon <= 0) continue;
      const QString name = QString::fromLatin1(line.left(colon).trimmed());
      const QString value = QString::fromUtf8(line.mid(colon + 1).trimmed());
      request.headers.append({name, value});
      if (name.compare(u"Content-Length", Qt::CaseInsensitive) == 0) c->contentLength_ = value.toLongLong();
    }
    c->headersDone_ = true;
    request.receivedAtMs = clock_.elapsed();
    if (onHeaders_ && onHeaders_(request)) {
      // Qt stops reading from the socket once its one-byte buffer is full.
      c->stalled_ = true;
      c->socket_->setReadBufferSize(1);
      return;
    }
  }
  // With Content-Length 10 and 4 bytes buffered this waits for the next readyRead, which skips the
  // header part. Without the header the length stays 0 and the request goes on with an empty body.
  if (c->buffer_.size() < c->contentLength_) return;
  request.body = c->buffer_.left(c->contentLength_);
  c->buffer_.clear();
  // Set at handover, not when the answer is written, so bytes arriving during a delayed answer
  // cannot call the hook again.
  c->answered_ = true;
  onRequest_(c);
}

QByteArray LoopbackHttpServer::Exchange::head(const LoopbackResponse& r) const {
  QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' +
                   (r.reason.isEmpty() ? defaultReason_ : r.reason) + "\r\n";
  if (!r.contentType.isEmpty()) out += "Content-Type: " + r.contentType + "\r\n";
  for (const auto& [name, value] : r.headers) out += name + ": " + value + "\r\n";
  if (r.sendLength) out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  return out;
}

void LoopbackHttpServer::Exchange::respond(const LoopbackResponse& response) {
  socket_->write(head(response) + response.body);
  // Closes only after the pending output is written, whereas abort() discards it.
  socket_->disconnectFromHost();
}

void LoopbackHttpServer::Exchange::sendHead(const LoopbackResponse& response) { socket_->write(head(response)); }

void LoopbackHttpServer::Exchange::write(const QByteArray& bytes) { socket_->write(bytes); }

void LoopbackHttpServer::Exchange::close() { socket_->disconnectFromHost(); }

void LoopbackHttpServer::Exchange::abort() { socket_->abort(); }

void LoopbackHttpServer::Exchange::after(int ms, std::function<void(Exchange&)> then) {
  std::weak_ptr<Exchange> weak = weak_from_this();
  // The socket as context cancels the timer when it is destroyed; the weak pointer covers an
  // exchange released before its socket is deleted.
  QTimer::singleShot(ms, socket_, [weak, then = std::move(then)] {
    if (auto live = weak.lock()) then(*live);
  });
}

}  // namespace cindral::testing
