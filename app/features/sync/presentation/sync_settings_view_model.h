#pragma once
// The sync settings page without a window: sign-in three ways under one
// guard, the reset that lets another account sign in on a device holding
// data ("account_switch_required"), switching account and signing out.
// Everything the page asks of the outside world comes in as a function so
// tests pass fakes; after every wait the view model checks it still exists.

#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/providers/providers.h"

class QQuickItem;

namespace cindral {
struct AccountCredentials;
struct AuthSession;
class ProviderContainer;
}  // namespace cindral

namespace cindral::sync {

// The account dialog's answer: nothing when dismissed.
using AskCredentials = std::function<QCoro::Task<std::optional<AccountCredentials>>()>;

// The real page: providers, the account dialog over the page's item and the
// page bridge's confirmations. `askCredentials`, when given, stands in for
// the account dialog.
QObject* makeSyncSettingsViewModel(ProviderContainer& scope, AskCredentials askCredentials = {});

class SyncSettingsViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
  Q_PROPERTY(bool supportsGoogle READ supportsGoogle NOTIFY changed)
  Q_PROPERTY(bool supportsApple READ supportsApple NOTIFY changed)
  Q_PROPERTY(bool signingIn READ signingIn NOTIFY changed)
  Q_PROPERTY(bool switching READ switching NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(QString accountTitle READ accountTitle NOTIFY changed)
  Q_PROPERTY(QString workspaceLine READ workspaceLine NOTIFY changed)
  Q_PROPERTY(QString deviceTitle READ deviceTitle NOTIFY changed)
  Q_PROPERTY(QString deviceSubtitle READ deviceSubtitle NOTIFY changed)
  Q_PROPERTY(QObject* bridge READ bridge CONSTANT)

 public:
  using SignIn = std::function<QCoro::Task<void>()>;

  struct Services {
    // The session now; absent when signed out.
    std::function<std::optional<AuthSession>()> session;
    std::function<bool()> sessionLoading;
    // The error the session value holds, if any.
    std::function<std::exception_ptr()> sessionError;
    std::function<bool()> supportsGoogle;
    std::function<bool()> supportsApple;
    std::function<bool()> syncRunning;
    // The account dialog; nothing when dismissed.
    std::function<QCoro::Task<std::optional<AccountCredentials>>()> askCredentials;
    std::function<QCoro::Task<void>(QString account, QString password)> signInWithAccount;
    std::function<QCoro::Task<void>()> signInWithGoogle;
    std::function<QCoro::Task<void>()> signInWithApple;
    std::function<QCoro::Task<void>()> bootstrapSnapshot;
    std::function<QCoro::Task<void>(bool discardPending, std::function<QCoro::Task<void>()> syncNow)> prepareSwitch;
    std::function<QCoro::Task<void>()> syncNow;
    std::function<QCoro::Task<void>()> logout;
    // Confirmations: the reset before another account signs in, and the switch.
    std::function<QCoro::Task<bool>()> confirmReset;
    std::function<QCoro::Task<bool>()> confirmSwitch;
    std::function<void(const QString&)> logWarning;
  };

  explicit SyncSettingsViewModel(Services services, QObject* parent = nullptr);
  ~SyncSettingsViewModel() override;

  bool loading() const;
  bool signedIn() const;
  bool supportsGoogle() const;
  bool supportsApple() const;
  bool signingIn() const { return signingIn_; }
  bool switching() const { return switching_; }
  bool busy() const;
  QString errorText() const;
  QString accountTitle() const;
  QString workspaceLine() const;
  QString deviceTitle() const;
  QString deviceSubtitle() const;

  Q_INVOKABLE void signInWithAccount();
  Q_INVOKABLE void signInWithGoogle();
  Q_INVOKABLE void signInWithApple();
  Q_INVOKABLE void switchAccount();
  Q_INVOKABLE void signOut();
  // The item the account dialog opens over (the page sets itself).
  Q_INVOKABLE void setDialogHost(QQuickItem* item);
  QQuickItem* dialogHost() const;
  QObject* bridge() const { return bridge_; }
  void setBridge(QObject* bridge) { bridge_ = bridge; }
  // The session or the sync activity changed.
  void refresh() { emit changed(); }

  QCoro::Task<void> signInWithAccountTask();
  QCoro::Task<void> signInWithGoogleTask();
  QCoro::Task<void> signInWithAppleTask();
  QCoro::Task<void> switchAccountTask();
  QCoro::Task<void> signOutTask();

 signals:
  void changed();
  void message(const QString& text, bool isError);

 private:
  QCoro::Task<void> handleSignIn(SignIn operation, bool accountLogin);
  QCoro::Task<void> handleAccountSwitchRequired(SignIn operation, bool accountLogin);

  Services services_;
  bool signingIn_ = false;
  bool switching_ = false;
  QPointer<QQuickItem> dialogHost_;
  std::vector<ProviderSubscription> subscriptions_;
  friend QObject* makeSyncSettingsViewModel(ProviderContainer& scope, AskCredentials askCredentials);
  QObject* bridge_ = nullptr;
};

}  // namespace cindral::sync
