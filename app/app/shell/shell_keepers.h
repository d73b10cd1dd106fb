#pragma once
// The invisible keepers that tie background work to the life of the shell:
// - the quote start-up keeper: 2 s after the shell's first frame and once
//   the first projection is there, once per run, one quote synchronisation
//   when an active asset is priced from the market (not a cash placeholder)
//   and none runs;
// - the sync keeper (only while signed in and the key gate allows the
//   application): snapshot bootstrap, scheduler start and stop, session
//   refresh on resume and reconnection;
// - keep-alive hooks for the projection keeper (the kernel result) and the
//   dashboard backup keeper, which their subsystems register;
// - the sync error banner's model.
// Each one outlives nothing: a timer or task that finishes after its keeper
// is gone checks first and does nothing.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/database/tables/asset_records.h"
#include "core/logging/app_logger.h"
#include "core/providers/providers.h"

namespace cindral {

namespace router {
class AppRouter;
}

// What the quote synchronisation offers the keeper.
struct QuoteStartupSync {
  std::function<bool()> inProgress;          // a quote sync runs now
  std::function<bool()> triggered;           // the start-up sync already ran this run
  std::function<void()> markTriggered;
  std::function<QCoro::Task<void>()> sync;   // incremental, all assets
  std::function<QCoro::Task<void>()> firstProjection;  // ends when the first numbers are there
};

// The quote sync controller's runs, with the once-per-run flag it keeps.
extern const Provider<std::shared_ptr<QuoteStartupSync>> quoteStartupSyncProvider;

// Whether any asset is priced from the market with a real symbol.
bool needsStartupQuoteSync(const std::vector<db::AssetRecord>& assets);

using AssetLoader = std::function<QCoro::Task<std::vector<db::AssetRecord>>()>;

class QuoteStartupKeeper : public QObject {
  Q_OBJECT
 public:
  QuoteStartupKeeper(AssetLoader loadAssets, std::shared_ptr<QuoteStartupSync> sync, AppLogger logger,
                     int delayMs = 2000, QObject* parent = nullptr);

  // Call after the first frame that shows the shell; later calls do nothing.
  void firstFrameShown();

 signals:
  void finished();  // a run ended (tests)

 private:
  static QCoro::Task<void> run(QPointer<QuoteStartupKeeper> keeper);

  AssetLoader loadAssets_;
  std::shared_ptr<QuoteStartupSync> sync_;
  AppLogger logger_;
  int delayMs_;
  bool started_ = false;
};

// What the sync keeper drives; supplied by the sync subsystem.
class SyncKeeperServices {
 public:
  virtual ~SyncKeeperServices() = default;
  virtual QCoro::Task<void> bootstrapSnapshotIfNeeded() = 0;
  virtual void startScheduler() = 0;
  virtual void stopScheduler() = 0;
  virtual void handleAppResumed() = 0;
  virtual void handleAppBackgrounded() = 0;
  virtual QCoro::Task<void> ensureSessionFresh() = 0;
};

class SyncKeeper : public QObject {
  Q_OBJECT
 public:
  SyncKeeper(std::shared_ptr<SyncKeeperServices> services, AppLogger logger, QObject* parent = nullptr);
  ~SyncKeeper() override;

  // Starts sync when it may run (not awaited), stops the scheduler otherwise.
  void setSyncAllowed(bool allowed);
  void connectivityChanged(bool connected);
  void applicationStateChanged(Qt::ApplicationState state);

 signals:
  void startFinished();  // a start attempt ended (tests)

 private:
  static QCoro::Task<void> startSync(QPointer<SyncKeeper> keeper);

  std::shared_ptr<SyncKeeperServices> services_;
  AppLogger logger_;
  bool allowed_ = false;
  bool starting_ = false;
  bool disposed_ = false;
};

// The sync error banner: the state row's last error while sync is on; the
// error the user closed stays hidden until the text changes.
class SyncErrorBannerModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool visible READ visible NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
 public:
  explicit SyncErrorBannerModel(router::AppRouter* router, QObject* parent = nullptr);

  // The sync state row: none, or its enabled flag and last error.
  void setSyncState(bool rowExists, bool enabled, const std::optional<QString>& lastError);
  bool visible() const;
  // In the user's language: an event that stops the sync is named with the
  // check it failed.
  QString errorText() const;

  Q_INVOKABLE void dismiss();
  // Opens the data-sync page.
  Q_INVOKABLE void open();

 signals:
  void changed();

 private:
  QPointer<router::AppRouter> router_;
  std::optional<QString> error_;
  std::optional<QString> dismissed_;
};

// Providers the shell keeps alive for as long as it exists (the kernel
// result, the dashboard backup); their subsystems add a hook each.
using ShellKeepAliveHook = std::function<ProviderSubscription(ProviderContainer&)>;
std::vector<ShellKeepAliveHook>& shellKeepAliveHooks();

}  // namespace cindral
