/*
 * Fetches latest quotes, US daily history and search hits from Sina and converts them to the
 * shared market data types. For a quote, the resolved symbol is rewritten by sinaSymbol, the GBK
 * answer is fetched, and parseLatestQuote picks the field positions from the symbol's prefix.
 * History takes a separate path: a JSON request sent directly through http_ and filtered by date
 * after it arrives. Search hands parseSearch to the shared loggedSearch flow, and the "us" prefix
 * it puts on provider symbols is the form that sinaSymbol and getHistoricalQuotes both recognise.
 */
#include "core/market_data/sina_provider.h"

#include <QDateTime>

#include <algorithm>

#include "core/network/http_client.h"

namespace cindral::market_data {

using support::Json;
using Type = MarketDataErrorType;

namespace {

const QString& kId = provider_ids::sina;

// Only the upper bound is checked, so `i` must not be negative; a line shorter than expected gives
// nothing instead of an out-of-range access.
std::optional<QString> field(const QStringList& fields, qsizetype i) {
  if (i >= fields.size()) return std::nullopt;
  return fields[i];
}

std::optional<Decimal> decimalField(const QStringList& fields, qsizetype i) {
  const std::optional<QString> f = field(fields, i);
  return f ? support::decimalFromText(*f) : std::nullopt;
}

// A missing or unreadable time becomes the current time, so a quote's date is always set, but it
// is then the time of parsing and not one the provider sent.
QDateTime timeOr(std::optional<QString> text) {
  if (text) {
    if (auto t = support::parseIsoDateTime(*text)) return *t;
  }
  return support::nowUtc();
}

// Splits a six-letter code into two listed currencies: "usdcny" gives USD and CNY, while "USDXAU"
// fails because XAU is not in the list. The outputs are written only on success.
bool isFxPair(const QString& code, QString* base, QString* quote) {
  static const QStringList known{"AED", "AUD", "BRL", "CAD", "CHF", "CNH", "CNY", "DKK", "EUR", "GBP", "HKD",
                                 "IDR", "ILS", "INR", "JPY", "KRW", "MXN", "MYR", "NOK", "NZD", "PHP", "PLN",
                                 "RUB", "SAR", "SEK", "SGD", "THB", "TRY", "TWD", "USD", "VND", "ZAR"};
  const QString c = code.trimmed().toUpper();
  if (c.size() != 6) return false;
  for (QChar ch : c) {
    if (ch < u'A' || ch > u'Z') return false;
  }
  if (!known.contains(c.left(3)) || !known.contains(c.mid(3))) return false;
  *base = c.left(3);
  *quote = c.mid(3);
  return true;
}

}  // namespace

SinaProvider::SinaProvider(std::shared_ptr<HttpClient> http, MarketDataEndpoints endpoints,
                           std::optional<AppLogger> logger)
    : http_(std::move(http)), endpoints_(std::move(endpoints)), logger_(std::move(logger)) {}

QString SinaProvider::sinaSymbol(const QString& resolved) {
  // The quote host gets US symbols in another form: "usABC" becomes "gb_abc". Symbols with other
  // prefixes pass through unchanged.
  if (resolved.startsWith(u"us", Qt::CaseInsensitive)) return QStringLiteral("gb_") + resolved.mid(2).toLower();
  return resolved;
}

QCoro::Task<QString> SinaProvider::fetchGbk(QString url) {
  return support::fetchGbk(http_, std::move(url), endpoints_.sinaReferer, kId);
}

std::optional<MarketQuote> SinaProvider::parseLatestQuote(const QString& currency, const QString& sinaSymbol,
                                                          const QString& text) {
  const std::optional<QString> inner = support::betweenQuotes(text);
  // Empty quotes count as no quote, which getLatestQuote reports as symbolNotFound.
  if (!inner || inner->isEmpty()) return std::nullopt;
  const QStringList f = inner->split(u',');
  // Four fields is the least that reaches index 3, where the last branch below reads its price;
  // later fields are optional and checked one by one.
  if (f.size() < 4) return std::nullopt;
  const QString prefix = sinaSymbol.toLower();

  MarketQuote q;
  std::optional<Decimal> close;
  if (prefix.startsWith(u"of")) {
    close = decimalField(f, 1);
    q.date = timeOr(f.size() >= 6 ? field(f, 5) : std::nullopt);
  } else if (prefix.startsWith(u"fx_")) {
    close = decimalField(f, 1);
    // Field 2 is used only when field 1 does not parse. A zero in field 1 does parse, so it is not
    // replaced and the price check at the end rejects the quote.
    if (!close) close = decimalField(f, 2);
    q.date = timeOr(field(f, 0));
  } else if (prefix.startsWith(u"gb_")) {
    close = decimalField(f, 1);
    q.date = timeOr(field(f, 3));
    q.open = decimalField(f, 5);
    q.high = decimalField(f, 6);
    q.low = decimalField(f, 7);
    q.volume = decimalField(f, 10);
  } else if (prefix.startsWith(u"hk")) {
    close = decimalField(f, 6);
    // "2024/01/02" in field 17 and "16:08:00" in field 18 join to "2024-01-02 16:08:00", a form
    // parseIsoDateTime accepts. The size check covers index 18.
    q.date = timeOr(f.size() >= 19 ? std::optional<QString>(QString(f[17]).replace(u'/', u'-') + u' ' + f[18])
                                   : std::nullopt);
    q.open = decimalField(f, 2);
    q.high = decimalField(f, 4);
    q.low = decimalField(f, 5);
  } else {
    close = decimalField(f, 3);
    // Date and time sit in fields 30 and 31, so at least 32 fields are needed before either is
    // read.
    q.date = timeOr(f.size() >= 32 ? std::optional<QString>(f[30] + u' ' + f[31]) : std::nullopt);
    q.open = decimalField(f, 1);
    q.high = decimalField(f, 4);
    q.low = decimalField(f, 5);
    q.volume = decimalField(f, 8);
  }
  // The price is the one required value: a missing, zero or negative one discards the whole quote,
  // while open, high, low and volume may stay empty.
  if (!close || !close->isPositive()) return std::nullopt;
  q.close = *close;
  q.currency = currency;
  q.provider = kId;
  return q;
}

QCoro::Task<MarketQuote> SinaProvider::getLatestQuote(QuoteContext context, ResolvedInstrument resolved) {
  const QString symbol = sinaSymbol(resolved.symbol);
  const QString text =
      co_await fetchGbk(endpoints_.sinaQuoteHost + QStringLiteral("/list=") + support::encodeComponent(symbol));
  QString currency = context.quoteCurrency.value_or(QString());
  // A currency given by the context wins; an absent or empty one is derived from the rewritten
  // symbol's prefix, with CNY for whatever is neither Hong Kong nor US.
  if (currency.isEmpty()) {
    const QString lower = symbol.toLower();
    if (lower.startsWith(u"hk")) currency = QStringLiteral("HKD");
    else if (lower.startsWith(u"gb_") || lower.startsWith(u"us")) currency = QStringLiteral("USD");
    else currency = QStringLiteral("CNY");
  }
  std::optional<MarketQuote> quote = parseLatestQuote(currency, symbol, text);
  // The error carries the symbol as it was resolved, not the rewritten form sent to the host.
  if (!quote) throw MarketDataException(Type::symbolNotFound, kId, resolved.symbol);
  co_return std::move(*quote);
}

std::vector<MarketQuote> SinaProvider::parseUsHistory(const Json& body, QDate first, QDate last) {
  std::vector<MarketQuote> out;
  // A body that is valid JSON but not an array leaves `out` empty, and sortedHistory then throws
  // noDataForRange.
  if (body.is_array()) {
    for (const Json& row : body) {
      if (!row.is_object()) continue;
      const auto d = row.find("d");
      const auto c = row.find("c");
      if (d == row.end() || c == row.end()) continue;
      const std::optional<QString> dateText = support::jsonText(*d);
      const std::optional<QDate> date = dateText ? support::parseCalendarDate(*dateText) : std::nullopt;
      const std::optional<Decimal> close = support::decimalFromJson(*c);
      // A row needs a readable date and close; one bad row is skipped without failing the whole
      // history.
      if (!date || !close) continue;
      // Both ends are inclusive. The request carries no dates, so this is where the range is
      // applied.
      if (*date < first || *date > last) continue;
      // A member that is absent or does not parse leaves its field empty and keeps the row.
      const auto decimalOf = [&](const char* name) -> std::optional<Decimal> {
        const auto it = row.find(name);
        return it == row.end() ? std::nullopt : support::decimalFromJson(*it);
      };
      MarketQuote q;
      q.date = utcMidnight(*date);
      q.close = *close;
      q.open = decimalOf("o");
      q.high = decimalOf("h");
      q.low = decimalOf("l");
      q.volume = decimalOf("v");
      q.currency = QStringLiteral("USD");
      q.provider = kId;
      out.push_back(std::move(q));
    }
  }
  return support::sortedHistory(std::move(out), kId);
}

QCoro::Task<std::vector<MarketQuote>> SinaProvider::getHistoricalQuotes(QuoteContext context,
                                                                        ResolvedInstrument resolved, QDate first,
                                                                        QDate last) {
  // Refused before any request is made. Past this check the first two characters are known to be
  // "us", which is why mid(2) can strip them: "usabc" is requested as "ABC".
  if (!resolved.symbol.startsWith(u"us", Qt::CaseInsensitive)) {
    throw MarketDataException(Type::notSupported, kId, QStringLiteral("historical"));
  }
  // Transport and decoding failures of this request are left unconverted.
  RequestOptions o = http_->newRequest(
      QStringLiteral("GET"), endpoints_.sinaUsHistoryHost +
                                 QStringLiteral("/usstock/api/json_v2.php/US_MinKService.getDailyK?symbol=") +
                                 support::encodeComponent(resolved.symbol.mid(2).toUpper()) + QStringLiteral("&___qn=3"));
  // This request does not go through fetchGbk, so the referer has to be set here.
  o.headers.set(QStringLiteral("Referer"), endpoints_.sinaReferer);
  o.responseType = ResponseType::text;
  const HttpResponse response = co_await http_->fetch(std::move(o));
  const QByteArray text = response.data.text().toUtf8();
  // The body was requested as text and is parsed here, so one that is not JSON fails as
  // PayloadFormatError.
  const Json body = support::parseJsonBody(text, "Sina history answer");
  co_return parseUsHistory(body, first, last);
}

std::vector<SearchResult> SinaProvider::parseSearch(const QString& text) {
  std::vector<SearchResult> hits;
  const std::optional<QString> inner = support::betweenQuotes(text);
  if (!inner) return hits;
  // Entries are separated by semicolons and their fields by commas; the empty piece after a
  // trailing semicolon has too few fields and is skipped below.
  for (const QString& entry : inner->split(u';')) {
    const QStringList f = entry.split(u',');
    if (f.size() < 5) continue;
    const QString key = f[0].trimmed();
    const QString typeCode = f[1].trimmed();
    const QString code = f[2].trimmed();
    const QString fullCode = f[3].trimmed().toLower();
    const QString rawName = f[4].trimmed();
    if (code.isEmpty()) continue;

    SearchResult hit;
    hit.providerId = kId;
    // Fills `hit` for a mainland listing. With a prefix other than sh, sz or bj it returns false
    // before changing anything, and the entry is dropped.
    const auto chinaListing = [&](const QString& type) {
      QString exchange;
      QString mic;
      if (fullCode.startsWith(u"sh")) {
        exchange = QStringLiteral("上交所");
        mic = QStringLiteral("XSHG");
      } else if (fullCode.startsWith(u"sz")) {
        exchange = QStringLiteral("深交所");
        mic = QStringLiteral("XSHE");
      } else if (fullCode.startsWith(u"bj")) {
        exchange = QStringLiteral("北交所");
        mic = QStringLiteral("BSE");
      } else {
        return false;
      }
      hit.symbol = code;
      hit.market = fullCode;
      hit.exchangeName = exchange;
      hit.type = type;
      // B shares trade in foreign currency: a 900xxx code in Shanghai is in USD and a 200xxx code
      // in Shenzhen in HKD; the rest are in CNY.
      if (fullCode.startsWith(u"sh") && code.startsWith(u"900")) hit.currency = QStringLiteral("USD");
      else if (fullCode.startsWith(u"sz") && code.startsWith(u"200")) hit.currency = QStringLiteral("HKD");
      else hit.currency = QStringLiteral("CNY");
      hit.exchangeMic = mic;
      hit.providerSymbol = key;
      return true;
    };
    const auto fund = [&](const QString& type) {
      if (!fullCode.startsWith(u"of")) return false;
      hit.symbol = code;
      hit.market = QStringLiteral("of");
      hit.exchangeName = QStringLiteral("场外基金");
      hit.type = type;
      hit.currency = QStringLiteral("CNY");
      // The "of" prefix is what makes parseLatestQuote read the answer with the fund layout.
      hit.providerSymbol = QStringLiteral("of") + code;
      return true;
    };

    // Stays false for a type code not handled below, so unknown kinds of instrument are left out
    // of the results.
    bool kept = false;
    if (typeCode == u"11") {
      kept = chinaListing(QStringLiteral("equity"));
    } else if (typeCode == u"203") {
      kept = chinaListing(QStringLiteral("etf"));
    } else if (typeCode == u"31") {
      // Padded to five digits, so "1234" becomes "01234"; hongKongCurrency tests for exactly five
      // digits when it looks for CNH listings.
      const QString code5 = code.rightJustified(5, u'0');
      hit.symbol = code5;
      hit.market = QStringLiteral("hk");
      hit.exchangeName = QStringLiteral("港交所");
      hit.type = QStringLiteral("equity");
      hit.currency = support::hongKongCurrency(rawName, code5);
      hit.exchangeMic = QStringLiteral("XHKG");
      hit.providerSymbol = QStringLiteral("hk") + code5;
      kept = true;
    } else if (typeCode == u"41") {
      hit.symbol = code.toUpper();
      hit.market = QStringLiteral("us");
      hit.exchangeName = QStringLiteral("美股");
      hit.type = QStringLiteral("equity");
      hit.currency = QStringLiteral("USD");
      hit.exchangeMic = QStringLiteral("XNAS");
      // The "us" prefix is kept here; sinaSymbol turns it into "gb_" when a quote is requested.
      hit.providerSymbol = QStringLiteral("us") + code.toUpper();
      kept = true;
    } else if (typeCode == u"21" || typeCode == u"24" || typeCode == u"26" || typeCode == u"201" ||
               typeCode == u"202") {
      kept = fund(QStringLiteral("fund"));
    } else if (typeCode == u"22") {
      kept = fund(QStringLiteral("etf"));
    } else if (typeCode == u"71") {
      QString base;
      QString quote;
      // "USDCNY" gives the symbol "USD/CNY", the currency CNY and the provider symbol
      // "fx_susdcny". A code that is not a known pair leaves `kept` false.
      if (isFxPair(code, &base, &quote)) {
        hit.symbol = base + u'/' + quote;
        hit.market = QStringLiteral("fx");
        hit.exchangeName = QStringLiteral("外汇");
        hit.type = QStringLiteral("fx");
        hit.currency = quote;
        hit.providerSymbol = QStringLiteral("fx_s") + code.toLower();
        kept = true;
      }
    }
    if (!kept) continue;
    // A blank name falls back to the code, so the hit still has something to show.
    hit.name = rawName.isEmpty() ? code : rawName;
    support::addDeduplicated(hits, std::move(hit));
  }
  return hits;
}

QCoro::Task<std::vector<SearchResult>> SinaProvider::search(QString query) {
  // The millisecond stamp varies the requested variable name between calls; parseSearch reads only
  // what lies between the quotes, so the name does not affect parsing.
  const QString url = endpoints_.sinaSuggestHost + QStringLiteral("/suggest/type=&key=") +
                      support::encodeComponent(query) + QStringLiteral("&name=") +
                      support::encodeComponent(QStringLiteral("suggestdata_") +
                                               QString::number(QDateTime::currentMSecsSinceEpoch()));
  // The values follow the member order of GbkSearch, so reordering that struct means changing this
  // line too.
  support::GbkSearch search{http_, kId, QStringLiteral("[SINA]"), endpoints_.sinaReferer, logger_, &parseSearch};
  co_return co_await support::loggedSearch(std::move(search), query, url);
}

QCoro::Task<void> SinaProvider::probe() {
  // One fixed currency pair serves as the check. Transport failures already leave fetchGbk as
  // MarketDataException, so only an answer without the expected marker needs handling here.
  const QString text = co_await fetchGbk(endpoints_.sinaQuoteHost + QStringLiteral("/list=fx_susdcny"));
  if (!text.contains(u"hq_str_")) {
    throw MarketDataException(Type::providerError, kId, QStringLiteral("probe returned no data"));
  }
}

}  // namespace cindral::market_data
