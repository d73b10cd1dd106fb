/*
 * Joins the session's change signal and the key gate's subscription in update(), which works out
 * whether sync is allowed and acts only when the answer flips. Opening builds the banner, feeds it
 * from the sync state row and then makes the keeper; closing takes them down, the subscription
 * first. The changed signal goes out in either case.
 */
#include "app/shell/shell_session.h"

#include "app/router/app_router.h"

#include <QGuiApplication>

#include "app/shell/shell_keepers.h"
#include "core/logging/logging_providers.h"
#include "features/auth/application/session_controller.h"
#include "features/auth/application/session_providers.h"
#include "core/sync_outbox/sync_state_repository.h"

namespace cindral {

const StreamProvider<std::optional<db::SyncStateRecord>> shellSyncStateProvider{
    "shellSyncStateProvider", [](Ref ref) { return ref.watch(sync::syncStateRepositoryProvider)->watch(); }};

ShellSessionGate::ShellSessionGate(ProviderContainer& scope, router::AppRouter* router, QObject* parent)
    : QObject(parent), scope_(scope), router_(router), session_(scope.read(sessionControllerProvider)) {
  if (session_) connect(session_.get(), &SessionController::sessionChanged, this, &ShellSessionGate::update);
  keyGate_ = scope_.listen(syncKeyGateOpenProvider, [this](const bool&) { update(); });
  update();
}

ShellSessionGate::~ShellSessionGate() {
  // The subscription ends first, so no row arrives while the banner is being deleted. Both
  // children are deleted here, while the gate's members still stand, rather than by the QObject
  // base.
  syncState_ = {};
  delete keeper_;
  delete banner_;
}

bool ShellSessionGate::signedIn() const { return session_ && session_->signedIn(); }

QObject* ShellSessionGate::syncBannerObject() const { return banner_; }

void ShellSessionGate::update() {
  const bool allowed = signedIn() && scope_.read(syncKeyGateOpenProvider);
  if (allowed == allowed_) {
    emit changed();  // the user may have changed while signed in
    return;
  }
  // Stored before anything is built, so a nested update() with the same answer only signals.
  allowed_ = allowed;
  if (allowed) {
    banner_ = new SyncErrorBannerModel(router_, this);
    syncState_ = scope_.listen(
        shellSyncStateProvider,
        [banner = banner_](const AsyncValue<std::optional<db::SyncStateRecord>>& value) {
          // While the row is loading or has failed, the banner keeps what it last had. A loaded
          // but absent row is passed on and clears the error.
          if (!banner || !value.hasValue()) return;
          const std::optional<db::SyncStateRecord>& row = value.value();
          std::optional<QString> error;
          if (row && row->lastError) error = QString::fromStdString(*row->lastError);
          banner->setSyncState(row.has_value(), row && row->enabled, error);
        },
        {.fireImmediately = true});
    // Without services there is no keeper, but the banner still works.
    if (std::shared_ptr<SyncKeeperServices> services = scope_.read(syncKeeperServicesProvider)) {
      keeper_ = new SyncKeeper(services, scope_.read(taggedLoggerProvider(QStringLiteral("同步"))), this);
      if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, keeper_.data(), &SyncKeeper::applicationStateChanged);
      }
      keeper_->setSyncAllowed(true);
    }
  } else {
    // The keeper's end stops the scheduler; a start still running sees it gone.
    syncState_ = {};
    // Deleting empties the QPointers by itself, so the accessors return null until sync is allowed
    // again.
    delete keeper_;
    delete banner_;
  }
  // Last, so that bindings reading syncBanner find the new object or null, not the old one.
  emit changed();
}

}  // namespace cindral
