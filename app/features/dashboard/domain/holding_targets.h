#pragma once
// Targets of one holding in the holdings detail and profit-and-loss widgets
// (a build amount, a take-profit and a stop-loss price), read from the
// widget targets of the widget's logical id, and the arithmetic that shows
// and enters a target as a value or as a percentage.

#include <QDate>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/database/tables/widget_target_records.h"
#include "core/money/decimal.h"

namespace cindral::dashboard {

enum class HoldingTargetKind { build, takeProfit, stopLoss };

// "build", "take_profit", "stop_loss".
std::string_view storageKey(HoldingTargetKind kind) noexcept;
std::optional<HoldingTargetKind> tryParseHoldingTargetKind(std::string_view text) noexcept;

// Subject key (asset id) to the record of each kind.
using HoldingTargets = std::map<std::string, std::map<HoldingTargetKind, db::WidgetTargetRecord>>;
// Subject key to the value of each kind in the display currency: an amount
// for build, a price per unit for take-profit and stop-loss.
using ResolvedHoldingTargets = std::map<std::string, std::map<HoldingTargetKind, Decimal>>;
// Units of `to` per unit of `from` on a day, or none.
using RateLookup = std::function<std::optional<Decimal>(std::string_view from, std::string_view to, QDate day)>;

// Skips blank subjects, unknown keys and value kinds that do not fit the
// kind (a build target given as a price, ratios, counts, numbers).
HoldingTargets readHoldingTargets(const std::vector<db::WidgetTargetRecord>& records);

// A record without currency is in the base currency; one that cannot be
// converted (no rate lookup or no rate), or an amount for a price target of
// a holding without positive quantity, is left out.
ResolvedHoldingTargets resolveHoldingTargetValues(const HoldingTargets& targets, QDate day,
                                                  std::string_view baseCurrency, std::string_view displayCurrency,
                                                  const RateLookup& rate,
                                                  const std::unordered_map<std::string, Decimal>& quantities);

// None instead of a division by zero or a non-positive price or amount.
std::optional<Decimal> costPerUnitFor(const Decimal& costBasis, const Decimal& quantity);
std::optional<Decimal> percentFromTargetPrice(const Decimal& costPerUnit, bool stopLoss, const Decimal& targetPrice);
std::optional<Decimal> targetPriceFromPercent(const Decimal& costPerUnit, bool stopLoss, const Decimal& percent);
std::optional<Decimal> marketValuePercentFromTargetAmount(const Decimal& marketValue, const Decimal& targetAmount);
std::optional<Decimal> targetAmountFromMarketValuePercent(const Decimal& marketValue, const Decimal& percent);

}  // namespace cindral::dashboard
