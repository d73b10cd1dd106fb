#pragma once
// Fee and tax totals and per-label totals over the charge lines of many
// activities, and their small CSV form ("category,label,amount").

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/money/decimal.h"

namespace cindral::activities {

struct ChargesSummary {
  Decimal feeTotal;
  Decimal taxTotal;
  // Label and its sum (fee and tax lines together), largest sum first.
  std::vector<std::pair<std::string, Decimal>> byLabel;
  int lineCount = 0;

  // One metadata text (or nothing) per activity.
  static ChargesSummary fromMetadata(std::span<const std::optional<std::string>> metadataTexts);
  Decimal total() const { return feeTotal + taxTotal; }
  // Lines end in a line feed; a label that could split a row is quoted.
  std::string toCsv() const;
};

}  // namespace cindral::activities
