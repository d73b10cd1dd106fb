#pragma once
// The ledger both realised-gains benchmarks run on: 100,000 disposals over
// 500 assets (names with commas, for the CSV) and 20 accounts across ten
// years, one in fifty without a base rate. Built once.

#include <memory>
#include <vector>

#include "core/database/tables/account_records.h"
#include "core/database/tables/asset_records.h"
#include "features/portfolio/domain/kernel/kernel_result.h"

namespace cindral::reports::bench {

struct RealizedGainsLedger {
  std::vector<db::AccountRecord> accounts;
  std::vector<db::AssetRecord> assets;
  std::shared_ptr<const kernel::KernelResult> result;
};

const RealizedGainsLedger& realizedGainsLedger();

}  // namespace cindral::reports::bench
