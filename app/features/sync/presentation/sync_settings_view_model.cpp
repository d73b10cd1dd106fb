/*
 * Backs the sync settings page: it shows the account, workspace and device, and runs sign-in,
 * account switch and sign-out. The view model reaches the application only through the functions
 * in Services, which makeSyncSettingsViewModel fills from the provider container. Invokable
 * methods start a coroutine and return at once; results come back through the message and changed
 * signals. signingIn_ and switching_ keep operations from overlapping. A sign-in refused because
 * another account's data is present goes through a confirmed reset and is then repeated.
 */
#include "features/sync/presentation/sync_settings_view_model.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include "core/logging/logging_providers.h"
#include "core/widgets/page_services.h"
#include "features/auth/data/account_switch_service.h"
#include "features/auth/application/auth_providers.h"
#include "features/auth/data/auth_repository.h"
#include "features/auth/domain/auth_exception.h"
#include "features/auth/domain/auth_session.h"
#include "features/auth/presentation/account_sign_in_dialog.h"
#include "features/auth/presentation/auth_error_text.h"
#include "features/auth/application/session_providers.h"
#include "features/sync/application/sync_controllers.h"
#include "features/sync/application/sync_providers.h"
#include "features/sync/data/engine/sync_snapshot_service.h"
#include "features/sync/presentation/sync_page_bridge.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::sync {

namespace {

const AppLocalizations& texts() { return AppLocalizations::of(); }

// Wrapping the task in a coroutine that takes it by value keeps it alive until it ends, although
// nobody holds the result.
template <class F>
void detach(F&& start) {
  [](auto task) -> QCoro::Task<void> { co_await std::move(task); }(start());
}

// Rethrowing is the way to get the type back out of an exception_ptr. AuthException is caught
// first so its own toString() supplies the text, and anything not derived from std::exception gets
// the general message.
QString errorTextOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const AuthException& e) {
    return e.toString();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return texts().commonUnexpectedError();
  }
}

// Matches a single AuthException code; other codes and other exception types count as ordinary
// failures.
bool isAccountSwitchRequired(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const AuthException& e) {
    return e.code() == QLatin1String("account_switch_required");
  } catch (...) {
    return false;
  }
}

}  // namespace

SyncSettingsViewModel::SyncSettingsViewModel(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

SyncSettingsViewModel::~SyncSettingsViewModel() = default;

void SyncSettingsViewModel::setDialogHost(QQuickItem* item) { dialogHost_ = item; }
QQuickItem* SyncSettingsViewModel::dialogHost() const { return dialogHost_.data(); }

// An existing session wins over a loading flag, so a refresh in the background does not hide the
// account already shown.
bool SyncSettingsViewModel::loading() const {
  return services_.sessionLoading && services_.sessionLoading() && !signedIn();
}
bool SyncSettingsViewModel::signedIn() const { return services_.session && services_.session().has_value(); }
bool SyncSettingsViewModel::supportsGoogle() const { return services_.supportsGoogle && services_.supportsGoogle(); }
bool SyncSettingsViewModel::supportsApple() const { return services_.supportsApple && services_.supportsApple(); }
// Covers account switches and running syncs; a plain sign-in is tracked by signingIn_ alone.
bool SyncSettingsViewModel::busy() const {
  return switching_ || (services_.syncRunning && services_.syncRunning());
}

// Once a session exists, an earlier session error is no longer reported.
QString SyncSettingsViewModel::errorText() const {
  if (signedIn() || !services_.sessionError) return {};
  const std::exception_ptr error = services_.sessionError();
  return error ? authErrorText(error) : QString();
}

QString SyncSettingsViewModel::accountTitle() const {
  if (!signedIn()) return {};
  const AuthSession s = *services_.session();
  // An account whose email is absent or empty is shown by its user id.
  return s.user.email && !s.user.email->isEmpty() ? *s.user.email : s.user.id;
}

QString SyncSettingsViewModel::workspaceLine() const {
  return signedIn() ? texts().cloudSyncWorkspace(services_.session()->workspace.name) : QString();
}

QString SyncSettingsViewModel::deviceTitle() const {
  return signedIn() ? texts().cloudSyncDevice(services_.session()->device.name) : QString();
}

QString SyncSettingsViewModel::deviceSubtitle() const {
  if (!signedIn()) return {};
  const AuthSession s = *services_.session();
  return s.device.platform + QStringLiteral(" · ") + s.device.id;
}

void SyncSettingsViewModel::signInWithAccount() { detach([this] { return signInWithAccountTask(); }); }
void SyncSettingsViewModel::signInWithGoogle() { detach([this] { return signInWithGoogleTask(); }); }
void SyncSettingsViewModel::signInWithApple() { detach([this] { return signInWithAppleTask(); }); }
void SyncSettingsViewModel::switchAccount() { detach([this] { return switchAccountTask(); }); }
void SyncSettingsViewModel::signOut() { detach([this] { return signOutTask(); }); }

QCoro::Task<void> SyncSettingsViewModel::signInWithAccountTask() {
  // One sign-in at a time, the dialog included: a second tap opens nothing.
  if (signingIn_ || !services_.askCredentials) co_return;
  QPointer<SyncSettingsViewModel> self(this);
  const std::optional<AccountCredentials> credentials = co_await services_.askCredentials();
  // The page may have closed while the dialog was open, and an empty result means no credentials
  // were given; both end without a message.
  if (!self || !credentials) co_return;
  auto signIn = services_.signInWithAccount;
  const QString account = credentials->account;
  const QString password = credentials->password;
  // Named, not a temporary: GCC 12 destroys temporaries of a co_await twice.
  const SignIn operation = [signIn, account, password] { return signIn(account, password); };
  co_await handleSignIn(operation, true);
}

QCoro::Task<void> SyncSettingsViewModel::signInWithGoogleTask() {
  co_await handleSignIn(services_.signInWithGoogle, false);
}

QCoro::Task<void> SyncSettingsViewModel::signInWithAppleTask() {
  co_await handleSignIn(services_.signInWithApple, false);
}

// Runs one sign-in from start to message. Failure can arrive in two ways, as an exception from the
// operation or as an error left in the session, and both are gathered in one variable. An
// account-switch refusal goes to the reset path; other failures are shown.
QCoro::Task<void> SyncSettingsViewModel::handleSignIn(SignIn operation, bool accountLogin) {
  if (signingIn_ || !operation) co_return;
  QPointer<SyncSettingsViewModel> self(this);
  // A copy in the coroutine frame stays usable if the view model is destroyed during an await;
  // self is checked after each one before members are touched.
  auto services = services_;
  signingIn_ = true;
  emit changed();
  std::exception_ptr failure;
  try {
    co_await operation();
    if (!self) co_return;
    // An operation that returns normally may still have failed, since the session can record an
    // error without throwing, so it is asked before success is announced.
    failure = services.sessionError ? services.sessionError() : nullptr;
    if (!failure) {
      if (services.bootstrapSnapshot) {
        // The user is already signed in here, so a failing snapshot is only logged and the success
        // message still follows.
        try {
          co_await services.bootstrapSnapshot();
        } catch (const std::exception& e) {
          if (services.logWarning) services.logWarning(QStringLiteral("登录后快照引导失败 | ") + QString::fromUtf8(e.what()));
        } catch (...) {
          if (services.logWarning) services.logWarning(QStringLiteral("登录后快照引导失败 | unknown"));
        }
      }
      if (!self) co_return;
      const std::optional<AuthSession> session = services.session ? services.session() : std::nullopt;
      const QString email = session && session->user.email ? *session->user.email : QString();
      emit message(texts().cloudSyncSignedInAs(email), false);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    if (isAccountSwitchRequired(failure)) {
      // The flag has to drop before the reset path, because that path calls handleSignIn again and
      // its first check would return at once if signingIn_ were still true.
      signingIn_ = false;
      emit changed();
      co_await handleAccountSwitchRequired(operation, accountLogin);
      co_return;
    }
    emit message(authErrorText(failure, accountLogin), true);
  }
  signingIn_ = false;
  emit changed();
}

// Asks whether local data may be discarded, prepares the switch, then repeats the same sign-in.
// Without a confirmation callback the answer counts as no. If the repeat is refused for the same
// reason, handleSignIn comes back here and asks again.
QCoro::Task<void> SyncSettingsViewModel::handleAccountSwitchRequired(SignIn operation, bool accountLogin) {
  QPointer<SyncSettingsViewModel> self(this);
  auto services = services_;
  const bool reset = services.confirmReset ? co_await services.confirmReset() : false;
  if (!self || !reset) co_return;
  switching_ = true;
  emit changed();
  std::exception_ptr failure;
  try {
    // The user has just agreed to lose pending changes, so they are discarded and no sync function
    // is passed.
    co_await services.prepareSwitch(true, {});
    if (!self) co_return;
    // The repeated sign-in reports its own success and errors.
    co_await handleSignIn(operation, accountLogin);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) emit message(texts().cloudSyncSwitchFailed(errorTextOf(failure)), false);
  switching_ = false;
  emit changed();
}

QCoro::Task<void> SyncSettingsViewModel::switchAccountTask() {
  // Refuses to start during another switch or a running sync, before any question is asked.
  if (switching_ || (services_.syncRunning && services_.syncRunning())) co_return;
  QPointer<SyncSettingsViewModel> self(this);
  auto services = services_;
  const bool yes = services.confirmSwitch ? co_await services.confirmSwitch() : false;
  // switching_ is tested again because it can change while the question is open. With two open
  // questions both answered yes, the first sets the flag and the second stops here while that
  // switch runs.
  if (!self || !yes || switching_) co_return;
  switching_ = true;
  emit changed();
  std::exception_ptr failure;
  bool pendingRefusal = false;
  try {
    // Pending changes are not discarded here; the service gets syncNow instead. Logout comes
    // second, so an exception from the preparation leaves the user signed in.
    co_await services.prepareSwitch(false, services.syncNow);
    co_await services.logout();
  } catch (const AccountSwitchException&) {
    // This exception type is reported as unsynced events still pending, with its own text instead
    // of the exception's.
    pendingRefusal = true;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (pendingRefusal)
    emit message(texts().cloudSyncSwitchFailed(QStringLiteral("Sync pending events before switching accounts.")), false);
  else if (failure)
    emit message(texts().cloudSyncSwitchFailed(errorTextOf(failure)), false);
  else
    emit message(texts().cloudSyncSwitchDone(), false);
  switching_ = false;
  emit changed();
}

QCoro::Task<void> SyncSettingsViewModel::signOutTask() {
  if (busy() || !services_.logout) co_return;
  QPointer<SyncSettingsViewModel> self(this);
  // Copied so the function, and whatever it captured, lives as long as this coroutine even if the
  // page closes during logout.
  auto logout = services_.logout;
  co_await logout();
  if (self) emit message(texts().cloudSyncSignOut(), false);
}

// Connects the view model to the application. The functions capture the container by reference, so
// it must outlive the model and coroutines still running from it. A caller may supply its own
// credentials prompt; otherwise the standard account dialog is used.
QObject* makeSyncSettingsViewModel(ProviderContainer& scope,
                                   AskCredentials askCredentials) {
  auto* bridge = new QmlPageBridge();
  QPointer<QmlPageBridge> weakBridge(bridge);
  // The controller is looked up on each call instead of being stored, so the functions below use
  // whichever one the container then holds. A read that throws becomes null, which each of them
  // handles.
  auto session = [&scope]() -> std::shared_ptr<SessionController> {
    try {
      return scope.read(sessionControllerProvider);
    } catch (...) {
      return nullptr;
    }
  };
  auto repository = [&scope]() -> std::shared_ptr<AuthRepository> {
    try {
      return scope.read(authRepositoryProvider);
    } catch (...) {
      return nullptr;
    }
  };
  SyncSettingsViewModel::Services s;
  s.session = [session]() -> std::optional<AuthSession> {
    auto c = session();
    return c ? c->session() : std::nullopt;
  };
  s.sessionLoading = [session] {
    auto c = session();
    return c && c->loading();
  };
  s.sessionError = [session]() -> std::exception_ptr {
    auto c = session();
    // An error counts only while signed out and with a text; otherwise null tells the callers
    // there is nothing to report.
    if (!c || c->signedIn() || c->errorText().isEmpty()) return nullptr;
    // The controller offers only text, so it is wrapped in a plain runtime_error, which
    // isAccountSwitchRequired does not match.
    return std::make_exception_ptr(std::runtime_error(c->errorText().toStdString()));
  };
  s.supportsGoogle = [repository] {
    auto r = repository();
    return r && r->supportsGoogle();
  };
  s.supportsApple = [repository] {
    auto r = repository();
    return r && r->supportsApple();
  };
  s.syncRunning = [&scope] {
    try {
      return scope.read(cloudSyncActivityProvider).running;
    } catch (...) {
      // If the activity cannot be read, sync counts as not running, so the page's actions stay
      // available.
      return false;
    }
  };
  s.signInWithAccount = [session](QString account, QString password) -> QCoro::Task<void> {
    auto c = session();
    // Thrown inside the coroutine, so handleSignIn catches it at its co_await and shows it like
    // other sign-in failures. The shared pointer above keeps the controller alive during the
    // request.
    if (!c) throw std::runtime_error("no session controller");
    co_await c->signInWithAccount(std::move(account), std::move(password));
  };
  s.signInWithGoogle = [session]() -> QCoro::Task<void> {
    auto c = session();
    if (!c) throw std::runtime_error("no session controller");
    co_await c->signInWithGoogle();
  };
  s.signInWithApple = [session]() -> QCoro::Task<void> {
    auto c = session();
    if (!c) throw std::runtime_error("no session controller");
    co_await c->signInWithApple();
  };
  s.bootstrapSnapshot = [&scope]() -> QCoro::Task<void> {
    // A read that throws ends up in the task, where handleSignIn logs it as a failed snapshot.
    auto service = scope.read(syncSnapshotServiceProvider);
    co_await service->bootstrapIfNeeded();
  };
  s.prepareSwitch = [&scope](bool discardPending, std::function<QCoro::Task<void>()> syncNow) -> QCoro::Task<void> {
    auto service = scope.read(accountSwitchServiceProvider);
    co_await service->prepareSwitch(discardPending, std::move(syncNow));
  };
  s.syncNow = [&scope]() -> QCoro::Task<void> {
    auto controller = scope.notifier(cloudSyncActivityProvider);
    co_await controller->run();
  };
  s.logout = [session]() -> QCoro::Task<void> {
    // Without a controller the task simply completes, and the caller goes on as after a logout.
    if (auto c = session()) co_await c->logout();
  };
  s.confirmReset = [weakBridge]() {
    const AppLocalizations& t = texts();
    return askBridge(weakBridge, ConfirmRequest{
                                     QString(),
                                     t.cloudSyncAccountSwitchRequired() + QStringLiteral("\n\n") +
                                         t.cloudSyncAccountSwitchDiscardWarning(),
                                     t.cloudSyncSwitchAccount(), false});
  };
  s.confirmSwitch = [weakBridge]() {
    const AppLocalizations& t = texts();
    return askBridge(weakBridge, ConfirmRequest{t.cloudSyncSwitchAccount(), t.cloudSyncSwitchWarning(),
                                                          t.cloudSyncSwitchAccount(), false});
  };
  // Logger errors are swallowed because this runs inside handleSignIn's exception handlers, where
  // a throw would turn a finished sign-in into a failure.
  s.logWarning = [&scope](const QString& text) {
    try {
      scope.read(taggedLoggerProvider(QStringLiteral("同步"))).warning(text);
    } catch (...) {
    }
  };

  auto* model = new SyncSettingsViewModel(std::move(s));
  QPointer<SyncSettingsViewModel> weakModel(model);
  // The account dialog opens over the page the view model belongs to.
  if (askCredentials) {
    model->services_.askCredentials = std::move(askCredentials);
  } else {
    // Set after construction because the default prompt needs the model itself. The weak pointer
    // avoids touching a deleted model, and a missing model or dialog host gives no credentials,
    // which ends the sign-in quietly.
    model->services_.askCredentials = [weakModel]() -> QCoro::Task<std::optional<AccountCredentials>> {
      if (!weakModel || !weakModel->dialogHost()) co_return std::nullopt;
      QQuickItem* host = weakModel->dialogHost();
      // qmlEngine() returns null for an item that no QML engine created, and the dialog cannot be
      // built without an engine.
      QQmlEngine* engine = qmlEngine(host);
      if (!engine) co_return std::nullopt;
      // The window's content item lets the dialog cover the whole window; a host not yet in a
      // window serves as the parent itself.
      co_return co_await showAccountSignInDialog(*engine, host->window() ? host->window()->contentItem() : host);
    };
  }
  // Makes the model the bridge's owner; the confirmation functions hold only weak pointers and
  // answer false after it is gone.
  bridge->setParent(model);
  model->setBridge(bridge);
  if (auto c = session()) {
    // With the model as receiver, Qt drops this connection when either side is destroyed.
    QObject::connect(c.get(), &SessionController::sessionChanged, model, &SyncSettingsViewModel::refresh);
  }
  // The subscription is stored in the model so that it lasts as long as the page needs updates
  // about running syncs.
  model->subscriptions_.push_back(scope.listen(cloudSyncActivityProvider, [weakModel](const auto&) {
    if (weakModel) weakModel->refresh();
  }));
  return model;
}

}  // namespace cindral::sync
