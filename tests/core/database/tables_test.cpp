// Every table, one case each, against hand-written expectations: what an
// insert validation reports missing, what an insert of only the required
// columns stores, length bounds, the boolean CHECKs against raw SQL, every
// foreign-key action on a scratch database with foreign keys on, and the
// unique indexes, soft-deleted rows included.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/database/schema.h"
#include "core/database/tables.h"
#include "scratch_db.h"

namespace cindral::db {
namespace {

using testing::scratchDatabase;
using testing::selectRows;
using testing::selectValue;

// Ids of the parent rows that the required-only inserts name.
constexpr const char* kAccount = "acc-1";
constexpr const char* kAsset = "asset-1";
constexpr const char* kPortfolio = "pf-1";
constexpr const char* kLot = "lot-1";
constexpr const char* kSnapshot = "hs-1";
constexpr const char* kRun = "run-1";
constexpr const char* kTaxonomy = "tax-1";
constexpr const char* kCategory = "cat-1";
// The fixed moment for time arguments of the inserts. Only columns that SQLite fills itself need
// the clock check of kNow.
const UnixTime kT(1'700'000'000);
const Decimal kOne(1);

// The expected stored value of one column. When now is true the value is ignored, and the test
// instead checks that the stored integer lies between two clock readings.
struct Expect {
  SqlValue value;
  bool now = false;  // the current Unix time, set by SQLite
};
const Expect kNull{SqlValue()};
const Expect kNow{SqlValue(), true};
// Both helpers build the exact alternative that SQLite stores, and comparison is by type as well
// as by value. I(0) therefore does not match the text "0", which is why decimal defaults such as
// split_ratio and contract_multiplier are written S("1").
Expect I(std::int64_t v) { return {SqlValue(v)}; }
Expect S(const char* v) { return {SqlValue(std::string(v))}; }

// Both ends are inclusive: {"name", 1, 64} accepts 1 and 64 characters and refuses 0 and 65.
struct BoundSpec {
  std::string column;
  int min, max;
};
// The action is one of RESTRICT, CASCADE or SET NULL. The foreign-key block branches on this text
// and asserts that nothing else reaches its last branch.
struct FkSpec {
  std::string column, parent, action;
};

// Expectations for one table, written by hand rather than derived from the TableDef, so that a
// change to the schema has to be repeated here. Entries in required use the field names that
// validation reports (createdAt), while the other lists use SQL names (created_at).
struct TableCase {
  const TableDef* def = nullptr;
  // Only parents that the insert really names belong here. A nullable foreign key is left NULL by
  // the insert, so its parent appears in fks alone.
  std::vector<std::string> parents;  // tables whose rows the required-only insert names
  // Run once per scratch database and again for each table that lists this one as a parent, so it
  // has to give the same row each time.
  std::function<SqlStatement()> insertRequired;
  std::set<std::string> inserted;  // the columns that insert writes
  std::function<ColumnMap(const RowSource&)> mapAndBind;  // typed map, then every column bound
  // The order counts, because the test compares this as a vector with the failures in the order
  // validation reports them.
  std::vector<std::string> required;                      // fields an insert must carry (decimals aside)
  std::vector<std::pair<std::string, Expect>> defaults;   // every column the insert leaves out
  std::vector<BoundSpec> bounds;
  std::vector<std::string> booleans;
  std::vector<FkSpec> fks;
  std::vector<std::vector<std::string>> uniques;
};

// Fills the parts of a case that follow from the table type and its insert: definition, statement,
// written columns and round trip. The caller adds the expectations by hand.
template <class TableT>
TableCase typed(typename TableT::Companion insert) {
  TableCase c;
  const TableT table;
  // The pointer is kept after the local table is gone, so def() has to return a reference to
  // something that outlives the table object.
  c.def = &table.def();
  // Table and insert are captured by copy because the case is stored and this runs long after
  // typed() has returned.
  c.insertRequired = [table, insert] { return table.insertStatement(insert); };
  // Passing false has to yield one bound value for each column, NULL ones included, since the test
  // compares the size of the result with the number of columns.
  c.mapAndBind = [table](const RowSource& row) { return table.map(row).toColumns(false); };
  // A bound column carries its position in def->columns, not its name, so c.def must be set before
  // this line.
  for (const auto& b : insert.toColumns()) c.inserted.insert(std::string(c.def->columns[b.column].sqlName));
  return c;
}

// Each block builds one case. A list left out stays empty, and that is an expectation too: the
// test then requires the schema to have no bounds, booleans, foreign keys or unique indexes for
// that table.
std::vector<TableCase> allCases() {
  std::vector<TableCase> cases;
  auto add = [&](TableCase c) { cases.push_back(std::move(c)); };
  {
    auto c = typed<AppKvTable>(AppKvCompanion::insert("k-1", "v"));
    c.required = {"key", "value"};
    c.defaults = {{"updated_at", kNow}};
    add(c);
  }
  {
    auto c = typed<PortfolioRecordsTable>(PortfolioRecordsCompanion::insert(kPortfolio, "Main", kT, kT));
    c.required = {"id", "name", "createdAt", "updatedAt"};
    c.defaults = {{"is_default", I(0)}, {"description", kNull}, {"color", kNull}, {"sort_order", I(0)},
                  {"deleted_at", kNull}};
    c.bounds = {{"name", 1, 64}};
    c.booleans = {"is_default"};
    add(c);
  }
  {
    auto c = typed<AccountRecordsTable>(AccountRecordsCompanion::insert(kAccount, "Main", "cash", "USD", kT, kT));
    c.required = {"id", "name", "type", "currency", "createdAt", "updatedAt"};
    c.defaults = {{"group_name", kNull},        {"portfolio_id", kNull},  {"platform_id", kNull},
                  {"account_number", kNull},    {"provider", kNull},      {"provider_account_id", kNull},
                  {"is_default", I(0)},         {"is_active", I(1)},      {"is_archived", I(0)},
                  {"cost_basis_method", S("fifo")}, {"tracking_mode", S("transactions")}, {"meta_json", kNull},
                  {"deleted_at", kNull}};
    // With equal ends only one length passes: a currency of 3 characters is accepted, while 2 and
    // 4 are refused.
    c.bounds = {{"name", 1, 64}, {"currency", 3, 3}};
    c.booleans = {"is_default", "is_active", "is_archived"};
    // portfolio_id is NULL after the required-only insert, so portfolio_records is not in parents.
    // The foreign-key block seeds it separately before pointing the column at it.
    c.fks = {{"portfolio_id", "portfolio_records", "SET NULL"}};
    add(c);
  }
  {
    auto c = typed<AssetRecordsTable>(AssetRecordsCompanion::insert(kAsset, "AAA", "Asset A", "USD", kT, kT));
    c.required = {"id", "symbol", "name", "quoteCurrency", "createdAt", "updatedAt"};
    c.defaults = {{"kind", S("investment")}, {"instrument_type", S("equity")}, {"exchange_mic", kNull},
                  {"preferred_provider", kNull}, {"provider_symbol", kNull}, {"quote_mode", S("manual")},
                  {"isin", kNull}, {"cusip", kNull}, {"figi", kNull}, {"occ_symbol", kNull}, {"coupon_rate", kNull},
                  {"maturity_date", kNull}, {"face_value", kNull}, {"contract_multiplier", S("1")},
                  {"option_type", kNull}, {"strike", kNull}, {"expiry", kNull}, {"underlying_asset_id", kNull},
                  {"asset_class", kNull}, {"is_alternative", I(0)}, {"purchase_price", kNull},
                  {"purchase_date", kNull}, {"sub_type", kNull}, {"linked_liability_id", kNull}, {"sector", kNull},
                  {"country", kNull}, {"risk_category", kNull}, {"custom_group", kNull}, {"is_active", I(1)},
                  {"deleted_at", kNull}};
    c.bounds = {{"symbol", 1, 32}, {"name", 1, 128}, {"quote_currency", 3, 3}};
    c.booleans = {"is_alternative", "is_active"};
    c.uniques = {{"symbol", "quote_currency"}};
    add(c);
  }
  {
    auto c = typed<ActivityRecordsTable>(ActivityRecordsCompanion::insert("row-1", kAccount, "buy", kT, "USD", kT, kT));
    c.parents = {"account_records"};
    c.required = {"id", "accountId", "type", "activityDate", "currency", "createdAt", "updatedAt"};
    c.defaults = {{"asset_id", kNull},   {"subtype", kNull},        {"status", S("posted")},
                  {"settlement_date", kNull}, {"quantity", kNull},  {"unit_price", kNull},
                  {"amount", kNull},     {"fee", kNull},            {"tax", kNull},
                  {"split_ratio", kNull}, {"notes", kNull},         {"source_group_id", kNull},
                  {"idempotency_key", kNull}, {"source_record_id", kNull}, {"source_system", kNull},
                  {"metadata_json", kNull}, {"is_external", kNull}, {"fx_rate", kNull},
                  {"activity_type_override", kNull}, {"needs_review", I(0)}, {"is_user_modified", I(0)},
                  {"deleted_at", kNull}};
    // is_external may be NULL, unlike the other two, which default to 0. A CHECK whose result is
    // NULL passes in SQLite, so NULL is storable while 2 is still refused.
    c.booleans = {"is_external", "needs_review", "is_user_modified"};
    // The two actions differ: an account with activities cannot be deleted, but deleting an asset
    // leaves the activity in place with asset_id cleared. Only the account is a required parent.
    c.fks = {{"account_id", "account_records", "RESTRICT"}, {"asset_id", "asset_records", "SET NULL"}};
    add(c);
  }
  {
    auto c = typed<QuoteRecordsTable>(QuoteRecordsCompanion::insert("row-1", kAsset, kT, kOne, "USD", kT));
    c.parents = {"asset_records"};
    // The insert also carries the decimal kOne, which has no entry here, because this list leaves
    // decimal fields out.
    c.required = {"id", "assetId", "day", "currency", "createdAt"};
    c.defaults = {{"open", kNull},         {"high", kNull},          {"low", kNull},        {"volume", kNull},
                  {"adj_close", kNull},    {"source", S("manual")},  {"is_adjusted", I(0)}, {"adjustment_note", kNull},
                  {"updated_at", kNull},   {"deleted_at", kNull}};
    c.booleans = {"is_adjusted"};
    c.fks = {{"asset_id", "asset_records", "CASCADE"}};
    // source is not written by the insert but takes its default, "manual". It is also the last
    // indexed column, so the acceptance step retries the copied row with "manual-other".
    c.uniques = {{"asset_id", "day", "source"}};
    add(c);
  }
  {
    auto c = typed<QuoteSyncStateRecordsTable>(QuoteSyncStateRecordsCompanion::insert(kAsset, kT, kT));
    c.parents = {"asset_records"};
    c.required = {"assetId", "createdAt", "updatedAt"};
    c.defaults = {{"position_closed_date", kNull}, {"last_synced_at", kNull}, {"data_source", S("")},
                  {"sync_priority", I(80)},        {"error_count", I(0)},     {"last_error", kNull},
                  {"profile_enriched_at", kNull}};
    c.fks = {{"asset_id", "asset_records", "CASCADE"}};
    // The single indexed column is also the foreign key. The step that changes the last indexed
    // value is skipped here, as a changed asset_id would name an asset that does not exist.
    c.uniques = {{"asset_id"}};
    add(c);
  }
  {
    auto c = typed<DailyAccountValuationRecordsTable>(DailyAccountValuationRecordsCompanion::insert(
        "row-1", kAccount, kT, "USD", "EUR", kOne, kOne, kOne, kOne, kOne, kOne, kOne, kOne, kOne, kOne, kOne, kOne,
        kOne, kOne, "complete", "complete", kOne, kOne, "noFlow", kT, kT));
    // This table names kAccount but has neither parents nor fks: no foreign key ties account_id to
    // an account, so the row can be inserted into an empty database.
    c.required = {"id",           "accountId",   "date",       "accountCurrency", "baseCurrency",
                  "valueStatus",  "basisStatus", "flowSource", "calculatedAt",    "updatedAt"};
    c.defaults = {{"liability_balance", S("0")}, {"liability_balance_base", S("0")}};
    c.uniques = {{"account_id", "date"}};
    add(c);
  }
  {
    auto c = typed<ProjectionStateRecordsTable>(ProjectionStateRecordsCompanion::insert("@all", kT));
    c.required = {"scope", "updatedAt"};
    c.defaults = {{"dirty_from", kNull}, {"version", I(0)},       {"failed_version", I(0)}, {"activity_issues", kNull},
                  {"last_error", kNull}, {"snapshot_json", kNull}, {"fingerprint", kNull}};
    add(c);
  }
  {
    auto c = typed<LotRecordsTable>(
        LotRecordsCompanion::insert(kLot, kAccount, kAsset, kOne, kOne, kOne, kOne, "USD", kT, kT, kT));
    c.parents = {"account_records", "asset_records"};
    c.required = {"id", "accountId", "assetId", "currency", "acquiredAt", "createdAt", "updatedAt"};
    c.defaults = {{"open_activity_id", kNull}, {"split_ratio", S("1")}, {"sequence", I(0)}};
    c.fks = {{"account_id", "account_records", "CASCADE"}, {"asset_id", "asset_records", "CASCADE"}};
    add(c);
  }
  {
    auto c = typed<LotDisposalRecordsTable>(
        LotDisposalRecordsCompanion::insert("row-1", kAccount, kAsset, kOne, kOne, kOne, kOne, kOne, kT, kT));
    c.parents = {"account_records", "asset_records"};
    c.required = {"id", "accountId", "assetId", "disposedAt", "createdAt"};
    c.defaults = {{"lot_id", kNull}, {"close_activity_id", kNull}, {"method", S("fifo")}};
    c.fks = {{"lot_id", "lot_records", "SET NULL"},
             {"account_id", "account_records", "CASCADE"},
             {"asset_id", "asset_records", "CASCADE"}};
    add(c);
  }
  {
    auto c = typed<ProjectionKeyframeRecordsTable>(ProjectionKeyframeRecordsCompanion::insert(kAccount, kT, "{}", kT));
    c.parents = {"account_records"};
    c.required = {"accountId", "date", "payloadJson", "createdAt"};
    c.defaults = {{"version", I(1)}};
    c.fks = {{"account_id", "account_records", "CASCADE"}};
    c.uniques = {{"account_id", "date"}};
    add(c);
  }
  {
    auto c = typed<ProjectionSnapshotRecordsTable>(ProjectionSnapshotRecordsCompanion::insert(kAccount, "[]", kT));
    // The insert writes each column of this table, so there are no defaults to list. The coverage
    // check would fail if a column were added without being named here.
    c.required = {"accountId", "payloadJson", "updatedAt"};
    add(c);
  }
  {
    auto c = typed<HoldingsSnapshotRecordsTable>(HoldingsSnapshotRecordsCompanion::insert(kSnapshot, kAccount, kT, kT));
    c.parents = {"account_records"};
    c.required = {"id", "accountId", "snapshotDate", "createdAt"};
    c.defaults = {{"source", S("manual")}, {"updated_at", kNull}, {"deleted_at", kNull}};
    c.fks = {{"account_id", "account_records", "RESTRICT"}};
    // The row's deleted_at does not take part in this index, so a soft-deleted snapshot still
    // blocks a new one for the same account and date.
    c.uniques = {{"account_id", "snapshot_date"}};
    add(c);
  }
  {
    auto c = typed<SnapshotPositionRecordsTable>(
        SnapshotPositionRecordsCompanion::insert("row-1", kSnapshot, kAsset, kOne, "USD"));
    c.parents = {"holdings_snapshot_records", "asset_records"};
    c.required = {"id", "snapshotId", "assetId", "currency"};
    c.defaults = {{"price", kNull}, {"market_value", kNull}, {"cost_basis", kNull}, {"updated_at", kNull}};
    c.fks = {{"snapshot_id", "holdings_snapshot_records", "CASCADE"}, {"asset_id", "asset_records", "CASCADE"}};
    add(c);
  }
  {
    auto c = typed<SnapshotBalanceRecordsTable>(
        SnapshotBalanceRecordsCompanion::insert("row-1", kSnapshot, "cash", "USD", kOne));
    c.parents = {"holdings_snapshot_records"};
    c.required = {"id", "snapshotId", "kind", "currency"};
    c.defaults = {{"label", kNull}, {"updated_at", kNull}};
    c.fks = {{"snapshot_id", "holdings_snapshot_records", "CASCADE"}};
    add(c);
  }
  {
    auto c = typed<ImportRunRecordsTable>(ImportRunRecordsCompanion::insert(kRun, kT));
    c.required = {"id", "startedAt"};
    c.defaults = {{"source", S("csv")},  {"file_name", kNull},    {"file_hash", kNull},  {"account_id", kNull},
                  {"status", S("running")}, {"total_rows", I(0)}, {"valid_rows", I(0)}, {"error_rows", I(0)},
                  {"duplicate_rows", I(0)}, {"finished_at", kNull}, {"error", kNull}};
    // An import run outlives its account: account_id becomes NULL when the account is deleted. The
    // import rows and issues, in contrast, are deleted along with their run.
    c.fks = {{"account_id", "account_records", "SET NULL"}};
    add(c);
  }
  {
    auto c = typed<ImportRunRowRecordsTable>(ImportRunRowRecordsCompanion::insert("row-1", kRun, 2));
    c.parents = {"import_run_records"};
    c.required = {"id", "runId", "rowNumber"};
    c.defaults = {{"is_valid", I(0)},           {"needs_review", I(0)}, {"error", kNull},
                  {"duplicate_of", kNull},      {"source_values_json", kNull}, {"draft_json", kNull},
                  {"accepted_activity_id", kNull}};
    c.booleans = {"is_valid", "needs_review"};
    c.fks = {{"run_id", "import_run_records", "CASCADE"}};
    add(c);
  }
  {
    auto c = typed<ImportIssueRecordsTable>(ImportIssueRecordsCompanion::insert("row-1", kRun, 2, "invalidDate", kT));
    c.parents = {"import_run_records"};
    c.required = {"id", "runId", "rowNumber", "code", "createdAt"};
    c.defaults = {{"row_id", kNull}, {"field", kNull}, {"message", kNull}};
    c.fks = {{"run_id", "import_run_records", "CASCADE"}};
    add(c);
  }
  {
    auto c = typed<FxConflictRecordsTable>(
        FxConflictRecordsCompanion::insert("row-1", kAsset, kT, "YAHOO", "SINA", kOne, Decimal(2), kT));
    c.parents = {"asset_records"};
    c.required = {"id", "assetId", "day", "sourceA", "sourceB", "createdAt"};
    c.fks = {{"asset_id", "asset_records", "CASCADE"}};
    add(c);
  }
  {
    // No parent: a resolution is kept whatever its asset id names.
    auto c = typed<FxConflictResolutionRecordsTable>(FxConflictResolutionRecordsCompanion::insert(
        "row-1", "no-such-asset", kT, "YAHOO", "[\"SINA\"]", kOne, "[\"2\"]", kT));
    c.required = {"id", "assetId", "day", "keptSource", "removedSourcesJson", "removedRatesJson", "resolvedAt"};
    add(c);
  }
  {
    auto c = typed<ImportTemplateRecordsTable>(ImportTemplateRecordsCompanion::insert("row-1", "Tpl", "{}", kT, kT));
    c.required = {"id", "name", "configJson", "createdAt", "updatedAt"};
    c.defaults = {{"account_id", kNull}};
    c.fks = {{"account_id", "account_records", "SET NULL"}};
    add(c);
  }
  {
    auto c = typed<ContributionLimitRecordsTable>(
        ContributionLimitRecordsCompanion::insert("row-1", kAccount, "Annual", kT, kT, kOne, "USD", kT, kT));
    c.parents = {"account_records"};
    c.required = {"id", "accountId", "name", "periodStart", "periodEnd", "currency", "createdAt", "updatedAt"};
    c.defaults = {{"notes", kNull}, {"deleted_at", kNull}};
    // The upper bound for currency is 8 here, not 3 as for accounts and assets, so 8 characters
    // pass and 9 fail.
    c.bounds = {{"name", 1, 64}, {"currency", 3, 8}};
    c.fks = {{"account_id", "account_records", "RESTRICT"}};
    add(c);
  }
  {
    auto c = typed<PlatformRecordsTable>(PlatformRecordsCompanion::insert("row-1", "Broker", kT, kT));
    c.required = {"id", "name", "createdAt", "updatedAt"};
    c.defaults = {{"kind", S("broker")}, {"website", kNull},    {"logo_key", kNull},   {"provider", kNull},
                  {"sort_order", I(0)},  {"is_active", I(1)},   {"deleted_at", kNull}};
    c.bounds = {{"name", 1, 64}};
    c.booleans = {"is_active"};
    add(c);
  }
  {
    auto c = typed<SyncStateRecordsTable>(SyncStateRecordsCompanion::insert(kT));
    // The id is absent because the insert does not carry it and validation does not ask for it.
    // The expected 1 holds only because each scratch database starts with this table empty.
    c.required = {"updatedAt"};
    c.defaults = {{"id", I(1)},                 // SQLite's next row number
                  {"workspace_id", kNull},      {"device_id", kNull},      {"cursor", I(0)},
                  {"last_ack_seq", I(0)},       {"last_push_at", kNull},   {"last_pull_at", kNull},
                  {"last_physical", I(0)},      {"last_counter", I(0)},    {"consecutive_failures", I(0)},
                  {"next_retry_at", kNull},     {"last_error", kNull},     {"root_key_version", I(1)},
                  {"enabled", I(0)}};
    c.booleans = {"enabled"};
    add(c);
  }
  {
    auto c = typed<SyncOutboxRecordsTable>(
        SyncOutboxRecordsCompanion::insert("row-1", "asset", kAsset, "upsert", "{}", "hlc", kT));
    c.required = {"id", "entity", "entityId", "op", "payload", "hlc", "createdAt"};
    c.defaults = {{"key_version", I(1)}, {"status", S("pending")}, {"attempts", I(0)}, {"next_attempt_at", kNull},
                  {"last_error", kNull}};
    add(c);
  }
  {
    auto c = typed<SyncEntityMetaRecordsTable>(SyncEntityMetaRecordsCompanion::insert("asset", kAsset, kT));
    c.required = {"entity", "entityId", "updatedAt"};
    c.defaults = {{"last_event_id", kNull}, {"last_hlc", kNull}, {"last_op", kNull}, {"last_seq", kNull}};
    add(c);
  }
  {
    auto c = typed<SyncTombstoneRecordsTable>(SyncTombstoneRecordsCompanion::insert("asset", kAsset, kT, "hlc"));
    c.required = {"entity", "entityId", "deletedAt", "hlc"};
    c.defaults = {{"seq", kNull}};
    add(c);
  }
  {
    auto c = typed<SyncConflictRecordsTable>(SyncConflictRecordsCompanion::insert("row-1", "ev-1", "asset", kAsset, kT));
    c.required = {"id", "eventId", "entity", "entityId", "createdAt"};
    c.defaults = {{"local_payload", kNull}, {"remote_payload", kNull}, {"resolution", kNull}};
    add(c);
  }
  {
    auto c = typed<SyncAppliedEventRecordsTable>(SyncAppliedEventRecordsCompanion::insert("ev-1", kT));
    c.required = {"eventId", "appliedAt"};
    c.defaults = {{"seq", kNull}};
    add(c);
  }
  {
    auto c = typed<SyncSnapshotRecordsTable>(SyncSnapshotRecordsCompanion::insert("row-1", 7, "abc", kT));
    c.required = {"id", "seq", "checksum", "createdAt"};
    c.defaults = {{"r2_key", kNull}, {"key_version", I(1)}, {"downloaded_at", kNull}};
    add(c);
  }
  {
    auto c = typed<HealthIssueIgnoreRecordsTable>(
        HealthIssueIgnoreRecordsCompanion::insert("row-1", "negativeCash", "negative_cash|a|2024-01-01", kT));
    c.required = {"id", "kind", "key", "ignoredAt"};
    // account_id and asset_id are plain values without foreign keys, so an ignored issue does not
    // depend on the rows they name.
    c.defaults = {{"account_id", kNull}, {"asset_id", kNull}, {"reason", kNull}};
    c.uniques = {{"kind", "key"}};
    add(c);
  }
  {
    auto c = typed<TaxonomyRecordsTable>(TaxonomyRecordsCompanion::insert(kTaxonomy, "Asset class", "assetClass", kT, kT));
    c.required = {"id", "name", "kind", "createdAt", "updatedAt"};
    c.defaults = {{"scope", kNull}, {"is_system", I(0)}, {"sort_order", I(0)}, {"deleted_at", kNull}};
    c.bounds = {{"name", 1, 64}};
    c.booleans = {"is_system"};
    add(c);
  }
  {
    auto c = typed<TaxonomyCategoryRecordsTable>(
        TaxonomyCategoryRecordsCompanion::insert(kCategory, kTaxonomy, "Equity", kT, kT));
    c.parents = {"taxonomy_records"};
    c.required = {"id", "taxonomyId", "name", "createdAt", "updatedAt"};
    // parent_id has no foreign key. The only constraint on a category's parentage is taxonomy_id,
    // so deleting a taxonomy removes its categories but nothing cascades through parent_id.
    c.defaults = {{"parent_id", kNull},  {"color", kNull},         {"sort_order", I(0)},
                  {"is_residual", I(0)}, {"metadata_json", kNull}, {"deleted_at", kNull}};
    c.bounds = {{"name", 1, 64}};
    c.booleans = {"is_residual"};
    c.fks = {{"taxonomy_id", "taxonomy_records", "CASCADE"}};
    add(c);
  }
  {
    auto c = typed<AssetTaxonomyAssignmentRecordsTable>(
        AssetTaxonomyAssignmentRecordsCompanion::insert("row-1", kAsset, kTaxonomy, kCategory, kT, kT));
    // The category itself needs the taxonomy. seed() inserts taxonomy_records once and then finds
    // it in its done set when it reaches the category.
    c.parents = {"asset_records", "taxonomy_records", "taxonomy_category_records"};
    c.required = {"id", "assetId", "taxonomyId", "categoryId", "createdAt", "updatedAt"};
    c.defaults = {{"source", S("manual")}, {"confidence", kNull}, {"deleted_at", kNull}};
    c.fks = {{"asset_id", "asset_records", "CASCADE"},
             {"taxonomy_id", "taxonomy_records", "CASCADE"},
             {"category_id", "taxonomy_category_records", "CASCADE"}};
    // The last indexed column is a foreign key, so the test checks that a duplicate is refused but
    // skips the retry with a changed value.
    c.uniques = {{"asset_id", "taxonomy_id"}};
    add(c);
  }
  {
    auto c = typed<WidgetTargetRecordsTable>(
        WidgetTargetRecordsCompanion::insert("row-1", "widget-1", "weight", Decimal::parse("0.25"), kT, kT));
    c.required = {"id", "logicalId", "targetKey", "createdAt", "updatedAt"};
    c.defaults = {{"subject_key", S("")}, {"currency", kNull}, {"value_kind", kNull}, {"deleted_at", kNull}};
    c.bounds = {{"logical_id", 1, 128}, {"target_key", 1, 64}};
    // subject_key is part of the index and defaults to text, not NULL. SQLite treats NULLs in a
    // unique index as distinct, so a NULL there would let otherwise equal rows through.
    c.uniques = {{"logical_id", "subject_key", "target_key"}};
    add(c);
  }
  return cases;
}

// The list is built on the first call and not changed afterwards, which keeps the references
// returned by caseFor() valid for the whole run.
const std::vector<TableCase>& cases() {
  static const std::vector<TableCase> all = allCases();
  return all;
}

// Looks a case up by SQL table name. A misspelled name in parents or in an FkSpec ends in this
// exception and fails the test, instead of leaving a parent row out.
const TableCase& caseFor(std::string_view table) {
  for (const auto& c : cases()) {
    if (c.def->sqlName == table) return c;
  }
  throw std::logic_error("no case for " + std::string(table));
}

// Inserts the required-only row of a table after those of its parents.
void seed(SqliteConnection& db, std::string_view table, std::set<std::string>& done) {
  // The ids are fixed, so inserting a table twice would break its primary key. The done set
  // prevents that when several tables share a parent: lot_records and lot_disposal_records both
  // need the same account and asset.
  if (done.contains(std::string(table))) return;
  const TableCase& c = caseFor(table);
  // Parents go in first, recursively, because foreign keys are enforced at the insert. The
  // recursion ends because the parents lists contain no cycle.
  for (const auto& p : c.parents) seed(db, p, done);
  db.execute(c.insertRequired());
  done.insert(std::string(table));
}

// Reads one column by its storage type, copying text out of the row. A column that is not in the
// row gives a marker text rather than NULL, so a wrong name cannot pass as an expected NULL. Blobs
// come back as the empty value, the same as NULL.
SqlValue cell(const RowMap& row, std::string_view column) {
  const int i = row.columnIndex(column);
  if (i < 0) return SqlValue(std::string("<missing column>"));
  const auto v = row.valueAt(i);
  switch (v.type) {
    case SqlType::Integer: return SqlValue(v.integer);
    case SqlType::Real: return SqlValue(v.real);
    case SqlType::Text: return SqlValue(std::string(v.text));
    case SqlType::Blob:
    case SqlType::Null: break;
  }
  return SqlValue();
}

// Brings a bound value into the form cell() returns, so that both sides of the round-trip check
// can be compared directly. A kind other than Integer or Text counts as NULL.
SqlValue asSql(const BoundValue& b) {
  switch (b.kind) {
    case BoundValue::Kind::Integer: return SqlValue(b.integer);
    case BoundValue::Kind::Text: return SqlValue(b.text);
    default: return SqlValue();
  }
}

// Returns SQLite's extended result code, or 0 when f succeeds, so a statement that was wrongly
// accepted shows up as 0 against the expected code. Exceptions other than SqliteError pass
// through.
int constraintCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const SqliteError& e) {
    return e.extendedCode();
  }
  return 0;
}

// ON DELETE RESTRICT reports a foreign-key failure under SQLite's trigger code.
bool refusedByForeignKey(const std::function<void()>& f) {
  try {
    f();
  } catch (const SqliteError& e) {
    // The message is compared because it is what tells a foreign-key refusal from another
    // constraint that reports the same code.
    return e.isConstraint() && e.sqliteMessage() == "FOREIGN KEY constraint failed";
  }
  return false;
}

// SQLite's extended codes keep the primary code in the low byte, here 19 for a constraint failure,
// and the detail above it: 787 is 3 * 256 + 19, 275 is 1 * 256 + 19 and 2067 is 8 * 256 + 19.
constexpr int kForeignKey = 787;
constexpr int kCheck = 275;
constexpr int kUnique = 2067;

std::string text(const SqlValue& v) { return describeSqlValue(v); }

// GoogleTest finds this by argument-dependent lookup and prints the table name for a failing
// parameter. Without it the message would show the raw bytes of the struct.
void PrintTo(const TableCase& c, std::ostream* os) { *os << c.def->sqlName; }

class EachTable : public ::testing::TestWithParam<TableCase> {};

// Runs once per table. The blocks share no state: each one that needs a database opens its own, so
// deletions and updates in one cannot affect the next.
TEST_P(EachTable, RequiredColumnsDefaultsBoundsChecksKeysAndIndexes) {
  const TableCase& c = GetParam();
  const TableDef& def = *c.def;
  const std::string table(def.sqlName);

  // Insert validation reports exactly the required columns as missing.
  {
    std::vector<std::string> missing;
    // The column map is empty. With true, as for an insert, each required field is a failure; with
    // false, further down, the same empty map must pass, since leaving a column out is then
    // allowed.
    for (const auto& f : validateColumns(def, {}, true).failures) {
      EXPECT_EQ(f.reason, reasons::kRequired);
      missing.push_back(f.field);
    }
    EXPECT_EQ(missing, c.required);
    EXPECT_TRUE(validateColumns(def, {}, false).isSuccess());
  }

  // An insert of only the required columns stores every default.
  {
    auto db = scratchDatabase();
    std::set<std::string> done;
    // Only the parents are seeded here. The row under test is inserted separately so that the
    // clock can be read just before and just after it.
    for (const auto& p : c.parents) seed(db, p, done);
    const std::int64_t before = UnixTime::now().seconds();
    db.execute(c.insertRequired());
    const std::int64_t after = UnixTime::now().seconds();
    const auto rows = selectRows(db, "SELECT * FROM " + quoteIdentifier(table));
    // The checks below read rows[0], so this has to stop the test when the table does not hold
    // exactly one row.
    ASSERT_EQ(rows.size(), 1u);
    const RowMap& row = rows[0];

    const std::set<std::string>& inserted = c.inserted;
    std::set<std::string> covered = inserted;
    for (const auto& [name, expect] : c.defaults) {
      // A column the insert writes says nothing about its default, so listing it in both places
      // would hide a missing default.
      EXPECT_FALSE(inserted.contains(name)) << table << "." << name << " is inserted, not defaulted";
      covered.insert(name);
      const SqlValue v = cell(row, name);
      if (expect.now) {
        // This is an ASSERT because std::get would throw on the next line if the column held text
        // or NULL.
        ASSERT_TRUE(std::holds_alternative<std::int64_t>(v)) << table << "." << name << " = " << text(v);
        EXPECT_GE(std::get<std::int64_t>(v), before);
        EXPECT_LE(std::get<std::int64_t>(v), after);
      } else {
        EXPECT_EQ(v, expect.value) << table << "." << name << ": " << text(v) << " instead of " << text(expect.value);
      }
    }
    std::set<std::string> all;
    for (const auto& col : def.columns) all.insert(std::string(col.sqlName));
    // The inserted and defaulted columns together must equal the columns of the definition. A new
    // column therefore fails here until its case says what it stores.
    EXPECT_EQ(covered, all) << table << ": the case does not name every column";

    // The typed row reads back what was stored, column by column.
    const ColumnMap bound = c.mapAndBind(row);
    // Checked before the loop because a column missing from the result would otherwise go
    // unnoticed: the loop only visits values that were bound.
    ASSERT_EQ(bound.size(), def.columns.size());
    for (const auto& b : bound) {
      const auto name = def.columns[b.column].sqlName;
      // This compares the value after a full round trip, from SQLite through the typed row and
      // back to a bound value, with the stored one. A lossy or swapped mapping shows up at the
      // column concerned.
      EXPECT_EQ(asSql(b.value), cell(row, name)) << table << "." << name;
    }
  }

  // Length bounds, inclusive, checked before any write and nowhere else.
  {
    std::set<std::string> declared, expected;
    for (const auto& col : def.columns) {
      if (col.hasLengthBounds()) declared.insert(std::string(col.sqlName));
    }
    for (const auto& b : c.bounds) {
      expected.insert(b.column);
      const int index = def.columnIndex(b.column);
      ASSERT_GE(index, 0) << b.column;
      const auto& col = def.columns[static_cast<std::size_t>(index)];
      // Validates a map holding only this column, in the mode that ignores missing ones, so a
      // failure can only come from the length. For name with 1 to 64, lengths 1 and 64 succeed, 65
      // gives tooLong(64) and 0 gives tooShort(1).
      auto check = [&](int length) {
        ColumnMap m{{static_cast<std::uint16_t>(index), BoundValue::ofText(std::string(static_cast<std::size_t>(length), 'x'))}};
        return validateColumns(def, m, false);
      };
      EXPECT_TRUE(check(b.min).isSuccess()) << table << "." << b.column << " at " << b.min;
      EXPECT_TRUE(check(b.max).isSuccess()) << table << "." << b.column << " at " << b.max;
      const auto over = check(b.max + 1);
      ASSERT_EQ(over.failures.size(), 1u) << table << "." << b.column;
      EXPECT_EQ(over.failures[0].field, col.fieldName);
      EXPECT_EQ(over.failures[0].reason, reasons::tooLong(b.max));
      // With a minimum of 0 there is no shorter text to try, and b.min - 1 would turn into a huge
      // size in the cast.
      if (b.min > 0) {
        const auto under = check(b.min - 1);
        ASSERT_EQ(under.failures.size(), 1u) << table << "." << b.column;
        EXPECT_EQ(under.failures[0].reason, reasons::tooShort(b.min));
      }
    }
    // Catches the opposite slip as well: a column that has bounds in the definition but none in
    // the case.
    EXPECT_EQ(declared, expected) << table;
  }

  // Every boolean refuses 2 written by plain SQL.
  {
    auto db = scratchDatabase();
    std::set<std::string> done;
    // A row has to exist, since an UPDATE that matches no rows evaluates no CHECK and would
    // succeed.
    seed(db, table, done);
    for (const auto& b : c.booleans) {
      EXPECT_EQ(constraintCode([&] { db.exec("UPDATE " + quoteIdentifier(table) + " SET " + quoteIdentifier(b) + " = 2"); }),
                kCheck)
          << table << "." << b;
    }
    std::set<std::string> declared(c.booleans.begin(), c.booleans.end()), kinds;
    for (const auto& col : def.columns) {
      if (col.kind == ColumnKind::Boolean) kinds.insert(std::string(col.sqlName));
    }
    // The loop above only tries the booleans the case lists. This makes sure that list matches the
    // columns of Boolean kind.
    EXPECT_EQ(kinds, declared) << table;
  }

  // Foreign keys: the declared list is complete, a missing parent is refused,
  // and removing the parent outright applies the action.
  {
    auto db = scratchDatabase();
    std::set<std::pair<std::string, std::string>> declared, actual;
    for (const auto& fk : c.fks) declared.insert({fk.column, fk.parent});
    // The column names are quoted because FROM and TABLE are SQL keywords. This reads the
    // constraints SQLite really has, not what the TableDef says; the action is left to the loop
    // below.
    for (const auto& r : selectRows(db, "SELECT \"from\", \"table\" FROM pragma_foreign_key_list(?)", {table})) {
      actual.insert({std::get<std::string>(cell(r, "from")), std::get<std::string>(cell(r, "table"))});
    }
    EXPECT_EQ(actual, declared) << table;
  }
  // Each foreign key gets a fresh database, because deleting one parent can remove the child row
  // that the next key would need.
  for (const auto& fk : c.fks) {
    auto db = scratchDatabase();
    std::set<std::string> done;
    seed(db, table, done);
    // Needed for nullable keys, whose parent is not among c.parents. For a required parent the
    // done set turns this into a no-op.
    seed(db, fk.parent, done);
    const std::string qt = quoteIdentifier(table), qc = quoteIdentifier(fk.column);
    EXPECT_EQ(constraintCode([&] { db.exec("UPDATE " + qt + " SET " + qc + " = 'no-such-row'"); }), kForeignKey)
        << table << "." << fk.column;
    // The parent table holds one row, so the subquery yields its id. This fills nullable keys such
    // as lot_id, which the insert left NULL; without a reference, deleting the parent would prove
    // nothing.
    db.exec("UPDATE " + qt + " SET " + qc + " = (SELECT id FROM " + quoteIdentifier(fk.parent) + ")");
    const std::string where = " WHERE " + qc + " IS NOT NULL";
    ASSERT_EQ(selectValue(db, "SELECT count(*) FROM " + qt + where), SqlValue(std::int64_t{1}));
    if (fk.action == "RESTRICT") {
      EXPECT_TRUE(refusedByForeignKey([&] { db.exec("DELETE FROM " + quoteIdentifier(fk.parent)); }))
          << table << "." << fk.column;
      // The refused DELETE must leave both sides as they were: the child still pointing at its
      // parent, and the parent still there.
      EXPECT_EQ(selectValue(db, "SELECT count(*) FROM " + qt + where), SqlValue(std::int64_t{1}));
      EXPECT_EQ(selectValue(db, "SELECT count(*) FROM " + quoteIdentifier(fk.parent)), SqlValue(std::int64_t{1}));
      // A soft-deleted child still holds its parent.
      if (def.findColumn("deleted_at")) {
        // Soft deletion only sets a column. The row and its reference remain, so the parent must
        // still be refused.
        db.exec("UPDATE " + qt + " SET deleted_at = 1");
        EXPECT_TRUE(refusedByForeignKey([&] { db.exec("DELETE FROM " + quoteIdentifier(fk.parent)); }));
      }
    } else {
      db.exec("DELETE FROM " + quoteIdentifier(fk.parent));
      if (fk.action == "CASCADE") {
        // The child table held one row, so a count of 0 shows that the row itself went with its
        // parent. For SET NULL the row must survive with the column cleared.
        EXPECT_EQ(selectValue(db, "SELECT count(*) FROM " + qt), SqlValue(std::int64_t{0})) << table << "." << fk.column;
      } else {
        ASSERT_EQ(fk.action, "SET NULL");
        EXPECT_EQ(selectValue(db, "SELECT count(*) FROM " + qt + " WHERE " + qc + " IS NULL"), SqlValue(std::int64_t{1}))
            << table << "." << fk.column;
      }
    }
  }

  // Unique indexes refuse a second row with the same values, even when the
  // first one is soft-deleted.
  {
    auto db = scratchDatabase();
    std::set<std::vector<std::string>> declared(c.uniques.begin(), c.uniques.end()), actual;
    // Origin 'c' selects indexes made by CREATE INDEX. Those that SQLite creates for a primary key
    // or a UNIQUE constraint have another origin and are not part of the expectation.
    for (const auto& r : selectRows(db, "SELECT name FROM pragma_index_list(?) WHERE \"unique\" = 1 AND origin = 'c'",
                                    {table})) {
      std::vector<std::string> cols;
      // The columns are collected in index order because the lists are compared as vectors:
      // (symbol, quote_currency) and (quote_currency, symbol) count as different.
      for (const auto& ic : selectRows(db, "SELECT name FROM pragma_index_info(?) ORDER BY seqno",
                                       {std::get<std::string>(cell(r, "name"))})) {
        cols.push_back(std::get<std::string>(cell(ic, "name")));
      }
      actual.insert(cols);
    }
    EXPECT_EQ(actual, declared) << table;
  }
  for (const auto& unique : c.uniques) {
    auto db = scratchDatabase();
    std::set<std::string> done;
    seed(db, table, done);
    // Read before the soft delete further down, so the copy keeps a NULL deleted_at and stands for
    // a new live row.
    const auto original = selectRows(db, "SELECT * FROM " + quoteIdentifier(table)).at(0);
    const auto inIndex = [&](std::string_view col) {
      return std::find(unique.begin(), unique.end(), col) != unique.end();
    };
    // A copy under a new key (where the key lies outside the index).
    std::vector<std::string> names;
    std::vector<SqlValue> values;
    bool keyChanged = false;
    for (const auto& col : def.columns) {
      SqlValue v = cell(original, col.sqlName);
      const bool isKey = std::any_of(def.primaryKey.begin(), def.primaryKey.end(),
                                     [&](auto k) { return def.columns[k].sqlName == col.sqlName; });
      // Key columns outside the index are changed so that the primary key cannot refuse the copy
      // first: "asset-1" becomes "asset-1-dup", an integer goes up by one. Key columns inside the
      // index must stay, or the copy would no longer be a duplicate.
      if (isKey && !inIndex(col.sqlName)) {
        v = std::holds_alternative<std::int64_t>(v) ? SqlValue(std::get<std::int64_t>(v) + 1)
                                                    : SqlValue(std::get<std::string>(v) + "-dup");
        keyChanged = true;
      }
      names.push_back(quoteIdentifier(col.sqlName));
      values.push_back(v);
    }
    std::string cols;
    // Joins the quoted names with commas, with no separator before the first. Names and values are
    // filled in the same loop, so each placeholder lines up with its column.
    for (std::size_t i = 0; i < names.size(); ++i) cols += (i ? ", " : "") + names[i];
    const std::string insert =
        "INSERT INTO " + quoteIdentifier(table) + " (" + cols + ") VALUES (" + sqlPlaceholders(values.size()) + ")";
    const int code = constraintCode([&] { db.execute(insert, values); });
    // Only the low byte is compared, because a copy with an unchanged key may be refused by the
    // primary key or by the index: 1555 & 0xff and 2067 & 0xff are both 19.
    EXPECT_EQ(code & 0xff, 19) << table << " accepted a duplicate of its unique index";
    // With a new key the index is the only uniqueness rule left to break, so the exact code can be
    // required.
    if (keyChanged) EXPECT_EQ(code, kUnique) << table;
    if (def.findColumn("deleted_at")) {
      db.exec("UPDATE " + quoteIdentifier(table) + " SET deleted_at = 1");
      // Expects the same refusal with the first row soft-deleted. When the key could not be
      // changed, the primary key reports it, as 1555 (6 * 256 + 19).
      EXPECT_EQ(constraintCode([&] { db.execute(insert, values); }), keyChanged ? kUnique : 1555) << table;
    }
    // The same copy with the last indexed value changed is accepted.
    const auto* last = def.findColumn(unique.back());
    // Both conditions are needed for the insert to be accepted: an unchanged key could still
    // collide on its own, and a changed foreign key would name a missing parent.
    if (keyChanged && last->references.empty()) {
      const auto pos = static_cast<std::size_t>(def.columnIndex(unique.back()));
      // Changing one indexed value shows that the index covers the combination and not a single
      // column. For an asset, "USD" becomes "USD-other", which plain SQL accepts even though
      // validation limits that column to 3 characters.
      values[pos] = std::holds_alternative<std::int64_t>(values[pos])
                        ? SqlValue(std::get<std::int64_t>(values[pos]) + 1)
                        : SqlValue(std::get<std::string>(values[pos]) + "-other");
      EXPECT_NO_THROW(db.execute(insert, values)) << table;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Schema, EachTable, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<TableCase>& info) {
                           // GoogleTest allows only letters, digits and underscores in a test name
                           // and requires each to be unique, which table names such as
                           // account_records meet. A second case for the same table would clash
                           // here.
                           return std::string(info.param.def->sqlName);
                         });

// Guards the case list itself, since a table without a case would simply not be tested. The names
// go into a set, so a table listed twice counts once and cannot stand in for a missing one.
TEST(EachTableCases, CoverTheWholeSchema) {
  std::set<std::string_view> covered;
  for (const auto& c : cases()) covered.insert(c.def->sqlName);
  EXPECT_EQ(covered.size(), schema::tables().size());
  std::size_t fks = 0, booleans = 0, uniques = 0;
  for (const auto& c : cases()) {
    fks += c.fks.size();
    booleans += c.booleans.size();
    uniques += c.uniques.size();
  }
  // The per-table checks only compare a case with the schema, so a constraint dropped from both
  // would pass them. These fixed totals catch that, and have to be updated along with any
  // deliberate change.
  EXPECT_EQ(fks, 25u);
  EXPECT_EQ(booleans, 16u);
  EXPECT_EQ(uniques, 9u);
}

}  // namespace
}  // namespace cindral::db
