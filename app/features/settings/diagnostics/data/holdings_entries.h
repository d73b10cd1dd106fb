#pragma once
// Writing one position or balance of a holdings snapshot from the entry
// dialog, and removing one from the detail dialog. Each write is a single
// transaction together with the snapshot's sync record (and, for a save,
// the account's switch to holdings tracking and its sync record), so a
// failure anywhere leaves nothing behind.

#include <QDate>
#include <QCoroTask>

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

namespace cindral::diagnostics {

inline constexpr const char* kSnapshotSourceCsv = "csv";

// The id of the account's snapshot of `day` (its local midnight), inside the
// caller's transaction: the existing one, a deleted one revived without its
// old positions and balances (its deletion promised they were gone), or a
// new row with the deterministic id. `source` empty keeps the table default.
std::string ensureHoldingsSnapshot(db::DatabaseSession& s, const std::string& accountId, QDate day,
                                   const std::string& source, db::UnixTime now);

struct HoldingEntry {
  std::string accountId;
  std::optional<std::string> snapshotId;  // a known snapshot; else the one of `day`
  QDate day;
  std::string kind;  // "position", "cash" or "liability"
  std::optional<std::string> editedId;  // the position or balance being edited
  std::string assetId;                  // positions
  Decimal value;                        // quantity or amount
  std::optional<Decimal> costBasis;     // positions
  std::string currency;
  std::optional<std::string> label;  // balances
};

class HoldingsEntryWriter {
 public:
  HoldingsEntryWriter(std::shared_ptr<db::AppDatabase> database, std::shared_ptr<const sync::SyncOutboxService> outbox,
                      std::shared_ptr<const portfolio::HoldingsSnapshotRepository> snapshots);

  // The snapshot id written to.
  QCoro::Task<std::string> save(HoldingEntry entry) const;
  // Hard deletes, then the snapshot's record.
  QCoro::Task<void> removePosition(std::string snapshotId, std::string positionId) const;
  QCoro::Task<void> removeBalance(std::string snapshotId, std::string balanceId) const;

 private:
  std::shared_ptr<db::AppDatabase> database_;
  std::shared_ptr<const sync::SyncOutboxService> outbox_;
  std::shared_ptr<const portfolio::HoldingsSnapshotRepository> snapshots_;
};

}  // namespace cindral::diagnostics
