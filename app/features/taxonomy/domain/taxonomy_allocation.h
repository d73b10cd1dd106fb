#pragma once
// Taxonomy kinds as stored, the localised title of a taxonomy, and the split
// of the portfolio's current value into each taxonomy's categories.

#include <QString>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/money/decimal.h"
#include "features/portfolio/domain/allocation.h"
#include "features/portfolio/domain/portfolio_summary.h"
#include "l10n/labels/taxonomy_kind.h"

namespace cindral {
class AppLocalizations;
}

namespace cindral::taxonomy {

using kernel::AllocationSlice;
using kernel::AllocationSlices;
using kernel::HoldingResult;

// The text kept in taxonomy_records.kind.
std::string_view storageKey(TaxonomyKind kind) noexcept;
// Exact, case-sensitive match of a storage key; anything else is custom.
TaxonomyKind taxonomyKindFromStorage(const std::optional<std::string>& text) noexcept;

// A taxonomy's title: the kind's label for every known kind but custom, the
// stored name for custom and for unknown kind texts.
QString taxonomyDisplayName(const AppLocalizations& texts, const std::optional<std::string>& kind,
                            const QString& name);

inline constexpr std::string_view kUnclassifiedKey = "unclassified";

struct TaxonomyAllocation {
  std::string taxonomyId;
  AllocationSlices slices;  // category id (or "unclassified") -> value and weight, in first-seen order
  bool hasAssignments = false;
  friend bool operator==(const TaxonomyAllocation&, const TaxonomyAllocation&) = default;
};

// asset id -> taxonomy id -> category id.
using TaxonomyAssignmentMap = std::unordered_map<std::string, std::unordered_map<std::string, std::string>>;

// One allocation per taxonomy id in order, or nothing when the total
// (cash plus every holding's market value) is not positive.
std::vector<TaxonomyAllocation> buildTaxonomyAllocation(const TaxonomyAssignmentMap& assignments, const Decimal& cash,
                                                        const std::vector<HoldingResult>& holdings,
                                                        const std::vector<std::string>& taxonomyIds);

// value / total: exact when the quotient terminates, else cut toward zero at
// 8 places.
Decimal taxonomyWeight(const Decimal& value, const Decimal& total);

}  // namespace cindral::taxonomy
