/*
 * Checks three portfolio calculations against hand-computed figures: negative cash stretches with
 * their cash ledger, holes and duplicate days in valuation timelines, and annualised volatility
 * from closes. Small builders turn dates and decimal strings into stored rows, daily series and
 * quotes, which go straight into the functions under test. The cash tests also run the kernel on a
 * set of activities, convert the same activities to stored rows, and require the ledger walked
 * back from the projected balance to reach the kernel's own figures. Times are written as local
 * wall times, so days are compared in the machine's zone.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <QTimeZone>

#include "features/portfolio/domain/cash_audit.h"
#include "features/portfolio/domain/symbol_volatility.h"
#include "features/portfolio/domain/valuation_timeline.h"
#include "measure_fixtures.h"

namespace cindral::kernel {
namespace {

using namespace testing;

// A stored activity at a local wall time of the machine's zone.
db::ActivityRecord record(std::string type, KernelDate d, const char* amount, int hour = 0, int minute = 0,
                          std::string currency = "USD") {
  // The counter is shared by all callers, so ids differ across tests and a suspect or ledger row
  // can be identified by id alone.
  static int n = 0;
  db::ActivityRecord r;
  r.id = "r" + std::to_string(++n);
  r.accountId = "acc";
  r.type = std::move(type);
  r.status = "posted";
  r.currency = std::move(currency);
  // The wall time is turned into microseconds since local midnight: 23:59 gives (23 * 60 + 59) *
  // 60 = 86340 seconds. The stored time holds whole seconds, so the instant is divided back down
  // on the next line.
  const KernelTime t = KernelTime::localWall(d, (hour * 60 + minute) * 60 * KernelTime::kMicrosPerSecond);
  r.activityDate = db::UnixTime(t.instantMicros() / KernelTime::kMicrosPerSecond);
  r.createdAt = r.activityDate;
  // A null amount leaves the field unset, which is not the same as zero: a split or a deposit
  // without an amount books no cash.
  if (amount) r.amount = D(amount);
  return r;
}

// Element i is the balance of day first + i, without holes. For example {"0", "-2"} starting on 8
// January gives 0 on the 8th and -2 on the 9th.
ValuationSeries cashSeries(std::string id, KernelDate first, std::vector<const char*> balances) {
  std::vector<DailyValuation> v;
  for (std::size_t i = 0; i < balances.size(); ++i) {
    v.push_back(valuation(first.plusDays(static_cast<int>(i)), balances[i]));
  }
  return seriesOf(std::move(id), std::move(v));
}

TEST(CashAudit, NegativeStretches) {
  const KernelDate d1 = day(2024, 1, 5);
  OrderedIdMap<ValuationSeries> series;
  // Two stretches come out of this one account: days 0 to 2 and day 5. The positive days 3 and 4
  // close the first, and day 4 becomes the last non-negative day of the second.
  series.put("acc", cashSeries("acc", d1, {"-5", "-20", "-20", "3", "4", "-1"}));
  series.put("card", cashSeries("card", d1, {"-500"}));
  // Zero counts as non-negative, so the stretch starts on the second day, d1 + 4, and the zero day
  // is its last non-negative day.
  series.put("later", cashSeries("later", d1.plusDays(3), {"0", "-2"}));
  const auto found = detectNegativeCash(series, {}, {"card"}, "Europe/Berlin");
  // An assertion rather than an expectation, because the lines below index up to found[2] and must
  // not run on a shorter result.
  ASSERT_EQ(found.size(), 3u);
  // Latest start first.
  EXPECT_EQ(found[0].start, d1.plusDays(5));
  EXPECT_EQ(found[0].accountId, "acc");
  EXPECT_EQ(found[0].latestBalance, D("-1"));  // still open at the end
  EXPECT_EQ(found[0].lastNonNegativeDay, d1.plusDays(4));
  EXPECT_EQ(found[1].accountId, "later");
  EXPECT_EQ(found[1].lastNonNegativeDay, d1.plusDays(3));
  const NegativeCashInterval& first = found[2];
  EXPECT_EQ(first.start, d1);
  EXPECT_EQ(first.latestBalance, D("-20"));
  EXPECT_EQ(first.lowestBalance, D("-20"));
  EXPECT_EQ(first.lowestDay, d1.plusDays(1));  // a later equal low does not move it
  // The series already begins below zero, so there is no earlier day to name and the field stays
  // empty.
  EXPECT_FALSE(first.lastNonNegativeDay);
  EXPECT_EQ(first.currency, "USD");
  EXPECT_EQ(first.ignoreKey(), "negative_cash|acc|2024-01-05");

  // The accounts whose rows the stretches need: a skipped one, one never
  // below zero and one without days read none.
  series.put("fine", cashSeries("fine", d1, {"0", "7"}));
  series.put("empty", seriesOf("empty", {}));
  EXPECT_EQ(accountsWithNegativeCash(series, {"card"}), (std::vector<std::string>{"acc", "later"}));
}

TEST(CashAudit, SuspectsByBusinessDay) {
  // The portfolio's zone is the one the times were written in.
  const std::string zone = QTimeZone::systemTimeZoneId().toStdString();
  const KernelDate start = day(2024, 1, 10);
  OrderedIdMap<ValuationSeries> series;
  series.put("acc", cashSeries("acc", start, {"-10"}));
  // The rows are deliberately out of date order, so the result shows that the search orders them
  // itself. Of the seven, only the withdrawal 7 days before and the one on the start day qualify.
  // The latter is written in capitals with a trailing space, so the type must be normalised before
  // it is matched.
  std::vector<db::ActivityRecord> rows = {
      record("transfer_out", start.plusDays(-8), "1", 23, 59),  // 8 days before: ends the search
      record("withdrawal", start.plusDays(-9), "1"),
      record("withdrawal", start.plusDays(-7), "1", 23, 0),    // 7 days before
      record("fee", start.plusDays(-2), "1", 0, 0, "EUR"),     // another currency
      record("SPLIT", start.plusDays(-1), nullptr),           // moves no cash
      record("WITHDRAWAL ", start, "1", 15, 0),                // later on the start day
      record("buy", start.plusDays(1), "1"),                   // after the start day
  };
  const auto found = detectNegativeCash(series, rows, {}, zone);
  ASSERT_EQ(found.size(), 1u);
  ASSERT_EQ(found[0].suspects.size(), 2u);
  EXPECT_EQ(found[0].suspects[0].id, rows[5].id);  // newest first
  EXPECT_EQ(found[0].suspects[1].id, rows[2].id);

  // At most five.
  std::vector<db::ActivityRecord> many;
  // All seven deposits lie within the window, on the start day and the six days before it, so only
  // the cap can cut the list. The five newest, i = 0 to 4, remain. Deposits count as suspects too,
  // not just outflows.
  for (int i = 0; i < 7; ++i) many.push_back(record("deposit", start.plusDays(-i), "1"));
  const auto capped = detectNegativeCash(series, many, {}, zone);
  ASSERT_EQ(capped[0].suspects.size(), 5u);
  EXPECT_EQ(capped[0].suspects[0].id, many[0].id);
  EXPECT_EQ(capped[0].suspects[4].id, many[4].id);
}

KernelAccount accountOf(std::string id, std::string currency, KernelAccountKind kind = KernelAccountKind::securities) {
  KernelAccount a;
  a.id = std::move(id);
  a.currency = std::move(currency);
  a.kind = kind;
  return a;
}

// The stored rows of a kernel run's activities.
std::vector<db::ActivityRecord> rowsOf(const KernelRun& k) {
  std::vector<db::ActivityRecord> rows;
  for (const KernelActivity& a : k.in.activities) {
    db::ActivityRecord r;
    r.id = a.id;
    r.accountId = a.accountId;
    r.assetId = a.assetId;
    r.type = a.type;
    r.subtype = a.subtype;
    r.status = "POSTED";
    r.currency = a.currency;
    // Kernel times are in microseconds and stored ones in whole seconds, hence the division. The
    // creation time is a copy of the activity time.
    r.activityDate = db::UnixTime(a.activityDate.instantMicros() / KernelTime::kMicrosPerSecond);
    r.createdAt = r.activityDate;
    r.amount = a.amount;
    r.quantity = a.quantity;
    r.unitPrice = a.unitPrice;
    r.fee = a.fee;
    r.tax = a.tax;
    r.fxRate = a.fxRate;
    r.isExternal = a.isExternal;
    rows.push_back(r);
  }
  return rows;
}

std::vector<std::string> balancesOf(const std::vector<CashLedgerRow>& ledger) {
  std::vector<std::string> out;
  for (const CashLedgerRow& r : ledger) out.push_back(r.balance.toString());
  return out;
}

TEST(CashAudit, LedgerBooksTradesAsTheProjectionDoes) {
  const KernelAccount usd = accountOf("acc", "USD");
  db::ActivityRecord deposit = record("DEPOSIT", day(2024, 1, 1), "50");
  db::ActivityRecord buy = record(" buy ", day(2024, 1, 2), "200");
  buy.assetId = "x";
  buy.fee = D("1");
  db::ActivityRecord split = record("split", day(2024, 1, 3), nullptr);
  db::ActivityRecord euro = record("deposit", day(2024, 1, 3), "70", 0, 0, "EUR");
  // Given out of order on purpose: the ledger has to come back oldest first. The split moves no
  // cash and the euro deposit belongs to another currency, so two of the four rows are left.
  const std::vector<db::ActivityRecord> rows = {buy, split, euro, deposit};

  // The buy's amount already holds its fee.
  const auto ledger = buildCashLedger(rows, usd, "usd", D("100"));
  ASSERT_EQ(ledger.size(), 2u);
  EXPECT_EQ(ledger[0].activity.id, deposit.id);
  EXPECT_EQ(ledger[0].balance, D("300"));
  EXPECT_EQ(ledger[1].balance, D("100"));
  EXPECT_FALSE(ledger[0].isFirstNegative || ledger[1].isFirstNegative);
  // Closing at -10, the balance before the buy is -10 + 200 = 190, so the buy is the row that
  // first takes the cash below zero.
  const auto negative = buildCashLedger(rows, usd, "USD", D("-10"));
  EXPECT_EQ(negative[0].balance, D("190"));
  EXPECT_TRUE(negative[1].isFirstNegative);

  // Each row by the kernel's cash rule: subtype first, then type.
  struct Case {
    const char* type;
    const char* subtype;
    const char* amount;
    const char* quantity;
    const char* price;
    const char* fee;
    bool withAsset;
    // The expected side is compared as text, so it checks the currency chosen as well as the sign
    // and the amount.
    const char* cash;  // "<currency> <amount>", or "-" for none
    // The defaults let most rows stop after the cash text. A row that needs a currency or a rate
    // has to spell out the account first, since the fields are filled in order.
    KernelAccount account = accountOf("acc", "USD");
    const char* currency = "USD";
    const char* fxRate = nullptr;
  };
  // Sales show how charges are read. 5 x 60 - 3 = 297 matches the amount and is booked as income.
  // 1 x 10 - 15 = -5 matches an amount of 5 in size, so cash falls by 5, while 7 matches neither
  // and is taken as stated. With a rate, a buy of USD 100 at 7.1 in a CNY account books -710 CNY.
  // Without one, or when both currencies agree, it stays in USD, and a dividend is not converted
  // even with a rate.
  const std::vector<Case> cases = {
      {"sell", nullptr, "297", "5", "60", "3", true, "USD 297"},
      {"sell", nullptr, "5", "1", "10", "15", true, "USD -5"},  // charges beyond the proceeds
      {"sell", nullptr, "7", "1", "10", "15", true, "USD 7"},   // the amount does not match such a sale
      {"transfer_in", nullptr, "100", "5", "20", "2", true, "USD -2"},  // a security moves only its fee
      {"transfer_in", nullptr, "100", nullptr, nullptr, nullptr, false, "USD 100"},
      {"interest", nullptr, "-4", nullptr, nullptr, nullptr, false, "USD 4"},
      {"deposit", nullptr, nullptr, nullptr, nullptr, nullptr, false, "-"},  // no amount, no cash
      {"adjustment", nullptr, "9", nullptr, nullptr, nullptr, false, "-"},
      {"dividend", "DRIP", "50", "5", "10", nullptr, true, "-"},
      {"dividend", "DRIP", "50", nullptr, nullptr, nullptr, false, "USD 50"},  // without an asset: cash
      {"dividend", "dividend in kind", "50", "5", "10", nullptr, true, "-"},
      {"interest", "STAKING_REWARD", "3", "1", nullptr, nullptr, true, "-"},
      {"interest", "STAKING_REWARD", "3", nullptr, nullptr, nullptr, false, "USD 3"},
      {"adjustment", "NOTIONAL_DISTRIBUTION", "30", nullptr, nullptr, nullptr, true, "-"},
      {"adjustment", "RETURN_OF_CAPITAL", "-40", nullptr, nullptr, nullptr, true, "USD 40"},
      {"dividend", "RETURN_OF_CAPITAL", "40", nullptr, nullptr, "1", true, "USD 40"},
      {"credit", "BONUS", "-5", nullptr, nullptr, nullptr, false, "USD 5"},
      {"credit", "REBATE", "5", nullptr, nullptr, nullptr, false, "USD 5"},
      {"credit", "REFUND", "5", nullptr, nullptr, nullptr, false, "USD 5"},
      {"credit", "REIMBURSEMENT", "5", nullptr, nullptr, nullptr, false, "USD 5"},
      {"adjustment", "CONVERSION_OUT", "5", "1", nullptr, nullptr, true, "-"},
      // Without its disposal an expiry's settlement is not known.
      {"adjustment", "OPTION_EXPIRY", nullptr, "1", "2", nullptr, true, "-"},
      {"interest", nullptr, "12", nullptr, nullptr, nullptr, false, "USD -12",
       accountOf("acc", "USD", KernelAccountKind::creditCard)},
      // A trade with a rate in another currency is booked in the account's.
      {"buy", nullptr, "100", "10", "10", nullptr, true, "CNY -710", accountOf("acc", "CNY"), "USD", "7.1"},
      {"sell", nullptr, "100", "10", "10", nullptr, true, "CNY 710", accountOf("acc", "CNY"), "USD", "7.1"},
      {"buy", nullptr, "100", "10", "10", nullptr, true, "USD -100", accountOf("acc", "CNY"), "USD"},
      {"buy", nullptr, "100", "10", "10", nullptr, true, "USD -100", accountOf("acc", "USD"), "USD", "7.1"},
      {"dividend", nullptr, "10", nullptr, nullptr, nullptr, true, "USD 10", accountOf("acc", "CNY"), "USD", "7.1"},
      {"deposit", nullptr, "10", nullptr, nullptr, nullptr, false, "CNY 10", accountOf("acc", "CNY"), " "},
  };
  for (const Case& c : cases) {
    // Names the failing case in the output, as all cases share the same expectation below.
    SCOPED_TRACE(std::string(c.type) + " " + (c.subtype ? c.subtype : "") + " " + (c.amount ? c.amount : "") +
                 " in " + c.account.currency);
    db::ActivityRecord r = record(c.type, day(2024, 1, 1), c.amount, 0, 0, c.currency);
    if (c.subtype) r.subtype = c.subtype;
    if (c.quantity) r.quantity = D(c.quantity);
    if (c.price) r.unitPrice = D(c.price);
    if (c.fee) r.fee = D(c.fee);
    if (c.fxRate) r.fxRate = D(c.fxRate);
    if (c.withAsset) r.assetId = "x";
    const auto cash = cash_audit::bookedCash(r, c.account);
    EXPECT_EQ(cash ? cash->currency + " " + cash->amount.toString() : "-", c.cash);
  }
  db::ActivityRecord draft = record("deposit", day(2024, 1, 1), "5");
  draft.status = "draft";
  EXPECT_FALSE(cash_audit::bookedCash(draft, usd));
  db::ActivityRecord overridden = record("deposit", day(2024, 1, 1), "5");
  // The override wins over the stored type: a deposit of 5 is booked as a withdrawal, so the sign
  // turns to -5.
  overridden.activityTypeOverride = "WITHDRAWAL";
  EXPECT_EQ(cash_audit::bookedCash(overridden, usd), (cash_audit::RowCash{"USD", D("-5")}));
}

TEST(CashAudit, IncomeInKindMovesNoCash) {
  const KernelDate d1 = day(2024, 3, 1);
  KernelRun k(d1.plusDays(2));
  k.account("acc");
  k.asset("x");
  k.add("acc", "DEPOSIT", d1, {.amount = "1000"});
  k.add("acc", "BUY", d1.plusDays(1), {.amount = "100", .quantity = "10", .price = "10"}, "x");
  // The dividend of 50 is taken as 5 units at 10, so cash stays at 900 in both the projection and
  // the ledger. Its row is still listed, with an unchanged balance, rather than dropped.
  k.add("acc", "DIVIDEND", d1.plusDays(2), {.amount = "50", .quantity = "5", .price = "10"}, "x").subtype = "DRIP";
  k.quote("x", d1, "10");
  const SharedKernelResult result = k.run();
  const Decimal projected = result->accountSeries().find("acc")->last()->cashBalance;
  EXPECT_EQ(projected, D("900"));
  const auto ledger = buildCashLedger(rowsOf(k), accountOf("acc", "USD"), "USD", projected);
  EXPECT_EQ(balancesOf(ledger), (std::vector<std::string>{"1000", "900", "900"}));
}

TEST(CashAudit, TradesWithARateAreBookedInTheAccountCurrency) {
  const KernelDate d1 = day(2024, 3, 1);
  KernelRun k(d1.plusDays(2), "CNY");
  k.account("acc", "CNY");
  k.asset("x");
  k.add("acc", "DEPOSIT", d1, {.amount = "10000"}, std::nullopt, "CNY");
  // The trade is quoted in USD but paid from CNY cash: 100 x 7.1 = 710, which leaves 10000 - 710 =
  // 9290 and creates no USD cash at all.
  k.add("acc", "BUY", d1.plusDays(1), {.amount = "100", .quantity = "10", .price = "10"}, "x").fxRate = D("7.1");
  k.quote("x", d1, "10");
  k.fx("USD", "CNY", d1, "7.1");
  const SharedKernelResult result = k.run();
  const AccountState& state = *result->accountStates().find("acc");
  ASSERT_NE(state.findCash("CNY"), nullptr);
  EXPECT_EQ(state.findCash("CNY")->amount, D("9290"));
  EXPECT_EQ(state.findCash("USD"), nullptr);

  const std::vector<db::ActivityRecord> rows = rowsOf(k);
  const CashAuditSources sources = CashAuditSources::of(*result);
  const KernelAccount& account = *result->facts().accounts.find("acc");
  EXPECT_EQ(balancesOf(buildCashLedger(rows, account, "CNY", D("9290"), sources)),
            (std::vector<std::string>{"10000", "9290"}));
  // The buy's own currency is USD, yet it was booked in CNY, so a USD ledger has no row to show.
  EXPECT_TRUE(buildCashLedger(rows, account, "USD", D("0"), sources).empty());

  // The buy is a suspect of a stretch of the account-currency cash.
  OrderedIdMap<ValuationSeries> series;
  series.put("acc", cashSeries("acc", d1.plusDays(1), {"-10"}));
  // The helper's series does not carry this account's currency, so it is set here. Otherwise the
  // stretch would not look for CNY cash and the converted buy would not match it.
  series.find("acc")->currency = "CNY";
  const std::string zone = QTimeZone::systemTimeZoneId().toStdString();
  const auto found = detectNegativeCash(series, rows, {}, zone, sources);
  ASSERT_EQ(found.size(), 1u);
  ASSERT_EQ(found[0].suspects.size(), 2u);
  EXPECT_EQ(found[0].suspects[0].id, rows[1].id);
  // Without the sources the series' currency stands for the account's.
  const auto bare = detectNegativeCash(series, rows, {}, zone);
  // Both the deposit and the buy are still found, so the conversion works from the series'
  // currency alone.
  ASSERT_EQ(bare[0].suspects.size(), 2u);
}

TEST(CashAudit, LedgerAgreesWithTheProjectedBalance) {
  const KernelDate d1 = day(2024, 2, 1);
  KernelRun k(d1.plusDays(6));
  k.account("acc");
  k.asset("x");
  k.asset("opt", "USD", "option").contractMultiplier = D("100");
  // The steps run 1000, 498, 795, then 791 for the sale whose charges exceed its proceeds by 4.
  // The dividend gives 798, the transfer's fee 796 and the plain fee 795, the figure the sum
  // further down starts from.
  k.add("acc", "DEPOSIT", d1, {.amount = "1000"});
  k.add("acc", "BUY", d1.plusDays(1), {.amount = "502", .quantity = "10", .price = "50", .fee = "2"}, "x");
  k.add("acc", "SELL", d1.plusDays(2), {.amount = "297", .quantity = "5", .price = "60", .fee = "3"}, "x");
  k.add("acc", "SELL", d1.plusDays(3), {.amount = "4", .quantity = "1", .price = "1", .fee = "5"}, "x");
  k.add("acc", "DIVIDEND", d1.plusDays(3), {.amount = "7"}, "x");
  k.add("acc", "TRANSFER_IN", d1.plusDays(4), {.amount = "100", .quantity = "5", .price = "20", .fee = "2"}, "x")
      .isExternal = true;
  k.add("acc", "FEE", d1.plusDays(5), {.amount = "1"});
  k.add("acc", "DIVIDEND", d1.plusDays(5), {.amount = "10", .quantity = "1", .price = "10"}, "x").subtype = "DRIP";
  k.add("acc", "ADJUSTMENT", d1.plusDays(5), {.amount = "20"}, "x").subtype = "RETURN_OF_CAPITAL";
  k.add("acc", "CREDIT", d1.plusDays(5), {.amount = "3"}).subtype = "REBATE";
  // A short option written for 200 and settled at 0.5 x 100 pays 50.
  k.add("acc", "SELL", d1.plusDays(5), {.amount = "200", .quantity = "1", .price = "2"}, "opt").subtype =
      "POSITION_OPEN";
  k.add("acc", "ADJUSTMENT", d1.plusDays(6), {.quantity = "1", .price = "0.5"}, "opt").subtype = "OPTION_EXPIRY";
  // A long one bought for 100 and settled at 1.5 x 100 receives 150.
  k.asset("call", "USD", "option").contractMultiplier = D("100");
  k.add("acc", "BUY", d1.plusDays(5), {.amount = "100", .quantity = "1", .price = "1"}, "call");
  k.add("acc", "ADJUSTMENT", d1.plusDays(6), {.quantity = "1", .price = "1.5"}, "call").subtype = "OPTION_EXPIRY";
  k.quote("x", d1, "50");
  k.quote("opt", d1, "2");
  k.quote("call", d1, "1");
  const SharedKernelResult result = k.run();
  // An issue raised by the kernel could mean an activity was not booked, and the comparison of
  // balances would then prove nothing.
  ASSERT_TRUE(result->issues().empty());
  const Decimal projected = result->accountSeries().find("acc")->last()->cashBalance;
  EXPECT_EQ(projected, D("1018"));  // 795 + 20 + 3 + 200 - 50 - 100 + 150

  const std::vector<db::ActivityRecord> rows = rowsOf(k);
  // The result's sources are needed for the two expiries: their rows carry no amount, and the cash
  // follows from the disposal the kernel recorded.
  const auto ledger = buildCashLedger(rows, *result->facts().accounts.find("acc"), "USD", projected,
                                      CashAuditSources::of(*result));
  ASSERT_EQ(ledger.size(), rows.size());  // the reinvested dividend shows with 0
  // Walking back from the projected balance starts from nothing.
  EXPECT_EQ(ledger[0].balance, D("1000"));
  EXPECT_EQ(ledger.back().activity.id, rows.back().id);
  // The ledger goes by date, not by the order of adding. The call bought on day 5 precedes both
  // expiries of day 6: 1018 - 100 = 918, then 918 - 50 = 868, then 868 + 150 = 1018.
  EXPECT_EQ(ledger[ledger.size() - 3].balance, D("918"));
  EXPECT_EQ(ledger[ledger.size() - 2].balance, D("868"));
  EXPECT_EQ(ledger.back().balance, projected);
}

// --------------------------------------------------------------- timeline

std::vector<KernelTime> days(KernelDate first, std::initializer_list<int> offsets) {
  std::vector<KernelTime> out;
  // Noon keeps each instant well inside its local day.
  for (int o : offsets) out.push_back(KernelTime::localWall(first.plusDays(o), 12 * 3600 * KernelTime::kMicrosPerSecond));
  return out;
}

TEST(ValuationTimeline, GapsAndDuplicates) {
  const KernelDate d1 = day(2024, 5, 1);
  const KernelTime cutoff = KernelTime::localWall(d1);
  OrderedIdMap<std::vector<KernelTime>> input;
  input.put("gap", days(d1, {0, 1, 4, 5}));
  std::vector<KernelTime> twice = days(d1, {2, 3});
  // Appended out of order and at 01:00 rather than noon: duplicates are counted by local day,
  // whatever the time or the position in the list.
  twice.push_back(KernelTime::localWall(d1.plusDays(2), 3600 * KernelTime::kMicrosPerSecond));
  input.put("twice", twice);
  input.put("single", days(d1, {7, 7}));
  input.put("old", days(d1, {-10, 3}));  // its hole starts before the cut-off
  const ValuationTimelineIssues r = detectValuationTimelineIssues(input, cutoff);
  // Days 0, 1, 4 and 5 are present, so the hole starts on day 2, lasts 2 days and lies between the
  // valuations of days 1 and 4.
  EXPECT_EQ(r.gaps, (std::vector<ValuationGap>{{"gap", d1.plusDays(2), 2, d1.plusDays(1), d1.plusDays(4)}}));
  EXPECT_EQ(r.duplicates, (std::vector<DuplicateValuationDay>{{"twice", d1.plusDays(2), 2},
                                                              {"single", d1.plusDays(7), 2}}));
  EXPECT_EQ(detectValuationTimelineIssues({}, cutoff), ValuationTimelineIssues{});
}

TEST(ValuationTimeline, CalendarDaysAndLimit) {
  // Across the change to summer time, midnight to midnight is 71 hours.
  OrderedIdMap<std::vector<KernelTime>> dst;
  // Dividing 71 hours by 24 and rounding down would give 2 days and so only one missing day.
  // Counting calendar days finds both 31 March and 1 April.
  dst.put("a", {KernelTime::localWall(day(2024, 3, 30)), KernelTime::localWall(day(2024, 4, 2))});
  const auto r = detectValuationTimelineIssues(dst, KernelTime::localWall(day(2024, 1, 1)));
  ASSERT_EQ(r.gaps.size(), 1u);
  EXPECT_EQ(r.gaps[0].firstMissingDay, day(2024, 3, 31));
  EXPECT_EQ(r.gaps[0].missingDays, 2);

  std::vector<KernelTime> sparse;
  // Every second day is present, so 41 instants leave 40 holes of one day at offsets 1, 3, 5 and
  // so on. The limit keeps the first 30, and the last of those is at 2 x 29 + 1 = 59.
  for (int i = 0; i < 41; ++i) sparse.push_back(KernelTime::localWall(day(2024, 1, 1).plusDays(2 * i)));
  OrderedIdMap<std::vector<KernelTime>> many;
  many.put("a", sparse);
  const auto limited = detectValuationTimelineIssues(many, KernelTime::localWall(day(2023, 1, 1)));
  ASSERT_EQ(limited.gaps.size(), 30u);
  EXPECT_EQ(limited.gaps.back().firstMissingDay, day(2024, 1, 1).plusDays(59));
}

// ------------------------------------------------------------- volatility

QuoteObservation close(KernelDate d, const char* value) { return QuoteObservation{"x", d, D(value), "USD", "p"}; }

TEST(SymbolVolatility, YearOfQuotes) {
  const KernelDate asOf = day(2024, 12, 31);
  const KernelDate s = asOf.plusDays(-90);
  EXPECT_EQ(SymbolVolatilityService::analyze(asOf, {}).signature, "empty");
  EXPECT_FALSE(SymbolVolatilityService::analyze(asOf, {}).volatility);

  // Four closes 30 days apart: returns +10 %, -10 %, +10 %, annualised by
  // the average spacing.
  std::vector<QuoteObservation> q = {close(s, "100"), close(s.plusDays(30), "110"), close(s.plusDays(60), "99"),
                                     close(s.plusDays(90), "108.9"), close(asOf.plusDays(1), "500"),
                                     close(asOf.plusDays(-366), "1"), close(s.plusDays(10), "0")};
  q[3].createdAt = KernelTime::utcFields(2024, 12, 31, 8, 0, 0, 1500);
  const auto sample = SymbolVolatilityService::analyze(asOf, q);
  ASSERT_TRUE(sample.volatility);
  // The figure comes from logarithmic returns: ln 1.1, ln 0.9 and ln 1.1 have a sample deviation
  // of about 0.11586, and scaling by the root of 365 / 30 gives about 0.40412. Plain percentage
  // returns would give about 0.4028 and fail the tolerance.
  EXPECT_NEAR(*sample.volatility, 0.4041188731, 1e-9);
  // The parts are the number of quotes used, the first and last quote day, and the creation time,
  // with microseconds.
  EXPECT_EQ(sample.signature, "4:2024-10-02T00:00:00.000Z:2024-12-31T00:00:00.000Z:2024-12-31T08:00:00.001500Z");

  // Too few quotes or too short a span: none, with a signature.
  const auto two = SymbolVolatilityService::analyze(asOf, {close(asOf.plusDays(-365), "1"), close(asOf, "2")});
  EXPECT_FALSE(two.volatility);
  EXPECT_EQ(two.signature, "2:2024-01-01T00:00:00.000Z:2024-12-31T00:00:00.000Z:-");
  std::vector<QuoteObservation> dense;
  // Thirty closes, but from day -80 to day -51 they span only 29 days, so the span rather than the
  // count rules them out.
  for (int i = 0; i < 30; ++i) dense.push_back(close(asOf.plusDays(-80 + i), i % 2 ? "10" : "11"));
  EXPECT_FALSE(SymbolVolatilityService::analyze(asOf, dense).volatility);

  std::vector<QuoteObservation> flat = {close(s, "5"), close(s.plusDays(45), "5"), close(s.plusDays(90), "5")};
  // Unchanged prices give a real answer of zero, which must stay distinct from no answer.
  EXPECT_EQ(SymbolVolatilityService::analyze(asOf, flat).volatility, 0.0);
}

TEST(SymbolVolatility, CachedForTheDay) {
  std::int64_t now = KernelTime::localWall(day(2025, 1, 2), 10 * 3600 * KernelTime::kMicrosPerSecond).instantMicros();
  // The clock reads the local variable by reference, so changing it later moves the service's time
  // without a new service.
  SymbolVolatilityService service([&] { return now; });
  const KernelDate asOf = day(2024, 12, 31);
  std::vector<QuoteObservation> q = {close(asOf.plusDays(-100), "10"), close(asOf.plusDays(-50), "12"),
                                     close(asOf, "11")};
  const auto first = service.volatilityFor(asOf, "x", q);
  ASSERT_TRUE(first);
  // A corrected close with the same signature keeps the day's answer.
  q[1].close = D("20");
  EXPECT_EQ(service.volatilityFor(asOf, "x", q), first);
  // A full day later the cached answer no longer holds, so the same quotes are computed again and
  // the corrected close of 20 takes effect.
  now += 24 * 3600 * KernelTime::kMicrosPerSecond;
  const auto nextDay = service.volatilityFor(asOf, "x", q);
  ASSERT_TRUE(nextDay);
  EXPECT_NE(*nextDay, *first);
}

}  // namespace
}  // namespace cindral::kernel
