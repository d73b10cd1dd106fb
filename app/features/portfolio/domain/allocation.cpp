/*
 * Breaks the portfolio's value down by class, sector, country, type, risk and custom group, with a
 * weight for each slice. buildAllocation gathers holdings, cash and alternatives into one map
 * keyed by grouping and label, and adds up a total beside it. Alternatives are valued apart, from
 * their latest quotes, and summed per asset in the base currency. The slices are cut from the map
 * last, because each weight divides by the finished total.
 */
#include "features/portfolio/domain/allocation.h"

#include "core/domain/text_rules.h"
#include "core/money/currency.h"
#include "features/portfolio/domain/kernel/number_rules.h"
#include "features/portfolio/domain/normalized_product.h"

namespace cindral::kernel {

namespace {

// An absent or blank field becomes "unknown", so unlabelled assets share one slice. Trimming makes
// " Tech " and "Tech" the same label.
std::string label(const std::optional<std::string>& field) {
  if (!field) return "unknown";
  const std::string_view t = trimmedText(*field);
  return t.empty() ? std::string("unknown") : std::string(t);
}

std::string label(const std::string& field) {
  const std::string_view t = trimmedText(field);
  return t.empty() ? std::string("unknown") : std::string(t);
}

}  // namespace

// The value is in the position's currency, not the base currency. None means that no quote exists
// up to that day or that a needed rate is missing, which differs from a value of 0.
std::optional<Decimal> alternativePositionValue(const KernelResult& result, const KernelAsset& asset,
                                                std::string_view positionCurrency, const Decimal& quantity,
                                                KernelDate day) {
  const ResolvedSurfaces& surfaces = result.surfaces();
  const QuoteRef q = surfaces.quotes.latestOnOrBefore(asset.id, day);
  if (!q) return std::nullopt;
  Decimal price = q.close();
  const std::string qc = normalizeCurrencyCode(q.currency());
  const std::string pc = normalizeCurrencyCode(positionCurrency);
  // The unit test reads the raw code, while the rate below is asked for the normalised one. With a
  // multiplier of 100, a quote of 250 becomes 2.5.
  if (isMinorUnit(q.currency())) price = divideDecimal(price, Decimal(minorUnitMultiplier(q.currency())), 18);
  if (qc != pc) {
    const std::optional<Decimal> rate = surfaces.fx.rate(qc, pc, day);
    if (!rate) return std::nullopt;
    price = normalizedProduct(price, *rate);
  }
  // A quantity of 4 at a price of 2.5, with a split factor of 1 and a multiplier of 10, gives 100.
  return quantity * price * surfaces.splitPriceFactor(asset.id, day) * asset.contractMultiplierOrOne();
}

OrderedIdMap<Decimal> allocationAlternatives(const KernelResult& result) {
  const CanonicalFacts& facts = result.facts();
  const KernelDate day = facts.policy.asOf;
  const std::string& base = facts.policy.baseCurrency;
  OrderedIdMap<Decimal> out;
  for (const auto& [accountId, state] : result.accountStates()) {
    for (std::size_t slot = 0; slot < state.positionCount(); ++slot) {
      const PositionState& p = state.positionAt(slot);
      const KernelAsset* asset = facts.assets.find(p.assetId);
      if (!asset || !asset->isAlternative) continue;
      // A closed position is valued too (at 0): its labels still show, with
      // weight 0.
      const std::optional<Decimal> value = alternativePositionValue(result, *asset, p.currency, p.quantity(), day);
      if (!value) continue;
      const std::string pc = normalizeCurrencyCode(p.currency);
      Decimal amount;
      if (pc == base) {
        amount = normalizeKernelDecimal(*value);
      } else {
        const std::optional<Decimal> rate = result.surfaces().fx.rate(pc, base, day);
        // Without a rate the position is left out, rather than added in a foreign currency.
        if (!rate) continue;
        amount = normalizedProduct(*value, *rate);
      }
      // One asset held in several accounts ends as a single amount: 300 and 200 give 500.
      if (Decimal* existing = out.find(p.assetId)) {
        *existing += amount;
      } else {
        out.put(p.assetId, amount);
      }
    }
  }
  return out;
}

AllocationReport buildAllocation(const KernelResult& result, const PortfolioSummary& summary) {
  const CanonicalFacts& facts = result.facts();
  OrderedIdMap<Decimal> sums;
  Decimal total;
  auto add = [&](std::string key, const Decimal& amount) {
    if (Decimal* existing = sums.find(key)) {
      *existing += amount;
    } else {
      sums.put(std::move(key), amount);
    }
  };
  // Adds the same value once under each of the six groupings. An alternative's own asset class is
  // replaced by "alternative", while its other labels are kept.
  auto addLabels = [&](const KernelAsset& asset, const Decimal& value, bool alternative) {
    add("class:" + (alternative ? std::string("alternative") : label(asset.assetClass)), value);
    add("sector:" + label(asset.sector), value);
    add("country:" + label(asset.country), value);
    add("type:" + label(asset.kind), value);
    add("risk:" + label(asset.riskCategory), value);
    add("custom:" + label(asset.customGroup), value);
  };

  // Holdings, largest first.
  for (const HoldingResult& h : summary.holdings) {
    const Decimal value = h.marketValue ? *h.marketValue : Decimal();
    // A holding without a market value counts as 0 and is skipped here, as is a negative one.
    if (!value.isPositive()) continue;
    total += value;
    const KernelAsset* asset = facts.assets.find(h.assetId);
    if (!asset || isCashPlaceholderSymbol(asset->symbol) || asset->isAlternative) continue;
    addLabels(*asset, value, false);
  }
  // Cash.
  if (summary.cash.isPositive()) {
    total += summary.cash;
    // Cash has no sector or country, so it joins the unlabelled assets there: cash of 100 and an
    // unlabelled holding of 50 make "sector:unknown" 150.
    for (const char* key : {"class:cash", "type:cash", "sector:unknown", "country:unknown", "risk:cash", "custom:cash"}) {
      add(key, summary.cash);
    }
  }
  // Alternatives.
  for (const auto& [assetId, amount] : allocationAlternatives(result)) {
    const KernelAsset* asset = facts.assets.find(assetId);
    if (!asset) continue;
    total += amount;
    addLabels(*asset, amount, true);
  }

  auto slices = [&](std::string_view word) {
    AllocationSlices out;
    for (const auto& [key, value] : sums) {
      // The length test comes first so that the colon's index is within the key. For "class", the
      // key "class:Equity" has its colon at index 5 and yields "Equity"; a colon inside the label
      // itself is kept.
      if (key.size() <= word.size() || key.compare(0, word.size(), word) != 0 || key[word.size()] != ':') continue;
      // 250 of a total of 1000 weighs 0.25. Without a positive total the weight is 0, which avoids
      // dividing by zero.
      const Decimal weight = total.isPositive() ? summary_rules::quotient(value, total) : Decimal();
      out.put(key.substr(word.size() + 1), AllocationSlice{value, weight});
    }
    return out;
  };
  AllocationReport r;
  r.byClass = slices("class");
  r.bySector = slices("sector");
  r.byCountry = slices("country");
  r.byType = slices("type");
  r.byRisk = slices("risk");
  r.byCustom = slices("custom");
  return r;
}

}  // namespace cindral::kernel
