#pragma once
// The row writes of remote changes: each synced table's columns, as the
// schema describes them, read from the payload under their field names by
// rules that follow from each column's kind, nullability and default. Only
// those keys are read and every value is a bound parameter; a payload key
// never reaches the SQL text, and unknown keys are ignored.
//
// All of it runs on the worker inside the caller's transaction.

#include <string>

#include "core/database/unix_time.h"
#include "core/sync_domain/sync_entity.h"

namespace cindral::db {
class AppDatabase;
class DatabaseSession;
}  // namespace cindral::db

namespace cindral::sync {

// A payload that is not a JSON object.
class SyncPayloadFormatError : public std::runtime_error {
 public:
  SyncPayloadFormatError() : std::runtime_error("sync payload must be a JSON object") {}
};

// Insert-or-update of the whole row from the payload (the snapshot's
// positions and balances replaced; a preference through the settings DAO).
// Throws SyncPayloadFormatError, InvalidDataError for a value the table
// refuses, SqliteError for the database's own refusals.
void upsertEntityRow(db::AppDatabase& database, db::DatabaseSession& s, SyncEntity entity,
                     const std::string& payload);

// Marks the row deleted at `now` (an account with its live activities,
// holdings snapshots and contribution limits); a preference row is removed.
void softDeleteEntityRow(db::AppDatabase& database, db::DatabaseSession& s, SyncEntity entity,
                         const std::string& entityId, db::UnixTime now);

// The SQL table an entity kind lives in ("app_kv" for preferences).
std::string_view entityTableName(SyncEntity entity);

}  // namespace cindral::sync
