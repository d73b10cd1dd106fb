#pragma once
// Helpers the providers share: GBK decoding and fetching, lenient number
// and time reading, the logged search flow, and the shape of their HTTP
// failures.

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>
#include <vector>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/logging/app_logger.h"
#include "core/market_data/models.h"
#include "core/money/decimal.h"
#include "core/network/http_types.h"

namespace cindral {
class HttpClient;
}

namespace cindral::market_data::support {

using Json = nlohmann::ordered_json;

// A body of the wrong shape. Providers let it escape unconverted, so the
// registry ends the call with it instead of trying the next provider.
class PayloadFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A text body read as JSON; one that is not (or holds a number too large
// to read) is a PayloadFormatError naming `what`, never the parser's text.
Json parseJsonBody(const QByteArray& text, const char* what);

// GBK bytes as text; a malformed or cut-off sequence becomes U+FFFD.
QString decodeGbk(const QByteArray& bytes);
// The body of a response read as bytes (or text, if the client gave text).
QByteArray bodyBytes(const HttpResponse& response);

// A trimmed text that parses as a decimal.
std::optional<Decimal> decimalFromText(QStringView text);
// A number through its shortest decimal text; a string parsed; else nothing.
std::optional<Decimal> decimalFromJson(const Json& value);
// The text of a JSON string, or of any other scalar through its JSON form.
std::optional<QString> jsonText(const Json& value);
// The trimmed string member, or nothing when absent or not a string.
std::optional<QString> stringMember(const Json& object, const char* name);

// "yyyy-MM-dd", "yyyy-MM-dd HH:mm:ss" or an ISO-8601 date-time; a text
// without zone is the device's local time. The result is in UTC.
std::optional<QDateTime> parseIsoDateTime(QString text);
QDateTime nowUtc();

// The text between the first and the last double quote; nothing when there
// are fewer than two quotes.
std::optional<QString> betweenQuotes(const QString& text);

// Like encodeURIComponent.
QString encodeComponent(const QString& text);
// The query in double quotes, for log lines.
QString quoted(const QString& text);

// The calendar date a text names ("2024-01-02", or the date part of a
// date-time in its own zone).
std::optional<QDate> parseCalendarDate(const QString& text);

// Adds a search hit unless an earlier one is the same instrument (symbol,
// type and currency equal, MICs equal or one of them absent); a duplicate
// replaces the earlier hit only when it brings a MIC the earlier lacked.
void addDeduplicated(std::vector<SearchResult>& hits, SearchResult hit);
// The currency of a Hong Kong listing from its name and 5-digit code:
// "-U" names trade in USD, 8xxxx codes named "...R" in CNH, others in HKD.
QString hongKongCurrency(const QString& name, const QString& code5);

// GETs a GBK page as text; a timeout fails as `timeout`, any other client
// failure as `providerError` with the client's message.
QCoro::Task<QString> fetchGbk(std::shared_ptr<HttpClient> http, QString url, std::optional<QString> referer,
                              QString providerId);

// A search of the GBK providers.
struct GbkSearch {
  std::shared_ptr<HttpClient> http;
  QString providerId;
  QString tag;  // of the log lines, "[SINA]"
  std::optional<QString> referer;
  std::optional<AppLogger> logger;
  std::vector<SearchResult> (*parse)(const QString& text) = nullptr;
};
// Logs the request, fetches `url` (fetchGbk), logs a failure and rethrows
// it, parses the text and logs the answer, warning when nothing is usable.
QCoro::Task<std::vector<SearchResult>> loggedSearch(GbkSearch search, QString query, QString url);

// Daily rows in date order; fails with noDataForRange when there are none.
std::vector<MarketQuote> sortedHistory(std::vector<MarketQuote> rows, const QString& providerId);

bool isTimeout(const HttpClientException& e);
// The client's message, or its kind's name when it has none.
QString clientMessage(const HttpClientException& e);

}  // namespace cindral::market_data::support
