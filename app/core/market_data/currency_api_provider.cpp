#include "core/market_data/currency_api_provider.h"

#include <QTimeZone>

#include <algorithm>

#include "core/network/http_client.h"

namespace cindral::market_data {

using support::Json;
using Type = MarketDataErrorType;

namespace {
const QString& kId = provider_ids::currencyApi;
}

CurrencyApiProvider::CurrencyApiProvider(std::shared_ptr<HttpClient> http, MarketDataEndpoints endpoints)
    : http_(std::move(http)), endpoints_(std::move(endpoints)) {}

std::pair<QString, QString> CurrencyApiProvider::splitPair(const QString& symbol) {
  const QStringList parts = symbol.split(u'/');
  if (parts.size() != 2) throw MarketDataException(Type::symbolNotFound, kId, symbol);
  return {parts[0], parts[1]};
}

std::vector<QDate> CurrencyApiProvider::monthlyDates(QDate start, QDate end) {
  std::vector<QDate> days;
  QDate month(start.year(), start.month(), 1);
  while (month <= end && days.size() < 60) {
    days.push_back(month);
    month = month.addMonths(1);
  }
  if (days.empty() || days.back() != end) days.push_back(end);
  return days;
}

std::optional<Decimal> CurrencyApiProvider::rateIn(const Json& body, const QString& base, const QString& quote) {
  const auto table = body.find(base.toLower().toStdString());
  if (table == body.end() || !table->is_object()) return std::nullopt;
  const auto rate = table->find(quote.toLower().toStdString());
  if (rate == table->end() || !(rate->is_number() || rate->is_string())) return std::nullopt;
  return support::decimalFromJson(*rate);
}

QCoro::Task<Decimal> CurrencyApiProvider::fetchRate(QString base, QString quote, std::optional<QDate> date,
                                                    bool* unreachable) {
  const QString version = date ? u'@' + date->toString(Qt::ISODate) : QStringLiteral("@latest");
  const QString lowerBase = base.toLower();
  QString lastError = QStringLiteral("no mirror configured");
  bool anyAnswer = false;
  for (const QString& mirror : endpoints_.currencyFeedMirrors) {
    RequestOptions o = http_->newRequest(
        QStringLiteral("GET"), mirror + version + QStringLiteral("/v1/currencies/") + lowerBase + QStringLiteral(".min.json"));
    o.responseType = ResponseType::json;
    std::optional<HttpResponse> response;
    try {
      response = co_await http_->fetch(std::move(o));
    } catch (const HttpClientException& e) {
      lastError = support::clientMessage(e);
      if (e.response()) anyAnswer = true;
    }
    if (!response) continue;
    anyAnswer = true;
    const Json* body = response->data.json();
    if (!body || !body->is_object()) throw support::PayloadFormatError("currency feed answer is not an object");
    if (std::optional<Decimal> rate = rateIn(*body, base, quote)) co_return *rate;
    lastError = QStringLiteral("missing ") + lowerBase + u'/' + quote.toLower();
  }
  if (unreachable) *unreachable = !anyAnswer && !endpoints_.currencyFeedMirrors.isEmpty();
  throw MarketDataException(Type::providerError, kId, lastError);
}

QCoro::Task<MarketQuote> CurrencyApiProvider::getLatestQuote(QuoteContext context, ResolvedInstrument resolved) {
  const std::pair<QString, QString> pair = splitPair(resolved.symbol);
  const Decimal rate = co_await fetchRate(pair.first, pair.second, std::nullopt);
  MarketQuote q;
  q.date = support::nowUtc();
  q.close = rate;
  q.currency = pair.second.toUpper();
  q.provider = kId;
  co_return q;
}

QCoro::Task<std::vector<MarketQuote>> CurrencyApiProvider::getHistoricalQuotes(QuoteContext context,
                                                                               ResolvedInstrument resolved,
                                                                               QDate first, QDate last) {
  const std::pair<QString, QString> pair = splitPair(resolved.symbol);
  std::vector<MarketQuote> out;
  for (const QDate& day : monthlyDates(first, last)) {
    std::optional<Decimal> rate;
    bool unreachable = false;
    std::optional<MarketDataException> failure;
    try {
      rate = co_await fetchRate(pair.first, pair.second, day, &unreachable);
    } catch (const MarketDataException& e) {
      // A missing day is skipped; the others still make a history.
      failure = e;
    }
    // No mirror answered at all: the other days would ask the same dead
    // hosts, up to 61 times 3 requests while the user waits for numbers.
    if (unreachable) throw *failure;
    if (!rate) continue;
    MarketQuote q;
    q.date = QDateTime(day, QTime(16, 0), Qt::UTC);
    q.close = *rate;
    q.currency = pair.second.toUpper();
    q.provider = kId;
    out.push_back(std::move(q));
  }
  co_return support::sortedHistory(std::move(out), kId);
}

QCoro::Task<void> CurrencyApiProvider::probe() { co_await fetchRate(QStringLiteral("usd"), QStringLiteral("cny"), std::nullopt); }

}  // namespace cindral::market_data
