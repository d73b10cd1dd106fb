#pragma once
// One itemised fee or tax of an activity, kept in the activity's metadata
// JSON under "charges" as {"category","label","amount"} objects (amount as
// canonical decimal text). Reading and writing keep every other metadata
// entry, and its position, as other writers left it.

#include <nlohmann/json.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/money/decimal.h"

namespace cindral::activities {

struct ActivityChargeLine {
  std::string category;  // "fee" or "tax"
  std::string label;
  Decimal amount;

  // A usable line object, or nothing.
  static std::optional<ActivityChargeLine> fromJson(const nlohmann::ordered_json& value);
  nlohmann::ordered_json toJson() const;

  // The lines of a metadata text; empty for anything without a usable list.
  static std::vector<ActivityChargeLine> listFromMetadata(const std::optional<std::string>& metadataJson);
  // False when the text holds no charge lines for certain: the word is not
  // in it, not even spelt with escapes. Lets a reader of many rows keep only
  // the texts that may matter.
  static bool mayHoldLines(std::string_view metadataJson);
  // No list: the text unchanged. Empty list: "charges" removed. Otherwise
  // "charges" replaced (a new entry goes last). Nothing when no entry is left.
  static std::optional<std::string> mergeMetadata(const std::optional<std::string>& metadataJson,
                                                  const std::optional<std::vector<ActivityChargeLine>>& lines);

  // Lines whose category is not "tax" (any case) count as fees.
  static Decimal feeTotal(std::span<const ActivityChargeLine> lines);
  static Decimal taxTotal(std::span<const ActivityChargeLine> lines);

  bool isTax() const;

  // Category, label and amount by value (1.50 equals 1.5).
  friend bool operator==(const ActivityChargeLine&, const ActivityChargeLine&) = default;
};

}  // namespace cindral::activities
