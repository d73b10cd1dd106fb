#pragma once
// The stored JSON form of canonical facts (kept inside the stored
// projection under "facts"), and its reader. Reading is strict about
// structure and lenient about values: a damaged structure makes the whole
// document unreadable, a missing or unreadable optional value takes its
// default.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The facts in parts, each a facts object of the form above with only its
// own lists filled (the form stored up to codec version 8): the head (policy, accounts, assets and diagnostics), the
// FX rates, each account's activities and each asset's quotes. A change of
// one account or asset then rewrites its part alone.
std::string factsHeadText(const kernel::CanonicalFacts& facts);
std::string fxRatesPartText(const kernel::CanonicalFacts& facts);
// By account (or asset) in order of first appearance; only those of `only`
// when given. Accounts without activities (assets without quotes) get none.
std::vector<std::pair<std::string, std::string>> activityPartTexts(
    const kernel::KernelPolicy& policy, const std::vector<kernel::CanonicalActivity>& activities,
    const std::set<std::string, std::less<>>* only = nullptr);
std::vector<std::pair<std::string, std::string>> quotePartTexts(
    const kernel::KernelPolicy& policy, const kernel::QuoteStore& quotes,
    const std::set<std::string, std::less<>>* only = nullptr);
// The same parts in their binary form (facts_part_codec.h), as stored from
// codec version 9; the head stays JSON.
std::string fxRatesPart(const kernel::CanonicalFacts& facts);
std::vector<std::pair<std::string, std::string>> activityParts(
    const std::vector<kernel::CanonicalActivity>& activities,
    const std::set<std::string, std::less<>>* only = nullptr);
std::vector<std::pair<std::string, std::string>> quoteParts(const kernel::QuoteStore& quotes,
                                                            const std::set<std::string, std::less<>>* only = nullptr);
// A stored part of either form: its activities; its rows appended to
// `out` (false when it does not read); its number of rows.
std::optional<std::vector<kernel::CanonicalActivity>> decodeActivityPart(std::string_view part);
bool decodeQuotePart(std::string_view part, kernel::QuoteStore::Builder& out);
std::optional<std::size_t> quotePartRows(std::string_view part);
std::optional<std::vector<kernel::FxObservation>> decodeFxRatesPart(std::string_view part);
// The quotes of quote parts (by asset id) in asset id order; nothing when a
// part does not read.
std::optional<kernel::QuoteStore> assembleQuoteParts(std::vector<std::pair<std::string_view, std::string_view>> parts);
// The head's quotes followed by those of its parts (the parts' store as it
// is when the head holds none).
void joinQuoteParts(kernel::QuoteStore& quotes, kernel::QuoteStore&& parts);
// The facts of a head and its parts of either form (quote parts by asset id): the
// activities in canonical order, numbered afresh, the quotes by asset id.
// A head alone (a whole facts text) reads as it is. Nothing when a part does
// not read.
std::optional<kernel::CanonicalFacts> assembleFacts(
    std::string_view head, const std::vector<std::string_view>& activityParts,
    std::vector<std::pair<std::string_view, std::string_view>> quoteParts, std::string_view fxRatesPart = {});

}  // namespace cindral::projection
