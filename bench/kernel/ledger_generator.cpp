/*
 * Builds a synthetic set of kernel inputs from a LedgerShape: accounts, assets, quotes, FX rates
 * and then activities that refer to the earlier rows. One generator seeded from the shape drives
 * the prices, rates and activities in program order, so adding, removing or moving a draw changes
 * what is generated after it. Only the per-account holdings come from a second generator.
 * Activities are picked by weighted chance until the requested number of rows is reached, with
 * some rows malformed on purpose.
 */
#include "ledger_generator.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace cindral::kernel::bench {
namespace {

// The sequence depends on the seed alone. The distributions of the standard library may give
// different values from one implementation to another; this integer arithmetic does not.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {  // splitmix64
    // The unsigned sum wraps around by design. The increment is odd, so the state passes through
    // all 2^64 values before it repeats.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. n must be positive: zero would divide by zero, so a ledger needs at least
  // one account and one asset.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  // chance(30) holds for the draws 0 to 29 out of 0 to 99. It uses up one draw whatever the
  // outcome.
  bool chance(int percent) { return below(100) < percent; }

 private:
  std::uint64_t state_;
};

// Ids shaped like the UUIDs the database stores.
std::string uuidLike(std::uint64_t a, std::uint64_t b) {
  // The text has 36 characters plus the terminator. Bits 12 to 15 of a are not printed, so serials
  // 0 and 4096 give the same first three groups; b has to differ between such ids.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x-%04x-4%03x-a%03x-%012llx", static_cast<unsigned>(a >> 32),
                static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFF),
                static_cast<unsigned>(b >> 52), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
  return buf;
}

// Both bounds are included: money(r, 0, 999) gives 0.00 to 9.99.
Decimal money(Random& r, int minCents, int maxCents) {
  return Decimal::fromScaled(minCents + r.below(maxCents - minCents + 1), 2);
}

bool isWeekday(KernelDate d) {
  // The + 7 keeps the result non-negative for days before 1970, where % gives a negative
  // remainder. Day -1 gives (-1 + 7 + 3) % 7 = 2, a Wednesday.
  const int dow = ((d.epochDay() % 7) + 7 + 3) % 7;  // 1970-01-01 was a Thursday: 0 = Monday
  return dow < 5;
}

KernelTime midnightOf(KernelDate d) {
  return KernelTime::local(std::int64_t{d.epochDay()} * KernelTime::kMicrosPerDay, 0);
}

struct Currency {
  const char* code;
  const char* usdRate;  // units per USD, the starting point of a slow random walk
};

// USD has to stay first: the FX loop starts at index 1 and quotes the other entries against it.
constexpr std::array<Currency, 6> kAccountCurrencies = {
    {{"USD", "1"}, {"CNY", "7.1"}, {"EUR", "0.92"}, {"GBP", "0.79"}, {"HKD", "7.8"}, {"JPY", "150"}}};
// Quote currencies of assets; "GBp" is the London minor unit.
constexpr std::array<const char*, 7> kQuoteCurrencies = {"USD", "CNY", "HKD", "GBp", "EUR", "JPY", "USD"};

}  // namespace

KernelInputs generateLedger(const LedgerShape& shape) {
  Random r(shape.seed);
  KernelInputs in;
  in.policy.baseCurrency = "USD";
  in.policy.asOf = shape.asOf;
  in.policy.timezone = "Asia/Shanghai";

  // Turns weekdays into calendar days, with two spare for a start on a weekend: 5,000 quote days
  // reach back 7,002 days. The FX rates and activities thus begin no later than the oldest quote.
  const KernelDate first = shape.asOf.plusDays(-(shape.quoteDaysPerAsset * 7 / 5 + 2));

  for (int i = 0; i < shape.accounts; ++i) {
    KernelAccount a;
    a.id = uuidLike(0xACC0000000000000ull + static_cast<std::uint64_t>(i), shape.seed + static_cast<std::uint64_t>(i));
    a.name = "Account " + std::to_string(i + 1);
    a.currency = kAccountCurrencies[static_cast<std::size_t>(i) % kAccountCurrencies.size()].code;
    // Accounts 9, 19, 29 and so on are cash accounts. The activity mix below does not look at the
    // kind, so they get trades too.
    a.kind = i % 10 == 9 ? KernelAccountKind::cash : KernelAccountKind::securities;
    // Cycles through the enum values 0 to 3, so reordering CostBasisMethod would give the accounts
    // other methods.
    a.costBasisMethod = static_cast<CostBasisMethod>(i % 4);
    in.accounts.push_back(a);
  }
  for (int i = 0; i < shape.assets; ++i) {
    KernelAsset a;
    a.id = uuidLike(0xA55E700000000000ull + static_cast<std::uint64_t>(i), shape.seed * 31 + static_cast<std::uint64_t>(i));
    a.symbol = "SYM" + std::to_string(i);
    a.name = "Asset " + std::to_string(i);
    a.quoteCurrency = kQuoteCurrencies[static_cast<std::size_t>(i) % kQuoteCurrencies.size()];
    a.kind = i % 25 == 0 ? "etf" : "equity";
    if (i % 100 == 99) a.contractMultiplier = Decimal(100);
    in.assets.push_back(a);
  }

  // Quotes: every weekday, a random walk in cents per asset; a few days
  // carry a second, manual quote that must win.
  in.quotes.reserve(static_cast<std::size_t>(shape.assets) * static_cast<std::size_t>(shape.quoteDaysPerAsset) + 1024);
  // One text per asset id, currency and source, as the readers of stored
  // quotes share them along a run.
  const SharedString yahoo("YAHOO");
  const SharedString manualSource("manual");
  for (const KernelAsset& a : in.assets) {
    const SharedString assetId(a.id);
    const SharedString currency(a.quoteCurrency);
    std::int64_t cents = 1000 + r.below(40000);
    int emitted = 0;
    // Walks back from asOf and stops on the count of weekdays, so the quotes of an asset are
    // stored newest first.
    for (KernelDate d = shape.asOf; emitted < shape.quoteDaysPerAsset; d = d.plusDays(-1)) {
      if (!isWeekday(d)) continue;
      ++emitted;
      cents += r.below(201) - 100;
      // The floor of 1.00 keeps the walk from reaching zero or negative prices.
      if (cents < 100) cents = 100;
      KernelQuote q;
      q.assetId = assetId;
      q.day = midnightOf(d);
      q.close = Decimal::fromScaled(cents, 2);
      q.currency = currency;
      q.source = yahoo;
      in.quotes.push_back(std::move(q));
      if (emitted % 997 == 0) {
        // back() is the quote just added, so the copy shares its asset, day and currency. The
        // close one cent higher shows which of the two was used.
        KernelQuote manual = in.quotes.back();
        manual.source = manualSource;
        manual.close = Decimal::fromScaled(cents + 1, 2);
        in.quotes.push_back(std::move(manual));
      }
    }
  }

  // FX: one rate per day for each non-USD account currency against USD.
  for (std::size_t c = 1; c < kAccountCurrencies.size(); ++c) {
    Decimal rate = Decimal::parse(kAccountCurrencies[c].usdRate);
    // Runs forward over every calendar day, weekends included, unlike the quotes.
    for (KernelDate d = first; d <= shape.asOf; d = d.next()) {
      const int drift = r.below(21) - 10;  // +-0.1 %
      // A drift of 10 multiplies by 1.0010, taking 7.1 to 7.1071. Rounding to 8 places stops the
      // rate from gaining four decimals each day.
      rate = Decimal::multiplyRounded(rate, Decimal::fromScaled(10000 + drift, 4), 8);
      KernelFxRate x;
      x.from = "USD";
      x.to = kAccountCurrencies[c].code;
      x.day = midnightOf(d);
      x.rate = rate;
      x.source = "CURRENCY_API";
      in.fxRates.push_back(std::move(x));
    }
  }

  // Activities: deposits first in every account, then a mix over the years.
  const int span = shape.asOf - first;
  in.activities.reserve(static_cast<std::size_t>(shape.activities));
  std::uint64_t serial = 0;
  // Fills the fields common to all rows; the callers then overwrite some, such as the currency of
  // a trade. The serial advances with each row, which keeps the ids distinct.
  auto make = [&](const KernelAccount& account, const char* type, KernelDate d) {
    KernelActivity a;
    a.id = uuidLike(0xAC71000000000000ull + serial, shape.seed ^ (serial * 0x9E37ull));
    ++serial;
    a.accountId = account.id;
    a.type = type;
    // Most rows are date-only; some carry a time of day.
    const std::int64_t timeOfDay = r.chance(30) ? std::int64_t{r.below(86400)} * KernelTime::kMicrosPerSecond : 0;
    a.activityDate = KernelTime::local(std::int64_t{d.epochDay()} * KernelTime::kMicrosPerDay + timeOfDay, 0);
    a.timestamp = a.activityDate;
    a.createdAt = a.activityDate;
    a.currency = account.currency;
    a.sourceSystem = r.chance(20) ? std::optional<std::string>("CSV") : std::nullopt;
    return a;
  };
  auto someAccount = [&]() -> const KernelAccount& {
    return in.accounts[static_cast<std::size_t>(r.below(static_cast<int>(in.accounts.size())))];
  };
  auto anyAsset = [&]() -> const KernelAsset& {
    return in.assets[static_cast<std::size_t>(r.below(static_cast<int>(in.assets.size())))];
  };
  // Per-account holdings: 20 to 60 assets each, about half of them from a
  // popular core of 60 that many accounts share. Drawn from a generator of
  // their own, so the dense shape's sequence stays as it was.
  std::vector<std::vector<std::size_t>> own(in.accounts.size());
  if (shape.holdings == Holdings::perAccount) {
    Random pick(shape.seed ^ 0x5EEDull);
    const int core = std::min(60, static_cast<int>(in.assets.size()));
    for (auto& list : own) {
      // Holds 20 to 60 assets, capped at the number that exist; without the cap the loop below
      // could never find enough distinct ones.
      const int n = std::min(static_cast<int>(in.assets.size()), 20 + pick.below(41));
      std::vector<char> taken(in.assets.size(), 0);
      while (static_cast<int>(list.size()) < n) {
        const int i = pick.chance(50) ? pick.below(core) : pick.below(static_cast<int>(in.assets.size()));
        if (taken[static_cast<std::size_t>(i)]) continue;
        taken[static_cast<std::size_t>(i)] = 1;
        list.push_back(static_cast<std::size_t>(i));
      }
    }
  }
  // An asset the account trades.
  auto someAsset = [&](const KernelAccount& account) -> const KernelAsset& {
    if (shape.holdings == Holdings::dense) return anyAsset();
    // The index comes from the address, so account must be a reference into in.accounts, never a
    // copy.
    const auto& list = own[static_cast<std::size_t>(&account - in.accounts.data())];
    return in.assets[list[static_cast<std::size_t>(r.below(static_cast<int>(list.size())))]];
  };
  for (const KernelAccount& account : in.accounts) {
    KernelActivity a = make(account, "deposit", first);
    a.amount = Decimal(1'000'000);
    in.activities.push_back(std::move(a));
  }
  // Counts rows, not passes: a pass may add none or two, so the total can end one above the
  // request. The opening deposits count too.
  while (static_cast<int>(in.activities.size()) < shape.activities) {
    // Gives the day after first up to asOf, so the opening deposits come before all of these rows.
    const KernelDate d = first.plusDays(1 + r.below(span));
    // One draw picks the kind, and each threshold is cumulative: below 40 is a buy, 40 to 59 a
    // sell, 60 to 71 a dividend.
    const int pick = r.below(100);
    const KernelAccount& account = someAccount();
    if (pick < 40) {  // buy
      const KernelAsset& asset = someAsset(account);
      KernelActivity a = make(account, "buy", d);
      a.assetId = asset.id;
      a.quantity = Decimal(1 + r.below(200));
      a.unitPrice = money(r, 1000, 40000);
      a.fee = money(r, 0, 999);
      // A buy's amount includes the fee, while a sell's has fee and tax taken off: 10 at 20.00
      // with a fee of 1.00 gives 201.00 here.
      a.amount = *a.quantity * *a.unitPrice + *a.fee;
      a.currency = asset.quoteCurrency;
      // The rate is 7, 8 or 9 and unrelated to the generated FX series.
      if (a.currency != account.currency) a.fxRate = Decimal::fromScaled(7 + r.below(3), 0);
      in.activities.push_back(std::move(a));
    } else if (pick < 60) {  // sell
      const KernelAsset& asset = someAsset(account);
      KernelActivity a = make(account, "SELL", d);  // stored keys may come in any case
      a.assetId = asset.id;
      a.quantity = Decimal(1 + r.below(50));
      a.unitPrice = money(r, 1000, 40000);
      a.fee = money(r, 0, 999);
      a.tax = money(r, 0, 500);
      a.amount = *a.quantity * *a.unitPrice - *a.fee - *a.tax;
      a.currency = asset.quoteCurrency;
      in.activities.push_back(std::move(a));
    } else if (pick < 72) {  // dividend, some reinvested
      KernelActivity a = make(account, "dividend", d);
      a.assetId = someAsset(account).id;
      a.amount = money(r, 100, 50000);
      a.tax = money(r, 0, 100);
      if (r.chance(10)) a.subtype = "DRIP";
      in.activities.push_back(std::move(a));
    } else if (pick < 78) {
      KernelActivity a = make(account, r.chance(50) ? "deposit" : "withdrawal", d);
      a.amount = money(r, 10000, 5000000);
      a.fee = r.chance(20) ? money(r, 100, 500) : Decimal();
      in.activities.push_back(std::move(a));
    } else if (pick < 84) {
      KernelActivity a = make(account, r.chance(50) ? "fee" : "interest", d);
      a.amount = money(r, 100, 10000);
      in.activities.push_back(std::move(a));
    } else if (pick < 92) {  // paired transfer: cash or securities
      const KernelAccount& other = someAccount();
      if (other.id == account.id) continue;
      const bool security = r.chance(50);
      // Read before make advances the serial, so each pair gets a group name of its own.
      const std::string group = "tr-" + std::to_string(serial);
      KernelActivity out = make(account, "transfer_out", d);
      // The receiving leg is dated 0 to 2 days later, which can fall after asOf.
      KernelActivity into = make(other, "transfer_in", d.plusDays(r.below(3)));
      out.sourceGroupId = into.sourceGroupId = group;
      if (security) {
        const KernelAsset& asset = someAsset(account);
        out.assetId = into.assetId = asset.id;
        out.quantity = into.quantity = Decimal(1 + r.below(100));
        out.unitPrice = into.unitPrice = money(r, 1000, 40000);
      } else {
        out.amount = money(r, 10000, 1000000);
        into.amount = out.amount;
        // Both cash legs carry the sender's currency, replacing the receiving account's own that
        // make set.
        into.currency = out.currency;
      }
      in.activities.push_back(std::move(out));
      in.activities.push_back(std::move(into));
    } else if (pick < 94) {  // conversion of one security into another
      const KernelAsset& from = someAsset(account);
      const KernelAsset& to = someAsset(account);
      if (from.id == to.id) continue;
      const std::string group = "cv-" + std::to_string(serial);
      KernelActivity out = make(account, "adjustment", d);
      KernelActivity into = make(account, "adjustment", d);
      out.subtype = "CONVERSION_OUT";
      into.subtype = "CONVERSION_IN";
      out.sourceGroupId = into.sourceGroupId = group;
      out.assetId = from.id;
      into.assetId = to.id;
      out.quantity = Decimal(10);
      into.quantity = Decimal(5 + r.below(20));
      in.activities.push_back(std::move(out));
      in.activities.push_back(std::move(into));
    } else if (pick < 95) {  // split, sometimes recorded twice
      KernelActivity a = make(account, "split", d);
      a.assetId = someAsset(account).id;
      a.splitRatio = Decimal(2 + r.below(3));
      a.sourceSystem = r.chance(50) ? std::optional<std::string>("GENERATED") : std::nullopt;
      // Copied before the move below empties the original. The duplicate then differs only in its
      // id.
      KernelActivity copy = a;
      in.activities.push_back(std::move(a));
      if (r.chance(30)) {
        copy.id += "-dup";
        in.activities.push_back(std::move(copy));
      }
    } else if (pick < 98) {  // credits with subtypes
      KernelActivity a = make(account, "credit", d);
      a.amount = money(r, 100, 10000);
      a.subtype = r.chance(50) ? "BONUS" : "rebate";
      in.activities.push_back(std::move(a));
    } else {  // rows the normalizer must drop or repair
      // A "buy" from here has neither quantity nor unit price, and its asset may be one the
      // account does not otherwise trade.
      KernelActivity a = make(account, r.chance(50) ? "buy" : "mystery", d);
      a.assetId = anyAsset().id;
      a.amount = money(r, 100, 10000);
      if (r.chance(30)) a.status = "PENDING";
      if (r.chance(30)) a.currency = " ";
      in.activities.push_back(std::move(a));
    }
  }
  // Activities stay in the order they were drawn, not in date order.
  return in;
}

}  // namespace cindral::kernel::bench
