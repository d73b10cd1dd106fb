#pragma once
// The kinds of a taxonomy (a category tree that classifies assets), in the
// order the kind selector lists them. Only the values live here; reading and
// writing the stored kind belongs to the taxonomy table's owner.

#include <array>
#include <cstdint>

namespace cindral {

enum class TaxonomyKind : std::uint8_t { assetClass, sector, region, securityType, risk, custom };

inline constexpr std::array<TaxonomyKind, 6> kTaxonomyKindValues = {
    TaxonomyKind::assetClass, TaxonomyKind::sector, TaxonomyKind::region,
    TaxonomyKind::securityType, TaxonomyKind::risk, TaxonomyKind::custom};

}  // namespace cindral
