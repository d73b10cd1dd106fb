/*
 * Fetches text answers over HTTP and turns them into quotes, daily history and search hits by
 * field position. The coroutines only build the URL, await the answer and pass it to a static
 * parser, so parsing can be exercised without a network. A parser for a latest quote reports
 * unusable text as an empty result, which the coroutine converts to symbolNotFound, while the
 * search parser skips bad entries. The symbol's two-letter prefix carries meaning throughout: it
 * selects the fund layout and the fallback currency.
 */
#include "core/market_data/tencent_provider.h"

#include <QTimeZone>

#include <algorithm>

#include "core/network/http_client.h"

namespace cindral::market_data {

using support::Json;
using Type = MarketDataErrorType;

namespace {

const QString& kId = provider_ids::tencent;

// Fields are addressed by fixed position and short lines occur, so an index past the end reads as
// a missing value.
std::optional<Decimal> decimalField(const QStringList& fields, qsizetype i) {
  if (i >= fields.size()) return std::nullopt;
  return support::decimalFromText(fields[i]);
}

// The caller's currency takes precedence. The prefix test is case-sensitive and expects the
// lower-case prefixes that the symbol resolver writes; anything other than "hk" or "us" is priced
// in CNY.
QString currencyFor(const std::optional<QString>& hint, const QString& symbol) {
  if (hint && !hint->isEmpty()) return *hint;
  if (symbol.startsWith(u"hk")) return QStringLiteral("HKD");
  if (symbol.startsWith(u"us")) return QStringLiteral("USD");
  return QStringLiteral("CNY");
}

// "aapl.oq" -> ("aapl", "XNAS"); an empty code when nothing remains.
std::pair<QString, std::optional<QString>> parseUsCode(const QString& raw) {
  const QString code = raw.trimmed().toLower();
  const qsizetype dot = code.lastIndexOf(u'.');
  // Only the part after the last dot is tested, so "brk.b.n" gives "brk.b" with XNYS, while
  // "brk.b" stays whole because "b" is not a known suffix. A dot in first place is not a
  // separator, as no code would remain before it.
  if (dot > 0) {
    const QString suffix = code.mid(dot + 1);
    static const QStringList known{"oq", "n", "am", "ps", "pk", "ob"};
    if (known.contains(suffix)) {
      // The suffixes "ps", "pk" and "ob" are removed as well but leave the MIC unset.
      std::optional<QString> mic;
      if (suffix == u"oq") mic = QStringLiteral("XNAS");
      else if (suffix == u"n") mic = QStringLiteral("XNYS");
      else if (suffix == u"am") mic = QStringLiteral("XASE");
      return {code.left(dot), mic};
    }
  }
  return {code, std::nullopt};
}

}  // namespace

TencentProvider::TencentProvider(std::shared_ptr<HttpClient> http, MarketDataEndpoints endpoints,
                                 std::optional<AppLogger> logger)
    : http_(std::move(http)), endpoints_(std::move(endpoints)), logger_(std::move(logger)) {}

QCoro::Task<QString> TencentProvider::fetchGbk(QString url) {
  return support::fetchGbk(http_, std::move(url), std::nullopt, kId);
}

QDateTime TencentProvider::parseTime(const QString& text) {
  // Only the first 14 characters are read. "20240102150000" gives 2024-01-02 15:00:00, while
  // "2024/01/02 15:00:00" stops at the month, where the slice is "/0".
  if (text.size() >= 14) {
    // The loop ends at the first slice that is not a number, leaving later elements unset, so
    // parts may be read only while ok is true.
    int parts[6];
    const int starts[6] = {0, 4, 6, 8, 10, 12};
    const int lengths[6] = {4, 2, 2, 2, 2, 2};
    bool ok = true;
    for (int i = 0; i < 6 && ok; ++i) parts[i] = QStringView(text).mid(starts[i], lengths[i]).toInt(&ok);
    if (ok) {
      const QDateTime t(QDate(parts[0], parts[1], parts[2]), QTime(parts[3], parts[4], parts[5]), Qt::UTC);
      // Numeric slices can still form an impossible date or time, such as month 13; those also
      // fall through to the current time.
      if (t.isValid()) return t;
    }
  }
  return support::nowUtc();
}

// The payload sits between quotes and is split at "~". At least six fields are required, which
// covers the price positions of both layouts; positions further on are optional and leave their
// value unset.
std::optional<MarketQuote> TencentProvider::parseLatestQuote(const QString& currency, const QString& symbol,
                                                             const QString& text) {
  const std::optional<QString> inner = support::betweenQuotes(text);
  if (!inner) return std::nullopt;
  const QStringList f = inner->split(u'~');
  if (f.size() < 6) return std::nullopt;
  MarketQuote q;
  q.currency = currency;
  q.provider = kId;
  // Fund lines have a layout of their own: the value is field 5 and its date field 8. Read with
  // the listing layout below, field 3 would be taken for the price.
  if (symbol.toLower().startsWith(u"jj")) {
    const std::optional<Decimal> close = decimalField(f, 5);
    if (!close || !close->isPositive()) return std::nullopt;
    q.close = *close;
    std::optional<QDateTime> date = f.size() >= 9 ? support::parseIsoDateTime(f[8]) : std::nullopt;
    q.date = date.value_or(support::nowUtc());
    return q;
  }
  const std::optional<Decimal> close = decimalField(f, 3);
  // A zero or negative price counts as no quote, so it never reaches the caller as a real value.
  if (!close || !close->isPositive()) return std::nullopt;
  q.close = *close;
  q.date = f.size() >= 31 ? parseTime(f[30]) : support::nowUtc();
  q.open = decimalField(f, 5);
  q.high = f.size() >= 34 ? decimalField(f, 33) : std::nullopt;
  q.low = f.size() >= 35 ? decimalField(f, 34) : std::nullopt;
  q.volume = f.size() >= 7 ? decimalField(f, 6) : std::nullopt;
  return q;
}

// The parameters are taken by value because the coroutine suspends: they must still exist when the
// answer arrives.
QCoro::Task<MarketQuote> TencentProvider::getLatestQuote(QuoteContext context, ResolvedInstrument resolved) {
  const QString text =
      co_await fetchGbk(endpoints_.tencentQuoteHost + QStringLiteral("/q=") + support::encodeComponent(resolved.symbol));
  std::optional<MarketQuote> quote =
      parseLatestQuote(currencyFor(context.quoteCurrency, resolved.symbol), resolved.symbol, text);
  if (!quote) throw MarketDataException(Type::symbolNotFound, kId, resolved.symbol);
  co_return std::move(*quote);
}

QString TencentProvider::historyParameter(const QString& symbol, QDate first, QDate last) {
  return symbol + QStringLiteral(",day,") + first.toString(Qt::ISODate) + u',' + last.toString(Qt::ISODate) +
         QStringLiteral(",640,");
}

// Walks data, then the symbol, then the row list. A missing level is not an error here: it leaves
// the list empty, and sortedHistory receives it like any other. Only a body that is not an object
// is rejected at once. Rows are not checked against the requested dates.
std::vector<MarketQuote> TencentProvider::parseHistory(const Json& body, const QString& symbol,
                                                       const QString& currency) {
  if (!body.is_object()) {
    throw MarketDataException(Type::providerError, kId, QStringLiteral("unexpected history payload"));
  }
  std::vector<MarketQuote> out;
  const auto data = body.find("data");
  const std::string key = symbol.toStdString();
  if (data != body.end() && data->is_object()) {
    const auto entry = data->find(key);
    if (entry != data->end() && entry->is_object()) {
      auto rows = entry->find("day");
      // The rows may come under either key; "day" is preferred when both are present.
      if (rows == entry->end()) rows = entry->find("qfqday");
      if (rows != entry->end() && rows->is_array()) {
        for (const Json& row : *rows) {
          if (!row.is_array() || row.size() < 6) continue;
          const auto decimalAt = [&](std::size_t i) -> std::optional<Decimal> {
            const std::optional<QString> t = support::jsonText(row[i]);
            return t ? support::decimalFromText(*t) : std::nullopt;
          };
          // The column order is date, open, close, high, low, volume, so the close is at 2, ahead
          // of the high. A row without a close or a readable date is dropped; the other columns
          // may be missing.
          const std::optional<Decimal> close = decimalAt(2);
          if (!close) continue;
          const std::optional<QString> dateText = support::jsonText(row[0]);
          const std::optional<QDate> date = dateText ? support::parseCalendarDate(*dateText) : std::nullopt;
          if (!date) continue;
          MarketQuote q;
          q.date = utcMidnight(*date);
          q.close = *close;
          q.open = decimalAt(1);
          q.high = decimalAt(3);
          q.low = decimalAt(4);
          q.volume = decimalAt(5);
          q.currency = currency;
          q.provider = kId;
          out.push_back(std::move(q));
        }
      }
    }
  }
  return support::sortedHistory(std::move(out), kId);
}

QCoro::Task<std::vector<MarketQuote>> TencentProvider::getHistoricalQuotes(QuoteContext context,
                                                                           ResolvedInstrument resolved, QDate first,
                                                                           QDate last) {
  // Transport and decoding failures of this request are left unconverted.
  RequestOptions o = http_->newRequest(
      QStringLiteral("GET"), endpoints_.tencentHistoryHost + QStringLiteral("/appstock/app/fqkline/get?param=") +
                                 support::encodeComponent(historyParameter(resolved.symbol, first, last)));
  o.responseType = ResponseType::text;
  const HttpResponse response = co_await http_->fetch(std::move(o));
  QByteArray text = response.data.text().toUtf8();
  // An answer without data is parsed as an empty object, so it takes the same path as a symbol
  // without rows instead of failing as bad JSON.
  if (response.data.isNone()) text = "{}";
  const Json body = support::parseJsonBody(text, "Tencent history answer");
  co_return parseHistory(body, resolved.symbol, currencyFor(context.quoteCurrency, resolved.symbol));
}

// Entries are separated by "^" and their fields by "~". Each hit's providerSymbol uses the same
// prefixes as the symbol resolver, so it can be sent back for a quote unchanged.
std::vector<SearchResult> TencentProvider::parseSearch(const QString& text) {
  std::vector<SearchResult> hits;
  const std::optional<QString> inner = support::betweenQuotes(text);
  if (!inner) return hits;
  static const QStringList tags{"GP", "GP-A", "GP-ETF", "ETF", "KJ"};
  for (const QString& entry : inner->split(u'^')) {
    const QStringList f = entry.split(u'~');
    if (f.size() < 3) continue;
    const QString market = f[0].trimmed().toLower();
    const QString code = f[1].trimmed();
    const QString rawName = f[2].trimmed();
    const QString tag = f.size() >= 5 ? f[4].trimmed().toUpper() : QString();
    // The tag is field 4, so an entry with three or four fields has an empty tag and is dropped
    // here. This also filters out the instrument kinds not listed in tags.
    if (code.isEmpty() || !tags.contains(tag)) continue;
    const QString listingType = (tag == u"ETF" || tag == u"GP-ETF") ? QStringLiteral("etf") : QStringLiteral("equity");

    SearchResult hit;
    hit.providerId = kId;
    if (market == u"us") {
      auto [usCode, mic] = parseUsCode(code);
      if (usCode.isEmpty()) continue;
      hit.symbol = usCode.toUpper();
      hit.market = QStringLiteral("us");
      hit.exchangeName = QStringLiteral("美股");
      hit.type = listingType;
      hit.currency = QStringLiteral("USD");
      hit.exchangeMic = mic;
      hit.providerSymbol = QStringLiteral("us") + hit.symbol;
    } else if (market == u"hk") {
      // Short codes are padded to five places, so "700" becomes "00700" and the symbol "hk00700".
      const QString code5 = code.rightJustified(5, u'0');
      hit.symbol = code5;
      hit.market = QStringLiteral("hk");
      hit.exchangeName = QStringLiteral("港交所");
      hit.type = listingType;
      // Not every Hong Kong listing is assumed to trade in HKD: the currency is derived from the
      // name and code.
      hit.currency = support::hongKongCurrency(rawName, code5);
      hit.exchangeMic = QStringLiteral("XHKG");
      hit.providerSymbol = QStringLiteral("hk") + code5;
    } else if (market == u"sh" || market == u"sz" || market == u"bj") {
      hit.symbol = code;
      hit.market = market;
      hit.exchangeName = market == u"sh"   ? QStringLiteral("上交所")
                         : market == u"sz" ? QStringLiteral("深交所")
                                           : QStringLiteral("北交所");
      hit.type = listingType;
      hit.currency = QStringLiteral("CNY");
      hit.exchangeMic = market == u"sh" ? QStringLiteral("XSHG") : market == u"sz" ? QStringLiteral("XSHE")
                                                                                    : QStringLiteral("BSE");
      hit.providerSymbol = market + code;
    } else if (market == u"jj") {
      // Funds are not listed on an exchange, so the MIC stays unset, and the type is "fund"
      // whatever the tag says.
      hit.symbol = code;
      hit.market = QStringLiteral("jj");
      hit.exchangeName = QStringLiteral("场外基金");
      hit.type = QStringLiteral("fund");
      hit.currency = QStringLiteral("CNY");
      hit.providerSymbol = QStringLiteral("jj") + code;
    } else {
      continue;
    }
    hit.name = rawName.isEmpty() ? hit.symbol : rawName;
    support::addDeduplicated(hits, std::move(hit));
  }
  return hits;
}

QCoro::Task<std::vector<SearchResult>> TencentProvider::search(QString query) {
  const QString url = endpoints_.tencentSearchHost + QStringLiteral("/s3/?q=") + support::encodeComponent(query) +
                      QStringLiteral("&t=all");
  // The parser goes along as a function pointer; loggedSearch does the request and calls it on the
  // text.
  support::GbkSearch search{http_, kId, QStringLiteral("[TENCENT]"), std::nullopt, logger_, &parseSearch};
  co_return co_await support::loggedSearch(std::move(search), query, url);
}

QCoro::Task<void> TencentProvider::probe() {
  const QString text = co_await fetchGbk(endpoints_.tencentQuoteHost + QStringLiteral("/q=sh600000"));
  // An answer can arrive without holding the quote, so the probe looks for the variable name of
  // the requested symbol. It does not parse the price.
  if (!text.contains(u"v_sh600000")) {
    throw MarketDataException(Type::providerError, kId, QStringLiteral("probe returned no data"));
  }
}

}  // namespace cindral::market_data
