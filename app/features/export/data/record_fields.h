#pragma once
// What a bundle's record of a table holds: every column of the table under
// its field name, in column order, but for the fields listed here, which
// the files have never carried. The export writes records by these lists
// and the restore reads them back by the same ones.

#include <span>
#include <string_view>

namespace cindral::exporting::record_fields {

using LeftOut = std::span<const std::string_view>;

inline constexpr std::string_view kPortfolio[] = {"description", "color", "sortOrder", "deletedAt"};
inline constexpr std::string_view kAccount[] = {"deletedAt"};
inline constexpr std::string_view kActivity[] = {"settlementDate", "deletedAt"};
inline constexpr std::string_view kQuote[] = {"updatedAt", "deletedAt"};
inline constexpr std::string_view kHoldingsSnapshot[] = {"updatedAt", "deletedAt"};
inline constexpr std::string_view kSnapshotChild[] = {"updatedAt"};  // positions and balances

inline bool leftOut(LeftOut fields, std::string_view field) {
  for (std::string_view f : fields) {
    if (f == field) return true;
  }
  return false;
}

}  // namespace cindral::exporting::record_fields
