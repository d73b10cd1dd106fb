#pragma once
// A deterministic, realistic ledger for kernel benchmarks: accounts in
// several currencies, assets quoted in them (one minor-unit currency among
// them), a daily history of quotes and FX rates and a mix of activities with
// paired transfers, conversions and splits. The same shape and seed always
// give the same inputs.

#include <cstdint>
#include <optional>
#include <string_view>

#include "features/portfolio/domain/kernel/normalize.h"

namespace cindral::kernel::bench {

// Which assets the accounts trade.
enum class Holdings : std::uint8_t {
  // Each account its own subset of 20 to 60 assets, partly shared with the
  // others (a popular core plus picks of its own), as real users hold them.
  perAccount,
  // Every account any of the assets: nearly every account ends up holding
  // nearly every asset, the worst case for the daily valuation.
  dense,
};

struct LedgerShape {
  Holdings holdings = Holdings::perAccount;
  int accounts = 20;
  int assets = 500;
  int activities = 200'000;
  int quoteDaysPerAsset = 5'000;  // weekdays back from the as-of day (about 20 years)
  KernelDate asOf = KernelDate::fromCivil(2024, 12, 31);
  std::uint64_t seed = 20240101;
};

// The shape of the kernel benchmarks: 20 accounts, 500 assets, 200,000
// activities and 2.5 million quotes over 20 years, each account trading its
// own assets.
inline LedgerShape fullLedgerShape() { return LedgerShape{}; }
// The same totals with every account trading every asset.
inline LedgerShape denseLedgerShape() {
  LedgerShape s;
  s.holdings = Holdings::dense;
  return s;
}
// The benchmarks' argument: 0 for the per-account shape, 1 for the dense one.
inline LedgerShape ledgerShapeFor(long argument) { return argument == 1 ? denseLedgerShape() : fullLedgerShape(); }
inline const char* holdingsName(Holdings h) { return h == Holdings::dense ? "dense" : "perAccount"; }

// The scales benchmarks compare across, by name: "2k" (5 accounts, 50
// assets, 2,000 activities, 8 years of quotes), "20k" (10, 200, 20,000, 15
// years) and "200k" (the full shape); nothing for another name.
inline std::optional<LedgerShape> scaledLedgerShape(std::string_view name) {
  LedgerShape s = fullLedgerShape();
  if (name == "20k") {
    s.accounts = 10;
    s.assets = 200;
    s.activities = 20'000;
    s.quoteDaysPerAsset = 15 * 261;
  } else if (name == "2k") {
    s.accounts = 5;
    s.assets = 50;
    s.activities = 2'000;
    s.quoteDaysPerAsset = 8 * 261;
  } else if (name != "200k") {
    return std::nullopt;
  }
  return s;
}

KernelInputs generateLedger(const LedgerShape& shape);

}  // namespace cindral::kernel::bench
