/*
 * Converts between the system clock, whole seconds and ISO 8601 text, with calendar arithmetic
 * done in UTC by std::chrono, so the machine's time zone has no effect.
 */
#include "core/database/unix_time.h"

#include <cstdio>

namespace cindral::db {

UnixTime UnixTime::fromTimePoint(std::chrono::system_clock::time_point tp) noexcept {
  // This cast truncates toward zero, as does the later division by 1000, so an instant 1.5 s
  // before the epoch passes as -1500 ms and ends as -1.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(tp.time_since_epoch()).count();
  return fromMilliseconds(ms);
}

UnixTime UnixTime::now() noexcept { return fromTimePoint(std::chrono::system_clock::now()); }

std::chrono::system_clock::time_point UnixTime::toTimePoint() const noexcept {
  return std::chrono::system_clock::time_point(std::chrono::seconds(seconds_));
}

std::string UnixTime::toIso8601() const {
  using namespace std::chrono;
  // Floor to the day so that instants before 1970 give the right calendar day.
  const sys_seconds tp{std::chrono::seconds(seconds_)};
  // For -1 s the floor gives 1969-12-31 and leaves 86399 s, printed as 23:59:59. A truncating cast
  // would give 1970-01-01 and a negative time of day.
  const auto day = floor<days>(tp);
  const year_month_day ymd{day};
  const hh_mm_ss hms{tp - day};
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  return buf;
}

}  // namespace cindral::db
