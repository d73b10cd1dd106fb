#pragma once
// ContributionLimitRepository: the limits of contribution_limit_records. Each
// save and delete runs in one transaction with its sync-outbox record; usage
// is measured from the ledger each time it is asked for.

#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/database/app_database.h"
#include "core/database/tables/contribution_limit_records.h"
#include "core/money/decimal.h"
#include "core/providers/providers.h"
#include "core/providers/stream.h"
#include "features/limits/domain/contribution_limit_usage.h"

namespace cindral::sync {
class SyncOutboxService;
}

namespace cindral::limits {

struct ContributionLimitSaveRequest {
  std::string accountId;
  std::string currency;
  std::optional<std::string> id;  // absent: a new limit
  Decimal limitAmount;
  std::string name;
  db::UnixTime periodEnd;
  db::UnixTime periodStart;
};

class ContributionLimitRepository {
 public:
  ContributionLimitRepository(std::shared_ptr<db::AppDatabase> database,
                              std::shared_ptr<const sync::SyncOutboxService> outbox);

  // Live limits, newest period first, then by name.
  Stream<std::vector<db::ContributionLimitRecord>> watchAll() const;
  QCoro::Task<std::vector<db::ContributionLimitRecord>> getAll() const;
  // Insert or update; keeps created_at, clears notes and revives a deleted id.
  QCoro::Task<void> save(ContributionLimitSaveRequest request) const;
  // Soft delete; the outbox records it even when no row matched.
  QCoro::Task<void> remove(std::string id) const;
  QCoro::Task<ContributionLimitUsage> usage(db::ContributionLimitRecord limit) const;

 private:
  std::shared_ptr<db::AppDatabase> database() const;

  std::weak_ptr<db::AppDatabase> database_;
  std::shared_ptr<const sync::SyncOutboxService> outbox_;
};

// Rebuilt, with a new outbox service, whenever the database is replaced.
extern const Provider<std::shared_ptr<ContributionLimitRepository>> contributionLimitRepositoryProvider;
extern const StreamProvider<std::vector<db::ContributionLimitRecord>> contributionLimitsProvider;

}  // namespace cindral::limits
