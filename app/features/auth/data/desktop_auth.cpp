/*
 * Runs the Google and Apple sign-ins through the system browser. Both adapters bind a loopback
 * listener, open an authorization URL, wait for the callback and check its error, state and code
 * in that order. Google redirects straight to the listener and uses PKCE values made here. Apple
 * goes through a bridge, which is told the listener's port and supplies the client id, redirect
 * URI and state. The results carry what the server needs to exchange the code.
 */
#include "features/auth/data/desktop_auth.h"

#include <QDesktopServices>
#include <QUrlQuery>

#include <exception>
#include <memory>

#include "core/network/http_types.h"
#include "features/auth/data/loopback_listener.h"

namespace cindral {

namespace {

// Parameters in the given order, each value percent-encoded.
QUrl httpsUrl(const QString& host, const QString& path, const QueryParameters& parameters) {
  QString query;
  // Names and values are encoded before joining, so an & or = inside one cannot split the query.
  // "openid email profile" becomes "openid%20email%20profile".
  for (const auto& [name, value] : parameters) {
    if (!query.isEmpty()) query += u'&';
    query += QString::fromLatin1(QUrl::toPercentEncoding(name)) + u'=' +
             QString::fromLatin1(QUrl::toPercentEncoding(value));
  }
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  url.setHost(host);
  url.setPath(path);
  url.setQuery(query, QUrl::StrictMode);
  return url;
}

AuthException identityInvalid(const QString& message) {
  return AuthException(auth_codes::kIdentityInvalid.toString(), message);
}

std::optional<QString> stringIn(const Json& object, const char* key) {
  const auto it = object.find(key);
  // A missing key and a value of another type both give nothing, which spares callers the
  // exception that get() throws on a type mismatch.
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
}

}  // namespace

bool openInSystemBrowser(const QUrl& url) { return QDesktopServices::openUrl(url); }

QCoro::Task<QString> GoogleAuthAdapter::idToken() {
  throw AuthException(auth_codes::kUnsupportedPlatform.toString(),
                      QStringLiteral("Google sign-in is not available on this platform yet."));
  // Not reached, but it makes this function a coroutine: the exception is then kept in the task
  // and surfaces when the caller awaits it.
  co_return QString();
}

GoogleDesktopAuthAdapter::GoogleDesktopAuthAdapter(DesktopAuthSettings settings, BrowserLauncher launch,
                                                   AuthRandom random)
    : settings_(std::move(settings)), launch_(std::move(launch)), random_(std::move(random)) {}

// Sends the PKCE challenge, not the verifier; the verifier leaves through the result of
// authorize().
QUrl GoogleDesktopAuthAdapter::authorizationUrl(const QString& redirectUri, const GooglePkce& pkce) const {
  return httpsUrl(settings_.googleAuthorizationHost, QStringLiteral("/o/oauth2/v2/auth"),
                  {{QStringLiteral("client_id"), settings_.googleClientId},
                   {QStringLiteral("redirect_uri"), redirectUri},
                   {QStringLiteral("response_type"), QStringLiteral("code")},
                   {QStringLiteral("scope"), QStringLiteral("openid email profile")},
                   {QStringLiteral("code_challenge"), pkce.challenge},
                   {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
                   {QStringLiteral("state"), pkce.state},
                   {QStringLiteral("prompt"), QStringLiteral("select_account")}});
}

QCoro::Task<GoogleDesktopAuthResult> GoogleDesktopAuthAdapter::authorize() {
  // Google answers an empty client id with an error page, and the flow would wait for nothing.
  if (settings_.googleClientId.trimmed().isEmpty()) {
    throw identityInvalid(QStringLiteral("Google desktop sign-in is not configured."));
  }
  auto listener = std::make_unique<LoopbackListener>();
  // Binding comes first because the redirect URI contains the port, and the browser must find the
  // listener already open.
  listener->bind();
  // Every failure after the bind closes the listener (its destructor).
  const QString redirectUri = listener->redirectUri();
  const GooglePkce pkce = GooglePkce::generate(random_);
  // A missing launcher is treated like a browser that failed to open.
  if (!launch_ || !launch_(authorizationUrl(redirectUri, pkce))) {
    throw identityInvalid(QStringLiteral("The system browser could not be opened."));
  }
  const LoopbackCallback callback = co_await listener->waitForCallback(pkce.state, settings_.timeout);
  listener->close();
  if (callback.error) {
    if (*callback.error == u"access_denied") {
      throw AuthException(auth_codes::kCanceled.toString(), QStringLiteral("Google sign-in was cancelled."));
    }
    throw identityInvalid(QStringLiteral("Google sign-in failed: ") + *callback.error);
  }
  // Ties the callback to this attempt: a code that arrives with another state is refused.
  if (!callback.state || *callback.state != pkce.state) throw identityInvalid(QStringLiteral("The OAuth state did not match."));
  if (!callback.code || callback.code->isEmpty()) {
    throw identityInvalid(QStringLiteral("Google did not return an authorization code."));
  }
  co_return GoogleDesktopAuthResult{*callback.code, redirectUri, pkce.verifier};
}

AppleDesktopAuthAdapter::AppleDesktopAuthAdapter(DesktopAuthSettings settings, Bridge bridge, BrowserLauncher launch,
                                                 AuthRandom random)
    : settings_(std::move(settings)),
      bridge_(std::move(bridge)),
      launch_(std::move(launch)),
      random_(std::move(random)) {}

QUrl AppleDesktopAuthAdapter::authorizationUrl(const AppleBridgeInfo& bridge, const QString& nonce) const {
  return httpsUrl(settings_.appleAuthorizationHost, QStringLiteral("/auth/authorize"),
                  {{QStringLiteral("client_id"), bridge.clientId},
                   {QStringLiteral("redirect_uri"), bridge.redirectUri},
                   {QStringLiteral("response_type"), QStringLiteral("code")},
                   {QStringLiteral("scope"), QStringLiteral("name email")},
                   {QStringLiteral("response_mode"), QStringLiteral("form_post")},
                   {QStringLiteral("state"), bridge.state},
                   {QStringLiteral("nonce"), nonce}});
}

QCoro::Task<AppleDesktopAuthResult> AppleDesktopAuthAdapter::authorize() {
  auto listener = std::make_unique<LoopbackListener>();
  listener->bind();
  // The bridge needs this port to pass Apple's answer on to the listener, so the bind has to
  // precede the bridge call.
  const quint16 port = listener->port();
  AppleBridgeInfo bridge;
  std::optional<AuthException> bridgeFailure;
  try {
    bridge = co_await bridge_(port);
  } catch (const HttpClientException& e) {
    const Json body = authReplyObject(e);
    Json error = Json::object();
    // Starts as an empty object, so a reply without a nested error object falls back to the
    // network error code and the default message. A reply of {"error": {"code": "X"}} gives code X
    // with the default message.
    if (const auto it = body.find("error"); it != body.end() && it->is_object()) error = *it;
    bridgeFailure.emplace(stringIn(error, "code").value_or(auth_codes::kNetworkError.toString()),
                          stringIn(error, "message").value_or(QStringLiteral("Apple desktop sign-in is not available.")));
  }
  if (bridgeFailure) throw *bridgeFailure;
  if (bridge.state.isEmpty() || bridge.clientId.isEmpty() || bridge.redirectUri.isEmpty()) {
    throw identityInvalid(QStringLiteral("Apple desktop sign-in is not configured."));
  }
  // Made here rather than by the bridge. It goes into the browser request and into the result, so
  // that the server can compare it with the nonce in Apple's identity token.
  const QString nonce = GooglePkce::randomToken(random_);
  if (!launch_ || !launch_(authorizationUrl(bridge, nonce))) {
    throw identityInvalid(QStringLiteral("The system browser could not be opened."));
  }
  const LoopbackCallback callback = co_await listener->waitForCallback(bridge.state, settings_.timeout);
  listener->close();
  if (callback.error) {
    // Both codes count as the user cancelling, which callers can tell from a failed sign-in by its
    // own error code.
    if (*callback.error == u"user_cancelled_authorize" || *callback.error == u"access_denied") {
      throw AuthException(auth_codes::kCanceled.toString(), QStringLiteral("Apple sign-in was cancelled."));
    }
    throw identityInvalid(QStringLiteral("Apple sign-in failed: ") + *callback.error);
  }
  if (!callback.state || *callback.state != bridge.state) {
    throw identityInvalid(QStringLiteral("The Apple sign-in state did not match."));
  }
  if (!callback.code || callback.code->isEmpty()) {
    throw identityInvalid(QStringLiteral("Apple did not return an authorization code."));
  }
  // Returns the bridge's redirect URI, not the loopback address, since that is the one named in
  // the authorization request.
  co_return AppleDesktopAuthResult{*callback.code, bridge.redirectUri, nonce};
}

}  // namespace cindral
