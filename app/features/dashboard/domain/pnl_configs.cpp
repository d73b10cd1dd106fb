/*
 * Turns the stored JSON of four dashboard widgets into typed configs and back, and hashes those
 * configs and the requests built beside them. Reading goes through small helpers that map a
 * missing key, a null or a wrong type to none, after which each field picks its own default and
 * rules between fields are applied last. Writing uses the same name tables as reading, so enum
 * order and table order must stay in step. The merge functions start from a copy of the stored
 * object and overwrite just their own keys. Each hash covers the fields its type compares, so
 * equal values hash alike.
 */
#include "features/dashboard/domain/pnl_configs.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>

#include "core/domain/text_rules.h"
#include "features/dashboard/domain/holdings_config.h"

namespace cindral::dashboard {

namespace {

using json = nlohmann::ordered_json;

// Folds v into h so that order counts: mixing a then b differs from b then a. Bools and enums come
// in as small integers.
void mix(std::size_t& h, std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); }
std::size_t textHash(std::string_view t) { return std::hash<std::string_view>()(t); }
// None hashes to 0 and a text to its hash plus 1, so a text whose hash happens to be 0 still
// differs from none.
std::size_t optionalTextHash(const std::optional<std::string>& t) { return t ? textHash(*t) + 1 : 0; }
// No list means every account and gives 0, while an empty list gives 1, so the two choices stay
// apart. The order of the ids matters, as it does when the lists are compared.
std::size_t idsHash(const AccountIdList& ids) {
  if (!ids) return 0;
  std::size_t h = 1;
  for (const auto& id : *ids) mix(h, textHash(id));
  return h;
}

// The value's text form: strings as they are, anything else as JSON text.
std::optional<std::string> textForm(const json& value) {
  if (value.is_null()) return std::nullopt;
  // Dumping non-strings keeps get<std::string>() from throwing on them: the number 42 becomes "42"
  // and then simply fails to match a key, or serves as an id.
  return value.is_string() ? value.get<std::string>() : value.dump();
}

// Hands out a reference into props, or to one shared null when props is no object or lacks the
// key, so callers treat missing and null alike. The reference must not outlive props; never pass a
// temporary and keep the result.
const json& member(const json& props, const char* key) {
  static const json none;
  if (!props.is_object()) return none;
  const auto it = props.find(key);
  return it == props.end() ? none : *it;
}

// The index of the matching key is cast straight to E, so the enumerators must count up from 0 in
// the order of the table. " monthly " against kPeriods trims to index 1,
// PnlStatisticsPeriod::monthly.
template <class E, std::size_t N>
std::optional<E> parseKey(const json& value, const std::array<std::string_view, N>& keys) {
  const auto text = textForm(value);
  if (!text) return std::nullopt;
  // t is a view into text, which therefore has to stay a named local until the loop ends.
  const std::string_view t = trimmedText(*text);
  for (std::size_t i = 0; i < N; ++i) {
    if (keys[i] == t) return static_cast<E>(i);
  }
  return std::nullopt;
}

// True unless stored as the boolean false.
bool unlessFalse(const json& props, const char* key) {
  // The text "false" or the number 0 is not a boolean and so leaves the flag on.
  const json& v = member(props, key);
  return !(v.is_boolean() && !v.get<bool>());
}
// True only when stored as the boolean true.
bool onlyIfTrue(const json& props, const char* key) {
  const json& v = member(props, key);
  return v.is_boolean() && v.get<bool>();
}

// Blank text counts as none, so a cleared field and a missing one read the same.
std::optional<std::string> trimmedTextOrNone(const json& value) {
  const auto text = textForm(value);
  if (!text) return std::nullopt;
  std::string t(trimmedText(*text));
  if (t.empty()) return std::nullopt;
  return t;
}

// None is written as an explicit null instead of being left out, so that a merge overwrites an
// older value under the same key.
json textOrNull(const std::optional<std::string>& t) { return t ? json(*t) : json(); }

json copyObject(const json& existing) { return existing.is_object() ? existing : json::object(); }

// These tables serve both storageKey, which indexes by enum value, and parseKey, which casts the
// index back. Reordering one without its enum would change the meaning of props already stored.
constexpr std::array<std::string_view, 3> kCumulativeGroupings{"asset", "account", "risk"};
constexpr std::array<std::string_view, 2> kPeriods{"daily", "monthly"};
// "12m" and "1y" are separate entries on purpose: the first belongs to the daily period, the
// second to the monthly one.
constexpr std::array<std::string_view, 6> kRanges{"1m", "6m", "12m", "1y", "3y", "5y"};
constexpr std::array<std::string_view, 3> kLines{"cumulative", "period", "benchmark"};

struct MetricInfo {
  std::string_view id;
  bool isSigned;
  bool supportsAmount;
  bool isExperimental;
};
// One row per metric, in enum order, because infoOf indexes by the enum value. A missing row would
// still compile and leave a blank one at the end, so add the enumerator, the count and the row
// together.
constexpr std::array<MetricInfo, kDataOverviewMetricCount> kMetrics{{
    {"net_worth", false, true, false},
    {"total_assets", false, true, true},
    {"total_liabilities", false, true, true},
    {"cash", false, true, false},
    {"market_value", false, true, false},
    {"net_contributions", false, true, false},
    {"historical_pnl", true, true, false},
    {"unrealized_gain", true, true, false},
    {"holding_gain_pct", true, false, false},
    {"realized_gain", true, true, false},
    {"realized_plus_unrealized", true, true, true},
    {"income", false, true, true},
    {"total_gain", true, true, false},
    {"cumulative_twr", true, false, false},
    {"contributed_return", true, false, false},
    {"month_realized_gain", true, true, false},
    {"month_income", false, true, true},
    {"month_pnl", true, true, false},
    {"month_twr", true, false, false},
}};
constexpr std::array<std::string_view, 2> kDisplayModes{"amount", "percent"};

const MetricInfo& infoOf(DataOverviewMetric m) { return kMetrics[static_cast<std::size_t>(m)]; }

// Same matching as parseKey, but over the id column of the metric rows.
std::optional<DataOverviewMetric> parseMetric(const json& value) {
  const auto text = textForm(value);
  if (!text) return std::nullopt;
  const std::string_view t = trimmedText(*text);
  for (std::size_t i = 0; i < kMetrics.size(); ++i) {
    if (kMetrics[i].id == t) return static_cast<DataOverviewMetric>(i);
  }
  return std::nullopt;
}

}  // namespace

// ------------------------------------------------------- cumulative P&L

std::string_view storageKey(CumulativePnlGrouping g) noexcept { return kCumulativeGroupings[static_cast<std::size_t>(g)]; }
std::optional<CumulativePnlGrouping> tryParseCumulativePnlGrouping(const json& value) {
  return parseKey<CumulativePnlGrouping>(value, kCumulativeGroupings);
}

// Each field is read on its own, so one bad value costs only that field its stored setting.
CumulativePnlConfig CumulativePnlConfig::fromProps(const json& props) {
  CumulativePnlConfig c;
  if (!props.is_object()) return c;
  c.showTitle = unlessFalse(props, "showTitle");
  c.grouping = tryParseCumulativePnlGrouping(member(props, "grouping")).value_or(CumulativePnlGrouping::asset);
  c.riskThresholds = HoldingRiskThresholds::fromJson(member(props, "riskThresholds"));
  c.displayCurrency = readDisplayCurrency(props);
  c.includeHistoricalPnl = onlyIfTrue(props, "includeHistoricalPnl");
  return c;
}

// Merging into an empty object keeps one list of written keys for both functions.
json CumulativePnlConfig::toProps() const { return mergeInto(json::object()); }

// The JSON type keeps insertion order: keys already stored stay in their place with new values,
// and missing ones are appended. Keys this config does not know pass through untouched.
json CumulativePnlConfig::mergeInto(const json& existing) const {
  json p = copyObject(existing);
  p["showTitle"] = showTitle;
  p["grouping"] = std::string(storageKey(grouping));
  // The thresholds are merged one level deeper, so unknown keys inside the stored object survive
  // too. If the stored value is no object, the result holds just the current bounds.
  json thresholds = json::object();
  if (const json& old = member(existing, "riskThresholds"); old.is_object()) thresholds = old;
  const json bounds = riskThresholds.toJson();
  for (auto it = bounds.begin(); it != bounds.end(); ++it) thresholds[it.key()] = it.value();
  p["riskThresholds"] = std::move(thresholds);
  p["displayCurrency"] = textOrNull(displayCurrency);
  p["includeHistoricalPnl"] = includeHistoricalPnl;
  return p;
}

std::size_t CumulativePnlConfig::hash() const noexcept {
  std::size_t h = 0;
  mix(h, showTitle);
  mix(h, static_cast<std::size_t>(grouping));
  mix(h, riskThresholds.hash());
  mix(h, optionalTextHash(displayCurrency));
  mix(h, includeHistoricalPnl);
  return h;
}

json defaultCumulativePnlProps() { return CumulativePnlConfig().toProps(); }

// The title flag is not part of the request, so hiding the title does not change the key, while a
// new grouping or threshold does.
std::size_t CumulativePnlRequest::hash() const noexcept {
  std::size_t h = idsHash(accountIds);
  mix(h, optionalTextHash(displayCurrency));
  mix(h, static_cast<std::size_t>(grouping));
  mix(h, riskThresholds.hash());
  mix(h, includeHistoricalPnl);
  return h;
}

// ---------------------------------------------------- daily calendar

DailyPnlCalendarConfig DailyPnlCalendarConfig::fromProps(const json& props) {
  DailyPnlCalendarConfig c;
  if (!props.is_object()) return c;
  c.showTitle = unlessFalse(props, "showTitle");
  c.showPercent = onlyIfTrue(props, "showPercent");
  // showPercent has to be read first. With both stored as false the amount is switched back on, so
  // the calendar always has something to show; with amount false and percent true the amount stays
  // off.
  c.showAmount = unlessFalse(props, "showAmount") || !c.showPercent;
  c.displayCurrency = readDisplayCurrency(props);
  return c;
}

json DailyPnlCalendarConfig::toProps() const { return mergeInto(json::object()); }

json DailyPnlCalendarConfig::mergeInto(const json& existing) const {
  json p = copyObject(existing);
  p["showTitle"] = showTitle;
  p["showAmount"] = showAmount;
  p["showPercent"] = showPercent;
  p["displayCurrency"] = textOrNull(displayCurrency);
  return p;
}

std::size_t DailyPnlCalendarConfig::hash() const noexcept {
  std::size_t h = 0;
  mix(h, showTitle);
  mix(h, showAmount);
  mix(h, showPercent);
  mix(h, optionalTextHash(displayCurrency));
  return h;
}

json defaultDailyPnlCalendarProps() { return DailyPnlCalendarConfig().toProps(); }
json previewDailyPnlCalendarProps() { return defaultDailyPnlCalendarProps(); }

// Neither display flag is part of this key: switching between amount and percent leaves the
// request equal.
std::size_t DailyPnlCalendarRequest::hash() const noexcept {
  std::size_t h = idsHash(accountIds);
  mix(h, optionalTextHash(displayCurrency));
  return h;
}

// ------------------------------------------------------ P&L statistics

std::string_view storageKey(PnlStatisticsPeriod p) noexcept { return kPeriods[static_cast<std::size_t>(p)]; }
std::string_view storageKey(PnlStatisticsRange r) noexcept { return kRanges[static_cast<std::size_t>(r)]; }
std::string_view storageKey(PnlStatisticsLine l) noexcept { return kLines[static_cast<std::size_t>(l)]; }
std::optional<PnlStatisticsPeriod> tryParsePnlStatisticsPeriod(const json& value) {
  return parseKey<PnlStatisticsPeriod>(value, kPeriods);
}
std::optional<PnlStatisticsRange> tryParsePnlStatisticsRange(const json& value) {
  return parseKey<PnlStatisticsRange>(value, kRanges);
}

// True when both sides agree: "6m" with daily is true == true, "1y" with daily is false == true
// and so refused. This works because there are just two periods.
bool rangeSupports(PnlStatisticsRange range, PnlStatisticsPeriod period) noexcept {
  const bool dailyRange = range == PnlStatisticsRange::month1 || range == PnlStatisticsRange::month6 ||
                          range == PnlStatisticsRange::month12;
  return dailyRange == (period == PnlStatisticsPeriod::daily);
}

// Must return a range that rangeSupports accepts for the same period, since fromProps uses it as
// the fallback without checking again.
PnlStatisticsRange firstRangeOf(PnlStatisticsPeriod period) noexcept {
  return period == PnlStatisticsPeriod::daily ? PnlStatisticsRange::month1 : PnlStatisticsRange::year1;
}

QDateTime rangeStartFor(PnlStatisticsRange range, QDate asOf, PnlStatisticsPeriod period, const QTimeZone& zone) {
  if (period == PnlStatisticsPeriod::daily) {
    // The 30 days also serve any range other than the two tested below. Those are 183 days
    // (15811200 / 86400) and 365 days (31536000 / 86400).
    qint64 seconds = 2592000;  // 30 days
    if (range == PnlStatisticsRange::month6) seconds = 15811200;
    if (range == PnlStatisticsRange::month12) seconds = 31536000;
    return QDateTime(asOf, QTime(0, 0), zone).addSecs(-seconds);
  }
  // The as-of month counts as part of the window, so 12, 36 and 60 months step back 11, 35 and 59.
  // For a day in June, one year starts on 1 July of the year before. Other ranges use 11 as well.
  int n = 11;
  if (range == PnlStatisticsRange::year3) n = 35;
  if (range == PnlStatisticsRange::year5) n = 59;
  // Moving to the first of the month before stepping back makes the start independent of the as-of
  // day and of month lengths.
  const QDate first(asOf.year(), asOf.month(), 1);
  return QDateTime(first.addMonths(-n), QTime(0, 0), zone);
}

// Every line starts with the amount on and the percent off; the benchmark alone starts disabled.
PnlLineOptions PnlLineOptions::defaultsFor(PnlStatisticsLine line) noexcept {
  return PnlLineOptions{line != PnlStatisticsLine::benchmark, true, false};
}

// Starts from the fallback and overwrites it flag by flag, so a partly stored line keeps the
// fallback for the rest. {"amount": false} over the default of the cumulative line leaves it
// enabled with neither value, and the repair at the end turns the amount back on.
PnlLineOptions PnlLineOptions::fromJson(const json& value, const PnlLineOptions& fallback) {
  if (!value.is_object()) return fallback;
  PnlLineOptions o = fallback;
  const auto take = [&value](const char* key, bool& flag) {
    const auto it = value.find(key);
    if (it != value.end() && it->is_boolean()) flag = it->get<bool>();
  };
  take("enabled", o.enabled);
  take("amount", o.amount);
  take("percent", o.percent);
  // A disabled line may keep both flags off; only an enabled one would otherwise draw nothing.
  if (o.enabled && !o.amount && !o.percent) o.amount = true;
  return o;
}

json PnlLineOptions::toJson() const { return json{{"enabled", enabled}, {"amount", amount}, {"percent", percent}}; }

// None keeps the current flag. The amount repair of fromJson is not applied here, so the caller
// has to pass a sensible combination.
PnlLineOptions PnlLineOptions::copyWith(std::optional<bool> e, std::optional<bool> a, std::optional<bool> p) const {
  return PnlLineOptions{e.value_or(enabled), a.value_or(amount), p.value_or(percent)};
}

// Packs the flags into three bits, so the eight combinations get distinct values from 0 to 7:
// enabled with percent alone is 1 + 4 = 5.
std::size_t PnlLineOptions::hash() const noexcept {
  return static_cast<std::size_t>(enabled) | static_cast<std::size_t>(amount) << 1 |
         static_cast<std::size_t>(percent) << 2;
}

PnlStatisticsConfig PnlStatisticsConfig::fromProps(const json& props) {
  PnlStatisticsConfig c;
  if (!props.is_object()) return c;
  const json& lines = member(props, "lines");
  for (PnlStatisticsLine line : kPnlStatisticsLines) {
    // member needs a null-terminated key, hence the string. It lives until the end of the
    // statement, and entry refers into lines or to the shared null, not to the key.
    const json& entry = member(lines, std::string(storageKey(line)).c_str());
    c.lines[static_cast<std::size_t>(line)] = PnlLineOptions::fromJson(entry, PnlLineOptions::defaultsFor(line));
  }
  // The benchmark is never shown as percent: a stored percent is turned into amount, and its
  // enabled flag is kept. The loop above has filled every slot, which is why these and the next
  // lines dereference without a test.
  auto& benchmark = c.lines[static_cast<std::size_t>(PnlStatisticsLine::benchmark)];
  if (benchmark->percent) benchmark = benchmark->copyWith(std::nullopt, true, false);
  bool anyEnabled = false;
  for (const auto& o : c.lines) anyEnabled = anyEnabled || o->enabled;
  // With no line enabled the chart would be empty, so all three lines return to their defaults,
  // including any amount and percent choices stored for them.
  if (!anyEnabled) c.lines = PnlStatisticsConfig().lines;
  c.period = tryParsePnlStatisticsPeriod(member(props, "period")).value_or(PnlStatisticsPeriod::daily);
  const auto range = tryParsePnlStatisticsRange(member(props, "range"));
  // Depends on the period read just before. A stored "6m" with "monthly" does not fit and becomes
  // year1; an unreadable range takes the same path.
  c.range = range && rangeSupports(*range, c.period) ? *range : firstRangeOf(c.period);
  c.benchmarkAssetId = trimmedTextOrNone(member(props, "benchmarkAssetId"));
  c.displayCurrency = readDisplayCurrency(props);
  c.showTitle = unlessFalse(props, "showTitle");
  return c;
}

// A missing line reads as all off here, whereas toProps and mergeInto write the defaults of that
// line for it.
PnlLineOptions PnlStatisticsConfig::optionsFor(PnlStatisticsLine line) const {
  return lines[static_cast<std::size_t>(line)].value_or(PnlLineOptions{});
}

// Disabled lines do not count, even though they may keep their amount flag.
bool PnlStatisticsConfig::hasAmountLine() const {
  for (const auto& o : lines) {
    if (o && o->enabled && o->amount) return true;
  }
  return false;
}

bool PnlStatisticsConfig::hasPercentLine() const {
  for (const auto& o : lines) {
    if (o && o->enabled && o->percent) return true;
  }
  return false;
}

json PnlStatisticsConfig::toProps() const {
  json p = json::object();
  p["showTitle"] = showTitle;
  p["period"] = std::string(storageKey(period));
  p["range"] = std::string(storageKey(range));
  json l = json::object();
  for (PnlStatisticsLine line : kPnlStatisticsLines) {
    l[std::string(storageKey(line))] =
        lines[static_cast<std::size_t>(line)].value_or(PnlLineOptions::defaultsFor(line)).toJson();
  }
  p["lines"] = std::move(l);
  p["benchmarkAssetId"] = textOrNull(benchmarkAssetId);
  p["displayCurrency"] = textOrNull(displayCurrency);
  return p;
}

// Merges on three levels: the props, the map of lines and the entry of each line, keeping unknown
// keys on each. The old values are read from existing, which stays unchanged, and the new map
// replaces the old one at the end.
json PnlStatisticsConfig::mergeInto(const json& existing) const {
  const json& oldLines = member(existing, "lines");
  json l = json::object();
  if (oldLines.is_object()) {
    for (auto it = oldLines.begin(); it != oldLines.end(); ++it) {
      const std::string_view key = trimmedText(it.key());
      // Known lines are left out here and written below in line order, after the unknown ones.
      // Comparing the trimmed key also drops a variant such as " period ", which would otherwise
      // remain beside the freshly written "period".
      if (key != kLines[0] && key != kLines[1] && key != kLines[2]) l[it.key()] = it.value();
    }
  }
  for (PnlStatisticsLine line : kPnlStatisticsLines) {
    const std::string id(storageKey(line));
    json entry = json::object();
    // Looks up the exact id, so extra keys come over only from an entry stored under that
    // spelling.
    if (const json& old = member(oldLines, id.c_str()); old.is_object()) entry = old;
    const PnlLineOptions o = lines[static_cast<std::size_t>(line)].value_or(PnlLineOptions::defaultsFor(line));
    entry["enabled"] = o.enabled;
    entry["amount"] = o.amount;
    entry["percent"] = o.percent;
    l[id] = std::move(entry);
  }
  json p = copyObject(existing);
  p["showTitle"] = showTitle;
  p["period"] = std::string(storageKey(period));
  p["range"] = std::string(storageKey(range));
  p["lines"] = std::move(l);
  p["benchmarkAssetId"] = textOrNull(benchmarkAssetId);
  p["displayCurrency"] = textOrNull(displayCurrency);
  return p;
}

std::size_t PnlStatisticsConfig::hash() const noexcept {
  std::size_t h = 0;
  mix(h, showTitle);
  mix(h, static_cast<std::size_t>(period));
  mix(h, static_cast<std::size_t>(range));
  std::size_t lh = 0;
  // The plus 1 separates a line with all flags off, whose own hash is 0, from a missing line.
  for (const auto& o : lines) mix(lh, o ? o->hash() + 1 : 0);
  mix(h, lh);
  mix(h, optionalTextHash(benchmarkAssetId));
  mix(h, optionalTextHash(displayCurrency));
  return h;
}

json defaultPnlStatisticsProps() { return PnlStatisticsConfig().toProps(); }
json previewPnlStatisticsProps() { return defaultPnlStatisticsProps(); }

// The line options are not part of the request, so turning a line on or off keeps the same key;
// another benchmark asset or range makes a new one.
std::size_t PnlStatisticsRequest::hash() const noexcept {
  std::size_t h = idsHash(accountIds);
  mix(h, optionalTextHash(displayCurrency));
  mix(h, static_cast<std::size_t>(period));
  mix(h, static_cast<std::size_t>(range));
  mix(h, optionalTextHash(benchmarkAssetId));
  return h;
}

// --------------------------------------------------------- data overview

std::string_view storageKey(DataOverviewMetric m) noexcept { return infoOf(m).id; }
std::string_view storageKey(DataOverviewDisplayMode d) noexcept { return kDisplayModes[static_cast<std::size_t>(d)]; }
std::optional<DataOverviewMetric> tryParseDataOverviewMetric(const json& value) { return parseMetric(value); }
std::optional<DataOverviewDisplayMode> tryParseDataOverviewDisplayMode(const json& value) {
  return parseKey<DataOverviewDisplayMode>(value, kDisplayModes);
}
bool isSigned(DataOverviewMetric m) noexcept { return infoOf(m).isSigned; }
bool supportsAmount(DataOverviewMetric m) noexcept { return infoOf(m).supportsAmount; }
bool isExperimental(DataOverviewMetric m) noexcept { return infoOf(m).isExperimental; }

// The requested mode is ignored, so a stored "percent" for "cash" comes out as amount.
DataOverviewDisplayMode DataOverviewMetricSelection::normalizeDisplay(DataOverviewMetric metric,
                                                                      std::optional<DataOverviewDisplayMode>) noexcept {
  return supportsAmount(metric) ? DataOverviewDisplayMode::amount : DataOverviewDisplayMode::percent;
}

std::optional<DataOverviewMetricSelection> DataOverviewMetricSelection::tryParse(const json& value) {
  std::optional<DataOverviewMetric> metric;
  std::optional<DataOverviewDisplayMode> display;
  if (value.is_object()) {
    const json& id = member(value, "id");
    // "metric" is tried only when "id" is missing or null. An unknown "id" is not rescued by a
    // valid "metric": {"id": "x", "metric": "cash"} gives none.
    metric = parseMetric(id.is_null() ? member(value, "metric") : id);
    display = tryParseDataOverviewDisplayMode(member(value, "display"));
  } else {
    metric = parseMetric(value);
  }
  if (!metric) return std::nullopt;
  return DataOverviewMetricSelection{*metric, normalizeDisplay(*metric, display)};
}

json DataOverviewMetricSelection::toJson() const {
  return json{{"id", std::string(storageKey(metric))}, {"display", std::string(storageKey(display))}};
}

// Fills the list from "selections" first and turns to the older keys only if that yields nothing
// usable. Unreadable entries are skipped without using up one of the two places.
DataOverviewConfig DataOverviewConfig::fromProps(const json& props) {
  DataOverviewConfig c;
  if (!props.is_object()) return c;
  std::vector<DataOverviewMetricSelection> taken;
  const auto take = [&taken](const DataOverviewMetricSelection& s) {
    // Keeps the first two distinct selections in stored order. As the metric fixes the display
    // mode, the same metric stored twice with different modes is still a repeat.
    if (taken.size() < 2 && std::find(taken.begin(), taken.end(), s) == taken.end()) taken.push_back(s);
  };
  if (const json& selections = member(props, "selections"); selections.is_array()) {
    for (const auto& entry : selections) {
      if (taken.size() == 2) break;
      if (const auto s = DataOverviewMetricSelection::tryParse(entry)) take(*s);
    }
  }
  // A single valid entry in "selections" is enough to ignore the older keys; the two sources are
  // never mixed.
  if (taken.empty()) {
    if (const json& metrics = member(props, "metrics"); metrics.is_array()) {
      std::vector<DataOverviewMetric> percentMetrics;
      if (const json& pm = member(props, "percentMetrics"); pm.is_array()) {
        for (const auto& e : pm) {
          const auto m = parseMetric(e);
          if (m && !supportsAmount(*m)) percentMetrics.push_back(*m);
        }
      }
      for (const auto& entry : metrics) {
        if (taken.size() == 2) break;
        auto s = DataOverviewMetricSelection::tryParse(entry);
        if (!s) continue;
        const bool hasMode = entry.is_object() && tryParseDataOverviewDisplayMode(member(entry, "display"));
        const bool percent =
            !hasMode && std::find(percentMetrics.begin(), percentMetrics.end(), s->metric) != percentMetrics.end();
        s->display = DataOverviewMetricSelection::normalizeDisplay(
            s->metric, percent ? std::optional(DataOverviewDisplayMode::percent) : std::optional(s->display));
        take(*s);
      }
    }
  }
  // With nothing usable in either form, the default pair of net worth and cash stays, so the list
  // is never empty after reading.
  if (!taken.empty()) c.selections = std::move(taken);
  c.showTitle = unlessFalse(props, "showTitle");
  c.includeHistoricalPnl = onlyIfTrue(props, "includeHistoricalPnl");
  c.displayCurrency = readDisplayCurrency(props);
  return c;
}

// Builds a fresh object, so unlike the merging configs it carries over no unknown keys.
json DataOverviewConfig::toProps() const {
  json p = json::object();
  p["showTitle"] = showTitle;
  json s = json::array();
  for (const auto& sel : selections) s.push_back(sel.toJson());
  p["selections"] = std::move(s);
  p["displayCurrency"] = textOrNull(displayCurrency);
  p["includeHistoricalPnl"] = includeHistoricalPnl;
  return p;
}

json defaultDataOverviewProps() { return DataOverviewConfig().toProps(); }

// The selections are not part of the key, so choosing other metrics leaves the request equal; the
// historical P&L flag does change it.
std::size_t DataOverviewRequest::hash() const noexcept {
  std::size_t h = idsHash(accountIds);
  mix(h, optionalTextHash(displayCurrency));
  mix(h, includeHistoricalPnl);
  return h;
}

// ----------------------------------------------------------- monthly flow

std::size_t MonthlyFlowRequest::hash() const noexcept {
  // The limit belongs to the key, so a new limit makes a new request. This relies on equal
  // Decimals returning equal hashes.
  std::size_t h = idsHash(accountIds);
  mix(h, limitAmount.hash());
  mix(h, optionalTextHash(displayCurrency));
  return h;
}

}  // namespace cindral::dashboard
