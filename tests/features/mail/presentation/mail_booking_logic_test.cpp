// The booking form's decisions: account by template keyword or masked
// number, asset by symbol and currency, the amount, and the field texts.
#include <gtest/gtest.h>

#include "features/mail/presentation/mail_booking_logic.h"

namespace cindral::mail {
namespace {

// The optional is passed on unopened, since the functions under test also take missing numbers.
std::optional<Decimal> d(const char* text) { return Decimal::parse(text); }

// The visible digit groups must occur in the number in order, with a gap of any length, even none:
// "12**34" fits "1234" but not "3412". Neither end is anchored, so "5678" is found inside
// "99567800". A mask without digits matches nothing.
TEST(MailBookingLogic, MaskedMatch) {
  struct Case {
    const char* masked;
    const char* number;
    bool match;
  };
  const Case cases[] = {
      {"12**34", "120034", true}, {"12**34", "1234", true},  {"12**34", "3412", false},
      {"****5678", "12345678", true}, {"5678", "99567800", true}, {"***", "123", false},
      {"12*34*56", "1293465", false}, {"12*34*56", "12345600", true}, {"", "1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(maskedMatch(QString::fromLatin1(c.masked), QString::fromLatin1(c.number)), c.match)
        << c.masked << " / " << c.number;
  }
}

// The order is part of the test data. With separators dropped a2 is 12345678, a3 is 99120034 and
// a4 is 5678, so some masks fit two entries; a1 has no number and must be passed over.
const std::vector<BookingAccount> kAccounts = {
    {"a1", "Cash", std::nullopt, "USD"},
    {"a2", "Broker", std::string("HK-1234 5678"), "HKD"},
    {"a3", "Other", std::string("99 1200 34"), "USD"},
    {"a4", "Last", std::string("5678"), "CNY"},
};

TEST(MailBookingLogic, AccountByNumber) {
  // Separators on both sides are dropped; list order decides among matches.
  EXPECT_EQ(matchAccountByNumber(QStringLiteral("Acct 1234-5678"), kAccounts), "a2");
  EXPECT_EQ(matchAccountByNumber(QStringLiteral("****5678"), kAccounts), "a2");
  // 12 followed by 34 occurs in 12345678 and in 99120034, so a2 wins by its place in the list.
  EXPECT_EQ(matchAccountByNumber(QStringLiteral("12**34"), kAccounts), "a2");
  EXPECT_EQ(matchAccountByNumber(QStringLiteral("99**34"), kAccounts), "a3");
  EXPECT_EQ(matchAccountByNumber(QStringLiteral("no digits ***"), kAccounts), std::nullopt);
  EXPECT_EQ(matchAccountByNumber(std::nullopt, kAccounts), std::nullopt);
  EXPECT_EQ(matchAccountByNumber(QStringLiteral("1234"), {}), std::nullopt);
}

// Both keywords occur in the block and the first two maps differ only in order, so the same answer
// from both shows that length decides, not position.
TEST(MailBookingLogic, AccountByTemplateKeywordLongestWins) {
  const QString block = QStringLiteral("Broker: Futu HK HKD\nSide: Buy");
  const MailTextMap shortFirst = {{"HKD", "a4"}, {"Futu HK HKD", "a2"}};
  const MailTextMap longFirst = {{"Futu HK HKD", "a2"}, {"HKD", "a4"}};
  EXPECT_EQ(resolveInitialAccount(shortFirst, std::nullopt, block, kAccounts), "a2");
  EXPECT_EQ(resolveInitialAccount(longFirst, std::nullopt, block, kAccounts), "a2");
  // Missing accounts and blank keywords are skipped; case-blind; then the number.
  const MailTextMap stale = {{"futu hk hkd", "gone"}, {"   ", "a1"}, {"  hkd ", "a3"}};
  // The longest keyword fits but names an account that is not in the list, so the search goes on
  // to "hkd", found after trimming.
  EXPECT_EQ(resolveInitialAccount(stale, std::nullopt, block, kAccounts), "a3");
  // The keyword is absent from the block, so the masked number decides; 5678 fits a2 and a4, and
  // a2 comes first.
  EXPECT_EQ(resolveInitialAccount({{"nothing", "a1"}}, QStringLiteral("***5678"), block, kAccounts), "a2");
  EXPECT_EQ(resolveInitialAccount(longFirst, std::nullopt, block, {}), std::nullopt);
}

// s1 and s3 share a symbol once case is ignored, so the currency has to tell them apart. A symbol
// listed only under another currency gives no asset.
TEST(MailBookingLogic, AssetBySymbolAndCurrency) {
  const std::vector<BookingAsset> assets = {
      {"s1", "AAPL", "Apple", "USD"}, {"s2", "00700", "Tencent", "HKD"}, {"s3", "aapl", "Apple MX", "MXN"}};
  EXPECT_EQ(matchAsset(QStringLiteral("aapl"), QStringLiteral("usd"), assets), "s1");
  EXPECT_EQ(matchAsset(QStringLiteral("AAPL"), QStringLiteral("MXN"), assets), "s3");
  EXPECT_EQ(matchAsset(QStringLiteral("00700"), QStringLiteral("USD"), assets), std::nullopt);
  EXPECT_EQ(matchAsset(QString(), QStringLiteral("USD"), assets), std::nullopt);
  EXPECT_EQ(matchAsset(std::nullopt, QStringLiteral("USD"), assets), std::nullopt);
}

// The base is 10 x 2.5 = 25. A buy adds the fee of 1 and the tax of 2 to give 28; a sell or a
// dividend takes both off to give 22.
TEST(MailBookingLogic, AmountRecalculation) {
  struct Case {
    ActivityType type;
    std::optional<Decimal> tax;
    const char* amount;
  };
  const Case cases[] = {{ActivityType::buy, std::nullopt, "26"},
                        {ActivityType::sell, std::nullopt, "24"},
                        {ActivityType::buy, d("2"), "28"},
                        {ActivityType::sell, d("2"), "22"},
                        {ActivityType::dividend, d("2"), "22"}};
  for (const Case& c : cases) {
    const auto amount = recalculatedAmount(c.type, d("10"), d("2.5"), d("1"), c.tax);
    ASSERT_TRUE(amount);
    EXPECT_EQ(plainDecimalText(amount), c.amount) << storageKey(c.type);
  }
  EXPECT_EQ(recalculatedAmount(ActivityType::buy, d("10"), std::nullopt, d("1"), std::nullopt), std::nullopt);
  // A missing fee counts as zero, while a missing price above leaves no amount at all. In binary
  // doubles 3 x 0.1 would come out slightly above 0.3.
  EXPECT_EQ(plainDecimalText(recalculatedAmount(ActivityType::buy, d("3"), d("0.1"), std::nullopt, std::nullopt)),
            "0.3");
}

TEST(MailBookingLogic, FieldTexts) {
  EXPECT_EQ(plainDecimalText(d("2.50")), "2.5");
  EXPECT_EQ(plainDecimalText(d("100.000")), "100");
  EXPECT_EQ(plainDecimalText(std::nullopt), "");
  EXPECT_EQ(fieldDecimal(QStringLiteral(" 1,234.50 ")), d("1234.5"));
  EXPECT_EQ(fieldDecimal(QStringLiteral("")), std::nullopt);
  // Text that is only partly a number is rejected whole; the leading 12 is not kept.
  EXPECT_EQ(fieldDecimal(QStringLiteral("12abc")), std::nullopt);
}

TEST(MailBookingLogic, TypesAndNotes) {
  EXPECT_EQ(initialBookingType(ActivityType::unknown, true), ActivityType::buy);
  // The flag switches the extra types on. With it off, a parsed dividend has no entry in the
  // offered list and falls back to buy.
  EXPECT_EQ(initialBookingType(ActivityType::dividend, false), ActivityType::buy);
  EXPECT_EQ(initialBookingType(ActivityType::dividend, true), ActivityType::dividend);
  EXPECT_EQ(initialBookingType(ActivityType::sell, false), ActivityType::sell);
  EXPECT_EQ(offeredBookingTypes(false), (QList<ActivityType>{ActivityType::buy, ActivityType::sell}));
  EXPECT_EQ(offeredBookingTypes(true).size(), 13);
  EXPECT_FALSE(offeredBookingTypes(true).contains(ActivityType::unknown));
  // The first two arguments only decide whether their labelled text, passed third and fourth, is
  // used; the texts that remain are joined with a dot.
  EXPECT_EQ(initialBookingNotes(QStringLiteral("9"), QStringLiteral("12**34"), "Order 9", "Account 12**34"),
            "Order 9 · Account 12**34");
  EXPECT_EQ(initialBookingNotes(std::nullopt, QStringLiteral("x"), "Order", "Account x"), "Account x");
  EXPECT_EQ(initialBookingNotes(std::nullopt, std::nullopt, "a", "b"), "");
}

TEST(MailBookingLogic, SplitListField) {
  EXPECT_EQ(splitListField(QStringLiteral("HSBC,匯豐 hang seng")),
            (QStringList{"HSBC", "匯豐", "hang", "seng"}));
  // Runs of commas, full-width commas and white space act as one separator. Order and duplicates
  // are kept.
  EXPECT_EQ(splitListField(QStringLiteral(" a，，b\n\ta , a ")), (QStringList{"a", "b", "a", "a"}));
  EXPECT_TRUE(splitListField(QStringLiteral(" , ，")).isEmpty());
}

}  // namespace
}  // namespace cindral::mail
