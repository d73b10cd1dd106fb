#pragma once
// A scripted HTTP/1.1 server on 127.0.0.1 (ephemeral port) for every test
// that talks HTTP. It answers per path with scripted replies (status, body,
// delay, or misbehaviour such as closing without a status) or a handler, and
// records every request with its headers and body. Lives on the test's
// thread: its delays are timers, so the event loop that runs the client also
// runs the server.

#include "support/loopback_http.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <utility>

namespace cindral::testing {

// method, path (without the query), raw query, headers, body, receivedAtMs.
struct RecordedRequest : LoopbackRequest {};

struct ScriptedReply {
  enum class Action {
    respond,
    closeWithoutStatus,  // reads the request, then closes without a word
    hang,                // reads the request and never answers
    stallBody,           // sends the status line and headers, then nothing
  };

  Action action = Action::respond;
  int status = 200;
  QByteArray reason;
  QByteArray contentType = "application/json";
  QByteArray body;
  QList<std::pair<QByteArray, QByteArray>> headers;
  int delayMs = 0;

  static ScriptedReply json(int status, QByteArray body, int delayMs = 0);
  static ScriptedReply text(int status, QByteArray body);
  static ScriptedReply empty(int status);
  static ScriptedReply redirect(int status, const QString& location);
  static ScriptedReply closeWithoutStatus();
  static ScriptedReply hang();
  static ScriptedReply stallBody();
};

class TestHttpServer {
 public:
  using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

  TestHttpServer();
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  quint16 port() const { return transport_.port(); }
  QString baseUrl() const { return transport_.baseUrl(); }  // "http://127.0.0.1:<port>"

  // Replies for a path, in order; the last one repeats. Unscripted paths
  // answer 404 with {"error":{"code":"not_found"}}.
  void script(const QString& path, QList<ScriptedReply> replies);
  void handle(const QString& path, Handler handler);
  // Answers every path that has neither a script nor a handler (in place of
  // the 404), for services whose paths carry the data.
  void handleOthers(Handler handler) { others_ = std::move(handler); }
  // The server stops reading requests to this path once their headers are
  // in, so their bodies back up on the client (a send that stalls).
  void stallReading(const QString& path);

  const QList<RecordedRequest>& requests() const { return requests_; }
  QList<RecordedRequest> requestsTo(const QString& path) const;
  int countTo(const QString& path) const { return requestsTo(path).size(); }

 private:
  ScriptedReply replyFor(const RecordedRequest& request);
  static void answer(LoopbackHttpServer::Exchange& exchange, const ScriptedReply& reply);

  QHash<QString, QList<ScriptedReply>> scripts_;
  QHash<QString, Handler> handlers_;
  Handler others_;
  QList<QString> stalled_;
  QList<RecordedRequest> requests_;
  LoopbackHttpServer transport_;  // last: its connections close before the scripts go
};

// A port on 127.0.0.1 whose accept queue is full: a connection attempt gets
// no answer at all, so connecting times out.
class UnansweredPort {
 public:
  UnansweredPort();
  ~UnansweredPort();
  UnansweredPort(const UnansweredPort&) = delete;
  UnansweredPort& operator=(const UnansweredPort&) = delete;

  quint16 port() const { return port_; }
  QString baseUrl() const;

 private:
  int listener_ = -1;
  int filler_ = -1;
  quint16 port_ = 0;
};

}  // namespace cindral::testing
