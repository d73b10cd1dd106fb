#include "features/sync/data/apply/sync_row_writer.h"

#include <QDateTime>
#include <QString>

#include <algorithm>
#include <span>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/database/app_database.h"
#include "core/database/daos/app_kv_dao.h"
#include "core/database/schema.h"
#include "core/database/table.h"

namespace cindral::sync {

namespace {

using Json = nlohmann::ordered_json;
using db::BoundValue;
using db::ColumnMap;
using db::TableDef;

enum class Read {
  requiredText,  // "" when missing or null
  optionalText,  // NULL when missing, null or empty
  textDefault,   // the optional reading, else the default
  decimal,       // NULL when missing or unreadable, or the default when one is given
  requiredTime,  // 1970-01-01T00:00:00Z when missing or unreadable
  optionalTime,  // NULL when missing or unreadable
  flag,          // boolean, or a number (not 0); else the default ("" for NULL)
  sortOrder,     // an integer, or its text parsed; else 0
};

struct Column {
  const char* key;     // the payload key
  const char* column;  // the column it writes
  Read read;
  const char* fallback = nullptr;  // default text, decimal or "true"/"false"
};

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

BoundValue readValue(const Json& payload, const Column& c) {
  const auto it = payload.find(c.key);
  const Json* v = it == payload.end() ? nullptr : &*it;
  const auto text = [&] { return valueText(v); };
  switch (c.read) {
    case Read::requiredText:
      return BoundValue::ofText(text().value_or(std::string()));
    case Read::optionalText:
    case Read::textDefault: {
      std::optional<std::string> t = text();
      if (t && !t->empty()) return BoundValue::ofText(std::move(*t));
      return c.read == Read::textDefault ? BoundValue::ofText(c.fallback) : BoundValue::null();
    }
    case Read::decimal: {
      if (std::optional<std::string> t = text()) {
        if (auto d = Decimal::tryParse(*t)) return BoundValue::ofText(d->toString());
      }
      return c.fallback ? BoundValue::ofText(c.fallback) : BoundValue::null();
    }
    case Read::requiredTime:
    case Read::optionalTime: {
      std::optional<db::UnixTime> t;
      if (std::optional<std::string> s = text()) t = parseTime(*s);
      if (t) return BoundValue::ofInteger(t->seconds());
      return c.read == Read::requiredTime ? BoundValue::ofInteger(0) : BoundValue::null();
    }
    case Read::flag: {
      if (v && v->is_boolean()) return BoundValue::ofInteger(v->get<bool>() ? 1 : 0);
      if (v && v->is_number()) return BoundValue::ofInteger(v->get<double>() != 0 ? 1 : 0);
      const std::string_view fallback = c.fallback ? c.fallback : "";
      if (fallback.empty()) return BoundValue::null();
      return BoundValue::ofInteger(fallback == "true" ? 1 : 0);
    }
    case Read::sortOrder: {
      if (v && v->is_number_integer()) return BoundValue::ofInteger(v->get<std::int64_t>());
      if (std::optional<std::string> t = text()) {
        bool ok = false;
        const qlonglong n = QString::fromStdString(*t).toLongLong(&ok);
        if (ok) return BoundValue::ofInteger(n);
      }
      return BoundValue::ofInteger(0);
    }
  }
  return BoundValue::null();
}

// clang-format off
const Column kPlatform[] = {
    {"id", "id", Read::requiredText}, {"name", "name", Read::requiredText},
    {"website", "website", Read::optionalText}, {"logoKey", "logo_key", Read::optionalText},
    {"provider", "provider", Read::optionalText}, {"kind", "kind", Read::textDefault, "broker"},
    {"createdAt", "created_at", Read::requiredTime}, {"updatedAt", "updated_at", Read::requiredTime},
    {"deletedAt", "deleted_at", Read::optionalTime}, {"isActive", "is_active", Read::flag, "true"},
    {"sortOrder", "sort_order", Read::sortOrder},
};
const Column kAccount[] = {
    {"id", "id", Read::requiredText}, {"name", "name", Read::requiredText}, {"type", "type", Read::requiredText},
    {"currency", "currency", Read::requiredText},
    {"groupName", "group_name", Read::optionalText}, {"portfolioId", "portfolio_id", Read::optionalText},
    {"platformId", "platform_id", Read::optionalText}, {"accountNumber", "account_number", Read::optionalText},
    {"provider", "provider", Read::optionalText}, {"providerAccountId", "provider_account_id", Read::optionalText},
    {"metaJson", "meta_json", Read::optionalText},
    {"costBasisMethod", "cost_basis_method", Read::textDefault, "fifo"},
    {"trackingMode", "tracking_mode", Read::textDefault, "transactions"},
    {"createdAt", "created_at", Read::requiredTime}, {"updatedAt", "updated_at", Read::requiredTime},
    {"deletedAt", "deleted_at", Read::optionalTime},
    {"isDefault", "is_default", Read::flag, "false"}, {"isActive", "is_active", Read::flag, "true"},
    {"isArchived", "is_archived", Read::flag, "false"},
};
const Column kAsset[] = {
    {"id", "id", Read::requiredText}, {"symbol", "symbol", Read::requiredText}, {"name", "name", Read::requiredText},
    {"quoteCurrency", "quote_currency", Read::requiredText},
    {"exchangeMic", "exchange_mic", Read::optionalText}, {"preferredProvider", "preferred_provider", Read::optionalText},
    {"providerSymbol", "provider_symbol", Read::optionalText}, {"isin", "isin", Read::optionalText},
    {"cusip", "cusip", Read::optionalText}, {"figi", "figi", Read::optionalText},
    {"occSymbol", "occ_symbol", Read::optionalText}, {"optionType", "option_type", Read::optionalText},
    {"underlyingAssetId", "underlying_asset_id", Read::optionalText}, {"assetClass", "asset_class", Read::optionalText},
    {"subType", "sub_type", Read::optionalText}, {"linkedLiabilityId", "linked_liability_id", Read::optionalText},
    {"sector", "sector", Read::optionalText}, {"country", "country", Read::optionalText},
    {"riskCategory", "risk_category", Read::optionalText}, {"customGroup", "custom_group", Read::optionalText},
    {"kind", "kind", Read::textDefault, "investment"}, {"instrumentType", "instrument_type", Read::textDefault, "equity"},
    {"quoteMode", "quote_mode", Read::textDefault, "manual"},
    {"couponRate", "coupon_rate", Read::decimal}, {"faceValue", "face_value", Read::decimal},
    {"contractMultiplier", "contract_multiplier", Read::decimal, "1"}, {"strike", "strike", Read::decimal},
    {"purchasePrice", "purchase_price", Read::decimal},
    {"createdAt", "created_at", Read::requiredTime}, {"updatedAt", "updated_at", Read::requiredTime},
    {"maturityDate", "maturity_date", Read::optionalTime}, {"expiry", "expiry", Read::optionalTime},
    {"purchaseDate", "purchase_date", Read::optionalTime}, {"deletedAt", "deleted_at", Read::optionalTime},
    {"isAlternative", "is_alternative", Read::flag, "false"}, {"isActive", "is_active", Read::flag, "true"},
};
const Column kPortfolio[] = {
    {"id", "id", Read::requiredText}, {"name", "name", Read::requiredText},
    {"description", "description", Read::optionalText}, {"color", "color", Read::optionalText},
    {"createdAt", "created_at", Read::requiredTime}, {"updatedAt", "updated_at", Read::requiredTime},
    {"deletedAt", "deleted_at", Read::optionalTime},
    {"isDefault", "is_default", Read::flag, "false"}, {"sortOrder", "sort_order", Read::sortOrder},
};
const Column kActivity[] = {
    {"id", "id", Read::requiredText}, {"accountId", "account_id", Read::requiredText},
    {"type", "type", Read::requiredText}, {"currency", "currency", Read::requiredText},
    {"assetId", "asset_id", Read::optionalText}, {"subtype", "subtype", Read::optionalText},
    {"notes", "notes", Read::optionalText}, {"sourceGroupId", "source_group_id", Read::optionalText},
    {"idempotencyKey", "idempotency_key", Read::optionalText}, {"sourceRecordId", "source_record_id", Read::optionalText},
    {"sourceSystem", "source_system", Read::optionalText}, {"metadataJson", "metadata_json", Read::optionalText},
    {"activityTypeOverride", "activity_type_override", Read::optionalText},
    {"status", "status", Read::textDefault, "posted"},
    {"quantity", "quantity", Read::decimal}, {"unitPrice", "unit_price", Read::decimal},
    {"amount", "amount", Read::decimal}, {"fee", "fee", Read::decimal}, {"tax", "tax", Read::decimal},
    {"splitRatio", "split_ratio", Read::decimal}, {"fxRate", "fx_rate", Read::decimal},
    {"activityDate", "activity_date", Read::requiredTime}, {"createdAt", "created_at", Read::requiredTime},
    {"updatedAt", "updated_at", Read::requiredTime},
    {"settlementDate", "settlement_date", Read::optionalTime}, {"deletedAt", "deleted_at", Read::optionalTime},
    {"isExternal", "is_external", Read::flag}, {"needsReview", "needs_review", Read::flag, "false"},
    {"isUserModified", "is_user_modified", Read::flag, "false"},
};
const Column kHoldingsSnapshot[] = {
    {"id", "id", Read::requiredText}, {"accountId", "account_id", Read::requiredText},
    {"source", "source", Read::textDefault, "manual"},
    {"snapshotDate", "snapshot_date", Read::requiredTime}, {"createdAt", "created_at", Read::requiredTime},
    {"updatedAt", "updated_at", Read::optionalTime}, {"deletedAt", "deleted_at", Read::optionalTime},
};
const Column kSnapshotPosition[] = {
    {"id", "id", Read::requiredText}, {"assetId", "asset_id", Read::requiredText},
    {"currency", "currency", Read::requiredText}, {"quantity", "quantity", Read::decimal, "0"},
    {"price", "price", Read::decimal}, {"marketValue", "market_value", Read::decimal},
    {"costBasis", "cost_basis", Read::decimal}, {"updatedAt", "updated_at", Read::optionalTime},
};
const Column kSnapshotBalance[] = {
    {"id", "id", Read::requiredText}, {"kind", "kind", Read::requiredText},
    {"currency", "currency", Read::requiredText}, {"amount", "amount", Read::decimal, "0"},
    {"label", "label", Read::optionalText}, {"updatedAt", "updated_at", Read::optionalTime},
};
const Column kManualQuote[] = {
    {"id", "id", Read::requiredText}, {"assetId", "asset_id", Read::requiredText},
    {"currency", "currency", Read::requiredText}, {"adjustmentNote", "adjustment_note", Read::optionalText},
    {"source", "source", Read::textDefault, "manual"},
    {"close", "close", Read::decimal, "0"}, {"open", "open", Read::decimal}, {"high", "high", Read::decimal},
    {"low", "low", Read::decimal}, {"volume", "volume", Read::decimal}, {"adjClose", "adj_close", Read::decimal},
    {"day", "day", Read::requiredTime}, {"createdAt", "created_at", Read::requiredTime},
    {"updatedAt", "updated_at", Read::optionalTime}, {"deletedAt", "deleted_at", Read::optionalTime},
    {"isAdjusted", "is_adjusted", Read::flag, "false"},
};
const Column kContributionLimit[] = {
    {"id", "id", Read::requiredText}, {"accountId", "account_id", Read::requiredText},
    {"name", "name", Read::requiredText}, {"currency", "currency", Read::requiredText},
    {"notes", "notes", Read::optionalText}, {"limitAmount", "limit_amount", Read::decimal, "0"},
    {"periodStart", "period_start", Read::requiredTime}, {"periodEnd", "period_end", Read::requiredTime},
    {"createdAt", "created_at", Read::requiredTime}, {"updatedAt", "updated_at", Read::requiredTime},
    {"deletedAt", "deleted_at", Read::optionalTime},
};
const Column kTaxonomy[] = {
    {"id", "id", Read::requiredText}, {"name", "name", Read::requiredText}, {"kind", "kind", Read::requiredText},
    {"scope", "scope", Read::optionalText},
    {"createdAt", "created_at", Read::requiredTime}, {"updatedAt", "updated_at", Read::requiredTime},
    {"deletedAt", "deleted_at", Read::optionalTime},
    {"isSystem", "is_system", Read::flag, "false"}, {"sortOrder", "sort_order", Read::sortOrder},
};
const Column kTaxonomyCategory[] = {
    {"id", "id", Read::requiredText}, {"taxonomyId", "taxonomy_id", Read::requiredText},
    {"name", "name", Read::requiredText},
    {"parentId", "parent_id", Read::optionalText}, {"color", "color", Read::optionalText},
    {"metadataJson", "metadata_json", Read::optionalText},
    {"createdAt", "created_at", Read::requiredTime}, {"updatedAt", "updated_at", Read::requiredTime},
    {"deletedAt", "deleted_at", Read::optionalTime},
    {"isResidual", "is_residual", Read::flag, "false"}, {"sortOrder", "sort_order", Read::sortOrder},
};
const Column kAssetTaxonomyAssignment[] = {
    {"id", "id", Read::requiredText}, {"assetId", "asset_id", Read::requiredText},
    {"taxonomyId", "taxonomy_id", Read::requiredText}, {"categoryId", "category_id", Read::requiredText},
    {"confidence", "confidence", Read::optionalText}, {"source", "source", Read::textDefault, "manual"},
    {"createdAt", "created_at", Read::requiredTime}, {"updatedAt", "updated_at", Read::requiredTime},
    {"deletedAt", "deleted_at", Read::optionalTime},
};
const Column kWidgetTarget[] = {
    {"id", "id", Read::requiredText}, {"logicalId", "logical_id", Read::requiredText},
    {"targetKey", "target_key", Read::requiredText},
    {"currency", "currency", Read::optionalText}, {"valueKind", "value_kind", Read::optionalText},
    {"subjectKey", "subject_key", Read::textDefault, ""}, {"targetValue", "target_value", Read::decimal, "0"},
    {"createdAt", "created_at", Read::requiredTime}, {"updatedAt", "updated_at", Read::requiredTime},
    {"deletedAt", "deleted_at", Read::optionalTime},
};
// clang-format on

struct TableSpec {
  const TableDef* table;
  std::span<const Column> columns;
};

TableSpec specOf(SyncEntity entity) {
  namespace schema = db::schema;
  switch (entity) {
    case SyncEntity::platform: return {&schema::platformRecords, kPlatform};
    case SyncEntity::account: return {&schema::accountRecords, kAccount};
    case SyncEntity::asset: return {&schema::assetRecords, kAsset};
    case SyncEntity::portfolio: return {&schema::portfolioRecords, kPortfolio};
    case SyncEntity::activity: return {&schema::activityRecords, kActivity};
    case SyncEntity::holdingsSnapshot: return {&schema::holdingsSnapshotRecords, kHoldingsSnapshot};
    case SyncEntity::manualQuote: return {&schema::quoteRecords, kManualQuote};
    case SyncEntity::contributionLimit: return {&schema::contributionLimitRecords, kContributionLimit};
    case SyncEntity::taxonomy: return {&schema::taxonomyRecords, kTaxonomy};
    case SyncEntity::taxonomyCategory: return {&schema::taxonomyCategoryRecords, kTaxonomyCategory};
    case SyncEntity::assetTaxonomyAssignment:
      return {&schema::assetTaxonomyAssignmentRecords, kAssetTaxonomyAssignment};
    case SyncEntity::widgetTarget: return {&schema::widgetTargetRecords, kWidgetTarget};
    case SyncEntity::appPreference: break;
  }
  throw std::logic_error("no row table for this entity kind");
}

std::uint16_t columnIndex(const TableDef& table, const char* column) {
  const int index = table.columnIndex(column);
  if (index < 0) throw std::logic_error(std::string("unknown column ") + column + " of " + std::string(table.sqlName));
  return static_cast<std::uint16_t>(index);
}

ColumnMap rowOf(const TableDef& table, std::span<const Column> columns, const Json& payload) {
  ColumnMap map;
  map.reserve(columns.size() + 1);
  for (const Column& c : columns) map.push_back({columnIndex(table, c.column), readValue(payload, c)});
  std::sort(map.begin(), map.end(), [](const db::BoundColumn& a, const db::BoundColumn& b) { return a.column < b.column; });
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

void writeRow(db::DatabaseSession& s, const TableDef& table, std::span<const Column> columns, const Json& payload) {
  ColumnMap map = rowOf(table, columns, payload);
  run(s, db::buildInsertOrUpdate(table, map, [&] { return describe(table, map); }), table.sqlName);
}

void insertChildren(db::DatabaseSession& s, const TableDef& table, std::span<const Column> columns,
                    const Json& payload, const char* key, const std::string& parentId) {
  const auto it = payload.find(key);
  if (it == payload.end() || !it->is_array()) return;
  const std::uint16_t parentColumn = columnIndex(table, "snapshot_id");
  for (const Json& item : *it) {
    if (!item.is_object()) continue;
    ColumnMap map = rowOf(table, columns, item);
    map.push_back({parentColumn, BoundValue::ofText(parentId)});
    std::sort(map.begin(), map.end(),
              [](const db::BoundColumn& a, const db::BoundColumn& b) { return a.column < b.column; });
    run(s, db::buildInsert(table, map, db::InsertMode::Insert, [&] { return describe(table, map); }), table.sqlName);
  }
}

std::string requiredText(const Json& payload, const char* key) {
  return valueText(payload.contains(key) ? &payload[key] : nullptr).value_or(std::string());
}

}  // namespace

std::string_view entityTableName(SyncEntity entity) {
  if (entity == SyncEntity::appPreference) return db::schema::appKv.sqlName;
  return specOf(entity).table->sqlName;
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
  const TableSpec spec = specOf(entity);
  writeRow(s, *spec.table, spec.columns, json);
  if (entity != SyncEntity::holdingsSnapshot) return;

  const std::string parentId = requiredText(json, "id");
  const db::SqlValue args[] = {parentId};
  s.execute("DELETE FROM snapshot_position_records WHERE snapshot_id = ?", args, {"snapshot_position_records"});
  s.execute("DELETE FROM snapshot_balance_records WHERE snapshot_id = ?", args, {"snapshot_balance_records"});
  insertChildren(s, db::schema::snapshotPositionRecords, kSnapshotPosition, json, "positions", parentId);
  insertChildren(s, db::schema::snapshotBalanceRecords, kSnapshotBalance, json, "balances", parentId);
}

void softDeleteEntityRow(db::AppDatabase& database, db::DatabaseSession& s, SyncEntity entity,
                         const std::string& entityId, db::UnixTime now) {
  if (entity == SyncEntity::appPreference) {
    db::appKvDao(database).deleteByKey(s, QString::fromStdString(entityId));
    return;
  }
  const TableDef& table = *specOf(entity).table;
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
