/*
 * Turns a statistics configuration and its computed data into what the widget and its editor show:
 * labels, colours, legend entries, a screen reader text and messages. The functions are free and
 * keep no state; translations, theme and formatter are passed in. Series are picked by line
 * through one accessor, and a line counts as present only when an enabled mode, amount or percent,
 * has a value in at least one point. The legend and the messages both follow that rule, so they
 * agree on what there is to draw. Sample data for the preview is generated here too.
 */
#include "features/dashboard/presentation/widgets/pnl_statistics/pnl_statistics_ui.h"

#include <QColor>
#include <QStringList>

#include <cmath>

#include "core/formatting/dashboard_formatter.h"
#include "core/formatting/number_format.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::dashboard {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A missing name and a blank one both give none, so callers have a single test before falling back
// to the plain label.
std::optional<QString> trimmedName(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  QString n = qs(*name).trimmed();
  if (n.isEmpty()) return std::nullopt;
  return n;
}

bool anyAmount(const std::vector<PnlStatisticsPoint>& points) {
  for (const auto& p : points)
    if (p.amount) return true;
  return false;
}

bool anyPercent(const std::vector<PnlStatisticsPoint>& points) {
  for (const auto& p : points)
    if (p.percent) return true;
  return false;
}

// Shifts the decimal point, rounds halves away from zero and stores the integer with its scale:
// 0.0102 at scale 6 becomes 10200. The shifted value must fit in a long long.
Decimal rounded(double v, int scale) {
  return Decimal::fromScaled(static_cast<__int128>(std::llround(v * std::pow(10.0, scale))), scale);
}

}  // namespace

QString pnlLineLabel(const AppLocalizations& t, PnlStatisticsLine line, PnlStatisticsPeriod period) {
  switch (line) {
    case PnlStatisticsLine::cumulative: return t.dashboardPnlStatisticsLineCumulative();
    case PnlStatisticsLine::period:
      return period == PnlStatisticsPeriod::daily ? t.dashboardPnlStatisticsLineDaily()
                                                  : t.dashboardPnlStatisticsLineMonthly();
    case PnlStatisticsLine::benchmark: return t.dashboardPnlStatisticsBenchmark();
  }
  // The switch has no default, so a compiler that checks enum switches can report a newly added
  // line; this covers values outside the enum.
  return {};
}

QString pnlPercentLineLabel(const AppLocalizations& t, PnlStatisticsLine line, PnlStatisticsPeriod period) {
  switch (line) {
    case PnlStatisticsLine::cumulative: return t.dashboardPnlStatisticsLineCumulativeTwr();
    case PnlStatisticsLine::period:
      return period == PnlStatisticsPeriod::daily ? t.dashboardPnlStatisticsLineDailyTwr()
                                                  : t.dashboardPnlStatisticsLineMonthlyTwr();
    // The benchmark has no separate percent wording and shares its amount label.
    case PnlStatisticsLine::benchmark: return pnlLineLabel(t, line, period);
  }
  return {};
}

QString pnlSeriesLabel(const AppLocalizations& t, const std::optional<std::string>& benchmarkName,
                       PnlStatisticsLine line, bool percent, PnlStatisticsPeriod period) {
  if (line == PnlStatisticsLine::benchmark) {
    // A named benchmark returns here before the mode is looked at, so its amount and percent
    // series carry the same label.
    if (auto name = trimmedName(benchmarkName)) return t.dashboardPnlStatisticsBenchmark() + u' ' + *name;
  }
  return percent ? pnlPercentLineLabel(t, line, period) : pnlLineLabel(t, line, period);
}

QRgb pnlLineColor(const PnlStatisticsTheme& theme, PnlStatisticsLine line, QRgb accent) {
  switch (line) {
    case PnlStatisticsLine::benchmark: return accent;
    // A tertiary colour of 0 means the theme sets none, and the secondary colour stands in.
    case PnlStatisticsLine::period: return theme.tertiary ? theme.tertiary : theme.secondary;
    case PnlStatisticsLine::cumulative: return theme.secondary;
  }
  return accent;
}

QRgb pnlSoftLineColor(QRgb color, bool dark) {
  QColor c = QColor::fromRgba(color);
  // Scales the alpha the colour already has rather than replacing it: on a light theme opaque
  // becomes 0.5 and 0.5 becomes 0.25.
  c.setAlphaF(static_cast<float>(c.alphaF() * (dark ? 0.72 : 0.5)));
  return c.rgba();
}

QString pnlPeriodLabel(const AppLocalizations& t, PnlStatisticsPeriod period) {
  return period == PnlStatisticsPeriod::daily ? t.dashboardPnlStatisticsPeriodDaily()
                                              : t.dashboardPnlStatisticsPeriodMonthly();
}

QString pnlRangeLabel(const AppLocalizations& t, PnlStatisticsRange range) {
  switch (range) {
    case PnlStatisticsRange::month1: return t.dashboardPnlStatisticsRangeMonth1();
    case PnlStatisticsRange::month6: return t.dashboardPnlStatisticsRangeMonth6();
    case PnlStatisticsRange::month12: return t.dashboardPnlStatisticsRangeMonth12();
    case PnlStatisticsRange::year1: return t.dashboardPnlStatisticsRangeYear1();
    case PnlStatisticsRange::year3: return t.dashboardPnlStatisticsRangeYear3();
    case PnlStatisticsRange::year5: return t.dashboardPnlStatisticsRangeYear5();
  }
  return {};
}

QString pnlLineSummary(const AppLocalizations& t, const std::array<std::optional<PnlLineOptions>, 3>& lines,
                       PnlStatisticsPeriod period) {
  QStringList entries;
  // The benchmark is left out because the editor has a summary of its own for it.
  for (PnlStatisticsLine line : {PnlStatisticsLine::cumulative, PnlStatisticsLine::period}) {
    // The enum's numeric value is the array index, so the order of the lines must match the array.
    // An absent entry becomes a default-constructed PnlLineOptions, not the line's defaultsFor
    // value.
    const PnlLineOptions o = lines[static_cast<std::size_t>(line)].value_or(PnlLineOptions{});
    if (!o.enabled || (!o.amount && !o.percent)) continue;
    QStringList modes;
    if (o.amount) modes << t.dashboardPnlStatisticsModeAmount();
    if (o.percent) modes << QStringLiteral("TWR");
    entries << pnlLineLabel(t, line, period) + QStringLiteral("（") + modes.join(u"·") + QStringLiteral("）");
  }
  return entries.isEmpty() ? t.dashboardPnlStatisticsNoLinesSelected() : entries.join(QStringLiteral("  "));
}

QString pnlLineSummary(const AppLocalizations& t, const PnlStatisticsConfig& config) {
  return pnlLineSummary(t, config.lines, config.period);
}

bool pnlShowsIncompletePoint(const PnlStatisticsConfig& config, const PnlStatisticsData& data) {
  for (PnlStatisticsLine line : {PnlStatisticsLine::cumulative, PnlStatisticsLine::period}) {
    const PnlLineOptions o = config.optionsFor(line);
    if (!o.enabled) continue;
    for (const PnlStatisticsPoint& p : pnlSeriesOf(data, line)) {
      // An incomplete point counts only if a mode that is switched on has a value there. One with
      // just a percent is ignored while the line shows amounts alone.
      if (p.incomplete && ((o.amount && p.amount) || (o.percent && p.percent))) return true;
    }
  }
  return false;
}

QString pnlSemanticsLabel(const DashboardFormatter& f, const AppLocalizations& t, const PnlStatisticsConfig& config,
                          const PnlStatisticsData& data, PnlStatisticsRange range) {
  QStringList parts;
  parts << t.dashboardPnlStatisticsWidgetTitle() + QStringLiteral(" · ") + qs(data.displayCurrency);
  parts << pnlPeriodLabel(t, config.period);
  parts << pnlRangeLabel(t, range);
  if (!data.cumulative.empty()) {
    const PnlStatisticsPoint& last = data.cumulative.back();
    QString text = pnlLineLabel(t, PnlStatisticsLine::cumulative, config.period);
    if (last.amount) text += u' ' + pnlCompactAmount(f, *last.amount);
    parts << text;
    // The percent is stored as a fraction, so 0.0123 is passed on as 1.23.
    if (last.percent) parts << pnlAxisPercent(f, last.percent->toDouble() * 100);
  }
  if (data.benchmarkName) parts << t.dashboardPnlStatisticsBenchmark() + u' ' + qs(*data.benchmarkName);
  // The chart draws these points hollow; a screen reader hears it once.
  if (pnlShowsIncompletePoint(config, data)) parts << t.dashboardDailyPnlIncompleteDay();
  return parts.join(QStringLiteral(", "));
}

QString pnlAxisPercent(const DashboardFormatter& f, double percent) {
  // Returns before the sign is added, so privacy mode doesn't reveal whether the value is a gain
  // or a loss.
  if (f.privacy()) return kPrivacyMask.toString();
  // The choice is made on the unrounded value: 9.96 still gets one decimal, 12.4 gets none.
  const int digits = std::abs(percent) < 10 ? 1 : 0;
  QString text = f.decimal(percent, digits, digits) + u'%';
  return percent > 0 ? u'+' + text : text;
}

QString pnlCompactAmount(const DashboardFormatter& f, const Decimal& amount) {
  return f.maskedCompact(amount, true);
}

bool pnlBenchmarkNameFitsInline(const QString& name, const QString& label) {
  // Compares code points, not UTF-16 units, so a character stored as a surrogate pair counts once.
  // Equal lengths fit. This measures characters, not drawn width.
  return name.trimmed().toUcs4().size() <= label.trimmed().toUcs4().size();
}

// Returns a reference into data, so data must outlive its use; don't pass a temporary and keep the
// result.
const std::vector<PnlStatisticsPoint>& pnlSeriesOf(const PnlStatisticsData& data, PnlStatisticsLine line) {
  switch (line) {
    case PnlStatisticsLine::cumulative: return data.cumulative;
    case PnlStatisticsLine::period: return data.period;
    case PnlStatisticsLine::benchmark: break;
  }
  return data.benchmark;
}

bool pnlLineHasData(const PnlStatisticsConfig& config, const PnlStatisticsData& data, PnlStatisticsLine line) {
  const PnlLineOptions o = config.optionsFor(line);
  if (!o.enabled) return false;
  const auto& points = pnlSeriesOf(data, line);
  return (o.amount && anyAmount(points)) || (o.percent && anyPercent(points));
}

// Gives up to two entries per line, amount before percent, and skips modes that are off or have no
// values. A line with neither adds nothing.
std::vector<PnlLegendItem> buildPnlLegendItems(const AppLocalizations& t, const PnlStatisticsTheme& theme, QRgb accent,
                                               const PnlStatisticsConfig& config, const PnlStatisticsData& data,
                                               DashboardWidgetSize size) {
  std::vector<PnlLegendItem> items;
  for (PnlStatisticsLine line : kPnlStatisticsLines) {
    const PnlLineOptions o = config.optionsFor(line);
    if (!o.enabled) continue;
    const auto& points = pnlSeriesOf(data, line);
    const bool wantAmount = o.amount && anyAmount(points);
    const bool wantPercent = o.percent && anyPercent(points);
    if (!wantAmount && !wantPercent) continue;
    const bool both = wantAmount && wantPercent;
    const QRgb color = pnlLineColor(theme, line, accent);
    if (wantAmount) {
      QString label = pnlLineLabel(t, line, config.period);
      if (line == PnlStatisticsLine::benchmark) {
        if (auto name = trimmedName(data.benchmarkName))
          label = size == DashboardWidgetSize::large ? *name : label + u' ' + *name;
      }
      items.push_back({line, color, label, false, false});
    }
    if (wantPercent) {
      // The softer colour is used only when the line's amount entry is listed too, to tell the two
      // apart; a percent entry on its own keeps the full colour.
      items.push_back({line, both ? pnlSoftLineColor(color, theme.dark) : color,
                       pnlPercentLineLabel(t, line, config.period), true, both});
    }
  }
  return items;
}

// Builds the same sample for the same arguments, with no clock or random source, so the preview
// doesn't change between refreshes.
PnlStatisticsData previewPnlStatisticsData(const PnlStatisticsConfig& config, const std::string& baseCurrency,
                                           PnlStatisticsRange range) {
  PnlStatisticsData d;
  d.displayCurrency = config.displayCurrency.value_or(baseCurrency);
  d.accountCount = 2;
  d.availableAccountCount = 2;
  d.benchmarkName = "S&P 500";
  const bool daily = config.period == PnlStatisticsPeriod::daily;
  int count = 0;
  if (daily) {
    // Ranges not named for the chosen period fall back to the shortest series, 30 days here and 12
    // months below.
    count = range == PnlStatisticsRange::month6 ? 183 : range == PnlStatisticsRange::month12 ? 365 : 30;
  } else {
    count = range == PnlStatisticsRange::year3 ? 36 : range == PnlStatisticsRange::year5 ? 60 : 12;
  }
  const QDate start(2026, 1, 1);
  d.cumulative.reserve(count);
  d.period.reserve(count);
  d.benchmark.reserve(count);
  auto point = [](QDate date, double amount) {
    const Decimal a = rounded(amount, 2);
    // The percent is derived from the amount against a notional 100000, so 1020 gives 0.0102,
    // which is 1.02 %.
    return PnlStatisticsPoint{date, a, rounded(amount / 100000.0, 6)};
  };
  for (int i = 0; i < count; ++i) {
    QDate date;
    double a = 0;
    double b = 0;
    if (daily) {
      date = start.addDays(i);
      // A rising trend with a five-step ripple: day 0 gives 1200 - 180 = 1020, day 4 gives 1600,
      // day 5 drops to 1295. The period value cycles through -40, 90, 220 and 350, so the preview
      // also shows losses.
      a = 1200 + 55.0 * i + ((i % 5) - 2) * 90.0;
      b = ((i % 4) - 1) * 130.0 + 90;
    } else {
      const QDate first = start.addMonths(i);
      // Monthly points sit on the last day of the month. Stepping from the first avoids clamped
      // dates: i = 1 gives 1 February, then 28 February 2026.
      date = QDate(first.year(), first.month(), first.daysInMonth());
      a = 4200 + 680.0 * i + ((i % 5) - 2) * 260.0;
      b = ((i % 4) - 1) * 420.0 + 520;
    }
    // The benchmark follows the cumulative value at 72 % plus a three-step ripple; day 0 gives
    // 734.4, day 1 gives 838.8 + 140 = 978.8.
    const double c = 0.72 * a + 140.0 * (i % 3);
    d.cumulative.push_back(point(date, a));
    d.period.push_back(point(date, b));
    d.benchmark.push_back(point(date, c));
  }
  return d;
}

PnlStatisticsMessages pnlStatisticsMessages(const AppLocalizations& t, const PnlStatisticsConfig& config,
                                            const PnlStatisticsData& data) {
  PnlStatisticsMessages m;
  const bool benchmarkMissing = config.optionsFor(PnlStatisticsLine::benchmark).enabled && data.benchmarkMissing;
  // A missing exchange rate matters only while an amount line is on.
  const bool fx = config.hasAmountLine() && data.missingFxRate;
  const QString fxText = t.dashboardPnlStatisticsFxMissing(qs(data.displayCurrency));
  bool anyData = false;
  for (PnlStatisticsLine line : kPnlStatisticsLines) anyData = anyData || pnlLineHasData(config, data, line);
  // Checked first, so having no accounts outranks the other messages. The available count tells an
  // empty selection from having no accounts at all.
  if (data.accountCount == 0) {
    m.body = data.availableAccountCount > 0 ? t.dashboardDataOverviewNoAccountsSelected()
                                            : t.dashboardMonthlyFlowNoAccounts();
  } else if (anyData) {
    // the chart
  } else if (fx && !config.hasPercentLine()) {
    m.body = fxText;
  } else if (benchmarkMissing) {
    m.body = t.dashboardPnlStatisticsBenchmarkMissing();
  } else {
    m.body = t.dashboardPnlStatisticsEmpty();
  }
  if (!m.body.isEmpty()) m.bodyIcon = benchmarkMissing ? QStringLiteral("query_stats") : QStringLiteral("show_chart");
  QStringList notes;
  // Notes are collected whatever the body says, so both problems can appear, joined by a dot.
  if (fx) notes << fxText;
  if (benchmarkMissing) notes << t.dashboardPnlStatisticsBenchmarkMissing();
  m.note = notes.join(QStringLiteral(" · "));
  return m;
}

}  // namespace cindral::dashboard
