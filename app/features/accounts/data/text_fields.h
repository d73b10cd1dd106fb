#pragma once
// Texts of master data: trimmed, and absent when nothing is left.

#include <optional>
#include <string>

#include "core/domain/text_rules.h"

namespace cindral::ledger {

inline std::optional<std::string> emptyToAbsent(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string trimmed(trimmedText(*text));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

inline std::string trimmed(const std::string& text) { return std::string(trimmedText(text)); }

}  // namespace cindral::ledger
