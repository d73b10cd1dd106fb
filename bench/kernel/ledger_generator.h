#pragma once
// A deterministic, realistic ledger for kernel benchmarks: accounts in
// several currencies, assets quoted in them (one minor-unit currency among
// them), a daily history of quotes and FX rates and a mix of activities with
// paired transfers, conversions and splits. The same shape and seed always
// give the same inputs.

#include <cstdint>

#include "features/portfolio/domain/kernel/normalize.h"

namespace cindral::kernel::bench {

struct LedgerShape {
  int accounts = 20;
  int assets = 500;
  int activities = 200'000;
  int quoteDaysPerAsset = 5'000;  // weekdays back from the as-of day (about 20 years)
  KernelDate asOf = KernelDate::fromCivil(2024, 12, 31);
  std::uint64_t seed = 20240101;
};

// The shape of the kernel issue's benchmarks: 20 accounts, 500 assets,
// 200,000 activities and 2.5 million quotes over 20 years.
inline LedgerShape fullLedgerShape() { return LedgerShape{}; }

KernelInputs generateLedger(const LedgerShape& shape);

}  // namespace cindral::kernel::bench
