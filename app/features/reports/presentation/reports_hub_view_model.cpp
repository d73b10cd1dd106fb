/*
 * Turns provider values into the formatted tiles, lines and chart data of the reports hub. The
 * constructor subscribes to the sources; a listener stores the new value in a member, runs rebuild
 * steps for it and emits changed(). User choices go the other way, into providers or the key-value
 * table, and show once a listener reports them back. The rebuild steps read only stored source
 * values, not each other's output, and give empty output when an input is absent, so a failed
 * source empties its section rather than leaving old figures. Holdings have a signal of their own.
 */
#include "features/reports/presentation/reports_hub_view_model.h"

#include <QDateTime>
#include <QLocale>
#include <QUrl>

#include <algorithm>
#include <unordered_map>

#include "core/database/daos/app_kv_dao.h"
#include "core/database/database_providers.h"
#include "core/error/failure.h"
#include "core/formatting/number_format.h"
#include "core/providers/providers.h"
#include "features/accounts/data/account_repository.h"
#include "features/accounts/presentation/portfolios_page_view_model.h"
#include "features/activities/domain/charges_summary.h"
#include "features/assets/data/asset_repository.h"
#include "features/portfolio/data/portfolio_service.h"
#include "features/portfolio/data/valuation_providers.h"
#include "features/portfolio/domain/allocation.h"
#include "features/portfolio/domain/benchmark_comparison.h"
#include "features/portfolio/domain/income_pnl.h"
#include "features/portfolio/domain/net_worth.h"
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

// Parallel to rangeLabels(): the selector's index is the position in both, so oneYear and its
// label are both at 3. Change the two together.
constexpr std::array kRanges{portfolio::ValuationRange::oneMonth, portfolio::ValuationRange::threeMonths,
                             portfolio::ValuationRange::sixMonths, portfolio::ValuationRange::oneYear,
                             portfolio::ValuationRange::all};
// Same order as profileLabels(), for the same reason: index 1 has to mean summary in both.
constexpr std::array kProfiles{kernel::MeasureProfile::full, kernel::MeasureProfile::summary,
                               kernel::MeasureProfile::dashboard};
// Limits the donut only; the holdings list below it shows every holding.
constexpr int kDonutSlices = 6;
const char* const kBenchmarkKey = "performance.benchmark_asset_id";

// Shared by the fixed groups and the taxonomies, so the lines of both kinds carry the same keys.
QVariantMap allocationLine(const QLocale& locale, const QString& label, const kernel::AllocationSlice& slice,
                           const QString& base, const QString& route) {
  return {{QStringLiteral("label"), label},
          {QStringLiteral("weight"), formatPercent(locale, slice.weight)},
          {QStringLiteral("value"), formatMoney(locale, slice.value, base)},
          {QStringLiteral("route"), route}};
}

// The database and the value are taken by value so that the coroutine frame keeps them alive
// across the co_await. The scope is only a reference and has to outlive the write, since the catch
// block logs through it.
QCoro::Task<void> writeBenchmark(ProviderContainer& scope, std::shared_ptr<db::AppDatabase> database, QString value) {
  try {
    co_await db::appKvDao(database).write(QString::fromLatin1(kBenchmarkKey), value);
  } catch (...) {
    // The previous choice stays in effect; nothing to show.
    logReportFailure(scope, QStringLiteral("绩效"), QStringLiteral("基准写入失败"), std::current_exception());
  }
}

}  // namespace

// multiQuoted must be sorted ascending for the binary search. The result keeps the order of assets
// and points into that vector, so it is valid only until the vector changes.
std::vector<const db::AssetRecord*> benchmarkCandidates(const std::vector<db::AssetRecord>& assets,
                                                        const std::vector<std::string>& multiQuoted) {
  std::vector<const db::AssetRecord*> out;
  for (const auto& asset : assets) {
    if (std::binary_search(multiQuoted.begin(), multiQuoted.end(), asset.id)) out.push_back(&asset);
  }
  return out;
}

// Both parts are percent-encoded because keys can hold free text: "A&B" becomes "A%26B" and stays
// one query value, and "taxonomy:x" becomes "taxonomy%3Ax". The encoded bytes are plain ASCII,
// which makes fromLatin1 sufficient.
QString allocationRoute(const QString& group, const QString& key) {
  return QStringLiteral("/reports/allocation?group=") + QString::fromLatin1(QUrl::toPercentEncoding(group)) +
         QStringLiteral("&key=") + QString::fromLatin1(QUrl::toPercentEncoding(key));
}

// With fireImmediately a listener already runs during construction, when members filled by later
// subscriptions are still at their defaults. ready_ stays false until all are registered, so the
// steps that combine several sources return early, and the closing rebuild() computes them once
// from the full set. A new source needs a member, a listener placed before ready_ is set, and a
// call to each step that reads it.
ReportsHubViewModel::ReportsHubViewModel(ProviderContainer& scope, ReportServices services, QObject* bridge,
                                         QObject* parent)
    : QObject(parent), scope_(scope), services_(std::move(services)), bridge_(bridge),
      selector_(new accounts::PortfolioSelectorViewModel(scope, this)) {
  // Adopts the bridge only if nobody owns it yet; it is then deleted with this view model, and a
  // bridge with another parent stays with that parent.
  if (bridge_ && !bridge_->parent()) bridge_->setParent(this);
  // The listeners capture this, so their subscriptions are held in subs_ and share the view
  // model's lifetime.
  auto keep = [this](auto subscription) {
    subs_.push_back(std::make_unique<ProviderSubscription>(std::move(subscription)));
  };
  // An error yields an empty list even if the provider still carries an earlier value; so does
  // loading without a value.
  auto listValue = [](const auto& v) {
    using T = std::decay_t<decltype(v.value())>;
    return v.hasValue() && !v.hasError() ? v.value() : T{};
  };
  // These four choices are not cached. rangeIndex(), accountIndex() and profileIndex() read the
  // providers again, so telling the page to re-read is enough.
  keep(scope_.listen(portfolio::valuationRangeProvider, [this](const auto&) { emit changed(); }));
  keep(scope_.listen(portfolio::customRangeStartProvider, [this](const auto&) { emit changed(); }));
  keep(scope_.listen(portfolio::selectedPortfolioAccountProvider, [this](const auto&) { emit changed(); }));
  keep(scope_.listen(portfolio::performanceProfileProvider, [this](const auto&) { emit changed(); }));
  // No rebuild step is needed: accountLabels() and accountIndex() work from accounts_ on demand.
  keep(scope_.listen(
      accounts::accountsProvider, [this, listValue](const auto& v) { accounts_ = listValue(v); emit changed(); },
      {.fireImmediately = true}));
  keep(scope_.listen(
      assets::assetsProvider,
      [this, listValue](const auto& v) {
        // The benchmark candidates are a subset of these assets, so the comparison has to be
        // looked up again.
        assets_ = listValue(v);
        rebuildBenchmark();
        rebuildTaxonomy();
        emit changed();
      },
      {.fireImmediately = true}));
  keep(scope_.listen(
      assets::multiQuotedAssetIdsProvider,
      [this, listValue](const auto& v) {
        multiQuoted_ = listValue(v);
        rebuildBenchmark();
        emit changed();
      },
      {.fireImmediately = true}));
  keep(scope_.listen(
      activities::chargeMetadataProvider,
      [this](const AsyncValue<activities::ChargeMetadataList>& v) {
        chargeMetadata_ = v.hasValue() && !v.hasError() ? v.value() : nullptr;
        rebuildCharges();
        emit changed();
      },
      {.fireImmediately = true}));
  keep(scope_.listen(
      portfolio::benchmarkAssetIdProvider,
      [this](const AsyncValue<std::optional<std::string>>& v) {
        // Loading or failed counts as no benchmark chosen, which makes rebuildBenchmark() leave
        // its section empty.
        benchmarkId_ = v.hasValue() && !v.hasError() ? v.value() : std::nullopt;
        rebuildBenchmark();
        emit changed();
      },
      {.fireImmediately = true}));
  // The value is ignored; the subscription itself is what is wanted, held like the others for the
  // life of the page.
  keep(scope_.listen(taxonomy::taxonomyBootstrapProvider, [](const auto&) {}));
  keep(scope_.listen(
      taxonomy::taxonomiesProvider,
      [this, listValue](const auto& v) {
        taxonomies_ = listValue(v);
        rebuildTaxonomy();
        emit changed();
      },
      {.fireImmediately = true}));
  keep(scope_.listen(
      taxonomy::taxonomyCategoriesProvider,
      [this, listValue](const auto& v) {
        categories_ = listValue(v);
        rebuildTaxonomy();
        emit changed();
      },
      {.fireImmediately = true}));
  keep(scope_.listen(
      taxonomy::taxonomyAssignmentsProvider,
      [this, listValue](const auto& v) {
        assignments_ = listValue(v);
        rebuildTaxonomy();
        emit changed();
      },
      {.fireImmediately = true}));
  keep(scope_.listen(
      portfolio::kernelResultProvider,
      [this](const AsyncValue<kernel::SharedKernelResult>& v) {
        // The summary card and the holdings are left out below because they read only the summary.
        result_ = v.hasValue() && !v.hasError() ? v.value() : nullptr;
        rebuildAnalytics();
        rebuildTaxonomy();
        rebuildBenchmark();
        emit changed();
      },
      {.fireImmediately = true}));
  keep(scope_.listen(
      portfolio::performanceMetricsProvider,
      [this](const AsyncValue<kernel::PerformanceMetrics>& v) {
        // Loading means there is nothing to show yet. A refresh that still carries the last value
        // does not count, so the tiles stay in place meanwhile.
        metricsLoading_ = v.isLoading() && !v.hasValue();
        metricsError_ = v.hasError() ? failureText(v.error()) : QString();
        metrics_.reset();
        if (v.hasValue() && !v.hasError()) metrics_ = v.value();
        rebuildPerformance();
        rebuildBenchmark();
        emit changed();
      },
      {.fireImmediately = true}));
  keep(scope_.listen(
      portfolio::portfolioSummaryProvider,
      [this](const AsyncValue<kernel::PortfolioSummary>& v) {
        // Same rule as for the metrics: only a load without any value counts.
        loading_ = v.isLoading() && !v.hasValue();
        error_ = v.hasError() ? failureText(v.error()) : QString();
        summary_.reset();
        if (v.hasValue() && !v.hasError()) summary_ = std::make_shared<const kernel::PortfolioSummary>(v.value());
        // The summary supplies the base currency, the cash and the holdings to several sections,
        // so everything is rebuilt. Before ready_ is set this call does nothing.
        rebuild();
      },
      {.fireImmediately = true}));
  ready_ = true;
  rebuild();
  // The stored tiles and lines are finished text in one language and number format, so a locale
  // change has to produce them all again.
  connect(L10n::instance(), &L10n::localeChanged, this, &ReportsHubViewModel::rebuild);
}

ReportsHubViewModel::~ReportsHubViewModel() = default;

// Runs every step and then emits changed() once. The steps are independent of each other, which is
// why the listeners may call just some of them.
void ReportsHubViewModel::rebuild() {
  if (!ready_) return;
  summaryCard_ = summary_ ? portfolio::toVariant(portfolio::buildPortfolioSummaryCard(texts(), QLocale(), *summary_))
                          : QVariantMap();
  rebuildAnalytics();
  rebuildTaxonomy();
  rebuildPerformance();
  rebuildBenchmark();
  rebuildCharges();
  rebuildHoldings();
  emit changed();
}

QStringList ReportsHubViewModel::profileLabels() const {
  return {texts().reportsProfileFull(), texts().reportsProfileSummary(), texts().reportsProfileDashboard()};
}

int ReportsHubViewModel::profileIndex() const {
  const auto profile = scope_.read(portfolio::performanceProfileProvider);
  return static_cast<int>(std::find(kProfiles.begin(), kProfiles.end(), profile) - kProfiles.begin());
}

// An index outside the list is ignored. The new profile reaches the page through the provider's
// listener, not from here.
void ReportsHubViewModel::setProfileIndex(int index) {
  if (index < 0 || index >= static_cast<int>(kProfiles.size())) return;
  scope_.notifier(portfolio::performanceProfileProvider)->setState(kProfiles[static_cast<std::size_t>(index)]);
}

// --- range selector

QStringList ReportsHubViewModel::rangeLabels() const {
  return {texts().reportsPeriod1M(), texts().period3M(), texts().reportsPeriod6M(), texts().reportsPeriod1Y(),
          texts().reportsPeriodAll()};
}

// The start date alone marks a custom range; the setters below order their writes around that.
bool ReportsHubViewModel::hasCustomRange() const { return scope_.read(portfolio::customRangeStartProvider).has_value(); }

int ReportsHubViewModel::rangeIndex() const {
  // A custom range overrides the preset, and -1 leaves no preset highlighted.
  if (hasCustomRange()) return -1;
  const auto range = scope_.read(portfolio::valuationRangeProvider);
  return static_cast<int>(std::find(kRanges.begin(), kRanges.end(), range) - kRanges.begin());
}

void ReportsHubViewModel::setRangeIndex(int index) {
  if (index < 0 || index >= static_cast<int>(kRanges.size())) return;
  // The custom dates are cleared before the preset is set, because rangeIndex() reports -1 for as
  // long as a custom start exists.
  scope_.notifier(portfolio::customRangeStartProvider)->setState(std::nullopt);
  scope_.notifier(portfolio::customRangeEndProvider)->setState(std::nullopt);
  scope_.notifier(portfolio::valuationRangeProvider)->setState(kRanges[static_cast<std::size_t>(index)]);
}

// The injected clock decides what today is, which lets a test fix the date; without one the system
// date is used.
QDate ReportsHubViewModel::pickerMaximum() const {
  return services_.page.clock ? services_.page.clock->today() : QDate::currentDate();
}

// Now minus 30 days.
QDate ReportsHubViewModel::pickerStart() const { return pickerMaximum().addDays(-30); }

// Accepts the dates in either order and limits both to the picker's bounds. If today is the 10th,
// choosing the 20th and then the 1st gives the 1st to the 10th; two future dates both become
// today. An invalid date leaves the current range untouched.
void ReportsHubViewModel::setCustomRange(const QDate& start, const QDate& end) {
  if (!start.isValid() || !end.isValid()) return;
  const QDate first = std::clamp(std::min(start, end), pickerMinimum(), pickerMaximum());
  const QDate last = std::clamp(std::max(start, end), pickerMinimum(), pickerMaximum());
  // The end is written first, so that it is already in place when the start switches the custom
  // range on.
  scope_.notifier(portfolio::customRangeEndProvider)->setState(kernel::KernelDate::fromQDate(last));
  scope_.notifier(portfolio::customRangeStartProvider)->setState(kernel::KernelDate::fromQDate(first));
}

void ReportsHubViewModel::clearCustomRange() {
  // The reverse order of setting: the range is switched off before its end disappears, so a start
  // never stands without its end.
  scope_.notifier(portfolio::customRangeStartProvider)->setState(std::nullopt);
  scope_.notifier(portfolio::customRangeEndProvider)->setState(std::nullopt);
}

// Entry 0 stands for all accounts, which shifts account i to entry i + 1; accountIndex() and
// setAccountIndex() apply the same shift.
QStringList ReportsHubViewModel::accountLabels() const {
  QStringList out{texts().portfolioAllAccounts()};
  for (const auto& a : accounts_) out << q(a.name);
  return out;
}

int ReportsHubViewModel::accountIndex() const {
  const auto chosen = scope_.read(portfolio::selectedPortfolioAccountProvider);
  if (!chosen) return 0;
  for (std::size_t i = 0; i < accounts_.size(); ++i) {
    if (accounts_[i].id == *chosen) return static_cast<int>(i) + 1;
  }
  // The chosen id is not in the list, for example while the accounts are still loading. Returning
  // 0 would wrongly claim that all accounts are shown.
  return -1;
}

void ReportsHubViewModel::setAccountIndex(int index) {
  // The upper bound is inclusive because of the extra first entry: with three accounts 0 to 3 are
  // valid, and 3 means accounts_[2].
  if (index < 0 || index > static_cast<int>(accounts_.size())) return;
  scope_.notifier(portfolio::selectedPortfolioAccountProvider)
      ->setState(index == 0 ? std::nullopt
                            : std::optional<std::string>(accounts_[static_cast<std::size_t>(index - 1)].id));
}

// --- analytics and allocation

void ReportsHubViewModel::rebuildAnalytics() {
  // Cleared ahead of the check, so that losing the result or the summary empties these sections.
  analyticsMetrics_.clear();
  links_.clear();
  allocationSections_.clear();
  if (!ready_ || !result_ || !summary_) return;
  const QLocale locale;
  const QString base = q(summary_->baseCurrency);
  // Net worth and income need the kernel result alone; the allocation also takes the summary,
  // whose base currency formats all the amounts here.
  const kernel::NetWorthBreakdown worth = kernel::buildNetWorth(*result_);
  const kernel::IncomeSummary income = kernel::buildIncomeSummary(*result_);
  const kernel::AllocationReport allocation = kernel::buildAllocation(*result_, *summary_);
  const Decimal net = worth.netWorth();
  // Net worth and income are marked by their sign, assets always as up, and liabilities get no
  // mark.
  analyticsMetrics_ = {
      metricTile(texts().reportsNetWorth(), formatMoney(locale, net, base), signedMark(std::optional(net))),
      metricTile(texts().reportsAssets(), formatMoney(locale, worth.assets, base), MetricMark::up),
      metricTile(texts().reportsLiabilities(), formatMoney(locale, worth.liabilities, base)),
      metricTile(texts().reportsIncome(), formatMoney(locale, income.total, base),
                 signedMark(std::optional(income.total)))};
  auto link = [](const QString& label, const char* route) {
    return QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("route"), QString::fromLatin1(route)}};
  };
  links_ = {link(texts().incomeMonthly(), "/reports/income"), link(texts().reportsNetWorth(), "/reports/net-worth"),
            link(texts().reportsPerformance(), "/reports/accounts"),
            link(texts().dailyPnlTitle(), "/reports/daily-pnl"), link(texts().importFieldSymbol(), "/reports/symbol"),
            link(texts().realizedGainsTitle(), "/reports/realized")};
  // A group without slices gets no heading either. The group name selects the label and also goes
  // into the route, next to the untranslated key, so the detail page can match assets whatever the
  // display language.
  auto section = [&](const QString& heading, const char* group, const kernel::AllocationSlices& slices) {
    if (slices.empty()) return;
    QVariantList lines;
    for (const auto& [key, slice] : slices) {
      const QString label = l10n::allocationKeyLabel(texts(), QString::fromLatin1(group), q(key));
      lines << allocationLine(locale, label, slice, base, allocationRoute(QString::fromLatin1(group), q(key)));
    }
    allocationSections_ << QVariantMap{{QStringLiteral("heading"), heading}, {QStringLiteral("lines"), lines}};
  };
  section(texts().reportsAllocation(), "class", allocation.byClass);
  section(texts().importLabelInstrumentType(), "type", allocation.byType);
  section(texts().assetsRiskCategory(), "risk", allocation.byRisk);
  section(texts().assetsCustomGroup(), "custom", allocation.byCustom);
}

void ReportsHubViewModel::rebuildTaxonomy() {
  // Emptied first for the same reason as the analytics; the later return then leaves no sections
  // behind.
  taxonomySections_.clear();
  if (!ready_ || !result_ || !summary_) return;
  std::vector<std::string> ids;
  ids.reserve(taxonomies_.size());
  for (const auto& t : taxonomies_) ids.push_back(t.id);
  const auto allocations = taxonomy::buildTaxonomyAllocation(assignments_, summary_->cash, summary_->holdings, ids);
  const QLocale locale;
  const QString base = q(summary_->baseCurrency);
  for (const auto& allocation : allocations) {
    // A taxonomy without any assignments is skipped, as is one without slices.
    if (!allocation.hasAssignments || allocation.slices.empty()) continue;
    const db::TaxonomyRecord* row = nullptr;
    for (const auto& t : taxonomies_) {
      if (t.id == allocation.taxonomyId) row = &t;
    }
    // Without a record for the id the kind falls back to custom, and the heading is then empty.
    const TaxonomyKind kind =
        taxonomy::taxonomyKindFromStorage(row ? std::optional<std::string>(row->kind) : std::optional<std::string>("custom"));
    // Custom taxonomies show the name stored in their record; the other kinds have a translated
    // label.
    const QString heading = kind == TaxonomyKind::custom ? (row ? q(row->name) : QString())
                                                         : l10n::taxonomyKindLabel(texts(), kind);
    // Copied into a vector because the allocation is const here and sorting has to move the
    // elements.
    std::vector<std::pair<std::string, kernel::AllocationSlice>> slices(allocation.slices.begin(),
                                                                        allocation.slices.end());
    // Largest value first. The stable sort keeps equal slices in their given order: 50, 80, 50
    // becomes 80, 50, 50 with the earlier 50 still ahead.
    std::stable_sort(slices.begin(), slices.end(),
                     [](const auto& a, const auto& b) { return a.second.value > b.second.value; });
    QVariantList lines;
    const QString group = QStringLiteral("taxonomy:") + q(allocation.taxonomyId);
    for (const auto& [key, slice] : slices) {
      QString label;
      if (key == taxonomy::kUnclassifiedKey) {
        label = texts().taxonomyUnclassified();
      } else {
        // The raw key is the fallback label, so a slice whose category record is not found still
        // appears, and with its full value.
        label = q(key);
        for (const auto& c : categories_) {
          // The taxonomy has to match as well as the id, so a category of another taxonomy cannot
          // lend its name.
          if (c.id == key && c.taxonomyId == allocation.taxonomyId) label = taxonomy::categoryDisplayName(texts(), c.id, q(c.name));
        }
      }
      lines << allocationLine(locale, label, slice, base, allocationRoute(group, q(key)));
    }
    taxonomySections_ << QVariantMap{{QStringLiteral("heading"), heading}, {QStringLiteral("lines"), lines}};
  }
}

// --- performance and benchmark

void ReportsHubViewModel::rebuildPerformance() {
  // Depends on metrics_ alone, so unlike its neighbours it does not wait for ready_, the result or
  // the summary.
  performanceMetrics_.clear();
  qualityText_.clear();
  qualityIsError_ = false;
  missingQuotes_ = false;
  if (!metrics_) return;
  const kernel::PerformanceMetrics& m = *metrics_;
  const QLocale locale;
  QVariantList out;
  // The profile decides how many tiles follow. Dashboard has two, return and days; summary adds
  // income and, if present, the book return, for three or four; full adds four more, for seven or
  // eight.
  out << metricTile(texts().reportsTwr(), reportPercent(m.twr, true), signedMark(m.twr));
  if (m.profile == kernel::MeasureProfile::full) {
    out << metricTile(texts().reportsXirr(), reportPercent(m.irr, true), signedMark(m.irr));
    out << metricTile(texts().reportsAnnualized(), reportPercent(m.annualizedTwr, true), signedMark(m.annualizedTwr));
    out << metricTile(texts().reportsVolatility(), reportPercent(m.volatility, false));
    // The metrics hold the drawdown's size; it reads as a loss.
    out << metricTile(texts().reportsMaxDrawdown(),
                      reportPercent(m.maxDrawdown ? std::optional(-*m.maxDrawdown) : std::nullopt, false));
  }
  if (m.profile != kernel::MeasureProfile::dashboard) {
    if (m.bookBasisReturn) {
      out << metricTile(texts().reportsBookReturn(), reportPercent(m.bookBasisReturn, true),
                        signedMark(m.bookBasisReturn));
    }
    // Uses the currency carried by the metrics, since the summary may be missing when this runs.
    out << metricTile(texts().reportsIncome(), formatMoney(locale, m.income, q(m.currency)));
  }
  out << metricTile(texts().reportsDays(), QString::number(m.days));
  performanceMetrics_ = out;
  // The gated status wins over the notes and is the only case shown as an error; otherwise the
  // note codes are joined untranslated.
  if (m.summaryStatus && *m.summaryStatus == "notApplicable") {
    qualityText_ = texts().reportsSummaryGated();
    qualityIsError_ = true;
  } else if (!m.summaryNotes.empty()) {
    QStringList codes;
    for (const auto& code : m.summaryNotes) codes << q(code);
    qualityText_ = codes.join(QStringLiteral(" · "));
  }
  missingQuotes_ = m.hasIncompleteValuation;
}

// Made afresh on each call because the pointers lead into assets_ and would dangle after its next
// update. Do not store them in a member.
std::vector<const db::AssetRecord*> ReportsHubViewModel::candidates() const {
  return benchmarkCandidates(assets_, multiQuoted_);
}

QStringList ReportsHubViewModel::benchmarkLabels() const {
  QStringList out{texts().reportsBenchmarkNone()};
  for (const auto* a : candidates()) out << q(a->symbol) + QStringLiteral(" · ") + q(a->name);
  return out;
}

// Follows the comparison actually shown, not the saved id: if the saved benchmark cannot be
// compared, the selector stands at "none", in line with the empty section.
int ReportsHubViewModel::benchmarkIndex() const {
  if (!comparison_) return 0;
  const auto list = candidates();
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i]->id == comparison_->assetId) return static_cast<int>(i) + 1;
  }
  return 0;
}

// Changes no member here. The selector moves once the benchmark provider's listener delivers
// another id and a comparison can be built from it.
void ReportsHubViewModel::setBenchmarkIndex(int index) {
  const auto list = candidates();
  if (index < 0 || index > static_cast<int>(list.size())) return;
  // The id is copied out before the write starts, so the running task does not depend on the
  // candidate pointers.
  const QString value = index == 0 ? QStringLiteral("") : q(list[static_cast<std::size_t>(index - 1)]->id);
  std::shared_ptr<db::AppDatabase> database;
  try {
    database = scope_.read(db::appDatabaseProvider);
  } catch (...) {
    logReportFailure(scope_, QStringLiteral("绩效"), QStringLiteral("基准写入失败"), std::current_exception());
    return;
  }
  if (!database) return;
  // A QCoro task starts at the call and runs on after its handle is dropped. Nobody awaits it, so
  // writeBenchmark() has to catch its own exceptions.
  auto task = writeBenchmark(scope_, std::move(database), value);
  (void)task;
}

void ReportsHubViewModel::rebuildBenchmark() {
  // Also resets what benchmarkIndex() reads, so each early return below puts the selector back to
  // "none".
  comparison_.reset();
  benchmarkMetrics_.clear();
  benchmarkChart_.clear();
  if (!ready_ || !metrics_ || !result_ || !benchmarkId_) return;
  const auto list = candidates();
  const auto it = std::find_if(list.begin(), list.end(), [&](const auto* a) { return a->id == *benchmarkId_; });
  // The saved asset may be gone or no longer among the candidates; the saved choice is kept, only
  // the comparison is left out.
  if (it == list.end()) return;
  std::vector<kernel::BenchmarkPortfolioPoint> points;
  points.reserve(metrics_->points.size());
  const auto& incompleteDays = metrics_->incompleteDays;
  for (const auto& p : metrics_->points) {
    // incompleteDays has to be sorted by day for this search. The flag travels through the
    // comparison and ends up as a hollow point in the chart.
    points.push_back({p.day, p.value, std::binary_search(incompleteDays.begin(), incompleteDays.end(), p.day)});
  }
  auto comparison = kernel::buildBenchmarkComparison((*it)->id, points, *result_);
  if (!comparison) return;
  comparison_ = std::make_shared<const kernel::BenchmarkComparison>(std::move(*comparison));
  // A plain difference of the two returns: 0.12 against 0.08 gives 0.04, four percentage points,
  // not a ratio.
  const double excess = comparison_->portfolioReturn - comparison_->benchmarkReturn;
  benchmarkMetrics_ = {
      metricTile(texts().reportsPortfolioReturn(), reportPercent(comparison_->portfolioReturn, true),
                 signedMark(std::optional(comparison_->portfolioReturn))),
      metricTile(texts().reportsBenchmarkReturn(), reportPercent(comparison_->benchmarkReturn, true),
                 signedMark(std::optional(comparison_->benchmarkReturn))),
      metricTile(texts().reportsExcessReturn(), reportPercent(excess, true), signedMark(std::optional(excess)))};
  QVariantList portfolioLine;
  QVariantList benchmarkLine;
  QVariantList incomplete;  // per point: the portfolio's point drawn hollow
  bool anyIncomplete = false;
  // The first point sets both bounds, so zero is not forced into the axis. The pairs 5 and 3, then
  // 7 and 4, give a range of 3 to 7.
  double lo = 0;
  double hi = 0;
  bool first = true;
  for (const auto& p : comparison_->points) {
    // The returns are fractions and the chart is in percent, so 0.05 is plotted as 5.
    const double a = p.portfolioReturn * 100;
    const double b = p.benchmarkReturn * 100;
    portfolioLine << a;
    benchmarkLine << b;
    incomplete << p.incomplete;
    anyIncomplete = anyIncomplete || p.incomplete;
    lo = first ? std::min(a, b) : std::min({lo, a, b});
    hi = first ? std::max(a, b) : std::max({hi, a, b});
    first = false;
  }
  // Points are spaced by position and not by date, so the last x is the count less one: 30 points
  // run from 0 to 29. The note is empty unless at least one point is incomplete.
  benchmarkChart_ = {{QStringLiteral("portfolio"), portfolioLine}, {QStringLiteral("benchmark"), benchmarkLine},
                     {QStringLiteral("minY"), lo}, {QStringLiteral("maxY"), hi},
                     {QStringLiteral("maxX"), static_cast<double>(comparison_->points.size() - 1)},
                     {QStringLiteral("incomplete"), incomplete},
                     {QStringLiteral("incompleteNote"),
                      anyIncomplete ? texts().dashboardDailyPnlIncompleteDay() : QString()}};
}

// --- charges and holdings

void ReportsHubViewModel::rebuildCharges() {
  chargeMetrics_.clear();
  chargeLines_.clear();
  chargeCsv_.clear();
  if (!ready_ || !chargeMetadata_) return;
  const auto charges = activities::ChargesSummary::fromMetadata(*chargeMetadata_);
  // Without charge lines the CSV stays empty as well, which turns copyCharges() into a no-op.
  if (charges.lineCount < 1) return;
  // The lines of all currencies add up, so the totals show as grouped numbers without a currency.
  const QLocale locale;
  const auto amount = [&](const Decimal& v) { return formatQuantity(locale, v, 2); };
  chargeMetrics_ = {metricTile(texts().reportsChargeFee(), amount(charges.feeTotal)),
                    metricTile(texts().reportsChargeTax(), amount(charges.taxTotal)),
                    metricTile(texts().reportsChargeTotal(), amount(charges.total()))};
  for (const auto& [label, total] : charges.byLabel) {
    chargeLines_ << QVariantMap{{QStringLiteral("label"), q(label)}, {QStringLiteral("value"), amount(total)}};
  }
  // Prepared together with the tiles, so the copied text comes from the same charges as the
  // figures on the page.
  chargeCsv_ = q(charges.toCsv());
}

void ReportsHubViewModel::copyCharges() {
  if (chargeCsv_.isEmpty()) return;
  if (services_.setClipboardText) services_.setClipboardText(chargeCsv_);
  if (services_.page.notifier) services_.page.notifier->showMessage(texts().reportsChargeCopied(), false);
}

// The rows are built aside and compared, so a refresh that changes nothing visible in them does
// not make the page redraw the donut and list. A lost summary gives empty rows, which counts as a
// change if some were shown.
void ReportsHubViewModel::rebuildHoldings() {
  QVariantList slices;
  QVariantList lines;
  makeHoldingRows(slices, lines);
  if (slices == donutSlices_ && lines == holdingLines_) return;
  donutSlices_ = std::move(slices);
  holdingLines_ = std::move(lines);
  emit holdingsChanged();
}

void ReportsHubViewModel::makeHoldingRows(QVariantList& donutSlices, QVariantList& holdingLines) const {
  if (!summary_) return;
  const QLocale locale;
  const QString base = q(summary_->baseCurrency);
  int index = 0;
  for (const auto& h : summary_->holdings) {
    // A missing weight draws as zero, while the text is formatted from the optional itself.
    const double weight = h.weight ? h.weight->toDouble() : 0.0;
    const QString weightText = formatPercent(locale, h.weight);
    // Takes the first six in the summary's order without sorting or grouping the rest: nine
    // holdings give six slices and nine lines, so the fractions need not add up to 1.
    if (index < kDonutSlices) {
      donutSlices << QVariantMap{{QStringLiteral("symbol"), q(h.symbol)},
                                 {QStringLiteral("weight"), weightText},
                                 {QStringLiteral("fraction"), std::max(weight, 0.0)},
                                 {QStringLiteral("colorIndex"), index}};
    }
    // The bar is limited to 0 to 1, the donut fraction only from below. A weight of -0.1 draws as
    // 0 in both; 1.2 fills the bar but keeps a fraction of 1.2.
    holdingLines << QVariantMap{{QStringLiteral("title"), q(h.symbol) + QStringLiteral(" · ") + q(h.name)},
                                {QStringLiteral("weight"), weightText},
                                {QStringLiteral("value"), formatMoney(locale, h.marketValue, base)},
                                {QStringLiteral("bar"), std::clamp(weight, 0.0, 1.0)}};
    ++index;
  }
}

void ReportsHubViewModel::open(const QString& route) {
  if (services_.page.navigator && !route.isEmpty()) services_.page.navigator->push(route);
}

// Invalidating is enough: the subscriptions from the constructor deliver the new state. Summary
// and metrics fail separately, so each has its own retry.
void ReportsHubViewModel::retry() { scope_.invalidate(portfolio::portfolioSummaryProvider); }
void ReportsHubViewModel::retryMetrics() { scope_.invalidate(portfolio::performanceMetricsProvider); }

// The bridge is passed twice, to supply the page services and to be adopted by the view model. The
// view model itself is returned without a parent, so its ownership is up to the caller.
QObject* makeReportsHubViewModel(ProviderContainer& scope) {
  auto* bridge = new QmlPageBridge();
  return new ReportsHubViewModel(scope, bridgedReportServices(bridge), bridge);
}

}  // namespace cindral::reports
