#pragma once
// The account meta JSON (column meta_json of account_records): the account's
// accounting settings under "accounting" and its profit and loss from before
// the recorded history under "historicalPnl". Decimals are canonical text.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "core/domain/domain_enums.h"
#include "core/money/decimal.h"

namespace cindral::accounts {

// Profit and loss realised before the recorded history; both absent when
// nothing was given.
struct AccountHistoricalPnl {
  std::optional<Decimal> profit;
  std::optional<Decimal> loss;

  // Never fails: anything unreadable gives the empty value.
  static AccountHistoricalPnl fromMetaJson(const std::optional<std::string>& metaJson) noexcept;
  // "profit" and "loss", each only when present and not zero.
  nlohmann::ordered_json toJson() const;
  // Profit minus loss, an absent field counting as zero.
  Decimal net() const;
  bool isEmpty() const noexcept { return !profit && !loss; }

  friend bool operator==(const AccountHistoricalPnl&, const AccountHistoricalPnl&) = default;
};

// The stored meta text with "accounting"."costBasisMethod" set to the method
// and "historicalPnl" replaced (or removed when both amounts are absent or
// zero). Every other key keeps its value and position; a stored text that is
// not JSON, or not an object, is dropped. Compact JSON.
std::string mergeAccountingMeta(const std::optional<std::string>& storedMeta, CostBasisMethod method,
                                const std::optional<Decimal>& historicalLoss,
                                const std::optional<Decimal>& historicalProfit);

}  // namespace cindral::accounts
