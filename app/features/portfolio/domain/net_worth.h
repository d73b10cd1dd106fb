#pragma once
// Net worth at the as-of day (assets and liabilities, one line per
// account) and its history over the portfolio's valuation days, both with
// the alternative assets that the daily valuations leave out.
//
// An account whose value is below 0 counts as a liability of its
// magnitude, a credit card like any other: a card in credit is an asset.
// The history values each day's alternative holdings from that day's
// snapshot, not from today's positions.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "features/portfolio/domain/kernel/kernel_result.h"

namespace cindral::kernel {

struct NetWorthLine {
  std::string name;
  Decimal value;  // last valuation's total value plus alternative assets
  bool isLiability = false;
};

struct NetWorthBreakdown {
  Decimal assets;
  Decimal liabilities;  // not negative
  std::vector<NetWorthLine> lines;  // largest absolute value first
  // An account's last valuation is not complete (a holding without a price,
  // a missing rate): the figures are short of the whole.
  bool incomplete = false;

  Decimal netWorth() const { return assets - liabilities; }
};

struct NetWorthHistoryPoint {
  KernelDate date;
  Decimal portfolioValue;  // gross, before liabilities
  Decimal alternativeValue;
  Decimal liabilities;
  Decimal netContribution;
  // The portfolio's valuation of the day: a holding without a price or a
  // missing rate leaves the figures short.
  ValueStatus valueStatus = ValueStatus::complete;

  Decimal totalAssets() const { return portfolioValue + alternativeValue; }
  Decimal netWorth() const { return totalAssets() - liabilities; }
};

struct NetWorthHistory {
  std::string baseCurrency;
  std::vector<NetWorthHistoryPoint> points;  // in the portfolio series' order
};

NetWorthBreakdown buildNetWorth(const KernelResult& result,
                                const std::optional<std::vector<std::string>>& accountIds = std::nullopt);
NetWorthHistory buildNetWorthHistory(const KernelResult& result, std::optional<KernelDate> firstDay = std::nullopt,
                                     std::optional<KernelDate> lastDay = std::nullopt);

// An account's alternative assets on a day from its final positions: in
// the account's currency and in base currency.
std::pair<Decimal, Decimal> alternativeValues(const std::string& accountId, KernelDate day,
                                              const KernelResult& result);

}  // namespace cindral::kernel
