// The account detail page model over a real database file and given
// portfolio results: chips with and without the advanced fields, the
// warning, the performance figures, limits, tabs, archiving, navigation
// and the refresh after the activity form, and the cash action's start.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "core/routing/app_routes.h"
#include "core/routing/route_matcher.h"
#include "core/routing/route_table.h"
#include "core/database/daos/dao_fixture.h"
#include "core/database/database_providers.h"
#include "core/exposure/feature_exposure_controller.h"
#include "core/logging/logging_providers.h"
#include "features/accounts/presentation/detail/account_detail_view_model.h"
#include "features/accounts/presentation/detail/cash_adjustment.h"
#include "features/accounts/presentation/row_list_model.h"
#include "features/portfolio/data/portfolio_service.h"
#include "features/settings/diagnostics/data/diagnostics_providers.h"
#include "l10n/generated/app_localizations_en.h"
#include "portfolio/data/store_fixture.h"
#include "support/model_check.h"

namespace cindral::accounts {
namespace {

using db::testing::pumpUntil;
using projection::testing::at;

// Keeps each pushed location in order instead of opening a page, so tests can check where an
// action leads.
class DetailNavigator final : public PageNavigator {
 public:
  void push(const QString& location) override { pushed << location; }
  QStringList pushed;
};
class DetailNotifier final : public PageNotifier {
 public:
  // Errors are stored with a leading "!", so counting an exact text such as "Saved." leaves out
  // the same text shown as an error.
  void showMessage(const QString& message, bool isError) override { messages << (isError ? "!" : "") + message; }
  QStringList messages;
};
class DetailConfirmer final : public PageConfirmer {
 public:
  // Answers before returning, with yes unless a test changes it, so the confirmed action starts
  // within the call that asked for it.
  void confirm(const ConfirmRequest& request, std::function<void(bool)> done) override {
    asked << request.title;
    done(answer);
  }
  QStringList asked;
  bool answer = true;
};

// Sets the developer unlock and the experimental category together. This policy is what the
// advanced argument of open turns into.
AccessPolicy detailPolicy(bool experimental) {
  FeatureExposureState state;
  state.developerUnlocked = experimental;
  state.categoryOverrides[FeatureCategory::experimental] = experimental;
  return AccessPolicy(state);
}

// Makes one valuation per list entry on consecutive days from first, using the amount as both cash
// and total value. With {900, 1200} and the default start, 1 January 2024 holds 900 and 2 January
// holds 1200. The exchange rate of 1 keeps base amounts equal to the account's own.
kernel::SharedKernelResult resultWithCash(const std::string& accountId, std::vector<int> cash,
                                          kernel::ValueStatus lastStatus = kernel::ValueStatus::complete,
                                          kernel::KernelDate first = kernel::KernelDate::fromCivil(2024, 1, 1)) {
  kernel::KernelResult::Parts parts;
  kernel::ValuationSeries series;
  series.scope = accountId;
  series.currency = "USD";
  int day = 0;
  for (int c : cash) {
    kernel::DailyValuation v;
    v.scope = accountId;
    v.currency = "USD";
    v.date = first.plusDays(day++);
    v.fxRateToBase = Decimal(1);
    v.cashBalance = Decimal(c);
    v.cashBalanceBase = Decimal(c);
    v.totalValue = Decimal(c);
    v.totalValueBase = Decimal(c);
    series.valuations.push_back(v);
  }
  // Only the last day takes the given status, the earlier ones keep their default. The check for
  // an empty list is needed because back() on an empty vector is undefined.
  if (!series.valuations.empty()) series.valuations.back().valueStatus = lastStatus;
  parts.accountSeries.put(accountId, series);
  return std::make_shared<const kernel::KernelResult>(std::move(parts));
}

// A summary with a single account. With holdings, one position of 2 units costing 10 and worth 30
// is added, and the account's market value is set to match it; without, the account has cash only.
kernel::PortfolioSummary summaryOf(const std::string& accountId, int cash, bool holdings) {
  kernel::PortfolioSummary s;
  s.baseCurrency = "USD";
  kernel::AccountPortfolioResult a;
  a.accountId = accountId;
  a.currency = "USD";
  a.cash = Decimal(cash);
  if (holdings) {
    kernel::HoldingResult h;
    h.accountId = accountId;
    h.assetId = "X";
    h.symbol = "XX";
    h.currency = "USD";
    h.quantity = Decimal(2);
    h.costBasis = Decimal(10);
    h.marketValue = Decimal(30);
    a.holdings.push_back(h);
    a.marketValue = Decimal(30);
  }
  s.accounts.push_back(a);
  return s;
}

kernel::NegativeCashInterval interval(const std::string& accountId, kernel::KernelDate start) {
  kernel::NegativeCashInterval i;
  i.accountId = accountId;
  i.currency = "USD";
  i.start = start;
  return i;
}

class AccountDetailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests compare displayed texts, so the English strings must be in place before a model is
    // built.
    AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
    store = std::make_unique<projection::testing::LedgerDatabase>(dir.path());
    store->exec("INSERT INTO platform_records (id, name, kind, is_active, created_at, updated_at) "
                "VALUES ('pf', 'Broker One', 'broker', 1, 1, 1)");
    store->account("A");
    // The spaces around the account number are deliberate input: the chips are expected to show it
    // exactly as stored.
    store->exec("UPDATE account_records SET name = 'Main', platform_id = 'pf', account_number = ' 42-7 ' WHERE id = 'A'");
  }
  void TearDown() override {
    // The model was built on the container, so it is destroyed first. open releases the previous
    // pair in the same order.
    vm.reset();
    scope.reset();
  }
  // Builds a fresh container and model over the same store, so a test can change rows with SQL and
  // call this again to see the page load them anew. A summary or result that is not given leaves
  // its provider without an override, while the cash audit is always replaced, by an empty list if
  // need be.
  void open(bool advanced, std::optional<kernel::PortfolioSummary> summary = std::nullopt,
            kernel::SharedKernelResult result = nullptr, std::vector<kernel::NegativeCashInterval> audit = {}) {
    vm.reset();
    scope.reset();
    std::vector<Override> overrides{
        db::appDatabaseProvider.overrideWithValue(store->db),
        appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral"))),
        accessPolicyProvider.overrideWithValue(detailPolicy(advanced)),
        diagnostics::cashAuditProvider.overrideWithValue(std::move(audit)),
    };
    if (summary) overrides.push_back(portfolio::portfolioSummaryProvider.overrideWithValue(*summary));
    if (result) overrides.push_back(portfolio::kernelResultProvider.overrideWithValue(result));
    scope = std::make_unique<ProviderContainer>(std::move(overrides));
    vm = std::make_unique<AccountDetailViewModel>(
        *scope, "A", PageServices{notifier, confirmer, navigator, nullptr},
        AccountDetailLocations{[](const QString& id) { return "/tx/" + id; },
                               [](const QString& id) { return "/audit?account=" + id; },
                               [](const QString& id) { return "/asset/" + id; }});
    cindral::testing::checkModel(vm->activityRows());
    cindral::testing::checkModel(vm->snapshotRows());
    // A failed ASSERT in a helper leaves only the helper, so the calling test still runs on to its
    // own checks.
    ASSERT_TRUE(pumpUntil([&] { return vm->status() != QLatin1String("loading"); }));
    // The platform name can arrive after the status has left "loading", so tests comparing chips
    // need this second wait. A missing account ends it at once. The result is ignored, leaving the
    // calling test to report an absent chip.
    pumpUntil([&] { return !vm->found() || vm->chips().contains(QStringLiteral("Broker One")); }, 1000);
  }

  QTemporaryDir dir;
  std::unique_ptr<projection::testing::LedgerDatabase> store;
  std::unique_ptr<ProviderContainer> scope;
  std::unique_ptr<AccountDetailViewModel> vm;
  std::shared_ptr<DetailNavigator> navigator = std::make_shared<DetailNavigator>();
  std::shared_ptr<DetailNotifier> notifier = std::make_shared<DetailNotifier>();
  std::shared_ptr<DetailConfirmer> confirmer = std::make_shared<DetailConfirmer>();
};

TEST(AccountDetailFormat, PercentOfAFraction) {
  EXPECT_EQ(detailPercent(std::nullopt), QStringLiteral("—"));
  EXPECT_EQ(detailPercent(0.0523), QStringLiteral("+5.23%"));
  EXPECT_EQ(detailPercent(-0.1), QStringLiteral("-10.00%"));
  // Zero carries no sign, while positive fractions get a plus: 0.0523 is multiplied by 100 and
  // shown as +5.23%.
  EXPECT_EQ(detailPercent(0.0), QStringLiteral("0.00%"));
  // NaN is neither above nor below zero, so it must not be presented as a gain.
  EXPECT_FALSE(detailPercent(std::nan("")).startsWith(QLatin1Char('+')));
}

TEST(AccountDetailFormat, HoldingsOnlyPerformanceShowsTheBookReturnAlone) {
  AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
  kernel::AccountPortfolioResult entry;
  entry.cash = Decimal(5);
  kernel::PerformanceResult perf;
  perf.returns.twr = 0.1;
  perf.returns.irrPeriodReturn = 0.2;
  perf.returns.bookBasisReturn = 0.05;
  auto labels = [](const QVariantList& metrics) {
    QStringList out;
    for (const auto& m : metrics) out << m.toMap().value("label").toString() + "=" + m.toMap().value("value").toString();
    return out;
  };
  // The book return is already set in the input but must not appear here. Cash of 5 with no
  // positions gives the total value of $5.00.
  EXPECT_EQ(labels(accountPerformanceMetrics(entry, "USD", perf, "1Y")),
            (QStringList{"Total value=$5.00", "Unrealized gain=$0.00", "Time-weighted return (1Y)=+10.00%",
                         "Money-weighted return (1Y)=+20.00%", "Income=$0.00", "Cash=$5.00"}));
  // Switching the basis replaces the time-weighted and money-weighted returns with the single book
  // return in the same place: six figures less two plus one make five.
  perf.holdingsBasis = true;
  const auto book = labels(accountPerformanceMetrics(entry, "USD", perf, "1Y"));
  EXPECT_EQ(book.size(), 5);
  EXPECT_EQ(book.at(2), QStringLiteral("Book return=+5.00%"));
}

TEST_F(AccountDetailTest, ChipsAndTabsFollowTheAdvancedFields) {
  open(false);
  EXPECT_EQ(vm->title(), QStringLiteral("Main"));
  EXPECT_EQ(vm->chips(), (QStringList{"Broker One", " 42-7 "}));
  EXPECT_EQ(vm->tabCount(), 2);
  open(true);
  EXPECT_EQ(vm->chips(), (QStringList{"Securities", "USD", "Broker One", " 42-7 ", "FIFO", "Transactions"}))
      << vm->chips().join("|").toStdString();
  EXPECT_EQ(vm->tabCount(), 3);
  // A cash account shows neither method nor tracking; holdings mode says so.
  store->exec("UPDATE account_records SET type = 'cash' WHERE id = 'A'");
  open(true);
  // The six chips above lose the "FIFO" and "Transactions" entries, which leaves four.
  EXPECT_EQ(vm->chips().size(), 4);
  store->exec("UPDATE account_records SET type = 'crypto', tracking_mode = 'holdings', is_archived = 1 WHERE id = 'A'");
  open(true);
  EXPECT_TRUE(vm->chips().contains(QStringLiteral("Holdings snapshots")));
  EXPECT_EQ(vm->chips().last(), QStringLiteral("Archived"));
}

// A soft-deleted account counts as not found. The page still reaches the "data" state instead of
// an error, falls back to the general title and offers no cash action.
TEST_F(AccountDetailTest, MissingAccountShowsTheEmptyPage) {
  store->exec("UPDATE account_records SET deleted_at = 5 WHERE id = 'A'");
  open(false);
  EXPECT_EQ(vm->status(), QStringLiteral("data"));
  EXPECT_FALSE(vm->found());
  EXPECT_EQ(vm->title(), QStringLiteral("Accounts"));
  EXPECT_FALSE(vm->canAdjustCash());
}

TEST_F(AccountDetailTest, WarningShowsTheMostRecentIntervalAndLinksTheEncodedAuditPage) {
  // The latest interval of all, in May 2024, belongs to another account and must be skipped. Of
  // the two for A, March 2024 wins over January 2023.
  open(false, std::nullopt, nullptr,
       {interval("other", kernel::KernelDate::fromCivil(2024, 5, 1)), interval("A", kernel::KernelDate::fromCivil(2024, 3, 2)),
        interval("A", kernel::KernelDate::fromCivil(2023, 1, 9))});
  EXPECT_TRUE(vm->warningVisible());
  EXPECT_TRUE(vm->warningSubtitle().endsWith(QStringLiteral(" 2024-03-02"))) << vm->warningSubtitle().toStdString();
  vm->openCashAudit();
  // The location comes from the function handed over in open. How real links treat special
  // characters is checked by the route test at the end.
  EXPECT_EQ(navigator->pushed, QStringList{"/audit?account=A"});
  open(false);
  EXPECT_FALSE(vm->warningVisible());
}

TEST_F(AccountDetailTest, HoldingsTabEmptyWithOnlyCashAndNoCashRowAtZero) {
  open(false, summaryOf("A", 50, false));
  EXPECT_EQ(vm->holdingsStatus(), QStringLiteral("data"));
  // Cash of 50 without any position leaves the list empty, so cash alone does not fill the tab.
  EXPECT_TRUE(vm->holdings().isEmpty());
  open(false, summaryOf("A", 0, true));
  EXPECT_EQ(vm->holdings().size(), 1);
  // With a position present, cash of zero gives no row text, while 12 in the next case is shown as
  // $12.00.
  EXPECT_TRUE(vm->cashRowText().isEmpty());
  open(false, summaryOf("A", 12, true));
  EXPECT_EQ(vm->cashRowText(), QStringLiteral("$12.00"));
}

TEST_F(AccountDetailTest, LimitProgressIsEmptyForAZeroLimitAndFullWhenExceeded) {
  // Both periods are wide enough to contain the deposit of February 2024, so the two limits differ
  // only in their amount, 0 and 100.
  store->exec("INSERT INTO contribution_limit_records (id, account_id, name, period_start, period_end, limit_amount, "
              "currency, created_at, updated_at) VALUES "
              "('l0', 'A', 'Zero', 0, 4102444800, '0', 'USD', 1, 1), ('l1', 'A', 'Small', 0, 4102444800, '100', 'USD', 1, 1)");
  store->activity("d1", "A", "deposit", at(2024, 2, 1), std::nullopt, {.amount = "150"});
  store->exec("UPDATE activity_records SET status = 'posted'");
  open(false);
  // The limits are awaited separately, because the page status does not promise that they have
  // loaded.
  ASSERT_TRUE(pumpUntil([&] { return vm->limits().size() == 2; }));
  QVariantMap zero, small;
  // Sorts the entries by title, which keeps the test independent of the order in which the limits
  // are listed.
  for (const auto& l : vm->limits()) (l.toMap().value("title") == QStringLiteral("Zero") ? zero : small) = l.toMap();
  // A limit of 0 cannot be divided by, so its progress is fixed at 0. For the other, 150 of 100
  // would be 1.5 and is capped at 1, while the subtitle still gives the full $150.00.
  EXPECT_EQ(zero.value("progress").toDouble(), 0.0);
  EXPECT_EQ(small.value("progress").toDouble(), 1.0);
  EXPECT_TRUE(small.value("subtitle").toString().startsWith(QStringLiteral("Used $150.00")))
      << small.value("subtitle").toString().toStdString();
}

TEST_F(AccountDetailTest, ActivitiesNewestFirstAndRefreshedAfterTheForm) {
  store->activity("old", "A", "deposit", at(2024, 1, 2), std::nullopt, {.amount = "10"});
  store->activity("new", "A", "withdrawal", at(2024, 1, 5), std::nullopt, {.amount = "-4"});
  store->exec("UPDATE activity_records SET notes = 'rent' WHERE id = 'new'");
  open(false);
  ASSERT_TRUE(pumpUntil([&] { return vm->activityRows().rowCount() == 2; }));
  // The activity of 5 January comes before that of 2 January. The same row then shows its date
  // joined with the note.
  EXPECT_EQ(vm->activityRows().value(0, "activityId").toString(), QStringLiteral("new"));
  EXPECT_EQ(vm->activityRows().value(0, "subtitle").toString(), QStringLiteral("2024-01-05 · rent"));
  EXPECT_EQ(vm->activityRows().value(0, "icon").toString(), QStringLiteral("arrow_upward"));
  EXPECT_EQ(vm->activityRows().value(1, "amount").toString(), QStringLiteral("+$10.00"));
  // Takes a row index and must turn it into that row's activity id for the pushed location.
  vm->openActivity(0);
  EXPECT_EQ(navigator->pushed, QStringList{"/tx/new"});
  // Nothing changed in the form, but returning reads again.
  store->activity("third", "A", "deposit", at(2024, 1, 6), std::nullopt, {.amount = "1"});
  // Stands for coming back from the pushed page. The third deposit was written straight to the
  // store, so the list grows from two rows to three only by reading again.
  vm->pageActivated();
  EXPECT_TRUE(pumpUntil([&] { return vm->activityRows().rowCount() == 3; }));
}

TEST_F(AccountDetailTest, SnapshotsCountTheirEntriesAndShowKindsForUnlabelledBalances) {
  // Two snapshots a month apart, of which only the later one has a balance. The balance has no
  // label, so its kind has to serve as the title of the entry.
  store->exec("INSERT INTO holdings_snapshot_records (id, account_id, snapshot_date, source, created_at) VALUES "
              "('s1', 'A', " + std::to_string(at(2024, 1, 3).seconds()) + ", 'manual', 1), "
              "('s2', 'A', " + std::to_string(at(2024, 2, 3).seconds()) + ", 'csv', 1);"
              "INSERT INTO snapshot_balance_records (id, snapshot_id, kind, currency, amount) VALUES "
              "('b', 's2', 'cash', 'USD', '7.50')");
  open(true);
  ASSERT_TRUE(pumpUntil([&] { return vm->snapshotRows().rowCount() == 2; }));
  EXPECT_EQ(vm->snapshotRows().value(0, "title").toString(), QStringLiteral("2024-02-03"));
  // The subtitle joins the source with the number of positions and of cash balances. The snapshot
  // without entries still shows both counts, as zeros.
  EXPECT_EQ(vm->snapshotRows().value(0, "subtitle").toString(), QStringLiteral("csv · 0 Position · 1 Cash"));
  const auto entries = vm->snapshotRows().value(0, "entries").toList();
  ASSERT_EQ(entries.size(), 1);
  EXPECT_EQ(entries.at(0).toMap().value("title").toString(), QStringLiteral("cash"));
  EXPECT_EQ(entries.at(0).toMap().value("trailing").toString(), QStringLiteral("$7.50"));
  EXPECT_EQ(vm->snapshotRows().value(1, "subtitle").toString(), QStringLiteral("manual · 0 Position · 0 Cash"));
  EXPECT_TRUE(vm->snapshotRows().value(1, "entries").toList().isEmpty());
}

TEST_F(AccountDetailTest, ArchiveAsksAndRestoreDoesNot) {
  open(false);
  vm->toggleArchive();
  // Archiving finishes later than the call, so the new state is waited for before the chips are
  // read.
  ASSERT_TRUE(pumpUntil([&] { return vm->archived(); }));
  EXPECT_EQ(confirmer->asked.size(), 1);
  EXPECT_TRUE(vm->chips().contains(QStringLiteral("Archived")));
  vm->toggleArchive();
  ASSERT_TRUE(pumpUntil([&] { return !vm->archived(); }));
  // The count stays at 1 after restoring, which shows that only archiving asked for confirmation.
  EXPECT_EQ(confirmer->asked.size(), 1);
  // One message for archiving and one for restoring. On a mismatch the full list is printed,
  // including any errors with their mark.
  EXPECT_EQ(notifier->messages.count(QStringLiteral("Saved.")), 2) << notifier->messages.join("|").toStdString();
}

TEST_F(AccountDetailTest, PerformanceCardMeasuresTheAccountOfTheSummary) {
  open(false, summaryOf("A", 1200, false), resultWithCash("A", {900, 1200}));
  const auto metrics = vm->metrics();
  ASSERT_GE(metrics.size(), 5);
  // The first figure is the total value: 1200 of cash and no positions, written with a thousands
  // separator.
  EXPECT_EQ(metrics.at(0).toMap().value("value").toString(), QStringLiteral("$1,200.00"));
  EXPECT_EQ(metrics.last().toMap().value("label").toString(), QStringLiteral("Cash"));
  // Without the account in the summary the card takes no space.
  open(false, kernel::PortfolioSummary{}, resultWithCash("A", {900, 1200}));
  EXPECT_TRUE(vm->metrics().isEmpty());
}

TEST_F(AccountDetailTest, PerformanceFiguresOfIncompleteDaysSaySo) {
  // Days within the card's range (the last year).
  const kernel::KernelDate first = kernel::KernelDate::fromQDate(QDate::currentDate().addDays(-3));
  open(false, summaryOf("A", 1200, false), resultWithCash("A", {900, 1000, 1200}, kernel::ValueStatus::complete, first));
  EXPECT_EQ(vm->performanceNote(), QString());
  // Only the most recent day is marked as partly unpriced here, and that single day is enough to
  // bring up the note.
  open(false, summaryOf("A", 1200, false),
       resultWithCash("A", {900, 1000, 1200}, kernel::ValueStatus::partialUnpriced, first));
  EXPECT_EQ(vm->performanceNote(), QStringLiteral("Some days have no quotes; values are carried forward."));
}

TEST_F(AccountDetailTest, CashActionStartsFromTheLastValuationAndWaitsForTheKernelResult) {
  // No summary entry (an archived account) but a valuation: its cash, not zero.
  open(false, kernel::PortfolioSummary{}, resultWithCash("A", {900, 1200}));
  ASSERT_TRUE(vm->canAdjustCash());
  auto* dialog = vm->adjustCash();
  ASSERT_TRUE(dialog);
  // The last valuation decides, so 1200 is used and not the 900 of the day before. The same amount
  // is filled in as the target, written without currency sign or separators.
  EXPECT_EQ(dialog->currentCash(), Decimal(1200));
  EXPECT_EQ(dialog->targetText(), QStringLiteral("1200"));
  // Without any valuation of the account: zero.
  open(false, kernel::PortfolioSummary{}, resultWithCash("other", {5}));
  ASSERT_TRUE(vm->adjustCash());
  EXPECT_EQ(vm->adjustCash()->currentCash(), Decimal(0));
  // Credit cards have no cash adjustment.
  store->exec("UPDATE account_records SET type = 'credit_card' WHERE id = 'A'");
  // A valuation is supplied for A this time, so the refusal comes from the account type and not
  // from a lack of data. adjustCash then returns null, which callers have to expect.
  open(false, kernel::PortfolioSummary{}, resultWithCash("A", {5}));
  EXPECT_FALSE(vm->canAdjustCash());
  EXPECT_EQ(vm->adjustCash(), nullptr);
}

TEST(AccountDetailRoutes, CashAuditLinkEncodesTheIdAndTheRouteDecodesIt) {
  // Each id must survive the trip through the link unchanged. Left as it is, "a&account=b" would
  // split into a second query parameter, and in the last id the "#" would start a fragment and the
  // "%" would look like an escape.
  for (const QString id : {QStringLiteral("plain"), QStringLiteral("a&account=b"), QStringLiteral("x y+z/%#")}) {
    const QString location = router::AppRoutes::settingsCashAuditFor(id);
    const auto match = router::matchLocation(location);
    ASSERT_TRUE(match) << location.toStdString();
    // The matched route's value doubles as its index in the route table, so the table has to keep
    // the order of the routes.
    const auto& def = router::routeTable()[static_cast<std::size_t>(match->route)];
    EXPECT_STREQ(def.page, "CashAuditPage");
    EXPECT_EQ(def.arguments(*match).value("accountId").toString(), id) << location.toStdString();
  }
}

}  // namespace
}  // namespace cindral::accounts
