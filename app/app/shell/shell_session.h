#pragma once
// What the shell takes from the cloud account: whether a user is signed in,
// and with it the sync keeper and the sync error banner. Both exist only
// while a user is signed in and the sync key gate lets sync run; signing
// out drops them, which stops the scheduler.

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

#include "core/database/tables/sync_state_records.h"
#include "core/providers/providers.h"

namespace cindral {

namespace router {
class AppRouter;
}

class SessionController;
class SyncErrorBannerModel;
class SyncKeeper;
class SyncKeeperServices;

// What the sync keeper drives: the snapshot bootstrap, the scheduler and
// the session refresh (shell_sync_wiring.cpp). Without it no keeper is made.
extern const Provider<std::shared_ptr<SyncKeeperServices>> syncKeeperServicesProvider;

// Whether the signed-in user's sync key lets sync run: open once the sync
// key gate allowed the application with sync enabled, closed while it
// decides and for every other outcome.
extern const StateProvider<bool> syncKeyGateOpenProvider;

// The sync state row the banner shows the last error of.
extern const StreamProvider<std::optional<db::SyncStateRecord>> shellSyncStateProvider;

class ShellSessionGate : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
  Q_PROPERTY(bool syncAllowed READ syncAllowed NOTIFY changed)
  Q_PROPERTY(QObject* syncBanner READ syncBannerObject NOTIFY changed)

 public:
  // Reading the session controller restores the session; until it has, the
  // shell counts as signed out.
  ShellSessionGate(ProviderContainer& scope, router::AppRouter* router, QObject* parent = nullptr);
  ~ShellSessionGate() override;

  bool signedIn() const;
  bool syncAllowed() const { return allowed_; }
  SyncKeeper* syncKeeper() const { return keeper_; }
  SyncErrorBannerModel* syncBanner() const { return banner_; }
  QObject* syncBannerObject() const;

 signals:
  void changed();

 private:
  void update();

  ProviderContainer& scope_;
  QPointer<router::AppRouter> router_;
  std::shared_ptr<SessionController> session_;
  ProviderSubscription keyGate_;
  ProviderSubscription syncState_;
  QPointer<SyncKeeper> keeper_;
  QPointer<SyncErrorBannerModel> banner_;
  bool allowed_ = false;
};

}  // namespace cindral
