/*
 * Runs a one-shot HTTP endpoint for the browser's redirect. Call bind() first, then take
 * redirectUri(), then await waitForCallback(). Connections collect in sockets_ until one delivers
 * a usable request; onReadyRead answers that one, stores it in received_ and signals the waiting
 * coroutine. Once received_ is set, later requests are ignored.
 */
#include "features/auth/data/loopback_listener.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <stdexcept>

#include <qcoro/qcorosignal.h>

#include "features/auth/domain/auth_exception.h"

namespace cindral {

LoopbackListener::LoopbackListener() {
  connect(&server_, &QTcpServer::newConnection, this, &LoopbackListener::onNewConnection);
}

LoopbackListener::~LoopbackListener() { close(); }

void LoopbackListener::bind() {
  // Port 0 lets the system choose, so port() and redirectUri() are meaningful only after this
  // succeeds.
  if (!server_.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error(server_.errorString().toStdString());
}

quint16 LoopbackListener::port() const { return server_.serverPort(); }

QString LoopbackListener::redirectUri() const {
  return QStringLiteral("http://127.0.0.1:") + QString::number(port()) + QStringLiteral("/callback");
}

void LoopbackListener::close() {
  server_.close();
  // The list is moved out and the handlers are disconnected before abort(), which can emit
  // disconnected at once and would otherwise change sockets_ in the middle of the wipe.
  const QList<QTcpSocket*> sockets = std::move(sockets_);
  sockets_.clear();
  for (QTcpSocket* socket : sockets) {
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
  }
}

QByteArray LoopbackListener::resultPage(bool success) {
  const QByteArray heading = success ? "Signed in" : "Sign-in failed";
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Cindral</title></head>"
         "<body style=\"font-family:system-ui; text-align:center;padding:48px\"><h2>" +
         heading + "</h2><p>You can close this tab and return to Cindral.</p></body></html>";
}

bool LoopbackListener::isSuccess(const LoopbackCallback& callback, const QString& expectedState) {
  // A missing state fails even when the expected state is empty, and the presence checks come
  // before the dereference.
  return !callback.error && callback.code && callback.state && *callback.state == expectedState;
}

void LoopbackListener::onNewConnection() {
  // One newConnection signal can stand for several pending connections, hence the loop.
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    sockets_.append(socket);
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
      sockets_.removeOne(socket);
      socket->deleteLater();
    });
  }
}

void LoopbackListener::onReadyRead(QTcpSocket* socket) {
  if (received_) return;
  // Only the head is needed; the whole head is held until it is complete.
  const QByteArray head = socket->peek(kMaxHeadBytes + 1);
  // Peeking leaves the bytes in the socket, so each readyRead sees the head from its start. The
  // extra byte tells a full buffer from an oversized one: 16384 bytes without a blank line keep
  // waiting, 16385 abort.
  const qsizetype end = head.indexOf("\r\n\r\n");
  if (end < 0) {
    if (head.size() > kMaxHeadBytes) socket->abort();
    return;
  }
  socket->read(end + 4);
  const QByteArray requestLine = head.left(head.indexOf("\r\n"));
  const QList<QByteArray> parts = requestLine.split(' ');
  // "GET /callback?code=a&state=b HTTP/1.1" splits into exactly three parts.
  if (parts.size() != 3 || parts[0] != "GET") return;
  const QUrl target(QString::fromLatin1(parts[1]), QUrl::StrictMode);
  if (!target.isValid() || target.path() != u"/callback") return;

  const QUrlQuery query(target);
  LoopbackCallback callback;
  const auto value = [&query](const QString& name) -> std::optional<QString> {
    // Keeps an absent item apart from an empty one: "code=" yields an empty string, which
    // isSuccess accepts as a code.
    if (!query.hasQueryItem(name)) return std::nullopt;
    return query.queryItemValue(name, QUrl::FullyDecoded);
  };
  callback.error = value(QStringLiteral("error"));
  callback.code = value(QStringLiteral("code"));
  callback.state = value(QStringLiteral("state"));

  const QByteArray page = resultPage(isSuccess(callback, expectedState_));
  QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                     "Connection: close\r\nContent-Length: " +
                     QByteArray::number(page.size()) + "\r\n\r\n" + page;
  // The answered connection outlives the listener until the page is out
  // (or a few seconds have passed), so closing never cuts the page short.
  sockets_.removeOne(socket);
  socket->disconnect(this);
  // Without a parent the socket is not deleted along with the listener; its own disconnected
  // signal or the timer deletes it.
  socket->setParent(nullptr);
  connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  QTimer::singleShot(5000, socket, [socket] {
    socket->abort();
    socket->deleteLater();
  });
  socket->write(reply);
  // Closes only after the pending reply bytes are written, unlike abort().
  socket->disconnectFromHost();
  // Stored before the signal, because the resumed waiter looks at received_ to tell a callback
  // from a timeout.
  received_ = callback;
  Q_EMIT callbackReceived();
}

QCoro::Task<LoopbackCallback> LoopbackListener::waitForCallback(QString expectedState,
                                                                std::chrono::milliseconds timeout) {
  // Set before suspending, since onReadyRead compares against it when choosing the page. A
  // mismatch does not throw here: the callback is returned as received, and judging it is up to
  // the caller.
  expectedState_ = expectedState;
  if (!received_) {
    co_await qCoro(this, &LoopbackListener::callbackReceived, timeout);
  }
  if (!received_) {
    throw AuthException(auth_codes::kTimeout.toString(), QStringLiteral("Timed out waiting for the browser sign-in."));
  }
  co_return LoopbackCallback(*received_);
}

}  // namespace cindral
