#pragma once
// The data-sync page's actions without a window: a cloud run with the
// "snapshot required" recovery, snapshot restore and creation under one busy
// flag, the market sync, and the figures the events card shows. Everything
// the page asks of the outside world comes in as a function, so the page's
// view model passes providers and dialogs and tests pass fakes. After every
// wait the flow checks that the page is still open before touching anything.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace cindral {
class AppLocalizations;
}

namespace cindral::quotes {
struct SyncSummary;
}

namespace cindral::sync {

struct SyncRunSummary;
struct SyncSnapshotResult;

struct DataSyncFigures {
  std::int64_t localCursor = 0;
  std::optional<std::int64_t> cloudLatest;
  std::optional<std::int64_t> pendingDownload;
};

// The cursor summary first, else the status summary; only while signed in.
DataSyncFigures dataSyncFigures(bool signedIn, std::int64_t localCursor, std::optional<std::int64_t> cursorLatest,
                                std::optional<std::int64_t> statusLatest);
QString dataSyncTransferLine(const AppLocalizations& texts, std::int64_t pending, const DataSyncFigures& figures);
QString dataSyncCursorLine(const AppLocalizations& texts, const DataSyncFigures& figures);

// The text of a failure for a message: the stop or snapshot message when it
// carries one, else the exception's text.
QString dataSyncErrorText(std::exception_ptr error);

class DataSyncPageFlow {
 public:
  struct Actions {
    std::function<QCoro::Task<SyncRunSummary>()> runSync;
    std::function<QCoro::Task<bool>()> confirmSnapshotRequired;
    std::function<QCoro::Task<bool>()> confirmRestore;
    std::function<QCoro::Task<SyncSnapshotResult>()> restoreLatest;
    std::function<QCoro::Task<SyncSnapshotResult>()> createSnapshot;
    std::function<QCoro::Task<quotes::SyncSummary>()> syncMarket;
    // Fetch the server status and cursor again.
    std::function<void()> invalidateServerFigures;
    std::function<void(const QString& message, bool isError)> showMessage;
    // The non-dismissable progress dialog of a snapshot operation.
    std::function<void(bool restoring)> openProgress;
    std::function<void()> closeProgress;
    std::function<void(bool busy)> busyChanged;
  };

  explicit DataSyncPageFlow(Actions actions);
  ~DataSyncPageFlow();
  DataSyncPageFlow(const DataSyncPageFlow&) = delete;
  DataSyncPageFlow& operator=(const DataSyncPageFlow&) = delete;

  bool snapshotBusy() const;
  QCoro::Task<void> syncNow(bool allowSnapshotRecovery = true);
  QCoro::Task<bool> restoreSnapshot(bool confirm = true);
  QCoro::Task<void> createSnapshot();
  QCoro::Task<void> syncMarket();

 private:
  struct State;
  static QCoro::Task<void> syncNowOn(std::shared_ptr<State> state, bool allowSnapshotRecovery);
  static QCoro::Task<bool> restoreOn(std::shared_ptr<State> state, bool confirm);
  std::shared_ptr<State> state_;
};

}  // namespace cindral::sync
