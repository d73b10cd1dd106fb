/*
 * Moves charge lines between the "charges" array of a metadata text and typed values, and sums
 * them. Reading is lenient: listFromMetadata parses the text and passes each array element through
 * fromJson, which drops an element it can't use without failing the rest. Writing goes through
 * mergeMetadata, which parses the same text, swaps that one entry and prints the object again.
 */
#include "features/activities/domain/activity_charge_line.h"

#include "core/domain/text_rules.h"
#include "features/accounts/domain/json_text.h"

namespace cindral::activities {

namespace {

using nlohmann::ordered_json;

const ordered_json* member(const ordered_json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

bool ActivityChargeLine::isTax() const { return lowerAscii(category) == "tax"; }

std::optional<ActivityChargeLine> ActivityChargeLine::fromJson(const ordered_json& value) {
  if (!value.is_object()) return std::nullopt;
  const ordered_json* categoryValue = member(value, "category");
  // A missing or null category counts as a fee, and case is ignored, so "TAX" is stored as "tax".
  // A word such as "other" is refused by the next check.
  std::string category = (categoryValue == nullptr || categoryValue->is_null())
                             ? std::string("fee")
                             : lowerAscii(trimmedText(ledger::jsonTextForm(categoryValue)));
  if (category != "fee" && category != "tax") return std::nullopt;
  std::string label(trimmedText(ledger::jsonTextForm(member(value, "label"))));
  if (label.empty()) return std::nullopt;
  auto amount = Decimal::tryParse(ledger::jsonTextForm(member(value, "amount")));
  // Zero passes; only an unreadable or negative amount drops the line.
  if (!amount || amount->isNegative()) return std::nullopt;
  return ActivityChargeLine{std::move(category), std::move(label), *amount};
}

ordered_json ActivityChargeLine::toJson() const {
  ordered_json out = ordered_json::object();
  // A line built in code with some other category is written as "fee", which agrees with how
  // feeTotal counts it.
  out["category"] = isTax() ? "tax" : "fee";
  out["label"] = label;
  out["amount"] = amount.toString();
  return out;
}

bool ActivityChargeLine::mayHoldLines(std::string_view metadataJson) {
  return metadataJson.find("charges") != std::string_view::npos || metadataJson.find("\\u") != std::string_view::npos;
}

std::vector<ActivityChargeLine> ActivityChargeLine::listFromMetadata(const std::optional<std::string>& metadataJson) {
  std::vector<ActivityChargeLine> lines;
  if (!metadataJson || isBlankText(*metadataJson)) return lines;
  auto decoded = ledger::tryParseJson(*metadataJson);
  if (!decoded || !decoded->is_object()) return lines;
  const ordered_json* charges = member(*decoded, "charges");
  if (charges == nullptr || !charges->is_array()) return lines;
  for (const auto& element : *charges) {
    if (auto line = fromJson(element)) lines.push_back(std::move(*line));
  }
  return lines;
}

std::optional<std::string> ActivityChargeLine::mergeMetadata(
    const std::optional<std::string>& metadataJson, const std::optional<std::vector<ActivityChargeLine>>& lines) {
  if (!lines) return metadataJson;
  ordered_json object = ordered_json::object();
  if (metadataJson && !isBlankText(*metadataJson)) {
    auto decoded = ledger::tryParseJson(*metadataJson);
    // Text that doesn't parse to an object contributes nothing, so the result then holds the new
    // charges alone.
    if (decoded && decoded->is_object()) object = std::move(*decoded);
  }
  if (lines->empty()) {
    object.erase("charges");
  } else {
    ordered_json array = ordered_json::array();
    for (const auto& line : *lines) array.push_back(line.toJson());
    object["charges"] = std::move(array);
  }
  if (object.empty()) return std::nullopt;
  return ledger::compactJson(object);
}

// Together with taxTotal this counts each line exactly once: fee 2, tax 0.5 and fee 1 give 3 here
// and 0.5 there.
Decimal ActivityChargeLine::feeTotal(std::span<const ActivityChargeLine> lines) {
  Decimal sum;
  for (const auto& line : lines) {
    if (!line.isTax()) sum += line.amount;
  }
  return sum;
}

Decimal ActivityChargeLine::taxTotal(std::span<const ActivityChargeLine> lines) {
  Decimal sum;
  for (const auto& line : lines) {
    if (line.isTax()) sum += line.amount;
  }
  return sum;
}

}  // namespace cindral::activities
