#include "features/portfolio/domain/valuation/value_portfolio.h"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_map>

#include "features/portfolio/domain/valuation/conversion.h"
#include "features/portfolio/domain/valuation/normal_form.h"
#include "features/portfolio/domain/kernel/fresh_memory.h"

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
  int id = 0;
  mutable const CodeInfo* majorInfo = nullptr;  // the entry of `major`, once asked
  std::string_view text;                        // the code as written (the cache's key)
};

// Whether two short texts (currency codes) are equal, without a library
// call: they are mostly the same objects day after day (the account's
// currency, a shared body's buckets), so the address is compared first.
inline bool sameText(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  if (a.data() == b.data()) return true;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

class CodeCache {
 public:
  const CodeInfo& of(std::string_view code) {
    // A run meets a handful of codes, several times per account and day:
    // comparing a few short texts costs less than hashing one.
    for (const auto& [text, info] : recent_) {
      if (sameText(text, code)) return *info;
    }
    const CodeInfo* info = &lookUp(code);
    if (recent_.size() < kRecent) recent_.emplace_back(info->text, info);
    return *info;
  }
  const CodeInfo& majorOf(const CodeInfo& info) {
    if (!info.majorInfo) info.majorInfo = &of(info.major);
    return *info.majorInfo;
  }

 private:
  static constexpr std::size_t kRecent = 12;
  const CodeInfo& lookUp(std::string_view code) {
    if (auto it = map_.find(code); it != map_.end()) return it->second;
    CodeInfo info{normalizeCurrencyCode(code), isMinorUnit(code), minorUnitMultiplier(code),
                  static_cast<int>(map_.size())};
    auto it = map_.emplace(std::string(code), std::move(info)).first;
    it->second.text = it->first;
    return it->second;
  }
  std::unordered_map<std::string, CodeInfo, TextHash, std::equal_to<>> map_;  // nodes stay put
  std::vector<std::pair<std::string_view, const CodeInfo*>> recent_;  // the first codes met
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

// A decimal as a 64-bit coefficient and its scale, when it fits.
struct SmallDecimal {
  std::int64_t coef = 0;
  std::int8_t scale = 0;
  bool fits = false;
};

SmallDecimal smallOf(const Decimal& d) {
  SmallDecimal out;
  const int scale = d.scale();
  if (scale > 40) return out;
  const std::optional<std::int64_t> c = d.coefficient64();
  if (!c) return out;
  out.coef = *c;
  out.scale = static_cast<std::int8_t>(scale);
  out.fits = true;
  return out;
}

// One position of a snapshot, with what does not change from day to day.
// The fields of the daily pass are kept apart from the rest and stored by
// value, chunk by chunk, so that the pass reads memory in order.
struct HotPosition {
  enum class Kind : std::uint8_t { orphan, alternative, placeholder, priced };
  std::int64_t quantity = 0;  // the coefficient, when it fits a word
  std::int32_t asset = -1;    // in the facts' assets
  std::int32_t major = -1;    // the id of the position's major currency
  std::uint32_t group = 0;    // the account's sums of that currency
  std::int8_t quantityScale = 0;
  Kind kind = Kind::priced;
  bool bookCostKnown = true;
  bool fast = false;  // priced, book cost known, quantity in a word
};

struct ColdPosition {
  const PositionSnapshot* position = nullptr;  // lives as long as the snapshots
  // A priced position's cost basis in its major currency; a cash
  // placeholder's quantity × multiplier.
  Decimal amount;
};

// What a position's asset and currency texts resolve to, kept by its
// place in a chunk: a place holds the same asset from day to day, so a
// rebuilt chunk compares texts (mostly one shared text with itself)
// instead of looking them up.
struct Resolved {
  bool set = false;
  SharedString assetId;
  SharedString currency;
  std::int32_t asset = -1;  // -1: not among the facts' assets
  std::uint32_t group = 0;
  const CodeInfo* code = nullptr;
  const CodeInfo* major = nullptr;
};

struct PreparedChunk {
  const SnapshotPositions::Chunk* key = nullptr;
  std::vector<HotPosition> hot;
  std::vector<ColdPosition> cold;
  std::vector<std::uint32_t> places;  // each prepared position's place in the chunk
  std::vector<Resolved> resolved;     // by place
  // The costs of the priced positions, summed per group.
  std::vector<std::pair<std::uint32_t, Decimal>> costs;
  // The positions before the last rebuild, kept for their storage: the
  // next rebuild reads the current ones from here.
  std::vector<HotPosition> oldHot;
  std::vector<ColdPosition> oldCold;
  std::vector<std::uint32_t> oldPlaces;
};

// What one asset is worth per unit on the day being valued; every account
// holding the asset that day reads the same entry.
struct alignas(32) AssetDay {
  std::int32_t day = std::numeric_limits<std::int32_t>::min();
  // The last day on which the quote is not stale (its day + 7); the lowest
  // day without a quote, so that every day is past it.
  std::int32_t freshUntil = std::numeric_limits<std::int32_t>::min();
  // The id of the quote's major currency when the unit price fits a word,
  // else -1: a position in that currency takes the fast path.
  std::int32_t fastMajor = -1;
  std::int32_t quoteDay = 0;  // kept here: the observation itself is rarely in cache
  std::int32_t quote = -1;    // the observation's place in the asset's series; -1: none
  std::int8_t unitScale = 0;  // the unit price as a small decimal
  bool unitFits = false;
  std::int64_t unitCoef = 0;

  void setQuote(std::int32_t index, std::int32_t observationDay) {
    quote = index;
    quoteDay = observationDay;
    freshUntil = observationDay + kStaleQuoteDays;
  }
  void clearQuote() {
    quote = -1;
    freshUntil = std::numeric_limits<std::int32_t>::min();
  }
  void setUnit(const SmallDecimal& u, const CodeInfo* major) {
    unitCoef = u.coef;
    unitScale = u.scale;
    unitFits = u.fits;
    fastMajor = u.fits ? major->id : -1;
  }
};
static_assert(sizeof(AssetDay) == 32);

// Where the daily walk over an asset's quotes stands. The quotes are read
// straight from the surface's columns (days, closes, currencies), in day
// order.
struct QuoteTrack {
  // What the fast path needs of a quote currency.
  struct CodeFast {
    const CodeInfo* code = nullptr;
    const CodeInfo* major = nullptr;
    std::int8_t minorDigits = 0;  // the decimal point's move into the major currency; -1: none
  };

  const AssetQuotes* series = nullptr;  // null until the asset is first walked
  const std::vector<std::int32_t>* days = nullptr;
  // The currency of the last quote read (its text in the series) and what
  // it resolves to: an asset's quotes nearly always share one.
  const SharedString* lastCurrency = nullptr;
  CodeFast lastCode;
  std::size_t next = 0;  // first observation after the last day asked
  // The days of observations next - 1 and next (the lowest and highest day
  // without them), so a day without a new observation reads nothing.
  std::int32_t lastDay = std::numeric_limits<std::int32_t>::min();
  std::int32_t nextDay = std::numeric_limits<std::int32_t>::max();
  // Split factor × contract multiplier of the days since the last split
  // boundary crossed (one value per stretch between split days).
  std::size_t factorStretch = static_cast<std::size_t>(-1);
  SmallDecimal factor;
  std::size_t splitsUpTo = 0;  // split days on or before the last day asked (splitStretch)
};

// How far ahead of its walk an asset's next days are fetched (a cache line
// of them): hundreds of assets walk at once, too many streams for the
// hardware to follow.
constexpr std::size_t kDaysAhead = 64 / sizeof(std::int32_t);
constexpr std::size_t kClosesAhead = 64 / sizeof(std::int64_t);

// The number of split days on or before `today`, walked forward from the
// last day asked (searched again when the days go back).
std::size_t splitStretch(QuoteTrack& t, const std::vector<std::int32_t>& days, std::int32_t today) {
  std::size_t& n = t.splitsUpTo;
  if (n > 0 && days[n - 1] > today) {
    n = static_cast<std::size_t>(std::upper_bound(days.begin(), days.end(), today) - days.begin());
  } else {
    while (n < days.size() && days[n] <= today) ++n;
  }
  return n;
}

// a × b when both fit and the product does too.
SmallDecimal multiplySmall(const SmallDecimal& a, const SmallDecimal& b) {
  SmallDecimal out;
  if (!a.fits || !b.fits || a.scale + b.scale > 60) return out;
  if (__builtin_mul_overflow(a.coef, b.coef, &out.coef)) return SmallDecimal{};
  out.scale = static_cast<std::int8_t>(a.scale + b.scale);
  out.fits = true;
  return out;
}

// The rest of an asset's day, read off the daily pass's hot path.
struct AssetDayPrices {
  const CodeInfo* quoteCode = nullptr;
  Decimal major;   // the close in the quote's major currency
  Decimal factor;  // split factor × contract multiplier
  Decimal unit;    // major × factor
};

// Sums of one position currency of an account on the day being valued.
// Exact products of small coefficients add up as 128-bit integers per
// scale before they become decimals.
struct Group {
  static constexpr int kScales = 64;
  const CodeInfo* code = nullptr;
  std::uint64_t stamp = 0;  // the valuation that last used the group
  const std::optional<Decimal>* rate = nullptr;  // to the account currency; null when equal
  bool rateMissing = false;
  Decimal value;
  Decimal cost;
  Decimal unknownValue;  // of positions whose book cost is not known
  std::uint64_t used = 0;  // scales with a sum
  std::array<__int128, kScales> sums;

  __attribute__((always_inline)) void addProduct(std::int64_t a, std::int64_t b, int scale) {
    const __int128 p = static_cast<__int128>(a) * b;
    if (scale < kScales) [[likely]] {
      const std::uint64_t bit = std::uint64_t{1} << scale;
      __int128& sum = sums[static_cast<std::size_t>(scale)];
      if (!(used & bit)) {
        used |= bit;
        sum = p;
        return;
      }
      const __int128 before = sum;
      if (!__builtin_add_overflow(before, p, &sum)) [[likely]] return;
      spill(before, scale);  // the sum before, then start again
      sum = p;
      return;
    }
    spill(p, scale);
  }
  __attribute__((noinline)) void spill(__int128 coefficient, int scale) {
    value += Decimal::fromScaled(coefficient, scale);
  }
  Decimal total() const {
    // The sums aligned to the finest scale and added in 128 bits; one
    // decimal, as adding them one by one would give.
    if (used != 0) {
      const int top = 63 - __builtin_clzll(used);
      __int128 all = 0;
      bool fits = true;
      for (std::uint64_t m = used; m && fits; m &= m - 1) {
        using normal_form_detail::kInt128Min;
        const int scale = __builtin_ctzll(m);
        __int128 c = sums[static_cast<std::size_t>(scale)];
        fits = c != kInt128Min &&
               (scale == top || (top - scale <= 19 && normal_form_detail::scaledUp(c, top - scale))) &&
               !__builtin_add_overflow(all, c, &all) && all != kInt128Min;
      }
      if (fits) {
        const Decimal t = Decimal::fromScaled128(all, top);
        return sumOf(value, t);
      }
    }
    Decimal t = value;
    for (std::uint64_t m = used; m; m &= m - 1) {
      const int scale = __builtin_ctzll(m);
      t += Decimal::fromScaled(sums[static_cast<std::size_t>(scale)], scale);
    }
    return t;
  }
};

// A cash or liability entry as last converted to its major currency.
struct MajorAmount {
  const CodeInfo* code = nullptr;
  Decimal raw;
  Decimal major;
};

// What stays the same for an account from one snapshot to the next: the
// chunks of the last snapshot, by position in its chunk list (days without
// changes share all of them), and the sums of each position currency.
struct AccountCache {
  std::vector<PreparedChunk> chunks;
  // One group per major currency the account's positions were ever in,
  // by slot; the slot of a currency id is slotOf[id] - 1.
  std::vector<Group> groups;
  std::vector<std::uint32_t> slotOf;
  // The costs of every prepared chunk, by group, kept up to date as chunks
  // are replaced.
  std::vector<Decimal> costs;
  // The account's id and currency, one text for all its days.
  SharedString scope;
  SharedString currency;
  const CodeInfo* accountCode = nullptr;
  const CodeInfo* accountMajor = nullptr;
  const CodeInfo* baseCode = nullptr;
  bool inBase = false;  // the account currency is the base currency as written
  // Minor-unit cash and liability amounts converted on the last day, by
  // entry: the same amount the next day converts alike.
  std::vector<MajorAmount> cashMajor;
  std::vector<MajorAmount> liabilityMajor;
  // The codes of the cash and liability entries on the last day, by entry
  // (entries keep their places from day to day).
  std::vector<const CodeInfo*> cashCodes;
  std::vector<const CodeInfo*> liabilityCodes;

  std::uint32_t groupFor(const CodeInfo* major) {
    const auto id = static_cast<std::size_t>(major->id);
    if (id >= slotOf.size()) slotOf.resize(id + 1, 0);
    if (slotOf[id] == 0) {
      groups.emplace_back().code = major;
      costs.emplace_back();
      slotOf[id] = static_cast<std::uint32_t>(groups.size());
    }
    return slotOf[id] - 1;
  }
};

// The amount in its major currency (minorToMajor), taken from the entry's
// last conversion when the amount is the same.
const Decimal& majorAmountOf(std::vector<MajorAmount>& memo, std::size_t i, const CodeInfo& info,
                             const Decimal& raw, std::string_view code) {
  if (memo.size() <= i) memo.resize(i + 1);
  MajorAmount& m = memo[i];
  if (m.code != &info || m.raw.scale() != raw.scale() || m.raw != raw) {
    m.code = &info;
    m.raw = raw;
    m.major = minorToMajor(raw, code);
  }
  return m.major;
}

// Values snapshots. Within one valuer the days asked for should not
// decrease (the forward walks over quotes restart when they do).
class DayValuer {
 public:
  // `byDecimals`: every position valued one by one in decimals, none on
  // the fast path of small products (the single-day valuation, which the
  // series walk must equal).
  DayValuer(const CanonicalFacts& facts, const ResolvedSurfaces& surfaces, bool byDecimals = false)
      : facts_(facts), surfaces_(surfaces), byDecimals_(byDecimals) {
    assets_.resize(facts.assets.size());
    days_.resize(facts.assets.size());
    quoteMajors_.resize(facts.assets.size(), nullptr);
    prices_.resize(facts.assets.size());
    pricesReady_.assign(facts.assets.size(), 0);
    tracks_.resize(facts.assets.size());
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

  DailyValuation value(const KernelAccount& account, AccountCache& cache, const DailyAccountSnapshot& s,
                       const DailyFlow& flow, ValueDiagnostics& diagnostics);
  // Brings every asset valued so far to the day, in the order of the
  // assets: the accounts' positions then find their prices ready, and the
  // walks read their quotes in one sweep instead of in the positions'
  // order. (An asset's entry for a day is the same whenever it is made.)
  void startDay(KernelDate day) {
    for (const std::int32_t a : walked_) {
      if (days_[static_cast<std::size_t>(a)].day != day.epochDay()) refreshAsset(a, day);
    }
    sweptDay_ = day.epochDay();
  }
  // The same valuation written into `v` (a fresh one, in the series' own
  // storage: a valuation is large, and moving it in would write it twice).
  void valueInto(DailyValuation& v, const KernelAccount& account, AccountCache& cache, const DailyAccountSnapshot& s,
                 const DailyFlow& flow, ValueDiagnostics& diagnostics);

 private:
  struct RateSlot {
    std::int32_t day;
    std::optional<Decimal> rate;
  };

  const std::optional<Decimal>& rate(const CodeInfo& from, const CodeInfo& to, KernelDate day);
  void prepare(AccountCache& cache, std::size_t index, const SnapshotPositions::Chunk& chunk);
  void prepare(AccountCache& cache, const PositionSnapshot& p, Resolved& resolved, HotPosition& hot,
               ColdPosition& cold);
  static void addCosts(AccountCache& cache, const PreparedChunk& chunk, int sign);
  static void dropChunksFrom(AccountCache& cache, std::size_t count);
  // The asset on the day: the entry of the first account that asked today.
  const AssetDay& assetOn(int asset, KernelDate day) {
    const AssetDay& d = days_[static_cast<std::size_t>(asset)];
    return d.day == day.epochDay() ? d : refreshAsset(asset, day);
  }
  const AssetDay& refreshAsset(int asset, KernelDate day);
  QuoteTrack& trackOf(std::size_t asset, int quoteAsset);
  // The currency of the asset's observation i, resolved.
  const QuoteTrack::CodeFast& codeOfQuote(QuoteTrack& t, std::size_t i);
  // The Decimal prices of the asset's current day, computed when first read.
  const AssetDayPrices& pricesOf(int asset, KernelDate day);
  void computePrices(std::size_t asset, KernelDate day, const QuoteRef& q, const CodeInfo& quoteCode);
  // The code of a cash or liability entry: the one of its place on the
  // last day when the texts agree.
  const CodeInfo& codeOf(std::vector<const CodeInfo*>& memo, std::size_t i, const std::string& code) {
    if (memo.size() <= i) memo.resize(i + 1, nullptr);
    const CodeInfo*& info = memo[i];
    if (!info || !sameText(info->text, code)) info = &codes_.of(code);
    return *info;
  }
  // The group's sums made ready for the valuation in progress: cleared,
  // with the day's rate to the account currency.
  __attribute__((always_inline)) Group& use(Group& g) {
    if (g.stamp != stamp_) [[unlikely]] start(g);
    return g;
  }
  __attribute__((noinline)) void start(Group& g) {
    g.stamp = stamp_;
    g.value = Decimal();
    g.cost = Decimal();
    g.unknownValue = Decimal();
    g.used = 0;
    g.rate = g.code != dayAccount_ ? &rate(*g.code, *dayAccount_, dayDate_) : nullptr;
    g.rateMissing = g.rate && !*g.rate;
  }
  // One position off the fast path, with every diagnostic it raises.
  void valueSlowly(const KernelAccount& account, AccountCache& cache, const HotPosition& hp,
                   const ColdPosition& cold, ValueStatus& status, BasisStatus& basis, Decimal& cash,
                   ValueDiagnostics& diagnostics);
  Decimal splitFactor(const AssetInfo& a, KernelDate day) const {
    if (!a.splits) return Decimal(1);
    const auto& d = a.splits->days;
    auto pos = std::upper_bound(d.begin(), d.end(), day.epochDay());
    if (pos == d.end()) return Decimal(1);
    return a.splits->factors[static_cast<std::size_t>(pos - d.begin())];
  }

  const CanonicalFacts& facts_;
  const ResolvedSurfaces& surfaces_;
  const bool byDecimals_;
  CodeCache codes_;
  std::unordered_map<std::string, SplitFactors> splitsByAsset_;
  std::vector<AssetInfo> assets_;
  std::vector<AssetDay> days_;
  std::vector<const CodeInfo*> quoteMajors_;  // by asset: the major currency of its day's quote
  std::vector<AssetDayPrices> prices_;
  std::vector<char> pricesReady_;  // prices_ hold the day's quote
  std::vector<QuoteTrack> tracks_;
  std::vector<std::int32_t> walked_;  // the assets with an entry, ascending
  std::unordered_map<std::uint64_t, RateSlot> rates_;  // (from, to) codes -> the day's rate
  // The slots by code ids, found without hashing (map nodes do not move, so
  // a rate handed out stays valid while later ones are added).
  std::vector<std::vector<RateSlot*>> rateIndex_;
  std::uint64_t stamp_ = 0;
  std::int32_t sweptDay_ = std::numeric_limits<std::int32_t>::min();  // the day of the last sweep
  const CodeInfo* dayAccount_ = nullptr;  // the account currency of the valuation in progress
  KernelDate dayDate_;
};

const std::optional<Decimal>& DayValuer::rate(const CodeInfo& from, const CodeInfo& to, KernelDate day) {
  const auto f = static_cast<std::size_t>(from.id);
  const auto t = static_cast<std::size_t>(to.id);
  if (f >= rateIndex_.size()) rateIndex_.resize(f + 1);
  std::vector<RateSlot*>& row = rateIndex_[f];
  if (t >= row.size()) row.resize(t + 1, nullptr);
  RateSlot*& slot = row[t];
  if (!slot) {
    const std::uint64_t key = (static_cast<std::uint64_t>(from.id) << 32) | static_cast<std::uint32_t>(to.id);
    slot = &rates_.emplace(key, RateSlot{day.epochDay(), surfaces_.fx.rate(from.major, to.major, day)}).first->second;
  } else if (slot->day != day.epochDay()) {
    slot->day = day.epochDay();
    slot->rate = surfaces_.fx.rate(from.major, to.major, day);
  }
  return slot->rate;
}

void DayValuer::prepare(AccountCache& cache, const PositionSnapshot& p, Resolved& r, HotPosition& hot,
                        ColdPosition& cold) {
  cold.position = &p;
  hot.bookCostKnown = p.bookCostKnown;
  const SmallDecimal quantity = smallOf(p.quantity);
  hot.quantity = quantity.coef;
  hot.quantityScale = quantity.scale;
  hot.fast = false;
  if (!r.set || r.assetId != p.assetId || r.currency != p.currency) {
    r.set = true;
    r.assetId = p.assetId;
    r.currency = p.currency;
    const std::optional<std::size_t> index = facts_.assets.indexOf(p.assetId);
    r.asset = index ? static_cast<std::int32_t>(*index) : -1;
    r.code = &codes_.of(p.currency);
    r.major = &codes_.majorOf(*r.code);
    r.group = r.asset < 0 ? 0 : cache.groupFor(r.major);
  }
  if (r.asset < 0) {
    hot.kind = HotPosition::Kind::orphan;
    return;
  }
  hot.asset = r.asset;
  hot.major = r.major->id;
  hot.group = r.group;
  const AssetInfo& a = assets_[static_cast<std::size_t>(r.asset)];
  const CodeInfo& code = *r.code;
  if (a.asset->isAlternative) {
    hot.kind = HotPosition::Kind::alternative;
  } else if (a.placeholder) {
    hot.kind = HotPosition::Kind::placeholder;
    cold.amount = p.quantity * a.asset->contractMultiplierOrOne();
  } else {
    hot.kind = HotPosition::Kind::priced;
    hot.fast = quantity.fits && p.bookCostKnown;
    cold.amount = code.minor ? minorToMajor(p.costBasis, p.currency) : p.costBasis;
  }
}

void DayValuer::prepare(AccountCache& cache, std::size_t index, const SnapshotPositions::Chunk& chunk) {
  if (cache.chunks.size() <= index) cache.chunks.resize(index + 1);
  PreparedChunk& c = cache.chunks[index];
  if (c.key == &chunk) return;
  addCosts(cache, c, -1);
  c.key = &chunk;
  if (c.resolved.size() < chunk.size()) c.resolved.resize(chunk.size());
  // Mostly the chunk holds positions in the same places as before and only
  // one or two of them changed: those are prepared again where they are.
  bool samePlaces = !c.places.empty() && c.places.back() < chunk.size();
  for (std::size_t place = 0, j = 0; samePlaces && place < chunk.size(); ++place) {
    const bool held = j < c.places.size() && c.places[j] == place;
    if (held) ++j;
    samePlaces = held == static_cast<bool>(chunk[place]);
  }
  if (samePlaces) {
    for (std::size_t j = 0; j < c.places.size(); ++j) {
      const PositionSnapshot* p = chunk[c.places[j]].get();
      if (c.cold[j].position == p) continue;
      c.hot[j] = HotPosition{};
      c.cold[j] = ColdPosition{};
      prepare(cache, *p, c.resolved[c.places[j]], c.hot[j], c.cold[j]);
    }
  } else {
    // Positions came or went: the chunk is rebuilt, taking over the
    // positions it still holds.
    c.hot.swap(c.oldHot);
    c.cold.swap(c.oldCold);
    c.places.swap(c.oldPlaces);
    std::vector<HotPosition>& oldHot = c.oldHot;
    std::vector<ColdPosition>& oldCold = c.oldCold;
    const std::vector<std::uint32_t>& oldPlaces = c.oldPlaces;
    c.hot.clear();
    c.cold.clear();
    c.places.clear();
    c.hot.reserve(chunk.size());
    c.cold.reserve(chunk.size());
    c.places.reserve(chunk.size());
    std::size_t j = 0;  // into the old positions, by place
    for (std::size_t place = 0; place < chunk.size(); ++place) {
      const auto& p = chunk[place];
      if (!p) continue;
      while (j < oldPlaces.size() && oldPlaces[j] < place) ++j;
      if (j < oldPlaces.size() && oldPlaces[j] == place && oldCold[j].position == p.get()) {
        c.hot.push_back(oldHot[j]);
        c.cold.push_back(std::move(oldCold[j]));
      } else {
        c.hot.emplace_back();
        c.cold.emplace_back();
        prepare(cache, *p, c.resolved[place], c.hot.back(), c.cold.back());
      }
      c.places.push_back(static_cast<std::uint32_t>(place));
    }
  }
  c.costs.clear();
  for (std::size_t j = 0; j < c.hot.size(); ++j) {
    const HotPosition& hot = c.hot[j];
    if (hot.kind != HotPosition::Kind::priced) continue;
    auto it = std::find_if(c.costs.begin(), c.costs.end(), [&](const auto& e) { return e.first == hot.group; });
    if (it == c.costs.end()) {
      c.costs.emplace_back(hot.group, c.cold[j].amount);
    } else {
      it->second = sumOf(it->second, c.cold[j].amount);
    }
  }
  addCosts(cache, c, 1);
}

void DayValuer::addCosts(AccountCache& cache, const PreparedChunk& chunk, int sign) {
  for (const auto& [group, cost] : chunk.costs) {
    Decimal& sum = cache.costs[group];
    sum = sign > 0 ? sumOf(sum, cost) : differenceOf(sum, cost);
  }
}

void DayValuer::dropChunksFrom(AccountCache& cache, std::size_t count) {
  while (cache.chunks.size() > count) {
    addCosts(cache, cache.chunks.back(), -1);
    cache.chunks.pop_back();
  }
}

QuoteTrack& DayValuer::trackOf(std::size_t asset, int quoteAsset) {
  QuoteTrack& t = tracks_[asset];
  if (t.series) return t;
  t.series = &surfaces_.quotes.seriesOf(quoteAsset);
  t.days = &t.series->days();
  t.next = 0;
  t.lastDay = std::numeric_limits<std::int32_t>::min();
  t.nextDay = t.days->empty() ? std::numeric_limits<std::int32_t>::max() : t.days->front();
  return t;
}

const QuoteTrack::CodeFast& DayValuer::codeOfQuote(QuoteTrack& t, std::size_t i) {
  const SharedString& currency = t.series->currency(i);
  if (&currency != t.lastCurrency) {
    const CodeInfo* code = &codes_.of(currency);
    // A minor unit of a hundredth or thousandth moves the decimal point.
    const int digits = !code->minor ? 0 : code->multiplier == 100 ? 2 : code->multiplier == 1000 ? 3 : -1;
    t.lastCode = QuoteTrack::CodeFast{code, &codes_.majorOf(*code), static_cast<std::int8_t>(digits)};
    t.lastCurrency = &currency;
  }
  return t.lastCode;
}

void DayValuer::computePrices(std::size_t a, KernelDate day, const QuoteRef& q, const CodeInfo& quoteCode) {
  const AssetInfo& info = assets_[a];
  AssetDayPrices& x = prices_[a];
  x.quoteCode = &quoteCode;
  if (quoteCode.minor) {
    x.major = divideDecimal(q.close(), Decimal(quoteCode.multiplier), kMinorUnitScale);
  } else {
    x.major = q.close();
  }
  Decimal factor(1);
  if (info.splits) factor = splitFactor(info, day);
  if (info.hasMultiplier) factor = factor * info.multiplier;
  x.factor = factor;
  x.unit = info.splits || info.hasMultiplier ? x.major * factor : x.major;
  pricesReady_[a] = 1;
}

const AssetDayPrices& DayValuer::pricesOf(int asset, KernelDate day) {
  const auto a = static_cast<std::size_t>(asset);
  if (!pricesReady_[a]) {
    const QuoteRef q = surfaces_.quotes.observationAt(assets_[a].quoteAsset, static_cast<std::size_t>(days_[a].quote));
    computePrices(a, day, q, *prices_[a].quoteCode);
  }
  return prices_[a];
}

__attribute__((noinline)) const AssetDay& DayValuer::refreshAsset(int asset, KernelDate day) {
  const auto a = static_cast<std::size_t>(asset);
  AssetDay& d = days_[a];
  const AssetInfo& info = assets_[a];
  if (d.day == std::numeric_limits<std::int32_t>::min()) {
    walked_.insert(std::upper_bound(walked_.begin(), walked_.end(), asset), asset);
  }
  d.day = day.epochDay();
  if (info.quoteAsset < 0) {
    d.clearQuote();
    return d;
  }
  QuoteTrack& t = trackOf(a, info.quoteAsset);
  const std::int32_t today = day.epochDay();
  const std::vector<std::int32_t>& days = *t.days;
  if (t.next > 0 && t.lastDay > today) {
    // The walk went back in time: start over with a search.
    t.next = static_cast<std::size_t>(std::upper_bound(days.begin(), days.end(), today) - days.begin());
  } else if (t.nextDay <= today) {
    while (t.next < days.size() && days[t.next] <= today) ++t.next;
    // Many tracks walk side by side: bench_valuation BM_ValuePortfolio.
    if (t.next + kDaysAhead < days.size()) __builtin_prefetch(&days[t.next + kDaysAhead]);
    // The closes a few quote days ahead (a cache line holds eight).
    t.series->prefetchRow(t.next + kClosesAhead);
  }
  t.lastDay = t.next > 0 ? days[t.next - 1] : std::numeric_limits<std::int32_t>::min();
  t.nextDay = t.next < days.size() ? days[t.next] : std::numeric_limits<std::int32_t>::max();
  const std::int32_t previous = d.quote;
  if (t.next == 0) {
    d.clearQuote();
    return d;
  }
  const std::size_t i = t.next - 1;
  if (static_cast<std::int32_t>(i) == previous && !info.splits) return d;  // the same quote as yesterday (weekends)
  d.setQuote(static_cast<std::int32_t>(i), t.lastDay);
  const QuoteTrack::CodeFast& fast = codeOfQuote(t, i);
  const CodeInfo& quoteCode = *fast.code;
  const int minorDigits = fast.minorDigits;
  std::int64_t coef = 0;
  int scale = 0;
  if (minorDigits >= 0 && t.series->compactClose(i, coef, scale) && scale <= 40) {
    // The price per unit: the close in the major currency, times the split
    // factor and the multiplier (exact, as the Decimal prices).
    SmallDecimal unit{coef, static_cast<std::int8_t>(scale + minorDigits), true};
    if (info.splits || info.hasMultiplier) {
      const std::size_t stretch = info.splits ? splitStretch(t, info.splits->days, today) : 0;
      // The same quote in the same stretch as the day before: the entry
      // already holds its price.
      if (d.quote == previous && stretch == t.factorStretch) return d;
      if (stretch != t.factorStretch) {
        Decimal factor(1);
        if (info.splits) factor = splitFactor(info, day);
        if (info.hasMultiplier) factor = factor * info.multiplier;
        t.factor = smallOf(factor);
        t.factorStretch = stretch;
      }
      unit = multiplySmall(unit, t.factor);
    }
    prices_[a].quoteCode = &quoteCode;
    pricesReady_[a] = 0;
    d.setUnit(unit, fast.major);
    quoteMajors_[a] = fast.major;
    return d;
  }
  computePrices(a, day, surfaces_.quotes.observationAt(info.quoteAsset, i), quoteCode);
  const AssetDayPrices& x = prices_[a];
  quoteMajors_[a] = &codes_.majorOf(*x.quoteCode);
  d.setUnit(smallOf(x.unit), quoteMajors_[a]);
  return d;
}

DailyValuation DayValuer::value(const KernelAccount& account, AccountCache& cache, const DailyAccountSnapshot& s,
                                const DailyFlow& flow, ValueDiagnostics& diagnostics) {
  DailyValuation v;
  valueInto(v, account, cache, s, flow, diagnostics);
  return v;
}

void DayValuer::valueSlowly(const KernelAccount& account, AccountCache& cache, const HotPosition& hp,
                            const ColdPosition& cold, ValueStatus& status, BasisStatus& basis, Decimal& cash,
                            ValueDiagnostics& diagnostics) {
  const std::string& C = account.currency;
  const CodeInfo& accountMajor = *cache.accountMajor;
  const KernelDate D = dayDate_;
  auto partial = [&] {
    if (status != ValueStatus::unavailable) status = ValueStatus::partialUnpriced;
  };
  if (hp.kind == HotPosition::Kind::alternative) return;
  if (hp.kind == HotPosition::Kind::orphan) {
    diagnostics.addAsset(Kind::orphanAsset, account.id, D, cold.position->assetId);
    partial();
    return;
  }
  Group& g = cache.groups[hp.group];
  const CodeInfo& c = *g.code;
  const bool foreign = &c != &accountMajor;
  if (hp.kind == HotPosition::Kind::placeholder) {
    if (!foreign) {
      cash = sumOf(cash, cold.amount);
    } else if (const std::optional<Decimal>& r = rate(c, accountMajor, D)) {
      cash = sumOf(cash, normalProduct(cold.amount, *r));
    } else {
      diagnostics.addAsset(Kind::cashPositionFx, account.id, D, cold.position->assetId, c.major, C);
      status = ValueStatus::unavailable;
    }
    return;
  }
  const AssetDay& ad = assetOn(hp.asset, D);
  const CodeInfo* quoteMajor = quoteMajors_[static_cast<std::size_t>(hp.asset)];
  if (ad.quote < 0) {
    diagnostics.addAsset(Kind::missingQuote, account.id, D, cold.position->assetId,
                         assets_[static_cast<std::size_t>(hp.asset)].asset->symbol);
    partial();
    use(g).cost -= cold.amount;
    return;
  }
  if (D.epochDay() > ad.freshUntil) {
    diagnostics.addStaleQuote(account.id, D, cold.position->assetId,
                              assets_[static_cast<std::size_t>(hp.asset)].asset->symbol,
                              KernelDate::fromEpochDay(ad.quoteDay));
  }
  use(g);
  if (g.rateMissing) {
    // Checked before the price: the price conversion below needs the
    // same order of diagnostics as a position-by-position valuation.
    if (quoteMajor != &c && !rate(*quoteMajor, c, D)) {
      diagnostics.addAsset(Kind::positionFx, account.id, D, cold.position->assetId, quoteMajor->major, c.major);
    } else {
      diagnostics.addAsset(Kind::positionFx, account.id, D, cold.position->assetId, c.major, C);
    }
    status = ValueStatus::unavailable;
    g.cost -= cold.amount;
    return;
  }
  if (quoteMajor == &c && hp.fast && ad.unitFits && !byDecimals_) {
    g.addProduct(hp.quantity, ad.unitCoef, hp.quantityScale + ad.unitScale);
    return;
  }
  Decimal value;
  if (quoteMajor == &c) {
    value = cold.position->quantity * pricesOf(hp.asset, D).unit;
  } else {
    // A quote in another currency than the position: price converted first.
    const std::optional<Decimal>& r = rate(*quoteMajor, c, D);
    if (!r) {
      diagnostics.addAsset(Kind::positionFx, account.id, D, cold.position->assetId, quoteMajor->major, c.major);
      status = ValueStatus::unavailable;
      g.cost -= cold.amount;
      return;
    }
    const AssetDayPrices& x = pricesOf(hp.asset, D);
    value = cold.position->quantity * normalProduct(x.major, *r) * x.factor;
  }
  // A position is eligible when its own book cost is known and its cost
  // converts (it does: it uses the rate its value just used); other
  // positions do not change that.
  if (!hp.bookCostKnown) {
    basis = combine(basis, BasisStatus::partialUnknown);
    diagnostics.addAsset(Kind::basisUnknown, account.id, D, cold.position->assetId,
                         assets_[static_cast<std::size_t>(hp.asset)].asset->symbol);
    g.unknownValue += value;
  }
  g.value += value;
}

void DayValuer::valueInto(DailyValuation& v, const KernelAccount& account, AccountCache& cache,
                          const DailyAccountSnapshot& s, const DailyFlow& flow, ValueDiagnostics& diagnostics) {
  const std::string& C = account.currency;
  if (!cache.accountCode) {
    cache.accountCode = &codes_.of(C);
    cache.accountMajor = &codes_.of(cache.accountCode->major);
    cache.baseCode = &codes_.of(facts_.policy.baseCurrency);
    cache.scope = SharedString(account.id);
    cache.currency = SharedString(C);
    cache.inBase = C == facts_.policy.baseCurrency;
  }
  const CodeInfo& accountCode = *cache.accountCode;
  const CodeInfo& accountMajor = *cache.accountMajor;
  const KernelDate D = s.date();

  ValueStatus status = ValueStatus::complete;
  // Cash buckets and liabilities.
  Decimal cash;
  std::size_t entry = 0;
  for (const auto& [k, raw] : s.cash()) {
    const CodeInfo& info = codeOf(cache.cashCodes, entry, k);
    const Decimal& x = info.minor ? majorAmountOf(cache.cashMajor, entry, info, raw, k) : raw;
    ++entry;
    if (&info == &accountCode || &codes_.majorOf(info) == &accountCode) {  // k == C || info.major == C
      cash = sumOf(cash, x);
      continue;
    }
    if (const std::optional<Decimal>& r = rate(codes_.majorOf(info), accountMajor, D)) {
      cash = sumOf(cash, normalProduct(x, *r));
    } else {
      diagnostics.addAccountDay(Kind::cashFx, account.id, D, k, C);
      status = ValueStatus::unavailable;
    }
  }
  Decimal liabilities;
  entry = 0;
  for (const auto& [k, raw] : s.liabilities()) {
    const CodeInfo& info = codeOf(cache.liabilityCodes, entry, k);
    const Decimal& x = info.minor ? majorAmountOf(cache.liabilityMajor, entry, info, raw, k) : raw;
    ++entry;
    if (x.isZero()) continue;
    if (&info == &accountCode || &codes_.majorOf(info) == &accountCode) {  // k == C || info.major == C
      liabilities = sumOf(liabilities, x);
      continue;
    }
    if (const std::optional<Decimal>& r = rate(codes_.majorOf(info), accountMajor, D)) {
      liabilities = sumOf(liabilities, normalProduct(x, *r));
    } else {
      diagnostics.addAccountDay(Kind::liabilityFx, account.id, D, k, C);
      status = ValueStatus::unavailable;
    }
  }

  // Positions. Values, costs and eligible values are summed per position
  // currency and each sum is converted to the account currency once.
  const SnapshotPositions& positions = s.positions();
  BasisStatus basis = positions.empty() ? BasisStatus::notApplicable : BasisStatus::complete;
  ++stamp_;
  dayAccount_ = &accountMajor;
  dayDate_ = D;
  const auto& chunks = positions.chunks();
  dropChunksFrom(cache, chunks.size());
  for (std::size_t ci = 0; ci < chunks.size(); ++ci) {
    if (!chunks[ci]) {
      if (ci < cache.chunks.size()) {
        addCosts(cache, cache.chunks[ci], -1);
        cache.chunks[ci] = PreparedChunk{};
      }
      continue;
    }
    prepare(cache, ci, *chunks[ci]);
  }
  // Costs of all priced positions; those that turn out unpriced today are
  // taken out again below.
  for (std::size_t gi = 0; gi < cache.groups.size(); ++gi) {
    if (!cache.costs[gi].isZero()) {
      Group& g = use(cache.groups[gi]);
      g.cost = sumOf(g.cost, cache.costs[gi]);
    }
  }
  const std::int32_t today = D.epochDay();
  // After the day's sweep every asset valued before is at the day, and one
  // never valued has no quote yet (and is brought to the day on the slow
  // path), so the fast path reads the entries without asking for the day.
  const bool swept = sweptDay_ == today && !byDecimals_;
  if (swept) {
    // The groups of all priced positions, ready (the fast path then reads
    // them as they are).
    for (const PreparedChunk& chunk : cache.chunks) {
      for (const auto& [group, cost] : chunk.costs) use(cache.groups[group]);
    }
  }
  for (const PreparedChunk& chunk : cache.chunks) {
    const std::size_t n = chunk.hot.size();
    for (std::size_t pi = 0; pi < n; ++pi) {
      const HotPosition& hp = chunk.hot[pi];
      if (swept && hp.fast) {
        // Priced, quoted, fresh, in the quote's currency, both figures in
        // words, and the group's rate known: the product adds up exactly.
        const AssetDay& ad = days_[static_cast<std::size_t>(hp.asset)];
        if (today <= ad.freshUntil && ad.fastMajor == hp.major) {
          Group& g = cache.groups[hp.group];
          if (!g.rateMissing) {
            g.addProduct(hp.quantity, ad.unitCoef, hp.quantityScale + ad.unitScale);
            continue;
          }
        }
      }
      valueSlowly(account, cache, hp, chunk.cold[pi], status, basis, cash, diagnostics);
    }
  }
  Decimal investments;
  Decimal costBasis;
  Decimal eligible;
  for (const Group& g : cache.groups) {
    if (g.stamp != stamp_) continue;  // no position of the currency today
    const Decimal value = g.total();
    // Without a position of unknown book cost the known value is the value
    // itself (the difference with an untouched 0 changes nothing).
    const bool allKnown = g.unknownValue.isZero() && g.unknownValue.scale() == 0;
    if (g.code == &accountMajor) {
      investments = sumOf(investments, value);
      costBasis = sumOf(costBasis, g.cost);
      eligible = sumOf(eligible, allKnown ? value : differenceOf(value, g.unknownValue));
      continue;
    }
    if (g.rateMissing) continue;  // every position of the currency was left out above
    const Decimal& r = **g.rate;
    const Decimal converted = normalProduct(value, r);
    investments = sumOf(investments, converted);
    costBasis = sumOf(costBasis, normalProduct(g.cost, r));
    eligible = sumOf(eligible, allKnown ? converted : normalProduct(differenceOf(value, g.unknownValue), r));
  }

  // Rate to base.
  Decimal rateToBase(1);
  const std::string& B = facts_.policy.baseCurrency;
  const bool unit = cache.inBase;
  if (!unit) {
    if (const std::optional<Decimal>& r = rate(accountMajor, *cache.baseCode, D)) {
      rateToBase = *r;
    } else {
      diagnostics.addAccountDay(Kind::baseFx, account.id, D, C, B);
      status = ValueStatus::unavailable;
      rateToBase = Decimal();
    }
  }

  v.scope = cache.scope;
  v.date = D;
  v.currency = cache.currency;
  v.fxRateToBase = normalKernel(rateToBase);
  v.cashBalance = normalKernel(cash);
  v.liabilityBalance = normalKernel(liabilities);
  v.investmentMarketValue = normalKernel(investments);
  v.totalValue = normalKernel(differenceOf(sumOf(v.cashBalance, v.investmentMarketValue), v.liabilityBalance));
  v.costBasis = normalKernel(costBasis);
  v.bookBasis = normalKernel(differenceOf(sumOf(v.costBasis, v.cashBalance), v.liabilityBalance));
  v.netContribution = normalKernel(s.netContribution());
  if (unit) {
    v.cashBalanceBase = v.cashBalance;
    v.liabilityBalanceBase = v.liabilityBalance;
    v.investmentMarketValueBase = v.investmentMarketValue;
    v.totalValueBase = v.totalValue;
    v.costBasisBase = v.costBasis;
    v.bookBasisBase = v.bookBasis;
  } else {
    const Decimal& fx = v.fxRateToBase;
    v.cashBalanceBase = normalProduct(v.cashBalance, fx);
    v.liabilityBalanceBase = normalProduct(v.liabilityBalance, fx);
    v.investmentMarketValueBase = normalProduct(v.investmentMarketValue, fx);
    v.totalValueBase = normalProduct(v.totalValue, fx);
    v.costBasisBase = normalProduct(v.costBasis, fx);
    v.bookBasisBase = normalProduct(v.bookBasis, fx);
  }
  v.netContributionBase = normalKernel(s.netContributionBase());
  v.performanceEligibleValueBase =
      normalProduct(differenceOf(sumOf(eligible, v.cashBalance), v.liabilityBalance), v.fxRateToBase);
  v.valueStatus = status;
  v.basisStatus = basis;
  v.flow = DailyFlow{normalKernel(flow.inflowBase()), normalKernel(flow.outflowBase()), flow.source};
}

// Sums of one "@scope" date.
struct ScopeDay {
  bool present = false;
  Decimal cash, liabilities, investments, total, cost, book, contribution, eligible;
  ValueStatus value = ValueStatus::complete;
  BasisStatus basis = BasisStatus::notApplicable;
};

// The "@scope" sums of a span of dates, added to account by account.
struct ScopeSums {
  std::vector<ScopeDay> days;  // from `first` on
  std::int32_t first = 0;
  std::size_t count = 0;  // dates with a valuation

  void add(const DailyValuation& v) {
    const std::int32_t day = v.date.epochDay();
    if (days.empty()) first = day;
    if (day < first) {  // (snapshots come in date order: only for safety)
      days.insert(days.begin(), static_cast<std::size_t>(first - day), ScopeDay{});
      first = day;
    }
    if (static_cast<std::size_t>(day - first) >= days.size()) days.resize(static_cast<std::size_t>(day - first) + 1);
    ScopeDay& d = days[static_cast<std::size_t>(day - first)];
    if (!d.present) ++count;
    d.present = true;
    d.cash = sumOf(d.cash, v.cashBalanceBase);
    d.liabilities = sumOf(d.liabilities, v.liabilityBalanceBase);
    d.investments = sumOf(d.investments, v.investmentMarketValueBase);
    d.total = sumOf(d.total, v.totalValueBase);
    d.cost = sumOf(d.cost, v.costBasisBase);
    d.book = sumOf(d.book, v.bookBasisBase);
    d.contribution = sumOf(d.contribution, v.netContributionBase);
    d.eligible = sumOf(d.eligible, v.performanceEligibleValueBase);
    d.value = combine(d.value, v.valueStatus);
    d.basis = combine(d.basis, v.basisStatus);
  }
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
    start(baseCurrency, std::move(diagnostics));
    bool any = false;
    std::int32_t last = 0;
    for (const ValuationSeries* s : accountSeries) {
      for (const DailyValuation& v : s->valuations) {
        const std::int32_t d = v.date.epochDay();
        if (!any) {
          sums_.first = last = d;
          any = true;
        }
        sums_.first = std::min(sums_.first, d);
        last = std::max(last, d);
      }
    }
    if (!any) return;
    sums_.days.resize(static_cast<std::size_t>(last - sums_.first + 1));
    for (const ValuationSeries* s : accountSeries) {
      for (const DailyValuation& v : s->valuations) sums_.add(v);
    }
    kernel::reserveFresh(out_.valuations, sums_.count);
  }
  // The same from sums made while the accounts were valued, in the same
  // order (each date's accounts in series order).
  ScopeAggregator(ScopeSums sums, const DayFlows& scopeFlows, const std::string& baseCurrency,
                  std::shared_ptr<const ValueDiagnostics> diagnostics)
      : flows_(scopeFlows), sums_(std::move(sums)) {
    start(baseCurrency, std::move(diagnostics));
    kernel::reserveFresh(out_.valuations, sums_.count);
  }

  std::size_t dateCount() const noexcept { return sums_.count; }
  std::size_t written() const noexcept { return out_.valuations.size(); }

  // Writes up to `n` more dates; false once every date is written.
  bool write(std::size_t n) {
    for (; next_ < sums_.days.size() && n > 0; ++next_) {
      const ScopeDay& d = sums_.days[next_];
      if (!d.present) continue;
      --n;
      const std::int32_t epochDay = sums_.first + static_cast<std::int32_t>(next_);
      DailyValuation v;
      v.scope = scopeText_;
      v.date = KernelDate::fromEpochDay(epochDay);
      v.currency = currencyText_;
      v.fxRateToBase = Decimal(1);
      v.cashBalance = v.cashBalanceBase = normalKernel(d.cash);
      v.liabilityBalance = v.liabilityBalanceBase = normalKernel(d.liabilities);
      v.investmentMarketValue = v.investmentMarketValueBase = normalKernel(d.investments);
      v.totalValue = v.totalValueBase = normalKernel(d.total);
      v.costBasis = v.costBasisBase = normalKernel(d.cost);
      v.bookBasis = v.bookBasisBase = normalKernel(d.book);
      v.netContribution = v.netContributionBase = normalKernel(d.contribution);
      v.performanceEligibleValueBase = normalKernel(d.eligible);
      v.valueStatus = d.value;
      v.basisStatus = d.basis;
      const DailyFlow* f = flows_.find(epochDay);
      v.flow = f ? f->normalForm() : DailyFlow::empty();
      out_.valuations.push_back(std::move(v));
    }
    while (next_ < sums_.days.size() && !sums_.days[next_].present) ++next_;
    return next_ < sums_.days.size();
  }

  ValuationSeries take() { return std::move(out_); }

 private:
  void start(const std::string& baseCurrency, std::shared_ptr<const ValueDiagnostics> diagnostics) {
    out_.scope = kPortfolioScope;
    out_.currency = baseCurrency;
    currencyText_ = SharedString(baseCurrency);
    out_.diagnostics = diagnostics ? std::move(diagnostics) : ValueDiagnostics::none();
  }

  const DayFlows& flows_;
  ValuationSeries out_;
  // The days' scope and currency, one text each.
  SharedString scopeText_{kPortfolioScope};
  SharedString currencyText_;
  ScopeSums sums_;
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
  DayValuer valuer(facts, surfaces, /*byDecimals=*/true);
  AccountCache cache;
  return valuer.value(account, cache, snapshot, flow, diagnostics);
}

// -------------------------------------------------------------------- step

struct ValueStep::State {
  enum class Phase : std::uint8_t { accountFlows, scopeFlows, startAccounts, accounts, aggregate, done };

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

  // One valued account and where its snapshots stand.
  struct AccountRun {
    const std::string* id = nullptr;
    const KernelAccount* account = nullptr;
    const std::vector<DailyAccountSnapshot>* snapshots = nullptr;
    std::size_t next = 0;
    const DayFlows* flows = nullptr;
    std::size_t flowCursor = 0;
    ValuationSeries series;
    ValueDiagnostics diagnostics;
    AccountCache cache;

    // The memory of the account's next valuations, asked for while the
    // other accounts are valued: the next slot in the series, written from
    // scratch, and the figures of the next snapshots, made by the
    // projection long ago. A snapshot's figures hang off its body in
    // levels, so each level is asked for one day before it is read: the
    // body four snapshots ahead, what it points to three ahead, the chunk
    // list two ahead, the chunks the snapshot before does not share one
    // ahead, and their entries for the next snapshot.
    // Shown by bench_valuation BM_ValuePortfolio.
    void prefetchNext() const {
      const std::vector<DailyValuation>& out = series.valuations;
      if (out.size() < out.capacity()) {
        const char* slot = reinterpret_cast<const char*>(out.data() + out.size());
        for (std::size_t b = 0; b < sizeof(DailyValuation); b += 64) __builtin_prefetch(slot + b, 1);
      }
      const std::vector<DailyAccountSnapshot>& list = *snapshots;
      // A body shared with the snapshot before is in cache by then.
      auto newBody = [&](std::size_t i) -> const SnapshotBody* {
        if (i >= list.size()) return nullptr;
        const SnapshotBody* body = list[i].body().get();
        return body != list[i - 1].body().get() ? body : nullptr;
      };
      // The chunks of a new body that the body before does not hold at
      // the same index.
      auto forNewChunks = [&](std::size_t i, auto&& visit) {
        const SnapshotBody* body = newBody(i);
        if (!body) return;
        const SnapshotPositions::ChunkList& chunks = body->positions.chunks();
        const SnapshotPositions::ChunkList& before = list[i - 1].positions().chunks();
        for (std::size_t k = 0; k < chunks.size(); ++k) {
          const SnapshotPositions::Chunk* chunk = chunks[k].get();
          if (chunk && (k >= before.size() || before[k].get() != chunk)) visit(chunk);
        }
      };
      forNewChunks(next, [](const SnapshotPositions::Chunk* chunk) {
        const char* entries = reinterpret_cast<const char*>(chunk->data());
        const std::size_t bytes = chunk->size() * sizeof(SnapshotPositions::Chunk::value_type);
        for (std::size_t b = 0; b < bytes; b += 64) __builtin_prefetch(entries + b);
      });
      forNewChunks(next + 1, [](const SnapshotPositions::Chunk* chunk) { __builtin_prefetch(chunk); });
      if (const SnapshotBody* body = newBody(next + 2)) {
        const SnapshotPositions::ChunkList& chunks = body->positions.chunks();
        if (!chunks.empty()) __builtin_prefetch(chunks.data());
      }
      if (const SnapshotBody* body = newBody(next + 3)) {
        if (!body->cash.empty()) __builtin_prefetch(body->cash.data());
        if (!body->liabilities.empty()) __builtin_prefetch(body->liabilities.data());
        __builtin_prefetch(&body->positions.chunks());
      }
      if (const SnapshotBody* body = newBody(next + 4)) {
        for (std::size_t b = 0; b < sizeof(SnapshotBody); b += 64) __builtin_prefetch(reinterpret_cast<const char*>(body) + b);
      }
    }

    // The account's flow of the day (snapshots ascend, so mostly a walk).
    const DailyFlow& flowOn(std::int32_t day) {
      if (!flows) return DailyFlow::empty();
      while (flowCursor < flows->size() && flows->at(flowCursor).first < day) ++flowCursor;
      if (flowCursor < flows->size() && flows->at(flowCursor).first == day) return flows->at(flowCursor).second;
      // Every flow before the cursor is earlier and the one at it later:
      // none on the day (a search only when the days went back).
      if (flowCursor == 0 || flows->at(flowCursor - 1).first < day) return DailyFlow::empty();
      if (const DailyFlow* f = flows->find(day)) return *f;
      return DailyFlow::empty();
    }
  };

  // The valued accounts, and the span of days their snapshots cover.
  void startAccounts() {
    for (const auto& [id, acc] : facts.accounts) {
      if (!isValuedAccount(acc, includeHoldings)) continue;
      auto run = std::make_unique<AccountRun>();
      run->id = &id;
      run->account = &acc;
      run->series.scope = id;
      run->series.currency = acc.currency;
      run->snapshots = bundle.accountSnapshots.find(id);
      run->flows = accountFlows.find(id);
      if (run->snapshots && !run->snapshots->empty()) {
        kernel::reserveFresh(run->series.valuations, run->snapshots->size());
        const std::int32_t a = run->snapshots->front().date().epochDay();
        const std::int32_t b = run->snapshots->back().date().epochDay();
        if (!anyDay) {
          firstDay = a;
          lastDay = b;
          anyDay = true;
        }
        firstDay = std::min(firstDay, a);
        lastDay = std::max(lastDay, b);
      }
      runs.push_back(std::move(run));
    }
    day = firstDay;
    if (anyDay) {
      scopeSums.first = firstDay;
      scopeSums.days.resize(static_cast<std::size_t>(lastDay - firstDay + 1));
    }
    report(0, static_cast<std::int64_t>(facts.accounts.size()));
  }

  // Values the snapshots of up to `days` more days, day by day across all
  // accounts, so that the prices of a day are looked up once for every
  // account; false once every day is valued.
  bool valueDays(std::int32_t days) {
    if (!anyDay) return false;
    const auto n = static_cast<std::int64_t>(facts.accounts.size());
    const std::int64_t span = static_cast<std::int64_t>(lastDay) - firstDay + 1;
    for (; day <= lastDay && days > 0; ++day, --days) {
      valuer.startDay(KernelDate::fromEpochDay(day));
      for (auto& run : runs) {
        if (!run->snapshots) continue;
        const auto& list = *run->snapshots;
        while (run->next < list.size() && list[run->next].date().epochDay() <= day) {
          const DailyAccountSnapshot& snapshot = list[run->next++];
          DailyValuation& v = run->series.valuations.emplace_back();
          valuer.valueInto(v, *run->account, run->cache, snapshot, run->flowOn(snapshot.date().epochDay()),
                           run->diagnostics);
          scopeSums.add(v);  // while the valuation is at hand
          run->prefetchNext();
        }
      }
      const std::int64_t done = n * (static_cast<std::int64_t>(day) - firstDay + 1) / span;
      if (done != reported && done < n) {
        reported = done;
        report(done, n);
      }
    }
    return day <= lastDay;
  }

  // Series in the facts' order; diagnostics in account, then day order.
  void finishAccounts() {
    for (auto& run : runs) {
      diagnostics->append(run->diagnostics);
      result.accounts.put(*run->id, std::move(run->series));
    }
    runs.clear();
    const auto n = static_cast<std::int64_t>(facts.accounts.size());
    report(n, n);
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
  std::vector<std::unique_ptr<AccountRun>> runs;
  bool anyDay = false;
  std::int32_t firstDay = 0;
  std::int32_t lastDay = -1;
  std::int32_t day = 0;
  std::int64_t reported = 0;

  ScopeSums scopeSums;  // "@scope" by date, added to as each valuation is made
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
        if (s.next >= events) s.phase = P::startAccounts;
        return true;
      }
      s.phase = P::startAccounts;
      [[fallthrough]];
    case P::startAccounts:
      s.startAccounts();
      s.phase = P::accounts;
      [[fallthrough]];
    case P::accounts: {
      if (s.valueDays(static_cast<std::int32_t>(kDayChunk))) return true;
      s.finishAccounts();
      s.aggregator.emplace(std::move(s.scopeSums), s.scopeFlows, s.facts.policy.baseCurrency, s.diagnostics);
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

ValueBundle valueAccountsOnTheirDays(const CanonicalFacts& facts, const CompiledLedger& ledger,
                                     const ProjectionBundle& bundle, const ResolvedSurfaces& surfaces) {
  ValueStep::State s(facts, ledger, bundle, surfaces, false, {});
  std::optional<std::pair<std::int32_t, std::int32_t>> span;
  for (const auto& [id, account] : facts.accounts) {
    if (!isValuedAccount(account, false)) continue;
    const std::vector<DailyAccountSnapshot>* list = bundle.accountSnapshots.find(id);
    if (!list || list->empty()) continue;
    const std::int32_t a = list->front().date().epochDay();
    const std::int32_t b = list->back().date().epochDay();
    span = span ? std::make_pair(std::min(span->first, a), std::max(span->second, b)) : std::make_pair(a, b);
  }
  if (span) addAccountFlowsWithin(s.flowValuer, span->first, span->second, s.accountFlows, s.diagnostics.get());
  s.startAccounts();
  while (s.valueDays(std::numeric_limits<std::int32_t>::max())) {
  }
  s.finishAccounts();
  s.result.diagnostics = s.diagnostics;
  return std::move(s.result);
}

QCoro::Task<ValueBundle> valuePortfolioAsync(const CanonicalFacts& facts, const CompiledLedger& ledger,
                                             ProgressCallback onProgress, const ProjectionBundle& bundle,
                                             YieldingKernelScheduler& scheduler, const ResolvedSurfaces& surfaces) {
  ValueStep step(facts, ledger, bundle, surfaces, false, std::move(onProgress));
  co_await runCooperatively(step, scheduler);
  co_return step.takeResult();
}

}  // namespace cindral::kernel
