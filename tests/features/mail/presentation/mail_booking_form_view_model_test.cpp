// The booking form without a window: initial values from the trade, the
// amount following quantity, price and charges, late accounts, and what a
// submission carries with and without the advanced fields.
#include <gtest/gtest.h>

#include "features/mail/presentation/mail_booking_form_view_model.h"

namespace cindral::mail {
namespace {

using Form = MailBookingFormViewModel;

// The number 12-0034 fits the trade's masked account 12**34 by its first and last digits. Its
// currency is in lower case to show where the form converts it and where it does not.
const std::vector<BookingAccount> kAccounts = {{"usd", "Main", std::string("12-0034"), "usd"},
                                               {"hkd", "HK", std::string("9999"), "HKD"}};
// Both assets have the symbol AAPL, so only the currency of the chosen account can decide between
// them.
const std::vector<BookingAsset> kAssets = {{"aapl", "AAPL", "Apple", "USD"}, {"tcehy", "AAPL", "X", "HKD"}};

// Builds a trade of 10 at 2.50 with a fee of 1 and no amount, so an amount seen in a test was
// either calculated or typed there.
Form::Setup setup(ActivityType type, bool advanced = false, bool extra = false) {
  Form::Setup s;
  s.trade.type = type;
  s.trade.status = QStringLiteral("pending");
  s.trade.currency = QStringLiteral("usd");
  s.trade.time = QDateTime(QDate(2024, 3, 5), QTime(14, 30));
  s.trade.symbol = QStringLiteral("aapl");
  s.trade.quantity = Decimal::parse("10");
  s.trade.price = Decimal::parse("2.50");
  s.trade.fee = Decimal::parse("1");
  s.trade.account = QStringLiteral("12**34");
  s.trade.orderId = QStringLiteral("77");
  s.orderNote = QStringLiteral("Order 77");
  s.accountNote = QStringLiteral("Account 12**34");
  s.advancedFields = advanced;
  s.extraTradeSides = extra;
  return s;
}

TEST(MailBookingForm, OpensFromTheTrade) {
  Form form(setup(ActivityType::unknown), kAccounts, kAssets);
  EXPECT_EQ(form.type(), ActivityType::buy);
  EXPECT_EQ(form.accountId(), std::optional<std::string>("usd"));
  EXPECT_EQ(form.assetId(), std::optional<std::string>("aapl"));
  // Decimals are shown without trailing zeros, so 2.50 becomes 2.5. The amount stays empty because
  // opening the form does not calculate it; that takes an edit.
  EXPECT_EQ(form.price(), "2.5");
  EXPECT_EQ(form.amount(), "");
  EXPECT_EQ(form.notes(), "Order 77 · Account 12**34");
  EXPECT_EQ(form.dateText(), "2024-03-05 14:30");
  EXPECT_EQ(form.displayCurrency(), "USD");

  Form dividend(setup(ActivityType::dividend), kAccounts, kAssets);
  // Without the extra trade sides only buy and sell are offered, so a dividend opens as buy, just
  // like an unknown type.
  EXPECT_EQ(dividend.type(), ActivityType::buy);
  EXPECT_EQ(dividend.typeKeys(), (QStringList{"buy", "sell"}));
  Form extra(setup(ActivityType::dividend, false, true), kAccounts, kAssets);
  EXPECT_EQ(extra.type(), ActivityType::dividend);
  // The position is looked up by key because the list of types depends on the setup. A deposit has
  // no asset, so the one matched on opening is no longer reported.
  extra.setTypeIndex(static_cast<int>(extra.typeKeys().indexOf("deposit")));
  EXPECT_FALSE(extra.showsAsset());
  EXPECT_EQ(extra.assetId(), std::nullopt);
}

TEST(MailBookingForm, AmountFollowsTheFields) {
  Form buy(setup(ActivityType::buy, true), kAccounts, kAssets);
  // Setting the same quantity again still triggers the calculation: 10 × 2.5 + 1 = 26. The tax of
  // 2 then makes it 28.
  buy.setQuantity(QStringLiteral("10"));
  EXPECT_EQ(buy.amount(), "26");
  buy.setTax(QStringLiteral("2"));
  EXPECT_EQ(buy.amount(), "28");
  buy.setAmount(QStringLiteral("30"));
  buy.setPrice(QString());
  EXPECT_EQ(buy.amount(), "30");  // no price: the typed amount stays

  Form sell(setup(ActivityType::sell), kAccounts, kAssets);
  sell.setTax(QStringLiteral("2"));  // ignored without the advanced fields
  // For a sale the charges are subtracted: 10 × 2.5 − 1 = 24. If the tax counted, it would be 22.
  EXPECT_EQ(sell.amount(), "24");
}

TEST(MailBookingForm, AccountChangesAndLateAccounts) {
  Form form(setup(ActivityType::buy), {}, kAssets);
  EXPECT_FALSE(form.hasAccounts());
  // Without an account nothing can be submitted, so the result is empty.
  EXPECT_FALSE(form.submission());
  // Accounts that arrive later go through the same matching as on opening, and the asset follows
  // from the account found.
  form.setAccounts(kAccounts);
  EXPECT_EQ(form.accountId(), std::optional<std::string>("usd"));
  EXPECT_EQ(form.assetId(), std::optional<std::string>("aapl"));
  // Index 1 is the HKD account, so the asset changes to the AAPL entry in HKD.
  form.setAccountIndex(1);
  EXPECT_EQ(form.assetId(), std::optional<std::string>("tcehy"));
  EXPECT_EQ(form.displayCurrency(), "HKD");
  // The empty asset entry falls back to the detected symbol's asset.
  form.setAssetId(std::nullopt);
  EXPECT_EQ(form.assetId(), std::optional<std::string>("tcehy"));
  // Labels show the currency as stored, "usd", while displayCurrency() gives upper case.
  EXPECT_EQ(form.accountLabels(), (QStringList{"Main · usd", "HK · HKD"}));
}

TEST(MailBookingForm, SubmissionWithAndWithoutAdvancedFields) {
  Form plain(setup(ActivityType::buy), kAccounts, kAssets);
  plain.setNotes(QStringLiteral("  hi  "));
  // Picking a day replaces the whole timestamp: the trade's 14:30 is dropped and the time becomes
  // midnight.
  plain.pickDay(QDate(2024, 4, 1));
  const auto v = plain.submission();
  ASSERT_TRUE(v);
  EXPECT_EQ(v->currency, "USD");
  // The trade has the status "pending", but status and tax are left unset when the advanced fields
  // are off.
  EXPECT_EQ(v->status, std::nullopt);
  EXPECT_EQ(v->tax, std::nullopt);
  EXPECT_EQ(v->notes, "hi");
  EXPECT_EQ(v->date, QDateTime(QDate(2024, 4, 1), QTime(0, 0)));
  EXPECT_EQ(v->price, Decimal::parse("2.5"));

  Form advanced(setup(ActivityType::buy, true), kAccounts, kAssets);
  // A grouping comma is accepted in typed numbers, so "1,000" is submitted as 1000.
  advanced.setTax(QStringLiteral("1,000"));
  const auto a = advanced.submission();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, std::optional<std::string>("pending"));
  EXPECT_EQ(a->tax, Decimal::parse("1000"));
}

}  // namespace
}  // namespace cindral::mail
