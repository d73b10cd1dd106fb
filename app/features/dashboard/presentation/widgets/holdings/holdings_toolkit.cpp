/*
 * Turns holdings into chart entries and supplies the texts, colours and geometry that the charts
 * draw them with. buildHoldingEntries joins items, targets and volatilities by id and settles each
 * entry's colour, which the legend repeats from the same sources. holdingsChartSlots sets the
 * column widths, and visibleEntryRange turns a scroll offset into the entries in view. The gesture
 * guard is the one stateful class: it remembers the press and the time until which taps are
 * ignored.
 */
#include "features/dashboard/presentation/widgets/holdings/holdings_toolkit.h"

#include <QColor>
#include <QStringList>

#include <algorithm>
#include <cmath>

#include "core/formatting/dashboard_formatter.h"
#include "core/formatting/number_format.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::dashboard {
namespace {

// Charts format many labels in one locale: keep its formatter (UI thread).
QString compactNumber(const QLocale& locale, const Decimal& value) {
  // The single cached formatter is rebuilt when the locale name changes, so alternating between
  // two locales would rebuild it on each call.
  static std::optional<DashboardFormatter> formatter;
  const QString name = locale.name();
  if (!formatter || formatter->localeName() != name) formatter.emplace(name);
  return formatter->compact(value);
}

// Exact when the quotient terminates, else cut at `scale`.
Decimal quotient(const Decimal& num, const Decimal& den, int scale) {
  // With scale 8, 1/4 gives exactly 0.25, while 2/3 does not terminate and gives 0.66666666.
  if (auto exact = Decimal::exactQuotient(num, den)) return *exact;
  return Decimal::divide(num, den, scale, DecimalRounding::TowardZero);
}

}  // namespace

std::optional<Decimal> HoldingChartEntry::target(HoldingTargetKind kind) const {
  auto it = targets.find(kind);
  if (it == targets.end()) return std::nullopt;
  return it->second;
}

HoldingsChartTheme HoldingsChartTheme::of(const AppThemeData& theme, QRgb accent) {
  HoldingsChartTheme t;
  t.brightness = theme.brightness;
  t.market = theme.market;
  // The accent comes from the caller, not from the theme.
  t.accent = accent;
  t.surface = theme.colors.surface;
  t.onSurface = theme.colors.onSurface;
  t.onSurfaceVariant = theme.derived.onSurfaceVariant;
  t.outline = theme.colors.outline;
  t.outlineVariant = theme.colors.outlineVariant;
  return t;
}

// Keeps the order and number of the items, so an index into the result is also an index into
// items. Targets or volatilities for ids not among the items are ignored.
std::vector<HoldingChartEntry> buildHoldingEntries(const HoldingsChartTheme& theme, HoldingsWidgetGrouping grouping,
                                                   const std::vector<HoldingDetailItem>& items,
                                                   const ResolvedHoldingTargets& targets,
                                                   const HoldingRiskThresholds& thresholds,
                                                   const HoldingVolatilities& volatilities) {
  std::vector<HoldingChartEntry> out;
  out.reserve(items.size());
  for (const auto& item : items) {
    HoldingChartEntry e;
    e.item = item;
    if (auto it = targets.find(item.id); it != targets.end()) e.targets = it->second;
    if (auto it = volatilities.find(item.id); it != volatilities.end()) e.volatility = it->second;
    // Runs for a missing volatility too, and is needed in both groupings because the tier is
    // stored in the entry.
    e.tier = thresholds.tierFor(e.volatility);
    if (grouping == HoldingsWidgetGrouping::risk) {
      e.color = holdingRiskColor(theme.brightness, e.tier);
    } else {
      // A holding without a known gain takes the neutral colour, the same as one with a gain of
      // zero.
      const int sign = item.unrealizedPnl ? item.unrealizedPnl->signum() : 0;
      e.color = sign > 0 ? theme.market.up : sign < 0 ? theme.market.down : theme.market.neutral;
    }
    out.push_back(std::move(e));
  }
  return out;
}

QRgb holdingRiskColor(Brightness brightness, HoldingRiskTier tier) {
  const bool dark = brightness == Brightness::dark;
  switch (tier) {
    case HoldingRiskTier::extreme: return dark ? 0xFFFF453A : 0xFFFF3B30;
    case HoldingRiskTier::high: return dark ? 0xFFFF9F0A : 0xFFFF9500;
    case HoldingRiskTier::medium: return dark ? 0xFF0A84FF : 0xFF007AFF;
    case HoldingRiskTier::low: return dark ? 0xFF30D158 : 0xFF34C759;
    case HoldingRiskTier::unknown: break;
  }
  // Reached by the unknown tier; the same grey in both brightnesses.
  return 0xFF8E8E93;
}

QString holdingRiskTierLabel(const AppLocalizations& texts, HoldingRiskTier tier) {
  switch (tier) {
    case HoldingRiskTier::extreme: return texts.dashboardHoldingsRiskExtreme();
    case HoldingRiskTier::high: return texts.dashboardHoldingsRiskHigh();
    case HoldingRiskTier::medium: return texts.dashboardHoldingsRiskMedium();
    case HoldingRiskTier::low: return texts.dashboardHoldingsRiskLow();
    case HoldingRiskTier::unknown: break;
  }
  return texts.dashboardHoldingsRiskUnknown();
}

QString holdingTargetKindLabel(const AppLocalizations& texts, HoldingTargetKind kind) {
  switch (kind) {
    case HoldingTargetKind::build: return texts.dashboardHoldingsTargetBuild();
    case HoldingTargetKind::takeProfit: return texts.dashboardHoldingsTargetTakeProfit();
    case HoldingTargetKind::stopLoss: break;
  }
  return texts.dashboardHoldingsTargetStopLoss();
}

QString holdingGroupingLabel(const AppLocalizations& texts, HoldingsWidgetGrouping grouping, bool shortForm) {
  if (grouping == HoldingsWidgetGrouping::risk) {
    return shortForm ? texts.taxonomyKindRisk() : texts.dashboardHoldingsGroupRisk();
  }
  return shortForm ? texts.dashboardHoldingsGroupPnlShort() : texts.dashboardHoldingsGroupPnl();
}

QString holdingViewModeLabel(const AppLocalizations& texts, HoldingsViewMode mode, bool shortForm) {
  if (mode == HoldingsViewMode::global) {
    return shortForm ? texts.dashboardHoldingsViewGlobalShort() : texts.dashboardHoldingsViewGlobal();
  }
  return shortForm ? texts.dashboardHoldingsViewDetailShort() : texts.dashboardHoldingsViewDetail();
}

// Must use the same colour sources as buildHoldingEntries, or the legend would no longer match the
// columns and bubbles.
std::vector<HoldingsLegendItem> holdingsGroupingLegend(const AppLocalizations& texts, const HoldingsChartTheme& theme,
                                                       HoldingsWidgetGrouping grouping) {
  std::vector<HoldingsLegendItem> out;
  if (grouping == HoldingsWidgetGrouping::risk) {
    for (HoldingRiskTier tier : kHoldingRiskLegendOrder) {
      out.push_back({holdingRiskColor(theme.brightness, tier), holdingRiskTierLabel(texts, tier)});
    }
  } else {
    out.push_back({theme.market.up, texts.dashboardHoldingsPnlProfit()});
    out.push_back({theme.market.down, texts.dashboardHoldingsPnlLoss()});
    out.push_back({theme.market.neutral, texts.dashboardHoldingsPnlFlat()});
  }
  return out;
}

QString formatCompactAmount(const QLocale& locale, const std::optional<Decimal>& value) {
  // Checked before the privacy mask, so a missing value still shows as missing when amounts are
  // hidden.
  if (!value) return kMissingValue.toString();
  if (privacyMaskEnabled()) return kPrivacyMask.toString();
  return compactNumber(locale, *value);
}

QString formatCompactSignedAmount(const QLocale& locale, const std::optional<Decimal>& value) {
  QString text = formatCompactAmount(locale, value);
  // The mask gets no plus sign, since that would reveal that the hidden amount is a gain.
  if (value && !privacyMaskEnabled() && value->isPositive()) text.prepend(QLatin1Char('+'));
  return text;
}

QString formatCompactPercent(const QLocale& locale, const std::optional<Decimal>& value) {
  if (!value) return kMissingValue.toString();
  const Decimal product = *value * Decimal(100);
  const Decimal shown = product.rounded(1);
  QString text = locale.toString(shown.toDouble(), 'f', 1);
  // The sign follows the unrounded product: 0.0004 becomes 0.04 and shows as "+0.0%".
  if (product.isPositive()) text.prepend(QLatin1Char('+'));
  return text + QLatin1Char('%');
}

QString formatCompactPercent(const QLocale& locale, std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return kMissingValue.toString();
  const double product = *value * 100;
  // Round at the decimal digits a fraction of 8 places carries, so 0.05
  // shows as 5.0 and not as 4.9999.
  const double shown = std::round(product * 10 + (product >= 0 ? 1e-9 : -1e-9)) / 10;
  // Replaces a negative zero, which -0.0004 would round to, so that no "-0.0%" appears.
  QString text = locale.toString(shown == 0 ? 0.0 : shown, 'f', 1);
  if (product > 0) text.prepend(QLatin1Char('+'));
  return text + QLatin1Char('%');
}

// Linearises the sRGB channels and weighs them into a relative luminance l between 0 and 1. Black
// is chosen once l exceeds about 0.337, the root of 0.15 less 0.05. For 0xFF007AFF l is about
// 0.21, so the text is white.
QRgb contrastColor(QRgb color) {
  auto channel = [](int c) {
    const double v = c / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  const double l = 0.2126 * channel(qRed(color)) + 0.7152 * channel(qGreen(color)) + 0.0722 * channel(qBlue(color));
  return (l + 0.05) * (l + 0.05) > 0.15 ? 0xFF000000 : 0xFFFFFFFF;
}

// Fills lines word by word and breaks only between words, so a long word may exceed 8 characters:
// "Tencent Holdings" becomes "Tencent" over "Holdings". A single long word is cut once after 8
// characters, "Microsoft" into "Microsof" and "t", and the rest is not cut again.
QString wrapAxisLabel(const QString& text) {
  constexpr int kMax = 8;
  const QString t = text.trimmed();
  if (t.size() <= kMax) return t;
  // Runs of white space split words (no regular expression: labels are
  // wrapped for every holding of a chart).
  QStringList words;
  qsizetype from = -1;
  // Runs one step past the end, which counts as a space, so that the last word is closed as well.
  for (qsizetype i = 0; i <= t.size(); ++i) {
    const bool space = i == t.size() || t.at(i).isSpace();
    if (space && from >= 0) {
      words.push_back(t.mid(from, i - from));
      from = -1;
    } else if (!space && from < 0) {
      from = i;
    }
  }
  if (words.size() >= 2) {
    QString out;
    int line = 0;
    for (const QString& w : words) {
      if (line > 0 && line + 1 + w.size() > kMax) {
        out += QLatin1Char('\n');
        line = 0;
      } else if (line > 0) {
        out += QLatin1Char(' ');
        ++line;
      }
      out += w;
      line += static_cast<int>(w.size());
    }
    // Without a break, long runs of spaces made the text exceed 8 while its words fit on one line;
    // the cut below then applies.
    if (out.contains(QLatin1Char('\n'))) return out;
  }
  return t.left(kMax) + QLatin1Char('\n') + t.mid(kMax);
}

// Entries partly in view count. With 10 entries, offset 100, extent 80 and viewport 200,
// floor(1.25) and ceil(3.75) give [1, 4).
std::pair<int, int> visibleEntryRange(int count, double offset, double extent, double viewport) {
  // Without a usable extent, NaN included, the whole range counts as in view; this also avoids the
  // division.
  if (count < 1 || !(extent > 0)) return {0, std::max(count, 0)};
  const int start = std::clamp(static_cast<int>(std::floor(offset / extent)), 0, count - 1);
  // Clamping keeps at least one entry in the range even when the offset lies before the start or
  // past the end.
  const int end = std::clamp(static_cast<int>(std::ceil((offset + viewport) / extent)), start + 1, count);
  return {start, end};
}

HoldingsChartSlots holdingsChartSlots(int count, double viewport, HoldingsViewMode mode) {
  HoldingsChartSlots s;
  s.viewport = std::max(viewport, 0.0);
  const int n = std::max(count, 0);
  if (n == 0 || s.viewport <= 0) {
    s.slot = 72;
  } else if (mode == HoldingsViewMode::global) {
    s.slot = s.viewport / n;
  } else {
    const int k = static_cast<int>(std::floor(s.viewport / 72));
    if (k <= 0) {
      s.slot = s.viewport;
    } else if (n > k) {
      // Shows k whole slots and 65% of the next: a viewport of 300 gives k = 4 and a slot of 300 /
      // 4.65, about 64.5.
      s.slot = s.viewport / (k + 0.65);
    } else {
      s.slot = 72;
    }
  }
  s.content = mode == HoldingsViewMode::global ? s.viewport : std::max(s.viewport, n * s.slot);
  // May exceed the slot when few entries are stretched over the viewport: 3 entries in 300 have a
  // slot of 72 but an extent of 100.
  s.extent = n > 0 ? s.content / n : 0;
  return s;
}

HoldingsChartGestureGuard::HoldingsChartGestureGuard(Clock clock)
    : clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

void HoldingsChartGestureGuard::onPointerDown(QPointF position) {
  down_ = position;
  moved_ = false;
  // A new press ends the suppression left by an earlier gesture, so a quick tap after a drag still
  // counts.
  until_.reset();
}

void HoldingsChartGestureGuard::onPointerMove(QPointF position) {
  if (!down_) return;
  // Measured in a straight line from the press, not along the path. Once passed, moved_ stays set
  // even if the pointer returns.
  if (std::hypot(position.x() - down_->x(), position.y() - down_->y()) > 18) {
    moved_ = true;
    suppress();
  }
}

void HoldingsChartGestureGuard::onPointerUp() {
  // Restarts the 300 ms at release, so a drag held still for longer before lifting still
  // suppresses its tap.
  if (moved_) suppress();
  down_.reset();
  moved_ = false;
}

void HoldingsChartGestureGuard::suppress() { until_ = clock_() + std::chrono::milliseconds(300); }

bool HoldingsChartGestureGuard::shouldSuppress() const { return until_ && clock_() < *until_; }

std::optional<double> holdingTargetPercent(const HoldingChartEntry& entry, HoldingTargetKind kind) {
  const auto target = entry.target(kind);
  if (!target) return std::nullopt;
  const auto cpu = costPerUnitFor(entry.item.costBasis, entry.item.quantity);
  // A zero or negative cost per unit gives no meaningful percentage, and zero could not be divided
  // by.
  if (!cpu || !cpu->isPositive()) return std::nullopt;
  // With a cost per unit of 400, a target of 360 gives 0.9 - 1 = -0.1 and one of 600 gives 0.5.
  return quotient(*target, *cpu, 8).toDouble() - 1;
}

}  // namespace cindral::dashboard
