/*
 * Feeds new backup texts to the sync service one at a time. The subscription calls process, which
 * filters values and queues them; the coroutine drain takes them out, awaits the service and
 * writes the outcome to the workspace and notice providers. Both share State through a shared_ptr,
 * so a waiting drain can outlive the keeper and learns from `mounted` that it must stop. The
 * container is held as a plain pointer and has to outlive the keeper.
 */
#include "features/dashboard/presentation/dashboard_backup_keeper.h"

#include <QDebug>

#include "features/dashboard/data/dashboard_sync_service.h"
#include "features/dashboard/data/dashboard_workspace_controller.h"
#include "core/app_preferences/app_preference_repository.h"

namespace cindral::dashboard {

struct DashboardBackupKeeper::State {
  ProviderContainer* container = nullptr;
  bool mounted = true;
  bool running = false;
  std::optional<std::optional<QString>> lastHandled;  // outer none: nothing handled yet
  std::deque<std::optional<QString>> queue;
};

namespace {

std::optional<std::string> textOf(const std::optional<QString>& v) {
  if (!v) return std::nullopt;
  return v->toStdString();
}

// One value after another until the queue is empty or the keeper goes.
QCoro::Task<void> drain(std::shared_ptr<DashboardBackupKeeper::State> state) {
  state->running = true;
  while (state->mounted && !state->queue.empty()) {
    std::optional<QString> value = std::move(state->queue.front());
    state->queue.pop_front();
    try {
      std::shared_ptr<DashboardSyncService> service = state->container->read(dashboardSyncServiceProvider);
      // Checked again because process looked before the value was queued. With A and B waiting,
      // lastHandled is B: dropping A leaves it alone, dropping B clears it.
      if (service->manualOperations() > 0) {
        // A manual operation began while this value waited: leave it to the
        // sync page, and handle the same text again if it comes back.
        if (state->lastHandled && *state->lastHandled == value) state->lastHandled.reset();
        continue;
      }
      // Read anew for each value, so the second of two starts from what the first wrote through
      // replaceFromSync.
      DashboardWorkspace current = state->container->read(dashboardWorkspaceProvider).workspace;
      DashboardAutoSyncResult result = co_await service->handleAutoBackup(std::move(current), textOf(value));
      // The keeper may have gone during the await, and the container with it, so the result is
      // dropped unused.
      if (!state->mounted) break;
      if (result.workspace) {
        state->container->notifier(dashboardWorkspaceProvider)->replaceFromSync(std::move(*result.workspace));
      }
      if (result.notice) state->container->notifier(dashboardSyncNoticeProvider)->show(*result.notice);
    } catch (const std::exception& e) {
      // Caught inside the loop so that waiting values still get their turn and `running` is reset;
      // if it stayed true, process would only queue.
      qDebug().noquote() << QStringLiteral("Dashboard backup auto-merge failed: ") + QString::fromUtf8(e.what());
    } catch (...) {
      qDebug().noquote() << QStringLiteral("Dashboard backup auto-merge failed: unknown error");
    }
  }
  state->running = false;
}

}  // namespace

const StreamProvider<std::optional<QString>> dashboardBackupRecordProvider{
    "dashboardBackupRecordProvider",
    [](Ref ref) { return ref.watch(appPreferenceRepositoryProvider)->watch(kDashboardBackupKey.toString()); }};

DashboardBackupKeeper::DashboardBackupKeeper(ProviderContainer& container) : state_(std::make_shared<State>()) {
  state_->container = &container;
  // state_ has to exist before this call, because fireImmediately can run process from inside
  // listen.
  subscription_ = container.listen(
      dashboardBackupRecordProvider,
      [this](const AsyncValue<std::optional<QString>>& value) {
        if (const auto* v = value.valueOrNull(); v && !value.isLoading()) process(*v);
      },
      ListenOptions{.fireImmediately = true});
}

DashboardBackupKeeper::~DashboardBackupKeeper() {
  state_->mounted = false;
  state_->queue.clear();
}

bool DashboardBackupKeeper::busy() const { return state_->running || !state_->queue.empty(); }

void DashboardBackupKeeper::process(std::optional<QString> value) {
  if (!state_->mounted) return;
  const auto service = state_->container->read(dashboardSyncServiceProvider);
  if (service->manualOperations() > 0) return;
  if (state_->lastHandled && *state_->lastHandled == value) return;
  // Remembered when queued, not when finished, so a repeat that arrives during handling is
  // dropped: A, A, B, A is handled as A, B, A.
  state_->lastHandled = value;
  state_->queue.push_back(std::move(value));
  if (!state_->running) drain(state_);
}

}  // namespace cindral::dashboard
