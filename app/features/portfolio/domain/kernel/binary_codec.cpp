#include "features/portfolio/domain/kernel/binary_codec.h"

namespace cindral::kernel::binary {

namespace {

// Digits with an optional sign and fraction, no exponent: the text a
// decimal writes (an exponent could ask for any number of digits).
bool isPlainNumber(std::string_view t) {
  std::size_t i = !t.empty() && t[0] == '-' ? 1 : 0;
  const std::size_t digits = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  if (i == digits) return false;
  if (i == t.size()) return true;
  if (t[i] != '.') return false;
  const std::size_t fraction = ++i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  return i > fraction && i == t.size();
}

}  // namespace

void ByteWriter::plain(const Decimal& value) {
  varint(kPlain);
  sized(value.toString());
}

bool ByteReader::plain(Decimal& out) {
  std::string_view text;
  if (!sized(text) || !isPlainNumber(text)) return false;
  std::optional<Decimal> d = Decimal::tryParse(text);
  if (!d) return false;
  out = std::move(*d);
  return true;
}

}  // namespace cindral::kernel::binary
