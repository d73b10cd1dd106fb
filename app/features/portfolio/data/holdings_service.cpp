#include "features/portfolio/data/holdings_service.h"

#include "features/portfolio/data/holdings_parts.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_set>

#include "core/database/app_database.h"
#include "core/database/database_session.h"
#include "core/database/tables.h"
#include "core/domain/text_rules.h"
#include "core/money/currency.h"
#include "features/portfolio/data/kernel_input_mapper.h"
#include "features/portfolio/domain/kernel/normalize.h"
#include "features/portfolio/domain/kernel/number_rules.h"
#include "features/portfolio/domain/valuation/value_portfolio.h"
#include "portfolio/domain/projection/cached_projection.h"

namespace cindral::portfolio {

using namespace cindral::kernel;

namespace {

KernelTime pointTime(const HoldingsPoint& p) { return kernelTimeOf(p.date); }
KernelDate pointDay(const HoldingsPoint& p) { return pointTime(p).date(); }

bool isLiability(const db::SnapshotBalanceRecord& b) { return equalsIgnoreAsciiCase(trimmedText(b.kind), "liability"); }

// The amount in base currency at the day; nothing without a rate.
std::optional<Decimal> toBase(const Decimal& amount, const std::string& currency, const std::string& base,
                              const ResolvedSurfaces& surfaces, KernelDate day) {
  if (currency == base) return amount;
  const std::optional<Decimal> rate = surfaces.fx.rate(currency, base, day);
  if (!rate) return std::nullopt;
  return normalizeKernelDecimal(amount * *rate);
}

// The recorded splits of each asset, in the surfaces' order (a position
// looks up its own asset's, not every split of the ledger, on every day).
class SplitIndex {
 public:
  explicit SplitIndex(const ResolvedSurfaces& surfaces) {
    for (const SplitEvent& s : surfaces.recordedSplits) byAsset_[s.assetId].push_back(&s);
  }
  const std::vector<const SplitEvent*>* of(std::string_view assetId) const {
    auto it = byAsset_.find(assetId);
    return it == byAsset_.end() ? nullptr : &it->second;
  }

 private:
  std::unordered_map<std::string_view, std::vector<const SplitEvent*>> byAsset_;
};

// The quantity times every recorded split of the asset after `from` and up to `to`.
Decimal splitAdjustedQuantity(const Decimal& quantity, std::string_view assetId, KernelDate from, KernelDate to,
                              const SplitIndex& splits) {
  if (from >= to) return quantity;
  const std::vector<const SplitEvent*>* list = splits.of(assetId);
  if (!list) return quantity;
  Decimal out = quantity;
  bool changed = false;
  for (const SplitEvent* s : *list) {
    if (s->date <= from || s->date > to) continue;
    out = out * s->ratio;
    changed = true;
  }
  return changed ? normalizeKernelDecimal(out) : quantity;
}

// One snapshot valued in base currency at `day`; nothing when a part of it
// cannot be valued.
std::optional<Decimal> positionsValueAt(const HoldingsPoint& point, KernelDate day, const CanonicalFacts& facts,
                                        const ResolvedSurfaces& surfaces, const SplitIndex& splits) {
  const std::string& base = facts.policy.baseCurrency;
  Decimal total;
  for (const auto& b : point.balances) {
    const std::optional<Decimal> v = toBase(b.amount.abs(), normalizeCurrencyCode(b.currency), base, surfaces, day);
    if (!v) return std::nullopt;
    total = isLiability(b) ? total - *v : total + *v;
  }
  const KernelDate from = pointDay(point);
  for (const auto& p : point.positions) {
    const KernelAsset* asset = facts.assets.find(p.assetId);
    if (!asset) return std::nullopt;
    const bool cashLike = upperAscii(trimmedText(asset->symbol)).starts_with("$CASH-");
    Decimal price(1);
    std::string priceCurrency = asset->quoteCurrency;
    if (!cashLike) {
      const QuoteRef q = surfaces.quotes.latestOnOrBefore(p.assetId, day);
      if (!q) return std::nullopt;
      price = q.close();
      priceCurrency = q.currency();
    }
    const std::optional<Decimal> priceBase = toBase(price, normalizeCurrencyCode(priceCurrency), base, surfaces, day);
    if (!priceBase) return std::nullopt;
    const Decimal quantity = splitAdjustedQuantity(p.quantity, p.assetId, from, day, splits);
    total = total + quantity * *priceBase * surfaces.splitPriceFactor(p.assetId, day) *
                        asset->contractMultiplierOrOne();
  }
  return normalizeKernelDecimal(total);
}

// What changed in value between consecutive snapshots, at the later one's
// prices, by epoch day.
std::unordered_map<std::int32_t, DailyFlow> computeSnapshotFlows(const CanonicalFacts& facts,
                                                                 const std::vector<HoldingsPoint>& points,
                                                                 const ResolvedSurfaces& surfaces,
                                                                 const SplitIndex& splits) {
  std::vector<const HoldingsPoint*> sorted;
  for (const auto& p : points) sorted.push_back(&p);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const HoldingsPoint* a, const HoldingsPoint* b) { return a->date < b->date; });
  std::unordered_map<std::int32_t, DailyFlow> flows;
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    const HoldingsPoint& previous = *sorted[i - 1];
    const HoldingsPoint& current = *sorted[i];
    const KernelDate day = pointDay(current);
    const std::optional<Decimal> after = positionsValueAt(current, day, facts, surfaces, splits);
    // The earlier quantities split-adjusted up to the day by positionsValueAt.
    const std::optional<Decimal> before = positionsValueAt(previous, day, facts, surfaces, splits);
    if (!after || !before) {
      DailyFlow unknown;
      unknown.source = FlowSource::unknown;
      flows[day.epochDay()] = unknown;
      continue;
    }
    const Decimal diff = normalizeKernelDecimal(*after - *before);
    if (diff.isZero()) continue;
    DailyFlow flow;
    flow.inflow = diff.isPositive() ? diff : Decimal();
    flow.outflow = diff.isNegative() ? diff.abs() : Decimal();
    flow.source = FlowSource::netContributionFallback;
    flows[day.epochDay()] = flow;
  }
  return flows;
}

// The first day a point is current: its own day at midnight, else the next.
KernelDate effectiveDay(const HoldingsPoint& p) {
  const KernelTime t = pointTime(p);
  return t.hasZeroTimeOfDay() ? t.date() : t.date().next();
}

DailyAccountSnapshot snapshotForDay(const HoldingsPoint& point, KernelDate day, const ResolvedSurfaces& surfaces,
                                    const SplitIndex& splits, const std::string& accountCurrency, const std::string& baseCurrency,
                                    const Decimal& netContribution, const Decimal& netContributionBase) {
  CurrencyAmounts cash;
  CurrencyAmounts liabilities;
  auto add = [](CurrencyAmounts& into, const std::string& currency, const Decimal& amount) {
    for (auto& [c, a] : into) {
      if (c == currency) {
        a = normalizeKernelDecimal(a + amount);
        return;
      }
    }
    into.emplace_back(currency, amount);
  };
  for (const auto& b : point.balances) {
    const Decimal amount = normalizeKernelDecimal(b.amount.abs());
    if (amount.isZero()) continue;
    add(isLiability(b) ? liabilities : cash, normalizeCurrencyCode(b.currency), amount);
  }
  // Rows of one asset are one position: a CSV import can store several, and
  // the flows count every row.
  const KernelDate from = pointDay(point);
  std::vector<PositionSnapshot> positions;
  std::unordered_map<std::string, std::size_t> slotOf;
  for (const auto& p : point.positions) {
    PositionSnapshot s;
    s.assetId = p.assetId;
    s.currency = p.currency;
    s.quantity = splitAdjustedQuantity(p.quantity, p.assetId, from, day, splits);
    s.bookCostKnown = p.costBasis.has_value();
    if (p.costBasis) {
      // The stored cost is in the position's currency: convert it at the
      // snapshot day's rate.
      const std::string code = normalizeCurrencyCode(p.currency);
      s.costBasis = normalizeKernelDecimal(*p.costBasis);
      const std::optional<Decimal> account =
          code == accountCurrency ? std::optional<Decimal>(s.costBasis) : surfaces.fx.convert(s.costBasis, code, accountCurrency, from);
      const std::optional<Decimal> base =
          code == baseCurrency ? std::optional<Decimal>(s.costBasis) : surfaces.fx.convert(s.costBasis, code, baseCurrency, from);
      s.bookCostAccount = account ? normalizeKernelDecimal(*account) : Decimal();
      s.bookCostBase = base ? normalizeKernelDecimal(*base) : Decimal();
      if (!account || !base) s.bookCostKnown = false;
    }
    auto [it, fresh] = slotOf.emplace(p.assetId, positions.size());
    if (fresh) {
      positions.push_back(std::move(s));
      continue;
    }
    PositionSnapshot& merged = positions[it->second];
    merged.quantity = normalizeKernelDecimal(merged.quantity + s.quantity);
    merged.costBasis = normalizeKernelDecimal(merged.costBasis + s.costBasis);
    merged.bookCostAccount = normalizeKernelDecimal(merged.bookCostAccount + s.bookCostAccount);
    merged.bookCostBase = normalizeKernelDecimal(merged.bookCostBase + s.bookCostBase);
    merged.bookCostKnown = merged.bookCostKnown && s.bookCostKnown;
  }
  AccountTotals totals;
  totals.netContribution = netContribution;
  totals.netContributionBase = netContributionBase;
  return DailyAccountSnapshot::make(day, std::move(cash), std::move(liabilities), std::move(positions), totals);
}

std::vector<DailyAccountSnapshot> buildSnapshots(const std::vector<HoldingsPoint>& points,
                                                 const ResolvedSurfaces& surfaces, const SplitIndex& splits,
                                                 const KernelTime& now,
                                                 const std::unordered_map<std::int32_t, DailyFlow>& flows,
                                                 const std::string& accountCurrency,
                                                 const std::string& baseCurrency) {
  std::vector<DailyAccountSnapshot> out;
  if (points.empty()) return out;
  std::vector<const HoldingsPoint*> sorted;
  for (const auto& p : points) sorted.push_back(&p);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const HoldingsPoint* a, const HoldingsPoint* b) { return a->date < b->date; });
  const KernelDate first = pointDay(*sorted.front());
  const KernelDate last = now.date();
  if (first > last) return out;
  Decimal net;
  Decimal netBase;
  std::size_t current = 0;
  std::optional<std::size_t> builtFor;
  std::optional<DailyAccountSnapshot> built;
  // A split of an asset the account never holds changes no body.
  std::unordered_set<std::int32_t> splitDays;
  for (const HoldingsPoint* p : sorted) {
    for (const auto& position : p->positions) {
      if (const auto* list = splits.of(position.assetId)) {
        for (const SplitEvent* s : *list) splitDays.insert(s->date.epochDay());
      }
    }
  }
  for (KernelDate day = first; day <= last; day = day.next()) {
    while (current + 1 < sorted.size() && effectiveDay(*sorted[current + 1]) <= day) ++current;
    bool moved = false;
    if (auto it = flows.find(day.epochDay()); it != flows.end()) {
      const Decimal change = it->second.inflowBase() - it->second.outflowBase();
      if (!change.isZero()) {
        net = normalizeKernelDecimal(net + change);
        netBase = normalizeKernelDecimal(netBase + change);
        moved = true;
      }
    }
    // Days between changes share one body, as the projection's own do.
    if (built && builtFor == current && !moved && !splitDays.contains(day.epochDay())) {
      out.push_back(built->withDate(day));
      continue;
    }
    built = snapshotForDay(*sorted[current], day, surfaces, splits, accountCurrency, baseCurrency, net, netBase);
    builtFor = current;
    out.push_back(*built);
  }
  return out;
}

AccountState stateFromSnapshot(const KernelAccount& account, const DailyAccountSnapshot& last) {
  AccountState state(account.id, account.currency);
  for (const auto& [currency, amount] : last.cash()) state.addCash(currency, amount);
  for (const auto& [currency, amount] : last.liabilities()) state.addCash(currency, -amount);
  for (const PositionSnapshot& p : last.positions()) {
    PositionState& position = state.position(p.assetId, p.currency);
    Lot lot;
    lot.id = SharedText("holding:" + p.assetId);
    lot.originalQuantity = p.quantity;
    lot.quantity = p.quantity;
    lot.splitRatio = Decimal(1);
    lot.costBasis = p.costBasis;
    lot.bookCostAccount = p.bookCostAccount;
    lot.bookCostBase = p.bookCostBase;
    lot.acquiredAt = last.date();
    lot.currency = p.currency;
    lot.bookCostBaseKnown = p.bookCostKnown;
    position.lots.push_back(std::move(lot));
  }
  state.normalize();
  return state;
}

}  // namespace

const std::shared_ptr<const HoldingsData>& HoldingsData::empty() {
  static const auto value = std::make_shared<const HoldingsData>();
  return value;
}

bool isHoldingsTrackingMode(std::string_view trackingMode) {
  return lowerAscii(trimmedText(trackingMode)) == "holdings";
}

QCoro::Task<SharedHoldingsData> HoldingsService::load() const {
  auto read = [](db::DatabaseSession& s) -> SharedHoldingsData {
    auto snapshots = s.select(db::HoldingsSnapshotRecordsTable(), "WHERE deleted_at IS NULL ORDER BY snapshot_date");
    if (snapshots.empty()) return HoldingsData::empty();
    std::unordered_map<std::string, std::vector<db::SnapshotPositionRecord>> positions;
    for (auto& p : s.select(db::SnapshotPositionRecordsTable(), "ORDER BY rowid")) {
      positions[p.snapshotId].push_back(std::move(p));
    }
    std::unordered_map<std::string, std::vector<db::SnapshotBalanceRecord>> balances;
    for (auto& b : s.select(db::SnapshotBalanceRecordsTable(), "ORDER BY rowid")) {
      balances[b.snapshotId].push_back(std::move(b));
    }
    auto data = std::make_shared<HoldingsData>();
    for (auto& row : snapshots) {
      HoldingsPoint point;
      point.date = row.snapshotDate;
      if (auto it = positions.find(row.id); it != positions.end()) point.positions = std::move(it->second);
      if (auto it = balances.find(row.id); it != balances.end()) point.balances = std::move(it->second);
      data->byAccount[row.accountId].push_back(std::move(point));
    }
    return data;
  };
  co_return co_await database_->run(std::move(read));
}

namespace {

// What the holdings-mode accounts add to a result.
struct Recorded {
  OrderedIdMap<std::vector<DailyAccountSnapshot>> snapshots;
  OrderedIdMap<AccountState> states;
  OrderedIdMap<ValuationSeries> series;
  // With a reuse: the first day a series may differ from its earlier one
  // (none when none differs), or every day when one was valued in full.
  std::optional<KernelDate> changedFrom;
  bool changedAll = false;
};

// The holdings-mode accounts valued on the surfaces of the result they are
// added to; nothing when there are none.
// The earlier series of an account whose valuation a reuse keeps, and from
// which snapshot on it is valued again (the snapshots' size when not at all);
// none when it is valued in full.
struct Kept {
  const ValuationSeries* earlier = nullptr;
  std::size_t valuedFrom = 0;
};
std::optional<Kept> keptValuation(const HoldingsReuse& reuse, const std::string& accountId,
                                  const std::vector<HoldingsPoint>& points,
                                  const std::vector<DailyAccountSnapshot>& snapshots) {
  const ValuationSeries* earlier = reuse.earlierSeries ? reuse.earlierSeries->find(accountId) : nullptr;
  if (!earlier || earlier->valuations.empty() || snapshots.empty()) return std::nullopt;
  const auto& valuations = earlier->valuations;
  // One valuation a day: the earlier series covered the same first day.
  if (valuations.front().date != snapshots.front().date()) return std::nullopt;
  const std::unordered_set<std::string_view> changed(reuse.changedAssets.begin(), reuse.changedAssets.end());
  const bool holdsChanged = std::any_of(points.begin(), points.end(), [&](const HoldingsPoint& p) {
    return std::any_of(p.positions.begin(), p.positions.end(),
                       [&](const db::SnapshotPositionRecord& r) { return changed.count(r.assetId) > 0; });
  });
  if (!holdsChanged) {
    if (valuations.size() != snapshots.size() || valuations.back().date != snapshots.back().date()) {
      return std::nullopt;
    }
    return Kept{earlier, snapshots.size()};
  }
  // The first day from the change on; the day before it is valued again too.
  std::size_t k = 0;
  while (k < snapshots.size() && snapshots[k].date() < reuse.from) ++k;
  if (k == 0 || k > valuations.size() || valuations[k - 1].date != snapshots[k - 1].date()) return std::nullopt;
  return Kept{earlier, k};
}

std::optional<Recorded> recordHoldings(const std::vector<db::AccountRecord>& accounts, const KernelTime& now,
                                       const std::vector<db::AssetRecord>& assets, const std::string& baseCurrency,
                                       const HoldingsData& holdings, const std::string& timezone,
                                       const std::function<const ResolvedSurfaces&()>& surfacesOf,
                                       const HoldingsReuse* reuse = nullptr,
                                       OrderedIdMap<ValuationSeries>* replaced = nullptr) {
  if (holdings.isEmpty()) return std::nullopt;
  std::vector<db::AccountRecord> holdingsAccounts;
  for (const auto& a : accounts) {
    if (a.isArchived || !isHoldingsTrackingMode(a.trackingMode) || !holdings.byAccount.contains(a.id)) continue;
    holdingsAccounts.push_back(a);
  }
  if (holdingsAccounts.empty()) return std::nullopt;

  // The valuation takes prices and rates from the result's surfaces, which
  // carry the whole ledger's quotes: the facts need no quotes of their own.
  const CanonicalFacts facts = normalizeKernelFacts(mapKernelAccounts(holdingsAccounts), {}, mapKernelAssets(assets),
                                                    {}, mapKernelPolicy(now, baseCurrency, timezone), {});
  const ResolvedSurfaces& surfaces = surfacesOf();
  const SplitIndex splits(surfaces);
  const std::string& base = facts.policy.baseCurrency;
  const CompiledLedger emptyLedger;

  Recorded out;
  for (const auto& row : holdingsAccounts) {
    const KernelAccount* account = facts.accounts.find(row.id);
    if (!account) continue;
    const std::vector<HoldingsPoint>& points = holdings.byAccount.at(row.id);
    const auto flows = computeSnapshotFlows(facts, points, surfaces, splits);
    std::vector<DailyAccountSnapshot> snapshots =
        buildSnapshots(points, surfaces, splits, now, flows, account->currency, base);
    if (snapshots.empty()) continue;
    AccountState state = stateFromSnapshot(*account, snapshots.back());
    // A plain value, not an optional: GCC 12 cannot see through the optional
    // and warns of an uninitialised read. An earlier series marks a kept one.
    const Kept keptValue = reuse ? keptValuation(*reuse, row.id, points, snapshots).value_or(Kept{}) : Kept{};
    const Kept* kept = keptValue.earlier ? &keptValue : nullptr;
    if (!kept) out.changedAll = true;
    // The earlier series of the map the recorded ones replace is moved,
    // not copied (nothing reads it before it is replaced).
    ValuationSeries* movable = replaced && kept ? replaced->find(row.id) : nullptr;
    if (movable && movable != kept->earlier) movable = nullptr;
    if (kept && kept->valuedFrom == snapshots.size()) {
      out.snapshots.put(row.id, std::move(snapshots));
      out.states.put(row.id, std::move(state));
      out.series.put(row.id, movable ? std::move(*movable) : *kept->earlier);
      continue;
    }

    ProjectionBundle bundle;
    bundle.accountStates.put(row.id, state);
    // A valuation again from the day before the change, as a quote
    // revaluation of a ledger account does.
    const std::size_t first = kept ? kept->valuedFrom - 1 : 0;
    bundle.accountSnapshots.put(row.id, first == 0 ? snapshots
                                                   : std::vector<DailyAccountSnapshot>(snapshots.begin() + first,
                                                                                       snapshots.end()));
    const KernelDate freshFrom = kept ? snapshots[kept->valuedFrom].date() : KernelDate();
    const std::size_t days = snapshots.size();
    // (Kept for a valuation in full should the earlier days not fit.)
    if (kept) {
      out.snapshots.put(row.id, snapshots);
    } else {
      out.snapshots.put(row.id, std::move(snapshots));
    }
    out.states.put(row.id, std::move(state));
    ValueBundle valued = valuePortfolio(facts, emptyLedger, bundle, surfaces, /*includeHoldings=*/true);
    ValuationSeries* series = valued.accounts.find(row.id);
    const bool freshCoversTheRest =
        series && static_cast<std::size_t>(std::count_if(series->valuations.begin(), series->valuations.end(),
                                                         [&](const DailyValuation& v) { return !(v.date < freshFrom); })) ==
                      days - (kept ? kept->valuedFrom : 0);
    if (kept && !freshCoversTheRest) {
      // Not the days the earlier series leaves: valued in full after all.
      bundle.accountSnapshots.put(row.id, std::move(snapshots));
      valued = valuePortfolio(facts, emptyLedger, bundle, surfaces, /*includeHoldings=*/true);
      series = valued.accounts.find(row.id);
      out.changedAll = true;
    }
    if (!series) continue;
    if (kept && freshCoversTheRest) out.changedFrom = std::min(out.changedFrom.value_or(freshFrom), freshFrom);
    if (kept && freshCoversTheRest) {
      std::vector<DailyValuation> merged;
      if (movable) {
        merged = std::move(movable->valuations);
        merged.resize(kept->valuedFrom);
      } else {
        merged.assign(kept->earlier->valuations.begin(),
                      kept->earlier->valuations.begin() + static_cast<std::ptrdiff_t>(kept->valuedFrom));
      }
      for (DailyValuation& v : series->valuations) {
        if (!(v.date < freshFrom)) merged.push_back(std::move(v));
      }
      series->valuations = std::move(merged);
    }
    for (DailyValuation& v : series->valuations) {
      if (kept && freshCoversTheRest && v.date < freshFrom) continue;  // the earlier days carry their flows
      if (auto it = flows.find(v.date.epochDay()); it != flows.end()) v.flow = it->second;
    }
    out.series.put(row.id, std::move(*series));
  }
  return out;
}

}  // namespace

SharedKernelResult HoldingsService::augment(const std::vector<db::AccountRecord>& accounts, const KernelTime& now,
                                            const std::vector<db::AssetRecord>& assets,
                                            const std::string& baseCurrency, const HoldingsData& holdings,
                                            SharedKernelResult result, const std::string& timezone) {
  if (!result) return result;
  std::optional<Recorded> recorded = recordHoldings(accounts, now, assets, baseCurrency, holdings, timezone,
                                                    [&]() -> const ResolvedSurfaces& { return result->surfaces(); });
  if (!recorded || recorded->series.empty()) return result;
  OrderedIdMap<ValuationSeries>& recordedSeries = recorded->series;
  OrderedIdMap<AccountState>& recordedStates = recorded->states;

  // The given series and states in their order, those of the recorded
  // accounts replaced (not copied first), the new ones after them.
  KernelResult::Parts parts;
  parts.accountSeries.reserve(result->accountSeries().size() + recordedSeries.size());
  for (const auto& [id, series] : result->accountSeries()) {
    if (ValuationSeries* fresh = recordedSeries.find(id)) {
      parts.accountSeries.put(id, std::move(*fresh));
    } else {
      parts.accountSeries.put(id, series);
    }
  }
  for (std::size_t i = 0; i < recordedSeries.size(); ++i) {
    auto& [id, series] = recordedSeries.at(i);
    if (!parts.accountSeries.contains(id)) parts.accountSeries.put(id, std::move(series));
  }
  parts.accountStates.reserve(result->accountStates().size() + recordedStates.size());
  for (const auto& [id, state] : result->accountStates()) {
    const AccountState* fresh = recordedStates.find(id);
    parts.accountStates.put(id, fresh ? *fresh : state);
  }
  for (const auto& [id, state] : recordedStates) {
    if (!parts.accountStates.contains(id)) parts.accountStates.put(id, state);
  }
  // The ledger's snapshots are expanded only when a reader asks for them
  // (a result hydrated from the store has not expanded them yet).
  parts.accountSnapshotsLoader = [given = result, recorded = std::move(recorded->snapshots)]() {
    AccountSnapshots snapshots = given->accountSnapshots();
    for (const auto& [id, list] : recorded) snapshots.put(id, list);
    return snapshots;
  };
  const CanonicalFacts& given = result->facts();
  parts.portfolioSeries = projection::aggregateProjectionSeries(parts.accountSeries, given.policy.baseCurrency);
  parts.diagnostics = given.diagnostics;
  // What the holdings-mode accounts leave as it was is shared, not copied;
  // the surfaces (whose lookups fill memos) are copied rather than made
  // again from the facts.
  parts.sharedFacts = result->sharedFacts();
  parts.sharedDisposals = result->sharedDisposals();
  parts.sharedIssues = result->sharedIssues();
  parts.sharedKeyframes = result->sharedKeyframes();
  parts.sharedLedger = result->sharedLedger();
  if (result->hasSurfaces()) parts.surfaces = result->surfaces();
  return std::make_shared<const KernelResult>(std::move(parts));
}

bool augmentHoldingsParts(const std::vector<db::AccountRecord>& accounts, const KernelTime& now,
                          const std::vector<db::AssetRecord>& assets, const std::string& baseCurrency,
                          const HoldingsData& holdings, KernelResult::Parts& parts, const std::string& timezone,
                          const HoldingsReuse* reuse) {
  if (parts.factsLoader) {
    parts.facts = parts.factsLoader();
    parts.factsLoader = nullptr;
  }
  std::optional<Recorded> recorded =
      recordHoldings(accounts, now, assets, baseCurrency, holdings, timezone, [&]() -> const ResolvedSurfaces& {
        if (!parts.surfaces) {
          const CanonicalFacts& f = parts.facts;
          parts.surfaces.emplace(resolveSurfaces(f.activities, f.policy.asOf, f.fxRates, f.quotes));
        }
        return *parts.surfaces;
      },
      reuse, reuse && reuse->earlierSeries == &parts.accountSeries ? &parts.accountSeries : nullptr);
  if (!recorded || recorded->series.empty()) return false;
  if (parts.seriesLoader) {
    auto [series, portfolio] = parts.seriesLoader();
    parts.accountSeries = std::move(series);
    parts.portfolioSeries = std::move(portfolio);
    parts.seriesLoader = nullptr;
  }
  if (parts.accountStatesLoader) {
    parts.accountStates = parts.accountStatesLoader();
    parts.accountStatesLoader = nullptr;
  }
  // In place: a recorded account keeps the position of its earlier entry.
  // The portfolio series given as the sum of the given series keeps its days
  // before the first a recorded series changed.
  bool sumKept = reuse && reuse->portfolioSumsAccounts && !recorded->changedAll;
  for (std::size_t i = 0; i < recorded->series.size(); ++i) {
    auto& [id, series] = recorded->series.at(i);
    if (!parts.accountSeries.contains(id)) sumKept = false;
    parts.accountSeries.put(id, std::move(series));
  }
  for (std::size_t i = 0; i < recorded->states.size(); ++i) {
    auto& [id, state] = recorded->states.at(i);
    parts.accountStates.put(id, std::move(state));
  }
  if (parts.accountSnapshots) {
    for (const auto& [id, list] : recorded->snapshots) parts.accountSnapshots->put(id, list);
  } else {
    parts.accountSnapshotsLoader = [loader = std::move(parts.accountSnapshotsLoader),
                                    recorded = std::move(recorded->snapshots)]() {
      AccountSnapshots snapshots = loader ? loader() : AccountSnapshots();
      for (const auto& [id, list] : recorded) snapshots.put(id, list);
      return snapshots;
    };
  }
  if (!sumKept) {
    parts.portfolioSeries = projection::aggregateProjectionSeries(parts.accountSeries, parts.facts.policy.baseCurrency);
  } else if (recorded->changedFrom) {
    parts.portfolioSeries = projection::aggregateProjectionSeriesFrom(
        parts.accountSeries, parts.facts.policy.baseCurrency, std::move(parts.portfolioSeries), *recorded->changedFrom);
  }
  parts.portfolioAggregatesAccounts = false;
  // (With holdings-mode accounts the plain sum stands, as after a full run.)
  parts.portfolioFlowsSummed = false;
  parts.diagnostics = parts.facts.diagnostics;
  parts.valueDiagnostics = ValueDiagnostics::none();
  return true;
}

}  // namespace cindral::portfolio
