/*
 * Brings an opened SQLite file to the program's schema, or creates it. openDatabase compares
 * user_version with kSchemaVersion, creates, upgrades or leaves the file, runs the checks made on
 * every open, and writes the version last. A run that stops before that write leaves the old
 * number and its steps run again, which is why they test for what is already there. Upgrade steps
 * go through inStep, which gives each a savepoint with foreign keys off. They mostly use the
 * schema's current definitions, so an old step builds today's form of a table.
 */
#include "core/database/schema_migration.h"

#include <QString>

#include <array>
#include <vector>

#include "core/database/projection_triggers.h"
#include "core/database/schema.h"
#include "core/database/sqlite_connection.h"

namespace cindral::db {

namespace {


const IndexDef& indexNamed(std::string_view name) {
  const IndexDef* i = schema::findIndex(name);
  if (!i) throw std::logic_error("unknown index " + std::string(name));
  return *i;
}

// The derived caches that the step to version 11 empties, in this order.
constexpr std::array<std::string_view, 6> kDerivedCaches = {
    "daily_account_valuation_records", "projection_state_records", "projection_snapshot_records",
    "projection_keyframe_records",     "lot_records",              "lot_disposal_records",
};

}  // namespace

// ---------------------------------------------------------------------------
// Guards and operations

bool SchemaMigrator::hasTable(std::string_view table) {
  return db_.queryValue("SELECT name FROM sqlite_master WHERE type='table' AND name = ?",
                        std::vector<SqlValue>{std::string(table)})
      .has_value();
}

// table_info gives no rows for a missing table, so the answer is then false, with no error.
bool SchemaMigrator::hasColumn(std::string_view table, std::string_view column) {
  // PRAGMA takes no bound values; the table names come from the schema.
  bool found = false;
  db_.query("PRAGMA table_info(" + quoteIdentifier(table) + ")", {}, [&](const SqliteStatement& s) {
    const auto v = s.value("name");
    if (const auto* n = std::get_if<std::string>(&v); n && *n == column) found = true;
  });
  return found;
}

// Only the name is tested: an index of this name over other columns counts as present, so a
// changed definition needs a new name or a DROP first.
bool SchemaMigrator::hasIndex(std::string_view index) {
  return db_.queryValue("SELECT name FROM sqlite_master WHERE type='index' AND name = ?",
                        std::vector<SqlValue>{std::string(index)})
      .has_value();
}

void SchemaMigrator::createAll() {
  // Tables already there are left alone, and so are their indexes: a
  // creation committed before user_version was written runs again.
  for (const TableDef* t : schema::tables()) createTable(*t);
  for (const IndexDef* i : schema::indexes()) createIndexIfMissing(*i);
}

void SchemaMigrator::createTable(const TableDef& table) { db_.exec(table.createSql); }

void SchemaMigrator::createIndex(const IndexDef& index) { db_.exec(index.createSql); }

void SchemaMigrator::createIndexIfMissing(const IndexDef& index) {
  if (!hasIndex(index.name)) createIndex(index);
}

// SQLite refuses a column that already exists, so a direct call needs a hasColumn test before it.
// The definition is the schema's current one, and a name the schema lacks throws, so columns used
// by old steps must stay there.
void SchemaMigrator::addColumn(const TableDef& table, std::string_view column) {
  const ColumnDef* c = table.findColumn(column);
  if (!c) throw std::logic_error("unknown column " + std::string(table.sqlName) + "." + std::string(column));
  db_.exec(addColumnSql(table, *c));
}

// A missing table also counts as a missing column, and ALTER TABLE then fails. Steps that can meet
// a file without the table test hasTable first.
void SchemaMigrator::addColumnIfMissing(const TableDef& table, std::string_view column) {
  if (!hasColumn(table.sqlName, column)) addColumn(table, column);
}

// SQLite has no ALTER that changes a foreign key, so the table is made anew under another name,
// filled, and renamed over the old one. The old table must already have every column of the
// schema's definition; columns that only the old one has are lost with their data. The savepoint
// lies inside the caller's, so a failure first restores the old table.
void SchemaMigrator::rebuildTable(const TableDef& table) {
  // Enforcement must be off while the table is swapped; the caller switched
  // it off outside the transaction (inStep).
  const std::string name(table.sqlName);
  const std::string copy = "tmp_for_copy_" + name;
  db_.exec("SAVEPOINT rebuild_table");
  try {
    std::vector<std::string> attached;
    // Read before the DROP, which removes the table's indexes and triggers with it. A NULL sql
    // marks the indexes SQLite makes itself for UNIQUE and PRIMARY KEY; the new table brings its
    // own.
    db_.query("SELECT sql FROM sqlite_master WHERE tbl_name = ? AND type IN ('index', 'trigger', 'view') "
              "AND sql IS NOT NULL ORDER BY rowid",
              std::vector<SqlValue>{name}, [&](const SqliteStatement& s) {
                attached.push_back(std::get<std::string>(s.value(0)));
              });
    // A table left under this name would make the CREATE below fail.
    db_.exec("DROP TABLE IF EXISTS " + quoteIdentifier(copy));
    db_.exec(createTableSql(table, copy));
    std::string columns;
    for (const auto& c : table.columns) {
      if (!columns.empty()) columns += ", ";
      columns += quoteIdentifier(c.sqlName);
    }
    // Columns are named on both sides because ADD COLUMN puts new ones at the end, so the old
    // order can differ from the schema's. The copy has no triggers yet, so filling it marks
    // nothing.
    db_.exec("INSERT INTO " + quoteIdentifier(copy) + " (" + columns + ") SELECT " + columns + " FROM " +
             quoteIdentifier(name));
    // With enforcement on, this would first delete the rows and so run the foreign key actions of
    // the child tables.
    db_.exec("DROP TABLE " + quoteIdentifier(name));
    const bool legacy =
        std::get<std::int64_t>(db_.queryValue("PRAGMA legacy_alter_table").value_or(SqlValue(std::int64_t{0}))) != 0;
    db_.exec("PRAGMA legacy_alter_table = ON");
    db_.exec("ALTER TABLE " + quoteIdentifier(copy) + " RENAME TO " + quoteIdentifier(name));
    if (!legacy) db_.exec("PRAGMA legacy_alter_table = OFF");
    for (const auto& sql : attached) db_.exec(sql);
    db_.exec("RELEASE rebuild_table");
  } catch (...) {
    // ROLLBACK TO undoes the work but keeps the savepoint open; RELEASE closes it. The outer
    // migration_step is still open and is rolled back by inStep when the error arrives there.
    db_.exec("ROLLBACK TO rebuild_table; RELEASE rebuild_table;");
    db_.exec("PRAGMA legacy_alter_table = OFF");
    throw;
  }
}

// Guards runTriggerScript: CREATE TRIGGER on a missing table would fail and take the whole step
// back.
bool SchemaMigrator::allMarkerTablesExist() {
  for (auto t : projectionMarkerTables()) {
    if (!hasTable(t)) return false;
  }
  return true;
}

void SchemaMigrator::runTriggerScript() { db_.exec(projectionTriggerScript()); }

void SchemaMigrator::seedProjectionMarker() { db_.exec(projectionSeedSql()); }

// Rows written before the triggers existed left no mark, so '@all' is seeded to make everything
// count as dirty. The tables must exist first, projection_state_records included.
void SchemaMigrator::installProjectionMarkers() {
  runTriggerScript();
  seedProjectionMarker();
}

// With true, a stored currency stays; the plain INSERT is for a caller that has just seen that the
// row is missing. create() does not call this, so a new database starts without the row.
void SchemaMigrator::insertImplicitBaseCurrency(bool keepExisting) {
  db_.execute(std::string(keepExisting ? "INSERT OR IGNORE" : "INSERT") +
              " INTO app_kv (key, value, updated_at) VALUES ('finance.base_currency', 'CNY', "
              "CAST(strftime('%s', 'now') AS INTEGER))");
}

void SchemaMigrator::inStep(const std::function<void()>& step) {
  const auto fk = db_.queryValue("PRAGMA foreign_keys");
  const bool enforced = fk && std::get<std::int64_t>(*fk) != 0;
  if (enforced) db_.exec("PRAGMA foreign_keys = OFF");
  db_.exec("SAVEPOINT migration_step");
  try {
    step();
    db_.exec("RELEASE migration_step");
  } catch (...) {
    try {
      db_.exec("ROLLBACK TO migration_step; RELEASE migration_step;");
    } catch (...) {
      // The original error is the one worth reporting.
    }
    if (enforced) db_.exec("PRAGMA foreign_keys = ON");
    throw;
  }
  if (enforced) db_.exec("PRAGMA foreign_keys = ON");
}

// ---------------------------------------------------------------------------
// Hooks

void SchemaMigrator::openDatabase() {
  // A fresh file has 0, and so has one whose creation stopped before the version was written.
  const int stored = db_.userVersion();
  if (stored == 0) {
    create();
  } else if (stored > kSchemaVersion) {
    logger_.warning(QStringLiteral("数据库版本高于本程序支持的版本，按原样打开，不做结构变更 | 文件版本=%1 | 支持版本=%2")
                        .arg(stored)
                        .arg(kSchemaVersion));
  } else if (stored != kSchemaVersion) {
    upgrade(stored);
  }
  // Runs for a newer file too, and before the version is written, so userVersion() still gives the
  // old number in there.
  onOpen();
  // Last, so that an exception above keeps the old number and the next open tries again. A newer
  // file keeps its own number.
  if (stored < kSchemaVersion) db_.setUserVersion(kSchemaVersion);
}

void SchemaMigrator::create() {
  logger_.info(QStringLiteral("首次创建数据库结构，正在创建全部数据表"));
  // One savepoint: a creation stopped half-way leaves an empty file that the
  // next open creates again.
  inStep([&] {
    createAll();
    installProjectionMarkers();
  });
  logger_.info(QStringLiteral("数据库结构创建完成"));
}

void SchemaMigrator::onOpen() {
  // The setting belongs to the connection and is not stored in the file, so each open has to make
  // it.
  db_.exec("PRAGMA foreign_keys = ON");
  ensureLateIndexes();
  ensureCurrentTriggers();
  logger_.debug(QStringLiteral("数据库已打开，已启用外键约束 | 版本=%1").arg(kSchemaVersion));
}

void SchemaMigrator::ensureLateIndexes() {
  // Added at the current version number, so a file already at it lacks
  // them. The insert trigger finds a transfer's other legs through the
  // group index, without which inserting a ledger costs time quadratic in
  // its size; the splits index lets a refold find the few splits of its
  // assets without reading the whole table. A file of a newer program is
  // left as it is.
  if (db_.userVersion() > kSchemaVersion || !hasTable("activity_records")) return;
  if (hasColumn("activity_records", "source_group_id")) {
    createIndexIfMissing(indexNamed("activity_records_source_group"));
  }
  if (hasColumn("activity_records", "asset_id") && hasColumn("activity_records", "type") &&
      hasColumn("activity_records", "activity_type_override")) {
    createIndexIfMissing(indexNamed("activity_records_splits"));
  }
}

void SchemaMigrator::ensureCurrentTriggers() {
  // The account trigger came to watch the cost-basis method at the current
  // version number, so a file already at it holds the older text: a method
  // changed alone would mark nothing. A file of a newer program, or one
  // without the triggers, is left as it is.
  if (db_.userVersion() > kSchemaVersion || !allMarkerTablesExist()) return;
  const SqlValue name[] = {std::string("projection_account_update")};
  const auto stored = db_.queryValue("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?", name);
  if (!stored || !std::holds_alternative<std::string>(*stored)) return;
  // sqlite_master keeps the trigger's text as written, so the column's name shows which form is
  // stored. Only this difference is looked for: a later change to another trigger needs a test of
  // its own or an upgrade step.
  if (std::get<std::string>(*stored).find("cost_basis_method") != std::string::npos) return;
  logger_.info(QStringLiteral("投影 marker trigger 更新：账户成本法变更也标记重算"));
  // Replaces all the triggers but seeds nothing, so marks already stored stay as they are.
  inStep([&] { runTriggerScript(); });
}

// From version 1 or lower, createAll builds the current schema in one go and no numbered step
// follows. The currency comes after it because app_kv must exist.
void SchemaMigrator::upgrade(int from) {
  if (from <= 1) {
    logger_.info(QStringLiteral("升级数据库 v1 → v5：创建全部理财业务表"));
    inStep([&] {
      createAll();
      installProjectionMarkers();
      insertImplicitBaseCurrency(true);
    });
    return;
  }
  // The order is not by number: 10, 9, 8 and 13, 12, 11 go backwards, so step 13 must not count on
  // 12 or 11. A file at 8 runs 10, 9, 13, 12, 11 and then 14 to 30. A new version needs an entry
  // here and a case in runUpgradeStep; without the entry it is passed over in silence.
  static constexpr std::array<int, 28> kOrder = {3,  4,  5,  6,  7,  10, 9,  8,  13, 12, 11, 14, 15, 16,
                                                 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
  for (int to : kOrder) {
    if (from < to) runUpgradeStep(to);
  }
}

// Each case makes one inStep call, so a step is applied whole or not at all, while earlier steps
// of the same upgrade stay committed.
void SchemaMigrator::runUpgradeStep(int to) {
  using namespace schema;
  const auto log = [&](const char* text) { logger_.info(QString::fromUtf8(text)); };
  switch (to) {
    case 3:
      log("升级数据库 v2 → v3：行情字段、同步状态与估值快照");
      inStep([&] {
        for (auto c : {"open", "high", "low", "volume", "adj_close"}) addColumnIfMissing(quoteRecords, c);
        addColumnIfMissing(assetRecords, "preferred_provider");
        // Asked before addColumn, after which the column is there in either case.
        const bool addsQuoteMode = !hasColumn("asset_records", "quote_mode");
        if (addsQuoteMode) addColumn(assetRecords, "quote_mode");
        addColumnIfMissing(assetRecords, "isin");
        // Only where this step brought the column: a rerun keeps what is stored.
        if (addsQuoteMode) {
          // Types outside the list, and rows with a NULL type, keep what the new column's default
          // gave them.
          db_.exec("UPDATE asset_records SET quote_mode = 'market'\n"
                   "WHERE instrument_type IN ('equity', 'etf', 'fund', 'bond', 'crypto', 'fx')\n");
        }
        createTable(quoteSyncStateRecords);
        createIndexIfMissing(indexNamed("quote_sync_state_asset"));
      });
      log("行情同步状态表创建完成");
      return;
    case 4:
      log("升级数据库 → v4：每日账户估值与投影状态");
      inStep([&] {
        createTable(dailyAccountValuationRecords);
        createIndexIfMissing(indexNamed("daily_account_valuation_account_date"));
        createIndexIfMissing(indexNamed("daily_account_valuation_date"));
        createTable(projectionStateRecords);
        db_.exec("DROP TABLE IF EXISTS valuation_snapshot_records");
      });
      log("每日账户估值与投影状态表创建完成，旧估值快照表已移除");
      return;
    case 5:
      log("升级数据库 → v5：期权/持有模式/活动元数据/lots/keyframes");
      inStep([&] {
        if (hasTable("account_records")) addColumnIfMissing(accountRecords, "tracking_mode");
        for (auto c : {"contract_multiplier", "option_type", "strike", "expiry", "underlying_asset_id", "asset_class",
                       "sector", "country"}) {
          addColumnIfMissing(assetRecords, c);
        }
        if (hasTable("activity_records")) {
          for (auto c : {"source_record_id", "source_system", "metadata_json", "is_external", "fx_rate",
                         "activity_type_override", "needs_review"}) {
            addColumnIfMissing(activityRecords, c);
          }
        }
        // A file without accounts or assets goes on without these five tables, so later steps that
        // touch one of them test for it.
        if (hasTable("account_records") && hasTable("asset_records")) {
          createTable(lotRecords);
          createIndexIfMissing(indexNamed("lot_records_account_asset"));
          createTable(lotDisposalRecords);
          createIndexIfMissing(indexNamed("lot_disposal_records_account_asset"));
          createTable(projectionKeyframeRecords);
          createIndexIfMissing(indexNamed("projection_keyframe_account_date"));
          createTable(holdingsSnapshotRecords);
          createIndexIfMissing(indexNamed("holdings_snapshot_account_date"));
          createTable(snapshotPositionRecords);
          createIndexIfMissing(indexNamed("snapshot_position_snapshot"));
        }
        createTable(importRunRecords);
        createIndexIfMissing(indexNamed("import_run_started"));
        createTable(importRunRowRecords);
        createIndexIfMissing(indexNamed("import_run_row_run"));
      });
      log("v5 迁移完成");
      return;
    case 6:
      log("升级数据库 → v6：逐日持仓快照独立表");
      inStep([&] { createTable(projectionSnapshotRecords); });
      log("v6 迁移完成");
      return;
    case 7:
      log("升级数据库 → v7：拆股来源优先级元数据");
      inStep([&] {
        if (hasTable("activity_records")) addColumnIfMissing(activityRecords, "is_user_modified");
      });
      return;
    case 10:
      log("升级数据库 → v10：结构化导入问题表");
      inStep([&] {
        createTable(importIssueRecords);
        createIndexIfMissing(indexNamed("import_issue_run_row"));
      });
      return;
    case 9:
      log("升级数据库 → v9：组合与账户归属");
      inStep([&] {
        createTable(portfolioRecords);
        createIndexIfMissing(indexNamed("portfolio_records_name"));
        if (hasTable("account_records")) addColumnIfMissing(accountRecords, "portfolio_id");
      });
      return;
    case 8:
      log("升级数据库 → v8：行情复权标记与 FX 冲突表");
      inStep([&] {
        if (hasTable("quote_records")) {
          addColumnIfMissing(quoteRecords, "is_adjusted");
          addColumnIfMissing(quoteRecords, "adjustment_note");
        }
        createTable(fxConflictRecords);
        createIndexIfMissing(indexNamed("fx_conflict_asset_day"));
      });
      return;
    case 13:
      log("升级数据库 → v13：导入运行账户与逐行草稿");
      inStep([&] {
        if (hasTable("import_run_records")) addColumnIfMissing(importRunRecords, "account_id");
        if (hasTable("import_run_row_records")) addColumnIfMissing(importRunRowRecords, "draft_json");
      });
      log("v13 迁移完成");
      return;
    case 12:
      log("升级数据库 → v12：账户 meta、资产 provider symbol、导入模板与 FX 审计");
      inStep([&] {
        if (hasTable("account_records")) addColumnIfMissing(accountRecords, "meta_json");
        if (hasTable("asset_records")) addColumnIfMissing(assetRecords, "provider_symbol");
        createTable(importTemplateRecords);
        createIndexIfMissing(indexNamed("import_template_name"));
        createTable(fxConflictResolutionRecords);
        createIndexIfMissing(indexNamed("fx_conflict_resolution_asset_day"));
      });
      log("v12 迁移完成");
      return;
    case 11:
      log("升级数据库 → v11：Decimal 精度修复，清理派生投影与 lots 缓存");
      inStep([&] {
        // The tables stay and only their rows go. projection_state_records is among them, so no
        // marker is left; step 15, which a file below 11 also runs, seeds '@all' again.
        for (auto t : kDerivedCaches) {
          if (hasTable(t)) db_.exec("DELETE FROM " + std::string(t));
        }
      });
      log("v11 派生投影缓存已清空，将在下次启动时重建");
      return;
    case 14:
      log("升级数据库 → v14：持仓快照现金/负债桶与估值负债列");
      inStep([&] {
        createTable(snapshotBalanceRecords);
        createIndexIfMissing(indexNamed("snapshot_balance_snapshot"));
        if (hasTable("daily_account_valuation_records")) {
          addColumnIfMissing(dailyAccountValuationRecords, "liability_balance");
          addColumnIfMissing(dailyAccountValuationRecords, "liability_balance_base");
        }
      });
      log("v14 迁移完成");
      return;
    case 15:
      log("升级数据库 → v15：投影失效 marker 表与 SQLite trigger");
      inStep([&] {
        if (hasTable("projection_state_records")) {
          // An existing table is emptied but not remade, so it can still have an older set of
          // columns; the test before the seed is there for that.
          db_.exec("DELETE FROM projection_state_records");
        } else {
          createTable(projectionStateRecords);
        }
        // The asset update trigger compares is_alternative, which step 16 adds. Without that
        // column the script is left to step 16, which runs it once the column is in place.
        if (allMarkerTablesExist() && hasColumn("asset_records", "is_alternative")) runTriggerScript();
        if (hasColumn("projection_state_records", "dirty_from") && hasColumn("projection_state_records", "version") &&
            hasColumn("projection_state_records", "updated_at")) {
          seedProjectionMarker();
        } else {
          db_.exec("INSERT OR IGNORE INTO projection_state_records (scope) VALUES ('@all')");
        }
      });
      log("v15 marker trigger 安装完成");
      return;
    case 16:
      log("升级数据库 → v16：另类资产标记");
      inStep([&] {
        if (hasTable("asset_records")) addColumnIfMissing(assetRecords, "is_alternative");
        if (allMarkerTablesExist()) runTriggerScript();
      });
      log("v16 迁移完成");
      return;
    case 17:
      log("升级数据库 → v17：另类资产购买信息");
      inStep([&] {
        if (hasTable("asset_records")) {
          for (auto c : {"purchase_price", "purchase_date", "sub_type", "linked_liability_id"}) {
            addColumnIfMissing(assetRecords, c);
          }
        }
        if (allMarkerTablesExist()) runTriggerScript();
      });
      log("v17 迁移完成");
      return;
    case 18:
      log("升级数据库 → v18：活动结算日");
      inStep([&] {
        if (hasTable("activity_records")) addColumnIfMissing(activityRecords, "settlement_date");
      });
      log("v18 迁移完成");
      return;
    case 19:
      log("升级数据库 → v19：资产标识");
      inStep([&] {
        if (hasTable("asset_records")) {
          for (auto c : {"cusip", "figi", "occ_symbol"}) addColumnIfMissing(assetRecords, c);
        }
      });
      log("v19 迁移完成");
      return;
    case 20:
      log("升级数据库 → v20：组合元数据");
      inStep([&] {
        if (hasTable("portfolio_records")) {
          for (auto c : {"description", "color", "sort_order"}) addColumnIfMissing(portfolioRecords, c);
        }
      });
      log("v20 迁移完成");
      return;
    case 21:
      log("升级数据库 → v21：债券元数据");
      inStep([&] {
        if (hasTable("asset_records")) {
          for (auto c : {"coupon_rate", "maturity_date", "face_value"}) addColumnIfMissing(assetRecords, c);
        }
      });
      log("v21 迁移完成");
      return;
    case 22:
      log("升级数据库 → v22：配置分类");
      inStep([&] {
        if (hasTable("asset_records")) {
          for (auto c : {"risk_category", "custom_group"}) addColumnIfMissing(assetRecords, c);
        }
      });
      log("v22 迁移完成");
      return;
    case 23:
      log("升级数据库 → v23：缴款额度");
      inStep([&] {
        if (!hasTable("contribution_limit_records")) {
          createTable(contributionLimitRecords);
          createIndexIfMissing(indexNamed("contribution_limit_account_period"));
        }
      });
      log("v23 迁移完成");
      return;
    case 24:
      log("升级数据库 → v24：同步基础、平台与软删除字段");
      inStep([&] {
        if (!hasTable("platform_records")) {
          createTable(platformRecords);
          createIndexIfMissing(indexNamed("platform_records_name"));
        }
        // Each entry is skipped when its table is missing, since earlier steps make some tables
        // only under a condition. Step 26 tests for deleted_at, so these columns have to come in
        // before it.
        const struct {
          const TableDef* table;
          std::vector<const char*> columns;
        } added[] = {
            {&accountRecords, {"platform_id", "account_number", "provider", "provider_account_id", "deleted_at"}},
            {&assetRecords, {"deleted_at"}},
            {&activityRecords, {"deleted_at"}},
            {&portfolioRecords, {"deleted_at"}},
            {&quoteRecords, {"updated_at", "deleted_at"}},
            {&holdingsSnapshotRecords, {"updated_at", "deleted_at"}},
            {&snapshotPositionRecords, {"updated_at"}},
            {&snapshotBalanceRecords, {"updated_at"}},
            {&contributionLimitRecords, {"deleted_at"}},
        };
        for (const auto& a : added) {
          if (!hasTable(a.table->sqlName)) continue;
          for (const char* c : a.columns) addColumnIfMissing(*a.table, c);
        }
        // A null index means there is none to create with the table. A table already there is
        // skipped together with its index.
        const struct {
          const TableDef* table;
          const char* index;
        } created[] = {
            {&syncStateRecords, nullptr},
            {&syncOutboxRecords, "sync_outbox_status_created"},
            {&syncEntityMetaRecords, nullptr},
            {&syncTombstoneRecords, nullptr},
            {&syncConflictRecords, "sync_conflict_entity"},
            {&syncSnapshotRecords, "sync_snapshot_seq"},
            {&healthIssueIgnoreRecords, "health_issue_ignore_key"},
        };
        for (const auto& c : created) {
          if (hasTable(c.table->sqlName)) continue;
          createTable(*c.table);
          if (c.index) createIndexIfMissing(indexNamed(c.index));
        }
      });
      log("v24 迁移完成");
      return;
    case 25:
      log("升级数据库 → v25：分类体系");
      inStep([&] {
        const struct {
          const TableDef* table;
          const char* index;
        } created[] = {
            {&taxonomyRecords, "taxonomy_records_kind"},
            {&taxonomyCategoryRecords, "taxonomy_category_taxonomy_parent"},
            {&assetTaxonomyAssignmentRecords, "asset_taxonomy_assignment_asset_taxonomy"},
        };
        for (const auto& c : created) {
          if (hasTable(c.table->sqlName)) continue;
          createTable(*c.table);
          createIndexIfMissing(indexNamed(c.index));
        }
      });
      log("v25 迁移完成");
      return;
    case 26:
      log("升级数据库 → v26：账户父表外键改为 restrict");
      inStep([&] {
        // rebuildTable copies every column of the schema's definition, so the columns from steps
        // 18 and 24 are tested first. A column that a step after 26 adds to this table would be in
        // the definition but not yet in the file, and the copy could not read it.
        if (hasTable("activity_records") && hasColumn("activity_records", "deleted_at") &&
            hasColumn("activity_records", "settlement_date") && hasColumn("activity_records", "activity_date")) {
          rebuildTable(activityRecords);
          // The rebuild brings back the indexes the old table had; these calls add the ones it
          // lacked.
          createIndexIfMissing(indexNamed("activity_records_account_date"));
          createIndexIfMissing(indexNamed("activity_records_asset_date"));
        }
        if (hasTable("holdings_snapshot_records") && hasColumn("holdings_snapshot_records", "deleted_at") &&
            hasColumn("holdings_snapshot_records", "updated_at")) {
          rebuildTable(holdingsSnapshotRecords);
          createIndexIfMissing(indexNamed("holdings_snapshot_account_date"));
        }
        if (hasTable("contribution_limit_records") && hasColumn("contribution_limit_records", "deleted_at")) {
          rebuildTable(contributionLimitRecords);
          createIndexIfMissing(indexNamed("contribution_limit_account_period"));
        }
        // The rebuild restores triggers with their stored text; the script then replaces that with
        // the current one.
        if (allMarkerTablesExist()) runTriggerScript();
      });
      log("v26 迁移完成");
      return;
    case 27:
      log("升级数据库 v26 → v27：新增已应用事件去重表");
      inStep([&] { createTable(syncAppliedEventRecords); });
      return;
    case 28:
      log("升级数据库 v27 → v28：新增组件目标表");
      inStep([&] {
        if (!hasTable("widget_target_records")) createTable(widgetTargetRecords);
        createIndexIfMissing(indexNamed("widget_target_logical_subject_key"));
      });
      return;
    case 29:
      log("升级数据库 v28 → v29：组件目标改为 logicalId + subjectKey + targetKey");
      inStep([&] {
        // Runs only while target_type is there. The rename removes that name, so a second run
        // skips the block, and the savepoint keeps the rename and the added columns together.
        if (hasTable("widget_target_records") && hasColumn("widget_target_records", "target_type")) {
          db_.exec("ALTER TABLE widget_target_records RENAME COLUMN target_type TO target_key");
          if (!hasColumn("widget_target_records", "subject_key")) {
            // SQLite adds a NOT NULL column only with a default other than NULL, which the
            // existing rows then take.
            db_.exec("ALTER TABLE widget_target_records ADD COLUMN subject_key TEXT NOT NULL DEFAULT ''");
          }
          if (!hasColumn("widget_target_records", "value_kind")) {
            db_.exec("ALTER TABLE widget_target_records ADD COLUMN value_kind TEXT");
          }
          db_.exec("DROP INDEX IF EXISTS widget_target_logical");
        }
        createIndexIfMissing(indexNamed("widget_target_logical_subject_key"));
      });
      return;
    case 30:
      log("升级数据库 v29 → v30：保留旧用户的隐式 CNY 基准币种");
      inStep([&] {
        // A stored currency is kept, whatever it is. When the row is missing and the triggers are
        // installed, the insert also marks '@all' as dirty from 0.
        if (hasTable("app_kv") &&
            !db_.queryValue("SELECT value FROM app_kv WHERE key = 'finance.base_currency'").has_value()) {
          insertImplicitBaseCurrency(false);
        }
      });
      return;
    // Reached when kOrder names a version that has no case; the throw leaves the old version
    // number in the file.
    default: throw std::logic_error("no upgrade step to version " + std::to_string(to));
  }
}

}  // namespace cindral::db
