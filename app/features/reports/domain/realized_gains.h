#pragma once
// The realised-gains report: every lot disposal of a kernel result with the
// names of its asset and account, grouped by symbol, account or month, with
// totals in the base currency, and the rows of its CSV file (the page's file
// and the export's realised-gains dataset both come from here).

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/database/tables/account_records.h"
#include "core/database/tables/asset_records.h"
#include "core/database/unix_time.h"
#include "core/money/decimal.h"
#include "features/portfolio/domain/kernel/account_state.h"
#include "features/portfolio/domain/kernel/kernel_time.h"

namespace cindral::kernel {
class KernelResult;
}

namespace cindral::reports {

enum class RealizedGrouping { asset, account, month };

// A row points into what its report keeps (the kernel result's disposal,
// the names), so a report of 100,000 disposals copies none of them.
struct RealizedGainRow {
  const kernel::LotDisposal* disposal = nullptr;
  std::string_view symbol;       // the asset id when the asset is unknown
  std::string_view name;         // the asset id when the asset is unknown
  std::string_view accountName;  // the account id when the account is unknown
};

struct RealizedGainGroup {
  std::string key;
  Decimal realizedBase;   // only disposals with both base amounts known
  Decimal costBasisBase;  // only disposals with a known base cost
  bool complete = true;   // every disposal has both base amounts
  friend bool operator==(const RealizedGainGroup&, const RealizedGainGroup&) = default;
};

struct RealizedGainsReport {
  std::vector<RealizedGainRow> rows;  // newest first
  std::vector<RealizedGainGroup> groups;
  Decimal totalRealizedBase;
  Decimal totalProceedsBase;
  Decimal totalCostBasisBase;
  std::string baseCurrency;
  bool missingFx = false;
  // Disposal currency to its realised sum, in first appearance among rows.
  std::vector<std::pair<std::string, Decimal>> realizedByCurrency;
  // What the rows point into: the names, and the kernel result when the
  // report was built from a shared one. Copies of the report share it.
  std::shared_ptr<const void> storage;
};

// Both bounds inclusive; a disposal's instant is local midnight of its day.
// The report keeps the result alive.
RealizedGainsReport buildRealizedGains(const std::vector<db::AccountRecord>& accounts,
                                       const std::vector<db::AssetRecord>& assets,
                                       const std::shared_ptr<const kernel::KernelResult>& result,
                                       const std::optional<kernel::KernelTime>& from = std::nullopt,
                                       const std::optional<kernel::KernelTime>& to = std::nullopt,
                                       const std::optional<std::string>& accountId = std::nullopt,
                                       RealizedGrouping grouping = RealizedGrouping::asset);
// The same over a result the caller keeps alive for as long as the report.
RealizedGainsReport buildRealizedGains(const std::vector<db::AccountRecord>& accounts,
                                       const std::vector<db::AssetRecord>& assets, const kernel::KernelResult& result,
                                       const std::optional<kernel::KernelTime>& from = std::nullopt,
                                       const std::optional<kernel::KernelTime>& to = std::nullopt,
                                       const std::optional<std::string>& accountId = std::nullopt,
                                       RealizedGrouping grouping = RealizedGrouping::asset);

using CsvTextRow = std::vector<std::string>;

// The header (13 columns) and one row per report row, in report order.
std::vector<CsvTextRow> realizedGainsCsvRows(const RealizedGainsReport& report);

// The export's realised-gains dataset: the report of every account between
// two inclusive database instants, as CSV rows.
std::vector<CsvTextRow> realizedGainsCsvRowsFor(const std::vector<db::AccountRecord>& accounts,
                                                const std::vector<db::AssetRecord>& assets,
                                                const kernel::KernelResult& result,
                                                std::optional<db::UnixTime> start, std::optional<db::UnixTime> end);

// Local midnight of 1 January and 23:59:59 of 31 December of a year.
std::pair<kernel::KernelTime, kernel::KernelTime> realizedYearBounds(int year);

}  // namespace cindral::reports
