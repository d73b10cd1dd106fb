/*
 * Maps taxonomy kinds to and from their stored text and splits the portfolio's value by category.
 * The split first totals cash and holdings, then for each requested taxonomy sums the holdings by
 * assigned category and turns each sum into a weight of that shared total.
 */
#include "features/taxonomy/domain/taxonomy_allocation.h"

#include <unordered_set>

#include "l10n/labels/enum_labels.h"

namespace cindral::taxonomy {

std::string_view storageKey(TaxonomyKind kind) noexcept {
  switch (kind) {
    case TaxonomyKind::assetClass: return "asset_class";
    case TaxonomyKind::sector: return "sector";
    case TaxonomyKind::region: return "region";
    case TaxonomyKind::securityType: return "security_type";
    case TaxonomyKind::risk: return "risk";
    case TaxonomyKind::custom: return "custom";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn when a new kind lacks a case.
  return "custom";
}

TaxonomyKind taxonomyKindFromStorage(const std::optional<std::string>& text) noexcept {
  if (!text) return TaxonomyKind::custom;
  // Searching through storageKey keeps both directions in step, but a new kind is read back only
  // if it is also in kTaxonomyKindValues.
  for (TaxonomyKind kind : kTaxonomyKindValues) {
    if (storageKey(kind) == *text) return kind;
  }
  return TaxonomyKind::custom;
}

QString taxonomyDisplayName(const AppLocalizations& texts, const std::optional<std::string>& kind,
                            const QString& name) {
  const TaxonomyKind parsed = taxonomyKindFromStorage(kind);
  if (parsed == TaxonomyKind::custom) return name;
  return l10n::taxonomyKindLabel(texts, parsed);
}

// The total must not be zero. 1 of 8 gives exactly 0.125, while 1 of 3 gives 0.33333333, so three
// such weights add up to 0.99999999.
Decimal taxonomyWeight(const Decimal& value, const Decimal& total) {
  if (auto exact = Decimal::exactQuotient(value, total)) return *exact;
  return Decimal::divide(value, total, 8, DecimalRounding::TowardZero);
}

std::vector<TaxonomyAllocation> buildTaxonomyAllocation(const TaxonomyAssignmentMap& assignments, const Decimal& cash,
                                                        const std::vector<HoldingResult>& holdings,
                                                        const std::vector<std::string>& taxonomyIds) {
  const Decimal zero;
  Decimal total = cash;
  for (const auto& h : holdings) total = total + h.marketValue.value_or(zero);
  if (total <= zero) return {};

  // Gathered from all assets in the map, held or not, so hasAssignments can be true while every
  // slice is unclassified.
  std::unordered_set<std::string> assigned;
  for (const auto& [asset, byTaxonomy] : assignments) {
    for (const auto& [taxonomyId, category] : byTaxonomy) assigned.insert(taxonomyId);
  }

  std::vector<TaxonomyAllocation> out;
  out.reserve(taxonomyIds.size());
  for (const auto& t : taxonomyIds) {
    kernel::OrderedIdMap<Decimal> values;
    auto add = [&values](const std::string& key, const Decimal& v) {
      if (Decimal* sum = values.find(key)) *sum = *sum + v;
      else values.put(key, v);
    };
    for (const auto& h : holdings) {
      const Decimal value = h.marketValue.value_or(zero);
      // Such a holding gets no slice, yet a negative one has already lowered the total: 150 and
      // -50 without cash leave one slice weighing 1.5.
      if (value <= zero) continue;
      std::string key(kUnclassifiedKey);
      if (auto a = assignments.find(h.assetId); a != assignments.end()) {
        if (auto c = a->second.find(t); c != a->second.end()) key = c->second;
      }
      add(key, value);
    }
    // Cash has no category, so it joins the unclassified holdings or, if there are none, becomes
    // the last slice.
    if (cash > zero) add(std::string(kUnclassifiedKey), cash);
    TaxonomyAllocation allocation;
    allocation.taxonomyId = t;
    for (std::size_t i = 0; i < values.size(); ++i) {
      const auto& [key, value] = values.at(i);
      allocation.slices.put(key, AllocationSlice{value, taxonomyWeight(value, total)});
    }
    allocation.hasAssignments = assigned.contains(t);
    out.push_back(std::move(allocation));
  }
  return out;
}

}  // namespace cindral::taxonomy
