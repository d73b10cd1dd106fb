/*
 * Turns calendar dates, wall-clock fields and Qt times into microsecond instants and back, and
 * looks up time zones by name. Fields become microseconds in fieldsMicros, and floorDiv splits
 * microseconds into day and time of day, also before 1970. Local times take their offset from a
 * ZoneClock, which keeps the last transition window it looked up. Such a clock changes on reads,
 * so the machine's clocks here are held per thread. The list of zone names is built once for the
 * process, and locationFor and availableTimeZones both read it.
 */
#include "features/portfolio/domain/kernel/kernel_time.h"

#include <QDate>
#include <QDateTime>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <set>

#include "core/domain/text_rules.h"

namespace cindral::kernel {
namespace {

// Rounds toward negative infinity where C++ division rounds toward zero. One microsecond before
// the epoch must fall on day -1: -1 / kMicrosPerDay is 0 with a remainder, the signs differ, so
// the quotient drops to -1. An exact quotient is left alone.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// No field is checked: what exceeds its range carries into the next, so hour 24 is midnight of the
// following day. The day and hour are widened to 64 bits before multiplying, as a day count in
// microseconds does not fit 32.
std::int64_t fieldsMicros(int year, int month, int day, int hour, int minute, int second, int micro) {
  return std::int64_t{KernelDate::fromCivil(year, month, day).epochDay()} * KernelTime::kMicrosPerDay +
         ((std::int64_t{hour} * 60 + minute) * 60 + second) * KernelTime::kMicrosPerSecond + micro;
}

// Zone names of the IANA database as the system provides them. Qt adds
// offset names of its own ("UTC+08:00") that are no zone names; they are left
// out.
bool isQtOffsetName(std::string_view name) {
  // The length test comes first, so name[3] exists; plain "UTC" has three characters and is kept
  // as a real zone name.
  return name.size() > 3 && name.substr(0, 3) == "UTC" && (name[3] == '+' || name[3] == '-');
}

struct ZoneDatabase {
  std::vector<std::string> names;  // ordinal order
  std::set<std::string, std::less<>> known;
};

const ZoneDatabase& zoneDatabase() {
  static const ZoneDatabase db = [] {
    ZoneDatabase d;
    for (const QByteArray& id : QTimeZone::availableTimeZoneIds()) {
      std::string name = id.toStdString();
      if (isQtOffsetName(name)) continue;
      d.known.insert(name);
    }
    // Added whether or not Qt lists it, so the picker can offer UTC on every system. The set drops
    // the duplicate.
    d.known.insert("UTC");
    // The set iterates in ordinal order, so the names need no sort of their own.
    d.names.assign(d.known.begin(), d.known.end());
    return d;
  }();
  return db;
}

// One clock per thread, because offsetAt rewrites the cached window without a lock.
const ZoneClock& systemClock() {
  thread_local const ZoneClock clock(QTimeZone::systemTimeZone());
  return clock;
}

// The machine's zone for wall-time conversions, rebuilt when TZ changes
// (the slow path, the C library's, follows TZ too).
const ZoneClock& wallClock() {
  struct Cached {
    std::optional<std::string> tz;
    std::optional<ZoneClock> clock;
  };
  thread_local Cached cached;
  const char* tz = std::getenv("TZ");
  // True when TZ is unset now and was unset then, or when both texts are equal. The first call on
  // a thread has no clock yet and so builds one.
  const bool same = cached.clock && (tz ? cached.tz && *cached.tz == tz : !cached.tz);
  if (!same) {
    cached.tz = tz ? std::optional<std::string>(tz) : std::nullopt;
    cached.clock.emplace(QTimeZone::systemTimeZone());
  }
  return *cached.clock;
}

}  // namespace

// ------------------------------------------------------------------ KernelDate

std::optional<KernelDate> KernelDate::fromCivilChecked(int year, int month, int day) noexcept {
  // Coarse ranges come first, since the civil arithmetic expects a real month. Days that a given
  // month lacks pass here and are caught below.
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  const KernelDate d = fromCivil(year, month, day);
  const Civil c = d.civil();
  // A day beyond its month's end comes back as another date: 2023-02-29 becomes 2023-03-01, the
  // fields differ, and the result is empty.
  if (c.year != year || c.month != month || c.day != day) return std::nullopt;
  return d;
}

KernelDate KernelDate::fromQDate(const QDate& date) { return fromCivil(date.year(), date.month(), date.day()); }

QDate KernelDate::toQDate() const {
  const Civil c = civil();
  return QDate(c.year, c.month, c.day);
}

std::string KernelDate::dayKey() const {
  const Civil c = civil();
  if (c.year >= 0 && c.year <= 9999) {
    // Every day a ledger holds, without the formatter (stored texts and
    // keys make this millions of times on a large ledger).
    const char text[10] = {static_cast<char>('0' + c.year / 1000),     static_cast<char>('0' + c.year / 100 % 10),
                           static_cast<char>('0' + c.year / 10 % 10),  static_cast<char>('0' + c.year % 10),
                           '-',
                           static_cast<char>('0' + c.month / 10),      static_cast<char>('0' + c.month % 10),
                           '-',
                           static_cast<char>('0' + c.day / 10),        static_cast<char>('0' + c.day % 10)};
    // The array has no terminating zero, so its length must be passed.
    return std::string(text, sizeof text);
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.year, c.month, c.day);
  return buf;
}

// ------------------------------------------------------------------ KernelTime

KernelTime KernelTime::localFromInstant(std::int64_t instantMicros) {
  return local(instantMicros, systemClock().offsetAt(instantMicros));
}

// Tries the cached offsets first and leaves wall times near a transition to Qt, because there a
// wall time may occur twice or not at all.
KernelTime KernelTime::localWall(KernelDate date, std::int64_t microsOfDay) {
  const std::int64_t wall = std::int64_t{date.epochDay()} * kMicrosPerDay + microsOfDay;
  {
    // Away from any offset change the wall time names exactly one instant:
    // found from the cached offsets without asking the C library (whose
    // every conversion re-reads the zone file's status).
    const ZoneClock& clock = wallClock();
    // The first lookup treats the wall time as an instant, which is off by the zone's offset; the
    // second uses the corrected guess. With a steady +8 hours, wall 12:00 gives the guess 04:00
    // UTC, offset 28800 and the instant 04:00 UTC.
    const std::int64_t guess = wall - std::int64_t{clock.offsetAt(wall)} * kMicrosPerSecond;
    const std::int32_t offset = clock.offsetAt(guess);
    const std::int64_t instant = wall - std::int64_t{offset} * kMicrosPerSecond;
    // The order matters: offsetAt(instant) loads the window that offsetHoldsAround then tests. The
    // margin of two days on either side exceeds any zone offset, so no other instant can show the
    // same wall time.
    if (clock.offsetAt(instant) == offset && clock.offsetHoldsAround(instant, 2 * kMicrosPerDay)) {
      return local(instant, offset);
    }
  }
  // The remainder is made non-negative so that the division below is exact before 1970 too: wall
  // -1 gives 999 here and -1 for wallMillis.
  const std::int64_t subMillis = ((wall % 1000) + 1000) % 1000;
  const std::int64_t wallMillis = (wall - subMillis) / 1000;
  // UTC serves only to split the wall time into date and time fields, which the next step reads as
  // local time.
  const QDateTime asUtc = QDateTime::fromMSecsSinceEpoch(wallMillis, QTimeZone::utc());
  const QDateTime localTime(asUtc.date(), asUtc.time(), Qt::LocalTime);
  const std::int64_t instant = localTime.toMSecsSinceEpoch() * 1000 + subMillis;
  return local(instant, wallClock().offsetAt(instant));
}

KernelTime KernelTime::localWall(int year, int month, int day, int hour, int minute, int second, int micro) {
  // Going through one wall figure normalises the fields: 2024-03-01 with hour 25 reaches the other
  // overload as 2024-03-02 and one hour.
  const std::int64_t wall = fieldsMicros(year, month, day, hour, minute, second, micro);
  const std::int64_t dayMicros = floorDiv(wall, kMicrosPerDay) * kMicrosPerDay;
  return localWall(KernelDate::fromEpochDay(static_cast<std::int32_t>(floorDiv(wall, kMicrosPerDay))),
                   wall - dayMicros);
}

KernelTime KernelTime::utcFields(int year, int month, int day, int hour, int minute, int second, int micro) {
  return utc(fieldsMicros(year, month, day, hour, minute, second, micro));
}

KernelTime KernelTime::fromQDateTime(const QDateTime& dateTime) {
  const std::int64_t instant = dateTime.toMSecsSinceEpoch() * 1000;
  // Qt can express UTC as a plain time spec or as a zone object; both must give the UTC
  // representation, since KernelTime's equality compares it.
  const bool isUtc = dateTime.timeSpec() == Qt::UTC ||
                     (dateTime.timeSpec() == Qt::TimeZone && dateTime.timeZone() == QTimeZone::utc());
  if (isUtc) return utc(instant);
  // Keeps the offset of the given time, not the machine's, so its own calendar day and time of day
  // survive.
  return local(instant, dateTime.offsetFromUtc());
}

KernelDate KernelTime::date() const noexcept {
  return KernelDate::fromEpochDay(static_cast<std::int32_t>(floorDiv(wallMicros(), kMicrosPerDay)));
}

// The result lies in 0 to kMicrosPerDay - 1 for negative wall times as well: -1 gives 86399999999.
std::int64_t KernelTime::microsOfDay() const noexcept {
  const std::int64_t wall = wallMicros();
  return wall - floorDiv(wall, kMicrosPerDay) * kMicrosPerDay;
}

QDateTime KernelTime::toQDateTime() const {
  // Digits below a millisecond are lost here, rounded down.
  const std::int64_t millis = floorDiv(micros_, 1000);
  if (utc_) return QDateTime::fromMSecsSinceEpoch(millis, QTimeZone::utc());
  return QDateTime::fromMSecsSinceEpoch(millis, Qt::OffsetFromUTC, offset_);
}

std::string KernelTime::isoText() const {
  const KernelDate::Civil c = date().civil();
  const std::int64_t t = microsOfDay();
  // For 1234567 microseconds into the day, micro is 567, milli 234 and secs 1, so the text ends in
  // "00:00:01.234567".
  const int micro = static_cast<int>(t % 1000);
  const int milli = static_cast<int>((t / 1000) % 1000);
  const std::int64_t secs = t / kMicrosPerSecond;
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", c.year, c.month, c.day,
                        static_cast<int>(secs / 3600), static_cast<int>((secs / 60) % 60),
                        static_cast<int>(secs % 60), milli);
  std::string out(buf, static_cast<std::size_t>(n));
  if (micro != 0) {
    std::snprintf(buf, sizeof buf, "%03d", micro);
    out += buf;
  }
  // A local time gets no suffix, so its text alone does not tell the instant.
  if (utc_) out += 'Z';
  return out;
}

// ------------------------------------------------------------------- ZoneClock

ZoneClock::ZoneClock(QTimeZone zone) : zone_(std::move(zone)) {}

// Answers from the cached window while the instant lies in it, start included and end excluded.
// The initial window is empty, so the first call looks the offset up.
std::int32_t ZoneClock::offsetAt(std::int64_t instantMicros) const {
  if (instantMicros >= windowStart_ && instantMicros < windowEnd_) return offset_;
  if (!zone_.isValid()) {
    // An invalid zone counts as offset zero for all time, which the unbounded window remembers.
    windowStart_ = std::numeric_limits<std::int64_t>::min();
    windowEnd_ = std::numeric_limits<std::int64_t>::max();
    offset_ = 0;
    return 0;
  }
  const std::int64_t millis = floorDiv(instantMicros, 1000);
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(millis, QTimeZone::utc());
  offset_ = zone_.offsetFromUtc(at);
  // A transition exactly at `at` belongs to the window that starts there.
  const QTimeZone::OffsetData prev = zone_.previousTransition(at.addMSecs(1));
  const QTimeZone::OffsetData next = zone_.nextTransition(at);
  windowStart_ = prev.atUtc.isValid() ? prev.atUtc.toMSecsSinceEpoch() * 1000
                                      : std::numeric_limits<std::int64_t>::min();
  windowEnd_ = next.atUtc.isValid() ? next.atUtc.toMSecsSinceEpoch() * 1000
                                    : std::numeric_limits<std::int64_t>::max();
  if (windowStart_ > instantMicros || windowEnd_ <= instantMicros) {
    // Inconsistent zone data: do not cache.
    windowStart_ = 1;
    // A start above the end matches no instant and tells offsetHoldsAround that nothing is cached.
    // The offset just found is still returned.
    windowEnd_ = 0;
  }
  return offset_;
}

bool ZoneClock::offsetHoldsAround(std::int64_t instantMicros, std::int64_t marginMicros) const {
  if (windowStart_ > windowEnd_) return false;  // nothing cached
  // An unbounded side has no transition to keep away from, so the margin applies to real ends
  // only. A window of 0 to 100 with margin 10 accepts 10 to 89; one shorter than twice the margin
  // accepts nothing.
  const std::int64_t low = windowStart_ == std::numeric_limits<std::int64_t>::min() ? windowStart_
                                                                                    : windowStart_ + marginMicros;
  const std::int64_t high = windowEnd_ == std::numeric_limits<std::int64_t>::max() ? windowEnd_
                                                                                  : windowEnd_ - marginMicros;
  return instantMicros >= low && instantMicros < high;
}

KernelDate ZoneClock::dateOf(std::int64_t instantMicros) const {
  return KernelTime::local(instantMicros, offsetAt(instantMicros)).date();
}

// ------------------------------------------------------------------ time zones

void ensureTimeZonesInitialized() { (void)zoneDatabase(); }

QTimeZone locationFor(std::string_view zoneName) {
  if (isBlankText(zoneName)) return QTimeZone::utc();
  ensureTimeZonesInitialized();
  const ZoneDatabase& db = zoneDatabase();
  if (db.known.find(zoneName) == db.known.end()) {
    // Links such as "US/Eastern" are not listed but the system knows them.
    if (isQtOffsetName(zoneName)) return QTimeZone::utc();
    const QByteArray id(zoneName.data(), static_cast<qsizetype>(zoneName.size()));
    // Availability is asked before a zone is built, so an unknown name ends as UTC. Names outside
    // the list are not put in the cache below.
    if (!QTimeZone::isTimeZoneIdAvailable(id)) return QTimeZone::utc();
    QTimeZone zone(id);
    return zone.isValid() ? zone : QTimeZone::utc();
  }
  if (zoneName == "UTC") return QTimeZone::utc();
  static std::mutex mutex;
  static std::map<std::string, QTimeZone, std::less<>> cache;
  // The lock covers both the search and the insert. The caller gets a copy, made before the lock
  // is released.
  std::lock_guard<std::mutex> lock(mutex);
  auto it = cache.find(zoneName);
  if (it == cache.end()) {
    QTimeZone zone(QByteArray(zoneName.data(), static_cast<qsizetype>(zoneName.size())));
    it = cache.emplace(std::string(zoneName), zone.isValid() ? zone : QTimeZone::utc()).first;
  }
  return it->second;
}

std::vector<std::string> availableTimeZones() {
  ensureTimeZonesInitialized();
  static constexpr std::string_view kPreferred[] = {
      "UTC",           "Asia/Hong_Kong",  "Asia/Shanghai",   "Asia/Singapore",
      "Asia/Tokyo",    "Europe/London",   "Europe/Paris",    "America/New_York",
      "America/Chicago", "America/Los_Angeles", "Australia/Sydney"};
  const ZoneDatabase& db = zoneDatabase();
  std::vector<std::string> out;
  out.reserve(db.names.size());
  std::set<std::string_view> taken;
  for (std::string_view p : kPreferred) {
    // A preferred zone the system does not list is left out, so the picker shows only known names.
    if (db.known.count(p) != 0) {
      out.emplace_back(p);
      taken.insert(p);
    }
  }
  for (const std::string& name : db.names) {
    // Names already placed at the front are skipped, so none appears twice.
    if (taken.count(name) == 0) out.push_back(name);
  }
  return out;
}

}  // namespace cindral::kernel
