/*
 * Looks for gaps and contradictions in the stored portfolio data and gathers them into a health
 * report. The service methods fix the current time and run runHealthCheck inside a database read;
 * it builds one HealthCheck, whose run loads the shared inputs first and then calls the checks in
 * a fixed order. The checks work on those inputs, query further tables on the same session where
 * they need them, and append what they find to one list. That list then goes to
 * assembleHealthReport together with the ignored keys.
 */
#include "features/portfolio/data/health_service.h"

#include <QDateTime>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/database/app_database.h"
#include "core/database/daos/account_dao.h"
#include "core/database/tables/activity_records.h"
#include "core/database/daos/asset_dao.h"
#include "core/database/daos/quote_dao.h"
#include "core/database/daos/quote_sync_state_dao.h"
#include "core/database/tables/asset_taxonomy_assignment_records.h"
#include "core/database/tables/holdings_snapshot_records.h"
#include "core/database/tables/lot_records.h"
#include "core/database/tables/snapshot_position_records.h"
#include "core/database/tables/taxonomy_category_records.h"
#include "core/database/tables/taxonomy_records.h"
#include "core/domain/text_rules.h"
#include "features/portfolio/data/freshness_service.h"
#include "features/portfolio/data/holdings_service.h"
#include "features/portfolio/domain/cash_audit.h"
#include "features/portfolio/domain/valuation_timeline.h"

namespace cindral::portfolio {

namespace {

using kernel::HealthIssue;
using kernel::HealthIssueKind;
using kernel::KernelDate;
using kernel::KernelTime;

// The greatest stored text length of the derived decimals most likely to
// grow without bound.
constexpr std::string_view kDecimalLengths =
    "SELECT "
    "(SELECT MAX(LENGTH(total_value_base)) FROM daily_account_valuation_records) AS valuation_len, "
    "(SELECT MAX(LENGTH(cost_basis_base)) FROM daily_account_valuation_records) AS valuation_cost_len, "
    "(SELECT MAX(LENGTH(remaining_quantity)) FROM lot_records) AS lot_quantity_len, "
    "(SELECT MAX(LENGTH(cost_basis_account)) FROM lot_records) AS lot_cost_len";

constexpr std::string_view kProjectionStates =
    "SELECT scope, version, failed_version, last_error FROM projection_state_records ORDER BY rowid";
// These are column indexes into the query above, so their order must follow its SELECT list.
enum ProjectionStateColumn : int { kStateScope, kStateVersion, kStateFailedVersion, kStateLastError };

// readInputs relies on this order: rows of one account must be adjacent, and their days must
// ascend.
constexpr std::string_view kValuationDays =
    "SELECT account_id, date FROM daily_account_valuation_records ORDER BY account_id, date";
enum ValuationDayColumn : int { kValuationAccount, kValuationDate };

KernelTime localOf(db::UnixTime t) { return KernelTime::localFromUnixSeconds(t.seconds()); }
// Local calendar day, so instants at 09:00 and 15:00 of one local day give the same key.
std::string dayKeyOf(db::UnixTime t) { return localOf(t).date().dayKey(); }

// An absent text and one of blanks only count as the same thing in the checks.
bool blank(const std::optional<std::string>& text) { return !text || isBlankText(*text); }

// An absent number gives an empty text, which keeps it distinct from a stored zero in the
// duplicate key.
std::string decimalText(const std::optional<Decimal>& d) { return d ? d->toString() : std::string(); }

// Turns ids into the names shown in issues by a linear search. An id with no matching row is
// returned unchanged, so an issue about a vanished account or asset still names something.
struct Finder {
  const std::vector<db::AccountRecord>& accounts;
  const std::vector<db::AssetRecord>& assets;
  std::string accountName(const std::string& id) const {
    for (const auto& a : accounts)
      if (a.id == id) return a.name;
    return id;
  }
  std::string assetSymbol(const std::string& id) const {
    for (const auto& a : assets)
      if (a.id == id) return a.symbol;
    return id;
  }
};

// The multiplication binds tighter than the exclusive or, so only the first hash is scaled; this
// keeps (a, b) and (b, a) from hashing alike by construction.
struct PairKeyHash {
  std::size_t operator()(const std::pair<std::string, std::string>& p) const noexcept {
    return std::hash<std::string>()(p.first) * 31 ^ std::hash<std::string>()(p.second);
  }
};

// Sums per (account, asset) in order of first appearance.
class PairSums {
 public:
  // The map holds positions in order_, not values, so entries() can keep the order of first
  // appearance while lookups stay hashed.
  void add(const std::string& account, const std::string& asset, const Decimal& value) {
    auto key = std::make_pair(account, asset);
    auto it = index_.find(key);
    if (it == index_.end()) {
      // The size before the push is the position of the new entry. The key is copied into the
      // index here and moved only afterwards, so these two steps cannot be swapped.
      index_.emplace(key, order_.size());
      order_.push_back({std::move(key), value});
    } else {
      order_[it->second].second += value;
    }
  }
  // The pointer leads into order_ and may dangle after the next add, so finish adding before
  // looking sums up. Null means the pair was never added, which differs from a sum of zero.
  const Decimal* find(const std::pair<std::string, std::string>& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &order_[it->second].second;
  }
  const auto& entries() const { return order_; }

 private:
  std::unordered_map<std::pair<std::string, std::string>, std::size_t, PairKeyHash> index_;
  std::vector<std::pair<std::pair<std::string, std::string>, Decimal>> order_;
};

// NULL and other non-integer values read as 0. The checks depend on this for MAX over an empty
// table and for a projection without a failed version.
std::int64_t intColumn(const db::SqliteStatement& row, int i) {
  const auto v = row.value(i);
  return std::holds_alternative<std::int64_t>(v) ? std::get<std::int64_t>(v) : 0;
}

// The "accounting" entry's value as text: strings as they stand, other
// values in their JSON form.
std::string settingText(const nlohmann::json& accounting, const char* key) {
  // A missing or null entry gives an empty text, which the caller treats as not set. A non-string
  // value still counts as set: false becomes the text "false".
  const auto it = accounting.find(key);
  if (it == accounting.end() || it->is_null()) return {};
  const std::string text = it->is_string() ? it->get<std::string>() : it->dump();
  return std::string(trimmedText(text));
}

// What the checks use of a live activity.
struct ActivityFacts {
  std::string id;
  std::string accountId;
  std::optional<std::string> assetId;
  std::string type;
  std::optional<std::string> subtype;
  db::UnixTime activityDate;
  std::optional<Decimal> quantity;
  std::optional<Decimal> amount;
  std::string currency;
  std::optional<std::string> sourceGroupId;
  std::optional<bool> isExternal;
};

// The live activities in the ledger's order, mapped as the table maps them
// but without the columns no check reads.
std::vector<ActivityFacts> readActivities(db::DatabaseSession& s) {
  std::vector<ActivityFacts> out;
  // The count only sizes the vector in advance; if it does not come back as an integer, reading
  // goes on without the reservation.
  if (const auto n = s.queryValue("SELECT COUNT(*) FROM activity_records WHERE deleted_at IS NULL"))
    if (std::holds_alternative<std::int64_t>(*n)) out.reserve(static_cast<std::size_t>(std::get<std::int64_t>(*n)));
  const db::ActivityRecordsTable table;
  auto stmt = s.connection().prepare(
      "SELECT id, account_id, asset_id, type, subtype, activity_date, quantity, amount, currency, source_group_id, "
      "is_external FROM activity_records WHERE deleted_at IS NULL ORDER BY activity_date ASC, created_at ASC");
  std::optional<db::ColumnPlan> plan;
  while (stmt->step()) {
    // The column plan is built on the first row and reused for the rest, so an empty result never
    // builds one.
    if (!plan) plan.emplace(table.def(), *stmt);
    const db::RowReader r(table.def(), *stmt, *plan);
    using Col = db::ActivityRecordsTable::Col;
    out.push_back(ActivityFacts{r.text(Col::id), r.text(Col::accountId), r.optText(Col::assetId), r.text(Col::type),
                                r.optText(Col::subtype), r.time(Col::activityDate), r.optDecimal(Col::quantity),
                                r.optDecimal(Col::amount), r.text(Col::currency), r.optText(Col::sourceGroupId),
                                r.optBoolean(Col::isExternal)});
  }
  return out;
}


// One health check over the database: the inputs read once, then each
// numbered check in turn, each adding what it finds.
class HealthCheck {
 public:
  HealthCheck(db::AppDatabase& database, db::DatabaseSession& s, const KernelTime& now,
              const std::string& baseCurrency, const std::vector<kernel::NegativeCashInterval>& negativeCash,
              HealthCheckTimings* timings)
      : database(database), s(s), now(now), baseCurrency(baseCurrency), negativeCash(negativeCash), timings(timings) {}

  std::vector<HealthIssue> run();

 private:
  // Records the time since the previous call under the given name, so it must be called right
  // after the work it names. The first step is counted from the construction of the object.
  // Without a timings target it does nothing.
  void step(const char* name) {
    if (!timings) return;
    const auto end = std::chrono::steady_clock::now();
    timings->steps.emplace_back(name, std::chrono::duration<double, std::milli>(end - stepStart).count());
    stepStart = end;
  }
  // Inputs, in their reading order.
  void readInputs();
  // Whole local days from t to the start of today. freshnessEntry fills the age whenever it is
  // given a date, so the dereference holds; the limit of 0 affects only the stale flag, which is
  // dropped here. Needs todayStartUnix, so it is usable only after readInputs.
  std::int64_t daysSince(db::UnixTime t) const { return *freshnessEntry({}, t, todayStartUnix, 0).ageDays; }
  std::optional<db::UnixTime> latestQuoteDay(const std::string& assetId) const {
    auto it = latestQuote.find(assetId);
    if (it == latestQuote.end()) return std::nullopt;
    return it->second;
  }
  // Subject and message are required; account, asset, date and key are positional and optional,
  // which is why callers pass std::nullopt to reach a later one. Mind the order: the issue itself
  // stores the message before the subject.
  void add(HealthIssueKind kind, std::string subject, std::string message,
           std::optional<std::string> account = std::nullopt, std::optional<std::string> asset = std::nullopt,
           std::optional<KernelTime> date = std::nullopt, std::optional<std::string> key = std::nullopt) {
    found.push_back(HealthIssue{kind, std::move(message), std::move(account), std::move(asset), date, std::move(key),
                                std::move(subject)});
  }

  // 1. Quotes, orphans and conflicting FX rates.
  void quotesAndFxConflicts();
  // 2. Accounts without references and with stale valuations.
  void accountReferences();
  // 3. Unpaired transfers and activities on a later day than today (a time
  void transfersAndFutureDays();
  // 4. Duplicate activities.
  void duplicateActivities();
  // 5. Accounting settings the kernel does not support.
  void accountingSettings();
  // 6. Asset profile.
  void assetProfile();
  // 7. Quote synchronisation failures.
  void quoteSyncFailures();
  // 8. Snapshots on a later day than today.
  void snapshotDates();
  // 9. Derived decimals grown out of bounds.
  void decimalBounds();
  // 10. Open lots against the latest snapshot of each account.
  void lotsAgainstSnapshots();
  // 11. Gaps and repeated days in the daily valuations.
  void valuationTimelines();
  // 12. Projection state rows that failed or fell behind.
  void projectionStates();
  // 13. Transfer groups that are not one leg out and one leg in.
  void transferGroups();
  // 14. FX rates for every currency held or quoted.
  void fxRates();
  // 15. Tracking mode against the data the account has.
  void trackingModes();
  // 16. Taxonomy assignments and category trees.
  void taxonomies();
  // 17. Negative cash from the cash audit.
  void negativeCashIntervals();

  // The references belong to the caller and must outlive this object; none of the inputs behind
  // them is copied.
  db::AppDatabase& database;
  db::DatabaseSession& s;
  const KernelTime& now;
  const std::string& baseCurrency;
  const std::vector<kernel::NegativeCashInterval>& negativeCash;
  HealthCheckTimings* timings;
  std::chrono::steady_clock::time_point stepStart = std::chrono::steady_clock::now();

  std::vector<db::AccountRecord> accounts;
  std::vector<db::AssetRecord> assets;
  std::vector<ActivityFacts> activities;
  // Of the quotes only the latest day per asset and the FX rates stored twice
  // for one day; of the valuations only their days.
  std::unordered_map<std::string, db::UnixTime> latestQuote;
  // sharedDaysOf points into this vector, so it must not change once readInputs has built that
  // index.
  std::vector<db::QuoteRecord> sharedFxDays;
  std::map<std::string, std::vector<KernelTime>, std::less<>> valuationDays;  // per account, ascending
  // Kept apart from valuationDays, whose lists are moved away by a later check.
  std::unordered_map<std::string, db::UnixTime> latestValuation;
  std::vector<db::HoldingsSnapshotRecord> snapshots;
  std::vector<db::QuoteSyncStateRecord> syncStates;

  KernelDate today;
  // Local midnight of today, the point ages are measured to; tomorrowStartSeconds is the first
  // second that counts as the future.
  db::UnixTime todayStartUnix;
  std::int64_t tomorrowStartSeconds = 0;
  std::unordered_set<std::string> assetsWithActivity;
  std::unordered_map<std::string, int> activityCount;
  std::unordered_map<std::string, std::vector<const db::QuoteRecord*>> sharedDaysOf;  // newest day first
  std::unordered_set<std::string> accountsWithSnapshot;
  // Holds references to the two vectors, so it sees the rows readInputs loads later although it is
  // created while they are empty.
  const Finder finder{accounts, assets};

  std::vector<HealthIssue> found;
};

// Fills every field the checks share and must run before any of them. The row vectors come first,
// because the day bounds, counts and lookup tables at the end are derived from them.
void HealthCheck::readInputs() {
  accounts = db::accountDao(database).getAll(s, false);
  assets = db::assetDao(database).getAll(s);
  activities = readActivities(s);
  std::vector<std::string> assetIds;
  std::vector<std::string> fxAssetIds;
  assetIds.reserve(assets.size());
  for (const auto& a : assets) {
    assetIds.push_back(a.id);
    // Only currency pairs are searched for several quotes on one day, since only they are checked
    // for conflicting rates.
    if (a.instrumentType == "fx") fxAssetIds.push_back(a.id);
  }
  const db::QuoteDao quotes = db::quoteDao(database);
  for (auto& [asset, day] : quotes.latestDays(s, assetIds)) latestQuote.emplace(std::move(asset), day);
  sharedFxDays = quotes.getOnSharedDays(s, fxAssetIds);
  {
    // Rows come grouped by account: look an account up once.
    std::vector<KernelTime>* days = nullptr;
    // Both pointers stay valid while further accounts are inserted, because std::map and
    // std::unordered_map do not move their elements, not even on a rehash.
    db::UnixTime* latest = nullptr;
    std::string current;
    s.query(kValuationDays, {}, [&](const db::SqliteStatement& row) {
      const db::SqlValueView account = row.valueAt(kValuationAccount);
      const db::SqlValueView date = row.valueAt(kValuationDate);
      if (account.type != db::SqlType::Text || date.type != db::SqlType::Integer) return;
      const db::UnixTime day(date.integer);
      // The null test covers the first row: current starts empty, so an account with an empty id
      // would otherwise look like one already looked up.
      if (!days || account.text != current) {
        current.assign(account.text);
        days = &valuationDays[current];
        latest = &latestValuation.try_emplace(current, day).first->second;
      }
      days->push_back(localOf(day));
      *latest = std::max(*latest, day);
    });
  }
  snapshots = s.select(db::HoldingsSnapshotRecordsTable(), "WHERE deleted_at IS NULL ORDER BY rowid");
  syncStates = db::quoteSyncStateDao(database).getAll(s);

  today = now.date();
  const KernelTime todayStart = KernelTime::localWall(today);
  // Taken from the next calendar day rather than by adding 24 hours, because a day with a clock
  // change lasts 23 or 25 hours.
  const KernelTime tomorrowStart = KernelTime::localWall(today.next());
  todayStartUnix = db::UnixTime(todayStart.instantMicros() / KernelTime::kMicrosPerSecond);
  tomorrowStartSeconds = tomorrowStart.instantMicros() / KernelTime::kMicrosPerSecond;

  // Counts the live activities per account and notes which assets they mention. An account without
  // activities gets no entry, so the checks use contains or treat a missing entry as 0.
  for (const auto& a : activities) {
    if (a.assetId) assetsWithActivity.insert(*a.assetId);
    ++activityCount[a.accountId];
  }
  for (const auto& q : sharedFxDays) sharedDaysOf[q.assetId].push_back(&q);
  for (const auto& sn : snapshots) accountsWithSnapshot.insert(sn.accountId);
}

// The order of the calls is the order in which issues are handed on. Each check is followed by the
// step that names its time, so a new check needs both lines. The list is moved out at the end, so
// an object serves a single run.
std::vector<HealthIssue> HealthCheck::run() {
  readInputs();
  step("reads");
  quotesAndFxConflicts();
  step("quotes");
  accountReferences();
  step("accounts");
  transfersAndFutureDays();
  step("transfers");
  duplicateActivities();
  step("duplicates");
  accountingSettings();
  step("accounting");
  assetProfile();
  step("assetProfile");
  quoteSyncFailures();
  step("quoteSync");
  snapshotDates();
  step("snapshotDates");
  decimalBounds();
  step("decimals");
  lotsAgainstSnapshots();
  step("lotsVsSnapshots");
  valuationTimelines();
  step("valuationDays");
  projectionStates();
  step("projections");
  transferGroups();
  step("transferGroups");
  fxRates();
  step("fxRates");
  trackingModes();
  step("trackingModes");
  taxonomies();
  step("taxonomies");
  negativeCashIntervals();
  step("negativeCash");
  return std::move(found);
}

// Missing and stale quotes are raised only for assets in market mode, while the orphan test covers
// every asset. A market asset with neither activity nor quote therefore gets two issues,
// missingQuote and orphanAsset.
void HealthCheck::quotesAndFxConflicts() {
  for (const auto& asset : assets) {
    const auto latest = latestQuoteDay(asset.id);
    if (asset.quoteMode == "market") {
      if (!latest) {
        add(HealthIssueKind::missingQuote, asset.symbol, asset.symbol + " 没有行情", std::nullopt, asset.id);
      } else if (daysSince(*latest) > HealthService::kStaleQuoteDays) {
        add(HealthIssueKind::staleQuote,
            asset.symbol, asset.symbol + " 最新行情 " + dayKeyOf(*latest) + " 已超过 " + std::to_string(HealthService::kStaleQuoteDays) +
                " 天",
            std::nullopt, asset.id, localOf(*latest));
      }
    }
    // Either an activity or a single quote is enough to keep an asset from being an orphan.
    if (!assetsWithActivity.contains(asset.id) && !latest) {
      add(HealthIssueKind::orphanAsset, asset.symbol, asset.symbol + " 没有活动或行情引用", std::nullopt, asset.id);
    }
    // Groups the pair's quotes by day and collects the distinct closing rates of each. Closes of
    // 7.11, 7.12 and 7.12 on one day leave two values and raise one issue listing both; 7.12
    // stored twice leaves one value and raises none.
    if (asset.instrumentType == "fx" && latest) {
      std::vector<std::pair<db::UnixTime, std::vector<std::string>>> days;
      for (const auto* q : sharedDaysOf[asset.id]) {
        auto it = std::find_if(days.begin(), days.end(), [&](const auto& d) { return d.first == q->day; });
        if (it == days.end()) {
          days.push_back({q->day, {}});
          // The push may have reallocated the vector, so the iterator is taken again instead of
          // reusing the old one.
          it = days.end() - 1;
        }
        std::string value = q->close.toString();
        // Rates are compared by their text form, and the same text is kept once.
        if (std::find(it->second.begin(), it->second.end(), value) == it->second.end()) it->second.push_back(value);
      }
      for (const auto& [day, values] : days) {
        if (values.size() < 2) continue;
        std::string joined;
        for (const auto& v : values) joined += (joined.empty() ? "" : " / ") + v;
        add(HealthIssueKind::fxConflict, asset.symbol, asset.symbol + " 在 " + dayKeyOf(day) + " 存在多个冲突汇率 " + joined,
            std::nullopt, asset.id, localOf(day));
      }
    }
  }
}

void HealthCheck::accountReferences() {
  for (const auto& account : accounts) {
    if (!account.isActive || account.isArchived) continue;
    // The evidence expected depends on the mode: a holdings account needs a snapshot, any other
    // account needs an activity. Activities alone do not satisfy a holdings account.
    if (isHoldingsTrackingMode(account.trackingMode)) {
      if (!accountsWithSnapshot.contains(account.id))
        add(HealthIssueKind::orphanAccount, account.name, account.name + " 是持仓模式账户，但没有持仓快照", account.id);
    } else if (!activityCount.contains(account.id)) {
      add(HealthIssueKind::orphanAccount, account.name, account.name + " 没有活动记录", account.id);
    }
    // An account without any valuation is passed over here; only an existing one can be too old.
    // An age equal to the limit still passes.
    const auto latest = latestValuation.find(account.id);
    if (latest != latestValuation.end() && daysSince(latest->second) > HealthService::kStaleAccountDays) {
      add(HealthIssueKind::staleAccount,
          account.name, account.name + " 最新估值 " + dayKeyOf(latest->second) + " 已超过 " +
              std::to_string(HealthService::kStaleAccountDays) + " 天",
          account.id, std::nullopt, localOf(latest->second));
    }
  }
}

void HealthCheck::transfersAndFutureDays() {
  // later today is still today).
  for (const auto& a : activities) {
    // An unset external flag counts as not external, and a blank group id as none. This test only
    // asks whether a group id is there; whether the group has proper legs is decided in
    // transferGroups.
    if ((a.type == "transfer_in" || a.type == "transfer_out") && blank(a.sourceGroupId) && !a.isExternal.value_or(false)) {
      add(HealthIssueKind::unpairedTransfer, finder.accountName(a.accountId), "转账 " + a.id + " 未配对且未标记为外部", a.accountId, std::nullopt,
          localOf(a.activityDate));
    }
    if (a.activityDate.seconds() >= tomorrowStartSeconds) {
      add(HealthIssueKind::futureActivity, finder.accountName(a.accountId), "活动 " + a.id + " 的日期晚于今天", a.accountId, std::nullopt,
          localOf(a.activityDate));
    }
  }
}

// Groups activities by a text key of the fields that make two entries look alike, then reports
// each group of two or more once, however many rows it has.
void HealthCheck::duplicateActivities() {
  {
    std::unordered_map<std::string, std::size_t> index;
    std::vector<std::vector<const ActivityFacts*>> groups;
    for (const auto& a : activities) {
      // The date enters as a local day, so equal purchases at 09:00 and 15:00 fall together. An
      // absent subtype or asset equals an empty one. The group id and the external flag are not in
      // the key, so rows that differ only there still count as duplicates.
      std::string key = a.accountId + "|" + a.type + "|" + a.subtype.value_or("") + "|" + dayKeyOf(a.activityDate) +
                        "|" + a.assetId.value_or("") + "|" + decimalText(a.quantity) + "|" + decimalText(a.amount) +
                        "|" + a.currency;
      // groups.size() is the position the new group will get; when the key is already known,
      // emplace leaves the stored position alone and returns it.
      auto [it, added] = index.emplace(std::move(key), groups.size());
      if (added) groups.emplace_back();
      groups[it->second].push_back(&a);
    }
    for (const auto& g : groups) {
      if (g.size() < 2) continue;
      // Activities come in date order, so the front of the group is its earliest entry and lends
      // the issue its id and date.
      add(HealthIssueKind::duplicateActivity, finder.accountName(g.front()->accountId), "疑似重复活动 " + std::to_string(g.size()) + " 条（" + g.front()->id + "）",
          g.front()->accountId, std::nullopt, localOf(g.front()->activityDate));
    }
  }
}

void HealthCheck::accountingSettings() {
  for (const auto& account : accounts) {
    // No metadata means no settings and nothing to check. Text that does not parse is reported,
    // while valid JSON without an "accounting" object is passed over.
    if (blank(account.metaJson)) continue;
    nlohmann::json meta;
    try {
      meta = nlohmann::json::parse(*account.metaJson);
    } catch (const nlohmann::json::parse_error&) {
      add(HealthIssueKind::unsupportedAccounting, account.name, account.name + " 的 account meta JSON 无法解析", account.id);
      continue;
    }
    if (!meta.is_object()) continue;
    const auto accounting = meta.find("accounting");
    if (accounting == meta.end() || !accounting->is_object()) continue;
    const std::string profile = settingText(*accounting, "costBasisProfile");
    const std::string pooling = settingText(*accounting, "poolingScope");
    const std::string selection = settingText(*accounting, "lotSelectionStrategy");
    // An unset profile or pooling scope passes, as do "generic" and "account" in any letter case.
    // For lot selection no value is accepted, so any non-empty text is reported. Several
    // unsupported settings still give one issue per account.
    if ((!profile.empty() && !equalsIgnoreAsciiCase(profile, "generic")) ||
        (!pooling.empty() && !equalsIgnoreAsciiCase(pooling, "account")) || !selection.empty()) {
      add(HealthIssueKind::unsupportedAccounting, account.name, account.name + " 使用了不支持的会计配置", account.id);
    }
  }
}

void HealthCheck::assetProfile() {
  for (const auto& asset : assets) {
    // Independent of the quote mode: an alternative asset in market mode can be reported here and
    // by the market quote check as well.
    if (asset.isAlternative) {
      const auto latest = latestQuoteDay(asset.id);
      if (!latest) {
        // No valuation and an old one share the same kind; only the old one carries a date.
        add(HealthIssueKind::staleAlternativeValuation, asset.symbol, asset.symbol + " 是另类资产但没有估值", std::nullopt, asset.id);
      } else if (daysSince(*latest) > HealthService::kStaleAlternativeDays) {
        add(HealthIssueKind::staleAlternativeValuation, asset.symbol, asset.symbol + " 的估值已超过 90 天", std::nullopt, asset.id,
            localOf(*latest));
      }
    }
    if (asset.quoteMode == "market" && blank(asset.assetClass)) {
      add(HealthIssueKind::missingClassification, asset.symbol, asset.symbol + " 缺少资产分类", std::nullopt, asset.id);
    }
    // One of the two is enough to pass: a provider symbol without a preferred provider is not
    // reported, nor is the reverse.
    if (asset.quoteMode == "market" && blank(asset.providerSymbol) && blank(asset.preferredProvider)) {
      add(HealthIssueKind::missingProviderSymbol, asset.symbol, asset.symbol + " 没有 provider symbol 或首选数据源", std::nullopt,
          asset.id);
    }
  }
}

void HealthCheck::quoteSyncFailures() {
  for (const auto& st : syncStates) {
    // Either sign of failure is enough. An error text with a count of 0 is still reported, and a
    // count without a text gets the fallback wording.
    const bool hasError = st.lastError && !st.lastError->empty();
    if (st.errorCount >= 1 || hasError) {
      add(HealthIssueKind::quoteSyncFailure,
          finder.assetSymbol(st.assetId), "行情同步失败 " + std::to_string(st.errorCount) + " 次：" + (hasError ? *st.lastError : std::string("未知错误")),
          std::nullopt, st.assetId);
    }
  }
}

void HealthCheck::snapshotDates() {
  for (const auto& sn : snapshots) {
    // The bound is the start of tomorrow, so a snapshot stamped later today passes and one at
    // tomorrow's midnight is reported.
    if (sn.snapshotDate.seconds() >= tomorrowStartSeconds) {
      add(HealthIssueKind::invalidSnapshotDate, finder.accountName(sn.accountId), "持仓快照 " + dayKeyOf(sn.snapshotDate) + " 晚于今天，已标记为无效",
          sn.accountId, std::nullopt, localOf(sn.snapshotDate));
    }
  }
}

void HealthCheck::decimalBounds() {
  {
    std::int64_t longest = 0;
    // The query yields one row with four lengths, and the loop bound must match that number. Empty
    // tables give NULL, which intColumn turns into 0, so a database without derived data raises
    // nothing.
    s.query(kDecimalLengths, {}, [&](const db::SqliteStatement& row) {
      for (int i = 0; i < 4; ++i) longest = std::max(longest, intColumn(row, i));
    });
    if (longest > HealthService::kMaxDecimalLength) {
      // One issue covers all four columns, with the greatest length as its subject.
      add(HealthIssueKind::precisionAnomaly, std::to_string(longest), "派生数据存在 " + std::to_string(longest) + " 位小数/超大 Decimal，建议重建投影");
    }
  }
}

// Compares, per account and asset, the summed remaining lot quantity with the quantity in the
// account's latest snapshot. Lots are summed first, then the latest snapshots are chosen, then
// their positions are summed, and finally the pairs of both sides are compared.
void HealthCheck::lotsAgainstSnapshots() {
  {
    PairSums lotSums;
    for (const auto& lot : s.select(db::LotRecordsTable(), "ORDER BY rowid"))
      lotSums.add(lot.accountId, lot.assetId, lot.remainingQuantity);
    std::unordered_map<std::string, const db::HoldingsSnapshotRecord*> latest;
    for (const auto& sn : snapshots) {
      auto [it, added] = latest.emplace(sn.accountId, &sn);
      // Strictly later wins, so of two snapshots with the same date the one read first stays.
      if (!added && sn.snapshotDate > it->second->snapshotDate) it->second = &sn;
    }
    PairSums snapshotSums;
    if (!latest.empty()) {
      std::unordered_map<std::string, std::string> accountOfSnapshot;
      // Inverts the choice so that a position can be traced from its snapshot to the account.
      // Positions of older snapshots find no entry and drop out of the sums.
      for (const auto& [account, sn] : latest) accountOfSnapshot.emplace(sn->id, account);
      for (const auto& p : s.select(db::SnapshotPositionRecordsTable(), "ORDER BY rowid")) {
        auto it = accountOfSnapshot.find(p.snapshotId);
        if (it != accountOfSnapshot.end()) snapshotSums.add(it->second, p.assetId, p.quantity);
      }
    }
    const Decimal tolerance = Decimal::parse("0.00000001");
    const auto compare = [&](const std::pair<std::string, std::string>& key) {
      // An account without a snapshot has nothing to be compared with, so its lots alone are no
      // mismatch.
      if (!latest.contains(key.first)) return;
      const Decimal* lot = lotSums.find(key);
      const Decimal* held = snapshotSums.find(key);
      // A side without an entry counts as zero: lots of 5 with no snapshot position compare as 5
      // against 0 and are reported.
      const Decimal lotSum = lot ? *lot : Decimal();
      const Decimal heldSum = held ? *held : Decimal();
      // The tolerance is absolute and inclusive: a difference of exactly 0.00000001 passes,
      // 0.00000002 does not.
      if ((lotSum - heldSum).abs() > tolerance) {
        add(HealthIssueKind::lotVsSnapshotMismatch,
            finder.accountName(key.first) + " · " + finder.assetSymbol(key.second), finder.accountName(key.first) + " · " + finder.assetSymbol(key.second) + " lot 数量 " + lotSum.toString() +
                " 与快照数量 " + heldSum.toString() + " 不一致",
            key.first, key.second);
      }
    };
    for (const auto& [key, sum] : lotSums.entries()) compare(key);
    // Adds the pairs found only in snapshots; those with lots were compared in the loop before,
    // and comparing them again would report them twice.
    for (const auto& [key, sum] : snapshotSums.entries())
      if (!lotSums.find(key)) compare(key);
  }
}

void HealthCheck::valuationTimelines() {
  {
    kernel::OrderedIdMap<std::vector<KernelTime>> dates;
    // The day lists are moved out, so valuationDays is spent after this and later checks must not
    // read it.
    for (auto& [account, list] : valuationDays) dates.put(account, std::move(list));
    // The lookback is counted in calendar days from today and handed on as a local midnight.
    const KernelTime cutoff = KernelTime::localWall(today.plusDays(-HealthService::kValuationLookbackDays));
    const auto issues = kernel::detectValuationTimelineIssues(dates, cutoff);
    for (const auto& d : issues.duplicates) {
      const KernelTime at = KernelTime::localWall(d.day);
      // Repeated days and gaps share one issue kind; their keys come from different functions,
      // which keeps the two apart.
      add(HealthIssueKind::valuationGap,
          finder.accountName(d.accountId), "账户 " + d.accountId + " 在 " + d.day.dayKey() + " 有 " + std::to_string(d.count) + " 条重复估值", d.accountId,
          std::nullopt, at, kernel::valuationDuplicateKey(d.accountId, at));
    }
    for (const auto& g : issues.gaps) {
      // The issue is dated by the first missing day, while its text names the valued days on
      // either side of the gap.
      const KernelTime first = KernelTime::localWall(g.firstMissingDay);
      add(HealthIssueKind::valuationGap,
          finder.accountName(g.accountId), "账户 " + g.accountId + " 在 " + g.lastValuedDay.dayKey() + " 至 " + g.nextValuedDay.dayKey() + " 之间缺少 " +
              std::to_string(g.missingDays) + " 天估值",
          g.accountId, std::nullopt, first, kernel::valuationGapKey(g.accountId, first));
    }
  }
}

void HealthCheck::projectionStates() {
  // The stored snapshots are large and not needed here.
  s.query(kProjectionStates, {}, [&](const db::SqliteStatement& row) {
    const db::SqlValueView scope = row.valueAt(kStateScope);
    const std::int64_t version = intColumn(row, kStateVersion);
    const std::int64_t failedVersion = intColumn(row, kStateFailedVersion);
    const db::SqlValueView lastError = row.valueAt(kStateLastError);
    const bool hasError = (lastError.type == db::SqlType::Text || lastError.type == db::SqlType::Blob) &&
                          !isBlankText(lastError.text);
    // Version 5 with a failure at 7 is reported. Version 7 with a failure at 7 has caught up and
    // passes, unless an error text is still stored.
    if (version < failedVersion || hasError) {
      const std::string name(scope.text);
      add(HealthIssueKind::projectionStale,
          name, "投影 " + name + " 失败或落后（v" + std::to_string(version) + " / 失败 v" + std::to_string(failedVersion) + "）",
          std::nullopt, std::nullopt, std::nullopt, kernel::projectionStaleKey(name));
    }
  });
}

// Collects activities by group id and reports the first reason that applies to a group, so a group
// yields at most one issue. The reasons are tested from the number of legs through direction and
// accounts to the amounts, since the later tests need exactly two legs.
void HealthCheck::transferGroups() {
  {
    std::unordered_map<std::string, std::size_t> index;
    std::vector<std::pair<std::string, std::vector<const ActivityFacts*>>> groups;
    for (const auto& a : activities) {
      if (!a.sourceGroupId) continue;
      // The id is trimmed, so " g1" and "g1" name one group. Blank ids form no group here;
      // transfers without one are raised as unpaired instead. Activities of every type take part
      // if they carry an id.
      const std::string id(trimmedText(*a.sourceGroupId));
      if (id.empty()) continue;
      auto [it, added] = index.emplace(id, groups.size());
      if (added) groups.push_back({id, {}});
      groups[it->second].second.push_back(&a);
    }
    for (const auto& [id, legs] : groups) {
      std::string reason;
      if (legs.size() != 2) {
        reason = "腿数为 " + std::to_string(legs.size());
      } else {
        const auto& a = *legs[0];
        const auto& b = *legs[1];
        const auto sub = [](const ActivityFacts& r) { return r.subtype.value_or(""); };
        const auto isOut = [&](const ActivityFacts& r) { return r.type == "transfer_out" || sub(r) == "conversion_out"; };
        const auto isIn = [&](const ActivityFacts& r) { return r.type == "transfer_in" || sub(r) == "conversion_in"; };
        // A conversion subtype on either leg exempts the pair from the direction and same-account
        // tests, but not from the comparison of amounts.
        const bool conversion = sub(a) == "conversion_in" || sub(a) == "conversion_out" || sub(b) == "conversion_in" ||
                                sub(b) == "conversion_out";
        const int outs = int(isOut(a)) + int(isOut(b));
        const int ins = int(isIn(a)) + int(isIn(b));
        // Two transfer_out legs give outs 2 and ins 0 and fail; one of each gives 1 and 1 and
        // passes.
        if (!conversion && !(outs == 1 && ins == 1)) {
          reason = "方向不是一出一入";
        } else if (!conversion && a.accountId == b.accountId) {
          // Amounts are compared only within one currency and when both are present, because legs
          // in different currencies differ by the rate. There is no tolerance: 100 against 99.99
          // is reported.
          reason = "同账户转账未使用换汇标记";
        } else if (a.currency == b.currency && a.amount && b.amount && *a.amount != *b.amount) {
          reason = "两条腿金额不一致";
        }
      }
      if (reason.empty()) continue;
      add(HealthIssueKind::transferGroupInvalid, finder.accountName(legs.front()->accountId), "转账分组 " + id + " 无效：" + reason, legs.front()->accountId,
          std::nullopt, localOf(legs.front()->activityDate), kernel::transferGroupKey(id));
    }
  }
}

// Gathers each currency other than the base that is needed, then looks for a currency pair that
// links it to the base and for how recent its rate is.
void HealthCheck::fxRates() {
  {
    const std::string base = upperAscii(baseCurrency);
    std::vector<std::string> currencies;
    // Codes are compared in upper case and kept once, in order of first need. Accounts count only
    // when active and not archived; the assets' quote currencies are taken without such a filter.
    const auto need = [&](const std::string& code) {
      std::string c = upperAscii(code);
      if (c != base && std::find(currencies.begin(), currencies.end(), c) == currencies.end())
        currencies.push_back(std::move(c));
    };
    for (const auto& a : accounts)
      if (a.isActive && !a.isArchived) need(a.currency);
    for (const auto& a : assets) need(a.quoteCurrency);
    for (const auto& c : currencies) {
      bool matched = false;
      std::optional<db::UnixTime> latest;
      for (const auto& a : assets) {
        if (a.instrumentType != "fx") continue;
        const std::string symbol = upperAscii(a.symbol);
        // A pair matches when its symbol contains both codes, in either order: with base USD, both
        // EURUSD and USDEUR serve EUR.
        if (symbol.find(c) == std::string::npos || symbol.find(base) == std::string::npos) continue;
        matched = true;
        // With several matching pairs the newest quote among them counts, so an abandoned pair
        // does not make the currency stale.
        if (const auto day = latestQuoteDay(a.id)) latest = latest ? std::max(*latest, *day) : *day;
      }
      if (!matched) {
        add(HealthIssueKind::fxMissing, c + " → " + base, c + " → " + base + " 没有汇率资产", std::nullopt, std::nullopt, std::nullopt,
            kernel::fxMissingKey(c));
      } else if (!latest) {
        // A pair without quotes shares kind and key with a missing pair; only the message tells
        // them apart.
        add(HealthIssueKind::fxMissing, c + " → " + base, c + " → " + base + " 没有汇率行情", std::nullopt, std::nullopt, std::nullopt,
            kernel::fxMissingKey(c));
      } else if (const auto age = daysSince(*latest); age > HealthService::kStaleFxDays) {
        add(HealthIssueKind::fxStale, c + " → " + base, c + " → " + base + " 汇率已 " + std::to_string(age) + " 天未更新", std::nullopt,
            std::nullopt, localOf(*latest), kernel::fxStaleKey(c));
      }
    }
  }
}

void HealthCheck::trackingModes() {
  for (const auto& account : accounts) {
    if (!account.isActive || account.isArchived) continue;
    const bool hasSnapshot = accountsWithSnapshot.contains(account.id);
    const auto count = activityCount.find(account.id);
    const int n = count == activityCount.end() ? 0 : count->second;
    if (isHoldingsTrackingMode(account.trackingMode)) {
      // A holdings account without a snapshot is tolerated here until its activities reach the
      // limit, which itself already counts. accountReferences reports the missing snapshot of an
      // active account regardless of their number, so both issues can appear together.
      if (!hasSnapshot && n >= HealthService::kHoldingsModeActivityLimit)
        add(HealthIssueKind::trackingModeMismatch,
            account.name, account.name + " 是持仓模式，但有 " + std::to_string(n) + " 条活动且没有快照", account.id);
    } else if (hasSnapshot) {
      add(HealthIssueKind::trackingModeMismatch, account.name, account.name + " 是交易模式，但存在持仓快照", account.id);
    }
  }
}

void HealthCheck::taxonomies() {
  const auto taxonomies = s.select(db::TaxonomyRecordsTable(), "WHERE deleted_at IS NULL ORDER BY rowid");
  const auto taxonomyName = [&](const std::string& id) {
    for (const auto& t : taxonomies)
      if (t.id == id) return t.name;
    return id;
  };
  // Without a live taxonomy the whole check is skipped; otherwise each asset would be reported as
  // unclassified although there is nothing to classify it by.
  if (!taxonomies.empty()) {
    const auto categories = s.select(db::TaxonomyCategoryRecordsTable(), "WHERE deleted_at IS NULL ORDER BY rowid");
    const auto assignments = s.select(db::AssetTaxonomyAssignmentRecordsTable(), "ORDER BY rowid");
    std::unordered_set<std::string> liveTaxonomies;
    for (const auto& t : taxonomies) liveTaxonomies.insert(t.id);
    std::unordered_map<std::string, const db::TaxonomyCategoryRecord*> liveCategories;
    for (const auto& c : categories) liveCategories.emplace(c.id, &c);
    std::unordered_set<std::string> classified;
    for (const auto& a : assignments) {
      if (!a.deletedAt && liveTaxonomies.contains(a.taxonomyId) && liveCategories.contains(a.categoryId)) {
        // One valid assignment classifies the asset. An asset with a valid and a broken one gets
        // the orphan issue but not the missing one; with broken ones only it gets both.
        classified.insert(a.assetId);
      } else {
        add(HealthIssueKind::orphanTaxonomyAssignment, finder.assetSymbol(a.assetId), a.assetId + " 的分类归属引用了已删除的体系或分类项", std::nullopt,
            a.assetId, std::nullopt, kernel::orphanTaxonomyAssignmentKey(a.id));
      }
    }
    for (const auto& asset : assets) {
      if (!classified.contains(asset.id))
        add(HealthIssueKind::missingTaxonomy, asset.symbol, asset.symbol + " 还没有任何分类归属", std::nullopt, asset.id, std::nullopt,
            kernel::missingTaxonomyKey(asset.id));
    }
    std::unordered_set<std::string> cyclic;
    for (const auto& c : categories) {
      // One issue per taxonomy is enough, so once a loop is found its other categories are
      // skipped.
      if (cyclic.contains(c.taxonomyId)) continue;
      std::unordered_set<std::string> visited;
      std::optional<std::string> next = c.parentId;
      bool cycle = false;
      while (next) {
        const auto it = liveCategories.find(*next);
        // A parent that is not among the live categories ends the walk as a root would.
        if (it == liveCategories.end()) break;
        // Two ways to meet a loop. With A under B and B under A, the walk from A returns to A
        // itself. With C hanging below that loop, the walk from C never returns to C but meets A a
        // second time; without the visited set it would not end.
        if (*next == c.id || !visited.insert(*next).second) {
          cycle = true;
          break;
        }
        next = it->second->parentId;
      }
      if (!cycle) continue;
      cyclic.insert(c.taxonomyId);
      add(HealthIssueKind::taxonomyCycle, taxonomyName(c.taxonomyId), "分类体系 " + c.taxonomyId + " 存在循环层级", std::nullopt, std::nullopt,
          std::nullopt, kernel::taxonomyCycleKey(c.taxonomyId));
    }
  }
}

// The intervals are computed by the caller and only worded here. Each becomes its own issue, so an
// account can appear several times, told apart by the interval's own key.
void HealthCheck::negativeCashIntervals() {
  for (const auto& interval : negativeCash) {
    add(HealthIssueKind::negativeCash,
        finder.accountName(interval.accountId), finder.accountName(interval.accountId) + " 现金自 " + interval.start.dayKey() + " 起为负 （最低 " +
            interval.lowestBalance.toString() + " " + interval.currency + "）",
        interval.accountId, std::nullopt, KernelTime::localWall(interval.start), interval.ignoreKey());
  }
}

}  // namespace

kernel::HealthReport runHealthCheck(db::AppDatabase& database, db::DatabaseSession& s, const KernelTime& now, const std::string& baseCurrency,
                                    const std::unordered_set<std::string>& ignoredKeys,
                                    const std::vector<kernel::NegativeCashInterval>& negativeCash,
                                    HealthCheckTimings* timings) {
  // The check keeps references to these arguments, which is sound because it is built, run and
  // dropped within this call.
  HealthCheck check(database, s, now, baseCurrency, negativeCash, timings);
  return kernel::assembleHealthReport(now, check.run(), ignoredKeys);
}

QCoro::Task<kernel::HealthReport> HealthService::check(std::string baseCurrency,
                                                       std::unordered_set<std::string> ignoredKeys,
                                                       std::vector<kernel::NegativeCashInterval> negativeCash) const {
  // Milliseconds times 1000 give the microseconds the kernel time expects. The time is read once,
  // so all checks agree on what today is even when the run crosses midnight.
  const KernelTime now = KernelTime::localFromInstant(QDateTime::currentMSecsSinceEpoch() * 1000);
  co_return co_await checkAt(now, std::move(baseCurrency), std::move(ignoredKeys), std::move(negativeCash));
}

QCoro::Task<kernel::HealthReport> HealthService::checkAt(KernelTime now, std::string baseCurrency,
                                                         std::unordered_set<std::string> ignoredKeys,
                                                         std::vector<kernel::NegativeCashInterval> negativeCash) const {
  db::AppDatabase* database = database_.get();
  // The lambda owns the time, currency, keys and intervals, so the references HealthCheck takes to
  // them stay valid for the whole run.
  auto read = [database, now, base = std::move(baseCurrency), ignored = std::move(ignoredKeys),
               intervals = std::move(negativeCash)](db::DatabaseSession& s) {
    return runHealthCheck(*database, s, now, base, ignored, intervals);
  };
  co_return co_await database_->run(std::move(read));
}

}  // namespace cindral::portfolio
