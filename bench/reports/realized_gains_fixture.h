/*
 * Builds synthetic accounts, assets and disposals in memory from a seed. The ids are plain
 * counters, so a random index is enough to link a disposal to its account and asset. The disposals
 * are moved into a shared, const kernel result, which the returned struct holds beside the two
 * lists.
 */
#pragma once
// 100,000 disposals over 500 assets and 20 accounts across ten years, the
// data of both realised-gains benchmarks.

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/database/tables/account_records.h"
#include "core/database/tables/asset_records.h"
#include "features/portfolio/domain/kernel/kernel_result.h"

namespace cindral::reports::bench {

struct RealizedGainsFixture {
  std::vector<db::AccountRecord> accounts;
  std::vector<db::AssetRecord> assets;
  std::shared_ptr<const kernel::KernelResult> result;
};

// `missingRates`: one disposal in 50 lacks its base proceeds. Asset names
// hold a comma, so the CSV quotes them.
inline RealizedGainsFixture makeRealizedGainsFixture(unsigned seed, bool missingRates) {
  RealizedGainsFixture out;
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
  // The same seed and flag give the same rows, because the draws below keep a fixed order.
  std::mt19937 rng(seed);
  kernel::KernelResult::Parts parts;
  parts.facts.policy.baseCurrency = "EUR";
  parts.disposals.reserve(100'000);
  const auto start = kernel::KernelDate::fromCivil(2015, 1, 1);
  for (int i = 0; i < 100'000; ++i) {
    kernel::LotDisposal d;
    d.id = "d" + std::to_string(i);
    // The moduli here and on the asset line must match the two loop counts above, or disposals
    // would point to ids that are not in the lists.
    d.accountId = "acc" + std::to_string(rng() % 20);
    d.assetId = "asset" + std::to_string(rng() % 500);
    // Offsets run from 0 to 3649, so the last possible day is 2024-12-28. Disposals come in id
    // order, not date order.
    d.date = start.plusDays(static_cast<std::int32_t>(rng() % 3650));
    // Adding 1 keeps the quantity above zero.
    d.quantity = Decimal::fromScaled(rng() % 100'000 + 1, 3);
    d.costBasis = Decimal::fromScaled(rng() % 10'000'000, 2);
    d.proceeds = Decimal::fromScaled(rng() % 10'000'000, 2);
    d.realized = d.proceeds - d.costBasis;
    // Base amounts copy the originals even for USD rows, as if the rate were one.
    d.costBasisBase = d.costBasis;
    d.proceedsBase = d.proceeds;
    d.realizedBase = d.realized;
    d.currency = i % 3 == 0 ? "USD" : "EUR";
    d.baseCurrency = "EUR";
    // Only the flag changes; the base amounts stay filled in. The extra draw also shifts all later
    // disposals, so one seed gives different data with and without missing rates.
    if (missingRates) d.proceedsBaseKnown = rng() % 50 != 0;
    parts.disposals.push_back(std::move(d));
  }
  out.result = std::make_shared<const kernel::KernelResult>(std::move(parts));
  return out;
}

}  // namespace cindral::reports::bench
