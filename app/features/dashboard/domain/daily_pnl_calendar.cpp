/*
 * Derives daily results from one valuation series aggregated over the selected accounts, comparing
 * each day with the entry just before it. detailInputs settles currencies, account scope and
 * series for every public builder. The calendar walks the whole series, while the detail path
 * finds one day and explains its amount through the unit price changes of the holdings, with a
 * remainder row for what they leave over. Both use the same helpers for the base amount, the
 * return and the incomplete mark. Amounts and returns are worked out in base currency, and only
 * amounts are then converted for display.
 */
#include "features/dashboard/domain/daily_pnl_calendar.h"

#include <algorithm>
#include <unordered_map>

#include "core/domain/text_rules.h"
#include "core/money/currency.h"
#include "features/dashboard/domain/pnl_series_scope.h"
#include "features/portfolio/domain/kernel/kernel_result.h"

namespace cindral::dashboard {

namespace {

using kernel::DailyValuation;
using kernel::KernelDate;
using kernel::normalizeKernelDecimal;

struct Currencies {
  std::string base;
  std::string display;
};

// Without a requested currency the display currency is the base currency.
Currencies currenciesOf(const kernel::KernelResult& result, const std::optional<std::string>& requested) {
  Currencies c;
  c.base = normalizeCurrencyCode(result.facts().policy.baseCurrency);
  c.display = requested ? normalizeCurrencyCode(*requested) : c.base;
  return c;
}

// Money moved in or out is no gain or loss. A rise from 1000 to 1250 with an inflow of 200 gives
// 50; a fall from 1000 to 920 with an outflow of 100 gives 20.
Decimal dayPnlBase(const DailyValuation& previous, const DailyValuation& current) {
  return normalizeKernelDecimal(current.performanceValueBase() - previous.performanceValueBase() -
                                current.flow.inflowBase() + current.flow.outflowBase());
}

// The day or the one before is not a complete valuation (a holding without
// a price, a rate missing): the change is not the whole of it.
bool isIncompleteDay(const DailyValuation& previous, const DailyValuation& current) {
  return previous.valueStatus != kernel::ValueStatus::complete || current.valueStatus != kernel::ValueStatus::complete;
}

// A day that starts from zero or a negative value has no meaningful ratio and gives none.
// Otherwise 50 earned on 1000 gives 0.05; both figures are in base currency, so the display
// currency has no influence.
std::optional<Decimal> dayReturn(const Decimal& amount, const DailyValuation& previous) {
  const Decimal before = previous.performanceValueBase();
  if (!before.isPositive()) return std::nullopt;
  return Decimal::divideExactOrTruncate(amount, before, 8);
}

// The two pointers borrow strings from the kernel result, so a list of these must not outlive it.
struct PositionRef {
  const std::string* assetId;
  const std::string* currency;
  Decimal quantity;
};

// The positions of the last snapshot on or before the day; the projected
// state's positions when the account has no snapshots.
std::vector<PositionRef> positionsAt(const kernel::KernelResult& result, const std::string& accountId, KernelDate day) {
  std::vector<PositionRef> out;
  const auto* snapshots = result.accountSnapshots().find(accountId);
  if (snapshots && !snapshots->empty()) {
    // Finds the first snapshot after the day and steps back one; the snapshots must be in
    // ascending date order. With snapshots on the 3rd, 5th and 9th, day 7 lands on the 9th and
    // uses the 5th. Day 2 has nothing before it and gives an empty list, not the projected state.
    auto it = std::upper_bound(snapshots->begin(), snapshots->end(), day,
                               [](KernelDate d, const kernel::DailyAccountSnapshot& s) { return d < s.date(); });
    if (it == snapshots->begin()) return out;
    const auto& positions = std::prev(it)->positions();
    out.reserve(positions.size());
    for (const auto& p : positions) out.push_back(PositionRef{&p.assetId.str(), &p.currency.str(), p.quantity});
    return out;
  }
  // The projected state is read without regard to the day, so such an account shows the same
  // positions for both days being compared.
  const auto* state = result.accountStates().find(accountId);
  if (!state) return out;
  for (std::size_t i = 0; i < state->positionCount(); ++i) {
    const auto& p = state->positionAt(i);
    out.push_back(PositionRef{&p.assetId.str(), &p.currency.str(), p.quantity()});
  }
  return out;
}

// One unit of the asset on the day, valued in the display currency.
std::optional<Decimal> unitValueInDisplay(const kernel::KernelResult& result, const kernel::KernelAsset& asset,
                                          KernelDate day, const std::string& display,
                                          const std::string& positionCurrency) {
  const auto& surfaces = result.surfaces();
  // The quote may be older than the day itself, so a day without trading still gets a value.
  const kernel::QuoteRef quote = surfaces.quotes.latestOnOrBefore(asset.id, day);
  if (!quote) return std::nullopt;
  Decimal price = quote.close();
  // Has to happen while the raw quote currency is at hand, since the normalised code below is used
  // as that of the major unit. With a multiplier of 100, a quote of 250 becomes 2.5.
  if (isMinorUnit(quote.currency())) {
    price = Decimal::divideExactOrTruncate(price, Decimal(minorUnitMultiplier(quote.currency())), 18);
  }
  const std::string quoteCurrency = normalizeCurrencyCode(quote.currency());
  // The price goes through the position's currency first and reaches the display currency only in
  // the last step; a missing rate at this step leaves the unit without a value.
  if (quoteCurrency != positionCurrency) {
    const auto converted = surfaces.fx.convert(price, quoteCurrency, positionCurrency, day);
    if (!converted) return std::nullopt;
    price = *converted;
  }
  // Scales the price to one held unit, so that the caller only has to multiply by a quantity: a
  // price of 5 with a split factor of 1 and a contract multiplier of 100 gives 500.
  price = normalizeKernelDecimal(price * surfaces.splitPriceFactor(asset.id, day) * asset.contractMultiplierOrOne());
  return convertPnlAmount(result, price, positionCurrency, display, day, true);
}

// Exact matches only, by binary search over ascending dates. The pointer leads into the vector
// itself, which lets dayDetail step back to the previous valuation.
const DailyValuation* findDay(const std::vector<DailyValuation>& days, KernelDate day) {
  auto it = std::lower_bound(days.begin(), days.end(), day,
                             [](const DailyValuation& v, KernelDate d) { return v.date < d; });
  return it != days.end() && it->date == day ? &*it : nullptr;
}

// Holding the series here keeps its valuations alive while dayDetail points into them.
struct DetailInputs {
  Currencies currencies;
  PnlAccountScope scope;
  std::shared_ptr<const kernel::ValuationSeries> series;
};

DetailInputs detailInputs(const DailyPnlCalendarRequest& request, const kernel::KernelResult& result,
                          const PnlSeriesCache* cache) {
  DetailInputs in{currenciesOf(result, request.displayCurrency), pnlAccountScope(result, request.accountIds, true), {}};
  // Needs the scope resolved above, because the series is summed over exactly its selected
  // accounts.
  in.series = aggregatePnlSeries(result, in.scope.selected, cache);
  return in;
}

// Unit values by asset, position currency and day: the accounts share
// assets, and neighbouring days share a date.
class UnitValues {
 public:
  // Keeps references to both arguments, so the result and the display string must outlive this
  // object. The display currency is fixed per object and therefore not part of the key.
  UnitValues(const kernel::KernelResult& result, const std::string& display) : result_(result), display_(display) {}
  std::optional<Decimal> of(const kernel::KernelAsset& asset, KernelDate day, const std::string& currency) {
    // The separator keeps neighbouring parts from running together, as "AB" + "C" and "A" + "BC"
    // would. The member string is reused to spare an allocation per lookup.
    key_.assign(asset.id).append(1, '\x1f').append(currency).append(1, '\x1f').append(std::to_string(day.epochDay()));
    auto it = memo_.find(key_);
    // A missing value is stored as well, so an asset without a price is searched for only once per
    // day and currency.
    if (it == memo_.end()) it = memo_.emplace(key_, unitValueInDisplay(result_, asset, day, display_, currency)).first;
    return it->second;
  }

 private:
  const kernel::KernelResult& result_;
  const std::string& display_;
  std::string key_;
  std::unordered_map<std::string, std::optional<Decimal>> memo_;
};

// Explains one day's amount. Each holding contributes its unit price change times the quantity
// held before the day; trades, cash and whatever else that leaves out end up in the remainder row.
std::optional<DailyPnlDayDetail> dayDetail(QDate date, const DetailInputs& in, const kernel::KernelResult& result,
                                           UnitValues& unitValues) {
  const auto& days = in.series->valuations;
  if (days.size() < 2 || !date.isValid()) return std::nullopt;
  const DailyValuation* current = findDay(days, KernelDate::fromQDate(date));
  // The first valuation has no predecessor. Turning it away here is what makes current - 1 below a
  // valid element.
  if (!current || current == &days.front()) return std::nullopt;
  const DailyValuation& previous = *(current - 1);
  const Decimal base = dayPnlBase(previous, *current);
  const std::string& display = in.currencies.display;

  DailyPnlDayDetail detail;
  detail.displayCurrency = display;
  detail.amount = convertPnlAmount(result, base, in.currencies.base, display, current->date, true);
  detail.returnRatio = dayReturn(base, previous);
  detail.incomplete = isIncompleteDay(previous, *current);

  const auto& assets = result.facts().assets;
  std::vector<DailyPnlContribution> rows;
  std::unordered_map<std::string, std::size_t> rowOf;
  // The day's change of one unit, by asset and position currency; none when
  // either day has no value.
  std::unordered_map<std::string, std::optional<Decimal>> unitChanges;
  std::string key;
  for (const auto& accountId : in.scope.selected) {
    const std::vector<PositionRef> now = positionsAt(result, accountId, current->date);
    // Only assets still held on the day get a row. The result of a position sold off entirely that
    // day is left to the remainder.
    if (now.empty()) continue;
    std::unordered_map<std::string_view, const Decimal*> before;
    const std::vector<PositionRef> beforeList = positionsAt(result, accountId, previous.date);
    before.reserve(beforeList.size());
    // The map points at ids and quantities instead of copying them, so beforeList must stay
    // unchanged while the map is in use.
    for (const PositionRef& b : beforeList) before.emplace(*b.assetId, &b.quantity);
    for (const PositionRef& p : now) {
      if (p.quantity.isZero()) continue;
      const kernel::KernelAsset* asset = assets.find(*p.assetId);
      if (!asset || asset->isAlternative || kernel::isCashPlaceholderSymbol(asset->symbol)) continue;
      // The account is not part of the key: one unit changes by the same amount wherever it is
      // held, so accounts sharing an asset share the calculation.
      key.assign(asset->id).append(1, '\x1f').append(*p.currency);
      auto change = unitChanges.find(key);
      if (change == unitChanges.end()) {
        std::optional<Decimal> delta;
        const auto then = unitValues.of(*asset, previous.date, *p.currency);
        const auto today = then ? unitValues.of(*asset, current->date, *p.currency) : std::nullopt;
        if (today) delta = *today - *then;
        change = unitChanges.emplace(key, std::move(delta)).first;
      }
      // No price change is known, so no row is made and the effect stays in the remainder.
      if (!change->second) continue;
      const auto held = before.find(*p.assetId);
      // With 100 units yesterday, 150 today and a unit change of 2, the contribution is 200; the
      // 50 bought during the day count only through the remainder. An asset not held the day
      // before uses today's quantity.
      const Decimal& quantity = held != before.end() ? *held->second : p.quantity;
      const Decimal contribution = normalizeKernelDecimal(*change->second * quantity);
      // One row per asset, summed over accounts and position currencies; rowOf remembers where
      // that row sits.
      auto [it, fresh] = rowOf.emplace(*p.assetId, rows.size());
      if (fresh) rows.push_back(DailyPnlContribution{isBlankText(asset->name) ? asset->symbol : asset->name, {}, false});
      rows[it->second].amount += contribution;
    }
  }
  // The remainder makes the rows add up to the day's amount: 120 with rows of 80 and 35 leaves 5.
  // A difference of up to 0.01 counts as rounding and gets no row. Without a converted amount
  // there is nothing to compare with, so no remainder is made.
  if (detail.amount) {
    Decimal residual = *detail.amount;
    for (const auto& r : rows) residual -= r.amount;
    static const Decimal kCent = Decimal::parse("0.01");
    if (residual.abs() > kCent) rows.push_back(DailyPnlContribution{"", residual, true});
  }
  // Sorted after the remainder is added, so that row takes its place by size like the others and
  // comes last among equals.
  std::stable_sort(rows.begin(), rows.end(), [](const DailyPnlContribution& a, const DailyPnlContribution& b) {
    return a.amount.abs() > b.amount.abs();
  });
  detail.contributions = std::move(rows);
  return detail;
}

}  // namespace

// 7 March 2024 becomes 20240307. Larger keys are later dates, so a map keyed this way runs in
// calendar order.
int dailyPnlDateKey(QDate date) { return date.year() * 10000 + date.month() * 100 + date.day(); }

std::optional<QDate> DailyPnlCalendarData::firstMonth() const {
  if (points.empty()) return std::nullopt;
  // Relies on points being ascending, so the front one is the earliest.
  return QDate(points.front().date.year(), points.front().date.month(), 1);
}

std::map<int, DailyPnlCalendarPoint> DailyPnlCalendarData::pointsByDate() const {
  std::map<int, DailyPnlCalendarPoint> byDate;
  // Should two points share a date, the later one in the list wins.
  for (const auto& p : points) byDate.insert_or_assign(dailyPnlDateKey(p.date), p);
  return byDate;
}

Decimal DailyPnlDayDetail::grossContribution() const {
  Decimal s;
  // Absolute values, so gains and losses do not cancel: 80 and -30 give 110. The remainder row
  // counts too.
  for (const auto& c : contributions) s += c.amount.abs();
  return s;
}

DailyPnlCalendarData buildDailyPnlCalendarData(const DailyPnlCalendarRequest& request,
                                               const kernel::KernelResult& result, const PnlSeriesCache* cache) {
  const DetailInputs in = detailInputs(request, result, cache);
  DailyPnlCalendarData data;
  data.displayCurrency = in.currencies.display;
  data.accountCount = in.scope.selected.size();
  data.availableAccountCount = in.scope.eligibleCount;
  data.asOf = pnlQDate(result.facts().policy.asOf);
  const auto& days = in.series->valuations;
  // The size is unsigned, so subtracting 1 from an empty series would wrap to a huge number.
  if (days.size() > 1) data.points.reserve(days.size() - 1);
  for (std::size_t i = 1; i < days.size(); ++i) {
    const DailyValuation& previous = days[i - 1];
    const DailyValuation& current = days[i];
    const Decimal base = dayPnlBase(previous, current);
    auto amount = convertPnlAmount(result, base, in.currencies.base, in.currencies.display, current.date);
    // The day keeps its point without an amount, and its return still stands because it needs no
    // conversion. One such day sets the flag for the whole calendar.
    if (!amount) data.missingFxRate = true;
    data.points.push_back(DailyPnlCalendarPoint{pnlQDate(current.date), std::move(amount), dayReturn(base, previous),
                                                isIncompleteDay(previous, current)});
  }
  return data;
}

std::optional<DailyPnlDayDetail> buildDailyPnlDayDetail(QDate date, const DailyPnlCalendarRequest& request,
                                                        const kernel::KernelResult& result,
                                                        const PnlSeriesCache* cache) {
  const DetailInputs in = detailInputs(request, result, cache);
  // Refers to the display string inside in, so in has to be declared first.
  UnitValues unitValues(result, in.currencies.display);
  return dayDetail(date, in, result, unitValues);
}

std::array<std::optional<DailyPnlDayDetail>, 3> buildDailyPnlDayDetails(QDate date,
                                                                         const DailyPnlCalendarRequest& request,
                                                                         const kernel::KernelResult& result,
                                                                         const PnlSeriesCache* cache) {
  // The three days share one series and one store of unit values: the middle day's prices serve
  // both its own change and that of the day after. A neighbour without a valuation leaves its slot
  // empty instead of moving on to the nearest valuation day.
  const DetailInputs in = detailInputs(request, result, cache);
  UnitValues unitValues(result, in.currencies.display);
  return {dayDetail(date.addDays(-1), in, result, unitValues), dayDetail(date, in, result, unitValues),
          dayDetail(date.addDays(1), in, result, unitValues)};
}

}  // namespace cindral::dashboard
