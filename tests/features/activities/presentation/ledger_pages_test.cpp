// The ledger pages over their view models: the transactions list (filters,
// search, local-day headers, tiles, load-more), duplicate groups, the
// needs-review list and the transfer review, the writes through a real
// database file and checked with plain SQL.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QCoroTimer>
#include <QTimer>

#include "core/formatting/number_format.h"

#include "features/activities/domain/duplicate_activities.h"
#include "features/activities/ledger_fixture.h"
#include "features/activities/presentation/ledger_page_logic.h"
#include "features/activities/presentation/ledger_view_models.h"
#include "features/assets/data/asset_repository.h"
#include "features/portfolio/domain/kernel/account_state.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/app_localizations_en.h"
#include "support/model_check.h"

namespace cindral::activities {
namespace {

using db::testing::pumpUntil;
using ledger::testing::waitTask;

// A local wall-clock time of the test's zone (Asia/Shanghai) as stored.
db::UnixTime local(int y, int m, int d, int h = 12, int min = 0) {
  // A QDateTime built from date and time alone is local, so 00:30 on 2 March 2024 in Shanghai is
  // stored as 16:30 UTC on 1 March. The default of noon lies well away from either midnight.
  return db::UnixTime(QDateTime(QDate(y, m, d), QTime(h, min)).toSecsSinceEpoch());
}

// A posted row with no amount, quantity, price, fee or asset; tests add what they need. All three
// timestamps are the same, so a test about creation order has to set createdAt itself. The type is
// the stored string, not the enum.
db::ActivityRecord row(std::string id, std::string type, db::UnixTime date, std::string account = "acc") {
  db::ActivityRecord a;
  a.id = std::move(id);
  a.accountId = std::move(account);
  a.type = std::move(type);
  a.status = "posted";
  a.activityDate = date;
  a.createdAt = date;
  a.updatedAt = date;
  a.currency = "USD";
  return a;
}

db::AccountRecord accountRow(std::string id, std::string name) {
  db::AccountRecord a;
  a.id = std::move(id);
  a.name = std::move(name);
  return a;
}

db::AssetRecord assetRow(std::string id, std::string symbol, std::string name) {
  db::AssetRecord a;
  a.id = std::move(id);
  a.symbol = std::move(symbol);
  a.name = std::move(name);
  a.quoteCurrency = "USD";
  return a;
}

// Does not sort: the caller passes rows newest first where the page depends on that order.
ActivityList listOf(std::vector<db::ActivityRecord> rows) {
  return std::make_shared<const std::vector<db::ActivityRecord>>(std::move(rows));
}

class LedgerPagesEnv : public ::testing::Environment {
 public:
  void SetUp() override { AppLocalizations::install(std::make_shared<AppLocalizationsEn>()); }
};
// Registration has to happen before the tests run, so it sits in a static initialiser and the
// variable exists just to hold the call. GoogleTest takes ownership of the environment and deletes
// it.
[[maybe_unused]] auto* const kEnv = ::testing::AddGlobalTestEnvironment(new LedgerPagesEnv);

// ------------------------------------------------------------ duplicate key

TEST(DuplicateActivityGroups, KeyTable) {
  // The reference row for the table. Amount, subtype and isExternal stay unset, so the cases can
  // tell an unset field from one that holds a value.
  auto base = row("a", "buy", local(2024, 3, 1, 9));
  base.assetId = "aapl";
  base.quantity = Decimal::parse("10");
  base.unitPrice = Decimal::parse("2.5");
  base.fee = Decimal::parse("1");
  // One change to the base row, and whether the changed row must still count as its duplicate;
  // what names the case in a failure.
  struct Case {
    const char* what;
    std::function<void(db::ActivityRecord&)> change;
    bool same;
  };
  // The first six changes leave the key alone, the last six give a new one. Decimals compare by
  // value and currencies without case, but absence counts: no fee differs from a fee of 1, and
  // isExternal set to false differs from unset.
  const std::vector<Case> cases{
      {"time of day", [](auto& a) { a.activityDate = local(2024, 3, 1, 23, 30); }, true},
      {"notes", [](auto& a) { a.notes = "imported"; }, true},
      {"status", [](auto& a) { a.status = "pending"; }, true},
      {"charges", [](auto& a) { a.metadataJson = R"({"charges":[{"category":"fee","label":"x","amount":"1"}]})"; }, true},
      {"10.0 for 10", [](auto& a) { a.quantity = Decimal::parse("10.0"); }, true},
      {"lower-case currency", [](auto& a) { a.currency = "usd"; }, true},
      {"fee", [](auto& a) { a.fee = Decimal::parse("2"); }, false},
      {"no fee", [](auto& a) { a.fee.reset(); }, false},
      {"external false", [](auto& a) { a.isExternal = false; }, false},
      {"next local day", [](auto& a) { a.activityDate = local(2024, 3, 2, 0, 30); }, false},
      {"account", [](auto& a) { a.accountId = "other"; }, false},
      {"subtype", [](auto& a) { a.subtype = "DRIP"; }, false},
  };
  for (const auto& c : cases) {
    // A fresh copy per case keeps one change from leaking into the next.
    auto other = base;
    other.id = "b";
    c.change(other);
    // Two rows give either one group holding both or none, since a row alone is no group.
    const auto groups = findDuplicateActivityGroups({base, other});
    EXPECT_EQ(groups.size(), c.same ? 1u : 0u) << c.what;
  }
  // 00:30 local on 2 March is 1 March in UTC: it keys on its local day.
  EXPECT_NE(duplicateActivityKey(row("x", "buy", local(2024, 3, 2, 0, 30))).find("|2024-03-02|"), std::string::npos);
}

TEST(DuplicateActivityGroups, OrderAndKeptMember) {
  std::vector<db::ActivityRecord> list;
  // Type, day and account are the same for all rows, so the amount alone decides the group and
  // createdAt alone decides the order within it.
  auto add = [&](const std::string& id, const char* amount, std::int64_t created) {
    auto a = row(id, "deposit", local(2024, 1, 5));
    a.amount = Decimal::parse(amount);
    a.createdAt = db::UnixTime(created);
    list.push_back(a);
  };
  add("two-1", "2", 10);
  add("four-1", "4", 10);
  add("three-1", "3", 30);
  add("three-2", "3", 10);  // created first, in the middle of the list
  add("four-2", "4", 11);
  add("three-3", "3", 20);
  add("two-2", "2", 11);
  add("four-3", "4", 12);
  add("four-4", "4", 13);
  add("single", "9", 1);
  const auto groups = findDuplicateActivityGroups(list);
  ASSERT_EQ(groups.size(), 3u);
  // Largest group first, although the pair's first member opens the list.
  EXPECT_EQ(groups[0].activities.size(), 4u);
  EXPECT_EQ(groups[1].activities.size(), 3u);
  EXPECT_EQ(groups[2].activities.size(), 2u);
  // Members run from oldest to newest by createdAt, here 10, 20, 30, whatever their place in the
  // list. The first one is the member that keepOldest retains.
  EXPECT_EQ(groups[1].activities[0]->id, "three-2");
  EXPECT_EQ(groups[1].activities[2]->id, "three-1");
  EXPECT_TRUE(findDuplicateActivityGroups({list.back()}).empty());

  // Groups of one size keep the order in which their keys first came.
  list.clear();
  // The sixes complete their pair before the sevens do, yet the sevens lead, because seven-1 came
  // before six-1.
  add("seven-1", "7", 1);
  add("six-1", "6", 1);
  add("six-2", "6", 2);
  add("seven-2", "7", 2);
  const auto ties = findDuplicateActivityGroups(list);
  ASSERT_EQ(ties.size(), 2u);
  EXPECT_EQ(ties[0].activities[0]->id, "seven-1");
  EXPECT_EQ(ties[1].activities[0]->id, "six-1");
}

// ------------------------------------------------------- transactions rules

TEST(TransactionTiles, TextsSignsAndColours) {
  const auto& texts = AppLocalizations::of();
  // Passed explicitly, so the expected texts don't depend on the default locale of the machine.
  const QLocale en(QLocale::English, QLocale::UnitedStates);
  // No amount is stored, so the tile has to derive it: 10 × 2.5 = 25, negative because a buy pays
  // cash out.
  auto buy = row("b", "buy", local(2024, 1, 1));
  buy.quantity = Decimal::parse("10");
  buy.unitPrice = Decimal::parse("2.5");
  auto dividend = row("d", "dividend", local(2024, 1, 1));
  dividend.amount = Decimal::parse("3");
  auto adjustment = row("a", "adjustment", local(2024, 1, 1));
  adjustment.amount = Decimal::parse("5");
  auto pending = row("p", "deposit", local(2024, 1, 1));
  // Odd case and a trailing blank on purpose: the status is recognised after trimming and case
  // folding.
  pending.status = "Pending ";
  auto upper = row("u", "deposit", local(2024, 1, 1));
  upper.status = "POSTED";

  const auto account = accountRow("acc", "Broker");
  const auto buyTile = activityTile(texts, en, buy, &account, nullptr);
  EXPECT_EQ(buyTile.amountText, formatMoney(en, Decimal::parse("-25"), u"USD", {.isSigned = true}));
  EXPECT_TRUE(buyTile.amountText.contains(QStringLiteral("25")));
  EXPECT_EQ(buyTile.amountColor, ThemeColorRole::error);
  // Checked up to the "@" alone, which leaves the formatting of the price open.
  EXPECT_TRUE(buyTile.subtitle.startsWith(QStringLiteral("Broker · 10 @ ")));
  EXPECT_EQ(buyTile.icon, QString::fromLatin1(activityTypeIcon(ActivityType::buy)));

  const auto divTile = activityTile(texts, en, dividend, &account, nullptr);
  EXPECT_TRUE(divTile.amountText.startsWith(QLatin1Char('+'))) << divTile.amountText.toStdString();
  EXPECT_TRUE(divTile.amountText.contains(QLatin1Char('3')));
  EXPECT_EQ(divTile.amountColor, ThemeColorRole::primary);

  const auto adjTile = activityTile(texts, en, adjustment, nullptr, nullptr);
  // An amount of 5 is stored, but the tile shows a dash in the neutral colour instead of a signed
  // sum.
  EXPECT_EQ(adjTile.amountText, QStringLiteral("—"));
  EXPECT_EQ(adjTile.amountColor, ThemeColorRole::onSurfaceVariant);

  // With no account and no quantity the subtitle is the status by itself. A status stored exactly
  // as "posted" adds nothing, as the split tile below shows, whereas "POSTED" is spelled out.
  EXPECT_EQ(activityTile(texts, en, pending, nullptr, nullptr).subtitle, texts.activityStatusPending());
  EXPECT_EQ(activityTile(texts, en, upper, nullptr, nullptr).subtitle, texts.activityStatusPosted());

  // A ratio below one is turned round so that both sides are whole: 1 / 0.5 = 2 gives 2→1, while 3
  // gives 1→3. A ratio of 1 changes nothing, so like a missing one it yields an empty text.
  EXPECT_EQ(splitDetail(Decimal::parse("0.5")), QStringLiteral("2→1"));
  EXPECT_EQ(splitDetail(Decimal::parse("3")), QStringLiteral("1→3"));
  EXPECT_EQ(splitDetail(Decimal::parse("1")), QString());
  EXPECT_EQ(splitDetail(std::nullopt), QString());
  auto split = row("s", "split", local(2024, 1, 1));
  split.amount = Decimal::parse("0.5");  // no ratio: the amount stands in
  const auto splitTile = activityTile(texts, en, split, nullptr, nullptr);
  EXPECT_EQ(splitTile.subtitle, QStringLiteral("2→1"));
  // Here the amount is read as a ratio, so it must not appear as money too.
  EXPECT_EQ(splitTile.amountText, QStringLiteral("—"));
}

// View model rules on rows held in memory, with no database behind them. The asset "aapl" is
// always known, under the name Apple Computer, and one account exists unless a test passes its
// own.
class TransactionsTest : public ::testing::Test {
 protected:
  // Newest first, as the activity stream hands them on.
  static ActivityViewData data(std::vector<db::ActivityRecord> rows, std::vector<db::AccountRecord> accounts = {
                                                                           accountRow("acc", "Broker")}) {
    return ActivityViewData::build(listOf(std::move(rows)), std::move(accounts),
                                   {assetRow("aapl", "AAPL", "Apple Computer")});
  }
  // One deposit an hour, going back from noon on 1 June. Row i has the id "a" followed by i, so a0
  // is the newest, and up to 24 rows share one day.
  static std::vector<db::ActivityRecord> many(int n) {
    std::vector<db::ActivityRecord> rows;
    for (int i = 0; i < n; ++i) {
      rows.push_back(row("a" + std::to_string(i), "deposit", db::UnixTime(local(2024, 6, 1).seconds() - i * 3600)));
    }
    return rows;
  }
  // The model mixes day headers with activities, so its plain row count is higher than the number
  // of activities. Negating isHeader adds 1 for an activity and 0 for a header.
  static int activityRows(const LedgerListModel& model) {
    int n = 0;
    for (const auto& r : model.rows()) n += !r.value(QStringLiteral("isHeader")).toBool();
    return n;
  }
  // No repository is needed, since the tests of this fixture read and filter but never write.
  TransactionsViewModel vm{nullptr};
};

TEST_F(TransactionsTest, NoAccountsShowsOnlyThatState) {
  // Activities are present and the accounts are not: the missing accounts win over both the list
  // and the empty state.
  vm.setViewData(data(many(3), {}));
  EXPECT_TRUE(vm.noAccounts());
  EXPECT_FALSE(vm.showList());
  EXPECT_FALSE(vm.showEmpty());
}

TEST_F(TransactionsTest, LoadMoreStepsAndResets) {
  vm.setViewData(data(many(120)));
  EXPECT_EQ(vm.shownCount(), 50);
  EXPECT_EQ(activityRows(vm.rowsModel()), 50);
  vm.nearEnd();
  vm.nearEnd();  // pending: no second step
  // The step is not taken inside nearEnd but later from the event loop, so scroll events that
  // arrive in between fold into one step.
  EXPECT_TRUE(vm.loadMorePending());
  ASSERT_TRUE(pumpUntil([&] { return !vm.loadMorePending(); }));
  // One step from 50 to 100. Had the second call counted too, this would be 150.
  EXPECT_EQ(vm.shownCount(), 100);
  EXPECT_EQ(activityRows(vm.rowsModel()), 100);
  vm.nearEnd();
  ASSERT_TRUE(pumpUntil([&] { return !vm.loadMorePending(); }));
  // The last step stops at the 120 matches instead of going on to 150, and from there nearEnd
  // starts nothing.
  EXPECT_EQ(vm.shownCount(), 120);
  vm.nearEnd();
  EXPECT_FALSE(vm.loadMorePending());
  EXPECT_EQ(activityRows(vm.rowsModel()), 120);

  // A changed search puts the limit back to 50 however few rows match, and so does clearing it.
  vm.setSearchText(QStringLiteral("x"));
  EXPECT_EQ(vm.shownCount(), 50);
  vm.setSearchText(QString());
  vm.nearEnd();
  ASSERT_TRUE(pumpUntil([&] { return !vm.loadMorePending(); }));
  EXPECT_EQ(vm.shownCount(), 100);
  // Index 1 is the first account, 0 being all of them. All 120 rows belong to it, so the matches
  // stay the same and only the limit moves.
  vm.selectAccount(1);
  EXPECT_EQ(vm.shownCount(), 50);
}

// The newest activities of a ledger too long to read at once, marked as such.
ActivityViewData headOf(ActivityViewData whole, std::size_t count) {
  std::vector<db::ActivityRecord> rows;
  // The rows are newest first, so the leading ones are the newest. The bound lets count exceed the
  // length of the list.
  for (std::size_t i = 0; i < std::min(count, whole.activities->size()); ++i) rows.push_back(whole.activities->record(i));
  ActivityViewData head = ActivityViewData::build(listOf(std::move(rows)), whole.accounts, whole.assets);
  // Tells the view model that more may follow, even when count covered the whole list.
  head.complete = false;
  return head;
}

TEST_F(TransactionsTest, AHeadShowsFirstAndTheWholeListAppendsBelowItsRows) {
  const ActivityViewData whole = data(many(300));
  vm.setViewHead(headOf(whole, 100));
  EXPECT_FALSE(vm.loading());
  EXPECT_TRUE(vm.showList());
  EXPECT_EQ(activityRows(vm.rowsModel()), 50);
  // Scrolling on: the head's rows, then one step beyond it is asked for.
  for (int i = 0; i < 2; ++i) {
    vm.nearEnd();
    ASSERT_TRUE(pumpUntil([&] { return !vm.loadMorePending(); }));
  }
  // While the list is incomplete the limit may pass the rows at hand: 150 allowed, 100 there. The
  // extra 50 are what the whole list fills in as soon as it arrives.
  EXPECT_EQ(vm.shownCount(), 150);
  EXPECT_EQ(activityRows(vm.rowsModel()), 100);
  // Row 0 is the header of the newest day, so the first activity sits at row 1.
  const QString first = vm.rowsModel().value(1, QStringLiteral("activityId")).toString();

  int resets = 0;
  int inserts = 0;
  // Connected after the head has been shown, so the counters see just the change made by the whole
  // list.
  QObject::connect(vm.rows(), &QAbstractItemModel::modelReset, [&] { ++resets; });
  QObject::connect(vm.rows(), &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
  vm.setViewData(whole);
  EXPECT_EQ(resets, 0);  // the tiles on screen stay, no jump to the top
  // Rows 101 to 150, with the headers among them, arrive as a single block at the end.
  EXPECT_EQ(inserts, 1);
  EXPECT_EQ(activityRows(vm.rowsModel()), 150);
  EXPECT_EQ(vm.rowsModel().value(1, QStringLiteral("activityId")).toString(), first);
  EXPECT_EQ(vm.matchCount(), 300);

  // A head answering late changes nothing.
  vm.setViewHead(headOf(whole, 100));
  EXPECT_EQ(vm.matchCount(), 300);
  EXPECT_EQ(activityRows(vm.rowsModel()), 150);
}

TEST_F(TransactionsTest, AFilterOverAHeadWaitsForTheWholeList) {
  auto rows = many(150);
  rows[140].notes = "needle";  // beyond the head
  // The head ends at a99, so the one row that matches is out of its reach.
  const ActivityViewData whole = data(rows);
  vm.setViewHead(headOf(whole, 100));
  vm.setSearchText(QStringLiteral("needle"));
  // Not "no matches": the head cannot tell.
  EXPECT_TRUE(vm.loading());
  EXPECT_FALSE(vm.showEmpty());
  EXPECT_FALSE(vm.showList());
  vm.setViewData(whole);
  EXPECT_FALSE(vm.loading());
  EXPECT_EQ(vm.matchCount(), 1);
  EXPECT_EQ(vm.rowsModel().value(1, QStringLiteral("activityId")).toString(), QStringLiteral("a140"));

  // A head holding the whole ledger filters at once.
  TransactionsViewModel small{nullptr};
  ActivityViewData few = data(many(3));
  // Marked complete, the head can answer for the whole ledger, so an empty result is final and
  // there is nothing to wait for.
  few.complete = true;
  small.setViewHead(few);
  small.setSearchText(QStringLiteral("nothing like it"));
  EXPECT_FALSE(small.loading());
  EXPECT_TRUE(small.showEmpty());
}

TEST_F(TransactionsTest, AFailedWholeListAfterAHeadShowsTheError) {
  vm.setViewHead(headOf(data(many(120)), 100));
  vm.setViewDataFailed(QStringLiteral("disk"));
  EXPECT_EQ(vm.errorText(), QStringLiteral("disk"));
  // The head's rows are still known, but the error takes their place, so a partial list is not
  // mistaken for the full ledger.
  EXPECT_FALSE(vm.showList());
}

TEST_F(TransactionsTest, FiltersAndSearch) {
  // Four rows that each answer to a different filter: an asset, a note, another account and a
  // type.
  auto apple = row("apple", "buy", local(2024, 3, 3));
  apple.assetId = "aapl";
  auto noted = row("noted", "deposit", local(2024, 3, 2));
  noted.notes = "Salary MARCH";
  auto other = row("other", "withdrawal", local(2024, 3, 1), "acc2");
  auto dividend = row("div", "dividend", local(2024, 2, 1));
  vm.setViewData(data({apple, noted, other, dividend}, {accountRow("acc", "Broker"), accountRow("acc2", "Bank")}));
  EXPECT_EQ(vm.matchCount(), 4);

  // Blanks at the ends and letter case are ignored. The text matches a part of the asset name
  // Apple Computer, which one row refers to.
  vm.setSearchText(QStringLiteral("  apple COMP "));
  EXPECT_EQ(vm.matchCount(), 1);
  vm.setSearchText(QStringLiteral("march"));
  EXPECT_EQ(vm.matchCount(), 1);
  vm.setSearchText(QStringLiteral("bank"));  // account names are not searched
  EXPECT_EQ(vm.matchCount(), 0);
  EXPECT_TRUE(vm.showEmpty());
  // The wording depends on whether a filter is in force: "no matches" here, and the general empty
  // title once the filters are gone, as checked at the end. Adding is not offered while a filter
  // hides the rows.
  EXPECT_EQ(vm.emptyTitle(), AppLocalizations::of().activityNoMatches());
  EXPECT_FALSE(vm.emptyOffersAdd());
  vm.toggleFilterBar();
  vm.toggleFilterBar();  // hiding the bar keeps the search
  EXPECT_EQ(vm.matchCount(), 0);
  vm.setSearchText(QString());

  // Index 2 is the second account, Bank, which holds just the withdrawal.
  vm.selectAccount(2);
  EXPECT_EQ(vm.matchCount(), 1);
  vm.selectAccount(0);

  // Dividend is offered only with the extra types; without them the choice
  // acts as no filter and the drop-down shows "all".
  vm.setExtraTypes(true);
  vm.selectType(3);
  EXPECT_EQ(vm.matchCount(), 1);
  EXPECT_EQ(vm.typeIndex(), 3);
  // Switched off while dividend is still chosen, so the stale choice has to be ignored and all
  // four rows come back.
  vm.setExtraTypes(false);
  EXPECT_EQ(vm.matchCount(), 4);
  EXPECT_EQ(vm.typeIndex(), 0);
  EXPECT_EQ(vm.emptyTitle(), AppLocalizations::of().activityEmptyTitle());
}

TEST_F(TransactionsTest, HeadersFollowTheLocalDayOfShownRows) {
  // 00:30 on 2 March in Shanghai is still 1 March in UTC.
  vm.setViewData(data({row("late", "deposit", local(2024, 3, 2, 0, 30)), row("night", "deposit", local(2024, 3, 1, 23, 30)),
                       row("noon", "deposit", local(2024, 3, 1, 12)), row("old", "deposit", local(2024, 2, 1))}));
  // A reference into the model, good until its rows change; the search further down comes after
  // its last use.
  const auto& rows = vm.rowsModel().rows();
  // Three headers and four activities: 2 March, late, 1 March, night, noon, 1 February, old.
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_TRUE(rows[0].value(QStringLiteral("isHeader")).toBool());
  EXPECT_EQ(rows[0].value(QStringLiteral("headerText")).toString(), QStringLiteral("Mar 2, 2024"));
  EXPECT_EQ(rows[1].value(QStringLiteral("activityId")).toString(), QStringLiteral("late"));
  EXPECT_EQ(rows[2].value(QStringLiteral("headerText")).toString(), QStringLiteral("Mar 1, 2024"));
  // Row 4 is noon, which shares the header of 1 March with night above it.
  EXPECT_FALSE(rows[4].value(QStringLiteral("isHeader")).toBool());
  EXPECT_EQ(rows[5].value(QStringLiteral("headerText")).toString(), QStringLiteral("Feb 1, 2024"));

  vm.setSearchText(QStringLiteral("nothing"));
  // A header appears only above a row of its day, so without matches none is left over.
  EXPECT_EQ(vm.rowsModel().count(), 0);
}

TEST_F(TransactionsTest, ProjectionIssuesBannerAndProblems) {
  vm.setViewData(data({row("a", "deposit", local(2024, 1, 2)), row("b", "deposit", local(2024, 1, 1))}));
  EXPECT_FALSE(vm.issuesVisible());
  // Both issues name the same activity, which separates counting issues from counting rows.
  kernel::ActivityIssue first{kernel::ActivityIssueKind::rejected, "b", "acc", "first"};
  kernel::ActivityIssue second{kernel::ActivityIssueKind::rejected, "b", "acc", "second"};
  vm.setProjectionIssues(std::vector{first, second});
  EXPECT_TRUE(vm.issuesVisible());
  EXPECT_EQ(vm.issuesCount(), 2);
  // Each activity has its own day, so the rows are header, a, header, b. Of b's two issues the
  // later one is shown, and the banner still counts both.
  EXPECT_EQ(vm.rowsModel().value(3, QStringLiteral("problem")).toString(), QStringLiteral("second"));
  EXPECT_EQ(vm.rowsModel().value(1, QStringLiteral("problem")).toString(), QString());
  // No projection result at all, as opposed to an empty list of issues, hides the banner as well.
  vm.setProjectionIssues(std::nullopt);
  EXPECT_FALSE(vm.issuesVisible());
}

// ---------------------------------------------- pages over a database file

class LedgerPagesDbTest : public ledger::testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    broker = makeAccount("Broker");
    bank = makeAccount("Bank");
  }

  // Reads the table again on each call and leaves out rows marked deleted, since deleting keeps
  // the row and sets deleted_at. Equal dates stay in the repository's order.
  ActivityList live() {
    auto all = waitTask(activityRepo->getAll());
    std::vector<db::ActivityRecord> rows;
    for (auto& a : all) {
      if (!a.deletedAt) rows.push_back(std::move(a));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto& x, const auto& y) { return x.activityDate > y.activityDate; });
    return listOf(std::move(rows));
  }

  // Feeds the page the list after every write, as activitiesProvider does.
  template <typename VM>
  void follow(VM& vm) {
    vm.setAccounts({broker, bank});
    vm.setActivities(live());
    // The handler runs in full before a waiting test looks at lastMessage again, so once the
    // message is there the page already has the new list. It captures the view model by reference;
    // the connection ends with that object, which is its sender.
    QObject::connect(&vm, &VM::message, [this, &vm](const QString& text, bool error) {
      lastMessage = text;
      lastError = error;
      vm.setActivities(live());
    });
  }

  std::string save(activities::ActivitySaveRequest r) { return waitTask(activityRepo->save(std::move(r))); }

  // Counts what a write queued for sync. Tests call clearOutbox first, so that the rows they saved
  // as preparation are not counted.
  int outboxCount(const std::string& op) {
    return std::stoi(text("SELECT count(*) FROM sync_outbox_records WHERE entity = 'activity' AND op = '" + op + "'"));
  }

  db::AccountRecord broker;
  db::AccountRecord bank;
  // Tests wait for this to become non-empty, so it must be cleared before a second action, or the
  // wait ends at once on the old text.
  QString lastMessage;
  bool lastError = false;
};

TEST_F(LedgerPagesDbTest, TransactionsLoadMoreOverSeededLedger) {
  // Ten minutes apart, newest first, so several rows share a day and the headers are fewer than
  // the activities.
  for (int i = 0; i < 120; ++i) save(deposit(broker.id, "1", 1'700'000'000 - i * 600));
  TransactionsViewModel vm(activityRepo);
  cindral::testing::checkModel(vm.rowsModel());
  vm.setViewData(ActivityViewData::build(live(), {broker, bank}, {}));
  std::vector<int> counts{vm.shownCount()};
  for (int i = 0; i < 3; ++i) {
    vm.nearEnd();
    // Returns at once when nearEnd had nothing left to load, as in the last round, which is why
    // the final two counts are both 120.
    pumpUntil([&] { return !vm.loadMorePending(); });
    counts.push_back(vm.shownCount());
  }
  EXPECT_EQ(counts, (std::vector<int>{50, 100, 120, 120}));

  const QString id = vm.rowsModel().value(1, QStringLiteral("activityId")).toString();
  vm.deleteActivity(id);
  // This view model is not passed to follow, so lastMessage stays empty and the SQL condition is
  // what ends the wait.
  ASSERT_TRUE(pumpUntil([&] { return !lastMessage.isEmpty() || text("SELECT count(*) FROM activity_records WHERE deleted_at IS NOT NULL") == "1"; }));
  EXPECT_EQ(text("SELECT deleted_at IS NOT NULL FROM activity_records WHERE id = '" + id.toStdString() + "'"), "1");
}

TEST_F(LedgerPagesDbTest, DuplicatesMergeKeepOldestAndDeleteOne) {
  auto first = deposit(broker.id, "100");
  first.notes = "typed";
  const std::string kept = save(first);
  // Same value written with two decimals and a minute later, on the same local day, so it pairs
  // with the first deposit. The differing notes don't affect the key but must survive the merge.
  auto again = deposit(broker.id, "100.00", 1'700'000'000 + 60);
  again.notes = "imported";
  const std::string dup = save(again);
  // Two groups in the other account, one of two and one of three, so that the order by size shows.
  save(deposit(bank.id, "5"));
  save(deposit(bank.id, "5"));
  save(deposit(bank.id, "7"));
  save(deposit(bank.id, "7"));
  save(deposit(bank.id, "7"));
  // Saved in one second with its twin: make it plainly the oldest.
  exec("UPDATE activity_records SET created_at = 1 WHERE id = '" + kept + "'");

  DuplicateActivitiesViewModel vm(activityRepo);
  cindral::testing::checkModel(vm.groupsModel());
  follow(vm);
  ASSERT_EQ(vm.groupsModel().count(), 3);
  // The group of three leads because larger groups come first.
  EXPECT_TRUE(vm.groupsModel().value(0, QStringLiteral("title")).toString().endsWith(QStringLiteral("×3")));

  // The 100 pair: merge keeps the oldest with both notes.
  int pair = -1;
  // The two pairs tie on size, so the one of 100 is found by its subtitle and not by an assumed
  // index. If it is missing, pair stays -1 and the assertion below stops the test before that
  // index is used.
  for (int g = 0; g < 3; ++g) {
    if (vm.groupsModel().value(g, QStringLiteral("subtitle")).toString().contains(QStringLiteral("100"))) pair = g;
  }
  ASSERT_GE(pair, 0);
  clearOutbox();
  vm.merge(pair);
  ASSERT_TRUE(pumpUntil([&] { return !lastMessage.isEmpty(); }));
  EXPECT_EQ(lastMessage, AppLocalizations::of().duplicatesMerged());
  EXPECT_EQ(text("SELECT deleted_at IS NOT NULL FROM activity_records WHERE id = '" + dup + "'"), "1");
  const std::string notes = text("SELECT notes FROM activity_records WHERE id = '" + kept + "'");
  EXPECT_NE(notes.find("typed"), std::string::npos);
  EXPECT_NE(notes.find("imported"), std::string::npos);
  // The merge touches two rows, the kept one with its joined notes and the removed one, and both
  // changes have to be queued.
  EXPECT_GE(outboxCount("upsert") + outboxCount("delete"), 2);
  ASSERT_EQ(vm.groupsModel().count(), 2);

  // The group of three: keep the oldest.
  lastMessage.clear();
  // Index 0 is still the group of three: the merge removed a pair and left the order by size as it
  // was.
  vm.keepOldest(0);
  ASSERT_TRUE(pumpUntil([&] { return !lastMessage.isEmpty(); }));
  EXPECT_EQ(lastMessage, AppLocalizations::of().duplicatesRemoved());
  EXPECT_EQ(text("SELECT count(*) FROM activity_records WHERE deleted_at IS NULL AND amount = '7'"), "1");
  ASSERT_EQ(vm.groupsModel().count(), 1);

  // One member of the last pair.
  const auto members = vm.groupsModel().value(0, QStringLiteral("members")).toList();
  ASSERT_EQ(members.size(), 2);
  // Group first, then member. Members run oldest first, so 1 is the younger of the two.
  vm.deleteMember(0, 1);
  ASSERT_TRUE(pumpUntil([&] { return text("SELECT count(*) FROM activity_records WHERE deleted_at IS NULL AND amount = '5'") == "1"; }));
  // The wait above looked at the table and not at the message, so the list is handed over here to
  // be sure it is current. A single row of 5 forms no group, hence the empty page.
  vm.setActivities(live());
  EXPECT_TRUE(vm.empty());
}

TEST_F(LedgerPagesDbTest, NeedsReviewConfirmAllAndSubtypeCode) {
  // One second apart, so the last one, at 1700000029, is the newest. The deposit of 2 is never
  // flagged and must not be listed.
  for (int i = 0; i < 30; ++i) save(deposit(broker.id, "1", 1'700'000'000 + i));
  save(deposit(broker.id, "2"));
  exec("UPDATE activity_records SET needs_review = 1 WHERE amount = '1'");
  // Turns that newest row into a dividend with a subtype, which puts it at row 0 of the list.
  exec("UPDATE activity_records SET subtype = 'DRIP', type = 'dividend' WHERE activity_date = 1700000029");
  NeedsReviewViewModel vm(activityRepo);
  follow(vm);
  ASSERT_EQ(vm.rowsModel().count(), 30);
  EXPECT_EQ(vm.countText(), QStringLiteral("30"));
  // Newest first; the stored code, not its label.
  EXPECT_TRUE(vm.rowsModel().value(0, QStringLiteral("subtitle")).toString().contains(QStringLiteral(" · DRIP · ")));
  // 14 is the length of "/transactions/", the fixed part of the path.
  EXPECT_EQ(vm.editPath(0).left(14), QStringLiteral("/transactions/"));
  clearOutbox();
  vm.confirmAll();
  ASSERT_TRUE(pumpUntil([&] { return !lastMessage.isEmpty(); }));
  EXPECT_EQ(lastMessage, AppLocalizations::of().needsReviewConfirmed());
  EXPECT_EQ(text("SELECT count(*) FROM activity_records WHERE needs_review = 1"), "0");
  // One queued change for each confirmed row, so confirming in bulk still reaches sync row by row.
  EXPECT_EQ(outboxCount("upsert"), 30);
  EXPECT_TRUE(vm.empty());
}

class FakeSuggestions : public TransferSuggestionSource {
 public:
  // Counts how often the page asks and answers with the links set at that moment, so a test can
  // change the answer between two loads.
  QCoro::Task<std::vector<TransferLink>> suggest() override {
    ++calls;
    co_return links;
  }
  std::vector<TransferLink> links;
  int calls = 0;
};

TEST_F(LedgerPagesDbTest, TransferReviewLinkAndMarkExternal) {
  // Starts from a deposit and overrides type and status, so the legs share the deposit helper's
  // other fields.
  auto leg = [&](ActivityType type, const std::string& account, const char* amount, const char* status = "posted") {
    auto r = deposit(account, amount);
    r.type = type;
    r.status = status;
    return save(r);
  };
  // A pair of equal amounts across the two accounts, one incoming leg with no partner and one
  // outgoing leg that is still pending.
  const std::string out = leg(ActivityType::transferOut, broker.id, "50");
  const std::string in = leg(ActivityType::transferIn, bank.id, "50");
  const std::string lonely = leg(ActivityType::transferIn, bank.id, "9");
  const std::string pending = leg(ActivityType::transferOut, bank.id, "3", "pending");

  auto source = std::make_shared<FakeSuggestions>();
  source->links = {{"link:" + out + ":" + in, out, in}};
  TransferReviewViewModel vm(activityRepo, source);
  follow(vm);
  // The suggestions arrive through the event loop, and until then the row count below would not
  // hold.
  ASSERT_TRUE(pumpUntil([&] { return !vm.suggestionsLoading(); }));
  EXPECT_EQ(source->calls, 1);
  // Heading, one suggestion, heading, four legs (the pending one too).
  ASSERT_EQ(vm.rowsModel().count(), 7);
  EXPECT_EQ(vm.rowsModel().value(1, QStringLiteral("kind")).toString(), QStringLiteral("suggestion"));
  EXPECT_TRUE(vm.rowsModel().value(1, QStringLiteral("title")).toString().endsWith(QStringLiteral("Broker · $50.00")));

  // Linking asks the source again. Emptied beforehand, it has nothing more to suggest, so the
  // linked pair does not come back.
  source->links.clear();
  // Row 1 is the suggestion, row 0 its heading.
  vm.link(1);
  ASSERT_TRUE(pumpUntil([&] { return source->calls == 2; }));
  EXPECT_EQ(lastMessage, AppLocalizations::of().transfersLinked());
  const std::string group = "link:" + out + ":" + in;
  // Both legs now carry the link's group id, and the check after this one finds it in both queued
  // payloads.
  EXPECT_EQ(text("SELECT count(*) FROM activity_records WHERE source_group_id = '" + group + "'"), "2");
  EXPECT_EQ(text("SELECT count(*) FROM sync_outbox_records WHERE entity = 'activity' AND payload LIKE '%" + group + "%'"), "2");
  vm.setActivities(live());
  // Only the lonely and the pending legs are left.
  ASSERT_EQ(vm.rowsModel().count(), 3);

  int lonelyRow = -1;
  // Looked up by id, since the order of the two legs is not what is tested. The heading row cannot
  // match.
  for (int r = 0; r < vm.rowsModel().count(); ++r) {
    if (vm.rowsModel().value(r, QStringLiteral("activityId")).toString().toStdString() == lonely) lonelyRow = r;
  }
  ASSERT_GE(lonelyRow, 0);
  lastMessage.clear();
  vm.markExternal(lonelyRow);
  ASSERT_TRUE(pumpUntil([&] { return !lastMessage.isEmpty(); }));
  EXPECT_EQ(source->calls, 2);  // no reload
  EXPECT_EQ(text("SELECT is_external FROM activity_records WHERE id = '" + lonely + "'"), "1");
  // A leg marked external no longer counts as unpaired, so the heading and the pending leg remain.
  // The list was refreshed by the handler set up in follow.
  ASSERT_EQ(vm.rowsModel().count(), 2);
  EXPECT_EQ(vm.rowsModel().value(1, QStringLiteral("activityId")).toString().toStdString(), pending);
}

TEST(TransferReview, EmptyWhileSuggestionsLoadAndDescribe) {
  // A source that never answers: the page is still empty, not loading.
  struct Never : TransferSuggestionSource {
    // Suspends on a one-hour timer, far longer than the test runs, so suggestionsLoading stays
    // true throughout.
    QCoro::Task<std::vector<TransferLink>> suggest() override {
      QTimer timer;
      timer.setSingleShot(true);
      timer.start(std::chrono::hours(1));
      co_await timer;
      co_return {};
    }
  };
  TransferReviewViewModel vm(nullptr, std::make_shared<Never>());
  // A deposit is not a transfer leg, so there is nothing to pair, and the page may call itself
  // empty before the suggestions answer.
  vm.setActivities(listOf({row("d", "deposit", local(2024, 1, 1))}));
  EXPECT_TRUE(vm.suggestionsLoading());
  EXPECT_TRUE(vm.empty());

  auto leg = row("t", "transfer_out", local(2024, 3, 2, 0, 30));
  leg.currency = "EUR";
  // The date is the local day, although the moment is still 1 March in UTC. Without amount or
  // quantity the text ends after the currency and its blank.
  EXPECT_EQ(describeTransferLeg(leg, nullptr, nullptr), QStringLiteral("2024-03-02 · EUR "));
  leg.quantity = Decimal::parse("1.50");
  // With no amount the quantity takes its place, written without the trailing zero: 1.50 becomes
  // 1.5.
  EXPECT_EQ(describeTransferLeg(leg, nullptr, nullptr), QStringLiteral("2024-03-02 · EUR 1.5"));
  auto grouped = leg;
  grouped.sourceGroupId = "  ";
  auto external = leg;
  external.isExternal = true;
  // A group id of nothing but blanks counts as none, so that leg still needs a partner. The
  // external one is left out, which leaves one.
  EXPECT_EQ(unpairedTransferLegs({grouped, external}).size(), 1u);
}

}  // namespace
}  // namespace cindral::activities
