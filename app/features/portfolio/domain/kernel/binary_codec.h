#pragma once
// The byte primitives of the binary facts parts and keyframes: varints,
// zigzagged integers, ids with UUIDs in 16 bytes, packed decimals, and a
// reader whose every read checks the bytes left. Each form keeps its own
// header, tables and checks on top of these.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/money/decimal.h"
#include "features/portfolio/domain/kernel/decimal_text.h"

namespace cindral::kernel::binary {

// A decimal is one varint: the scale in the low four bits (0 to 12) and the
// zigzagged coefficient above them. Two escapes in those bits, with nothing
// above: kWide, then the scale and the zigzagged 64-bit coefficient (one
// too large to share the varint); kPlain, then the length and the plain
// text (a coefficient past 64 bits, or a scale past 127).
inline constexpr unsigned kScaleBits = 4;
inline constexpr std::uint64_t kMaxPackedScale = 12;
inline constexpr std::uint64_t kWide = 13;
inline constexpr std::uint64_t kPlain = 14;
inline constexpr int kMaxWideScale = 127;

// An id written as a UUID takes a 0 and 16 bytes; any other its length
// plus one and its bytes.
inline constexpr std::size_t kUuidLength = 36;

inline std::uint64_t zigzag(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
inline std::int64_t unzigzag(std::uint64_t v) {
  return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
}

inline bool isUuidDash(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

// Lowercase hex digits to their values; 0xFF for every other byte.
inline constexpr auto kHexValues = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(0xFF);
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
  return t;
}();

// The 16 bytes of a UUID in canonical lowercase form; false for any other
// text (which would not read back the same). (Every id of a keyframe goes
// through here.)
inline bool packUuid(std::string_view text, std::uint8_t out[16]) {
  if (text.size() != kUuidLength) return false;
  const char* p = text.data();
  if (p[8] != '-' || p[13] != '-' || p[18] != '-' || p[23] != '-') return false;
  static constexpr std::uint8_t kPairs[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
  unsigned bad = 0;
  for (std::size_t k = 0; k < 16; ++k) {
    const unsigned hi = kHexValues[static_cast<unsigned char>(p[kPairs[k]])];
    const unsigned lo = kHexValues[static_cast<unsigned char>(p[kPairs[k] + 1])];
    bad |= hi | lo;
    out[k] = static_cast<std::uint8_t>(hi << 4 | (lo & 15));
  }
  return bad < 16;
}

// The text of 16 such bytes into `out` (kUuidLength chars).
inline void unpackUuid(const std::uint8_t* bytes, char* out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::size_t n = 0;
  for (std::size_t i = 0; i < kUuidLength; ++i) {
    if (isUuidDash(i)) {
      out[i] = '-';
      continue;
    }
    out[i] = kDigits[bytes[n] >> 4];
    out[i + 1] = kDigits[bytes[n] & 15];
    ++n;
    ++i;
  }
}

class ByteWriter {
 public:
  // Room for `reserve` bytes after the first `skip` (a header the form
  // fills in at the end).
  explicit ByteWriter(std::size_t reserve, std::size_t skip = 0) {
    out_.resize(std::max<std::size_t>(reserve, 64) + skip);
    at_ = skip;
  }

  void byte(std::uint8_t b) {
    ensure(1);
    out_[at_++] = static_cast<char>(b);
  }
  void varint(std::uint64_t v) {
    ensure(10);
    char* p = out_.data() + at_;
    char* const start = p;
    while (v >= 0x80) {
      *p++ = static_cast<char>(v | 0x80);
      v >>= 7;
    }
    *p++ = static_cast<char>(v);
    at_ += static_cast<std::size_t>(p - start);
  }
  void bytes(const void* data, std::size_t n) {
    ensure(n);
    if (n) std::memcpy(out_.data() + at_, data, n);
    at_ += n;
  }
  void sized(std::string_view text) {
    varint(text.size());
    bytes(text.data(), text.size());
  }
  void id(std::string_view text) {
    std::uint8_t packed[16];
    if (packUuid(text, packed)) {
      byte(0);
      bytes(packed, sizeof packed);
      return;
    }
    varint(static_cast<std::uint64_t>(text.size()) + 1);
    bytes(text.data(), text.size());
  }
  void decimal(const Decimal& value) {
    std::optional<std::int64_t> c = value.coefficient64();
    int scale = value.scale();
    if (!c && scale > 0) {
      // A value whose trailing zeros alone make it too wide is written as
      // the same value without them would be (as its text reads back).
      const Decimal fitted = value.stripped();
      c = fitted.coefficient64();
      scale = fitted.scale();
    }
    if (c) {
      const bool negative = *c < 0;
      std::uint64_t m = negative ? 0 - static_cast<std::uint64_t>(*c) : static_cast<std::uint64_t>(*c);
      // As the text drops them (and reading the text back gives that scale).
      stripTrailingZeros(m, scale);
      if (scale <= kMaxWideScale) {
        scaled(negative ? static_cast<std::int64_t>(0 - m) : static_cast<std::int64_t>(m), scale);
        return;
      }
    }
    plain(value);
  }
  // A figure made by smallNormalized.
  void figure(const SmallFigure& f) { scaled(f.coefficient(), f.scale); }
  // A coefficient and a scale without trailing zeros, the scale at most 127.
  void scaled(std::int64_t coefficient, int scale) {
    const std::uint64_t z = zigzag(coefficient);
    const auto s = static_cast<std::uint64_t>(scale);
    if (s <= kMaxPackedScale && z < (std::uint64_t{1} << (64 - kScaleBits))) {
      varint(z << kScaleBits | s);
      return;
    }
    varint(kWide);
    varint(s);
    varint(z);
  }

  // The bytes written so far, the skipped ones first.
  std::string_view view() const noexcept { return std::string_view(out_.data(), at_); }
  // The bytes written, the skipped ones first.
  std::string take() {
    out_.resize(at_);
    return std::move(out_);
  }

 private:
  // The escape with the decimal's text.
  void plain(const Decimal& value);

  void ensure(std::size_t n) {
    if (out_.size() - at_ < n) out_.resize(std::max(out_.size() * 2, at_ + n));
  }

  std::string out_;
  std::size_t at_ = 0;
};

// Every read checks the bytes left; a read that fails gives false.
class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes)
      : p_(reinterpret_cast<const std::uint8_t*>(bytes.data())), end_(p_ + bytes.size()) {}

  bool atEnd() const { return p_ == end_; }
  std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }

  bool byte(std::uint8_t& out) {
    if (p_ == end_) return false;
    out = *p_++;
    return true;
  }
  bool varint(std::uint64_t& out) {
    if (p_ != end_ && *p_ < 0x80) [[likely]] {
      out = *p_++;
      return true;
    }
    std::uint64_t v = 0;
    for (unsigned shift = 0; shift < 64; shift += 7) {
      if (p_ == end_) return false;
      const std::uint8_t b = *p_++;
      // The tenth byte holds the top bit only.
      if (shift == 63 && b > 1) return false;
      v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) {
        out = v;
        return true;
      }
    }
    return false;
  }
  // A count of items of at least `least` bytes each (so that damaged bytes
  // cannot ask for more items than they could hold).
  bool count(std::size_t& out, std::size_t least) {
    std::uint64_t v = 0;
    if (!varint(v) || v > left() / least) return false;
    out = static_cast<std::size_t>(v);
    return true;
  }
  bool bytes(std::size_t n, std::string_view& out) {
    if (n > left()) return false;
    out = std::string_view(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return true;
  }
  bool sized(std::string_view& out) {
    std::uint64_t n = 0;
    return varint(n) && n <= left() && bytes(static_cast<std::size_t>(n), out);
  }
  // `buffer` holds an unpacked UUID while the text is in use.
  bool id(std::string_view& out, char (&buffer)[kUuidLength]) {
    std::uint64_t v = 0;
    if (!varint(v)) return false;
    if (v == 0) {
      if (left() < 16) return false;
      unpackUuid(p_, buffer);
      p_ += 16;
      out = std::string_view(buffer, kUuidLength);
      return true;
    }
    return v - 1 <= left() && bytes(static_cast<std::size_t>(v - 1), out);
  }
  bool id(std::string& out) {
    std::uint64_t v = 0;
    if (!varint(v)) return false;
    if (v == 0) {
      if (left() < 16) return false;
      out.resize(kUuidLength);
      unpackUuid(p_, out.data());
      p_ += 16;
      return true;
    }
    std::string_view text;
    if (v - 1 > left() || !bytes(static_cast<std::size_t>(v - 1), text)) return false;
    out.assign(text);
    return true;
  }
  bool decimal(Decimal& out) {
    std::uint64_t v = 0;
    if (!varint(v)) return false;
    const std::uint64_t tag = v & ((std::uint64_t{1} << kScaleBits) - 1);
    if (tag <= kMaxPackedScale) [[likely]] {
      out = Decimal::fromScaled64(unzigzag(v >> kScaleBits), static_cast<int>(tag));
      return true;
    }
    if (v == kWide) {
      std::uint64_t scale = 0;
      std::uint64_t z = 0;
      if (!varint(scale) || scale > kMaxWideScale || !varint(z)) return false;
      out = Decimal::fromScaled64(unzigzag(z), static_cast<int>(scale));
      return true;
    }
    return v == kPlain && plain(out);
  }

 private:
  // The text after the kPlain escape.
  bool plain(Decimal& out);

  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

}  // namespace cindral::kernel::binary
