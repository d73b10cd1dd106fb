#pragma once
// What the holdings widgets, their charts and the holding dialog share: the
// chart entry of a holding, risk-tier colours and labels, compact number
// texts that honour privacy mode, axis-label wrapping, the visible part of a
// horizontally scrolled chart and its column slots, and the guard that tells
// a tap from the end of a drag. Pure functions of the values given.

#include <QLocale>
#include <QPointF>
#include <QRgb>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/theme/app_theme.h"
#include "core/money/decimal.h"
#include "features/dashboard/domain/holding_risk.h"
#include "features/dashboard/domain/holding_targets.h"
#include "features/dashboard/domain/holdings_config.h"
#include "features/dashboard/domain/holdings_metrics.h"
#include "features/dashboard/domain/threshold_text.h"

namespace cindral {
class AppLocalizations;
}

namespace cindral::dashboard {

using HoldingTargetMap = std::map<HoldingTargetKind, Decimal>;
// Holding id to its volatility (a fraction), or none.
using HoldingVolatilities = std::unordered_map<std::string, std::optional<double>>;

struct HoldingChartEntry {
  HoldingDetailItem item;
  HoldingTargetMap targets;  // display currency: build an amount, the others prices
  std::optional<double> volatility;
  HoldingRiskTier tier = HoldingRiskTier::unknown;
  QRgb color = 0;
  std::optional<Decimal> target(HoldingTargetKind kind) const;
  friend bool operator==(const HoldingChartEntry&, const HoldingChartEntry&) = default;
};

// The theme values the entries and charts take their colours from.
struct HoldingsChartTheme {
  Brightness brightness = Brightness::light;
  MarketColors market{0xFF34C759, 0xFFFF3B30, 0xFF8E8E93};
  QRgb accent = 0xFF007AFF;
  QRgb surface = 0xFFFFFFFF;
  QRgb onSurface = 0xFF000000;
  QRgb onSurfaceVariant = 0xFF6C6C70;
  QRgb outline = 0xFF8E8E93;
  QRgb outlineVariant = 0xFFC6C6C8;
  static HoldingsChartTheme of(const AppThemeData& theme, QRgb accent);
};

std::vector<HoldingChartEntry> buildHoldingEntries(const HoldingsChartTheme& theme, HoldingsWidgetGrouping grouping,
                                                   const std::vector<HoldingDetailItem>& items,
                                                   const ResolvedHoldingTargets& targets,
                                                   const HoldingRiskThresholds& thresholds,
                                                   const HoldingVolatilities& volatilities);

QRgb holdingRiskColor(Brightness brightness, HoldingRiskTier tier);
// Written out because the tier enumeration runs the other way (low first):
// legends list the most volatile tier first.
inline constexpr HoldingRiskTier kHoldingRiskLegendOrder[] = {HoldingRiskTier::extreme, HoldingRiskTier::high,
                                                              HoldingRiskTier::medium, HoldingRiskTier::low,
                                                              HoldingRiskTier::unknown};

QString holdingRiskTierLabel(const AppLocalizations& texts, HoldingRiskTier tier);
QString holdingTargetKindLabel(const AppLocalizations& texts, HoldingTargetKind kind);
QString holdingGroupingLabel(const AppLocalizations& texts, HoldingsWidgetGrouping grouping, bool shortForm = false);
QString holdingViewModeLabel(const AppLocalizations& texts, HoldingsViewMode mode, bool shortForm = false);

struct HoldingsLegendItem {
  QRgb color = 0;
  QString label;
  friend bool operator==(const HoldingsLegendItem&, const HoldingsLegendItem&) = default;
};
std::vector<HoldingsLegendItem> holdingsGroupingLegend(const AppLocalizations& texts, const HoldingsChartTheme& theme,
                                                       HoldingsWidgetGrouping grouping);

// "—" for none (privacy or not); "••••" in privacy mode; else the
// locale's short compact number ("1.5K", "2.2万", DashboardFormatter).
QString formatCompactAmount(const QLocale& locale, const std::optional<Decimal>& value);
// As formatCompactAmount with "+" before values above zero.
QString formatCompactSignedAmount(const QLocale& locale, const std::optional<Decimal>& value);
// A fraction as a signed percent with one fraction digit ("+12.3%",
// "-5.0%", "0.0%"); never masked.
QString formatCompactPercent(const QLocale& locale, const std::optional<Decimal>& value);
QString formatCompactPercent(const QLocale& locale, std::optional<double> value);

// White or black, whichever reads on the colour.
QRgb contrastColor(QRgb color);

// Lines of about 8 characters for a category axis.
QString wrapAxisLabel(const QString& text);

// [start, end) of the entries in view of a horizontally scrolled chart.
std::pair<int, int> visibleEntryRange(int count, double offset, double extent, double viewport);

// Column slots of a holdings chart in a viewport: in the detail view
// slots of 72 with a cut last one that invites scrolling.
struct HoldingsChartSlots {
  double viewport = 0;
  double slot = 0;
  double content = 0;
  double extent = 0;  // content / count
};
HoldingsChartSlots holdingsChartSlots(int count, double viewport, HoldingsViewMode mode);

// Ignores the tap that ends a drag or scroll: a pointer that moved more
// than 18 pixels, and every scroll, suppress taps for 300 ms.
class HoldingsChartGestureGuard {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit HoldingsChartGestureGuard(Clock clock = {});

  void onPointerDown(QPointF position);
  void onPointerMove(QPointF position);
  void onPointerUp();
  void onPointerCancel() { onPointerUp(); }
  void suppress();
  bool shouldSuppress() const;

 private:
  Clock clock_;
  std::optional<QPointF> down_;
  bool moved_ = false;
  std::optional<std::chrono::steady_clock::time_point> until_;
};

// The target as a fraction off the cost per unit (a stop-loss below cost is
// negative); none without target or cost per unit.
std::optional<double> holdingTargetPercent(const HoldingChartEntry& entry, HoldingTargetKind kind);

}  // namespace cindral::dashboard
