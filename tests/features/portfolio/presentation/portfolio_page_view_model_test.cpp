// The portfolio page view model over a given summary: the account drop-down,
// the width that switches to the table, edit actions, navigation and the
// choices that outlive the page.
#include <gtest/gtest.h>

#include "core/providers/providers.h"
#include "features/accounts/data/account_repository.h"
#include "features/assets/data/asset_repository.h"
#include "features/portfolio/data/portfolio_service.h"
#include "features/portfolio/presentation/portfolio_home_page.h"
#include "l10n/generated/app_localizations_en.h"
#include "support/model_check.h"

namespace cindral::portfolio {
namespace {

class PushRecorder final : public PageNavigator {
 public:
  void push(const QString& location) override { pushed << location; }
  QStringList pushed;
};

QString detailOf(const QString& id) { return QStringLiteral("/asset/") + id; }

kernel::PortfolioSummary oneAccount() {
  kernel::PortfolioSummary s;
  s.baseCurrency = "USD";
  kernel::AccountPortfolioResult a;
  a.accountId = "acc";
  a.name = "Only";
  a.cash = Decimal(40);
  kernel::HoldingResult h;
  h.assetId = "x";
  h.symbol = "XX";
  h.currency = "USD";
  h.quantity = Decimal(2);
  h.costBasis = Decimal(10);
  a.holdings.push_back(h);
  s.accounts.push_back(a);
  return s;
}

class PortfolioPageModelTest : public ::testing::Test {
 protected:
  void SetUp() override { AppLocalizations::install(std::make_shared<AppLocalizationsEn>()); }
  std::unique_ptr<ProviderContainer> scopeWith(kernel::PortfolioSummary summary) {
    return std::make_unique<ProviderContainer>(std::vector<Override>{
        portfolioSummaryProvider.overrideWithValue(std::move(summary)),
        kernelResultProvider.overrideWithValue(kernel::SharedKernelResult()),
        holdingsDataProvider.overrideWithValue(HoldingsData::empty()),
        projectionIssuesProvider.overrideWithValue(std::vector<kernel::ActivityIssue>{}),
        assets::assetsProvider.overrideWithValue(std::vector<db::AssetRecord>{}),
        accounts::allAccountsProvider.overrideWithValue(std::vector<db::AccountRecord>{})});
  }
  std::shared_ptr<PushRecorder> navigator = std::make_shared<PushRecorder>();
};

TEST_F(PortfolioPageModelTest, SetAccountFilterKeepsItsDropDownUntilCleared) {
  auto scope = scopeWith(oneAccount());
  PortfolioHomeViewModel vm(*scope, {nullptr, nullptr, navigator, nullptr}, &detailOf);
  cindral::testing::checkModel(vm.rowsModel());
  EXPECT_FALSE(vm.showAccountFilter());
  scope->notifier(holdingsAccountFilterProvider)->setState(std::optional<std::string>("other"));
  EXPECT_TRUE(vm.showAccountFilter());
  EXPECT_EQ(vm.accountIndex(), -1);
  EXPECT_FALSE(vm.hasEntries());
  // Cash follows the account filter only.
  EXPECT_EQ(vm.summaryBar().at(4).toMap().value("value").toString(), QStringLiteral("$0.00"));
  EXPECT_EQ(vm.summaryBar().at(5).toMap().value("value").toString(), QStringLiteral("0%"));
  vm.setAccountIndex(0);
  EXPECT_FALSE(vm.showAccountFilter());
  EXPECT_TRUE(vm.hasEntries());
  EXPECT_EQ(vm.summaryBar().at(4).toMap().value("value").toString(), QStringLiteral("$40.00"));
}

TEST_F(PortfolioPageModelTest, WidthEditAndNavigation) {
  auto scope = scopeWith(oneAccount());
  PortfolioHomeViewModel vm(*scope, {nullptr, nullptr, navigator, nullptr}, &detailOf);
  cindral::testing::checkModel(vm.rowsModel());
  vm.setWidth(899);
  EXPECT_FALSE(vm.wide());
  vm.setWidth(900);
  EXPECT_TRUE(vm.wide());
  ASSERT_EQ(vm.rowsModel().rowCount(), 2);  // the group header and the holding
  EXPECT_EQ(vm.rowsModel().entryAt(0), -1);
  // Not a holdings-mode account (no accounts loaded): no edit.
  EXPECT_FALSE(vm.rowsModel().data(vm.rowsModel().index(1), HoldingsRowsModel::EditableRole).toBool());
  EXPECT_EQ(vm.editHolding(1), nullptr);
  vm.openRow(0);  // a header opens nothing
  vm.openRow(1);
  vm.addTransaction();
  EXPECT_EQ(navigator->pushed, (QStringList{"/asset/x", "/transactions/new"}));
  // No kernel result: no allocation or alternative cards.
  EXPECT_FALSE(vm.hasKernelResult());
  EXPECT_TRUE(vm.allocationRows().isEmpty());
}

// An unpriced holding is listed but has no tile: the map card is left out
// rather than drawn as an empty box; a priced one brings it back.
TEST_F(PortfolioPageModelTest, TreemapCardOnlyWithAPricedHolding) {
  auto unpriced = scopeWith(oneAccount());
  PortfolioHomeViewModel a(*unpriced, {}, nullptr);
  EXPECT_TRUE(a.hasEntries());
  EXPECT_FALSE(a.hasTreemap());
  EXPECT_TRUE(a.treemapTiles(400).isEmpty());
  kernel::PortfolioSummary summary = oneAccount();
  summary.accounts[0].holdings[0].marketValue = Decimal(30);
  auto priced = scopeWith(summary);
  PortfolioHomeViewModel b(*priced, {}, nullptr);
  EXPECT_TRUE(b.hasTreemap());
  EXPECT_EQ(b.treemapTiles(400).size(), 1);
}

// The table's value and gain of a holding without a price read "No price",
// not $0.00; a priced one shows its figures.
TEST_F(PortfolioPageModelTest, AnUnpricedHoldingsRowSaysNoPrice) {
  auto cell = [](PortfolioHomeViewModel& vm, int role) {
    return vm.rowsModel().data(vm.rowsModel().index(1), role).toString();
  };
  auto unpricedScope = scopeWith(oneAccount());
  PortfolioHomeViewModel unpriced(*unpricedScope, {}, nullptr);
  ASSERT_EQ(unpriced.rowsModel().rowCount(), 2);
  EXPECT_EQ(cell(unpriced, HoldingsRowsModel::MarketValueRole), QStringLiteral("No price"));
  EXPECT_EQ(cell(unpriced, HoldingsRowsModel::UnrealizedRole), QStringLiteral("No price"));
  kernel::PortfolioSummary summary = oneAccount();
  summary.accounts[0].holdings[0].marketValue = Decimal(30);
  summary.accounts[0].holdings[0].unrealizedGain = Decimal(20);
  auto pricedScope = scopeWith(summary);
  PortfolioHomeViewModel priced(*pricedScope, {}, nullptr);
  EXPECT_EQ(cell(priced, HoldingsRowsModel::MarketValueRole), QStringLiteral("$30.00"));
  EXPECT_EQ(cell(priced, HoldingsRowsModel::UnrealizedRole), QStringLiteral("+$20.00"));
}

TEST_F(PortfolioPageModelTest, ChoicesOutliveThePage) {
  auto scope = scopeWith(oneAccount());
  {
    PortfolioHomeViewModel vm(*scope, {}, nullptr);
    cindral::testing::checkModel(vm.rowsModel());
    EXPECT_TRUE(vm.onlyOpen());
    EXPECT_EQ(vm.sortIndex(), 0);
    EXPECT_FALSE(vm.ascending());
    vm.setSearch(QStringLiteral("zz"));
    vm.setSortIndex(3);
    vm.toggleAscending();
    vm.setGroupingIndex(2);
    vm.setAllocationIndex(1);
    EXPECT_FALSE(vm.hasEntries());
  }
  PortfolioHomeViewModel again(*scope, {}, nullptr);
  EXPECT_EQ(again.search(), QStringLiteral("zz"));
  EXPECT_EQ(again.sortIndex(), 3);
  EXPECT_TRUE(again.ascending());
  EXPECT_EQ(again.groupingIndex(), 2);
  // The allocation grouping belongs to the card: class again.
  EXPECT_EQ(again.allocationIndex(), 0);
}

}  // namespace
}  // namespace cindral::portfolio
