/*
 * Supplies fixed sample holdings, targets and weights for previews. Small helpers parse decimal
 * literals and assemble records, and the public functions build on them. The holdings list and the
 * weight snapshot describe the same positions through shared "preview_" ids, so their figures have
 * to be changed together. The weight metrics are computed from the snapshot, while the target
 * weights are literals keyed by slice id.
 */
#include "features/dashboard/presentation/holdings_preview_data.h"

namespace cindral::dashboard {

namespace {

// Parsing text keeps figures such as 816.67 from passing through a binary double.
Decimal d(const char* text) { return Decimal::parse(text); }

// Nothing is derived here, so the literals must agree with each other. For AAPL, 25 × 500 gives
// the value 12500, less the cost 10000 leaves 2500, and 2500 / 10000 is the ratio 0.25.
HoldingDetailItem item(const char* id, const char* symbol, const char* name, const char* quantity, const char* cost,
                       const char* value, const char* pnl, const char* ratio, const char* price) {
  HoldingDetailItem i;
  i.id = id;
  i.symbol = symbol;
  i.name = name;
  i.quantity = d(quantity);
  i.costBasis = d(cost);
  i.marketValue = d(value);
  i.unrealizedPnl = d(pnl);
  i.unrealizedPnlRatio = d(ratio);
  i.price = d(price);
  return i;
}

HoldingsWeightHolding holding(const char* id, const char* symbol, const char* name, const char* value,
                              std::optional<double> volatility, const char* price) {
  return HoldingsWeightHolding{id, symbol, name, d(value), volatility, d(price)};
}

Decimal sum(const std::vector<HoldingsWeightHolding>& holdings) {
  Decimal total;
  for (const auto& h : holdings) total = total + h.marketValue;
  return total;
}

HoldingsWeightAccount account(const char* id, const char* name, const char* cash,
                              std::vector<HoldingsWeightHolding> holdings) {
  // Braced initializers run left to right, so the sum is taken before the vector is moved away.
  // Cash stays out of it: the Brokerage account gets 12500 + 9800 = 22300, with its 3000 held
  // separately.
  HoldingsWeightAccount a{id, name, sum(holdings), d(cash), std::move(holdings)};
  return a;
}

}  // namespace

HoldingsPreviewData holdingsPreviewData() {
  using K = HoldingTargetKind;
  HoldingsPreviewData data;
  data.items = {
      item("preview_btc", "BTC", "Bitcoin", "0.05", "5000", "6000", "1000", "0.2", "120000"),
      item("preview_0700", "0700.HK", "Tencent Holdings", "20", "7600", "7600", "0", "0", "380"),
      item("preview_msft", "MSFT", "Microsoft", "12", "11000", "9800", "-1200", "-0.10909091", "816.67"),
      item("preview_aapl", "AAPL", "Apple", "25", "10000", "12500", "2500", "0.25", "500"),
      item("preview_nvda", "NVDA", "NVIDIA", "8", "12000", "22000", "10000", "0.83333333", "2750"),
  };
  // Stop-loss and take-profit lie on either side of the sample price, as 360 and 600 do around 500
  // for AAPL. Some holdings lack one of the two, so previews also show incomplete target sets.
  data.targets = {
      {"preview_btc", {{K::build, d("7000")}, {K::takeProfit, d("160000")}, {K::stopLoss, d("80000")}}},
      {"preview_0700", {{K::build, d("8000")}, {K::stopLoss, d("325")}}},
      {"preview_msft", {{K::build, d("10000")}, {K::takeProfit, d("1083.33")}, {K::stopLoss, d("791.67")}}},
      {"preview_aapl", {{K::build, d("11000")}, {K::takeProfit, d("600")}, {K::stopLoss, d("360")}}},
      {"preview_nvda", {{K::build, d("15000")}, {K::takeProfit, d("3500")}}},
  };
  // Bitcoin has an entry without a value, which gives previews a holding of unknown volatility.
  data.volatilities = {{"preview_btc", std::nullopt},
                       {"preview_0700", 0.33},
                       {"preview_msft", 0.22},
                       {"preview_aapl", 0.12},
                       {"preview_nvda", 0.58}};
  return data;
}

std::map<std::string, Decimal> holdingsWeightPreviewTargets(HoldingsWeightGrouping grouping) {
  // Each grouping's fractions add up to 1; for accounts, 0.32 + 0.40 + 0.15 + 0.13. A changed row
  // needs another one to balance it. The risk rows have no cash entry.
  std::vector<std::pair<const char*, const char*>> rows;
  switch (grouping) {
    case HoldingsWeightGrouping::asset:
      rows = {{"asset:preview_nvda", "0.28"}, {"asset:preview_aapl", "0.21"}, {"asset:preview_msft", "0.151"},
              {"asset:preview_0700", "0.12"}, {"asset:preview_btc", "0.08"},  {"asset:preview_amzn", "0.05"},
              {"asset:preview_tsla", "0.07"}, {"cash", "0.039"}};
      break;
    case HoldingsWeightGrouping::account:
      rows = {{"account:preview_brokerage", "0.32"},
              {"account:preview_growth", "0.40"},
              {"account:preview_retirement", "0.15"},
              {"cash", "0.13"}};
      break;
    case HoldingsWeightGrouping::risk:
      rows = {{"risk:low", "0.25"},
              {"risk:medium", "0.20"},
              {"risk:high", "0.15"},
              {"risk:extreme", "0.30"},
              {"risk:unknown", "0.10"}};
      break;
  }
  // A grouping that matches no case leaves the rows empty and so returns an empty map.
  std::map<std::string, Decimal> out;
  for (const auto& [id, weight] : rows) out.emplace(id, d(weight));
  return out;
}

HoldingsWeightSnapshot holdingsWeightPreviewSnapshot(const std::string& baseCurrency) {
  HoldingsWeightSnapshot s;
  // The currency is just a label here, and the amounts are the same for every code.
  s.currency = baseCurrency;
  // The three accounts hold 64900 in positions and 9500 in cash, 74400 together. With cash
  // counted, NVDA weighs 22000 / 74400, about 0.296, against its target of 0.28, so previews show
  // a deviation.
  s.accounts.push_back(account("preview_brokerage", "Brokerage", "3000",
                               {holding("preview_aapl", "AAPL", "Apple", "12500", 0.12, "500"),
                                holding("preview_msft", "MSFT", "Microsoft", "9800", 0.22, "816.67")}));
  s.accounts.push_back(account("preview_growth", "Growth", "1500",
                               {holding("preview_nvda", "NVDA", "NVIDIA", "22000", 0.58, "2750"),
                                holding("preview_btc", "BTC", "Bitcoin", "6000", std::nullopt, "120000"),
                                holding("preview_amzn", "AMZN", "Amazon", "4000", 0.18, "200")}));
  s.accounts.push_back(account("preview_retirement", "Retirement", "5000",
                               {holding("preview_0700", "0700.HK", "Tencent Holdings", "7600", 0.33, "380"),
                                holding("preview_tsla", "TSLA", "Tesla", "3000", 0.45, "300")}));
  return s;
}

HoldingsWeightMetrics holdingsWeightPreviewMetrics(const std::string& baseCurrency, HoldingsWeightCashMode cashMode,
                                                   const std::string& displayCurrency,
                                                   HoldingsWeightGrouping grouping,
                                                   const HoldingRiskThresholds& thresholds) {
  HoldingsWeightMetrics m;
  m.displayCurrency = displayCurrency;
  m.slices = buildHoldingsWeightSlices(cashMode, grouping, holdingsWeightPreviewSnapshot(baseCurrency), thresholds);
  // Written by hand, so it must follow the number of accounts in the snapshot.
  m.accountCount = 3;
  // No amount is converted, so no exchange rate can be missing.
  m.fxMissing = false;
  return m;
}

}  // namespace cindral::dashboard
