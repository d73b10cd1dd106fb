// The holdings list of the portfolio page: filters, type options, cash,
// order, summary bar and groups, and the allocation rows.
#include <gtest/gtest.h>

#include <QLocale>

#include "core/database/tables/asset_records.h"
#include "features/portfolio/domain/allocation.h"
#include "features/portfolio/domain/portfolio_summary.h"
#include "features/portfolio/presentation/allocation_cards.h"
#include "features/portfolio/presentation/holdings_list.h"
#include "l10n/generated/app_localizations_en.h"
#include "l10n/generated/l10n_object.h"

namespace cindral::portfolio {
namespace {

Decimal d(const char* s) { return Decimal::parse(s); }

// Builds a holding whose cost basis is fixed at 100, so its gain is the value less 100: "300"
// gives 200 and "-40" gives -140. Without a value the holding is unpriced: market value, gain and
// weight stay unset, while quantity and cost basis are still there.
kernel::HoldingResult h(const char* asset, const char* symbol, const char* qty, std::optional<const char*> value,
                        std::optional<const char*> dayChange = std::nullopt) {
  kernel::HoldingResult r;
  r.assetId = asset;
  r.symbol = symbol;
  r.name = std::string(symbol) + " Corp";
  r.currency = "USD";
  r.quantity = d(qty);
  r.costBasis = d("100");
  if (value) {
    r.marketValue = d(*value);
    r.unrealizedGain = d(*value) - d("100");
    r.weight = d("0.1");
  }
  if (dayChange) r.dayChange = d(*dayChange);
  return r;
}

db::AssetRecord asset(const char* id, const char* type, std::optional<std::string> sector = std::nullopt) {
  db::AssetRecord a;
  a.id = id;
  a.instrumentType = type;
  a.sector = std::move(sector);
  return a;
}

// Three accounts with six holdings whose figures the tests below add up by hand, so changing a
// number here shifts the expected totals and orders. Holding "n" has no asset record, SHORT has a
// negative quantity and value, and the sectors include a padded one and a blank one.
class HoldingsListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kernel::AccountPortfolioResult a1;
    a1.accountId = "a1";
    a1.name = "Broker";
    a1.cash = d("50");
    a1.holdings = {h("x", "XOM", "10", "300", "5"), h("s", "SHORT", "-2", "-40"), h("n", "noasset", "1", std::nullopt)};
    kernel::AccountPortfolioResult a2;
    a2.accountId = "a2";
    a2.name = "Broker";  // same name as a1: one account group
    a2.cash = d("25");
    a2.holdings = {h("b", "bnd", "3", "200", "-9"), h("e", "Etf", "4", "500")};
    kernel::AccountPortfolioResult a3;
    a3.accountId = "a3";
    a3.name = "Alpha";
    a3.cash = d("7");
    a3.holdings = {h("c", "COIN", "1", "150")};
    summary.baseCurrency = "USD";
    summary.accounts = {a1, a2, a3};
    assets = {asset("x", "equity", "Energy"), asset("s", "equity", "  Energy "), asset("b", "bond", "   "),
              asset("e", "etf"), asset("c", "crypto", "Tech")};
    // The index stores addresses of elements in assets, so it is filled once the vector has its
    // final content. Appending a record later could move the elements and leave these pointers
    // dangling.
    for (const auto& a : assets) index.emplace(a.id, &a);
  }

  // Lists with a2 as the one holdings-mode account and returns the symbols in listing order, so a
  // single comparison checks both the filter and the sort.
  std::vector<std::string> symbols(const HoldingsFilter& f) const {
    std::vector<std::string> out;
    for (const auto& e : listHoldings(summary, index, {"a2"}, f).entries) out.push_back(e.holding->symbol);
    return out;
  }

  kernel::PortfolioSummary summary;
  std::vector<db::AssetRecord> assets;
  AssetIndex index;
  AppLocalizationsEn en;
};

using Symbols = std::vector<std::string>;

TEST_F(HoldingsListTest, FiltersAndOrder) {
  struct Case {
    const char* what;
    HoldingsFilter filter;
    Symbols expected;
  };
  // The default order follows the market values 500, 300, 200 and 150. The unpriced noasset comes
  // after them but ahead of SHORT at -40, the place a value of zero would take.
  const std::vector<Case> cases{
      {"defaults: open only, largest value first", {}, {"Etf", "XOM", "bnd", "COIN", "noasset"}},
      {"short shown once only-open is off", {.onlyOpen = false}, {"Etf", "XOM", "bnd", "COIN", "noasset", "SHORT"}},
      {"type filter hides holdings without an asset row", {.type = "equity"}, {"XOM"}},
      {"blank search matches all", {.search = "   "}, {"Etf", "XOM", "bnd", "COIN", "noasset"}},
      {"search on symbol and name, any case", {.search = " CORP "}, {"Etf", "XOM", "bnd", "COIN", "noasset"}},
      {"search on symbol", {.search = "xo"}, {"XOM"}},
      {"account filter", {.account = "a2"}, {"Etf", "bnd"}},
      {"unknown account lists nothing", {.account = "gone"}, {}},
      {"symbol ascending, case folded", {.sort = HoldingsSort::symbol, .ascending = true},
       {"bnd", "COIN", "Etf", "noasset", "XOM"}},
      {"day change: missing counts as zero", {.sort = HoldingsSort::dayChange, .ascending = true},
       {"bnd", "Etf", "COIN", "noasset", "XOM"}},
  };
  for (const auto& c : cases) {
    auto got = symbols(c.filter);
    // The case is picked out by the start of its text. Rewording that text would send it to the
    // full comparison below, which also fixes the order of the ties.
    if (std::string(c.what).starts_with("day change")) {
      // Ties keep no particular order: only the ends are fixed.
      ASSERT_EQ(got.size(), 5u) << c.what;
      // The changes are -9 for bnd and 5 for XOM; the other three have none, count as zero and
      // land in between.
      EXPECT_EQ(got.front(), "bnd") << c.what;
      EXPECT_EQ(got.back(), "XOM") << c.what;
      continue;
    }
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

TEST_F(HoldingsListTest, TypeOptionsAndCashIgnoreTheOtherFilters) {
  // The search leaves no entries, yet the type options still come from all three accounts, with
  // the two equity records giving one option. Cash does heed the account: 50 from a1.
  const auto listing = listHoldings(summary, index, {}, {.search = "nothing matches", .account = "a1"});
  EXPECT_TRUE(listing.entries.empty());
  EXPECT_EQ(listing.typeOptions, (std::vector<std::string>{"bond", "crypto", "equity", "etf"}));
  EXPECT_EQ(listing.cash, d("50"));
  const auto totals = summarizeHoldings(listing.entries, listing.cash);
  // With no entries there is no count to divide by, and the coverage still has to read 0%.
  EXPECT_EQ(totals.coverage, QStringLiteral("0%"));
  EXPECT_EQ(totals.cash, d("50"));
  // No account chosen: 50 + 25 + 7.
  EXPECT_EQ(listHoldings(summary, index, {}, {}).cash, d("82"));
}

TEST_F(HoldingsListTest, SummaryBarTotals) {
  const auto listing = listHoldings(summary, index, {}, {});
  const auto t = summarizeHoldings(listing.entries, listing.cash);
  // 300 + 200 + 500 + 150. The unpriced holding adds nothing, and SHORT is left out by the default
  // filter.
  EXPECT_EQ(t.marketValue, d("1150"));
  // Five open holdings at 100 each, the unpriced one included.
  EXPECT_EQ(t.costBasis, d("500"));
  // 200 + 100 + 400 + 50, the sum of the holdings' own gains. Market value less cost basis would
  // be 650, because the unpriced holding has a cost but no gain.
  EXPECT_EQ(t.unrealized, d("750"));
  EXPECT_EQ(t.dayChange, d("-4"));
  EXPECT_EQ(t.coverage, QStringLiteral("80%"));  // 4 of 5 have a weight
}

TEST_F(HoldingsListTest, HoldingsModeFollowsTheAccount) {
  for (const auto& e : listHoldings(summary, index, {"a2"}, {}).entries) {
    EXPECT_EQ(e.holdingsMode, e.accountId == "a2") << e.holding->symbol;
  }
}

TEST_F(HoldingsListTest, GroupsInTextOrder) {
  // Turning only-open off brings SHORT in, and it counts in the group size and total below.
  const auto listing = listHoldings(summary, index, {}, {.onlyOpen = false});
  auto keys = [&](HoldingsGrouping g) {
    std::vector<QString> out;
    for (const auto& group : groupHoldings(en, listing.entries, g)) out.push_back(group.key);
    return out;
  };
  EXPECT_EQ(keys(HoldingsGrouping::account), (std::vector<QString>{"Alpha", "Broker"}));
  // Surrounding blanks are kept; blanks alone and missing rows are "Other".
  EXPECT_EQ(keys(HoldingsGrouping::sector),
            (std::vector<QString>{"  Energy ", "Energy", en.instrumentsOther(), "Tech"}));
  const auto byAccount = groupHoldings(en, listing.entries, HoldingsGrouping::account);
  // Three holdings from a1 and two from a2. A group's entries are positions in listing.entries,
  // not holdings, so they make sense only with the listing the groups were built from.
  ASSERT_EQ(byAccount[1].entries.size(), 5u);
  // Inside a group the sorted order stays.
  EXPECT_EQ(listing.entries[byAccount[1].entries.front()].holding->symbol, "Etf");
  // 300 - 40 + 200 + 500, with nothing from the unpriced holding.
  EXPECT_EQ(byAccount[1].marketValue, d("960"));
  const auto types = groupHoldings(en, listing.entries, HoldingsGrouping::assetType);
  // noasset has no record to take a type from, so it falls under "Other".
  EXPECT_TRUE(std::any_of(types.begin(), types.end(), [&](const auto& g) { return g.key == en.instrumentsOther(); }));
}

TEST_F(HoldingsListTest, AccountHoldingsGetTheirWeightInTheWholeSummary) {
  summary.marketValue = d("3000");
  // The helper gave COIN a weight of 0.1; clearing it makes sure the weight checked below comes
  // from fillAccountWeights.
  summary.accounts[2].holdings[0].weight.reset();
  summary.accounts[0].holdings[2].weight.reset();  // unpriced: stays without
  fillAccountWeights(summary);
  // 150 / 3000: the share is taken of the whole summary, not of the holding's own account.
  EXPECT_EQ(summary.accounts[2].holdings[0].weight, d("0.05"));
  EXPECT_FALSE(summary.accounts[0].holdings[2].weight.has_value());
}

TEST(AllocationRowsTest, LargestEightAndEncodedRoute) {
  L10n::instance()->setLocale(QLocale(QStringLiteral("en")));
  kernel::AllocationReport report;
  for (int i = 0; i < 10; ++i) {
    // Values run from 1 for class 0 to 10 for class 9, so keeping the eight largest drops class 0
    // and class 1.
    report.byClass.put("class " + std::to_string(i), {Decimal(i + 1), Decimal::parse("0.1")});
  }
  report.bySector.put("Food & Drink", {Decimal(5), Decimal(1)});
  const QLocale en(QLocale::English, QLocale::UnitedStates);
  const auto rows = buildAllocationRows(en, report, allocationGroupingKey(0), QStringLiteral("USD"));
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows.front().key, QStringLiteral("class 9"));
  EXPECT_EQ(rows.back().key, QStringLiteral("class 2"));
  const auto sector = buildAllocationRows(en, report, allocationGroupingKey(1), QStringLiteral("USD"));
  ASSERT_EQ(sector.size(), 1u);
  // The ampersand has to be escaped, or the key would end after "Food " and the rest would read as
  // another query parameter.
  EXPECT_EQ(sector[0].route, QStringLiteral("/reports/allocation?group=sector&key=Food%20%26%20Drink"));
  EXPECT_TRUE(buildAllocationRows(en, report, allocationGroupingKey(2), QStringLiteral("USD")).empty());
  // An index outside the known groupings falls back to class.
  EXPECT_EQ(allocationGroupingKey(7), QStringLiteral("class"));
}

TEST(AllocationRowsTest, RowsShowWordsWhereTheReportHasKeys) {
  L10n::instance()->setLocale(QLocale(QStringLiteral("en")));
  kernel::AllocationReport report;
  report.byClass.put("equity", {Decimal(60), Decimal::parse("0.6")});
  report.byClass.put("cash", {Decimal(30), Decimal::parse("0.3")});
  report.byClass.put("unknown", {Decimal(10), Decimal::parse("0.1")});
  const QLocale en(QLocale::English, QLocale::UnitedStates);
  const auto rows = buildAllocationRows(en, report, allocationGroupingKey(0), QStringLiteral("USD"));
  ASSERT_EQ(rows.size(), 3u);
  QStringList labels;
  for (const auto& r : rows) {
    labels << r.label;
    EXPECT_NE(r.label, r.key);  // never the raw key
  }
  EXPECT_EQ(labels, (QStringList{"Equity", "Cash", "Unknown"}));
  EXPECT_EQ(rows[1].route, QStringLiteral("/reports/allocation?group=class&key=cash"));  // the route keeps the key
  L10n::instance()->setLocale(QLocale(QStringLiteral("zh")));
  // The QLocale argument is still English here, so the language of the word comes from the L10n
  // singleton.
  EXPECT_EQ(buildAllocationRows(en, report, allocationGroupingKey(0), QStringLiteral("USD"))[1].label, "现金");
  // The singleton is shared by the whole process; left in Chinese, it would change the labels in
  // tests that run later.
  L10n::instance()->setLocale(QLocale(QStringLiteral("en")));
}

}  // namespace
}  // namespace cindral::portfolio
