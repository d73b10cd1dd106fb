/*
 * Turns account states, disposals, issues, quotes and snapshots into JSON text and back. The
 * writers append the bytes of a fixed layout, and the fast readers walk that same layout literal
 * by literal; when a text departs from it, the text decoders start again with the general JSON
 * reader, which takes members in any order and fills gaps with defaults. A layout change must
 * therefore be made in the appenders, the fast readers and the byte searches over stored rows
 * together. Scanner underlies the functions that cut raw slices out of a text, so that unchanged
 * account states can be copied without being decoded.
 */
#include "portfolio/domain/projection/projection_codec.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "core/domain/text_rules.h"
#include "features/portfolio/domain/kernel/decimal_text.h"
#include "portfolio/domain/projection/codec_support.h"
#include "portfolio/domain/projection/facts_codec.h"
#include "portfolio/domain/projection/json_writer.h"

namespace cindral::projection {

using namespace cindral::kernel;
using Json = nlohmann::ordered_json;

namespace {

// About the bytes of a state's text: a long history's state runs to
// megabytes, written into one allocation rather than a dozen copies.
std::size_t stateTextSizeEstimate(const AccountState& state) {
  // Two positions with three lots between them give 512 + 2*512 + 3*480 = 2976 bytes. Cash and
  // lots in flight are not counted; the figure is only passed to reserve(), so a longer state
  // still fits by growing the string.
  std::size_t lots = 0;
  for (std::size_t i = 0; i < state.positionCount(); ++i) lots += state.positionAt(i).lots.size();
  return 512 + state.positionCount() * 512 + lots * 480;
}

void decimal(JsonWriter& w, const char* key, const Decimal& value) {
  w.key(key).decimal(normalizeKernelDecimal(value));
}

void totals(JsonWriter& w, const AccountTotals& t) {
  decimal(w, "netContribution", t.netContribution);
  decimal(w, "netContributionBase", t.netContributionBase);
  decimal(w, "realized", t.realized);
  decimal(w, "realizedBase", t.realizedBase);
  decimal(w, "income", t.income);
  decimal(w, "incomeBase", t.incomeBase);
  decimal(w, "fees", t.fees);
  decimal(w, "taxes", t.taxes);
}

// The texts below are written a piece at a time, each member as the
// general writer would write it (a state of thousands of lots is written on
// every store write).

// ,"key": before a value, the key written by its C text as the writer's
// keys always were.
void appendKey(std::string& out, std::string_view key, bool first = false) {
  if (!first) out.push_back(',');
  appendJsonString(out, key);
  out.push_back(':');
}

void appendInteger(std::string& out, std::int64_t value) {
  char buf[24];
  // The longest 64-bit value, -9223372036854775808, takes 20 characters, so 24 bytes hold any
  // result and the error code needs no test. No terminator is written; r.ptr marks the end.
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

// FastReader::lot reads these members in exactly this order. A member moved or added here alone
// still decodes through lotOf, but each text with a lot then fails the fast pass and is parsed a
// second time.
void appendLot(std::string& out, const Lot& lot) {
  DayText day;
  out += "{\"id\":";
  appendJsonString(out, lot.id.view());
  out += ",\"originalQuantity\":";
  appendNormalizedString(out, lot.originalQuantity);
  out += ",\"splitRatio\":";
  appendNormalizedString(out, lot.splitRatio);
  out += ",\"quantity\":";
  appendNormalizedString(out, lot.quantity);
  out += ",\"costBasis\":";
  appendNormalizedString(out, lot.costBasis);
  out += ",\"bookCostAccount\":";
  appendNormalizedString(out, lot.bookCostAccount);
  out += ",\"bookCostBase\":";
  appendNormalizedString(out, lot.bookCostBase);
  out += ",\"acquiredAt\":";
  appendJsonString(out, day.midnight(lot.acquiredAt));
  out += ",\"currency\":";
  appendJsonString(out, lot.currency);
  out += ",\"sequence\":";
  appendInteger(out, lot.sequence);
  out += ",\"openActivityId\":";
  // A lot with no opening activity gets null rather than a missing key, because the fast reader
  // expects the key in this place and takes either a string or null after it.
  if (lot.openActivityId) {
    appendJsonString(out, lot.openActivityId.view());
  } else {
    out += "null";
  }
  out += lot.transferred ? ",\"transferred\":true" : ",\"transferred\":false";
  out += lot.bookCostBaseKnown ? ",\"bookCostBaseKnown\":true}" : ",\"bookCostBaseKnown\":false}";
}

void appendPosition(std::string& out, const PositionState& p) {
  // The aggregate is taken once for the four figures below. Both readers rebuild a position from
  // its lots: FastReader::position reads these figures and drops them, and decodeAccountState uses
  // them only where the lots array is missing.
  const PositionAggregate a = p.aggregate();
  out += "{\"assetId\":";
  appendJsonString(out, p.assetId);
  out += ",\"currency\":";
  appendJsonString(out, p.currency);
  out += ",\"quantity\":";
  appendNormalizedString(out, a.quantity);
  out += ",\"costBasis\":";
  appendNormalizedString(out, a.costBasis);
  out += ",\"bookCostAccount\":";
  appendNormalizedString(out, a.bookCostAccount);
  out += ",\"bookCostBase\":";
  appendNormalizedString(out, a.bookCostBase);
  out += p.bookCostKnown() ? ",\"bookCostBaseKnown\":true" : ",\"bookCostBaseKnown\":false";
  out += ",\"realized\":";
  appendNormalizedString(out, p.realized);
  out += ",\"realizedBase\":";
  appendNormalizedString(out, p.realizedBase);
  out += ",\"income\":";
  appendNormalizedString(out, p.income);
  out += ",\"incomeBase\":";
  appendNormalizedString(out, p.incomeBase);
  out += ",\"fees\":";
  appendNormalizedString(out, p.fees);
  out += ",\"taxes\":";
  appendNormalizedString(out, p.taxes);
  out += ",\"lots\":[";
  for (std::size_t i = 0; i < p.lots.size(); ++i) {
    if (i) out.push_back(',');
    appendLot(out, p.lots[i]);
  }
  out += "]}";
}

void appendAccountState(std::string& out, const AccountState& state) {
  out += "{\"currency\":";
  appendJsonString(out, state.currency());
  out += ",\"cash\":{";
  bool first = true;
  for (const CashBucket& b : state.cash()) {
    // A bucket at zero leaves no trace in the text, so a decoded state lacks that currency. The
    // test comes before first is cleared, so a skipped bucket cannot cause a stray comma.
    if (b.amount.isZero()) continue;
    appendKey(out, std::string_view(b.currency.c_str()), first);
    first = false;
    appendNormalizedString(out, b.amount);
  }
  out += "},\"positions\":[";
  // Each position's quantity once: open ones first, then (with their
  // totals and slots, for a reopening after a keyframe; older readers skip
  // the key) the closed ones.
  std::vector<bool> open(state.positionCount());
  bool anyClosed = false;
  for (std::size_t i = 0; i < state.positionCount(); ++i) {
    open[i] = !state.positionAt(i).quantity().isZero();
    anyClosed = anyClosed || !open[i];
  }
  first = true;
  for (std::size_t i = 0; i < state.positionCount(); ++i) {
    if (!open[i]) continue;
    if (!first) out.push_back(',');
    first = false;
    appendPosition(out, state.positionAt(i));
  }
  out.push_back(']');
  appendTotals(out, state.totals());
  // The key is left out when nothing is closed. FastReader::state expects at least one position
  // after it, so an empty array here would send the whole text to the general reader.
  if (anyClosed) {
    out += ",\"closedPositions\":[";
    first = true;
    for (std::size_t i = 0; i < state.positionCount(); ++i) {
      if (open[i]) continue;
      if (!first) out.push_back(',');
      first = false;
      appendPosition(out, state.positionAt(i));
    }
    out.push_back(']');
  }
  // Keyframes only, and only when a transfer is under way: older readers
  // skip the key.
  if (!state.inFlight().empty()) {
    DayText day;
    // FastReader::state knows no such key and wants the closing brace at this point, so a state
    // with a transfer under way is decoded by decodeAccountState, the reader that restores these
    // lots.
    out += ",\"inFlight\":[";
    first = true;
    for (const auto& [pairId, lots] : state.inFlight()) {
      if (!first) out.push_back(',');
      first = false;
      out += "{\"pairId\":";
      appendJsonString(out, pairId);
      out += ",\"lots\":[";
      for (std::size_t i = 0; i < lots.size(); ++i) {
        const RemovedLot& lot = lots[i];
        if (i) out.push_back(',');
        out += "{\"quantity\":";
        appendNormalizedString(out, lot.quantity);
        out += ",\"splitRatio\":";
        appendNormalizedString(out, lot.splitRatio);
        out += ",\"costBasis\":";
        appendNormalizedString(out, lot.costBasis);
        out += ",\"bookCostAccount\":";
        appendNormalizedString(out, lot.bookCostAccount);
        out += ",\"bookCostBase\":";
        appendNormalizedString(out, lot.bookCostBase);
        out += ",\"acquiredAt\":";
        appendJsonString(out, day.midnight(lot.acquiredAt));
        out += lot.bookCostBaseKnown ? ",\"bookCostBaseKnown\":true}" : ",\"bookCostBaseKnown\":false}";
      }
      out += "]}";
    }
    out.push_back(']');
  }
  out.push_back('}');
}

// Two readers besides FastReader::disposal depend on the head of this layout:
// disposalTextsFromRowEnd finds an element by its opening id bytes, and disposalDateOf steps over
// id, accountId, assetId and disposalActivityId to reach the date in fifth place. Reordering these
// breaks both.
void appendDisposal(std::string& out, const LotDisposal& d) {
  DayText day;
  out += "{\"id\":";
  appendJsonString(out, d.id);
  out += ",\"accountId\":";
  appendJsonString(out, d.accountId);
  out += ",\"assetId\":";
  appendJsonString(out, d.assetId);
  out += ",\"disposalActivityId\":";
  appendJsonString(out, d.disposalActivityId);
  out += ",\"date\":";
  appendJsonString(out, day.midnight(d.date));
  out += ",\"quantity\":";
  appendNormalizedString(out, d.quantity);
  out += ",\"costBasis\":";
  appendNormalizedString(out, d.costBasis);
  out += ",\"costBasisBase\":";
  appendNormalizedString(out, d.costBasisBase);
  out += ",\"proceeds\":";
  appendNormalizedString(out, d.proceeds);
  out += ",\"proceedsBase\":";
  appendNormalizedString(out, d.proceedsBase);
  out += ",\"realized\":";
  appendNormalizedString(out, d.realized);
  out += ",\"realizedBase\":";
  appendNormalizedString(out, d.realizedBase);
  out += ",\"realizedAccount\":";
  appendNormalizedString(out, d.realizedAccount);
  out += ",\"currency\":";
  appendJsonString(out, d.currency);
  out += ",\"baseCurrency\":";
  appendJsonString(out, d.baseCurrency);
  out += d.costBasisBaseKnown ? ",\"costBasisBaseKnown\":true" : ",\"costBasisBaseKnown\":false";
  out += d.proceedsBaseKnown ? ",\"proceedsBaseKnown\":true}" : ",\"proceedsBaseKnown\":false}";
}

// ------------------------------------------------------------------ readers

const Json* member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string textOf(const Json& object, const char* key) {
  const Json* v = member(object, key);
  if (!v || v->is_null()) return {};
  return textForm(*v);
}

// Missing, null and unparseable values all end in the fallback, so one bad number does not cost
// the record. fastDecimal keeps the same rule for unparseable text, which makes both reading paths
// agree.
Decimal decimalOf(const Json* v, const Decimal& fallback = Decimal()) {
  if (!v || v->is_null()) return fallback;
  if (auto d = parseStoredDecimal(textForm(*v))) return *d;
  return fallback;
}

Decimal decimalOf(const Json& object, const char* key) { return decimalOf(member(object, key)); }

// Absent counts as true: the result is false just for a literal false. A missing key, a null and
// the text "false" all read as true, so a record stored without the flag comes back as known.
bool boolOf(const Json& object, const char* key) {
  const Json* v = member(object, key);
  return !(v && v->is_boolean() && !v->get<bool>());
}

KernelDate dateOf(const Json& object, const char* key) {
  const Json* v = member(object, key);
  if (!v || v->is_null()) return KernelDate();
  return parseIsoDate(textForm(*v)).value_or(KernelDate());
}

AccountTotals totalsOf(const Json& j) {
  AccountTotals t;
  t.netContribution = decimalOf(j, "netContribution");
  t.netContributionBase = decimalOf(j, "netContributionBase");
  t.realized = decimalOf(j, "realized");
  t.realizedBase = decimalOf(j, "realizedBase");
  t.income = decimalOf(j, "income");
  t.incomeBase = decimalOf(j, "incomeBase");
  t.fees = decimalOf(j, "fees");
  t.taxes = decimalOf(j, "taxes");
  return t;
}

Lot lotOf(const Json& j, const std::string& positionCurrency) {
  Lot lot;
  lot.id = SharedText(textOf(j, "id"));
  lot.originalQuantity = decimalOf(j, "originalQuantity");
  // The neutral ratio 1 is the fallback here, where the other decimals of a lot fall back to the
  // default Decimal. FastReader::lot and the lots in flight follow the same rule.
  lot.splitRatio = decimalOf(member(j, "splitRatio"), Decimal(1));
  lot.quantity = decimalOf(j, "quantity");
  lot.costBasis = decimalOf(j, "costBasis");
  lot.bookCostAccount = decimalOf(j, "bookCostAccount");
  lot.bookCostBase = decimalOf(j, "bookCostBase");
  lot.acquiredAt = dateOf(j, "acquiredAt");
  const Json* currency = member(j, "currency");
  lot.currency = currency && !currency->is_null() ? textForm(*currency) : positionCurrency;
  if (const Json* seq = member(j, "sequence"); seq && seq->is_number_integer()) lot.sequence = seq->get<std::int64_t>();
  if (const Json* open = member(j, "openActivityId"); open && open->is_string()) {
    lot.openActivityId = SharedText(open->get_ref<const std::string&>());
  }
  const Json* transferred = member(j, "transferred");
  lot.transferred = transferred && transferred->is_boolean() && transferred->get<bool>();
  lot.bookCostBaseKnown = boolOf(j, "bookCostBaseKnown");
  return lot;
}

// `texts` shares the ids and currencies that repeat between disposals.
LotDisposal disposalOf(const Json& j, SharedStringPool& texts) {
  LotDisposal d;
  d.id = textOf(j, "id");
  d.accountId = texts.get(textOf(j, "accountId"));
  d.assetId = texts.get(textOf(j, "assetId"));
  d.disposalActivityId = textOf(j, "disposalActivityId");
  d.date = dateOf(j, "date");
  d.quantity = decimalOf(j, "quantity");
  d.costBasis = decimalOf(j, "costBasis");
  d.costBasisBase = decimalOf(j, "costBasisBase");
  d.proceeds = decimalOf(j, "proceeds");
  d.proceedsBase = decimalOf(j, "proceedsBase");
  d.realized = decimalOf(j, "realized");
  d.realizedBase = decimalOf(j, "realizedBase");
  d.realizedAccount = decimalOf(j, "realizedAccount");
  d.currency = texts.get(textOf(j, "currency"));
  d.baseCurrency = texts.get(textOf(j, "baseCurrency"));
  d.costBasisBaseKnown = boolOf(j, "costBasisBaseKnown");
  d.proceedsBaseKnown = boolOf(j, "proceedsBaseKnown");
  return d;
}

CurrencyAmounts amountsOf(const Json* v) {
  CurrencyAmounts out;
  if (!v || !v->is_object()) return out;
  for (const auto& [k, amount] : v->items()) out.emplace_back(k, decimalOf(&amount));
  return out;
}

// Quotes written under their asset as "day key" → "close|currency|source".
void writeQuoteVersions(JsonWriter& w, const QuoteStore& quotes) {
  std::string value;
  // The view returned points into value, which the next call clears, so it must be used or copied
  // before then.
  auto entry = [&value](const QuoteRef& q) -> std::string_view {
    value.clear();
    q.close().appendTo(value);
    value += '|';
    value += q.currency();
    value += '|';
    value += q.source();
    return value;
  };
  DayText day;
  // The facts hold quotes by asset, then day, one per day: stream them. The
  // blocks are the runs of one asset, so that is each block one a day and
  // no asset in two blocks.
  bool grouped = true;
  {
    std::unordered_set<std::string_view> seen;
    // For blocks of assets A, B, A the second A is already in seen, and streaming would write key
    // A twice, so grouped turns false. A block with two quotes on one day does the same, since
    // that day's key would be repeated.
    for (const QuoteStore::Block& b : quotes.blocks()) {
      if (!b->oneQuoteADay() || !seen.insert(b->assetId().view()).second) {
        grouped = false;
        break;
      }
    }
  }
  w.beginObject();
  if (grouped) {
    for (const QuoteStore::Block& b : quotes.blocks()) {
      w.key(b->assetId()).beginObject();
      for (std::size_t i = 0; i < b->size(); ++i) {
        // The entry's parts escape apart as they would together: the
        // separators are ASCII, so no UTF-8 sequence spans two parts.
        std::string& out = w.element();
        out.push_back('"');
        out.append(day.dayKey(b->day(i)));
        out.append("\":\"");
        b->close(i).appendTo(out);
        out.push_back('|');
        appendJsonStringBody(out, b->currency(i));
        out.push_back('|');
        appendJsonStringBody(out, b->source(i));
        out.push_back('"');
      }
      w.endObject();
    }
  } else {
    // A later observation of an asset and day replaces an earlier one.
    OrderedIdMap<OrderedIdMap<std::string>> byAsset;
    for (const QuoteRef q : quotes) {
      auto* days = byAsset.find(q.assetId());
      if (!days) {
        byAsset.put(q.assetId(), {});
        days = byAsset.find(q.assetId());
      }
      days->put(q.day().dayKey(), std::string(entry(q)));
    }
    for (const auto& [asset, days] : byAsset) {
      w.key(asset).beginObject();
      for (const auto& [day, v] : days) w.key(day).string(v);
      w.endObject();
    }
  }
  w.endObject();
}

// ------------------------------------------------------------ raw scanning

struct Scanner {
  // The unread text runs from p to end. Scanner finds where values stop by quotes, brackets and
  // delimiters alone and does not check that what lies between is valid JSON; a caller that needs
  // the content decodes the slice.
  const char* p;
  const char* end;

  void skipSpace() {
    while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
  }
  // p at the opening quote; afterwards just past the closing one.
  bool skipString() {
    ++p;
    while (true) {
      const void* q = std::memchr(p, '"', static_cast<std::size_t>(end - p));
      if (!q) return false;
      const char* quote = static_cast<const char*>(q);
      // A quote closes the string only if an even number of backslashes stands before it: in a\"
      // there is one, so the search goes on; in a\\" there are two, one escaped backslash, and the
      // string ends. The count stops at p, where this step of the search began.
      std::size_t backslashes = 0;
      for (const char* b = quote; b > p && b[-1] == '\\'; --b) ++backslashes;
      p = quote + 1;
      if (backslashes % 2 == 0) return true;
    }
  }
  bool skipValue() {
    // Leading space is skipped, trailing space is not: on success p stands just past the value. On
    // failure p may have moved, so the caller has to give up or return to a pointer it saved.
    skipSpace();
    if (p >= end) return false;
    if (*p == '"') return skipString();
    if (*p == '{' || *p == '[') {
      // Strings are jumped whole so that brackets inside them do not count. In {"a":"}"} the depth
      // goes to 1, the string "}" is passed over, and the last brace brings it back to 0.
      int depth = 0;
      while (p < end) {
        const char c = *p;
        if (c == '"') {
          if (!skipString()) return false;
          continue;
        }
        if (c == '{' || c == '[') {
          ++depth;
        } else if (c == '}' || c == ']') {
          --depth;
          if (depth == 0) {
            ++p;
            return true;
          }
        }
        ++p;
      }
      return false;
    }
    // Numbers, true, false and null run up to the next delimiter or the end of the text. An empty
    // run means no value stands here, which is how a doubled comma, as in [1,,2], is refused.
    const char* start = p;
    while (p < end && *p != ',' && *p != '}' && *p != ']' && *p != ' ' && *p != '\n' && *p != '\r' && *p != '\t') ++p;
    return p > start;
  }
};

// ------------------------------------------------------ fast text readers

Decimal fastDecimal(std::string_view text, const Decimal& fallback = Decimal()) {
  return parseStoredDecimal(text).value_or(fallback);
}

// Reads the layout the appenders above write: fixed member order, no spaces. After a false result
// the cursor is not moved back and the lot, position or disposal being filled may be half done, so
// callers drop the work and parse the text afresh. Differences in layout fail; a decimal or date
// that does not parse takes its default, as in the general reader.
struct FastReader {
  JsonCursor c;
  // The last string token read, as a view into the source text. The next string or decimal read
  // replaces it, so its content has to be taken before then.
  std::optional<std::string_view> v;
  SharedStringPool texts;  // ids and currencies that repeat between records

  bool str(const char* key) { return c.literal(key) && (v = c.plainString()).has_value(); }
  bool dec(const char* key, Decimal& out) {
    if (!str(key)) return false;
    out = fastDecimal(*v);
    return true;
  }
  bool flag(const char* key, bool& out) { return c.literal(key) && c.boolean(out); }

  bool totals(AccountTotals& t, const char* first) {
    return dec(first, t.netContribution) && dec(",\"netContributionBase\":", t.netContributionBase) &&
           dec(",\"realized\":", t.realized) && dec(",\"realizedBase\":", t.realizedBase) &&
           dec(",\"income\":", t.income) && dec(",\"incomeBase\":", t.incomeBase) &&
           dec(",\"fees\":", t.fees) && dec(",\"taxes\":", t.taxes);
  }

  bool lot(Lot& lot) {
    if (!str("{\"id\":")) return false;
    lot.id = SharedText(*v);
    if (!dec(",\"originalQuantity\":", lot.originalQuantity)) return false;
    if (!str(",\"splitRatio\":")) return false;
    lot.splitRatio = fastDecimal(*v, Decimal(1));
    if (!dec(",\"quantity\":", lot.quantity) || !dec(",\"costBasis\":", lot.costBasis) ||
        !dec(",\"bookCostAccount\":", lot.bookCostAccount) || !dec(",\"bookCostBase\":", lot.bookCostBase)) {
      return false;
    }
    if (!str(",\"acquiredAt\":")) return false;
    lot.acquiredAt = parseIsoDate(*v).value_or(KernelDate());
    if (!str(",\"currency\":")) return false;
    lot.currency = std::string(*v);
    if (!c.literal(",\"sequence\":") || !c.integer(lot.sequence)) return false;
    if (!c.literal(",\"openActivityId\":") || !c.optionalString(v)) return false;
    if (v) lot.openActivityId = SharedText(*v);
    bool known = true;
    if (!flag(",\"transferred\":", lot.transferred) || !flag(",\"bookCostBaseKnown\":", known)) return false;
    lot.bookCostBaseKnown = known;
    return c.literal("}");
  }

  bool position(PositionState& p) {
    if (!str("{\"assetId\":")) return false;
    p.assetId = std::string(*v);
    if (!str(",\"currency\":")) return false;
    p.currency = std::string(*v);
    // These four figures must be read to move the cursor past them, but a position works out its
    // aggregate from its lots, so the values and the known flag are dropped.
    Decimal ignored;
    bool known = true;
    if (!dec(",\"quantity\":", ignored) || !dec(",\"costBasis\":", ignored) ||
        !dec(",\"bookCostAccount\":", ignored) || !dec(",\"bookCostBase\":", ignored) ||
        !flag(",\"bookCostBaseKnown\":", known)) {
      return false;
    }
    if (!dec(",\"realized\":", p.realized) || !dec(",\"realizedBase\":", p.realizedBase) ||
        !dec(",\"income\":", p.income) || !dec(",\"incomeBase\":", p.incomeBase) || !dec(",\"fees\":", p.fees) ||
        !dec(",\"taxes\":", p.taxes)) {
      return false;
    }
    if (!c.literal(",\"lots\":[")) return false;
    if (!c.literal("]")) {
      do {
        Lot l;
        if (!lot(l)) return false;
        p.lots.push_back(std::move(l));
      } while (c.literal(","));
      if (!c.literal("]")) return false;
    }
    return c.literal("}");
  }

  bool state(const std::string& id, AccountState& out) {
    if (!str("{\"currency\":")) return false;
    // The state is built in a local and moved to out only after the closing brace, so a failed
    // read leaves the caller's state as it was.
    AccountState s(id, std::string(*v));
    if (!c.literal(",\"cash\":{")) return false;
    if (!c.literal("}")) {
      do {
        if (!(v = c.plainString())) return false;
        const std::string currency(*v);
        if (s.findCash(currency)) return false;  // written once each
        if (!c.literal(":") || !(v = c.plainString())) return false;
        s.addCash(currency, fastDecimal(*v));
      } while (c.literal(","));
      if (!c.literal("}")) return false;
    }
    if (!c.literal(",\"positions\":[")) return false;
    if (!c.literal("]")) {
      do {
        PositionState p;
        if (!position(p)) return false;
        // The slot has to be looked up while p still owns its asset id and currency, which the
        // move on the next line takes away.
        PositionState& target = s.position(p.assetId, p.currency);
        target = std::move(p);
      } while (c.literal(","));
      if (!c.literal("]")) return false;
    }
    AccountTotals t;
    if (!totals(t, ",\"netContribution\":")) return false;
    s.mutableTotals() = t;
    // The key is optional, but once present it must hold at least one position, as
    // appendAccountState writes it. Closed positions go through the same reader and end up in the
    // state beside the open ones.
    if (c.literal(",\"closedPositions\":[")) {
      do {
        PositionState p;
        if (!position(p)) return false;
        PositionState& target = s.position(p.assetId, p.currency);
        target = std::move(p);
      } while (c.literal(","));
      if (!c.literal("]")) return false;
    }
    if (!c.literal("}")) return false;
    out = std::move(s);
    return true;
  }

  bool disposal(LotDisposal& d) {
    if (!str("{\"id\":")) return false;
    d.id = std::string(*v);
    if (!str(",\"accountId\":")) return false;
    d.accountId = texts.get(*v);
    if (!str(",\"assetId\":")) return false;
    d.assetId = texts.get(*v);
    if (!str(",\"disposalActivityId\":")) return false;
    d.disposalActivityId = std::string(*v);
    if (!str(",\"date\":")) return false;
    d.date = parseIsoDate(*v).value_or(KernelDate());
    if (!dec(",\"quantity\":", d.quantity) || !dec(",\"costBasis\":", d.costBasis) ||
        !dec(",\"costBasisBase\":", d.costBasisBase) || !dec(",\"proceeds\":", d.proceeds) ||
        !dec(",\"proceedsBase\":", d.proceedsBase) || !dec(",\"realized\":", d.realized) ||
        !dec(",\"realizedBase\":", d.realizedBase) || !dec(",\"realizedAccount\":", d.realizedAccount)) {
      return false;
    }
    if (!str(",\"currency\":")) return false;
    d.currency = texts.get(*v);
    if (!str(",\"baseCurrency\":")) return false;
    d.baseCurrency = texts.get(*v);
    bool costKnown = true;
    bool proceedsKnown = true;
    if (!flag(",\"costBasisBaseKnown\":", costKnown) || !flag(",\"proceedsBaseKnown\":", proceedsKnown)) return false;
    d.costBasisBaseKnown = costKnown;
    d.proceedsBaseKnown = proceedsKnown;
    return c.literal("}");
  }
};

}  // namespace

void appendTotals(std::string& out, const AccountTotals& t) {
  out += ",\"netContribution\":";
  appendNormalizedString(out, t.netContribution);
  out += ",\"netContributionBase\":";
  appendNormalizedString(out, t.netContributionBase);
  out += ",\"realized\":";
  appendNormalizedString(out, t.realized);
  out += ",\"realizedBase\":";
  appendNormalizedString(out, t.realizedBase);
  out += ",\"income\":";
  appendNormalizedString(out, t.income);
  out += ",\"incomeBase\":";
  appendNormalizedString(out, t.incomeBase);
  out += ",\"fees\":";
  appendNormalizedString(out, t.fees);
  out += ",\"taxes\":";
  appendNormalizedString(out, t.taxes);
}


// Tries the fast layout, then the general parser on the same text. A text that is not JSON gives
// an empty map, the same answer as an empty object, so a caller cannot tell the two apart here.
OrderedIdMap<AccountState> decodeAccountStatesText(std::string_view text) {
  FastReader r{JsonCursor{text.data(), text.data() + text.size()}, std::nullopt};
  OrderedIdMap<AccountState> out;
  bool ok = r.c.literal("{");
  if (ok && !r.c.literal("}")) {
    do {
      auto id = r.c.plainString();
      AccountState state;
      if (!id || !r.c.literal(":") || !r.state(std::string(*id), state) || out.contains(*id)) {
        ok = false;
        break;
      }
      out.put(std::string(*id), std::move(state));
    } while (r.c.literal(","));
    ok = ok && r.c.literal("}");
  }
  // The cursor must have used up the whole text. Even a trailing newline fails this test; the map
  // built so far is then discarded and decoding starts over.
  if (ok && r.c.p == r.c.end) return out;
  auto json = decodeJson(text);
  return json ? decodeAccountStates(*json) : OrderedIdMap<AccountState>();
}

// Lists the asset ids under each account without decoding lots, by slicing the text level by
// level. An account whose value is no object is left out, one without positions gets an empty
// list, and nothing is returned when the outer text is no object or an asset id is not valid JSON.
std::optional<std::vector<std::pair<std::string, std::vector<std::string>>>> positionAssetsOfStatesText(
    std::string_view text) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  const auto accounts = splitTopLevelMembers(text);
  if (!accounts) return std::nullopt;
  for (const auto& [id, raw] : *accounts) {
    std::vector<std::string> assets;
    // Like decodeAccountStates: an entry that is no object is no state.
    const auto members = splitTopLevelMembers(raw);
    if (!members) continue;
    for (const auto& [key, list] : *members) {
      if (key != "positions" && key != "closedPositions") continue;
      const auto elements = splitArrayElements(list);
      if (!elements) continue;
      for (std::string_view element : *elements) {
        // The layout written here starts with the asset id.
        static constexpr std::string_view kLead = R"({"assetId":")";
        if (element.starts_with(kLead)) {
          // The lead is 12 bytes long and ends with the opening quote of the id. Stepping back one
          // puts from on that quote, at offset 11, because skipJsonValue has to start at the
          // beginning of the string.
          const char* from = element.data() + kLead.size() - 1;
          const char* to = skipJsonValue(from, element.data() + element.size());
          // A string without an end gives a zero-length token, which the next test turns away. A
          // token such as "A1" is 4 bytes, and substr(1, 2) strips the quotes. A backslash means
          // escapes, left to the JSON decoding below.
          const std::string_view token(from, static_cast<std::size_t>(to ? to - from : 0));
          if (token.size() >= 2 && token.find('\\') == std::string_view::npos) {
            assets.emplace_back(token.substr(1, token.size() - 2));
            continue;
          }
        }
        const auto fields = splitTopLevelMembers(element);
        if (!fields) continue;
        std::string asset;
        for (const auto& [name, value] : *fields) {
          if (name != "assetId") continue;
          auto json = decodeJson(value);
          if (!json) return std::nullopt;
          asset = json->is_string() ? json->get<std::string>() : textForm(*json);
        }
        assets.push_back(std::move(asset));
      }
    }
    // A later entry of the same id replaces an earlier one.
    bool replaced = false;
    for (auto& [known, list] : out) {
      if (known == id) {
        list = std::move(assets);
        replaced = true;
      }
    }
    if (!replaced) out.emplace_back(id, std::move(assets));
  }
  return out;
}

std::optional<AccountState> decodeAccountStateText(const std::string& accountId, std::string_view text) {
  FastReader r{JsonCursor{text.data(), text.data() + text.size()}, std::nullopt};
  AccountState state;
  if (r.state(accountId, state) && r.c.p == r.c.end) return state;
  auto json = decodeJson(text);
  // Unlike decodeAccountState, which returns an empty state for a value that is no object, this
  // returns nothing, so that decodeAccountStatesRowText can refuse the row.
  if (!json || !json->is_object()) return std::nullopt;
  return decodeAccountState(accountId, *json);
}

namespace {
// The disposals of a list whose "[" is read, up to and with its "]".
bool readDisposalsAfterBracket(FastReader& r, std::vector<LotDisposal>& out) {
  if (r.c.literal("]")) return true;
  do {
    LotDisposal d;
    if (!r.disposal(d)) return false;
    out.push_back(std::move(d));
  } while (r.c.literal(","));
  return r.c.literal("]");
}
}  // namespace

std::vector<LotDisposal> decodeDisposalsText(std::string_view text) {
  FastReader r{JsonCursor{text.data(), text.data() + text.size()}, std::nullopt};
  std::vector<LotDisposal> out;
  // The list has to open, read through and end the text exactly. Otherwise the general reader
  // starts over with a new list, and text that is not JSON comes out as an empty one.
  if (r.c.literal("[") && readDisposalsAfterBracket(r, out) && r.c.p == r.c.end) return out;
  auto json = decodeJson(text);
  return json ? decodeDisposals(*json) : std::vector<LotDisposal>();
}

std::string disposalText(const LotDisposal& disposal) {
  std::string out;
  JsonWriter w(out);
  writeDisposal(w, disposal);
  return out;
}

namespace {
// The date of a disposal's text in the layout written here: only the
// fields up to it are read, the texts before it skipped, escapes and all.
std::optional<KernelDate> disposalDateOf(const char* p, const char* to) {
  FastReader r{JsonCursor{p, to}, std::nullopt};
  for (const char* key : {"{\"id\":", ",\"accountId\":", ",\"assetId\":", ",\"disposalActivityId\":"}) {
    if (!r.c.literal(key) || r.c.p == to || *r.c.p != '"') return std::nullopt;
    r.c.p = skipJsonValue(r.c.p, to);
    if (!r.c.p) return std::nullopt;
  }
  if (!r.str(",\"date\":")) return std::nullopt;
  // No default here: an unparseable date returns nothing, because callers choose elements by this
  // date and a default one would choose wrongly.
  return parseIsoDate(*r.v);
}
}  // namespace

// Returns slices of list, in order, for the disposals dated from or later; they are valid only as
// long as the list's text. The text must be the compact layout without spaces, and a single
// departure gives nothing instead of a partial answer.
std::optional<std::vector<std::string_view>> disposalTextsFrom(std::string_view list, KernelDate from) {
  std::vector<std::string_view> out;
  const char* p = list.data();
  const char* const end = p + list.size();
  if (p == end || *p != '[') return std::nullopt;
  ++p;
  if (p != end && *p == ']') return p + 1 == end ? std::optional(out) : std::nullopt;
  for (;;) {
    const char* to = skipJsonValue(p, end);
    if (!to) return std::nullopt;
    const std::optional<KernelDate> date = disposalDateOf(p, to);
    if (!date) return std::nullopt;
    // The bound is inclusive: with from at 10 March, a disposal of 10 March is kept and one of 9
    // March is dropped. The loop still goes to the end of the list, so the elements need no date
    // order.
    if (!(*date < from)) out.emplace_back(p, static_cast<std::size_t>(to - p));
    if (to == end) return std::nullopt;
    if (*to == ']') return to + 1 == end ? std::optional(out) : std::nullopt;
    if (*to != ',') return std::nullopt;
    p = to + 1;
  }
}


// Does the work of disposalTextsFrom from the back, for a caller holding just the last bytes of a
// row. It reads elements from last to first and stops at the first one before from. With dates 1,
// 5, 9 and from 5 it takes 9 and 5, stops at 1 and returns 5, 9. When the bytes begin too late to
// finish, more is set beside the texts found so far; a layout mismatch returns nothing.
std::optional<DisposalTextsOfRowEnd> disposalTextsFromRowEnd(std::string_view end, KernelDate from) {
  static constexpr std::string_view kList = R"(,"disposals":[)";
  static constexpr std::string_view kOpen = R"({"id":")";
  DisposalTextsOfRowEnd out;
  if (!end.ends_with("]}")) return std::nullopt;
  // Where the element being read ends: at the list's ']' or at the ',' after it.
  std::size_t until = end.size() - 2;
  std::optional<KernelDate> later;
  auto listStartsAt = [&](std::size_t bracket) -> std::optional<bool> {
    // The lead is 14 bytes long, so a bracket at offset 13 or later can be compared in full.
    // Before that the answer is open, which must be kept apart from false: open asks for more
    // text, false means the bracket opens some other list.
    if (bracket + 1 < kList.size()) return std::nullopt;  // too short to tell
    return end.substr(bracket + 1 - kList.size(), kList.size()) == kList;
  };
  if (until > 0 && end[until - 1] == '[') {
    const std::optional<bool> list = listStartsAt(until - 1);
    if (!list) out.more = true;
    if (list && !*list) return std::nullopt;
    return out;
  }
  for (;;) {
    // An element's opening: no string of the layout holds an unescaped
    // quote, so these bytes open an element wherever they stand.
    const std::size_t at = until < kOpen.size() ? std::string_view::npos : end.rfind(kOpen, until - kOpen.size());
    // No opening found means the bytes begin inside this element. At offset 0 the element is
    // whole, but the byte before it, which tells a further element from the start of the list, is
    // missing. Both need a longer piece of the row. The size test above keeps until - kOpen.size()
    // from wrapping below zero.
    if (at == std::string_view::npos || at == 0) {
      out.more = true;
      break;
    }
    const char* p = end.data() + at;
    const char* to = end.data() + until;
    // The value opened here must fill the space up to until exactly; an opening that belongs to
    // something nested or ends earlier is another layout.
    if (skipJsonValue(p, to) != to) return std::nullopt;
    const std::optional<KernelDate> date = disposalDateOf(p, to);
    if (!date) return std::nullopt;
    // Stopping at the first older element is right only if dates do not fall along the list, so
    // each element read is checked against the one after it. Equal dates pass.
    if (later && *later < *date) return std::nullopt;
    later = date;
    if (*date < from) break;
    out.texts.emplace_back(p, until - at);
    const char before = end[at - 1];
    if (before == ',') {
      // The comma's own offset becomes the end of the previous element, so the next round searches
      // strictly before it.
      until = at - 1;
      continue;
    }
    if (before != '[') return std::nullopt;
    const std::optional<bool> list = listStartsAt(at - 1);
    if (!list) {
      out.more = true;
      break;
    }
    if (!*list) return std::nullopt;
    break;
  }
  std::reverse(out.texts.begin(), out.texts.end());
  return out;
}

// ------------------------------------------------------ per-account states

std::string accountStatesRowText(const AccountState& state, const std::vector<const LotDisposal*>& disposals) {
  std::string out;
  out.reserve(stateTextSizeEstimate(state) + disposals.size() * 400);
  JsonWriter w(out);
  // The member order is relied on: stateTextOfRow finds the state because it comes first, and
  // disposalTextsFromRowEnd finds the disposals because they end the row.
  w.beginObject();
  w.key("state");
  writeAccountState(w, state);
  w.key("disposals").beginArray();
  for (const LotDisposal* d : disposals) writeDisposal(w, *d);
  w.endArray();
  w.endObject();
  return out;
}

namespace {

// The state holds its account's disposals as the run's state did (the row
// keeps them beside it).
void holdOwnDisposals(StoredAccountStates& row) {
  // Runs once per row, after row.state has its final value: replacing the state later would lose
  // these entries, and a second run would add each one again. The row's own list stays as it is.
  for (const LotDisposal& d : row.disposals) row.state.addDisposal(d);
}

}  // namespace

std::optional<StoredAccountStates> decodeAccountStatesRowText(const std::string& accountId, std::string_view text) {
  StoredAccountStates out;
  {
    // The layout written here, read in one pass.
    FastReader r{JsonCursor{text.data(), text.data() + text.size()}, std::nullopt};
    // The state and the disposals are read straight into out, so a failure past the state leaves
    // it partly filled; that is why it is reset before the second reading.
    const bool ok = r.c.literal("{\"state\":") && r.state(accountId, out.state) &&
                    r.c.literal(",\"disposals\":[") && readDisposalsAfterBracket(r, out.disposals);
    if (ok && r.c.literal("}") && r.c.p == r.c.end) {
      holdOwnDisposals(out);
      return out;
    }
  }
  const auto members = splitTopLevelMembers(text);
  if (!members) return std::nullopt;
  out = StoredAccountStates();
  // The state is required, the disposals are not: a row without them gets an empty list. Members
  // may come in any order here, and each value goes through its own text decoder, which tries the
  // fast layout again for that part.
  bool stated = false;
  for (const auto& [key, raw] : *members) {
    if (key == "state") {
      std::optional<AccountState> state = decodeAccountStateText(accountId, raw);
      if (!state) return std::nullopt;
      out.state = std::move(*state);
      stated = true;
    } else if (key == "disposals") {
      out.disposals = decodeDisposalsText(raw);
    }
  }
  if (!stated) return std::nullopt;
  holdOwnDisposals(out);
  return out;
}

// Returns the state's raw bytes as a view into text, or an empty view if the row does not start
// with a state member in the compact layout or the value has no end. Nothing inside the state is
// decoded.
std::string_view stateTextOfRow(std::string_view text) {
  static constexpr std::string_view kLead = R"({"state":)";
  if (!text.starts_with(kLead)) return {};
  const char* from = text.data() + kLead.size();
  const char* to = skipJsonValue(from, text.data() + text.size());
  if (!to) return {};
  return std::string_view(from, static_cast<std::size_t>(to - from));
}

std::vector<std::string> positionAssetsOf(const AccountState& state) {
  // As the state's text lists them: the open positions, then the closed.
  std::vector<std::string> out;
  out.reserve(state.positionCount());
  // The first pass takes non-zero quantities, the second zero ones. For A at 0, B at 5 and C at 2
  // the result is B, C, A, the order positionAssetsOfStatesText reads out of the written state.
  for (int closed = 0; closed < 2; ++closed) {
    for (std::size_t i = 0; i < state.positionCount(); ++i) {
      const PositionState& p = state.positionAt(i);
      if (p.quantity().isZero() == (closed == 1)) out.push_back(p.assetId);
    }
  }
  return out;
}

std::string statesIndexText(const std::vector<StatesIndexEntry>& entries) {
  std::string out;
  JsonWriter w(out);
  w.beginObject();
  w.key("accounts").beginArray();
  for (const StatesIndexEntry& e : entries) {
    w.beginObject();
    w.key("id").string(e.accountId);
    w.key("generation").integer(e.generation);
    w.key("assets").beginArray();
    for (const std::string& asset : e.assets) w.string(asset);
    w.endArray();
    if (!e.digest.empty()) w.key("digest").string(e.digest);
    w.endObject();
  }
  w.endArray();
  w.endObject();
  return out;
}

namespace {
// The index in the layout statesIndexText writes, read straight from the
// text (it is read on every load and write of the store); nothing when the
// text is laid out otherwise or does not hold an index.
std::optional<std::vector<StatesIndexEntry>> plainStatesIndex(std::string_view text) {
  JsonCursor c{text.data(), text.data() + text.size()};
  if (!c.literal(R"({"accounts":[)")) return std::nullopt;
  std::vector<StatesIndexEntry> out;
  std::set<std::string_view> seen;
  for (bool first = true; !c.literal("]"); first = false) {
    if (!first && !c.literal(",")) return std::nullopt;
    StatesIndexEntry e;
    std::optional<std::string_view> id;
    // The order of these tests matters: the id has to be read before it is put in seen, where a
    // repeat ends the fast read. The general path refuses a repeat as well, so the outcome is the
    // same.
    if (!c.literal(R"({"id":)") || !(id = c.plainString()) || !seen.insert(*id).second ||
        !c.literal(R"(,"generation":)") || !c.integer(e.generation) || !c.literal(R"(,"assets":[)")) {
      return std::nullopt;
    }
    e.accountId = std::string(*id);
    for (bool firstAsset = true; !c.literal("]"); firstAsset = false) {
      std::optional<std::string_view> asset;
      if ((!firstAsset && !c.literal(",")) || !(asset = c.plainString())) return std::nullopt;
      e.assets.emplace_back(*asset);
    }
    if (c.literal(R"(,"digest":)")) {
      const std::optional<std::string_view> digest = c.plainString();
      if (!digest || digest->empty()) return std::nullopt;
      e.digest = std::string(*digest);
    }
    if (!c.literal("}")) return std::nullopt;
    out.push_back(std::move(e));
  }
  if (!c.literal("}") || c.p != c.end) return std::nullopt;
  return out;
}
}  // namespace

// All or nothing, unlike the state and disposal readers that pass over bad entries: one entry with
// a missing id, generation or asset list, or a repeated account, makes the whole index unreadable.
// Extra members and another member order are accepted on the general path.
std::optional<std::vector<StatesIndexEntry>> decodeStatesIndexText(std::string_view text) {
  if (std::optional<std::vector<StatesIndexEntry>> plain = plainStatesIndex(text)) return plain;
  const std::optional<Json> json = decodeJson(text);
  if (!json || !json->is_object()) return std::nullopt;
  const Json* accounts = member(*json, "accounts");
  if (!accounts || !accounts->is_array()) return std::nullopt;
  std::vector<StatesIndexEntry> out;
  out.reserve(accounts->size());
  std::set<std::string> seen;
  for (const Json& a : *accounts) {
    if (!a.is_object()) return std::nullopt;
    const Json* id = member(a, "id");
    const Json* generation = member(a, "generation");
    const Json* assets = member(a, "assets");
    if (!id || !id->is_string() || !generation || !generation->is_number_integer() || !assets ||
        !assets->is_array()) {
      return std::nullopt;
    }
    StatesIndexEntry e;
    e.accountId = id->get<std::string>();
    if (!seen.insert(e.accountId).second) return std::nullopt;
    e.generation = generation->get<std::int64_t>();
    for (const Json& asset : *assets) {
      if (!asset.is_string()) return std::nullopt;
      e.assets.push_back(asset.get<std::string>());
    }
    // (A digest of another kind is no digest: the row is compared by its text.)
    if (const Json* digest = member(a, "digest"); digest && digest->is_string()) e.digest = digest->get<std::string>();
    out.push_back(std::move(e));
  }
  return out;
}

void sortDisposals(std::vector<LotDisposal>& disposals) {
  // Date first, then id, which fixes the order of disposals on one day; the stable sort keeps
  // entries equal in both as they came. Date order is also what disposalTextsFromRowEnd needs from
  // a list.
  std::stable_sort(disposals.begin(), disposals.end(), [](const LotDisposal& a, const LotDisposal& b) {
    if (a.date != b.date) return a.date < b.date;
    return a.id < b.id;
  });
}

// ------------------------------------------------------------- account state

void writeAccountState(JsonWriter& w, const AccountState& state) { appendAccountState(w.element(), state); }

std::string accountStateText(const AccountState& state) {
  std::string out;
  out.reserve(stateTextSizeEstimate(state));
  JsonWriter w(out);
  writeAccountState(w, state);
  return out;
}

Json encodeAccountState(const AccountState& state) { return Json::parse(accountStateText(state)); }

AccountState decodeAccountState(const std::string& accountId, const Json& object) {
  // The general reader: members in any order, missing ones filled with defaults. A value that is
  // no object gives an empty state that carries just the account id.
  AccountState state(accountId, object.is_object() ? textOf(object, "currency") : std::string());
  if (!object.is_object()) return state;
  if (const Json* cash = member(object, "cash"); cash && cash->is_object()) {
    for (const auto& [currency, amount] : cash->items()) state.addCash(currency, decimalOf(&amount));
  }
  // Open positions, then the closed ones (their totals, no stand-in lot).
  auto readPositions = [&state](const Json* positions, bool closed) {
    if (!positions || !positions->is_array()) return;
    for (const Json& j : *positions) {
      if (!j.is_object()) continue;
      const std::string assetId = textOf(j, "assetId");
      const std::string currency = textOf(j, "currency");
      PositionState p(assetId, currency);
      p.realized = decimalOf(j, "realized");
      p.realizedBase = decimalOf(j, "realizedBase");
      p.income = decimalOf(j, "income");
      p.incomeBase = decimalOf(j, "incomeBase");
      p.fees = decimalOf(j, "fees");
      p.taxes = decimalOf(j, "taxes");
      if (const Json* lots = member(j, "lots"); lots && lots->is_array()) {
        for (const Json& l : *lots) {
          if (l.is_object()) p.lots.push_back(lotOf(l, currency));
        }
      } else if (!closed) {
        // An older payload: the aggregate as one lot.
        Lot lot;
        lot.id = SharedText::concat(kStandInLotPrefix, assetId);
        lot.originalQuantity = decimalOf(j, "quantity");
        lot.quantity = lot.originalQuantity;
        lot.splitRatio = Decimal(1);
        lot.costBasis = decimalOf(j, "costBasis");
        lot.bookCostAccount = decimalOf(j, "bookCostAccount");
        lot.bookCostBase = decimalOf(j, "bookCostBase");
        lot.acquiredAt = KernelDate();
        lot.currency = currency;
        lot.sequence = 0;
        lot.bookCostBaseKnown = boolOf(j, "bookCostBaseKnown");
        p.lots.push_back(std::move(lot));
      }
      // A later entry of the same asset replaces an earlier one.
      PositionState& target = state.position(assetId, currency);
      target = std::move(p);
    }
  };
  readPositions(member(object, "positions"), false);
  readPositions(member(object, "closedPositions"), true);
  state.mutableTotals() = totalsOf(object);
  if (const Json* inFlight = member(object, "inFlight"); inFlight && inFlight->is_array()) {
    AccountState::InFlightLots lots;
    for (const Json& entry : *inFlight) {
      if (!entry.is_object()) continue;
      std::vector<RemovedLot> parts;
      if (const Json* list = member(entry, "lots"); list && list->is_array()) {
        for (const Json& l : *list) {
          if (!l.is_object()) continue;
          RemovedLot part;
          part.quantity = decimalOf(l, "quantity");
          part.splitRatio = decimalOf(member(l, "splitRatio"), Decimal(1));
          part.costBasis = decimalOf(l, "costBasis");
          part.bookCostAccount = decimalOf(l, "bookCostAccount");
          part.bookCostBase = decimalOf(l, "bookCostBase");
          part.acquiredAt = dateOf(l, "acquiredAt");
          part.bookCostBaseKnown = boolOf(l, "bookCostBaseKnown");
          parts.push_back(std::move(part));
        }
      }
      lots.emplace_back(textOf(entry, "pairId"), std::move(parts));
    }
    state.setInFlight(std::move(lots));
  }
  return state;
}

OrderedIdMap<AccountState> decodeAccountStates(const Json& value) {
  OrderedIdMap<AccountState> out;
  if (!value.is_object()) return out;
  for (const auto& [id, j] : value.items()) {
    if (j.is_object()) out.put(id, decodeAccountState(id, j));
  }
  return out;
}

// ------------------------------------------------------------------ snapshots

void writeAccountSnapshot(JsonWriter& w, const DailyAccountSnapshot& s) {
  w.beginObject();
  w.key("date").string(kernelDateTimeText(s.date()));
  w.key("cash").beginObject();
  for (const auto& [k, v] : s.cash()) decimal(w, k.c_str(), v);
  w.endObject();
  w.key("liabilities").beginObject();
  for (const auto& [k, v] : s.liabilities()) decimal(w, k.c_str(), v);
  w.endObject();
  w.key("positions").beginObject();
  for (const PositionSnapshot& p : s.positions()) {
    w.key(p.assetId).beginObject();
    w.key("assetId").string(p.assetId);
    w.key("currency").string(p.currency);
    decimal(w, "quantity", p.quantity);
    decimal(w, "costBasis", p.costBasis);
    decimal(w, "bookCostAccount", p.bookCostAccount);
    decimal(w, "bookCostBase", p.bookCostBase);
    // Spelled bookCostKnown here but bookCostBaseKnown in states and lots. The decoders look for
    // exactly these names, and boolOf would take a misspelt key as true.
    w.key("bookCostKnown").boolean(p.bookCostKnown);
    w.endObject();
  }
  w.endObject();
  totals(w, s.totals());
  w.endObject();
}

std::string accountSnapshotListText(const std::vector<DailyAccountSnapshot>& snapshots) {
  std::string out;
  JsonWriter w(out);
  w.beginArray();
  for (const DailyAccountSnapshot& s : snapshots) writeAccountSnapshot(w, s);
  w.endArray();
  return out;
}

DailyAccountSnapshot decodeAccountSnapshot(const Json& j) {
  if (!j.is_object()) return DailyAccountSnapshot();
  std::vector<PositionSnapshot> positions;
  if (const Json* ps = member(j, "positions"); ps && ps->is_object()) {
    for (const auto& [key, p] : ps->items()) {
      if (!p.is_object()) continue;
      PositionSnapshot s;
      const Json* asset = member(p, "assetId");
      s.assetId = asset && !asset->is_null() ? textForm(*asset) : key;
      s.currency = textOf(p, "currency");
      s.quantity = decimalOf(p, "quantity");
      s.costBasis = decimalOf(p, "costBasis");
      s.bookCostAccount = decimalOf(p, "bookCostAccount");
      s.bookCostBase = decimalOf(p, "bookCostBase");
      s.bookCostKnown = boolOf(p, "bookCostKnown");
      // Stored under its asset id: a later entry of the same asset replaces.
      bool replaced = false;
      // Compared by the resolved asset id, not by the key: entries under keys a and b that both
      // name asset X become one position, with b's values in a's place.
      for (PositionSnapshot& existing : positions) {
        if (existing.assetId == s.assetId) {
          existing = s;
          replaced = true;
          break;
        }
      }
      if (!replaced) positions.push_back(std::move(s));
    }
  }
  return DailyAccountSnapshot::make(dateOf(j, "date"), amountsOf(member(j, "cash")),
                                    amountsOf(member(j, "liabilities")), std::move(positions), totalsOf(j));
}

std::vector<DailyAccountSnapshot> decodeAccountSnapshotList(const Json& value) {
  std::vector<DailyAccountSnapshot> out;
  if (!value.is_array()) return out;
  out.reserve(value.size());
  for (const Json& j : value) {
    if (j.is_object()) out.push_back(decodeAccountSnapshot(j));
  }
  return out;
}

OrderedIdMap<std::vector<DailyAccountSnapshot>> decodeAccountSnapshots(const Json& value) {
  OrderedIdMap<std::vector<DailyAccountSnapshot>> out;
  if (!value.is_object()) return out;
  for (const auto& [id, list] : value.items()) {
    if (list.is_array()) out.put(id, decodeAccountSnapshotList(list));
  }
  return out;
}

// --------------------------------------------------------- disposals, issues

void writeDisposal(JsonWriter& w, const LotDisposal& d) { appendDisposal(w.element(), d); }

std::vector<LotDisposal> decodeDisposals(const Json& value) {
  std::vector<LotDisposal> out;
  if (!value.is_array()) return out;
  out.reserve(value.size());
  SharedStringPool texts;
  for (const Json& j : value) {
    if (j.is_object()) out.push_back(disposalOf(j, texts));
  }
  return out;
}

namespace {
// An issue's object, appended as JSON text (lists of thousands are written
// on every store write, without a writer per issue).
void appendIssue(std::string& out, const ActivityIssue& issue) {
  out += "{\"kind\":";
  appendJsonString(out, issueKindStorageText(issue.kind));
  out += ",\"activityId\":";
  appendJsonString(out, issue.activityId);
  out += ",\"accountId\":";
  appendJsonString(out, issue.accountId);
  out += ",\"message\":";
  appendJsonString(out, issue.message);
  out.push_back('}');
}
}  // namespace

void writeIssue(JsonWriter& w, const ActivityIssue& issue) { appendIssue(w.element(), issue); }

std::string issueListText(const std::vector<ActivityIssue>& issues) {
  std::string out;
  JsonWriter w(out);
  w.beginArray();
  for (const ActivityIssue& i : issues) writeIssue(w, i);
  w.endArray();
  return out;
}

const std::string& IssueListTexts::of(const std::string& accountId) const {
  // An account without issues gets the text of an empty list, held in a static so that a reference
  // can be returned. For other accounts the reference points into byAccount and lasts no longer
  // than its entry.
  static const std::string none = "[]";
  auto it = byAccount.find(accountId);
  return it == byAccount.end() ? none : it->second;
}

IssueListTexts issueListTexts(const std::vector<ActivityIssue>& issues) {
  IssueListTexts out;
  out.all.push_back('[');
  // Each issue straight into the whole list, and from there into its
  // account's.
  std::string* list = nullptr;
  const std::string* listAccount = nullptr;
  for (const ActivityIssue& issue : issues) {
    // Issues i1 and i2 of account A and i3 of B give [i1,i2,i3] for the whole, [i1,i2] for A and
    // [i3] for B. Length 1 means that only the bracket is there, so no comma is due.
    if (out.all.size() > 1) out.all.push_back(',');
    const std::size_t start = out.all.size();
    appendIssue(out.all, issue);
    // A run of issues for one account looks the map up once. The old pointer is not used again
    // after another account's entry is looked up, so an insertion cannot leave it dangling.
    if (!listAccount || *listAccount != issue.accountId) {
      list = &out.byAccount[issue.accountId];
      listAccount = &issue.accountId;
    }
    list->push_back(list->empty() ? '[' : ',');
    list->append(out.all, start, std::string::npos);
  }
  out.all.push_back(']');
  for (auto& [id, list] : out.byAccount) list.push_back(']');
  return out;
}

std::vector<ActivityIssue> decodeIssues(const Json& value) {
  std::vector<ActivityIssue> out;
  if (!value.is_array()) return out;
  for (const Json& j : value) {
    if (!j.is_object()) continue;
    ActivityIssue issue;
    issue.kind = issueKindFromStorageText(textOf(j, "kind"));
    issue.activityId = textOf(j, "activityId");
    issue.accountId = textOf(j, "accountId");
    issue.message = textOf(j, "message");
    out.push_back(std::move(issue));
  }
  return out;
}

std::vector<ActivityIssue> decodeIssueListText(std::string_view text) {
  // A long list (thousands of issues) is read on every load of the store.
  std::vector<ActivityIssue> out;
  JsonCursor c{text.data(), text.data() + text.size()};
  bool plain = c.literal("[");
  std::optional<std::string_view> kind, activity, account, message;
  for (bool first = true; plain && !c.literal("]"); first = false) {
    // A complete object is read into views first and the issue made afterwards, so a mismatch
    // midway adds no half-read issue. The issues gathered so far are then dropped and the whole
    // list is parsed again.
    plain = (first || c.literal(",")) && c.literal("{\"kind\":") && (kind = c.plainString()) &&
            c.literal(",\"activityId\":") && (activity = c.plainString()) && c.literal(",\"accountId\":") &&
            (account = c.plainString()) && c.literal(",\"message\":") && (message = c.plainString()) &&
            c.literal("}");
    if (!plain) break;
    ActivityIssue issue;
    issue.kind = issueKindFromStorageText(*kind);
    issue.activityId = std::string(*activity);
    issue.accountId = std::string(*account);
    issue.message = std::string(*message);
    out.push_back(std::move(issue));
  }
  if (plain && c.p == c.end) return out;
  auto json = decodeJson(text);
  return json ? decodeIssues(*json) : std::vector<ActivityIssue>();
}

// ----------------------------------------------------------------- document

std::string quoteVersionsText(const QuoteStore& quotes) {
  std::string out;
  out.reserve(4096 + quotes.size() * 40);
  JsonWriter w(out);
  writeQuoteVersions(w, quotes);
  return out;
}

// Maps account ids to the raw text of their states, as views into states, which must outlive the
// map. Text without a readable accountStates object gives an empty map, and
// encodeProjectionDocument then writes each state anew. A later entry with the same id wins.
std::unordered_map<std::string, std::string_view> storedStateSlices(std::string_view states) {
  std::unordered_map<std::string, std::string_view> out;
  const auto members = splitTopLevelMembers(states);
  if (!members) return out;
  for (const auto& [key, raw] : *members) {
    if (key != "accountStates") continue;
    const auto accounts = splitTopLevelMembers(raw);
    if (!accounts) return {};
    for (const auto& [id, state] : *accounts) out.insert_or_assign(id, state);
  }
  return out;
}

ProjectionDocumentTexts encodeProjectionDocument(const KernelResult& result, const ProjectionDocumentInfo& info,
                                                 std::string_view baseStates,
                                                 const std::set<std::string>* rewritten) {
  ProjectionDocumentTexts texts;
  {
    // Without a rewritten set kept stays empty and each state is written. With one, accounts
    // outside the set are copied from baseStates, so the caller has to name each account whose
    // state changed, or the old text stays.
    std::unordered_map<std::string, std::string_view> kept;
    if (rewritten) kept = storedStateSlices(baseStates);
    std::string& out = texts.states;
    out.reserve(4096 + result.disposals().size() * 400 + result.issues().size() * 400);
    JsonWriter w(out);
    w.beginObject();
    w.key("accountStates").beginObject();
    for (const auto& [id, state] : result.accountStates()) {
      w.key(id);
      // With rewritten holding A, stored states for A and B, and a result with A, B and C: A is in
      // the set and is written, B is copied as it stands, and C is written because no stored text
      // is found.
      auto it = rewritten && !rewritten->count(id) ? kept.find(id) : kept.end();
      if (it != kept.end()) {
        w.raw(it->second);
      } else {
        writeAccountState(w, state);
      }
    }
    w.endObject();
    w.key("disposals").beginArray();
    for (const LotDisposal& d : result.disposals()) writeDisposal(w, d);
    w.endArray();
    w.key("issues").beginArray();
    for (const ActivityIssue& i : result.issues()) writeIssue(w, i);
    w.endArray();
    w.endObject();
  }
  texts.document = projectionDocumentText(info);
  return texts;
}

std::string projectionDocumentText(const ProjectionDocumentInfo& info) {
  std::string out;
  JsonWriter w(out);
  w.beginObject();
  w.key("accountFingerprints").beginObject().endObject();
  w.key("activityVersions").beginObject().endObject();
  w.key("quotesFingerprint").string("");
  w.key("baseCurrency").string(info.baseCurrency);
  w.key("asOfKey").string(info.asOfKey);
  w.key("codecVersion").integer(kProjectionCodecVersion);
  w.key("zoneId").string(info.zoneId);
  if (info.statesGeneration) w.key("statesGeneration").integer(*info.statesGeneration);
  w.endObject();
  return out;
}

// One line, with non-ASCII characters kept as UTF-8. Bytes that are not valid UTF-8 become the
// replacement character, where dump() would throw by default.
std::string encodeJson(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::optional<Json> decodeJson(std::string_view text) {
  // Nothing means the text is not JSON. The text null is JSON and gives a value that is null, so
  // callers still have to test the kind.
  if (text.empty()) return std::nullopt;
  try {
    return Json::parse(text);
  } catch (const Json::parse_error&) {
    return std::nullopt;
  }
}

std::optional<std::vector<std::pair<std::string, std::string_view>>> splitTopLevelMembers(std::string_view text) {
  // Cuts {"a": 1, "b":[2]} into a with 1 and b with [2]. Keys are owned copies; values are raw
  // views into text, without the space around them. Repeated keys are kept, in order, so each
  // caller sets its own rule for them.
  Scanner s{text.data(), text.data() + text.size()};
  s.skipSpace();
  if (s.p >= s.end || *s.p != '{') return std::nullopt;
  ++s.p;
  std::vector<std::pair<std::string, std::string_view>> members;
  s.skipSpace();
  if (s.p < s.end && *s.p == '}') {
    ++s.p;
  } else {
    while (true) {
      s.skipSpace();
      if (s.p >= s.end || *s.p != '"') return std::nullopt;
      const char* keyStart = s.p;
      if (!s.skipString()) return std::nullopt;
      auto key = decodeJson(std::string_view(keyStart, static_cast<std::size_t>(s.p - keyStart)));
      if (!key || !key->is_string()) return std::nullopt;
      s.skipSpace();
      if (s.p >= s.end || *s.p != ':') return std::nullopt;
      ++s.p;
      s.skipSpace();
      const char* valueStart = s.p;
      if (!s.skipValue()) return std::nullopt;
      members.emplace_back(key->get<std::string>(),
                           std::string_view(valueStart, static_cast<std::size_t>(s.p - valueStart)));
      s.skipSpace();
      if (s.p >= s.end) return std::nullopt;
      if (*s.p == ',') {
        ++s.p;
        continue;
      }
      if (*s.p == '}') {
        ++s.p;
        break;
      }
      return std::nullopt;
    }
  }
  s.skipSpace();
  if (s.p != s.end) return std::nullopt;
  return members;
}

// Returns the position just past the value, or null if none stands here or a string or bracket is
// left open. A number that runs up to end counts as ended there, so end must not fall inside one.
const char* skipJsonValue(const char* p, const char* end) {
  Scanner s{p, end};
  return s.skipValue() ? s.p : nullptr;
}

const char* skipJsonSpace(const char* p, const char* end) {
  Scanner s{p, end};
  s.skipSpace();
  return s.p;
}

std::optional<std::vector<std::string_view>> splitArrayElements(std::string_view text) {
  // The array counterpart of splitTopLevelMembers, with the same views and the same strictness.
  // [1, {"a":2}] gives 1 and {"a":2}, in order; [] gives an empty vector, distinct from nothing;
  // [1,] fails because skipValue finds no value at the bracket.
  Scanner s{text.data(), text.data() + text.size()};
  s.skipSpace();
  if (s.p >= s.end || *s.p != '[') return std::nullopt;
  ++s.p;
  std::vector<std::string_view> out;
  s.skipSpace();
  if (s.p < s.end && *s.p == ']') {
    ++s.p;
  } else {
    while (true) {
      s.skipSpace();
      const char* start = s.p;
      if (!s.skipValue()) return std::nullopt;
      out.emplace_back(start, static_cast<std::size_t>(s.p - start));
      s.skipSpace();
      if (s.p >= s.end) return std::nullopt;
      if (*s.p == ',') {
        ++s.p;
        continue;
      }
      if (*s.p == ']') {
        ++s.p;
        break;
      }
      return std::nullopt;
    }
  }
  s.skipSpace();
  if (s.p != s.end) return std::nullopt;
  return out;
}

}  // namespace cindral::projection
