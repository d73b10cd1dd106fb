/*
 * Builds the values for the report pages that rest on the kernel result: income, net worth, daily
 * P&L, account and symbol performance, and one slice of an allocation. A common base listens for
 * the result, stores it and calls the page's rebuild(), which clears the old values, stops if
 * there is no result and otherwise formats new ones; the base then signals the change. A page's
 * constructor sets up its own state and listeners first and calls start() last, because that call
 * runs rebuild() at once. The factories at the end join a page to its QML bridge.
 */
#include "features/reports/presentation/report_pages.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <map>

#include "core/routing/route_matcher.h"
#include "core/error/failure.h"
#include "core/formatting/number_format.h"
#include "core/providers/providers.h"
#include "features/assets/data/asset_repository.h"
#include "features/portfolio/data/portfolio_service.h"
#include "features/portfolio/data/valuation_providers.h"
#include "features/portfolio/domain/income_pnl.h"
#include "features/portfolio/domain/net_worth.h"
#include "features/portfolio/domain/performance_queries.h"
#include "features/portfolio/domain/portfolio_summary.h"
#include "features/portfolio/presentation/widgets/net_worth_chart.h"
#include "features/portfolio/presentation/widgets/portfolio_summary_card.h"
#include "features/reports/presentation/report_format.h"
#include "features/taxonomy/data/taxonomy_repository.h"
#include "features/taxonomy/domain/seeded_category_names.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"
#include "l10n/labels/enum_labels.h"

namespace cindral::reports {

namespace {

const AppLocalizations& texts() { return AppLocalizations::of(); }
QString q(const std::string& s) { return QString::fromStdString(s); }

QVariantMap line(const QString& title, const QString& value) {
  return {{QStringLiteral("title"), title}, {QStringLiteral("value"), value}};
}

// Carries a measured return over to Decimal for the money formatters; none, NaN and infinity all
// become none, as llround has no defined result for the last two.
std::optional<Decimal> ratioOf(std::optional<double> v) {
  if (!v || !std::isfinite(*v)) return std::nullopt;
  // Rounds to eight decimals: 0.1234 becomes 12340000 at scale 8.
  return Decimal::fromScaled(static_cast<__int128>(std::llround(*v * 1e8)), 8);
}

std::string trimmed(const std::optional<std::string>& field) {
  if (!field) return {};
  // A field of nothing but white space gives an empty string, the same as a missing one.
  const auto first = field->find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  const auto last = field->find_last_not_of(" \t\r\n\f\v");
  return field->substr(first, last - first + 1);
}

// Missing and blank fields share the key "unknown", so such assets fall into one slice.
std::string orUnknown(const std::optional<std::string>& field) {
  std::string t = trimmed(field);
  return t.empty() ? std::string("unknown") : t;
}

// The start of the hub's range (not its custom range) for pages that end now.
kernel::KernelDate rangeStart(ProviderContainer& scope, const kernel::KernelResult& result, kernel::KernelDate today) {
  // The first valuation is taken as the earliest, which relies on the series being in date order;
  // without valuations there is no earliest day to pass on.
  const auto& valuations = result.portfolioSeries().valuations;
  const std::optional<kernel::KernelDate> earliest =
      valuations.empty() ? std::nullopt : std::optional<kernel::KernelDate>(valuations.front().date);
  return portfolio::valuationRangeStart(scope.read(portfolio::valuationRangeProvider), today, earliest);
}

}  // namespace

// Qt counts Monday as 1 and Sunday as 7, so the remainder is the number of empty cells before the
// first: Sunday gives 0, Wednesday 3, Saturday 6.
int sundayFirstBlanks(const QDate& firstOfMonth) { return firstOfMonth.dayOfWeek() % 7; }

QString monthHeading(const QLocale& locale, const QDate& firstOfMonth) {
  // Chinese, Japanese and Korean put the year first, with a unit after each number. The default
  // uses the standalone month name, the form for a month without a day, as in "May 2024".
  switch (locale.language()) {
    case QLocale::Chinese:
    case QLocale::Japanese:
      return QStringLiteral("%1年%2月").arg(firstOfMonth.year()).arg(firstOfMonth.month());
    case QLocale::Korean:
      return QStringLiteral("%1년 %2월").arg(firstOfMonth.year()).arg(firstOfMonth.month());
    default:
      return locale.standaloneMonthName(firstOfMonth.month(), QLocale::LongFormat) + u' ' +
             QString::number(firstOfMonth.year());
  }
}

// Decides whether an asset belongs to the slice that group and key name. For "sector" and
// "unknown" it accepts an asset whose sector is missing or blank. A group it does not know matches
// nothing.
bool allocationMatches(const std::string& group, const std::string& key, const kernel::KernelAsset& asset,
                       const taxonomy::TaxonomyAssignmentMap& assignments) {
  constexpr std::string_view kTaxonomy = "taxonomy:";
  if (group.starts_with(kTaxonomy)) {
    // The id is what follows the prefix: "taxonomy:abc" gives "abc".
    const std::string taxonomyId = group.substr(kTaxonomy.size());
    // Stays at this value if the asset has no assignments, or none in this taxonomy, so that such
    // assets show up in the unclassified slice.
    std::string value(taxonomy::kUnclassifiedKey);
    if (const auto byAsset = assignments.find(asset.id); byAsset != assignments.end()) {
      if (const auto category = byAsset->second.find(taxonomyId); category != byAsset->second.end()) {
        value = category->second;
      }
    }
    return value == key;
  }
  // The hub's labels are trimmed, so " Equity " there is "Equity" here.
  if (group == "class") return orUnknown(asset.assetClass) == key;
  if (group == "sector") return orUnknown(asset.sector) == key;
  if (group == "country") return orUnknown(asset.country) == key;
  if (group == "type") return orUnknown(asset.kind) == key;
  if (group == "risk") return orUnknown(asset.riskCategory) == key;
  if (group == "custom") return orUnknown(asset.customGroup) == key;
  return false;
}

// --- base

KernelReportViewModel::KernelReportViewModel(ProviderContainer& scope, ReportServices services, QObject* bridge,
                                             QObject* parent)
    : QObject(parent), scope_(scope), services_(std::move(services)), bridge_(bridge) {
  // Only a bridge without a parent is adopted; it is then deleted together with the page's view
  // model.
  if (bridge_ && !bridge_->parent()) bridge_->setParent(this);
}

KernelReportViewModel::~KernelReportViewModel() = default;

// Holds the subscription as long as the view model, whose members the listeners use.
void KernelReportViewModel::keep(ProviderSubscription subscription) {
  subs_.push_back(std::make_unique<ProviderSubscription>(std::move(subscription)));
}

// Called by the page's constructor and not by the base's: the listener fires at once and needs the
// page's own rebuild(), which cannot be reached while the base is still being built.
void KernelReportViewModel::start() {
  keep(scope_.listen(
      portfolio::kernelResultProvider,
      [this](const AsyncValue<kernel::SharedKernelResult>& v) {
        loading_ = v.isLoading() && !v.hasValue();
        error_ = v.hasError() ? failureText(v.error()) : QString();
        // A reload that still carries a value keeps the figures on screen; an error drops them,
        // and rebuild() then leaves the page without any.
        result_ = v.hasValue() && !v.hasError() ? v.value() : nullptr;
        rebuild();
        emit changed();
      },
      {.fireImmediately = true}));
  // Labels and amounts are stored as finished text, so a new language means building them again
  // from the same result.
  connect(L10n::instance(), &L10n::localeChanged, this, [this] {
    rebuild();
    emit changed();
  });
}

// Uses the page's clock if there is one, else the system date, so a given clock fixes the end of
// the measured range.
kernel::KernelDate KernelReportViewModel::today() const {
  return kernel::KernelDate::fromQDate(services_.page.clock ? services_.page.clock->today() : QDate::currentDate());
}

void KernelReportViewModel::retry() { scope_.invalidate(portfolio::kernelResultProvider); }

// --- income

IncomeReportViewModel::IncomeReportViewModel(ProviderContainer& scope, ReportServices services, QObject* bridge,
                                             QObject* parent)
    : KernelReportViewModel(scope, std::move(services), bridge, parent) {
  start();
}

void IncomeReportViewModel::rebuild() {
  metrics_.clear();
  months_.clear();
  currencies_.clear();
  note_.clear();
  // Stays false without a result, so a page that is loading or has failed does not claim there is
  // no income.
  empty_ = false;
  if (!result_) return;
  const QLocale locale;
  const QString base = q(result_->facts().policy.baseCurrency);
  const kernel::IncomeSummary s = kernel::buildIncomeSummary(*result_);
  // Set before the check for emptiness, so that the note appears even if no amount could be
  // converted.
  if (!s.missingFxCurrencies.empty()) {
    QStringList codes;
    for (const auto& c : s.missingFxCurrencies) codes << q(c);
    note_ = texts().healthDetailFxMissing(codes.join(QStringLiteral(", ")));
  }
  // Income without a rate is still income recorded: the page says what is
  // missing rather than that there is none.
  if (!s.total.isPositive() && s.byMonth.empty() && s.missingFxCurrencies.empty()) {
    empty_ = true;
    return;
  }
  // The tiles are all in the base currency; only the lines by currency further down keep the
  // original ones.
  metrics_ = {metricTile(texts().reportsIncome(), formatMoney(locale, s.total, base)),
              metricTile(texts().incomeYtd(), formatMoney(locale, s.yearToDate, base)),
              metricTile(texts().incomeLastYear(), formatMoney(locale, s.lastYear, base)),
              metricTile(texts().incomeTwoYearsAgo(), formatMoney(locale, s.twoYearsAgo, base)),
              metricTile(texts().incomeMonthlyAverage(), formatMoney(locale, s.monthlyAverage, base)),
              metricTile(texts().incomeYoy(), formatPercent(locale, ratioOf(s.yearOverYear), {.isSigned = true})),
              metricTile(texts().incomeDividend(), formatMoney(locale, s.dividends, base))};
  auto months = s.byMonth;
  // A month key grows with time, so ordering by key puts the oldest month first.
  std::stable_sort(months.begin(), months.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [key, amount] : months) months_ << line(monthKeyText(key), formatMoney(locale, amount, base));
  // Copied into a vector so that it can be sorted by amount; the largest comes first and equal
  // amounts keep their order.
  std::vector<std::pair<std::string, Decimal>> byCurrency(s.byCurrency.begin(), s.byCurrency.end());
  std::stable_sort(byCurrency.begin(), byCurrency.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  for (const auto& [currency, amount] : byCurrency) {
    currencies_ << line(q(currency), formatMoney(locale, amount, q(currency)));
  }
}

// --- net worth

NetWorthReportViewModel::NetWorthReportViewModel(ProviderContainer& scope, ReportServices services, QObject* bridge,
                                                 QObject* parent)
    : KernelReportViewModel(scope, std::move(services), bridge, parent) {
  // The history comes from a provider of its own, so the tiles and lines do not wait for the
  // chart.
  keep(scope_.listen(
      portfolio::netWorthHistoryProvider,
      [this](const AsyncValue<kernel::NetWorthHistory>& v) {
        // Loading or failed: only the chart is left out.
        chart_ = v.hasValue() && !v.hasError() && !v.isLoading()
                     ? portfolio::toVariant(portfolio::buildNetWorthChart(texts(), QLocale(), v.value()))
                     : QVariantMap();
        // rebuild() does not touch the chart, so signalling is all that is needed.
        emit changed();
      },
      {.fireImmediately = true}));
  start();
}

void NetWorthReportViewModel::rebuild() {
  metrics_.clear();
  assetLines_.clear();
  liabilityLines_.clear();
  if (!result_) return;
  const QLocale locale;
  const QString base = q(result_->facts().policy.baseCurrency);
  const kernel::NetWorthBreakdown worth = kernel::buildNetWorth(*result_);
  metrics_ = {metricTile(texts().reportsNetWorth(), formatMoney(locale, worth.netWorth(), base)),
              metricTile(texts().reportsAssets(), formatMoney(locale, worth.assets, base)),
              metricTile(texts().reportsLiabilities(), formatMoney(locale, worth.liabilities, base))};
  // Each line goes to one of two lists. The list already tells assets from liabilities, so the
  // amount is shown without a sign.
  for (const auto& l : worth.lines) {
    (l.isLiability ? liabilityLines_ : assetLines_) << line(q(l.name), formatMoney(locale, l.value.abs(), base));
  }
}

// --- daily P&L

DailyPnlReportViewModel::DailyPnlReportViewModel(ProviderContainer& scope, ReportServices services, QObject* bridge,
                                                 QObject* parent)
    : KernelReportViewModel(scope, std::move(services), bridge, parent) {
  const QDate now = services_.page.clock ? services_.page.clock->today() : QDate::currentDate();
  // Always the first of a month: the blank cells, the heading and the day range are worked out
  // from it. It has to be set before start(), which runs rebuild().
  month_ = QDate(now.year(), now.month(), 1);
  start();
}

QString DailyPnlReportViewModel::monthTitle() const { return monthHeading(QLocale(), month_); }

void DailyPnlReportViewModel::previousMonth() {
  // Starting from the first of a month, the result is a first again, and January steps back to
  // December of the year before.
  month_ = month_.addMonths(-1);
  rebuild();
  emit changed();
}

void DailyPnlReportViewModel::nextMonth() {
  month_ = month_.addMonths(1);
  rebuild();
  emit changed();
}

void DailyPnlReportViewModel::rebuild() {
  cells_.clear();
  // Without a result the calendar counts as empty, as it does for a month without points.
  empty_ = true;
  if (!result_) return;
  const QLocale locale;
  const QString base = q(result_->facts().policy.baseCurrency);
  const int days = month_.daysInMonth();
  const auto first = kernel::KernelDate::fromQDate(month_);
  // Both ends are included, hence the minus one: a month of 31 days runs from the first to the
  // first plus 30.
  const auto points = kernel::buildDailyPnl(*result_, first, first.plusDays(days - 1));
  // Holds pointers into points, which therefore has to stay alive and unchanged until the cells
  // are made.
  std::map<int, const kernel::DailyPnlPoint*> byDay;
  for (const auto& p : points) byDay[p.date.dayOfMonth()] = &p;  // a later point replaces an earlier one
  empty_ = points.empty();
  if (empty_) return;
  // Pushes the first day into its column: a month that starts on a Wednesday gets three blank
  // cells.
  for (int i = 0; i < sundayFirstBlanks(month_); ++i) cells_ << QVariantMap{{QStringLiteral("blank"), true}};
  for (int day = 1; day <= days; ++day) {
    // Every day of the month gets a cell, with or without a point, or the days after a gap would
    // slip into the wrong column.
    QVariantMap cell{{QStringLiteral("blank"), false}, {QStringLiteral("day"), day}};
    const auto it = byDay.find(day);
    QString amount;
    QString note;
    if (it != byDay.end()) {
      const Decimal& pnl = it->second->pnl;
      amount = formatMoney(locale, pnl, base, {.isSigned = true});
      // Zero is neither a gain nor a loss: no fill and the neutral colour,
      // as every other gain colour of the program.
      cell[QStringLiteral("fill")] = pnl.signum();
      cell[QStringLiteral("tone")] = pnl.signum();
      // The amount is still shown; the note only says that the day's figure is incomplete.
      if (it->second->incomplete) note = texts().dashboardDailyPnlIncompleteDay();
    } else {
      cell[QStringLiteral("fill")] = 0;
      cell[QStringLiteral("tone")] = 0;
    }
    cell[QStringLiteral("amount")] = amount;
    cell[QStringLiteral("incomplete")] = !note.isEmpty();
    cell[QStringLiteral("note")] = note;
    // One text for screen readers: day, then amount, then note, leaving out what is missing. A day
    // without a point is read as its number alone.
    QString name = QString::number(day);
    if (!amount.isEmpty()) name += u' ' + amount;
    if (!note.isEmpty()) name += QStringLiteral(", ") + note;
    cell[QStringLiteral("accessibleName")] = name;
    cells_ << cell;
  }
}

// --- account performance

AccountPerformanceViewModel::AccountPerformanceViewModel(ProviderContainer& scope, ReportServices services,
                                                         QObject* bridge, QObject* parent)
    : KernelReportViewModel(scope, std::move(services), bridge, parent) {
  // A new range moves only the start of the measurement, so the stored result is measured again
  // without loading it anew. It need not fire at once, since start() does the first build.
  keep(scope_.listen(portfolio::valuationRangeProvider, [this](const auto&) {
    rebuild();
    emit changed();
  }));
  start();
}

void AccountPerformanceViewModel::rebuild() {
  lines_.clear();
  empty_ = false;
  if (!result_) return;
  const QLocale locale;
  const kernel::PortfolioSummary summary = kernel::buildPortfolioSummary(*result_);
  // Empty means a result without accounts, as opposed to no result, which leaves the flag false.
  if (summary.accounts.empty()) {
    empty_ = true;
    return;
  }
  const QString base = q(summary.baseCurrency);
  const kernel::KernelDate end = today();
  // One start and end for all accounts, so their returns can be compared.
  const kernel::KernelDate start = rangeStart(scope_, *result_, end);
  for (const auto& a : summary.accounts) {
    const auto& measured = kernel::performance(*result_, kernel::MeasureProfile::summary, a.accountId, std::nullopt,
                                               end, start);
    // Prefers the time-weighted return and falls back to the value return; if both are missing,
    // ratioOf() passes none on.
    const std::optional<double> shown = measured.returns.twr ? measured.returns.twr : measured.returns.valueReturn;
    // A measured day without a price or rate leaves the return short.
    const auto& warnings = measured.quality.warnings;
    const bool incomplete =
        std::find(warnings.begin(), warnings.end(), kernel::DiagnosticCode::partialUnpricedRows) != warnings.end();
    lines_ << QVariantMap{
        {QStringLiteral("title"), q(a.name)},
        {QStringLiteral("subtitle"), base + QStringLiteral(" · ") + texts().dashboardUnrealized() + u' ' +
                                         formatMoney(locale, a.unrealizedGain, base, {.isSigned = true})},
        {QStringLiteral("value"), formatMoney(locale, a.totalValue(), base)},
        {QStringLiteral("returnText"), portfolio::signedPercent(locale, ratioOf(shown))},
        {QStringLiteral("note"), incomplete ? texts().dashboardDailyPnlIncompleteDay() : QString()}};
  }
}

// --- symbol performance

SymbolPerformanceViewModel::SymbolPerformanceViewModel(ProviderContainer& scope, ReportServices services,
                                                       QString (*assetDetail)(const QString&), QObject* bridge,
                                                       QObject* parent)
    : KernelReportViewModel(scope, std::move(services), bridge, parent), assetDetail_(assetDetail) {
  // Fires before start(), so the first rebuild() finds no result and only clears; the asset list
  // is then ready when the result arrives.
  keep(scope_.listen(
      assets::assetsProvider,
      [this](const AsyncValue<std::vector<db::AssetRecord>>& v) {
        // A failed load empties the list, but chosen_ stays, so the choice counts again once the
        // assets are back.
        assets_ = v.hasValue() && !v.hasError() ? v.value() : std::vector<db::AssetRecord>{};
        rebuild();
        emit changed();
      },
      {.fireImmediately = true}));
  keep(scope_.listen(portfolio::valuationRangeProvider, [this](const auto&) {
    rebuild();
    emit changed();
  }));
  start();
}

// Gives the chosen asset if it is still in the list, else the first one with market quotes, else
// null. The pointer leads into assets_ and is valid only until that list is replaced.
const db::AssetRecord* SymbolPerformanceViewModel::shownAsset() const {
  if (chosen_) {
    for (const auto& a : assets_) {
      if (a.id == *chosen_) return &a;
    }
  }
  for (const auto& a : assets_) {
    if (a.quoteMode == "market") return &a;
  }
  return nullptr;
}

QStringList SymbolPerformanceViewModel::assetLabels() const {
  QStringList out;
  for (const auto& a : assets_) out << q(a.symbol) + QStringLiteral(" · ") + q(a.name);
  return out;
}

int SymbolPerformanceViewModel::assetIndex() const {
  const auto* shown = shownAsset();
  // The distance from the start of the vector is the index, which works because shownAsset()
  // points into the vector itself. -1 means nothing is selected.
  return shown ? static_cast<int>(shown - assets_.data()) : -1;
}

void SymbolPerformanceViewModel::setAssetIndex(int index) {
  if (index < 0 || index >= static_cast<int>(assets_.size())) return;
  // Keeps the id and not the index, so a reloaded list in another order still shows the same
  // asset.
  chosen_ = assets_[static_cast<std::size_t>(index)].id;
  rebuild();
  emit changed();
}

void SymbolPerformanceViewModel::openAsset() {
  const auto* shown = shownAsset();
  // Does nothing unless there is an asset, a function that makes its route and a navigator.
  if (shown && assetDetail_ && services_.page.navigator) services_.page.navigator->push(assetDetail_(q(shown->id)));
}

void SymbolPerformanceViewModel::rebuild() {
  metrics_.clear();
  note_.clear();
  const auto* shown = shownAsset();
  // Metrics and note are already cleared, so nothing is left from the asset shown before.
  if (!result_ || !shown) return;
  const kernel::KernelDate end = today();
  const kernel::KernelDate start = rangeStart(scope_, *result_, end);
  const auto& p = kernel::symbolPerformance(*result_, shown->id, end, start);
  // A fraction of 0.1234 reads "+12.34%"; a figure that could not be measured reads "—" and keeps
  // its tile.
  metrics_ = {metricTile(texts().reportsTwr(), reportPercent(p.returns.twr, true)),
              metricTile(texts().reportsXirr(), reportPercent(p.returns.irr, true)),
              metricTile(texts().reportsAnnualized(), reportPercent(p.returns.annualizedTwr, true)),
              metricTile(texts().reportsVolatility(), reportPercent(p.risk.volatility, true)),
              metricTile(texts().reportsMaxDrawdown(), reportPercent(p.risk.maxDrawdown, true))};
  const auto& reasons = p.quality.reasons;
  // Explains the dashes: without valuation points there is nothing to measure a return from.
  if (std::find(reasons.begin(), reasons.end(), kernel::DiagnosticCode::noValuationPoints) != reasons.end()) {
    note_ = texts().reportsSymbolTooFewQuotes();
  }
}

// --- allocation detail

AllocationDetailViewModel::AllocationDetailViewModel(ProviderContainer& scope, ReportServices services, QString group,
                                                     QString key, QObject* bridge, QObject* parent)
    : KernelReportViewModel(scope, std::move(services), bridge, parent), group_(std::move(group)),
      key_(std::move(key)) {
  // Assignments decide which holdings belong to a taxonomy slice, so a change here needs a
  // rebuild, unlike the names below.
  keep(scope_.listen(
      taxonomy::taxonomyAssignmentsProvider,
      [this](const AsyncValue<taxonomy::TaxonomyAssignmentMap>& v) {
        assignments_ = v.hasValue() && !v.hasError() ? v.value() : taxonomy::TaxonomyAssignmentMap{};
        rebuild();
        emit changed();
      },
      {.fireImmediately = true}));
  // Taxonomies and categories are read by title() alone, so the signal is enough and the lines
  // stay as they are.
  keep(scope_.listen(
      taxonomy::taxonomiesProvider,
      [this](const AsyncValue<std::vector<db::TaxonomyRecord>>& v) {
        taxonomies_ = v.hasValue() && !v.hasError() ? v.value() : std::vector<db::TaxonomyRecord>{};
        emit changed();
      },
      {.fireImmediately = true}));
  keep(scope_.listen(
      taxonomy::taxonomyCategoriesProvider,
      [this](const AsyncValue<std::vector<db::TaxonomyCategoryRecord>>& v) {
        categories_ = v.hasValue() && !v.hasError() ? v.value() : std::vector<db::TaxonomyCategoryRecord>{};
        emit changed();
      },
      {.fireImmediately = true}));
  start();
}

// Made at each call from the lists as they are then: until the names have loaded, a taxonomy slice
// shows the general heading and its raw key.
QString AllocationDetailViewModel::title() const {
  const QString dot = QStringLiteral(" · ");
  const QString taxonomyPrefix = QStringLiteral("taxonomy:");
  if (group_.startsWith(taxonomyPrefix)) {
    // A taxonomy's slices are its categories, named as the hub names them.
    const std::string taxonomyId = group_.mid(taxonomyPrefix.size()).toStdString();
    QString heading = texts().reportsAllocation();
    for (const auto& t : taxonomies_) {
      if (t.id == taxonomyId) heading = taxonomy::taxonomyDisplayName(texts(), t.kind, q(t.name));
    }
    // The unclassified slice is no category and finds no match in the loop below, so it gets its
    // text here.
    QString slice = key_ == QLatin1String(taxonomy::kUnclassifiedKey.data(), taxonomy::kUnclassifiedKey.size())
                        ? texts().taxonomyUnclassified()
                        : key_;
    for (const auto& c : categories_) {
      // The taxonomy has to match as well as the id, so a category of another taxonomy cannot name
      // this slice.
      if (c.taxonomyId == taxonomyId && q(c.id) == key_) slice = taxonomy::categoryDisplayName(texts(), c.id, q(c.name));
    }
    return heading + dot + slice;
  }
  QString heading = l10n::allocationGroupLabel(texts(), group_);
  // A group without a label, such as one from an unexpected route, gets the general heading.
  if (heading.isEmpty()) heading = texts().reportsAllocation();
  return heading + dot + l10n::allocationKeyLabel(texts(), group_, key_);
}

void AllocationDetailViewModel::rebuild() {
  lines_.clear();
  if (!result_) return;
  const QLocale locale;
  const kernel::PortfolioSummary summary = kernel::buildPortfolioSummary(*result_);
  const QString base = q(summary.baseCurrency);
  const std::string group = group_.toStdString();
  const std::string key = key_.toStdString();
  const auto& assets = result_->facts().assets;
  for (const auto& h : summary.holdings) {
    const kernel::KernelAsset* asset = assets.find(h.assetId);
    // Skips a holding whose asset is not among the facts, as there are no fields to match. The
    // weight shown is the one from the summary, not a share within the slice.
    if (!asset || !allocationMatches(group, key, *asset, assignments_)) continue;
    lines_ << QVariantMap{{QStringLiteral("title"), q(h.symbol) + QStringLiteral(" · ") + q(h.name)},
                          {QStringLiteral("subtitle"), formatMoney(locale, h.marketValue, base)},
                          {QStringLiteral("value"), formatPercent(locale, h.weight)}};
  }
  // Cash is no holding but has its own slice (class, type, risk and custom
  // "cash"; sector and country "unknown"): it is that slice's line.
  const bool cashSlice = ((group == "class" || group == "type" || group == "risk" || group == "custom") && key == "cash") ||
                         ((group == "sector" || group == "country") && key == "unknown");
  // The weight of cash is its share of the whole portfolio: 2,500 of 10,000 gives 0.25. The check
  // for a positive total below also keeps the division away from zero.
  const Decimal total = summary.totalValue();
  if (cashSlice && summary.cash.isPositive() && total.isPositive()) {
    lines_ << QVariantMap{{QStringLiteral("title"), texts().allocationLabelCash()},
                          {QStringLiteral("subtitle"), formatMoney(locale, summary.cash, base)},
                          {QStringLiteral("value"), formatPercent(locale, Decimal::divide(summary.cash, total, 8))}};
  }
}

// --- factories

namespace {
// Creates a page with its services and bridge. The extra arguments go between the services and the
// bridge, so a view model used here needs its constructor parameters in that order.
template <class VM, class... Args>
QObject* bridged(ProviderContainer& scope, Args&&... args) {
  // Made without a parent so that the base constructor adopts it; the services are built on the
  // same object.
  auto* bridge = new QmlPageBridge();
  return new VM(scope, bridgedReportServices(bridge), std::forward<Args>(args)..., bridge);
}
}  // namespace

QObject* makeIncomeViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  return bridged<IncomeReportViewModel>(scope);
}
QObject* makeNetWorthViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  return bridged<NetWorthReportViewModel>(scope);
}
QObject* makeDailyPnlViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  return bridged<DailyPnlReportViewModel>(scope);
}
QObject* makeAccountPerformanceViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  return bridged<AccountPerformanceViewModel>(scope);
}
// Takes the function that turns an asset id into its detail route, which openAsset() calls, so the
// page does not have to know the route itself.
QObject* makeSymbolPerformanceViewModel(ProviderContainer& scope, QString (*assetDetail)(const QString&)) {
  return bridged<SymbolPerformanceViewModel>(scope, assetDetail);
}
QObject* makeAllocationDetailViewModel(ProviderContainer& scope, const router::RouteMatch& match) {
  // A route without a query still opens a page: the slice of assets whose class is missing or
  // blank.
  const QString group = match.hasQuery("group") ? match.queryValue("group") : QStringLiteral("class");
  const QString key = match.hasQuery("key") ? match.queryValue("key") : QStringLiteral("unknown");
  return bridged<AllocationDetailViewModel>(scope, group, key);
}

}  // namespace cindral::reports
