/*
 * Reads the clock in milliseconds and writes second-based database times as UTC ISO 8601 text.
 */
#include "features/sync/data/sync_time.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace cindral::sync {

std::int64_t systemNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string isoMillis(db::UnixTime t) {
  using namespace std::chrono;
  const sys_seconds tp{seconds(t.seconds())};
  // Rounds down, not toward zero, so times before 1970 keep a positive time of day: -1 gives
  // 1969-12-31T23:59:59.000Z.
  const auto day = floor<days>(tp);
  const year_month_day ymd{day};
  const hh_mm_ss hms{tp - day};
  const int year = static_cast<int>(ymd.year());
  char yearText[16];
  // Four digits normally, else a sign and six: -5 becomes "-0005", 12345 becomes "+012345".
  if (year >= -9999 && year <= 9999) {
    std::snprintf(yearText, sizeof yearText, "%s%04d", year < 0 ? "-" : "", std::abs(year));
  } else {
    std::snprintf(yearText, sizeof yearText, "%c%06d", year < 0 ? '-' : '+', std::abs(year));
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s-%02u-%02uT%02d:%02d:%02d.000Z", yearText, static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), static_cast<int>(hms.hours().count()),
                static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
  return buf;
}

}  // namespace cindral::sync
