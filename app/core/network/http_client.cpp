/*
 * Runs HTTP requests on Qt's network manager as coroutines and turns the outcome into a decoded
 * response or a typed exception. A request is filled from the client's defaults, passes the
 * interceptors' request hooks, makes one network exchange, and then passes either the response
 * hooks or the error hooks. During the exchange, timers, signal handlers and the cancel token do
 * not throw: they set a flag and abort the reply, so these endings meet at a single co_await,
 * after which the flags are read in a fixed order. The client must be owned by a shared_ptr,
 * because a running call holds a reference to it.
 */
#include "core/network/http_client.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QTimer>

#include <QCoroNetworkReply>

#include <nlohmann/json.hpp>

#include "core/network/interceptor.h"
#include "core/network/url_origin.h"

namespace cindral {

namespace {

// Parameters and letter case do not matter: "Application/Problem+JSON; charset=utf-8" becomes
// "application/problem+json" and matches by its suffix.
bool isJsonContentType(const QString& contentType) {
  const QString type = contentType.section(u';', 0, 0).trimmed().toLower();
  return type == u"application/json" || type.endsWith(u"+json");
}

// Leaves contentType untouched when there is no data, which tells the caller to add no
// Content-Type header.
QByteArray encodeBody(const HttpData& data, QByteArray* contentType) {
  switch (data.kind()) {
    case HttpData::Kind::none:
      return {};
    case HttpData::Kind::json:
      *contentType = "application/json";
      // The replace handler puts U+FFFD in place of invalid UTF-8; with the default handler dump
      // would throw on such a string.
      return QByteArray::fromStdString(data.json()->dump(-1, ' ', false, Json::error_handler_t::replace));
    case HttpData::Kind::text:
      *contentType = "text/plain; charset=utf-8";
      return data.text().toUtf8();
    case HttpData::Kind::bytes:
      *contentType = "application/octet-stream";
      return data.bytes();
  }
  return {};
}

struct DecodedBody {
  HttpData data;
  std::optional<QString> formatError;
};

// JSON content is decoded; other content is kept as text; an empty body is
// no data.
DecodedBody decodeBody(const QByteArray& body, const QString& contentType, ResponseType type) {
  // This comes before the type checks, so an empty body is no format error even when JSON was
  // asked for.
  if (body.isEmpty()) return {};
  if (type == ResponseType::bytes) return {HttpData::fromBytes(body), std::nullopt};
  if (type == ResponseType::text) return {HttpData::fromText(QString::fromUtf8(body)), std::nullopt};
  // An explicit json type forces parsing whatever the header says; otherwise the header decides.
  if (type == ResponseType::json || isJsonContentType(contentType)) {
    try {
      return {HttpData::fromJson(Json::parse(body.constData(), body.constData() + body.size())), std::nullopt};
    } catch (const nlohmann::json::exception& e) {
      // Any error of the parser (a number too large for a double among
      // them); its text may quote the body, so only its head is kept.
      return {HttpData::fromText(QString::fromUtf8(body)),
              QStringLiteral("FormatException: ") + QString::fromUtf8(e.what()).left(160)};
    }
  }
  return {HttpData::fromText(QString::fromUtf8(body)), std::nullopt};
}

QString milliseconds(std::chrono::milliseconds ms) { return QString::number(ms.count()); }

// The body length the answer announces, when the body arrives as sent (no
// content coding for Qt to undo).
std::optional<qint64> uncompressedLength(const HttpHeaders& headers) {
  // With a coding such as gzip the announced length counts compressed bytes and cannot be compared
  // with what Qt hands over, so nothing is returned.
  const std::optional<QString> coding = headers.value(u"Content-Encoding");
  if (coding && !coding->trimmed().isEmpty() && coding->trimmed().compare(u"identity", Qt::CaseInsensitive) != 0) {
    return std::nullopt;
  }
  const std::optional<QString> length = headers.value(u"Content-Length");
  if (!length) return std::nullopt;
  bool ok = false;
  const qint64 n = length->trimmed().toLongLong(&ok);
  // "12" gives 12, while "abc" and "-1" count as no announcement.
  if (!ok || n < 0) return std::nullopt;
  return n;
}

// Consulted only when no status line arrived, after dispatch has dealt with cancellation and
// time-outs; those errors therefore need no case here.
HttpClientException::Kind connectionKindFor(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownProxyError:
      return HttpClientException::Kind::connectionError;
    case QNetworkReply::SslHandshakeFailedError:
      return HttpClientException::Kind::badCertificate;
    default:
      return HttpClientException::Kind::unknown;
  }
}

}  // namespace

// Handing out a shared_ptr is what makes shared_from_this in fetch work; on a client not owned by
// one it would throw std::bad_weak_ptr.
std::shared_ptr<HttpClient> HttpClient::create(HttpClientOptions options) {
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(options)));
}

HttpClient::HttpClient(HttpClientOptions options)
    : options_(std::move(options)), manager_(std::make_unique<QNetworkAccessManager>()) {}

HttpClient::~HttpClient() = default;

void HttpClient::addInterceptor(std::shared_ptr<Interceptor> interceptor) {
  interceptors_.push_back(std::move(interceptor));
}

void HttpClient::insertInterceptor(std::size_t index, std::shared_ptr<Interceptor> interceptor) {
  // An index past the end appends: with two interceptors, index 9 becomes 2.
  index = std::min(index, interceptors_.size());
  interceptors_.insert(interceptors_.begin() + static_cast<std::ptrdiff_t>(index), std::move(interceptor));
}

// The defaults are copied into the request, so an interceptor that changes a header or time-out
// affects this call only.
RequestOptions HttpClient::newRequest(QString method, QString path) const {
  RequestOptions o;
  o.method = std::move(method);
  o.baseUrl = options_.baseUrl;
  o.path = std::move(path);
  o.headers = options_.headers;
  o.connectTimeout = options_.connectTimeout;
  o.sendTimeout = options_.sendTimeout;
  o.receiveTimeout = options_.receiveTimeout;
  o.deadline = options_.deadline;
  o.maxResponseBytes = options_.maxResponseBytes;
  return o;
}

QCoro::Task<HttpResponse> HttpClient::get(QString path, QueryParameters query) {
  RequestOptions o = newRequest(QStringLiteral("GET"), std::move(path));
  o.queryParameters = std::move(query);
  co_return co_await fetch(std::move(o));
}

QCoro::Task<HttpResponse> HttpClient::send(QString method, QString path, HttpData data, QueryParameters query) {
  RequestOptions o = newRequest(std::move(method), std::move(path));
  o.data = std::move(data);
  o.queryParameters = std::move(query);
  co_return co_await fetch(std::move(o));
}

QCoro::Task<HttpResponse> HttpClient::fetch(RequestOptions options) {
  // Keeps the client, and with it the network manager that owns the connection, alive while the
  // call is suspended, even if the caller drops its last pointer.
  const std::shared_ptr<HttpClient> self = shared_from_this();
  // The chain as it stands when the call starts; an interceptor attached
  // meanwhile joins from the next call (or re-send) on.
  const std::vector<std::shared_ptr<Interceptor>> chain = interceptors_;

  // Each hook sees the options as the one before left them. A response or an error given here ends
  // the call at once: nothing is sent, and neither the remaining request hooks nor the response
  // and error hooks run.
  for (const auto& interceptor : chain) {
    RequestHandler handler;
    co_await interceptor->onRequest(options, handler);
    auto& outcome = handler.outcome();
    if (auto* next = std::get_if<RequestOptions>(&outcome)) {
      options = std::move(*next);
    } else if (auto* response = std::get_if<HttpResponse>(&outcome)) {
      co_return std::move(*response);
    } else if (auto* error = std::get_if<HttpClientException>(&outcome)) {
      throw std::move(*error);
    }
  }

  std::optional<HttpResponse> response;
  // The failure is stored instead of handled in the catch block because C++ allows no co_await
  // inside a handler, and the error hooks must be awaited. Exceptions of other types pass straight
  // through to the caller.
  std::optional<HttpClientException> failure;
  try {
    response = co_await dispatch(options);
  } catch (HttpClientException& e) {
    failure = std::move(e);
  }

  if (response) {
    // Response hooks run in the same order as the request hooks, not reversed. A final response
    // skips the rest, and an error from a hook goes to the caller without passing the error hooks.
    for (const auto& interceptor : chain) {
      ResponseHandler handler;
      co_await interceptor->onResponse(*response, handler);
      auto& outcome = handler.outcome();
      if (auto* next = std::get_if<HttpResponse>(&outcome)) {
        response = std::move(*next);
        if (handler.isFinal()) break;
      } else if (auto* error = std::get_if<HttpClientException>(&outcome)) {
        throw std::move(*error);
      }
    }
    co_return std::move(*response);
  }

  // Reached only when dispatch failed, so failure holds a value. A hook may turn it into a
  // response, which ends the call as a success without response hooks, or replace it for the next
  // hook; what stands at the end is thrown.
  for (const auto& interceptor : chain) {
    ErrorHandler handler;
    co_await interceptor->onError(*failure, handler);
    auto& outcome = handler.outcome();
    if (auto* resolved = std::get_if<HttpResponse>(&outcome)) {
      co_return std::move(*resolved);
    } else if (auto* error = std::get_if<HttpClientException>(&outcome)) {
      failure = std::move(*error);
      if (handler.isFinal()) break;
    }
  }
  throw std::move(*failure);
}

QCoro::Task<HttpResponse> HttpClient::dispatch(RequestOptions options) {
  using Kind = HttpClientException::Kind;
  const std::shared_ptr<CancelToken> token = options.cancelToken;
  const auto cancelled = [&] {
    QString reason = token && !token->reason().isEmpty() ? token->reason()
                                                         : QStringLiteral("The request was cancelled by its caller");
    return HttpClientException(Kind::cancel, options, std::nullopt, reason);
  };
  // A token cancelled beforehand fails the call before any request reaches the network manager.
  if (token && token->isCancelled()) throw cancelled();

  const QUrl url = options.uri();
  QNetworkRequest request(url);
  for (const auto& [name, value] : options.headers.entries()) request.setRawHeader(name.toUtf8(), value.toUtf8());
  QByteArray contentType;
  const QByteArray body = encodeBody(options.data, &contentType);
  // A Content-Type set by the caller or an interceptor wins over the one derived from the data.
  if (!contentType.isEmpty() && !options.headers.contains(u"Content-Type")) {
    request.setRawHeader("Content-Type", contentType);
  }
  // Redirects are checked one by one so that a bearer token never follows
  // one to another origin.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  // Qt's transfer time-out restarts with every byte moved: the receive phase.
  if (options.receiveTimeout.count() > 0) request.setTransferTimeout(static_cast<int>(options.receiveTimeout.count()));

  const QByteArray verb = options.method.toUpper().toLatin1();
  // An empty body counts as none: a GET then takes the plain path, and the phases below skip
  // sending. A GET with data goes out as a custom request, while HEAD drops its data.
  const bool hasBody = !body.isEmpty();
  QNetworkReply* reply = nullptr;
  if (verb == "GET" && !hasBody) {
    reply = manager_->get(request);
  } else if (verb == "HEAD") {
    reply = manager_->head(request);
  } else {
    reply = manager_->sendCustomRequest(request, verb, body);
  }
  // Releases the reply on every exit, exceptions included. It uses deleteLater because the
  // coroutine may have been resumed from one of the reply's own signals, where deleting the sender
  // directly is not allowed.
  const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> replyGuard(reply, [](QNetworkReply* r) {
    r->disconnect();
    r->deleteLater();
  });

  enum class Phase { connecting, sending, receiving };
  // The phase only moves forward, from connecting through sending (with a body only) to receiving.
  // It decides which timer may still fire and which kind of time-out is reported.
  Phase phase = Phase::connecting;
  std::optional<Kind> timedOut;
  bool wasCancelled = false;
  std::optional<int> blockedRedirectStatus;
  // Receiver of the connections below, whose lambdas refer to locals of this frame. It is
  // destroyed before the reply guard runs, which cuts those connections first.
  QObject context;
  QTimer connectTimer;
  QTimer sendTimer;
  QTimer deadlineTimer;
  connectTimer.setSingleShot(true);
  sendTimer.setSingleShot(true);
  deadlineTimer.setSingleShot(true);
  bool pastDeadline = false;

  // Several signals may call this; only the first has an effect. Without a body the phase goes
  // straight to receiving, so the send timer never starts.
  const auto leaveConnecting = [&] {
    if (phase != Phase::connecting) return;
    connectTimer.stop();
    if (hasBody) {
      phase = Phase::sending;
      if (options.sendTimeout.count() > 0) sendTimer.start(options.sendTimeout);
    } else {
      phase = Phase::receiving;
    }
  };
  // Moves on from connecting first, because an answer may arrive before any other signal has shown
  // that the connection stands.
  const auto bodySent = [&] {
    leaveConnecting();
    if (phase == Phase::sending) {
      sendTimer.stop();
      phase = Phase::receiving;
    }
  };
  // abort() can emit finished() and resume the coroutine before it returns. The flag must
  // therefore be set first, and nothing may touch this frame after the call. The other handlers
  // that abort keep the same order.
  QObject::connect(&connectTimer, &QTimer::timeout, &context, [&] {
    if (phase != Phase::connecting || reply->isFinished()) return;
    timedOut = Kind::connectionTimeout;
    reply->abort();
  });
  QObject::connect(&sendTimer, &QTimer::timeout, &context, [&] {
    if (phase != Phase::sending || reply->isFinished()) return;
    timedOut = Kind::sendTimeout;
    reply->abort();
  });
  // Unlike the two timers above, this one does not look at the phase: it covers the whole exchange
  // and is never restarted.
  QObject::connect(&deadlineTimer, &QTimer::timeout, &context, [&] {
    if (reply->isFinished()) return;
    pastDeadline = true;
    reply->abort();
  });
  QObject::connect(reply, &QNetworkReply::uploadProgress, &context, [&](qint64 sent, qint64 total) {
    // Bytes sent prove that the connection stands.
    if (sent > 0) leaveConnecting();
    // A large body may take long; only a stall fails it.
    if (phase == Phase::sending && sendTimer.isActive()) sendTimer.start(options.sendTimeout);
    if (total > 0 && options.onSendProgress) options.onSendProgress(sent, total);
    // A total of 0 or less means no body or an unknown size; such a report neither reaches the
    // callback nor ends the sending phase.
    if (total > 0 && sent >= total) bodySent();
  });
  // Qt reports the request as sent once it starts writing it: connected,
  // but the body may still be on its way.
  QObject::connect(reply, &QNetworkReply::requestSent, &context, leaveConnecting);
  // Headers or data from the server end the sending phase even when the upload is not complete, so
  // the send timer cannot fail a request that is already being answered.
  QObject::connect(reply, &QNetworkReply::metaDataChanged, &context, bodySent);
  QObject::connect(reply, &QNetworkReply::readyRead, &context, bodySent);
  QObject::connect(reply, &QNetworkReply::redirected, &context, [&](const QUrl& target) {
    // Under the user-verified policy Qt waits for redirectAllowed before it follows. Requests
    // without an Authorization header may go anywhere. The target is resolved first, so a relative
    // "/login" counts as the same origin, and the comparison is with the first URL, even after
    // several hops.
    if (!request.hasRawHeader("Authorization") || sameOrigin(url, url.resolved(target))) {
      emit reply->redirectAllowed();
      return;
    }
    // Read before the abort, and kept as the status reported to the caller.
    blockedRedirectStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->abort();
  });
  bool tooLarge = false;
  if (options.maxResponseBytes > 0) {
    const qint64 limit = options.maxResponseBytes;
    // Refuses an oversized answer as soon as its headers announce it, before the body is
    // transferred.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &context, [&, limit] {
      bool known = false;
      const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
      if (known && announced > limit && !reply->isFinished()) {
        tooLarge = true;
        reply->abort();
      }
    });
    // Covers answers that announce no length or too small a one, by counting what has arrived.
    QObject::connect(reply, &QNetworkReply::downloadProgress, &context, [&, limit](qint64 received, qint64) {
      if (received > limit && !reply->isFinished()) {
        tooLarge = true;
        reply->abort();
      }
    });
  }
  int cancelListener = 0;
  if (token) {
    cancelListener = token->addListener([&] {
      if (reply->isFinished()) return;
      wasCancelled = true;
      reply->abort();
    });
  }
  // Removes the listener on every exit, since it refers to locals of this frame and the token may
  // outlive the call. It is declared after everything the listener uses and so is destroyed before
  // it. An id of 0 means that nothing was registered.
  struct ListenerGuard {
    CancelToken* token;
    int id;
    ~ListenerGuard() {
      if (token && id) token->removeListener(id);
    }
  } listenerGuard{token.get(), cancelListener};

  // Started only once the handlers are connected. A value of zero or less leaves that limit off.
  if (options.connectTimeout.count() > 0) connectTimer.start(options.connectTimeout);
  if (options.deadline.count() > 0) deadlineTimer.start(options.deadline);

  co_await reply;
  connectTimer.stop();
  sendTimer.stop();
  deadlineTimer.stop();

  // Our own flags are read before reply->error(): an abort leaves OperationCanceledError there,
  // which the check further down would take for Qt's transfer time-out.
  if (wasCancelled) throw cancelled();
  if (pastDeadline) {
    // The kind names the phase that was running when the time ran out: a deadline of 30000 ms that
    // passes during the upload gives sendTimeout.
    const Kind kind = phase == Phase::connecting ? Kind::connectionTimeout
                      : phase == Phase::sending  ? Kind::sendTimeout
                                                 : Kind::receiveTimeout;
    throw HttpClientException(kind, options, std::nullopt,
                              QStringLiteral("The request did not complete within its deadline of ") +
                                  milliseconds(options.deadline) + QStringLiteral(" ms"));
  }
  if (tooLarge) {
    throw HttpClientException(Kind::unknown, options, std::nullopt,
                              QStringLiteral("The response exceeds the limit of ") +
                                  QString::number(options.maxResponseBytes) + QStringLiteral(" bytes"));
  }
  if (timedOut) {
    // The handlers above store only connectionTimeout or sendTimeout, so the default branch is the
    // send case.
    switch (*timedOut) {
      case Kind::connectionTimeout:
        throw HttpClientException(Kind::connectionTimeout, options, std::nullopt,
                                  QStringLiteral("The connection was not established within ") +
                                      milliseconds(options.connectTimeout) + QStringLiteral(" ms"));
      default:
        throw HttpClientException(Kind::sendTimeout, options, std::nullopt,
                                  QStringLiteral("Sending the request stalled for ") +
                                      milliseconds(options.sendTimeout) + QStringLiteral(" ms"));
    }
  }
  if (blockedRedirectStatus) {
    // The response attached here carries only the status and the request, not the redirect's
    // headers or body.
    HttpResponse response;
    response.statusCode = *blockedRedirectStatus;
    response.requestOptions = options;
    throw HttpClientException(Kind::badResponse, options, std::move(response),
                              QStringLiteral("A redirect to another origin was not followed (status ") +
                                  QString::number(*blockedRedirectStatus) + u')');
  }

  const QNetworkReply::NetworkError error = reply->error();
  if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
    // Not our own abort: Qt's transfer time-out ran out.
    if (phase == Phase::connecting) {
      // Qt's transfer time-out was set from receiveTimeout and runs in every phase, so the
      // messages here and in the sending case quote that value and not connectTimeout or
      // sendTimeout.
      throw HttpClientException(Kind::connectionTimeout, options, std::nullopt,
                                QStringLiteral("The connection was not established within ") +
                                    milliseconds(options.receiveTimeout) + QStringLiteral(" ms"));
    }
    if (phase == Phase::sending) {
      throw HttpClientException(Kind::sendTimeout, options, std::nullopt,
                                QStringLiteral("Sending the request stalled for ") +
                                    milliseconds(options.receiveTimeout) + QStringLiteral(" ms"));
    }
    throw HttpClientException(Kind::receiveTimeout, options, std::nullopt,
                              QStringLiteral("No data was received for ") + milliseconds(options.receiveTimeout) +
                                  QStringLiteral(" ms"));
  }

  const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // A missing status becomes 0, which means that no HTTP answer came at all; the kind is then
  // taken from Qt's error code.
  const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
  if (status <= 0) {
    const Kind kind = connectionKindFor(error);
    throw HttpClientException(kind, options, std::nullopt, reply->errorString(), reply->errorString());
  }
  // A status line came, but the transfer broke off (network or proxy
  // connection errors, a malformed transfer; not the errors Qt derives from
  // an error status, such as 400 or 407): whatever body arrived is not the
  // answer.
  const int errorCode = static_cast<int>(error);
  // Qt numbers network errors below 100 and proxy errors from 101. RemoteHostClosedError (2)
  // therefore counts as broken off, while ContentNotFoundError (203), which Qt derives from a 404,
  // goes on as a normal answer.
  const bool brokeOff = (errorCode > 0 && errorCode < 100) ||
                        (errorCode > 100 && errorCode < QNetworkReply::ProxyAuthenticationRequiredError) ||
                        error == QNetworkReply::ProtocolFailure;
  if (brokeOff) {
    throw HttpClientException(Kind::connectionError, options, std::nullopt,
                              QStringLiteral("The answer broke off: ") + reply->errorString(), reply->errorString());
  }

  HttpResponse response;
  response.statusCode = status;
  response.statusMessage = QString::fromUtf8(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
  for (const auto& [name, value] : reply->rawHeaderPairs()) {
    response.headers.set(QString::fromUtf8(name), QString::fromUtf8(value));
  }
  response.requestOptions = options;
  // Checks the limit once more before the body is read, for data that passed it without a progress
  // signal aborting the transfer. As above, a body of exactly the limit is accepted.
  if (options.maxResponseBytes > 0 && reply->bytesAvailable() > options.maxResponseBytes) {
    throw HttpClientException(Kind::unknown, options, std::nullopt,
                              QStringLiteral("The response exceeds the limit of ") +
                                  QString::number(options.maxResponseBytes) + QStringLiteral(" bytes"));
  }
  const QByteArray received = reply->readAll();
  // Catches a body cut short without an error from Qt: 320 bytes received of 500 announced is a
  // connection error. Answers to HEAD and the statuses 204 and 304 are left out because they may
  // announce a length yet carry no body.
  if (const std::optional<qint64> announced = uncompressedLength(response.headers); announced && verb != "HEAD" &&
                                                                                     status != 204 && status != 304 &&
                                                                                     received.size() != *announced) {
    throw HttpClientException(Kind::connectionError, options, std::nullopt,
                              QStringLiteral("The answer ended after ") + QString::number(received.size()) +
                                  QStringLiteral(" of ") + QString::number(*announced) + QStringLiteral(" bytes"));
  }
  // Decoded before the status is judged, so an error answer also carries its data to the error
  // hooks and the caller.
  DecodedBody decoded =
      decodeBody(received, response.headers.value(u"Content-Type").value_or(QString()), options.responseType);
  response.data = std::move(decoded.data);
  const bool success = status >= 200 && status < 300;
  if (success && decoded.formatError) {
    // A success whose body cannot be read is no success; an error answer
    // keeps its text so that the status still tells what happened.
    throw HttpClientException(Kind::unknown, options, std::move(response), *decoded.formatError,
                              *decoded.formatError, true);
  }
  // Everything outside 200 to 299 is thrown, a 304 included, with the full response attached. A
  // status of 404 with the reason "Not Found" gives "The server answered with status 404 (Not
  // Found)".
  if (!success) {
    QString message = QStringLiteral("The server answered with status ") + QString::number(status);
    if (!response.statusMessage.isEmpty()) message += QStringLiteral(" (") + response.statusMessage + u')';
    throw HttpClientException(Kind::badResponse, options, std::move(response), message);
  }
  co_return response;
}

}  // namespace cindral
