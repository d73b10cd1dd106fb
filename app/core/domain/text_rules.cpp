/*
 * Trims, converts and compares text on its UTF-8 bytes without decoding code points. trimmedText
 * walks inward from both ends, with spaceAt going forward and spaceBefore going backward; for a
 * multi-byte character spaceBefore only finds the start and lets spaceAt decide, so both ends
 * agree on what a space is.
 */
#include "core/domain/text_rules.h"

#include <cstdint>

namespace cindral {
namespace {

bool isAsciiSpace(unsigned char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Length of the white-space code point starting at text[i], or 0.
std::size_t spaceAt(std::string_view text, std::size_t i) noexcept {
  const auto c = static_cast<unsigned char>(text[i]);
  if (isAsciiSpace(c)) return 1;
  // Reads without a bounds check, so each use below tests left first.
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const std::size_t left = text.size() - i;
  if (c == 0xC2 && left >= 2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;  // NEL, NBSP
  if (c == 0xE1 && left >= 3 && byte(1) == 0x9A && byte(2) == 0x80) return 3;    // U+1680
  if (c == 0xE2 && left >= 3) {
    const unsigned char b1 = byte(1), b2 = byte(2);
    // Covers U+2000 to U+200A, U+2028, U+2029 and U+202F.
    if (b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) return 3;
    if (b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
  }
  if (c == 0xE3 && left >= 3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;  // U+3000
  if (c == 0xEF && left >= 3 && byte(1) == 0xBB && byte(2) == 0xBF) return 3;  // U+FEFF
  return 0;
}

// Length of the white-space code point ending at text[end - 1], or 0.
std::size_t spaceBefore(std::string_view text, std::size_t end) noexcept {
  const auto last = static_cast<unsigned char>(text[end - 1]);
  if (last < 0x80) return isAsciiSpace(last) ? 1 : 0;
  // Steps back over continuation bytes towards a lead byte, spanning at most four bytes, the
  // longest UTF-8 sequence.
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  // The lengths must agree: for a space followed by a stray 0x80, spaceAt gives 1 against a span
  // of 2, so the stray byte is kept.
  return spaceAt(text, start) == end - start ? end - start : 0;
}

}  // namespace

std::string_view trimmedText(std::string_view text) noexcept {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t n = spaceAt(text, begin);
    if (n == 0) break;
    begin += n;
  }
  std::size_t end = text.size();
  // Stopping at begin makes text of nothing but spaces an empty view.
  while (end > begin) {
    const std::size_t n = spaceBefore(text, end);
    if (n == 0) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

// Bytes of multi-byte UTF-8 sequences lie outside a to z, so they pass through intact.
std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b) noexcept {
  // ASCII case changes keep the length, so differing sizes settle the answer without a scan.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace cindral
