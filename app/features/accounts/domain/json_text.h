#pragma once
// Lenient reading of JSON texts that come from sync peers, imports and older
// versions: nothing is thrown for text that is not JSON, and a text whose
// strings cannot be written back (ill-formed UTF-8) counts as not JSON, so a
// later write never fails on it.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace cindral::ledger {

// The decoded value, or nothing when the text is not valid JSON.
std::optional<nlohmann::ordered_json> tryParseJson(std::string_view text);

// The value as compact text, non-ASCII characters as they are.
std::string compactJson(const nlohmann::ordered_json& value);

// The text form of a decoded value: a string as it stands, a number or a
// boolean as written, null (or no value) as the empty text, containers as
// compact JSON.
std::string jsonTextForm(const nlohmann::ordered_json* value);

}  // namespace cindral::ledger
