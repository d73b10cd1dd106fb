/*
 * Turns a static table of invented gains and losses into a snapshot, then groups that snapshot
 * into the metrics a preview displays. The snapshot step stamps the base currency and a fixed date
 * on the rows; the metrics step applies the chosen grouping and thresholds and labels the result
 * with the display currency. No clock or provider is consulted here, and each call builds its own
 * snapshot.
 */
#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_preview_data.h"

namespace cindral::dashboard {

CumulativePnlSnapshot cumulativePnlPreviewSnapshot(const std::string& baseCurrency) {
  using K = CumulativePnlEventKind;
  struct Row {
    const char* account;
    const char* accountName;
    const char* asset;
    const char* symbol;
    const char* name;
    int amount;
    K kind;
    // Empty only for the BTC row, so the sample also covers an instrument with no volatility
    // figure.
    std::optional<double> volatility;
  };
  // Rows of one instrument can offset each other: AAPL has 2400 realized and -800 unrealized, a
  // net of 1600, while TSLA nets 300 - 1200 = -900. By account the rows sum to 3400, 7800 and
  // -2300, or 8900 overall.
  static const Row rows[] = {
      {"preview_brokerage", "Brokerage", "preview_aapl", "AAPL", "Apple", 2400, K::realized, 0.12},
      {"preview_brokerage", "Brokerage", "preview_aapl", "AAPL", "Apple", -800, K::unrealized, 0.12},
      {"preview_brokerage", "Brokerage", "preview_msft", "MSFT", "Microsoft", 1800, K::unrealized, 0.22},
      {"preview_growth", "Growth", "preview_tsla", "TSLA", "Tesla", 300, K::unrealized, 0.45},
      {"preview_growth", "Growth", "preview_tsla", "TSLA", "Tesla", -1200, K::realized, 0.45},
      {"preview_growth", "Growth", "preview_nvda", "NVDA", "NVIDIA", 6800, K::unrealized, 0.58},
      {"preview_growth", "Growth", "preview_btc", "BTC", "Bitcoin", 2400, K::unrealized, std::nullopt},
      {"preview_growth", "Growth", "preview_amzn", "AMZN", "Amazon", -500, K::unrealized, 0.18},
      {"preview_retirement", "Retirement", "preview_0700", "0700.HK", "Tencent Holdings", -3200, K::realized, 0.33},
      {"preview_retirement", "Retirement", "preview_bond", "BOND", "Bond ETF", 900, K::unrealized, 0.05},
  };
  CumulativePnlSnapshot s;
  s.displayCurrency = baseCurrency;
  s.asOf = QDate(2026, 12, 1);
  for (const Row& r : rows) {
    s.events.push_back(CumulativePnlEvent{r.account, r.accountName, r.asset, r.symbol, r.name, Decimal(r.amount), r.kind,
                                          r.volatility});
  }
  return s;
}

CumulativePnlMetrics cumulativePnlPreviewMetrics(const std::string& baseCurrency, const std::string& displayCurrency,
                                                 CumulativePnlGrouping grouping,
                                                 const HoldingRiskThresholds& thresholds) {
  CumulativePnlMetrics m;
  m.displayCurrency = displayCurrency.empty() ? baseCurrency : displayCurrency;
  m.groups = buildCumulativePnlGroups(grouping, cumulativePnlPreviewSnapshot(baseCurrency), thresholds);
  // Must match the distinct accounts in the table. A zero here, or a missing rate below, would
  // make cumulativePnlViewLayout show a message in place of the chart.
  m.accountCount = 3;
  m.missingFxRate = false;
  return m;
}

}  // namespace cindral::dashboard
