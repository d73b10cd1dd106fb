/*
 * Advances, encodes, parses and compares hybrid logical clock stamps. tick serves a local change
 * and observe takes in a remote stamp; either one raises the physical part or, where that stays,
 * the counter, so the stamp grows. compareTo falls back on the node, which gives stamps of equal
 * time and counter from different devices one order. tryParse reads back what encode wrote for
 * non-negative numbers and a non-empty node.
 */
#include "core/sync_domain/hlc.h"

#include <QString>

#include <algorithm>
#include <charconv>

namespace cindral::sync {

namespace {

// 42 at width 13 gets eleven zeros in front; longer numbers pass unchanged. Expects a non-negative
// value, as the zeros would precede a minus sign.
std::string padded(std::int64_t value, std::size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

// An optional sign and decimal digits, nothing else, within 64 bits.
std::optional<std::int64_t> readInteger(std::string_view text) {
  // from_chars takes a minus but no plus, so the plus is removed by hand. The second check keeps
  // "+-5" from passing as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end test rejects "12x"; ec covers empty text and numbers beyond 64 bits.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// UTF-8 byte order is code-point order; UTF-16 code units differ from it
// only beyond the basic plane, so only non-ASCII ids take the slow road.
int compareNodes(const std::string& a, const std::string& b) {
  if (isAscii(a) && isAscii(b)) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  // U+FF5E against U+1F600 shows the difference: its UTF-8 bytes sort first, but in UTF-16 0xFF5E
  // comes after the surrogate 0xD83D.
  const int c = QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseSensitive);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

// From 1000 with counter 2, tick(1005) gives 1005 and 0, while tick(990) gives 1000 and 3.
void Hlc::tick(std::int64_t nowMs) {
  if (physical < nowMs) {
    physical = nowMs;
    counter = 0;
  } else {
    ++counter;
  }
}

void Hlc::observe(const Hlc& remote, std::int64_t nowMs) {
  // Local (100, 4), remote (100, 7) and clock 90 give (100, 8). Remote (120, 2) with clock 110
  // gives (120, 3); with clock 130 the result is (130, 0).
  const std::int64_t p = std::max({physical, nowMs, remote.physical});
  if (p == physical && p == remote.physical) {
    counter = std::max(counter, remote.counter) + 1;
  } else if (p == physical) {
    counter = counter + 1;
  } else if (p == remote.physical) {
    counter = remote.counter + 1;
  } else {
    counter = 0;
  }
  // Assigned last, because the branches above compare against the old physical part.
  physical = p;
}

std::string Hlc::encode() const { return padded(physical, 13) + ':' + padded(counter, 6) + ':' + node; }

std::optional<Hlc> Hlc::tryParse(std::string_view text) {
  const std::size_t first = text.find(':');
  if (first == std::string_view::npos || first == 0) return std::nullopt;
  const std::size_t second = text.find(':', first + 1);
  // Rejects an empty counter ("5::a", where second is 2 and first + 2 is 3) and an empty node.
  // Widths are not enforced: "5:7:a:b" gives 5, 7 and node "a:b".
  if (second == std::string_view::npos || second < first + 2 || second + 1 >= text.size()) return std::nullopt;
  const auto physical = readInteger(text.substr(0, first));
  const auto counter = readInteger(text.substr(first + 1, second - first - 1));
  if (!physical || !counter) return std::nullopt;
  return Hlc{*physical, *counter, std::string(text.substr(second + 1))};
}

int Hlc::compareTo(const Hlc& other) const {
  if (physical != other.physical) return physical < other.physical ? -1 : 1;
  if (counter != other.counter) return counter < other.counter ? -1 : 1;
  return compareNodes(node, other.node);
}

}  // namespace cindral::sync
