#pragma once
// Hlc: one hybrid-logical-clock stamp. Wall-clock milliseconds, a counter
// that orders changes within one millisecond, and the id of the device that
// made the change. Stamps order competing changes on every device, and their
// text form travels inside each event.
//
// Text form: physical filled with "0" to 13 digits, ":", counter filled to 6,
// ":", node ("0000000000042:000007:dev_a"). Longer numbers are written in
// full; within 13 and 6 digits the texts sort like the stamps.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cindral::sync {

struct Hlc {
  std::int64_t physical = 0;  // ms since the Unix epoch
  std::int64_t counter = 0;
  std::string node;

  // A local change at nowMs: the physical part never moves back, even when
  // the wall clock does; within one millisecond the counter rises.
  void tick(std::int64_t nowMs);
  // Moves past a remote stamp (and the wall clock); the node stays.
  void observe(const Hlc& remote, std::int64_t nowMs);

  std::string encode() const;
  std::string toString() const { return encode(); }
  // Never fails: malformed text gives nothing. The node is everything after
  // the second ":" and may hold further colons.
  static std::optional<Hlc> tryParse(std::string_view text);

  // By physical, then counter, then node in UTF-16 code-unit order (the
  // order every peer compares device ids in).
  int compareTo(const Hlc& other) const;
  bool isAfter(const Hlc& other) const { return compareTo(other) > 0; }

  friend bool operator==(const Hlc&, const Hlc&) = default;
  friend std::strong_ordering operator<=>(const Hlc& a, const Hlc& b) { return a.compareTo(b) <=> 0; }
};

}  // namespace cindral::sync
