// The complete result of one kernel run on a generated ledger, written as
// text and compared line by line with the checked-in expectation: facts,
// events, pairs, splits, states with their lots, every day's snapshot,
// keyframes, disposals, issues, diagnostics, valuation series, the run
// without snapshots, the cooperative run, and the main measures. Speed work
// on the kernel must leave every line as it is.
//
// The hand-checked small ledgers of kernel_cases_test.cpp are where a
// change is read first; this run keeps what they do not reach (a year of
// faults, pairs and measures over seven accounts) from moving unseen.
//
// To accept an intended change, run the test with
// CINDRAL_GOLDEN_WRITE=<path of golden_result.txt.gz> and review the diff of
// the unpacked texts.

#include <zlib.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "features/portfolio/domain/allocation.h"
#include "features/portfolio/domain/income_pnl.h"
#include "features/portfolio/domain/kernel/portfolio_kernel.h"
#include "features/portfolio/domain/net_worth.h"
#include "features/portfolio/domain/performance_measure.h"
#include "features/portfolio/domain/performance_queries.h"
#include "features/portfolio/domain/portfolio_summary.h"
#include "kernel_result_text.h"
#include "support/wait_task.h"

namespace cindral::kernel {
namespace {

using namespace result_text;

// ------------------------------------------------------------ the ledger

class Random {
 public:
  // The state moves by a fixed step and the output is a mix of it (SplitMix64), all in unsigned
  // 64-bit arithmetic that wraps by definition. A seed therefore gives one fixed sequence, which
  // the distributions of the standard library do not promise across implementations.
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. n must be positive: 0 would divide by zero, and a negative n would turn into
  // a huge unsigned divisor.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  // Takes one draw whatever the percentage, so changing a percentage leaves the position in the
  // sequence alone, though the branch it opens may draw more.
  bool chance(int percent) { return below(100) < percent; }

 private:
  std::uint64_t state_;
};

// The day count is widened before the product: one day is already 86,400,000,000 microseconds,
// more than 32 bits hold.
KernelTime midnightOf(KernelDate d) { return KernelTime::local(std::int64_t{d.epochDay()} * KernelTime::kMicrosPerDay, 0); }

// Shifts the day number so that Monday is 0 and Friday is 4. The 7 added inside keeps days before
// the epoch from going negative: day -1 gives (-1 + 7 + 3) % 7 = 2, a Wednesday.
bool isWeekday(KernelDate d) { return ((d.epochDay() % 7) + 7 + 3) % 7 < 5; }

// Both ends are included and count hundredths: cents(r, 1000, 30000) lies between 10.00 and
// 300.00. hi must not be below lo.
Decimal cents(Random& r, int lo, int hi) { return Decimal::fromScaled(lo + r.below(hi - lo + 1), 2); }

// Seven accounts (four cost methods, five currencies, a cash account, a
// credit card, an archived one), fourteen assets (a minor-unit quote, a
// contract multiplier, an alternative, a cash placeholder, one without
// quotes, one whose quotes stop, one with split-adjusted quotes) and about
// 1,000 activities over a year, faults included.
KernelInputs goldenLedger() {
  // One generator feeds assets, quotes, rates and activities in turn. Adding, dropping or moving a
  // single draw changes what follows it, and with it the expected text.
  Random r(77);
  KernelInputs in;
  in.policy.baseCurrency = "USD";
  in.policy.asOf = KernelDate::fromCivil(2024, 6, 30);
  in.policy.timezone = "Asia/Shanghai";
  const KernelDate first = KernelDate::fromCivil(2023, 7, 3);

  struct AccountSpec {
    const char* id;
    const char* currency;
    KernelAccountKind kind;
    CostBasisMethod method;
    bool archived;
  };
  const AccountSpec accounts[] = {
      {"acc-usd", "USD", KernelAccountKind::securities, CostBasisMethod::fifo, false},
      {"acc-eur", "EUR", KernelAccountKind::securities, CostBasisMethod::lifo, false},
      {"acc-gbp", "GBP", KernelAccountKind::securities, CostBasisMethod::hifo, false},
      {"acc-jpy", "JPY", KernelAccountKind::securities, CostBasisMethod::wac, false},
      {"acc-cny", "CNY", KernelAccountKind::cash, CostBasisMethod::fifo, false},
      {"acc-card", "USD", KernelAccountKind::creditCard, CostBasisMethod::fifo, false},
      {"acc-old", "USD", KernelAccountKind::securities, CostBasisMethod::fifo, true},
  };
  for (const AccountSpec& s : accounts) {
    KernelAccount a;
    a.id = s.id;
    a.name = std::string("Account ") + s.id;
    a.currency = s.currency;
    a.kind = s.kind;
    a.costBasisMethod = s.method;
    a.isArchived = s.archived;
    in.accounts.push_back(a);
  }

  struct AssetSpec {
    const char* id;
    const char* currency;
    const char* kind;
  };
  // The order matters: the positions 8, 9 and 10 are addressed by number below, someAsset draws
  // from 14 entries, and the first entry, US1, serves as the fallback.
  const AssetSpec assets[] = {
      {"US1", "USD", "equity"}, {"US2", "USD", "etf"},    {"EU1", "EUR", "equity"}, {"LN1", "GBp", "equity"},
      {"LN2", "GBP", "equity"}, {"JP1", "JPY", "equity"}, {"HK1", "HKD", "equity"}, {"CN1", "CNY", "fund"},
      {"OPT", "USD", "option"}, {"ALT", "USD", "property"}, {"CSH", "USD", "cash"},  {"NOQ", "USD", "equity"},
      {"OLD", "EUR", "equity"}, {"ADJ", "USD", "equity"},
  };
  for (const AssetSpec& s : assets) {
    KernelAsset a;
    a.id = s.id;
    a.symbol = std::string("S.") + s.id;
    a.name = std::string("Asset ") + s.id;
    a.quoteCurrency = s.currency;
    a.kind = s.kind;
    // The class is missing for about half of the assets, while the sector is always set, so
    // grouping meets both known and absent values.
    a.assetClass = r.chance(50) ? std::optional<std::string>("Equity") : std::nullopt;
    a.sector = r.chance(50) ? std::optional<std::string>("Tech") : std::optional<std::string>("Energy");
    a.country = s.currency;
    in.assets.push_back(a);
  }
  // Positions in the table above: 8 is OPT, 9 is ALT and 10 is CSH. Inserting an asset before them
  // would give these traits to others.
  in.assets[8].contractMultiplier = Decimal(100);
  in.assets[9].isAlternative = true;
  in.assets[10].symbol = "$CASH-USD";

  // Quotes on weekdays; NOQ has none, OLD stops after 2023, ADJ halves on
  // its split day (the quotes already reflect it). A few manual quotes win.
  for (const KernelAsset& a : in.assets) {
    // Skipped before its starting price is drawn, so NOQ takes nothing from the generator here.
    if (a.id == "NOQ") continue;
    // Prices are kept in hundredths, starting between 20.00 and 219.99. For JPY the factor below
    // lifts this to between 2,000.00 and 21,999.00.
    std::int64_t c = 2000 + r.below(20000);
    if (a.quoteCurrency == "JPY") c *= 100;
    for (KernelDate d = first; d <= in.policy.asOf; d = d.next()) {
      if (!isWeekday(d)) continue;
      // The last quote for OLD is dated 31 January 2024. Its activities may be dated later, up to
      // the end of the ledger.
      if (a.id == "OLD" && d > KernelDate::fromCivil(2024, 1, 31)) break;
      // A walk of at most 0.50 up or down per weekday, held at 1.00 or more by the next line so
      // that a generated close never reaches zero.
      c += r.below(101) - 50;
      if (c < 100) c = 100;
      // This date must stay equal to that of the two ADJ splits recorded at the end of the
      // function. Otherwise the halved quotes and the doubled quantities would no longer meet on
      // one day.
      if (a.id == "ADJ" && d == KernelDate::fromCivil(2023, 11, 6)) c /= 2;
      KernelQuote q;
      q.assetId = a.id;
      q.day = midnightOf(d);
      q.close = Decimal::fromScaled(c, 2);
      // About one quote in fifty carries a blank currency instead of the asset's own.
      q.currency = r.chance(2) ? std::string(" ") : a.quoteCurrency;
      q.source = "YAHOO";
      in.quotes.push_back(q);
      if (r.chance(3)) {
        q.source = "manual";
        // A second quote for the same asset and day, 0.07 above the first, so that the choice
        // between the two sources shows in the values.
        q.close = Decimal::fromScaled(c + 7, 2);
        in.quotes.push_back(q);
      }
    }
  }
  // Two faulty quotes built from one variable: the first names an asset that is not in the ledger,
  // the second gives US1 a negative close on a day that also has its ordinary quote.
  KernelQuote bad;
  bad.assetId = "GHOST";
  bad.day = midnightOf(first);
  bad.close = Decimal(5);
  bad.currency = "USD";
  bad.source = "YAHOO";
  in.quotes.push_back(bad);
  bad.assetId = "US1";
  bad.close = Decimal(-1);
  in.quotes.push_back(bad);

  // FX against USD with gaps (no rates in some weeks); HKD rates only on
  // Mondays, no CHF at all.
  const std::pair<const char*, const char*> fx[] = {{"EUR", "0.92"}, {"GBP", "0.79"}, {"JPY", "140"},
                                                    {"CNY", "7.1"},  {"HKD", "7.8"}};
  for (const auto& [code, start] : fx) {
    Decimal rate = Decimal::parse(start);
    for (KernelDate d = first; d <= in.policy.asOf; d = d.next()) {
      // The rate moves by a factor between 0.9990 and 1.0010, rounded to 8 decimals. It is drawn
      // for each calendar day before the checks below, so the walk goes on through a gap and the
      // rate after it has moved.
      rate = Decimal::multiplyRounded(rate, Decimal::fromScaled(10000 + r.below(21) - 10, 4), 8);
      if (std::string_view(code) == "HKD" && ((d.epochDay() % 7) + 7 + 3) % 7 != 0) continue;
      // Leaves out one block of seven days in nine, the same block for each currency. HKD, with a
      // single rate a week, then goes 14 days without one.
      if ((d.epochDay() / 7) % 9 == 4) continue;
      KernelFxRate x;
      // Rates are units of the other currency per USD: a start of 140 for JPY means 140 JPY for
      // one dollar.
      x.from = "USD";
      x.to = code;
      x.day = midnightOf(d);
      x.rate = rate;
      x.source = r.chance(5) ? "manual" : "CURRENCY_API";
      in.fxRates.push_back(x);
    }
  }

  int serial = 0;
  // Appends an activity and returns a reference into the vector. The reference holds only until
  // the next append, which may move the elements, so callers that make a second activity first
  // copy what they still need from the first.
  auto make = [&](const char* account, const char* type, KernelDate d) -> KernelActivity& {
    KernelActivity a;
    a.id = "act-" + std::to_string(serial++);
    a.accountId = account;
    a.type = type;
    // About a quarter of the activities get a time of day to the second; the others sit at
    // midnight and so share their instant with others of that day.
    const std::int64_t timeOfDay = r.chance(25) ? std::int64_t{r.below(86400)} * KernelTime::kMicrosPerSecond : 0;
    a.activityDate = KernelTime::local(std::int64_t{d.epochDay()} * KernelTime::kMicrosPerDay + timeOfDay, 0);
    a.timestamp = a.activityDate;
    a.createdAt = a.activityDate;
    // The account's currency is the default; several branches below replace it. An id without an
    // account would leave the currency unset.
    for (const KernelAccount& acc : in.accounts) {
      if (acc.id == account) a.currency = acc.currency;
    }
    in.activities.push_back(a);
    return in.activities.back();
  };
  const char* traders[] = {"acc-usd", "acc-eur", "acc-gbp", "acc-jpy", "acc-cny", "acc-old"};
  // Funding comes first, with the ids act-0 to act-5, and is 500,000 in the account's own
  // currency. For acc-jpy that is only about 3,571 USD at the starting rate of 140.
  for (const char* id : traders) make(id, "deposit", first).amount = Decimal(500000);
  // Each account trades mostly its own few assets.
  const std::vector<std::vector<const char*>> own = {{"US1", "US2", "OPT", "ALT", "CSH", "ADJ"},
                                                     {"EU1", "OLD", "ADJ", "US1", "LN2"},
                                                     {"LN1", "LN2", "NOQ", "US2"},
                                                     {"JP1", "HK1", "CN1", "US1"},
                                                     {"CN1", "HK1"},
                                                     {"US1", "EU1"}};
  // The index last drawn by someTrader, which someAsset reads to choose a list from own. The rows
  // of own must therefore stand in the order of traders.
  std::size_t trader = 0;
  auto someTrader = [&]() {
    trader = static_cast<std::size_t>(r.below(6));
    return traders[trader];
  };
  auto assetById = [&](std::string_view id) -> const KernelAsset& {
    for (const KernelAsset& a : in.assets) {
      if (a.id == id) return a;
    }
    return in.assets.front();
  };
  // Four times in five the asset comes from the current trader's list, otherwise from the whole
  // table, where NOQ is replaced by US1. NOQ is thus reached only through the third list, that of
  // acc-gbp.
  auto someAsset = [&]() -> const KernelAsset& {
    if (r.chance(80)) {
      const auto& list = own[trader];
      return assetById(list[static_cast<std::size_t>(r.below(static_cast<int>(list.size())))]);
    }
    const KernelAsset& a = in.assets[static_cast<std::size_t>(r.below(14))];
    return a.id == "NOQ" ? in.assets.front() : a;
  };
  const int span = in.policy.asOf - first;
  // Counts activities made, not rounds: a round that ends in continue uses up draws but no id. A
  // round that makes two can start at 999 and end at 1001.
  while (serial < 1000) {
    // Dates run from the day after the funding to the as-of day. They are drawn independently, so
    // the activities are not in date order and the kernel has to sort out the sequence.
    const KernelDate d = first.plusDays(1 + r.below(span));
    const char* account = someTrader();
    // One draw picks the kind by cumulative limits: 30 in 100 are purchases, 22 sales, 6
    // dividends, and so on to the last 5, which are faults. Moving one limit changes the share of
    // both neighbours.
    const int pick = r.below(100);
    if (pick < 30) {
      const KernelAsset& asset = someAsset();
      KernelActivity& a = make(account, r.chance(10) ? "BUY" : "buy", d);
      a.assetId = asset.id;
      a.quantity = Decimal(1 + r.below(40));
      a.unitPrice = cents(r, 1000, 30000);
      a.fee = cents(r, 0, 900);
      // A purchase amount includes the fee: 10 units at 20.00 with a fee of 1.50 make 201.50.
      a.amount = *a.quantity * *a.unitPrice + *a.fee;
      a.currency = asset.quoteCurrency;
      // A rate between 0.80 and 1.39 that has no relation to the FX series above, so using the
      // activity's own rate gives a visibly different value from looking one up.
      if (r.chance(60)) a.fxRate = Decimal::fromScaled(80 + r.below(60), 2);
      if (r.chance(5)) a.subtype = "POSITION_CLOSE";
    } else if (pick < 52) {
      const KernelAsset& asset = someAsset();
      KernelActivity& a = make(account, "sell", d);
      a.assetId = asset.id;
      // The quantity is drawn without looking at what the account holds, so sales can exceed the
      // holding.
      a.quantity = Decimal(1 + r.below(25));
      a.unitPrice = cents(r, 1000, 30000);
      a.fee = cents(r, 0, 900);
      a.tax = cents(r, 0, 300);
      // Net of fee and tax. At the extremes, one unit at 10.00 with a fee of 9.00 and a tax of
      // 3.00, the amount is -2.00.
      a.amount = *a.quantity * *a.unitPrice - *a.fee - *a.tax;
      a.currency = asset.quoteCurrency;
      if (r.chance(8)) a.subtype = "POSITION_OPEN";
      if (r.chance(3)) a.amount = std::nullopt;
    } else if (pick < 58) {
      KernelActivity& a = make(account, "dividend", d);
      a.assetId = someAsset().id;
      a.amount = cents(r, 100, 20000);
      a.tax = cents(r, 0, 100);
      // The second chance is drawn only when the first fails, so returns of capital are 10 in 100
      // of the remaining 85, or 8.5 in 100. The reinvested quantity and price are not derived from
      // the dividend amount.
      if (r.chance(15)) {
        a.subtype = "DRIP";
        a.quantity = Decimal(1 + r.below(3));
        a.unitPrice = cents(r, 1000, 9000);
      } else if (r.chance(10)) {
        a.subtype = "RETURN_OF_CAPITAL";
      }
    } else if (pick < 65) {
      const bool deposit = r.chance(50);
      KernelActivity& a = make(account, deposit ? "deposit" : "withdrawal", d);
      a.amount = deposit ? cents(r, 10000, 3000000) : cents(r, 10000, 500000);
      if (r.chance(25)) a.fee = cents(r, 100, 900);
      // Trader 4 is acc-cny. CHF has no rate in the ledger, so these movements cannot be
      // converted.
      if (trader == 4 && r.chance(20)) a.currency = "CHF";
    } else if (pick < 69) {
      KernelActivity& a = make(account, r.chance(50) ? "fee" : "interest", d);
      a.amount = cents(r, 100, 9000);
    } else if (pick < 79) {
      // This also moves the trader index, so the security drawn below comes from the receiver's
      // list rather than the sender's. The sender often does not hold it.
      const char* other = someTrader();
      if (std::string_view(other) == account) continue;
      const bool security = r.chance(50);
      // The serial is read before either leg is made, so the group number is that of the outgoing
      // leg's id and cannot recur.
      const std::string group = "tr-" + std::to_string(serial);
      // The receiving leg comes zero to two days later, so a pair can straddle days; one sent on
      // the as-of day may arrive after it.
      const KernelDate inDay = d.plusDays(r.below(3));
      KernelActivity& out = make(account, "transfer_out", d);
      out.sourceGroupId = group;
      if (security) {
        out.assetId = someAsset().id;
        out.quantity = Decimal(1 + r.below(20));
        out.unitPrice = cents(r, 1000, 30000);
        if (r.chance(30)) out.fee = cents(r, 100, 500);
      } else {
        out.amount = cents(r, 10000, 500000);
      }
      // The next make may move the vector's elements and leave out dangling, hence a copy of the
      // whole leg.
      const KernelActivity outCopy = out;
      KernelActivity& into = make(other, "transfer_in", inDay);
      into.sourceGroupId = group;
      into.assetId = outCopy.assetId;
      into.quantity = outCopy.quantity;
      into.unitPrice = outCopy.unitPrice;
      into.amount = outCopy.amount;
      // Replaces the receiver's currency, which make has set, by the sender's, so both legs state
      // one currency.
      into.currency = outCopy.currency;
      // A group whose quantities disagree stays unpaired (unknown boundary).
      if (std::string_view(other) == "acc-jpy" && r.chance(20) && into.quantity) {
        into.quantity = *into.quantity + Decimal(1);
      }
    } else if (pick < 82) {
      // Unpaired transfers: external, or of unknown boundary in two
      // accounts only, so that the others keep a time-weighted return.
      const bool external = r.chance(60);
      KernelActivity& a = make(external ? account : (r.chance(50) ? "acc-jpy" : "acc-cny"),
                               r.chance(70) ? "transfer_in" : "transfer_out", d);
      a.amount = cents(r, 1000, 90000);
      if (external) a.isExternal = true;
    } else if (pick < 85) {
      const KernelAsset& from = someAsset();
      const KernelAsset& to = someAsset();
      if (from.id == to.id) continue;
      const std::string group = "cv-" + std::to_string(serial);
      KernelActivity& out = make(account, "adjustment", d);
      out.subtype = "CONVERSION_OUT";
      out.sourceGroupId = group;
      out.assetId = from.id;
      out.quantity = Decimal(1 + r.below(10));
      // Copied for the same reason as the outgoing transfer leg: the next make ends the life of
      // out.
      const KernelTime when = out.timestamp;
      KernelActivity& into = make(account, "adjustment", d);
      into.subtype = "CONVERSION_IN";
      into.sourceGroupId = group;
      into.assetId = to.id;
      into.quantity = Decimal(1 + r.below(20));
      // make drew a separate time of day for this leg. Taking over the first leg's time puts both
      // sides of the conversion at one instant.
      into.activityDate = into.timestamp = into.createdAt = when;
    } else if (pick < 87) {
      KernelActivity& a = make(account, "split", d);
      a.assetId = someAsset().id;
      // One split in five is a reverse split with ratio 0.5; the others double or triple the
      // quantity.
      a.splitRatio = r.chance(20) ? Decimal::fromScaled(5, 1) : Decimal(2 + r.below(2));
      if (r.chance(40)) {
        // The same split under another id, marked as generated. It is appended without make, so it
        // takes no serial number. The copy is complete before the append, after which the
        // reference a may no longer be used.
        KernelActivity copy = a;
        copy.id += "-dup";
        copy.sourceSystem = "GENERATED";
        in.activities.push_back(copy);
      }
    } else if (pick < 91) {
      KernelActivity& a = make(account, "credit", d);
      a.amount = cents(r, 100, 9000);
      const char* subtypes[] = {"BONUS", "rebate", "REFUND", "REIMBURSEMENT"};
      a.subtype = subtypes[r.below(4)];
      if (r.chance(30)) a.isExternal = r.chance(50);
    } else if (pick < 93) {
      KernelActivity& a = make(account, "adjustment", d);
      a.assetId = "OPT";
      a.subtype = "OPTION_EXPIRY";
      // Zero is among the possible quantities, and the account need not hold OPT.
      a.quantity = Decimal(r.below(3));
    } else if (pick < 95) {
      // Apart from the account table, acc-card appears only in this branch: it is not among the
      // traders, so it never trades or takes part in a transfer.
      KernelActivity& a = make("acc-card", r.chance(50) ? "interest" : "withdrawal", d);
      a.amount = cents(r, 1000, 50000);
      if (r.chance(30)) {
        KernelActivity& pay = make("acc-card", "deposit", d);
        pay.amount = cents(r, 1000, 80000);
      }
    } else {
      // The faults are drawn independently, so one activity can combine several. A "buy" from here
      // has an amount but neither quantity nor price.
      KernelActivity& a = make(account, r.chance(40) ? "buy" : "mystery", d);
      a.assetId = someAsset().id;
      a.amount = cents(r, 100, 9000);
      if (r.chance(30)) a.status = "PENDING";
      if (r.chance(30)) a.currency = " ";
      if (r.chance(20)) a.accountId = "ghost";
      // act-3 is the id of acc-jpy's opening deposit, so this makes a duplicate id.
      if (r.chance(20)) a.id = "act-3";
      if (r.chance(10)) a.subtype = "NOT_A_SUBTYPE";
    }
  }
  // Splits of ADJ on the day its quotes halve, recorded in two accounts.
  for (const char* account : {"acc-usd", "acc-eur"}) {
    KernelActivity& a = make(account, "split", KernelDate::fromCivil(2023, 11, 6));
    a.assetId = "ADJ";
    a.splitRatio = Decimal(2);
  }
  return in;
}

// ------------------------------------------------------------ files

std::filesystem::path goldenPath() {
  // Without the variable the path is relative, and the test has to start in a directory that
  // contains tests/data.
  const char* root = std::getenv("CINDRAL_TEST_DATA");
  return std::filesystem::path(root ? root : "tests/data") / "portfolio_kernel" / "golden_result.txt.gz";
}

// Empty only when the file cannot be opened. zlib also reads a file that is not compressed, so an
// unpacked text under the same name works too.
std::optional<std::string> readGz(const std::filesystem::path& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  std::string out;
  char buf[1 << 16];
  int n = 0;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  gzclose(f);
  return out;
}

bool writeGz(const std::filesystem::path& path, const std::string& text) {
  gzFile f = gzopen(path.c_str(), "wb9");
  if (!f) return false;
  // gzwrite returns the count of uncompressed bytes, which is compared with the full size to
  // notice a short write.
  const bool ok = gzwrite(f, text.data(), static_cast<unsigned>(text.size())) == static_cast<int>(text.size());
  // Closing writes out the remaining compressed data and can itself fail, so its result counts. It
  // stands first in the condition so that the file is closed even after a failed write.
  return gzclose(f) == Z_OK && ok;
}

// The returned views point into the text, which must outlive them. A final newline adds no empty
// line: "a\nb\n" gives two lines, while "a\n\nb" gives three with an empty one between.
std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    out.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// Equal, or a failure naming the first differing line.
::testing::AssertionResult sameText(const std::string& expected, const std::string& actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  const auto a = linesOf(expected);
  const auto b = linesOf(actual);
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  const auto path = std::filesystem::temp_directory_path() / "golden_result.actual.txt";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(actual.data(), 1, actual.size(), f);
    std::fclose(f);
  }
  auto clip = [](std::string_view s) { return std::string(s.substr(0, 600)); };
  return ::testing::AssertionFailure() << "first difference at line " << (i + 1) << " of " << a.size() << "/"
                                       << b.size() << "\nexpected: " << (i < a.size() ? clip(a[i]) : "<end>")
                                       << "\nactual:   " << (i < b.size() ? clip(b[i]) : "<end>")
                                       << "\nwhole actual text: " << path.string();
}

// ------------------------------------------------------------ tests

const KernelInputs& inputs() {
  // Built on first use and shared by the tests of this binary. It is constant, so a test that
  // needs another ledger changes its own copy.
  static const KernelInputs in = goldenLedger();
  return in;
}

TEST(GoldenResult, WholeRunMatchesTheExpectedText) {
  const SharedKernelResult full = PortfolioKernel::compute(inputs(), true, {}, {}, {}, {});
  const SharedKernelResult flat = PortfolioKernel::compute(inputs(), false, {}, {}, {}, {});
  const std::string actual = resultText(*full) + flatText(*flat) + measuresText(*full);

  // The ledger reaches the paths it is meant to.
  EXPECT_GT(full->disposals().size(), 90u);
  EXPECT_GT(full->issues().size(), 50u);
  EXPECT_FALSE(full->surfaces().adjustedSplits.empty());
  EXPECT_GT(full->ledger().transferPairs.size(), 50u);

  // Comes after the checks above, so a ledger that no longer reaches its paths is reported here
  // too. The skip keeps a writing run from counting as a passed comparison.
  if (const char* target = std::getenv("CINDRAL_GOLDEN_WRITE")) {
    ASSERT_TRUE(writeGz(target, actual)) << target;
    GTEST_SKIP() << "expected text written to " << target;
  }
  const std::optional<std::string> expected = readGz(goldenPath());
  ASSERT_TRUE(expected.has_value()) << goldenPath().string();
  EXPECT_TRUE(sameText(*expected, actual));
}

TEST(GoldenResult, CooperativeRunGivesTheSameText) {
  const SharedKernelResult sync = PortfolioKernel::compute(inputs(), true, {}, {}, {}, {});
  auto shared = std::make_shared<const KernelInputs>(inputs());
  // The task is given this scheduler's address, so the scheduler must outlive it; waiting for the
  // result within this scope sees to that.
  YieldingKernelScheduler scheduler;
  QCoro::Task<SharedKernelResult> task =
      PortfolioKernel::computeAsync(shared, true, {}, {}, {}, {}, &scheduler);
  const SharedKernelResult async = cindral::testing::waitTask(std::move(task));
  // Compares two runs of the same build and needs no expected file, so it still tells something
  // while that file is being renewed.
  EXPECT_TRUE(sameText(resultText(*sync), resultText(*async)));
}

// Without a credit card every account series takes part in "@scope", and
// the query measures the run's own portfolio series: it must equal
// aggregating the account series anew.
TEST(GoldenResult, PortfolioSeriesIsTheAggregateOfAllAccounts) {
  KernelInputs in = inputs();
  // Only the account is removed. Its activities stay in the ledger and now name an account that
  // does not exist.
  std::erase_if(in.accounts, [](const KernelAccount& a) { return a.kind == KernelAccountKind::creditCard; });
  const SharedKernelResult r = PortfolioKernel::compute(in, true, {}, {}, {}, {});
  ASSERT_TRUE(r->portfolioAggregatesAccounts());
  const AccountSeriesList candidates = scopeCandidates(*r, std::nullopt);
  ASSERT_EQ(candidates.size(), r->accountSeries().size());
  const ValuationSeries aggregate = aggregateSeries(*r, candidates);
  // Keeps the equality below from holding between two empty or very short series; the ledger spans
  // 364 days.
  ASSERT_GT(aggregate.valuations.size(), 300u);
  EXPECT_EQ(aggregate.valuations, r->portfolioSeries().valuations);

  // The inputs point into r and aggregate, so both must stay alive until the measure has been
  // taken.
  MeasureInputs m;
  m.accountSeries = candidates;
  m.disposals = &r->disposals();
  m.events = &r->ledger().events;
  m.facts = &r->facts();
  m.profile = MeasureProfile::full;
  m.series = &aggregate;
  m.surfaces = &r->surfaces();
  EXPECT_EQ(performance(*r, MeasureProfile::full, kPortfolioScope), measurePerformance(m));

  // A result read back from storage does not claim it.
  KernelResult::Parts parts;
  parts.portfolioSeries = r->portfolioSeries();
  EXPECT_FALSE(KernelResult(std::move(parts)).portfolioAggregatesAccounts());
}

}  // namespace
}  // namespace cindral::kernel
