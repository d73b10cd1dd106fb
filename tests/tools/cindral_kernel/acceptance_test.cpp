// Incremental equals full on a generated ledger of several accounts and
// currencies with trades, income, cash and security transfers, conversions
// and splits: after account, asset, quote and FX edits and a new day, every
// incremental path leaves the same stored lots, disposals, issues and daily
// valuations as a run from scratch.

#include <gtest/gtest.h>

#include <QFileInfo>

#include <cstdlib>

#include "driver_fixture.h"
#include "features/export/data/json_restore_service.h"
#include "ledger_rows.h"
#include "portfolio/domain/projection/projection_codec.h"

namespace cindral::tools {
namespace {

using namespace testing;
using namespace cindral::kernel;

// A splitmix64 generator: the state moves on by a fixed odd constant and the result is mixed from
// it by shifts and multiplications. A seed gives the same sequence on every platform, which the
// standard library's distributions do not promise, so tests can rely on what a seed produces.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. n must be positive: zero would divide by zero, and a negative value would
  // turn into a huge unsigned one.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

 private:
  std::uint64_t state_;
};

// The second argument of localWall() counts microseconds from local midnight: hour 9 passes
// 32,400,000,000.
KernelTime localDay(KernelDate d, int hour = 0) { return KernelTime::localWall(d, std::int64_t{hour} * 3600'000'000); }

// Builds the same ledger on each call, from a fixed seed. The order of the draws is part of the
// data: adding, dropping or moving one r.below() call changes all that follows, and with it what
// act120, act150 and act200 are, which the edits in the test below refer to by id.
KernelInputs generated() {
  Random r(42);
  KernelInputs in;
  in.policy.baseCurrency = "USD";
  in.policy.timezone = "Asia/Shanghai";
  const KernelDate first = KernelDate::fromCivil(2023, 1, 2);
  const KernelDate last = KernelDate::fromCivil(2024, 3, 31);
  // Paired by index with the methods below, so each cost basis method is used by one account: acc0
  // is USD with fifo, acc1 EUR with lifo, acc2 USD with hifo, acc3 CNY with wac.
  const char* currencies[] = {"USD", "EUR", "USD", "CNY"};
  const CostBasisMethod methods[] = {CostBasisMethod::fifo, CostBasisMethod::lifo, CostBasisMethod::hifo,
                                     CostBasisMethod::wac};
  for (int i = 0; i < 4; ++i) {
    KernelAccount a;
    a.id = "acc" + std::to_string(i);
    a.name = a.id;
    a.currency = currencies[i];
    a.costBasisMethod = methods[i];
    in.accounts.push_back(a);
  }
  for (int i = 0; i < 6; ++i) {
    KernelAsset a;
    a.id = "as" + std::to_string(i);
    a.symbol = "S" + std::to_string(i);
    a.name = a.symbol;
    a.quoteCurrency = i % 3 == 1 ? "EUR" : "USD";
    a.kind = "equity";
    in.assets.push_back(a);
  }
  // Quotes on weekdays; as0 splits 2:1 on 2023-06-01 and its quotes are
  // already adjusted (continuous across the split).
  for (const KernelAsset& a : in.assets) {
    std::int64_t cents = 5000 + r.below(5000);
    for (KernelDate d = first; d <= last; d = d.next()) {
      // Monday is 0, so 5 and 6 are the weekend. Epoch day 0 was a Thursday and gives 3; 2 January
      // 2023 is epoch day 19359, 19359 % 7 is 4, and (4 + 7 + 3) % 7 gives 0, a Monday. The added
      // 7 keeps days before 1970 from going negative.
      const int dow = ((d.epochDay() % 7) + 7 + 3) % 7;
      if (dow >= 5) continue;
      // A step of -100 to 100 cents a day; the floor below keeps a long fall from reaching a zero
      // or negative price.
      cents += r.below(201) - 100;
      if (cents < 500) cents = 500;
      in.quotes.push_back(KernelQuote{a.id, localDay(d), Decimal::fromScaled(cents, 2), a.quoteCurrency, "YAHOO", {}});
    }
  }
  for (const char* to : {"EUR", "CNY"}) {
    Decimal rate = Decimal::parse(std::string(to) == "EUR" ? "0.92" : "7.1");
    for (KernelDate d = first; d <= last; d = d.plusDays(3)) {
      // The factor lies between 0.9980 and 1.0020. Rounding to 8 places keeps the number short: an
      // exact product would gain up to four decimal places at each of some 150 steps. Rates come
      // every third day, so the days between have none of their own.
      rate = Decimal::multiplyRounded(rate, Decimal::fromScaled(10000 + r.below(41) - 20, 4), 8);
      in.fxRates.push_back(KernelFxRate{"USD", to, localDay(d), rate, "CURRENCY_API"});
    }
  }
  int serial = 0;
  // Gives each activity the next id, act1, act2 and so on, and the account's currency, which
  // callers replace where needed. About one in four gets an hour from 9 to 16, the others
  // midnight, so a day can hold activities with and without a time.
  auto make = [&](const KernelAccount& account, const char* type, KernelDate d) {
    KernelActivity a;
    a.id = "act" + std::to_string(++serial);
    a.accountId = account.id;
    a.type = type;
    a.activityDate = localDay(d, r.below(4) == 0 ? 9 + r.below(8) : 0);
    a.timestamp = a.activityDate;
    a.createdAt = localDay(d);
    a.currency = account.currency;
    return a;
  };
  for (const KernelAccount& account : in.accounts) {
    KernelActivity a = make(account, "deposit", first);
    a.amount = Decimal(100000);
    in.activities.push_back(std::move(a));
  }
  const int span = last - first;
  // The four opening deposits count towards the 320. Transfers and conversions add two rows at
  // once, so the loop can end at 321. The dates are drawn at random, which leaves the list out of
  // date order.
  while (in.activities.size() < 320) {
    // The span is 454 days, so dates run from 3 January 2023 to 30 March 2024: after the opening
    // deposits and before the last day.
    const KernelDate d = first.plusDays(1 + r.below(span - 1));
    const KernelAccount& account = in.accounts[static_cast<std::size_t>(r.below(4))];
    const KernelAsset& asset = in.assets[static_cast<std::size_t>(r.below(6))];
    const int pick = r.below(100);
    // The limits share out the draws: 40 in 100 are buys, 22 sells, 10 dividends, 8 withdrawals or
    // fees, 12 transfers, 4 conversions and 4 interest.
    if (pick < 40) {
      KernelActivity a = make(account, "buy", d);
      a.assetId = asset.id;
      a.quantity = Decimal(1 + r.below(40));
      a.unitPrice = Decimal::fromScaled(3000 + r.below(9000), 2);
      a.fee = Decimal::fromScaled(r.below(500), 2);
      // A buy's amount includes its fee: 10 units at 50.00 with a fee of 2.50 give 502.50. The
      // currency is then the asset's, so an account also trades in currencies other than its own.
      a.amount = *a.quantity * *a.unitPrice + *a.fee;
      a.currency = asset.quoteCurrency;
      in.activities.push_back(std::move(a));
    } else if (pick < 62) {
      // The quantity is not held against what the account owns, so a sale may exceed the holding;
      // incremental and full runs have to treat that alike.
      KernelActivity a = make(account, "sell", d);
      a.assetId = asset.id;
      a.quantity = Decimal(1 + r.below(25));
      a.unitPrice = Decimal::fromScaled(3000 + r.below(9000), 2);
      a.amount = *a.quantity * *a.unitPrice;
      a.currency = asset.quoteCurrency;
      in.activities.push_back(std::move(a));
    } else if (pick < 72) {
      KernelActivity a = make(account, "dividend", d);
      a.assetId = asset.id;
      a.amount = Decimal::fromScaled(100 + r.below(5000), 2);
      in.activities.push_back(std::move(a));
    } else if (pick < 80) {
      KernelActivity a = make(account, r.below(2) ? "withdrawal" : "fee", d);
      a.amount = Decimal::fromScaled(1000 + r.below(50000), 2);
      in.activities.push_back(std::move(a));
    } else if (pick < 92) {
      const KernelAccount& other = in.accounts[static_cast<std::size_t>(r.below(4))];
      // A transfer needs two different accounts. Skipping adds no row, and the loop simply draws
      // again.
      if (other.id == account.id) continue;
      // The group id ties the two legs together. It is unique because the two make() calls that
      // follow move serial on by two before another group can be named.
      const std::string group = "tr" + std::to_string(serial);
      KernelActivity out = make(account, "transfer_out", d);
      KernelActivity into = make(other, "transfer_in", d);
      out.sourceGroupId = into.sourceGroupId = group;
      if (r.below(2)) {
        out.assetId = into.assetId = asset.id;
        out.quantity = into.quantity = Decimal(1 + r.below(10));
      } else {
        out.amount = into.amount = Decimal::fromScaled(10000 + r.below(200000), 2);
        // Both legs carry one amount, so they need one currency too: 500 USD sent from acc0 to
        // acc1 must arrive as 500 USD, not as 500 of acc1's EUR.
        into.currency = out.currency;
      }
      in.activities.push_back(std::move(out));
      in.activities.push_back(std::move(into));
    } else if (pick < 96) {
      const KernelAsset& to = in.assets[static_cast<std::size_t>(r.below(6))];
      if (to.id == asset.id) continue;
      const std::string group = "cv" + std::to_string(serial);
      KernelActivity out = make(account, "adjustment", d);
      KernelActivity into = make(account, "adjustment", d);
      out.subtype = "CONVERSION_OUT";
      into.subtype = "CONVERSION_IN";
      out.sourceGroupId = into.sourceGroupId = group;
      out.assetId = asset.id;
      into.assetId = to.id;
      out.quantity = Decimal(2);
      into.quantity = Decimal(1 + r.below(5));
      in.activities.push_back(std::move(out));
      in.activities.push_back(std::move(into));
    } else {
      KernelActivity a = make(account, "interest", d);
      a.amount = Decimal::fromScaled(100 + r.below(2000), 2);
      in.activities.push_back(std::move(a));
    }
  }
  // The split of as0, recorded in one account while others hold it too.
  KernelActivity split = make(in.accounts[0], "split", KernelDate::fromCivil(2023, 6, 1));
  split.assetId = "as0";
  split.splitRatio = Decimal(2);
  in.activities.push_back(std::move(split));
  return in;
}

// The nine edits pile up on one pair of stores: each run starts from the state that the edits
// before it left, so a wrong row kept by one run can also surface in a later one.
TEST_F(IncrementalVsFull, GeneratedLedgerThroughEveryKindOfEdit) {
  const KernelInputs ledger = generated();
  both([&](LedgerDatabase& s) { s.run([&](db::DatabaseSession& session) { writeLedgerRows(session, ledger); }); });
  EXPECT_EQ(check(day(2024, 3, 31)), "full");
  // These lower bounds make sure that the ledger exercises sales and a long history at all. Four
  // accounts over 455 days are 1820 account days, so 1500 asks for most of them.
  EXPECT_GT(inc->count("lot_disposal_records"), 20);
  EXPECT_GT(inc->count("daily_account_valuation_records"), 1500);
  EXPECT_EQ(check(day(2024, 3, 31)), "cache-hit");

  struct Edit {
    const char* what;
    const char* sql;
  };
  // The order counts: the late fee goes into acc1 after the unknown activity type has been put
  // there. Each edit is plain SQL, with no application code around it that could tell the driver
  // what changed.
  const Edit edits[] = {
      {"an activity's amount", "UPDATE activity_records SET amount = '999', quantity = '3' WHERE id = 'act120'"},
      {"an activity removed", "UPDATE activity_records SET deleted_at = 2000, updated_at = 2000 WHERE id = 'act200'"},
      {"a late deposit in an account that holds the split asset without the split",
       "INSERT INTO activity_records (id, account_id, type, status, activity_date, amount, currency, created_at, "
       "updated_at) SELECT 'late', 'acc2', 'deposit', 'POSTED', strftime('%s', '2024-03-20'), '50', 'USD', "
       "1000, 1000"},
      {"an activity moved to a later day",
       "UPDATE activity_records SET activity_date = activity_date + 40 * 86400, updated_at = 2100 WHERE id = 'act150'"},
      {"an activity of a type no one knows, early on",
       "INSERT INTO activity_records (id, account_id, type, status, activity_date, amount, currency, created_at, "
       "updated_at) SELECT 'odd', 'acc1', 'frobnicate', 'POSTED', strftime('%s', '2023-02-01'), '5', 'USD', "
       "1000, 1000"},
      {"a late fee beside that activity's kept issue",
       "INSERT INTO activity_records (id, account_id, type, status, activity_date, amount, currency, created_at, "
       "updated_at) SELECT 'late-fee', 'acc1', 'fee', 'POSTED', strftime('%s', '2024-03-25'), '2', 'USD', "
       "1000, 1000"},
      {"an asset's contract multiplier", "UPDATE asset_records SET contract_multiplier = '3' WHERE id = 'as3'"},
      {"a quote", "UPDATE quote_records SET close = '77' WHERE asset_id = 'as1' AND day = "
                  "(SELECT max(day) FROM quote_records WHERE asset_id = 'as1' AND day < strftime('%s', '2024-02-01'))"},
      {"an FX rate", "UPDATE quote_records SET close = '7.5' WHERE asset_id = 'fx-USDCNY' AND day = "
                     "(SELECT min(day) FROM quote_records WHERE asset_id = 'fx-USDCNY' AND day > "
                     "strftime('%s', '2023-11-01'))"},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    both([&](LedgerDatabase& s) { s.exec(e.sql); });
    const std::string path = check(day(2024, 3, 31));
    // Which shorter path is taken depends on the edit, so only a fall back to a full run is ruled
    // out here.
    EXPECT_NE(path, "full");
  }
  // The last quotes are of Friday 29 March, so the days up to 3 April are reached without a newer
  // close.
  EXPECT_EQ(check(day(2024, 4, 3)), "incremental");  // a new day
}

}  // namespace
}  // namespace cindral::tools

// Faults found on ledgers written by an independent program: each case
// failed before its mend.
namespace cindral::tools {
namespace {

using namespace testing;

// "account day a | b | ..." lines of a query whose second column is a
// stored day, read as the machine's local date.
std::vector<std::string> dayLines(LedgerDatabase& store, const std::string& sql) {
  auto out = store.run([sql](db::DatabaseSession& s) {
    std::vector<std::string> rows;
    s.query(sql, {}, [&](const db::SqliteStatement& r) {
      // Text values come out in quotes, so a line reads 'A' 2024-01-04 '200' '1100'. The second
      // column must hold an integer: std::get throws for any other type.
      std::string line = db::describeSqlValue(r.value(0)) + " " +
                         projection::localDateOf(db::UnixTime(std::get<std::int64_t>(r.value(1)))).dayKey();
      for (int i = 2; i < r.columnCount(); ++i) line += " " + db::describeSqlValue(r.value(i));
      rows.push_back(std::move(line));
    });
    return rows;
  });
  // The queries name no order; sorting makes results comparable, and the year-first dates put an
  // account's lines in time order.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> marketAndTotal(LedgerDatabase& store) {
  return dayLines(store, "SELECT account_id, date, investment_market_value, total_value "
                         "FROM daily_account_valuation_records");
}

// A sells its 10 units on 8 January and B keeps them, then the close of 4 January goes from 10 to
// 20. On that day both still held X: 10 x 20 is 200, and with 900 in cash the total is 1100.
// Choosing accounts by what they hold today would leave A's old figures in place. No lot changes,
// so the path is "revalue".
TEST_F(IncrementalVsFull, AQuoteChangeRevaluesAccountsThatClosedThePositionSince) {
  both([](LedgerDatabase& s) {
    s.account("A");
    s.account("B");
    s.asset("X");
    for (int d : {1, 2, 3, 4, 5, 8, 9, 10}) s.quote("X", at(2024, 1, d), "10");
    for (const char* id : {"A", "B"}) {
      const std::string a(id);
      s.activity("dep" + a, a, "deposit", at(2024, 1, 1), std::nullopt, {.amount = "1000"});
      s.activity("buy" + a, a, "buy", at(2024, 1, 1), "X", {.quantity = "10", .price = "10", .amount = "100"});
    }
    s.activity("sellA", "A", "sell", at(2024, 1, 8), "X", {.quantity = "10", .price = "10", .amount = "100"});
  });
  EXPECT_EQ(check(day(2024, 1, 10)), "full");
  both([](LedgerDatabase& s) {
    s.exec("UPDATE quote_records SET close = '20' WHERE asset_id = 'X' AND day = " +
           std::to_string(at(2024, 1, 4).seconds()));
  });
  EXPECT_EQ(check(day(2024, 1, 10)), "revalue");
  const std::string day4 = " 2024-01-04 ";
  const auto lines = marketAndTotal(*inc);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "'A'" + day4 + "'200' '1100'"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "'B'" + day4 + "'200' '1100'"), lines.end());
}

// The first round trip buys 10 units for 100 and sells them for 120 less a fee of 1, so it
// realises 119 - 100 = 19. The position is closed at the keyframe the later run starts from; had
// the keyframe dropped it, the buy of 10 March would begin again with no fee and no gain.
TEST_F(IncrementalVsFull, APositionReopenedAfterTheSeedKeyframeKeepsWhatItRealised) {
  both([](LedgerDatabase& s) {
    s.account("A");
    s.asset("X");
    for (const auto& [m, d, close] : {std::tuple{1, 2, "10"}, {2, 1, "11"}, {3, 1, "12"}, {3, 10, "13"}}) {
      s.quote("X", at(2024, m, d), close);
    }
    s.activity("dep", "A", "deposit", at(2024, 1, 2), std::nullopt, {.amount = "1000"});
    s.activity("b1", "A", "buy", at(2024, 1, 3), "X", {.quantity = "10", .price = "10", .amount = "100"});
    s.activity("s1", "A", "sell", at(2024, 1, 10), "X",
               {.quantity = "10", .price = "12", .amount = "119", .fee = "1"});
    s.activity("b2", "A", "buy", at(2024, 3, 10), "X", {.quantity = "5", .price = "13", .amount = "65"});
  });
  EXPECT_EQ(check(day(2024, 3, 31)), "full");
  // A deposit on 20 March: A restarts after its 1 March keyframe, where X is
  // closed, and the replay reopens it.
  both([](LedgerDatabase& s) {
    s.activity("dep2", "A", "deposit", at(2024, 3, 20), std::nullopt, {.amount = "5"});
  });
  // Driven directly, so that the incremental run's own state is what gets stored; the check()
  // after it then finds a cache hit.
  const DriverOutcome outcome = drive(*inc, day(2024, 3, 31));
  EXPECT_EQ(outcome.path, "incremental");
  EXPECT_EQ(check(day(2024, 3, 31)), "cache-hit");  // and equal to a run from scratch
  const auto states = cacheAccountStates(*inc);
  ASSERT_EQ(states.size(), 1u);
  // The reopened position goes on from the sale's fee and gain.
  EXPECT_NE(states[0].find("\"fees\":\"1\",\"income\":\"0\",\"incomeBase\":\"0\",\"lots\""), std::string::npos)
      << states[0];
  // The match relies on the key order of the stored JSON, and the closing bracket ties it to the
  // last position in the list.
  EXPECT_NE(states[0].find("\"realized\":\"19\",\"realizedBase\":\"19\",\"taxes\":\"0\"}]"), std::string::npos)
      << states[0];
}

TEST_F(IncrementalVsFull, ASplitRecordedByAnotherAccountKeepsItsDaysBuyOutOfTheAveragePoolOfARefold) {
  both([](LedgerDatabase& s) {
    s.account("A", "USD", "wac");
    s.account("B");
    s.asset("X");
    for (const auto& [m, d, close] : {std::tuple{1, 2, "10"}, {2, 1, "11"}, {3, 1, "12"}, {3, 10, "13"}}) {
      s.quote("X", at(2024, m, d), close);
    }
    s.activity("dep", "A", "deposit", at(2024, 1, 2), std::nullopt, {.amount = "1000"});
    s.activity("b1", "A", "buy", at(2024, 1, 3), "X", {.quantity = "10", .price = "10", .amount = "100"});
    s.activity("s1", "A", "sell", at(2024, 1, 20), "X", {.quantity = "5", .price = "12", .amount = "60"});
    // B records the split; A's buy of that day stays out of A's pool.
    s.activity("bb", "B", "buy", at(2024, 1, 4), "X", {.quantity = "1", .price = "10", .amount = "10"});
    s.activity("split", "B", "split", at(2024, 2, 5), "X", {.split = "2"});
    s.activity("b2", "A", "buy", at(2024, 2, 5), "X", {.quantity = "10", .price = "30", .amount = "300"});
    s.activity("s2", "A", "sell", at(2024, 3, 25), "X", {.quantity = "8", .price = "13", .amount = "104"});
  });
  EXPECT_EQ(check(day(2024, 3, 31)), "full");
  // A fee on 20 March: A alone restarts from its 1 March keyframe, and the
  // sale after it takes the pool's 5 units first, then 3 of the split day's.
  both([](LedgerDatabase& s) { s.activity("fee", "A", "fee", at(2024, 3, 20), std::nullopt, {.amount = "1"}); });
  EXPECT_EQ(check(day(2024, 3, 31)), "incremental");
  // Cost basis of the sale's disposals (5 × 10 + 3 × 30), not 8/15 of 350.
  Decimal cost;
  // The sale may be stored as several disposals, one for each lot it draws on, so their costs are
  // added up.
  for (const std::string& text : inc->lines("SELECT cost_basis FROM lot_disposal_records WHERE close_activity_id = 's2'")) {
    cost += Decimal::parse(text.substr(1, text.size() - 2));  // a quoted literal
  }
  EXPECT_EQ(cost.toString(), "140");
}

// A run that meets a number it cannot parse must fail as a whole: the error names the table, the
// row and mostly the column, while the cache document, the valuations and the dirty marks stay as
// they were.
TEST_F(IncrementalVsFull, AnUnreadableDecimalNamesItsRowAndWritesNothing) {
  both([](LedgerDatabase& s) {
    s.account("A");
    s.asset("X");
    s.quote("X", at(2024, 1, 2), "10");
    s.activity("d", "A", "deposit", at(2024, 1, 2), std::nullopt, {.amount = "100"});
  });
  EXPECT_EQ(check(day(2024, 1, 31)), "full");
  const auto document = [this] {
    // updated_at is read too, so that rewriting the document with the same content would also be
    // noticed.
    return inc->lines("SELECT snapshot_json, updated_at FROM projection_state_records WHERE scope = '@cache'");
  };
  const auto before = document();
  const auto valuations = inc->valuations();
  struct Case {
    const char* sql;
    const char* named;
  };
  const Case cases[] = {
      {"UPDATE activity_records SET amount = 'abc' WHERE id = 'd'", "activity_records 中 id \"d\" 的行，列 amount："},
      {"UPDATE activity_records SET amount = '1.2.3' WHERE id = 'd'", "activity_records 中 id \"d\" 的行，列 amount："},
      {"UPDATE asset_records SET contract_multiplier = 'x2' WHERE id = 'X'",
       "asset_records 中 id \"X\" 的行，列 contract_multiplier："},
      {"UPDATE quote_records SET close = 'ten' WHERE asset_id = 'X'", "quote_records 中 id \"X@"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // Each case is undone through this savepoint, so the next one starts from the readable ledger.
    // ROLLBACK TO leaves the savepoint open, which is why a RELEASE follows it.
    inc->exec("SAVEPOINT bad");
    inc->exec(c.sql);
    // Read after the edit, because the edit itself may set marks; what counts is that the failing
    // run changes none of them, failed_version included.
    const auto markers = inc->lines("SELECT scope, dirty_from, version, failed_version FROM projection_state_records "
                                    "WHERE dirty_from IS NOT NULL");
    std::string message;
    try {
      drive(*inc, day(2024, 1, 31));
    } catch (const std::exception& e) {
      message = e.what();
    }
    // If the run throws nothing, message stays empty and this fails as well.
    EXPECT_NE(message.find(c.named), std::string::npos) << message;
    EXPECT_EQ(document(), before);
    EXPECT_EQ(inc->valuations(), valuations);
    EXPECT_EQ(inc->lines("SELECT scope, dirty_from, version, failed_version FROM projection_state_records "
                         "WHERE dirty_from IS NOT NULL"),
              markers);
    inc->exec("ROLLBACK TO bad");
    inc->exec("RELEASE bad");
  }
  EXPECT_EQ(check(day(2024, 1, 31)), "cache-hit");
}

// A document of an older codec dropped closed positions and read quote days
// in the machine's zone: the first run after the upgrade starts afresh.
TEST_F(IncrementalVsFull, ADocumentOfAnOlderCodecIsComputedAgain) {
  both([](LedgerDatabase& s) {
    s.account("A");
    s.activity("d", "A", "deposit", at(2024, 1, 5), std::nullopt, {.amount = "100"});
  });
  EXPECT_EQ(check(day(2024, 1, 31)), "full");
  // Rewrites the version number inside the stored JSON text. Were the text not found, replace()
  // would change nothing and the run below would not report an upgrade.
  inc->exec("UPDATE projection_state_records SET snapshot_json = replace(snapshot_json, '\"codecVersion\":" +
            std::to_string(projection::kProjectionCodecVersion) + "', '\"codecVersion\":2') WHERE scope = '@cache'");
  const DriverOutcome outcome = drive(*inc, day(2024, 1, 31));
  EXPECT_EQ(outcome.path, "full");
  EXPECT_EQ(outcome.plan.reason, "codec-upgraded");
  EXPECT_EQ(check(day(2024, 1, 31)), "cache-hit");
}

// Quotes of the market synchronisation are stored at midnight UTC of their
// date, quotes saved by the user at local midnight of theirs. The same
// ledger gives the same lots, disposals and valuations in every machine
// zone (the suite also runs under UTC, New York, Tokyo and Kiritimati).
class QuoteDays : public IncrementalVsFull {};

TEST_F(QuoteDays, AreTheirStoredDatesInEveryMachineZone) {
  auto synced = [](LedgerDatabase& s, int d, const char* close) {
    // Midnight UTC of 5 January 2024 is 19727 x 86400 = 1704412800 seconds. In New York that
    // moment is still the evening of 4 January, so reading it as a local time would move the close
    // to the day before.
    const std::int64_t utcMidnight = KernelDate::fromCivil(2024, 1, d).epochDay() * std::int64_t{86400};
    s.exec("INSERT INTO quote_records (id, asset_id, day, close, currency, source, created_at) VALUES ('y" +
           std::to_string(d) + "', 'X', " + std::to_string(utcMidnight) + ", '" + close + "', 'USD', 'YAHOO', 1000)");
  };
  auto saved = [](LedgerDatabase& s, int d, const char* close) {
    s.exec("INSERT INTO quote_records (id, asset_id, day, close, currency, source, created_at) VALUES ('m" +
           std::to_string(d) + "', 'X', " + std::to_string(at(2024, 1, d).seconds()) + ", '" + close +
           "', 'USD', 'manual', 1000)");
  };
  both([&](LedgerDatabase& s) {
    s.account("A");
    s.asset("X");
    s.activity("dep", "A", "deposit", at(2024, 1, 2), std::nullopt, {.amount = "1000"});
    s.activity("buy", "A", "buy", at(2024, 1, 8), "X", {.quantity = "10", .price = "10", .amount = "100"});
    s.activity("sell", "A", "sell", at(2024, 1, 10), "X", {.quantity = "5", .price = "12", .amount = "60"});
    synced(s, 5, "9");
    synced(s, 8, "10");  // Monday
    synced(s, 9, "11");
    synced(s, 10, "12");
    saved(s, 11, "13");
    synced(s, 12, "14");
    saved(s, 12, "15");  // the user's own close wins over the provider's on the same day
  });
  EXPECT_EQ(check(day(2024, 1, 12)), "full");
  // The buy leaves 900 in cash, so 8 January has 10 x 10 = 100 and a total of 1000, and the ninth
  // 110 and 1010. Selling 5 at 12 brings cash to 960: 60 and 1020, then 5 x 13 = 65 and 1025. On
  // the twelfth the user's 15 gives 75 and 1035; the provider's 14 would give 70 and 1030.
  const std::vector<std::string> held = {"'A' 2024-01-08 '100' '1000'", "'A' 2024-01-09 '110' '1010'",
                                         "'A' 2024-01-10 '60' '1020'",  "'A' 2024-01-11 '65' '1025'",
                                         "'A' 2024-01-12 '75' '1035'"};
  // Drops the days before the purchase. Comparing text is enough, as each line starts with the
  // same account and a year-first date.
  auto fromMonday = [](std::vector<std::string> lines) {
    std::erase_if(lines, [](const std::string& l) { return l < "'A' 2024-01-08"; });
    return lines;
  };
  EXPECT_EQ(fromMonday(marketAndTotal(*inc)), held);
  EXPECT_EQ(dayLines(*inc, "SELECT asset_id, acquired_at, remaining_quantity, cost_basis_account FROM lot_records"),
            (std::vector<std::string>{"'X' 2024-01-08 '5' '50'"}));
  // Half of the lot is sold: 5 units cost 50 and bring 60, which leaves a gain of 10.
  EXPECT_EQ(dayLines(*inc, "SELECT asset_id, disposed_at, quantity, proceeds, realized FROM lot_disposal_records"),
            (std::vector<std::string>{"'X' 2024-01-10 '5' '60' '10'"}));

  // A synchronised close changes: revalued (or refolded) to the same figures
  // as a run from scratch.
  both([](LedgerDatabase& s) { s.exec("UPDATE quote_records SET close = '21' WHERE id = 'y9'"); });
  EXPECT_NE(check(day(2024, 1, 12)), "full");
  std::vector<std::string> changed = held;
  // Only the ninth moves: 10 x 21 is 210, plus 900 in cash. The days after it have closes of their
  // own.
  changed[1] = "'A' 2024-01-09 '210' '1110'";
  EXPECT_EQ(fromMonday(marketAndTotal(*inc)), changed);
}

}  // namespace
}  // namespace cindral::tools

// Runs whose as-of day passes an event that changes earlier days, and
// writers that leave no marker behind.
namespace cindral::tools {
namespace {

using namespace testing;

// Nothing is edited between the two runs; only the as-of day moves past the split of 1 February.
// That alone changes days already stored, so a run that merely added the new days would leave
// January at half its value.
TEST_F(IncrementalVsFull, AnAsOfDayPassingASplitRevaluesTheDaysBeforeIt) {
  both([](LedgerDatabase& s) {
    s.account("A");
    s.asset("X");
    // Closes adjusted for the 2:1 split of 1 February: continuous across it.
    for (int d = 2; d <= 31; ++d) s.quote("X", at(2024, 1, d), "50");
    for (int d = 1; d <= 12; ++d) s.quote("X", at(2024, 2, d), "50");
    s.activity("dep", "A", "deposit", at(2024, 1, 2), std::nullopt, {.amount = "1000"});
    s.activity("buy", "A", "buy", at(2024, 1, 3), "X", {.quantity = "1", .price = "100", .amount = "100"});
    s.activity("split", "A", "split", at(2024, 2, 1), "X", {.split = "2"});
  });
  // Before the split the closes are taken as they stand.
  EXPECT_EQ(check(day(2024, 1, 20)), "full");
  const auto has = [](const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  // One unit at 50 beside 900 in cash, since the split does not count yet.
  EXPECT_TRUE(has(marketAndTotal(*inc), "'A' 2024-01-10 '50' '950'"));
  // Past it, they are closes of half a unit before the split day.
  EXPECT_EQ(check(day(2024, 2, 10)), "incremental");
  // The one unit held on that day now counts as two of the adjusted closes: 2 x 50 is 100, and the
  // total 1000. The next line has the same figures from two real units after the split.
  EXPECT_TRUE(has(marketAndTotal(*inc), "'A' 2024-01-10 '100' '1000'"));
  EXPECT_TRUE(has(marketAndTotal(*inc), "'A' 2024-02-09 '100' '1000'"));
  EXPECT_EQ(check(day(2024, 2, 10)), "cache-hit");
}

// Two units are bought at 100 and 200 and one is sold, so the method decides the cost of the sale:
// first in, first out takes the 100 lot, last in, first out the 200 lot. No activity or quote
// changes, so the method itself has to count as a reason to run again.
TEST_F(IncrementalVsFull, ACostBasisMethodChangedAloneRefoldsTheAccount) {
  both([](LedgerDatabase& s) {
    s.account("A");
    s.asset("X");
    for (int d = 2; d <= 12; ++d) s.quote("X", at(2024, 1, d), "150");
    s.activity("dep", "A", "deposit", at(2024, 1, 2), std::nullopt, {.amount = "1000"});
    s.activity("b1", "A", "buy", at(2024, 1, 3), "X", {.quantity = "1", .price = "100", .amount = "100"});
    s.activity("b2", "A", "buy", at(2024, 1, 4), "X", {.quantity = "1", .price = "200", .amount = "200"});
    s.activity("s1", "A", "sell", at(2024, 1, 10), "X", {.quantity = "1", .price = "150", .amount = "150"});
  });
  EXPECT_EQ(check(day(2024, 1, 31)), "full");
  EXPECT_EQ(inc->lines("SELECT cost_basis FROM lot_disposal_records"), std::vector<std::string>{"'100'"});
  // The column alone, as a sync or a restore may write it (the meta JSON
  // names no method here).
  both([](LedgerDatabase& s) { s.exec("UPDATE account_records SET cost_basis_method = 'lifo' WHERE id = 'A'"); });
  EXPECT_NE(check(day(2024, 1, 31)), "cache-hit");
  EXPECT_EQ(inc->lines("SELECT cost_basis FROM lot_disposal_records"), std::vector<std::string>{"'200'"});
}

// A file whose trigger text predates the method: the next open puts the
// current text in place.
TEST_F(IncrementalVsFull, AnOpenRenewsATriggerThatDoesNotWatchTheMethod) {
  both([](LedgerDatabase& s) {
    s.account("A");
    s.activity("dep", "A", "deposit", at(2024, 1, 2), std::nullopt, {.amount = "1000"});
  });
  EXPECT_EQ(check(day(2024, 1, 31)), "full");
  // This trigger watches the currency alone and its body does nothing, so a change of method would
  // pass it by.
  const std::string older =
      "DROP TRIGGER projection_account_update; "
      "CREATE TRIGGER projection_account_update AFTER UPDATE OF currency ON account_records "
      "WHEN OLD.currency IS NOT NEW.currency BEGIN SELECT 1; END;";
  inc->exec(older);
  // The path is read while the store is still open. The old connection is then closed before the
  // same file is opened again, under the same folder and name.
  const QString folder = QFileInfo(inc->db->filePath()).absolutePath();
  inc.reset();
  inc = std::make_unique<LedgerDatabase>(folder, QStringLiteral("inc"));
  EXPECT_EQ(inc->lines("SELECT count(*) FROM sqlite_master WHERE name = 'projection_account_update' AND "
                       "instr(sql, 'cost_basis_method') > 0"),
            std::vector<std::string>{"1"});
  // Renewing the trigger must not count as a change of the ledger, so the stored result still
  // holds.
  EXPECT_EQ(check(day(2024, 1, 31)), "cache-hit");
}

// The restore commits its rows (with the triggers dropped), then clears the
// projection: a stop between the two leaves an "@all" mark, not a cache
// that looks current. Here the merge adds to an account the cache holds.
TEST_F(IncrementalVsFull, AMergeRestoreStoppedBeforeTheRebuildLeavesNothingStale) {
  both([](LedgerDatabase& s) {
    s.account("A");
    s.asset("X");
    for (int d = 2; d <= 12; ++d) s.quote("X", at(2024, 1, d), "10");
    s.activity("dep", "A", "deposit", at(2024, 1, 2), std::nullopt, {.amount = "1000"});
    s.activity("buy", "A", "buy", at(2024, 1, 3), "X", {.quantity = "10", .price = "10", .amount = "100"});
  });
  EXPECT_EQ(check(day(2024, 1, 31)), "full");
  const auto bundle = exporting::ExportBundle::fromJson(nlohmann::json::parse(R"({
    "schemaVersion": 1,
    "accounts": [{"id": "A", "name": "Account A", "type": "securities", "currency": "USD"}],
    "assets": [{"id": "X", "symbol": "X", "name": "X", "quoteCurrency": "USD"}],
    "activities": [
      {"id": "dep2", "accountId": "A", "type": "deposit", "currency": "USD", "amount": "500",
       "activityDate": "2024-01-04T00:00:00.000+01:00"},
      {"id": "buy2", "accountId": "A", "assetId": "X", "type": "buy", "currency": "USD", "quantity": "5",
       "unitPrice": "10", "amount": "50", "activityDate": "2024-01-05T00:00:00.000+01:00"}]
  })"));
  // Calls only the step that writes the rows, which stands for a restore stopped before its
  // rebuild. The bundle names the A and X already in the ledger and adds a deposit and a buy to
  // them.
  both([&](LedgerDatabase& s) {
    s.run([&](db::DatabaseSession& session) {
      return exporting::JsonRestoreService::writeRestore(session, bundle, exporting::RestoreMode::merge,
                                                         db::UnixTime(2000));
    });
  });
  EXPECT_EQ(check(day(2024, 1, 31)), "full");
  // One lot from the buy already there and one from the restored buy; a stale cache would still
  // show a single lot.
  EXPECT_EQ(inc->count("lot_records"), 2);
}

// A ledger run day after day, and in longer steps, past its transfers,
// conversions and a split held by several accounts: the end equals a run
// from scratch.
TEST_F(IncrementalVsFull, ARandomWalkOfAsOfDaysEndsWhereAFullRunDoes) {
  const KernelInputs ledger = generated();
  both([&](LedgerDatabase& s) { s.run([&](db::DatabaseSession& session) { writeLedgerRows(session, ledger); }); });
  // A generator of its own, so the steps of the walk do not alter the ledger and can be changed
  // apart from it.
  Random r(7);
  KernelDate d = KernelDate::fromCivil(2023, 2, 1);
  EXPECT_EQ(check(d), "full");
  const KernelDate last = KernelDate::fromCivil(2024, 3, 31);
  const KernelDate splitDay = KernelDate::fromCivil(2023, 6, 1);
  // Steps are single days while the walk is less than five days from the split. From farther away
  // they are 1 to 21 days, so one step can also jump over the split day.
  while (d < last) {
    // Single days around the split, steps of up to three weeks elsewhere.
    const int step = std::abs(d - splitDay) < 5 ? 1 : 1 + r.below(21);
    // Cut off at the last day, so the walk ends exactly on the date that is checked below.
    d = std::min(d.plusDays(step), last);
    // Only the incremental store is driven here, and each run builds on the state the one before
    // left. The comparison with a run from scratch comes once, at the end, where an error carried
    // along the way would show.
    const DriverOutcome outcome = drive(*inc, d);
    EXPECT_NE(outcome.path, "full") << d.dayKey() << " " << outcome.plan.reason;
  }
  EXPECT_EQ(check(last), "cache-hit");
}

}  // namespace
}  // namespace cindral::tools
