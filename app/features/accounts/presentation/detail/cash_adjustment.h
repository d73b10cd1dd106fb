#pragma once
// The cash adjustment: the user states an account's cash balance now and
// the stored data are made to agree. Transactions-mode accounts get one
// deposit or withdrawal of the difference; holdings-mode accounts get
// today's snapshot with that cash entry, recorded for sync in the same
// transaction.

#include <QDate>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "core/database/tables/account_records.h"
#include "core/database/unix_time.h"
#include "core/money/decimal.h"
#include "core/providers/providers.h"
#include "features/portfolio/domain/kernel/kernel_result.h"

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

namespace cindral::accounts {

// The cash of the account's last daily valuation in its own currency; zero
// for an account that has no valuation.
Decimal currentCashOf(const kernel::KernelResult& result, const std::string& accountId);

struct HoldingsCashEdit {
  std::string accountId;
  std::string currency;
  Decimal amount;
  std::string note;
  QDate day;          // today's local date
  db::UnixTime now;   // for created_at and a revival's updated_at
};

// Today's snapshot (created, revived or kept) gets its cash entry in the
// account currency set to the amount; the snapshot and the account are
// recorded in the outbox. Runs in the caller's transaction; throws (so the
// whole transaction rolls back) when the snapshot has two such entries.
// Returns the snapshot id.
std::string applyHoldingsCash(db::DatabaseSession& s, db::AppDatabase& database,
                              const portfolio::HoldingsSnapshotRepository& snapshots,
                              const sync::SyncOutboxService& outbox, const HoldingsCashEdit& edit);

QCoro::Task<std::string> saveHoldingsCash(std::shared_ptr<db::AppDatabase> database,
                                          std::shared_ptr<const portfolio::HoldingsSnapshotRepository> snapshots,
                                          HoldingsCashEdit edit);

// The dialog: the target text starts as the current cash; save checks the
// number, writes in the account's mode, invalidates what shows the cash and
// finishes with true; a failure stays open with the error in the snack bar.
class CashAdjustViewModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString currencyLine READ currencyLine CONSTANT)
  Q_PROPERTY(QString targetLabel READ targetLabel CONSTANT)
  Q_PROPERTY(QString hint READ hint CONSTANT)
  Q_PROPERTY(QString cancelLabel READ cancelLabel CONSTANT)
  Q_PROPERTY(QString saveLabel READ saveLabel CONSTANT)
  Q_PROPERTY(QString targetText READ targetText WRITE setTargetText NOTIFY changed)
  Q_PROPERTY(bool saving READ saving NOTIFY changed)

 public:
  using Clock = std::function<QDateTime()>;  // local now
  CashAdjustViewModel(ProviderContainer& scope, db::AccountRecord account, Decimal currentCash,
                      Clock clock = {}, QObject* parent = nullptr);
  ~CashAdjustViewModel() override;

  QString title() const;
  QString currencyLine() const;
  QString targetLabel() const;
  QString hint() const;
  QString cancelLabel() const;
  QString saveLabel() const;
  QString targetText() const { return target_; }
  void setTargetText(const QString& text);
  bool saving() const { return saving_; }
  const Decimal& currentCash() const { return currentCash_; }

  Q_INVOKABLE void save() { std::ignore = runSave(); }
  Q_INVOKABLE void cancel();
  QCoro::Task<void> runSave();

 signals:
  void changed();
  void finished(bool saved);
  void errorOccurred(const QString& message);

 private:
  ProviderContainer& scope_;
  db::AccountRecord account_;
  Decimal currentCash_;
  Clock clock_;
  QString target_;
  bool saving_ = false;
  bool done_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace cindral::accounts
