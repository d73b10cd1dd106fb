#pragma once
// Props of the cumulative, daily calendar, statistics and data overview
// widgets, and the requests that key their providers. Reading never fails:
// a value of the wrong type falls back to its default field by field, and
// mergeInto keeps every key it does not own.

#include <nlohmann/json_fwd.hpp>

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/money/decimal.h"
#include "features/dashboard/domain/holding_risk.h"

namespace cindral::dashboard {

using AccountIdList = std::optional<std::vector<std::string>>;  // none for every account

// ------------------------------------------------------- cumulative P&L

enum class CumulativePnlGrouping { asset, account, risk };
std::string_view storageKey(CumulativePnlGrouping grouping) noexcept;
// Trimmed, case-sensitive; none when unmatched.
std::optional<CumulativePnlGrouping> tryParseCumulativePnlGrouping(const nlohmann::ordered_json& value);

struct CumulativePnlConfig {
  bool showTitle = true;
  CumulativePnlGrouping grouping = CumulativePnlGrouping::asset;
  HoldingRiskThresholds riskThresholds;
  std::optional<std::string> displayCurrency;
  bool includeHistoricalPnl = false;

  static CumulativePnlConfig fromProps(const nlohmann::ordered_json& props);
  nlohmann::ordered_json toProps() const;
  nlohmann::ordered_json mergeInto(const nlohmann::ordered_json& existing) const;
  std::size_t hash() const noexcept;
  friend bool operator==(const CumulativePnlConfig&, const CumulativePnlConfig&) = default;
};
nlohmann::ordered_json defaultCumulativePnlProps();

struct CumulativePnlRequest {
  AccountIdList accountIds;
  std::optional<std::string> displayCurrency;
  CumulativePnlGrouping grouping = CumulativePnlGrouping::asset;
  HoldingRiskThresholds riskThresholds;
  bool includeHistoricalPnl = false;
  std::size_t hash() const noexcept;
  friend bool operator==(const CumulativePnlRequest&, const CumulativePnlRequest&) = default;
};

// ---------------------------------------------------- daily calendar

struct DailyPnlCalendarConfig {
  bool showTitle = true;
  bool showAmount = true;  // at least one of amount and percent is on
  bool showPercent = false;
  std::optional<std::string> displayCurrency;

  static DailyPnlCalendarConfig fromProps(const nlohmann::ordered_json& props);
  nlohmann::ordered_json toProps() const;
  nlohmann::ordered_json mergeInto(const nlohmann::ordered_json& existing) const;
  std::size_t hash() const noexcept;
  friend bool operator==(const DailyPnlCalendarConfig&, const DailyPnlCalendarConfig&) = default;
};
nlohmann::ordered_json defaultDailyPnlCalendarProps();
nlohmann::ordered_json previewDailyPnlCalendarProps();

struct DailyPnlCalendarRequest {
  AccountIdList accountIds;
  std::optional<std::string> displayCurrency;
  std::size_t hash() const noexcept;
  friend bool operator==(const DailyPnlCalendarRequest&, const DailyPnlCalendarRequest&) = default;
};

// ------------------------------------------------------ P&L statistics

enum class PnlStatisticsPeriod { daily, monthly };
enum class PnlStatisticsRange { month1, month6, month12, year1, year3, year5 };
enum class PnlStatisticsLine { cumulative, period, benchmark };
inline constexpr std::array<PnlStatisticsLine, 3> kPnlStatisticsLines{
    PnlStatisticsLine::cumulative, PnlStatisticsLine::period, PnlStatisticsLine::benchmark};

std::string_view storageKey(PnlStatisticsPeriod period) noexcept;
std::string_view storageKey(PnlStatisticsRange range) noexcept;
std::string_view storageKey(PnlStatisticsLine line) noexcept;
std::optional<PnlStatisticsPeriod> tryParsePnlStatisticsPeriod(const nlohmann::ordered_json& value);
std::optional<PnlStatisticsRange> tryParsePnlStatisticsRange(const nlohmann::ordered_json& value);
bool rangeSupports(PnlStatisticsRange range, PnlStatisticsPeriod period) noexcept;
PnlStatisticsRange firstRangeOf(PnlStatisticsPeriod period) noexcept;
// The first instant of the window, in `zone` (the device's by default).
// Daily windows step back a fixed number of seconds from the as-of day's
// midnight, so across a clock change the start lands an hour off midnight;
// monthly windows start at the first of a month.
QDateTime rangeStartFor(PnlStatisticsRange range, QDate asOf, PnlStatisticsPeriod period,
                        const QTimeZone& zone = QTimeZone::systemTimeZone());

struct PnlLineOptions {
  bool enabled = false;
  bool amount = false;
  bool percent = false;

  static PnlLineOptions defaultsFor(PnlStatisticsLine line) noexcept;
  // A non-map gives the fallback; only booleans count; an enabled line
  // shows at least the amount.
  static PnlLineOptions fromJson(const nlohmann::ordered_json& value, const PnlLineOptions& fallback);
  nlohmann::ordered_json toJson() const;
  PnlLineOptions copyWith(std::optional<bool> enabled, std::optional<bool> amount = std::nullopt,
                          std::optional<bool> percent = std::nullopt) const;
  std::size_t hash() const noexcept;
  friend bool operator==(const PnlLineOptions&, const PnlLineOptions&) = default;
};

struct PnlStatisticsConfig {
  bool showTitle = true;
  PnlStatisticsPeriod period = PnlStatisticsPeriod::daily;
  PnlStatisticsRange range = PnlStatisticsRange::month1;
  // By line, in line order; every line present after reading.
  std::array<std::optional<PnlLineOptions>, 3> lines{PnlLineOptions::defaultsFor(PnlStatisticsLine::cumulative),
                                                     PnlLineOptions::defaultsFor(PnlStatisticsLine::period),
                                                     PnlLineOptions::defaultsFor(PnlStatisticsLine::benchmark)};
  std::optional<std::string> benchmarkAssetId;
  std::optional<std::string> displayCurrency;

  static PnlStatisticsConfig fromProps(const nlohmann::ordered_json& props);
  nlohmann::ordered_json toProps() const;
  nlohmann::ordered_json mergeInto(const nlohmann::ordered_json& existing) const;
  // All flags false for a line missing from the map.
  PnlLineOptions optionsFor(PnlStatisticsLine line) const;
  bool hasAmountLine() const;
  bool hasPercentLine() const;
  std::size_t hash() const noexcept;
  friend bool operator==(const PnlStatisticsConfig&, const PnlStatisticsConfig&) = default;
};
nlohmann::ordered_json defaultPnlStatisticsProps();
nlohmann::ordered_json previewPnlStatisticsProps();

struct PnlStatisticsRequest {
  AccountIdList accountIds;
  std::optional<std::string> displayCurrency;
  PnlStatisticsPeriod period = PnlStatisticsPeriod::daily;
  PnlStatisticsRange range = PnlStatisticsRange::month1;
  std::optional<std::string> benchmarkAssetId;
  std::size_t hash() const noexcept;
  friend bool operator==(const PnlStatisticsRequest&, const PnlStatisticsRequest&) = default;
};

// --------------------------------------------------------- data overview

enum class DataOverviewMetric {
  netWorth,
  totalAssets,
  totalLiabilities,
  cash,
  marketValue,
  netContributions,
  historicalPnl,
  unrealizedGain,
  holdingGainPct,
  realizedGain,
  realizedPlusUnrealized,
  income,
  totalGain,
  cumulativeTwr,
  contributedReturn,
  monthRealizedGain,
  monthIncome,
  monthPnl,
  monthTwr,
};
inline constexpr std::size_t kDataOverviewMetricCount = 19;
enum class DataOverviewDisplayMode { amount, percent };

std::string_view storageKey(DataOverviewMetric metric) noexcept;
std::string_view storageKey(DataOverviewDisplayMode mode) noexcept;
std::optional<DataOverviewMetric> tryParseDataOverviewMetric(const nlohmann::ordered_json& value);
std::optional<DataOverviewDisplayMode> tryParseDataOverviewDisplayMode(const nlohmann::ordered_json& value);
bool isSigned(DataOverviewMetric metric) noexcept;
// False exactly for the four percent-only metrics.
bool supportsAmount(DataOverviewMetric metric) noexcept;
bool isExperimental(DataOverviewMetric metric) noexcept;

struct DataOverviewMetricSelection {
  DataOverviewMetric metric = DataOverviewMetric::netWorth;
  DataOverviewDisplayMode display = DataOverviewDisplayMode::amount;

  // The metric decides the mode: percent-only metrics always show as
  // percent, every other as amount.
  static DataOverviewDisplayMode normalizeDisplay(DataOverviewMetric metric,
                                                  std::optional<DataOverviewDisplayMode> display) noexcept;
  // A map with "id" (or "metric") and "display", or a bare metric id.
  static std::optional<DataOverviewMetricSelection> tryParse(const nlohmann::ordered_json& value);
  nlohmann::ordered_json toJson() const;
  friend bool operator==(const DataOverviewMetricSelection&, const DataOverviewMetricSelection&) = default;
};

struct DataOverviewConfig {
  bool showTitle = true;
  // One or two distinct selections.
  std::vector<DataOverviewMetricSelection> selections{{DataOverviewMetric::netWorth, DataOverviewDisplayMode::amount},
                                                      {DataOverviewMetric::cash, DataOverviewDisplayMode::amount}};
  std::optional<std::string> displayCurrency;
  bool includeHistoricalPnl = false;

  // Also reads the older "metrics" and "percentMetrics" props.
  static DataOverviewConfig fromProps(const nlohmann::ordered_json& props);
  // Never writes the older keys.
  nlohmann::ordered_json toProps() const;
  friend bool operator==(const DataOverviewConfig&, const DataOverviewConfig&) = default;
};
nlohmann::ordered_json defaultDataOverviewProps();

struct DataOverviewRequest {
  AccountIdList accountIds;
  std::optional<std::string> displayCurrency;
  bool includeHistoricalPnl = false;
  std::size_t hash() const noexcept;
  friend bool operator==(const DataOverviewRequest&, const DataOverviewRequest&) = default;
};

// ----------------------------------------------------------- monthly flow

struct MonthlyFlowRequest {
  AccountIdList accountIds;
  Decimal limitAmount = Decimal(250000);
  std::optional<std::string> displayCurrency;
  std::size_t hash() const noexcept;
  friend bool operator==(const MonthlyFlowRequest&, const MonthlyFlowRequest&) = default;
};

}  // namespace cindral::dashboard

#define CINDRAL_DASHBOARD_REQUEST_HASH(T)                                       \
  template <>                                                                   \
  struct std::hash<cindral::dashboard::T> {                                     \
    std::size_t operator()(const cindral::dashboard::T& v) const noexcept {     \
      return v.hash();                                                          \
    }                                                                           \
  };
CINDRAL_DASHBOARD_REQUEST_HASH(CumulativePnlRequest)
CINDRAL_DASHBOARD_REQUEST_HASH(DailyPnlCalendarRequest)
CINDRAL_DASHBOARD_REQUEST_HASH(PnlStatisticsRequest)
CINDRAL_DASHBOARD_REQUEST_HASH(DataOverviewRequest)
CINDRAL_DASHBOARD_REQUEST_HASH(MonthlyFlowRequest)
#undef CINDRAL_DASHBOARD_REQUEST_HASH
