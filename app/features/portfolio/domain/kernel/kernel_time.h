#pragma once
// Calendar days and instants of the kernel, and the time-zone lookups.

#include <QTimeZone>

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QDate;
class QDateTime;

namespace cindral::kernel {

// A calendar date without time of day or zone, held as its epoch day (days
// since 1970-01-01 in the proleptic Gregorian calendar; negative before).
class KernelDate {
 public:
  struct Civil {
    int year;
    int month;  // 1..12
    int day;    // 1..31
  };

  constexpr KernelDate() noexcept = default;  // 1970-01-01
  static constexpr KernelDate fromEpochDay(std::int32_t day) noexcept { return KernelDate(day); }
  // Fields are not checked (2024-02-30 is 2024-03-01); see fromCivilChecked.
  static constexpr KernelDate fromCivil(int year, int month, int day) noexcept;
  static std::optional<KernelDate> fromCivilChecked(int year, int month, int day) noexcept;
  static KernelDate fromQDate(const QDate& date);

  constexpr std::int32_t epochDay() const noexcept { return day_; }
  constexpr Civil civil() const noexcept;
  constexpr int year() const noexcept { return civil().year; }
  constexpr int month() const noexcept { return civil().month; }
  constexpr int dayOfMonth() const noexcept { return civil().day; }

  constexpr KernelDate plusDays(std::int32_t n) const noexcept { return KernelDate(day_ + n); }
  constexpr KernelDate next() const noexcept { return KernelDate(day_ + 1); }
  // Whole calendar days from b to a.
  friend constexpr std::int32_t operator-(KernelDate a, KernelDate b) noexcept { return a.day_ - b.day_; }
  friend constexpr auto operator<=>(KernelDate, KernelDate) = default;

  // "YYYY-MM-DD" (year padded to four digits).
  std::string dayKey() const;
  QDate toQDate() const;

 private:
  constexpr explicit KernelDate(std::int32_t day) noexcept : day_(day) {}
  std::int32_t day_ = 0;
};

// An instant with microsecond precision that remembers whether it is held
// in UTC or as the machine's local wall time. Local times carry the offset
// from UTC that applied at the instant, so their own calendar fields (day,
// time of day) need no zone lookup.
class KernelTime {
 public:
  static constexpr std::int64_t kMicrosPerSecond = 1'000'000;
  static constexpr std::int64_t kMicrosPerDay = 86'400 * kMicrosPerSecond;

  constexpr KernelTime() noexcept = default;  // the epoch, UTC

  static constexpr KernelTime utc(std::int64_t instantMicros) noexcept { return KernelTime(instantMicros, 0, true); }
  // A local time at a known offset (seconds east of UTC).
  static constexpr KernelTime local(std::int64_t instantMicros, std::int32_t offsetSeconds) noexcept {
    return KernelTime(instantMicros, offsetSeconds, false);
  }
  // The instant as the machine's local wall time.
  static KernelTime localFromInstant(std::int64_t instantMicros);
  static KernelTime localFromUnixSeconds(std::int64_t seconds) { return localFromInstant(seconds * kMicrosPerSecond); }
  // Local wall-clock fields, resolved in the machine's zone.
  static KernelTime localWall(KernelDate date, std::int64_t microsOfDay = 0);
  static KernelTime localWall(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                              int micro = 0);
  static KernelTime utcFields(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                              int micro = 0);
  static KernelTime fromQDateTime(const QDateTime& dateTime);

  constexpr std::int64_t instantMicros() const noexcept { return micros_; }
  constexpr bool isUtc() const noexcept { return utc_; }
  constexpr std::int32_t offsetSeconds() const noexcept { return offset_; }
  // Microseconds of the own wall clock since 1970-01-01T00:00.
  constexpr std::int64_t wallMicros() const noexcept { return micros_ + std::int64_t{offset_} * kMicrosPerSecond; }
  // The calendar date of the own fields (local day of a local time, UTC day
  // of a UTC time).
  KernelDate date() const noexcept;
  std::int64_t microsOfDay() const noexcept;
  bool hasZeroTimeOfDay() const noexcept { return microsOfDay() == 0; }

  QDateTime toQDateTime() const;
  // ISO 8601 of the own fields with milliseconds, microseconds when not
  // zero, and "Z" for UTC ("2024-03-01T00:00:00.000").
  std::string isoText() const;

  // Instants compare by the moment they name; equality also needs the same
  // representation (UTC or local).
  friend constexpr bool operator==(const KernelTime& a, const KernelTime& b) noexcept {
    return a.micros_ == b.micros_ && a.utc_ == b.utc_;
  }
  friend constexpr std::strong_ordering compareInstants(const KernelTime& a, const KernelTime& b) noexcept {
    return a.micros_ <=> b.micros_;
  }

 private:
  constexpr KernelTime(std::int64_t micros, std::int32_t offset, bool utc) noexcept
      : micros_(micros), offset_(offset), utc_(utc) {}
  std::int64_t micros_ = 0;
  std::int32_t offset_ = 0;
  bool utc_ = true;
};

// Offsets of one zone with the current transition window cached, so that
// runs of nearby instants cost one comparison each.
class ZoneClock {
 public:
  explicit ZoneClock(QTimeZone zone);
  std::int32_t offsetAt(std::int64_t instantMicros) const;
  // The calendar date of the instant in this zone.
  KernelDate dateOf(std::int64_t instantMicros) const;
  const QTimeZone& zone() const noexcept { return zone_; }
  // True when the offset at the instant holds for `marginMicros` on either
  // side of it (the window is that of the latest offsetAt call).
  bool offsetHoldsAround(std::int64_t instantMicros, std::int64_t marginMicros) const;

 private:
  QTimeZone zone_;
  mutable std::int64_t windowStart_ = 1;  // empty window
  mutable std::int64_t windowEnd_ = 0;
  mutable std::int32_t offset_ = 0;
};

// Loads the list of zone names once per process (thread-safe).
void ensureTimeZonesInitialized();
// The zone of a name: blank or unknown names give UTC; the name is looked up
// untrimmed.
QTimeZone locationFor(std::string_view zoneName);
// Zone names for the portfolio zone picker: the preferred zones first, then
// every other name in ordinal order.
std::vector<std::string> availableTimeZones();

// Days since 1970-01-01 of a date's own year, month and day.
constexpr std::int32_t epochDay(KernelDate date) noexcept { return date.epochDay(); }
inline std::int32_t epochDay(const KernelTime& time) noexcept { return time.date().epochDay(); }
// year × 12 + month.
constexpr int monthKey(KernelDate date) noexcept {
  const auto c = date.civil();
  return c.year * 12 + c.month;
}

// ------------------------------------------------------------ inline civil math

constexpr KernelDate KernelDate::fromCivil(int year, int month, int day) noexcept {
  // Days from civil (H. Hinnant's algorithm).
  const int y = year - (month <= 2 ? 1 : 0);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned mp = static_cast<unsigned>(month + (month > 2 ? -3 : 9));
  const unsigned doy = (153 * mp + 2) / 5 + static_cast<unsigned>(day) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return KernelDate(era * 146097 + static_cast<int>(doe) - 719468);
}

constexpr KernelDate::Civil KernelDate::civil() const noexcept {
  const int z = day_ + 719468;
  const int era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int y = static_cast<int>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return Civil{y + (m <= 2 ? 1 : 0), static_cast<int>(m), static_cast<int>(d)};
}

}  // namespace cindral::kernel
