// Recording and deleting holdings snapshots for synchronisation, on a real
// database file: one outbox change per call, written in its transaction.
#include <gtest/gtest.h>

#include "features/portfolio/data/holdings_snapshot_repository.h"
#include "core/sync_outbox/sync_outbox_service.h"
#include "portfolio/data/store_fixture.h"

namespace cindral::portfolio {
namespace {

using projection::testing::LedgerDatabase;
using projection::testing::waitTask;

class HoldingsSnapshotRepositoryTest : public ::testing::Test {
 protected:
  // Three snapshots cover the cases: s1 is live with two positions and a balance, "empty" is live
  // without rows, and "gone" is soft-deleted.
  void SetUp() override {
    store = std::make_unique<LedgerDatabase>(dir.path());
    store->account("H");
    store->asset("X");
    store->exec(
        "INSERT INTO holdings_snapshot_records (id, account_id, snapshot_date, created_at) VALUES "
        "('s1', 'H', 1000, 1), ('empty', 'H', 2000, 1), ('gone', 'H', 3000, 1);"
        "UPDATE holdings_snapshot_records SET deleted_at = 5 WHERE id = 'gone';"
        "INSERT INTO snapshot_position_records (id, snapshot_id, asset_id, quantity, currency) VALUES "
        "('p1', 's1', 'X', '1', 'USD'), ('p2', 's1', 'X', '2', 'USD');"
        "INSERT INTO snapshot_balance_records (id, snapshot_id, kind, currency, amount) VALUES "
        "('b1', 's1', 'cash', 'USD', '5');");
    repository = std::make_unique<HoldingsSnapshotRepository>(
        store->db, std::make_shared<const sync::SyncOutboxService>(*store->db));
  }
  // Ordered by rowid, so changes appear in the order they were written. Each line joins the quoted
  // columns with bars, as in 'holdings_snapshot' | 's1' | 'delete'.
  std::vector<std::string> outbox() {
    return store->lines("SELECT entity, entity_id, op FROM sync_outbox_records ORDER BY rowid");
  }

  // The order matters: members are destroyed in reverse, so the repository goes before the
  // database it uses, and the directory is removed last.
  QTemporaryDir dir;
  std::unique_ptr<LedgerDatabase> store;
  std::unique_ptr<HoldingsSnapshotRepository> repository;
};

TEST_F(HoldingsSnapshotRepositoryTest, RecordsOneUpsertOfALiveSnapshotWithItsRows) {
  // An unknown id and a deleted snapshot are passed over without an error and leave no change
  // behind.
  waitTask(repository->record("missing"));
  waitTask(repository->record("gone"));
  EXPECT_TRUE(outbox().empty());
  waitTask(repository->record("s1"));
  // A snapshot without any rows is still a valid state of the account, so it gets its upsert too.
  waitTask(repository->record("empty"));
  ASSERT_EQ(outbox().size(), 2u);
  // The payload must carry the child rows, with p1 ahead of p2. The balance is matched separately,
  // so its place relative to the positions is left open.
  EXPECT_EQ(store->count("sync_outbox_records", "entity = 'holdings_snapshot' AND op = 'upsert' AND entity_id = 's1' "
                                                "AND payload LIKE '%p1%p2%' AND payload LIKE '%b1%'"),
            1);
  // A restored snapshot is sent again.
  store->exec("UPDATE holdings_snapshot_records SET deleted_at = NULL WHERE id = 'gone'");
  waitTask(repository->record("gone"));
  EXPECT_EQ(outbox().size(), 3u);
}

TEST_F(HoldingsSnapshotRepositoryTest, DeleteSoftDeletesWithOneChangeAndKeepsTheChildren) {
  waitTask(repository->remove("s1"));
  // Both times must be equal, so the deletion also counts as the latest update of the row.
  EXPECT_EQ(store->count("holdings_snapshot_records", "id = 's1' AND deleted_at IS NOT NULL AND updated_at = deleted_at"), 1);
  EXPECT_EQ(store->count("snapshot_position_records", "snapshot_id = 's1'"), 2);
  EXPECT_EQ(store->count("snapshot_balance_records", "snapshot_id = 's1'"), 1);
  EXPECT_EQ(outbox(), (std::vector<std::string>{"'holdings_snapshot' | 's1' | 'delete'"}));
  // Deleting again sets the times again and records another delete.
  waitTask(repository->remove("s1"));
  // Repeated deletes are not merged: the second call adds its own change to the first, which makes
  // two.
  EXPECT_EQ(outbox().size(), 2u);
}

}  // namespace
}  // namespace cindral::portfolio
