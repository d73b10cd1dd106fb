/*
 * Adds a settable time and direct reads of the sync tables to the DAO fixture. The time is a
 * single shared integer: clock() hands out functions that read it, and setNowMs and advanceSeconds
 * change it, so repositories built earlier see the new time on their next call.
 */
#pragma once
// A fresh database per test with a clock the test holds, shared by the tests
// of the sync's local data.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/database/daos/dao_fixture.h"
#include "core/database/tables/sync_entity_meta_records.h"
#include "core/database/tables/sync_outbox_records.h"
#include "core/database/tables/sync_state_records.h"
#include "core/sync_outbox/sync_time.h"

namespace cindral::sync::testing {

using db::DatabaseSession;
using db::UnixTime;
using db::testing::Recorder;
using db::testing::waitTask;

class SyncDataTest : public db::testing::DaoTest {
 protected:
  // 2024-03-01T08:00:00.250Z
  static constexpr std::int64_t kStartMs = 1709280000250;

  SyncNowMs clock() {
    // The returned function holds its own share of the integer, so it stays valid apart from the
    // fixture object.
    auto now = now_;
    return [now] { return *now; };
  }
  void setNowMs(std::int64_t ms) { *now_ = ms; }
  void advanceSeconds(std::int64_t s) { *now_ += s * 1000; }
  std::int64_t nowMs() const { return *now_; }
  UnixTime nowTime() const { return UnixTime::fromMilliseconds(*now_); }

  std::optional<db::SyncStateRecord> stateRow() {
    return run([](DatabaseSession& s) {
      // The sync state is looked up as the row with id 1.
      return db::dao_detail::firstRow(s.select(db::SyncStateRecordsTable(), "WHERE id = 1"));
    });
  }
  std::vector<db::SyncOutboxRecord> outboxRows() {
    // Insertion order, whatever the created times say.
    return run([](DatabaseSession& s) { return s.select(db::SyncOutboxRecordsTable(), "ORDER BY rowid"); });
  }
  std::vector<db::SyncEntityMetaRecord> metaRows() {
    return run([](DatabaseSession& s) { return s.select(db::SyncEntityMetaRecordsTable(), "ORDER BY rowid"); });
  }

 private:
  std::shared_ptr<std::int64_t> now_ = std::make_shared<std::int64_t>(kStartMs);
};

}  // namespace cindral::sync::testing
