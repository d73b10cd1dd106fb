/*
 * Reads ISO 8601 text into kernel times and dates, and prints them back into a fixed buffer. Both
 * parsers rest on one field scanner: text with a zone is shifted to UTC by its offset, and text
 * without one is resolved in the system's time zone. The printing methods share the buffer of
 * their DayText, and the longer forms build on the date already written there. A returned view
 * therefore lasts only until the next call on the same object.
 */
#include "portfolio/domain/projection/codec_support.h"

#include <QTimeZone>

#include <algorithm>
#include <cstring>

#include <nlohmann/json.hpp>

namespace cindral::projection {

using kernel::KernelDate;
using kernel::KernelTime;

namespace {

// The fields as written, before any zone is applied; a date without a time keeps the zeros, so it
// reads as midnight.
struct IsoFields {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int micro = 0;
  bool zoned = false;  // "Z" or an offset
  int offsetSeconds = 0;
};

// Needs exactly n digits at `at`, with no sign or blank; `out` is left alone on failure.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

std::optional<IsoFields> parseFields(std::string_view s) {
  IsoFields f;
  std::size_t i = 0;
  bool negativeYear = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
    negativeYear = s[i] == '-';
    ++i;
  }
  std::size_t yearDigits = 0;
  while (i + yearDigits < s.size() && s[i + yearDigits] >= '0' && s[i + yearDigits] <= '9') ++yearDigits;
  // The year takes the whole run of digits, so a compact "20240301" (eight digits) is refused
  // here.
  if (yearDigits < 4 || yearDigits > 6 || !digits(s, i, yearDigits, f.year)) return std::nullopt;
  if (negativeYear) f.year = -f.year;
  i += yearDigits;
  if (i >= s.size() || s[i] != '-' || !digits(s, i + 1, 2, f.month)) return std::nullopt;
  i += 3;
  if (i >= s.size() || s[i] != '-' || !digits(s, i + 1, 2, f.day)) return std::nullopt;
  i += 3;
  if (i < s.size()) {
    if (s[i] != 'T' && s[i] != 't' && s[i] != ' ') return std::nullopt;
    ++i;
    if (!digits(s, i, 2, f.hour)) return std::nullopt;
    i += 2;
    if (i < s.size() && s[i] == ':') ++i;
    if (!digits(s, i, 2, f.minute)) return std::nullopt;
    i += 2;
    // A digit straight after the minutes starts the seconds of the compact form, as in "100005".
    if (i < s.size() && (s[i] == ':' || (s[i] >= '0' && s[i] <= '9'))) {
      if (s[i] == ':') ++i;
      if (!digits(s, i, 2, f.second)) return std::nullopt;
      i += 2;
      if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
        ++i;
        std::size_t n = 0;
        int micro = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
          // Digits past the sixth are cut off, not rounded, which also keeps the value within an
          // int.
          if (n < 6) micro = micro * 10 + (s[i] - '0');
          ++n;
          ++i;
        }
        if (n == 0) return std::nullopt;
        // Scales a short fraction up to micros: ".05" gives micro 5 and n 2, then four steps make
        // it 50000.
        for (std::size_t k = n; k < 6; ++k) micro *= 10;
        f.micro = micro;
      }
    }
    if (i < s.size()) {
      if (s[i] == 'Z' || s[i] == 'z') {
        f.zoned = true;
        ++i;
      } else if (s[i] == '+' || s[i] == '-') {
        const int sign = s[i] == '-' ? -1 : 1;
        ++i;
        int oh = 0;
        int om = 0;
        if (!digits(s, i, 2, oh)) return std::nullopt;
        i += 2;
        if (i < s.size() && s[i] == ':') ++i;
        if (i < s.size()) {
          if (!digits(s, i, 2, om)) return std::nullopt;
          i += 2;
        }
        f.zoned = true;
        // Positive is ahead of UTC: "-0530" gives -(5 * 3600 + 30 * 60) = -19800.
        f.offsetSeconds = sign * (oh * 3600 + om * 60);
      }
    }
    // Leftover characters refuse the whole text, including a suffix that is neither "Z" nor a
    // signed offset.
    if (i != s.size()) return std::nullopt;
  }
  if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31 || f.hour > 24 || f.minute > 59 || f.second > 59) {
    return std::nullopt;
  }
  return f;
}

// Local wall time to the instant, through a cached zone clock; times near
// an offset change take the kernel's own (slower) resolution, so that both
// agree on gaps and repeated hours.
KernelTime localWallTime(const IsoFields& f) {
  // One clock per thread, so no lock is needed; the system zone is read when a thread first gets
  // here and kept from then on.
  thread_local kernel::ZoneClock clock(QTimeZone::systemTimeZone());
  // The wall fields counted as if they were UTC; this becomes an instant only once the zone's
  // offset is subtracted.
  const std::int64_t wall =
      KernelTime::utcFields(f.year, f.month, f.day, f.hour, f.minute, f.second, f.micro).instantMicros();
  constexpr std::int64_t kHalfDay = 12 * 3600 * KernelTime::kMicrosPerSecond;
  const std::int32_t before = clock.offsetAt(wall - kHalfDay);
  const std::int32_t after = clock.offsetAt(wall + kHalfDay);
  if (before == after) {
    const std::int64_t instant = wall - std::int64_t{before} * KernelTime::kMicrosPerSecond;
    // The instant itself must confirm the offset: in a zone at +13:00 it lies 13 hours before
    // `wall`, outside the half day probed.
    if (clock.offsetAt(instant) == before) return KernelTime::local(instant, before);
  }
  return KernelTime::localWall(f.year, f.month, f.day, f.hour, f.minute, f.second, f.micro);
}

}  // namespace

std::optional<KernelTime> parseIsoTime(std::string_view text) {
  const auto f = parseFields(text);
  if (!f) return std::nullopt;
  if (!f->zoned) return localWallTime(*f);
  const KernelTime wall = KernelTime::utcFields(f->year, f->month, f->day, f->hour, f->minute, f->second, f->micro);
  // Local time is UTC plus offset, hence the subtraction: 10:00+08:00 becomes 02:00 UTC.
  return KernelTime::utc(wall.instantMicros() - std::int64_t{f->offsetSeconds} * KernelTime::kMicrosPerSecond);
}

std::optional<KernelDate> parseIsoDate(std::string_view text) {
  const auto f = parseFields(text);
  if (!f) return std::nullopt;
  if (!f->zoned) return KernelDate::fromCivil(f->year, f->month, f->day);
  // The shift can change the day: "2024-03-01T02:00+08:00" gives 2024-02-29. The result is there
  // to dereference, since the same text has just parsed.
  return parseIsoTime(text)->date();
}

std::string_view DayText::dayKey(KernelDate date) {
  const auto c = date.civil();
  // The fixed layout below has room for four year digits and no sign; other years take the
  // kernel's own text.
  if (c.year < 0 || c.year > 9999) {
    const std::string text = date.dayKey();
    const std::size_t n = std::min(text.size(), sizeof buffer);
    std::memcpy(buffer, text.data(), n);
    return std::string_view(buffer, n);
  }
  auto put = [this](int at, int value, int digits) {
    // Fills from the last digit back, so short values get leading zeros: 3 in two places is "03".
    for (int i = digits - 1; i >= 0; --i) {
      buffer[at + i] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
  };
  put(0, c.year, 4);
  buffer[4] = '-';
  put(5, c.month, 2);
  buffer[7] = '-';
  put(8, c.day, 2);
  return std::string_view(buffer, 10);
}

std::string_view DayText::midnight(KernelDate date) {
  const std::string_view key = dayKey(date);
  static constexpr std::string_view kTime = "T00:00:00.000";
  // Appends at the key's real length, as a year outside four digits makes the key something other
  // than ten characters.
  std::memcpy(buffer + key.size(), kTime.data(), kTime.size());
  return std::string_view(buffer, key.size() + kTime.size());
}

std::string_view DayText::time(const KernelTime& time) {
  const auto c = time.date().civil();
  const std::int64_t t = time.microsOfDay();
  if (c.year < 0 || c.year > 9999 || t < 0 || t >= KernelTime::kMicrosPerDay) {
    const std::string text = time.isoText();
    const std::size_t n = std::min(text.size(), sizeof buffer);
    std::memcpy(buffer, text.data(), n);
    return std::string_view(buffer, n);
  }
  // The returned view can be dropped: the year check above guarantees ten characters, so the time
  // starts at index 10.
  dayKey(time.date());  // the date part, in place
  auto put = [this](int at, std::int64_t value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
      buffer[at + i] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
  };
  buffer[10] = 'T';
  const std::int64_t secs = t / KernelTime::kMicrosPerSecond;
  put(11, secs / 3600, 2);
  buffer[13] = ':';
  put(14, (secs / 60) % 60, 2);
  buffer[16] = ':';
  put(17, secs % 60, 2);
  buffer[19] = '.';
  put(20, (t / 1000) % 1000, 3);
  std::size_t n = 23;
  // Three more digits appear only when the micros are not whole millis: 123456 prints ".123456",
  // 120000 prints ".120".
  if (const std::int64_t micro = t % 1000; micro != 0) {
    put(23, micro, 3);
    n = 26;
  }
  // Local times get no suffix, so parseIsoTime reads them back as local wall time.
  if (time.isUtc()) buffer[n++] = 'Z';
  return std::string_view(buffer, n);
}

std::string textForm(const nlohmann::ordered_json& value) {
  // Returned without the quotes and escapes dump() would add, so the string "5" and the number 5
  // give the same text.
  if (value.is_string()) return value.get_ref<const std::string&>();
  return value.dump();
}

}  // namespace cindral::projection
