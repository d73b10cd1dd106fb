#pragma once
// The holdings list of the portfolio page as pure functions: which holdings
// pass the filters, in which order, the type options, the cash of the
// filtered accounts, the summary bar and the groups.

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/money/decimal.h"
#include "features/portfolio/presentation/holdings_view_providers.h"

namespace cindral {
class AppLocalizations;
}
namespace cindral::db {
struct AssetRecord;
}
namespace cindral::kernel {
struct HoldingResult;
struct PortfolioSummary;
}  // namespace cindral::kernel

namespace cindral::portfolio {

struct HoldingsFilter {
  std::string search;
  std::optional<std::string> type;
  std::optional<std::string> account;
  bool onlyOpen = true;
  HoldingsSort sort = HoldingsSort::marketValue;
  bool ascending = false;
};

struct HoldingEntry {
  const kernel::HoldingResult* holding = nullptr;
  std::string accountId;
  std::string accountName;
  bool holdingsMode = false;
  const db::AssetRecord* asset = nullptr;  // none when not loaded
};

struct HoldingsListing {
  std::vector<HoldingEntry> entries;     // sorted
  std::vector<std::string> typeOptions;  // every type held, text order
  Decimal cash;                          // of the accounts that pass the account filter
};

// Gives every priced holding of the account results its weight in the
// whole summary (market value over the summary's market value, 8 places),
// where the summary builder set it only on the portfolio's own list.
void fillAccountWeights(kernel::PortfolioSummary& summary);

using AssetIndex = std::unordered_map<std::string, const db::AssetRecord*>;

// Pointers into `summary` and `assets` stay valid while they do.
// `holdingsModeAccounts`: ids of accounts kept in holdings mode.
HoldingsListing listHoldings(const kernel::PortfolioSummary& summary, const AssetIndex& assets,
                             const std::unordered_set<std::string>& holdingsModeAccounts, const HoldingsFilter& filter);

struct HoldingsSummaryTotals {
  Decimal marketValue;
  Decimal costBasis;
  Decimal unrealized;
  Decimal dayChange;
  Decimal cash;
  QString coverage;  // "0%" with no entries
};
HoldingsSummaryTotals summarizeHoldings(const std::vector<HoldingEntry>& entries, const Decimal& cash);

struct HoldingsGroup {
  QString key;
  std::vector<std::size_t> entries;  // indices into the listing, in its order
  Decimal marketValue;
  Decimal unrealized;
};
// Groups in text order of their keys.
std::vector<HoldingsGroup> groupHoldings(const AppLocalizations& texts, const std::vector<HoldingEntry>& entries,
                                         HoldingsGrouping grouping);

}  // namespace cindral::portfolio
