#pragma once
// Schema creation, upgrade to version 30 and the open hook, run on the
// database's connection while it opens. Synchronous: the database object
// calls it on its worker.

#include <functional>
#include <string_view>

#include "core/logging/app_logger.h"

namespace cindral::db {

class SqliteConnection;
struct TableDef;
struct IndexDef;

class SchemaMigrator {
 public:
  static constexpr int kSchemaVersion = 30;

  SchemaMigrator(SqliteConnection& db, const AppLogger& logger) : db_(db), logger_(logger) {}

  // Reads user_version and runs creation (0), the upgrade (1 to 29) or
  // nothing (30), then the open hook; writes user_version 30 last. A file of
  // a newer schema (31 and up) is opened unchanged, with a warning, and keeps
  // its version: lowering it would make the newer build redo its own steps.
  void openDatabase();

  // The three hooks.
  void create();
  void upgrade(int from);
  void onOpen();
  // Part of the open hook: indexes added without a version step.
  void ensureLateIndexes();
  // Part of the open hook: trigger texts changed without a version step.
  void ensureCurrentTriggers();

  // Guards.
  bool hasTable(std::string_view table);
  bool hasColumn(std::string_view table, std::string_view column);
  bool hasIndex(std::string_view index);

  // Operations.
  void createAll();
  void createTable(const TableDef& table);
  void createIndex(const IndexDef& index);
  void createIndexIfMissing(const IndexDef& index);
  void addColumn(const TableDef& table, std::string_view column);
  void addColumnIfMissing(const TableDef& table, std::string_view column);
  // Brings an existing table to its current definition, keeping its rows,
  // indexes and triggers.
  void rebuildTable(const TableDef& table);
  bool allMarkerTablesExist();
  void runTriggerScript();
  void seedProjectionMarker();
  void installProjectionMarkers();

 private:
  // Runs one step inside a savepoint, so that a step stopped half-way leaves
  // nothing of itself behind. Foreign-key enforcement is switched off
  // outside the savepoint (it cannot change inside one) and restored after.
  void inStep(const std::function<void()>& step);
  void runUpgradeStep(int to);
  void insertImplicitBaseCurrency(bool keepExisting);

  SqliteConnection& db_;
  const AppLogger& logger_;
};

}  // namespace cindral::db
