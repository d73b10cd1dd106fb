/*
 * Reads the system clock in milliseconds and turns database times into UTC ISO 8601 text.
 * Four-digit years take a fast path that fills a template; other years go through snprintf.
 */
#include "core/sync_outbox/sync_time.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace cindral::sync {

std::int64_t systemNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The input is read in whole seconds, so the milliseconds are always written as 000.
std::string isoMillis(db::UnixTime t) {
  using namespace std::chrono;
  const sys_seconds tp{seconds(t.seconds())};
  // Rounds down rather than towards zero, which keeps times before 1970 right: -1 second becomes
  // 1969-12-31 23:59:59.
  const auto day = floor<days>(tp);
  const year_month_day ymd{day};
  const hh_mm_ss hms{tp - day};
  const int year = static_cast<int>(ymd.year());
  if (year >= 0 && year <= 9999) {
    // Written by hand: a payload carries several, and formatting them
    // through printf cost more than the rest of an activity's payload.
    char buf[] = "0000-00-00T00:00:00.000Z";
    // Fills digits from right to left, so short values keep leading zeros: value 3 with width 2
    // gives "03".
    auto put = [&buf](int at, int value, int width) {
      for (int i = at + width - 1; i >= at; --i) {
        buf[i] = static_cast<char>('0' + value % 10);
        value /= 10;
      }
    };
    put(0, year, 4);
    put(5, static_cast<int>(static_cast<unsigned>(ymd.month())), 2);
    put(8, static_cast<int>(static_cast<unsigned>(ymd.day())), 2);
    put(11, static_cast<int>(hms.hours().count()), 2);
    put(14, static_cast<int>(hms.minutes().count()), 2);
    put(17, static_cast<int>(hms.seconds().count()), 2);
    // Leaves out the terminating null that sizeof counts.
    return std::string(buf, sizeof buf - 1);
  }
  char yearText[16];
  if (year >= -9999 && year <= 9999) {
    std::snprintf(yearText, sizeof yearText, "%s%04d", year < 0 ? "-" : "", std::abs(year));
  } else {
    // Year 12024 becomes "+012024".
    std::snprintf(yearText, sizeof yearText, "%c%06d", year < 0 ? '-' : '+', std::abs(year));
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s-%02u-%02uT%02d:%02d:%02d.000Z", yearText, static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), static_cast<int>(hms.hours().count()),
                static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
  return buf;
}

}  // namespace cindral::sync
