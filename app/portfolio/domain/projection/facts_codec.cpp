/*
 * Turns portfolio facts into a fixed JSON text layout and back, as one document or as parts per
 * account, per asset and for the FX rates. The writers meet in writeFacts, which puts down the
 * top-level keys in a set order and leaves empty the lists it is not given. The fast readers match
 * that text literally, key by key, and fall back element by element to a parsed JSON value, so a
 * change of key order or spelling in a writer needs the same change in its fast reader. Parts may
 * be binary or text; assembleFacts decodes them, merges the activities into one order and
 * renumbers them. Failures inside the readers travel as Unreadable and leave the decoding entry
 * points as an empty result.
 */
#include "portfolio/domain/projection/facts_codec.h"

#include <algorithm>
#include <set>
#include <cstring>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/domain/domain_enums.h"
#include "core/domain/text_rules.h"
#include "features/portfolio/domain/kernel/account_state.h"
#include "features/portfolio/domain/kernel/fresh_memory.h"
#include "features/portfolio/domain/kernel/normalize.h"
#include "portfolio/domain/projection/codec_support.h"
#include "portfolio/domain/projection/facts_part_codec.h"
#include "portfolio/domain/projection/json_writer.h"
#include "portfolio/domain/projection/projection_codec.h"

namespace cindral::projection {

using namespace cindral::kernel;
using Json = nlohmann::ordered_json;

namespace {

// ------------------------------------------------------------------ writing

// std::optional<std::string> or OptionalSharedString.
template <class OptionalText>
void optionalText(JsonWriter& w, const char* key, const OptionalText& v) {
  // The key is written even when there is no value: the fast readers expect the keys in a fixed
  // sequence, with null standing in for the missing value.
  w.key(key);
  if (v) {
    w.string(*v);
  } else {
    w.null();
  }
}

// An empty value becomes null and not zero, so that optionalDecimalOf can give it back as empty.
void optionalDecimal(JsonWriter& w, const char* key, const std::optional<Decimal>& v) {
  w.key(key);
  if (v) {
    w.decimal(*v);
  } else {
    w.null();
  }
}

void optionalTime(JsonWriter& w, const char* key, const std::optional<KernelTime>& v) {
  w.key(key);
  if (v) {
    DayText text;
    w.string(text.time(*v));
  } else {
    w.null();
  }
}

// "text" of ASCII that needs no escapes (day and time texts, decimals).
void appendPlain(std::string& out, std::string_view text) {
  out.push_back('"');
  out.append(text);
  out.push_back('"');
}

// The order of the keys is the order fastAccount matches. kind and trackingMode are stored through
// enumName and costBasisMethod through storageKey, and readAccount uses the matching lookup for
// each; mixing the two up would not fail on reading but fall to the default value.
void writeAccount(JsonWriter& w, const KernelAccount& a) {
  w.beginObject();
  w.key("id").string(a.id);
  w.key("name").string(a.name);
  w.key("currency").string(a.currency);
  w.key("kind").string(enumName(a.kind));
  w.key("costBasisMethod").string(storageKey(a.costBasisMethod));
  optionalText(w, "groupName", a.groupName);
  w.key("isArchived").boolean(a.isArchived);
  w.key("trackingMode").string(enumName(a.trackingMode));
  optionalText(w, "accountingIssue", a.accountingIssue);
  w.endObject();
}

void writeAsset(JsonWriter& w, const KernelAsset& a) {
  w.beginObject();
  w.key("id").string(a.id);
  w.key("symbol").string(a.symbol);
  w.key("name").string(a.name);
  w.key("quoteCurrency").string(a.quoteCurrency);
  w.key("kind").string(a.kind);
  w.key("assetKind").string(a.assetKind);
  // An asset without a multiplier of its own is written with the value contractMultiplierOrOne
  // gives, so it reads back with the multiplier set. This is also why fastAsset accepts a string
  // here and no null.
  w.key("contractMultiplier").decimal(a.contractMultiplierOrOne());
  optionalText(w, "optionType", a.optionType);
  optionalDecimal(w, "strike", a.strike);
  optionalTime(w, "expiry", a.expiry);
  optionalText(w, "underlyingAssetId", a.underlyingAssetId);
  optionalText(w, "assetClass", a.assetClass);
  optionalText(w, "sector", a.sector);
  optionalText(w, "country", a.country);
  w.key("isAlternative").boolean(a.isAlternative);
  optionalDecimal(w, "purchasePrice", a.purchasePrice);
  optionalTime(w, "purchaseDate", a.purchaseDate);
  optionalText(w, "subType", a.subType);
  optionalText(w, "linkedLiabilityId", a.linkedLiabilityId);
  optionalText(w, "riskCategory", a.riskCategory);
  optionalText(w, "customGroup", a.customGroup);
  w.endObject();
}

// fastActivity repeats this sequence of keys literally. A key added, dropped or moved here alone
// would still be read correctly through readActivity, but each activity would then take the slow
// way through a small JSON document.
void writeActivity(JsonWriter& w, const CanonicalActivity& a) {
  w.beginObject();
  w.key("id").string(a.id);
  w.key("accountId").string(a.accountId);
  optionalText(w, "assetId", a.assetId);
  w.key("type").string(storageKey(a.type));
  w.key("subtype");
  if (a.subtype) {
    w.string(storageKey(*a.subtype));
  } else {
    w.null();
  }
  w.key("date").string(kernelDateTimeText(a.date));
  // One DayText serves the three times below; each text is handed to the writer before the next
  // one is made.
  DayText text;
  w.key("timestamp").string(text.time(a.timestamp));
  w.key("createdAt").string(text.time(a.createdAt));
  w.key("updatedAt").string(text.time(a.updatedAt));
  // Written as a JSON number, unlike the decimals, which go out as strings. The fast reader
  // expects an integer here.
  w.key("sequence").integer(a.sequence);
  w.key("quantity").decimal(a.quantity);
  w.key("unitPrice").decimal(a.unitPrice);
  optionalDecimal(w, "amount", a.amount);
  w.key("fee").decimal(a.fee);
  w.key("tax").decimal(a.tax);
  optionalDecimal(w, "splitRatio", a.splitRatio);
  w.key("currency").string(a.currency);
  optionalDecimal(w, "fxRate", a.fxRate);
  optionalText(w, "sourceGroupId", a.sourceGroupId);
  // Three states are kept apart: true, false and not stated. Null must not be folded into false,
  // since the readers leave the field empty for it.
  w.key("externalTransfer");
  if (a.externalTransfer) {
    w.boolean(*a.externalTransfer);
  } else {
    w.null();
  }
  w.key("isSecurityTransfer").boolean(a.isSecurityTransfer);
  optionalText(w, "sourceSystem", a.sourceSystem);
  w.key("isUserModified").boolean(a.isUserModified);
  w.endObject();
}

// Quotes and FX rates are most of the facts: each is appended in one go,
// the same text the token writer gives.
//
// The quotes are written as runs: the consecutive quotes of one asset,
// currency, source, priority and creation time share one element that
// lists their days and closes. A quote per element repeated those five
// fields, which made the quotes most of the stored document.
bool sameRun(const QuoteRef& a, const QuoteRef& b) {
  // Decides whether a run may go on across the border of two blocks; inside one block
  // writeQuoteRuns asks sameTagsAt. The five fields are those written once per run, so a quote
  // that differs in any of them would take on the wrong value when read back.
  return a.assetId() == b.assetId() && a.currency() == b.currency() && a.source() == b.source() &&
         a.priority() == b.priority() && a.createdAt() == b.createdAt();
}

// A run's rows: ranges of blocks (an asset's blocks written as one list
// may join a run across two of them).
struct RunRange {
  // Borrowed from the block list given to writeQuoteRuns; the blocks must stay alive until the run
  // is written.
  const AssetQuotes* block;
  // The rows are the half-open range from `from` up to but not including `to`.
  std::size_t from;
  std::size_t to;
};

// Needs a run with at least one range, and that range with at least one row: the shared fields are
// taken from its first row and hold for the rest.
void writeQuoteRun(JsonWriter& w, const std::vector<RunRange>& run, DayText& day) {
  const QuoteRef first = run.front().block->at(run.front().from);
  // The element's text is appended straight to the output string, so the braces, commas and quotes
  // inside it are the duty of this function and not of the token writer.
  std::string& out = w.element();
  out.append(R"({"assetId":)");
  appendJsonString(out, first.assetId());
  out.append(R"(,"currency":)");
  appendJsonString(out, first.currency());
  out.append(R"(,"source":)");
  appendJsonString(out, first.source());
  out.append(R"(,"priority":)");
  appendJsonString(out, enumName(first.priority()));
  out.append(R"(,"createdAt":)");
  if (const std::optional<KernelTime> created = first.createdAt()) {
    appendPlain(out, day.time(*created));
  } else {
    out.append("null");
  }
  out.append(R"(,"days":[)");
  // Kept outside the loop over the ranges, so that a comma also comes between the last row of one
  // range and the first row of the next.
  bool firstRow = true;
  for (const RunRange& r : run) {
    for (std::size_t i = r.from; i < r.to; ++i) {
      if (!firstRow) out.push_back(',');
      firstRow = false;
      appendPlain(out, day.dayKey(r.block->day(i)));
    }
  }
  // The closes follow the days in the same row order, and the readers pair them by position: days
  // [d1, d2] with closes [10, 10.5] mean 10 on d1 and 10.5 on d2. Both loops must therefore walk
  // the ranges alike.
  out.append(R"(],"closes":[)");
  firstRow = true;
  for (const RunRange& r : run) {
    for (std::size_t i = r.from; i < r.to; ++i) {
      if (!firstRow) out.push_back(',');
      firstRow = false;
      out.push_back('"');
      r.block->close(i).appendTo(out);
      out.push_back('"');
    }
  }
  out.append("]}");
}

// The quotes of the blocks in order as runs: the consecutive quotes of one
// asset, currency, source, priority and creation time.
void writeQuoteRuns(JsonWriter& w, const QuoteStore::Block* blocks, std::size_t count, DayText& day) {
  // Holds the run still open. Take a block with tags x x y and a next block of the same asset with
  // y y z: x is written from rows 0 to 2 of the first, y from row 2 of the first and rows 0 to 2
  // of the second together, then z alone. The readers find three elements, not four.
  std::vector<RunRange> run;
  for (std::size_t b = 0; b < count; ++b) {
    const AssetQuotes& q = *blocks[b];
    // Moves from run to run, not from row to row: i is set to j at the end of the body. An empty
    // block skips the loop and leaves the open run as it is.
    for (std::size_t i = 0; i < q.size();) {
      // Starting one past i gives a run at least one row, so the loop over the block makes
      // progress.
      std::size_t j = i + 1;
      while (j < q.size() && q.sameTagsAt(i, j)) ++j;
      // The run open at the end of the block before goes on when it can.
      if (i == 0 && !run.empty() && sameRun(run.front().block->at(run.front().from), q.at(0))) {
        run.push_back(RunRange{&q, i, j});
      } else {
        // The tags have changed, so the open run is complete and goes out before its ranges are
        // replaced. Before the first run there is nothing to write.
        if (!run.empty()) writeQuoteRun(w, run, day);
        run.assign(1, RunRange{&q, i, j});
      }
      i = j;
    }
  }
  // The last run has no successor that would write it. With no quotes at all the vector is still
  // empty and the list stays empty.
  if (!run.empty()) writeQuoteRun(w, run, day);
}

// The layout that fastFx matches key by key. The day is written in the midnight form, while quote
// runs use the shorter day key; both are read back by parseIsoDate.
void writeFx(JsonWriter& w, const FxObservation& r, DayText& day) {
  std::string& out = w.element();
  out.append(R"({"from":)");
  appendJsonString(out, r.from);
  out.append(R"(,"to":)");
  appendJsonString(out, r.to);
  out.append(R"(,"day":)");
  appendPlain(out, day.midnight(r.day));
  // The quotes around the rate belong to the literals on either side, because appendTo adds the
  // bare number.
  out.append(R"(,"rate":")");
  r.rate.appendTo(out);
  out.append(R"(","source":)");
  appendJsonString(out, r.source);
  out.push_back('}');
}

// The code and the severity must be names the readers know: an unknown one refuses the whole
// document, where an unknown account kind merely falls to a default.
void writeDiagnostic(JsonWriter& w, const KernelDiagnostic& d) {
  w.beginObject();
  w.key("code").string(enumName(d.code));
  w.key("severity").string(enumName(d.severity));
  w.key("message").string(d.message);
  optionalText(w, "activityId", d.activityId);
  optionalText(w, "accountId", d.accountId);
  optionalText(w, "assetId", d.assetId);
  w.key("date");
  if (d.date) {
    w.string(kernelDateTimeText(*d.date));
  } else {
    w.null();
  }
  w.endObject();
}

// ------------------------------------------------------------------ reading

// Any failure of a reader below makes the whole document unreadable.
struct Unreadable {};

// A null pointer means the key is missing, while a member holding JSON null gives a pointer to
// that null; isAbsent joins the two cases where they mean the same. The pointer is good as long as
// `object` lives and is unchanged.
const Json* member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool isAbsent(const Json* v) { return v == nullptr || v->is_null(); }

// The text form; an absent value prints like null.
std::string text(const Json& object, const char* key) {
  const Json* v = member(object, key);
  // A missing currency or id thus reads as the text "null" and does not fail. Fields that need a
  // real value send this text on to a parser or a name lookup.
  return v ? textForm(*v) : std::string("null");
}

// The fallback replaces a missing member and a null, but not an empty string, which counts as
// given.
std::string textOr(const Json& object, const char* key, const char* fallback) {
  const Json* v = member(object, key);
  return isAbsent(v) ? std::string(fallback) : textForm(*v);
}

// A string or null; any other type makes the document unreadable.
std::optional<std::string> optionalTextOf(const Json& object, const char* key) {
  const Json* v = member(object, key);
  if (isAbsent(v)) return std::nullopt;
  if (!v->is_string()) throw Unreadable{};
  return v->get<std::string>();
}

// Strict about the type: the string "true" or the number 1 reads as false, without an error.
bool isTrue(const Json& object, const char* key) {
  const Json* v = member(object, key);
  return v && v->is_boolean() && v->get<bool>();
}

// "0" when absent, 0 when the text does not parse.
Decimal decimalOrZero(const Json& object, const char* key) {
  const Json* v = member(object, key);
  if (!v) return Decimal();
  if (auto d = parseStoredDecimal(textForm(*v))) return *d;
  return Decimal();
}

// Text that does not parse gives an empty value, the same as an absent one. The document stays
// readable, so a caller cannot tell the two apart.
std::optional<Decimal> optionalDecimalOf(const Json& object, const char* key) {
  const Json* v = member(object, key);
  if (isAbsent(v)) return std::nullopt;
  return parseStoredDecimal(textForm(*v));
}

// There is no default for a time that is needed: a missing key goes to the parser as the text
// "null" and is refused like any other text that is no time.
KernelTime requiredTime(const Json& object, const char* key) {
  auto t = parseIsoTime(text(object, key));
  if (!t) throw Unreadable{};
  return *t;
}

KernelDate requiredDate(const Json& object, const char* key) {
  auto d = parseIsoDate(text(object, key));
  if (!d) throw Unreadable{};
  return *d;
}

// Unlike requiredTime, a time that does not parse is dropped and the field left empty.
std::optional<KernelTime> optionalTimeOf(const Json& object, const char* key) {
  const Json* v = member(object, key);
  if (isAbsent(v)) return std::nullopt;
  return parseIsoTime(textForm(*v));
}

// The element readers call this first. Without it, member would find nothing in an array or a
// number, and the element would read as a set of defaults instead of being refused.
const Json& requireObject(const Json& v) {
  if (!v.is_object()) throw Unreadable{};
  return v;
}

std::optional<ActivityType> activityTypeOf(std::string_view key) {
  // The exact pass runs over the whole list before case is ignored, so that an exact key wins over
  // an earlier type whose key differs merely in case.
  for (ActivityType t : kActivityTypeValues) {
    if (storageKey(t) == key) return t;
  }
  // Keys written in upper case by other writers ("TRANSFER_IN").
  for (ActivityType t : kActivityTypeValues) {
    if (equalsIgnoreAsciiCase(storageKey(t), key)) return t;
  }
  return std::nullopt;
}

// Matches exactly. Both callers trim the text and turn it to upper case before they ask.
std::optional<ActivitySubtype> subtypeByKey(std::string_view key) {
  for (ActivitySubtype s : kActivitySubtypeValues) {
    if (storageKey(s) == key) return s;
  }
  return std::nullopt;
}

KernelAccount readAccount(const std::string& key, const Json& j) {
  requireObject(j);
  KernelAccount a;
  // An entry without an id of its own takes the key it is stored under.
  a.id = textOr(j, "id", key.c_str());
  a.name = textOr(j, "name", "");
  a.currency = text(j, "currency");
  // An unknown or missing kind becomes `other`, and the method and tracking mode below have
  // defaults of the same sort: a name this code does not know does not cost the whole document.
  a.kind = kernelAccountKindFromName(text(j, "kind")).value_or(KernelAccountKind::other);
  a.costBasisMethod = tryCostBasisMethodFromStorage(text(j, "costBasisMethod")).value_or(CostBasisMethod::fifo);
  a.groupName = optionalTextOf(j, "groupName");
  a.isArchived = isTrue(j, "isArchived");
  a.trackingMode = kernelTrackingModeFromName(text(j, "trackingMode")).value_or(KernelTrackingMode::transactions);
  a.accountingIssue = optionalTextOf(j, "accountingIssue");
  return a;
}

KernelAsset readAsset(const std::string& key, const Json& j) {
  requireObject(j);
  KernelAsset a;
  a.id = textOr(j, "id", key.c_str());
  a.symbol = textOr(j, "symbol", "");
  a.name = textOr(j, "name", "");
  a.quoteCurrency = text(j, "quoteCurrency");
  // The default is for a missing or null kind. Any other text is kept as it stands, since this
  // field is a string and not checked against a list of names.
  a.kind = textOr(j, "kind", "investment");
  a.assetKind = textOr(j, "assetKind", "investment");
  // Stays empty when the document has none or holds text that does not parse; no multiplier is
  // filled in on reading.
  a.contractMultiplier = optionalDecimalOf(j, "contractMultiplier");
  a.optionType = optionalTextOf(j, "optionType");
  a.strike = optionalDecimalOf(j, "strike");
  a.expiry = optionalTimeOf(j, "expiry");
  a.underlyingAssetId = optionalTextOf(j, "underlyingAssetId");
  a.assetClass = optionalTextOf(j, "assetClass");
  a.sector = optionalTextOf(j, "sector");
  a.country = optionalTextOf(j, "country");
  a.isAlternative = isTrue(j, "isAlternative");
  a.purchasePrice = optionalDecimalOf(j, "purchasePrice");
  a.purchaseDate = optionalTimeOf(j, "purchaseDate");
  a.subType = optionalTextOf(j, "subType");
  a.linkedLiabilityId = optionalTextOf(j, "linkedLiabilityId");
  a.riskCategory = optionalTextOf(j, "riskCategory");
  a.customGroup = optionalTextOf(j, "customGroup");
  return a;
}

CanonicalActivity readActivity(const Json& j) {
  requireObject(j);
  CanonicalActivity a;
  const Json* subtype = member(j, "subtype");
  if (!isAbsent(subtype)) {
    // Trimmed and upper-cased first because subtypeByKey compares exactly.
    const std::string key = upperAscii(trimmedText(textForm(*subtype)));
    a.subtype = subtypeByKey(key);
    // Stricter than the type below: an unknown type is read as `unknown`, while a subtype that is
    // given but not known refuses the document.
    if (!a.subtype) throw Unreadable{};
  }
  a.id = text(j, "id");
  a.accountId = text(j, "accountId");
  a.currency = text(j, "currency");
  a.assetId = optionalTextOf(j, "assetId");
  a.sourceGroupId = optionalTextOf(j, "sourceGroupId");
  a.sourceSystem = optionalTextOf(j, "sourceSystem");
  a.type = activityTypeOf(text(j, "type")).value_or(ActivityType::unknown);
  // The date and the three times have no fallback, so one activity without them makes the whole
  // document unreadable.
  a.date = requiredDate(j, "date");
  a.timestamp = requiredTime(j, "timestamp");
  a.createdAt = requiredTime(j, "createdAt");
  a.updatedAt = requiredTime(j, "updatedAt");
  if (const Json* seq = member(j, "sequence")) {
    // The form writeActivity gives. Other forms, such as a number in a string, are read digit by
    // digit below.
    if (seq->is_number_integer()) {
      a.sequence = seq->get<std::int64_t>();
    } else {
      const std::string s = textForm(*seq);
      std::int64_t v = 0;
      bool ok = !s.empty();
      // Skips one sign. A sign with nothing behind it fails the length check on the next line and
      // reads as 0.
      std::size_t i = (ok && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
      ok = ok && i < s.size();
      for (; ok && i < s.size(); ++i) {
        // The bound is checked before v grows: at most 922337203685477579 may be multiplied, and
        // ten times that plus 9 still fits in 64 bits. A longer number ends the loop and reads as
        // 0, as does any character that is not a digit.
        if (s[i] < '0' || s[i] > '9' || v > (INT64_MAX - 9) / 10) {
          ok = false;
        } else {
          v = v * 10 + (s[i] - '0');
        }
      }
      // For "-42" the loop starts at 1, v goes 0, 4, 42 and the result is -42; "12.5" stops at the
      // point and gives 0. s[0] is looked at only when `ok` holds, which rules out an empty text.
      a.sequence = ok ? (s[0] == '-' ? -v : v) : 0;
    }
  }
  a.quantity = decimalOrZero(j, "quantity");
  a.unitPrice = decimalOrZero(j, "unitPrice");
  a.fee = decimalOrZero(j, "fee");
  a.tax = decimalOrZero(j, "tax");
  a.amount = optionalDecimalOf(j, "amount");
  a.splitRatio = optionalDecimalOf(j, "splitRatio");
  a.fxRate = optionalDecimalOf(j, "fxRate");
  const Json* ext = member(j, "externalTransfer");
  if (!isAbsent(ext)) {
    // A value of another type refuses the document here, whereas the two plain flags below read it
    // as false.
    if (!ext->is_boolean()) throw Unreadable{};
    a.externalTransfer = ext->get<bool>();
  }
  a.isSecurityTransfer = isTrue(j, "isSecurityTransfer");
  a.isUserModified = isTrue(j, "isUserModified");
  return a;
}

// Reads one quote with its day and close in the element itself. The priority must be a known name;
// a close that is missing or does not parse becomes zero.
QuoteObservation readQuote(const Json& j) {
  requireObject(j);
  QuoteObservation q;
  const auto priority = quoteSourcePriorityFromName(text(j, "priority"));
  if (!priority) throw Unreadable{};
  q.priority = *priority;
  q.assetId = text(j, "assetId");
  q.currency = text(j, "currency");
  q.source = text(j, "source");
  q.day = requiredDate(j, "day");
  q.close = decimalOrZero(j, "close");
  q.createdAt = optionalTimeOf(j, "createdAt");
  return q;
}

// One element of the quotes: a run of this code, or the single quote that
// documents before runs held.
void readQuoteElement(const Json& j, QuoteStore::Builder& out) {
  requireObject(j);
  const Json* days = member(j, "days");
  // The "days" member tells the two layouts apart; an element without it is taken as a single
  // quote.
  if (!days) {
    out.add(readQuote(j));
    return;
  }
  const Json* closes = member(j, "closes");
  // The days and closes are paired by position, so lists of different length have no meaning and
  // are refused. The null check of `closes` has to come before its type and size are asked.
  if (!days->is_array() || !closes || !closes->is_array() || closes->size() != days->size()) throw Unreadable{};
  QuoteObservation q;
  const auto priority = quoteSourcePriorityFromName(text(j, "priority"));
  if (!priority) throw Unreadable{};
  q.priority = *priority;
  q.assetId = text(j, "assetId");
  q.currency = text(j, "currency");
  q.source = text(j, "source");
  q.createdAt = optionalTimeOf(j, "createdAt");
  AssetQuotes::Builder& block = out.blockOf(q.assetId);
  // The tag stands for currency, source and priority together and is made once, then handed in
  // with each row of the run.
  const std::uint32_t tag = block.tag(q.currency, q.source, q.priority);
  for (std::size_t i = 0; i < days->size(); ++i) {
    const auto day = parseIsoDate(textForm((*days)[i]));
    // Rows added before a bad day stay in the builder. That does no harm as long as the callers
    // pass a builder of their own decode, which is dropped when Unreadable leaves it.
    if (!day) throw Unreadable{};
    // A day that cannot be read refuses the document, but a close that cannot be read becomes zero
    // and its row stays, so the pairing of the rows after it is kept.
    block.add(*day, parseStoredDecimal(textForm((*closes)[i])).value_or(Decimal()), tag, q.createdAt);
  }
}

FxObservation readFx(const Json& j) {
  requireObject(j);
  FxObservation r;
  r.from = text(j, "from");
  r.to = text(j, "to");
  r.source = text(j, "source");
  r.day = requiredDate(j, "day");
  // A rate that is missing or does not parse reads as zero; the day, in contrast, is required.
  r.rate = decimalOrZero(j, "rate");
  return r;
}

KernelDiagnostic readDiagnostic(const Json& j) {
  requireObject(j);
  KernelDiagnostic d;
  const auto code = diagnosticCodeFromName(text(j, "code"));
  const auto severity = diagnosticSeverityFromName(text(j, "severity"));
  // Both names are looked up before either is used, and an unknown one ends the decode.
  if (!code || !severity) throw Unreadable{};
  d.code = *code;
  d.severity = *severity;
  d.message = text(j, "message");
  d.activityId = optionalTextOf(j, "activityId");
  d.accountId = optionalTextOf(j, "accountId");
  d.assetId = optionalTextOf(j, "assetId");
  const Json* date = member(j, "date");
  // A date that does not parse leaves the diagnostic without one and is no error.
  if (!isAbsent(date)) d.date = parseIsoDate(textForm(*date));
  return d;
}

}  // namespace

namespace {

// The facts object with the given lists (the others empty); the accounts and
// assets only when given.
void writeFacts(JsonWriter& w, const KernelPolicy& policy, const OrderedIdMap<KernelAccount>* accounts,
                const OrderedIdMap<KernelAsset>* assets, const CanonicalActivity* const* activities,
                std::size_t activityCount, const QuoteStore::Block* quoteBlocks, std::size_t quoteBlockCount,
                const std::vector<FxObservation>* fxRates, const Diagnostics* diagnostics) {
  // Each top-level key is written even when its list is not given, so a part is a complete facts
  // document that decodeCanonicalFactsText can read by itself. The policy goes into every one of
  // them because the decoder refuses a text without it.
  w.beginObject();
  w.key("policy").beginObject();
  w.key("baseCurrency").string(policy.baseCurrency);
  w.key("asOf").string(kernelDateTimeText(policy.asOf));
  w.key("timezone").string(policy.timezone);
  w.endObject();
  w.key("accounts").beginObject();
  if (accounts) {
    for (const auto& [id, account] : *accounts) {
      w.key(id);
      writeAccount(w, account);
    }
  }
  w.endObject();
  w.key("assets").beginObject();
  if (assets) {
    for (const auto& [id, asset] : *assets) {
      w.key(id);
      writeAsset(w, asset);
    }
  }
  w.endObject();
  w.key("activities").beginArray();
  // The activities come as pointers so that a part can list one account's activities without
  // copying them.
  for (std::size_t i = 0; i < activityCount; ++i) writeActivity(w, *activities[i]);
  w.endArray();
  w.key("quotes").beginArray();
  DayText day;
  // With no blocks the pointer may be null: the count of zero keeps it from being read, and the
  // list comes out empty.
  writeQuoteRuns(w, quoteBlocks, quoteBlockCount, day);
  w.endArray();
  w.key("fxRates").beginArray();
  if (fxRates) {
    for (const FxObservation& r : *fxRates) writeFx(w, r, day);
  }
  w.endArray();
  w.key("diagnostics").beginArray();
  if (diagnostics) {
    for (const KernelDiagnostic& d : *diagnostics) writeDiagnostic(w, d);
  }
  w.endArray();
  w.endObject();
}

}  // namespace

void writeCanonicalFacts(JsonWriter& w, const CanonicalFacts& facts) {
  // Pointers into facts.activities, in its own order, to match the form writeFacts takes. They are
  // used within this call alone.
  std::vector<const CanonicalActivity*> activities;
  activities.reserve(facts.activities.size());
  for (const CanonicalActivity& a : facts.activities) activities.push_back(&a);
  writeFacts(w, facts.policy, &facts.accounts, &facts.assets, activities.data(), activities.size(),
             facts.quotes.blocks().data(), facts.quotes.blocks().size(), &facts.fxRates,
             &facts.diagnostics);
}

std::string factsHeadText(const CanonicalFacts& facts) {
  std::string out;
  JsonWriter w(out);
  // The head carries the policy, accounts, assets and diagnostics and leaves the activities,
  // quotes and FX rates empty; assembleFacts starts from it and adds those three from their parts.
  writeFacts(w, facts.policy, &facts.accounts, &facts.assets, nullptr, 0, nullptr, 0, nullptr, &facts.diagnostics);
  return out;
}

std::string fxRatesPartText(const CanonicalFacts& facts) {
  std::string out;
  // A guess at the size to spare the string regrowth: 500 rates reserve 1024 + 50000 = 51024
  // bytes. A wrong guess costs memory or a reallocation, not correctness.
  out.reserve(1024 + facts.fxRates.size() * 100);
  JsonWriter w(out);
  writeFacts(w, facts.policy, nullptr, nullptr, nullptr, 0, nullptr, 0, &facts.fxRates, nullptr);
  return out;
}

namespace {

// The activities by account in order of first appearance, each account's
// made into one part by `encode` (only those of `only` when given).
template <class Encode>
std::vector<std::pair<std::string, std::string>> partsByAccount(const std::vector<CanonicalActivity>& activities,
                                                                const std::set<std::string, std::less<>>* only,
                                                                Encode encode) {
  std::vector<std::pair<std::string, std::string>> out;
  // The keys are views of the account ids inside `activities`, which must not change until the
  // parts are made.
  std::unordered_map<std::string_view, std::vector<const CanonicalActivity*>> byAccount;
  // Keeps the order of first appearance, which the unordered map does not. Activities of accounts
  // B, A, B give part B with two activities, then part A with one.
  std::vector<std::string_view> order;
  for (const CanonicalActivity& a : activities) {
    // An account named in `only` that has no activities yields no part, not an empty one.
    if (only && !only->count(a.accountId)) continue;
    auto [it, fresh] = byAccount.try_emplace(a.accountId);
    // `fresh` is true the first time an account is met, so its id enters the order once.
    if (fresh) order.push_back(a.accountId);
    it->second.push_back(&a);
  }
  out.reserve(order.size());
  for (std::string_view id : order) {
    const auto& list = byAccount.at(id);
    // The encoder gets the account's activities in the order they had in the full list.
    out.emplace_back(std::string(id), encode(list.data(), list.size()));
  }
  return out;
}

// The same for the quotes by asset. Each asset's quotes form one block of
// the list; should an asset come in several blocks, they are joined in list
// order.
template <class Encode>
std::vector<std::pair<std::string, std::string>> partsByAsset(const QuoteStore& quotes,
                                                              const std::set<std::string, std::less<>>* only,
                                                              Encode encode) {
  // The keys are views of the blocks' asset ids, so the store must stay as it is until the parts
  // are made. The map holds the block handles and not copies of the rows.
  std::unordered_map<std::string_view, std::vector<QuoteStore::Block>> blocks;
  std::vector<std::string_view> order;
  for (const QuoteStore::Block& b : quotes.blocks()) {
    const std::string_view id = b->assetId().view();
    if (only && !only->count(id)) continue;
    auto [it, fresh] = blocks.try_emplace(id);
    if (fresh) order.push_back(id);
    // A second block of the same asset joins the list of the first, and both end up in one part.
    it->second.push_back(b);
  }
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(order.size());
  for (std::string_view id : order) {
    const auto& list = blocks.at(id);
    out.emplace_back(std::string(id), encode(list.data(), list.size()));
  }
  return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> activityPartTexts(const KernelPolicy& policy,
                                                                   const std::vector<CanonicalActivity>& activities,
                                                                   const std::set<std::string, std::less<>>* only) {
  // Each part is a full facts text with one account's activities and the other lists empty.
  // activityParts groups the same way but encodes in binary.
  return partsByAccount(activities, only, [&](const CanonicalActivity* const* list, std::size_t count) {
    std::string text;
    // Room for 1200 bytes an activity: ten activities reserve 13024 bytes. A reservation only.
    text.reserve(1024 + count * 1200);
    JsonWriter w(text);
    writeFacts(w, policy, nullptr, nullptr, list, count, nullptr, 0, nullptr, nullptr);
    return text;
  });
}

std::vector<std::pair<std::string, std::string>> quotePartTexts(const KernelPolicy& policy, const QuoteStore& quotes,
                                                                const std::set<std::string, std::less<>>* only) {
  return partsByAsset(quotes, only, [&](const QuoteStore::Block* list, std::size_t count) {
    std::size_t rows = 0;
    // The rows are summed over the blocks first, since the reservation goes by rows: 250 rows
    // reserve 1024 + 6000 = 7024 bytes.
    for (std::size_t i = 0; i < count; ++i) rows += list[i]->size();
    std::string text;
    text.reserve(1024 + rows * 24);
    JsonWriter w(text);
    writeFacts(w, policy, nullptr, nullptr, nullptr, 0, list, count, nullptr, nullptr);
    return text;
  });
}

// The binary parts take no policy, unlike the text parts. The decoders below accept either form
// and tell them apart by isBinaryFactsPart.
std::string fxRatesPart(const CanonicalFacts& facts) { return binaryFxPart(facts.fxRates); }

std::vector<std::pair<std::string, std::string>> activityParts(const std::vector<CanonicalActivity>& activities,
                                                               const std::set<std::string, std::less<>>* only) {
  return partsByAccount(activities, only, binaryActivityPart);
}

std::vector<std::pair<std::string, std::string>> quoteParts(const QuoteStore& quotes,
                                                            const std::set<std::string, std::less<>>* only) {
  // The binary encoder is passed as it is: it takes the same pointer and count that the lambda in
  // quotePartTexts does.
  return partsByAsset(quotes, only, binaryQuotePart);
}

namespace {
// Declared ahead because decodeQuotePart calls it before its definition. The default argument
// belongs to this declaration; C++ does not allow the definition to repeat it.
std::optional<CanonicalFacts> decodeFactsText(std::string_view text, QuoteStore::Builder* quotesInto,
                                              std::size_t expectedQuotes = 0);

// The quotes of a facts text in runs as this code writes them: the entries
// of every "days" list (a day holds no comma). A reservation only: other
// layouts count less.
std::size_t storedQuoteCount(std::string_view text) {
  // Matches the text without spaces, as writeQuoteRun gives it.
  constexpr std::string_view kDays = "\"days\":[";
  std::size_t count = 0;
  for (std::size_t at = text.find(kDays); at != std::string_view::npos; at = text.find(kDays, at)) {
    at += kDays.size();
    const std::size_t close = text.find(']', at);
    if (close == std::string_view::npos) break;
    // A list with n commas has n + 1 entries: ["d1","d2","d3"] holds two commas and counts 3. An
    // empty list has its bracket right at `at` and must count 0, hence the test.
    if (close > at) count += 1 + static_cast<std::size_t>(std::count(text.begin() + at, text.begin() + close, ','));
    at = close;
  }
  return count;
}
}  // namespace

std::optional<std::vector<CanonicalActivity>> decodeActivityPart(std::string_view part) {
  if (isBinaryFactsPart(part)) return decodeBinaryActivityPart(part);
  // A text part is a whole facts document, so it goes through the full decoder and the lists other
  // than the activities are dropped.
  std::optional<CanonicalFacts> facts = decodeCanonicalFactsText(part);
  if (!facts) return std::nullopt;
  return std::move(facts->activities);
}

bool decodeQuotePart(std::string_view part, QuoteStore::Builder& out) {
  if (isBinaryFactsPart(part)) return decodeBinaryQuotePart(part, out);
  // The rows are counted in the text first, so that the builder can reserve once. When this
  // returns false, `out` is not promised to be unchanged: the quotes are appended before the
  // diagnostics are read, and those can still fail.
  return decodeFactsText(part, &out, storedQuoteCount(part)).has_value();
}

std::optional<std::vector<FxObservation>> decodeFxRatesPart(std::string_view part) {
  if (isBinaryFactsPart(part)) return decodeBinaryFxPart(part);
  std::optional<CanonicalFacts> facts = decodeCanonicalFactsText(part);
  if (!facts) return std::nullopt;
  return std::move(facts->fxRates);
}

void joinQuoteParts(QuoteStore& quotes, QuoteStore&& parts) {
  // With nothing to join, the parts' store is taken over as a whole and no builder is needed.
  if (quotes.empty()) {
    quotes = std::move(parts);
    return;
  }
  QuoteStore::Builder joined;
  // The quotes already held go in before those of the parts; the order of the two calls sets the
  // order in the joined store.
  joined.append(quotes);
  joined.append(parts);
  quotes = joined.finish();
}

std::optional<QuoteStore> assembleQuoteParts(std::vector<std::pair<std::string_view, std::string_view>> parts) {
  // By asset id, as normalisation orders them; each part read straight into
  // its asset's block, reserved at the count of the part's rows.
  std::sort(parts.begin(), parts.end());
  QuoteStore::Builder joined;
  // The pairs are sorted by asset id and then by the bytes of the part, so the result does not
  // depend on the order in which the parts came in.
  for (const auto& [asset, text] : parts) {
    // One part that cannot be read fails the whole assembly, and the builder with the parts read
    // so far is dropped.
    if (!decodeQuotePart(text, joined)) return std::nullopt;
  }
  return joined.finish();
}

std::optional<std::size_t> quotePartRows(std::string_view part) {
  if (isBinaryFactsPart(part)) return binaryQuotePartRows(part);
  // storedQuoteCount is an estimate and counts other layouts short, so a text part is decoded in
  // full to get its true number of rows.
  QuoteStore::Builder quotes;
  if (!decodeQuotePart(part, quotes)) return std::nullopt;
  return quotes.rows();
}

namespace {

// The activities of ordered lists in the order of their concatenation
// sorted stably. Each part is cut from the whole ordered list, so the lists
// are merged in one pass: n log k comparisons for k parts instead of a
// sort's n log n, on a warm start's stored facts (bench/window). A list out
// of order is sorted.
std::vector<CanonicalActivity*> mergedActivityOrder(std::vector<std::vector<CanonicalActivity>>& lists,
                                                    std::size_t count) {
  // The result points into `lists`; they must not change in size until the caller has moved the
  // activities out.
  std::vector<CanonicalActivity*> order;
  order.reserve(count);
  // The next activity not yet taken from one list, as the list's index and the position in it.
  struct Head {
    std::size_t list;
    std::size_t at;
  };
  std::vector<Head> heads;
  heads.reserve(lists.size());
  for (std::size_t i = 0; i < lists.size(); ++i) {
    // Empty lists get no head, because the comparison reads the activity under each head.
    if (!lists[i].empty()) heads.push_back({i, 0});
  }
  const auto activityOf = [&lists](const Head& h) -> CanonicalActivity& { return lists[h.list][h.at]; };
  // A max-heap's "less": the later activity, of two equal the later list.
  const auto later = [&](const Head& a, const Head& b) {
    const CanonicalActivity& x = activityOf(a);
    const CanonicalActivity& y = activityOf(b);
    if (canonicalActivityLess(y, x)) return true;
    if (canonicalActivityLess(x, y)) return false;
    // Breaks a tie by list index, which makes the merge stable: of lists [1, 4] and [1, 3] the 1
    // of the first comes out first, then the 1 of the second, 3 and 4.
    return a.list > b.list;
  };
  std::make_heap(heads.begin(), heads.end(), later);
  bool ordered = true;
  while (!heads.empty() && ordered) {
    // Moves the head with the earliest activity to the back of the vector, where it can be changed
    // without upsetting the heap of the others.
    std::pop_heap(heads.begin(), heads.end(), later);
    Head& h = heads.back();
    CanonicalActivity& a = activityOf(h);
    order.push_back(&a);
    const std::vector<CanonicalActivity>& list = lists[h.list];
    // The list is used up and its head removed. The `continue` is needed: `h` refers to the
    // element just removed.
    if (++h.at == list.size()) {
      heads.pop_back();
      continue;
    }
    // The activity that moves up must not come before the one just taken. If it does, the list was
    // not in order and the merge cannot be relied on, so the loop ends.
    ordered = !canonicalActivityLess(list[h.at], a);
    std::push_heap(heads.begin(), heads.end(), later);
  }
  if (ordered) return order;
  // The merged start is thrown away and the order made anew from the concatenated lists. The
  // stable sort breaks ties by list and then by position, so it agrees with what the merge gives
  // for ordered lists.
  order.clear();
  for (auto& list : lists) {
    for (CanonicalActivity& a : list) order.push_back(&a);
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const CanonicalActivity* a, const CanonicalActivity* b) { return canonicalActivityLess(*a, *b); });
  return order;
}

}  // namespace

std::optional<CanonicalFacts> assembleFacts(std::string_view head, const std::vector<std::string_view>& activityParts,
                                            std::vector<std::pair<std::string_view, std::string_view>> quoteParts,
                                            std::string_view fxRatesPart) {
  // The head is required. Any part below that cannot be read also ends in an empty result; there
  // are no partly assembled facts.
  std::optional<CanonicalFacts> facts = decodeCanonicalFactsText(head);
  if (!facts) return std::nullopt;
  // An empty view means that no FX part was given. The rates of the part are added behind those
  // the head may hold.
  if (!fxRatesPart.empty()) {
    std::optional<std::vector<FxObservation>> part = decodeFxRatesPart(fxRatesPart);
    if (!part) return std::nullopt;
    facts->fxRates.insert(facts->fxRates.end(), std::make_move_iterator(part->begin()),
                          std::make_move_iterator(part->end()));
  }
  // Without activity parts the head's activities keep their stored order and sequence numbers.
  if (!activityParts.empty()) {
    std::vector<std::vector<CanonicalActivity>> lists;
    lists.reserve(activityParts.size() + 1);
    // The head's own activities are list 0, so they come before equal activities of the parts.
    lists.push_back(std::move(facts->activities));
    std::size_t count = lists.front().size();
    for (std::string_view text : activityParts) {
      std::optional<std::vector<CanonicalActivity>> part = decodeActivityPart(text);
      if (!part) return std::nullopt;
      count += part->size();
      lists.push_back(std::move(*part));
    }
    // Parts are written at different times: the order and the sequence
    // numbers are those of the whole list. The order is found on pointers
    // and each activity moved once (sorting the activities themselves
    // moves each many times).
    std::vector<CanonicalActivity*> order = mergedActivityOrder(lists, count);
    std::vector<CanonicalActivity> joined;
    reserveFresh(joined, count);
    for (CanonicalActivity* a : order) {
      // Each pointer occurs once in the order, so no activity is moved from twice. `lists` holds
      // just moved-from objects afterwards.
      joined.push_back(std::move(*a));
      // The stored number is overwritten by the place in the joined list, counted from 0: the size
      // is already one higher after the push.
      joined.back().sequence = static_cast<std::int64_t>(joined.size() - 1);
    }
    facts->activities = std::move(joined);
  }
  if (!quoteParts.empty()) {
    std::optional<QuoteStore> parts = assembleQuoteParts(std::move(quoteParts));
    if (!parts) return std::nullopt;
    // The parts are joined to the quotes the head may hold and do not replace them.
    joinQuoteParts(facts->quotes, std::move(*parts));
  }
  return facts;
}

Json encodeCanonicalFacts(const CanonicalFacts& facts) {
  std::string text;
  JsonWriter w(text);
  writeCanonicalFacts(w, facts);
  // The JSON value is made by parsing the written text, so the two forms cannot drift apart. The
  // ordered JSON type keeps the keys in written order.
  return Json::parse(text);
}

namespace {

bool readPolicy(const Json& policy, CanonicalFacts& facts) {
  if (!policy.is_object()) return false;
  facts.policy.baseCurrency = text(policy, "baseCurrency");
  // The one field that can refuse a policy object: a missing base currency reads as the text
  // "null" and a missing timezone as UTC.
  const auto asOf = parseIsoDate(text(policy, "asOf"));
  if (!asOf) return false;
  facts.policy.asOf = *asOf;
  facts.policy.timezone = textOr(policy, "timezone", "UTC");
  return true;
}

void readAccounts(const Json& accounts, CanonicalFacts& facts) {
  // Accounts that are no object read as none at all, but an entry inside that is no object refuses
  // the document through readAccount.
  if (!accounts.is_object()) return;
  facts.accounts.reserve(accounts.size());
  // The entry is stored under its key in the document, even when the id inside it is a different
  // one.
  for (const auto& [key, j] : accounts.items()) facts.accounts.put(key, readAccount(key, j));
}

void readAssets(const Json& assets, CanonicalFacts& facts) {
  if (!assets.is_object()) return;
  facts.assets.reserve(assets.size());
  for (const auto& [key, j] : assets.items()) facts.assets.put(key, readAsset(key, j));
}

void readDiagnostics(const Json& list, CanonicalFacts& facts) {
  // A value of another type counts as an empty list; a bad element in a real list throws.
  if (!list.is_array()) return;
  for (const Json& j : list) facts.diagnostics.push_back(readDiagnostic(j));
}

using Cursor = JsonCursor;

// Copies the text, because the facts outlive the document that the cursor's views belong to.
std::optional<std::string> owned(const std::optional<std::string_view>& v) {
  return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}

// An activity exactly as writeActivity writes it.
std::optional<CanonicalActivity> fastActivity(Cursor& c) {
  // Gives up at the first difference from the written layout. The caller passes a cursor copied
  // from its own position and goes back to that position for the general reader, so a cursor left
  // halfway does no harm. For text that does match, the values must come out as readActivity would
  // give them.
  CanonicalActivity a;
  // Shared by the two lambdas and overwritten with each field, so a value has to be used before
  // the next call. After `opt`, an empty `v` means that null was stored.
  std::optional<std::string_view> v;
  // The literal holds the comma or brace before the key and the colon after it, so a document with
  // spaces between its tokens does not match and takes the general way.
  auto str = [&](const char* key) { return c.literal(key) && (v = c.plainString()).has_value(); };
  auto opt = [&](const char* key) { return c.literal(key) && c.optionalString(v); };
  if (!str("{\"id\":")) return std::nullopt;
  a.id = std::string(*v);
  if (!str(",\"accountId\":")) return std::nullopt;
  a.accountId = std::string(*v);
  if (!opt(",\"assetId\":")) return std::nullopt;
  a.assetId = owned(v);
  if (!str(",\"type\":")) return std::nullopt;
  a.type = activityTypeOf(*v).value_or(ActivityType::unknown);
  if (!opt(",\"subtype\":")) return std::nullopt;
  if (v) {
    a.subtype = subtypeByKey(upperAscii(trimmedText(*v)));
    // Not yet a refusal: the element is then read by readActivity, which throws for the unknown
    // subtype.
    if (!a.subtype) return std::nullopt;
  }
  if (!str(",\"date\":")) return std::nullopt;
  const auto date = parseIsoDate(*v);
  if (!date) return std::nullopt;
  a.date = *date;
  // The pairs are listed in the order of the text and are read in that order.
  for (auto [key, target] : {std::pair{",\"timestamp\":", &a.timestamp}, std::pair{",\"createdAt\":", &a.createdAt},
                             std::pair{",\"updatedAt\":", &a.updatedAt}}) {
    if (!str(key)) return std::nullopt;
    const auto t = parseIsoTime(*v);
    if (!t) return std::nullopt;
    *target = *t;
  }
  if (!c.literal(",\"sequence\":") || !c.integer(a.sequence)) return std::nullopt;
  for (auto [key, target] : {std::pair{",\"quantity\":", &a.quantity}, std::pair{",\"unitPrice\":", &a.unitPrice}}) {
    if (!str(key)) return std::nullopt;
    *target = parseStoredDecimal(*v).value_or(Decimal());
  }
  if (!opt(",\"amount\":")) return std::nullopt;
  // An amount that does not parse stays empty, as in optionalDecimalOf, while the quantity above
  // becomes zero.
  if (v) a.amount = parseStoredDecimal(*v);
  for (auto [key, target] : {std::pair{",\"fee\":", &a.fee}, std::pair{",\"tax\":", &a.tax}}) {
    if (!str(key)) return std::nullopt;
    *target = parseStoredDecimal(*v).value_or(Decimal());
  }
  if (!opt(",\"splitRatio\":")) return std::nullopt;
  if (v) a.splitRatio = parseStoredDecimal(*v);
  if (!str(",\"currency\":")) return std::nullopt;
  a.currency = std::string(*v);
  if (!opt(",\"fxRate\":")) return std::nullopt;
  if (v) a.fxRate = parseStoredDecimal(*v);
  if (!opt(",\"sourceGroupId\":")) return std::nullopt;
  a.sourceGroupId = owned(v);
  if (!c.literal(",\"externalTransfer\":")) return std::nullopt;
  // Null is tried first and leaves the field empty; otherwise a boolean must follow.
  if (!c.literal("null")) {
    bool b = false;
    if (!c.boolean(b)) return std::nullopt;
    a.externalTransfer = b;
  }
  if (!c.literal(",\"isSecurityTransfer\":") || !c.boolean(a.isSecurityTransfer)) return std::nullopt;
  if (!opt(",\"sourceSystem\":")) return std::nullopt;
  a.sourceSystem = owned(v);
  if (!c.literal(",\"isUserModified\":") || !c.boolean(a.isUserModified)) return std::nullopt;
  if (!c.literal("}")) return std::nullopt;
  return a;
}

// Turns a slice that is not valid JSON into Unreadable, so that callers need no check of their
// own.
Json parseSlice(std::string_view slice) {
  auto j = decodeJson(slice);
  if (!j) throw Unreadable{};
  return std::move(*j);
}

// A run of quotes exactly as writeQuoteRun writes it, appended to `out`;
// false (and `out` as it was) for anything else.
bool fastQuoteRun(Cursor& c, QuoteStore::Builder& out) {
  std::optional<std::string_view> v;
  if (!c.literal("{\"assetId\":") || !(v = c.plainString())) return false;
  const std::string_view assetId = *v;
  if (!c.literal(",\"currency\":") || !(v = c.plainString())) return false;
  const std::string_view currency = *v;
  if (!c.literal(",\"source\":") || !(v = c.plainString())) return false;
  const std::string_view source = *v;
  if (!c.literal(",\"priority\":") || !(v = c.plainString())) return false;
  const auto priority = quoteSourcePriorityFromName(*v);
  if (!priority) return false;
  std::optional<KernelTime> createdAt;
  if (!c.literal(",\"createdAt\":")) return false;
  if (!c.literal("null")) {
    if (!(v = c.plainString())) return false;
    // A time that does not parse leaves the creation time empty, just as the general reader does.
    createdAt = parseIsoTime(*v);
  }
  if (!c.literal(",\"days\":[")) return false;
  // The builder is not touched until the shared fields have matched; up to here a plain `return
  // false` is enough, afterwards `fail` must be used.
  AssetQuotes::Builder& block = out.blockOf(assetId);
  // The block may already hold rows from earlier runs of the same asset. This is the length `fail`
  // goes back to and the row where this run's closes begin.
  const std::size_t before = block.size();
  auto fail = [&] {
    block.truncate(before);
    return false;
  };
  const std::uint32_t tag = block.tag(currency, source, *priority);
  if (!c.literal("]")) {
    do {
      if (!(v = c.plainString())) return fail();
      const auto day = parseIsoDate(*v);
      if (!day) return fail();
      // The days come before the closes in the text, so the rows are added with a zero close that
      // the second loop replaces.
      block.add(*day, Decimal(), tag, createdAt);
    } while (c.literal(","));
    if (!c.literal("]")) return fail();
  }
  if (!c.literal(",\"closes\":[")) return fail();
  // With 5 rows in the block and a run of 3 days, the new rows are 5, 6 and 7; `at` goes from 5 to
  // 8 and must end at the block's size of 8.
  std::size_t at = before;
  if (!c.literal("]")) {
    do {
      // More closes than days: stopped before a row beyond the block is written.
      if (at == block.size() || !(v = c.plainString())) return fail();
      block.setClose(at++, parseStoredDecimal(*v).value_or(Decimal()));
    } while (c.literal(","));
    if (!c.literal("]")) return fail();
  }
  // Fewer closes than days would leave placeholder zeros behind as prices, so the run is taken
  // back and the general reader decides.
  if (at != block.size() || !c.literal("}")) return fail();
  return true;
}

// The quotes list at `p`, each element read fast when it is a run as this
// code writes it and through a small document otherwise (a run in another
// layout, or the single quote of documents before runs); the end of the
// list, or nothing when it is not one.
const char* readQuoteElements(const char* p, const char* end, QuoteStore::Builder& out) {
  p = skipJsonSpace(p, end);
  // Null means that no list starts here, and nothing has been added yet. A list that breaks off or
  // is malformed further in throws instead.
  if (p >= end || *p != '[') return nullptr;
  p = skipJsonSpace(p + 1, end);
  if (p < end && *p == ']') return p + 1;
  while (true) {
    // The cursor is a copy, so `p` still marks the start of the element when the fast reader gives
    // up.
    Cursor c{p, end};
    const char* elementEnd = nullptr;
    if (fastQuoteRun(c, out)) {
      elementEnd = c.p;
    } else {
      elementEnd = skipJsonValue(p, end);
      if (!elementEnd) throw Unreadable{};
      // The general reader gets the text of this one element, so a single odd layout does not slow
      // down the rest of the list.
      readQuoteElement(parseSlice(std::string_view(p, static_cast<std::size_t>(elementEnd - p))), out);
    }
    p = skipJsonSpace(elementEnd, end);
    if (p >= end) throw Unreadable{};
    if (*p == ']') return p + 1;
    if (*p != ',') throw Unreadable{};
    p = skipJsonSpace(p + 1, end);
  }
}

// Matches the text of writeFx. A rate that does not parse becomes zero, as in readFx, and a bad
// day sends the element to readFx, which refuses it.
std::optional<FxObservation> fastFx(Cursor& c) {
  FxObservation r;
  std::optional<std::string_view> v;
  if (!c.literal("{\"from\":") || !(v = c.plainString())) return std::nullopt;
  r.from = std::string(*v);
  if (!c.literal(",\"to\":") || !(v = c.plainString())) return std::nullopt;
  r.to = std::string(*v);
  if (!c.literal(",\"day\":") || !(v = c.plainString())) return std::nullopt;
  const auto day = parseIsoDate(*v);
  if (!day) return std::nullopt;
  r.day = *day;
  if (!c.literal(",\"rate\":") || !(v = c.plainString())) return std::nullopt;
  r.rate = parseStoredDecimal(*v).value_or(Decimal());
  if (!c.literal(",\"source\":") || !(v = c.plainString())) return std::nullopt;
  r.source = std::string(*v);
  if (!c.literal("}")) return std::nullopt;
  return r;
}

}  // namespace

std::optional<CanonicalFacts> decodeCanonicalFacts(const Json& value) {
  try {
    if (!value.is_object()) return std::nullopt;
    // The policy is the one member that must be there. The others may be missing, and a list that
    // is not an array reads as empty.
    const Json* policy = member(value, "policy");
    if (!policy || !policy->is_object()) return std::nullopt;
    CanonicalFacts facts;
    if (!readPolicy(*policy, facts)) return std::nullopt;
    if (const Json* accounts = member(value, "accounts")) readAccounts(*accounts, facts);
    if (const Json* assets = member(value, "assets")) readAssets(*assets, facts);
    if (const Json* list = member(value, "activities"); list && list->is_array()) {
      facts.activities.reserve(list->size());
      for (const Json& j : *list) facts.activities.push_back(readActivity(j));
    }
    if (const Json* list = member(value, "quotes"); list && list->is_array()) {
      // Built apart and put into the facts once the whole list has been read.
      QuoteStore::Builder quotes;
      for (const Json& j : *list) readQuoteElement(j, quotes);
      facts.quotes = quotes.finish();
    }
    if (const Json* list = member(value, "fxRates"); list && list->is_array()) {
      facts.fxRates.reserve(list->size());
      for (const Json& j : *list) facts.fxRates.push_back(readFx(j));
    }
    if (const Json* list = member(value, "diagnostics")) readDiagnostics(*list, facts);
    return facts;
  } catch (const Unreadable&) {
    // Unreadable does not derive from std::exception, so it needs this handler of its own.
    return std::nullopt;
  } catch (const std::exception&) {
    // Covers what the JSON library and the containers may throw, so that a caller sees an empty
    // result and no exception.
    return std::nullopt;
  }
}

namespace {

// The elements of the array at `p`, each read fast when it has the layout
// this code writes (reading it also finds where it ends) and through a small
// document otherwise; the end of the array, or nothing when it is not one.
// With `sizeFromRest` the list is reserved once its first elements show
// their size, as if the rest of the text held only such elements: for the
// quotes, the last large list of the facts.
template <class T, class Fast, class Slow>
const char* readElements(const char* p, const char* end, std::vector<T>& out, Fast fast, Slow slow,
                         bool sizeFromRest = false) {
  p = skipJsonSpace(p, end);
  // Null is returned before anything is added to `out`, which lets the caller treat the value as
  // another type of member. Errors after the opening bracket throw.
  if (p >= end || *p != '[') return nullptr;
  p = skipJsonSpace(p + 1, end);
  if (p < end && *p == ']') return p + 1;
  const char* first = p;
  constexpr std::size_t kSample = 1024;
  while (true) {
    Cursor c{p, end};
    const char* elementEnd = nullptr;
    // A successful fast read leaves its cursor right behind the element, so the text is not
    // scanned a second time to find the end.
    if (auto v = fast(c)) {
      out.push_back(std::move(*v));
      elementEnd = c.p;
    } else {
      elementEnd = skipJsonValue(p, end);
      if (!elementEnd) throw Unreadable{};
      out.push_back(slow(parseSlice(std::string_view(p, static_cast<std::size_t>(elementEnd - p)))));
    }
    if (sizeFromRest && out.size() == kSample) {
      const auto average = std::max<std::size_t>(1, static_cast<std::size_t>(elementEnd - first) / kSample);
      out.reserve(kSample + static_cast<std::size_t>(end - elementEnd) / average + 1);
    }
    // After an element comes a comma or the closing bracket; the end of the text or anything else
    // makes the document unreadable.
    p = skipJsonSpace(elementEnd, end);
    if (p >= end) throw Unreadable{};
    if (*p == ']') return p + 1;
    if (*p != ',') throw Unreadable{};
    p = skipJsonSpace(p + 1, end);
  }
}

}  // namespace

namespace {

// The head's accounts, assets and diagnostics exactly as writeAccount,
// writeAsset and writeDiagnostic write them; nothing for anything else
// (read then through a small document). A head of hundreds of assets and
// diagnostics otherwise took a document of its own on every cache hit.
std::optional<KernelAccount> fastAccount(Cursor& c) {
  KernelAccount a;
  std::optional<std::string_view> v;
  auto str = [&](const char* key) { return c.literal(key) && (v = c.plainString()).has_value(); };
  auto opt = [&](const char* key) { return c.literal(key) && c.optionalString(v); };
  if (!str("{\"id\":")) return std::nullopt;
  a.id = std::string(*v);
  if (!str(",\"name\":")) return std::nullopt;
  a.name = std::string(*v);
  if (!str(",\"currency\":")) return std::nullopt;
  a.currency = std::string(*v);
  if (!str(",\"kind\":")) return std::nullopt;
  // The same defaults for unknown names as in readAccount; if they differed, an account's values
  // would depend on the spacing of the stored text.
  a.kind = kernelAccountKindFromName(*v).value_or(KernelAccountKind::other);
  if (!str(",\"costBasisMethod\":")) return std::nullopt;
  a.costBasisMethod = tryCostBasisMethodFromStorage(*v).value_or(CostBasisMethod::fifo);
  if (!opt(",\"groupName\":")) return std::nullopt;
  a.groupName = owned(v);
  if (!c.literal(",\"isArchived\":") || !c.boolean(a.isArchived)) return std::nullopt;
  if (!str(",\"trackingMode\":")) return std::nullopt;
  a.trackingMode = kernelTrackingModeFromName(*v).value_or(KernelTrackingMode::transactions);
  if (!opt(",\"accountingIssue\":")) return std::nullopt;
  a.accountingIssue = owned(v);
  if (!c.literal("}")) return std::nullopt;
  return a;
}

std::optional<KernelAsset> fastAsset(Cursor& c) {
  KernelAsset a;
  std::optional<std::string_view> v;
  // These lambdas write straight into the field they are given, and `v` keeps the text read last.
  auto str = [&](const char* key, std::string& out) {
    if (!c.literal(key) || !(v = c.plainString())) return false;
    out = std::string(*v);
    return true;
  };
  auto opt = [&](const char* key, std::optional<std::string>& out) {
    if (!c.literal(key) || !c.optionalString(v)) return false;
    out = owned(v);
    return true;
  };
  auto decimal = [&](const char* key, std::optional<Decimal>& out) {
    if (!c.literal(key) || !c.optionalString(v)) return false;
    // Null leaves the field empty, and so does text that does not parse. Either way the layout has
    // matched and the fast read goes on.
    if (v) out = parseStoredDecimal(*v);
    return true;
  };
  auto time = [&](const char* key, std::optional<KernelTime>& out) {
    if (!c.literal(key) || !c.optionalString(v)) return false;
    if (v) out = parseIsoTime(*v);
    return true;
  };
  // The chain is evaluated from left to right and stops at the first mismatch, so the order of the
  // terms is the order of the keys in the text and must follow writeAsset.
  if (!str("{\"id\":", a.id) || !str(",\"symbol\":", a.symbol) || !str(",\"name\":", a.name) ||
      !str(",\"quoteCurrency\":", a.quoteCurrency) || !str(",\"kind\":", a.kind) ||
      !str(",\"assetKind\":", a.assetKind) || !c.literal(",\"contractMultiplier\":") || !(v = c.plainString())) {
    return std::nullopt;
  }
  // `v` still holds the multiplier, the last string the chain above has read.
  a.contractMultiplier = parseStoredDecimal(*v);
  if (!opt(",\"optionType\":", a.optionType) || !decimal(",\"strike\":", a.strike) ||
      !time(",\"expiry\":", a.expiry) || !opt(",\"underlyingAssetId\":", a.underlyingAssetId) ||
      !opt(",\"assetClass\":", a.assetClass) || !opt(",\"sector\":", a.sector) ||
      !opt(",\"country\":", a.country) || !c.literal(",\"isAlternative\":") || !c.boolean(a.isAlternative) ||
      !decimal(",\"purchasePrice\":", a.purchasePrice) || !time(",\"purchaseDate\":", a.purchaseDate) ||
      !opt(",\"subType\":", a.subType) || !opt(",\"linkedLiabilityId\":", a.linkedLiabilityId) ||
      !opt(",\"riskCategory\":", a.riskCategory) || !opt(",\"customGroup\":", a.customGroup) ||
      !c.literal("}")) {
    return std::nullopt;
  }
  return a;
}

std::optional<KernelDiagnostic> fastDiagnostic(Cursor& c) {
  KernelDiagnostic d;
  std::optional<std::string_view> v;
  auto opt = [&](const char* key, std::optional<std::string>& out) {
    if (!c.literal(key) || !c.optionalString(v)) return false;
    out = owned(v);
    return true;
  };
  if (!c.literal("{\"code\":") || !(v = c.plainString())) return std::nullopt;
  // Looked up at once, because the next read replaces `v`.
  const auto code = diagnosticCodeFromName(*v);
  if (!c.literal(",\"severity\":") || !(v = c.plainString())) return std::nullopt;
  const auto severity = diagnosticSeverityFromName(*v);
  // (An unknown code or severity is read the general way, which refuses it.)
  if (!code || !severity || !c.literal(",\"message\":") || !(v = c.plainString())) return std::nullopt;
  d.code = *code;
  d.severity = *severity;
  d.message = std::string(*v);
  if (!opt(",\"activityId\":", d.activityId) || !opt(",\"accountId\":", d.accountId) ||
      !opt(",\"assetId\":", d.assetId) || !c.literal(",\"date\":") || !c.optionalString(v)) {
    return std::nullopt;
  }
  if (v) d.date = parseIsoDate(*v);
  if (!c.literal("}")) return std::nullopt;
  return d;
}

// The members of an object text into `out`, each value read fast when it
// has the layout this code writes and through a small document otherwise;
// false (and `out` as it may be) for text that is no object of plain keys
// and values, which the caller then reads whole.
template <class T, class Fast, class Slow>
bool readMembersText(std::string_view text, OrderedIdMap<T>& out, Fast fast, Slow slow) {
  const char* end = text.data() + text.size();
  const char* p = skipJsonSpace(text.data(), end);
  if (p >= end || *p != '{') return false;
  p = skipJsonSpace(p + 1, end);
  // An object is accepted only when nothing but space follows it; this holds for the empty one
  // here and for the closing brace at the end of the loop.
  if (p < end && *p == '}') return skipJsonSpace(p + 1, end) == end;
  while (true) {
    Cursor c{p, end};
    const std::optional<std::string_view> key = c.plainString();
    // A key the cursor cannot give as a plain string is left to the full JSON parser, which the
    // caller turns to on false.
    if (!key) return false;
    p = skipJsonSpace(c.p, end);
    if (p >= end || *p != ':') return false;
    p = skipJsonSpace(p + 1, end);
    std::string id(*key);
    Cursor value{p, end};
    const char* valueEnd = nullptr;
    if (auto v = fast(value)) {
      valueEnd = value.p;
      out.put(std::move(id), std::move(*v));
    } else {
      valueEnd = skipJsonValue(p, end);
      // Returns false where readElements would throw: the caller reads the whole text anew and
      // meets the error there.
      if (!valueEnd) return false;
      // Read in a statement of its own, because `slow` needs the id that the next line moves away;
      // in a single call the order of the two arguments would not be fixed.
      T read = slow(id, parseSlice(std::string_view(p, static_cast<std::size_t>(valueEnd - p))));
      out.put(std::move(id), std::move(read));
    }
    p = skipJsonSpace(valueEnd, end);
    if (p >= end) return false;
    if (*p == '}') return skipJsonSpace(p + 1, end) == end;
    if (*p != ',') return false;
    p = skipJsonSpace(p + 1, end);
  }
}

void readAccountsText(std::string_view text, CanonicalFacts& facts) {
  if (readMembersText(text, facts.accounts, fastAccount, readAccount)) return;
  // The failed attempt may have stored some accounts already. They are dropped so that the full
  // reading starts from an empty map.
  facts.accounts = {};
  readAccounts(parseSlice(text), facts);
}

// Works as readAccountsText does, including the reset before the second reading.
void readAssetsText(std::string_view text, CanonicalFacts& facts) {
  if (readMembersText(text, facts.assets, fastAsset, readAsset)) return;
  facts.assets = {};
  readAssets(parseSlice(text), facts);
}

void readDiagnosticsText(std::string_view text, CanonicalFacts& facts) {
  const char* end = text.data() + text.size();
  const char* p = readElements(text.data(), end, facts.diagnostics, fastDiagnostic, readDiagnostic);
  // A null `p` means that the value is no array. Either way the list is cleared and read through a
  // parsed document, where another type gives no diagnostics.
  if (p && skipJsonSpace(p, end) == end) return;
  facts.diagnostics.clear();
  readDiagnostics(parseSlice(text), facts);
}

}  // namespace

namespace {

// decodeCanonicalFactsText with the quotes' blocks appended to `quotesInto`
// when given (the facts' own list then stays empty): the parts of stored
// facts are read into one list of blocks, each part straight into its
// asset's block (reserved at `expectedQuotes` rows).
std::optional<CanonicalFacts> decodeFactsText(std::string_view text, QuoteStore::Builder* quotesInto,
                                              std::size_t expectedQuotes) {
  try {
    const char* p = skipJsonSpace(text.data(), text.data() + text.size());
    const char* end = text.data() + text.size();
    if (p >= end || *p != '{') {
      auto json = decodeJson(text);
      // Text that does not begin with a brace goes to the general decoder, which refuses any value
      // that is not an object.
      return json ? decodeCanonicalFacts(*json) : std::nullopt;
    }
    // One pass over the members; a member given twice counts last, as in a
    // parsed document.
    std::unordered_map<std::string, std::string_view> slices;
    // The three large lists are decoded as they are met, which also finds where they end. The
    // other members are just sliced and decoded after the pass, when the last of any repeated key
    // is known.
    std::vector<CanonicalActivity> activities;
    QuoteStore::Builder quotes;
    std::vector<FxObservation> fxRates;
    p = skipJsonSpace(p + 1, end);
    if (p < end && *p == '}') {
      ++p;
    } else {
      while (true) {
        // The key is skipped and parsed as a JSON value of its own, so that a key with escapes is
        // compared in its decoded form.
        const char* keyEnd = skipJsonValue(p, end);
        if (!keyEnd || *p != '"') throw Unreadable{};
        const Json keyJson = parseSlice(std::string_view(p, static_cast<std::size_t>(keyEnd - p)));
        if (!keyJson.is_string()) throw Unreadable{};
        const std::string& key = keyJson.get_ref<const std::string&>();
        p = skipJsonSpace(keyEnd, end);
        if (p >= end || *p != ':') throw Unreadable{};
        p = skipJsonSpace(p + 1, end);
        const char* valueEnd = nullptr;
        if (key == "activities") {
          // Drops what an earlier member of the same name has given; the builder and the rates
          // below are reset for the same reason.
          activities.clear();
          valueEnd = readElements(p, end, activities, fastActivity, readActivity);
        } else if (key == "quotes") {
          quotes = QuoteStore::Builder();
          // Has to follow the reset, since the new builder knows nothing of the expected rows.
          quotes.expectRows(expectedQuotes);
          valueEnd = readQuoteElements(p, end, quotes);
        } else if (key == "fxRates") {
          fxRates.clear();
          valueEnd = readElements(p, end, fxRates, fastFx, readFx);
        }
        // The list readers give null before they add anything, so a value of another type leaves
        // the list empty.
        if (!valueEnd) {
          // Another member, or a list of another type (read as empty).
          valueEnd = skipJsonValue(p, end);
          if (!valueEnd) throw Unreadable{};
          const std::string_view raw(p, static_cast<std::size_t>(valueEnd - p));
          if (key == "activities" || key == "quotes" || key == "fxRates") {
            // Parsed for the check alone: the value is not used, but broken JSON must still refuse
            // the document.
            parseSlice(raw);
          } else {
            // Overwrites the slice of an earlier member with the same key. The slices are views of
            // `text`.
            slices[key] = raw;
          }
        }
        p = skipJsonSpace(valueEnd, end);
        if (p >= end) throw Unreadable{};
        if (*p == '}') {
          ++p;
          break;
        }
        if (*p != ',') throw Unreadable{};
        p = skipJsonSpace(p + 1, end);
      }
    }
    // Anything but space behind the closing brace refuses the document.
    if (skipJsonSpace(p, end) != end) return std::nullopt;
    auto slice = [&](const char* key) -> std::optional<std::string_view> {
      auto it = slices.find(key);
      return it == slices.end() ? std::nullopt : std::optional<std::string_view>(it->second);
    };
    CanonicalFacts facts;
    const auto policy = slice("policy");
    // A missing policy comes to light here, after the lists have been decoded, since the members
    // may stand in any order.
    if (!policy || !readPolicy(parseSlice(*policy), facts)) return std::nullopt;
    if (auto v = slice("accounts")) readAccountsText(*v, facts);
    if (auto v = slice("assets")) readAssetsText(*v, facts);
    facts.activities = std::move(activities);
    if (quotesInto) {
      // Handed over after the pass and the policy check, so a document that fails in either adds
      // nothing to the caller's builder.
      quotesInto->append(quotes.finish());
    } else {
      facts.quotes = quotes.finish();
    }
    facts.fxRates = std::move(fxRates);
    if (auto v = slice("diagnostics")) readDiagnosticsText(*v, facts);
    return facts;
  } catch (const Unreadable&) {
    return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

// Without a builder of the caller's, the quotes stay in the returned facts, and no row count is
// given to reserve by.
std::optional<CanonicalFacts> decodeCanonicalFactsText(std::string_view text) { return decodeFactsText(text, nullptr); }

}  // namespace cindral::projection
