/*
 * Builds, as SQL text, the triggers that record which part of the projection is out of date and
 * from which day. Small helpers return fragments: a scope or day expression, a row source, the
 * upsert around it and the CREATE TRIGGER frame; buildScript joins them into one script. A day
 * mark moves dirty_from back to an earlier day, a full mark sets it to 0, and both raise the
 * version. Nothing here touches a database; the callers run the returned text.
 */
#include "core/database/projection_triggers.h"

#include <array>

namespace cindral::db {

namespace {

// buildScript picks these by number, so a name's place is tied to its trigger: 0 to 2 are
// activities, 15 to 17 snapshot positions, 21 to 23 settings. The list also drives the DROP
// statements, so a name taken out of it is no longer dropped from files that have that trigger.
constexpr std::array<std::string_view, 24> kTriggerNames = {
    "projection_activity_insert",          "projection_activity_update",
    "projection_activity_delete",          "projection_account_insert",
    "projection_account_update",           "projection_account_delete",
    "projection_asset_insert",             "projection_asset_update",
    "projection_asset_delete",             "projection_quote_insert",
    "projection_quote_update",             "projection_quote_delete",
    "projection_snapshot_insert",          "projection_snapshot_update",
    "projection_snapshot_delete",          "projection_snapshot_position_insert",
    "projection_snapshot_position_update", "projection_snapshot_position_delete",
    "projection_snapshot_balance_insert",  "projection_snapshot_balance_update",
    "projection_snapshot_balance_delete",  "projection_settings_insert",
    "projection_settings_update",          "projection_settings_delete",
};

// CREATE TRIGGER fails when its table is missing, so the migration code tests this list before it
// runs the script. projection_state_records, which the triggers write to, is not in it.
constexpr std::array<std::string_view, 8> kMarkerTables = {
    "account_records",           "asset_records",           "activity_records", "quote_records",
    "holdings_snapshot_records", "snapshot_position_records", "snapshot_balance_records", "app_kv",
};

constexpr std::string_view kNow = "CAST(strftime('%s', 'now') AS INTEGER)";

// INSERT of one (scope, dirty_from) source, then the conflict clause. The
// source is either "VALUES (...)" or a SELECT that ends in a WHERE clause
// (needed so that ON CONFLICT is not read as a join constraint).
std::string dayMark(const std::string& source) {
  // The two-argument min() gives NULL when either side is NULL, so coalesce lets a stored NULL
  // take the new day. A stored 172800 with a new 86400 becomes 86400; a stored 86400 with a new
  // 172800 stays. The version rises in both cases.
  return "  INSERT INTO projection_state_records (scope, dirty_from, version, updated_at)\n  " + source +
         "\n  ON CONFLICT (scope) DO UPDATE SET\n"
         "    dirty_from = min(coalesce(projection_state_records.dirty_from, excluded.dirty_from), "
         "excluded.dirty_from),\n"
         "    version = projection_state_records.version + 1,\n"
         "    updated_at = excluded.updated_at;\n";
}

// On conflict dirty_from becomes 0 whatever was stored. A fresh row takes its dirty_from from the
// source, so callers pass 0 there as well.
std::string fullMark(const std::string& source) {
  return "  INSERT INTO projection_state_records (scope, dirty_from, version, updated_at)\n  " + source +
         "\n  ON CONFLICT (scope) DO UPDATE SET\n"
         "    dirty_from = 0,\n"
         "    version = projection_state_records.version + 1,\n"
         "    updated_at = excluded.updated_at;\n";
}

std::string values(const std::string& scope, const std::string& dirtyFrom) {
  return "VALUES (" + scope + ", " + dirtyFrom + ", 1, " + std::string(kNow) + ")";
}

// A SELECT without FROM gives one row when the condition holds and none when it is false or NULL,
// which makes the mark conditional inside a trigger body.
std::string selectWhere(const std::string& scope, const std::string& dirtyFrom, const std::string& where) {
  return "SELECT " + scope + ", " + dirtyFrom + ", 1, " + std::string(kNow) + " WHERE " + where;
}

// A non-blank override wins over the type: ' Split ' counts as a split, while 'dividend' over the
// type 'split' does not. The asset must be set, because 'a:' || NULL would give a NULL scope.
std::string isSplit(const std::string& row) {
  return row + ".asset_id IS NOT NULL AND lower(coalesce(nullif(trim(" + row + ".activity_type_override), ''), " +
         row + ".type)) = 'split'";
}

// A quote whose asset row is not there yet gets 'q:', since EXISTS finds nothing. The asset insert
// trigger makes up for that by marking 'fx:' from the quotes already stored.
std::string quoteScope(const std::string& row) {
  return "(CASE WHEN EXISTS (SELECT 1 FROM asset_records a WHERE a.id = " + row +
         ".asset_id AND lower(a.instrument_type) = 'fx') THEN 'fx:' ELSE 'q:' END || " + row + ".asset_id)";
}

// END follows the body directly, so the body must close its last statement with a semicolon, as
// dayMark and fullMark do.
std::string trigger(std::string_view name, const std::string& head, const std::string& body) {
  return "CREATE TRIGGER " + std::string(name) + " " + head + "\nBEGIN\n" + body + "END;\n";
}

// Every other row of a non-empty group, one mark per distinct (scope, day).
std::string groupLegs(const std::string& where) {
  // An account with legs on two days gives two source rows for one scope. They are upserted one
  // after the other, so the earlier day stays and the version counts both.
  return dayMark("SELECT DISTINCT p.account_id, " + localDayOf("p.activity_date") + ", 1, " + std::string(kNow) +
                 "\n  FROM activity_records p WHERE " + where);
}

// Account and day are read from the parent snapshot. If the parent is already gone, the SELECT
// finds nothing and no mark is made; the parent's own delete trigger marks that day.
std::string snapshotChildMark(const std::string& snapshotIds) {
  return dayMark("SELECT DISTINCT s.account_id, " + localDayOf("s.snapshot_date") + ", 1, " + std::string(kNow) +
                 "\n  FROM holdings_snapshot_records s WHERE s.id IN (" + snapshotIds + ")");
}

std::string buildScript() {
  std::string s;
  // Dropping first lets the script run on a file that already has the triggers and replace their
  // older text; CREATE TRIGGER alone would fail on the existing name.
  for (auto name : kTriggerNames) s += "DROP TRIGGER IF EXISTS " + std::string(name) + ";\n";
  const std::string settingsKeys = "('finance.base_currency', 'finance.timezone')";
  const auto D = [](const char* x) { return localDayOf(x); };

  // Activities.
  s += trigger(kTriggerNames[0], "AFTER INSERT ON activity_records",
               dayMark(values("NEW.account_id", D("NEW.activity_date"))) +
                   groupLegs("NEW.source_group_id IS NOT NULL AND NEW.source_group_id <> '' AND "
                             "p.source_group_id = NEW.source_group_id AND p.account_id <> NEW.account_id") +
                   fullMark(selectWhere("'a:' || NEW.asset_id", "0", isSplit("NEW"))));
  // The old and the new place are both marked, so a row moved to another account or day makes both
  // stale. The group test covers the old and the new group and skips the row itself, which is
  // marked already. A row that stops being a split still marks its old asset in full.
  s += trigger(kTriggerNames[1], "AFTER UPDATE ON activity_records",
               dayMark(values("OLD.account_id", D("OLD.activity_date"))) +
                   dayMark(values("NEW.account_id", D("NEW.activity_date"))) +
                   groupLegs("p.id <> NEW.id AND p.source_group_id IS NOT NULL AND p.source_group_id <> '' AND "
                             "(p.source_group_id = OLD.source_group_id OR p.source_group_id = NEW.source_group_id)") +
                   fullMark(selectWhere("'a:' || OLD.asset_id", "0", isSplit("OLD"))) +
                   fullMark(selectWhere("'a:' || NEW.asset_id", "0", isSplit("NEW"))));
  s += trigger(kTriggerNames[2], "AFTER DELETE ON activity_records",
               dayMark(values("OLD.account_id", D("OLD.activity_date"))) +
                   groupLegs("OLD.source_group_id IS NOT NULL AND OLD.source_group_id <> '' AND "
                             "p.source_group_id = OLD.source_group_id") +
                   fullMark(selectWhere("'a:' || OLD.asset_id", "0", isSplit("OLD"))));

  // Accounts.
  s += trigger(kTriggerNames[3], "AFTER INSERT ON account_records", fullMark(values("NEW.id", "0")));
  // UPDATE OF fires when a column is named in SET, even with an unchanged value, so WHEN compares
  // old with new. IS NOT also handles NULL: NULL to 'USD' is a change, 'USD' to 'USD' is not. A
  // further column to watch has to go into both lists.
  s += trigger(kTriggerNames[4],
               "AFTER UPDATE OF currency, type, tracking_mode, is_archived, meta_json, cost_basis_method ON "
               "account_records\n"
               "WHEN OLD.currency IS NOT NEW.currency OR OLD.type IS NOT NEW.type OR "
               "OLD.tracking_mode IS NOT NEW.tracking_mode OR OLD.is_archived IS NOT NEW.is_archived OR "
               "OLD.meta_json IS NOT NEW.meta_json OR OLD.cost_basis_method IS NOT NEW.cost_basis_method",
               fullMark(values("NEW.id", "0")));
  s += trigger(kTriggerNames[5], "AFTER DELETE ON account_records", fullMark(values("'@all'", "0")));

  // Assets.
  s += trigger(kTriggerNames[6], "AFTER INSERT ON asset_records",
               fullMark(values("'a:' || NEW.id", "0")) +
                   dayMark("SELECT 'fx:' || NEW.id, min(" + localDayOf("q.day") + "), 1, " + std::string(kNow) +
                           "\n  FROM quote_records q WHERE q.asset_id = NEW.id AND lower(NEW.instrument_type) = 'fx'"
                           "\n  GROUP BY q.asset_id"));
  // A new strike on an fx asset marks only that asset. '@all' is marked too when the old or new
  // type is fx and the type, symbol, quote currency or kind changed, as from 'fx' to 'equity'.
  s += trigger(kTriggerNames[7],
               "AFTER UPDATE OF symbol, kind, instrument_type, quote_currency, contract_multiplier, option_type, "
               "strike, expiry, underlying_asset_id, is_alternative ON asset_records\n"
               "WHEN OLD.symbol IS NOT NEW.symbol OR OLD.kind IS NOT NEW.kind OR "
               "OLD.instrument_type IS NOT NEW.instrument_type OR OLD.quote_currency IS NOT NEW.quote_currency OR "
               "OLD.contract_multiplier IS NOT NEW.contract_multiplier OR OLD.option_type IS NOT NEW.option_type OR "
               "OLD.strike IS NOT NEW.strike OR OLD.expiry IS NOT NEW.expiry OR "
               "OLD.underlying_asset_id IS NOT NEW.underlying_asset_id OR OLD.is_alternative IS NOT NEW.is_alternative",
               fullMark(values("'a:' || NEW.id", "0")) +
                   fullMark(selectWhere("'@all'", "0",
                                        "(lower(OLD.instrument_type) = 'fx' OR lower(NEW.instrument_type) = 'fx') AND "
                                        "(OLD.instrument_type IS NOT NEW.instrument_type OR OLD.symbol IS NOT NEW.symbol "
                                        "OR OLD.quote_currency IS NOT NEW.quote_currency OR OLD.kind IS NOT NEW.kind)")));
  s += trigger(kTriggerNames[8], "AFTER DELETE ON asset_records",
               fullMark(values("'a:' || OLD.id", "0")) +
                   fullMark(selectWhere("'@all'", "0", "lower(OLD.instrument_type) = 'fx'")));

  // Quotes.
  s += trigger(kTriggerNames[9], "AFTER INSERT ON quote_records", dayMark(values(quoteScope("NEW"), D("NEW.day"))));
  s += trigger(kTriggerNames[10], "AFTER UPDATE ON quote_records",
               dayMark(values(quoteScope("OLD"), D("OLD.day"))) + dayMark(values(quoteScope("NEW"), D("NEW.day"))));
  s += trigger(kTriggerNames[11], "AFTER DELETE ON quote_records", dayMark(values(quoteScope("OLD"), D("OLD.day"))));

  // Holdings snapshots and their children.
  s += trigger(kTriggerNames[12], "AFTER INSERT ON holdings_snapshot_records",
               dayMark(values("NEW.account_id", D("NEW.snapshot_date"))));
  s += trigger(kTriggerNames[13], "AFTER UPDATE ON holdings_snapshot_records",
               dayMark(values("OLD.account_id", D("OLD.snapshot_date"))) +
                   dayMark(values("NEW.account_id", D("NEW.snapshot_date"))));
  s += trigger(kTriggerNames[14], "AFTER DELETE ON holdings_snapshot_records",
               dayMark(values("OLD.account_id", D("OLD.snapshot_date"))));
  // Both child tables get the same three triggers; base is the table's first place in
  // kTriggerNames, giving 15 to 17 and then 18 to 20.
  for (int child = 0; child < 2; ++child) {
    const std::string table = child == 0 ? "snapshot_position_records" : "snapshot_balance_records";
    const std::size_t base = child == 0 ? 15 : 18;
    s += trigger(kTriggerNames[base], "AFTER INSERT ON " + table, snapshotChildMark("NEW.snapshot_id"));
    s += trigger(kTriggerNames[base + 1], "AFTER UPDATE ON " + table,
                 snapshotChildMark("OLD.snapshot_id, NEW.snapshot_id"));
    s += trigger(kTriggerNames[base + 2], "AFTER DELETE ON " + table, snapshotChildMark("OLD.snapshot_id"));
  }

  // The two valuation settings.
  s += trigger(kTriggerNames[21], "AFTER INSERT ON app_kv\nWHEN NEW.key IN " + settingsKeys,
               fullMark(values("'@all'", "0")));
  // Testing the old and the new key catches a key renamed into or out of the two settings. Writing
  // the same value to the same key marks nothing.
  s += trigger(kTriggerNames[22],
               "AFTER UPDATE ON app_kv\nWHEN (OLD.key IN " + settingsKeys + " OR NEW.key IN " + settingsKeys +
                   ") AND (OLD.key IS NOT NEW.key OR OLD.value IS NOT NEW.value)",
               fullMark(values("'@all'", "0")));
  s += trigger(kTriggerNames[23], "AFTER DELETE ON app_kv\nWHEN OLD.key IN " + settingsKeys,
               fullMark(values("'@all'", "0")));
  return s;
}

}  // namespace

std::span<const std::string_view> projectionTriggerNames() { return kTriggerNames; }

std::span<const std::string_view> projectionMarkerTables() { return kMarkerTables; }

std::string localDayOf(std::string_view x) {
  // date() keeps only the local calendar day; the 'utc' modifier then reads its midnight as local
  // time. At UTC+8, 1700000000 is 06:13:20 on 2023-11-15, so the result is 1699977600. Unreadable
  // input gives 0, the same start as a full mark.
  return "coalesce(CAST(strftime('%s', date(" + std::string(x) + ", 'unixepoch', 'localtime'), 'utc') AS INTEGER), 0)";
}

const std::string& projectionTriggerScript() {
  static const std::string script = buildScript();
  return script;
}

std::string_view projectionSeedSql() {
  return "INSERT INTO projection_state_records (scope, dirty_from, version, updated_at)\n"
         "VALUES ('@all', 0, 1, CAST(strftime('%s', 'now') AS INTEGER))\n"
         "ON CONFLICT (scope) DO UPDATE SET dirty_from = 0, version = projection_state_records.version + 1, "
         "updated_at = excluded.updated_at";
}

}  // namespace cindral::db
