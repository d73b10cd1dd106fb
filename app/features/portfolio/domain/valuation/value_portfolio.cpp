#include "features/portfolio/domain/valuation/value_portfolio.h"

#include <algorithm>
#include <unordered_map>

#include "features/portfolio/domain/valuation/conversion.h"

namespace cindral::kernel {

bool isValuedAccount(const KernelAccount& account, bool includeHoldings) {
  if (account.isArchived || account.accountingIssue) return false;
  return includeHoldings || account.trackingMode != KernelTrackingMode::holdings;
}

namespace {

using Kind = ValueDiagnostics::Kind;

constexpr std::int32_t kStaleQuoteDays = 7;

// A currency code as written, resolved once.
struct CodeInfo {
  std::string major;  // normalizeCurrencyCode
  bool minor = false;
  int multiplier = 1;
};

class CodeCache {
 public:
  const CodeInfo& of(std::string_view code) {
    if (auto it = map_.find(code); it != map_.end()) return it->second;
    CodeInfo info{normalizeCurrencyCode(code), isMinorUnit(code), minorUnitMultiplier(code)};
    return map_.emplace(std::string(code), std::move(info)).first->second;
  }

 private:
  std::unordered_map<std::string, CodeInfo, TextHash, std::equal_to<>> map_;
};

// Split factors of one asset: the product of the adjusted splits' ratios
// strictly after each day.
struct SplitFactors {
  std::vector<std::int32_t> days;  // ascending split days
  std::vector<Decimal> factors;    // factors[j]: product of splits j.. end
};

struct AssetInfo {
  const KernelAsset* asset = nullptr;
  bool placeholder = false;
  bool hasMultiplier = false;
  Decimal multiplier{1};
  int quoteAsset = -1;
  const SplitFactors* splits = nullptr;
};

// One position of a snapshot, with what does not change from day to day.
struct PreparedPosition {
  enum class Kind : std::uint8_t { orphan, alternative, placeholder, priced };
  const PositionSnapshot* position = nullptr;
  Kind kind = Kind::priced;
  int asset = -1;  // in the facts' assets
  const CodeInfo* code = nullptr;  // the position currency
  Decimal cost;                    // cost basis in the major currency
  Decimal placeholderValue;        // quantity × multiplier
};

class DayValuer {
 public:
  DayValuer(const CanonicalFacts& facts, const ResolvedSurfaces& surfaces) : facts_(facts), surfaces_(surfaces) {
    assets_.resize(facts.assets.size());
    for (const SplitEvent& s : surfaces.adjustedSplits) splitsByAsset_[s.assetId];
    for (auto& [assetId, f] : splitsByAsset_) {
      std::vector<const SplitEvent*> list;
      for (const SplitEvent& s : surfaces.adjustedSplits) {
        if (s.assetId == assetId) list.push_back(&s);
      }
      std::stable_sort(list.begin(), list.end(), [](const SplitEvent* a, const SplitEvent* b) { return a->date < b->date; });
      f.days.resize(list.size());
      f.factors.resize(list.size());
      Decimal product(1);
      for (std::size_t j = list.size(); j-- > 0;) {
        product = product * list[j]->ratio;
        f.days[j] = list[j]->date.epochDay();
        f.factors[j] = product;
      }
    }
    for (std::size_t i = 0; i < facts.assets.size(); ++i) {
      const KernelAsset& a = facts.assets.at(i).second;
      AssetInfo& info = assets_[i];
      info.asset = &a;
      info.placeholder = isCashPlaceholderSymbol(a.symbol);
      if (a.contractMultiplier && *a.contractMultiplier != Decimal(1)) {
        info.hasMultiplier = true;
        info.multiplier = *a.contractMultiplier;
      }
      info.quoteAsset = surfaces.quotes.assetIndex(a.id);
      if (auto it = splitsByAsset_.find(a.id); it != splitsByAsset_.end()) info.splits = &it->second;
    }
  }

  void beginAccount(const KernelAccount& account) {
    account_ = &account;
    accountCode_ = &codes_.of(account.currency);
    cursors_.assign(assets_.size(), QuoteSurface::Cursor{});
    cursorReady_.assign(assets_.size(), 0);
    lastDay_ = std::nullopt;
    rates_.clear();
    positions_.clear();
    chunks_.clear();
  }

  DailyValuation value(const DailyAccountSnapshot& s, const DailyFlow& flow, ValueDiagnostics& diagnostics);

 private:
  const std::optional<Decimal>& rate(const std::string& from, const std::string& to, KernelDate day);
  const std::vector<const PreparedPosition*>& prepare(const SnapshotPositions::Chunk& chunk);
  const PreparedPosition& prepare(const PositionSnapshot& p);
  const QuoteObservation* quoteOf(int asset, KernelDate day);
  const Decimal& majorPrice(const QuoteObservation& q, const CodeInfo& code);
  Decimal splitFactor(const AssetInfo& a, KernelDate day) const {
    if (!a.splits) return Decimal(1);
    const auto& d = a.splits->days;
    auto pos = std::upper_bound(d.begin(), d.end(), day.epochDay());
    if (pos == d.end()) return Decimal(1);
    return a.splits->factors[static_cast<std::size_t>(pos - d.begin())];
  }

  const CanonicalFacts& facts_;
  const ResolvedSurfaces& surfaces_;
  CodeCache codes_;
  std::unordered_map<std::string, SplitFactors> splitsByAsset_;
  std::vector<AssetInfo> assets_;
  // Major-unit prices of minor-unit quotes, for every account.
  std::unordered_map<const QuoteObservation*, Decimal> majorPrices_;

  // The account being valued; its snapshots come in day order.
  const KernelAccount* account_ = nullptr;
  const CodeInfo* accountCode_ = nullptr;
  std::vector<QuoteSurface::Cursor> cursors_;
  std::vector<char> cursorReady_;
  std::optional<std::int32_t> lastDay_;
  struct RateSlot {
    std::string from;
    std::string to;
    std::int32_t day;
    std::optional<Decimal> rate;
  };
  std::vector<RateSlot> rates_;
  std::unordered_map<const PositionSnapshot*, PreparedPosition> positions_;
  std::unordered_map<const SnapshotPositions::Chunk*, std::vector<const PreparedPosition*>> chunks_;
};

const std::optional<Decimal>& DayValuer::rate(const std::string& from, const std::string& to, KernelDate day) {
  for (RateSlot& slot : rates_) {
    if (slot.from == from && slot.to == to) {
      if (slot.day != day.epochDay()) {
        slot.day = day.epochDay();
        slot.rate = surfaces_.fx.rate(from, to, day);
      }
      return slot.rate;
    }
  }
  rates_.push_back(RateSlot{from, to, day.epochDay(), surfaces_.fx.rate(from, to, day)});
  return rates_.back().rate;
}

const PreparedPosition& DayValuer::prepare(const PositionSnapshot& p) {
  if (auto it = positions_.find(&p); it != positions_.end()) return it->second;
  PreparedPosition out;
  out.position = &p;
  const std::optional<std::size_t> index = facts_.assets.indexOf(p.assetId);
  if (!index) {
    out.kind = PreparedPosition::Kind::orphan;
  } else {
    out.asset = static_cast<int>(*index);
    const AssetInfo& a = assets_[*index];
    out.code = &codes_.of(p.currency);
    if (a.asset->isAlternative) {
      out.kind = PreparedPosition::Kind::alternative;
    } else if (a.placeholder) {
      out.kind = PreparedPosition::Kind::placeholder;
      out.placeholderValue = p.quantity * a.asset->contractMultiplierOrOne();
    } else {
      out.kind = PreparedPosition::Kind::priced;
      out.cost = minorToMajor(p.costBasis, p.currency);
    }
  }
  return positions_.emplace(&p, std::move(out)).first->second;
}

const std::vector<const PreparedPosition*>& DayValuer::prepare(const SnapshotPositions::Chunk& chunk) {
  if (auto it = chunks_.find(&chunk); it != chunks_.end()) return it->second;
  std::vector<const PreparedPosition*> list;
  list.reserve(chunk.size());
  for (const auto& p : chunk) {
    if (p) list.push_back(&prepare(*p));
  }
  return chunks_.emplace(&chunk, std::move(list)).first->second;
}

const QuoteObservation* DayValuer::quoteOf(int asset, KernelDate day) {
  const int q = assets_[static_cast<std::size_t>(asset)].quoteAsset;
  if (q < 0) return nullptr;
  const auto a = static_cast<std::size_t>(asset);
  if (!cursorReady_[a]) {
    cursors_[a] = surfaces_.quotes.cursor(q);
    cursorReady_[a] = 1;
  }
  return cursors_[a].latestOnOrBefore(day);
}

const Decimal& DayValuer::majorPrice(const QuoteObservation& q, const CodeInfo& code) {
  if (!code.minor) return q.close;
  auto it = majorPrices_.find(&q);
  if (it == majorPrices_.end()) {
    it = majorPrices_.emplace(&q, divideDecimal(q.close, Decimal(code.multiplier), kMinorUnitScale)).first;
  }
  return it->second;
}

DailyValuation DayValuer::value(const DailyAccountSnapshot& s, const DailyFlow& flow, ValueDiagnostics& diagnostics) {
  const KernelAccount& account = *account_;
  const std::string& C = account.currency;
  const std::string& B = facts_.policy.baseCurrency;
  const KernelDate D = s.date();
  if (lastDay_ && *lastDay_ > D.epochDay()) {
    // Out of order: start the forward walks again.
    cursorReady_.assign(cursorReady_.size(), 0);
  }
  lastDay_ = D.epochDay();

  ValueStatus status = ValueStatus::complete;
  auto partial = [&] {
    if (status != ValueStatus::unavailable) status = ValueStatus::partialUnpriced;
  };
  const FxSurface& fx = surfaces_.fx;

  // Cash buckets and liabilities.
  Decimal cash;
  for (const auto& [k, raw] : s.cash()) {
    const CodeInfo& info = codes_.of(k);
    const Decimal x = info.minor ? minorToMajor(raw, k) : raw;
    if (k == C || info.major == C) {
      cash += x;
      continue;
    }
    if (std::optional<Decimal> v = convertOnDay(fx, x, info.major, C, D)) {
      cash += *v;
    } else {
      diagnostics.addAccountDay(Kind::cashFx, account.id, D, k, C);
      status = ValueStatus::unavailable;
    }
  }
  Decimal liabilities;
  for (const auto& [k, raw] : s.liabilities()) {
    const CodeInfo& info = codes_.of(k);
    const Decimal x = info.minor ? minorToMajor(raw, k) : raw;
    if (x.isZero()) continue;
    if (k == C || info.major == C) {
      liabilities += x;
      continue;
    }
    if (std::optional<Decimal> v = convertOnDay(fx, x, info.major, C, D)) {
      liabilities += *v;
    } else {
      diagnostics.addAccountDay(Kind::liabilityFx, account.id, D, k, C);
      status = ValueStatus::unavailable;
    }
  }

  // Positions.
  const SnapshotPositions& positions = s.positions();
  BasisStatus basis = positions.empty() ? BasisStatus::notApplicable : BasisStatus::complete;
  Decimal investments;
  Decimal costBasis;
  Decimal eligible;
  for (const auto& chunk : positions.chunks()) {
    if (!chunk) continue;
    for (const PreparedPosition* pp : prepare(*chunk)) {
      const PositionSnapshot& P = *pp->position;
      if (pp->kind == PreparedPosition::Kind::orphan) {
        diagnostics.addAsset(Kind::orphanAsset, account.id, D, P.assetId);
        partial();
        continue;
      }
      if (pp->kind == PreparedPosition::Kind::alternative) continue;
      const AssetInfo& a = assets_[static_cast<std::size_t>(pp->asset)];
      const std::string& c = pp->code->major;
      if (pp->kind == PreparedPosition::Kind::placeholder) {
        if (c == C) {
          cash += pp->placeholderValue;
        } else if (const std::optional<Decimal>& r = rate(c, C, D)) {
          cash += normalizeKernelDecimal(pp->placeholderValue * *r);
        } else {
          diagnostics.addAsset(Kind::cashPositionFx, account.id, D, P.assetId, c, C);
          status = ValueStatus::unavailable;
        }
        continue;
      }
      const QuoteObservation* q = quoteOf(pp->asset, D);
      if (!q) {
        diagnostics.addAsset(Kind::missingQuote, account.id, D, P.assetId, a.asset->symbol);
        partial();
        continue;
      }
      if (D - q->day > kStaleQuoteDays) {
        diagnostics.addStaleQuote(account.id, D, P.assetId, a.asset->symbol, q->day);
      }
      // The price in the position currency.
      const CodeInfo& qCode = q->currency == P.currency ? *pp->code : codes_.of(q->currency);
      const Decimal& major = majorPrice(*q, qCode);
      Decimal price;
      const Decimal* pricePtr = &major;
      if (qCode.major != c) {
        const std::optional<Decimal>& r = rate(qCode.major, c, D);
        if (!r) {
          diagnostics.addAsset(Kind::positionFx, account.id, D, P.assetId, qCode.major, c);
          status = ValueStatus::unavailable;
          continue;
        }
        price = normalizeKernelDecimal(major * *r);
        pricePtr = &price;
      }
      Decimal value = P.quantity * *pricePtr;
      if (a.splits) value = value * splitFactor(a, D);
      if (a.hasMultiplier) value = value * a.multiplier;
      const std::optional<Decimal>* toAccount = nullptr;
      if (c != C) {
        toAccount = &rate(c, C, D);
        if (!*toAccount) {
          diagnostics.addAsset(Kind::positionFx, account.id, D, P.assetId, c, C);
          status = ValueStatus::unavailable;
          continue;
        }
        value = normalizeKernelDecimal(value * **toAccount);
      }
      investments += value;
      // A position is eligible when its own book cost is known and its cost
      // converts; other positions do not change that.
      bool ownBasisKnown = true;
      if (!P.bookCostKnown) {
        basis = combine(basis, BasisStatus::partialUnknown);
        diagnostics.addAsset(Kind::basisUnknown, account.id, D, P.assetId, a.asset->symbol);
        ownBasisKnown = false;
      }
      if (toAccount) {
        costBasis += normalizeKernelDecimal(pp->cost * **toAccount);
      } else {
        costBasis += pp->cost;
      }
      if (ownBasisKnown) eligible += value;
    }
  }
  // The cost conversion uses the same rate as the value, so a position
  // that reached it always converts; a missing rate has skipped it above.

  // Rate to base.
  Decimal rateToBase(1);
  if (C != B) {
    if (const std::optional<Decimal>& r = rate(C, B, D)) {
      rateToBase = *r;
    } else {
      diagnostics.addAccountDay(Kind::baseFx, account.id, D, C, B);
      status = ValueStatus::unavailable;
      rateToBase = Decimal();
    }
  }

  const auto N = [](const Decimal& v) { return normalizeKernelDecimal(v); };
  DailyValuation v;
  v.scope = account.id;
  v.date = D;
  v.currency = C;
  v.fxRateToBase = N(rateToBase);
  v.cashBalance = N(cash);
  v.liabilityBalance = N(liabilities);
  v.investmentMarketValue = N(investments);
  v.totalValue = N(v.cashBalance + v.investmentMarketValue - v.liabilityBalance);
  v.costBasis = N(costBasis);
  v.bookBasis = N(v.costBasis + v.cashBalance - v.liabilityBalance);
  v.netContribution = N(s.netContribution());
  const bool unit = C == B;
  auto toBase = [&](const Decimal& x) { return unit ? x : N(x * v.fxRateToBase); };
  v.cashBalanceBase = toBase(v.cashBalance);
  v.liabilityBalanceBase = toBase(v.liabilityBalance);
  v.investmentMarketValueBase = toBase(v.investmentMarketValue);
  v.totalValueBase = toBase(v.totalValue);
  v.costBasisBase = toBase(v.costBasis);
  v.bookBasisBase = toBase(v.bookBasis);
  v.netContributionBase = N(s.netContributionBase());
  v.performanceEligibleValueBase = N((eligible + v.cashBalance - v.liabilityBalance) * v.fxRateToBase);
  v.valueStatus = status;
  v.basisStatus = basis;
  v.flow = DailyFlow{N(flow.inflowBase()), N(flow.outflowBase()), flow.source};
  return v;
}

// Sums of one "@scope" date.
struct ScopeDay {
  bool present = false;
  Decimal cash, liabilities, investments, total, cost, book, contribution, eligible;
  ValueStatus value = ValueStatus::complete;
  BasisStatus basis = BasisStatus::notApplicable;
};

}  // namespace

// ------------------------------------------------------------- aggregation

namespace {

// Groups the account valuations by date, then writes the "@scope" dates in
// ascending order, a few at a time.
class ScopeAggregator {
 public:
  ScopeAggregator(const std::vector<const ValuationSeries*>& accountSeries, const DayFlows& scopeFlows,
                  const std::string& baseCurrency, std::shared_ptr<const ValueDiagnostics> diagnostics)
      : flows_(scopeFlows) {
    out_.scope = kPortfolioScope;
    out_.currency = baseCurrency;
    out_.diagnostics = diagnostics ? std::move(diagnostics) : ValueDiagnostics::none();
    bool any = false;
    std::int32_t last = 0;
    for (const ValuationSeries* s : accountSeries) {
      for (const DailyValuation& v : s->valuations) {
        const std::int32_t d = v.date.epochDay();
        if (!any) {
          first_ = last = d;
          any = true;
        }
        first_ = std::min(first_, d);
        last = std::max(last, d);
      }
    }
    if (!any) return;
    days_.resize(static_cast<std::size_t>(last - first_ + 1));
    for (const ValuationSeries* s : accountSeries) {
      for (const DailyValuation& v : s->valuations) {
        ScopeDay& d = days_[static_cast<std::size_t>(v.date.epochDay() - first_)];
        if (!d.present) ++count_;
        d.present = true;
        d.cash += v.cashBalanceBase;
        d.liabilities += v.liabilityBalanceBase;
        d.investments += v.investmentMarketValueBase;
        d.total += v.totalValueBase;
        d.cost += v.costBasisBase;
        d.book += v.bookBasisBase;
        d.contribution += v.netContributionBase;
        d.eligible += v.performanceEligibleValueBase;
        d.value = combine(d.value, v.valueStatus);
        d.basis = combine(d.basis, v.basisStatus);
      }
    }
    out_.valuations.reserve(count_);
  }

  std::size_t dateCount() const noexcept { return count_; }
  std::size_t written() const noexcept { return out_.valuations.size(); }

  // Writes up to `n` more dates; false once every date is written.
  bool write(std::size_t n) {
    for (; next_ < days_.size() && n > 0; ++next_) {
      const ScopeDay& d = days_[next_];
      if (!d.present) continue;
      --n;
      const std::int32_t epochDay = first_ + static_cast<std::int32_t>(next_);
      DailyValuation v;
      v.scope = kPortfolioScope;
      v.date = KernelDate::fromEpochDay(epochDay);
      v.currency = out_.currency;
      v.fxRateToBase = Decimal(1);
      v.cashBalance = v.cashBalanceBase = normalizeKernelDecimal(d.cash);
      v.liabilityBalance = v.liabilityBalanceBase = normalizeKernelDecimal(d.liabilities);
      v.investmentMarketValue = v.investmentMarketValueBase = normalizeKernelDecimal(d.investments);
      v.totalValue = v.totalValueBase = normalizeKernelDecimal(d.total);
      v.costBasis = v.costBasisBase = normalizeKernelDecimal(d.cost);
      v.bookBasis = v.bookBasisBase = normalizeKernelDecimal(d.book);
      v.netContribution = v.netContributionBase = normalizeKernelDecimal(d.contribution);
      v.performanceEligibleValueBase = normalizeKernelDecimal(d.eligible);
      v.valueStatus = d.value;
      v.basisStatus = d.basis;
      const DailyFlow* f = flows_.find(epochDay);
      v.flow = f ? *f : DailyFlow::empty();
      out_.valuations.push_back(std::move(v));
    }
    while (next_ < days_.size() && !days_[next_].present) ++next_;
    return next_ < days_.size();
  }

  ValuationSeries take() { return std::move(out_); }

 private:
  const DayFlows& flows_;
  ValuationSeries out_;
  std::vector<ScopeDay> days_;
  std::int32_t first_ = 0;
  std::size_t count_ = 0;
  std::size_t next_ = 0;
};

}  // namespace

ValuationSeries aggregateScope(const std::vector<const ValuationSeries*>& accountSeries, const DayFlows& scopeFlows,
                               const std::string& baseCurrency, std::shared_ptr<const ValueDiagnostics> diagnostics) {
  ScopeAggregator a(accountSeries, scopeFlows, baseCurrency, std::move(diagnostics));
  while (a.write(SIZE_MAX)) {
  }
  return a.take();
}

DailyValuation valueAccountDay(const KernelAccount& account, ValueDiagnostics& diagnostics,
                               const CanonicalFacts& facts, const DailyFlow& flow,
                               const DailyAccountSnapshot& snapshot, const ResolvedSurfaces& surfaces) {
  DayValuer valuer(facts, surfaces);
  valuer.beginAccount(account);
  return valuer.value(snapshot, flow, diagnostics);
}

// -------------------------------------------------------------------- step

struct ValueStep::State {
  enum class Phase : std::uint8_t { accountFlows, scopeFlows, accounts, aggregate, done };

  State(const CanonicalFacts& f, const CompiledLedger& l, const ProjectionBundle& b, const ResolvedSurfaces& s,
        bool holdings, ProgressCallback cb)
      : facts(f), ledger(l), bundle(b), surfaces(s), includeHoldings(holdings), onProgress(std::move(cb)),
        flowValuer(f, l, s), valuer(f, s) {
    std::vector<std::string> ids;
    for (const auto& [id, account] : facts.accounts) {
      if (isValuedAccount(account, includeHoldings)) ids.push_back(id);
    }
    members = ScopeMembers(std::move(ids));
  }

  void report(std::int64_t done, std::int64_t total) const {
    if (onProgress) onProgress(KernelProgress{KernelStage::value, done, total});
  }

  // Values accounts from the current position; false at a checkpoint.
  bool valueAccounts() {
    const std::size_t n = facts.accounts.size();
    while (account < n) {
      const auto& [id, acc] = facts.accounts.at(account);
      if (!inAccount) {
        report(static_cast<std::int64_t>(account), static_cast<std::int64_t>(n));
        if (!isValuedAccount(acc, includeHoldings)) {
          ++account;
          continue;
        }
        inAccount = true;
        snapshot = 0;
        yieldedAt = SIZE_MAX;
        series = ValuationSeries{};
        series.scope = id;
        series.currency = acc.currency;
        snapshots = bundle.accountSnapshots.find(id);
        flows = accountFlows.find(id);
        flowCursor = 0;
        if (snapshots) series.valuations.reserve(snapshots->size());
        valuer.beginAccount(acc);
      }
      const std::size_t count = snapshots ? snapshots->size() : 0;
      while (snapshot < count) {
        // Give way before the 20th, 40th, ... snapshot of the account.
        if ((snapshot + 1) % kSnapshotChunk == 0 && yieldedAt != snapshot) {
          yieldedAt = snapshot;
          return false;
        }
        const DailyAccountSnapshot& s = (*snapshots)[snapshot];
        series.valuations.push_back(valuer.value(s, flowOn(s.date().epochDay()), *diagnostics));
        ++snapshot;
      }
      result.accounts.put(id, std::move(series));
      inAccount = false;
      ++account;
    }
    return true;
  }

  // The account's flow of the day (snapshots ascend, so mostly a walk).
  const DailyFlow& flowOn(std::int32_t day) {
    if (!flows) return DailyFlow::empty();
    while (flowCursor < flows->size() && flows->at(flowCursor).first < day) ++flowCursor;
    if (flowCursor < flows->size() && flows->at(flowCursor).first == day) return flows->at(flowCursor).second;
    if (const DailyFlow* f = flows->find(day)) return *f;
    return DailyFlow::empty();
  }

  const CanonicalFacts& facts;
  const CompiledLedger& ledger;
  const ProjectionBundle& bundle;
  const ResolvedSurfaces& surfaces;
  bool includeHoldings;
  ProgressCallback onProgress;

  Phase phase = Phase::accountFlows;
  std::size_t next = 0;
  EventFlowValuer flowValuer;
  ScopeMembers members;
  AccountFlows accountFlows;
  DayFlows scopeFlows;
  std::shared_ptr<ValueDiagnostics> diagnostics = std::make_shared<ValueDiagnostics>();

  DayValuer valuer;
  std::size_t account = 0;
  bool inAccount = false;
  std::size_t snapshot = 0;
  std::size_t yieldedAt = SIZE_MAX;
  ValuationSeries series;
  const std::vector<DailyAccountSnapshot>* snapshots = nullptr;
  const DayFlows* flows = nullptr;
  std::size_t flowCursor = 0;

  std::optional<ScopeAggregator> aggregator;
  ValueBundle result;
};

ValueStep::ValueStep(const CanonicalFacts& facts, const CompiledLedger& ledger, const ProjectionBundle& bundle,
                     const ResolvedSurfaces& surfaces, bool includeHoldings, ProgressCallback onProgress)
    : s_(std::make_unique<State>(facts, ledger, bundle, surfaces, includeHoldings, std::move(onProgress))) {}

ValueStep::~ValueStep() = default;

bool ValueStep::advance() {
  State& s = *s_;
  using P = State::Phase;
  const std::size_t events = s.ledger.events.size();
  switch (s.phase) {
    case P::accountFlows:
      if (s.next < events) {
        addAccountFlows(s.flowValuer, s.next, s.next + kFlowChunk, s.accountFlows, s.diagnostics.get());
        s.next += kFlowChunk;
        if (s.next >= events) {
          s.phase = P::scopeFlows;
          s.next = 0;
        }
        return true;
      }
      s.phase = P::scopeFlows;
      s.next = 0;
      [[fallthrough]];
    case P::scopeFlows:
      if (s.next < events) {
        addScopeFlows(s.flowValuer, s.members, s.next, s.next + kFlowChunk, s.scopeFlows, s.diagnostics.get());
        s.next += kFlowChunk;
        if (s.next >= events) s.phase = P::accounts;
        return true;
      }
      s.phase = P::accounts;
      [[fallthrough]];
    case P::accounts: {
      if (!s.valueAccounts()) return true;
      const auto n = static_cast<std::int64_t>(s.facts.accounts.size());
      s.report(n, n);
      std::vector<const ValuationSeries*> series;
      series.reserve(s.result.accounts.size());
      for (const auto& [id, x] : s.result.accounts) series.push_back(&x);
      s.aggregator.emplace(series, s.scopeFlows, s.facts.policy.baseCurrency, s.diagnostics);
      s.phase = P::aggregate;
      // Give way before the dates at index 0, 50, 100, ...
      if (s.aggregator->dateCount() > 0) return true;
      [[fallthrough]];
    }
    case P::aggregate:
      if (s.aggregator->write(kDateChunk)) return true;
      s.result.portfolio = s.aggregator->take();
      s.result.diagnostics = s.diagnostics;
      s.aggregator.reset();
      s.phase = P::done;
      return false;
    case P::done:
      return false;
  }
  return false;
}

ValueBundle ValueStep::takeResult() { return std::move(s_->result); }

ValueBundle valuePortfolio(const CanonicalFacts& facts, const CompiledLedger& ledger, const ProjectionBundle& bundle,
                           const ResolvedSurfaces& surfaces, bool includeHoldings, ProgressCallback onProgress) {
  ValueStep step(facts, ledger, bundle, surfaces, includeHoldings, std::move(onProgress));
  runToEnd(step);
  return step.takeResult();
}

QCoro::Task<ValueBundle> valuePortfolioAsync(const CanonicalFacts& facts, const CompiledLedger& ledger,
                                             ProgressCallback onProgress, const ProjectionBundle& bundle,
                                             YieldingKernelScheduler& scheduler, const ResolvedSurfaces& surfaces) {
  ValueStep step(facts, ledger, bundle, surfaces, false, std::move(onProgress));
  co_await runCooperatively(step, scheduler);
  co_return step.takeResult();
}

}  // namespace cindral::kernel
