#pragma once
// UnixTime: an instant at whole-second precision, as the database stores it
// (integer seconds since 1970-01-01T00:00:00Z). Sub-second parts are dropped
// by truncation toward zero, so -1.5 s is -1.

#include <chrono>
#include <compare>
#include <cstdint>
#include <functional>
#include <string>

namespace cindral::db {

class UnixTime {
 public:
  constexpr UnixTime() noexcept = default;  // the epoch
  constexpr explicit UnixTime(std::int64_t seconds) noexcept : seconds_(seconds) {}

  static constexpr UnixTime fromSeconds(std::int64_t seconds) noexcept { return UnixTime(seconds); }
  // Integer division in C++ truncates toward zero, which is the rule here.
  static constexpr UnixTime fromMilliseconds(std::int64_t ms) noexcept { return UnixTime(ms / 1000); }
  static UnixTime fromTimePoint(std::chrono::system_clock::time_point tp) noexcept;
  static UnixTime now() noexcept;

  constexpr std::int64_t seconds() const noexcept { return seconds_; }
  constexpr std::int64_t milliseconds() const noexcept { return seconds_ * 1000; }
  std::chrono::system_clock::time_point toTimePoint() const noexcept;

  // "2024-01-05T10:30:00Z" (UTC).
  std::string toIso8601() const;

  friend constexpr auto operator<=>(const UnixTime&, const UnixTime&) noexcept = default;

 private:
  std::int64_t seconds_ = 0;
};

}  // namespace cindral::db

template <>
struct std::hash<cindral::db::UnixTime> {
  std::size_t operator()(const cindral::db::UnixTime& t) const noexcept {
    return std::hash<std::int64_t>{}(t.seconds());
  }
};
