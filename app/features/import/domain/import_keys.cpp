/*
 * Builds the text keys that identify an imported row: one from the content of its draft, two from
 * its place in a given file. The content key first normalises some parts by trimming or raising
 * case, so that cosmetic differences there still give the same key, then joins them in a fixed
 * order. The row key and the activity id share one joiner and differ just in prefix and separator.
 * Nothing is kept between calls, so equal input gives equal keys.
 */
#include "features/import/domain/import_keys.h"

#include <QString>

#include <cstdio>
#include <iterator>

namespace cindral::csvimport {

namespace {

bool isAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Space and 0x09 to 0x0D are the ASCII characters that QString::trimmed strips too, so both paths
// cut the same ends.
bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// ASCII text (nearly every key part) is trimmed and raised on the bytes,
// exactly as QString does it; other text goes through QString.
std::string_view asciiTrimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && isAsciiSpace(s[b])) ++b;
  while (e > b && isAsciiSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// An absent value gives the empty text, so absent and blank cells yield the same key part.
std::string trimmedUpper(const std::optional<std::string>& v) {
  if (!v) return {};
  if (isAscii(*v)) {
    std::string out(asciiTrimmed(*v));
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  }
  // Raising case here can change the length, as with "ß" to "SS", so it can't be done byte by
  // byte.
  return QString::fromStdString(*v).trimmed().toUpper().toStdString();
}

std::string trimmed(const std::optional<std::string>& v) {
  if (!v) return {};
  if (isAscii(*v)) return std::string(asciiTrimmed(*v));
  return QString::fromStdString(*v).trimmed().toStdString();
}

// Raises case but keeps surrounding spaces, unlike trimmedUpper.
std::string upper(const std::string& v) {
  if (!isAscii(v)) return QString::fromStdString(v).toUpper().toStdString();
  std::string out = v;
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// QDate's ISO text: the four-digit years by hand.
std::string isoDay(const QDate& d) {
  const int y = d.year();
  // An invalid date has year 0 and so takes this branch too. For the rest, ten characters and the
  // terminator fill the buffer exactly.
  if (y < 1000 || y > 9999) return d.toString(Qt::ISODate).toStdString();
  char buf[11];
  std::snprintf(buf, sizeof(buf), "%04d-%02d-%02d", y, d.month(), d.day());
  return buf;
}

std::string decimalText(const std::optional<Decimal>& v) { return v ? v->toString() : std::string(); }

}  // namespace

std::string importContentKey(std::string_view accountId, const ActivityDraft& d) {
  // The calendar date of the draft's own fields: the text before "T".
  const std::string day = isoDay(d.date.date());
  std::string key = "content:";
  // An absent value still takes its place as an empty part, so later parts never shift: a buy
  // without subtype has "||" after its type.
  const std::string parts[] = {std::string(accountId),
                               std::string(storageKey(d.type)),
                               d.subtype.value_or(""),
                               day,
                               trimmedUpper(d.symbol),
                               decimalText(d.quantity),
                               decimalText(d.unitPrice),
                               decimalText(d.amount),
                               decimalText(d.fee),
                               decimalText(d.tax),
                               upper(d.currency),
                               trimmedUpper(d.providerSymbol),
                               d.status,
                               trimmed(d.sourceGroupId),
                               trimmed(d.activityTypeOverride),
                               decimalText(d.fxRate)};
  // Sized once: an import keeps tens of thousands of these.
  std::size_t size = key.size() + std::size(parts);
  // The start value counts one separator per part, one more than the loop below writes, so the
  // append loop needs no second allocation.
  for (const auto& p : parts) size += p.size();
  key.reserve(size);
  bool first = true;
  for (const auto& p : parts) {
    if (!first) key += '|';
    key += p;
    first = false;
  }
  return key;
}

namespace {

std::string joinedKey(std::string_view head, std::string_view accountId, char sep, std::string_view fingerprint,
                      int rowNumber) {
  const std::string number = std::to_string(rowNumber);
  std::string out;
  // The 2 stands for the two separators. With head "csv:", account "a1", fingerprint "0f" and row
  // 7 the result is "csv:a1:0f:7".
  out.reserve(head.size() + accountId.size() + fingerprint.size() + number.size() + 2);
  out += head;
  out += accountId;
  out += sep;
  out += fingerprint;
  out += sep;
  out += number;
  return out;
}

}  // namespace

std::string importRowKey(std::string_view accountId, std::string_view fingerprint, int rowNumber) {
  return joinedKey("csv:", accountId, ':', fingerprint, rowNumber);
}

std::string importActivityId(std::string_view accountId, std::string_view fingerprint, int rowNumber) {
  return joinedKey("csv-", accountId, '-', fingerprint, rowNumber);
}

}  // namespace cindral::csvimport
