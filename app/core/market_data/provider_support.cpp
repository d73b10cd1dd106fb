/*
 * Turns the raw bodies providers receive into text, decimals, dates and JSON, and runs the GBK
 * request and search flow built on those readers. loggedSearch awaits fetchGbk, which asks for
 * bytes, passes them through bodyBytes and decodeGbk, and gives back text for the parse function
 * the caller supplied. The value readers answer unusable input with an empty optional, so a parser
 * can drop one field or row, whereas transport failures, bodies that are not JSON and empty
 * histories are thrown.
 */
#include "core/market_data/provider_support.h"

#include <QTimeZone>
#include <QUrl>

#include "core/network/http_client.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace cindral::market_data::support {

Json parseJsonBody(const QByteArray& text, const char* what) {
  try {
    // The base exception type is caught because the library reports a number out of range with a
    // different class than a syntax error.
    return Json::parse(text.constData(), text.constData() + text.size());
  } catch (const nlohmann::json::exception&) {
    throw PayloadFormatError(std::string(what) + " is not JSON");
  }
}

QString decodeGbk(const QByteArray& bytes) {
  if (bytes.isEmpty()) return {};
  iconv_t cd = iconv_open("UTF-8", "GBK");
  // Latin-1 maps each byte to one character, so without a converter ASCII digits, commas and
  // quotes survive while Chinese text is garbled.
  if (cd == reinterpret_cast<iconv_t>(-1)) return QString::fromLatin1(bytes);
  QByteArray out;
  // A two-byte GBK character usually takes three bytes in UTF-8, hence the factor 3/2; 100 input
  // bytes reserve 166.
  out.reserve(bytes.size() * 3 / 2 + 16);
  char buffer[4096];
  char* in = const_cast<char*>(bytes.constData());
  size_t inLeft = static_cast<size_t>(bytes.size());
  static const QByteArray replacement = QStringLiteral("\uFFFD").toUtf8();
  while (inLeft > 0) {
    char* o = buffer;
    size_t oLeft = sizeof(buffer);
    // iconv advances `in` and lowers `inLeft` itself, so each pass resumes where the previous one
    // stopped.
    const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    // Appended before the result is checked, because output converted ahead of a bad sequence is
    // valid and must be kept.
    out.append(buffer, static_cast<qsizetype>(o - buffer));
    if (r != static_cast<size_t>(-1)) break;
    // E2BIG only means the 4096-byte buffer is full; no input is skipped and the next pass
    // continues.
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (cut off at the end): one replacement, skip a byte.
    out.append(replacement);
    ++in;
    --inLeft;
    // Null arguments put the converter back in its initial state before it resumes after the
    // skipped byte.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return QString::fromUtf8(out);
}

QByteArray bodyBytes(const HttpResponse& response) {
  switch (response.data.kind()) {
    case HttpData::Kind::bytes: return response.data.bytes();
    case HttpData::Kind::text: return response.data.text().toUtf8();
    // A body the client already parsed is serialised again, so its spacing can differ from what
    // was sent.
    case HttpData::Kind::json: return QByteArray::fromStdString(response.data.json()->dump());
    case HttpData::Kind::none: return {};
  }
  return {};
}

std::optional<Decimal> decimalFromText(QStringView text) {
  const QByteArray utf8 = text.trimmed().toUtf8();
  if (utf8.isEmpty()) return std::nullopt;
  return Decimal::tryParse(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

std::optional<Decimal> decimalFromJson(const Json& value) {
  if (value.is_number()) {
    // dump() writes NaN and infinity as null, so they are turned away before reaching the decimal
    // parser.
    if (value.is_number_float() && !std::isfinite(value.get<double>())) return std::nullopt;
    // Going through text keeps 0.1 as the decimal 0.1 instead of the long binary expansion of the
    // double.
    return Decimal::tryParse(value.dump());
  }
  if (value.is_string()) return decimalFromText(QString::fromStdString(value.get<std::string>()));
  return std::nullopt;
}

std::optional<QString> jsonText(const Json& value) {
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  if (value.is_null() || value.is_object() || value.is_array()) return std::nullopt;
  return QString::fromStdString(value.dump());
}

std::optional<QString> stringMember(const Json& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  // A member holding only blanks gives an empty string, not nothing.
  return QString::fromStdString(it->get<std::string>()).trimmed();
}

std::optional<QDateTime> parseIsoDateTime(QString text) {
  text = text.trimmed();
  if (text.isEmpty()) return std::nullopt;
  if (text.size() == 10) {
    const QDate d = QDate::fromString(text, Qt::ISODate);
    if (!d.isValid()) return std::nullopt;
    // A bare date means local midnight, so at UTC+8 "2024-01-02" becomes 2024-01-01 16:00 UTC.
    return QDateTime(d, QTime(0, 0), Qt::LocalTime).toUTC();
  }
  if (text.size() > 10 && text[10] == u' ') text[10] = u'T';
  QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!dt.isValid()) return std::nullopt;
  return dt.toUTC();
}

QDateTime nowUtc() { return QDateTime::currentDateTimeUtc(); }

std::optional<QString> betweenQuotes(const QString& text) {
  const qsizetype first = text.indexOf(u'"');
  const qsizetype last = text.lastIndexOf(u'"');
  // A lone quote has first equal to last and gives nothing, while an adjacent pair gives an empty
  // string, so callers must check for both.
  if (first < 0 || last <= first) return std::nullopt;
  return text.mid(first + 1, last - first - 1);
}

QString encodeComponent(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

QString quoted(const QString& text) { return u'"' + text + u'"'; }

std::optional<QDate> parseCalendarDate(const QString& text) {
  const QString t = text.trimmed();
  if (t.size() == 10) {
    const QDate d = QDate::fromString(t, Qt::ISODate);
    if (d.isValid()) return d;
    return std::nullopt;
  }
  QString iso = t;
  if (iso.size() > 10 && iso[10] == u' ') iso[10] = u'T';
  const QDateTime dt = QDateTime::fromString(iso, Qt::ISODateWithMs);
  if (!dt.isValid()) return std::nullopt;
  // No conversion to UTC here, unlike parseIsoDateTime: "2024-01-02T23:00:00-05:00" stays 2
  // January, although it is already 3 January in UTC.
  return dt.date();
}

void addDeduplicated(std::vector<SearchResult>& hits, SearchResult hit) {
  for (SearchResult& earlier : hits) {
    if (earlier.symbol != hit.symbol || earlier.type != hit.type || earlier.currency != hit.currency) continue;
    if (earlier.exchangeMic && hit.exchangeMic && *earlier.exchangeMic != *hit.exchangeMic) continue;
    // Overwriting in place keeps the hit's position in the result list.
    if (!earlier.exchangeMic && hit.exchangeMic) earlier = std::move(hit);
    return;
  }
  hits.push_back(std::move(hit));
}

QString hongKongCurrency(const QString& name, const QString& code5) {
  const QString upper = name.toUpper();
  if (upper.endsWith(u"-U")) return QStringLiteral("USD");
  // Code 80001 named "ABC-R" gives CNH; the same name under 00001 falls through to HKD.
  if (code5.size() == 5 && code5.startsWith(u'8') && upper.endsWith(u'R')) return QStringLiteral("CNH");
  return QStringLiteral("HKD");
}

bool isTimeout(const HttpClientException& e) {
  return e.kind() == HttpClientExceptionKind::connectionTimeout || e.kind() == HttpClientExceptionKind::sendTimeout ||
         e.kind() == HttpClientExceptionKind::receiveTimeout;
}

QString clientMessage(const HttpClientException& e) {
  return e.message().value_or(httpClientExceptionKindName(e.kind()));
}

QCoro::Task<QString> fetchGbk(std::shared_ptr<HttpClient> http, QString url, std::optional<QString> referer,
                              QString providerId) {
  RequestOptions o = http->newRequest(QStringLiteral("GET"), url);
  if (referer) o.headers.set(QStringLiteral("Referer"), *referer);
  // Raw bytes are requested so that decodeGbk receives the body before any other text decoding.
  o.responseType = ResponseType::bytes;
  std::optional<HttpResponse> response;
  std::optional<MarketDataException> failure;
  try {
    response = co_await http->fetch(std::move(o));
  } catch (const HttpClientException& e) {
    failure = isTimeout(e) ? MarketDataException(MarketDataErrorType::timeout, providerId)
                           : MarketDataException(MarketDataErrorType::providerError, providerId, clientMessage(e));
  }
  // Past this line the fetch has succeeded, so `response` holds a value.
  if (failure) throw *failure;
  co_return decodeGbk(bodyBytes(*response));
}

QCoro::Task<std::vector<SearchResult>> loggedSearch(GbkSearch search, QString query, QString url) {
  // `search` is taken by value and lives in the coroutine frame, so this reference stays valid
  // across the co_await.
  const std::optional<AppLogger>& logger = search.logger;
  if (logger) logger->debug(search.tag + QStringLiteral(" 搜索请求 | query=") + quoted(query));
  std::optional<QString> text;
  std::optional<MarketDataException> failure;
  try {
    text = co_await fetchGbk(search.http, url, search.referer, search.providerId);
  } catch (const MarketDataException& e) {
    failure = e;
  }
  if (failure) {
    if (logger) {
      logger->warning(search.tag + QStringLiteral(" 搜索失败 | query=") + quoted(query) + QStringLiteral(" | ") +
                      failure->toString());
    }
    throw *failure;
  }
  // `parse` is called without a null check, so the caller must set it; anything it throws leaves
  // without the failure log line.
  std::vector<SearchResult> hits = search.parse(*text);
  if (logger) {
    logger->debug(search.tag + QStringLiteral(" 搜索响应 | query=") + quoted(query) + QStringLiteral(" | 长度=") +
                  QString::number(text->size()) + QStringLiteral(" | 可用=") + QString::number(hits.size()));
    if (hits.empty()) logger->warning(search.tag + QStringLiteral(" 搜索无可用结果 | query=") + quoted(query));
  }
  co_return hits;
}

std::vector<MarketQuote> sortedHistory(std::vector<MarketQuote> rows, const QString& providerId) {
  if (rows.empty()) throw MarketDataException(MarketDataErrorType::noDataForRange, providerId);
  // A stable sort leaves rows with the same date in the order they arrived; duplicates are not
  // removed.
  std::stable_sort(rows.begin(), rows.end(), [](const MarketQuote& a, const MarketQuote& b) { return a.date < b.date; });
  return rows;
}

}  // namespace cindral::market_data::support
