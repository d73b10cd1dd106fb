#include "portfolio/domain/projection/json_writer.h"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace cindral::projection {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The UTF-8 sequence at s[i]: its length when valid, else (as a negative
// number) how many bytes the broken sequence spans, the way the JSON
// library replaces it: the lead byte and the continuation bytes that still
// fitted, as one U+FFFD.
int utf8Sequence(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  int need = 0;
  unsigned lo = 0x80;
  unsigned hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  int got = 0;
  while (got < need && i + 1 + got < s.size()) {
    const auto b = static_cast<unsigned char>(s[i + 1 + got]);
    if (b < lo || b > hi) break;
    lo = 0x80;
    hi = 0xBF;
    ++got;
  }
  return got == need ? need + 1 : -(got + 1);
}

// Whether eight bytes are all ASCII that needs no escape (no control
// character, quote or backslash): ids and keys go eight bytes a step.
bool plainWord(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  auto hasZero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const std::uint64_t below = (w - kOnes * 0x20) & ~w & kHighs;
  return ((w & kHighs) | below | hasZero(w ^ (kOnes * '"')) | hasZero(w ^ (kOnes * '\\'))) == 0;
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  appendJsonStringBody(out, text);
  out.push_back('"');
}

void appendJsonStringBody(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // Runs of text that needs no escape (valid UTF-8 included: most
    // messages are Chinese) go in one append.
    std::size_t j = i;
    while (j < text.size()) {
      if (text.size() - j >= 8 && plainWord(text.data() + j)) {
        j += 8;
        continue;
      }
      const auto c = static_cast<unsigned char>(text[j]);
      if (c >= 0x80) {
        const int n = utf8Sequence(text, j);
        if (n < 0) break;
        j += static_cast<std::size_t>(n);
        continue;
      }
      if (c < 0x20 || c == '"' || c == '\\') break;
      ++j;
    }
    out.append(text.data() + i, j - i);
    i = j;
    if (i >= text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // A broken sequence (a valid one ends no run): one U+FFFD.
      out.append("\xEF\xBF\xBD");
      i += static_cast<std::size_t>(-utf8Sequence(text, i));
      continue;
    }
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
    ++i;
  }
}

void JsonWriter::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
  }
}

JsonWriter& JsonWriter::beginObject() {
  beforeValue();
  out_.push_back('{');
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::endObject() {
  out_.push_back('}');
  first_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::beginArray() {
  beforeValue();
  out_.push_back('[');
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::endArray() {
  out_.push_back(']');
  first_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  beforeValue();
  appendJsonString(out_, name);
  out_.push_back(':');
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
  beforeValue();
  appendJsonString(out_, text);
  return *this;
}

JsonWriter& JsonWriter::null() {
  beforeValue();
  out_.append("null");
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  beforeValue();
  out_.append(value ? "true" : "false");
  return *this;
}

JsonWriter& JsonWriter::integer(std::int64_t value) {
  beforeValue();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, r.ptr);
  return *this;
}

JsonWriter& JsonWriter::decimal(const Decimal& value) {
  beforeValue();
  out_.push_back('"');
  value.appendTo(out_);
  out_.push_back('"');
  return *this;
}

JsonWriter& JsonWriter::raw(std::string_view json) {
  beforeValue();
  out_.append(json);
  return *this;
}

}  // namespace cindral::projection
