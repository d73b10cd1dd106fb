/*
 * Defines the ordered severity scale that loggers and filters compare by number. The gaps between
 * values leave room for custom levels.
 */
#pragma once

#include <string_view>

namespace cindral {

// A level of the hierarchical logger: a name and an integer value; records
// compare by value only.
struct LogLevel {
  // Does not own its text, so a custom level needs a name that outlives it, such as a literal.
  std::string_view name;
  int value = 0;

  // Only declared here because LogLevel is still incomplete; the constexpr definitions follow the
  // struct.
  static const LogLevel all;
  static const LogLevel finest;
  static const LogLevel finer;
  static const LogLevel fine;
  static const LogLevel config;
  static const LogLevel info;
  static const LogLevel warning;
  static const LogLevel severe;
  static const LogLevel shout;
  static const LogLevel off;

  friend constexpr bool operator==(LogLevel a, LogLevel b) { return a.value == b.value; }
};

inline constexpr LogLevel LogLevel::all{"ALL", 0};
inline constexpr LogLevel LogLevel::finest{"FINEST", 300};
inline constexpr LogLevel LogLevel::finer{"FINER", 400};
inline constexpr LogLevel LogLevel::fine{"FINE", 500};
inline constexpr LogLevel LogLevel::config{"CONFIG", 700};
inline constexpr LogLevel LogLevel::info{"INFO", 800};
inline constexpr LogLevel LogLevel::warning{"WARNING", 900};
inline constexpr LogLevel LogLevel::severe{"SEVERE", 1000};
inline constexpr LogLevel LogLevel::shout{"SHOUT", 1200};
// Above SHOUT (1200), so as a threshold it shuts out every named level below it.
inline constexpr LogLevel LogLevel::off{"OFF", 2000};

}  // namespace cindral
