/*
 * Talks to Yahoo's JSON endpoints for charts, search and company profiles, and maps the answers to
 * the shared market data types. Latest quotes, history and the probe share one path: a
 * ChartRequest goes to fetchChartRaw, and interpretChart reads the returned node. Search needs one
 * request, whereas a profile needs a cookie and a crumb first, which ensureCrumb obtains and keeps
 * in the object for later calls. HTTP failures pass through mapHttpError, so callers see
 * MarketDataException instead of client errors; a body of the wrong JSON shape raises
 * PayloadFormatError in the chart and search paths.
 */
#include "core/market_data/yahoo_provider.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/market_data/symbol_resolver.h"
#include "core/network/http_client.h"

namespace cindral::market_data {

using support::Json;
using Type = MarketDataErrorType;

namespace {

const QString& kId = provider_ids::yahoo;

// The pointer leads into the caller's document and is valid only as long as that document. A
// member that is present but null gives a non-null pointer, so callers still check the type.
const Json* member(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

const Json& emptyList() {
  // Static, because listMember returns a reference to it; a local array would be gone by the time
  // the caller reads it.
  static const Json list = Json::array();
  return list;
}

// The list member, or an empty list.
const Json& listMember(const Json& object, const char* name) {
  const Json* m = member(object, name);
  return m && m->is_array() ? *m : emptyList();
}

// Columns can be shorter than the timestamp list; a position past the end is a missing value, not
// an error.
std::optional<Decimal> decimalAt(const Json& list, std::size_t i) {
  if (!list.is_array() || i >= list.size()) return std::nullopt;
  return support::decimalFromJson(list[i]);
}

std::optional<qint64> secondsOf(const Json* value) {
  if (!value || !value->is_number()) return std::nullopt;
  const double d = value->get<double>();
  // Converting a double that does not fit the integer type is undefined behaviour in C++, so the
  // range is checked before the cast. Fractions of a second are cut off.
  if (!std::isfinite(d) || std::abs(d) > 1e13) return std::nullopt;
  return static_cast<qint64>(d);
}

// Exactly n ASCII letters in either case. It serves as the shape test for currency codes, with n =
// 3, and for joined pairs, with n = 6.
bool isLetters(const QString& s, qsizetype n) {
  if (s.size() != n) return false;
  for (QChar c : s) {
    if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))) return false;
  }
  return true;
}

// Brings Yahoo's digits to the width used elsewhere: "0700" on XHKG becomes "00700", the
// five-digit form that inferExchange recognises. Codes of other exchanges stay as they are.
QString normalizeDigitsForMic(const QString& code, const std::optional<QString>& mic) {
  if (!mic) return code;
  if (*mic == u"XHKG") return SymbolResolver::padDigits(code, 5);
  if (*mic == u"XSHG" || *mic == u"XSHE" || *mic == u"BSE") return SymbolResolver::padDigits(code, 6);
  return code;
}

// A known suffix is removed and its MIC overrides the one from the exchange code: "0700.HK" gives
// "00700" with XHKG. An unknown ending, as in "BRK.B", belongs to the symbol, so the text stays
// whole and the given MIC is kept.
std::pair<QString, std::optional<QString>> canonicalizeEquity(const QString& symbol,
                                                             const std::optional<QString>& exchangeMic) {
  const QString upper = symbol.toUpper();
  const qsizetype dot = upper.lastIndexOf(u'.');
  if (dot > 0) {
    if (auto mic = SymbolResolver::micForYahooSuffix(QStringView(upper).mid(dot))) {
      return {normalizeDigitsForMic(upper.left(dot), mic), mic};
    }
  }
  return {upper, exchangeMic};
}

}  // namespace

YahooProvider::YahooProvider(std::shared_ptr<HttpClient> http, MarketDataEndpoints endpoints,
                             std::optional<AppLogger> logger)
    : http_(std::move(http)), endpoints_(std::move(endpoints)), logger_(std::move(logger)) {}

// Status 429 and 404 are tested first because they have error types of their own. A failure
// without a status compares unequal to both and ends as a timeout or a general provider error. The
// message is the caller's symbol, query or step name, and is used only for the three specific
// types.
MarketDataException YahooProvider::mapHttpError(const HttpClientException& e, const QString& message) {
  const std::optional<int> status = e.statusCode();
  if (status == 429) return MarketDataException(Type::rateLimited, kId, message);
  if (status == 404) return MarketDataException(Type::symbolNotFound, kId, message);
  if (support::isTimeout(e)) return MarketDataException(Type::timeout, kId, message);
  if (status) {
    return MarketDataException(Type::providerError, kId,
                               QStringLiteral("HTTP ") + QString::number(*status) + u' ' + support::clientMessage(e));
  }
  return MarketDataException(Type::providerError, kId, support::clientMessage(e));
}

// The values must be spelled like the MICs in the resolver's table, because currencyForMic is
// later asked with them. Several codes can share one MIC, as NMS, NGM and NCM do. An unknown code
// gives nothing, and the hit is still usable.
std::optional<QString> YahooProvider::exchangeToMic(const QString& code) {
  static const QHash<QString, QString> table{
      {"NMS", "XNAS"}, {"NGM", "XNAS"}, {"NCM", "XNAS"}, {"NAS", "XNAS"}, {"NYQ", "XNYS"}, {"ASE", "XASE"},
      {"PCX", "ARCX"}, {"BATS", "BATS"}, {"TOR", "XTSE"}, {"VAN", "XTSX"}, {"LSE", "XLON"}, {"GER", "XETR"},
      {"FRA", "XFRA"}, {"PAR", "XPAR"}, {"AMS", "XAMS"}, {"BRU", "XBRU"}, {"LIS", "XLIS"}, {"SWX", "XSWX"},
      {"TYO", "XTKS"}, {"ASX", "XASX"}, {"KRX", "XKRX"}, {"KSC", "XKOS"}, {"SES", "XSGX"}, {"SHH", "XSHG"},
      {"SHZ", "XSHE"}, {"HKG", "XHKG"}, {"TAI", "XTAE"}, {"IST", "XIST"}, {"WSE", "XWAR"}, {"OSL", "XOSL"},
      {"STO", "XSTO"}, {"HEL", "XHEL"}, {"CPH", "XCPH"},
  };
  const auto it = table.constFind(code.toUpper());
  if (it == table.constEnd()) return std::nullopt;
  return *it;
}

// Serves both kinds of request. A latest-only request is answered from the meta block with a
// single quote when that holds a positive price; otherwise it falls through to the daily bars, the
// path that history takes directly. The returned quotes own their values and do not refer to the
// chart.
std::vector<MarketQuote> YahooProvider::interpretChart(const Json& chart, const QString& symbol,
                                                       const ChartRequest& request) {
  // A successful answer may carry "error": null, so only an object counts as a failure.
  if (const Json* error = member(chart, "error"); error && error->is_object()) {
    const QString description = support::stringMember(*error, "description").value_or(QString());
    // Must come before the wider tests: this text means the symbol exists but has no data in the
    // period, while "no data" below, as in "No data found", is reported as an unknown symbol. This
    // test is case-sensitive, the next ones are not.
    if (description.contains(u"Data doesn't exist")) throw MarketDataException(Type::noDataForRange, kId);
    const QString lower = description.toLower();
    if (lower.contains(u"not found") || lower.contains(u"no data")) {
      throw MarketDataException(Type::symbolNotFound, kId, symbol);
    }
    throw MarketDataException(Type::providerError, kId, description);
  }
  const Json& results = listMember(chart, "result");
  if (results.empty() || !results[0].is_object()) throw MarketDataException(Type::symbolNotFound, kId, symbol);
  const Json& result = results[0];
  static const Json emptyObject = Json::object();
  const Json* metaPtr = member(result, "meta");
  const Json& meta = metaPtr && metaPtr->is_object() ? *metaPtr : emptyObject;

  // The answer's own currency comes first, then the caller's hint, then USD, so a quote is never
  // left without one.
  QString currency = support::stringMember(meta, "currency").value_or(QString());
  if (currency.isEmpty()) currency = request.currencyHint.value_or(QString());
  if (currency.isEmpty()) currency = QStringLiteral("USD");

  const auto metaDecimal = [&](const char* name) -> std::optional<Decimal> {
    const Json* v = member(meta, name);
    return v ? support::decimalFromJson(*v) : std::nullopt;
  };

  if (request.latestOnly) {
    const std::optional<Decimal> price = metaDecimal("regularMarketPrice");
    // A missing or non-positive price does not fail the request; the bars below get their turn.
    if (price && price->isPositive()) {
      MarketQuote q;
      const std::optional<qint64> time = secondsOf(member(meta, "regularMarketTime"));
      // Without a usable market time the quote is stamped with the current time, so its date may
      // be later than the trade.
      q.date = time ? QDateTime::fromSecsSinceEpoch(*time, Qt::UTC) : support::nowUtc();
      q.close = *price;
      q.open = metaDecimal("regularMarketOpen");
      q.high = metaDecimal("regularMarketDayHigh");
      q.low = metaDecimal("regularMarketDayLow");
      q.volume = metaDecimal("regularMarketVolume");
      q.currency = currency;
      q.provider = kId;
      return {q};
    }
  }

  // The answer is columnar: entry i of the timestamps belongs to entry i of the open, high, low,
  // close and volume lists. A missing list reads as empty, which makes its values unset instead of
  // shifting the others.
  const Json& timestamps = listMember(result, "timestamp");
  const Json* indicators = member(result, "indicators");
  const Json* bars = nullptr;
  if (indicators) {
    const Json& quotes = listMember(*indicators, "quote");
    if (!quotes.empty() && quotes[0].is_object()) bars = &quotes[0];
  }
  static const Json emptyBars = Json::object();
  // Falls back to a static empty object so that the references taken below always have something
  // to refer to.
  const Json& b = bars ? *bars : emptyBars;
  const Json& opens = listMember(b, "open");
  const Json& highs = listMember(b, "high");
  const Json& lows = listMember(b, "low");
  const Json& closes = listMember(b, "close");
  const Json& volumes = listMember(b, "volume");

  std::vector<MarketQuote> out;
  for (std::size_t i = 0; i < timestamps.size(); ++i) {
    const std::optional<Decimal> close = decimalAt(closes, i);
    // A day without trading data can have a null close; it is skipped, but i still advances, which
    // keeps the columns aligned. The other prices and the volume are optional.
    if (!close) continue;
    const std::optional<qint64> time = secondsOf(&timestamps[i]);
    if (!time) continue;
    MarketQuote q;
    // The bar keeps the exact second sent by Yahoo; it is not rounded to midnight.
    q.date = QDateTime::fromSecsSinceEpoch(*time, Qt::UTC);
    q.close = *close;
    q.open = decimalAt(opens, i);
    q.high = decimalAt(highs, i);
    q.low = decimalAt(lows, i);
    q.volume = decimalAt(volumes, i);
    q.currency = currency;
    q.provider = kId;
    out.push_back(std::move(q));
  }
  return support::sortedHistory(std::move(out), kId);
}

// Returns the "chart" node without judging its content; error entries inside it are left to
// interpretChart.
QCoro::Task<Json> YahooProvider::fetchChartRaw(QString symbol, ChartRequest request) {
  RequestOptions o = http_->newRequest(QStringLiteral("GET"), endpoints_.yahooApiHost + QStringLiteral("/v8/finance/chart/") +
                                                                  support::encodeComponent(symbol));
  o.queryParameters = {{QStringLiteral("interval"), QStringLiteral("1d")},
                       {QStringLiteral("includePrePost"), QStringLiteral("false")}};
  // The period comes either from a named range or from two epoch limits. Each is sent only when
  // set, and the callers here use one style at a time.
  if (request.range) o.queryParameters.append({QStringLiteral("range"), *request.range});
  if (request.period1) o.queryParameters.append({QStringLiteral("period1"), QString::number(*request.period1)});
  if (request.period2) o.queryParameters.append({QStringLiteral("period2"), QString::number(*request.period2)});
  o.responseType = ResponseType::json;
  std::optional<HttpResponse> response;
  // The failure is stored in the handler and thrown after it, so the new exception leaves from
  // outside the catch block. Exceptions of other types pass through unconverted.
  std::optional<MarketDataException> failure;
  try {
    response = co_await http_->fetch(std::move(o));
  } catch (const HttpClientException& e) {
    failure = mapHttpError(e, symbol);
  }
  if (failure) throw *failure;
  const Json* body = response->data.json();
  if (!body) throw MarketDataException(Type::providerError, kId, QStringLiteral("empty response"));
  if (!body->is_object()) throw support::PayloadFormatError("Yahoo chart answer is not an object");
  const Json* chart = member(*body, "chart");
  if (!chart || !chart->is_object()) throw MarketDataException(Type::providerError, kId, QStringLiteral("missing chart"));
  // Returns a copy, because chart points into the response, which is destroyed when this coroutine
  // ends.
  co_return *chart;
}

// The raw chart is kept in a local while it is read, since interpretChart works with references
// into it.
QCoro::Task<std::vector<MarketQuote>> YahooProvider::fetchChart(QString symbol, ChartRequest request) {
  const Json chart = co_await fetchChartRaw(symbol, request);
  co_return interpretChart(chart, symbol, request);
}

QCoro::Task<MarketQuote> YahooProvider::getLatestQuote(QuoteContext context, ResolvedInstrument resolved) {
  ChartRequest request;
  // Five days rather than one, so the fallback to daily bars still has a trading day to find after
  // a weekend.
  request.range = QStringLiteral("5d");
  request.currencyHint = context.quoteCurrency;
  request.latestOnly = true;
  const std::vector<MarketQuote> quotes = co_await fetchChart(resolved.symbol, request);
  if (quotes.empty()) throw MarketDataException(Type::symbolNotFound, kId, resolved.symbol);
  // If the bars were used there can be several quotes, and the last one is taken. This relies on
  // sortedHistory putting the newest at the end.
  co_return quotes.back();
}

QCoro::Task<std::vector<MarketQuote>> YahooProvider::getHistoricalQuotes(QuoteContext context,
                                                                         ResolvedInstrument resolved, QDate first,
                                                                         QDate last) {
  ChartRequest request;
  request.period1 = utcMidnight(first).toSecsSinceEpoch();
  // The upper limit is moved to the midnight after the last day so that this day's bar is
  // included. For 2024-01-02 alone the limits are 1704153600 and 1704240000.
  request.period2 = utcMidnight(last).toSecsSinceEpoch() + 86'400;
  request.currencyHint = context.quoteCurrency;
  co_return co_await fetchChart(resolved.symbol, request);
}

QCoro::Task<void> YahooProvider::probe() {
  ChartRequest request;
  request.range = QStringLiteral("1d");
  // The quotes are discarded; the check passes when neither the request nor its interpretation
  // throws. An answer that arrives but cannot be read therefore fails the probe too.
  co_await fetchChart(QStringLiteral("AAPL"), request);
}

// Gives nothing for entries without a symbol, of an unsupported type, or whose pair cannot be
// split. Yahoo's own spelling is kept in providerSymbol, while symbol holds the normalised form.
std::optional<SearchResult> YahooProvider::mapSearchItem(const Json& quote) {
  const QString symbol = support::stringMember(quote, "symbol").value_or(QString());
  if (symbol.isEmpty()) return std::nullopt;
  const QString quoteType = support::stringMember(quote, "quoteType").value_or(QString()).toUpper();
  const QString exchange = support::stringMember(quote, "exchange").value_or(QString());
  const QString exchDisp = support::stringMember(quote, "exchDisp").value_or(QString());
  const QString exchangeName = exchDisp.isEmpty() ? exchange : exchDisp;
  const QString rawCurrency = support::stringMember(quote, "currency").value_or(QString());
  const std::optional<QString> exchangeMic = exchangeToMic(exchange);
  QString name = support::stringMember(quote, "longname").value_or(QString());
  if (name.isEmpty()) name = support::stringMember(quote, "shortname").value_or(QString());
  if (name.isEmpty()) name = symbol;

  SearchResult hit;
  std::optional<QString> currency;
  std::optional<QString> mic;
  if (quoteType == u"CRYPTOCURRENCY") {
    const QStringList parts = symbol.toUpper().split(u'-');
    // "BTC-USD" becomes BTC priced in USD. A last part that is not exactly three letters, as in
    // "BTC-USDT", rejects the entry.
    if (parts.size() < 2 || parts.first().isEmpty() || !isLetters(parts.last(), 3)) return std::nullopt;
    hit.symbol = parts.first();
    hit.type = QStringLiteral("crypto");
    currency = parts.last();
  } else if (quoteType == u"CURRENCY") {
    QString s = symbol.toUpper();
    // Six letters are a full pair: "EURUSD=X" gives "EUR/USD". Three letters imply the dollar as
    // base, so "JPY=X" gives "USD/JPY". In both cases the second currency is the quote currency.
    if (s.endsWith(u"=X")) s.chop(2);
    QString base;
    QString quoteCcy;
    if (isLetters(s, 6)) {
      base = s.left(3);
      quoteCcy = s.mid(3);
    } else if (isLetters(s, 3)) {
      base = QStringLiteral("USD");
      quoteCcy = s;
    } else {
      return std::nullopt;
    }
    hit.symbol = base + u'/' + quoteCcy;
    hit.type = QStringLiteral("fx");
    currency = quoteCcy;
  } else if (quoteType == u"EQUITY" || quoteType == u"ETF" || quoteType == u"MUTUALFUND" || quoteType == u"BOND") {
    auto [canonical, canonicalMic] = canonicalizeEquity(symbol, exchangeMic);
    hit.symbol = canonical;
    mic = canonicalMic;
    // The answer's currency is used as sent, including its case, so "GBp" stays "GBp". Only when
    // it is missing or malformed does the MIC supply one, and the MIC here is the one settled by
    // the suffix.
    currency = isLetters(rawCurrency, 3) ? std::optional<QString>(rawCurrency) : SymbolResolver::currencyForMic(mic);
    hit.type = quoteType == u"EQUITY" ? QStringLiteral("equity")
               : quoteType == u"ETF"  ? QStringLiteral("etf")
               : quoteType == u"BOND" ? QStringLiteral("bond")
                                      : QStringLiteral("fund");
  } else {
    return std::nullopt;
  }
  // A missing currency is accepted, which happens for a listing on an exchange that the table does
  // not know; a malformed one is not.
  if (currency && !isLetters(*currency, 3)) return std::nullopt;
  hit.name = name;
  if (!exchange.isEmpty()) hit.market = exchange;
  if (!exchangeName.isEmpty()) hit.exchangeName = exchangeName;
  hit.currency = currency;
  hit.exchangeMic = mic;
  hit.providerSymbol = symbol;
  hit.providerId = kId;
  return hit;
}

// rawCount may be null. When given, it receives the number of entries before filtering, so the
// caller can tell an empty answer from one in which nothing was usable.
std::vector<SearchResult> YahooProvider::parseSearch(const Json& body, int* rawCount) {
  if (!body.is_object()) throw support::PayloadFormatError("Yahoo search answer is not an object");
  const Json& quotes = listMember(body, "quotes");
  if (rawCount) *rawCount = static_cast<int>(quotes.size());
  std::vector<SearchResult> out;
  std::unordered_set<std::u16string> seen;
  for (const Json& q : quotes) {
    if (!q.is_object()) continue;
    std::optional<SearchResult> hit = mapSearchItem(q);
    if (!hit) continue;
    // The first entry with a given key wins, which keeps Yahoo's ranking. The key is read before
    // the hit is moved into the list.
    if (!seen.insert(hit->key().toStdU16String()).second) continue;
    out.push_back(std::move(*hit));
  }
  return out;
}

// The logger is optional, so every use is guarded. A failed request is logged and then thrown,
// whereas an answer without a JSON body is logged and returned as no hits.
QCoro::Task<std::vector<SearchResult>> YahooProvider::search(QString query) {
  if (logger_) logger_->debug(QStringLiteral("[YAHOO] 搜索请求 | query=") + support::quoted(query));
  RequestOptions o = http_->newRequest(
      QStringLiteral("GET"), endpoints_.yahooSearchHost + QStringLiteral("/v1/finance/search?q=") +
                                 support::encodeComponent(query) +
                                 QStringLiteral("&quotesCount=20&newsCount=0&enableFuzzyQuery=true"));
  o.responseType = ResponseType::json;
  std::optional<HttpResponse> response;
  std::optional<MarketDataException> failure;
  try {
    response = co_await http_->fetch(std::move(o));
  } catch (const HttpClientException& e) {
    if (logger_) {
      const std::optional<int> status = e.statusCode();
      logger_->warning(QStringLiteral("[YAHOO] 搜索请求失败 | query=") + support::quoted(query) +
                           QStringLiteral(" | status=") + (status ? QString::number(*status) : QStringLiteral("null")),
                       e.toString());
    }
    failure = mapHttpError(e, query);
  }
  if (failure) throw *failure;
  const Json* body = response->data.json();
  if (!body) {
    if (logger_) logger_->warning(QStringLiteral("[YAHOO] 搜索响应为空 | query=") + support::quoted(query));
    co_return {};
  }
  int raw = 0;
  std::vector<SearchResult> hits = parseSearch(*body, &raw);
  if (logger_) {
    logger_->debug(QStringLiteral("[YAHOO] 搜索响应 | query=") + support::quoted(query) + QStringLiteral(" | 原始=") +
                   QString::number(raw) + QStringLiteral(" | 可用=") + QString::number(hits.size()));
    if (hits.empty()) logger_->warning(QStringLiteral("[YAHOO] 搜索无可用结果 | query=") + support::quoted(query));
  }
  co_return hits;
}

// Two steps in a fixed order: the first request yields a cookie, and the second sends that cookie
// to obtain the crumb. Once both are stored, later calls return them without any request, until
// getProfile clears them.
QCoro::Task<YahooProvider::Crumb> YahooProvider::ensureCrumb() {
  if (cookie_ && crumb_) co_return Crumb{*cookie_, *crumb_};
  std::optional<MarketDataException> failure;
  QString cookie;
  try {
    RequestOptions o = http_->newRequest(QStringLiteral("GET"), endpoints_.yahooCookieHost + u'/');
    o.responseType = ResponseType::text;
    const HttpResponse response = co_await http_->fetch(std::move(o));
    const QString header = response.headers.value(u"set-cookie").value_or(QString());
    // Several cookies arrive separated by line breaks. The first is taken and cut at its first
    // semicolon, so "A=1; Path=/" leaves "A=1", the part that belongs in a Cookie header.
    cookie = header.section(u'\n', 0, 0).section(u';', 0, 0).trimmed();
  } catch (const HttpClientException& e) {
    failure = mapHttpError(e, QStringLiteral("crumb"));
  }
  if (failure) throw *failure;
  if (cookie.isEmpty()) throw MarketDataException(Type::providerError, kId, QStringLiteral("missing Yahoo cookie"));

  QString crumb;
  try {
    RequestOptions o = http_->newRequest(QStringLiteral("GET"), endpoints_.yahooApiHost + QStringLiteral("/v1/test/getcrumb"));
    // The crumb is requested with this cookie, and getProfile sends the two together again.
    o.headers.set(QStringLiteral("Cookie"), cookie);
    o.responseType = ResponseType::text;
    const HttpResponse response = co_await http_->fetch(std::move(o));
    crumb = response.data.text().trimmed();
  } catch (const HttpClientException& e) {
    failure = mapHttpError(e, QStringLiteral("crumb"));
  }
  if (failure) throw *failure;
  if (crumb.isEmpty()) throw MarketDataException(Type::providerError, kId, QStringLiteral("missing Yahoo crumb"));
  // Stored only after both steps succeeded. A failure in between leaves the members as they were,
  // so a cookie is never kept here without its crumb.
  cookie_ = cookie;
  crumb_ = crumb;
  co_return Crumb{cookie, crumb};
}

// An absent summary or an empty result list is reported as an unknown symbol. Past that point
// nothing is required: a missing section or text leaves its fields unset, and the short name
// stands in for a missing long one.
AssetProfile YahooProvider::parseProfile(const Json& body, const QString& symbol) {
  const Json* summary = member(body, "quoteSummary");
  const Json& results = summary ? listMember(*summary, "result") : emptyList();
  if (results.empty() || !results[0].is_object()) throw MarketDataException(Type::symbolNotFound, kId, symbol);
  const Json& entry = results[0];
  AssetProfile p;
  if (const Json* price = member(entry, "price")) {
    p.name = support::stringMember(*price, "longName");
    if (!p.name) p.name = support::stringMember(*price, "shortName");
  }
  if (const Json* profile = member(entry, "summaryProfile")) {
    p.sector = support::stringMember(*profile, "sector");
    p.industry = support::stringMember(*profile, "industry");
    p.country = support::stringMember(*profile, "country");
  }
  return p;
}

QCoro::Task<AssetProfile> YahooProvider::getProfile(QString symbol) {
  // A local copy of the pair, so the header and the query below match even if the members are
  // reset during the request.
  const Crumb crumb = co_await ensureCrumb();
  RequestOptions o = http_->newRequest(
      QStringLiteral("GET"), endpoints_.yahooApiHost + QStringLiteral("/v10/finance/quoteSummary/") +
                                 support::encodeComponent(symbol) +
                                 QStringLiteral("?modules=price,summaryProfile,summaryDetail,topHoldings&crumb=") +
                                 support::encodeComponent(crumb.crumb));
  o.headers.set(QStringLiteral("Cookie"), crumb.cookie);
  o.responseType = ResponseType::json;
  std::optional<HttpResponse> response;
  std::optional<MarketDataException> failure;
  try {
    response = co_await http_->fetch(std::move(o));
  } catch (const HttpClientException& e) {
    // Both halves are dropped together, since ensureCrumb reuses them only when both are present.
    // This call does not try again: the 401 still reaches the caller as an exception.
    if (e.statusCode() == 401) {
      // A stale handshake: the next profile request starts a new one.
      cookie_.reset();
      crumb_.reset();
    }
    failure = mapHttpError(e, symbol);
  }
  if (failure) throw *failure;
  const Json* body = response->data.json();
  // An empty answer is treated as an unknown symbol here, unlike the chart path, where it is a
  // provider error.
  if (!body) throw MarketDataException(Type::symbolNotFound, kId, symbol);
  co_return parseProfile(*body, symbol);
}

}  // namespace cindral::market_data
