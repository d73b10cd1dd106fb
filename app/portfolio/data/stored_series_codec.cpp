/*
 * Packs an account's daily valuation rows into one compact binary string and unpacks them again.
 * StoredSeriesEncoder gathers rows in a body buffer and a palette of distinct texts; finish() puts
 * the header, with its row count and first and last day, in front of them. Rows come from database
 * records, from column texts through startRow, or from the early part of an already stored series.
 * On the way back, readHeader checks the header and hands a Reader placed at the first row to the
 * shape query, the partial copy or the full decode. Column order is fixed by position alone, so
 * the encoding and decoding lists must change together.
 */
#include "portfolio/data/stored_series_codec.h"

#include <algorithm>
#include <cstring>

#include "core/database/converters/decimal_text_converter.h"
#include "features/portfolio/domain/kernel/fresh_memory.h"
#include "features/portfolio/domain/kernel/kernel_enums.h"

namespace cindral::projection {

using namespace cindral::kernel;

namespace {

// Layout: "CSS1", then varints: row count, first and last stored day
// (zig-zag), the palette of texts (count, then length and bytes of each),
// then per row: the day as a zig-zag step from the previous one, the palette
// indexes of account currency, base currency, value status, basis status
// and flow source, and the 18 decimal columns in table order. A decimal is
// its scale byte and its coefficient as a zig-zag varint, or kTextDecimal,
// a length and the decimal's text when the coefficient needs more than 64
// bits.
constexpr std::string_view kMagic = "CSS1";
// Encoded scales stay below 0x7F, so this marker in the scale position cannot be mistaken for one.
constexpr unsigned char kTextDecimal = 0xFF;
// Used to step over whole rows in addStoredBefore. The two add methods and appendStoredSeries
// spell their columns out, so a new column must be added in those places too.
constexpr int kDecimalColumns = 18;
constexpr int kTextColumns = 5;

// Seven bits per byte, lowest first, with the high bit set while more follow: 300 becomes 0xAC
// 0x02.
void putVarint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

// Folds the sign into the lowest bit so that small negative numbers stay short too: 0, -1, 1, -2
// become 0, 1, 2, 3.
std::uint64_t zigzag(std::int64_t v) { return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63); }
std::int64_t unzigzag(std::uint64_t v) { return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1); }

// Bounds-checked cursor over stored bytes. Once ok turns false no read sets it back, so a caller
// can do several reads and test it once before using the results.
struct Reader {
  const unsigned char* p;
  const unsigned char* end;
  bool ok = true;

  std::uint64_t varint() {
    std::uint64_t v = 0;
    // Ten bytes cover 64 bits. A tenth byte that still asks for more, or input that ends early,
    // falls out of the loop and fails.
    for (int shift = 0; shift < 64; shift += 7) {
      if (p >= end) break;
      const unsigned char b = *p++;
      v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) return v;
    }
    ok = false;
    return 0;
  }
  std::int64_t signedVarint() { return unzigzag(varint()); }
  std::string_view bytes(std::uint64_t n) {
    // Compares against the bytes left instead of computing p + n, which a huge stored length could
    // push past the buffer.
    if (static_cast<std::uint64_t>(end - p) < n) {
      ok = false;
      p = end;
      return {};
    }
    // The result points into the stored string and copies nothing, so it lives only as long as
    // that string.
    std::string_view out(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
    p += n;
    return out;
  }
  unsigned char byte() {
    if (p >= end) {
      ok = false;
      return 0;
    }
    return *p++;
  }
  // Skips one stored decimal.
  void skipDecimal() {
    if (byte() == kTextDecimal) {
      bytes(varint());
    } else {
      varint();
    }
  }
  Decimal decimal() {
    const unsigned char scale = byte();
    if (scale == kTextDecimal) {
      const std::string_view text = bytes(varint());
      // Without this stop, a truncated value would be parsed as if it were an empty text.
      if (!ok) return Decimal();
      return db::DecimalTextConverter::fromSql(text);
    }
    return Decimal::fromScaled64(signedVarint(), scale);
  }
};

// The palette views and the body reader both point into the stored string, which must outlive the
// header.
struct Header {
  StoredSeriesShape shape;
  std::vector<std::string_view> palette;
  Reader body{nullptr, nullptr};
};

std::optional<Header> readHeader(std::string_view stored) {
  if (!stored.starts_with(kMagic)) return std::nullopt;
  const auto* data = reinterpret_cast<const unsigned char*>(stored.data());
  Header h;
  Reader r{data + kMagic.size(), data + stored.size()};
  h.shape.rows = static_cast<std::size_t>(r.varint());
  h.shape.firstDay = r.signedVarint();
  h.shape.lastDay = r.signedVarint();
  const std::uint64_t entries = r.varint();
  // A palette entry takes at least its length byte, so a count above the whole size is certainly
  // damaged. Refusing it here also bounds the reserve below.
  if (!r.ok || entries > stored.size()) return std::nullopt;
  h.palette.reserve(static_cast<std::size_t>(entries));
  for (std::uint64_t i = 0; i < entries && r.ok; ++i) h.palette.push_back(r.bytes(r.varint()));
  // The same bound for rows, which lets appendStoredSeries reserve by this count without trusting
  // a damaged number.
  if (!r.ok || h.shape.rows > stored.size()) return std::nullopt;
  h.body = r;
  return h;
}

// A text that names no status falls back to a default instead of failing. The decoder relies on
// this, since it runs currencies and other palette texts through all three lookups.
ValueStatus valueStatusOf(std::string_view text) { return valueStatusFromName(text).value_or(ValueStatus::complete); }
BasisStatus basisStatusOf(std::string_view text) {
  return basisStatusFromName(text).value_or(BasisStatus::notApplicable);
}
FlowSource flowSourceOf(std::string_view text) { return flowSourceFromName(text).value_or(FlowSource::noFlow); }

}  // namespace

// Gives the index of the text, adding it on first use. Entries are only appended, so indexes
// already written to the body stay valid. The linear search suits a palette of few distinct texts.
std::size_t StoredSeriesEncoder::paletteIndex(std::string_view text) {
  for (std::size_t i = 0; i < palette_.size(); ++i) {
    if (palette_[i] == text) return i;
  }
  palette_.emplace_back(text);
  return palette_.size() - 1;
}

void StoredSeriesEncoder::addDecimal(const Decimal& value) {
  // The form its text reads back as: the text drops trailing zeros.
  if (auto c = value.coefficient64(); c && value.scale() < 0x7F) {
    std::int64_t coefficient = *c;
    int scale = value.scale();
    // 12.500, coefficient 12500 at scale 3, is stored as 125 at scale 1. Zero ends at scale 0, and
    // whole numbers such as 100 keep their zeros because the scale is already 0.
    while (scale > 0 && coefficient % 10 == 0) {
      coefficient /= 10;
      --scale;
    }
    body_.push_back(static_cast<char>(scale));
    putVarint(body_, zigzag(coefficient));
    return;
  }
  // Reached when the coefficient does not fit 64 bits or the scale is too large for the short
  // form.
  const std::string text = db::DecimalTextConverter::toSql(value);
  // Its own text may still read as a small coefficient: store what it reads as.
  const Decimal read = db::DecimalTextConverter::fromSql(text);
  if (auto c = read.coefficient64(); c && read.scale() < 0x7F) {
    body_.push_back(static_cast<char>(read.scale()));
    putVarint(body_, zigzag(*c));
    return;
  }
  body_.push_back(static_cast<char>(kTextDecimal));
  putVarint(body_, text.size());
  body_ += text;
}

void StoredSeriesEncoder::addDay(std::int64_t day) {
  if (rows_ == 0) first_ = day;
  // The first row steps from 0 and so carries its full day. Days are in seconds: a following row
  // one day later stores 86400, which takes three bytes. Zig-zag also allows a step backwards.
  putVarint(body_, zigzag(day - (rows_ == 0 ? 0 : last_)));
  last_ = day;
  ++rows_;
}

void StoredSeriesEncoder::add(const db::DailyAccountValuationRecordsCompanion& row) {
  addDay(row.date.value().seconds());
  for (const auto* text : {&row.accountCurrency, &row.baseCurrency, &row.valueStatus, &row.basisStatus,
                           &row.flowSource}) {
    putVarint(body_, paletteIndex(text->value()));
  }
  for (const auto* d : {&row.fxRateToBase, &row.cashBalance, &row.liabilityBalance, &row.investmentMarketValue,
                        &row.totalValue, &row.costBasis, &row.bookBasis, &row.netContribution, &row.cashBalanceBase,
                        &row.liabilityBalanceBase, &row.investmentMarketValueBase, &row.totalValueBase,
                        &row.costBasisBase, &row.bookBasisBase, &row.netContributionBase,
                        &row.performanceEligibleValueBase, &row.inflowBase, &row.outflowBase}) {
    // An absent column reads back as its default, 0.
    addDecimal(d->hasValue() ? d->value() : Decimal());
  }
}

void StoredSeriesEncoder::add(const db::DailyAccountValuationRecord& row) {
  addDay(row.date.seconds());
  for (const std::string* text : {&row.accountCurrency, &row.baseCurrency, &row.valueStatus, &row.basisStatus,
                                  &row.flowSource}) {
    putVarint(body_, paletteIndex(*text));
  }
  for (const Decimal* d : {&row.fxRateToBase, &row.cashBalance, &row.liabilityBalance, &row.investmentMarketValue,
                           &row.totalValue, &row.costBasis, &row.bookBasis, &row.netContribution,
                           &row.cashBalanceBase, &row.liabilityBalanceBase, &row.investmentMarketValueBase,
                           &row.totalValueBase, &row.costBasisBase, &row.bookBasisBase, &row.netContributionBase,
                           &row.performanceEligibleValueBase, &row.inflowBase, &row.outflowBase}) {
    addDecimal(*d);
  }
}

// Writes the day and the five text indexes; the row is complete only once its 18 decimals follow
// in column order.
void StoredSeriesEncoder::startRow(std::int64_t day, const std::string_view (&texts)[5]) {
  addDay(day);
  for (std::size_t c = 0; c < 5; ++c) {
    // A column mostly repeats its text from one row to the next.
    std::size_t& last = lastIndex_[c];
    // The size test comes first because the remembered index may not exist yet while the palette
    // is empty.
    if (last >= palette_.size() || palette_[last] != texts[c]) last = paletteIndex(texts[c]);
    varint(last);
  }
}

// Copies the leading rows of a stored series up to, but not including, the first one on or after
// the given day. Returns false and leaves the encoder untouched if the header or a row read on the
// way is damaged; rows beyond the cut are not examined.
bool StoredSeriesEncoder::addStoredBefore(std::string_view stored, std::int64_t day) {
  std::optional<Header> h = readHeader(stored);
  if (!h) return false;
  // Read to the cut first, so that a damaged text adds nothing.
  Reader r = h->body;
  std::int64_t seconds = 0;
  struct Row {
    std::int64_t day;
    std::size_t texts[kTextColumns];
    std::string_view decimals;
  };
  std::vector<Row> kept;
  for (std::size_t i = 0; i < h->shape.rows; ++i) {
    Row row{};
    seconds += r.signedVarint();
    row.day = seconds;
    for (std::size_t& t : row.texts) {
      t = static_cast<std::size_t>(r.varint());
      if (t >= h->palette.size()) r.ok = false;
    }
    const unsigned char* start = r.p;
    for (int c = 0; c < kDecimalColumns; ++c) r.skipDecimal();
    if (!r.ok) return false;
    if (seconds >= day) break;
    // Decimals do not depend on the palette or on earlier rows, so their bytes can be copied
    // without decoding.
    row.decimals = std::string_view(reinterpret_cast<const char*>(start), static_cast<std::size_t>(r.p - start));
    kept.push_back(row);
  }
  for (const Row& row : kept) {
    // The day step is computed anew against this encoder's last row, and the texts get indexes in
    // its own palette: "EUR" may be 2 in the stored series and 0 here.
    addDay(row.day);
    for (std::size_t t : row.texts) putVarint(body_, paletteIndex(h->palette[t]));
    body_.append(row.decimals);
  }
  return true;
}

// The header can only be written now, as the counts, last day and palette are known after the last
// row. The encoder itself is not changed.
std::string StoredSeriesEncoder::finish() const {
  std::string out;
  out.reserve(body_.size() + 64);
  out.append(kMagic);
  putVarint(out, rows_);
  putVarint(out, zigzag(first_));
  putVarint(out, zigzag(last_));
  putVarint(out, palette_.size());
  for (const std::string& p : palette_) {
    putVarint(out, p.size());
    out += p;
  }
  out += body_;
  return out;
}

// Reads the header only; the rows behind it are not checked against it.
std::optional<StoredSeriesShape> storedSeriesShape(std::string_view stored) {
  std::optional<Header> h = readHeader(stored);
  if (!h) return std::nullopt;
  return h->shape;
}

// Appends the decoded rows to out, or returns false with out back at its earlier length. A series
// without rows also gives false. The currencies in head are set at the first row and its shape at
// the very end, so head is meaningful only after true.
bool appendStoredSeries(std::string_view stored, const std::string& accountId, const StoredDayReader& dateOf,
                        std::vector<DailyValuation>& out, StoredSeriesHead& head) {
  std::optional<Header> h = readHeader(stored);
  if (!h || h->shape.rows == 0) return false;
  // The palette's enumeration values, read once.
  std::vector<ValueStatus> valueStatuses;
  std::vector<BasisStatus> basisStatuses;
  std::vector<FlowSource> flowSources;
  for (std::string_view p : h->palette) {
    valueStatuses.push_back(valueStatusOf(p));
    basisStatuses.push_back(basisStatusOf(p));
    flowSources.push_back(flowSourceOf(p));
  }
  const std::size_t before = out.size();
  if (out.capacity() - out.size() < h->shape.rows) kernel::reserveFresh(out, out.size() + h->shape.rows);
  auto fail = [&] {
    out.resize(before);
    return false;
  };
  Reader r = h->body;
  std::int64_t seconds = 0;
  std::int64_t lastSeconds = 0;
  KernelDate lastDate;
  // A decimal text that does not read fails the form, not the reader.
  try {
  // One text of the account id and of each currency for all the rows.
  const SharedString scope(accountId);
  std::vector<SharedString> paletteTexts(h->palette.size());
  for (std::size_t i = 0; i < h->shape.rows; ++i) {
    seconds += r.signedVarint();
    std::size_t texts[kTextColumns];
    for (std::size_t& t : texts) {
      t = static_cast<std::size_t>(r.varint());
      if (t >= h->palette.size()) {
        r.ok = false;
        t = 0;
      }
    }
    if (!r.ok) return fail();
    DailyValuation& v = out.emplace_back();
    v.scope = scope;
    // Rows sharing a day reuse the converted date. The test for the first row is needed because a
    // series may start at second 0, which equals the initial lastSeconds.
    if (i == 0 || seconds != lastSeconds) {
      lastDate = dateOf(seconds);
      lastSeconds = seconds;
    }
    v.date = lastDate;
    SharedString& currency = paletteTexts[texts[0]];
    // Made on first use, so palette entries that are not account currencies never get a shared
    // text.
    if (currency.empty()) currency = SharedString(h->palette[texts[0]]);
    v.currency = currency;
    if (i == 0) {
      head.accountCurrency = v.currency;
      // The base currency is taken from the first row alone; in later rows its index is only
      // range-checked.
      head.baseCurrency = h->palette[texts[1]];
      if (seconds != h->shape.firstDay) return fail();
    }
    v.valueStatus = valueStatuses[texts[2]];
    v.basisStatus = basisStatuses[texts[3]];
    // The reads from here to outflow must keep the encoder's order, since nothing in the bytes
    // names a column.
    v.fxRateToBase = r.decimal();
    v.cashBalance = r.decimal();
    v.liabilityBalance = r.decimal();
    v.investmentMarketValue = r.decimal();
    v.totalValue = r.decimal();
    v.costBasis = r.decimal();
    v.bookBasis = r.decimal();
    v.netContribution = r.decimal();
    v.cashBalanceBase = r.decimal();
    v.liabilityBalanceBase = r.decimal();
    v.investmentMarketValueBase = r.decimal();
    v.totalValueBase = r.decimal();
    v.costBasisBase = r.decimal();
    v.bookBasisBase = r.decimal();
    v.netContributionBase = r.decimal();
    v.performanceEligibleValueBase = r.decimal();
    Decimal inflow = r.decimal();
    Decimal outflow = r.decimal();
    v.flow = DailyFlow{std::move(inflow), std::move(outflow), flowSources[texts[4]]};
    if (!r.ok) return fail();
  }
  } catch (const std::exception&) {
    return fail();
  }
  // The rows must use up the bytes exactly and their summed steps must land on the header's last
  // day, which catches leftover data and damaged steps.
  if (r.p != r.end || seconds != h->shape.lastDay) return fail();
  head.shape = h->shape;
  return true;
}

}  // namespace cindral::projection
