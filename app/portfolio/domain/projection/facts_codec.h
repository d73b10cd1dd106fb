#pragma once
// The stored JSON form of canonical facts (kept inside the stored
// projection under "facts"), and its reader. Reading is strict about
// structure and lenient about values: a damaged structure makes the whole
// document unreadable, a missing or unreadable optional value takes its
// default.

#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "features/portfolio/domain/kernel/kernel_models.h"

namespace cindral::projection {

class JsonWriter;

// Writes the facts object: "policy", "accounts", "assets", "activities",
// "quotes", "fxRates", "diagnostics", every key always present.
void writeCanonicalFacts(JsonWriter& writer, const kernel::CanonicalFacts& facts);

// The same object as a JSON value.
nlohmann::ordered_json encodeCanonicalFacts(const kernel::CanonicalFacts& facts);

// Nothing when the value cannot be read. Never throws.
std::optional<kernel::CanonicalFacts> decodeCanonicalFacts(const nlohmann::ordered_json& value);

// The same from the JSON text, without building a document of the whole:
// quotes and FX rates in the layout this code writes are read straight
// from the text, every other element through a small document of its own.
// Gives what decodeCanonicalFacts gives for the parsed text.
std::optional<kernel::CanonicalFacts> decodeCanonicalFactsText(std::string_view text);

}  // namespace cindral::projection
