#include "features/export/data/json_export_service.h"

#include <unordered_map>
#include <unordered_set>

#include "core/database/app_database.h"
#include "core/database/daos/app_kv_dao.h"
#include "core/database/tables/account_records.h"
#include "core/database/tables/activity_records.h"
#include "core/database/tables/app_kv.h"
#include "core/database/tables/asset_records.h"
#include "core/database/tables/asset_taxonomy_assignment_records.h"
#include "core/database/tables/holdings_snapshot_records.h"
#include "core/database/tables/import_template_records.h"
#include "core/database/tables/platform_records.h"
#include "core/database/tables/portfolio_records.h"
#include "core/database/tables/quote_records.h"
#include "core/database/tables/snapshot_balance_records.h"
#include "core/database/tables/snapshot_position_records.h"
#include "core/database/tables/taxonomy_category_records.h"
#include "core/database/tables/taxonomy_records.h"
#include "core/preferences/preferences_service.h"

namespace cindral::exporting {

namespace {

using db::UnixTime;

Json text(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
Json dec(const Decimal& v) { return Json(v.toString()); }
Json dec(const std::optional<Decimal>& v) { return v ? Json(v->toString()) : Json(nullptr); }
Json instant(UnixTime t) { return Json(exportInstantText(t)); }
Json instant(const std::optional<UnixTime>& t) { return t ? instant(*t) : Json(nullptr); }
Json flag(const std::optional<bool>& v) { return v ? Json(*v) : Json(nullptr); }

Json platformJson(const db::PlatformRecord& r) {
  Json j = Json::object();
  j["id"] = r.id;
  j["name"] = r.name;
  j["kind"] = r.kind;
  j["website"] = text(r.website);
  j["logoKey"] = text(r.logoKey);
  j["provider"] = text(r.provider);
  j["sortOrder"] = r.sortOrder;
  j["isActive"] = r.isActive;
  j["createdAt"] = instant(r.createdAt);
  j["updatedAt"] = instant(r.updatedAt);
  j["deletedAt"] = instant(r.deletedAt);
  return j;
}

Json portfolioJson(const db::PortfolioRecord& r) {
  Json j = Json::object();
  j["id"] = r.id;
  j["name"] = r.name;
  j["isDefault"] = r.isDefault;
  j["createdAt"] = instant(r.createdAt);
  j["updatedAt"] = instant(r.updatedAt);
  return j;
}

Json accountJson(const db::AccountRecord& r) {
  Json j = Json::object();
  j["id"] = r.id;
  j["name"] = r.name;
  j["type"] = r.type;
  j["groupName"] = text(r.groupName);
  j["portfolioId"] = text(r.portfolioId);
  j["platformId"] = text(r.platformId);
  j["accountNumber"] = text(r.accountNumber);
  j["provider"] = text(r.provider);
  j["providerAccountId"] = text(r.providerAccountId);
  j["currency"] = r.currency;
  j["isDefault"] = r.isDefault;
  j["isActive"] = r.isActive;
  j["isArchived"] = r.isArchived;
  j["costBasisMethod"] = r.costBasisMethod;
  j["trackingMode"] = r.trackingMode;
  j["metaJson"] = text(r.metaJson);
  j["createdAt"] = instant(r.createdAt);
  j["updatedAt"] = instant(r.updatedAt);
  return j;
}

Json assetJson(const db::AssetRecord& r) {
  Json j = Json::object();
  j["id"] = r.id;
  j["symbol"] = r.symbol;
  j["name"] = r.name;
  j["kind"] = r.kind;
  j["instrumentType"] = r.instrumentType;
  j["quoteCurrency"] = r.quoteCurrency;
  j["exchangeMic"] = text(r.exchangeMic);
  j["preferredProvider"] = text(r.preferredProvider);
  j["providerSymbol"] = text(r.providerSymbol);
  j["quoteMode"] = r.quoteMode;
  j["isin"] = text(r.isin);
  j["contractMultiplier"] = dec(r.contractMultiplier);
  j["optionType"] = text(r.optionType);
  j["strike"] = dec(r.strike);
  j["expiry"] = instant(r.expiry);
  j["underlyingAssetId"] = text(r.underlyingAssetId);
  j["assetClass"] = text(r.assetClass);
  j["isAlternative"] = r.isAlternative;
  j["sector"] = text(r.sector);
  j["country"] = text(r.country);
  j["riskCategory"] = text(r.riskCategory);
  j["customGroup"] = text(r.customGroup);
  j["cusip"] = text(r.cusip);
  j["figi"] = text(r.figi);
  j["occSymbol"] = text(r.occSymbol);
  j["isActive"] = r.isActive;
  j["createdAt"] = instant(r.createdAt);
  j["updatedAt"] = instant(r.updatedAt);
  return j;
}

Json activityJson(const db::ActivityRecord& r) {
  Json j = Json::object();
  j["id"] = r.id;
  j["accountId"] = r.accountId;
  j["assetId"] = text(r.assetId);
  j["type"] = r.type;
  j["subtype"] = text(r.subtype);
  j["status"] = r.status;
  j["activityDate"] = instant(r.activityDate);
  j["quantity"] = dec(r.quantity);
  j["unitPrice"] = dec(r.unitPrice);
  j["amount"] = dec(r.amount);
  j["fee"] = dec(r.fee);
  j["tax"] = dec(r.tax);
  j["splitRatio"] = dec(r.splitRatio);
  j["currency"] = r.currency;
  j["notes"] = text(r.notes);
  j["sourceGroupId"] = text(r.sourceGroupId);
  j["idempotencyKey"] = text(r.idempotencyKey);
  j["sourceRecordId"] = text(r.sourceRecordId);
  j["sourceSystem"] = text(r.sourceSystem);
  j["metadataJson"] = text(r.metadataJson);
  j["isExternal"] = flag(r.isExternal);
  j["fxRate"] = dec(r.fxRate);
  j["activityTypeOverride"] = text(r.activityTypeOverride);
  j["needsReview"] = r.needsReview;
  j["isUserModified"] = r.isUserModified;
  j["createdAt"] = instant(r.createdAt);
  j["updatedAt"] = instant(r.updatedAt);
  return j;
}

Json quoteJson(const db::QuoteRecord& r) {
  Json j = Json::object();
  j["id"] = r.id;
  j["assetId"] = r.assetId;
  j["day"] = instant(r.day);
  j["close"] = dec(r.close);
  j["open"] = dec(r.open);
  j["high"] = dec(r.high);
  j["low"] = dec(r.low);
  j["volume"] = dec(r.volume);
  j["adjClose"] = dec(r.adjClose);
  j["currency"] = r.currency;
  j["source"] = r.source;
  j["isAdjusted"] = r.isAdjusted;
  j["adjustmentNote"] = text(r.adjustmentNote);
  j["createdAt"] = instant(r.createdAt);
  return j;
}

Json snapshotJson(const db::HoldingsSnapshotRecord& r) {
  Json j = Json::object();
  j["id"] = r.id;
  j["accountId"] = r.accountId;
  j["snapshotDate"] = instant(r.snapshotDate);
  j["source"] = r.source;
  j["createdAt"] = instant(r.createdAt);
  return j;
}

Json positionJson(const db::SnapshotPositionRecord& r) {
  Json j = Json::object();
  j["id"] = r.id;
  j["snapshotId"] = r.snapshotId;
  j["assetId"] = r.assetId;
  j["quantity"] = dec(r.quantity);
  j["price"] = dec(r.price);
  j["currency"] = r.currency;
  j["marketValue"] = dec(r.marketValue);
  j["costBasis"] = dec(r.costBasis);
  return j;
}

Json balanceJson(const db::SnapshotBalanceRecord& r) {
  Json j = Json::object();
  j["id"] = r.id;
  j["snapshotId"] = r.snapshotId;
  j["kind"] = r.kind;
  j["currency"] = r.currency;
  j["amount"] = dec(r.amount);
  j["label"] = text(r.label);
  return j;
}

Json taxonomyJson(const db::TaxonomyRecord& r) {
  Json j = Json::object();
  j["id"] = r.id;
  j["name"] = r.name;
  j["kind"] = r.kind;
  j["scope"] = text(r.scope);
  j["isSystem"] = r.isSystem;
  j["sortOrder"] = r.sortOrder;
  j["createdAt"] = instant(r.createdAt);
  j["updatedAt"] = instant(r.updatedAt);
  j["deletedAt"] = instant(r.deletedAt);
  return j;
}

Json categoryJson(const db::TaxonomyCategoryRecord& r) {
  Json j = Json::object();
  j["id"] = r.id;
  j["taxonomyId"] = r.taxonomyId;
  j["parentId"] = text(r.parentId);
  j["name"] = r.name;
  j["color"] = text(r.color);
  j["sortOrder"] = r.sortOrder;
  j["isResidual"] = r.isResidual;
  j["metadataJson"] = text(r.metadataJson);
  j["createdAt"] = instant(r.createdAt);
  j["updatedAt"] = instant(r.updatedAt);
  j["deletedAt"] = instant(r.deletedAt);
  return j;
}

Json assignmentJson(const db::AssetTaxonomyAssignmentRecord& r) {
  Json j = Json::object();
  j["id"] = r.id;
  j["assetId"] = r.assetId;
  j["taxonomyId"] = r.taxonomyId;
  j["categoryId"] = r.categoryId;
  j["source"] = r.source;
  j["confidence"] = text(r.confidence);
  j["createdAt"] = instant(r.createdAt);
  j["updatedAt"] = instant(r.updatedAt);
  j["deletedAt"] = instant(r.deletedAt);
  return j;
}

Json templateJson(const db::ImportTemplateRecord& r) {
  Json j = Json::object();
  j["id"] = r.id;
  j["name"] = r.name;
  j["configJson"] = r.configJson;
  j["accountId"] = text(r.accountId);
  j["createdAt"] = instant(r.createdAt);
  j["updatedAt"] = instant(r.updatedAt);
  return j;
}

template <class Row, class F>
std::vector<Json> toRecords(const std::vector<Row>& rows, F write) {
  std::vector<Json> out;
  out.reserve(rows.size());
  for (const Row& r : rows) out.push_back(write(r));
  return out;
}

QString upperTrimmed(const std::string& s) { return QString::fromStdString(s).trimmed().toUpper(); }

}  // namespace

JsonExportService::JsonExportService(std::shared_ptr<db::AppDatabase> database,
                                     std::shared_ptr<PreferencesService> preferences, std::optional<AppLogger> logger,
                                     QString appVersion, Clock clock)
    : database_(std::move(database)),
      preferences_(std::move(preferences)),
      logger_(std::move(logger)),
      appVersion_(std::move(appVersion)),
      clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); })) {}

ExportBundle JsonExportService::readBundle(db::DatabaseSession& s) {
  constexpr std::string_view live = "WHERE deleted_at IS NULL";
  ExportBundle b;
  b.platforms = toRecords(s.select(db::PlatformRecordsTable(), live), platformJson);
  b.portfolios = toRecords(s.select(db::PortfolioRecordsTable(), live), portfolioJson);
  b.accounts = toRecords(s.select(db::AccountRecordsTable(), live), accountJson);
  const auto assets = s.select(db::AssetRecordsTable(), live);
  b.assets = toRecords(assets, assetJson);
  b.activities = toRecords(s.select(db::ActivityRecordsTable(), live), activityJson);
  const auto quotes = s.select(db::QuoteRecordsTable(), live);
  b.quotes = toRecords(quotes, quoteJson);
  const auto snapshots = s.select(db::HoldingsSnapshotRecordsTable(), live);
  b.holdingsSnapshots = toRecords(snapshots, snapshotJson);
  // Positions and balances of a soft-deleted snapshot would name a snapshot
  // the bundle lacks and fail its own restore: only those of exported ones.
  std::unordered_set<std::string> snapshotIds;
  for (const auto& sn : snapshots) snapshotIds.insert(sn.id);
  for (const auto& p : s.select(db::SnapshotPositionRecordsTable())) {
    if (snapshotIds.contains(p.snapshotId)) b.snapshotPositions.push_back(positionJson(p));
  }
  for (const auto& bal : s.select(db::SnapshotBalanceRecordsTable())) {
    if (snapshotIds.contains(bal.snapshotId)) b.snapshotBalances.push_back(balanceJson(bal));
  }
  b.importTemplates = toRecords(s.select(db::ImportTemplateRecordsTable()), templateJson);
  b.taxonomies = toRecords(s.select(db::TaxonomyRecordsTable(), live), taxonomyJson);
  b.taxonomyCategories = toRecords(s.select(db::TaxonomyCategoryRecordsTable(), live), categoryJson);
  b.assetTaxonomyAssignments = toRecords(s.select(db::AssetTaxonomyAssignmentRecordsTable(), live), assignmentJson);
  std::optional<std::string> base;
  for (const auto& kv : s.select(db::AppKvTable())) {
    if (kv.key == "finance.base_currency") base = kv.value;
    b.appKv.emplace_back(kv.key, kv.value);
  }
  b.baseCurrency = upperTrimmed(base.value_or("USD")).toStdString();

  std::unordered_map<std::string, const db::AssetRecord*> fxAssets;
  for (const auto& a : assets) {
    if (a.instrumentType == "fx") fxAssets.emplace(a.id, &a);
  }
  if (!fxAssets.empty()) {
    for (const auto& q : quotes) {
      auto it = fxAssets.find(q.assetId);
      if (it == fxAssets.end()) continue;
      auto pair = parseFxPair(it->second->symbol);
      if (!pair) continue;
      Json j = Json::object();
      j["assetId"] = it->second->id;
      j["symbol"] = it->second->symbol;
      j["from"] = pair->first;
      j["to"] = pair->second;
      j["day"] = instant(q.day);
      j["rate"] = dec(q.close);
      j["source"] = q.source;
      j["createdAt"] = instant(q.createdAt);
      b.fxRates.push_back(std::move(j));
    }
  }
  return b;
}

QCoro::Task<ExportBundle> JsonExportService::build() const {
  const QDateTime exportedAt = clock_();
  auto database = database_;
  auto read = [](db::DatabaseSession& s) { return readBundle(s); };
  ExportBundle bundle = co_await database->transaction(std::move(read));
  bundle.schemaVersion = 1;
  bundle.exportedAt = exportedAt;
  bundle.appName = "Cindral";
  bundle.appVersion = appVersion_.toStdString();
  if (preferences_) {
    bundle.preferences = Json::object();
    bundle.preferences["themeMode"] = themeModeName(preferences_->themeMode()).toStdString();
    bundle.preferences["localeMode"] = appLocaleModeStorageKey(preferences_->localeMode()).toStdString();
    bundle.preferences["screenshotProtection"] = preferences_->screenshotProtection();
    bundle.preferences["onboardingCompleted"] = preferences_->onboardingCompleted();
  }
  if (logger_) {
    logger_->info(QStringLiteral("[导出] JSON 构建完成 | 账户=%1 | 资产=%2 | 活动=%3 | 行情=%4 | 快照=%5 | 汇率=%6 | 分类=%7/%8/%9")
                      .arg(bundle.accounts.size())
                      .arg(bundle.assets.size())
                      .arg(bundle.activities.size())
                      .arg(bundle.quotes.size())
                      .arg(bundle.holdingsSnapshots.size())
                      .arg(bundle.fxRates.size())
                      .arg(bundle.taxonomies.size())
                      .arg(bundle.taxonomyCategories.size())
                      .arg(bundle.assetTaxonomyAssignments.size()));
  }
  co_return bundle;
}

QCoro::Task<ExportedFile> JsonExportService::exportFile() const {
  ExportBundle bundle = co_await build();
  ExportedFile file;
  file.bytes = bundle.toJsonBytes();
  file.fileName = QStringLiteral("cindral-backup-") + exportStamp(clock_()) + QStringLiteral(".json");
  file.mimeType = QStringLiteral("application/json");
  co_return file;
}

}  // namespace cindral::exporting
