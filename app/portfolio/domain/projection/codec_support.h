#pragma once
// Readers shared by the stored-projection decoders: ISO 8601 date-times and
// the "text form" of JSON values.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "features/portfolio/domain/kernel/kernel_time.h"

namespace cindral::projection {

// ISO 8601 date ("2024-03-01") or date-time ("2024-03-01T10:00",
// "...:05.123456", a blank instead of "T" also accepted), optionally ending
// in "Z" or an offset ("+08:00", "+0800"): those read as UTC, plain text as
// the machine's local wall time.
std::optional<kernel::KernelTime> parseIsoTime(std::string_view text);
// The calendar date of such a text: the written date for local text, the
// UTC date for text with "Z" or an offset.
std::optional<kernel::KernelDate> parseIsoDate(std::string_view text);

// "2024-03-01" and "2024-03-01T00:00:00.000" written into a caller's
// buffer (writers of millions of dates skip the allocations).
struct DayText {
  char buffer[40];
  std::string_view dayKey(kernel::KernelDate date);
  std::string_view midnight(kernel::KernelDate date);
};

// A string as itself; any other value in its printed JSON form ("null" for
// null, digits for a number).
std::string textForm(const nlohmann::ordered_json& value);

}  // namespace cindral::projection
