/*
 * Turns stored target records into per-unit prices and amounts in the display currency, and
 * converts targets between value and percentage. Records are first filtered and grouped by subject
 * and kind, then resolved with a rate and the held quantities. The percentage helpers come in
 * pairs that undo each other up to rounding, and they return none where a divisor or result would
 * make no sense.
 */
#include "features/dashboard/domain/holding_targets.h"

#include <array>

#include "core/domain/text_rules.h"
#include "core/money/currency.h"
#include "features/dashboard/domain/widget_target_value_kind.h"

namespace cindral::dashboard {

namespace {

constexpr std::array<std::string_view, 3> kKinds{"build", "take_profit", "stop_loss"};
const Decimal kHundred(100);
const Decimal kOne(1);

// Callers check that the divisor is positive before they come here; percentFraction divides by a
// constant.
Decimal quotient12(const Decimal& num, const Decimal& den) { return Decimal::divideExactOrTruncate(num, den, 12); }
Decimal percentFraction(const Decimal& percent) { return quotient12(percent, kHundred); }
Decimal round6(const Decimal& v) { return v.rounded(6); }

}  // namespace

std::string_view storageKey(HoldingTargetKind kind) noexcept { return kKinds[static_cast<std::size_t>(kind)]; }

std::optional<HoldingTargetKind> tryParseHoldingTargetKind(std::string_view text) noexcept {
  const std::string_view t = trimmedText(text);
  for (std::size_t i = 0; i < kKinds.size(); ++i) {
    if (kKinds[i] == t) return static_cast<HoldingTargetKind>(i);
  }
  return std::nullopt;
}

// Groups the usable records by trimmed subject. When two records share subject and kind, the later
// one in the input wins.
HoldingTargets readHoldingTargets(const std::vector<db::WidgetTargetRecord>& records) {
  HoldingTargets out;
  for (const auto& r : records) {
    const std::string subject(trimmedText(r.subjectKey));
    if (subject.empty()) continue;
    const auto kind = tryParseHoldingTargetKind(r.targetKey);
    if (!kind) continue;
    // A value kind that is absent or not recognised counts as an amount. A price is accepted for
    // take-profit and stop-loss but not for build.
    const auto valueKind = r.valueKind ? tryParseWidgetTargetValueKind(*r.valueKind) : std::nullopt;
    const bool amountLike = !valueKind || *valueKind == WidgetTargetValueKind::amount;
    const bool price = valueKind == WidgetTargetValueKind::price && *kind != HoldingTargetKind::build;
    if (!amountLike && !price) continue;
    out[subject].insert_or_assign(*kind, r);
  }
  return out;
}

// Converts first, then divides by quantity where a price is needed. A take-profit amount of 1200
// at a rate of 0.9 with 10 units becomes 1080 and then 108 per unit; a build amount would stay at
// 1080. A subject appears in the result only once one of its targets resolves.
ResolvedHoldingTargets resolveHoldingTargetValues(const HoldingTargets& targets, QDate day,
                                                  std::string_view baseCurrency, std::string_view displayCurrency,
                                                  const RateLookup& rate,
                                                  const std::unordered_map<std::string, Decimal>& quantities) {
  const std::string display = normalizeCurrencyCode(displayCurrency);
  const std::string base = normalizeCurrencyCode(baseCurrency);
  ResolvedHoldingTargets out;
  for (const auto& [subject, byKind] : targets) {
    const auto q = quantities.find(subject);
    const Decimal* quantity = q == quantities.end() ? nullptr : &q->second;
    for (const auto& [kind, record] : byKind) {
      std::string currency = record.currency ? normalizeCurrencyCode(trimmedText(*record.currency)) : std::string();
      if (currency.empty()) currency = base;
      Decimal value = record.targetValue;
      if (currency != display) {
        // An empty rate function must be tested before the call, because calling it would throw.
        const std::optional<Decimal> r = rate ? rate(currency, display, day) : std::nullopt;
        if (!r) continue;
        value = value * *r;
      }
      const auto valueKind = record.valueKind ? tryParseWidgetTargetValueKind(*record.valueKind) : std::nullopt;
      const bool amount = !valueKind || *valueKind == WidgetTargetValueKind::amount;
      // Targets already given as a price skip the division, so they need no quantity.
      if (kind != HoldingTargetKind::build && amount) {
        if (!quantity || !quantity->isPositive()) continue;
        value = quotient12(value, *quantity);
      }
      out[subject].insert_or_assign(kind, std::move(value));
    }
  }
  return out;
}

std::optional<Decimal> costPerUnitFor(const Decimal& costBasis, const Decimal& quantity) {
  if (!quantity.isPositive()) return std::nullopt;
  return quotient12(costBasis, quantity);
}

// The percentage is the distance from cost in the direction of the target. With a cost of 50, a
// take-profit at 60 gives 20 and a stop-loss at 40 also gives 20; a stop-loss above cost comes out
// negative.
std::optional<Decimal> percentFromTargetPrice(const Decimal& costPerUnit, bool stopLoss, const Decimal& targetPrice) {
  if (!costPerUnit.isPositive()) return std::nullopt;
  const Decimal r = quotient12(targetPrice, costPerUnit);
  return round6((stopLoss ? kOne - r : r - kOne) * kHundred);
}

// Inverse of percentFromTargetPrice: a cost of 50 and a stop-loss of 20 give the factor 0.8 and
// the price 40. A stop-loss of 100 or more leaves no positive factor and gives none.
std::optional<Decimal> targetPriceFromPercent(const Decimal& costPerUnit, bool stopLoss, const Decimal& percent) {
  if (!costPerUnit.isPositive()) return std::nullopt;
  const Decimal f = percentFraction(percent);
  const Decimal factor = stopLoss ? kOne - f : kOne + f;
  if (!factor.isPositive()) return std::nullopt;
  return round6(costPerUnit * factor);
}

std::optional<Decimal> marketValuePercentFromTargetAmount(const Decimal& marketValue, const Decimal& targetAmount) {
  if (!marketValue.isPositive()) return std::nullopt;
  return round6(quotient12(targetAmount, marketValue) * kHundred);
}

// With a market value of 1000, 25 percent gives 250, and marketValuePercentFromTargetAmount turns
// 250 back into 25. A zero or negative percentage gives none.
std::optional<Decimal> targetAmountFromMarketValuePercent(const Decimal& marketValue, const Decimal& percent) {
  if (!marketValue.isPositive()) return std::nullopt;
  const Decimal amount = marketValue * percentFraction(percent);
  if (!amount.isPositive()) return std::nullopt;
  return round6(amount);
}

}  // namespace cindral::dashboard
