/*
 * Reads the bytes of an activity CSV file into import rows, each with its cells, its issues and,
 * where possible, a draft. CsvParser::parse runs the stages in a fixed order: fingerprint, size
 * checks, decoding to UTF-8, delimiter, cells, removal of comment and skipped rows, headers,
 * column mapping, and then one parseRowUtf8 call per data row. A failure of the whole file ends
 * the run with a file issue; a fault in a cell is recorded on its row and reading goes on. Cells
 * stay UTF-8 bytes, and the QString versions of the readers convert and call the same code.
 */
#include "features/import/domain/csv_parser.h"
#include "core/domain/csv_formula_guard.h"
#include "features/import/domain/import_json_text.h"
#include "features/portfolio/domain/kernel/fresh_memory.h"

#include <QHash>
#include <QStringDecoder>

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <cstdio>

namespace cindral::csvimport {

namespace {

constexpr char16_t kBom = 0xFEFF;

// ASCII digits only: QChar::isDigit also takes digits of other scripts, for which digitsValue's
// subtraction of '0' would give nonsense.
bool isAsciiDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }
// The grouping separator may only stand between groups of three digits of
// the whole part: "24,5" under a decimal point is a decimal comma, and
// dropping its comma would read it ten times too large.
bool groupsThousands(QStringView s, QChar point, QChar grouping) {
  const qsizetype at = s.indexOf(point);
  const QStringView whole = at < 0 ? s : s.left(at);
  // Grouping behind the decimal point is refused: "1.234,5" read with a decimal point would
  // otherwise lose its comma.
  if (at >= 0 && s.mid(at + 1).contains(grouping)) return false;
  if (!whole.contains(grouping)) return true;
  const auto groups = whole.split(grouping);
  // "1,234,567" splits into 1, 234 and 567 and passes; "1234,567" fails on its first group of
  // four, ",123" on its empty one and "24,5" on its last.
  if (groups.front().isEmpty() || groups.front().size() > 3) return false;
  for (qsizetype i = 1; i < groups.size(); ++i) {
    if (groups[i].size() != 3) return false;
  }
  return true;
}

bool isAsciiUpper(QChar c) { return c.unicode() >= 'A' && c.unicode() <= 'Z'; }

// True for an empty text, so callers check the length as well.
bool allDigits(QStringView s) {
  for (QChar c : s) {
    if (!isAsciiDigit(c)) return false;
  }
  return true;
}

// Does no checks: the caller passes ASCII digits only, and few enough to fit an int. The calls
// here pass at most four.
int digitsValue(QStringView s) {
  int v = 0;
  for (QChar c : s) v = v * 10 + (c.unicode() - '0');
  return v;
}

std::string utf8(const QString& s) { return s.toStdString(); }

bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The cell as QString::trimmed() would leave it (none when empty): ASCII
// blanks are cut from the bytes; an end that is not ASCII may be a wider
// blank, so such a cell goes through QString.
std::optional<std::string> trimmedCell(std::string_view c) {
  std::size_t b = 0, e = c.size();
  while (b < e && isAsciiSpace(c[b])) ++b;
  while (e > b && isAsciiSpace(c[e - 1])) --e;
  if (b == e) return std::nullopt;
  // Such a byte belongs to a longer UTF-8 sequence, for example the wide blank U+3000 (E3 80 80),
  // which QString::trimmed removes and the byte loops do not know.
  if (static_cast<unsigned char>(c[b]) >= 0x80 || static_cast<unsigned char>(c[e - 1]) >= 0x80) {
    const QString q = QString::fromUtf8(c.data() + b, static_cast<qsizetype>(e - b)).trimmed();
    if (q.isEmpty()) return std::nullopt;
    return q.toStdString();
  }
  return std::string(c.substr(b, e - b));
}

ImportIssue issue(ImportIssueCode code, int row, std::optional<ActivityField> field = std::nullopt,
                  std::optional<std::string> value = std::nullopt) {
  ImportIssue i;
  i.code = code;
  i.rowNumber = row;
  i.field = field;
  i.value = std::move(value);
  return i;
}

ImportIssue fileIssue(ImportIssueCode code) {
  ImportIssue i;
  i.code = code;
  return i;
}


// The text as UTF-8, or none when iconv lacks GBK. Malformed sequences become U+FFFD.
std::optional<QByteArray> decodeGbk(const QByteArray& bytes) {
  iconv_t cd = iconv_open("UTF-8", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  QByteArray out;
  out.reserve(bytes.size() * 3 / 2 + 16);
  char buffer[16384];
  char* in = const_cast<char*>(bytes.constData());
  size_t inLeft = static_cast<size_t>(bytes.size());
  static const char kReplacement[] = "\xEF\xBF\xBD";
  while (inLeft > 0) {
    char* o = buffer;
    size_t oLeft = sizeof(buffer);
    const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(buffer, static_cast<qsizetype>(o - buffer));
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // Steps over one byte and marks the place with U+FFFD; without the step the next call would
    // stop at the same byte for ever.
    if (errno == EILSEQ) {
      out.append(kReplacement, 3);
      ++in;
      --inLeft;
      continue;
    }
    if (errno == EINVAL) {  // a sequence cut off at the end
      out.append(kReplacement, 3);
      break;
    }
    iconv_close(cd);
    return std::nullopt;
  }
  iconv_close(cd);
  return out;
}

// The file's text as UTF-8: a view of the bytes when they are UTF-8 already
// (the common case, no copy), else the converted text it owns.
struct Decoded {
  // text points either into the caller's bytes, which must then outlive this object, or into
  // owned. It survives a move of the struct, because QByteArray keeps its bytes on the heap and
  // hands over the pointer.
  QByteArray owned;
  std::string_view text;
  std::string encoding;
};

// UTF-8 is tried before GBK because GBK text with Chinese characters is seldom valid UTF-8, while
// UTF-8 bytes can often be converted as GBK without complaint. None comes back only when the GBK
// conversion gives up.
std::optional<Decoded> decode(const QByteArray& bytes) {
  const std::string_view raw(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  constexpr std::string_view kBomBytes = "\xEF\xBB\xBF";
  if (isValidUtf8(raw)) {
    Decoded d;
    d.text = raw;
    // The decoder drops one initial BOM, and the text loses one more.
    for (int k = 0; k < 2 && d.text.starts_with(kBomBytes); ++k) d.text.remove_prefix(kBomBytes.size());
    d.encoding = "UTF-8";
    return d;
  }
  QStringDecoder utf8Decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
  QString text = utf8Decoder.decode(bytes);
  Decoded d;
  if (!utf8Decoder.hasError()) {
    if (text.startsWith(QChar(kBom))) text.remove(0, 1);
    d.owned = text.toUtf8();
    d.encoding = "UTF-8";
  } else {
    auto gbk = decodeGbk(bytes);
    if (!gbk) return std::nullopt;
    d.owned = std::move(*gbk);
    d.encoding = "GBK";
    const std::string_view t(d.owned.constData(), static_cast<std::size_t>(d.owned.size()));
    if (t.starts_with(kBomBytes)) d.owned.remove(0, static_cast<qsizetype>(kBomBytes.size()));
  }
  // Set only after the last change to owned, because removing the BOM or assigning new bytes can
  // move or replace the storage.
  d.text = std::string_view(d.owned.constData(), static_cast<std::size_t>(d.owned.size()));
  return d;
}

// Looks at the first cell only, after trimming: " # note,1" is a comment row, "1,# note" is not,
// and a row whose first cell is blank is kept.
bool isCommentRow(const std::vector<std::string>& row) {
  if (row.empty()) return true;
  const std::optional<std::string> first = trimmedCell(row.front());
  if (!first) return false;
  return first->front() == '#' || first->starts_with("//");
}

// index counts from 0 and the made-up label from 1, so a blank third header (index 2) becomes
// "column_3".
QString headerText(const QString& cell, qsizetype index) {
  QString t = cell.trimmed();
  if (t.startsWith(QChar(kBom))) t.remove(0, 1);
  if (t.isEmpty()) return QStringLiteral("column_") + QString::number(index + 1);
  return t;
}

ImportParseResult emptyResult(const std::string& fingerprint, ImportIssueCode code, std::string encoding = "UTF-8",
                              std::string delimiterLabel = ",") {
  ImportParseResult r;
  r.fingerprint = fingerprint;
  r.encoding = std::move(encoding);
  r.delimiterLabel = std::move(delimiterLabel);
  r.issues.push_back(fileIssue(code));
  return r;
}

// Holds the storage key of each value in kActivityTypeValues plus the aliases. lookupToken
// searches with normalised text, so names must be written lower-case with "_". insert replaces an
// earlier entry of the same name, so a name listed under two types would go to the later one.
const QHash<QString, ActivityType>& activityTypeAliases() {
  static const QHash<QString, ActivityType> map = [] {
    QHash<QString, ActivityType> m;
    for (ActivityType t : kActivityTypeValues) m.insert(QString::fromUtf8(storageKey(t).data(), storageKey(t).size()), t);
    const std::vector<std::pair<ActivityType, std::vector<const char*>>> aliases = {
        {ActivityType::buy, {"purchase", "purchased", "bought", "buy_trade", "买入", "買入"}},
        {ActivityType::sell, {"sale", "sold", "卖出", "賣出"}},
        {ActivityType::dividend, {"dividend", "dividends", "div", "分红", "股息", "股利"}},
        {ActivityType::interest, {"interest", "利息"}},
        {ActivityType::deposit, {"deposit", "contribution", "入金", "存入"}},
        {ActivityType::withdrawal, {"withdrawal", "withdraw", "出金", "取出"}},
        {ActivityType::transferIn, {"transfer_in", "transferin", "转入"}},
        {ActivityType::transferOut, {"transfer_out", "transferout", "转出"}},
        {ActivityType::fee, {"fee", "fees", "commission", "费用", "佣金", "手续费"}},
        {ActivityType::tax, {"tax", "taxes", "税", "税费"}},
        {ActivityType::split, {"split", "stock_split", "拆股", "拆分"}},
        {ActivityType::credit, {"credit", "rebate", "奖励", "返现"}},
        {ActivityType::adjustment, {"adjustment", "adjust", "调整"}},
    };
    for (const auto& [type, names] : aliases) {
      for (const char* n : names) m.insert(QString::fromUtf8(n), type);
    }
    return m;
  }();
  return map;
}

const QHash<QString, InstrumentType>& instrumentTypeAliases() {
  static const QHash<QString, InstrumentType> map = [] {
    QHash<QString, InstrumentType> m;
    for (InstrumentType t : kInstrumentTypeValues) {
      m.insert(QString::fromUtf8(storageKey(t).data(), storageKey(t).size()), t);
    }
    const std::vector<std::pair<const char*, InstrumentType>> aliases = {
        {"stock", InstrumentType::equity}, {"股票", InstrumentType::equity}, {"etf", InstrumentType::etf},
        {"基金", InstrumentType::fund},    {"fund", InstrumentType::fund},   {"债券", InstrumentType::bond},
        {"bond", InstrumentType::bond},    {"加密", InstrumentType::crypto}, {"crypto", InstrumentType::crypto},
        {"外汇", InstrumentType::fx},      {"fx", InstrumentType::fx},       {"其他", InstrumentType::other},
        {"other", InstrumentType::other}};
    for (const auto& [n, t] : aliases) m.insert(QString::fromUtf8(n), t);
    return m;
  }();
  return map;
}

const QHash<QString, QString>& exchangeMicAliases() {
  static const QHash<QString, QString> map = [] {
    QHash<QString, QString> m;
    const std::vector<std::pair<const char*, std::vector<const char*>>> table = {
        {"XSHG", {"sse", "shanghai", "sh", "上海", "上交所"}},
        {"XSHE", {"szse", "shenzhen", "sz", "深圳", "深交所"}},
        {"XHKG", {"hkex", "hk", "香港", "港交所"}},
        {"XNAS", {"nasdaq", "nasdaqgs", "nasdaqgm", "nasdaqcm"}},
        {"XNYS", {"nyse", "nysearca", "arca"}},
        {"XASE", {"amex"}},
        {"BSE", {"bse", "bj", "北京", "北交所"}},
    };
    for (const auto& [code, names] : table) {
      for (const char* n : names) m.insert(QString::fromUtf8(n), QString::fromLatin1(code));
    }
    return m;
  }();
  return map;
}

// Two attempts: the normalised token, then the same without "_". "Transfer In" is found at once as
// "transfer_in"; "With Draw" becomes "with_draw", is not found, and is then found as "withdraw".
template <class T>
std::optional<T> lookupToken(const QHash<QString, T>& map, const QString& text) {
  QString token = normalizeCsvToken(text);
  auto it = map.constFind(token);
  if (it != map.constEnd()) return *it;
  token.remove(QLatin1Char('_'));
  it = map.constFind(token);
  if (it != map.constEnd()) return *it;
  return std::nullopt;
}

// Local midnight of a day. Files repeat their days, and each local
// conversion asks the zone database, so the days seen are kept per thread.
QDateTime localMidnight(const QDate& d) {
  thread_local std::unordered_map<qint64, QDateTime> cache;
  const qint64 key = d.toJulianDay();
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  if (cache.size() > 8192) cache.clear();
  QDateTime t(d, QTime(0, 0), Qt::LocalTime);
  cache.emplace(key, t);
  return t;
}

// Refuses years outside 1900 to 2200 and days that do not exist, such as 30 February. A none lets
// the caller try its next pattern.
std::optional<QDateTime> safeDate(int year, int month, int day) {
  if (year < 1900 || year > 2200 || month < 1 || month > 12) return std::nullopt;
  const QDate d(year, month, day);
  if (!d.isValid() || d.day() != day) return std::nullopt;
  return localMidnight(d);
}

// Whole-text match of a pattern made of yyyy, MM, dd and literal separators.
// The year takes four digits; month and day one or two, or exactly two
// where the next part is a number as well (yyyyMMdd).
std::optional<QDateTime> tryDateFormat(QStringView text, std::string_view pattern) {
  int year = -1, month = -1, day = -1;
  qsizetype pos = 0;
  std::size_t p = 0;
  while (p < pattern.size()) {
    const bool token = pattern.compare(p, 4, "yyyy") == 0 || pattern.compare(p, 2, "MM") == 0 ||
                       pattern.compare(p, 2, "dd") == 0;
    if (!token) {
      if (pos >= text.size() || text[pos] != QLatin1Char(pattern[p])) return std::nullopt;
      ++pos;
      ++p;
      continue;
    }
    const bool isYear = pattern.compare(p, 4, "yyyy") == 0;
    const std::size_t width = isYear ? 4 : 2;
    const std::size_t next = p + width;
    // In "yyyyMMdd" no separator shows where a number ends, so each part must be full: "20240105"
    // fits and "202415" does not. With "yyyy-MM-dd" the month and day may be short, and "2024-1-5"
    // fits.
    const bool abutting = next < pattern.size() && (pattern[next] == 'M' || pattern[next] == 'd' || pattern[next] == 'y');
    qsizetype len = 0;
    while (pos + len < text.size() && isAsciiDigit(text[pos + len]) && len < static_cast<qsizetype>(width)) ++len;
    if (isYear || abutting) {
      if (len != static_cast<qsizetype>(width)) return std::nullopt;
    } else if (len < 1) {
      return std::nullopt;
    }
    const int v = digitsValue(text.mid(pos, len));
    if (isYear) year = v;
    else if (pattern[p] == 'M') month = v;
    else day = v;
    pos += len;
    p = next;
  }
  // Text left over refuses the match, so "2024-1-5 10:00" does not pass as a date.
  if (pos != text.size()) return std::nullopt;
  return safeDate(year, month, day);
}

std::vector<std::string_view> patternsOf(CsvDateFormat format) {
  switch (format) {
    case CsvDateFormat::monthDayYear: return {"MM/dd/yyyy", "MM-dd-yyyy"};
    case CsvDateFormat::dayMonthYear: return {"dd/MM/yyyy", "dd-MM-yyyy"};
    case CsvDateFormat::yearSlashMonthDay: return {"yyyy/MM/dd"};
    case CsvDateFormat::compact: return {"yyyyMMdd"};
    // Also serves iso8601, yearMonthDay and yearMonthDayTime, not only autoDetect. Patterns are
    // tried in order and month-first stands before day-first: "03/04/2024" is read as 4 March,
    // while "25/04/2024" fails with month 25 and then fits dd/MM/yyyy. A day-first file therefore
    // needs dayMonthYear.
    default:
      return {"yyyy-MM-dd", "yyyy/MM/dd", "yyyy.MM.dd", "yyyyMMdd", "MM/dd/yyyy", "dd/MM/yyyy", "MM-dd-yyyy",
              "dd-MM-yyyy"};
  }
}

bool isPositive(const std::optional<Decimal>& d) { return d && d->isPositive(); }

}  // namespace

// The 32-bit FNV-1a hash of all bytes as eight hex digits with leading zeros. It depends on the
// content alone, so the same bytes give the same text whatever the settings; no bytes at all give
// "811c9dc5".
std::string CsvParser::fingerprint(const QByteArray& bytes) {
  std::uint32_t h = 2166136261u;
  for (char c : bytes) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 16777619u;
  }
  char out[9];
  std::snprintf(out, sizeof(out), "%08x", h);
  return out;
}

QChar CsvParser::detectDelimiter(const QString& text) { return QChar(detectDelimiterUtf8(text.toStdString())); }

char16_t CsvParser::detectDelimiterUtf8(std::string_view text) {
  // One walk for the four candidates: the quote state is the same for all,
  // and each candidate stops at its own fifth counted line end. Quotes,
  // candidates and line ends are ASCII, so the UTF-8 bytes are walked.
  constexpr char candidates[] = {',', ';', '\t', '|'};
  int count[4] = {0, 0, 0, 0};
  int lineEnds[4] = {0, 0, 0, 0};
  int active = 4;
  // A doubled quote inside a quoted cell flips this twice and so leaves it unchanged, which is why
  // no look-ahead is needed.
  bool inQuotes = false;
  const char* data = text.data();
  for (std::size_t i = 0, n = text.size(); i < n && active > 0; ++i) {
    const char c = data[i];
    if (c == '"') {
      inQuotes = !inQuotes;
      continue;
    }
    if (inQuotes) continue;
    const bool lineEnd = c == '\n' || c == '\r';
    if (!lineEnd && c != ',' && c != ';' && c != '\t' && c != '|') continue;
    for (int k = 0; k < 4; ++k) {
      // A candidate that has had its share of line ends is counted no further. Line ends count for
      // it only after it has been seen once, so title lines above the table that lack it do not
      // use up its share.
      if (lineEnds[k] >= 5) continue;
      if (c == candidates[k]) {
        ++count[k];
      } else if (lineEnd && count[k] > 0 && ++lineEnds[k] >= 5) {
        --active;
      }
    }
  }
  char16_t best = u',';
  int bestCount = 0;
  for (int k = 0; k < 4; ++k) {
    // Strictly greater, so a tie goes to the earlier candidate and a text with none of them gives
    // a comma. "a;b;c" followed by "1,5;2;3" counts four semicolons and one comma.
    if (count[k] > bestCount) {
      best = static_cast<char16_t>(candidates[k]);
      bestCount = count[k];
    }
  }
  return best;
}

std::optional<std::vector<std::vector<QString>>> CsvParser::readRows(const QString& text, QChar delimiter) {
  auto rows = readRowsUtf8(text.toStdString(), static_cast<char>(delimiter.unicode()));
  if (!rows) return std::nullopt;
  std::vector<std::vector<QString>> out;
  out.reserve(rows->size());
  for (const auto& row : *rows) {
    std::vector<QString> cells;
    cells.reserve(row.size());
    for (const auto& c : row) cells.push_back(QString::fromStdString(c));
    out.push_back(std::move(cells));
  }
  return out;
}

std::optional<std::vector<std::vector<std::string>>> CsvParser::readRowsUtf8(std::string_view text, char delim) {
  // The quote, the delimiter and line ends are ASCII and never part of a
  // longer UTF-8 sequence, so cells are cut from the bytes as they are.
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  const char* data = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  std::size_t width = 8;  // cells of the last row, to size the next
  // Closes the row and starts the next. A row whose cells are all empty is dropped, so blank lines
  // and lines such as ",," take no part in row counts or row numbers; a cell holding just a blank
  // is not empty here.
  auto endRow = [&] {
    bool allEmpty = true;
    for (const std::string& c : row) {
      if (!c.empty()) {
        allEmpty = false;
        break;
      }
    }
    width = row.size();
    if (!allEmpty) rows.push_back(std::move(row));
    row = std::vector<std::string>();
    row.reserve(width);
  };
  if (n == 0) return rows;
  rows.reserve(n / 64 + 1);
  row.reserve(width);
  while (true) {
    // At the start of a cell.
    std::string cell;
    // A quote opens a quoted cell only as the very first byte; further on it is plain text, as in
    // ab"c.
    if (i < n && data[i] == '"') {
      ++i;
      bool closed = false;
      while (i < n) {
        const std::size_t runStart = i;
        while (i < n && data[i] != '"') ++i;
        cell.append(data + runStart, i - runStart);
        if (i >= n) break;
        // A doubled quote stands for one quote and the cell goes on: "a""b" reads as a"b.
        if (i + 1 < n && data[i + 1] == '"') {
          cell.push_back('"');
          i += 2;
          continue;
        }
        ++i;
        closed = true;
        break;
      }
      // The end came inside quotes, so the bounds of the later cells are unknown and the whole
      // text is refused.
      if (!closed) return std::nullopt;
    }
    // Reads the plain cell, or whatever follows a closing quote up to the next delimiter or line
    // end: "ab"cd gives abcd.
    const std::size_t start = i;
    while (i < n) {
      const char c = data[i];
      if (c == delim || c == '\n' || c == '\r') break;
      ++i;
    }
    if (i > start) cell.append(data + start, i - start);
    row.push_back(std::move(cell));
    if (i >= n) {
      endRow();
      break;
    }
    const char c = data[i];
    ++i;
    // Goes round again even when the text ends here, so "a," yields two cells, the second empty.
    if (c == delim) continue;
    if (c == '\r' && i < n && data[i] == '\n') ++i;
    endRow();
    if (i >= n) break;
  }
  return rows;
}

ColumnMapping CsvParser::autoMap(const std::vector<QString>& headers, const ActivityFieldSet& hidden, bool hasHeader) {
  std::vector<ColumnMapping::Entry> entries;
  if (hasHeader) {
    std::vector<QString> normalized;
    normalized.reserve(headers.size());
    for (const QString& h : headers) normalized.push_back(normalizeCsvToken(h));
    // Walks the fields, not the columns: each field takes the leftmost column whose header is one
    // of its aliases, and a taken column stays open to others. "time" is an alias of both date and
    // time, so a file with that header and no date column to its left feeds both fields from it.
    for (ActivityField f : kActivityFieldValues) {
      if (hidden.contains(f)) continue;
      const auto& aliases = headerAliases(f);
      for (std::size_t c = 0; c < normalized.size(); ++c) {
        bool match = false;
        for (const QString& a : aliases) {
          if (normalized[c] == a) {
            match = true;
            break;
          }
        }
        if (match) {
          entries.emplace_back(f, static_cast<int>(c));
          break;
        }
      }
    }
  } else {
    for (std::size_t i = 0; i < kHeaderlessColumnOrder.size(); ++i) {
      // Skips a hidden field but not its column: with type hidden, symbol is still read from
      // column 2. Entries past the width of a row are read as absent cells by parseRowUtf8.
      if (!hidden.contains(kHeaderlessColumnOrder[i])) entries.emplace_back(kHeaderlessColumnOrder[i], static_cast<int>(i));
    }
  }
  return ColumnMapping(std::move(entries));
}

// Strips blanks and currency marks, takes off the sign, checks and removes the grouping, and then
// wants plain digits with at most one point. With a decimal comma "€ -1.234,50" ends as -1234.50.
std::optional<Decimal> CsvParser::parseDecimal(QStringView text, CsvDecimalSeparator separator) {
  QString s;
  s.reserve(text.size());
  for (QChar c : text.trimmed()) {
    if (c.isSpace() || c.unicode() == 0x00A0) continue;
    s.append(c);
  }
  for (char16_t sign : {u'\u00A5', u'$', u'\u20AC', u'\u00A3'}) s.remove(QChar(sign));
  // HKD has to go before HK, or a D would be left behind. HK on its own covers "HK$100", whose
  // sign is already gone. Codes are matched in capitals only.
  for (const char* code : {"CNY", "USD", "HKD", "HK"}) s.remove(QLatin1String(code));
  if (s.isEmpty()) return std::nullopt;
  bool negative = false;
  // Amounts in brackets are negative: "(12.50)" is -12.50. The flag is set, not flipped, so "(-5)"
  // is -5 as well.
  if (s.startsWith(QLatin1Char('(')) && s.endsWith(QLatin1Char(')')) && s.size() >= 2) {
    s = s.mid(1, s.size() - 2);
    negative = true;
  }
  if (s.startsWith(QLatin1Char('-'))) {
    s.remove(0, 1);
    negative = true;
  } else if (s.startsWith(QLatin1Char('+'))) {
    s.remove(0, 1);
  }
  const QChar point = separator == CsvDecimalSeparator::comma ? QLatin1Char(',') : QLatin1Char('.');
  const QChar grouping = separator == CsvDecimalSeparator::comma ? QLatin1Char('.') : QLatin1Char(',');
  if (!groupsThousands(s, point, grouping)) return std::nullopt;
  // Grouping goes first. With a decimal comma "1.234,56" becomes "1234,56" and then "1234.56"; the
  // other way round the two marks could no longer be told apart.
  s.remove(grouping);
  if (point != QLatin1Char('.')) s.replace(point, QLatin1Char('.'));
  const qsizetype dot = s.indexOf(QLatin1Char('.'));
  const QStringView whole = dot < 0 ? QStringView(s) : QStringView(s).left(dot);
  const QStringView fraction = dot < 0 ? QStringView() : QStringView(s).mid(dot + 1);
  // Digits are needed before the point and, if there is one, behind it: ".5", "5." and "1e5" give
  // none, and so does a second point, which lands in the fraction.
  if (whole.isEmpty() || !allDigits(whole)) return std::nullopt;
  if (dot >= 0 && (fraction.isEmpty() || !allDigits(fraction))) return std::nullopt;
  const std::string digits = s.toStdString();
  auto value = Decimal::tryParse(digits);
  if (!value) return std::nullopt;
  return negative ? -*value : *value;
}

std::optional<QDateTime> CsvParser::parseDate(QStringView raw, CsvDateFormat format) {
  const QStringView text = raw.trimmed();
  if (text.isEmpty()) return std::nullopt;
  // A leading yyyy-MM-dd or yyyy/MM/dd, or eight digits, wins whatever the format.
  std::optional<QStringView> lead;
  // The text behind the ten characters is not looked at, so "2024-03-05 14:30" gives 5 March 2024.
  // Both separators must be the same character.
  if (text.size() >= 10) {
    const QStringView ten = text.left(10);
    for (QChar sep : {QLatin1Char('-'), QLatin1Char('/')}) {
      if (allDigits(ten.left(4)) && ten[4] == sep && allDigits(ten.mid(5, 2)) && ten[7] == sep &&
          allDigits(ten.mid(8, 2))) {
        lead = ten;
        break;
      }
    }
  }
  if (!lead && text.size() == 8 && allDigits(text)) lead = text;
  if (lead) {
    const QStringView d = *lead;
    std::optional<QDateTime> v;
    if (d.size() == 8) v = safeDate(digitsValue(d.left(4)), digitsValue(d.mid(4, 2)), digitsValue(d.mid(6, 2)));
    else v = safeDate(digitsValue(d.left(4)), digitsValue(d.mid(5, 2)), digitsValue(d.mid(8, 2)));
    if (v) return v;
  }
  for (std::string_view pattern : patternsOf(format)) {
    if (auto v = tryDateFormat(text, pattern)) return v;
  }
  return std::nullopt;
}

std::optional<QTime> CsvParser::parseTime(QStringView raw) {
  const QStringView t = raw.trimmed();
  // One or two digits for the hour, exactly two for the minutes: "9:05" gives 09:05:00 and "9:5"
  // gives none.
  qsizetype hLen = 0;
  while (hLen < t.size() && hLen < 2 && isAsciiDigit(t[hLen])) ++hLen;
  if (hLen == 0) return std::nullopt;
  qsizetype p = hLen;
  if (p >= t.size() || t[p] != QLatin1Char(':')) return std::nullopt;
  ++p;
  if (p + 2 > t.size() || !allDigits(t.mid(p, 2))) return std::nullopt;
  const int hour = digitsValue(t.left(hLen));
  const int minute = digitsValue(t.mid(p, 2));
  p += 2;
  int second = 0;
  if (p + 3 <= t.size() && t[p] == QLatin1Char(':') && allDigits(t.mid(p + 1, 2))) second = digitsValue(t.mid(p + 1, 2));
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return QTime(hour, minute, second);
}

// Reads "fee:Commission:1.50;tax:Stamp:0.30" into two lines and accepts them only if the fee lines
// add up to the fee column and the tax lines to the tax column, here 1.50 and 0.30. The reading
// carries either the lines or an issue, not both.
CsvParser::ChargeReading CsvParser::parseChargeLines(const std::optional<QString>& cell, const Decimal& fee,
                                                     const Decimal& tax, int rowNumber) {
  ChargeReading out;
  if (!cell || cell->trimmed().isEmpty()) return out;
  Decimal feeSum;
  Decimal taxSum;
  std::vector<ImportChargeLine> lines;
  QString normalized = *cell;
  normalized.replace(QLatin1Char('|'), QLatin1Char(';'));
  for (const QString& rawSegment : normalized.split(QLatin1Char(';'))) {
    const QString segment = rawSegment.trimmed();
    if (segment.isEmpty()) continue;
    const QStringList parts = segment.split(QLatin1Char(':'));
    bool ok = parts.size() == 3;
    ImportChargeLine line;
    if (ok) {
      const QString category = parts[0].trimmed().toLower();
      const QString label = parts[1].trimmed();
      // Goes straight to Decimal::tryParse and not through parseDecimal, so the decimal separator
      // chosen for the file has no effect here.
      const auto amount = Decimal::tryParse(parts[2].trimmed().toStdString());
      ok = (category == QLatin1String("fee") || category == QLatin1String("tax")) && !label.isEmpty() && amount &&
           !amount->isNegative();
      if (ok) {
        line.category = category.toStdString();
        line.label = label.toStdString();
        line.amount = *amount;
      }
    }
    if (!ok) {
      out.issue = issue(ImportIssueCode::invalidNumber, rowNumber, ActivityField::charges, segment.toStdString());
      return out;
    }
    (line.category == "fee" ? feeSum : taxSum) += line.amount;
    lines.push_back(std::move(line));
  }
  // An exact comparison with no tolerance. A missing fee or tax cell arrives here as a default
  // Decimal, so with a fee line of 1.50 and no fee column the lines are refused.
  if (feeSum != fee || taxSum != tax) {
    out.issue = issue(ImportIssueCode::invalidNumber, rowNumber, ActivityField::charges,
                      std::string("费用明细合计与 fee/tax 不一致"));
    return out;
  }
  out.lines = std::move(lines);
  return out;
}

ImportRow CsvParser::parseRow(const CsvImportConfig& config, const ActivityFieldSet& hidden,
                              const ColumnMapping& mapping, int rowNumber, const std::vector<QString>& cells) const {
  std::vector<std::string> values;
  values.reserve(cells.size());
  for (const QString& c : cells) values.push_back(utf8(c));
  return parseRowUtf8(config, hidden, mapping, rowNumber, std::move(values));
}

ImportRow CsvParser::repairRow(const CsvImportConfig& config, const ActivityFieldSet& hidden,
                               const ColumnMapping& mapping, const ImportRow& row,
                               const std::map<ActivityField, std::string>& texts) const {
  // Each repaired field reads a cell of its own past the file's cells, so a
  // column that also feeds another field (date and time) keeps its text there.
  std::vector<std::string> cells = row.values;
  ColumnMapping repaired = mapping;
  for (const auto& [field, text] : texts) {
    // The index is taken before the text is appended and so points at the new cell: with five
    // cells from the file the first repair reads cell 5.
    repaired = repaired.withField(field, static_cast<int>(cells.size()));
    cells.push_back(text);
  }
  ImportRow out = parseRowUtf8(config, hidden, repaired, row.rowNumber, std::move(cells));
  // Puts the file's own cells back, so that the added ones do not show and another repair starts
  // from the same width.
  out.values = row.values;
  return out;
}

// Collects the faults it meets and does not stop at the first, so one pass reports them together.
// The numbered steps fix the order of the issues in the list. A draft can exist beside issues, so
// callers have to look at both.
ImportRow CsvParser::parseRowUtf8(const CsvImportConfig& config, const ActivityFieldSet& hidden,
                                  const ColumnMapping& mapping, int rowNumber, std::vector<std::string> cells) const {
  ImportRow row;
  row.rowNumber = rowNumber;
  row.values = std::move(cells);
  auto& issues = row.issues;

  auto trimmedOf = [&](ActivityField f) -> std::optional<std::string> {
    const auto index = mapping[f];
    // A field without a column and a row too short for its column both read as an absent cell. A
    // mapping may come from the user with any index, hence the test for negatives.
    if (!index || *index < 0 || static_cast<std::size_t>(*index) >= row.values.size()) return std::nullopt;
    std::optional<std::string> cell = trimmedCell(row.values[static_cast<std::size_t>(*index)]);
    // A field that an export kept from running as a formula reads back as
    // the text it was; blanks behind the apostrophe are trimmed as usual.
    if (cell && cell->front() == '\'') {
      const std::string_view unguarded = unguardedCsvField(*cell);
      if (unguarded.size() != cell->size()) return trimmedCell(unguarded);
    }
    return cell;
  };
  auto valueOf = [&](ActivityField f) -> std::optional<QString> {
    auto v = trimmedOf(f);
    if (!v) return std::nullopt;
    return QString::fromStdString(*v);
  };
  auto parseNumber = [&](ActivityField f) -> std::optional<Decimal> {
    const auto cell = valueOf(f);
    if (!cell) return std::nullopt;
    auto v = parseDecimal(*cell, config.decimalSeparator);
    // Only a cell with unreadable text is an issue here. An absent one is left to the checks by
    // type, which know whether the number is needed.
    if (!v) issues.push_back(issue(ImportIssueCode::invalidNumber, rowNumber, f, utf8(*cell)));
    return v;
  };
  auto text = [&](ActivityField f) -> std::optional<std::string> { return trimmedOf(f); };

  // 1-3: dates and time.
  std::optional<QDateTime> date;
  const auto dateCell = valueOf(ActivityField::date);
  if (!dateCell) {
    issues.push_back(issue(ImportIssueCode::missingField, rowNumber, ActivityField::date));
  } else {
    date = parseDate(*dateCell, config.dateFormat);
    if (!date) issues.push_back(issue(ImportIssueCode::invalidDate, rowNumber, ActivityField::date, utf8(*dateCell)));
  }
  std::optional<QDateTime> settlementDate;
  if (const auto cell = valueOf(ActivityField::settlementDate)) {
    settlementDate = parseDate(*cell, config.dateFormat);
    if (!settlementDate) {
      issues.push_back(issue(ImportIssueCode::invalidDate, rowNumber, ActivityField::settlementDate, utf8(*cell)));
    }
  }
  std::optional<QDateTime> timestamp;
  // Without a valid date the time cell is not read, so a bad time is then not reported. timestamp
  // carries day and time; date itself stays at midnight.
  if (date) {
    if (const auto cell = valueOf(ActivityField::time)) {
      if (const auto t = parseTime(*cell)) {
        timestamp = QDateTime(date->date(), *t, Qt::LocalTime);
      } else {
        issues.push_back(issue(ImportIssueCode::invalidDate, rowNumber, ActivityField::time, utf8(*cell)));
      }
    }
  }

  // 4: type.
  std::optional<ActivityType> type;
  const auto typeCell = valueOf(ActivityField::type);
  if (!typeCell) {
    issues.push_back(issue(ImportIssueCode::missingField, rowNumber, ActivityField::type));
  } else {
    type = parseActivityType(*typeCell);
    if (!type) issues.push_back(issue(ImportIssueCode::invalidType, rowNumber, ActivityField::type, utf8(*typeCell)));
  }

  // 5: currency.
  std::optional<QString> currency;
  bool currencyValid = false;
  if (const auto cell = valueOf(ActivityField::currency)) {
    currency = cell->toUpper();
    currencyValid = currency->size() == 3 && isAsciiUpper((*currency)[0]) && isAsciiUpper((*currency)[1]) &&
                    isAsciiUpper((*currency)[2]);
    if (!currencyValid) {
      issues.push_back(issue(ImportIssueCode::invalidCurrency, rowNumber, ActivityField::currency, utf8(*currency)));
    }
  } else {
    issues.push_back(issue(ImportIssueCode::missingField, rowNumber, ActivityField::currency));
  }

  // 6: numbers.
  const auto quantity = parseNumber(ActivityField::quantity);
  const auto unitPrice = parseNumber(ActivityField::unitPrice);
  auto amount = parseNumber(ActivityField::amount);
  const auto feeRead = parseNumber(ActivityField::fee);
  const auto taxRead = parseNumber(ActivityField::tax);
  const auto splitRatio = parseNumber(ActivityField::splitRatio);
  // An absent or unreadable fee or tax counts as zero from here on, in the charge check and in the
  // trade amount.
  const Decimal fee = feeRead.value_or(Decimal());
  const Decimal tax = taxRead.value_or(Decimal());

  // 7-8: texts and status.
  const auto symbolCell = valueOf(ActivityField::symbol);
  const std::optional<std::string> symbol = symbolCell ? std::optional<std::string>(utf8(symbolCell->toUpper())) : std::nullopt;
  const auto name = text(ActivityField::name);
  const auto notes = text(ActivityField::notes);
  const auto subtype = text(ActivityField::subtype);
  std::string status = "posted";
  if (const auto cell = valueOf(ActivityField::status)) {
    const QString lower = cell->toLower();
    if (lower == QLatin1String("posted") || lower == QLatin1String("pending") || lower == QLatin1String("draft") ||
        lower == QLatin1String("void")) {
      status = utf8(lower);
    } else {
      issues.push_back(issue(ImportIssueCode::invalidType, rowNumber, ActivityField::status, utf8(lower)));
    }
  }
  const auto providerSymbol = text(ActivityField::providerSymbol);
  const auto accountName = text(ActivityField::account);
  const auto sourceGroupId = text(ActivityField::sourceGroupId);

  // 9: override (the text is kept, not the parsed type).
  std::optional<std::string> override;
  if (const auto cell = valueOf(ActivityField::activityTypeOverride)) {
    if (parseActivityType(*cell)) {
      override = utf8(*cell);
    } else {
      issues.push_back(issue(ImportIssueCode::invalidType, rowNumber, ActivityField::activityTypeOverride, utf8(*cell)));
    }
  }

  // 10: FX rate.
  std::optional<Decimal> fxRate;
  if (const auto cell = valueOf(ActivityField::fxRate)) {
    // Calls parseDecimal itself instead of parseNumber, so that an unreadable rate and one that is
    // not positive lead to the same single issue.
    fxRate = parseDecimal(*cell, config.decimalSeparator);
    if (!fxRate || !fxRate->isPositive()) {
      fxRate.reset();
      issues.push_back(issue(ImportIssueCode::invalidNumber, rowNumber, ActivityField::fxRate, utf8(*cell)));
    }
  }

  // 11: charges.
  ChargeReading charges = parseChargeLines(valueOf(ActivityField::charges), fee, tax, rowNumber);
  if (charges.issue) issues.push_back(*charges.issue);

  // 12: instrument type.
  InstrumentType instrumentType = InstrumentType::equity;
  if (const auto cell = valueOf(ActivityField::instrumentType)) {
    if (const auto t = parseInstrumentType(*cell)) {
      instrumentType = *t;
    } else {
      issues.push_back(issue(ImportIssueCode::invalidType, rowNumber, ActivityField::instrumentType, utf8(*cell)));
    }
  }

  // 13: exchange.
  std::optional<std::string> exchangeMic;
  if (const auto cell = valueOf(ActivityField::exchangeMic)) exchangeMic = normalizeExchangeMic(*cell);
  // An unknown exchange text raises no issue; it is treated like an absent one, and the exchange
  // is inferred from currency and symbol. With the field hidden nothing is inferred.
  if (!exchangeMic && !hidden.contains(ActivityField::exchangeMic) && symbol && currency) {
    exchangeMic = inferExchangeMic(utf8(*currency), *symbol);
  }

  // 14: checks by type, on the amount as written.
  auto needsTrade = [&] {
    if (!isPositive(quantity)) issues.push_back(issue(ImportIssueCode::quantityRequired, rowNumber, ActivityField::quantity));
    if (!isPositive(unitPrice)) issues.push_back(issue(ImportIssueCode::priceRequired, rowNumber, ActivityField::unitPrice));
  };
  auto needsAmount = [&] {
    if (!isPositive(amount)) issues.push_back(issue(ImportIssueCode::amountRequired, rowNumber, ActivityField::amount));
  };
  if (type) {
    switch (*type) {
      case ActivityType::buy:
      case ActivityType::sell:
        if (!symbol) issues.push_back(issue(ImportIssueCode::missingField, rowNumber, ActivityField::symbol));
        // The amount is not demanded of a trade, as it can be worked out in the steps below.
        needsTrade();
        break;
      case ActivityType::transferIn:
      case ActivityType::transferOut:
        // With a symbol a transfer moves units and needs quantity and price; without one it needs
        // an amount.
        if (symbol) needsTrade();
        else needsAmount();
        break;
      case ActivityType::dividend:
      case ActivityType::interest:
      case ActivityType::deposit:
      case ActivityType::withdrawal:
      case ActivityType::fee:
      case ActivityType::tax:
      case ActivityType::credit:
        needsAmount();
        break;
      case ActivityType::split:
        if (!symbol) issues.push_back(issue(ImportIssueCode::missingField, rowNumber, ActivityField::symbol));
        if (!isPositive(splitRatio)) {
          issues.push_back(issue(ImportIssueCode::invalidSplitRatio, rowNumber, ActivityField::splitRatio));
        }
        break;
      case ActivityType::adjustment:
        break;
      case ActivityType::unknown:
        issues.push_back(issue(ImportIssueCode::invalidType, rowNumber, ActivityField::type,
                               typeCell ? std::optional<std::string>(utf8(*typeCell)) : std::nullopt));
        break;
    }
  }

  // 15-17: signs and the trade amount.
  if (amount && amount->isNegative()) amount = -*amount;
  if (fee.isNegative()) issues.push_back(issue(ImportIssueCode::invalidNumber, rowNumber, ActivityField::fee));
  else if (tax.isNegative()) issues.push_back(issue(ImportIssueCode::invalidNumber, rowNumber, ActivityField::tax));
  if (type && (*type == ActivityType::buy || *type == ActivityType::sell) && quantity && unitPrice) {
    const Decimal gross = *quantity * *unitPrice;
    // Costs add to what a buy pays and reduce what a sale brings in: 10 units at 5.00 with fee
    // 1.00 and tax 0.50 give 51.50 for a buy and 48.50 for a sell. An amount from the file is kept
    // and not compared with this.
    const Decimal net = *type == ActivityType::buy ? gross + fee + tax : gross - fee - tax;
    if (!amount) amount = net;
    // Raised even when the file states an amount, because it tests the computed proceeds: selling
    // for 2.00 with a fee of 5.00 gives -3.00.
    if (*type == ActivityType::sell && net.isNegative()) {
      issues.push_back(issue(ImportIssueCode::invalidNumber, rowNumber, ActivityField::amount));
    }
  }

  // 18: the draft.
  if (date && type && currency && currencyValid) {
    ActivityDraft d;
    d.date = *date;
    d.type = *type;
    d.status = status;
    d.currency = utf8(*currency);
    d.subtype = subtype;
    d.symbol = symbol;
    d.name = name ? name : symbol;
    d.quantity = quantity;
    d.unitPrice = unitPrice;
    d.amount = amount;
    d.fee = fee;
    d.tax = tax;
    d.splitRatio = splitRatio;
    d.exchangeMic = exchangeMic;
    d.instrumentType = instrumentType;
    d.notes = notes;
    d.providerSymbol = providerSymbol;
    d.charges = std::move(charges.lines);
    d.accountName = accountName;
    d.sourceGroupId = sourceGroupId;
    d.activityTypeOverride = override;
    d.fxRate = fxRate;
    d.settlementDate = settlementDate;
    d.timestamp = timestamp;
    row.draft = std::move(d);
  }
  return row;
}

ImportParseResult CsvParser::parse(const QByteArray& bytes, const CsvImportConfig& config,
                                   const ActivityFieldSet& hidden, const std::optional<ColumnMapping>& userMapping) const {
  const std::string fp = fingerprint(bytes);
  if (bytes.isEmpty()) return emptyResult(fp, ImportIssueCode::emptyFile);
  if (bytes.size() > kMaxBytes) return emptyResult(fp, ImportIssueCode::fileTooLarge);
  auto decoded = decode(bytes);
  if (!decoded) return emptyResult(fp, ImportIssueCode::unsupportedEncoding);

  const auto configured = delimiterCharacter(config.delimiter);
  // Detection sees the whole decoded text, comment rows and rows to be skipped included, since
  // these are only removed later.
  const char delimiter = static_cast<char>(configured ? *configured : detectDelimiterUtf8(decoded->text));
  const std::string delimiterLabel = delimiter == '\t' ? std::string("Tab") : std::string(1, delimiter);

  auto read = readRowsUtf8(decoded->text, delimiter);
  if (!read) return emptyResult(fp, ImportIssueCode::malformedCsv, decoded->encoding, delimiterLabel);
  std::vector<std::vector<std::string>> rows = std::move(*read);
  // decoded->text may point into these bytes, so it must not be read after this line; encoding is
  // a string of its own and stays usable.
  decoded->owned = QByteArray();  // the cells hold what is needed

  // Done before counting and skipping: the row limit and skipTopRows see only the rows left. Two
  // comment lines, a title and a header therefore need skipTopRows = 1, not 3.
  if (config.ignoreCommentRows) {
    std::erase_if(rows, [](const std::vector<std::string>& r) { return isCommentRow(r); });
  }
  if (rows.size() > static_cast<std::size_t>(kMaxRows)) {
    ImportParseResult r = emptyResult(fp, ImportIssueCode::tooManyRows, decoded->encoding, delimiterLabel);
    r.issues.front().limit = kMaxRows;
    return r;
  }
  const std::size_t top = static_cast<std::size_t>(std::max(0, config.skipTopRows));
  // Also catches a file with no rows at all, since 0 >= 0. Beyond this point at least one row is
  // left until the bottom is cut.
  if (top >= rows.size()) return emptyResult(fp, ImportIssueCode::noRows, decoded->encoding, delimiterLabel);
  rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(top));
  const int bottom = std::max(0, config.skipBottomRows);
  if (bottom > 0) {
    // Signed, since more rows may be skipped than exist: 3 rows less 5 is -2 and leaves none.
    const std::ptrdiff_t keep = static_cast<std::ptrdiff_t>(rows.size()) - bottom;
    rows.resize(keep > 0 ? static_cast<std::size_t>(keep) : 0);
  }

  std::vector<QString> headers;
  std::size_t firstData = 0;
  if (config.hasHeader) {
    if (rows.empty()) return emptyResult(fp, ImportIssueCode::noRows, decoded->encoding, delimiterLabel);
    const auto& head = rows.front();
    for (std::size_t i = 0; i < head.size(); ++i) {
      headers.push_back(headerText(QString::fromStdString(head[i]), static_cast<qsizetype>(i)));
    }
    firstData = 1;
  } else {
    const std::size_t count = rows.empty() ? kHeaderlessColumnOrder.size() : rows.front().size();
    for (std::size_t i = 0; i < count; ++i) {
      if (i < kHeaderlessColumnOrder.size()) {
        const std::string_view key = columnKey(kHeaderlessColumnOrder[i]);
        headers.push_back(QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size())));
      } else {
        headers.push_back(QStringLiteral("column_") + QString::number(i + 1));
      }
    }
  }

  ImportParseResult result;
  result.fingerprint = fp;
  result.encoding = decoded->encoding;
  result.delimiterLabel = delimiterLabel;
  result.headers.reserve(headers.size());
  for (const QString& h : headers) result.headers.push_back(utf8(h));
  // A mapping from the user replaces automatic mapping altogether; hidden fields are taken out of
  // either.
  const ColumnMapping mapping =
      (userMapping ? *userMapping : autoMap(headers, hidden, config.hasHeader)).withoutFields(hidden);
  result.mapping = mapping;

  const std::size_t dataRows = rows.size() - firstData;
  if (dataRows == 0) {
    result.issues.push_back(fileIssue(ImportIssueCode::noRows));
    return result;
  }
  // No row could give a draft without these three, so it is reported once for the file, one issue
  // for each absent column, rather than once on each row.
  for (ActivityField required : {ActivityField::date, ActivityField::type, ActivityField::currency}) {
    if (!mapping[required]) {
      ImportIssue i = fileIssue(ImportIssueCode::noMapping);
      i.field = required;
      result.issues.push_back(i);
    }
  }
  if (!result.issues.empty()) {
    result.totalRows = static_cast<int>(dataRows);
    return result;
  }
  // Row numbers start at 1 and count the rows left after blank and comment rows are dropped. With
  // skipTopRows = 2 and a header the first data row is 2 + 1 + 0 + 1 = 4.
  const int base = static_cast<int>(top) + (config.hasHeader ? 1 : 0);
  // About a kilobyte a row, filled once from start to end.
  kernel::reserveFresh(result.rows, dataRows);
  for (std::size_t i = 0; i < dataRows; ++i) {
    result.rows.push_back(
        parseRowUtf8(config, hidden, mapping, base + static_cast<int>(i) + 1, std::move(rows[firstData + i])));
  }
  result.totalRows = static_cast<int>(dataRows);
  return result;
}

std::optional<ActivityType> parseActivityType(const QString& text) { return lookupToken(activityTypeAliases(), text); }

std::optional<InstrumentType> parseInstrumentType(const QString& text) {
  return lookupToken(instrumentTypeAliases(), text);
}

std::optional<std::string> normalizeExchangeMic(const QString& text) {
  const QString upper = text.trimmed().toUpper();
  if (upper.isEmpty()) return std::nullopt;
  // The aliases come first because some, such as NYSE and AMEX, are four letters long and would
  // otherwise pass below as codes. Any other four letters A to Z are returned as they are.
  const auto it = exchangeMicAliases().constFind(upper.toLower());
  if (it != exchangeMicAliases().constEnd()) return it->toStdString();
  if (upper.size() == 4 && std::all_of(upper.begin(), upper.end(), [](QChar c) { return isAsciiUpper(c); })) {
    return upper.toStdString();
  }
  return std::nullopt;
}

std::optional<std::string> inferExchangeMic(std::string_view currencyText, std::string_view symbolText) {
  const QString currency = QString::fromUtf8(currencyText.data(), static_cast<qsizetype>(currencyText.size())).trimmed().toUpper();
  const QString symbol = QString::fromUtf8(symbolText.data(), static_cast<qsizetype>(symbolText.size())).trimmed().toUpper();
  // Such codes have six digits and the first one decides: "612345" gives XSHG, "012345" XSHE and
  // "812345" BSE, while a first digit of 2 or 7 gives none.
  if (currency == QLatin1String("CNY") && symbol.size() == 6 && allDigits(symbol)) {
    switch (symbol[0].unicode()) {
      case '6': case '5': return "XSHG";
      case '0': case '3': case '1': return "XSHE";
      case '4': case '8': case '9': return "BSE";
      default: break;
    }
  }
  // The leading zeros are needed, so "01234" fits and "1234" does not.
  if (currency == QLatin1String("HKD") && symbol.size() == 5 && allDigits(symbol)) return "XHKG";
  // The letters do not tell one American exchange from another, so each such symbol gets XNAS,
  // "AB.C" included.
  if (currency == QLatin1String("USD") && !symbol.isEmpty() &&
      std::all_of(symbol.begin(), symbol.end(), [](QChar c) { return isAsciiUpper(c) || c == QLatin1Char('.'); })) {
    return "XNAS";
  }
  return std::nullopt;
}

}  // namespace cindral::csvimport
