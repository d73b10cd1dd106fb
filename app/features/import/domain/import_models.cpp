/*
 * Turns import values into their stored text and back, and answers summary questions about a parse
 * result. A draft is written either as a JSON object or directly as text, and both writers must
 * agree key for key. Reading goes through small tolerant helpers that look up a member, take its
 * text and parse that, so a missing or unreadable value becomes a default and not an error. Issue
 * codes are mapped to names through a table that follows the enum's order. The result's queries
 * work over its rows, with a row counted as valid when it has a draft and no issues.
 */
#include "features/import/domain/import_models.h"
#include "features/import/domain/import_json_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace cindral::csvimport {

namespace {

using Json = nlohmann::ordered_json;

// Strings come back without quotes and other values as their JSON text, so a number 12.5 reads as
// "12.5" and can go on to the decimal parser just like a stored string.
std::optional<std::string> textOf(const Json& v) {
  if (v.is_null() || v.is_discarded()) return std::nullopt;
  if (v.is_string()) return v.get<std::string>();
  return v.dump();
}

// Yields a shared null for a missing key or a value that is no object, so callers can chain
// lookups without checks. The reference otherwise points into the given document, which must
// outlive it.
const Json& member(const Json& json, const char* key) {
  static const Json null;
  if (!json.is_object()) return null;
  auto it = json.find(key);
  return it == json.end() ? null : *it;
}

Json textOrNull(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
// Decimals are stored as strings, which keeps their digits out of binary floating point.
Json decimalOrNull(const std::optional<Decimal>& v) { return v ? Json(v->toString()) : Json(nullptr); }
Json timeOrNull(const std::optional<QDateTime>& v) { return v ? Json(isoDateTimeText(*v)) : Json(nullptr); }

// Absent and unparsable both give none, so a caller can't tell them apart.
std::optional<Decimal> decimalOf(const Json& v) {
  const auto text = textOf(v);
  if (!text) return std::nullopt;
  return Decimal::tryParse(*text);
}

std::optional<QDateTime> timeOf(const Json& v) {
  const auto text = textOf(v);
  if (!text) return std::nullopt;
  return parseIsoDateTime(*text);
}

// The position of a name is the numeric value of its enumerator. A new code must go in at the same
// place here and in the enum, with the count raised, or later codes get the wrong names.
constexpr std::array<std::string_view, kImportIssueCodeCount> kIssueCodeNames = {
    "missingField",    "invalidDate",     "invalidNumber",  "invalidType",   "invalidCurrency", "currencyMismatch",
    "assetRequired",   "quantityRequired", "priceRequired", "amountRequired", "invalidSplitRatio", "oversell",
    "duplicate",       "emptyFile",       "noRows",         "malformedCsv",  "fileTooLarge",    "tooManyRows",
    "unsupportedEncoding", "noMapping",   "unknownAccount", "unknown"};

}  // namespace

const std::array<ImportIssueCode, kImportIssueCodeCount> kImportIssueCodeValues = [] {
  std::array<ImportIssueCode, kImportIssueCodeCount> out{};
  // The cast relies on the enumerators running from 0 without gaps; 22 codes give the values 0 to
  // 21.
  for (std::size_t i = 0; i < kImportIssueCodeCount; ++i) out[i] = static_cast<ImportIssueCode>(i);
  return out;
}();

std::string_view issueCodeName(ImportIssueCode code) noexcept {
  const auto i = static_cast<std::size_t>(code);
  // A value beyond the table, possible through a cast, reads as "unknown" and not past its end.
  return i < kIssueCodeNames.size() ? kIssueCodeNames[i] : "unknown";
}

// The match is exact, case included. A name not in the table gives none, not the unknown code, so
// the caller chooses what to do with it.
std::optional<ImportIssueCode> importIssueCodeFromName(std::string_view name) noexcept {
  for (std::size_t i = 0; i < kIssueCodeNames.size(); ++i) {
    if (kIssueCodeNames[i] == name) return static_cast<ImportIssueCode>(i);
  }
  return std::nullopt;
}

namespace {

// Fills the buffer from the right, so short values get leading zeros: 7 at width 3 gives "007".
// The width may be at most 4, the value must not be negative, and digits beyond the width are
// dropped.
void appendDigits(std::string& out, int value, int width) {
  char buf[4];
  for (int i = width - 1; i >= 0; --i) {
    buf[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(buf, static_cast<std::size_t>(width));
}

}  // namespace

std::string isoDateTimeText(const QDateTime& t) {
  // The local and UTC forms written by hand: a commit writes one per row,
  // and the general formatter costs more than the rest of the row's draft.
  // Years of other than four digits keep the general one.
  const Qt::TimeSpec spec = t.timeSpec();
  // Times with a fixed offset or a named zone, and invalid ones, go on to the general formatter
  // below.
  if ((spec == Qt::LocalTime || spec == Qt::UTC) && t.isValid()) {
    const QDate day = t.date();
    const QTime time = t.time();
    if (day.year() >= 1000 && day.year() <= 9999) {
      std::string out;
      // The longest form here, "2024-03-05T09:07:02.045Z", has 24 characters.
      out.reserve(24);
      appendDigits(out, day.year(), 4);
      out += '-';
      appendDigits(out, day.month(), 2);
      out += '-';
      appendDigits(out, day.day(), 2);
      out += 'T';
      appendDigits(out, time.hour(), 2);
      out += ':';
      appendDigits(out, time.minute(), 2);
      out += ':';
      appendDigits(out, time.second(), 2);
      out += '.';
      appendDigits(out, time.msec(), 3);
      // The suffix is the sole difference between the two forms; without it a UTC time would read
      // back as local.
      if (spec == Qt::UTC) out += 'Z';
      return out;
    }
  }
  QDateTime v = t;
  if (v.timeSpec() == Qt::LocalTime) {
    // Local values carry no offset, so they read back as local.
    return v.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
  }
  if (v.timeSpec() == Qt::UTC) return v.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString() + "Z";
  // This form carries the offset from UTC in its text.
  return v.toString(Qt::ISODateWithMs).toStdString();
}

// Blank or unreadable text gives none. The time spec follows the text: "Z" gives UTC, no suffix
// gives local time.
std::optional<QDateTime> parseIsoDateTime(const std::string& text) {
  const QString s = QString::fromStdString(text).trimmed();
  if (s.isEmpty()) return std::nullopt;
  QDateTime t = QDateTime::fromString(s, Qt::ISODateWithMs);
  if (!t.isValid()) t = QDateTime::fromString(s, Qt::ISODate);
  if (!t.isValid()) {
    // A bare calendar date reads as its local midnight.
    const QDate d = QDate::fromString(s, Qt::ISODate);
    if (!d.isValid()) return std::nullopt;
    t = QDateTime(d, QTime(0, 0), Qt::LocalTime);
  }
  return t;
}

Json ImportChargeLine::toJson() const {
  Json j = Json::object();
  j["category"] = category;
  j["label"] = label;
  j["amount"] = amount.toString();
  return j;
}

// Six fields can be replaced; everything else, the charge lines included, is carried over
// unchanged. The date is unwrapped because a draft always holds one, while the others stay
// optional.
ActivityDraft ActivityDraft::copyWith(const Changes& c) const {
  ActivityDraft d = *this;
  if (c.date) d.date = *c.date;
  if (c.quantity) d.quantity = c.quantity;
  if (c.unitPrice) d.unitPrice = c.unitPrice;
  if (c.amount) d.amount = c.amount;
  if (c.fee) d.fee = c.fee;
  if (c.tax) d.tax = c.tax;
  return d;
}

// The ordered JSON type keeps keys in the order of insertion, so the order of these statements is
// the order in the stored text. A key added or moved here needs the same change in toJsonText.
Json ActivityDraft::toJson() const {
  Json j = Json::object();
  j["date"] = isoDateTimeText(date);
  j["type"] = std::string(storageKey(type));
  j["status"] = status;
  j["currency"] = currency;
  j["subtype"] = textOrNull(subtype);
  j["symbol"] = textOrNull(symbol);
  j["name"] = textOrNull(name);
  j["quantity"] = decimalOrNull(quantity);
  j["unitPrice"] = decimalOrNull(unitPrice);
  j["amount"] = decimalOrNull(amount);
  j["fee"] = decimalOrNull(fee);
  j["tax"] = decimalOrNull(tax);
  j["splitRatio"] = decimalOrNull(splitRatio);
  j["exchangeMic"] = textOrNull(exchangeMic);
  j["instrumentType"] = std::string(storageKey(instrumentType));
  j["notes"] = textOrNull(notes);
  j["providerSymbol"] = textOrNull(providerSymbol);
  Json lines = Json::array();
  for (const auto& line : charges) lines.push_back(line.toJson());
  j["charges"] = std::move(lines);
  j["accountName"] = textOrNull(accountName);
  j["sourceGroupId"] = textOrNull(sourceGroupId);
  j["activityTypeOverride"] = textOrNull(activityTypeOverride);
  j["fxRate"] = decimalOrNull(fxRate);
  j["settlementDate"] = timeOrNull(settlementDate);
  j["timestamp"] = timeOrNull(timestamp);
  return j;
}

// The bytes of toJson().dump(), written directly: a commit stores one per row.
std::string ActivityDraft::toJsonText() const {
  std::string out;
  // Just a starting size: the notes are added because they can be long, and the string still grows
  // if the rest needs more.
  out.reserve(512 + (notes ? notes->size() : 0));
  bool first = true;
  // Writes the opening brace with the first key and a comma before each later one: "date" starts
  // with {" and "type" with ,". The helpers below all go through it, so none handles separators
  // itself.
  auto key = [&](std::string_view k) {
    out += first ? "{\"" : ",\"";
    first = false;
    out += k;
    out += "\":";
  };
  auto text = [&](std::string_view k, const std::optional<std::string>& v) {
    key(k);
    if (v) appendJsonString(out, *v);
    else out += "null";
  };
  auto decimal = [&](std::string_view k, const std::optional<Decimal>& v) {
    key(k);
    if (v) appendJsonString(out, v->toString());
    else out += "null";
  };
  auto time = [&](std::string_view k, const std::optional<QDateTime>& v) {
    key(k);
    if (v) appendJsonString(out, isoDateTimeText(*v));
    else out += "null";
  };
  // A plain value converts to a filled optional here, so date, type, status and currency are never
  // written as null.
  time("date", date);
  text("type", std::string(storageKey(type)));
  text("status", status);
  text("currency", currency);
  text("subtype", subtype);
  text("symbol", symbol);
  text("name", name);
  decimal("quantity", quantity);
  decimal("unitPrice", unitPrice);
  decimal("amount", amount);
  decimal("fee", fee);
  decimal("tax", tax);
  decimal("splitRatio", splitRatio);
  text("exchangeMic", exchangeMic);
  text("instrumentType", std::string(storageKey(instrumentType)));
  text("notes", notes);
  text("providerSymbol", providerSymbol);
  key("charges");
  out += '[';
  for (std::size_t i = 0; i < charges.size(); ++i) {
    if (i > 0) out += ',';
    // Each line goes through the same JSON writer as in toJson, which keeps the two outputs alike.
    out += charges[i].toJson().dump();
  }
  out += ']';
  text("accountName", accountName);
  text("sourceGroupId", sourceGroupId);
  text("activityTypeOverride", activityTypeOverride);
  decimal("fxRate", fxRate);
  time("settlementDate", settlementDate);
  time("timestamp", timestamp);
  out += '}';
  return out;
}

// A value that is no object gives a draft made of defaults alone: local midnight of 1970-01-01, a
// posted buy of equity with empty currency. Keys outside the known ones are ignored.
ActivityDraft ActivityDraft::fromJson(const Json& json) {
  ActivityDraft d;
  d.date = timeOf(member(json, "date")).value_or(QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime));
  d.type = activityTypeFromStorage(textOf(member(json, "type")).value_or("buy"));
  d.status = textOf(member(json, "status")).value_or("posted");
  d.currency = textOf(member(json, "currency")).value_or("");
  d.subtype = textOf(member(json, "subtype"));
  d.symbol = textOf(member(json, "symbol"));
  d.name = textOf(member(json, "name"));
  d.quantity = decimalOf(member(json, "quantity"));
  d.unitPrice = decimalOf(member(json, "unitPrice"));
  d.amount = decimalOf(member(json, "amount"));
  d.fee = decimalOf(member(json, "fee"));
  d.tax = decimalOf(member(json, "tax"));
  d.splitRatio = decimalOf(member(json, "splitRatio"));
  d.exchangeMic = textOf(member(json, "exchangeMic"));
  d.instrumentType = instrumentTypeFromStorage(textOf(member(json, "instrumentType")).value_or("equity"));
  d.notes = textOf(member(json, "notes"));
  d.providerSymbol = textOf(member(json, "providerSymbol"));
  const Json& lines = member(json, "charges");
  if (lines.is_array()) {
    for (const Json& e : lines) {
      // Entries that are no objects are skipped without affecting the others.
      if (!e.is_object()) continue;
      ImportChargeLine line;
      line.category = textOf(member(e, "category")).value_or("fee");
      line.label = textOf(member(e, "label")).value_or("");
      // Two fallbacks: a missing amount is read as "0", and text that doesn't parse becomes a
      // default Decimal.
      line.amount = Decimal::tryParse(textOf(member(e, "amount")).value_or("0")).value_or(Decimal());
      d.charges.push_back(std::move(line));
    }
  }
  d.accountName = textOf(member(json, "accountName"));
  d.sourceGroupId = textOf(member(json, "sourceGroupId"));
  d.activityTypeOverride = textOf(member(json, "activityTypeOverride"));
  d.fxRate = decimalOf(member(json, "fxRate"));
  d.settlementDate = timeOf(member(json, "settlementDate"));
  d.timestamp = timeOf(member(json, "timestamp"));
  return d;
}

// The pointers refer into this result's own rows, so they hold only while it lives and its rows
// are not replaced or resized. The same goes for invalidRows.
std::vector<const ImportRow*> ImportParseResult::validRows() const {
  std::vector<const ImportRow*> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    if (r.isValid()) out.push_back(&r);
  }
  return out;
}

std::vector<const ImportRow*> ImportParseResult::invalidRows() const {
  std::vector<const ImportRow*> out;
  for (const auto& r : rows) {
    if (!r.isValid()) out.push_back(&r);
  }
  return out;
}

std::vector<std::string> ImportParseResult::currencies() const {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& r : rows) {
    // The check also guarantees a draft, which the next line dereferences.
    if (!r.isValid()) continue;
    // The set tells whether a currency is new, the vector keeps the order: USD, HKD, USD gives
    // USD, HKD.
    if (seen.insert(r.draft->currency).second) out.push_back(r.draft->currency);
  }
  return out;
}

// One file-level issue is enough, even when all rows are valid; so is one invalid row.
bool ImportParseResult::hasBlockingErrors() const {
  if (!issues.empty()) return true;
  return std::any_of(rows.begin(), rows.end(), [](const ImportRow& r) { return !r.isValid(); });
}

// A row counts once however many issues it has: one file issue and two invalid rows with three
// issues each give 3.
int ImportParseResult::errorCount() const {
  int n = static_cast<int>(issues.size());
  for (const auto& r : rows) n += r.isValid() ? 0 : 1;
  return n;
}

// The total and the file-level issues are copied and not worked out again from the new rows.
ImportParseResult ImportParseResult::copyWithRows(std::vector<ImportRow> newRows) const {
  ImportParseResult out;
  out.headers = headers;
  out.mapping = mapping;
  out.rows = std::move(newRows);
  out.totalRows = totalRows;
  out.issues = issues;
  out.encoding = encoding;
  out.delimiterLabel = delimiterLabel;
  out.fingerprint = fingerprint;
  return out;
}

double ImportCommitProgress::fraction() const {
  // The phase is tested first, so a finished commit with a total of 0 shows as complete.
  if (phase == ImportCommitPhase::done) return 1.0;
  // Keeps the division below from a zero or negative total.
  if (total < 1) return 0.0;
  // The clamp holds the range when the counts disagree: 12 of 10 gives 1.0.
  return std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
}

}  // namespace cindral::csvimport
