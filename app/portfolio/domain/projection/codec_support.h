#pragma once
// Readers shared by the stored-projection decoders: ISO 8601 date-times and
// the "text form" of JSON values.

#include <cstdint>
#include <cstring>
#include <limits>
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
  // KernelTime::isoText without its allocation and formatting.
  std::string_view time(const kernel::KernelTime& time);
};

// A string as itself; any other value in its printed JSON form ("null" for
// null, digits for a number).
std::string textForm(const nlohmann::ordered_json& value);

// Reads JSON text laid out exactly as this code writes it: a literal, a
// string without escapes, null, a boolean, an integer. Each reader gives
// false (or nothing) when the text is anything else, and the caller then
// reads the value the general way.
struct JsonCursor {
  const char* p;
  const char* end;

  bool literal(std::string_view s) {
    if (static_cast<std::size_t>(end - p) < s.size() || std::memcmp(p, s.data(), s.size()) != 0) return false;
    p += s.size();
    return true;
  }
  // null, or a string without escapes; false when neither.
  bool optionalString(std::optional<std::string_view>& out) {
    if (literal("null")) {
      out.reset();
      return true;
    }
    out = plainString();
    return out.has_value();
  }
  bool boolean(bool& out) {
    if (literal("true")) {
      out = true;
      return true;
    }
    if (literal("false")) {
      out = false;
      return true;
    }
    return false;
  }
  bool integer(std::int64_t& out) {
    const char* start = p;
    bool negative = false;
    if (p < end && *p == '-') {
      negative = true;
      ++p;
    }
    std::int64_t v = 0;
    const char* digits = p;
    while (p < end && *p >= '0' && *p <= '9') {
      if (v > (std::numeric_limits<std::int64_t>::max() - 9) / 10) return false;
      v = v * 10 + (*p - '0');
      ++p;
    }
    if (p == digits || (p < end && (*p == '.' || *p == 'e' || *p == 'E'))) {
      p = start;
      return false;
    }
    out = negative ? -v : v;
    return true;
  }
  std::optional<std::string_view> plainString() {
    if (p >= end || *p != '"') return std::nullopt;
    const char* start = p + 1;
    const char* q = start;
    while (q < end && *q != '"') {
      if (*q == '\\' || static_cast<unsigned char>(*q) < 0x20) return std::nullopt;
      ++q;
    }
    if (q >= end) return std::nullopt;
    p = q + 1;
    return std::string_view(start, static_cast<std::size_t>(q - start));
  }
};

}  // namespace cindral::projection
