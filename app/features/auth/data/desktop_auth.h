#pragma once
// Sign-in through the system browser. Google: the authorization-code flow
// with PKCE, redirected to the loopback listener. Apple: the server's bridge
// holds Apple's client configuration and sends the browser on to the
// listener. Native identity-token sign-in exists on this platform only as
// placeholders that report it unavailable.

#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

#include <qcoro/qcorotask.h>

#include "features/auth/data/auth_api.h"
#include "features/auth/domain/google_pkce.h"

namespace cindral {

// Opens a URL in the system browser; true when a browser opened.
using BrowserLauncher = std::function<bool(const QUrl& url)>;
bool openInSystemBrowser(const QUrl& url);

class GoogleIdentityProvider {
 public:
  virtual ~GoogleIdentityProvider() = default;
  virtual QCoro::Task<QString> idToken() = 0;
  virtual QCoro::Task<void> signOut() = 0;
};

class AppleIdentityProvider {
 public:
  virtual ~AppleIdentityProvider() = default;
  virtual bool isSupported() const = 0;
  virtual QCoro::Task<void> signOut() = 0;
};

struct GoogleDesktopAuthResult {
  QString authorizationCode;
  QString redirectUri;
  QString codeVerifier;
};

struct AppleDesktopAuthResult {
  QString authorizationCode;
  QString redirectUri;
  QString nonce;
};

class GoogleDesktopAuthProvider {
 public:
  virtual ~GoogleDesktopAuthProvider() = default;
  virtual QCoro::Task<GoogleDesktopAuthResult> authorize() = 0;
  virtual QCoro::Task<void> signOut() = 0;
};

class AppleDesktopAuthProvider {
 public:
  virtual ~AppleDesktopAuthProvider() = default;
  virtual QCoro::Task<AppleDesktopAuthResult> authorize() = 0;
  virtual QCoro::Task<void> signOut() = 0;
};

class GoogleAuthAdapter final : public GoogleIdentityProvider {
 public:
  QCoro::Task<QString> idToken() override;
  QCoro::Task<void> signOut() override { co_return; }
};

class AppleAuthAdapter final : public AppleIdentityProvider {
 public:
  bool isSupported() const override { return false; }
  QCoro::Task<void> signOut() override { co_return; }
};

// The settings of the browser flows.
struct DesktopAuthSettings {
  QString googleClientId;
  QString googleAuthorizationHost = QStringLiteral("accounts.google.com");
  QString appleAuthorizationHost = QStringLiteral("appleid.apple.com");
  std::chrono::milliseconds timeout{std::chrono::seconds(300)};
};

class GoogleDesktopAuthAdapter final : public GoogleDesktopAuthProvider {
 public:
  GoogleDesktopAuthAdapter(DesktopAuthSettings settings, BrowserLauncher launch, AuthRandom random = AuthRandom::secure());
  QCoro::Task<GoogleDesktopAuthResult> authorize() override;
  QCoro::Task<void> signOut() override { co_return; }

  // The authorization address for these values (exposed for tests).
  QUrl authorizationUrl(const QString& redirectUri, const GooglePkce& pkce) const;

 private:
  DesktopAuthSettings settings_;
  BrowserLauncher launch_;
  AuthRandom random_;
};

class AppleDesktopAuthAdapter final : public AppleDesktopAuthProvider {
 public:
  using Bridge = std::function<QCoro::Task<AppleBridgeInfo>(quint16 port)>;

  AppleDesktopAuthAdapter(DesktopAuthSettings settings, Bridge bridge, BrowserLauncher launch,
                          AuthRandom random = AuthRandom::secure());
  QCoro::Task<AppleDesktopAuthResult> authorize() override;
  QCoro::Task<void> signOut() override { co_return; }

  QUrl authorizationUrl(const AppleBridgeInfo& bridge, const QString& nonce) const;

 private:
  DesktopAuthSettings settings_;
  Bridge bridge_;
  BrowserLauncher launch_;
  AuthRandom random_;
};

}  // namespace cindral
