/*
 * Builds a hard-coded portfolio of five holdings. Items, targets and volatilities are tied
 * together by the holding id alone, so an id spelled differently in one of the three leaves that
 * holding without its targets or volatility in buildHoldingEntries.
 */
#include "features/dashboard/presentation/widgets/holdings/holdings_preview_fallback.h"

namespace cindral::dashboard {
namespace {

// Nothing is derived here: value, gain, ratio and price must already agree in the strings passed
// in.
HoldingDetailItem sampleItem(const char* id, const char* symbol, const char* name, const char* quantity,
                             const char* cost, const char* value, const char* pnl, const char* ratio,
                             const char* price) {
  return {id,
          symbol,
          name,
          Decimal::parse(quantity),
          Decimal::parse(cost),
          Decimal::parse(value),
          Decimal::parse(pnl),
          Decimal::parse(ratio),
          Decimal::parse(price)};
}

}  // namespace

HoldingsPreviewSample fallbackHoldingsPreviewSample() {
  using K = HoldingTargetKind;
  HoldingsPreviewSample s;
  // For AAPL, 25 × 500 = 12500, less the cost of 10000 leaves 2500, and 2500 / 10000 = 0.25. One
  // holding is flat and one at a loss, so each gain colour appears.
  s.items = {sampleItem("preview_btc", "BTC", "Bitcoin", "0.05", "5000", "6000", "1000", "0.2", "120000"),
             sampleItem("preview_0700", "0700.HK", "Tencent Holdings", "20", "7600", "7600", "0", "0", "380"),
             sampleItem("preview_msft", "MSFT", "Microsoft", "12", "11000", "9800", "-1200", "-0.10909091", "816.67"),
             sampleItem("preview_aapl", "AAPL", "Apple", "25", "10000", "12500", "2500", "0.25", "500"),
             sampleItem("preview_nvda", "NVDA", "NVIDIA", "8", "12000", "22000", "10000", "0.83333333", "2750")};
  auto d = [](const char* t) { return Decimal::parse(t); };
  s.targets["preview_btc"] = {{K::build, d("7000")}, {K::takeProfit, d("160000")}, {K::stopLoss, d("80000")}};
  // No take-profit here, and no stop-loss for preview_nvda, so charts also meet entries with a
  // target absent.
  s.targets["preview_0700"] = {{K::build, d("8000")}, {K::stopLoss, d("325")}};
  s.targets["preview_msft"] = {{K::build, d("10000")}, {K::takeProfit, d("1083.33")}, {K::stopLoss, d("791.67")}};
  s.targets["preview_aapl"] = {{K::build, d("11000")}, {K::takeProfit, d("600")}, {K::stopLoss, d("360")}};
  s.targets["preview_nvda"] = {{K::build, d("15000")}, {K::takeProfit, d("3500")}};
  // An entry of none has the same effect in buildHoldingEntries as no entry.
  s.volatilities = {{"preview_btc", std::nullopt},
                    {"preview_0700", 0.33},
                    {"preview_msft", 0.22},
                    {"preview_aapl", 0.12},
                    {"preview_nvda", 0.58}};
  return s;
}

}  // namespace cindral::dashboard
