/*
 * Drives batches of sync events through SyncApplyService against a test database and checks what
 * reaches the tables. Small builders turn JSON payloads and clock stamps into events, the fixture
 * applies them under a fixed clock with a rebuild hook that just counts, and its readers fetch
 * rows, conflicts and applied marks back out. A typical test applies a batch and then compares the
 * returned count with the stored state. Between them the tests separate the outcomes an event can
 * have: written, skipped as already seen, refused with or without a conflict record, or failing in
 * a way that rolls the whole batch back.
 */
#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

#include "core/database/daos/dao_fixture.h"
#include "core/database/sqlite_connection.h"
#include "core/database/table.h"
#include "core/database/tables/activity_records.h"
#include "core/database/tables/asset_records.h"
#include "core/database/tables/holdings_snapshot_records.h"
#include "core/database/tables/snapshot_balance_records.h"
#include "core/database/tables/snapshot_position_records.h"
#include "core/database/tables/sync_applied_event_records.h"
#include "core/database/tables/sync_conflict_records.h"
#include "core/database/tables/sync_state_records.h"
#include "core/database/tables/sync_tombstone_records.h"
#include "features/sync/data/apply/sync_apply_service.h"
#include "features/sync/data/apply/sync_row_writer.h"
#include "core/sync_outbox/sync_bookkeeping.h"
#include "core/sync_outbox/sync_payloads.h"
#include "core/sync_outbox/sync_state_repository.h"
#include "core/sync_domain/hlc.h"

namespace cindral::sync {
namespace {

using db::DatabaseSession;
using db::SqlValue;
using db::testing::waitTask;
using Json = nlohmann::ordered_json;

// 2024-03-01T08:00:00Z
constexpr std::int64_t kNowMs = 1709280000000;

// Physical time comes first and the counter breaks ties, so stamp(8000, 3) is later than
// stamp(8000, 2, "dev_l"). Tests mostly pass tiny physical values such as 2 or 5000, since what
// matters is their order relative to each other, not their distance from kNowMs.
std::string stamp(std::int64_t physical, std::int64_t counter = 0, const std::string& node = "dev_r") {
  return Hlc{physical, counter, node}.encode();
}

// Without a sequence the event is judged by its stamp alone, so tests that need the sequence rules
// have to pass seq.
SyncApplyEvent upsert(const std::string& id, SyncEntity entity, const Json& payload, std::string hlc,
                      std::optional<std::int64_t> seq = std::nullopt) {
  // The entity id is read from the payload: "id" first, then "key" for preferences, which have no
  // id. The payload must be a JSON object, because value() throws on an array or a scalar; events
  // with malformed payloads are therefore built by hand instead.
  return SyncApplyEvent{id, entity, payload.value("id", payload.value("key", std::string())), SyncOperation::upsert,
                        payload.dump(), std::move(hlc), seq};
}

SyncApplyEvent remove(const std::string& id, SyncEntity entity, const std::string& entityId, std::string hlc,
                      std::optional<std::int64_t> seq = std::nullopt) {
  // A delete carries exactly the text "{}". The apply side checks that operation and payload
  // agree, so changing this text, even to "{ }", makes the event refused.
  return SyncApplyEvent{id, entity, entityId, SyncOperation::remove, "{}", std::move(hlc), seq};
}

// Supplies name and currency along with the id, because an account payload that lacks its name
// makes the whole batch fail.
Json accountPayload(const std::string& id, const std::string& name = "Broker") {
  return Json{{"id", id}, {"name", name}, {"type", "brokerage"}, {"currency", "EUR"},
              {"createdAt", "2024-01-01T00:00:00.000Z"}, {"updatedAt", "2024-01-02T00:00:00.000Z"}};
}
// Symbol and quote currency together must be unique among assets. A second asset built with the
// default AAPL in USD collides with the seeded ast_1, which the constraint test uses on purpose.
Json assetPayload(const std::string& id, const std::string& symbol = "AAPL") {
  return Json{{"id", id}, {"symbol", symbol}, {"name", "Apple"}, {"quoteCurrency", "USD"},
              {"createdAt", "2024-01-01T00:00:00.000Z"}, {"updatedAt", "2024-01-01T00:00:00.000Z"}};
}

using Row = std::map<std::string, std::string>;

class SyncApplyTest : public db::testing::DaoTest {
 protected:
  // The base SetUp has to run first, since the service is constructed from the db it prepares. The
  // clock lambda returns a constant, so times the service takes from it can be compared exactly,
  // for example a deleted_at of 1709280000.
  void SetUp() override {
    DaoTest::SetUp();
    service = std::make_unique<SyncApplyService>(
        db, [] { return kNowMs; },
        [this]() -> QCoro::Task<void> {
          // Counts calls instead of rebuilding anything, so a test can tell one rebuild per batch
          // from one per event, or from none at all.
          ++rebuilds;
          co_return;
        });
  }

  // Blocks until the batch task has finished, so the tables can be read on the next line, and lets
  // an exception from the service reach the test. The result is the number of events that were
  // applied; skipped and refused ones do not count.
  int apply(std::vector<SyncApplyEvent> events, SyncApplyOptions options = {}) {
    return waitTask(service->applyBatch(std::move(events), std::move(options)));
  }

  // Every column of the row as describeSqlValue writes it; empty when absent.
  Row row(const std::string& table, const std::string& key, const std::string& keyColumn = "id") {
    // The key is bound as a parameter, while table and column names are pasted into the SQL and so
    // must be literals from the tests. Values come back as SQL literals: text in single quotes,
    // integers bare, a missing value as NULL. Should several rows match, the last one overwrites
    // the others in the map.
    return run([=, this](DatabaseSession& s) {
      Row out;
      const SqlValue args[] = {key};
      s.query("SELECT * FROM " + table + " WHERE " + keyColumn + " = ?", args, [&](const db::SqliteStatement& r) {
        for (int i = 0; i < r.columnCount(); ++i) out[std::string(r.columnName(i))] = db::describeSqlValue(r.value(i));
      });
      return out;
    });
  }
  std::int64_t count(const std::string& sql) {
    // The query must yield one integer: the result is dereferenced without a check, and std::get
    // throws for any other type.
    return run([=, this](DatabaseSession& s) { return std::get<std::int64_t>(*s.queryValue(sql)); });
  }
  std::vector<db::SyncConflictRecord> conflicts() {
    // Ordering by rowid gives the order in which conflicts were inserted, which lets tests compare
    // the list of ids directly.
    return run([](DatabaseSession& s) { return s.select(db::SyncConflictRecordsTable(), "ORDER BY rowid"); });
  }
  bool appliedMark(const std::string& eventId) {
    return run([=, this](DatabaseSession& s) { return SyncAppliedEventRepository(*db).contains(s, eventId); });
  }
  // Simulates an edit made on this device by saving just the bookkeeping entry, with a stamp and
  // no sequence. The entity's own row is left alone, so a test can still recognise the old values
  // after a remote event has been refused.
  void localChange(SyncEntity entity, const std::string& entityId, std::string hlc) {
    run([=, this](DatabaseSession& s) {
      SyncEntityMetaRepository(*db).save(s, entity, entityId, "local_" + entityId, hlc, SyncOperation::upsert);
    });
  }
  // Creates acc_1 and ast_1, which later payloads refer to, both at stamp 1000 and without a
  // sequence. A later event for either of them without a newer stamp is therefore stale. ASSERT_EQ
  // in a helper returns from the helper and not from the test, so a failed seed also leaves the
  // counter unreset.
  void seedParents() {
    ASSERT_EQ(apply({upsert("p1", SyncEntity::account, accountPayload("acc_1"), stamp(1000)),
                     upsert("p2", SyncEntity::asset, assetPayload("ast_1"), stamp(1000))}),
              2);
    // Seeding runs a batch of its own and triggers the hook, so the counter restarts here and
    // tests count just their own rebuilds.
    rebuilds = 0;
  }

  std::unique_ptr<SyncApplyService> service;
  int rebuilds = 0;
};

// One entity kind with its target table, the payload to send and the columns to compare. Columns
// left out of expected are not checked, so a case names those where a default or a conversion
// matters.
struct KindCase {
  SyncEntity entity;
  std::string table;
  Json payload;
  Row expected;  // the columns to check
};

// Sends one event per kind in a single batch, checks the stored columns and the bookkeeping, then
// deletes the same entities in a second batch.
TEST_F(SyncApplyTest, EveryKindWritesItsRowFromThePayload) {
  const std::string t = "2024-03-01T08:00:00.000Z";  // 1709280000
  // Rows that others point to come first: pf_1 before acc_2, tx_1 before tc_1, and both before
  // ata_1. Payloads mix value forms to show the conversions. A strike of 12.5 is stored as the
  // text '12.5', a faceValue of "abc" becomes NULL, a sortOrder of "3" becomes 3 while 2.5 falls
  // back to 0, and isArchived 1 counts as true. Fields left out take the column's default, such as
  // 'fifo' or 'manual'.
  const std::vector<KindCase> cases = {
      {SyncEntity::platform, "platform_records",
       {{"id", "pl_1"}, {"name", "IBKR"}, {"website", "https://x"}, {"logoKey", "ibkr"}, {"provider", ""},
        {"createdAt", t}, {"updatedAt", t}, {"isActive", false}, {"sortOrder", 4}},
       {{"name", "'IBKR'"}, {"logo_key", "'ibkr'"}, {"provider", "NULL"}, {"kind", "'broker'"}, {"is_active", "0"},
        {"sort_order", "4"}, {"created_at", "1709280000"}, {"deleted_at", "NULL"}}},
      {SyncEntity::portfolio, "portfolio_records",
       {{"id", "pf_1"}, {"name", "Main"}, {"color", "#fff"}, {"isDefault", true}, {"createdAt", t}, {"updatedAt", t}},
       {{"name", "'Main'"}, {"color", "'#fff'"}, {"description", "NULL"}, {"is_default", "1"}, {"sort_order", "0"}}},
      {SyncEntity::account, "account_records",
       {{"id", "acc_2"}, {"name", "Cash"}, {"type", "cash"}, {"currency", "CNY"}, {"portfolioId", "pf_1"},
        {"metaJson", "{\"a\":1}"}, {"isArchived", 1}, {"createdAt", t}, {"updatedAt", t}},
       {{"portfolio_id", "'pf_1'"}, {"meta_json", "'{\"a\":1}'"}, {"cost_basis_method", "'fifo'"},
        {"tracking_mode", "'transactions'"}, {"is_default", "0"}, {"is_active", "1"}, {"is_archived", "1"}}},
      {SyncEntity::asset, "asset_records",
       {{"id", "ast_2"}, {"symbol", "600000"}, {"name", "PF Bank"}, {"quoteCurrency", "CNY"}, {"subType", "bank"},
        {"couponRate", "0.0325"}, {"strike", 12.5}, {"faceValue", "abc"}, {"maturityDate", "2030-01-01T00:00:00Z"},
        {"createdAt", t}, {"updatedAt", t}},
       {{"sub_type", "'bank'"}, {"coupon_rate", "'0.0325'"}, {"strike", "'12.5'"}, {"face_value", "NULL"},
        {"contract_multiplier", "'1'"}, {"kind", "'investment'"}, {"instrument_type", "'equity'"},
        {"quote_mode", "'manual'"}, {"maturity_date", "1893456000"}, {"is_alternative", "0"}}},
      {SyncEntity::activity, "activity_records",
       {{"id", "act_1"}, {"accountId", "acc_1"}, {"assetId", "ast_1"}, {"type", "BUY"}, {"currency", "USD"},
        {"quantity", "10"}, {"unitPrice", "187.25"}, {"fee", 1}, {"activityDate", t}, {"createdAt", t},
        {"updatedAt", t}, {"needsReview", true}},
       {{"quantity", "'10'"}, {"unit_price", "'187.25'"}, {"fee", "'1'"}, {"amount", "NULL"}, {"status", "'posted'"},
        {"is_external", "NULL"}, {"needs_review", "1"}, {"is_user_modified", "0"}, {"activity_date", "1709280000"}}},
      {SyncEntity::holdingsSnapshot, "holdings_snapshot_records",
       {{"id", "hs_1"}, {"accountId", "acc_1"}, {"snapshotDate", t}, {"createdAt", t}},
       {{"source", "'manual'"}, {"snapshot_date", "1709280000"}, {"updated_at", "NULL"}}},
      {SyncEntity::manualQuote, "quote_records",
       {{"id", "q_1"}, {"assetId", "ast_1"}, {"currency", "USD"}, {"day", t}, {"high", "190"}, {"createdAt", t}},
       {{"close", "'0'"}, {"high", "'190'"}, {"source", "'manual'"}, {"is_adjusted", "0"}, {"updated_at", "NULL"}}},
      {SyncEntity::contributionLimit, "contribution_limit_records",
       {{"id", "cl_1"}, {"accountId", "acc_1"}, {"name", "ISA"}, {"currency", "GBP"}, {"periodStart", t},
        {"periodEnd", t}, {"createdAt", t}, {"updatedAt", t}},
       {{"limit_amount", "'0'"}, {"notes", "NULL"}, {"period_end", "1709280000"}}},
      {SyncEntity::taxonomy, "taxonomy_records",
       {{"id", "tx_1"}, {"name", "Regions"}, {"kind", "region"}, {"isSystem", true}, {"sortOrder", "3"},
        {"createdAt", t}, {"updatedAt", t}},
       {{"kind", "'region'"}, {"is_system", "1"}, {"sort_order", "3"}, {"scope", "NULL"}}},
      {SyncEntity::taxonomyCategory, "taxonomy_category_records",
       {{"id", "tc_1"}, {"taxonomyId", "tx_1"}, {"name", "Asia"}, {"sortOrder", 2.5}, {"createdAt", t},
        {"updatedAt", t}},
       {{"taxonomy_id", "'tx_1'"}, {"sort_order", "0"}, {"is_residual", "0"}}},
      {SyncEntity::assetTaxonomyAssignment, "asset_taxonomy_assignment_records",
       {{"id", "ata_1"}, {"assetId", "ast_1"}, {"taxonomyId", "tx_1"}, {"categoryId", "tc_1"},
        {"confidence", "0.9"}, {"createdAt", t}, {"updatedAt", t}},
       {{"category_id", "'tc_1'"}, {"confidence", "'0.9'"}, {"source", "'manual'"}}},
      {SyncEntity::widgetTarget, "widget_target_records",
       {{"id", "wt_1"}, {"logicalId", "w1"}, {"targetKey", "allocation"}, {"targetValue", "0.25"},
        {"createdAt", t}, {"updatedAt", t}},
       {{"subject_key", "''"}, {"target_value", "'0.25'"}, {"value_kind", "NULL"}, {"currency", "NULL"}}},
  };
  // The cases refer to acc_1 and ast_1, which no case creates, so the parents must exist before
  // the batch is applied.
  seedParents();
  std::vector<SyncApplyEvent> events;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    events.push_back(upsert("k" + std::to_string(i), cases[i].entity, cases[i].payload, stamp(2000)));
  }
  // Built by hand because upsert() would copy the payload's key into the entity id. The two have
  // to differ here for the test to show which of them names the stored row.
  events.push_back(SyncApplyEvent{"kp", SyncEntity::appPreference, "ignored_entity_id", SyncOperation::upsert,
                                  Json{{"key", "ui.market_color_convention"}, {"value", "red_up"},
                                       {"updatedAt", t}}.dump(),
                                  stamp(2000), 9});
  // The extra one is the preference event. Thirteen events in one batch lead to a single rebuild.
  EXPECT_EQ(apply(events), static_cast<int>(cases.size()) + 1);
  EXPECT_EQ(rebuilds, 1);

  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.table);
    const Row stored = row(c.table, c.payload["id"].get<std::string>());
    ASSERT_FALSE(stored.empty());
    // at() throws if the table has no such column, so a misspelled column name in a case fails the
    // test instead of passing unnoticed.
    for (const auto& [column, value] : c.expected) EXPECT_EQ(stored.at(column), value) << column;
    const auto meta = run([&](DatabaseSession& s) {
      return SyncEntityMetaRepository(*db).get(s, c.entity, c.payload["id"].get<std::string>());
    });
    ASSERT_TRUE(meta.has_value());
    EXPECT_EQ(meta->lastOp, "upsert");
  }
  // A preference writes the payload's key, not the event's entity id.
  EXPECT_EQ(row("app_kv", "ui.market_color_convention", "key").at("value"), "'red_up'");
  EXPECT_TRUE(row("app_kv", "ignored_entity_id", "key").empty());

  // And every kind deletes: a soft delete stamped now, a preference removed.
  std::vector<SyncApplyEvent> deletes;
  // Walks backwards so that dependent rows are deleted before the rows they refer to. The test and
  // decrement happen in one step because the index is unsigned: the body sees 11 down to 0, and a
  // condition of i >= 0 would hold forever.
  for (std::size_t i = cases.size(); i-- > 0;) {
    deletes.push_back(remove("kd" + std::to_string(i), cases[i].entity, cases[i].payload["id"].get<std::string>(),
                             stamp(3000)));
  }
  // For a delete the entity id itself is the preference key, as there is no payload to read it
  // from. Sequence 10 follows the 9 used when the preference was written.
  deletes.push_back(remove("kdp", SyncEntity::appPreference, "ui.market_color_convention", stamp(3000), 10));
  EXPECT_EQ(apply(deletes), static_cast<int>(cases.size()) + 1);
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.table);
    // The clock gives milliseconds and the column holds seconds, so 1709280000000 is stored as
    // 1709280000.
    EXPECT_EQ(row(c.table, c.payload["id"].get<std::string>()).at("deleted_at"), std::to_string(kNowMs / 1000));
  }
  EXPECT_TRUE(row("app_kv", "ui.market_color_convention", "key").empty());
  // Each deleted entity leaves one tombstone, including the preference whose row is gone
  // altogether.
  EXPECT_EQ(count("SELECT count(*) FROM sync_tombstone_records"), static_cast<std::int64_t>(cases.size()) + 1);
}

// What this side sends, a peer applies back to the same row: every column
// set to a value other than its default, so a column the payload carries but
// the apply side drops or misreads shows as a difference.
TEST_F(SyncApplyTest, ARowSentInFullIsAppliedBackUnchanged) {
  seedParents();
  // Three instants exactly one day apart (86400 seconds), so two date fields that get swapped show
  // up as a difference.
  const db::UnixTime t1(1709280000), t2(1709366400), t3(1709452800);
  const auto dec = [](const char* text) { return Decimal::parse(text); };

  // A column added to this record should also get a non-default value here; left at its default, a
  // field lost on the way would compare equal and go unnoticed.
  db::AssetRecord asset{
      .id = "ast_full", .symbol = "XS0001", .name = "Bond 2030", .kind = "alternative", .instrumentType = "bond",
      .quoteCurrency = "EUR", .exchangeMic = "XETR", .preferredProvider = "manual_feed", .providerSymbol = "XS.F",
      .quoteMode = "market", .isin = "XS0000000001", .cusip = "C1", .figi = "F1", .occSymbol = "O1",
      .couponRate = dec("0.0325"), .maturityDate = t3, .faceValue = dec("1000"), .contractMultiplier = dec("100"),
      .optionType = "call", .strike = dec("12.5"), .expiry = t2, .underlyingAssetId = "ast_1",
      .assetClass = "fixed_income", .isAlternative = true, .purchasePrice = dec("990.5"), .purchaseDate = t1,
      .subType = "bank", .linkedLiabilityId = "liab_1", .sector = "Financials", .country = "DE",
      .riskCategory = "low", .customGroup = "core", .isActive = false, .createdAt = t1, .updatedAt = t2,
      .deletedAt = t3};
  // isExternal is set to false and not left out, because a payload without it is stored as NULL
  // and the two must stay distinct. The negative quantity and the notes with a line break and
  // quotes check signs and JSON escaping on the way through.
  db::ActivityRecord activity{
      .id = "act_full", .accountId = "acc_1", .assetId = "ast_1", .type = "SELL", .subtype = "partial",
      .status = "pending", .activityDate = t1, .settlementDate = t2, .quantity = dec("-3.5"),
      .unitPrice = dec("187.25"), .amount = dec("655.375"), .fee = dec("1.2"), .tax = dec("0.3"),
      .splitRatio = dec("2"), .currency = "USD", .notes = "line one\nline \"two\"", .sourceGroupId = "g1",
      .idempotencyKey = "k1", .sourceRecordId = "r1", .sourceSystem = "csv", .metadataJson = R"({"a":[1,2]})",
      .isExternal = false, .fxRate = dec("1.0875"), .activityTypeOverride = "TRANSFER_OUT", .needsReview = true,
      .isUserModified = true, .createdAt = t1, .updatedAt = t2, .deletedAt = std::nullopt};
  // The snapshot's positions and balances travel inside its own payload and not as separate
  // events, so one event has to restore rows in three tables.
  db::HoldingsSnapshotRecord snapshot{.id = "hs_full", .accountId = "acc_1", .snapshotDate = t1,
                                      .source = "import", .createdAt = t1, .updatedAt = t2, .deletedAt = t3};
  db::SnapshotPositionRecord position{.id = "sp_1", .snapshotId = "hs_full", .assetId = "ast_1",
                                      .quantity = dec("7"), .price = dec("10.5"), .currency = "USD",
                                      .marketValue = dec("73.5"), .costBasis = dec("70"), .updatedAt = t2};
  db::SnapshotBalanceRecord balance{.id = "sb_1", .snapshotId = "hs_full", .kind = "cash", .currency = "EUR",
                                    .amount = dec("-12.01"), .label = "Margin", .updatedAt = t3};

  // Takes the payload as finished text from SyncPayloads, unlike upsert(), so what is applied is
  // exactly what the sending side produces.
  const auto event = [](const std::string& id, SyncEntity entity, const std::string& entityId, std::string payload) {
    return SyncApplyEvent{id, entity, entityId, SyncOperation::upsert, std::move(payload), stamp(5000), std::nullopt};
  };
  ASSERT_EQ(apply({event("f1", SyncEntity::asset, asset.id, SyncPayloads::asset(asset)),
                   event("f2", SyncEntity::activity, activity.id, SyncPayloads::activity(activity)),
                   event("f3", SyncEntity::holdingsSnapshot, snapshot.id,
                         SyncPayloads::holdingsSnapshot(snapshot, {position}, {balance}))}),
            3);

  // Reads typed records instead of described text, so the comparison covers every field of the
  // record. Comparing with a one-element vector also proves that exactly one row matched.
  const auto stored = [this](const auto& table, const char* where, const std::string& id) {
    return run([&](DatabaseSession& s) {
      const SqlValue args[] = {id};
      return s.select(table, where, args);
    });
  };
  EXPECT_EQ(stored(db::AssetRecordsTable(), "WHERE id = ?", asset.id), std::vector{asset});
  EXPECT_EQ(stored(db::ActivityRecordsTable(), "WHERE id = ?", activity.id), std::vector{activity});
  EXPECT_EQ(stored(db::HoldingsSnapshotRecordsTable(), "WHERE id = ?", snapshot.id), std::vector{snapshot});
  EXPECT_EQ(stored(db::SnapshotPositionRecordsTable(), "WHERE snapshot_id = ?", snapshot.id), std::vector{position});
  EXPECT_EQ(stored(db::SnapshotBalanceRecordsTable(), "WHERE snapshot_id = ?", snapshot.id), std::vector{balance});
}

TEST_F(SyncApplyTest, ValuesAreReadByTheirRules) {
  Json p = Json{{"id", "pl_r"}, {"name", "R"}, {"isActive", 0}, {"sortOrder", "3"}, {"kind", nullptr},
                {"website", 42}, {"updatedAt", "2024-03-01T09:00:00"}};  // no zone: local (Berlin, UTC+1)
  // The local time 09:00 in UTC+1 is 08:00 UTC, hence 1709280000 below; this expectation depends
  // on the time zone the tests run in. A null kind counts as missing and takes the default, and
  // the number 42 is stored as text in a text column.
  ASSERT_EQ(apply({upsert("r1", SyncEntity::platform, p, stamp(1))}), 1);
  Row r = row("platform_records", "pl_r");
  EXPECT_EQ(r.at("created_at"), "0");  // missing
  EXPECT_EQ(r.at("updated_at"), "1709280000");
  EXPECT_EQ(r.at("is_active"), "0");
  EXPECT_EQ(r.at("sort_order"), "3");
  EXPECT_EQ(r.at("kind"), "'broker'");
  EXPECT_EQ(r.at("website"), "'42'");

  // The same row is written again with unusable values, at stamp 2 so that the event is newer than
  // stamp 1. A value that cannot be read falls back to the default and does not keep what was
  // stored: is_active goes from 0 to 1, and updated_at from 1709280000 to 0.
  p["sortOrder"] = 2.5;
  p["isActive"] = "yes";
  p["updatedAt"] = "not a time";
  ASSERT_EQ(apply({upsert("r2", SyncEntity::platform, p, stamp(2))}), 1);
  r = row("platform_records", "pl_r");
  EXPECT_EQ(r.at("sort_order"), "0");
  EXPECT_EQ(r.at("is_active"), "1");  // the default
  EXPECT_EQ(r.at("updated_at"), "0");

  seedParents();
  Json a = Json{{"id", "act_x"}, {"accountId", "acc_1"}, {"type", "DEPOSIT"}, {"currency", "EUR"},
                {"isExternal", 1}, {"amount", "1e3"}, {"settlementDate", "2024-03-01T08:00:00+08:00"}};
  // An explicit offset is honoured: 08:00 at +08:00 is midnight UTC, 1709251200. The amount "1e3"
  // is stored in plain notation as 1000.
  ASSERT_EQ(apply({upsert("r3", SyncEntity::activity, a, stamp(3))}), 1);
  r = row("activity_records", "act_x");
  EXPECT_EQ(r.at("is_external"), "1");
  EXPECT_EQ(r.at("amount"), "'1000'");
  EXPECT_EQ(r.at("settlement_date"), "1709251200");
}

// Hostile text is placed in values and in keys. Values must come back character for character, and
// keys the writer does not know must have no effect on the statement.
TEST_F(SyncApplyTest, PayloadKeysNeverBecomeSqlAndValuesStayData) {
  Json p = accountPayload("acc_h", "O'Brien\"; DROP TABLE account_records; --");
  p["type"] = "x') ; DELETE FROM activity_records; --";
  p["name\" = 'pwned', \"type"] = "ignored";
  p["deleted_at"] = "2024-01-01T00:00:00Z";  // a column name, not a payload key: ignored
  p["unknownKey"] = 1;
  ASSERT_EQ(apply({upsert("h1", SyncEntity::account, p, stamp(1))}), 1);
  const Row r = row("account_records", "acc_h");
  // The doubled single quote comes from describeSqlValue, which prints text as an SQL literal; the
  // stored name has a single one.
  EXPECT_EQ(r.at("name"), "'O''Brien\"; DROP TABLE account_records; --'");
  EXPECT_EQ(r.at("type"), "'x'') ; DELETE FROM activity_records; --'");
  EXPECT_EQ(r.at("deleted_at"), "NULL");
  // This test seeds no parents, so the one row is acc_h itself, and the query succeeding shows
  // that the table still exists.
  EXPECT_EQ(count("SELECT count(*) FROM account_records"), 1);
}

// With a sequence on both sides the lower one is refused, the higher one wins and equal ones are
// decided by the stamp, which must be strictly later. A refused event leaves a conflict unless its
// stamp is later than the stored one.
TEST_F(SyncApplyTest, VersionRulesDecideAndStaleEventsLeaveOneConflict) {
  seedParents();
  // Stored: seq 7 at stamp 5000.
  ASSERT_EQ(apply({upsert("v0", SyncEntity::asset, assetPayload("ast_1", "S0"), stamp(5000), 7)}), 1);
  struct Case {
    std::string id;
    std::int64_t seq;
    std::int64_t physical;
    bool applies;
    bool conflict;
  };
  // The order matters, as the cases share one row. The first three are refused and leave sequence
  // 7 at stamp 5000 in place; the fourth moves the stamp to 6000, and the fifth then wins with
  // sequence 8 although its stamp is 10.
  const std::vector<Case> cases = {
      {"v_seq6_later", 6, 9000, false, false},   // refused by sequence only
      {"v_seq6_earlier", 6, 1000, false, true},  // and its stamp is older
      {"v_seq7_equal", 7, 5000, false, true},
      {"v_seq7_later", 7, 6000, true, false},
      {"v_seq8_older", 8, 10, true, false},  // a newer sequence wins over an older stamp
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const int before = static_cast<int>(conflicts().size());
    // The first eight characters of the id, such as v_seq6_l and v_seq6_e, differ from case to
    // case. Each event thus carries its own symbol, and the row shows whether this very event was
    // written.
    EXPECT_EQ(apply({upsert(c.id, SyncEntity::asset, assetPayload("ast_1", c.id.substr(0, 8)), stamp(c.physical), c.seq)}),
              c.applies ? 1 : 0);
    EXPECT_EQ(row("asset_records", "ast_1").at("symbol") == "'" + c.id.substr(0, 8) + "'", c.applies);
    EXPECT_EQ(static_cast<int>(conflicts().size()) - before, c.conflict ? 1 : 0);
    EXPECT_EQ(appliedMark(c.id), c.applies);  // a stale event is not marked
  }

  // After a local edit (no sequence): only a strictly later stamp wins.
  localChange(SyncEntity::account, "acc_1", stamp(8000, 2, "dev_l"));
  EXPECT_EQ(apply({upsert("l_equal", SyncEntity::account, accountPayload("acc_1", "Equal"), stamp(8000, 2, "dev_l"), 20)}), 0);
  // Sent twice on purpose. A refused event gets no applied mark, so the second delivery goes
  // through the decision again, yet the conflict id is derived from the event id and the list
  // below holds cf_l_equal once.
  EXPECT_EQ(apply({upsert("l_equal", SyncEntity::account, accountPayload("acc_1", "Equal"), stamp(8000, 2, "dev_l"), 20)}), 0);
  EXPECT_EQ(apply({upsert("l_earlier", SyncEntity::account, accountPayload("acc_1", "Early"), stamp(7999), 21)}), 0);
  EXPECT_EQ(row("account_records", "acc_1").at("name"), "'Broker'");
  // The physical part equals the local edit's 8000, so the counter decides: 3 is later than 2.
  EXPECT_EQ(apply({upsert("l_later", SyncEntity::account, accountPayload("acc_1", "Later"), stamp(8000, 3), 22)}), 1);
  EXPECT_EQ(row("account_records", "acc_1").at("name"), "'Later'");

  std::vector<std::string> ids;
  for (const auto& c : conflicts()) ids.push_back(c.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"cf_v_seq6_earlier", "cf_v_seq7_equal", "cf_l_equal", "cf_l_earlier"}));
  const auto stored = conflicts();
  // The conflict keeps the remote payload as the exact text that arrived, which is what a later
  // resolution in favour of the remote side applies.
  EXPECT_EQ(stored[2].remotePayload, accountPayload("acc_1", "Equal").dump());
  EXPECT_EQ(stored[2].entity, "account");
}

TEST_F(SyncApplyTest, AppliedEventsAreSkippedAndUnreadableStampsApplyWithoutMovingTheClock) {
  const auto lastPhysical = [this] {
    return run([this](DatabaseSession& s) { return SyncStateRepository(*db).ensure(s).lastPhysical; });
  };
  // Far beyond kNowMs, so the stored clock value can come only from the event stamps and not from
  // the service's own clock.
  const std::int64_t future = 9'000'000'000'000;
  ASSERT_EQ(apply({upsert("a1", SyncEntity::platform, Json{{"id", "pl_1"}, {"name", "A"}}, stamp(future), 1),
                   upsert("a2", SyncEntity::platform, Json{{"id", "pl_2"}, {"name", "B"}}, stamp(future + 5), 2)}),
            2);
  EXPECT_EQ(lastPhysical(), future + 5);  // the largest stamp of the batch
  EXPECT_EQ(rebuilds, 1);

  // Seen before: nothing happens, not even a rebuild.
  EXPECT_EQ(apply({upsert("a1", SyncEntity::platform, Json{{"id", "pl_1"}, {"name", "Changed"}}, stamp(future + 9), 1)}),
            0);
  EXPECT_EQ(row("platform_records", "pl_1").at("name"), "'A'");
  EXPECT_EQ(rebuilds, 1);

  // A stamp that does not parse skips the decision, even against a later local change.
  localChange(SyncEntity::platform, "pl_2", stamp(future + 100));
  // The local change at future + 100 would beat any stamp used so far, so the write shows that the
  // comparison was skipped and not won.
  EXPECT_EQ(apply({upsert("a3", SyncEntity::platform, Json{{"id", "pl_2"}, {"name", "Unstamped"}}, "garbage", 3)}), 1);
  EXPECT_EQ(row("platform_records", "pl_2").at("name"), "'Unstamped'");
  EXPECT_EQ(lastPhysical(), future + 5);
}

TEST_F(SyncApplyTest, DeletesAreSoftAndAnAccountTakesItsLiveRowsAlong) {
  seedParents();
  const std::string t = "2024-01-01T00:00:00Z";
  // Gives the account two activities, one of them already deleted, plus a snapshot with a position
  // and a contribution limit. The quote belongs to the asset, so it shows that the account's
  // delete reaches no further than its own rows.
  ASSERT_EQ(apply({
                upsert("d1", SyncEntity::activity,
                       Json{{"id", "act_live"}, {"accountId", "acc_1"}, {"type", "BUY"}, {"currency", "USD"}}, stamp(2)),
                upsert("d2", SyncEntity::activity,
                       Json{{"id", "act_gone"}, {"accountId", "acc_1"}, {"type", "BUY"}, {"currency", "USD"},
                            {"deletedAt", t}},
                       stamp(2)),
                upsert("d3", SyncEntity::holdingsSnapshot,
                       Json{{"id", "hs_1"}, {"accountId", "acc_1"},
                            {"positions", Json::array({Json{{"id", "pos_1"}, {"assetId", "ast_1"}, {"currency", "USD"}}})}},
                       stamp(2)),
                upsert("d4", SyncEntity::contributionLimit,
                       Json{{"id", "cl_1"}, {"accountId", "acc_1"}, {"name", "ISA"}, {"currency", "GBP"}}, stamp(2)),
                upsert("d5", SyncEntity::manualQuote,
                       Json{{"id", "q_1"}, {"assetId", "ast_1"}, {"currency", "USD"}, {"day", t}}, stamp(2)),
                upsert("d6", SyncEntity::appPreference, Json{{"key", "dashboard.backup.v1"}, {"value", "{}"}}, stamp(2)),
            }),
            6);
  // Deleting a row that does not exist still counts as applied and leaves a tombstone.
  ASSERT_EQ(apply({remove("x1", SyncEntity::account, "acc_1", stamp(3000), 30),
                   remove("x2", SyncEntity::appPreference, "dashboard.backup.v1", stamp(3000), 31),
                   remove("x3", SyncEntity::portfolio, "no_such_row", stamp(3000), 32)}),
            3);
  const std::string now = std::to_string(kNowMs / 1000);
  EXPECT_EQ(row("account_records", "acc_1").at("deleted_at"), now);
  EXPECT_EQ(row("account_records", "acc_1").at("updated_at"), now);
  EXPECT_EQ(row("activity_records", "act_live").at("deleted_at"), now);
  EXPECT_EQ(row("activity_records", "act_gone").at("deleted_at"), "1704067200");  // already deleted: kept
  EXPECT_EQ(row("holdings_snapshot_records", "hs_1").at("deleted_at"), now);
  EXPECT_EQ(row("contribution_limit_records", "cl_1").at("deleted_at"), now);
  EXPECT_EQ(row("quote_records", "q_1").at("deleted_at"), "NULL");
  // The position row remains even though its snapshot is now marked as deleted.
  EXPECT_FALSE(row("snapshot_position_records", "pos_1").empty());
  EXPECT_TRUE(row("app_kv", "dashboard.backup.v1", "key").empty());
  // One tombstone per delete event: the activity, snapshot and limit deleted along with the
  // account get none of their own.
  EXPECT_EQ(count("SELECT count(*) FROM sync_tombstone_records"), 3);

  // An upsert without deletedAt revives the row and drops the tombstone.
  ASSERT_EQ(apply({upsert("x4", SyncEntity::account, accountPayload("acc_1", "Back"), stamp(4000), 33)}), 1);
  EXPECT_EQ(row("account_records", "acc_1").at("deleted_at"), "NULL");
  EXPECT_EQ(count("SELECT count(*) FROM sync_tombstone_records WHERE entity = 'account'"), 0);
}

TEST_F(SyncApplyTest, ASnapshotUpsertReplacesItsChildrenAndAFailingChildUndoesTheWholeEvent) {
  seedParents();
  const auto position = [](const std::string& id, const std::string& assetId) {
    return Json{{"id", id}, {"assetId", assetId}, {"currency", "USD"}, {"quantity", "5"}, {"marketValue", "10.5"}};
  };
  Json snap = Json{{"id", "hs_1"}, {"accountId", "acc_1"}, {"snapshotDate", "2024-02-01T00:00:00Z"},
                   {"positions", Json::array({position("pos_1", "ast_1"), 7, position("pos_2", "ast_1")})},
                   {"balances", Json::array({Json{{"id", "bal_1"}, {"kind", "cash"}, {"currency", "USD"}}})}};
  // The bare 7 among the positions is not an object and is passed over, leaving two rows. The
  // balance has no amount and is stored as 0.
  ASSERT_EQ(apply({upsert("s1", SyncEntity::holdingsSnapshot, snap, stamp(2))}), 1);
  EXPECT_EQ(count("SELECT count(*) FROM snapshot_position_records WHERE snapshot_id = 'hs_1'"), 2);
  EXPECT_EQ(row("snapshot_position_records", "pos_2").at("market_value"), "'10.5'");
  EXPECT_EQ(row("snapshot_balance_records", "bal_1").at("amount"), "'0'");

  // The new list replaces the old one, so pos_1 and pos_2 go and pos_3 stays. A balances value
  // that is not an array counts as an empty list, which removes bal_1.
  snap["positions"] = Json::array({position("pos_3", "ast_1")});
  snap["balances"] = "none";
  ASSERT_EQ(apply({upsert("s2", SyncEntity::holdingsSnapshot, snap, stamp(3))}), 1);
  EXPECT_EQ(count("SELECT count(*) FROM snapshot_position_records WHERE snapshot_id = 'hs_1'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM snapshot_balance_records"), 0);

  // A new snapshot whose third position names an unknown asset: nothing of
  // it stays, the batch goes on.
  Json broken = Json{{"id", "hs_2"}, {"accountId", "acc_1"}, {"snapshotDate", "2024-02-02T00:00:00Z"},
                     {"positions", Json::array({position("pos_a", "ast_1"), position("pos_b", "ast_1"),
                                                position("pos_c", "ast_missing")})}};
  // The first two positions are valid, so some rows may already be written when the third one
  // fails. Undoing has to cover the snapshot and all its children while keeping the batch alive
  // for s4, the one event that counts.
  EXPECT_EQ(apply({upsert("s3", SyncEntity::holdingsSnapshot, broken, stamp(4), 40),
                   upsert("s4", SyncEntity::platform, Json{{"id", "pl_after"}, {"name", "After"}}, stamp(4), 41)}),
            1);
  EXPECT_TRUE(row("holdings_snapshot_records", "hs_2").empty());
  EXPECT_EQ(count("SELECT count(*) FROM snapshot_position_records WHERE snapshot_id = 'hs_2'"), 0);
  EXPECT_FALSE(row("platform_records", "pl_after").empty());
  ASSERT_EQ(conflicts().size(), 1u);
  EXPECT_EQ(conflicts()[0].id, "cf_s3");
  EXPECT_EQ(conflicts()[0].remotePayload, broken.dump());
  // Unlike a stale event, one that breaks a constraint is marked as applied, so it is not tried
  // again. Its entity gets no bookkeeping entry, because no row was written.
  EXPECT_TRUE(appliedMark("s3"));
  EXPECT_TRUE(run([this](DatabaseSession& s) {
                return SyncEntityMetaRepository(*db).get(s, SyncEntity::holdingsSnapshot, "hs_2");
              }) == std::nullopt);
}

TEST_F(SyncApplyTest, ConstraintViolationsSkipTheEventWithAConflict) {
  seedParents();
  // Clears what the setup logged, so the message looked for below comes from this batch.
  clearLog();
  const int applied =
      apply({upsert("c1", SyncEntity::activity,
                    Json{{"id", "act_orphan"}, {"accountId", "acc_missing"}, {"type", "BUY"}, {"currency", "USD"}},
                    stamp(2), 50),
             upsert("c2", SyncEntity::asset, assetPayload("ast_dup", "AAPL"), stamp(2), 51),  // same symbol and currency
             upsert("c3", SyncEntity::asset, assetPayload("ast_ok", "MSFT"), stamp(2), 52)});
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(rebuilds, 1);
  EXPECT_TRUE(row("activity_records", "act_orphan").empty());
  EXPECT_TRUE(row("asset_records", "ast_dup").empty());
  EXPECT_TRUE(appliedMark("c1"));
  EXPECT_TRUE(appliedMark("c2"));
  std::vector<std::string> ids;
  for (const auto& c : conflicts()) ids.push_back(c.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"cf_c1", "cf_c2"}));
  const QStringList lines = log();
  // The searched text stops after the event id, so whatever detail follows it in the message may
  // change without breaking the test.
  ASSERT_FALSE(lines.filter(QStringLiteral("同步事件违反数据库约束，已跳过并记录冲突 | entity=activity | entityId=act_orphan | eventId=c1 | ")).isEmpty())
      << lines.join(u'\n').toStdString();
  // Seen again, it stays skipped.
  EXPECT_EQ(apply({upsert("c1", SyncEntity::activity,
                          Json{{"id", "act_orphan"}, {"accountId", "acc_missing"}, {"type", "BUY"}, {"currency", "USD"}},
                          stamp(2), 50)}),
            0);
}

// A constraint violation costs one event, but a malformed payload or a missing required field must
// undo the batch, including events that had already succeeded.
TEST_F(SyncApplyTest, OtherErrorsRollTheWholeBatchBack) {
  struct Case {
    std::string name;
    SyncApplyEvent bad;
  };
  // The first two are built by hand: upsert() would throw on the array itself, and "{oops" cannot
  // be held as a Json value at all.
  const std::vector<Case> cases = {
      {"array payload", SyncApplyEvent{"b_arr", SyncEntity::platform, "pl_x", SyncOperation::upsert, "[1,2]", stamp(5), 2}},
      {"not json", SyncApplyEvent{"b_txt", SyncEntity::platform, "pl_x", SyncOperation::upsert, "{oops", stamp(5), 2}},
      {"account without name", upsert("b_name", SyncEntity::account, Json{{"id", "acc_n"}, {"currency", "EUR"}}, stamp(5), 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool cleared = false;
    SyncApplyOptions options;
    // Writes a marker row through the session it is given. Since cleared proves that the hook ran,
    // the missing row afterwards means its write was rolled back together with the events.
    options.beforeApply = [&cleared](DatabaseSession& s) {
      s.execute("INSERT INTO app_kv (key, value) VALUES ('before', 'x')");
      cleared = true;
    };
    // The good event comes first, so there is something to roll back when the second one fails.
    // Its id can be reused in each round because the rollback also removes its applied mark.
    EXPECT_ANY_THROW(apply({upsert("b_ok", SyncEntity::platform, Json{{"id", "pl_ok"}, {"name", "Ok"}}, stamp(5), 1), c.bad},
                           options));
    EXPECT_TRUE(cleared);
    EXPECT_TRUE(row("platform_records", "pl_ok").empty());
    EXPECT_TRUE(row("app_kv", "before", "key").empty());
    EXPECT_FALSE(appliedMark("b_ok"));
    // No parents are seeded in this test, so any bookkeeping entry would have to come from a batch
    // that should have left nothing behind.
    EXPECT_EQ(count("SELECT count(*) FROM sync_entity_meta_records"), 0);
    EXPECT_EQ(rebuilds, 0);
  }
  try {
    apply({cases[0].bad});
    FAIL();
  } catch (const SyncPayloadFormatError& e) {
    EXPECT_STREQ(e.what(), "sync payload must be a JSON object");
  }

  SyncApplyOptions failing;
  // An error from the hook stops the batch before its events take effect and reaches the caller
  // with its own type.
  failing.beforeApply = [](DatabaseSession&) { throw std::runtime_error("clearing failed"); };
  EXPECT_THROW(apply({upsert("b_ok", SyncEntity::platform, Json{{"id", "pl_ok"}, {"name", "Ok"}}, stamp(5))}, failing),
               std::runtime_error);
  EXPECT_TRUE(row("platform_records", "pl_ok").empty());
}

TEST_F(SyncApplyTest, AnEmptyBatchRebuildsOnlyWhenAsked) {
  EXPECT_EQ(apply({}), 0);
  EXPECT_EQ(rebuilds, 0);
  SyncApplyOptions options;
  options.rebuildWhenEmpty = true;
  // The result stays 0 because it counts events, not rebuilds.
  EXPECT_EQ(apply({}, options), 0);
  EXPECT_EQ(rebuilds, 1);
}

// An upsert has to carry content and a delete has to carry exactly "{}". An event that breaks this
// pairing changes no row, is recorded as a conflict and is marked as applied.
TEST_F(SyncApplyTest, AnOperationThatDoesNotFitItsPayloadIsNeverWritten) {
  seedParents();
  // A server turns an upsert into a delete, and a delete into an upsert.
  SyncApplyEvent flippedToDelete = upsert("o1", SyncEntity::account, accountPayload("acc_1", "Kept"), stamp(9), 60);
  flippedToDelete.op = SyncOperation::remove;
  SyncApplyEvent flippedToUpsert = remove("o2", SyncEntity::asset, "ast_1", stamp(9), 61);
  flippedToUpsert.op = SyncOperation::upsert;
  SyncApplyEvent spacedDelete = remove("o3", SyncEntity::asset, "ast_1", stamp(9), 62);
  // Spacing must not get a mismatch through: "{ }" is refused as a delete here, and an empty
  // object with line breaks is refused as an upsert below.
  spacedDelete.payload = "{ }";
  SyncApplyEvent spacedUpsert = flippedToUpsert;
  spacedUpsert.id = "o4";
  spacedUpsert.payload = " {\n } ";
  EXPECT_EQ(apply({flippedToDelete, flippedToUpsert, spacedDelete, spacedUpsert}), 0);
  EXPECT_EQ(row("account_records", "acc_1").at("deleted_at"), "NULL");
  EXPECT_EQ(row("account_records", "acc_1").at("name"), "'Broker'");
  EXPECT_EQ(row("asset_records", "ast_1").at("name"), "'Apple'");
  // The stamp 9 is older than the seeded 1000, so a stale refusal would also return 0 and record a
  // conflict. The applied mark is what tells this refusal apart, since stale events do not get
  // one.
  EXPECT_TRUE(appliedMark("o1"));
  EXPECT_TRUE(appliedMark("o2"));
  std::vector<std::string> ids;
  for (const auto& c : conflicts()) ids.push_back(c.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"cf_o1", "cf_o2", "cf_o3", "cf_o4"}));
  EXPECT_EQ(rebuilds, 0);
}

TEST_F(SyncApplyTest, KeepingTheRemoteSideOfAConflict) {
  seedParents();
  localChange(SyncEntity::asset, "ast_1", stamp(5000));
  // Both local edits at 5000 are newer than the remote stamps of 4000, and neither has a sequence,
  // so 70 and 71 do not help the remote events.
  localChange(SyncEntity::account, "acc_1", stamp(5000));
  // Both refused as stale: a remote rename and a remote delete.
  ASSERT_EQ(apply({upsert("r1", SyncEntity::asset, assetPayload("ast_1", "RENAMED"), stamp(4000), 70),
                   remove("r2", SyncEntity::account, "acc_1", stamp(4000), 71)}),
            0);
  // A copy read before any resolution, used further down to build the unusable records as well.
  const auto stored = conflicts();
  ASSERT_EQ(stored.size(), 2u);

  // Applies the stored payload although the version rules refused it earlier. Each resolution
  // triggers a rebuild of its own, which makes two in total.
  waitTask(service->resolveConflictWithRemote(stored[0]));
  EXPECT_EQ(row("asset_records", "ast_1").at("symbol"), "'RENAMED'");
  waitTask(service->resolveConflictWithRemote(stored[1]));
  // The stored "{}" is a delete, not an empty row.
  const Row account = row("account_records", "acc_1");
  EXPECT_EQ(account.at("deleted_at"), std::to_string(kNowMs / 1000));
  EXPECT_EQ(account.at("name"), "'Broker'");
  EXPECT_EQ(conflicts().size(), 2u);  // dismissing is the caller's
  EXPECT_EQ(rebuilds, 2);
  const auto meta = run([this](DatabaseSession& s) {
    return SyncEntityMetaRepository(*db).get(s, SyncEntity::account, "acc_1");
  });
  ASSERT_TRUE(meta.has_value());
  // The decision is recorded as a new change at the current time, so it ranks above the local edit
  // at 5000. The event id joins the conflict id with the time in microseconds, here
  // 1709280000000000.
  EXPECT_EQ(meta->lastHlc, stamp(kNowMs, 0, "conflict"));
  EXPECT_EQ(meta->lastEventId, "conflict_cf_r2_" + std::to_string(kNowMs * 1000));
  EXPECT_EQ(meta->lastOp, "delete");

  // Without a payload there is nothing to apply, and entity names are matched with their case, so
  // "Asset" is not "asset". Both raise an error instead of guessing.
  db::SyncConflictRecord unusable = stored[0];
  unusable.remotePayload.reset();
  EXPECT_THROW(waitTask(service->resolveConflictWithRemote(unusable)), SyncConflictStateError);
  unusable = stored[0];
  unusable.entity = "Asset";
  EXPECT_THROW(waitTask(service->resolveConflictWithRemote(unusable)), SyncConflictStateError);
}

TEST_F(SyncApplyTest, TheDefaultHookRebuildsTheProjection) {
  // Constructed without a hook, unlike the fixture's service, so the default one runs and has to
  // work on the real projection tables.
  SyncApplyService real(db, [] { return kNowMs; });
  run([](DatabaseSession& s) {
    // Marks the projection as dirty from 500 before the batch, so the 0 read afterwards shows that
    // the default hook has processed the mark. OR REPLACE covers the case that the '@all' row
    // already exists.
    s.execute("INSERT OR REPLACE INTO projection_state_records (scope, dirty_from, version, updated_at) VALUES ('@all', 500, 1, 0)");
  });
  EXPECT_EQ(waitTask(real.applyBatch({upsert("h1", SyncEntity::platform, Json{{"id", "pl_1"}, {"name", "A"}}, stamp(1))})),
            1);
  EXPECT_EQ(row("projection_state_records", "@all", "scope").at("dirty_from"), "0");
}

}  // namespace
}  // namespace cindral::sync
