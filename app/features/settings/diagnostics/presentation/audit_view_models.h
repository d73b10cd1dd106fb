/*
 * Declares the QObject view models behind the two pages, with properties and invokable methods for
 * the view. Both expose a status of "loading", "data" or "error", an error text and row models
 * whose pointers stay the same while their content is reset. A single changed signal covers the
 * varying properties. The conflict page also starts coroutines, whose results come back through
 * signals.
 */
#pragma once
// Two inspection pages of the data tools: the FX conflicts (keep one
// source, rerun the reconciliation, the repair history) and the read-only
// lots and latest disposals.

#include <QAbstractItemModel>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/database/tables/account_records.h"
#include "core/database/tables/asset_records.h"
#include "core/database/tables/fx_conflict_records.h"
#include "core/database/tables/lot_disposal_records.h"
#include "core/database/tables/lot_records.h"
#include "core/providers/providers.h"

namespace cindral::diagnostics {

class VariantRowsModel;

class FxConflictsViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString status READ status NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  // Rows: title (day), subtitle, keepA, keepB.
  Q_PROPERTY(QAbstractItemModel* conflicts READ conflicts CONSTANT)

 public:
  explicit FxConflictsViewModel(ProviderContainer& scope, QObject* parent = nullptr);
  ~FxConflictsViewModel() override;

  QString status() const { return status_; }
  QString errorText() const { return error_; }
  // True only once data has arrived, so a page that is loading or has failed is not taken for one
  // without conflicts.
  bool empty() const { return status_ == QLatin1String("data") && conflicts_.empty(); }
  QAbstractItemModel* conflicts() const;
  const VariantRowsModel& conflictRows() const { return *rows_; }

  Q_INVOKABLE void retry();
  // source 0 keeps A, 1 keeps B.
  Q_INVOKABLE void keep(int row, int source) { std::ignore = runKeep(row, source); }
  // Dropping the task does not cancel it: a QCoro task starts at once and runs on by itself. The
  // same goes for the other two actions.
  Q_INVOKABLE void reconcile() { std::ignore = runReconcile(); }
  Q_INVOKABLE void openHistory() { std::ignore = runHistory(); }

  // The awaitable forms of the invokable methods above, for callers that need to know when the
  // work is done.
  QCoro::Task<void> runKeep(int row, int source);
  QCoro::Task<void> runReconcile();
  QCoro::Task<void> runHistory();

 signals:
  void changed();
  void snackbarRequested(const QString& message, bool isError);
  // One map per repair: title, subtitle.
  void historyReady(const QVariantList& repairs);

 private:
  // Not owned; it must outlive this object and any of its coroutines still running.
  ProviderContainer& scope_;
  QString status_ = QStringLiteral("loading");
  QString error_;
  // Index for index the records behind rows_.
  std::vector<db::FxConflictRecord> conflicts_;
  // Owned through its QObject parent, this view model.
  VariantRowsModel* rows_;
  // Declared after the members its listener writes, so it is destroyed before them.
  ProviderSubscription subscription_;
  // Shared with running coroutines, so the flag can still be read after this object is destroyed.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Read-only page data with no coroutines, hence no alive flag. Symbols and account names are
// looked up when the rows are built, so the records themselves keep plain ids.
class LotsViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString status READ status NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  // Rows: title, subtitle.
  Q_PROPERTY(QAbstractItemModel* lots READ lots CONSTANT)
  // Empty while loading or failed.
  Q_PROPERTY(QAbstractItemModel* disposals READ disposals CONSTANT)

 public:
  explicit LotsViewModel(ProviderContainer& scope, QObject* parent = nullptr);

  QString status() const { return status_; }
  QString errorText() const { return error_; }
  // Judged by the lots alone; there may still be disposals to show.
  bool empty() const { return status_ == QLatin1String("data") && lots_.empty(); }
  QAbstractItemModel* lots() const;
  QAbstractItemModel* disposals() const;
  const VariantRowsModel& lotRows() const { return *lotRows_; }
  const VariantRowsModel& disposalRows() const { return *disposalRows_; }

  Q_INVOKABLE void retry();

 signals:
  void changed();

 private:
  void rebuild();

  ProviderContainer& scope_;
  QString status_ = QStringLiteral("loading");
  QString error_;
  std::vector<db::LotRecord> lots_;
  std::vector<db::LotDisposalRecord> disposals_;
  std::vector<db::AssetRecord> assets_;
  std::vector<db::AccountRecord> accounts_;
  VariantRowsModel* lotRows_;
  VariantRowsModel* disposalRows_;
  // Last on purpose: the subscriptions are destroyed before the lists and status their listeners
  // write to.
  std::vector<ProviderSubscription> subscriptions_;
};

}  // namespace cindral::diagnostics
