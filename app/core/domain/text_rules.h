#pragma once
// Small text rules shared by the domain readers and the kernel: trimming of
// white space at both ends (ASCII and the Unicode spaces users paste from
// other programs) and ASCII case changes for fixed keys.

#include <string>
#include <string_view>

namespace cindral {

// The text without white space at both ends (ASCII and Unicode White_Space,
// UTF-8 encoded). Returns a view into the argument.
std::string_view trimmedText(std::string_view text) noexcept;

// True when the text is empty or white space only.
inline bool isBlankText(std::string_view text) noexcept { return trimmedText(text).empty(); }

// ASCII letters changed in case; every other byte unchanged.
std::string upperAscii(std::string_view text);
std::string lowerAscii(std::string_view text);

// Ordinal equality ignoring ASCII case.
bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b) noexcept;

}  // namespace cindral
