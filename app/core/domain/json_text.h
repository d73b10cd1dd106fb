#pragma once
// JSON text written straight into a string, byte for byte as
// nlohmann::ordered_json::dump() writes the same values: writers of tens of
// thousands of small row documents (an import's rows, their sync payloads)
// would spend more on a json tree per row than on the rest of the row.

#include <string>
#include <string_view>
#include <vector>

namespace cindral {

// `text` as a quoted JSON string. Text that is not valid UTF-8 goes through
// nlohmann, which refuses it as it always has.
void appendJsonString(std::string& out, std::string_view text);
// Well-formed UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool isValidUtf8(std::string_view text);
// ["a","b",...]
void appendJsonStringArray(std::string& out, const std::vector<std::string>& values);

}  // namespace cindral
