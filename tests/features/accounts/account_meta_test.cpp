// The account meta JSON: what create and update store, and what readers get
// back from any text a peer or an import may have left.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "features/accounts/domain/account_meta.h"

namespace cindral::accounts {
namespace {

// Text that does not parse gives an empty optional, so a mistyped amount in a table would silently
// mean "no amount".
std::optional<Decimal> d(const char* text) { return Decimal::parse(text); }

// The expected texts are compared character by character, so they fix key order too: an existing
// key keeps its place, and a new one is appended.
TEST(AccountMetaTest, MergeTable) {
  struct Case {
    const char* name;
    // Empty stands for an account that has no meta yet.
    std::optional<std::string> stored;
    CostBasisMethod method;
    std::optional<Decimal> profit;
    std::optional<Decimal> loss;
    std::string expected;
  };
  // Holds keys that the merge does not manage, at the top level and inside "accounting", to show
  // that they survive a change of method or amounts.
  const std::string kUnknown =
      R"({"z":1,"accounting":{"costBasisProfile":"generic","costBasisMethod":"fifo","poolingScope":"account"},)"
      R"("historicalPnl":{"profit":"5"},"other":[1,2]})";
  // The amounts passed in replace the stored pair as a whole: with profit 3 and loss 4 stored, a
  // merge with loss 7 alone leaves only the loss. Zero counts as no amount, and with neither
  // amount left "historicalPnl" is removed. Amounts are written in canonical form, so 12.50
  // becomes "12.5" and 1e2 becomes "100". Stored text that is not a valid JSON object is
  // discarded, while a wrong type under "accounting" replaces only that value.
  const std::vector<Case> cases{
      {"new with profit", std::nullopt, CostBasisMethod::fifo, d("100"), std::nullopt,
       R"({"accounting":{"costBasisMethod":"fifo"},"historicalPnl":{"profit":"100"}})"},
      {"new without amounts", std::nullopt, CostBasisMethod::wac, std::nullopt, std::nullopt,
       R"({"accounting":{"costBasisMethod":"wac"}})"},
      {"zeros are no amounts", std::nullopt, CostBasisMethod::fifo, d("0"), d("0.00"),
       R"({"accounting":{"costBasisMethod":"fifo"}})"},
      {"profit then loss, canonical text", std::nullopt, CostBasisMethod::hifo, d("12.50"), d("1e2"),
       R"({"accounting":{"costBasisMethod":"hifo"},"historicalPnl":{"profit":"12.5","loss":"100"}})"},
      {"loss alone", R"({"historicalPnl":{"profit":"3","loss":"4"}})", CostBasisMethod::fifo, std::nullopt, d("7"),
       R"({"historicalPnl":{"loss":"7"},"accounting":{"costBasisMethod":"fifo"}})"},
      {"method change keeps every other key and its place", kUnknown, CostBasisMethod::lifo, d("5"), std::nullopt,
       R"({"z":1,"accounting":{"costBasisProfile":"generic","costBasisMethod":"lifo","poolingScope":"account"},)"
       R"("historicalPnl":{"profit":"5"},"other":[1,2]})"},
      {"amounts gone removes historicalPnl", kUnknown, CostBasisMethod::fifo, std::nullopt, std::nullopt,
       R"({"z":1,"accounting":{"costBasisProfile":"generic","costBasisMethod":"fifo","poolingScope":"account"},)"
       R"("other":[1,2]})"},
      {"non-object accounting replaced in place", R"({"accounting":"x","k":true})", CostBasisMethod::fifo,
       std::nullopt, std::nullopt, R"({"accounting":{"costBasisMethod":"fifo"},"k":true})"},
      {"invalid JSON starts afresh", "{not json", CostBasisMethod::fifo, std::nullopt, d("2"),
       R"({"accounting":{"costBasisMethod":"fifo"},"historicalPnl":{"loss":"2"}})"},
      {"array starts afresh", "[1,2]", CostBasisMethod::fifo, std::nullopt, std::nullopt,
       R"({"accounting":{"costBasisMethod":"fifo"}})"},
      {"ill-formed UTF-8 starts afresh", std::string("{\"n\":\"\xff\xfe\"}"), CostBasisMethod::fifo, std::nullopt,
       std::nullopt, R"({"accounting":{"costBasisMethod":"fifo"}})"},
      {"non-ASCII kept as it is", R"({"名":"账户"})", CostBasisMethod::fifo, std::nullopt, std::nullopt,
       R"({"名":"账户","accounting":{"costBasisMethod":"fifo"}})"},
      {"blank text", "   ", CostBasisMethod::fifo, std::nullopt, std::nullopt,
       R"({"accounting":{"costBasisMethod":"fifo"}})"},
  };
  for (const auto& c : cases) {
    // The function takes loss before profit, the reverse of the table's columns. Both have the
    // same type, so a swap would still compile.
    EXPECT_EQ(mergeAccountingMeta(c.stored, c.method, c.loss, c.profit), c.expected) << c.name;
  }
}

TEST(AccountMetaTest, FromMetaJsonNeverFails) {
  struct Case {
    std::optional<std::string> text;
    AccountHistoricalPnl expected;
  };
  // Each amount is judged alone: a profit of "-5" is dropped while the loss of "3" beside it is
  // kept. Plain JSON numbers are accepted as well as strings, and surrounding spaces are ignored,
  // so " 1.20 " reads as 1.2. Broken text or a wrong type gives an empty result instead of an
  // exception.
  const std::vector<Case> cases{
      {std::nullopt, {}},
      {"", {}},
      {"{}", {}},
      {"[]", {}},
      {"{bad", {}},
      {R"({"historicalPnl":"100"})", {}},
      {std::string("{\"historicalPnl\":{\"profit\":\"\xc3\x28\"}}"), {}},
      {R"({"historicalPnl":{"profit":"-5","loss":"3"}})", {std::nullopt, d("3")}},
      {R"({"historicalPnl":{"profit":2.5}})", {d("2.5"), std::nullopt}},
      {R"({"historicalPnl":{"profit":"0","loss":" 1.20 "}})", {d("0"), d("1.2")}},
      {R"({"historicalPnl":{"profit":"abc","loss":null}})", {}},
      {R"({"historicalPnl":{"profit":true,"loss":{}}})", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AccountHistoricalPnl::fromMetaJson(c.text), c.expected) << c.text.value_or("<none>");
  }
  // Reading keeps a stored zero as a present amount, although the merge would not write one.
  // Presence is checked directly here, apart from the comparison in the table.
  const auto zero = AccountHistoricalPnl::fromMetaJson(R"({"historicalPnl":{"profit":"0"}})");
  ASSERT_TRUE(zero.profit.has_value());
  EXPECT_TRUE(zero.profit->isZero());
}

TEST(AccountMetaTest, NetAndJson) {
  AccountHistoricalPnl pnl{d("10"), d("2.5")};
  EXPECT_EQ(pnl.net(), Decimal::parse("7.5"));
  EXPECT_EQ(pnl.toJson().dump(), R"({"profit":"10","loss":"2.5"})");
  // A zero is left out of the JSON just like a missing amount, which matches what the merge
  // stores.
  EXPECT_EQ((AccountHistoricalPnl{d("0"), std::nullopt}).toJson().dump(), "{}");
  // A missing side counts as zero, so a loss of 4 alone gives 0 - 4 = -4.
  EXPECT_EQ((AccountHistoricalPnl{std::nullopt, d("4")}).net(), Decimal(-4));
}

}  // namespace
}  // namespace cindral::accounts
