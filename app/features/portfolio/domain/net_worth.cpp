/*
 * Values the assets flagged as alternative and joins them to the accounts' valuations, once for
 * the as-of day and once as a series over the portfolio's days. The single-day path prices final
 * positions directly through alternativeValues. The series path first collects the alternative
 * assets and the days on which accounts acted on them, then moves through the days with a cursor
 * per account, an AlternativeWalk per account that is not a credit card, and one AlternativeUnits
 * shared by those walks. These helpers cache and only move forward, so days must ascend, and they
 * borrow from the KernelResult, which must outlive them.
 */
#include "features/portfolio/domain/net_worth.h"

#include <algorithm>
#include <unordered_map>

#include "core/money/currency.h"
#include "features/portfolio/domain/allocation.h"
#include "features/portfolio/domain/kernel/number_rules.h"
#include "features/portfolio/domain/normalized_product.h"

namespace cindral::kernel {

namespace {

// The value of one alternative position in `target`, or none without a rate.
std::optional<Decimal> inCurrency(const KernelResult& result, const Decimal& value, const std::string& from,
                                  const std::string& target, KernelDate day, bool normalizeEqual) {
  // Equal codes need no rate, so a gap in the rates cannot drop the value here. With
  // normalizeEqual false it passes through unrounded, while a converted value is normalised.
  if (from == target) return normalizeEqual ? normalizeKernelDecimal(value) : value;
  const std::optional<Decimal> rate = result.surfaces().fx.rate(from, target, day);
  if (!rate) return std::nullopt;
  return normalizedProduct(value, *rate);
}

// A position cut down to what pricing needs. The asset pointer and the currency view borrow from
// the facts and from the position that was read, so both must outlive it.
struct Held {
  const KernelAsset* asset;
  std::string_view currency;
  Decimal quantity;
};

// The alternative assets of the facts. Most positions are not alternative,
// so a cheap fingerprint of the id answers most questions before any text
// comparison.
class AlternativeAssets {
 public:
  // The mask is built from the map key while find compares the asset's own id, so the two must
  // agree or an asset would go unfound.
  explicit AlternativeAssets(const CanonicalFacts& facts) {
    for (const auto& [id, asset] : facts.assets) {
      if (!asset.isAlternative) continue;
      assets_.push_back(&asset);
      mask_ |= bit(id);
    }
  }
  bool empty() const noexcept { return assets_.empty(); }
  const KernelAsset* find(std::string_view id) const {
    // A clear bit proves the id is not listed, since the constructor set the bit of each listed
    // id. A set bit proves nothing, because different ids can share one of the 64 bits, so the
    // list is still searched.
    if (!(mask_ & bit(id))) return nullptr;
    for (const KernelAsset* a : assets_) {
      if (a->id == id) return a;
    }
    return nullptr;
  }

 private:
  // Mixes the length with at most the last 8 bytes and keeps the top 6 bits of the hash, a bit
  // position from 0 to 63. A 12-character id feeds in characters 4 to 11; an empty id skips the
  // loop and lands on bit 0.
  static std::uint64_t bit(std::string_view id) {
    std::uint64_t h = id.size() * 0x9E3779B97F4A7C15ull;
    const std::size_t n = std::min<std::size_t>(id.size(), 8);
    for (std::size_t i = id.size() - n; i < id.size(); ++i) {
      h = (h ^ static_cast<unsigned char>(id[i])) * 0x100000001B3ull;
    }
    return std::uint64_t{1} << (h >> 58);
  }
  std::vector<const KernelAsset*> assets_;
  std::uint64_t mask_ = 0;
};

// The alternative position value of each (asset, position currency) over
// the ascending days of the history: quote × split factor × multiplier per
// unit, in the position currency, then in base. A unit's figure is kept
// while its quote stays the same, unless a rate or a split factor of the
// day enters it; rates to base are looked up once per currency and day.
class AlternativeUnits {
 public:
  explicit AlternativeUnits(const KernelResult& result)
      : surfaces_(result.surfaces()), base_(result.facts().policy.baseCurrency) {}

  // Must run before the first value() of a day. Rates kept inside a Unit are not cleared here:
  // they carry their own rateDay and expire by comparison with day_.
  void startDay(KernelDate day) {
    day_ = day;
    rates_.clear();
  }

  // The held position's value in base on the current day, or none.
  std::optional<Decimal> value(const Held& h) {
    Unit& u = unitFor(h);
    const std::optional<Decimal>& perUnit = perUnitOn(u);
    // Without a unit price the answer is none whatever the quantity. With one, a zero quantity is
    // a known zero and needs no rate to base.
    if (!perUnit || h.quantity.isZero()) return perUnit ? std::optional<Decimal>(Decimal()) : std::nullopt;
    // Left unrounded, so that rounding to kernel scale happens on the way out: 4 units at 12.5
    // make 50, and a rate of 1.2 then gives 60 in base.
    const Decimal amount = h.quantity * *perUnit;
    if (u.isBase) return normalizeKernelDecimal(amount);
    // rateKnown tells a new Unit, whose rateDay means nothing yet, from one already looked up. A
    // rate that was not found is remembered for the day as well.
    if (u.rateDay != day_ || !u.rateKnown) {
      u.rate = rateToBase(u.currency);
      u.rateDay = day_;
      u.rateKnown = true;
    }
    if (!u.rate) return std::nullopt;
    return normalizedProduct(amount, *u.rate);
  }

 private:
  // Cached state of one asset and position currency. It has two separate lifetimes: the rate to
  // base lasts for rateDay, while perUnit lasts as long as its quote row, or a single day when
  // dayBound is set.
  struct Unit {
    const KernelAsset* asset = nullptr;
    std::string_view positionCurrency;
    std::string currency;  // normalised position currency
    bool isBase = false;
    std::optional<Decimal> rate;  // to base on rateDay
    KernelDate rateDay;
    bool rateKnown = false;
    std::string_view quoteCurrency;  // of the last quote, and its normalised code
    std::string quoteMajor;
    bool hasQuotes = false;
    QuoteSurface::Cursor cursor;
    bool hasSplits = false;
    QuoteRef quote;  // the quote perUnit was computed from
    bool dayBound = false;                    // perUnit holds a rate or split factor of its day
    KernelDate computedOn;
    bool computed = false;
    std::optional<Decimal> perUnit;
  };

  // Matches on the raw currency text, so two spellings of one currency get separate units with the
  // same normalised code. The returned reference points into units_ and may dangle once a later
  // call adds a unit.
  Unit& unitFor(const Held& h) {
    for (Unit& u : units_) {
      if (u.asset == h.asset && u.positionCurrency == h.currency) return u;
    }
    Unit u;
    u.asset = h.asset;
    u.positionCurrency = h.currency;
    u.currency = normalizeCurrencyCode(h.currency);
    u.isBase = u.currency == base_;
    // A negative index means the surface has no quotes for the asset. The cursor is then never
    // set, and hasQuotes keeps perUnitOn from using it.
    const int index = surfaces_.quotes.assetIndex(h.asset->id);
    u.hasQuotes = index >= 0;
    if (u.hasQuotes) u.cursor = surfaces_.quotes.cursor(index);
    // One split on whatever day is enough: the factor is asked for per day, so the unit's figure
    // can then change while its quote does not.
    for (const SplitEvent& split : surfaces_.adjustedSplits) u.hasSplits = u.hasSplits || split.assetId == h.asset->id;
    units_.push_back(std::move(u));
    return units_.back();
  }

  const std::optional<Decimal>& perUnitOn(Unit& u) {
    const QuoteRef q = u.hasQuotes ? u.cursor.latestOnOrBefore(day_) : QuoteRef();
    // A Friday quote still in force on Sunday is reused when the asset has no splits and is quoted
    // in the position currency. With a split or a conversion, Sunday needs a new computation.
    if (u.computed && q.sameRowAs(u.quote) && (!u.dayBound || u.computedOn == day_)) return u.perUnit;
    // The cache keys are set before the early returns below, so that an empty result is cached
    // under the same rules as a price.
    u.computed = true;
    u.quote = q;
    u.computedOn = day_;
    u.dayBound = u.hasSplits;
    u.perUnit.reset();
    if (!q) return u.perUnit;
    Decimal price = q.close();
    // Brings a quote in a minor unit to the major one before any rate applies: with a multiplier
    // of 100, a close of 1250 becomes 12.5.
    if (isMinorUnit(q.currency())) price = divideDecimal(price, Decimal(minorUnitMultiplier(q.currency())), 18);
    if (u.quoteMajor.empty() || u.quoteCurrency != q.currency()) {
      u.quoteCurrency = q.currency();
      u.quoteMajor = normalizeCurrencyCode(q.currency());
    }
    const std::string& qc = u.quoteMajor;
    if (qc != u.currency) {
      // Set before the lookup, so that a missing rate also holds for this day only and is tried
      // again on the next.
      u.dayBound = true;
      const std::optional<Decimal> rate = surfaces_.fx.rate(qc, u.currency, day_);
      if (!rate) return u.perUnit;
      price = normalizedProduct(price, *rate);
    }
    const Decimal split = u.hasSplits ? surfaces_.splitPriceFactor(u.asset->id, day_) : Decimal(1);
    u.perUnit = price * split * u.asset->contractMultiplierOrOne();
    return u.perUnit;
  }

  // An entry that holds no rate counts as found, so a currency without a rate costs one lookup a
  // day, however many units share it.
  std::optional<Decimal> rateToBase(const std::string& currency) {
    for (const auto& [c, r] : rates_) {
      if (c == currency) return r;
    }
    rates_.emplace_back(currency, surfaces_.fx.rate(currency, base_, day_));
    return rates_.back().second;
  }

  const ResolvedSurfaces& surfaces_;
  const std::string& base_;
  KernelDate day_;
  std::vector<Unit> units_;
  std::vector<std::pair<std::string, std::optional<Decimal>>> rates_;
};

// Alternative assets of one account over the days of the history, from the
// snapshot of each day (or, for an account without snapshots, its final
// positions). A transaction-tracked account's alternative positions change
// only on the days of its activities on alternative assets, so its
// snapshots are read again only after such a day; snapshots share position
// chunks between days, so then only chunks that changed since the last read
// are searched, and only position objects not seen before are opened.
class AlternativeWalk {
 public:
  // An unknown account returns early with nothing held, so valueOn gives zero. An empty snapshot
  // list is treated like a missing one: the final positions are loaded once and stay the same for
  // each day, though prices and rates still follow the day.
  AlternativeWalk(const KernelResult& result, const AlternativeAssets& alternatives, const std::string& accountId,
                  const std::vector<std::int32_t>* changeDays)
      : alternatives_(alternatives), changeDays_(changeDays) {
    const CanonicalFacts& facts = result.facts();
    const KernelAccount* account = facts.accounts.find(accountId);
    if (!account) return;
    everyDay_ = account->trackingMode == KernelTrackingMode::holdings;
    snapshots_ = result.accountSnapshots().find(accountId);
    if (snapshots_ && snapshots_->empty()) snapshots_ = nullptr;
    if (!snapshots_) {
      if (const AccountState* state = result.accountStates().find(accountId)) {
        for (std::size_t slot = 0; slot < state->positionCount(); ++slot) {
          const PositionState& p = state->positionAt(slot);
          if (const KernelAsset* a = alternatives_.find(p.assetId)) held_.push_back(Held{a, p.currency, p.quantity()});
        }
      }
    }
  }

  // The base value on `day`; days must not decrease between calls.
  Decimal valueOn(KernelDate day, AlternativeUnits& units) {
    // The latest snapshot on or before the day counts: with snapshots on days 3 and 6, day 5 uses
    // that of day 3, and day 2 gives zero.
    if (snapshots_) {
      while (next_ < snapshots_->size() && (*snapshots_)[next_].date() <= day) ++next_;
      if (next_ == 0) return Decimal();
      const DailyAccountSnapshot& s = (*snapshots_)[next_ - 1];
      if (needsReading(s)) refresh(s);
    }
    // held_ may come from an earlier read but is priced for the current day. A position without a
    // price or rate adds nothing to the total.
    Decimal total;
    for (const Held& h : held_) {
      if (const auto v = units.value(h)) total += *v;
    }
    return total;
  }

 private:
  using Chunk = SnapshotPositions::Chunk;

  bool needsReading(const DailyAccountSnapshot& s) {
    // held_ already reflects this body. Change days are not consumed on this path; they are
    // compared with lastRead_ when they are reached later.
    if (s.body().get() == body_) return false;
    if (!read_ || everyDay_) return true;
    bool changed = false;
    const std::int32_t until = s.date().epochDay();
    if (changeDays_) {
      // Consumes the change days up to this snapshot and asks whether one lies after the last
      // read. With a last read on day 100 and changes on days 95 and 103, day 102 passes over 95
      // and reads nothing, and day 103 triggers a read.
      while (nextChange_ < changeDays_->size() && (*changeDays_)[nextChange_] <= until) {
        changed = changed || (*changeDays_)[nextChange_] > lastRead_;
        ++nextChange_;
      }
    }
    return changed;
  }

  // Equal pointers stand for equal content, so the snapshots must keep their chunks and positions
  // alive and unchanged during the walk. held_ is rebuilt from all chunks, but unchanged ones
  // contribute their stored list without any lookup.
  void refresh(const DailyAccountSnapshot& s) {
    read_ = true;
    lastRead_ = s.date().epochDay();
    body_ = s.body().get();
    const auto& chunks = s.positions().chunks();
    seen_.resize(chunks.size());
    seenChunks_.resize(chunks.size(), nullptr);
    held_.clear();
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      const Chunk& chunk = *chunks[i];
      SeenChunk& seen = seen_[i];
      if (seenChunks_[i] != &chunk) {
        seenChunks_[i] = &chunk;
        std::vector<const PositionSnapshot*> positions(chunk.size());
        std::vector<const KernelAsset*> assets(chunk.size(), nullptr);
        for (std::size_t j = 0; j < chunk.size(); ++j) {
          const PositionSnapshot* p = chunk[j].get();
          positions[j] = p;
          if (!p) continue;
          // Compares slot by slot, so a position that moved to another slot is looked up again.
          // seen still describes the previous read here and is replaced only after the loop.
          const bool known = j < seen.positions.size() && seen.positions[j] == p;
          assets[j] = known ? seen.assets[j] : alternatives_.find(p->assetId);
        }
        seen.positions = std::move(positions);
        seen.assets = std::move(assets);
        seen.held.clear();
        for (std::size_t j = 0; j < seen.positions.size(); ++j) {
          if (seen.assets[j]) {
            const PositionSnapshot* p = seen.positions[j];
            seen.held.push_back(Held{seen.assets[j], p->currency, p->quantity});
          }
        }
      }
      held_.insert(held_.end(), seen.held.begin(), seen.held.end());
    }
  }

  struct SeenChunk {
    std::vector<const PositionSnapshot*> positions;
    std::vector<const KernelAsset*> assets;  // the alternative asset of each position, or null
    std::vector<Held> held;
  };

  const AlternativeAssets& alternatives_;
  const std::vector<std::int32_t>* changeDays_ = nullptr;  // ascending epoch days
  bool everyDay_ = false;
  const std::vector<DailyAccountSnapshot>* snapshots_ = nullptr;
  std::size_t next_ = 0;
  std::size_t nextChange_ = 0;
  bool read_ = false;
  std::int32_t lastRead_ = 0;
  const SnapshotBody* body_ = nullptr;
  std::vector<const Chunk*> seenChunks_;  // apart, so the comparison stays in cache
  std::vector<SeenChunk> seen_;
  std::vector<Held> held_;
};

// The days on which each account acted on an alternative asset.
std::unordered_map<std::string_view, std::vector<std::int32_t>> alternativeActivityDays(
    const CanonicalFacts& facts, const AlternativeAssets& alternatives) {
  // The keys are views of the account ids inside the facts, not copies.
  std::unordered_map<std::string_view, std::vector<std::int32_t>> out;
  for (const CanonicalActivity& a : facts.activities) {
    if (a.assetId && alternatives.find(*a.assetId)) out[a.accountId].push_back(a.date.epochDay());
  }
  for (auto& [id, days] : out) {
    // The walk reads these days with a cursor that only goes forward, so they must ascend. Several
    // activities on one day shrink to one entry.
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
  }
  return out;
}

}  // namespace

std::pair<Decimal, Decimal> alternativeValues(const std::string& accountId, KernelDate day,
                                              const KernelResult& result) {
  const CanonicalFacts& facts = result.facts();
  const KernelAccount* account = facts.accounts.find(accountId);
  const AccountState* state = result.accountStates().find(accountId);
  Decimal inAccount;
  Decimal inBase;
  if (!account || !state) return {inAccount, inBase};
  for (std::size_t slot = 0; slot < state->positionCount(); ++slot) {
    const PositionState& p = state->positionAt(slot);
    const KernelAsset* asset = facts.assets.find(p.assetId);
    if (!asset || !asset->isAlternative) continue;
    const std::optional<Decimal> value = alternativePositionValue(result, *asset, p.currency, p.quantity(), day);
    if (!value) continue;
    const std::string pc = normalizeCurrencyCode(p.currency);
    // The two sums are independent: a missing rate to one currency leaves the position out of that
    // sum alone.
    if (auto a = inCurrency(result, *value, pc, account->currency, day, false)) inAccount += *a;
    if (auto b = inCurrency(result, *value, pc, facts.policy.baseCurrency, day, false)) inBase += *b;
  }
  return {inAccount, inBase};
}

NetWorthBreakdown buildNetWorth(const KernelResult& result, const std::optional<std::vector<std::string>>& accountIds) {
  const CanonicalFacts& facts = result.facts();
  const KernelDate day = facts.policy.asOf;
  NetWorthBreakdown out;
  for (const auto& [id, account] : facts.accounts) {
    // No list means all accounts, whereas an empty list matches none.
    if (accountIds && std::find(accountIds->begin(), accountIds->end(), id) == accountIds->end()) continue;
    const ValuationSeries* series = result.accountSeries().find(id);
    const DailyValuation* v = series ? series->last() : nullptr;
    // An account without a valuation gets no line, and its alternative assets are left out with
    // it.
    if (!v) continue;
    out.incomplete = out.incomplete || v->valueStatus != ValueStatus::complete;
    const Decimal alternatives = alternativeValues(id, day, result).second;
    const Decimal lineValue = v->totalValueBase + alternatives;
    const Decimal& liability = v->liabilityBalanceBase;
    // The total value is already net of the liability, so the gross asset is recovered by adding
    // it back: a value of 300 with a liability of 200 adds 500 to assets and 200 to liabilities,
    // net 300.
    if (liability.isPositive()) {
      out.assets += lineValue + liability;
      out.liabilities += liability;
    } else if (lineValue.isNegative()) {
      out.liabilities += lineValue.abs();
    } else {
      out.assets += lineValue;
    }
    out.lines.push_back(NetWorthLine{account.name, lineValue, liability.isPositive() || lineValue.isNegative()});
  }
  // Stable, so lines of equal magnitude keep the order of the accounts in the facts.
  std::stable_sort(out.lines.begin(), out.lines.end(),
                   [](const NetWorthLine& a, const NetWorthLine& b) { return a.value.abs() > b.value.abs(); });
  return out;
}

NetWorthHistory buildNetWorthHistory(const KernelResult& result, std::optional<KernelDate> firstDay,
                                     std::optional<KernelDate> lastDay) {
  const CanonicalFacts& facts = result.facts();
  NetWorthHistory out;
  out.baseCurrency = facts.policy.baseCurrency;
  const AlternativeAssets alternativeAssets(facts);
  const bool alternatives = !alternativeAssets.empty();
  // The walks below keep pointers to these day lists, so the map must stay alive and unmodified
  // until the last day is done.
  const auto changeDays = alternatives ? alternativeActivityDays(facts, alternativeAssets)
                                       : std::unordered_map<std::string_view, std::vector<std::int32_t>>{};

  struct Walk {
    const KernelAccount* account;
    const std::vector<DailyValuation>* valuations;
    std::size_t next = 0;
    std::optional<AlternativeWalk> alternatives;
  };
  std::vector<Walk> walks;
  for (const auto& [id, account] : facts.accounts) {
    const ValuationSeries* series = result.accountSeries().find(id);
    if (!series || series->valuations.empty()) continue;
    Walk w{&account, &series->valuations, 0, std::nullopt};
    if (alternatives && account.kind != KernelAccountKind::creditCard) {
      auto days = changeDays.find(id);
      w.alternatives.emplace(result, alternativeAssets, id, days == changeDays.end() ? nullptr : &days->second);
    }
    walks.push_back(std::move(w));
  }

  // Shared by all walks, so an asset held in the same currency by several accounts is priced once
  // per day.
  AlternativeUnits units(result);
  for (const DailyValuation& p : result.portfolioSeries().valuations) {
    // Days outside the bounds, which are inclusive, are skipped before any cursor moves. The
    // cursors catch up on the first day that is kept.
    if ((firstDay && p.date < *firstDay) || (lastDay && p.date > *lastDay)) continue;
    units.startDay(p.date);
    Decimal portfolio;
    Decimal alternativeValue;
    Decimal liabilities;
    for (Walk& w : walks) {
      while (w.next < w.valuations->size() && (*w.valuations)[w.next].date <= p.date) ++w.next;
      if (w.next == 0) continue;  // the account's series starts later
      // The latest valuation on or before the day is carried forward, also past the end of the
      // account's own series.
      const DailyValuation& a = (*w.valuations)[w.next - 1];
      if (w.account->kind == KernelAccountKind::creditCard) {
        if (a.totalValueBase.isNegative()) {
          liabilities += -a.totalValueBase;
        } else {
          portfolio += a.totalValueBase;  // a card in credit is an asset
        }
        continue;
      }
      liabilities += a.liabilityBalanceBase;
      portfolio += a.totalValueBase + a.liabilityBalanceBase;
      if (w.alternatives) alternativeValue += w.alternatives->valueOn(p.date, units);
    }
    // Normalised only after all accounts are summed, so that rounding does not build up from
    // account to account.
    out.points.push_back(NetWorthHistoryPoint{p.date, normalizeKernelDecimal(portfolio),
                                              normalizeKernelDecimal(alternativeValue),
                                              normalizeKernelDecimal(liabilities), p.netContributionBase,
                                              p.valueStatus});
  }
  return out;
}

}  // namespace cindral::kernel
