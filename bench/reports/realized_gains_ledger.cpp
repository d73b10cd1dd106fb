/*
 * Builds the benchmark data on the first call and hands out the same object on each later one.
 * Seed, draw order and formulas match makeRealizedGainsFixture(7, true), so both yield the same
 * rows.
 */
#include "realized_gains_ledger.h"

#include <random>
#include <string>

namespace cindral::reports::bench {

const RealizedGainsLedger& realizedGainsLedger() {
  // A function-local static is initialised once, even with concurrent first callers, and the
  // reference stays valid until static objects are destroyed at exit.
  static const RealizedGainsLedger ledger = [] {
    RealizedGainsLedger out;
    for (int i = 0; i < 20; ++i) {
      db::AccountRecord a;
      a.id = "acc" + std::to_string(i);
      a.name = "Account " + std::to_string(i);
      out.accounts.push_back(std::move(a));
    }
    for (int i = 0; i < 500; ++i) {
      db::AssetRecord a;
      a.id = "asset" + std::to_string(i);
      a.symbol = "SYM" + std::to_string(i);
      a.name = "Asset, number " + std::to_string(i);
      out.assets.push_back(std::move(a));
    }
    // The fixed seed makes runs comparable; adding or reordering draws changes the data.
    std::mt19937 rng(7);
    kernel::KernelResult::Parts parts;
    parts.facts.policy.baseCurrency = "EUR";
    parts.disposals.reserve(100'000);
    const auto start = kernel::KernelDate::fromCivil(2015, 1, 1);
    for (int i = 0; i < 100'000; ++i) {
      kernel::LotDisposal d;
      d.id = "d" + std::to_string(i);
      d.accountId = "acc" + std::to_string(rng() % 20);
      d.assetId = "asset" + std::to_string(rng() % 500);
      d.date = start.plusDays(static_cast<std::int32_t>(rng() % 3650));
      d.quantity = Decimal::fromScaled(rng() % 100'000 + 1, 3);
      d.costBasis = Decimal::fromScaled(rng() % 10'000'000, 2);
      d.proceeds = Decimal::fromScaled(rng() % 10'000'000, 2);
      // Cost and proceeds are drawn independently, so gains and losses both occur.
      d.realized = d.proceeds - d.costBasis;
      d.costBasisBase = d.costBasis;
      d.proceedsBase = d.proceeds;
      d.realizedBase = d.realized;
      // Rows 0, 3, 6 and so on are in USD, 33,334 in all.
      d.currency = i % 3 == 0 ? "USD" : "EUR";
      d.baseCurrency = "EUR";
      // A remainder of 0 marks the base proceeds as unknown, about 2,000 rows.
      d.proceedsBaseKnown = rng() % 50 != 0;
      parts.disposals.push_back(std::move(d));
    }
    out.result = std::make_shared<const kernel::KernelResult>(std::move(parts));
    return out;
  }();
  return ledger;
}

}  // namespace cindral::reports::bench
