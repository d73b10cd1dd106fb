// The stored valuation rows read straight into the series, against a real
// encrypted database file: each cell lands in its own field, as the mapped
// record has it, and a cell that does not read is named by its column.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/database/tables/daily_account_valuation_records.h"
#include "portfolio/data/store_internal.h"
#include "portfolio/data/valuation_store.h"
#include "projection_store_fixture.h"

namespace cindral::projection {
namespace {

using namespace testing;
using ValuationStoreTest = ProjectionStore;

// The decimal columns of a valuation row, in table order.
const std::vector<std::string> kDecimalColumns = {
    "fx_rate_to_base", "cash_balance", "liability_balance", "investment_market_value", "total_value", "cost_basis",
    "book_basis", "net_contribution", "cash_balance_base", "liability_balance_base", "investment_market_value_base",
    "total_value_base", "cost_basis_base", "book_basis_base", "net_contribution_base",
    "performance_eligible_value_base", "inflow_base", "outflow_base"};

TEST_F(ValuationStoreTest, EachCellIsReadIntoItsOwnField) {
  persistFull(twoAccounts());
  // Every cell of one row its own value, so that two columns read in each
  // other's place cannot pass.
  std::string set;
  for (std::size_t i = 0; i < kDecimalColumns.size(); ++i) {
    set += (i ? ", " : "") + kDecimalColumns[i] + " = '" + std::to_string(i + 1) + ".25'";
  }
  store->exec("UPDATE daily_account_valuation_records SET " + set +
              ", account_currency = 'EUR', value_status = 'partialUnpriced', basis_status = 'partialUnknown', "
              "flow_source = 'securityAtMarket' WHERE id = 'A_20240304'");
  const auto [read, mapped] = store->run([](DatabaseSession& s) {
    StoredSeriesBuilder builder;
    detail::readStoredValuations(s, builder);
    const auto rows = s.select(db::DailyAccountValuationRecordsTable(), "ORDER BY date ASC, account_id ASC");
    return std::pair{std::move(builder).finish(), buildStoredSeries(rows)};
  });
  ASSERT_EQ(read.first.size(), 2u);
  const kernel::DailyValuation& edited = read.first.find("A")->valuations.at(1);
  EXPECT_EQ(edited.date, day(2024, 3, 4));
  EXPECT_EQ(edited.fxRateToBase, Decimal::parse("1.25"));
  EXPECT_EQ(edited.cashBalance, Decimal::parse("2.25"));
  EXPECT_EQ(edited.performanceEligibleValueBase, Decimal::parse("16.25"));
  EXPECT_EQ(edited.flow.inflowBase(), Decimal::parse("17.25"));
  EXPECT_EQ(edited.flow.outflowBase(), Decimal::parse("18.25"));
  EXPECT_EQ(edited.currency.str(), "EUR");
  EXPECT_EQ(edited.valueStatus, kernel::ValueStatus::partialUnpriced);
  EXPECT_EQ(edited.basisStatus, kernel::BasisStatus::partialUnknown);
  EXPECT_EQ(edited.flow.source, kernel::FlowSource::securityAtMarket);
  for (std::size_t i = 0; i < read.first.size(); ++i) {
    SCOPED_TRACE(read.first.at(i).first);
    EXPECT_EQ(read.first.at(i).first, mapped.first.at(i).first);
    EXPECT_TRUE(read.first.at(i).second.valuations == mapped.first.at(i).second.valuations);
  }
  EXPECT_TRUE(read.second.valuations == mapped.second.valuations);
}

TEST_F(ValuationStoreTest, ACellThatDoesNotReadIsNamedByItsColumn) {
  struct Case {
    const char* set;
    const char* error;
  };
  const Case cases[] = {
      {"date = 'noon'", "daily_account_valuation_records.date: not an integer: noon"},
      {"cash_balance = X'41'", "daily_account_valuation_records.cash_balance: not decimal text: A"},
      {"outflow_base = X'42'", "daily_account_valuation_records.outflow_base: not decimal text: B"},
  };
  const auto r = twoAccounts();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    persistFull(r);  // the rows as written
    store->exec(std::string("UPDATE daily_account_valuation_records SET ") + c.set + " WHERE id = 'B_20240302'");
    const std::string error = store->run([](DatabaseSession& s) {
      StoredSeriesBuilder builder;
      try {
        detail::readStoredValuations(s, builder);
      } catch (const db::RowMappingError& e) {
        return std::string(e.what());
      }
      return std::string("read");
    });
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace cindral::projection
