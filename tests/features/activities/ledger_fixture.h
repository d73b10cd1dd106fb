/*
 * Gives ledger tests four repositories that share one outbox service and one database, so a ledger
 * write and its outbox record can be checked together. Tests write through the repositories, with
 * small helpers to build requests, and read back through run with plain SQL that bypasses them.
 * Two helpers make the outbox fail, one through its clock and one through a trigger, to test what
 * a write leaves behind when its record cannot be stored. The members are rebuilt in SetUp, after
 * the base fixture has prepared the database.
 */
#pragma once
// A fresh database file per test with the ledger repositories over it, the
// outbox rows as plain SQL sees them and the projection markers.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/database/daos/dao_fixture.h"
#include "features/accounts/data/account_repository.h"
#include "features/accounts/data/platform_repository.h"
#include "features/accounts/data/portfolio_repository.h"
#include "features/activities/data/activity_repository.h"
#include "core/sync_outbox/sync_outbox_service.h"

namespace cindral::ledger::testing {

using db::DatabaseSession;
using db::UnixTime;
using db::testing::waitTask;

struct OutboxRow {
  std::string entity;
  std::string entityId;
  std::string op;
  std::string payload;
  friend bool operator==(const OutboxRow&, const OutboxRow&) = default;
};

// Prints no payload although equality compares it, so two rows can look alike in a failure message
// and still differ.
inline std::ostream& operator<<(std::ostream& os, const OutboxRow& r) {
  return os << r.entity << "/" << r.entityId << "/" << r.op;
}

class LedgerTest : public db::testing::DaoTest {
 protected:
  void SetUp() override {
    // Has to come first: the lines below use db.
    DaoTest::SetUp();
    outbox = std::make_shared<const sync::SyncOutboxService>(*db);
    accountRepo = std::make_shared<accounts::AccountRepository>(db, outbox);
    platformRepo = std::make_shared<accounts::PlatformRepository>(db, outbox);
    portfolioRepo = std::make_shared<accounts::PortfolioRepository>(db, outbox);
    activityRepo = std::make_shared<activities::ActivityRepository>(db, outbox);
  }

  // An outbox whose every record fails, as a broken clock would make it.
  std::shared_ptr<const sync::SyncOutboxService> failingOutbox() {
    // Returns a separate service and leaves the outbox member alone. A test has to build its own
    // repository with it, since those from SetUp keep working.
    return std::make_shared<const sync::SyncOutboxService>(
        *db, []() -> std::int64_t { throw std::runtime_error("时钟不可用"); });
  }
  // A trigger that aborts every outbox insert.
  void breakOutboxTable() {
    // ABORT undoes the failing insert statement and not the whole transaction, so a ledger row
    // written before it disappears only if the writer rolls back. The trigger does not affect
    // reads or deletes.
    exec("CREATE TRIGGER test_outbox_down BEFORE INSERT ON sync_outbox_records "
         "BEGIN SELECT RAISE(ABORT, 'outbox down'); END;");
  }

  // Rowid order stands for the order of recording. The four columns must hold text, as std::get
  // throws on NULL.
  std::vector<OutboxRow> outboxRows() {
    return run([](DatabaseSession& s) {
      std::vector<OutboxRow> rows;
      s.query("SELECT entity, entity_id, op, payload FROM sync_outbox_records ORDER BY rowid", {},
              [&](const db::SqliteStatement& st) {
                rows.push_back({std::get<std::string>(st.value(0)), std::get<std::string>(st.value(1)),
                                std::get<std::string>(st.value(2)), std::get<std::string>(st.value(3))});
              });
      return rows;
    });
  }
  void clearOutbox() { exec("DELETE FROM sync_outbox_records"); }

  // The marker version of a projection scope (0 when it has no row).
  std::int64_t markerVersion(const std::string& scope) {
    return run([scope](DatabaseSession& s) {
      const std::vector<db::SqlValue> args{scope};
      auto v = s.queryValue("SELECT version FROM projection_state_records WHERE scope = ?", args);
      return v ? std::get<std::int64_t>(*v) : std::int64_t{0};
    });
  }

  // Returns the first value of a query. No row and a NULL value both give "<null>", so the result
  // cannot tell them apart.
  std::string text(const std::string& sql) {
    return run([sql](DatabaseSession& s) {
      auto v = s.queryValue(sql);
      if (!v || std::holds_alternative<std::monostate>(*v)) return std::string("<null>");
      if (auto* i = std::get_if<std::int64_t>(&*v)) return std::to_string(*i);
      return std::get<std::string>(*v);
    });
  }

  db::AccountRecord makeAccount(const std::string& name, const std::string& currency = "USD") {
    accounts::AccountCreateRequest r;
    r.name = name;
    r.currency = currency;
    return waitTask(accountRepo->create(std::move(r)));
  }

  // Builds the request without saving it, so a test can change fields first. The default date is
  // 2023-11-14T22:13:20Z.
  activities::ActivitySaveRequest deposit(const std::string& accountId, const char* amount,
                                          std::int64_t date = 1'700'000'000) {
    activities::ActivitySaveRequest r;
    r.accountId = accountId;
    r.activityDate = UnixTime(date);
    r.amount = Decimal::parse(amount);
    r.currency = "USD";
    r.type = ActivityType::deposit;
    return r;
  }
  // Does not filter on deleted_at, so it finds soft-deleted activities too. An unknown id throws
  // and so fails the test.
  db::ActivityRecord activity(const std::string& id) {
    auto row = run([id](DatabaseSession& s) {
      return db::dao_detail::firstRow(s.select(db::ActivityRecordsTable(), "WHERE id = ?", std::vector<db::SqlValue>{id}));
    });
    if (!row) throw std::runtime_error("no activity " + id);
    return *row;
  }

  std::shared_ptr<const sync::SyncOutboxService> outbox;
  std::shared_ptr<accounts::AccountRepository> accountRepo;
  std::shared_ptr<accounts::PlatformRepository> platformRepo;
  std::shared_ptr<accounts::PortfolioRepository> portfolioRepo;
  std::shared_ptr<activities::ActivityRepository> activityRepo;
};

}  // namespace cindral::ledger::testing
