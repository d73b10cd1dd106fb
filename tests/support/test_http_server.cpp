#include "support/test_http_server.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace cindral::testing {

QString RecordedRequest::header(QStringView name) const {
  for (const auto& [key, value] : headers) {
    if (name.compare(key, Qt::CaseInsensitive) == 0) return value;
  }
  return QString();
}

ScriptedReply ScriptedReply::json(int status, QByteArray body, int delayMs) {
  ScriptedReply r;
  r.status = status;
  r.body = std::move(body);
  r.delayMs = delayMs;
  return r;
}

ScriptedReply ScriptedReply::text(int status, QByteArray body) {
  ScriptedReply r;
  r.status = status;
  r.contentType = "text/plain; charset=utf-8";
  r.body = std::move(body);
  return r;
}

ScriptedReply ScriptedReply::empty(int status) {
  ScriptedReply r;
  r.status = status;
  return r;
}

ScriptedReply ScriptedReply::redirect(int status, const QString& location) {
  ScriptedReply r;
  r.status = status;
  r.contentType.clear();
  r.headers.append({"Location", location.toUtf8()});
  return r;
}

ScriptedReply ScriptedReply::closeWithoutStatus() {
  ScriptedReply r;
  r.action = Action::closeWithoutStatus;
  return r;
}

ScriptedReply ScriptedReply::hang() {
  ScriptedReply r;
  r.action = Action::hang;
  return r;
}

ScriptedReply ScriptedReply::stallBody() {
  ScriptedReply r;
  r.action = Action::stallBody;
  r.body = "{\"never\":\"sent\"}";
  return r;
}

struct TestHttpServer::Connection {
  QTcpSocket* socket = nullptr;
  QByteArray buffer;
  bool headersDone = false;
  bool stalled = false;
  bool answered = false;
  qsizetype contentLength = 0;
  RecordedRequest request;
};

TestHttpServer::TestHttpServer() {
  if (!server_.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0)) {
    throw std::runtime_error("test server cannot listen on 127.0.0.1");
  }
  clock_.start();
  QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { onNewConnection(); });
}

TestHttpServer::~TestHttpServer() {
  for (const auto& c : connections_) {
    c->socket->disconnect();
    c->socket->abort();
  }
  server_.close();
}

quint16 TestHttpServer::port() const { return server_.serverPort(); }

QString TestHttpServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:") + QString::number(port()); }

void TestHttpServer::script(const QString& path, QList<ScriptedReply> replies) { scripts_[path] = std::move(replies); }

void TestHttpServer::handle(const QString& path, Handler handler) { handlers_[path] = std::move(handler); }

void TestHttpServer::stallReading(const QString& path) { stalled_.append(path); }

QList<RecordedRequest> TestHttpServer::requestsTo(const QString& path) const {
  QList<RecordedRequest> out;
  for (const RecordedRequest& r : requests_) {
    if (r.path == path) out.append(r);
  }
  return out;
}

void TestHttpServer::onNewConnection() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    auto connection = std::make_shared<Connection>();
    connection->socket = socket;
    socket->setParent(&server_);
    connections_.append(connection);
    std::weak_ptr<Connection> weak = connection;
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, weak] {
      if (auto c = weak.lock()) onReadyRead(c);
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, weak] {
      if (auto c = weak.lock()) {
        connections_.removeOne(c);
        c->socket->deleteLater();
      }
    });
    onReadyRead(connection);
  }
}

void TestHttpServer::onReadyRead(const std::shared_ptr<Connection>& c) {
  if (c->stalled || c->answered) return;
  c->buffer += c->socket->readAll();
  if (!c->headersDone) {
    const qsizetype end = c->buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    const QList<QByteArray> lines = c->buffer.left(end).split('\n');
    c->buffer.remove(0, end + 4);
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    c->request.method = QString::fromLatin1(requestLine.value(0));
    const QString target = QString::fromUtf8(requestLine.value(1));
    const qsizetype q = target.indexOf(u'?');
    c->request.path = q < 0 ? target : target.left(q);
    c->request.query = q < 0 ? QString() : target.mid(q + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QByteArray line = lines[i].trimmed();
      const qsizetype colon = line.indexOf(':');
      if (colon <= 0) continue;
      const QString name = QString::fromLatin1(line.left(colon).trimmed());
      const QString value = QString::fromUtf8(line.mid(colon + 1).trimmed());
      c->request.headers.append({name, value});
      if (name.compare(u"Content-Length", Qt::CaseInsensitive) == 0) c->contentLength = value.toLongLong();
    }
    c->headersDone = true;
    c->request.receivedAtMs = clock_.elapsed();
    if (stalled_.contains(c->request.path)) {
      // Qt stops reading from the socket once its one-byte buffer is full.
      c->stalled = true;
      c->socket->setReadBufferSize(1);
      requests_.append(c->request);
      return;
    }
  }
  if (c->buffer.size() < c->contentLength) return;
  c->request.body = c->buffer.left(c->contentLength);
  c->buffer.clear();
  c->answered = true;
  requests_.append(c->request);
  answer(c, replyFor(c->request));
}

ScriptedReply TestHttpServer::replyFor(const RecordedRequest& request) {
  if (auto h = handlers_.find(request.path); h != handlers_.end()) return (*h)(request);
  auto s = scripts_.find(request.path);
  if ((s == scripts_.end() || s->isEmpty()) && others_) return others_(request);
  if (s == scripts_.end() || s->isEmpty()) {
    return ScriptedReply::json(404, "{\"error\":{\"code\":\"not_found\"}}");
  }
  return s->size() > 1 ? s->takeFirst() : s->first();
}

void TestHttpServer::answer(const std::shared_ptr<Connection>& c, const ScriptedReply& reply) {
  const auto write = [c, reply] {
    QTcpSocket* socket = c->socket;
    switch (reply.action) {
      case ScriptedReply::Action::hang:
        return;
      case ScriptedReply::Action::closeWithoutStatus:
        socket->disconnectFromHost();
        return;
      case ScriptedReply::Action::respond:
      case ScriptedReply::Action::stallBody:
        break;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' +
                     (reply.reason.isEmpty() ? QByteArray("Scripted") : reply.reason) + "\r\n";
    if (!reply.contentType.isEmpty()) out += "Content-Type: " + reply.contentType + "\r\n";
    for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (reply.action == ScriptedReply::Action::stallBody) {
      socket->write(out);
      return;
    }
    out += reply.body;
    socket->write(out);
    socket->disconnectFromHost();
  };
  if (reply.delayMs > 0) {
    QTimer::singleShot(reply.delayMs, c->socket, write);
  } else {
    write();
  }
}

UnansweredPort::UnansweredPort() {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener_, 0) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot open the unanswered port");
  }
  port_ = ntohs(address.sin_port);
  // The one connection that a backlog of 0 admits; it is never accepted.
  filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (filler_ < 0 || ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    throw std::runtime_error("cannot fill the unanswered port's queue");
  }
}

UnansweredPort::~UnansweredPort() {
  if (filler_ >= 0) ::close(filler_);
  if (listener_ >= 0) ::close(listener_);
}

QString UnansweredPort::baseUrl() const { return QStringLiteral("http://127.0.0.1:") + QString::number(port_); }

}  // namespace cindral::testing
