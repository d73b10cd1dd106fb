#pragma once
// CSV fields that a spreadsheet would run as a formula. A text field that
// starts with "=", "+", "-", "@", a tab or a carriage return and is not a
// plain number is written with a leading apostrophe, which spreadsheets take
// as "this is text" and do not show. Numbers such as -5 or +1.5 stay as they
// are. A text that already starts with apostrophes in front of such a field
// gets one more, so that reading back (one apostrophe dropped) always gives
// the text that was written.

#include <string>
#include <string_view>

namespace cindral {

// True when the field is written with a leading apostrophe.
bool csvFieldNeedsFormulaGuard(std::string_view field) noexcept;

// The field as written: with the apostrophe when it needs one.
std::string guardedCsvField(std::string_view field);

// The field as read back: a field written by guardedCsvField loses its
// apostrophe; any other field is returned as it is.
std::string_view unguardedCsvField(std::string_view field) noexcept;

}  // namespace cindral
