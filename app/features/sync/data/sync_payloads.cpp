/*
 * Turns database records into the JSON texts that sync sends as payloads. The methods put a
 * record's fields one by one under fixed keys into a Payload, or for activities into a
 * PayloadText, and the put overloads choose the JSON form from the field's C++ type. An empty
 * optional becomes null instead of being left out, so a payload has the same keys whatever its row
 * holds. The methods share no state. Nothing here lists a record's columns for them, so a new
 * column reaches peers only once it has a put of its own.
 */
#include "features/sync/data/sync_payloads.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/database/converters/decimal_text_converter.h"
#include "core/domain/json_text.h"
#include "core/database/tables/account_records.h"
#include "core/database/tables/activity_records.h"
#include "core/database/tables/asset_records.h"
#include "core/database/tables/asset_taxonomy_assignment_records.h"
#include "core/database/tables/contribution_limit_records.h"
#include "core/database/tables/holdings_snapshot_records.h"
#include "core/database/tables/platform_records.h"
#include "core/database/tables/portfolio_records.h"
#include "core/database/tables/quote_records.h"
#include "core/database/tables/snapshot_balance_records.h"
#include "core/database/tables/snapshot_position_records.h"
#include "core/database/tables/taxonomy_category_records.h"
#include "core/database/tables/taxonomy_records.h"
#include "core/database/tables/widget_target_records.h"
#include "features/sync/data/sync_time.h"

namespace cindral::sync {

namespace {

using Json = nlohmann::ordered_json;

// One object in key order; each value in the one form every peer reads.
class Payload {
 public:
  Payload& put(std::string_view key, const std::string& v) { return set(key, v); }
  // Takes exactly an int64: a plain int converts equally well to int64 and to bool, so such a call
  // is ambiguous and does not compile.
  Payload& put(std::string_view key, std::int64_t v) { return set(key, v); }
  // A string literal passed as the value would land here, because pointer to bool is a built-in
  // conversion and beats the one to std::string. Pass a std::string for text.
  Payload& put(std::string_view key, bool v) { return set(key, v); }
  // Sent as the text the database stores, in a JSON string and not as a number, so a peer that
  // parses numbers as floating point cannot round it.
  Payload& put(std::string_view key, const Decimal& v) { return set(key, db::DecimalTextConverter::toSql(v)); }
  // Times go out as ISO text: UnixTime second 0 becomes "1970-01-01T00:00:00.000Z".
  Payload& put(std::string_view key, db::UnixTime v) { return set(key, isoMillis(v)); }
  // For ready-made JSON such as nested arrays. Taken by value and moved on, so a caller that
  // passes an rvalue pays for no deep copy.
  Payload& put(std::string_view key, Json v) { return set(key, std::move(v)); }
  template <class T>
  Payload& put(std::string_view key, const std::optional<T>& v) {
    // Goes back through overload resolution with the bare value, so an optional Decimal gets the
    // same text as a plain one, and an empty optional of whatever type gives null.
    if (v) return put(key, *v);
    return set(key, nullptr);
  }

  // Mutable on purpose: holdingsSnapshot moves the finished object out of here into its array,
  // which leaves this Payload spent.
  Json& json() { return j_; }
  // dump() without an indent writes compact JSON, the form PayloadText imitates. It throws if a
  // string is not valid UTF-8.
  std::string text() const { return j_.dump(); }

 private:
  template <class V>
  Payload& set(std::string_view key, V&& v) {
    // ordered_json keeps keys in the order they were first put. A repeated key overwrites the
    // earlier value in its old place.
    j_[std::string(key)] = std::forward<V>(v);
    return *this;
  }
  // Starts as an object, since a default Json is null and a Payload without fields would dump as
  // "null" instead of "{}".
  Json j_ = Json::object();
};

// The same object as Payload writes, straight into its text: an import
// records tens of thousands of activities at once.
class PayloadText {
 public:
  // The brace opened here is closed by text(), so the buffer is not valid JSON in between. The
  // reserve is only a hint; a longer text still grows the buffer.
  explicit PayloadText(std::size_t reserve) {
    out_.reserve(reserve);
    out_ += '{';
  }
  PayloadText& put(std::string_view key, const std::string& v) {
    name(key);
    appendJsonString(out_, v);
    return *this;
  }
  // There is no integer overload in this class: an integer or a string literal would convert to
  // bool and be written as true or false. Give a new field of such a type its own overload first.
  PayloadText& put(std::string_view key, bool v) {
    name(key);
    out_ += v ? "true" : "false";
    return *this;
  }
  PayloadText& put(std::string_view key, const Decimal& v) { return put(key, db::DecimalTextConverter::toSql(v)); }
  PayloadText& put(std::string_view key, db::UnixTime v) { return put(key, isoMillis(v)); }
  template <class T>
  PayloadText& put(std::string_view key, const std::optional<T>& v) {
    if (v) return put(key, *v);
    name(key);
    out_ += "null";
    return *this;
  }
  // Callable only on an rvalue because it closes the object and gives the buffer away; the
  // PayloadText must not be used after it.
  std::string text() && {
    out_ += '}';
    return std::move(out_);
  }

 private:
  // Keys are plain ASCII names.
  void name(std::string_view key) {
    // A size of 1 means only the opening brace is there, so the first key gets no comma: "{"
    // becomes {"id": and the next key starts with a comma. Unlike Payload, a key put twice would
    // appear twice.
    if (out_.size() > 1) out_ += ',';
    out_ += '"';
    // Copied without escaping, so a quote or backslash in a key would break the JSON.
    out_ += key;
    out_ += "\":";
  }
  std::string out_;
};

}  // namespace

// A row with deletedAt set is still written in full; neither this method nor the others here skip
// or shorten deleted rows.
std::string SyncPayloads::platform(const db::PlatformRecord& r) {
  return Payload()
      .put("id", r.id)
      .put("name", r.name)
      .put("kind", r.kind)
      .put("website", r.website)
      .put("logoKey", r.logoKey)
      .put("provider", r.provider)
      .put("sortOrder", r.sortOrder)
      .put("isActive", r.isActive)
      .put("createdAt", r.createdAt)
      .put("updatedAt", r.updatedAt)
      .put("deletedAt", r.deletedAt)
      .text();
}

// The portfolio and the platform go out as ids, not as nested objects. metaJson is passed on as
// stored, without being parsed or checked.
std::string SyncPayloads::account(const db::AccountRecord& r) {
  return Payload()
      .put("id", r.id)
      .put("name", r.name)
      .put("type", r.type)
      .put("groupName", r.groupName)
      .put("portfolioId", r.portfolioId)
      .put("platformId", r.platformId)
      .put("accountNumber", r.accountNumber)
      .put("provider", r.provider)
      .put("providerAccountId", r.providerAccountId)
      .put("currency", r.currency)
      .put("isDefault", r.isDefault)
      .put("isActive", r.isActive)
      .put("isArchived", r.isArchived)
      .put("costBasisMethod", r.costBasisMethod)
      .put("trackingMode", r.trackingMode)
      .put("metaJson", r.metaJson)
      .put("createdAt", r.createdAt)
      .put("updatedAt", r.updatedAt)
      .put("deletedAt", r.deletedAt)
      .text();
}

// There is no branch on kind: option fields such as strike and bond fields such as couponRate are
// written for every asset, whether or not they apply to it.
std::string SyncPayloads::asset(const db::AssetRecord& r) {
  return Payload()
      .put("id", r.id)
      .put("symbol", r.symbol)
      .put("name", r.name)
      .put("kind", r.kind)
      .put("instrumentType", r.instrumentType)
      .put("quoteCurrency", r.quoteCurrency)
      .put("exchangeMic", r.exchangeMic)
      .put("preferredProvider", r.preferredProvider)
      .put("providerSymbol", r.providerSymbol)
      .put("quoteMode", r.quoteMode)
      .put("isin", r.isin)
      .put("cusip", r.cusip)
      .put("figi", r.figi)
      .put("occSymbol", r.occSymbol)
      .put("couponRate", r.couponRate)
      .put("maturityDate", r.maturityDate)
      .put("faceValue", r.faceValue)
      .put("contractMultiplier", r.contractMultiplier)
      .put("optionType", r.optionType)
      .put("strike", r.strike)
      .put("expiry", r.expiry)
      .put("underlyingAssetId", r.underlyingAssetId)
      .put("assetClass", r.assetClass)
      .put("isAlternative", r.isAlternative)
      .put("purchasePrice", r.purchasePrice)
      .put("purchaseDate", r.purchaseDate)
      .put("subType", r.subType)
      .put("linkedLiabilityId", r.linkedLiabilityId)
      .put("sector", r.sector)
      .put("country", r.country)
      .put("riskCategory", r.riskCategory)
      .put("customGroup", r.customGroup)
      .put("isActive", r.isActive)
      .put("createdAt", r.createdAt)
      .put("updatedAt", r.updatedAt)
      .put("deletedAt", r.deletedAt)
      .text();
}

std::string SyncPayloads::portfolio(const db::PortfolioRecord& r) {
  return Payload()
      .put("id", r.id)
      .put("name", r.name)
      .put("isDefault", r.isDefault)
      .put("description", r.description)
      .put("color", r.color)
      .put("sortOrder", r.sortOrder)
      .put("createdAt", r.createdAt)
      .put("updatedAt", r.updatedAt)
      .put("deletedAt", r.deletedAt)
      .text();
}

std::string SyncPayloads::activity(const db::ActivityRecord& r) {
  // Estimates the length so that the buffer rarely has to grow. 640 covers the keys and the short
  // fields; ids and free texts are added by size. With two 36-byte ids and a note of 80 bytes this
  // gives 640 + 72 + 80 + 10 = 802.
  std::size_t size = 640 + r.id.size() + r.accountId.size();
  // The texts that can be long, each with an eighth on top for escaped characters. The braced list
  // needs pointers of one type, so a field added here must have the same optional type as the
  // others.
  for (const auto* text : {&r.notes, &r.idempotencyKey, &r.sourceRecordId, &r.metadataJson}) {
    if (*text) size += (*text)->size() + (*text)->size() / 8;
  }
  PayloadText p(size);
  p.put("id", r.id)
      .put("accountId", r.accountId)
      .put("assetId", r.assetId)
      .put("type", r.type)
      .put("subtype", r.subtype)
      .put("status", r.status)
      .put("activityDate", r.activityDate)
      .put("settlementDate", r.settlementDate)
      .put("quantity", r.quantity)
      .put("unitPrice", r.unitPrice)
      .put("amount", r.amount)
      .put("fee", r.fee)
      .put("tax", r.tax)
      .put("splitRatio", r.splitRatio)
      .put("currency", r.currency)
      .put("notes", r.notes)
      .put("sourceGroupId", r.sourceGroupId)
      .put("idempotencyKey", r.idempotencyKey)
      .put("sourceRecordId", r.sourceRecordId)
      .put("sourceSystem", r.sourceSystem)
      .put("metadataJson", r.metadataJson)
      .put("isExternal", r.isExternal)
      .put("fxRate", r.fxRate)
      .put("activityTypeOverride", r.activityTypeOverride)
      .put("needsReview", r.needsReview)
      .put("isUserModified", r.isUserModified)
      .put("createdAt", r.createdAt)
      .put("updatedAt", r.updatedAt)
      .put("deletedAt", r.deletedAt);
  // put returns an lvalue reference, so text() cannot end the chain as it does with Payload; the
  // explicit move is what permits the call.
  return std::move(p).text();
}

// Puts a snapshot and its rows into one payload, so they travel together. Positions and balances
// keep the order of the vectors passed in. The caller must pass rows that belong to this snapshot:
// nothing compares them with it, and the items carry no snapshot id.
std::string SyncPayloads::holdingsSnapshot(const db::HoldingsSnapshotRecord& snapshot,
                                           const std::vector<db::SnapshotPositionRecord>& positions,
                                           const std::vector<db::SnapshotBalanceRecord>& balances) {
  // An explicit array, so that a snapshot without positions sends [] and not null. The balances
  // below do the same.
  Json positionList = Json::array();
  for (const auto& p : positions) {
    Payload item;
    item.put("id", p.id)
        .put("assetId", p.assetId)
        .put("quantity", p.quantity)
        .put("price", p.price)
        .put("currency", p.currency)
        .put("marketValue", p.marketValue)
        .put("costBasis", p.costBasis)
        .put("updatedAt", p.updatedAt);
    positionList.push_back(std::move(item.json()));
  }
  Json balanceList = Json::array();
  for (const auto& b : balances) {
    Payload item;
    item.put("id", b.id)
        .put("kind", b.kind)
        .put("currency", b.currency)
        .put("amount", b.amount)
        .put("label", b.label)
        .put("updatedAt", b.updatedAt);
    balanceList.push_back(std::move(item.json()));
  }
  return Payload()
      .put("id", snapshot.id)
      .put("accountId", snapshot.accountId)
      .put("snapshotDate", snapshot.snapshotDate)
      .put("source", snapshot.source)
      .put("createdAt", snapshot.createdAt)
      .put("updatedAt", snapshot.updatedAt)
      .put("deletedAt", snapshot.deletedAt)
      .put("positions", std::move(positionList))
      .put("balances", std::move(balanceList))
      .text();
}

// Writes whatever quote it is given; the source field is sent but not tested, so choosing manual
// quotes is up to the caller.
std::string SyncPayloads::manualQuote(const db::QuoteRecord& r) {
  return Payload()
      .put("id", r.id)
      .put("assetId", r.assetId)
      .put("day", r.day)
      .put("close", r.close)
      .put("open", r.open)
      .put("high", r.high)
      .put("low", r.low)
      .put("volume", r.volume)
      .put("adjClose", r.adjClose)
      .put("currency", r.currency)
      .put("source", r.source)
      .put("isAdjusted", r.isAdjusted)
      .put("adjustmentNote", r.adjustmentNote)
      .put("createdAt", r.createdAt)
      .put("updatedAt", r.updatedAt)
      .put("deletedAt", r.deletedAt)
      .text();
}

std::string SyncPayloads::contributionLimit(const db::ContributionLimitRecord& r) {
  return Payload()
      .put("id", r.id)
      .put("accountId", r.accountId)
      .put("name", r.name)
      .put("periodStart", r.periodStart)
      .put("periodEnd", r.periodEnd)
      .put("limitAmount", r.limitAmount)
      .put("currency", r.currency)
      .put("notes", r.notes)
      .put("createdAt", r.createdAt)
      .put("updatedAt", r.updatedAt)
      .put("deletedAt", r.deletedAt)
      .text();
}

// Has no id, createdAt or deletedAt; the key alone tells which preference is meant. The value is
// always a JSON string, even if it holds JSON itself: {"a":1} is sent as "{\"a\":1}".
std::string SyncPayloads::appPreference(const std::string& key, const std::string& value, db::UnixTime updatedAt) {
  return Payload().put("key", key).put("value", value).put("updatedAt", updatedAt).text();
}

// System taxonomies are not filtered out; isSystem merely goes along as a field.
std::string SyncPayloads::taxonomy(const db::TaxonomyRecord& r) {
  return Payload()
      .put("id", r.id)
      .put("name", r.name)
      .put("kind", r.kind)
      .put("scope", r.scope)
      .put("isSystem", r.isSystem)
      .put("sortOrder", r.sortOrder)
      .put("createdAt", r.createdAt)
      .put("updatedAt", r.updatedAt)
      .put("deletedAt", r.deletedAt)
      .text();
}

// Carries only the ids of its taxonomy and parent, so a tree has to be rebuilt from the separate
// payloads of its categories.
std::string SyncPayloads::taxonomyCategory(const db::TaxonomyCategoryRecord& r) {
  return Payload()
      .put("id", r.id)
      .put("taxonomyId", r.taxonomyId)
      .put("parentId", r.parentId)
      .put("name", r.name)
      .put("color", r.color)
      .put("sortOrder", r.sortOrder)
      .put("isResidual", r.isResidual)
      .put("metadataJson", r.metadataJson)
      .put("createdAt", r.createdAt)
      .put("updatedAt", r.updatedAt)
      .put("deletedAt", r.deletedAt)
      .text();
}

std::string SyncPayloads::assetTaxonomyAssignment(const db::AssetTaxonomyAssignmentRecord& r) {
  return Payload()
      .put("id", r.id)
      .put("assetId", r.assetId)
      .put("taxonomyId", r.taxonomyId)
      .put("categoryId", r.categoryId)
      .put("source", r.source)
      .put("confidence", r.confidence)
      .put("createdAt", r.createdAt)
      .put("updatedAt", r.updatedAt)
      .put("deletedAt", r.deletedAt)
      .text();
}

// Sends id and logicalId as separate keys; neither is derived from the other here.
std::string SyncPayloads::widgetTarget(const db::WidgetTargetRecord& r) {
  return Payload()
      .put("id", r.id)
      .put("logicalId", r.logicalId)
      .put("subjectKey", r.subjectKey)
      .put("targetKey", r.targetKey)
      .put("targetValue", r.targetValue)
      .put("currency", r.currency)
      .put("valueKind", r.valueKind)
      .put("createdAt", r.createdAt)
      .put("updatedAt", r.updatedAt)
      .put("deletedAt", r.deletedAt)
      .text();
}

}  // namespace cindral::sync
