/*
 * Stores which health issues the user has ignored, with at most one row written per kind and key,
 * and gives the health report the set of ignored keys. The set is read once from the table and
 * watches only the repository, so after ignore or clear the keys provider must be invalidated
 * before a report shows the change.
 */
#include "features/settings/diagnostics/data/health_ignore_repository.h"

#include <QUuid>

#include "core/database/app_database.h"
#include "core/database/database_providers.h"

namespace cindral::diagnostics {

// Latest first; ignoring an issue again renews its time and moves it to the front.
QCoro::Task<std::vector<db::HealthIssueIgnoreRecord>> HealthIgnoreRepository::getAll() const {
  co_return co_await database_->run(
      [](db::DatabaseSession& s) { return s.select(db::HealthIssueIgnoreRecordsTable(), "ORDER BY ignored_at DESC"); });
}

QCoro::Task<void> HealthIgnoreRepository::ignore(std::optional<std::string> accountId, std::string key,
                                                 std::string kind, std::optional<std::string> assetId) const {
  auto write = [accountId = std::move(accountId), key = std::move(key), kind = std::move(kind),
                assetId = std::move(assetId)](db::DatabaseSession& s) {
    // The lookup and the write share one transaction, so no other write can slip a row for the
    // same kind and key between them.
    s.transaction([&](db::DatabaseSession& t) {
      const std::vector<db::SqlValue> args{kind, key};
      const auto existing =
          t.select(db::HealthIssueIgnoreRecordsTable(), "WHERE kind = ? AND key = ? LIMIT 1", args);
      db::HealthIssueIgnoreRecordsCompanion row;
      // Reusing the id found makes the write below update that row; a fresh id would add a second
      // one for the same issue.
      row.id = existing.empty() ? QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() : existing[0].id;
      row.kind = kind;
      row.key = key;
      row.accountId = accountId;
      row.assetId = assetId;
      row.ignoredAt = db::UnixTime::now();
      row.reason = std::nullopt;
      t.insertOrUpdate(db::HealthIssueIgnoreRecordsTable(), row);
    });
  };
  co_await database_->run(std::move(write));
}

QCoro::Task<void> HealthIgnoreRepository::clear() const {
  co_await database_->run([](db::DatabaseSession& s) { s.remove(db::HealthIssueIgnoreRecordsTable(), {}); });
}

const Provider<std::shared_ptr<HealthIgnoreRepository>> healthIgnoreRepositoryProvider{
    "healthIgnoreRepositoryProvider",
    [](Ref ref) { return std::make_shared<HealthIgnoreRepository>(ref.watch(db::appDatabaseProvider)); },
    Lifetime::KeepAlive};

const FutureProvider<std::unordered_set<std::string>> healthIgnoredKeysProvider{
    "healthIgnoredKeysProvider",
    [](Ref ref) -> QCoro::Task<std::unordered_set<std::string>> {
      const std::shared_ptr<HealthIgnoreRepository> repository = ref.watch(healthIgnoreRepositoryProvider);
      std::unordered_set<std::string> keys;
      // Only the key is kept, so rows of two kinds with an equal key become one entry.
      for (auto& row : co_await repository->getAll()) keys.insert(std::move(row.key));
      co_return keys;
    },
    Lifetime::KeepAlive};

}  // namespace cindral::diagnostics
