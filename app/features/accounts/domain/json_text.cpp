#include "features/accounts/domain/json_text.h"

namespace cindral::ledger {

std::optional<nlohmann::ordered_json> tryParseJson(std::string_view text) {
  nlohmann::ordered_json value = nlohmann::ordered_json::parse(text.begin(), text.end(), nullptr,
                                                               /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  // The lexer checks the UTF-8 of strings; the dump proves the value can be
  // written back whatever a future parser lets through.
  try {
    (void)value.dump();
  } catch (const nlohmann::ordered_json::exception&) {
    return std::nullopt;
  }
  return value;
}

std::string compactJson(const nlohmann::ordered_json& value) { return value.dump(); }

std::string jsonTextForm(const nlohmann::ordered_json* value) {
  if (value == nullptr || value->is_null()) return {};
  if (value->is_string()) return value->get<std::string>();
  return value->dump();
}

}  // namespace cindral::ledger
