#include "features/reports/domain/realized_gains.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <unordered_map>

#include "features/portfolio/domain/kernel/kernel_result.h"

namespace cindral::reports {

namespace {

using kernel::KernelTime;
using kernel::LotDisposal;

// A disposal is dated by its day; its instant is that day's local midnight.
// The zone lookup is slow and disposals share few days, so each day's
// instant is resolved once.
class DayInstants {
 public:
  const KernelTime& of(kernel::KernelDate day) {
    auto [it, added] = cache_.try_emplace(day.epochDay());
    if (added) it->second = KernelTime::localWall(day);
    return it->second;
  }

 private:
  std::unordered_map<std::int32_t, KernelTime> cache_;
};

class GroupAccumulator {
 public:
  void add(const LotDisposal& d) {
    if (d.costBasisBaseKnown && d.proceedsBaseKnown) {
      realizedBase_ += d.realizedBase;
    } else {
      complete_ = false;
    }
    if (!d.proceedsBaseKnown) complete_ = false;
    if (d.costBasisBaseKnown) {
      costBasisBase_ += d.costBasisBase;
    } else {
      complete_ = false;
    }
  }
  RealizedGainGroup finish(std::string key) const { return {std::move(key), realizedBase_, costBasisBase_, complete_}; }

 private:
  Decimal realizedBase_;
  Decimal costBasisBase_;
  bool complete_ = true;
};

std::string monthKeyOf(const LotDisposal& d) {
  const auto c = d.date.civil();
  char buf[24];  // room for any int year and month, as the compiler counts them
  std::snprintf(buf, sizeof buf, "%04d-%02d", c.year, c.month);
  return buf;
}

// The names the rows show, owned by the report; the views point into the
// texts, which are complete before any view is taken.
struct Names {
  std::vector<std::string> texts;
  std::shared_ptr<const kernel::KernelResult> result;
};

RealizedGainsReport buildReport(const std::vector<db::AccountRecord>& accounts,
                                const std::vector<db::AssetRecord>& assets, const kernel::KernelResult& result,
                                std::shared_ptr<const kernel::KernelResult> keep, const std::optional<KernelTime>& from,
                                const std::optional<KernelTime>& to, const std::optional<std::string>& accountId,
                                RealizedGrouping grouping) {
  // Symbol and name of each asset, then each account's name, by index.
  auto names = std::make_shared<Names>();
  names->result = std::move(keep);
  names->texts.reserve(2 * assets.size() + accounts.size());
  std::unordered_map<std::string_view, std::size_t> assetById;
  std::unordered_map<std::string_view, std::size_t> accountById;
  assetById.reserve(assets.size());
  accountById.reserve(accounts.size());
  for (const auto& a : assets) {  // a later duplicate wins
    assetById.insert_or_assign(a.id, names->texts.size());
    names->texts.push_back(a.symbol);
    names->texts.push_back(a.name);
  }
  for (const auto& a : accounts) {
    accountById.insert_or_assign(a.id, names->texts.size());
    names->texts.push_back(a.name);
  }
  const std::vector<std::string>& texts = names->texts;

  // A disposal's instant is its day's local midnight, which rises with the
  // day: the instant bounds become day bounds found with a few zone lookups,
  // and ordering by instant is ordering by day.
  const auto& disposals = result.disposals();
  std::optional<std::int32_t> firstDay;
  std::optional<std::int32_t> lastDay;
  if ((from || to) && !disposals.empty()) {
    std::int32_t lo = std::numeric_limits<std::int32_t>::max();
    std::int32_t hi = std::numeric_limits<std::int32_t>::min();
    for (const auto& d : disposals) {
      lo = std::min(lo, d.date.epochDay());
      hi = std::max(hi, d.date.epochDay());
    }
    DayInstants instants;
    const auto midnight = [&](std::int32_t day) {
      return instants.of(kernel::KernelDate::fromEpochDay(day)).instantMicros();
    };
    if (from) {  // the first day in [lo, hi + 1] whose midnight is at or after `from`
      std::int32_t a = lo;
      std::int32_t b = hi + 1;
      while (a < b) {
        const std::int32_t m = a + (b - a) / 2;
        if (midnight(m) >= from->instantMicros()) {
          b = m;
        } else {
          a = m + 1;
        }
      }
      firstDay = a;
    }
    if (to) {  // the last day in [lo - 1, hi] whose midnight is at or before `to`
      std::int32_t a = lo - 1;
      std::int32_t b = hi;
      while (a < b) {
        const std::int32_t m = b - (b - a) / 2;
        if (midnight(m) <= to->instantMicros()) {
          a = m;
        } else {
          b = m - 1;
        }
      }
      lastDay = a;
    }
  }
  struct Kept {
    std::int32_t day;
    const LotDisposal* disposal;
  };
  std::vector<Kept> kept;
  kept.reserve(disposals.size());
  for (const auto& d : disposals) {
    if (accountId && d.accountId != *accountId) continue;
    const std::int32_t day = d.date.epochDay();
    if (firstDay && day < *firstDay) continue;
    if (lastDay && day > *lastDay) continue;
    kept.push_back({day, &d});
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.day > b.day; });

  RealizedGainsReport report;
  report.storage = names;
  // The whole-portfolio series is in the run's base currency; the facts
  // (decoded on first read after a cache hit) only when it has none.
  report.baseCurrency = result.portfolioSeries().currency;
  if (report.baseCurrency.empty()) report.baseCurrency = result.facts().policy.baseCurrency;
  report.rows.reserve(kept.size());

  std::vector<std::pair<std::string, GroupAccumulator>> accumulators;
  std::unordered_map<std::string_view, std::size_t> accumulatorIndex;
  std::unordered_map<std::string, std::size_t> monthIndex;
  std::unordered_map<std::int32_t, std::size_t> monthGroupOfDay;
  std::unordered_map<std::string_view, std::size_t> currencyIndex;  // views into the disposals

  for (const auto& k : kept) {
    const LotDisposal& d = *k.disposal;
    RealizedGainRow row{&d, d.assetId, d.assetId, d.accountId};
    if (auto it = assetById.find(d.assetId); it != assetById.end()) {
      row.symbol = texts[it->second];
      row.name = texts[it->second + 1];
    }
    if (auto it = accountById.find(d.accountId); it != accountById.end()) row.accountName = texts[it->second];

    auto [cur, newCurrency] = currencyIndex.try_emplace(std::string_view(d.currency), report.realizedByCurrency.size());
    if (newCurrency) {
      report.realizedByCurrency.emplace_back(d.currency, d.realized);
    } else {
      report.realizedByCurrency[cur->second].second += d.realized;
    }
    if (d.costBasisBaseKnown && d.proceedsBaseKnown) {
      report.totalRealizedBase += d.realizedBase;
    } else {
      report.missingFx = true;
    }
    if (d.proceedsBaseKnown) {
      report.totalProceedsBase += d.proceedsBase;
    } else {
      report.missingFx = true;
    }
    if (d.costBasisBaseKnown) {
      report.totalCostBasisBase += d.costBasisBase;
    } else {
      report.missingFx = true;
    }

    std::size_t group = 0;
    if (grouping == RealizedGrouping::month) {
      // Days of one month share a key: look each day's month up once.
      auto [m, fresh] = monthGroupOfDay.try_emplace(d.date.epochDay(), 0);
      if (fresh) {
        std::string key = monthKeyOf(d);
        auto [acc, added] = monthIndex.try_emplace(key, accumulators.size());
        if (added) accumulators.emplace_back(std::move(key), GroupAccumulator{});
        m->second = acc->second;
      }
      group = m->second;
    } else {
      // The row's view outlives the map: it points into the names or the result.
      const std::string_view key = grouping == RealizedGrouping::asset ? row.symbol : row.accountName;
      auto [acc, added] = accumulatorIndex.try_emplace(key, accumulators.size());
      if (added) accumulators.emplace_back(std::string(key), GroupAccumulator{});
      group = acc->second;
    }
    accumulators[group].second.add(d);

    report.rows.push_back(std::move(row));
  }

  report.groups.reserve(accumulators.size());
  for (auto& [key, acc] : accumulators) report.groups.push_back(acc.finish(std::move(key)));
  std::sort(report.groups.begin(), report.groups.end(), [](const RealizedGainGroup& a, const RealizedGainGroup& b) {
    if (const auto c = a.realizedBase <=> b.realizedBase; c != 0) return c > 0;
    return a.key < b.key;
  });
  return report;
}

}  // namespace

RealizedGainsReport buildRealizedGains(const std::vector<db::AccountRecord>& accounts,
                                       const std::vector<db::AssetRecord>& assets,
                                       const std::shared_ptr<const kernel::KernelResult>& result,
                                       const std::optional<KernelTime>& from, const std::optional<KernelTime>& to,
                                       const std::optional<std::string>& accountId, RealizedGrouping grouping) {
  return buildReport(accounts, assets, *result, result, from, to, accountId, grouping);
}

RealizedGainsReport buildRealizedGains(const std::vector<db::AccountRecord>& accounts,
                                       const std::vector<db::AssetRecord>& assets, const kernel::KernelResult& result,
                                       const std::optional<KernelTime>& from, const std::optional<KernelTime>& to,
                                       const std::optional<std::string>& accountId, RealizedGrouping grouping) {
  return buildReport(accounts, assets, result, nullptr, from, to, accountId, grouping);
}

std::vector<CsvTextRow> realizedGainsCsvRows(const RealizedGainsReport& report) {
  std::vector<CsvTextRow> rows;
  rows.reserve(report.rows.size() + 1);
  DayInstants instants;
  std::unordered_map<std::int32_t, std::string> dayTexts;
  rows.push_back({"disposed_at", "asset_symbol", "asset_name", "account", "quantity", "cost_basis", "proceeds",
                  "realized", "currency", "cost_basis_base", "proceeds_base", "realized_base", "base_currency"});
  for (const auto& r : report.rows) {
    const auto& d = *r.disposal;
    const bool bothKnown = d.costBasisBaseKnown && d.proceedsBaseKnown;
    auto [text, added] = dayTexts.try_emplace(d.date.epochDay());
    if (added) text->second = instants.of(d.date).isoText();
    // Built in place: a braced list would copy every field once more.
    CsvTextRow& row = rows.emplace_back();
    row.reserve(13);
    row.emplace_back(text->second);
    row.emplace_back(r.symbol);
    row.emplace_back(r.name);
    row.emplace_back(r.accountName);
    row.push_back(d.quantity.toString());
    row.push_back(d.costBasis.toString());
    row.push_back(d.proceeds.toString());
    row.push_back(d.realized.toString());
    row.emplace_back(d.currency);
    row.push_back(d.costBasisBaseKnown ? d.costBasisBase.toString() : std::string());
    row.push_back(d.proceedsBaseKnown ? d.proceedsBase.toString() : std::string());
    row.push_back(bothKnown ? d.realizedBase.toString() : std::string());
    row.emplace_back(d.baseCurrency);
  }
  return rows;
}

std::vector<CsvTextRow> realizedGainsCsvRowsFor(const std::vector<db::AccountRecord>& accounts,
                                                const std::vector<db::AssetRecord>& assets,
                                                const kernel::KernelResult& result,
                                                std::optional<db::UnixTime> start, std::optional<db::UnixTime> end) {
  std::optional<KernelTime> from;
  std::optional<KernelTime> to;
  if (start) from = KernelTime::utc(start->seconds() * KernelTime::kMicrosPerSecond);
  if (end) to = KernelTime::utc(end->seconds() * KernelTime::kMicrosPerSecond);
  return realizedGainsCsvRows(buildRealizedGains(accounts, assets, result, from, to));
}

std::pair<KernelTime, KernelTime> realizedYearBounds(int year) {
  return {KernelTime::localWall(year, 1, 1), KernelTime::localWall(year, 12, 31, 23, 59, 59)};
}

}  // namespace cindral::reports
