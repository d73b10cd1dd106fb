/*
 * Turns quotes, FX observations and split activities into surfaces that answer lookups by day.
 * Quote blocks are grouped by asset and reduced to one quote a day; FX observations are read
 * twice, first for the rates as given and then for inverses on days without a rate in that
 * direction, and a search over the currency graph joins rates into paths. Const FX lookups fill
 * memo tables and scratch space inside the surface. Splits come last, because judging whether
 * quotes are already adjusted for a split reads the closes of the finished quote surface.
 * SurfacesStep runs these stages in chunks, and the blocking and coroutine entry points both drive
 * it.
 */
#include "features/portfolio/domain/kernel/surfaces.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <unordered_set>

#include "core/domain/text_rules.h"
#include "core/money/currency.h"

namespace cindral::kernel {

// ================================================================ quotes

QuoteSurface::Builder::Builder(const QuoteStore& observations, const QuoteSurface* earlier)
    : observations_(observations), earlier_(earlier) {}

// Takes up to count rows and returns whether blocks remain. With blocks of 5 and 3 rows and a
// count of 4, the first call takes 4 rows and returns true; the second takes the 1 left and the
// next 3, and returns false.
bool QuoteSurface::Builder::addChunk(std::size_t count) {
  // A block is taken as a whole (its rows need no work of their own); the
  // count goes on row by row, so progress is as for a list of rows.
  const std::vector<QuoteStore::Block>& blocks = observations_.blocks();
  while (count > 0 && nextBlock_ < blocks.size()) {
    const QuoteStore::Block& b = blocks[nextBlock_];
    // A block is registered only at its first row; a call that resumes in the middle of a block
    // would otherwise add it twice. An empty block is registered too and passed over without using
    // up the count.
    if (rowInBlock_ == 0) {
      // An asset's index is its place in order of first appearance, and is the same in pending_
      // and later in series_.
      auto [it, inserted] = surface_.assets_.try_emplace(b->assetId().str(), static_cast<int>(pending_.size()));
      if (inserted) pending_.emplace_back();
      pending_[static_cast<std::size_t>(it->second)].push_back(b);
    }
    const std::size_t take = std::min(count, b->size() - rowInBlock_);
    rowInBlock_ += take;
    stored_ += take;
    count -= take;
    if (rowInBlock_ == b->size()) {
      ++nextBlock_;
      rowInBlock_ = 0;
    }
  }
  return nextBlock_ < blocks.size();
}

namespace {

// Compares the pointers, not the rows: two lists match only when they hold the very same blocks in
// the same order.
bool sameBlocks(const std::vector<std::shared_ptr<const AssetQuotes>>& a,
                const std::vector<std::shared_ptr<const AssetQuotes>>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// One quote a day in day order from an asset's blocks: a later observation
// of a day replaces an earlier one.
std::shared_ptr<const AssetQuotes> oneADay(const std::vector<std::shared_ptr<const AssetQuotes>>& blocks) {
  std::vector<QuoteRef> rows;
  for (const auto& b : blocks) {
    for (std::size_t i = 0; i < b->size(); ++i) rows.push_back(b->at(i));
  }
  // The sort must be stable: rows were gathered in arrival order, and the next loop takes the last
  // row of a day as the latest.
  std::stable_sort(rows.begin(), rows.end(), [](const QuoteRef& x, const QuoteRef& y) { return x.day() < y.day(); });
  AssetQuotes::Builder out(blocks.front()->assetId());
  out.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Skips a row when the next one has the same day, so days 10, 11, 11 keep the first and the
    // third row.
    if (i + 1 < rows.size() && rows[i + 1].day() == rows[i].day()) continue;
    out.add(rows[i]);
  }
  return out.finish();
}

}  // namespace

QuoteSurface QuoteSurface::Builder::finish() {
  // Takes whatever earlier calls left. The extra 1 keeps the count above zero: with a count of 0,
  // a store holding just empty blocks would never move on and this would loop forever.
  while (addChunk(observations_.size() + 1)) {
  }
  surface_.series_.resize(pending_.size());
  for (std::size_t a = 0; a < pending_.size(); ++a) {
    std::vector<std::shared_ptr<const AssetQuotes>>& blocks = pending_[a];
    Series& s = surface_.series_[a];
    // A lone block that already has one quote a day is shared as it is. Its sources stay empty, so
    // a later patch comes through here again and not through the comparison below.
    if (blocks.size() == 1 && blocks.front()->oneQuoteADay()) {
      s.block = std::move(blocks.front());
      continue;
    }
    // If the earlier surface merged exactly these blocks, its result is taken over and the merge
    // is skipped.
    if (earlier_) {
      const int was = earlier_->assetIndex(blocks.front()->assetId());
      if (was >= 0 && sameBlocks(earlier_->series_[static_cast<std::size_t>(was)].sources, blocks)) {
        s = earlier_->series_[static_cast<std::size_t>(was)];
        continue;
      }
    }
    s.block = oneADay(blocks);
    // Moved only after oneADay has read the blocks; the list is kept so that a later patch can
    // recognise them.
    s.sources = std::move(blocks);
  }
  pending_.clear();
  return std::move(surface_);
}

QuoteSurface QuoteSurface::fromObservations(const QuoteStore& observations) {
  return Builder(observations).finish();
}

// Gives the same quotes as fromObservations, but merges again only those assets whose blocks
// changed. The earlier surface is just read.
QuoteSurface QuoteSurface::patched(const QuoteSurface& earlier, const QuoteStore& observations) {
  return Builder(observations, &earlier).finish();
}

// Returns -1 for an unknown asset; the lookups by index take any negative value as an asset
// without quotes.
int QuoteSurface::assetIndex(std::string_view assetId) const {
  auto it = assets_.find(assetId);
  return it == assets_.end() ? -1 : it->second;
}

QuoteRef QuoteSurface::latestOnOrBefore(int asset, KernelDate date) const {
  if (asset < 0) return {};
  const AssetQuotes& s = seriesOf(asset);
  const std::vector<std::int32_t>& days = s.days();
  // upper_bound finds the first day after the date, so the row before it is the answer. With days
  // 10, 12, 15, date 12 gives position 2 and so the row of day 12; date 9 gives the beginning,
  // hence no quote.
  auto it = std::upper_bound(days.begin(), days.end(), date.epochDay());
  if (it == days.begin()) return {};
  return s.at(static_cast<std::size_t>(it - days.begin()) - 1);
}

QuoteRef QuoteSurface::previousBefore(int asset, KernelDate date) const {
  if (asset < 0) return {};
  const AssetQuotes& s = seriesOf(asset);
  const std::vector<std::int32_t>& days = s.days();
  // lower_bound leaves the date itself out: with days 10, 12, 15, date 12 gives position 1 and so
  // the row of day 10.
  auto it = std::lower_bound(days.begin(), days.end(), date.epochDay());
  if (it == days.begin()) return {};
  return s.at(static_cast<std::size_t>(it - days.begin()) - 1);
}

std::size_t QuoteSurface::observationCount(int asset) const { return asset < 0 ? 0 : seriesOf(asset).size(); }

QuoteRef QuoteSurface::latestOnOrBefore(std::string_view assetId, KernelDate date) const {
  return latestOnOrBefore(assetIndex(assetId), date);
}

QuoteRef QuoteSurface::previousBefore(std::string_view assetId, KernelDate date) const {
  return previousBefore(assetIndex(assetId), date);
}

bool QuoteSurface::hasQuotes(std::string_view assetId) const { return observationCount(assetIndex(assetId)) > 0; }

DayCloses QuoteSurface::positiveCloses(std::string_view assetId) const {
  DayCloses out;
  const int asset = assetIndex(assetId);
  if (asset < 0) return out;
  const AssetQuotes& s = seriesOf(asset);
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s.closeIsPositive(i)) out.emplace_back(s.days()[i], s.close(i));
  }
  return out;
}

// Finds the nearest positive close strictly before the date and the nearest on or after it,
// passing over closes that are not positive. Either side is empty when there is none.
std::pair<std::optional<Decimal>, std::optional<Decimal>> QuoteSurface::positiveClosesAround(int asset,
                                                                                              KernelDate date) const {
  if (asset < 0) return {};
  const AssetQuotes& s = seriesOf(asset);
  const std::vector<std::int32_t>& days = s.days();
  const std::size_t pos =
      static_cast<std::size_t>(std::lower_bound(days.begin(), days.end(), date.epochDay()) - days.begin());
  std::pair<std::optional<Decimal>, std::optional<Decimal>> out;
  // The test comes before the decrement, so the walk goes from pos - 1 down to 0 and an unsigned
  // index never wraps into use.
  for (std::size_t i = pos; i-- > 0;) {
    if (s.closeIsPositive(i)) {
      out.first = s.close(i);
      break;
    }
  }
  for (std::size_t i = pos; i < s.size(); ++i) {
    if (s.closeIsPositive(i)) {
      out.second = s.close(i);
      break;
    }
  }
  return out;
}

QuoteSurface::Cursor QuoteSurface::cursor(int asset) const {
  Cursor c;
  // The cursor points into this surface, which must outlive it. For a negative asset the pointer
  // is left unset and the cursor answers with no quote.
  if (asset >= 0) c.series_ = &seriesOf(asset);
  return c;
}

// next_ is the number of days on or before the last date asked for, so a walk forward in time
// steps over each day once instead of searching every time.
QuoteRef QuoteSurface::Cursor::latestOnOrBefore(KernelDate date) {
  if (!series_) return {};
  const std::vector<std::int32_t>& days = series_->days();
  const std::int32_t day = date.epochDay();
  // Searches again only if the current row lies after the new date. With days 10, 12, 15 and next_
  // at 2, date 11 searches and gives the row of day 10, while going back from 14 to 13 keeps the
  // row of day 12.
  if (next_ > 0 && days[next_ - 1] > day) {
    // The walk went back in time: start over with a search.
    next_ = static_cast<std::size_t>(std::upper_bound(days.begin(), days.end(), day) - days.begin());
  } else {
    while (next_ < days.size() && days[next_] <= day) ++next_;
  }
  return next_ == 0 ? QuoteRef() : series_->at(next_ - 1);
}

// ==================================================================== FX

FxSurface::Builder::Builder(const std::vector<FxObservation>& observations) : observations_(observations) {}

int FxSurface::Builder::idOf(const std::string& code) {
  auto [it, inserted] = surface_.ids_.try_emplace(code, static_cast<int>(surface_.names_.size()));
  if (inserted) {
    surface_.names_.push_back(code);
    // Keeps the adjacency matrix square: each old row gains a column, then a row of the new width
    // is added.
    for (auto& row : adjacency_) row.push_back(0);
    adjacency_.emplace_back(surface_.names_.size(), 0);
  }
  return it->second;
}

int FxSurface::Builder::seriesFor(int from, int to) {
  // Packs the pair with from in the upper 16 bits: ids 2 and 5 give 2 * 65536 + 5 = 131077. Ids
  // must stay below 65536, or two pairs would share a key.
  const std::uint32_t key = (static_cast<std::uint32_t>(from) << 16) | static_cast<std::uint32_t>(to);
  auto [it, inserted] = surface_.pairSeries_.try_emplace(key, static_cast<int>(direct_.size()));
  // Both lists grow together, so one series index is valid in each.
  if (inserted) {
    direct_.emplace_back();
    inverse_.emplace_back();
  }
  return it->second;
}

void FxSurface::Builder::finishDirectPass() {
  for (auto& rows : direct_) {
    auto byDay = [](const auto& x, const auto& y) { return x.first < y.first; };
    // Stability keeps the observations of a day in their given order, on which the replacement
    // below depends. Input already in order skips the sort.
    if (!std::is_sorted(rows.begin(), rows.end(), byDay)) std::stable_sort(rows.begin(), rows.end(), byDay);
    std::vector<std::pair<std::int32_t, Decimal>> unique;
    unique.reserve(rows.size());
    for (auto& r : rows) {
      if (!unique.empty() && unique.back().first == r.first) {
        unique.back().second = std::move(r.second);  // the later observation of the day wins
      } else {
        unique.push_back(std::move(r));
      }
    }
    rows = std::move(unique);
  }
}

// Goes through the observations twice and returns true while work remains, also at the turn
// between the passes. processed_ counts both, ending at twice the number of observations.
bool FxSurface::Builder::addChunk(std::size_t count) {
  const std::size_t n = observations_.size();
  if (!inversePass_) {
    const std::size_t end = std::min(n, next_ + count);
    for (; next_ < end; ++next_, ++processed_) {
      const FxObservation& o = observations_[next_];
      // The second pass repeats this same test. It has to match, since that pass looks up the ids
      // and series made here without checking that they exist.
      if (o.from == o.to || !o.rate.isPositive()) continue;
      const int from = idOf(o.from);
      const int to = idOf(o.to);
      direct_[static_cast<std::size_t>(seriesFor(from, to))].emplace_back(o.day.epochDay(), o.rate);
      adjacency_[static_cast<std::size_t>(from)][static_cast<std::size_t>(to)] = 1;
    }
    if (next_ < n) return true;
    // Must be complete before the inverse pass, which binary-searches these rows and needs one
    // rate per day.
    finishDirectPass();
    inversePass_ = true;
    next_ = 0;
    return n > 0;
  }
  const std::size_t end = std::min(n, next_ + count);
  for (; next_ < end; ++next_, ++processed_) {
    const FxObservation& o = observations_[next_];
    if (o.from == o.to || !o.rate.isPositive()) continue;
    const int from = surface_.ids_.find(o.from)->second;
    const int to = surface_.ids_.find(o.to)->second;
    const std::int32_t day = o.day.epochDay();
    // May append to direct_ and move its elements, so it has to run before the references into
    // direct_ below are taken.
    const int reverse = seriesFor(to, from);
    const auto& reverseDirect = direct_[static_cast<std::size_t>(reverse)];
    auto hit = std::lower_bound(reverseDirect.begin(), reverseDirect.end(), day,
                                [](const auto& r, std::int32_t d) { return r.first < d; });
    // A rate observed in the reverse direction takes precedence over a computed inverse.
    if (hit != reverseDirect.end() && hit->first == day) continue;
    // The inverse of the rate kept for the day (the later of two observations
    // of one pair and day), so both directions agree.
    const auto& forward = direct_[static_cast<std::size_t>(surface_.pairSeries_.at(
        (static_cast<std::uint32_t>(from) << 16) | static_cast<std::uint32_t>(to)))];
    auto kept = std::lower_bound(forward.begin(), forward.end(), day,
                                 [](const auto& r, std::int32_t d) { return r.first < d; });
    // A kept rate of 4 gives 0.25 for the other direction. The division cannot meet zero, since
    // the first pass stored positive rates only.
    const Decimal inverse =
        Decimal::divideExactOrTruncate(Decimal(1), kept->second, 18).rounded(18, DecimalRounding::HalfAwayFromZero);
    inverse_[static_cast<std::size_t>(reverse)].emplace_back(day, inverse);
    adjacency_[static_cast<std::size_t>(to)][static_cast<std::size_t>(from)] = 1;
  }
  return next_ < n;
}

FxSurface FxSurface::Builder::finish() {
  // Reached when addChunk never finished the first pass, as for an empty list, which SurfacesStep
  // does not chunk. With observations present, addChunk must first have returned false, or
  // inverses would be missing.
  if (!inversePass_) {
    finishDirectPass();
    inversePass_ = true;
  }
  FxSurface& s = surface_;
  s.series_.resize(direct_.size());
  for (std::size_t i = 0; i < direct_.size(); ++i) {
    auto& inv = inverse_[i];
    // Inverses were appended in observation order, while the merge needs both inputs sorted by
    // day.
    std::stable_sort(inv.begin(), inv.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::pair<std::int32_t, Decimal>> merged;
    merged.reserve(direct_[i].size() + inv.size());
    std::merge(direct_[i].begin(), direct_[i].end(), inv.begin(), inv.end(), std::back_inserter(merged),
               [](const auto& x, const auto& y) { return x.first < y.first; });
    Series& series = s.series_[i];
    for (auto& [day, rate] : merged) {
      // Two observations of one pair and day each append the same inverse, as both take the kept
      // rate; the second is dropped here.
      if (!series.days.empty() && series.days.back() == day) continue;  // duplicates of one inverse
      series.days.push_back(day);
      series.rates.push_back(std::move(rate));
    }
  }
  // Neighbours in ascending text order.
  std::vector<int> byName(s.names_.size());
  std::iota(byName.begin(), byName.end(), 0);
  // Sorting ids by their text makes the path search try neighbours in that order, so the choice
  // between equally short paths does not depend on which currency was observed first.
  std::sort(byName.begin(), byName.end(), [&](int a, int b) { return s.names_[a] < s.names_[b]; });
  s.neighbours_.assign(s.names_.size(), {});
  for (std::size_t from = 0; from < s.names_.size(); ++from) {
    for (int to : byName) {
      if (adjacency_[from][static_cast<std::size_t>(to)]) s.neighbours_[from].push_back(to);
    }
  }
  s.visited_.assign(s.names_.size(), 0);
  for (const Series& series : s.series_) {
    if (series.days.empty()) continue;
    // A last day before the first one stands for "no rates yet"; the first series with data then
    // sets both ends.
    if (s.lastDay_ < s.firstDay_) {
      s.firstDay_ = series.days.front();
      s.lastDay_ = series.days.back();
    }
    s.firstDay_ = std::min(s.firstDay_, series.days.front());
    s.lastDay_ = std::max(s.lastDay_, series.days.back());
  }
  const std::size_t n = s.names_.size();
  // A flat n by n table with -1 for pairs without a series: with 3 currencies, the pair 2 to 1 is
  // at 2 * 3 + 1 = 7.
  s.seriesByPair_.assign(n * n, -1);
  for (const auto& [key, index] : s.pairSeries_) {
    s.seriesByPair_[static_cast<std::size_t>(key >> 16) * n + (key & 0xFFFFu)] = index;
  }
  if (s.lastDay_ >= s.firstDay_) {
    const std::int32_t begin = s.firstDay_ - kSpanMargin;
    const std::int32_t end = s.lastDay_ + kSpanMargin;
    for (Series& series : s.series_) {
      if (series.days.empty()) continue;
      series.nearest.resize(static_cast<std::size_t>(end - begin + 1));
      std::size_t pos = 0;  // first observation on or after the day
      // pos only moves forward as the day rises, so filling a table takes one pass over its days
      // and observations together.
      for (std::int32_t day = begin; day <= end; ++day) {
        while (pos < series.days.size() && series.days[pos] < day) ++pos;
        std::size_t pick = pos;
        // Past the last observation, or when the earlier one is at least as near, the earlier one
        // is picked. With observations on days 10 and 14, day 12 is a tie and takes day 10; day 13
        // takes day 14.
        if (pos == series.days.size() ||
            (series.days[pos] != day && pos > 0 && day - series.days[pos - 1] <= series.days[pos] - day)) {
          pick = pos - 1;
        }
        series.nearest[static_cast<std::size_t>(day - begin)] = static_cast<std::uint32_t>(pick);
      }
    }
  }
  direct_.clear();
  inverse_.clear();
  adjacency_.clear();
  return std::move(surface_);
}

FxSurface FxSurface::fromObservations(const std::vector<FxObservation>& observations) {
  Builder builder(observations);
  while (builder.addChunk(observations.size() + 1)) {
  }
  return builder.finish();
}

// Copies the resolved series and starts with empty memo tables. The recent-code entries in
// particular hold pointers into the earlier surface's own code table, so they must not be carried
// over.
FxSurface FxSurface::sameObservationsAs(const FxSurface& earlier) {
  FxSurface s;
  s.ids_ = earlier.ids_;
  s.names_ = earlier.names_;
  s.pairSeries_ = earlier.pairSeries_;
  s.seriesByPair_ = earlier.seriesByPair_;
  s.series_ = earlier.series_;
  s.neighbours_ = earlier.neighbours_;
  s.firstDay_ = earlier.firstDay_;
  s.lastDay_ = earlier.lastDay_;
  s.visited_.assign(s.names_.size(), 0);
  return s;
}

int FxSurface::seriesOf(int from, int to) const {
  const std::size_t n = names_.size();
  // The flat table exists once finish has filled it; until then the pair map answers.
  if (n > 0 && seriesByPair_.size() == n * n) {
    return seriesByPair_[static_cast<std::size_t>(from) * n + static_cast<std::size_t>(to)];
  }
  auto it = pairSeries_.find((static_cast<std::uint32_t>(from) << 16) | static_cast<std::uint32_t>(to));
  return it == pairSeries_.end() ? -1 : it->second;
}

// Returns the index of the observation nearest to the day, the earlier one on a tie. There is no
// age limit, so it is empty only for a missing or empty series.
std::optional<std::size_t> FxSurface::nearestObservation(int series, std::int32_t day) const {
  if (series < 0) return std::nullopt;
  const Series& s = series_[static_cast<std::size_t>(series)];
  if (s.days.empty()) return std::nullopt;
  // Days within the margin around the observed span are read from the table; days further out fall
  // through to a search under the same tie rule.
  if (!s.nearest.empty()) {
    const std::int64_t i = std::int64_t{day} - (firstDay_ - kSpanMargin);
    if (i >= 0 && static_cast<std::size_t>(i) < s.nearest.size()) return s.nearest[static_cast<std::size_t>(i)];
  }
  auto it = std::lower_bound(s.days.begin(), s.days.end(), day);
  const std::size_t pos = static_cast<std::size_t>(it - s.days.begin());
  if (pos < s.days.size() && s.days[pos] == day) return pos;
  const bool hasBefore = pos > 0;
  const bool hasAfter = pos < s.days.size();
  if (hasBefore && (!hasAfter || day - s.days[pos - 1] <= s.days[pos] - day)) return pos - 1;
  // A later observation exists here: the series is not empty, and a day past its end has already
  // returned above.
  return pos;
}

// Breadth-first search, so the path found has the fewest hops. Each hop uses its own nearest
// observation, and the age of the result is that of the hop furthest from the day.
std::optional<RateResult> FxSurface::searchPath(int from, int to, std::int32_t day) const {
  queue_.clear();
  std::fill(visited_.begin(), visited_.end(), 0);
  queue_.push_back({from, -1, 0, nullptr});
  visited_[static_cast<std::size_t>(from)] = 1;
  // Goes by index because the queue grows inside the loop. Handled entries stay in place, since
  // later ones name their parent by position.
  for (std::size_t head = 0; head < queue_.size(); ++head) {
    const int c = queue_[head].currency;
    if (c == to) {
      // The hops from the start: each product rounded as it is formed.
      // (The path is short: one hop per currency at most.)
      std::size_t depth = 0;
      for (int at = static_cast<int>(head); queue_[static_cast<std::size_t>(at)].parent >= 0;
           at = queue_[static_cast<std::size_t>(at)].parent) {
        ++depth;
      }
      Decimal rate(1);
      // Multiplies from the start of the path to its end, though the links lead backwards. For A
      // to B to C the depth is 2: step 2 climbs once to B and takes the A to B rate, step 1 stays
      // at C and takes the B to C rate. Each product is rounded, so the order can affect the last
      // digits.
      for (std::size_t step = depth; step > 0; --step) {
        int at = static_cast<int>(head);
        for (std::size_t up = 1; up < step; ++up) at = queue_[static_cast<std::size_t>(at)].parent;
        rate = Decimal::multiplyRounded(rate, *queue_[static_cast<std::size_t>(at)].hop, kKernelScale);
        if (isWithinDust(rate)) rate = Decimal();
      }
      return RateResult{queue_[head].age, std::move(rate)};
    }
    for (int n : neighbours_[static_cast<std::size_t>(c)]) {
      if (visited_[static_cast<std::size_t>(n)]) continue;
      const int series = seriesOf(c, n);
      const std::optional<std::size_t> hop = nearestObservation(series, day);
      if (!hop) continue;
      // Marked when queued and not when reached, so a currency enters the queue once at most.
      visited_[static_cast<std::size_t>(n)] = 1;
      const Series& s = series_[static_cast<std::size_t>(series)];
      const std::int32_t at = s.days[*hop];
      // The distance in days whichever side the observation is on: one 3 days later counts the
      // same as one 3 days earlier.
      const std::int32_t age = at <= day ? day - at : at - day;
      queue_.push_back({n, static_cast<int>(head), std::max(queue_[head].age, age), &s.rates[*hop]});
    }
  }
  return std::nullopt;
}

std::optional<RateResult> FxSurface::pathRate(int from, int to, std::int32_t day) const {
  if (from == to) return RateResult{0, Decimal(1)};
  constexpr std::int32_t kMargin = kSpanMargin;
  // Days near the observed span use a dense table per pair, while days outside it go to a hash
  // map, so that a far-off date does not stretch the tables.
  if (lastDay_ >= firstDay_ && day >= firstDay_ - kMargin && day <= lastDay_ + kMargin) {
    const std::size_t n = names_.size();
    if (pathDays_.empty()) pathDays_.resize(n * n);
    PathDays& p = pathDays_[static_cast<std::size_t>(from) * n + static_cast<std::size_t>(to)];
    // A pair's day table is allocated at its first lookup, so pairs never asked for cost one empty
    // entry.
    if (p.known.empty()) {
      p.first = firstDay_ - kMargin;
      const auto span = static_cast<std::size_t>(lastDay_ - firstDay_ + 2 * kMargin + 1);
      p.known.assign(span, 0);
      p.values.resize(span);
    }
    const auto i = static_cast<std::size_t>(day - p.first);
    // A separate flag is needed because an empty value is also a result: "no path" is remembered
    // and not searched for again.
    if (!p.known[i]) {
      p.values[i] = searchPath(from, to, day);
      p.known[i] = 1;
      ++pathCount_;
    }
    return p.values[i];
  }
  // The ids take the upper two 16-bit fields and the day the lower 32 bits. Casting the day to an
  // unsigned 32-bit value keeps the sign bits of a negative day out of the id fields.
  const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint16_t>(from)) << 48) |
                            (static_cast<std::uint64_t>(static_cast<std::uint16_t>(to)) << 32) |
                            static_cast<std::uint32_t>(day);
  auto it = pathCache_.find(key);
  if (it != pathCache_.end()) return it->second;
  std::optional<RateResult> found = searchPath(from, to, day);
  pathCache_.emplace(key, found);
  ++pathCount_;
  return found;
}

const FxSurface::CodeInfo& FxSurface::codeInfo(std::string_view code) const {
  // Only codes that fit the fixed buffer use the recent list; longer ones go to the map each time.
  const bool shortCode = code.size() < sizeof(RecentCode::text);
  if (shortCode) {
    for (const RecentCode& r : recentCodes_.items) {
      if (r.size == code.size() && std::memcmp(r.text, code.data(), code.size()) == 0) return *r.info;
    }
  }
  const CodeInfo& info = lookUpCode(code);
  if (shortCode) {
    // Slots are overwritten in turn, so the entry that has been there longest goes first, however
    // recently it was read.
    RecentCode& r = recentCodes_.items[recentCodes_.next++ % recentCodes_.items.size()];
    std::memcpy(r.text, code.data(), code.size());
    r.size = static_cast<std::uint8_t>(code.size());
    // Points into codes_, whose entries must therefore stay in place and must not be erased.
    r.info = &info;
  }
  return info;
}

const FxSurface::CodeInfo& FxSurface::lookUpCode(std::string_view code) const {
  auto it = codes_.find(code);
  if (it != codes_.end()) return it->second;
  CodeInfo info;
  info.trimmed = std::string(trimmedText(code));
  info.major = normalizeCurrencyCode(code);
  info.minor = isMinorUnit(code);
  info.multiplier = minorUnitMultiplier(code);
  auto id = ids_.find(info.major);
  // The id is -1 when no usable observation named this currency. ids_ holds the codes as the
  // observations spell them, so a match needs the normalized spelling there.
  info.majorId = id == ids_.end() ? -1 : id->second;
  return codes_.emplace(std::string(code), std::move(info)).first->second;
}

std::optional<RateResult> FxSurface::rateWithAge(std::string_view from, std::string_view to, KernelDate date) const {
  const CodeInfo& f = codeInfo(from);
  const CodeInfo& t = codeInfo(to);
  if (f.trimmed.empty() || t.trimmed.empty()) return std::nullopt;
  if (f.trimmed == t.trimmed) return RateResult{0, Decimal(1)};
  // A minor unit with a multiplier of 100 contributes 1/100 = 0.01 as the source and 100 as the
  // target.
  const Decimal fromFactor = f.minor ? divideDecimal(Decimal(1), Decimal(f.multiplier), 18) : Decimal(1);
  const Decimal toFactor = t.minor ? Decimal(t.multiplier) : Decimal(1);
  // Units of one currency need no FX data: from a minor unit of multiplier 100 to its major the
  // rate is 0.01, and between two such minor units it is 0.01 * 100 = 1. This must precede the id
  // test, which would refuse a currency without observations.
  if (f.major == t.major) return RateResult{0, fromFactor * toFactor};
  if (f.majorId < 0 || t.majorId < 0) return std::nullopt;
  std::optional<RateResult> path = pathRate(f.majorId, t.majorId, date.epochDay());
  if (!path) return std::nullopt;
  if (!f.minor && !t.minor) return path;
  return RateResult{path->age, normalizeKernelDecimal(fromFactor * path->rate * toFactor)};
}

std::optional<Decimal> FxSurface::rate(std::string_view from, std::string_view to, KernelDate date) const {
  std::optional<RateResult> r = rateWithAge(from, to, date);
  if (!r) return std::nullopt;
  return std::move(r->rate);
}

std::optional<Decimal> FxSurface::convert(const Decimal& amount, std::string_view from, std::string_view to,
                                          KernelDate date) const {
  // Compares the codes as given, before any lookup, so equal codes return the amount even when
  // they are blank or have no rates.
  if (from == to) return normalizeKernelDecimal(amount);
  std::optional<RateResult> r = rateWithAge(from, to, date);
  if (!r) return std::nullopt;
  return normalizeKernelDecimal(amount * r->rate);
}

// ================================================================ splits

int SplitRow::rank() const {
  // The higher rank wins in groupSplits: 3 for rows edited by the user, without a source, or from
  // MANUAL or CSV; 1 for GENERATED; 2 for any other source.
  if (isUserModified) return 3;
  if (!sourceSystem || isBlankText(*sourceSystem)) return 3;
  const std::string source = upperAscii(trimmedText(*sourceSystem));
  if (source == "MANUAL" || source == "CSV") return 3;
  if (source == "GENERATED") return 1;
  return 2;
}

std::vector<SplitRow> splitRowsFromActivities(const std::vector<CanonicalActivity>& activities) {
  std::vector<SplitRow> rows;
  for (const CanonicalActivity& a : activities) {
    if (a.type != ActivityType::split || !a.assetId || a.assetId->empty()) continue;
    // Takes the recorded ratio if there is one, else a positive amount, else the quantity. Without
    // a ratio, an amount of 0 and a quantity of 2 give 2.
    Decimal ratio = a.splitRatio ? *a.splitRatio : (a.amount && a.amount->isPositive() ? *a.amount : a.quantity);
    // A ratio of 1 changes nothing, and one that is not positive cannot serve as a price factor.
    if (!ratio.isPositive() || ratio == Decimal(1)) continue;
    rows.push_back(SplitRow{a.id, *a.assetId, a.date, std::move(ratio), a.isUserModified, a.sourceSystem.toOptional(),
                            a.updatedAt});
  }
  return rows;
}

// Joins rows of one asset on the same or neighbouring days into a single event, which takes its
// date and ratio from the preferred row. The maps view the asset ids inside rows, which must stay
// unchanged meanwhile.
std::vector<SplitEvent> groupSplits(const std::vector<SplitRow>& rows) {
  std::vector<std::string_view> assetOrder;
  std::unordered_map<std::string_view, std::vector<const SplitRow*>> byAsset;
  for (const SplitRow& r : rows) {
    auto [it, inserted] = byAsset.try_emplace(r.assetId);
    if (inserted) assetOrder.push_back(r.assetId);
    it->second.push_back(&r);
  }
  auto preferred = [](const SplitRow* a, const SplitRow* b) {  // true when a is preferred over b
    // Rank decides first, then the later update, then the smaller activity id, so that the choice
    // between otherwise equal rows does not depend on their order.
    if (a->rank() != b->rank()) return a->rank() > b->rank();
    if (auto c = compareInstants(a->updatedAt, b->updatedAt); c != 0) return c > 0;
    return a->activityId < b->activityId;
  };
  std::vector<SplitEvent> events;
  for (std::string_view asset : assetOrder) {
    std::vector<const SplitRow*>& list = byAsset[asset];
    std::stable_sort(list.begin(), list.end(), [](const SplitRow* a, const SplitRow* b) { return a->date < b->date; });
    for (std::size_t i = 0; i < list.size();) {
      const SplitRow* best = list[i];
      std::size_t j = i + 1;
      // Compares with the previous row and not the first, so rows chain: days 1, 2, 3 form one
      // event, while days 1 and 3 alone form two.
      while (j < list.size() && list[j]->date - list[j - 1]->date <= 1) {
        if (preferred(list[j], best)) best = list[j];
        ++j;
      }
      events.push_back(SplitEvent{best->assetId, best->date, best->ratio});
      i = j;
    }
  }
  std::stable_sort(events.begin(), events.end(), [](const SplitEvent& a, const SplitEvent& b) {
    if (a.date != b.date) return a.date < b.date;
    return a.assetId < b.assetId;
  });
  return events;
}

Decimal relativeDistance(const Decimal& x, const Decimal& target) {
  // The scale is at least 1, which avoids division by zero for small targets: 1.9 against 2 gives
  // 0.1 / 2 = 0.05, and 1 against 0.5 gives 0.5 / 1 = 0.5.
  const Decimal scale = std::max(target.abs(), Decimal(1));
  return divideDecimal((x - target).abs(), scale);
}

namespace {

// Splits against the closes around the split day: the last positive close
// before the day and the first positive one on or after it.
bool appearsAdjusted(const Decimal* before, const Decimal* after, const Decimal& ratio) {
  if (!ratio.isPositive() || ratio == Decimal(1)) return false;
  if (!before || !after || !before->isPositive() || !after->isPositive()) return false;
  // Asks whether the price step across the split is nearer to 1 than to the ratio. For a ratio of
  // 2, closes of 100 and 50 give 2, at distances 1 and 0, so not adjusted; 100 and 99 give about
  // 1.01, at distances 0.01 and 0.49, so adjusted. A tie counts as not adjusted.
  const Decimal observed = divideDecimal(*before, *after);
  return relativeDistance(observed, Decimal(1)) < relativeDistance(observed, ratio);
}

}  // namespace

// The closes must be in ascending day order and all positive, as positiveCloses returns them; a
// missing neighbour on either side gives false.
bool quotesAppearSplitAdjusted(const DayCloses& positiveCloses, KernelDate splitDate, const Decimal& ratio) {
  const std::int32_t d = splitDate.epochDay();
  auto it = std::lower_bound(positiveCloses.begin(), positiveCloses.end(), d,
                             [](const auto& c, std::int32_t day) { return c.first < day; });
  const Decimal* after = it == positiveCloses.end() ? nullptr : &it->second;
  const Decimal* before = it == positiveCloses.begin() ? nullptr : &std::prev(it)->second;
  return appearsAdjusted(before, after, ratio);
}

Decimal ResolvedSurfaces::splitPriceFactor(std::string_view assetId, KernelDate date) const {
  // Built at the first call and kept, so adjustedSplits must be final by then; later changes to it
  // would not show.
  if (!splitFactors_) {
    splitFactors_.emplace();
    std::unordered_map<std::string, std::vector<const SplitEvent*>> byAsset;
    for (const SplitEvent& s : adjustedSplits) byAsset[s.assetId].push_back(&s);
    for (auto& [asset, list] : byAsset) {
      std::stable_sort(list.begin(), list.end(),
                       [](const SplitEvent* a, const SplitEvent* b) { return a->date < b->date; });
      Factors f;
      f.days.resize(list.size());
      f.factors.resize(list.size());
      Decimal product(1);
      // Runs backwards so that each entry holds the product of its own ratio and all later ones.
      // Ratios 2 on day 10 and 3 on day 20 give factors 6 and 3.
      for (std::size_t j = list.size(); j-- > 0;) {
        product = product * list[j]->ratio;
        f.days[j] = list[j]->date.epochDay();
        f.factors[j] = product;
      }
      splitFactors_->emplace(asset, std::move(f));
    }
  }
  auto it = splitFactors_->find(assetId);
  if (it == splitFactors_->end()) return Decimal(1);
  const Factors& f = it->second;
  // Picks the first split strictly after the date: with splits on days 10 and 20, day 5 uses the
  // first factor, day 10 the second, and day 20 gives 1.
  auto pos = std::upper_bound(f.days.begin(), f.days.end(), date.epochDay());
  if (pos == f.days.end()) return Decimal(1);
  return f.factors[static_cast<std::size_t>(pos - f.days.begin())];
}

// ================================================================= stage

namespace {

// Reads result.quotes, which must be complete before this is called.
void resolveSplitsInto(ResolvedSurfaces& result, const std::vector<CanonicalActivity>& activities, KernelDate asOf,
                       const std::vector<CanonicalActivity>* outsideSplits = nullptr) {
  std::vector<SplitRow> rows;
  for (SplitRow& r : splitRowsFromActivities(activities)) {
    // Later rows are removed before grouping, since one dated just after asOf could otherwise be
    // chosen to stand for a split within the range.
    if (r.date <= asOf) rows.push_back(std::move(r));
  }
  if (outsideSplits) {
    // Outside rows join the same list before grouping, so a split recorded in both places becomes
    // one event.
    for (SplitRow& r : splitRowsFromActivities(*outsideSplits)) {
      if (r.date <= asOf) rows.push_back(std::move(r));
    }
  }
  result.recordedSplits = groupSplits(rows);
  for (const SplitEvent& split : result.recordedSplits) {
    // An asset without quotes has index -1 and gets two empty closes, so its split is recorded but
    // not counted as adjusted.
    const auto [before, after] = result.quotes.positiveClosesAround(result.quotes.assetIndex(split.assetId),
                                                                    split.date);
    if (appearsAdjusted(before ? &*before : nullptr, after ? &*after : nullptr, split.ratio)) {
      result.adjustedSplits.push_back(split);
    }
  }
}

}  // namespace

struct SurfacesStep::State {
  // Activities, FX rates and outside splits are only referred to, so the caller must keep them
  // alive until the step has finished; the quote store is held as a member of its own.
  const std::vector<CanonicalActivity>& activities;
  KernelDate asOf;
  const std::vector<FxObservation>& fxRates;
  QuoteStore quotes;
  ProgressCallback onProgress;
  const std::vector<CanonicalActivity>* outsideSplits;  // may be null

  enum class Phase { start, quotes, fx, pause, resolve, done };
  Phase phase = Phase::start;
  std::optional<QuoteSurface::Builder> quoteBuilder;
  std::optional<FxSurface::Builder> fxBuilder;
  ResolvedSurfaces result;

  State(const std::vector<CanonicalActivity>& a, KernelDate d, const std::vector<FxObservation>& fx,
        const QuoteStore& q, ProgressCallback cb, const std::vector<CanonicalActivity>* outside)
      : activities(a), asOf(d), fxRates(fx), quotes(q), onProgress(std::move(cb)), outsideSplits(outside) {}

  void report(std::size_t done, std::size_t total) const {
    if (onProgress) {
      onProgress(KernelProgress{KernelStage::surfaces, static_cast<std::int64_t>(done),
                                static_cast<std::int64_t>(total)});
    }
  }

  void resolveSplits() { resolveSplitsInto(result, activities, asOf, outsideSplits); }
};

SurfacesStep::SurfacesStep(const std::vector<CanonicalActivity>& activities, KernelDate asOf,
                           const std::vector<FxObservation>& fxRates, const QuoteStore& quotes,
                           ProgressCallback onProgress, const std::vector<CanonicalActivity>* outsideSplits)
    : s_(std::make_unique<State>(activities, asOf, fxRates, quotes, std::move(onProgress), outsideSplits)) {}

SurfacesStep::~SurfacesStep() = default;

// Does one piece of work per call and returns whether to call again, which gives a scheduler a
// place to yield between chunks.
bool SurfacesStep::advance() {
  State& s = *s_;
  using P = State::Phase;
  switch (s.phase) {
    case P::start:
      s.quoteBuilder.emplace(s.quotes);
      s.phase = P::quotes;
      return true;
    case P::quotes:
      if (s.quotes.size() > 0) {
        const bool more = s.quoteBuilder->addChunk(QuoteSurface::kChunk);
        s.report(s.quoteBuilder->stored(), s.quotes.size());
        if (more) return true;
        s.result.quotes = s.quoteBuilder->finish();
        s.quoteBuilder.reset();
        s.fxBuilder.emplace(s.fxRates);
        s.phase = P::fx;
        return true;
      }
      // An empty store has no chunks to report, so the FX stage starts within the same call.
      s.result.quotes = s.quoteBuilder->finish();
      s.quoteBuilder.reset();
      s.fxBuilder.emplace(s.fxRates);
      s.phase = P::fx;
      [[fallthrough]];
    case P::fx:
      if (!s.fxRates.empty()) {
        const bool more = s.fxBuilder->addChunk(FxSurface::kChunk);
        // The total is doubled because the builder goes through the observations twice.
        s.report(s.fxBuilder->processed(), 2 * s.fxRates.size());
        if (more) return true;
      }
      s.result.fx = s.fxBuilder->finish();
      s.fxBuilder.reset();
      s.phase = P::pause;
      if (!s.fxRates.empty()) return true;  // the checkpoint after the last chunk
      [[fallthrough]];
    case P::pause:
      s.phase = P::resolve;
      return true;
    case P::resolve:
      s.resolveSplits();
      s.phase = P::done;
      return false;
    case P::done:
      return false;
  }
  return false;
}

// Moves the result out, so it is to be called once, after advance has returned false.
ResolvedSurfaces SurfacesStep::takeResult() { return std::move(s_->result); }

ResolvedSurfaces resolveSurfaces(const std::vector<CanonicalActivity>& activities, KernelDate asOf,
                                 const std::vector<FxObservation>& fxRates, const QuoteStore& quotes,
                                 const std::vector<CanonicalActivity>* outsideSplits) {
  SurfacesStep step(activities, asOf, fxRates, quotes, {}, outsideSplits);
  runToEnd(step);
  return step.takeResult();
}

// When earlierFx is given, fxRates is not read, so the caller must be sure that both stand for the
// same observations.
ResolvedSurfaces resolveSurfacesPatched(const QuoteSurface& earlier, const std::vector<CanonicalActivity>& activities,
                                        KernelDate asOf, const std::vector<FxObservation>& fxRates,
                                        const QuoteStore& quotes, const FxSurface* earlierFx) {
  ResolvedSurfaces result;
  result.quotes = QuoteSurface::patched(earlier, quotes);
  // The earlier FX surface's memo tables may be filling on another thread:
  // only its series are copied, else the rates are resolved afresh.
  result.fx = earlierFx ? FxSurface::sameObservationsAs(*earlierFx) : FxSurface::fromObservations(fxRates);
  resolveSplitsInto(result, activities, asOf);
  return result;
}

// The coroutine keeps references to its arguments across suspensions, so the activities, the FX
// rates and the scheduler must live until the task completes.
QCoro::Task<ResolvedSurfaces> resolveSurfacesAsync(const std::vector<CanonicalActivity>& activities, KernelDate asOf,
                                                   const std::vector<FxObservation>& fxRates,
                                                   const QuoteStore& quotes,
                                                   ProgressCallback onProgress, YieldingKernelScheduler& scheduler) {
  SurfacesStep step(activities, asOf, fxRates, quotes, std::move(onProgress));
  co_await runCooperatively(step, scheduler);
  co_return step.takeResult();
}

}  // namespace cindral::kernel
