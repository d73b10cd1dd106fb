// The shell's two sync seams, filled from the sync services.

#include "app/shell/shell_keepers.h"
#include "app/shell/shell_session.h"
#include "features/auth/application/session_controller.h"
#include "features/auth/application/session_providers.h"
#include "features/sync/application/sync_providers.h"
#include "features/sync/application/sync_scheduler.h"
#include "features/sync/data/engine/sync_snapshot_service.h"

namespace cindral {

namespace {

// Forwards the keeper's calls to the snapshot service, the scheduler and the session. Each of the
// three may be null; its calls then do nothing, and an awaited one completes at once.
class ShellSyncServices final : public SyncKeeperServices {
 public:
  ShellSyncServices(std::shared_ptr<sync::SyncSnapshotService> snapshots, std::shared_ptr<sync::SyncScheduler> scheduler,
                    std::shared_ptr<SessionController> session)
      : snapshots_(std::move(snapshots)), scheduler_(std::move(scheduler)), session_(std::move(session)) {}

  QCoro::Task<void> bootstrapSnapshotIfNeeded() override {
    // Copied into the coroutine frame, so the service outlives the wait even if this object is
    // released meanwhile. Nothing after the await touches a member.
    std::shared_ptr<sync::SyncSnapshotService> snapshots = snapshots_;
    if (snapshots) co_await snapshots->bootstrapIfNeeded();
  }
  void startScheduler() override {
    if (scheduler_) scheduler_->start();
  }
  void stopScheduler() override {
    if (scheduler_) scheduler_->stop();
  }
  void handleAppResumed() override {
    if (scheduler_) scheduler_->handleAppResumed();
  }
  void handleAppBackgrounded() override {
    if (scheduler_) scheduler_->handleAppBackgrounded();
  }
  // The keeper does not await this one: nothing may escape.
  QCoro::Task<void> ensureSessionFresh() override {
    // Held locally for the same reason: the keeper drops the task, so the refresh may outlast both
    // the keeper and this object.
    std::shared_ptr<SessionController> session = session_;
    if (!session) co_return;
    try {
      co_await session->ensureFresh();
    } catch (...) {
    }
  }

 private:
  std::shared_ptr<sync::SyncSnapshotService> snapshots_;
  std::shared_ptr<sync::SyncScheduler> scheduler_;
  std::shared_ptr<SessionController> session_;
};

}  // namespace

// The session gate reads this each time sync becomes allowed, and the keeper it makes holds that
// one object until it is deleted.
const Provider<std::shared_ptr<SyncKeeperServices>> syncKeeperServicesProvider{
    "syncKeeperServicesProvider",
    [](Ref ref) -> std::shared_ptr<SyncKeeperServices> {
      return std::make_shared<ShellSyncServices>(ref.watch(sync::syncSnapshotServiceProvider),
                                                 ref.watch(sync::syncSchedulerProvider),
                                                 ref.watch(sessionControllerProvider));
    },
    Lifetime::KeepAlive};

const StateProvider<bool> syncKeyGateOpenProvider{
    "syncKeyGateOpenProvider",
    [](Ref ref) {
      const AsyncValue<sync::SyncKeyGateState>& gate = ref.watch(sync::syncKeyGateProvider);
      // Loading is tested on its own, so a gate that is deciding again counts as closed even if it
      // still carries a value.
      if (gate.isLoading() || gate.hasError() || !gate.hasValue()) return false;
      const sync::SyncKeyGateState& state = gate.value();
      // Both conditions are needed: a status of allowed with sync switched off still gives false,
      // and the session gate then makes neither keeper nor banner.
      return state.status == sync::SyncKeyGateStatus::allowed && state.syncEnabled;
    },
    Lifetime::KeepAlive};

}  // namespace cindral
