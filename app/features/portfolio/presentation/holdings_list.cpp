/*
 * Turns a computed portfolio summary into what the holdings page shows: filtered and sorted
 * entries, totals and groups. fillAccountWeights writes into the summary and comes first, because
 * listHoldings only points at the holdings and summarizeHoldings counts the weights it finds
 * there. Groups refer to entries by index, so the entries must not be reordered or filtered again
 * once they are grouped. Nothing is kept between calls.
 */
#include "features/portfolio/presentation/holdings_list.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>

#include "core/database/tables/asset_records.h"
#include "core/domain/domain_enums.h"
#include "features/portfolio/domain/portfolio_summary.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/labels/enum_labels.h"

namespace cindral::portfolio {

namespace {

const Decimal kZero;

// Gives a reference into the optional or to kZero, so the result must not outlive the optional
// passed in.
const Decimal& orZero(const std::optional<Decimal>& v) { return v ? *v : kZero; }

QString lower(const std::string& s) { return QString::fromStdString(s).toLower(); }

// Missing, empty and whitespace-only text all count as blank. The unsigned char parameter matters:
// isspace is undefined for negative char values, which UTF-8 bytes can be.
bool isBlank(const std::optional<std::string>& s) {
  return !s || std::all_of(s->begin(), s->end(), [](unsigned char c) { return std::isspace(c); });
}

}  // namespace

void fillAccountWeights(kernel::PortfolioSummary& summary) {
  // With a zero total there is nothing to divide by, so the weights stay unset.
  if (summary.marketValue.isZero()) return;
  for (kernel::AccountPortfolioResult& account : summary.accounts) {
    for (kernel::HoldingResult& h : account.holdings) {
      // A weight already set is kept, and a holding without a price gets none. A holding worth 250
      // in a summary worth 1000 gets 0.25.
      if (!h.weight && h.marketValue) h.weight = kernel::summary_rules::quotient(*h.marketValue, summary.marketValue);
    }
  }
}

HoldingsListing listHoldings(const kernel::PortfolioSummary& summary, const AssetIndex& assets,
                             const std::unordered_set<std::string>& holdingsModeAccounts, const HoldingsFilter& filter) {
  HoldingsListing out;
  const QString search = QString::fromStdString(filter.search).trimmed().toLower();
  std::set<std::string> types;
  for (const kernel::AccountPortfolioResult& account : summary.accounts) {
    const bool passesAccount = !filter.account || *filter.account == account.accountId;
    // Cash follows the account filter alone; search, type and open-only do not change it.
    if (passesAccount) out.cash += account.cash;
    const bool holdingsMode = holdingsModeAccounts.count(account.accountId) > 0;
    for (const kernel::HoldingResult& h : account.holdings) {
      const auto found = assets.find(h.assetId);
      const db::AssetRecord* asset = found == assets.end() ? nullptr : found->second;
      // Collected before any filter applies, so choosing a type or an account does not shrink the
      // list of types on offer.
      if (asset) types.insert(asset->instrumentType);
      if (!passesAccount) continue;
      if (filter.onlyOpen && !h.quantity.isPositive()) continue;
      // A holding whose asset record is not loaded fails every type filter, as its type is
      // unknown.
      if (filter.type && (!asset || asset->instrumentType != *filter.type)) continue;
      if (!search.isEmpty() && !lower(h.symbol).contains(search) && !lower(h.name).contains(search)) continue;
      out.entries.push_back({&h, account.accountId, account.name, holdingsMode, asset});
    }
  }
  out.typeOptions.assign(types.begin(), types.end());

  // Missing amounts compare as zero: with gains of 50, none and -10, ascending order is -10, none,
  // 50.
  auto compare = [&](const HoldingEntry& a, const HoldingEntry& b) -> int {
    switch (filter.sort) {
      case HoldingsSort::marketValue:
        return orZero(a.holding->marketValue) < orZero(b.holding->marketValue)   ? -1
               : orZero(b.holding->marketValue) < orZero(a.holding->marketValue) ? 1
                                                                                 : 0;
      case HoldingsSort::unrealized:
        return orZero(a.holding->unrealizedGain) < orZero(b.holding->unrealizedGain)   ? -1
               : orZero(b.holding->unrealizedGain) < orZero(a.holding->unrealizedGain) ? 1
                                                                                       : 0;
      case HoldingsSort::dayChange:
        return orZero(a.holding->dayChange) < orZero(b.holding->dayChange)   ? -1
               : orZero(b.holding->dayChange) < orZero(a.holding->dayChange) ? 1
                                                                             : 0;
      case HoldingsSort::symbol:
        return lower(a.holding->symbol).compare(lower(b.holding->symbol));
    }
    return 0;
  };
  if (filter.sort == HoldingsSort::symbol) {
    // Lower-case once per entry, not once per comparison.
    std::vector<std::pair<QString, std::size_t>> keys;
    keys.reserve(out.entries.size());
    for (std::size_t i = 0; i < out.entries.size(); ++i) keys.emplace_back(lower(out.entries[i].holding->symbol), i);
    // Descending order swaps the test instead of reversing the result, so entries with equal
    // symbols keep the summary's order in both directions.
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
      const int c = a.first.compare(b.first);
      return filter.ascending ? c < 0 : c > 0;
    });
    std::vector<HoldingEntry> sorted;
    sorted.reserve(keys.size());
    // Each index occurs once in the keys, so no moved-from entry is read again.
    for (const auto& k : keys) sorted.push_back(std::move(out.entries[k.second]));
    out.entries = std::move(sorted);
  } else {
    std::stable_sort(out.entries.begin(), out.entries.end(), [&](const HoldingEntry& a, const HoldingEntry& b) {
      const int c = compare(a, b);
      return filter.ascending ? c < 0 : c > 0;
    });
  }
  return out;
}

// Adds up just the entries given, so the totals follow the filters; missing amounts add nothing.
HoldingsSummaryTotals summarizeHoldings(const std::vector<HoldingEntry>& entries, const Decimal& cash) {
  HoldingsSummaryTotals t;
  t.cash = cash;
  std::size_t weighted = 0;
  for (const HoldingEntry& e : entries) {
    t.marketValue += orZero(e.holding->marketValue);
    t.costBasis += e.holding->costBasis;
    t.unrealized += orZero(e.holding->unrealizedGain);
    t.dayChange += orZero(e.holding->dayChange);
    if (e.holding->weight) ++weighted;
  }
  // Coverage is the share of entries that have a weight, counted by entry and not by value: 2 of 3
  // gives 66.67, rounded to "67%".
  const long share = entries.empty() ? 0 : std::lround(100.0 * static_cast<double>(weighted) /
                                                        static_cast<double>(entries.size()));
  t.coverage = QString::number(share) + QLatin1Char('%');
  return t;
}

std::vector<HoldingsGroup> groupHoldings(const AppLocalizations& texts, const std::vector<HoldingEntry>& entries,
                                         HoldingsGrouping grouping) {
  const QString other = texts.instrumentsOther();
  // The map's key order gives the group order. Type keys are translated labels, so that order can
  // change with the language.
  std::map<QString, HoldingsGroup> groups;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const HoldingEntry& e = entries[i];
    QString key;
    switch (grouping) {
      case HoldingsGrouping::account:
        key = QString::fromStdString(e.accountName);
        break;
      case HoldingsGrouping::assetType:
        key = e.asset ? l10n::instrumentTypeLabel(texts, instrumentTypeFromStorage(e.asset->instrumentType)) : other;
        break;
      case HoldingsGrouping::sector:
        key = e.asset && !isBlank(e.asset->sector) ? QString::fromStdString(*e.asset->sector) : other;
        break;
      case HoldingsGrouping::country:
        key = e.asset && !isBlank(e.asset->country) ? QString::fromStdString(*e.asset->country) : other;
        break;
    }
    // The first entry of a key creates its group with zero sums. Indices are added in rising
    // order, which keeps the listing's sort inside each group.
    HoldingsGroup& g = groups[key];
    g.key = key;
    g.entries.push_back(i);
    g.marketValue += orZero(e.holding->marketValue);
    g.unrealized += orZero(e.holding->unrealizedGain);
  }
  std::vector<HoldingsGroup> out;
  out.reserve(groups.size());
  for (auto& [key, g] : groups) out.push_back(std::move(g));
  return out;
}

}  // namespace cindral::portfolio
