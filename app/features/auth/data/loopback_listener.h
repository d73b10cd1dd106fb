#pragma once
// The browser's landing place at the end of a desktop sign-in: an HTTP
// listener on 127.0.0.1 (a port the system picks) that waits for the first
// request to "/callback", answers it with a fixed result page and hands back
// its "error", "code" and "state". Requests to other paths get no answer.
// Nothing of the request is ever echoed into the page.

#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <chrono>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QTcpSocket;

namespace cindral {

struct LoopbackCallback {
  std::optional<QString> error;
  std::optional<QString> code;
  std::optional<QString> state;
};

class LoopbackListener final : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::seconds kDefaultTimeout{300};
  // A request head larger than this is dropped.
  static constexpr qsizetype kMaxHeadBytes = 16 * 1024;

  LoopbackListener();
  ~LoopbackListener() override;

  // Throws std::runtime_error with the system's message when the bind fails.
  void bind();
  quint16 port() const;
  // "http://127.0.0.1:<port>/callback".
  QString redirectUri() const;

  // Waits for the callback and answers it: success when there is no error,
  // a code (empty counts) and the expected state. Throws AuthException
  // "timeout" when none came in time.
  QCoro::Task<LoopbackCallback> waitForCallback(QString expectedState, std::chrono::milliseconds timeout);

  // Stops listening and drops every open connection.
  void close();

  static QByteArray resultPage(bool success);
  static bool isSuccess(const LoopbackCallback& callback, const QString& expectedState);

 Q_SIGNALS:
  void callbackReceived();

 private:
  void onNewConnection();
  void onReadyRead(QTcpSocket* socket);

  QTcpServer server_;
  QList<QTcpSocket*> sockets_;
  QString expectedState_;
  std::optional<LoopbackCallback> received_;
};

}  // namespace cindral
