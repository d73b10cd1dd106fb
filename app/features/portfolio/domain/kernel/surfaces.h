#pragma once
// The surfaces stage: day-indexed lookups over the canonical quotes, FX
// rates and splits that every later stage queries. Lookups answer nothing
// when there is no data; the caller decides what that means.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "features/portfolio/domain/kernel/kernel_models.h"
#include "features/portfolio/domain/kernel/progress.h"

namespace cindral::kernel {

// Closes by epoch day, ascending.
using DayCloses = std::vector<std::pair<std::int32_t, Decimal>>;

// ---------------------------------------------------------------- quotes

// Each asset's quotes by day, one a day. An asset's series is the facts'
// own block where that holds its quotes one a day in day order (as
// normalisation leaves them), so the surface copies no quote; other assets
// get a block of their own, made once.
class QuoteSurface {
 public:
  static constexpr std::size_t kChunk = 500;

  QuoteSurface() = default;
  // A later observation of the same asset and day replaces an earlier one.
  static QuoteSurface fromObservations(const QuoteStore& observations);
  // The same made from an earlier surface: an asset whose blocks are those
  // the earlier one read keeps its series from it. Equal to
  // fromObservations(observations).
  static QuoteSurface patched(const QuoteSurface& earlier, const QuoteStore& observations);

  // The observation of the day, else of the latest earlier day.
  QuoteRef latestOnOrBefore(std::string_view assetId, KernelDate date) const;
  // The observation of the latest day strictly before the date.
  QuoteRef previousBefore(std::string_view assetId, KernelDate date) const;
  bool hasQuotes(std::string_view assetId) const;
  DayCloses positiveCloses(std::string_view assetId) const;
  // The last positive close before the date and the first positive close on
  // or after it (either may be missing).
  std::pair<std::optional<Decimal>, std::optional<Decimal>> positiveClosesAround(int asset, KernelDate date) const;

  // Interned forms for hot loops: an asset's index (-1 without quotes).
  int assetIndex(std::string_view assetId) const;
  QuoteRef latestOnOrBefore(int asset, KernelDate date) const;
  QuoteRef previousBefore(int asset, KernelDate date) const;
  std::size_t observationCount(int asset) const;
  // The asset's observations in day order: their days, and each one.
  const std::vector<std::int32_t>& observationDays(int asset) const { return seriesOf(asset).days(); }
  QuoteRef observationAt(int asset, std::size_t i) const { return seriesOf(asset).at(i); }
  // The block the asset's series reads.
  const AssetQuotes& seriesOf(int asset) const { return *series_[static_cast<std::size_t>(asset)].block; }

  // A forward walk over one asset's quotes: each call costs O(1) while the
  // days asked for do not decrease.
  class Cursor {
   public:
    Cursor() = default;
    QuoteRef latestOnOrBefore(KernelDate date);

   private:
    friend class QuoteSurface;
    const AssetQuotes* series_ = nullptr;
    std::size_t next_ = 0;  // first position with a day after the last query
  };
  Cursor cursor(int asset) const;

  class Builder;

 private:
  struct Series {
    std::shared_ptr<const AssetQuotes> block;
    // The facts' blocks a series of its own was made from (none when the
    // series is the facts' block itself).
    std::vector<std::shared_ptr<const AssetQuotes>> sources;
  };

  std::unordered_map<std::string, int, TextHash, std::equal_to<>> assets_;
  std::vector<Series> series_;
};

// Builds a quote surface in chunks (progress after each chunk).
class QuoteSurface::Builder {
 public:
  // With `earlier`, the series of assets whose blocks it read too are
  // taken from it.
  explicit Builder(const QuoteStore& observations, const QuoteSurface* earlier = nullptr);
  // Stores the next `count` observations; false once all are stored.
  bool addChunk(std::size_t count);
  std::size_t stored() const noexcept { return stored_; }
  QuoteSurface finish();

 private:
  QuoteStore observations_;
  const QuoteSurface* earlier_;
  QuoteSurface surface_;
  std::vector<std::vector<std::shared_ptr<const AssetQuotes>>> pending_;  // per asset, its blocks in order
  std::size_t nextBlock_ = 0;
  std::size_t rowInBlock_ = 0;
  std::size_t stored_ = 0;
};

// -------------------------------------------------------------------- FX

struct RateResult {
  std::int32_t age = 0;  // whole days to the observation used (the oldest hop)
  Decimal rate;

  friend bool operator==(const RateResult&, const RateResult&) = default;
};

class FxSurface {
 public:
  static constexpr std::size_t kChunk = 500;

  FxSurface() = default;
  static FxSurface fromObservations(const std::vector<FxObservation>& observations);
  // A surface of the observations `earlier` was made of, without what its
  // reads filled since: it reads the earlier surface's series alone, never
  // its memos, so another thread may go on reading that one meanwhile.
  // Equal to fromObservations of them, without their inverses divided
  // again (a refold after an edit: bench_portfolio_data
  // BM_OneEditOnTheScaledLedger).
  static FxSurface sameObservationsAs(const FxSurface& earlier);

  // The rate from one currency to another on a day: the nearest observation
  // of the pair (earlier on equal distance), its inverse, or a chain of
  // currencies; minor units (GBp, ...) fold into their major currency.
  std::optional<RateResult> rateWithAge(std::string_view from, std::string_view to, KernelDate date) const;
  std::optional<Decimal> rate(std::string_view from, std::string_view to, KernelDate date) const;
  std::optional<Decimal> convert(const Decimal& amount, std::string_view from, std::string_view to,
                                 KernelDate date) const;

  std::size_t currencyCount() const noexcept { return names_.size(); }
  std::size_t cachedPaths() const noexcept { return pathCount_; }

  class Builder;

 private:
  struct Series {
    std::vector<std::int32_t> days;
    std::vector<Decimal> rates;
    // For each day from firstDay_ - kSpanMargin on, the position of the
    // observation that day uses (the nearest, earlier on equal distance).
    std::vector<std::uint32_t> nearest;
  };
  static constexpr std::int32_t kSpanMargin = 366;
  // A currency code as asked, resolved once.
  struct CodeInfo {
    std::string trimmed;
    std::string major;
    int majorId = -1;  // -1: the surface has no rates of it
    bool minor = false;
    int multiplier = 1;
  };

  const CodeInfo& codeInfo(std::string_view code) const;
  const CodeInfo& lookUpCode(std::string_view code) const;
  int seriesOf(int from, int to) const;
  // The observation of the series nearest to the day (the earlier one at
  // equal distance).
  std::optional<std::size_t> nearestObservation(int series, std::int32_t day) const;
  std::optional<RateResult> pathRate(int from, int to, std::int32_t day) const;
  std::optional<RateResult> searchPath(int from, int to, std::int32_t day) const;

  std::unordered_map<std::string, int, TextHash, std::equal_to<>> ids_;
  std::vector<std::string> names_;
  std::unordered_map<std::uint32_t, int> pairSeries_;  // (from << 16 | to) -> series
  std::vector<int> seriesByPair_;                      // from × currencies + to -> series, -1
  std::vector<Series> series_;
  std::vector<std::vector<int>> neighbours_;  // ascending text order

  // Paths found, by pair: one slot per day of the observations' span (and a
  // year either side), so the day-by-day walks of later stages index them
  // directly; days beyond the span go to the map.
  struct PathDays {
    std::int32_t first = 0;
    std::vector<char> known;
    std::vector<std::optional<RateResult>> values;
  };
  std::int32_t firstDay_ = 0;
  std::int32_t lastDay_ = -1;
  mutable std::vector<PathDays> pathDays_;  // by from × currencies + to
  mutable std::unordered_map<std::uint64_t, std::optional<RateResult>> pathCache_;
  mutable std::unordered_map<std::string, CodeInfo, TextHash, std::equal_to<>> codes_;
  // The codes asked last, so repeated lookups skip hashing. They point into
  // codes_, so a copied or moved surface starts without them.
  struct RecentCode {
    char text[8] = {};
    std::uint8_t size = 0xFF;
    const CodeInfo* info = nullptr;
  };
  struct RecentCodes {
    std::array<RecentCode, 8> items{};
    std::size_t next = 0;
    RecentCodes() = default;
    RecentCodes(const RecentCodes&) noexcept {}
    RecentCodes& operator=(const RecentCodes&) noexcept {
      items = {};
      next = 0;
      return *this;
    }
  };
  mutable RecentCodes recentCodes_;
  mutable std::size_t pathCount_ = 0;
  // Search scratch: a reached currency, the entry it was reached from, the
  // age so far and the hop's rate (a path's rate is formed once its end is
  // found, hop by hop from the start, as the search would form it).
  struct Reached {
    int currency;
    int parent;
    std::int32_t age;
    const Decimal* hop;
  };
  mutable std::vector<Reached> queue_;
  mutable std::vector<char> visited_;
};

// Builds an FX surface in chunks: the direct pass, then the inverse pass.
class FxSurface::Builder {
 public:
  explicit Builder(const std::vector<FxObservation>& observations);
  // Processes the next `count` observations of the current pass; false once
  // both passes are done.
  bool addChunk(std::size_t count);
  // Observations processed, the inverse pass counting on from the direct one.
  std::size_t processed() const noexcept { return processed_; }
  FxSurface finish();

 private:
  int idOf(const std::string& code);
  int seriesFor(int from, int to);
  void finishDirectPass();

  const std::vector<FxObservation>& observations_;
  FxSurface surface_;
  std::vector<std::vector<std::pair<std::int32_t, Decimal>>> direct_;  // per series, input order
  std::vector<std::vector<std::pair<std::int32_t, Decimal>>> inverse_;
  std::vector<std::vector<char>> adjacency_;
  bool inversePass_ = false;
  std::size_t next_ = 0;
  std::size_t processed_ = 0;
};

// ---------------------------------------------------------------- splits

struct SplitEvent {
  std::string assetId;
  KernelDate date;
  Decimal ratio;  // new units per old unit

  friend bool operator==(const SplitEvent&, const SplitEvent&) = default;
};

struct SplitRow {
  std::string activityId;
  std::string assetId;
  KernelDate date;
  Decimal ratio;
  bool isUserModified = false;
  std::optional<std::string> sourceSystem;
  KernelTime updatedAt;

  // 3 for the user's own rows (edited, manual, CSV or without a source), 1
  // for generated ones, 2 for any other source.
  int rank() const;
};

// Split activities with an asset and a ratio other than 1 and above 0.
std::vector<SplitRow> splitRowsFromActivities(const std::vector<CanonicalActivity>& activities);
// One event per cluster of rows of one asset on consecutive days.
std::vector<SplitEvent> groupSplits(const std::vector<SplitRow>& rows);
// Whether quotes around the split already reflect it (before ÷ after closer
// to 1 than to the ratio).
bool quotesAppearSplitAdjusted(const DayCloses& positiveCloses, KernelDate splitDate, const Decimal& ratio);
Decimal relativeDistance(const Decimal& x, const Decimal& target);

class ResolvedSurfaces {
 public:
  QuoteSurface quotes;
  FxSurface fx;
  std::vector<SplitEvent> recordedSplits;  // by date, then asset id
  std::vector<SplitEvent> adjustedSplits;  // the recorded splits the quotes already reflect

  // Turns a quote of `date` into a price per unit as held on that date: the
  // product of the ratios of the adjusted splits after the date (1 without).
  Decimal splitPriceFactor(std::string_view assetId, KernelDate date) const;

 private:
  struct Factors {
    std::vector<std::int32_t> days;
    std::vector<Decimal> factors;
  };
  mutable std::optional<std::unordered_map<std::string, Factors, TextHash, std::equal_to<>>> splitFactors_;
};

// `outsideSplits` (canonicalOutsideSplits) add to the recorded splits.
ResolvedSurfaces resolveSurfaces(const std::vector<CanonicalActivity>& activities, KernelDate asOf,
                                 const std::vector<FxObservation>& fxRates, const QuoteStore& quotes,
                                 const std::vector<CanonicalActivity>* outsideSplits = nullptr);
// The same with the quote series of an earlier surface kept where the
// facts share their blocks (see QuoteSurface::patched); for whole facts, so
// no outside splits.
// With `earlierFx`, an FX surface made of these very rates (see
// FxSurface::sameObservationsAs).
ResolvedSurfaces resolveSurfacesPatched(const QuoteSurface& earlier, const std::vector<CanonicalActivity>& activities,
                                        KernelDate asOf, const std::vector<FxObservation>& fxRates,
                                        const QuoteStore& quotes, const FxSurface* earlierFx = nullptr);
// The inputs must outlive the task.
QCoro::Task<ResolvedSurfaces> resolveSurfacesAsync(const std::vector<CanonicalActivity>& activities, KernelDate asOf,
                                                   const std::vector<FxObservation>& fxRates,
                                                   const QuoteStore& quotes,
                                                   ProgressCallback onProgress, YieldingKernelScheduler& scheduler);

class SurfacesStep final : public KernelStep {
 public:
  SurfacesStep(const std::vector<CanonicalActivity>& activities, KernelDate asOf,
               const std::vector<FxObservation>& fxRates, const QuoteStore& quotes,
               ProgressCallback onProgress = {}, const std::vector<CanonicalActivity>* outsideSplits = nullptr);
  ~SurfacesStep() override;
  bool advance() override;
  ResolvedSurfaces takeResult();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace cindral::kernel
