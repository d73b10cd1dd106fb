// The hub and the kernel report pages over fixed provider values and small
// kernel runs: texts, which cards show, range and benchmark choices.
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "core/providers/providers.h"
#include "features/accounts/data/account_repository.h"
#include "features/activities/data/activity_repository.h"
#include "features/assets/data/asset_repository.h"
#include "features/portfolio/data/portfolio_service.h"
#include "features/portfolio/data/valuation_providers.h"
#include "features/portfolio/domain/measure_fixtures.h"
#include "features/reports/presentation/report_format.h"
#include "features/reports/presentation/report_pages.h"
#include "features/reports/presentation/reports_hub_view_model.h"
#include "features/taxonomy/data/taxonomy_repository.h"
#include "l10n/generated/app_localizations_en.h"

namespace cindral::reports {
namespace {

using kernel::testing::D;
using kernel::testing::day;

// One object fills three service roles, so a test can read pushed routes and shown messages from
// the same place. The flag passed with a message is dropped.
class HubRecorder final : public PageNavigator, public PageNotifier, public PageClock {
 public:
  void push(const QString& location) override { pushed << location; }
  void showMessage(const QString& message, bool) override { messages << message; }
  // A fixed today makes the limits of the date picker, and the cut of a range that ends in the
  // future, the same on any day the tests run.
  QDate today() const override { return QDate(2024, 3, 5); }
  QStringList pushed;
  QStringList messages;
};

// Reads one tile's text by position. The index must exist, so tests check the size first where the
// number of tiles is in question.
QString textOf(const QVariantList& tiles, int i) { return tiles.at(i).toMap().value("value").toString(); }
// The mark is 1 for a gain, -1 for a loss and 0 for a figure that is neither.
int markOf(const QVariantList& tiles, int i) { return tiles.at(i).toMap().value("mark").toInt(); }
// Labels in order, so that one comparison covers which tiles show and how they are arranged.
QStringList labelsOf(const QVariantList& tiles) {
  QStringList out;
  for (const auto& t : tiles) out << t.toMap().value("label").toString();
  return out;
}

// Asset "x" gets the name "Name x". The id is copied and not moved, because the name is built from
// it afterwards. The quote mode is "market" unless a test asks for another.
db::AssetRecord assetRow(std::string id, std::string symbol, std::string quoteMode = "market") {
  db::AssetRecord a;
  a.id = id;
  a.symbol = std::move(symbol);
  a.name = "Name " + id;
  a.quoteMode = std::move(quoteMode);
  return a;
}

db::QuoteRecord quoteRow(std::string assetId, int n) {
  db::QuoteRecord q;
  // The quote id is built before `assetId` is moved away on the next line. In the other order it
  // would be made from a moved-from string.
  q.id = assetId + std::to_string(n);
  q.assetId = std::move(assetId);
  return q;
}

// What the charges summary reads of the activities.
activities::ChargeMetadataList chargeMetadataOf(const activities::ActivityList& list) {
  // One entry for each activity in the same order, and an empty one where an activity has no
  // metadata. A null activity list gives an empty list here, not a null one.
  auto texts = std::make_shared<std::vector<std::optional<std::string>>>();
  if (list) {
    for (const auto& a : *list) texts->push_back(a.metadataJson);
  }
  return texts;
}

// The display name differs from the id, so a test can tell which of the two a label shows.
db::AccountRecord accountRow(std::string id) {
  db::AccountRecord a;
  a.id = id;
  a.name = "Acc " + id;
  return a;
}

// Weight and market value are set independently and need not agree, which lets a test use weights
// that no real portfolio would give.
kernel::HoldingResult holding(std::string id, const char* weight, const char* value) {
  kernel::HoldingResult h;
  h.assetId = id;
  h.symbol = "S" + id;
  h.name = "N" + id;
  h.currency = "USD";
  h.quantity = Decimal(1);
  h.weight = D(weight);
  h.marketValue = D(value);
  return h;
}

// Two days of a portfolio with one holding and a benchmark quoted on both.
kernel::SharedKernelResult smallRun() {
  // After the first day there is 900 in cash and 100 in x. On the second day x is worth 120 and
  // the dividend brings the cash to 905, so the total is 1,025. The benchmark goes from 100 to
  // 110, a rise of 10%.
  const auto d1 = day(2024, 3, 4);
  const auto d2 = d1.next();
  kernel::testing::KernelRun k(d2);
  k.account("main");
  // The blanks are deliberate: the hub must show the class trimmed and link to it by the trimmed
  // key.
  k.asset("x").assetClass = " Equity ";
  k.asset("bm");
  k.add("main", "DEPOSIT", d1, {.amount = "1000"});
  k.add("main", "BUY", d1, {.amount = "100", .quantity = "10", .price = "10"}, "x");
  k.add("main", "DIVIDEND", d2, {.amount = "5"}, "x");
  k.quote("x", d1, "10");
  k.quote("x", d2, "12");
  k.quote("bm", d1, "100");
  k.quote("bm", d2, "110");
  return k.run();
}

// Figures chosen for their display and not taken from a kernel run. The return is exactly zero to
// test the mark of zero, the drawdown is a positive number that the tile shows as negative, and
// the points end at 2% for the comparison with the benchmark.
kernel::PerformanceMetrics metricsOf(kernel::MeasureProfile profile) {
  kernel::PerformanceMetrics m;
  m.profile = profile;
  m.twr = 0;
  m.irr = 0.05;
  m.annualizedTwr = -0.02;
  m.volatility = 0.2;
  m.maxDrawdown = 0.1234;
  m.income = D("5");
  m.days = 365;
  m.currency = "USD";
  m.bookBasisReturn = 0.1;
  m.points = {{day(2024, 3, 4), 0.0}, {day(2024, 3, 5), 0.02}};
  return m;
}

// Holds the recorder and the clipboard text that the services write to, so a test can look at the
// side effects of a view model after calling it.
class ReportsModelTest : public ::testing::Test {
 protected:
  void SetUp() override { AppLocalizations::install(std::make_shared<AppLocalizationsEn>()); }

  // Builds a container in which the hub's inputs are fixed values. The database provider is not
  // overridden, which one of the tests relies on. Left-out arguments mean no benchmark, no
  // activities and metrics of the full profile; the kernel result may be null.
  std::unique_ptr<ProviderContainer> hubScope(kernel::PortfolioSummary summary, kernel::SharedKernelResult result,
                                              std::optional<std::string> benchmark = std::nullopt,
                                              activities::ActivityList activities = nullptr,
                                              std::optional<kernel::PerformanceMetrics> metrics = std::nullopt) {
    return std::make_unique<ProviderContainer>(std::vector<Override>{
        portfolio::portfolioSummaryProvider.overrideWithValue(std::move(summary)),
        portfolio::kernelResultProvider.overrideWithValue(std::move(result)),
        portfolio::performanceMetricsProvider.overrideWithValue(
            metrics ? std::move(*metrics) : metricsOf(kernel::MeasureProfile::full)),
        portfolio::benchmarkAssetIdProvider.overrideWithValue(std::move(benchmark)),
        accounts::accountsProvider.overrideWithValue(std::vector<db::AccountRecord>{accountRow("a"), accountRow("b")}),
        assets::assetsProvider.overrideWithValue(
            std::vector<db::AssetRecord>{assetRow("x", "X"), assetRow("bm", "BM"), assetRow("one", "ONE")}),
        assets::quotesProvider.overrideWithValue(std::vector<db::QuoteRecord>{
            quoteRow("x", 1), quoteRow("bm", 1), quoteRow("bm", 2), quoteRow("x", 2), quoteRow("one", 1)}),
        // Those of more than one quote row above.
        assets::multiQuotedAssetIdsProvider.overrideWithValue(std::vector<std::string>{"bm", "x"}),
        activities::activitiesProvider.overrideWithValue(
            activities ? activities : std::make_shared<const std::vector<db::ActivityRecord>>()),
        activities::chargeMetadataProvider.overrideWithValue(chargeMetadataOf(activities)),
        taxonomy::taxonomyBootstrapProvider.overrideWithValue(true),
        taxonomy::taxonomiesProvider.overrideWithValue(std::vector<db::TaxonomyRecord>{}),
        taxonomy::taxonomyCategoriesProvider.overrideWithValue(std::vector<db::TaxonomyCategoryRecord>{}),
        taxonomy::taxonomyAssignmentsProvider.overrideWithValue(taxonomy::TaxonomyAssignmentMap{})});
  }
  // The recorder serves as navigator, notifier and clock, and the slot between them stays null.
  // The clipboard function captures the fixture, so a view model built with these services must
  // not outlive the test.
  ReportServices services() {
    return {{recorder, nullptr, recorder, recorder}, [this](const QString& t) { clipboard = t; }, [] { return 7; }};
  }
  std::shared_ptr<HubRecorder> recorder = std::make_shared<HubRecorder>();
  QString clipboard;
};

TEST(ReportFormatTest, PercentTextsAndMonthKeys) {
  struct Case {
    std::optional<double> value;
    bool isSigned;
    const char* text;
  };
  // Zero carries no sign even when signs are asked for. -0.00001 is -0.001%, which rounds to zero
  // and loses its minus, while 0.00001 rounds to the same digits and keeps its plus. A missing
  // value becomes a dash and not zero.
  for (const Case& c : {Case{std::nullopt, true, "—"}, Case{0.0, true, "0.00%"}, Case{0.1234, true, "+12.34%"},
                        Case{0.1234, false, "12.34%"}, Case{-0.1234, false, "-12.34%"},
                        Case{-0.00001, true, "0.00%"}, Case{0.00001, true, "+0.00%"}}) {
    EXPECT_EQ(reportPercent(c.value, c.isSigned), QString::fromUtf8(c.text)) << c.text;
  }
  // The key is the year times 12 plus the month counted from 1. December is the edge: 2023 * 12 +
  // 12 = 24288 is divisible by 12, so a plain division would give 2024 and month 0.
  EXPECT_EQ(monthKeyText(24288), QStringLiteral("2023-12"));
  EXPECT_EQ(monthKeyText(24289), QStringLiteral("2024-01"));
  // A missing value is marked like a gain, not like a loss.
  EXPECT_EQ(signedMark(std::optional<double>()), MetricMark::up);
  EXPECT_EQ(signedMark(std::optional<double>(-0.01)), MetricMark::down);
  // Sunday first: 2023-10-01 is a Sunday, 2023-07-01 a Saturday.
  EXPECT_EQ(sundayFirstBlanks(QDate(2023, 10, 1)), 0);
  // The two ends of the week: a Sunday needs no blank cell and a Saturday needs six. The Monday in
  // the next check needs one.
  EXPECT_EQ(sundayFirstBlanks(QDate(2023, 7, 1)), 6);
  EXPECT_EQ(sundayFirstBlanks(QDate(2024, 1, 1)), 1);
  // The ampersand must be encoded, or the key would end at "A" and the rest would be read as
  // another parameter.
  EXPECT_EQ(allocationRoute("class", "A & B"), QStringLiteral("/reports/allocation?group=class&key=A%20%26%20B"));
}

TEST(ReportFormatTest, AllocationMatchesTrimmedFieldsAndTaxonomies) {
  kernel::KernelAsset a;
  a.id = "a";
  a.assetClass = " Equity ";
  a.sector = "  ";
  a.kind = "etf";
  // Asset "a" is filed under category "cat" in taxonomy "t1" and has no entry for any other
  // taxonomy.
  const taxonomy::TaxonomyAssignmentMap assignments{{"a", {{"t1", "cat"}}}};
  struct Case {
    const char* group;
    const char* key;
    bool match;
  };
  // The asset's field is trimmed but the key is not, so " Equity " as a key finds nothing. Blank
  // or unset fields count as "unknown", and a taxonomy without an entry for the asset counts as
  // "unclassified". A grouping the code does not know matches nothing, not even "unknown".
  for (const Case& c : {Case{"class", "Equity", true}, Case{"class", " Equity ", false},
                        Case{"sector", "unknown", true}, Case{"country", "unknown", true}, Case{"type", "etf", true},
                        Case{"risk", "unknown", true}, Case{"custom", "unknown", true},
                        Case{"taxonomy:t1", "cat", true}, Case{"taxonomy:t2", "unclassified", true},
                        Case{"taxonomy:t1", "unclassified", false}, Case{"region", "unknown", false}}) {
    EXPECT_EQ(allocationMatches(c.group, c.key, a, assignments), c.match) << c.group << " " << c.key;
  }
}

TEST_F(ReportsModelTest, WithoutHoldingsOnlyTheEmptyState) {
  kernel::PortfolioSummary s;
  s.baseCurrency = "USD";
  // One activity is present on purpose: having activities is not enough, the page counts as empty
  // while the summary has no holdings.
  auto activities = std::make_shared<const std::vector<db::ActivityRecord>>(1);
  auto scope = hubScope(s, nullptr, std::nullopt, activities);
  ReportsHubViewModel vm(*scope, services());
  EXPECT_TRUE(vm.empty());
  EXPECT_FALSE(vm.loading());
}

TEST_F(ReportsModelTest, RangeChipsCustomRangeAndAccounts) {
  kernel::PortfolioSummary s;
  // A single holding is enough to take the hub out of its empty state.
  s.holdings = {holding("x", "1", "10")};
  auto scope = hubScope(s, nullptr);
  ReportsHubViewModel vm(*scope, services());
  EXPECT_EQ(vm.rangeLabels(), (QStringList{"1M", "3M", "6M", "1Y", "All"}));
  // Index 3 is "1Y" in the labels above.
  EXPECT_EQ(vm.rangeIndex(), 3);  // one year by default
  EXPECT_EQ(vm.pickerMinimum(), QDate(1900, 1, 1));
  EXPECT_EQ(vm.pickerMaximum(), QDate(2024, 3, 5));
  // Thirty days before the fixed today; February 2024 has 29 days, so 5 March goes back to 4
  // February.
  EXPECT_EQ(vm.pickerStart(), QDate(2024, 2, 4));
  vm.setCustomRange(QDate(2024, 1, 1), QDate(2030, 1, 1));  // no day after today
  EXPECT_TRUE(vm.hasCustomRange());
  // No chip is highlighted while a custom range is in force.
  EXPECT_EQ(vm.rangeIndex(), -1);
  // The range asked to end in 2030 is stored with the fixed today as its end.
  EXPECT_EQ(scope->read(portfolio::customRangeEndProvider), kernel::KernelDate::fromCivil(2024, 3, 5));
  // Picking a chip drops the custom range, even though this is the chip that was in force before
  // it.
  vm.setRangeIndex(3);
  EXPECT_FALSE(vm.hasCustomRange());
  EXPECT_FALSE(scope->read(portfolio::customRangeEndProvider).has_value());
  EXPECT_EQ(vm.rangeIndex(), 3);
  vm.setCustomRange(QDate(2024, 1, 1), QDate(2024, 2, 1));
  vm.clearCustomRange();
  EXPECT_FALSE(vm.hasCustomRange());

  EXPECT_TRUE(vm.showAccountSelector());
  // Entry 0 stands for all accounts, so account positions are shifted by one: index 2 is "b", and
  // index 0 clears the stored id.
  EXPECT_EQ(vm.accountLabels(), (QStringList{"All accounts", "Acc a", "Acc b"}));
  vm.setAccountIndex(2);
  EXPECT_EQ(scope->read(portfolio::selectedPortfolioAccountProvider), std::optional<std::string>("b"));
  EXPECT_EQ(vm.accountIndex(), 2);
  vm.setAccountIndex(0);
  EXPECT_FALSE(scope->read(portfolio::selectedPortfolioAccountProvider).has_value());
}

TEST_F(ReportsModelTest, PerformanceMetricSetsFollowTheProfile) {
  kernel::PortfolioSummary s;
  s.holdings = {holding("x", "1", "10")};
  // The same figures go through each profile, so differences between the tile sets come from the
  // profile alone.
  for (auto profile : {kernel::MeasureProfile::full, kernel::MeasureProfile::summary,
                       kernel::MeasureProfile::dashboard}) {
    auto m = metricsOf(profile);
    // The flag is raised for one profile only, while the notes are the same for all three. The
    // last check of the loop thereby shows that the missing-quotes hint follows the flag and not
    // the notes.
    m.hasIncompleteValuation = profile == kernel::MeasureProfile::dashboard;
    m.summaryNotes = {"noValuationPoints", "fxMissing"};
    // This container is written out because the loop needs empty accounts, assets and quotes
    // beside its own metrics.
    ProviderContainer scope{{portfolio::portfolioSummaryProvider.overrideWithValue(s),
                             portfolio::kernelResultProvider.overrideWithValue(kernel::SharedKernelResult()),
                             portfolio::performanceMetricsProvider.overrideWithValue(m),
                             portfolio::benchmarkAssetIdProvider.overrideWithValue(std::optional<std::string>()),
                             accounts::accountsProvider.overrideWithValue(std::vector<db::AccountRecord>{}),
                             assets::assetsProvider.overrideWithValue(std::vector<db::AssetRecord>{}),
                             assets::quotesProvider.overrideWithValue(std::vector<db::QuoteRecord>{}),
                             assets::multiQuotedAssetIdsProvider.overrideWithValue(std::vector<std::string>{}),
                             activities::activitiesProvider.overrideWithValue(activities::ActivityList()),
                             activities::chargeMetadataProvider.overrideWithValue(activities::ChargeMetadataList()),
                             taxonomy::taxonomyBootstrapProvider.overrideWithValue(true),
                             taxonomy::taxonomiesProvider.overrideWithValue(std::vector<db::TaxonomyRecord>{}),
                             taxonomy::taxonomyCategoriesProvider.overrideWithValue(
                                 std::vector<db::TaxonomyCategoryRecord>{}),
                             taxonomy::taxonomyAssignmentsProvider.overrideWithValue(
                                 taxonomy::TaxonomyAssignmentMap{})}};
    ReportsHubViewModel vm(scope, services());
    const QVariantList tiles = vm.performanceMetrics();
    const QStringList labels = labelsOf(tiles);
    switch (profile) {
      case kernel::MeasureProfile::full:
        EXPECT_EQ(labels, (QStringList{"Time-weighted return", "Money-weighted return", "Annualized", "Volatility",
                                       "Max drawdown", "Book return", "Income", "Days"}));
        // The drawdown is held as 0.1234 and shown with a minus, yet its mark stays neutral. The
        // annualised return of -2% below is marked as a loss.
        EXPECT_EQ(textOf(tiles, 4), QStringLiteral("-12.34%"));
        EXPECT_EQ(markOf(tiles, 4), 0);
        EXPECT_EQ(textOf(tiles, 2), QStringLiteral("-2.00%"));
        EXPECT_EQ(markOf(tiles, 2), -1);
        EXPECT_EQ(textOf(tiles, 6), QStringLiteral("$5.00"));
        break;
      case kernel::MeasureProfile::summary:
        EXPECT_EQ(labels, (QStringList{"Time-weighted return", "Book return", "Income", "Days"}));
        break;
      case kernel::MeasureProfile::dashboard:
        EXPECT_EQ(labels, (QStringList{"Time-weighted return", "Days"}));
        break;
    }
    // The time-weighted return comes first and the number of days last in all three sets, so these
    // checks can stand outside the switch.
    EXPECT_EQ(textOf(tiles, 0), QStringLiteral("0.00%"));
    EXPECT_EQ(markOf(tiles, 0), 1);  // zero reads as a gain
    EXPECT_EQ(textOf(tiles, static_cast<int>(tiles.size()) - 1), QStringLiteral("365"));
    // Notes are joined in their order, and these two do not turn the line into an error.
    EXPECT_EQ(vm.qualityText(), QStringLiteral("noValuationPoints · fxMissing"));
    EXPECT_FALSE(vm.qualityIsError());
    EXPECT_EQ(vm.missingQuotes(), profile == kernel::MeasureProfile::dashboard);
  }
}

TEST_F(ReportsModelTest, ProfileMenuSetsTheProvider) {
  kernel::PortfolioSummary s;
  s.holdings = {holding("x", "1", "10")};
  auto scope = hubScope(s, nullptr);
  ReportsHubViewModel vm(*scope, services());
  EXPECT_EQ(vm.profileLabels(), (QStringList{"Full", "Summary", "Dashboard"}));
  // The choice goes to the shared provider, and the view model reads its index back from there.
  vm.setProfileIndex(2);
  EXPECT_EQ(scope->read(portfolio::performanceProfileProvider), kernel::MeasureProfile::dashboard);
  EXPECT_EQ(vm.profileIndex(), 2);
}

TEST_F(ReportsModelTest, BenchmarkCandidatesAndComparison) {
  const auto result = smallRun();
  // The summary is built from the same run as the result, so holdings, weights and analytics agree
  // with each other.
  const auto summary = kernel::buildPortfolioSummary(*result);
  {
    // A stored id that is not a candidate ("one" has one quote) selects nothing.
    auto scope = hubScope(summary, result, std::string("one"));
    ReportsHubViewModel vm(*scope, services());
    // The order follows the assets provider, x before bm, and not the list of assets with several
    // quotes, which names bm first. The asset "one" is left out because that list does not contain
    // it.
    EXPECT_EQ(vm.benchmarkLabels(), (QStringList{"No benchmark", "X · Name x", "BM · Name bm"}));
    EXPECT_EQ(vm.benchmarkIndex(), 0);
    EXPECT_FALSE(vm.hasComparison());
  }
  // Outside the block above, so this container and view model serve the rest of the test.
  auto scope = hubScope(summary, result, std::string("bm"));
  ReportsHubViewModel vm(*scope, services());
  ASSERT_TRUE(vm.hasComparison());
  EXPECT_EQ(vm.benchmarkIndex(), 2);
  const QVariantList tiles = vm.benchmarkMetrics();
  ASSERT_EQ(tiles.size(), 3);
  // The portfolio figure is the last point of the fixed metrics, 2%. The benchmark rose from 100
  // to 110, which is 10%, and the third tile is the difference, 2 - 10 = -8.
  EXPECT_EQ(textOf(tiles, 0), QStringLiteral("+2.00%"));
  EXPECT_EQ(textOf(tiles, 1), QStringLiteral("+10.00%"));
  EXPECT_EQ(textOf(tiles, 2), QStringLiteral("-8.00%"));
  EXPECT_EQ(markOf(tiles, 2), -1);
  const QVariantMap chart = vm.benchmarkChart();
  EXPECT_EQ(chart.value("portfolio").toList().size(), 2);
  // The axis is in percent. The benchmark sets the top at 10 and the common start sets the bottom
  // at 0.
  EXPECT_DOUBLE_EQ(chart.value("maxY").toDouble(), 10.0);
  EXPECT_DOUBLE_EQ(chart.value("minY").toDouble(), 0.0);
  // One flag for each portfolio point; with no incomplete day the explaining note stays empty.
  EXPECT_EQ(chart.value("incomplete").toList(), (QVariantList{false, false}));
  EXPECT_TRUE(chart.value("incompleteNote").toString().isEmpty());
  {
    // A measured day that is not a complete valuation: its portfolio point
    // is marked and the chart says what the mark means.
    auto metrics = metricsOf(kernel::MeasureProfile::full);
    metrics.hasIncompleteValuation = true;
    // The second of the two measured days, so the second flag is the one that must turn true.
    metrics.incompleteDays = {day(2024, 3, 5)};
    auto partial = hubScope(summary, result, std::string("bm"), nullptr, metrics);
    ReportsHubViewModel marked(*partial, services());
    const QVariantMap c = marked.benchmarkChart();
    EXPECT_EQ(c.value("incomplete").toList(), (QVariantList{false, true}));
    EXPECT_EQ(c.value("incompleteNote").toString(), QStringLiteral("Incomplete: some holdings have no price or rate"));
  }

  // Analytics from the kernel result; the trimmed class opens a non-empty detail.
  ASSERT_TRUE(vm.hasKernelResult());
  EXPECT_EQ(labelsOf(vm.analyticsMetrics()), (QStringList{"Net worth", "Assets", "Liabilities", "Income"}));
  // Assets are marked as a gain. The liabilities are nil in this run, since no account owes money,
  // and stay neutral.
  EXPECT_EQ(markOf(vm.analyticsMetrics(), 1), 1);
  EXPECT_EQ(markOf(vm.analyticsMetrics(), 2), 0);
  QStringList routes;
  for (const auto& l : vm.links()) routes << l.toMap().value("route").toString();
  // The order of the links is part of what is checked.
  EXPECT_EQ(routes, (QStringList{"/reports/income", "/reports/net-worth", "/reports/accounts", "/reports/daily-pnl",
                                 "/reports/symbol", "/reports/realized"}));
  const QVariantList sections = vm.allocationSections();
  ASSERT_EQ(sections.size(), 4);
  // The stored class is " Equity ". Label and route both use the trimmed form, so following the
  // link finds the asset again.
  const QVariantMap first = sections.at(0).toMap().value("lines").toList().at(0).toMap();
  EXPECT_EQ(first.value("label").toString(), QStringLiteral("Equity"));
  // Opening a line hands its route to the navigator, which the recorder keeps.
  vm.open(first.value("route").toString());
  EXPECT_EQ(recorder->pushed.last(), QStringLiteral("/reports/allocation?group=class&key=Equity"));
  EXPECT_TRUE(vm.taxonomySections().isEmpty());

  // The detail page needs only the kernel result and the taxonomy assignments, so it gets a
  // container with just these two.
  ProviderContainer detailScope{{portfolio::kernelResultProvider.overrideWithValue(result),
                                 taxonomy::taxonomyAssignmentsProvider.overrideWithValue(
                                     taxonomy::TaxonomyAssignmentMap{})}};
  AllocationDetailViewModel detail(detailScope, services(), "class", "Equity");
  // The title names the grouping and the slice in words, never their keys.
  EXPECT_EQ(detail.title(), QStringLiteral("Asset class · Equity"));
  ASSERT_EQ(detail.lines().size(), 1);
  EXPECT_EQ(detail.lines().at(0).toMap().value("title").toString(), QStringLiteral("S-x · Asset x"));
  // An unknown grouping gives an empty page and a general heading instead of a failure.
  AllocationDetailViewModel other(detailScope, services(), "region", "unknown");
  EXPECT_TRUE(other.empty());
  EXPECT_EQ(other.title(), QStringLiteral("Allocation · Unknown"));
  // Cash is a slice without an asset behind it. The deposit of 1,000 less the buy of 100 plus the
  // dividend of 5 gives 905, and 905 / 1,025 is 88.3%, shown as 88%.
  AllocationDetailViewModel cash(detailScope, services(), "class", "cash");
  EXPECT_EQ(cash.title(), QStringLiteral("Asset class · Cash"));
  // The cash slice lists the cash, not "No data yet": 905 of 1,025.
  ASSERT_EQ(cash.lines().size(), 1);
  EXPECT_EQ(cash.lines().at(0).toMap().value("title").toString(), QStringLiteral("Cash"));
  EXPECT_EQ(cash.lines().at(0).toMap().value("value").toString(), QStringLiteral("88%"));
}

TEST_F(ReportsModelTest, ChoosingABenchmarkWithoutADatabaseIsLoggedNotThrown) {
  kernel::PortfolioSummary s;
  s.holdings = {holding("x", "1", "10")};
  auto scope = hubScope(s, nullptr);
  ReportsHubViewModel vm(*scope, services());
  // The container has no database override, so storing the choice cannot succeed. Index 1 is a
  // real candidate; index 9 lies past the end of the list. Neither call may throw into the caller.
  EXPECT_NO_THROW(vm.setBenchmarkIndex(1));
  EXPECT_NO_THROW(vm.setBenchmarkIndex(9));
}

TEST_F(ReportsModelTest, TaxonomySectionsOnlyWithAssignments) {
  const auto result = smallRun();
  const auto summary = kernel::buildPortfolioSummary(*result);
  db::TaxonomyRecord t1;
  t1.id = "t1";
  t1.kind = "custom";
  t1.name = "Mine";
  // The second taxonomy has neither a category nor an assignment and serves as the one that must
  // not appear.
  db::TaxonomyRecord t2;
  t2.id = "t2";
  t2.kind = "sector";
  db::TaxonomyCategoryRecord cat;
  cat.id = "c1";
  cat.taxonomyId = "t1";
  // The ampersand in the name shows that the label keeps it as text while the route carries the
  // category's id.
  cat.name = "Core & more";
  // Written out because the taxonomy lists and assignments, which hubScope fixes as empty, are the
  // point here. Asset x is assigned to category c1 in taxonomy t1.
  auto scope = std::make_unique<ProviderContainer>(std::vector<Override>{
      portfolio::portfolioSummaryProvider.overrideWithValue(summary),
      portfolio::kernelResultProvider.overrideWithValue(result),
      portfolio::performanceMetricsProvider.overrideWithValue(metricsOf(kernel::MeasureProfile::full)),
      portfolio::benchmarkAssetIdProvider.overrideWithValue(std::optional<std::string>()),
      accounts::accountsProvider.overrideWithValue(std::vector<db::AccountRecord>{}),
      assets::assetsProvider.overrideWithValue(std::vector<db::AssetRecord>{}),
      assets::quotesProvider.overrideWithValue(std::vector<db::QuoteRecord>{}),
                             assets::multiQuotedAssetIdsProvider.overrideWithValue(std::vector<std::string>{}),
      activities::activitiesProvider.overrideWithValue(activities::ActivityList()),
                             activities::chargeMetadataProvider.overrideWithValue(activities::ChargeMetadataList()),
      taxonomy::taxonomyBootstrapProvider.overrideWithValue(true),
      taxonomy::taxonomiesProvider.overrideWithValue(std::vector<db::TaxonomyRecord>{t1, t2}),
      taxonomy::taxonomyCategoriesProvider.overrideWithValue(std::vector<db::TaxonomyCategoryRecord>{cat}),
      taxonomy::taxonomyAssignmentsProvider.overrideWithValue(
          taxonomy::TaxonomyAssignmentMap{{"x", {{"t1", "c1"}}}})});
  ReportsHubViewModel vm(*scope, services());
  const QVariantList sections = vm.taxonomySections();
  ASSERT_EQ(sections.size(), 1);  // t2 has no assignment
  const QVariantMap section = sections.at(0).toMap();
  EXPECT_EQ(section.value("heading").toString(), QStringLiteral("Mine"));
  const QVariantList lines = section.value("lines").toList();
  ASSERT_EQ(lines.size(), 2);  // largest first: the unclassified cash, then the category
  // Cash belongs to no category. Its 905 outweighs the 120 of x, which puts the unclassified line
  // first.
  EXPECT_EQ(lines.at(0).toMap().value("label").toString(), QStringLiteral("Unclassified"));
  EXPECT_EQ(lines.at(1).toMap().value("label").toString(), QStringLiteral("Core & more"));
  // The colon inside the group name is encoded as %3A, and the key is the id of the category, so
  // renaming a category does not change the link.
  EXPECT_EQ(lines.at(1).toMap().value("route").toString(),
            QStringLiteral("/reports/allocation?group=taxonomy%3At1&key=c1"));
}

TEST_F(ReportsModelTest, ChargesCardAndHoldingsAllocation) {
  kernel::PortfolioSummary s;
  s.baseCurrency = "USD";
  // The first weight lies above 1 and the others below 0, so the bars have to be held between 0
  // and 1: 1.5 is drawn as 1.0 and -0.1 as 0.0.
  for (int i = 0; i < 7; ++i) s.holdings.push_back(holding(std::to_string(i), i == 0 ? "1.5" : "-0.1", "10"));
  // Two activities of which only the first gets charges. The second shows that a record without
  // metadata is passed over.
  auto list = std::make_shared<std::vector<db::ActivityRecord>>(2);
  (*list)[0].metadataJson = R"({"charges":[{"category":"fee","label":"Broker","amount":"2.5"}]})";
  auto scope = hubScope(s, nullptr, std::nullopt, list);
  ReportsHubViewModel vm(*scope, services());
  ASSERT_TRUE(vm.showCharges());
  EXPECT_EQ(textOf(vm.chargeMetrics(), 0), QStringLiteral("2.50"));  // grouped, two digits
  // A kind of charge without any amount reads "0", without the two decimals.
  EXPECT_EQ(textOf(vm.chargeMetrics(), 1), QStringLiteral("0"));
  ASSERT_EQ(vm.chargeLines().size(), 1);
  vm.copyCharges();
  // The copy goes through the clipboard service of the fixture; the message is recorded
  // separately.
  EXPECT_FALSE(clipboard.isEmpty());
  EXPECT_EQ(recorder->messages, QStringList{"Charge CSV copied"});

  // The donut stops at six slices for seven holdings, while the list below it shows all seven.
  EXPECT_EQ(vm.donutSlices().size(), 6);
  EXPECT_EQ(vm.holdingLines().size(), 7);
  EXPECT_DOUBLE_EQ(vm.holdingLines().at(0).toMap().value("bar").toDouble(), 1.0);
  EXPECT_DOUBLE_EQ(vm.holdingLines().at(1).toMap().value("bar").toDouble(), 0.0);
  EXPECT_EQ(vm.holdingLines().at(0).toMap().value("title").toString(), QStringLiteral("S0 · N0"));
  // The rows stay as they are (no list made again, no scroll lost) while the
  // other cards' choices and texts change.
  QSignalSpy holdingsSpy(&vm, &ReportsHubViewModel::holdingsChanged);
  // The spy is attached before these three calls, so its count covers a change of range, a change
  // of profile and a new translation together.
  vm.setRangeIndex(0);
  vm.setProfileIndex(1);
  vm.retranslate();
  EXPECT_EQ(holdingsSpy.count(), 0);

  // The same holdings without activities: the charges card depends on the activities alone.
  auto none = hubScope(s, nullptr);
  ReportsHubViewModel without(*none, services());
  EXPECT_FALSE(without.showCharges());
}

TEST_F(ReportsModelTest, IncomeAndNetWorthPages) {
  // The run spans the turn of the year, so the income falls into two months and two calendar
  // years.
  const auto d1 = day(2023, 12, 4);
  kernel::testing::KernelRun k(day(2024, 1, 10));
  k.account("main");
  k.account("card", "USD", kernel::KernelAccountKind::creditCard);
  k.asset("x");
  k.add("main", "DEPOSIT", d1, {.amount = "1000"});
  k.add("main", "BUY", d1, {.amount = "100", .quantity = "10", .price = "10"}, "x");
  // The January dividend is added before the December one. The page must still list the months by
  // date.
  k.add("main", "DIVIDEND", day(2024, 1, 5), {.amount = "5"}, "x");
  k.add("main", "DIVIDEND", day(2023, 12, 20), {.amount = "3"}, "x");
  // The card has no money of its own, so the fee of 40 becomes the one liability.
  k.add("card", "FEE", d1, {.amount = "40"});
  k.quote("x", d1, "10");
  const auto result = k.run();
  // The history provider fails while the kernel result is present, so the net worth page has to
  // show its figures without a chart.
  ProviderContainer scope{{portfolio::kernelResultProvider.overrideWithValue(result),
                           portfolio::netWorthHistoryProvider.overrideWith(
                               [](Ref) -> QCoro::Task<kernel::NetWorthHistory> {
                                 throw std::runtime_error("no history");
                                 // Never reached, but needed: a co_return makes the lambda a
                                 // coroutine, so the exception ends up in the returned task.
                                 // Without it the lambda would be an ordinary function that throws
                                 // at the call.
                                 co_return kernel::NetWorthHistory{};
                               })}};
  IncomeReportViewModel income(scope, services());
  EXPECT_FALSE(income.empty());
  ASSERT_EQ(income.months().size(), 2);
  EXPECT_EQ(income.months().at(0).toMap().value("title").toString(), QStringLiteral("2023-12"));
  EXPECT_EQ(income.months().at(1).toMap().value("title").toString(), QStringLiteral("2024-01"));
  EXPECT_EQ(income.currencies().size(), 1);
  EXPECT_EQ(labelsOf(income.metrics()).size(), 7);
  EXPECT_TRUE(income.note().isEmpty());  // every amount in the base currency
  // 5 / 3 - 1 = 0.667, shown as a rounded percentage with its sign.
  EXPECT_EQ(textOf(income.metrics(), 5), QStringLiteral("+67%"));  // 5 this year against 3 last year

  NetWorthReportViewModel worth(scope, services());
  EXPECT_FALSE(worth.hasHistory());  // a failed history hides only the chart
  // The net worth figures come from the kernel result and so survive the failed history.
  EXPECT_EQ(worth.metrics().size(), 3);
  ASSERT_EQ(worth.liabilityLines().size(), 1);
  EXPECT_EQ(worth.liabilityLines().at(0).toMap().value("value").toString(), QStringLiteral("$40.00"));
  EXPECT_EQ(worth.assetLines().size(), 1);
}

// A buy of an asset without a quote: its day and the ones after are marked
// in the daily P&L report. Income without a rate is named, not dropped in
// silence.
TEST_F(ReportsModelTest, IncompleteDaysAndIncomeWithoutARateSaySo) {
  const auto d1 = day(2024, 3, 1);
  kernel::testing::KernelRun k(day(2024, 3, 5));
  k.account("main");
  k.asset("x");
  k.asset("unquoted");
  k.add("main", "DEPOSIT", d1, {.amount = "1000"});
  k.add("main", "BUY", d1, {.amount = "100", .quantity = "10", .price = "10"}, "x");
  // Bought two days after the first, on 3 March. Since "unquoted" never gets a quote, the days
  // from then to the end of the run on 5 March cannot be fully valued.
  k.add("main", "BUY", d1.plusDays(2), {.amount = "200", .quantity = "20", .price = "10"}, "unquoted");
  // The only quote of x is on 1 March, and 2 March still counts as complete: an older quote goes
  // on serving later days. What marks a day is a holding without any quote.
  k.quote("x", d1, "10");
  ProviderContainer scope{{portfolio::kernelResultProvider.overrideWithValue(k.run())}};
  const AppLocalizationsEn en;
  DailyPnlReportViewModel pnl(scope, services());
  const QVariantList cells = pnl.cells();
  // 1 March 2024 is a Friday, so the cells from Sunday to Thursday are blank in a week that starts
  // on Sunday.
  ASSERT_EQ(pnl.blanks(), 5);
  // Turns a day of the month into a cell index: day 2 is at 5 + 2 - 1 = 6.
  const auto cell = [&](int dayOfMonth) { return cells.at(pnl.blanks() + dayOfMonth - 1).toMap(); };
  EXPECT_FALSE(cell(2).value("incomplete").toBool());
  EXPECT_TRUE(cell(2).value("note").toString().isEmpty());
  for (int d : {3, 4, 5}) {
    const QVariantMap c = cell(d);
    EXPECT_TRUE(c.value("incomplete").toBool()) << d;
    EXPECT_EQ(c.value("note").toString(), en.dashboardDailyPnlIncompleteDay()) << d;
    // The mark is also part of the accessible name, so a screen reader user hears it without
    // seeing the cell.
    EXPECT_TRUE(c.value("accessibleName").toString().endsWith(QStringLiteral(", ") + en.dashboardDailyPnlIncompleteDay()))
        << d;
  }
  // The run ends on 5 March. A day with no result is not marked as incomplete.
  EXPECT_FALSE(cell(10).value("incomplete").toBool());  // a day without a point

  // Income in a currency without any rate to the base.
  kernel::testing::KernelRun mixed(day(2024, 3, 5));
  mixed.account("main");
  mixed.account("euro", "EUR");
  mixed.asset("x");
  mixed.add("main", "DIVIDEND", d1, {.amount = "5"}, "x");
  // The same asset pays in euros on the euro account, and the run holds no rate to convert it.
  mixed.add("euro", "DIVIDEND", d1, {.amount = "7"}, "x", "EUR");
  ProviderContainer mixedScope{{portfolio::kernelResultProvider.overrideWithValue(mixed.run())}};
  IncomeReportViewModel income(mixedScope, services());
  EXPECT_FALSE(income.empty());
  EXPECT_EQ(income.note(), QStringLiteral("No exchange rate for EUR"));
  // The total holds only the 5 that could be converted. The 7 euros are left out of the sum and
  // named in the note.
  EXPECT_EQ(textOf(income.metrics(), 0), QStringLiteral("$5.00"));

  // Only such income: still not "no income".
  kernel::testing::KernelRun euro(day(2024, 3, 5));
  euro.account("euro", "EUR");
  euro.asset("x");
  // With no convertible income at all the page must still not claim to be empty, since the note is
  // the only trace of the payment.
  euro.add("euro", "DIVIDEND", d1, {.amount = "7"}, "x", "EUR");
  ProviderContainer euroScope{{portfolio::kernelResultProvider.overrideWithValue(euro.run())}};
  IncomeReportViewModel euroIncome(euroScope, services());
  EXPECT_FALSE(euroIncome.empty());
  EXPECT_EQ(euroIncome.note(), QStringLiteral("No exchange rate for EUR"));
}

TEST_F(ReportsModelTest, DailyPnlCalendarSymbolAndAccountPages) {
  const auto d1 = day(2024, 3, 1);
  kernel::testing::KernelRun k(day(2024, 3, 5));
  k.account("main");
  k.asset("x");
  // This asset gets no quotes. It is the manual one in the list further down and serves for the
  // case without returns.
  k.asset("manual").assetKind = "investment";
  k.add("main", "DEPOSIT", d1, {.amount = "1000"});
  k.add("main", "BUY", d1, {.amount = "100", .quantity = "10", .price = "10"}, "x");
  k.quote("x", d1, "10");
  // No price change on 2 March, then a rise from 10 to 12 on 3 March: a flat day and a gain of 20
  // on ten units.
  k.quote("x", d1.plusDays(1), "10");
  k.quote("x", d1.plusDays(2), "12");
  const auto result = k.run();
  // The manual asset stands first in the list, so a page that simply took the first entry would
  // pick the wrong one.
  ProviderContainer scope{{portfolio::kernelResultProvider.overrideWithValue(result),
                           assets::assetsProvider.overrideWithValue(std::vector<db::AssetRecord>{
                               assetRow("manual", "MAN", "manual"), assetRow("x", "X")})}};
  DailyPnlReportViewModel pnl(scope, services());
  EXPECT_EQ(pnl.month(), QDate(2024, 3, 1));
  EXPECT_EQ(pnl.monthTitle(), QStringLiteral("March 2024"));
  ASSERT_FALSE(pnl.empty());
  const QVariantList cells = pnl.cells();
  ASSERT_EQ(pnl.blanks(), 5);  // 2024-03-01 is a Friday
  EXPECT_TRUE(cells.at(0).toMap().value("blank").toBool());
  // Five blanks come first, so index 5 is 1 March and index 6 is 2 March.
  const QVariantMap second = cells.at(5 + 1).toMap();  // 2 March: no change
  EXPECT_EQ(second.value("day").toInt(), 2);
  EXPECT_EQ(second.value("fill").toInt(), 0);
  EXPECT_EQ(second.value("tone").toInt(), 0);  // zero is neither gain nor loss
  EXPECT_EQ(second.value("amount").toString(), QStringLiteral("$0.00"));
  EXPECT_FALSE(second.value("incomplete").toBool());
  EXPECT_EQ(second.value("accessibleName").toString(), QStringLiteral("2 $0.00"));
  // 3 March has the gain and is filled; the flat day before it is not.
  EXPECT_EQ(cells.at(5 + 2).toMap().value("fill").toInt(), 1);
  pnl.previousMonth();
  pnl.previousMonth();
  pnl.previousMonth();
  EXPECT_EQ(pnl.month(), QDate(2023, 12, 1));  // January steps back to December
  // No result lies in December, so the month counts as empty although stepping to it is allowed.
  EXPECT_TRUE(pnl.empty());

  // The function turns an asset id into a route, so the page itself need not know where assets are
  // shown.
  SymbolPerformanceViewModel symbol(scope, services(), [](const QString& id) { return "/assets/" + id; });
  EXPECT_EQ(symbol.assetIndex(), 1);  // the first market asset
  EXPECT_EQ(symbol.metrics().size(), 5);
  symbol.openAsset();
  EXPECT_EQ(recorder->pushed.last(), QStringLiteral("/assets/x"));
  EXPECT_TRUE(symbol.note().isEmpty());  // three quotes in the range
  // The manual asset is passed over as the default but can still be chosen by hand.
  symbol.setAssetIndex(0);
  EXPECT_EQ(symbol.assetIndex(), 0);
  // No quote at all: dashes, and the page says why.
  EXPECT_EQ(textOf(symbol.metrics(), 0), QStringLiteral("—"));
  EXPECT_EQ(symbol.note(),
            QStringLiteral("This asset has fewer than two quotes in this range, so its returns cannot be computed."));

  // With only a manual asset there is no default to pick, so the page has no asset, index -1 and
  // no tiles.
  ProviderContainer manualOnly{{portfolio::kernelResultProvider.overrideWithValue(result),
                                assets::assetsProvider.overrideWithValue(
                                    std::vector<db::AssetRecord>{assetRow("manual", "MAN", "manual")})}};
  SymbolPerformanceViewModel none(manualOnly, services(), nullptr);
  EXPECT_FALSE(none.hasAsset());
  EXPECT_EQ(none.assetIndex(), -1);
  EXPECT_TRUE(none.metrics().isEmpty());

  AccountPerformanceViewModel accounts(scope, services());
  ASSERT_EQ(accounts.lines().size(), 1);
  const QVariantMap line = accounts.lines().at(0).toMap();
  // 900 in cash plus ten units at 12 make 1,020. The holding cost 100 and is worth 120, so 20 is
  // unrealised, and 20 on the deposit of 1,000 is 2%.
  EXPECT_EQ(line.value("value").toString(), QStringLiteral("$1,020.00"));
  EXPECT_TRUE(line.value("subtitle").toString().startsWith(QStringLiteral("USD · Unrealized +$20.00")));
  EXPECT_EQ(line.value("returnText").toString(), QStringLiteral("+2.00%"));
  // The account's only holding has had a quote since the day it was bought, so no note is due.
  EXPECT_TRUE(line.value("note").toString().isEmpty());

  // A holding never priced: the account's return says it rests on days
  // that are not complete.
  kernel::testing::KernelRun unpriced(day(2024, 3, 5));
  unpriced.account("main");
  unpriced.asset("y");
  unpriced.add("main", "DEPOSIT", d1, {.amount = "1000"});
  // Bought on 2 March and never quoted, so the valuation is incomplete from that day on. The
  // account still gets its line, now with the note.
  unpriced.add("main", "BUY", d1.plusDays(1), {.amount = "100", .quantity = "10", .price = "10"}, "y");
  ProviderContainer unpricedScope{{portfolio::kernelResultProvider.overrideWithValue(unpriced.run())}};
  AccountPerformanceViewModel partial(unpricedScope, services());
  ASSERT_EQ(partial.lines().size(), 1);
  EXPECT_EQ(partial.lines().at(0).toMap().value("note").toString(),
            QStringLiteral("Incomplete: some holdings have no price or rate"));
}

}  // namespace
}  // namespace cindral::reports
