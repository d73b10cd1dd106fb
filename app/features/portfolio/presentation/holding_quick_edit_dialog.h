#pragma once
// The quick edit of one position of a holdings-mode account: the dialog's
// view model and the save, which writes the quantity and cost into the
// account's snapshot of today (created from the latest earlier snapshot, or
// revived) and records the snapshot and the account for synchronisation,
// all in one transaction.

#include <QCoroTask>
#include <QDate>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/database/unix_time.h"
#include "core/money/decimal.h"

namespace cindral::db {
class AppDatabase;
class DatabaseSession;
}  // namespace cindral::db
namespace cindral::sync {
class SyncOutboxService;
}
namespace cindral::portfolio {
class HoldingsSnapshotRepository;
}

namespace cindral::portfolio {

struct HoldingQuickEdit {
  std::string accountId;
  std::string assetId;
  std::string currency;  // of a new position row
  Decimal quantity;      // 0 removes the position
  Decimal averageCost;   // in the position's currency
  QDate day;             // local calendar day of the snapshot
  db::UnixTime now;
};

// Inside the caller's open transaction. Gives the snapshot id.
std::string applyHoldingQuickEdit(db::DatabaseSession& s, db::AppDatabase& database,
                                  const HoldingsSnapshotRepository& snapshots, const sync::SyncOutboxService& outbox,
                                  const HoldingQuickEdit& edit);
// One transaction on the database; a failure keeps nothing.
QCoro::Task<void> saveHoldingQuickEdit(std::shared_ptr<db::AppDatabase> database,
                                       std::shared_ptr<const HoldingsSnapshotRepository> snapshots,
                                       HoldingQuickEdit edit);

// What the dialog edits, and how to pre-fill it.
struct HoldingQuickEditTarget {
  QString accountId;
  QString assetId;
  QString symbol;
  QString currency;  // shown beside the cost label; of the stored position when there is one
  Decimal quantity;
  Decimal averageCost;
};

class HoldingQuickEditViewModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString quantityLabel READ quantityLabel CONSTANT)
  Q_PROPERTY(QString averageCostLabel READ averageCostLabel CONSTANT)
  Q_PROPERTY(QString hint READ hint CONSTANT)
  Q_PROPERTY(QString quantity MEMBER quantity_ NOTIFY changed)
  Q_PROPERTY(QString averageCost MEMBER averageCost_ NOTIFY changed)
  Q_PROPERTY(bool saving READ saving NOTIFY changed)

 public:
  // Saves the edit; throws what to show.
  using Save = std::function<QCoro::Task<void>(HoldingQuickEdit)>;
  using Clock = std::function<std::pair<QDate, db::UnixTime>()>;
  using ShowError = std::function<void(const QString&)>;

  HoldingQuickEditViewModel(HoldingQuickEditTarget target, Save save, ShowError showError, Clock clock = {},
                            QObject* parent = nullptr);
  ~HoldingQuickEditViewModel() override;

  QString title() const;
  QString quantityLabel() const;
  QString averageCostLabel() const;
  QString hint() const;
  bool saving() const { return saving_; }
  const HoldingQuickEditTarget& target() const { return target_; }

  // Invalid input does nothing and keeps the dialog open.
  Q_INVOKABLE void save();
  Q_INVOKABLE void cancel();
  void saveSucceeded();
  void saveFailed(const QString& message);

 signals:
  void changed();
  void finished(bool saved);

 private:
  HoldingQuickEditTarget target_;
  Save save_;
  ShowError showError_;
  Clock clock_;
  QString quantity_;
  QString averageCost_;
  bool saving_ = false;
  bool done_ = false;
};

}  // namespace cindral::portfolio
