/*
 * Serializes database rows to compact JSON without touching the database. Each builder walks the
 * row's fields and hands every name and value to a writer, whose put overloads choose the JSON
 * form from the value's C++ type. Payload collects the fields in an ordered JSON tree, which can
 * also hold a snapshot's nested arrays; PayloadText appends straight to a string and serves
 * activities. Both must give the same form for the same type, so a change to one writer's
 * overloads has to be matched in the other.
 */
#include "core/sync_outbox/sync_payloads.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/database/converters/decimal_text_converter.h"
#include "core/domain/json_text.h"
#include "core/database/tables/account_records.h"
#include "core/database/tables/activity_records.h"
#include "core/database/tables/app_kv.h"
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
#include "core/sync_outbox/sync_time.h"

namespace cindral::sync {

namespace {

using Json = nlohmann::ordered_json;

// One object in key order; each value in the one form every peer reads.
class Payload {
 public:
  Payload& put(std::string_view key, const std::string& v) { return set(key, v); }
  Payload& put(std::string_view key, std::int64_t v) { return set(key, v); }
  Payload& put(std::string_view key, bool v) { return set(key, v); }
  // Written as a string because a reader may parse a JSON number as binary floating point, which
  // cannot hold a value such as 0.1 exactly.
  Payload& put(std::string_view key, const Decimal& v) { return set(key, db::DecimalTextConverter::toSql(v)); }
  Payload& put(std::string_view key, db::UnixTime v) { return set(key, isoMillis(v)); }
  Payload& put(std::string_view key, Json v) { return set(key, std::move(v)); }
  // A present value goes back through put and gets the form of its own type. An absent one still
  // writes its key, as in "notes":null, so the set of keys does not depend on the data.
  template <class T>
  Payload& put(std::string_view key, const std::optional<T>& v) {
    if (v) return put(key, *v);
    return set(key, nullptr);
  }

  Json& json() { return j_; }
  // Without an indent argument dump adds no white space; it throws if a string is not valid UTF-8.
  std::string text() const { return j_.dump(); }

 private:
  template <class V>
  Payload& set(std::string_view key, V&& v) {
    // ordered_json keeps keys in the order they were first put, where plain nlohmann::json would
    // sort them. Putting a key again replaces its value in place.
    j_[std::string(key)] = std::forward<V>(v);
    return *this;
  }
  // Starts as an object because a default Json is null, which would print as null if no field were
  // put.
  Json j_ = Json::object();
};

// The same object as Payload writes, straight into its text: an import
// records tens of thousands of activities at once.
class PayloadText {
 public:
  // Opens the object here; text() closes it, so the buffer is not complete JSON in between.
  explicit PayloadText(std::size_t reserve) {
    out_.reserve(reserve);
    out_ += '{';
  }
  PayloadText& put(std::string_view key, const std::string& v) {
    name(key);
    appendJsonString(out_, v);
    return *this;
  }
  // This writer has no integer overload, and a whole number passed to put could convert to bool
  // and print as true or false. Rows with integer columns need Payload, or an overload added here
  // first.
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
  // Callable only on an expiring writer, since it closes the object and gives the buffer away.
  std::string text() && {
    out_ += '}';
    return std::move(out_);
  }

 private:
  // Keys are plain ASCII names.
  void name(std::string_view key) {
    // The opening brace alone has length 1, so the first key gets no comma; after {"id":"a" the
    // length is 9 and the next key is preceded by one.
    if (out_.size() > 1) out_ += ',';
    out_ += '"';
    out_ += key;
    out_ += "\":";
  }
  std::string out_;
};

// Every column of the row under its field name, in column order: the
// payload of each synced table is its whole row.
template <class Writer, class Row>
Writer allFields(Writer w, const Row& r) {
  // The lambda is generic so that each field reaches put with its own static type, which is what
  // selects the overload.
  r.forEachField([&w](std::string_view key, const auto& v) { w.put(key, v); });
  return w;
}

// A snapshot's child row: every field but the parent's id, which the
// snapshot's own payload carries.
template <class Row>
Json childFields(const Row& r) {
  Payload w;
  r.forEachField([&w](std::string_view key, const auto& v) {
    // Matched by field name, so renaming that column would let the parent's id back into each
    // child.
    if (key != "snapshotId") w.put(key, v);
  });
  return std::move(w.json());
}

}  // namespace

std::string SyncPayloads::platform(const db::PlatformRecord& r) { return allFields(Payload(), r).text(); }

std::string SyncPayloads::account(const db::AccountRecord& r) { return allFields(Payload(), r).text(); }

std::string SyncPayloads::asset(const db::AssetRecord& r) { return allFields(Payload(), r).text(); }

std::string SyncPayloads::portfolio(const db::PortfolioRecord& r) { return allFields(Payload(), r).text(); }

// Estimates the capacity so that long texts need few reallocations; a wrong guess costs speed, not
// correctness. The extra eighth leaves room for escapes. With two 36-byte ids and 800 bytes of
// notes as the only optional text, it reserves 640 + 72 + 800 + 100 = 1612 bytes.
std::string SyncPayloads::activity(const db::ActivityRecord& r) {
  std::size_t size = 640 + r.id.size() + r.accountId.size();
  for (const auto* text : {&r.notes, &r.idempotencyKey, &r.sourceRecordId, &r.metadataJson}) {
    if (*text) size += (*text)->size() + (*text)->size() / 8;
  }
  return allFields(PayloadText(size), r).text();
}

std::string SyncPayloads::holdingsSnapshot(const db::HoldingsSnapshotRecord& snapshot,
                                           const std::vector<db::SnapshotPositionRecord>& positions,
                                           const std::vector<db::SnapshotBalanceRecord>& balances) {
  Json positionList = Json::array();
  for (const auto& p : positions) positionList.push_back(childFields(p));
  Json balanceList = Json::array();
  for (const auto& b : balances) balanceList.push_back(childFields(b));
  // The snapshot's own columns come first, then the two arrays, which stay present as [] when a
  // list is empty. The temporary Payload lives until the end of this statement, so chaining on its
  // reference is valid.
  return allFields(Payload(), snapshot)
      .put("positions", std::move(positionList))
      .put("balances", std::move(balanceList))
      .text();
}

std::string SyncPayloads::manualQuote(const db::QuoteRecord& r) { return allFields(Payload(), r).text(); }

std::string SyncPayloads::contributionLimit(const db::ContributionLimitRecord& r) { return allFields(Payload(), r).text(); }

// Goes through the key-value table's row type so that the key names and their order come from the
// same field walk as the other payloads.
std::string SyncPayloads::appPreference(const std::string& key, const std::string& value, db::UnixTime updatedAt) {
  return allFields(Payload(), db::AppKvData{.key = key, .value = value, .updatedAt = updatedAt}).text();
}

std::string SyncPayloads::taxonomy(const db::TaxonomyRecord& r) { return allFields(Payload(), r).text(); }

std::string SyncPayloads::taxonomyCategory(const db::TaxonomyCategoryRecord& r) { return allFields(Payload(), r).text(); }

std::string SyncPayloads::assetTaxonomyAssignment(const db::AssetTaxonomyAssignmentRecord& r) { return allFields(Payload(), r).text(); }

std::string SyncPayloads::widgetTarget(const db::WidgetTargetRecord& r) { return allFields(Payload(), r).text(); }

}  // namespace cindral::sync
