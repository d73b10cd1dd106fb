#pragma once
// The data-health findings and negative-cash intervals the user chose to
// hide, one row per (kind, key). Local to this device: nothing is recorded
// for synchronisation.

#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/database/tables/health_issue_ignore_records.h"
#include "core/providers/providers.h"

namespace cindral::db {
class AppDatabase;
}

namespace cindral::diagnostics {

class HealthIgnoreRepository {
 public:
  explicit HealthIgnoreRepository(std::shared_ptr<db::AppDatabase> database) : database_(std::move(database)) {}

  // Newest ignore first.
  QCoro::Task<std::vector<db::HealthIssueIgnoreRecord>> getAll() const;
  // Upserts by (kind, key) in one transaction: a second ignore keeps the
  // row's id and refreshes its time, account and asset.
  QCoro::Task<void> ignore(std::optional<std::string> accountId, std::string key, std::string kind,
                           std::optional<std::string> assetId = std::nullopt) const;
  QCoro::Task<void> clear() const;

 private:
  std::shared_ptr<db::AppDatabase> database_;
};

extern const Provider<std::shared_ptr<HealthIgnoreRepository>> healthIgnoreRepositoryProvider;
// The keys of every stored row; writers invalidate it.
extern const FutureProvider<std::unordered_set<std::string>> healthIgnoredKeysProvider;

}  // namespace cindral::diagnostics
