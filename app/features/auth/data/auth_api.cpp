/*
 * Turns account operations into HTTP requests and their replies into session and device values.
 * Sign-ins build a JSON body and share postSession, while refresh, logout and the device list
 * build their own request because they need special timeouts, headers or a response type. HTTP
 * failures pass through mapHttpFailure, except in appleBridge. The small readers at the top accept
 * a body of any shape, so a malformed error reply still gives a usable exception.
 */
#include "features/auth/data/auth_api.h"

#include <QCoreApplication>
#include <QStringList>
#include <QSysInfo>
#include <QUrl>

#include <exception>

#include "core/network/http_client.h"

namespace cindral {

namespace {

// Accepts a parsed object, or text that parses to one, as when a server labels JSON as plain text.
// Anything else, such as an array, broken JSON or no body, becomes an empty object, so callers can
// look up keys without checking first.
Json asObject(const HttpData& data) {
  if (const Json* json = data.json(); json && json->is_object()) return *json;
  if (data.kind() == HttpData::Kind::text) {
    try {
      Json decoded = Json::parse(data.text().toStdString());
      if (decoded.is_object()) return decoded;
    } catch (const Json::parse_error&) {
    }
  }
  return Json::object();
}

// A missing key, a null and a value of another type such as 42 all give nullopt; an empty string
// counts as present.
std::optional<QString> stringAt(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

// Builds the readable tail of a validation error. Issues for "email" with "Invalid" and "name"
// with "Too short" give " (email: Invalid; name: Too short)". An issue lacking a text path or
// message is skipped, and if none is left the suffix is empty.
QString validationSuffix(const Json& error) {
  const auto details = error.find("details");
  if (details == error.end() || !details->is_object()) return {};
  const auto issues = details->find("issues");
  if (issues == details->end() || !issues->is_array() || issues->empty()) return {};
  QStringList parts;
  for (const Json& issue : *issues) {
    const auto path = stringAt(issue, "path");
    const auto message = stringAt(issue, "message");
    if (path && message) parts << *path + QStringLiteral(": ") + *message;
  }
  if (parts.isEmpty()) return {};
  return QStringLiteral(" (") + parts.join(QStringLiteral("; ")) + u')';
}

// Empty becomes nullopt, so the field is left out of the request. Longer texts keep their first 64
// UTF-16 units.
std::optional<QString> cut(std::optional<QString> value) {
  if (!value || value->isEmpty()) return std::nullopt;
  return value->left(AuthDeviceInput::kMaxVersionLength);
}

// Keeps describe() from failing because of a version source: an empty function or an exception
// just means that the version is unknown.
std::optional<QString> guarded(const DefaultDeviceInfoProvider::VersionSource& source) {
  try {
    return source ? source() : std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

Json AuthDeviceInput::toJson() const {
  Json out = Json::object();
  out["nonce"] = nonce.toStdString();
  out["platform"] = "windows";
  out["name"] = name.toStdString();
  // An unknown version is omitted from the JSON instead of being sent as an empty text.
  if (osVersion && !osVersion->isEmpty()) out["osVersion"] = osVersion->toStdString();
  if (appVersion && !appVersion->isEmpty()) out["appVersion"] = appVersion->toStdString();
  return out;
}

DefaultDeviceInfoProvider::DefaultDeviceInfoProvider(VersionSource appVersion, VersionSource osVersion)
    : appVersion_(appVersion ? std::move(appVersion)
                             : VersionSource([]() -> std::optional<QString> {
                                 // Read on every describe(), not at construction, so a version set
                                 // on the application later is still picked up.
                                 return QCoreApplication::applicationVersion();
                               })),
      osVersion_(osVersion ? std::move(osVersion)
                           : VersionSource([]() -> std::optional<QString> { return QSysInfo::prettyProductName(); })) {}

QCoro::Task<AuthDeviceInput> DefaultDeviceInfoProvider::describe(QString nonce) {
  AuthDeviceInput input;
  input.nonce = nonce;
  input.appVersion = cut(guarded(appVersion_));
  input.osVersion = cut(guarded(osVersion_));
  co_return input;
}

Json authReplyObject(const HttpClientException& error) {
  const HttpResponse* response = error.response();
  return response ? asObject(response->data) : Json::object();
}

// Code and message fall back independently. A 500 with an HTML page gives "network_error" with the
// client's message and status 500, while an error object holding only a code keeps that code and
// takes the client's message. The validation suffix is added to whichever message was chosen.
AuthException mapHttpFailure(const HttpClientException& error) {
  const Json body = authReplyObject(error);
  Json errorObject = Json::object();
  if (const auto it = body.find("error"); it != body.end() && it->is_object()) errorObject = *it;
  const QString code = stringAt(errorObject, "code").value_or(QStringLiteral("network_error"));
  QString message;
  if (auto m = stringAt(errorObject, "message")) {
    message = *m;
  } else if (error.message() && !error.message()->isEmpty()) {
    message = *error.message();
  } else {
    message = QStringLiteral("Authentication failed.");
  }
  message += validationSuffix(errorObject);
  return AuthException(code, message, error.statusCode());
}

AuthApi::AuthApi(std::shared_ptr<HttpClient> client, AuthClock clock)
    : client_(std::move(client)), clock_(clock ? std::move(clock) : AuthClock(systemAuthNow)) {}

// Shared end of the sign-ins. Only the HTTP call is inside the try, so an exception from reading
// the session out of the reply leaves unmapped. The clock is read after the reply has arrived, not
// when the request is sent.
QCoro::Task<AuthSession> AuthApi::postSession(QString path, Json body) {
  // Named arguments only: GCC 12 mishandles temporaries across co_await.
  const QString method = QStringLiteral("POST");
  HttpData data = HttpData::fromJson(std::move(body));
  HttpResponse response;
  try {
    response = co_await client_->send(method, path, data);
  } catch (const HttpClientException& e) {
    throw mapHttpFailure(e);
  }
  co_return AuthSession::fromJson(asObject(response.data), clock_());
}

QCoro::Task<AuthSession> AuthApi::loginWithAccount(QString account, AuthDeviceInput device, QString password) {
  Json body = Json::object();
  body["account"] = account.toStdString();
  body["password"] = password.toStdString();
  body["device"] = device.toJson();
  const QString path = QStringLiteral("/v1/auth/account");
  AuthSession session = co_await postSession(path, std::move(body));
  co_return session;
}

// Uses the same endpoint as loginWithGoogle; the body tells them apart, with an authorization code
// and its verifier here and an identity token there. In OAuth the redirect URI has to match the
// one used to obtain the code.
QCoro::Task<AuthSession> AuthApi::loginWithGoogleDesktop(QString authorizationCode, QString codeVerifier,
                                                         AuthDeviceInput device, QString redirectUri) {
  Json body = Json::object();
  body["authorizationCode"] = authorizationCode.toStdString();
  body["redirectUri"] = redirectUri.toStdString();
  body["codeVerifier"] = codeVerifier.toStdString();
  body["device"] = device.toJson();
  const QString path = QStringLiteral("/v1/auth/google");
  AuthSession session = co_await postSession(path, std::move(body));
  co_return session;
}

QCoro::Task<AuthSession> AuthApi::loginWithGoogle(AuthDeviceInput device, QString identityToken) {
  Json body = Json::object();
  body["identityToken"] = identityToken.toStdString();
  body["device"] = device.toJson();
  const QString path = QStringLiteral("/v1/auth/google");
  AuthSession session = co_await postSession(path, std::move(body));
  co_return session;
}

QCoro::Task<AuthSession> AuthApi::loginWithApple(AuthDeviceInput device, QString nonce,
                                                 std::optional<QString> identityToken,
                                                 std::optional<QString> authorizationCode,
                                                 std::optional<QString> redirectUri) {
  Json body = Json::object();
  // Only the credentials the caller has are sent; an absent one leaves its key out instead of
  // sending null.
  if (identityToken) body["identityToken"] = identityToken->toStdString();
  if (authorizationCode) body["authorizationCode"] = authorizationCode->toStdString();
  if (redirectUri) body["redirectUri"] = redirectUri->toStdString();
  // This top-level nonce is separate from the one inside the device object; both are sent as
  // given.
  body["nonce"] = nonce.toStdString();
  body["device"] = device.toJson();
  const QString path = QStringLiteral("/v1/auth/apple");
  AuthSession session = co_await postSession(path, std::move(body));
  co_return session;
}

QCoro::Task<AuthSession> AuthApi::refresh(QString refreshToken) {
  RequestOptions options = client_->newRequest(QStringLiteral("POST"), QStringLiteral("/v1/auth/refresh"));
  Json body = Json::object();
  body["refreshToken"] = refreshToken.toStdString();
  options.data = HttpData::fromJson(std::move(body));
  // The limit applies to sending and receiving separately, 60 seconds each, which is why this call
  // builds its own request instead of using postSession.
  options.sendTimeout = std::chrono::milliseconds(kRefreshTimeoutMs);
  options.receiveTimeout = std::chrono::milliseconds(kRefreshTimeoutMs);
  HttpResponse response;
  try {
    response = co_await client_->fetch(std::move(options));
  } catch (const HttpClientException& e) {
    throw mapHttpFailure(e);
  }
  co_return AuthSession::fromJson(asObject(response.data), clock_());
}

QCoro::Task<void> AuthApi::logout(QString accessToken) {
  RequestOptions options = client_->newRequest(QStringLiteral("POST"), QStringLiteral("/v1/auth/logout"));
  // The token comes from the caller, so the request is made for exactly that session. With an
  // empty token no header is set here.
  if (!accessToken.isEmpty()) options.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + accessToken);
  try {
    co_await client_->fetch(std::move(options));
  } catch (const HttpClientException& e) {
    // The server no longer accepts the token, so there is nothing left to end and the caller can
    // treat the logout as done.
    if (e.statusCode() == 401) co_return;
    throw mapHttpFailure(e);
  }
}

QCoro::Task<QList<AuthDevice>> AuthApi::listDevices() {
  HttpResponse response;
  try {
    RequestOptions options = client_->newRequest(QStringLiteral("GET"), QStringLiteral("/v1/devices"));
    options.responseType = ResponseType::json;
    response = co_await client_->fetch(std::move(options));
  } catch (const HttpClientException& e) {
    throw mapHttpFailure(e);
  }
  // An empty or malformed answer is no empty list.
  const Json* body = response.data.json();
  const auto malformed = [] {
    return AuthException(auth_codes::kInvalidResponse.toString(), QStringLiteral("The server returned a malformed device list."));
  };
  if (!body || !body->is_object()) throw malformed();
  QList<AuthDevice> devices;
  const auto it = body->find("devices");
  if (it == body->end() || !it->is_array()) throw malformed();
  // One entry that is not an object rejects the whole list, so a caller never gets a partial one.
  // A reply of {"devices": []} is a valid empty list, while {} is malformed.
  for (const Json& item : *it) {
    if (!item.is_object()) throw malformed();
    devices.append(AuthDevice::fromJson(item));
  }
  co_return devices;
}

QCoro::Task<void> AuthApi::revokeDevice(QString deviceId) {
  // Encoding keeps the id within one path segment: "a/b" becomes "a%2Fb", where a bare slash would
  // address another route.
  const QString path = QStringLiteral("/v1/devices/") + QString::fromLatin1(QUrl::toPercentEncoding(deviceId)) +
                       QStringLiteral("/revoke");
  try {
    const QString method = QStringLiteral("POST");
    co_await client_->send(method, path);
  } catch (const HttpClientException& e) {
    throw mapHttpFailure(e);
  }
}

QCoro::Task<void> AuthApi::deleteAccount() {
  Json body = Json::object();
  body["confirm"] = "DELETE";
  try {
    const QString method = QStringLiteral("DELETE");
    const QString path = QStringLiteral("/v1/me");
    const HttpData data = HttpData::fromJson(std::move(body));
    co_await client_->send(method, path, data);
  } catch (const HttpClientException& e) {
    throw mapHttpFailure(e);
  }
}

QCoro::Task<AppleBridgeInfo> AuthApi::appleBridge(quint16 port) {
  QueryParameters query;
  query.append({QStringLiteral("port"), QString::number(port)});
  const QString path = QStringLiteral("/v1/auth/apple/bridge");
  // There is no try here: an HttpClientException reaches the caller as it is, unlike in the other
  // calls. A reply without usable fields is no failure and gives empty texts, so the caller has to
  // check them.
  const HttpResponse response = co_await client_->get(path, query);
  const Json body = asObject(response.data);
  co_return AppleBridgeInfo{stringAt(body, "state").value_or(QString()), stringAt(body, "clientId").value_or(QString()),
                            stringAt(body, "redirectUri").value_or(QString())};
}

}  // namespace cindral
