/*
 * Prepares what the dashboard overview page shows, as ready-formatted text and variant maps. Data
 * is pushed in through the setters, which rebuild their part of the state and emit changed(). User
 * actions go the other way, through optional service callbacks, and the selections they cause come
 * back through the setters. Account and holding indexes link the displayed lists to ids kept
 * beside them, so each pair must be built in the same order. Refreshing awaits two services in
 * turn and checks after each wait that the view model still exists.
 */
#include "features/dashboard/presentation/overview/dashboard_overview_page.h"

#include <QLocale>
#include <QPointer>

#include <algorithm>

#include "core/formatting/number_format.h"
#include "features/portfolio/domain/allocation.h"
#include "features/portfolio/domain/net_worth.h"
#include "features/portfolio/domain/portfolio_summary.h"
#include "features/portfolio/presentation/widgets/holding_tile.h"
#include "features/portfolio/presentation/widgets/net_worth_chart.h"
#include "features/portfolio/presentation/widgets/portfolio_summary_card.h"
#include "features/quotes/application/quote_sync_controller.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/labels/enum_labels.h"

namespace cindral::dashboard {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

QString toneOf(const Decimal& v) {
  if (v.isZero()) return QStringLiteral("neutral");
  return v.isPositive() ? QStringLiteral("up") : QStringLiteral("down");
}

QCoro::Task<void> runRefresh(QPointer<DashboardOverviewViewModel> vm) {
  if (vm) co_await vm->refreshTask();
}

}  // namespace

// Compares just the first and last points: 1000 growing to 1100 gives 1.1 - 1 = 0.1. Fewer than
// two points give no result.
std::optional<Decimal> overviewPeriodReturn(const kernel::NetWorthHistory& history) {
  if (history.points.size() < 2) return std::nullopt;
  const Decimal first = history.points.front().netWorth();
  // A zero start would divide by zero, and a negative one gives a ratio with no useful meaning.
  if (!first.isPositive()) return std::nullopt;
  return Decimal::divide(history.points.back().netWorth(), first, 8) - Decimal(1);
}

QString formatOverviewPercent(const std::optional<Decimal>& ratio) {
  if (!ratio) return kMissingValue.toString();
  // Rounding comes before the sign test, so a ratio of 0.00001 becomes 0.00 and gets no plus sign.
  const Decimal percent = (*ratio * Decimal(100)).rounded(2);
  QString text = QLocale().toString(percent.toDouble(), 'f', 2) + QLatin1Char('%');
  if (percent.isPositive()) text.prepend(QLatin1Char('+'));
  return text;
}

QVariantMap overviewSyncBanner(const std::optional<quotes::QuoteSyncProgress>& progress) {
  using quotes::SyncPhase;
  if (!progress || (progress->phase != SyncPhase::probing && progress->phase != SyncPhase::syncing))
    return {{"visible", false}};
  // Three of twelve gives 0.25, and the clamp holds the value at 1 if completed exceeds total.
  // With no total yet, -1 marks the share as unknown.
  const double value =
      progress->total > 0 ? std::clamp(static_cast<double>(progress->completed) / progress->total, 0.0, 1.0) : -1.0;
  QStringList parts;
  // Symbol and provider are left out when absent or empty, so the status may be just a count such
  // as "3/12".
  if (progress->currentSymbol && !progress->currentSymbol->isEmpty()) parts.append(*progress->currentSymbol);
  if (progress->currentProvider && !progress->currentProvider->isEmpty()) parts.append(*progress->currentProvider);
  parts.append(QStringLiteral("%1/%2").arg(progress->completed).arg(progress->total));
  return {{"visible", true},
          {"title", AppLocalizations::of().cloudSyncSyncing()},
          {"value", value},
          {"status", parts.join(QStringLiteral(" · "))}};
}

QVariantList overviewAllocationRows(const kernel::AllocationReport& report, const QString& currency) {
  std::vector<std::pair<std::string, kernel::AllocationSlice>> slices(report.byClass.begin(), report.byClass.end());
  // Largest value first; the stable sort keeps equal values in the order of the report.
  std::stable_sort(slices.begin(), slices.end(),
                   [](const auto& a, const auto& b) { return b.second.value < a.second.value; });
  // Weights are not rescaled after the cut, so the six shares shown can add up to less than 100%.
  if (slices.size() > 6) slices.resize(6);
  const QLocale locale;
  QVariantList rows;
  for (const auto& [key, slice] : slices) {
    rows.append(QVariantMap{{"key", qs(key)},
                            {"label", l10n::allocationKeyLabel(AppLocalizations::of(), u"class", qs(key))},
                            {"share", formatPercent(locale, slice.weight, {.decimalDigits = 1})},
                            {"value", formatMoney(locale, slice.value, currency)}});
  }
  return rows;
}

DashboardOverviewViewModel::DashboardOverviewViewModel(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
  // Gives the banner its "visible" key before any progress has arrived.
  syncBanner_ = overviewSyncBanner(std::nullopt);
}

void DashboardOverviewViewModel::setParts(QObject* selector, QObject* status) {
  selector_ = selector;
  status_ = status;
  // Reparenting hands ownership to the view model, which deletes both parts with itself; either
  // may be null.
  if (selector_) selector_->setParent(this);
  if (status_) status_->setParent(this);
}

// False while no summary is held, so loading is not mistaken for having no accounts.
bool DashboardOverviewViewModel::noAccounts() const { return summary_ && summary_->accounts.empty(); }

void DashboardOverviewViewModel::setSummary(std::shared_ptr<const kernel::PortfolioSummary> summary, bool failed) {
  failed_ = failed && !summary;
  // A null summary without a failure means loading and keeps the previous figures on show. A
  // failure with no summary clears them, and a failure that still brings one shows it without the
  // error state.
  if (summary || failed) summary_ = std::move(summary);
  rebuildSummary();
  emit changed();
}

void DashboardOverviewViewModel::rebuildSummary() {
  // Everything is emptied first, so a missing summary leaves no stale rows behind.
  accounts_.clear();
  topHoldings_.clear();
  topHoldingAssets_.clear();
  summaryCard_.clear();
  if (!summary_) return;
  const AppLocalizations& t = AppLocalizations::of();
  const QLocale locale;
  summaryCard_ = portfolio::toVariant(portfolio::buildPortfolioSummaryCard(t, locale, *summary_));
  for (const kernel::AccountPortfolioResult& a : summary_->accounts) {
    // Unrealized gain 100, realized gain -30 and income 5 make 75, which takes the "up" tone.
    const Decimal gain = a.unrealizedGain + a.realizedGain + a.income;
    accounts_.append(QVariantMap{{"name", qs(a.name)},
                                 {"currency", qs(a.currency)},
                                 {"value", formatMoney(locale, a.totalValue(), qs(a.currency))},
                                 {"gain", formatMoney(locale, gain, qs(a.currency), {.isSigned = true})},
                                 {"tone", toneOf(gain)}});
  }
  // Takes the first five in the summary's own order; no sorting happens here.
  const std::size_t n = std::min<std::size_t>(5, summary_->holdings.size());
  for (std::size_t i = 0; i < n; ++i) {
    topHoldings_.append(portfolio::toVariant(portfolio::buildHoldingTile(t, locale, summary_->holdings[i], false)));
    // Appended in step with the tile above, so one index serves both lists in holdingLocation().
    topHoldingAssets_.push_back(summary_->holdings[i].assetId);
  }
}

void DashboardOverviewViewModel::setAllocation(std::optional<QVariantList> rows) {
  allocation_ = rows.value_or(QVariantList());
  emit changed();
}

void DashboardOverviewViewModel::setPrivacy(bool on) {
  if (privacy_ == on) return;
  privacy_ = on;
  rebuildSummary();  // money shows masked
  emit changed();
}

void DashboardOverviewViewModel::setSyncProgress(const std::optional<quotes::QuoteSyncProgress>& progress) {
  syncBanner_ = overviewSyncBanner(progress);
  emit changed();
}

void DashboardOverviewViewModel::setActiveAccounts(std::vector<std::pair<std::string, QString>> accounts,
                                                   std::optional<std::string> selected) {
  activeAccounts_ = std::move(accounts);
  accountIndex_ = 0;
  // Index 0 stands for all accounts, so a match at position 1 becomes index 2. An id that is not
  // in the list leaves the index at 0.
  for (std::size_t i = 0; selected && i < activeAccounts_.size(); ++i)
    if (activeAccounts_[i].first == *selected) accountIndex_ = static_cast<int>(i) + 1;
  emit changed();
}

QStringList DashboardOverviewViewModel::accountLabels() const {
  // One active account: no choice to offer.
  if (activeAccounts_.size() <= 1) return {};
  // The extra first label is what shifts account indexes by one here, in setActiveAccounts() and
  // in selectAccount().
  QStringList labels{AppLocalizations::of().portfolioAllAccounts()};
  for (const auto& a : activeAccounts_) labels.append(a.second);
  return labels;
}

QStringList DashboardOverviewViewModel::rangeLabels() const {
  const AppLocalizations& t = AppLocalizations::of();
  // The positions are the indexes 0 to 4 that selectRange() accepts, so a new range has to be
  // added in both places.
  return {t.dashboardPnlStatisticsRangeMonth1(), t.period3M(), t.dashboardPnlStatisticsRangeMonth6(),
          t.dashboardPnlStatisticsRangeYear1(), t.commonAll()};
}

void DashboardOverviewViewModel::setRange(int range) {
  range_ = range;
  emit changed();
}

void DashboardOverviewViewModel::setHistory(const kernel::NetWorthHistory* history, bool failed) {
  // Failure takes precedence over the pointer. Error and loading change only the state, leaving
  // the last chart and return in place.
  if (failed) {
    chartState_ = QStringLiteral("error");
  } else if (!history) {
    chartState_ = QStringLiteral("loading");
  } else {
    chartState_ = QStringLiteral("data");
    chart_ = portfolio::toVariant(portfolio::buildNetWorthChart(AppLocalizations::of(), QLocale(), *history));
    const std::optional<Decimal> r = overviewPeriodReturn(*history);
    periodReturn_ = formatOverviewPercent(r);
    periodReturnUp_ = r && r->isPositive();  // zero takes the down colour
  }
  emit changed();
}

void DashboardOverviewViewModel::setPerformance(const kernel::PerformanceMetrics* metrics, bool failed) {
  // Cleared on each call, so the loading and error states carry no old metrics.
  performance_.clear();
  performanceNote_.clear();
  if (failed) {
    performanceState_ = QStringLiteral("error");
  } else if (!metrics) {
    performanceState_ = QStringLiteral("loading");
  } else {
    performanceState_ = QStringLiteral("data");
    const AppLocalizations& t = AppLocalizations::of();
    const QLocale locale;
    // The twr figure is preferred, with valueReturn as the fallback; if neither is set, the
    // formatter receives no value.
    const std::optional<double> ret = metrics->twr ? metrics->twr : metrics->valueReturn;
    // Fixed notation with ten decimals avoids exponents: 0.00001 is parsed as "0.0000100000", not
    // "1e-05".
    const std::optional<Decimal> retDec =
        ret ? std::optional<Decimal>(Decimal::parse(QString::number(*ret, 'f', 10).toStdString())) : std::nullopt;
    performance_.append(QVariantMap{{"label", t.reportsPerformance()},
                                    {"value", formatPercent(locale, retDec, {.decimalDigits = 2, .isSigned = true})}});
    performance_.append(QVariantMap{{"label", t.dashboardDataOverviewMetricIncome()},
                                    {"value", formatMoney(locale, metrics->income, qs(metrics->currency))}});
    performance_.append(QVariantMap{{"label", t.reportsDays()}, {"value", QString::number(metrics->days)}});
    if (metrics->hasIncompleteValuation) performanceNote_ = t.reportsMissingQuotes();
  }
  emit changed();
}

void DashboardOverviewViewModel::togglePrivacy() {
  // Passes the present state and leaves privacy_ alone; the display follows once setPrivacy() is
  // called.
  if (services_.togglePrivacy) services_.togglePrivacy(privacy_);
}

void DashboardOverviewViewModel::selectAccount(int index) {
  if (!services_.selectAccount) return;
  // Index 0 and anything out of range select all accounts; index 2 selects the entry at position
  // 1.
  if (index <= 0 || index > static_cast<int>(activeAccounts_.size()))
    services_.selectAccount(std::nullopt);
  else
    services_.selectAccount(activeAccounts_[static_cast<std::size_t>(index - 1)].first);
}

void DashboardOverviewViewModel::selectRange(int index) {
  // The shown range does not move here, only when setRange() is called.
  if (index >= 0 && index < 5 && services_.selectRange) services_.selectRange(index);
}

void DashboardOverviewViewModel::retry() {
  if (services_.retrySummary) services_.retrySummary();
}

// Fire and forget: the wrapper holds a guarded pointer and the task is not awaited.
void DashboardOverviewViewModel::refresh() { runRefresh(QPointer<DashboardOverviewViewModel>(this)); }

QCoro::Task<void> DashboardOverviewViewModel::refreshTask() {
  // Makes a second refresh during a running one a no-op.
  if (refreshing_) co_return;
  QPointer<DashboardOverviewViewModel> self(this);
  refreshing_ = true;
  emit changed();
  try {
    // Quotes are synced first so that the reload afterwards can pick up new prices.
    if (services_.syncQuotes) co_await services_.syncQuotes();
  } catch (...) {
    // A failed sync shows in its own banner; the summary is read again anyway.
  }
  // services_ is a member, so the reload below must not be reached once the view model is gone.
  if (!self) co_return;
  // An exception from the reload is swallowed so that refreshing_ is still reset; otherwise later
  // refreshes would all return early.
  try {
    if (services_.reloadSummary) co_await services_.reloadSummary();
  } catch (...) {
  }
  if (!self) co_return;
  refreshing_ = false;
  emit changed();
}

QString DashboardOverviewViewModel::holdingLocation(int index) const {
  // Guards against an index from a list that has since become shorter; such a call returns an
  // empty string.
  if (index < 0 || index >= static_cast<int>(topHoldingAssets_.size())) return {};
  const QString id = QString::fromStdString(topHoldingAssets_[static_cast<std::size_t>(index)]);
  return services_.assetLocation ? services_.assetLocation(id) : QString();
}

}  // namespace cindral::dashboard
