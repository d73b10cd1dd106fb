#pragma once
// Compact JSON text written straight into a string, without building a
// document first: the stored projection holds every quote of the ledger,
// and a document of millions of small objects costs far more time and
// memory than its text. The output equals nlohmann's compact dump of the
// same document (strings as UTF-8, invalid bytes replaced by U+FFFD).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/money/decimal.h"

namespace cindral::projection {

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();
  // The member name; the next value belongs to it.
  JsonWriter& key(std::string_view name);

  JsonWriter& string(std::string_view text);
  JsonWriter& null();
  JsonWriter& boolean(bool value);
  JsonWriter& integer(std::int64_t value);
  // A decimal as a JSON string of its plain text (the caller rounds first).
  JsonWriter& decimal(const Decimal& value);
  // Text that is already valid JSON (a value written elsewhere).
  JsonWriter& raw(std::string_view json);

  std::string& out() noexcept { return out_; }
  // The output, positioned for the next element (an array value, or in an
  // object a whole "key":value member) that the caller then appends as
  // valid JSON itself: writers of millions of small objects of a fixed
  // layout skip the per-token bookkeeping.
  std::string& element() {
    beforeValue();
    return out_;
  }

 private:
  void beforeValue();

  std::string& out_;
  std::vector<bool> first_;  // per open container: nothing written into it yet
  bool afterKey_ = false;
};

// Appends the JSON string literal of the text (quotes included).
void appendJsonString(std::string& out, std::string_view text);
// The same without the quotes: the escaped characters only.
void appendJsonStringBody(std::string& out, std::string_view text);

}  // namespace cindral::projection
