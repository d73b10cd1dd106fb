#include "features/activities/domain/charges_summary.h"

#include <algorithm>
#include <unordered_map>

#include "core/domain/csv_formula_guard.h"
#include "features/activities/domain/activity_charge_line.h"

namespace cindral::activities {

namespace {

// A carriage return is quoted too: an imported label must not end a row.
// The text is pasted into spreadsheets, so a label that reads as a formula
// gets its apostrophe as in the exported files.
std::string csvField(const std::string& label) {
  const std::string text = guardedCsvField(label);
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

ChargesSummary ChargesSummary::fromMetadata(std::span<const std::optional<std::string>> metadataTexts) {
  ChargesSummary summary;
  std::unordered_map<std::string, std::size_t> slot;
  for (const auto& text : metadataTexts) {
    if (!text) continue;
    for (auto& line : ActivityChargeLine::listFromMetadata(text)) {
      if (line.isTax()) {
        summary.taxTotal += line.amount;
      } else {
        summary.feeTotal += line.amount;
      }
      auto [it, inserted] = slot.try_emplace(line.label, summary.byLabel.size());
      if (inserted) {
        summary.byLabel.emplace_back(line.label, line.amount);
      } else {
        summary.byLabel[it->second].second += line.amount;
      }
      ++summary.lineCount;
    }
  }
  // Stable: equal sums keep their first appearance.
  std::stable_sort(summary.byLabel.begin(), summary.byLabel.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  return summary;
}

std::string ChargesSummary::toCsv() const {
  std::string out = "category,label,amount\n";
  if (feeTotal.isPositive()) out += "fee,Total," + feeTotal.toString() + "\n";
  if (taxTotal.isPositive()) out += "tax,Total," + taxTotal.toString() + "\n";
  for (const auto& [label, sum] : byLabel) out += "all," + csvField(label) + "," + sum.toString() + "\n";
  return out;
}

}  // namespace cindral::activities
