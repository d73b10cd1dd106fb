#pragma once
// The sync diagnostics page without a window: the local sync state, the
// server's figures with the backlog, and the dead letters and conflicts with
// their actions. The cursor summary is fetched again every 60 s while
// signed in, except for 300 s after a failed fetch; the refresh button
// fetches both summaries at once. With `focusIssues` only the two issue
// lists exist: no timer and no server request.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/database/tables/sync_conflict_records.h"
#include "core/database/tables/sync_outbox_records.h"
#include "core/providers/providers.h"

namespace cindral::sync {

// The page's lists: conflicts newest first (at most 100), dead outbox rows
// oldest first (at most 200).
extern const StreamProvider<std::vector<db::SyncConflictRecord>> syncDiagnosticsConflictsProvider;
extern const StreamProvider<std::vector<db::SyncOutboxRecord>> syncDiagnosticsDeadLettersProvider;

// "2024-05-01 08:30:00.000" in local time; "—" for none.
QString syncDiagnosticsTimeText(std::optional<QDateTime> time);

class SyncDiagnosticsViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool focusIssues READ focusIssues CONSTANT)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
  Q_PROPERTY(QStringList stateLines READ stateLines NOTIFY changed)
  Q_PROPERTY(QString lastErrorLine READ lastErrorLine NOTIFY changed)
  Q_PROPERTY(QString remoteState READ remoteState NOTIFY changed)  // "loading", "error", "data"
  Q_PROPERTY(QStringList remoteLines READ remoteLines NOTIFY changed)
  Q_PROPERTY(QString lagLine READ lagLine NOTIFY changed)
  Q_PROPERTY(bool lagging READ lagging NOTIFY changed)
  Q_PROPERTY(QVariantList deadLetters READ deadLetters NOTIFY changed)
  Q_PROPERTY(QVariantList conflicts READ conflicts NOTIFY changed)
  Q_PROPERTY(bool backingOff READ backingOff NOTIFY changed)

 public:
  struct Services {
    // The clock the back-off is measured on.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    std::function<bool()> signedIn;
    std::function<QCoro::Task<void>(std::string id)> retryDead;
    std::function<QCoro::Task<void>(std::string id)> discardDead;
    std::function<QCoro::Task<void>(std::string id)> dismissConflict;
    // The conflict row as stored now; none once it is gone.
    std::function<QCoro::Task<std::optional<db::SyncConflictRecord>>(std::string id)> findConflict;
    std::function<QCoro::Task<void>(db::SyncConflictRecord conflict)> useRemote;
  };

  // The real services over the scope's providers.
  static Services servicesOf(ProviderContainer& scope);

  SyncDiagnosticsViewModel(ProviderContainer& scope, bool focusIssues, Services services, QObject* parent = nullptr);
  ~SyncDiagnosticsViewModel() override;

  bool focusIssues() const { return focusIssues_; }
  bool loading() const { return false; }
  bool signedIn() const;
  QStringList stateLines() const { return stateLines_; }
  QString lastErrorLine() const { return lastErrorLine_; }
  QString remoteState() const { return remoteState_; }
  QStringList remoteLines() const { return remoteLines_; }
  QString lagLine() const { return lagLine_; }
  bool lagging() const { return lagging_; }
  QVariantList deadLetters() const { return deadLetters_; }
  QVariantList conflicts() const { return conflicts_; }
  bool backingOff() const;

  // One tick of the 60 s timer (tests call it on their own clock).
  Q_INVOKABLE void tick();
  // The cloud card's refresh button.
  Q_INVOKABLE void refreshRemote();
  Q_INVOKABLE QString conflictPayload(int row) const;
  Q_INVOKABLE void useRemote(int row);
  Q_INVOKABLE void keepLocal(int row);
  Q_INVOKABLE void retryDead(int row);
  Q_INVOKABLE void discardDead(int row);

  QCoro::Task<void> useRemoteTask(int row);
  QCoro::Task<void> keepLocalTask(int row);
  QCoro::Task<void> retryDeadTask(int row);
  QCoro::Task<void> discardDeadTask(int row);

  static constexpr int kRefreshMs = 60'000;
  static constexpr int kBackoffSeconds = 300;

 signals:
  void changed();
  void message(const QString& text);

 private:
  void scheduleRebuild();
  void rebuild();
  void cursorChanged();

  ProviderContainer& scope_;
  bool focusIssues_;
  Services services_;
  std::vector<ProviderSubscription> subscriptions_;
  QTimer timer_;
  std::optional<QDateTime> backoffUntil_;
  bool rebuildQueued_ = false;
  std::vector<db::SyncConflictRecord> conflictRows_;
  std::vector<db::SyncOutboxRecord> deadRows_;
  QStringList stateLines_;
  QString lastErrorLine_;
  QString remoteState_ = QStringLiteral("loading");
  QStringList remoteLines_;
  QString lagLine_;
  bool lagging_ = false;
  QVariantList deadLetters_;
  QVariantList conflicts_;
};

QObject* makeSyncDiagnosticsViewModel(ProviderContainer& scope, bool focusIssues);

}  // namespace cindral::sync
