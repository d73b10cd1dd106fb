// Incremental equals full on a generated ledger of several accounts and
// currencies with trades, income, cash and security transfers, conversions
// and splits: after account, asset, quote and FX edits and a new day, every
// incremental path leaves the same stored lots, disposals, issues and daily
// valuations as a run from scratch.

#include <gtest/gtest.h>

#include "driver_fixture.h"
#include "ledger_rows.h"

namespace cindral::tools {
namespace {

using namespace testing;
using namespace cindral::kernel;

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

 private:
  std::uint64_t state_;
};

KernelTime localDay(KernelDate d, int hour = 0) { return KernelTime::localWall(d, std::int64_t{hour} * 3600'000'000); }

KernelInputs generated() {
  Random r(42);
  KernelInputs in;
  in.policy.baseCurrency = "USD";
  in.policy.timezone = "Asia/Shanghai";
  const KernelDate first = KernelDate::fromCivil(2023, 1, 2);
  const KernelDate last = KernelDate::fromCivil(2024, 3, 31);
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
      const int dow = ((d.epochDay() % 7) + 7 + 3) % 7;
      if (dow >= 5) continue;
      cents += r.below(201) - 100;
      if (cents < 500) cents = 500;
      in.quotes.push_back(KernelQuote{a.id, localDay(d), Decimal::fromScaled(cents, 2), a.quoteCurrency, "YAHOO", {}});
    }
  }
  for (const char* to : {"EUR", "CNY"}) {
    Decimal rate = Decimal::parse(std::string(to) == "EUR" ? "0.92" : "7.1");
    for (KernelDate d = first; d <= last; d = d.plusDays(3)) {
      rate = Decimal::multiplyRounded(rate, Decimal::fromScaled(10000 + r.below(41) - 20, 4), 8);
      in.fxRates.push_back(KernelFxRate{"USD", to, localDay(d), rate, "CURRENCY_API"});
    }
  }
  int serial = 0;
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
  while (in.activities.size() < 320) {
    const KernelDate d = first.plusDays(1 + r.below(span - 1));
    const KernelAccount& account = in.accounts[static_cast<std::size_t>(r.below(4))];
    const KernelAsset& asset = in.assets[static_cast<std::size_t>(r.below(6))];
    const int pick = r.below(100);
    if (pick < 40) {
      KernelActivity a = make(account, "buy", d);
      a.assetId = asset.id;
      a.quantity = Decimal(1 + r.below(40));
      a.unitPrice = Decimal::fromScaled(3000 + r.below(9000), 2);
      a.fee = Decimal::fromScaled(r.below(500), 2);
      a.amount = *a.quantity * *a.unitPrice + *a.fee;
      a.currency = asset.quoteCurrency;
      in.activities.push_back(std::move(a));
    } else if (pick < 62) {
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
      if (other.id == account.id) continue;
      const std::string group = "tr" + std::to_string(serial);
      KernelActivity out = make(account, "transfer_out", d);
      KernelActivity into = make(other, "transfer_in", d);
      out.sourceGroupId = into.sourceGroupId = group;
      if (r.below(2)) {
        out.assetId = into.assetId = asset.id;
        out.quantity = into.quantity = Decimal(1 + r.below(10));
      } else {
        out.amount = into.amount = Decimal::fromScaled(10000 + r.below(200000), 2);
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

TEST_F(IncrementalVsFull, GeneratedLedgerThroughEveryKindOfEdit) {
  const KernelInputs ledger = generated();
  both([&](LedgerDatabase& s) { s.run([&](db::DatabaseSession& session) { writeLedgerRows(session, ledger); }); });
  EXPECT_EQ(check(day(2024, 3, 31)), "full");
  EXPECT_GT(inc->count("lot_disposal_records"), 20);
  EXPECT_GT(inc->count("daily_account_valuation_records"), 1500);
  EXPECT_EQ(check(day(2024, 3, 31)), "cache-hit");

  struct Edit {
    const char* what;
    const char* sql;
  };
  const Edit edits[] = {
      {"an activity's amount", "UPDATE activity_records SET amount = '999', quantity = '3' WHERE id = 'act120'"},
      {"an activity removed", "UPDATE activity_records SET deleted_at = 2000, updated_at = 2000 WHERE id = 'act200'"},
      {"a late deposit in an account that holds the split asset without the split",
       "INSERT INTO activity_records (id, account_id, type, status, activity_date, amount, currency, created_at, "
       "updated_at) SELECT 'late', 'acc2', 'deposit', 'POSTED', strftime('%s', '2024-03-20'), '50', 'USD', "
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
    EXPECT_NE(path, "full");
  }
  EXPECT_EQ(check(day(2024, 4, 3)), "incremental");  // a new day
}

}  // namespace
}  // namespace cindral::tools
