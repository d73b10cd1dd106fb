// Volatility indexes over a kernel run: which assets each one covers, and
// that every asset gets its own quotes.
#include <gtest/gtest.h>

#include <algorithm>

#include "features/dashboard/domain/volatility_index.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
#include "features/portfolio/domain/measure_fixtures.h"
#include "features/portfolio/domain/symbol_volatility.h"

namespace cindral::dashboard {
namespace {

using namespace kernel::testing;
using kernel::KernelAccountKind;
using kernel::KernelDate;

std::vector<std::string> keysOf(const VolatilityIndex& index) {
  std::vector<std::string> out;
  for (const auto& [id, v] : index) out.push_back(id);
  return out;
}

class VolatilityIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const KernelDate d0 = day(2024, 1, 2);
    const KernelDate asOf = day(2024, 6, 28);
    KernelRun k(asOf);
    k.account("main");
    k.account("old").isArchived = true;
    k.account("card", "USD", KernelAccountKind::creditCard);
    k.account("odd").accountingIssue = "unsupported";
    for (const char* id : {"held", "short", "flat", "sold", "archived", "carded", "odd", "alt", "never"}) k.asset(id);
    k.asset("cash", "USD").symbol = "$CASH-USD";
    k.in.assets.back().kind = "cash";
    k.add("main", "DEPOSIT", d0, {.amount = "100000"});
    k.add("main", "BUY", d0, {.amount = "100", .quantity = "10", .price = "10"}, "held");
    k.add("main", "SELL", d0, {.amount = "50", .quantity = "5", .price = "10"}, "short").subtype = "POSITION_OPEN";
    k.add("main", "BUY", d0, {.amount = "10", .quantity = "1", .price = "10"}, "flat");
    k.add("main", "SELL", d0.next(), {.amount = "10", .quantity = "1", .price = "10"}, "flat");
    k.add("main", "BUY", d0, {.amount = "10", .quantity = "1", .price = "10"}, "sold");
    k.add("main", "SELL", d0.next(), {.amount = "12", .quantity = "1", .price = "12"}, "sold");
    k.add("main", "BUY", d0, {.amount = "10", .quantity = "1", .price = "10"}, "never");
    k.add("main", "BUY", d0, {.amount = "10", .quantity = "1", .price = "10"}, "cash");
    k.add("old", "DEPOSIT", d0, {.amount = "100"});
    k.add("old", "BUY", d0, {.amount = "10", .quantity = "1", .price = "10"}, "archived");
    k.add("card", "BUY", d0, {.amount = "10", .quantity = "1", .price = "10"}, "carded");
    k.add("odd", "DEPOSIT", d0, {.amount = "100"});
    k.add("odd", "BUY", d0, {.amount = "10", .quantity = "1", .price = "10"}, "odd");
    // Weekly closes over the half year: enough for a volatility.
    int i = 0;
    for (KernelDate d = d0; d <= asOf; d = KernelDate::fromEpochDay(d.epochDay() + 7), ++i) {
      k.quote("held", d, i % 2 ? "11" : "10");
      k.quote("short", d, i % 3 ? "20" : "22");
      k.quote("sold", d, i % 2 ? "12" : "13");
    }
    k.quote("archived", d0, "10");
    result = k.run();
  }
  // The service's own answer for one asset's quotes.
  std::optional<double> direct(const std::string& assetId) {
    std::vector<kernel::QuoteObservation> quotes;
    for (const kernel::QuoteRef q : result->facts().quotes) {
      if (q.assetId() == assetId) quotes.push_back(q.observation());
    }
    kernel::SymbolVolatilityService fresh;
    return fresh.volatilityFor(result->facts().policy.asOf, assetId, quotes);
  }
  kernel::SharedKernelResult result;
  kernel::SymbolVolatilityService service;
  QuoteGroups groups;
};

TEST_F(VolatilityIndexTest, PlainIndexCoversOpenPositionsOfEveryAccount) {
  const VolatilityIndex index = buildSymbolVolatilityIndex(*result, service, groups);
  std::vector<std::string> keys = keysOf(index);
  std::sort(keys.begin(), keys.end());
  // Every state the result holds counts (the kernel projects no archived
  // account or one with an accounting issue, so those have none here).
  EXPECT_EQ(keys, (std::vector<std::string>{"carded", "held", "never", "short"}));
  ASSERT_TRUE(index.find("held")->has_value());
  EXPECT_EQ(*index.find("held"), direct("held"));
  EXPECT_EQ(*index.find("short"), direct("short"));
  EXPECT_NE(*index.find("held"), *index.find("short"));
  EXPECT_FALSE(index.find("never")->has_value());
}

TEST_F(VolatilityIndexTest, CumulativeIndexAddsSoldAssetsAndSkipsAccountsOutOfScope) {
  const VolatilityIndex index = buildCumulativePnlVolatilityIndex(std::nullopt, *result, service, groups);
  EXPECT_EQ(keysOf(index), (std::vector<std::string>{"held", "short", "never", "flat", "sold"}));
  EXPECT_EQ(*index.find("sold"), direct("sold"));
  EXPECT_TRUE(index.find("sold")->has_value());

  EXPECT_TRUE(buildCumulativePnlVolatilityIndex(std::vector<std::string>{"old", "card", "odd", "nobody"}, *result,
                                                service, groups)
                  .empty());
  EXPECT_TRUE(buildCumulativePnlVolatilityIndex(std::vector<std::string>{}, *result, service, groups).empty());
  EXPECT_EQ(keysOf(buildCumulativePnlVolatilityIndex(std::vector<std::string>{"main"}, *result, service, groups)),
            keysOf(index));
}

// Facts that hold two quotes of one asset and day (as facts from elsewhere
// than a fresh run may): the day's quote is the one of higher priority,
// not the later one the quote surface keeps, and a later request of the
// same quotes gives the same answers.
TEST_F(VolatilityIndexTest, QuotesOfOneDayAreChosenByPriorityAndAnalysedOncePerQuoteList) {
  kernel::CanonicalFacts facts = result->facts();
  std::vector<kernel::QuoteObservation> quotes;
  for (const kernel::QuoteRef q : facts.quotes) quotes.push_back(q.observation());
  const auto first = std::find_if(quotes.begin(), quotes.end(), [](const auto& q) { return q.assetId == "held"; });
  ASSERT_NE(first, quotes.end());
  const auto at = first - quotes.begin() + 1;
  kernel::QuoteObservation manual = *first;
  manual.close = Decimal::parse("30");
  manual.priority = kernel::QuoteSourcePriority::manual;
  kernel::QuoteObservation broker = manual;
  broker.close = Decimal::parse("9");
  broker.priority = kernel::QuoteSourcePriority::broker;
  quotes.insert(quotes.begin() + at, broker);
  quotes.insert(quotes.begin() + at, manual);
  std::vector<kernel::QuoteObservation> held;
  for (const auto& q : quotes) {
    if (q.assetId == "held") held.push_back(q);
  }
  facts.quotes = kernel::QuoteStore(quotes);
  kernel::KernelResult::Parts parts;
  parts.facts = std::move(facts);
  parts.accountStates = result->accountStates();
  const auto doubled = std::make_shared<const kernel::KernelResult>(std::move(parts));
  const KernelDate asOf = doubled->facts().policy.asOf;
  const auto expected = kernel::SymbolVolatilityService().volatilityFor(asOf, "held", held);
  ASSERT_TRUE(expected.has_value());

  const VolatilityIndex index = buildSymbolVolatilityIndex(*doubled, service, groups);
  EXPECT_EQ(*index.find("held"), expected);
  EXPECT_NE(*index.find("held"), direct("held"));
  EXPECT_EQ(*index.find("short"), direct("short"));
  EXPECT_EQ(buildSymbolVolatilityIndex(*doubled, service, groups), index);
  // The first result's own quotes again (a service without the day's
  // answers, which keep while the quotes' signature does): its own answers.
  kernel::SymbolVolatilityService fresh;
  EXPECT_EQ(*buildSymbolVolatilityIndex(*result, fresh, groups).find("held"), direct("held"));
}

}  // namespace
}  // namespace cindral::dashboard
