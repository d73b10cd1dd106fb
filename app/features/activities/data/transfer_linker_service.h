#pragma once
// TransferLinkerService: pairs a posted transfer-out with the posted
// transfer-in that most plausibly is its other side (same instrument and
// quantity, or the converted amount, within a few days) and records the pair
// as a shared source group id on both, with their sync-outbox records.

#include <QCoroTask>
#include <QDate>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/database/app_database.h"
#include "core/database/tables/activity_records.h"
#include "core/logging/app_logger.h"
#include "core/money/decimal.h"

namespace cindral {
class FxService;
}
namespace cindral::sync {
class SyncOutboxService;
}

namespace cindral::activities::linking {

struct TransferLink {
  std::string groupId;  // "link:" + out id + ":" + in id
  std::string outId;
  std::string inId;
  friend bool operator==(const TransferLink&, const TransferLink&) = default;
};

// Units of `to` per unit of `from` on a day, or none.
using TransferRateLookup = std::function<std::optional<Decimal>(std::string_view from, std::string_view to, QDate day)>;

class TransferLinkerService {
 public:
  // Without an outbox the service makes its own on the same database.
  TransferLinkerService(std::shared_ptr<db::AppDatabase> database, std::optional<AppLogger> logger,
                        std::shared_ptr<const sync::SyncOutboxService> outbox = nullptr);
  ~TransferLinkerService();

  // Links the account's unpaired transfers with those of every account
  // (which pairs every unpaired transfer); the number of pairs made.
  QCoro::Task<int> linkAccount(std::string accountId);
  // The pairs among all live activities; writes nothing.
  QCoro::Task<std::vector<TransferLink>> suggest();

  // Greedy pairing in list order: each out takes its best in.
  static std::vector<TransferLink> findLinks(const std::vector<db::ActivityRecord>& activities,
                                             const TransferRateLookup& rate);

  // The unpaired transfers linkAccount reads, on the session as it stands
  // (a writer may ask inside its own transaction).
  static std::vector<db::ActivityRecord> readUnpairedTransfers(db::DatabaseSession& s);
  // Whether a row, as the table would read it back, is among those.
  static bool isUnpairedTransfer(const db::ActivityRecord& a);
  // Whether anything among them could pair at all: an eligible out and an
  // eligible in. Without, linking reads no rates and writes nothing.
  static bool anyPairable(const std::vector<db::ActivityRecord>& activities);

 private:
  QCoro::Task<TransferRateLookup> rates();
  QCoro::Task<std::vector<db::ActivityRecord>> unpairedTransfers() const;
  QCoro::Task<int> link(std::vector<db::ActivityRecord> activities);

  std::weak_ptr<db::AppDatabase> database_;
  std::optional<AppLogger> logger_;
  std::shared_ptr<const sync::SyncOutboxService> outbox_;
  std::shared_ptr<FxService> fx_;
};

}  // namespace cindral::activities::linking
