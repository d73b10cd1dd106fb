#include "features/sync/data/apply/sync_row_writer.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/database/app_database.h"
#include "core/database/column_default.h"
#include "core/database/daos/app_kv_dao.h"
#include "core/database/schema.h"
#include "core/database/table.h"
#include "core/database/tables/snapshot_balance_records.h"
#include "core/database/tables/snapshot_position_records.h"

namespace cindral::sync {

namespace {

using Json = nlohmann::ordered_json;
using db::BoundValue;
using db::ColumnMap;
using db::TableDef;

// The value of a key as text: texts as they stand, other values as JSON.
std::optional<std::string> valueText(const Json* v) {
  if (!v || v->is_null()) return std::nullopt;
  if (v->is_string()) return v->get<std::string>();
  return v->dump();
}

std::optional<db::UnixTime> parseTime(const std::string& text) {
  const QString s = QString::fromStdString(text).trimmed();
  if (s.isEmpty()) return std::nullopt;
  QDateTime t = QDateTime::fromString(s, Qt::ISODateWithMs);
  if (!t.isValid()) t = QDateTime::fromString(s, Qt::ISODate);
  if (!t.isValid()) return std::nullopt;
  // A text without a zone designator reads as local time.
  return db::UnixTime::fromMilliseconds(t.toUTC().toMSecsSinceEpoch());
}

std::int64_t integerDefault(const db::ColumnDef& col) {
  bool ok = false;
  const qlonglong n = QString::fromStdString(db::constantDefault(col)).toLongLong(&ok);
  return ok ? n : 0;
}

// A column's value from a peer's payload, read leniently by the column's
// kind, nullability and default, so that what older or other peers send
// keeps landing as it always has:
// - text: as it stands (other JSON values as their JSON text); missing, null
//   or empty gives the default, else NULL for a nullable column; a required
//   text without a default keeps "" and reads "" when missing;
// - decimal: canonical when readable; else the default, NULL, or 0;
// - time: an ISO instant (zone-less reads as local); else NULL, or the
//   epoch for a required one;
// - flag: a boolean or a number (not 0); else the default, else NULL;
// - integer: an integer or its text; else the default, else 0.
BoundValue readValue(const Json& payload, const db::ColumnDef& col) {
  const auto it = payload.find(std::string(col.fieldName));
  const Json* v = it == payload.end() ? nullptr : &*it;
  const auto fallback = [&](BoundValue otherwise) {
    if (col.hasDefault()) return BoundValue::ofText(db::constantDefault(col));
    return col.nullable ? BoundValue::null() : std::move(otherwise);
  };
  switch (col.kind) {
    case db::ColumnKind::Text: {
      std::optional<std::string> t = valueText(v);
      if (t && (!t->empty() || (!col.nullable && !col.hasDefault()))) return BoundValue::ofText(std::move(*t));
      return fallback(BoundValue::ofText(std::string()));
    }
    case db::ColumnKind::Decimal: {
      if (std::optional<std::string> t = valueText(v)) {
        if (auto d = Decimal::tryParse(*t)) return BoundValue::ofText(d->toString());
      }
      return fallback(BoundValue::ofText("0"));
    }
    case db::ColumnKind::DateTime: {
      std::optional<db::UnixTime> t;
      if (std::optional<std::string> s = valueText(v)) t = parseTime(*s);
      if (t) return BoundValue::ofInteger(t->seconds());
      if (col.hasDefault()) return BoundValue::ofInteger(integerDefault(col));
      return col.nullable ? BoundValue::null() : BoundValue::ofInteger(0);
    }
    case db::ColumnKind::Boolean: {
      if (v && v->is_boolean()) return BoundValue::ofInteger(v->get<bool>() ? 1 : 0);
      if (v && v->is_number()) return BoundValue::ofInteger(v->get<double>() != 0 ? 1 : 0);
      if (col.hasDefault()) return BoundValue::ofInteger(integerDefault(col));
      return BoundValue::null();
    }
    case db::ColumnKind::Integer: {
      if (v && v->is_number_integer()) return BoundValue::ofInteger(v->get<std::int64_t>());
      if (std::optional<std::string> t = valueText(v)) {
        bool ok = false;
        const qlonglong n = QString::fromStdString(*t).toLongLong(&ok);
        if (ok) return BoundValue::ofInteger(n);
      }
      return BoundValue::ofInteger(integerDefault(col));
    }
  }
  return BoundValue::null();
}

// The table of each synced kind: its payload is the whole row under the
// fields' names (positions and balances apart, under the snapshot's).
const TableDef& tableOf(SyncEntity entity) {
  namespace schema = db::schema;
  switch (entity) {
    case SyncEntity::platform: return schema::platformRecords;
    case SyncEntity::account: return schema::accountRecords;
    case SyncEntity::asset: return schema::assetRecords;
    case SyncEntity::portfolio: return schema::portfolioRecords;
    case SyncEntity::activity: return schema::activityRecords;
    case SyncEntity::holdingsSnapshot: return schema::holdingsSnapshotRecords;
    case SyncEntity::manualQuote: return schema::quoteRecords;
    case SyncEntity::contributionLimit: return schema::contributionLimitRecords;
    case SyncEntity::taxonomy: return schema::taxonomyRecords;
    case SyncEntity::taxonomyCategory: return schema::taxonomyCategoryRecords;
    case SyncEntity::assetTaxonomyAssignment: return schema::assetTaxonomyAssignmentRecords;
    case SyncEntity::widgetTarget: return schema::widgetTargetRecords;
    case SyncEntity::appPreference: break;
  }
  throw std::logic_error("no row table for this entity kind");
}

// Every column of the table from the payload, in column order; a child row
// takes its parent's column from the parent instead.
struct ParentColumn {
  std::size_t column;
  const std::string& id;
};

ColumnMap rowOf(const TableDef& table, const Json& payload, std::optional<ParentColumn> parent = std::nullopt) {
  ColumnMap map;
  map.reserve(table.columns.size());
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const auto column = static_cast<std::uint16_t>(i);
    if (parent && parent->column == i) {
      map.push_back({column, BoundValue::ofText(parent->id)});
    } else {
      map.push_back({column, readValue(payload, table.columns[i])});
    }
  }
  return map;
}

std::string describe(const TableDef& table, const ColumnMap& map) {
  // Names and sizes only: the refusal names the table, never the values.
  std::string out(table.rowName);
  out += "(";
  bool first = true;
  for (const auto& c : map) {
    if (!first) out += ", ";
    first = false;
    out += table.columns[c.column].fieldName;
    out += c.value.isNull() ? ": null" : ": <" + std::to_string(c.value.text.size()) + ">";
  }
  return out + ")";
}

void run(db::DatabaseSession& s, const db::SqlStatement& statement, std::string_view table) {
  s.execute(statement.sql, statement.args);
  s.markWritten(table);
}

void writeRow(db::DatabaseSession& s, const TableDef& table, const Json& payload) {
  ColumnMap map = rowOf(table, payload);
  run(s, db::buildInsertOrUpdate(table, map, [&] { return describe(table, map); }), table.sqlName);
}

void insertChildren(db::DatabaseSession& s, const TableDef& table, std::size_t parentColumn, const Json& payload,
                    const char* key, const std::string& parentId) {
  const auto it = payload.find(key);
  if (it == payload.end() || !it->is_array()) return;
  for (const Json& item : *it) {
    if (!item.is_object()) continue;
    ColumnMap map = rowOf(table, item, ParentColumn{parentColumn, parentId});
    run(s, db::buildInsert(table, map, db::InsertMode::Insert, [&] { return describe(table, map); }), table.sqlName);
  }
}

std::string requiredText(const Json& payload, const char* key) {
  return valueText(payload.contains(key) ? &payload[key] : nullptr).value_or(std::string());
}

}  // namespace

std::string_view entityTableName(SyncEntity entity) {
  if (entity == SyncEntity::appPreference) return db::schema::appKv.sqlName;
  return tableOf(entity).sqlName;
}

void upsertEntityRow(db::AppDatabase& database, db::DatabaseSession& s, SyncEntity entity,
                     const std::string& payload) {
  const Json json = Json::parse(payload, nullptr, false);
  if (!json.is_object()) throw SyncPayloadFormatError();
  if (entity == SyncEntity::appPreference) {
    db::appKvDao(database).write(s, QString::fromStdString(requiredText(json, "key")),
                                 QString::fromStdString(requiredText(json, "value")));
    return;
  }
  writeRow(s, tableOf(entity), json);
  if (entity != SyncEntity::holdingsSnapshot) return;

  const std::string parentId = requiredText(json, "id");
  const db::SqlValue args[] = {parentId};
  s.execute("DELETE FROM snapshot_position_records WHERE snapshot_id = ?", args, {"snapshot_position_records"});
  s.execute("DELETE FROM snapshot_balance_records WHERE snapshot_id = ?", args, {"snapshot_balance_records"});
  insertChildren(s, db::schema::snapshotPositionRecords, db::SnapshotPositionRecordsColumns::snapshotId, json,
                 "positions", parentId);
  insertChildren(s, db::schema::snapshotBalanceRecords, db::SnapshotBalanceRecordsColumns::snapshotId, json,
                 "balances", parentId);
}

void softDeleteEntityRow(db::AppDatabase& database, db::DatabaseSession& s, SyncEntity entity,
                         const std::string& entityId, db::UnixTime now) {
  if (entity == SyncEntity::appPreference) {
    db::appKvDao(database).deleteByKey(s, QString::fromStdString(entityId));
    return;
  }
  const TableDef& table = tableOf(entity);
  const db::SqlValue args[] = {now.seconds(), now.seconds(), entityId};
  const std::string sql = "UPDATE " + db::quoteIdentifier(table.sqlName) +
                          " SET updated_at = ?, deleted_at = ? WHERE id = ?";
  s.execute(sql, args);
  s.markWritten(table.sqlName);
  if (entity != SyncEntity::account) return;
  for (const TableDef* child : {&db::schema::activityRecords, &db::schema::holdingsSnapshotRecords,
                                &db::schema::contributionLimitRecords}) {
    const std::string cascade = "UPDATE " + db::quoteIdentifier(child->sqlName) +
                                " SET updated_at = ?, deleted_at = ? WHERE account_id = ? AND deleted_at IS NULL";
    s.execute(cascade, args);
    s.markWritten(child->sqlName);
  }
}

}  // namespace cindral::sync
