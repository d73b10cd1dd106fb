/*
 * Answers each request that the loopback transport hands over and keeps a record of it. The
 * transport gets two callbacks: one for a request to be answered, and one that can stop a request
 * to a stalled path. For the first, replyFor() picks the reply and answer() carries it out, at
 * once or after its delay. Scripts are used up as they are served. UnansweredPort is separate and
 * works on raw sockets, by filling a listener's queue.
 */
#include "support/test_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace cindral::testing {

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
  // Clears the application/json default, which would otherwise go along with a reply that has no
  // body.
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

namespace {

RecordedRequest recorded(const LoopbackRequest& request) {
  RecordedRequest r;
  static_cast<LoopbackRequest&>(r) = request;
  return r;
}

}  // namespace

TestHttpServer::TestHttpServer()
    : transport_(
          "test server", "Scripted",
          [this](const LoopbackHttpServer::ExchangePtr& exchange) {
            const RecordedRequest request = recorded(exchange->request());
            // Recorded before the reply is chosen, so a handler that reads requests() finds its
            // own request there.
            requests_.append(request);
            const ScriptedReply reply = replyFor(request);
            if (reply.delayMs > 0) {
              // The reply is captured by value, since this callback has returned by the time the
              // delay ends. The delay is looked at before the action, so it holds back a close as
              // well.
              exchange->after(reply.delayMs, [reply](LoopbackHttpServer::Exchange& live) { answer(live, reply); });
            } else {
              answer(*exchange, reply);
            }
          },
          [this](const LoopbackRequest& request) {
            if (!stalled_.contains(request.path)) return false;
            requests_.append(recorded(request));
            return true;
          }) {}

TestHttpServer::~TestHttpServer() = default;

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

ScriptedReply TestHttpServer::replyFor(const RecordedRequest& request) {
  // A handler wins over a script, a script over others_, and others_ over the 404. An empty script
  // list counts as no script.
  if (auto h = handlers_.find(request.path); h != handlers_.end()) return (*h)(request);
  auto s = scripts_.find(request.path);
  if ((s == scripts_.end() || s->isEmpty()) && others_) return others_(request);
  if (s == scripts_.end() || s->isEmpty()) {
    return ScriptedReply::json(404, "{\"error\":{\"code\":\"not_found\"}}");
  }
  // Replies {500, 200} are served as 500, 200, 200 and so on: the last one stays in the list.
  return s->size() > 1 ? s->takeFirst() : s->first();
}

void TestHttpServer::answer(LoopbackHttpServer::Exchange& exchange, const ScriptedReply& reply) {
  switch (reply.action) {
    case ScriptedReply::Action::hang:
      // Returns with neither a reply nor a close.
      return;
    case ScriptedReply::Action::closeWithoutStatus:
      exchange.close();
      return;
    case ScriptedReply::Action::respond:
    case ScriptedReply::Action::stallBody:
      break;
  }
  const LoopbackResponse response{reply.status, reply.reason, reply.contentType, reply.body, reply.headers};
  if (reply.action == ScriptedReply::Action::stallBody) {
    exchange.sendHead(response);
  } else {
    exchange.respond(response);
  }
}

UnansweredPort::UnansweredPort() {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  // The order counts: bind() with port 0 makes the kernel pick a free port, and getsockname()
  // writes it back into address, which the connect() below uses too.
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
