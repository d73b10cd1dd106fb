// The four providers against the loopback server serving fixtures in the
// services' own shapes.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QUrl>
#include <QUrlQuery>

#include "core/market_data/currency_api_provider.h"
#include "core/market_data/provider_support.h"
#include "core/market_data/sina_provider.h"
#include "core/market_data/tencent_provider.h"
#include "core/market_data/yahoo_provider.h"
#include "core/network/http_client.h"
#include "core/market_data/market_data_test_support.h"

namespace cindral::market_data {
namespace {

using namespace testing;
using cindral::testing::RecordedRequest;
using Type = MarketDataErrorType;

// Builds expected times the way the local-time parsers read them, in the machine's own zone, so
// the assertions hold wherever the tests run.
QDateTime localUtc(int y, int m, int d, int h = 0, int min = 0, int s = 0) {
  return QDateTime(QDate(y, m, d), QTime(h, min, s), Qt::LocalTime).toUTC();
}

// For quotes whose answer carries no usable time and which are stamped with the current one. The
// minute of slack covers a slow run.
bool nearNow(const QDateTime& t) { return std::abs(t.secsTo(QDateTime::currentDateTimeUtc())) < 60; }

// A missing value reads "-", which keeps it apart from a real "0".
QString text(const std::optional<Decimal>& d) { return d ? QString::fromStdString(d->toString()) : QStringLiteral("-"); }
QString text(const Decimal& d) { return QString::fromStdString(d.toString()); }

// Sets only the currency hint. The instrument stays at its default, so these tests rest on the
// ResolvedInstrument passed alongside.
QuoteContext context(std::optional<QString> quoteCurrency = std::nullopt) {
  QuoteContext c;
  c.quoteCurrency = std::move(quoteCurrency);
  return c;
}

// Undoes the percent-encoding, so tests compare the value meant and not its spelling on the wire.
// A key that is absent gives an empty string.
QString decodedQuery(const RecordedRequest& r, const QString& key) {
  return QUrlQuery(r.query).queryItemValue(key, QUrl::FullyDecoded);
}

// googletest builds a new fixture object for each test, so scripts and recorded requests start
// empty. The server is a base member: it exists before the providers of the derived fixtures and
// outlives them.
class ProviderTest : public ::testing::Test {
 protected:
  // Runs after the members of the derived fixtures are built but before the test body, hence
  // before the first request.
  void SetUp() override { cindral::testing::useNoProxy(); }
  TestHttpServer server;
  // Also called from the member initializers of derived fixtures, which works because the base
  // part, with the server, is complete by then.
  MarketDataEndpoints endpoints() const { return loopbackEndpoints(server); }
};

// --- GBK ---------------------------------------------------------------------

TEST(GbkDecoding, DecodesAndReplacesMalformedBytes) {
  // Lengths are passed because the data are raw bytes: four bytes make two characters here. The
  // literal of the next case is split after \xff, as the hex escape would otherwise take the
  // following b as one more digit.
  EXPECT_EQ(support::decodeGbk(QByteArray("\xc6\xd6\xb7\xa2", 4)), QStringLiteral("浦发"));
  // A lone lead byte in the middle and a cut-off one at the end.
  EXPECT_EQ(support::decodeGbk(QByteArray("a\xff" "b\xc6", 4)), QStringLiteral("a\uFFFDb\uFFFD"));
  EXPECT_EQ(support::decodeGbk(QByteArray()), QString());
}

// --- Yahoo -------------------------------------------------------------------

class YahooTest : public ProviderTest {
 protected:
  // A new provider for each test also means an empty cookie and crumb cache.
  std::shared_ptr<YahooProvider> yahoo =
      std::make_shared<YahooProvider>(createMarketHttp(), endpoints(), std::nullopt);
};

TEST_F(YahooTest, LatestUsesMetaPriceAndSendsTheChartQuery) {
  // The "=" of the symbol must reach the server as %3D, and the script is keyed by that encoded
  // path.
  server.script(QStringLiteral("/v8/finance/chart/EURUSD%3DX"),
                {ScriptedReply::json(200, fixture(QStringLiteral("yahoo_chart.json")))});
  const MarketQuote q = waitTask(yahoo->getLatestQuote(context(), ResolvedInstrument{QStringLiteral("EURUSD=X")}));
  // Close comes from the meta block and not from the last bar, which is 184.25 in the same
  // fixture, as the next test shows.
  EXPECT_EQ(text(q.close), "185.64");
  // 1704229200 is 21:00 UTC on 2 January 2024, the market time given in the answer, not the time
  // of the request.
  EXPECT_EQ(q.date, QDateTime::fromSecsSinceEpoch(1704229200, Qt::UTC));
  EXPECT_EQ(text(q.high), "188.44");
  EXPECT_EQ(text(q.low), "183.89");
  // High, low and volume are filled from the meta price path, but open stays empty.
  EXPECT_EQ(text(q.open), "-");
  EXPECT_EQ(text(q.volume), "82488674");
  EXPECT_EQ(q.currency, "USD");
  EXPECT_EQ(q.provider, "YAHOO");
  ASSERT_EQ(server.requests().size(), 1);
  const RecordedRequest& r = server.requests()[0];
  // Compared as a whole, so the order of the parameters counts too. A latest quote asks for a
  // range of five days, not for start and end times.
  EXPECT_EQ(r.query, "interval=1d&includePrePost=false&range=5d");
  EXPECT_TRUE(r.header(u"User-Agent").startsWith(u"Mozilla/5.0 (Windows NT 10.0; Win64; x64)"));
}

TEST_F(YahooTest, LatestFallsBackToTheSeriesAndHistorySkipsNullCloses) {
  // No regularMarketPrice: the last bar of the series.
  support::Json chart = support::Json::parse(fixture(QStringLiteral("yahoo_chart.json")).toStdString());
  // Removing the price forces the fallback to the series; removing the currency lets the caller's
  // hint through.
  chart["chart"]["result"][0]["meta"].erase("regularMarketPrice");
  chart["chart"]["result"][0]["meta"].erase("currency");
  // One scripted reply answers both calls of this test: the server repeats the last reply once the
  // list is used up.
  server.script(QStringLiteral("/v8/finance/chart/AAPL"), {ScriptedReply::json(200, QByteArray::fromStdString(chart.dump()))});
  const MarketQuote q =
      waitTask(yahoo->getLatestQuote(context(QStringLiteral("EUR")), ResolvedInstrument{QStringLiteral("AAPL")}));
  EXPECT_EQ(text(q.close), "184.25");
  EXPECT_EQ(q.currency, "EUR");  // the hint when the answer names none

  // Start and end are the same day, the smallest window.
  const std::vector<MarketQuote> rows = waitTask(yahoo->getHistoricalQuotes(
      context(), ResolvedInstrument{QStringLiteral("AAPL")}, QDate(2024, 1, 2), QDate(2024, 1, 2)));
  ASSERT_EQ(rows.size(), 3u);  // the null close is skipped
  EXPECT_EQ(text(rows[0].close), "193.58");
  EXPECT_EQ(text(rows[1].volume), "-");  // a close without volume keeps the row
  EXPECT_EQ(text(rows[1].close), "185.64");
  // The last request is the history one; the first belongs to the latest quote above.
  const RecordedRequest& r = server.requests().last();
  // A single day still has to span 24 hours: period1 is 1704153600, midnight on the 2nd, and
  // period2 is 1704240000, midnight on the 3rd. The end day is thus included by asking up to the
  // start of the day after.
  EXPECT_EQ(decodedQuery(r, QStringLiteral("period1")), QString::number(QDateTime(QDate(2024, 1, 2), QTime(0, 0), Qt::UTC).toSecsSinceEpoch()));
  EXPECT_EQ(decodedQuery(r, QStringLiteral("period2")), QString::number(QDateTime(QDate(2024, 1, 3), QTime(0, 0), Qt::UTC).toSecsSinceEpoch()));
  // Start and end times replace the range parameter; the two are not sent together.
  EXPECT_FALSE(r.query.contains(u"range"));
}

TEST_F(YahooTest, ChartErrorsMapByDescription) {
  // Returns the value under "chart", since that is the level interpretChart takes. The null result
  // mirrors an answer that carries only an error.
  const auto chartError = [](const char* description) {
    support::Json j;
    j["chart"]["result"] = nullptr;
    j["chart"]["error"]["code"] = "Not Found";
    j["chart"]["error"]["description"] = description;
    return j["chart"];
  };
  YahooProvider::ChartRequest req;
  // The error code is "Not Found" in all three cases, so the description alone decides the type.
  auto e = expectMarketError([&] { YahooProvider::interpretChart(chartError("Data doesn't exist for startDate"), "X", req); });
  EXPECT_EQ(e.toString(), "MarketDataException(noDataForRange: YAHOO)");
  // Here the symbol is added to the error; for a missing range above only the provider is named.
  e = expectMarketError([&] { YahooProvider::interpretChart(chartError("No data found, symbol may be delisted"), "X", req); });
  EXPECT_EQ(e.toString(), "MarketDataException(symbolNotFound: YAHOO: X)");
  // A description that matches neither pattern is passed on as the message of a providerError.
  e = expectMarketError([&] { YahooProvider::interpretChart(chartError("Internal trouble"), "X", req); });
  EXPECT_EQ(e.toString(), "MarketDataException(providerError: YAHOO: Internal trouble)");
  // An empty result list with no error object counts as an unknown symbol.
  e = expectMarketError([&] { YahooProvider::interpretChart(support::Json::parse(R"({"result":[]})"), "X", req); });
  EXPECT_EQ(e.type(), Type::symbolNotFound);
  req.latestOnly = true;
  // A market price of 0 is not a price, so the series is tried next. Its only close is null, which
  // leaves nothing to report: no data, not an unknown symbol.
  e = expectMarketError([&] {
    YahooProvider::interpretChart(support::Json::parse(R"({"result":[{"meta":{"regularMarketPrice":0},"timestamp":[1],
      "indicators":{"quote":[{"close":[null]}]}}]})"), "X", req);
  });
  EXPECT_EQ(e.toString(), "MarketDataException(noDataForRange: YAHOO)");
}

TEST_F(YahooTest, HttpFailuresMap) {
  // One path for each failure, so the cases cannot use up each other's replies.
  server.script(QStringLiteral("/v8/finance/chart/A"), {ScriptedReply::json(429, "{}")});
  server.script(QStringLiteral("/v8/finance/chart/B"), {ScriptedReply::json(404, "{}")});
  server.script(QStringLiteral("/v8/finance/chart/C"), {ScriptedReply::json(500, "{}")});
  server.script(QStringLiteral("/v8/finance/chart/D"), {ScriptedReply::empty(200)});
  server.script(QStringLiteral("/v8/finance/chart/E"), {ScriptedReply::json(200, R"({"other":1})")});
  server.script(QStringLiteral("/v8/finance/chart/F"), {ScriptedReply::json(200, "[1,2]")});
  const auto latest = [&](const char* s) {
    return expectMarketError([&] { waitTask(yahoo->getLatestQuote(context(), ResolvedInstrument{QString::fromLatin1(s)})); });
  };
  // 429 and 404 have types of their own and name the symbol; other statuses become a providerError
  // with the status in the message.
  EXPECT_EQ(latest("A").toString(), "MarketDataException(rateLimited: YAHOO: A)");
  EXPECT_EQ(latest("B").toString(), "MarketDataException(symbolNotFound: YAHOO: B)");
  // Only the start is compared, since the text after the status is not fixed here.
  EXPECT_TRUE(latest("C").toString().startsWith(u"MarketDataException(providerError: YAHOO: HTTP 500 "));
  // A 200 with no body is a failure for a quote, whereas the search test below accepts it as no
  // hits.
  EXPECT_EQ(latest("D").toString(), "MarketDataException(providerError: YAHOO: empty response)");
  EXPECT_EQ(latest("E").toString(), "MarketDataException(providerError: YAHOO: missing chart)");
  // A body of the wrong shape is not converted.
  EXPECT_THROW(waitTask(yahoo->getLatestQuote(context(), ResolvedInstrument{QStringLiteral("F")})),
               support::PayloadFormatError);

  // The reply comes after 1500 ms, well past the 300 ms limit of the client below, so the timeout
  // does not hang on a close race.
  server.script(QStringLiteral("/v8/finance/chart/G"), {ScriptedReply::json(200, "{}", 1500)});
  // The time limit belongs to the HTTP client, so a second provider is needed; the fixture's own
  // would wait longer.
  YahooProvider slow(quickHttp(std::chrono::milliseconds(300)), endpoints());
  const auto e = expectMarketError([&] { waitTask(slow.getLatestQuote(context(), ResolvedInstrument{QStringLiteral("G")})); });
  EXPECT_EQ(e.toString(), "MarketDataException(timeout: YAHOO: G)");
}

TEST_F(YahooTest, SearchMapsAndDeduplicates) {
  server.script(QStringLiteral("/v1/finance/search"), {ScriptedReply::json(200, fixture(QStringLiteral("yahoo_search.json")))});
  const std::vector<SearchResult> hits = waitTask(yahoo->search(QStringLiteral("腾讯 700")));
  ASSERT_EQ(server.requests().size(), 1);
  // Covers non-ASCII text and a space: both must survive encoding into the query.
  EXPECT_EQ(decodedQuery(server.requests()[0], QStringLiteral("q")), "腾讯 700");
  EXPECT_TRUE(server.requests()[0].query.endsWith(u"&quotesCount=20&newsCount=0&enableFuzzyQuery=true"));
  QStringList keys;
  // Joins the key with the provider's own symbol, so one list checks order, mapping and
  // deduplication at once.
  for (const SearchResult& h : hits) keys << h.key() + u'@' + h.providerSymbol;
  // Symbols are normalised: 0700.HK becomes 00700 on XHKG, 600519.SS becomes 600519 on XSHG. A
  // currency symbol with one code is quoted against the dollar, so CNY=X is USD/CNY, while
  // EURUSD=X splits into two codes. TCEHY has no MIC and keeps an empty slot.
  EXPECT_EQ(keys, (QStringList{"00700|XHKG|EQUITY|HKD@0700.HK", "TCEHY||EQUITY|USD@TCEHY", "USD/CNY||FX|CNY@CNY=X",
                               "EUR/USD||FX|USD@EURUSD=X", "BTC||CRYPTO|USD@BTC-USD",
                               "600519|XSHG|EQUITY|CNY@600519.SS",
                               // A currency that is no code gives way to the MIC's.
                               "QQQ|XNAS|ETF|USD@QQQ"}));
  EXPECT_EQ(hits[0].name, "Tencent Holdings Limited");
  EXPECT_EQ(hits[0].exchangeName, "Hong Kong");
  EXPECT_EQ(hits[0].market, "HKG");
  EXPECT_EQ(hits[1].exchangeName, "PNK");  // no exchDisp: the raw code
  EXPECT_EQ(hits[3].name, "EURUSD=X");      // no names: the symbol
  EXPECT_EQ(hits[5].currency, "CNY");       // from the MIC when none is given

  // Scripting a path again replaces its earlier replies.
  server.script(QStringLiteral("/v1/finance/search"), {ScriptedReply::empty(200)});
  EXPECT_TRUE(waitTask(yahoo->search(QStringLiteral("x"))).empty());
  // An HTTP error is not taken for an empty result: the caller has to see that the search failed.
  server.script(QStringLiteral("/v1/finance/search"), {ScriptedReply::json(503, "{}")});
  EXPECT_TRUE(expectMarketError([&] { waitTask(yahoo->search(QStringLiteral("x"))); })
                  .toString()
                  .startsWith(u"MarketDataException(providerError: YAHOO: HTTP 503"));
}

TEST_F(YahooTest, ProfileCachesTheCrumbUntilA401) {
  ScriptedReply cookie = ScriptedReply::text(200, "ok");
  // Only the part before the first ";" is sent back. The value itself contains "=" and "&", so it
  // cannot be cut at those.
  cookie.headers = {{"Set-Cookie", "A3=d=abc&S=xyz; Expires=Wed, 01 Jan 2025 00:00:00 GMT; Path=/; Domain=.yahoo.com"}};
  server.script(QStringLiteral("/cookie/"), {cookie});
  // The crumb arrives with blanks and a line break that must be trimmed, and with a slash that
  // must come through the query unchanged.
  server.script(QStringLiteral("/v1/test/getcrumb"), {ScriptedReply::text(200, " cr/umb \n")});
  ScriptedReply expired = ScriptedReply::json(401, R"({"finance":{"error":"Invalid Crumb"}})");
  // Used in order: the first call succeeds, the second meets the 401, the third succeeds again.
  server.script(QStringLiteral("/v10/finance/quoteSummary/0700.HK"),
                {ScriptedReply::json(200, fixture(QStringLiteral("yahoo_profile.json"))), expired,
                 ScriptedReply::json(200, fixture(QStringLiteral("yahoo_profile.json")))});

  AssetProfile p = waitTask(yahoo->getProfile(QStringLiteral("0700.HK")));
  // The fixture describes another company than the symbol asked for; what is checked is how the
  // fields are mapped.
  EXPECT_EQ(p.name, "Apple Inc.");
  EXPECT_EQ(p.sector, "Technology");
  EXPECT_EQ(p.industry, "Consumer Electronics");
  EXPECT_EQ(p.country, "United States");
  const RecordedRequest summary = server.requestsTo(QStringLiteral("/v10/finance/quoteSummary/0700.HK")).first();
  // The same cookie goes with the crumb request and the summary request. The order is therefore
  // fixed: cookie first, crumb with that cookie, then the summary with both.
  EXPECT_EQ(summary.header(u"Cookie"), "A3=d=abc&S=xyz");
  EXPECT_EQ(decodedQuery(summary, QStringLiteral("crumb")), "cr/umb");
  EXPECT_EQ(server.requestsTo(QStringLiteral("/v1/test/getcrumb")).first().header(u"Cookie"), "A3=d=abc&S=xyz");

  // The 401 fails the call and clears the pair; the next call shakes hands again.
  const auto e = expectMarketError([&] { waitTask(yahoo->getProfile(QStringLiteral("0700.HK"))); });
  // There is no retry inside the failing call: the caller gets the 401, and a fresh pair is
  // fetched only on the next call.
  EXPECT_TRUE(e.toString().startsWith(u"MarketDataException(providerError: YAHOO: HTTP 401 "));
  EXPECT_FALSE(yahoo->hasCachedCrumb());
  // Still one cookie request after two profile calls, so the second used the cached pair.
  EXPECT_EQ(server.countTo(QStringLiteral("/cookie/")), 1);
  p = waitTask(yahoo->getProfile(QStringLiteral("0700.HK")));
  // Cookie and crumb are renewed together: both counts go from 1 to 2.
  EXPECT_EQ(server.countTo(QStringLiteral("/cookie/")), 2);
  EXPECT_EQ(server.countTo(QStringLiteral("/v1/test/getcrumb")), 2);
}

TEST_F(YahooTest, CrumbFailures) {
  // Without a Set-Cookie header the call ends at the first step; no crumb reply is scripted yet.
  server.script(QStringLiteral("/cookie/"), {ScriptedReply::text(200, "no cookie")});
  EXPECT_EQ(expectMarketError([&] { waitTask(yahoo->getProfile(QStringLiteral("X"))); }).toString(),
            "MarketDataException(providerError: YAHOO: missing Yahoo cookie)");
  ScriptedReply cookie = ScriptedReply::text(200, "ok");
  cookie.headers = {{"Set-Cookie", "B=1; Path=/"}};
  server.script(QStringLiteral("/cookie/"), {cookie});
  // Only blanks: after trimming nothing is left, which counts as a missing crumb and not as an
  // empty one to send on.
  server.script(QStringLiteral("/v1/test/getcrumb"), {ScriptedReply::text(200, "  ")});
  EXPECT_EQ(expectMarketError([&] { waitTask(yahoo->getProfile(QStringLiteral("X"))); }).toString(),
            "MarketDataException(providerError: YAHOO: missing Yahoo crumb)");
  // The cookie step still succeeds here. The message names the crumb step and not the symbol X,
  // which tells this limit from one on the profile request itself.
  server.script(QStringLiteral("/v1/test/getcrumb"), {ScriptedReply::text(429, "slow down")});
  EXPECT_EQ(expectMarketError([&] { waitTask(yahoo->getProfile(QStringLiteral("X"))); }).toString(),
            "MarketDataException(rateLimited: YAHOO: crumb)");
}

// --- Sina --------------------------------------------------------------------

class SinaTest : public ProviderTest {
 protected:
  std::shared_ptr<SinaProvider> sina = std::make_shared<SinaProvider>(createMarketHttp(), endpoints(), std::nullopt);
  // Scripts the reply and asks at once. Calling it twice for one symbol is fine, because the
  // second script replaces the first.
  MarketQuote latest(const QString& symbol, const QString& file, std::optional<QString> ccy = std::nullopt) {
    server.script(QStringLiteral("/list=") + symbol, {gbkReply(fixture(file))});
    return waitTask(sina->getLatestQuote(context(ccy), ResolvedInstrument{symbol}));
  }
};

TEST_F(SinaTest, LatestLayouts) {
  MarketQuote q = latest(QStringLiteral("sh600000"), QStringLiteral("sina_sh600000.txt"));
  EXPECT_EQ(text(q.close), "10.5");
  EXPECT_EQ(text(q.open), "10.2");
  EXPECT_EQ(text(q.high), "10.6");
  EXPECT_EQ(text(q.low), "10");
  EXPECT_EQ(text(q.volume), "123456789");
  // The time in the line is read as local time and stored as UTC, hence localUtc.
  EXPECT_EQ(q.date, localUtc(2024, 1, 2, 15, 0, 0));
  EXPECT_EQ(q.currency, "CNY");
  EXPECT_EQ(q.provider, "SINA");
  const RecordedRequest r = server.requests().last();
  // Sina requests carry this header; quotes, search and history are each checked for it.
  EXPECT_EQ(r.header(u"Referer"), "https://finance.sina.com.cn");

  // The Hong Kong line has its fields in another order: it gives minutes but no seconds, and no
  // volume is taken from it.
  q = latest(QStringLiteral("hk00700"), QStringLiteral("sina_hk00700.txt"));
  EXPECT_EQ(text(q.close), "293.2");
  EXPECT_EQ(text(q.open), "290");
  EXPECT_EQ(text(q.high), "295.4");
  EXPECT_EQ(text(q.low), "287.6");
  EXPECT_EQ(text(q.volume), "-");
  EXPECT_EQ(q.date, localUtc(2024, 1, 2, 16, 8));
  EXPECT_EQ(q.currency, "HKD");

  // A fund line has only a date, so the time is local midnight.
  q = latest(QStringLiteral("of110011"), QStringLiteral("sina_of110011.txt"));
  EXPECT_EQ(text(q.close), "5.1234");
  EXPECT_EQ(q.date, localUtc(2024, 1, 2));
  // The short line lacks the date; the price is still used and the quote gets the current time.
  q = latest(QStringLiteral("of110011"), QStringLiteral("sina_of_short.txt"), QStringLiteral("CNY"));
  EXPECT_EQ(text(q.close), "5.1234");
  EXPECT_TRUE(nearNow(q.date));

  // The currency is CNY without any hint, so it comes from the pair, not from the caller.
  q = latest(QStringLiteral("fx_susdcny"), QStringLiteral("sina_fx_susdcny.txt"));
  EXPECT_EQ(text(q.close), "7.12");
  EXPECT_TRUE(nearNow(q.date));
  EXPECT_EQ(q.currency, "CNY");
}

TEST_F(SinaTest, UsSymbolsBecomeGbAndZeroMeansNoQuote) {
  // usAAPL is asked for as gb_aapl, lower-cased. The first reply holds a real quote and the second
  // a zero price.
  server.script(QStringLiteral("/list=gb_aapl"), {gbkReply(fixture(QStringLiteral("sina_gb_aapl.txt"))),
                                                   gbkReply(fixture(QStringLiteral("sina_gb_zero.txt")))});
  const MarketQuote q = waitTask(sina->getLatestQuote(context(), ResolvedInstrument{QStringLiteral("usAAPL")}));
  EXPECT_EQ(text(q.close), "185.64");
  EXPECT_EQ(text(q.open), "187.15");
  EXPECT_EQ(text(q.high), "188.44");
  EXPECT_EQ(text(q.low), "183.89");
  EXPECT_EQ(text(q.volume), "82488674");
  EXPECT_EQ(q.date, localUtc(2024, 1, 3, 9, 10, 52));
  EXPECT_EQ(q.currency, "USD");
  // A zero price is reported as an unknown symbol. The error names usAAPL, the symbol the caller
  // passed, and not the gb_aapl that was sent.
  EXPECT_EQ(expectMarketError([&] {
              waitTask(sina->getLatestQuote(context(), ResolvedInstrument{QStringLiteral("usAAPL")}));
            }).toString(),
            "MarketDataException(symbolNotFound: SINA: usAAPL)");
  // An empty line for a symbol ends the same way as a zero price.
  server.script(QStringLiteral("/list=sz999999"), {gbkReply(fixture(QStringLiteral("sina_empty.txt")))});
  EXPECT_EQ(expectMarketError([&] {
              waitTask(sina->getLatestQuote(context(), ResolvedInstrument{QStringLiteral("sz999999")}));
            }).type(),
            Type::symbolNotFound);
}

TEST_F(SinaTest, TransportFailuresAndProbe) {
  server.script(QStringLiteral("/list=sh1"), {ScriptedReply::text(502, "bad gateway")});
  // Only the type, the provider and the presence of a message are checked; the wording for a bad
  // status is left open.
  const auto e = expectMarketError([&] { waitTask(sina->getLatestQuote(context(), ResolvedInstrument{QStringLiteral("sh1")})); });
  EXPECT_EQ(e.type(), Type::providerError);
  EXPECT_EQ(e.provider(), "SINA");
  EXPECT_TRUE(e.message().has_value());

  // The server never answers here, so the call ends only through the client's limit of 300 ms.
  server.script(QStringLiteral("/list=sh2"), {ScriptedReply::hang()});
  SinaProvider slow(quickHttp(std::chrono::milliseconds(300)), endpoints());
  // Sina's timeout names no symbol, unlike Yahoo's, which ends in ": G".
  EXPECT_EQ(expectMarketError([&] { waitTask(slow.getLatestQuote(context(), ResolvedInstrument{QStringLiteral("sh2")})); })
                .toString(),
            "MarketDataException(timeout: SINA)");

  // The probe is an ordinary request for the USD/CNY line. The first reply has a quote, the second
  // is well formed but empty.
  server.script(QStringLiteral("/list=fx_susdcny"), {gbkReply(fixture(QStringLiteral("sina_fx_susdcny.txt"))),
                                                      gbkReply("var x=\"\";")});
  EXPECT_NO_THROW(waitTask(sina->probe()));
  // A probe that reaches the server and gets no quote still fails, so a host that merely answers
  // does not pass.
  EXPECT_EQ(expectMarketError([&] { waitTask(sina->probe()); }).toString(),
            "MarketDataException(providerError: SINA: probe returned no data)");
}

TEST_F(SinaTest, SearchParsesTheSuggestText) {
  // The suggest path ends in a name whose last part the test does not know, so a general handler
  // matches it by prefix instead of a scripted path.
  server.handleOthers([](const RecordedRequest& r) {
    if (r.path.startsWith(u"/suggest/")) return gbkReply(fixture(QStringLiteral("sina_suggest.txt")));
    return ScriptedReply::empty(404);
  });
  const std::vector<SearchResult> hits = waitTask(sina->search(QStringLiteral("茅台")));
  const RecordedRequest r = server.requests().last();
  // What looks like a query is part of the path here, as there is no question mark; hence the
  // comparison on the decoded path.
  EXPECT_TRUE(QUrl::fromPercentEncoding(r.path.toUtf8()).startsWith(u"/suggest/type=&key=茅台&name=suggestdata_"));
  EXPECT_EQ(r.header(u"Referer"), "https://finance.sina.com.cn");
  QStringList rows;
  for (const SearchResult& h : hits) {
    rows << h.key() + u' ' + h.providerSymbol + u' ' + h.market.value_or("-") + u' ' + h.exchangeName.value_or("-") +
                u' ' + h.name;
  }
  // The currency does not follow from the exchange alone: 600519 and 900901 are both on XSHG, yet
  // one is in CNY and the other in USD. In Hong Kong HKD is the default, the -WR name gives CNH
  // and the -U name USD. Entries with the of prefix have no MIC, even when the type is ETF.
  EXPECT_EQ(rows, (QStringList{
                      "600519|XSHG|EQUITY|CNY sh600519 sh600519 上交所 贵州茅台",
                      "900901|XSHG|EQUITY|USD sh900901 sh900901 上交所 云赛B股",
                      "200002|XSHE|EQUITY|HKD sz200002 sz200002 深交所 万科B",
                      "510300|XSHG|ETF|CNY sh510300 sh510300 上交所 沪深300ETF",
                      "00700|XHKG|EQUITY|HKD hk00700 hk 港交所 腾讯控股",
                      "09988|XHKG|EQUITY|HKD hk09988 hk 港交所 阿里巴巴-SW",
                      "83690|XHKG|EQUITY|CNH hk83690 hk 港交所 美团-WR",
                      "02800|XHKG|EQUITY|USD hk02800 hk 港交所 盈富基金-U",
                      "AAPL|XNAS|EQUITY|USD usAAPL us 美股 苹果公司",
                      "110011||FUND|CNY of110011 of 场外基金 易方达中小盘",
                      "159915||ETF|CNY of159915 of 场外基金 创业板ETF联接",
                      "USD/CNY||FX|CNY fx_susdcny fx 外汇 美元人民币",
                  }));
}

TEST(SinaParsing, DuplicatesPreferTheHitWithAMic) {
  // Three entries for one code: a fund without a MIC, then the same equity twice under different
  // names.
  const QString text = QStringLiteral(
      "var s=\"of600519,201,600519,of600519,基金,,x;sh600519,11,600519,sh600519,茅台,,x;"
      "sh600519,11,600519,sh600519,又一个,,x\";");
  std::vector<SearchResult> hits = SinaProvider::parseSearch(text);
  // Type differs (fund vs equity): both stay; the second equity is dropped.
  ASSERT_EQ(hits.size(), 2u);
  // No MIC on purpose: a and b differ in nothing else that identifies a listing.
  SearchResult a;
  a.symbol = "X";
  a.type = "equity";
  a.currency = "CNY";
  SearchResult b = a;
  b.exchangeMic = QStringLiteral("XSHG");
  b.name = "with mic";
  std::vector<SearchResult> list;
  support::addDeduplicated(list, a);
  // The hit with the MIC takes the place of the one without, so the list keeps one entry and the
  // name comes from b.
  support::addDeduplicated(list, b);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "with mic");
  SearchResult c = a;
  c.exchangeMic = QStringLiteral("XSHE");
  // A third hit with another MIC is added, since only a missing MIC is treated as a match for a
  // known one.
  support::addDeduplicated(list, c);
  EXPECT_EQ(list.size(), 2u);  // different MICs are different listings
}

TEST_F(SinaTest, UsHistoryWithinTheWindow) {
  // Matched by the end of the path, so the part before the service name does not matter to the
  // test.
  server.handleOthers([](const RecordedRequest& r) {
    if (r.path.endsWith(u"US_MinKService.getDailyK")) {
      return ScriptedReply::text(200, fixture(QStringLiteral("sina_us_history.json")));
    }
    return ScriptedReply::empty(404);
  });
  // The lower-case symbol checks that the prefix is removed and the rest upper-cased: usaapl is
  // sent as symbol=AAPL.
  const std::vector<MarketQuote> rows = waitTask(sina->getHistoricalQuotes(
      context(), ResolvedInstrument{QStringLiteral("usaapl")}, QDate(2024, 1, 1), QDate(2024, 1, 5)));
  ASSERT_EQ(rows.size(), 3u);  // 2023-12-28 before, 2024-01-08 after, bad rows skipped
  // History rows are calendar days at midnight UTC, unlike the latest quotes, which go through
  // local time.
  EXPECT_EQ(rows[0].date, QDateTime(QDate(2024, 1, 2), QTime(0, 0), Qt::UTC));
  EXPECT_EQ(rows[2].date, QDateTime(QDate(2024, 1, 5), QTime(0, 0), Qt::UTC));  // the Friday itself
  EXPECT_EQ(text(rows[1].close), "184.25");
  EXPECT_EQ(text(rows[1].volume), "58414460");
  EXPECT_EQ(rows[0].currency, "USD");
  const RecordedRequest r = server.requests().last();
  EXPECT_EQ(r.query, "symbol=AAPL&___qn=3");
  EXPECT_EQ(r.header(u"Referer"), "https://finance.sina.com.cn");

  // Only the us prefix has a history source at Sina; sh600000 is refused as not supported.
  EXPECT_EQ(expectMarketError([&] {
              waitTask(sina->getHistoricalQuotes(context(), ResolvedInstrument{QStringLiteral("sh600000")},
                                                 QDate(2024, 1, 1), QDate(2024, 1, 5)));
            }).toString(),
            "MarketDataException(notSupported: SINA: historical)");
  // The answer should be an array. An object holds no rows and counts as no data for the range.
  EXPECT_EQ(expectMarketError([&] {
              SinaProvider::parseUsHistory(support::Json::object(), QDate(2024, 1, 1), QDate(2024, 1, 5));
            }).toString(),
            "MarketDataException(noDataForRange: SINA)");
}

// --- Tencent -----------------------------------------------------------------

class TencentTest : public ProviderTest {
 protected:
  std::shared_ptr<TencentProvider> tencent =
      std::make_shared<TencentProvider>(createMarketHttp(), endpoints(), std::nullopt);
};

TEST_F(TencentTest, LatestLines) {
  // The first reply is the full line, the second a short one with six fields.
  server.script(QStringLiteral("/q=sh600000"), {gbkReply(fixture(QStringLiteral("tencent_sh600000.txt"))),
                                                 gbkReply(fixture(QStringLiteral("tencent_six.txt")))});
  MarketQuote q = waitTask(tencent->getLatestQuote(context(), ResolvedInstrument{QStringLiteral("sh600000")}));
  EXPECT_EQ(text(q.close), "10.5");
  EXPECT_EQ(text(q.open), "10.45");
  EXPECT_EQ(text(q.volume), "123456");
  EXPECT_EQ(text(q.high), "10.6");
  EXPECT_EQ(text(q.low), "10.3");
  EXPECT_EQ(q.date, QDateTime(QDate(2024, 1, 2), QTime(15, 0, 3), Qt::UTC));  // not shifted
  EXPECT_EQ(q.currency, "CNY");
  EXPECT_FALSE(server.requests().last().hasHeader(u"Referer"));

  // With the short line close and open are still read, while volume, high and low stay empty and
  // the time falls back to now. The caller's USD is used as the currency.
  q = waitTask(tencent->getLatestQuote(context(QStringLiteral("USD")), ResolvedInstrument{QStringLiteral("sh600000")}));
  EXPECT_EQ(text(q.close), "10.5");
  EXPECT_EQ(text(q.open), "10.45");
  EXPECT_EQ(text(q.volume), "-");
  EXPECT_EQ(text(q.high), "-");
  EXPECT_TRUE(nearNow(q.date));
  EXPECT_EQ(q.currency, "USD");

  // The fund line has a layout of its own with just a date, read as local midnight.
  server.script(QStringLiteral("/q=jj110011"), {gbkReply(fixture(QStringLiteral("tencent_jj110011.txt")))});
  q = waitTask(tencent->getLatestQuote(context(), ResolvedInstrument{QStringLiteral("jj110011")}));
  EXPECT_EQ(text(q.close), "5.1234");
  EXPECT_EQ(q.date, localUtc(2024, 1, 2));

  // The answer that says nothing matched becomes symbolNotFound with the symbol asked for.
  server.script(QStringLiteral("/q=hk00001"), {gbkReply(fixture(QStringLiteral("tencent_none.txt")))});
  EXPECT_EQ(expectMarketError([&] {
              waitTask(tencent->getLatestQuote(context(), ResolvedInstrument{QStringLiteral("hk00001")}));
            }).toString(),
            "MarketDataException(symbolNotFound: TENCENT: hk00001)");
  EXPECT_EQ(TencentProvider::parseTime(QStringLiteral("20241345000000")).isValid(), true);  // bad month: now
  // Thirteen digits, one short of year to seconds, so the text is not taken apart and the current
  // time is returned.
  EXPECT_TRUE(nearNow(TencentProvider::parseTime(QStringLiteral("2024010215000"))));
}

TEST_F(TencentTest, SearchParsesTheSmartBoxText) {
  // The script is keyed by the path alone; the query is checked separately below.
  server.script(QStringLiteral("/s3/"), {gbkReply(fixture(QStringLiteral("tencent_search.txt")))});
  const std::vector<SearchResult> hits = waitTask(tencent->search(QStringLiteral("茅台")));
  EXPECT_EQ(decodedQuery(server.requests().last(), QStringLiteral("q")), "茅台");
  EXPECT_EQ(decodedQuery(server.requests().last(), QStringLiteral("t")), "all");
  QStringList rows;
  for (const SearchResult& h : hits) rows << h.key() + u' ' + h.providerSymbol + u' ' + h.exchangeName.value_or("-");
  // A US hit without a known MIC stays in the list with an empty slot, as TSLA does. The ETF
  // sz159915 keeps its MIC because it comes as an exchange listing, while the jj fund has none.
  // 02800 is in USD although its exchange defaults to HKD.
  EXPECT_EQ(rows, (QStringList{
                      "600519|XSHG|EQUITY|CNY sh600519 上交所",
                      "AAPL|XNAS|EQUITY|USD usAAPL 美股",
                      "BRK.B|XNYS|EQUITY|USD usBRK.B 美股",
                      "TSLA||EQUITY|USD usTSLA 美股",
                      // A leading dot is no suffix.
                      ".OQ||EQUITY|USD us.OQ 美股",
                      "00700|XHKG|EQUITY|HKD hk00700 港交所",
                      "02800|XHKG|ETF|USD hk02800 港交所",
                      "159915|XSHE|ETF|CNY sz159915 深交所",
                      "110011||FUND|CNY jj110011 场外基金",
                  }));
}

TEST_F(TencentTest, HistoryFromQfqdayAndTheParameter) {
  // The replies serve three calls in turn: real history, valid JSON of the wrong type, and an
  // empty body.
  server.script(QStringLiteral("/appstock/app/fqkline/get"),
                {ScriptedReply::text(200, fixture(QStringLiteral("tencent_history.json"))),
                 ScriptedReply::text(200, "[1]"), ScriptedReply::empty(200)});
  const std::vector<MarketQuote> rows = waitTask(tencent->getHistoricalQuotes(
      context(), ResolvedInstrument{QStringLiteral("sh600000")}, QDate(2024, 1, 1), QDate(2024, 1, 31)));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].date, QDateTime(QDate(2024, 1, 2), QTime(0, 0), Qt::UTC));
  EXPECT_EQ(text(rows[0].close), "10.5");
  EXPECT_EQ(text(rows[0].open), "10.4");
  EXPECT_EQ(text(rows[0].high), "10.6");
  EXPECT_EQ(text(rows[0].low), "10.3");
  EXPECT_EQ(text(rows[0].volume), "123456");
  EXPECT_EQ(text(rows[2].close), "10.8");  // numbers read through their text
  EXPECT_EQ(rows[2].currency, "CNY");
  // All settings travel in one comma-separated parameter: symbol, day, from, to, 640 and an empty
  // last field. Its commas must be encoded as %2C, and the trailing one stays.
  EXPECT_EQ(server.requests().last().query, "param=sh600000%2Cday%2C2024-01-01%2C2024-01-31%2C640%2C");

  // The array parses but is not the object expected, which is a fault of the provider and not a
  // lack of data.
  EXPECT_EQ(expectMarketError([&] {
              waitTask(tencent->getHistoricalQuotes(context(), ResolvedInstrument{QStringLiteral("sh600000")},
                                                    QDate(2024, 1, 1), QDate(2024, 1, 31)));
            }).toString(),
            "MarketDataException(providerError: TENCENT: unexpected history payload)");
  // An empty body, in contrast, means no data for the range.
  EXPECT_EQ(expectMarketError([&] {
              waitTask(tencent->getHistoricalQuotes(context(), ResolvedInstrument{QStringLiteral("sh600000")},
                                                    QDate(2024, 1, 1), QDate(2024, 1, 31)));
            }).toString(),
            "MarketDataException(noDataForRange: TENCENT)");
}

// History answers read as JSON: one that is not, or whose number is too large
// to read, is a format error of the provider's own, not the parser's text.
TEST_F(ProviderTest, HistoryAnswersThatAreNotJsonAreShortFormatErrors) {
  // Both providers talk to the same server and receive the same bodies, so one loop covers them.
  SinaProvider sina(createMarketHttp(), endpoints(), std::nullopt);
  TencentProvider tencent(createMarketHttp(), endpoints(), std::nullopt);
  QByteArray body;
  // Reads body when the request arrives, so each turn of the loop changes what is served.
  server.handleOthers([&](const RecordedRequest&) { return ScriptedReply::text(200, body); });
  // A 1 followed by 5000 zeros is correct JSON grammar but far beyond a double, whose limit is
  // about 1.8e308. Reading it fails in another way than a syntax error does, and it must end in
  // the same message.
  const QByteArray huge = "{\"data\":1" + QByteArray(5000, '0') + "}";
  for (const QByteArray& b : {QByteArray("not json"), QByteArray("{\"data\":[1,"), huge}) {
    body = b;
    // Turns each outcome into text, so a wrong exception shows up by its message in the comparison
    // instead of ending the test.
    const auto formatError = [&](auto&& run) -> std::string {
      try {
        run();
      } catch (const support::PayloadFormatError& e) {
        return e.what();
      } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
      }
      return "no failure";
    };
    // The full text is compared: nothing of the answer itself, such as the 5000 digits, may appear
    // in it.
    EXPECT_EQ(formatError([&] {
                waitTask(sina.getHistoricalQuotes(context(), ResolvedInstrument{QStringLiteral("usaapl")},
                                                  QDate(2024, 1, 1), QDate(2024, 1, 5)));
              }),
              "Sina history answer is not JSON")
        << b.left(20).toStdString();
    EXPECT_EQ(formatError([&] {
                waitTask(tencent.getHistoricalQuotes(context(), ResolvedInstrument{QStringLiteral("sh600000")},
                                                     QDate(2024, 1, 1), QDate(2024, 1, 31)));
              }),
              "Tencent history answer is not JSON")
        << b.left(20).toStdString();
  }
}

TEST_F(TencentTest, Probe) {
  // The probe asks for sh600000. The short line has a price and is enough to pass; the second
  // reply is the no-match answer.
  server.script(QStringLiteral("/q=sh600000"), {gbkReply(fixture(QStringLiteral("tencent_six.txt"))),
                                                 gbkReply("v_pv_none_match=\"1\";")});
  EXPECT_NO_THROW(waitTask(tencent->probe()));
  EXPECT_EQ(expectMarketError([&] { waitTask(tencent->probe()); }).toString(),
            "MarketDataException(providerError: TENCENT: probe returned no data)");
}

// --- Currency feed -------------------------------------------------------------

class CurrencyFeedTest : public ProviderTest {
 protected:
  // Uses the default client; the tests that meet a slow mirror build their own with a short limit.
  std::shared_ptr<CurrencyApiProvider> feed = std::make_shared<CurrencyApiProvider>(createMarketHttp(), endpoints());
};

TEST_F(CurrencyFeedTest, MirrorsAreTriedInOrder) {
  // Each mirror fails or succeeds in its own way for usd/cny: the first answers without the rate,
  // the second takes 1500 ms, the third has it.
  server.script(QStringLiteral("/m1/pkg@latest/v1/currencies/usd.min.json"), {ScriptedReply::json(200, R"({"usd":{"eur":1}})")});
  server.script(QStringLiteral("/m2/pkg@latest/v1/currencies/usd.min.json"), {ScriptedReply::json(200, "{}", 1500)});
  server.script(QStringLiteral("/m3/pkg@latest/v1/currencies/usd.min.json"),
                {ScriptedReply::json(200, fixture(QStringLiteral("currency_usd.json")))});
  // With a limit of 300 ms the second mirror counts as failed and the third is asked.
  CurrencyApiProvider quick(quickHttp(std::chrono::milliseconds(300)), endpoints());
  // Mixed case on purpose: the path and the rate lookup use lower case, the quote's currency upper
  // case.
  const MarketQuote q = waitTask(quick.getLatestQuote(context(), ResolvedInstrument{QStringLiteral("USD/cny")}));
  EXPECT_EQ(text(q.close), "7.1234");
  EXPECT_EQ(q.currency, "CNY");
  EXPECT_EQ(q.provider, "CURRENCY_API");
  EXPECT_TRUE(nearNow(q.date));

  // Text rates are read; a boolean is missing everywhere, so the last mirror's reason wins.
  EXPECT_EQ(text(waitTask(feed->getLatestQuote(context(), ResolvedInstrument{QStringLiteral("usd/eur")})).close), "1");
  // The first mirror now serves the full fixture, so usd/eur changes from 1 to 0.91 without
  // another mirror being needed.
  server.script(QStringLiteral("/m1/pkg@latest/v1/currencies/usd.min.json"),
                {ScriptedReply::json(200, fixture(QStringLiteral("currency_usd.json")))});
  EXPECT_EQ(text(waitTask(feed->getLatestQuote(context(), ResolvedInstrument{QStringLiteral("usd/eur")})).close), "0.91");
  // No mirror gives usd/jpy: the first and third lack a usable rate and the second times out. The
  // third is asked last, so the error speaks of a missing rate and not of a timeout.
  EXPECT_EQ(expectMarketError([&] {
              waitTask(quick.getLatestQuote(context(), ResolvedInstrument{QStringLiteral("usd/jpy")}));
            }).toString(),
            "MarketDataException(providerError: CURRENCY_API: missing usd/jpy)");
}

TEST_F(CurrencyFeedTest, PairsAndMonthlyDays) {
  // A pair needs exactly one slash; none and two are both refused.
  for (const char* bad : {"USDCNY", "USD/CNY/EUR"}) {
    EXPECT_EQ(expectMarketError([&] {
                waitTask(feed->getLatestQuote(context(), ResolvedInstrument{QString::fromLatin1(bad)}));
              }).toString(),
              QStringLiteral("MarketDataException(symbolNotFound: CURRENCY_API: ") + QString::fromLatin1(bad) + u')');
  }
  // The pair is checked before anything is sent, so a malformed one costs no request.
  EXPECT_TRUE(server.requests().isEmpty());

  using Days = std::vector<QDate>;
  // Takes the first of each month, then the end day. The list begins with the first of the
  // starting month, 1 January, although the range starts on the 15th.
  EXPECT_EQ(CurrencyApiProvider::monthlyDates(QDate(2024, 1, 15), QDate(2024, 4, 10)),
            (Days{QDate(2024, 1, 1), QDate(2024, 2, 1), QDate(2024, 3, 1), QDate(2024, 4, 1), QDate(2024, 4, 10)}));
  // The end day is not repeated when it is itself the first of a month.
  EXPECT_EQ(CurrencyApiProvider::monthlyDates(QDate(2024, 3, 1), QDate(2024, 3, 1)), (Days{QDate(2024, 3, 1)}));
  // From January 2015 to June 2024 there are 114 months. The list stops after 60 of them, in
  // December 2019, and then jumps to the end day, which makes 61.
  const Days long_ = CurrencyApiProvider::monthlyDates(QDate(2015, 1, 1), QDate(2024, 6, 30));
  // ASSERT and not EXPECT, since the lines below index up to 60.
  ASSERT_EQ(long_.size(), 61u);
  EXPECT_EQ(long_[59], QDate(2019, 12, 1));
  EXPECT_EQ(long_[60], QDate(2024, 6, 30));
}

TEST_F(CurrencyFeedTest, HistorySkipsMissingDays) {
  // 1 February is missing on all three mirrors; a day is skipped only once each has been asked.
  server.handleOthers([](const RecordedRequest& r) {
    if (r.path.startsWith(u"/m1/pkg@2024-02-01") || r.path.startsWith(u"/m2/pkg@2024-02-01") ||
        r.path.startsWith(u"/m3/pkg@2024-02-01")) {
      return ScriptedReply::json(404, "{}");
    }
    // Comes after the February check, which would otherwise never apply to the first mirror.
    if (r.path.startsWith(u"/m1/pkg@")) return ScriptedReply::json(200, R"({"eur":{"usd":"1.1"}})");
    return ScriptedReply::empty(404);
  });
  const std::vector<MarketQuote> rows = waitTask(
      feed->getHistoricalQuotes(context(), ResolvedInstrument{QStringLiteral("eur/usd")}, QDate(2024, 1, 15), QDate(2024, 3, 10)));
  // Four days are asked for: 1 January, 1 February, 1 March and 10 March. One is missing, so three
  // rows remain, in date order.
  ASSERT_EQ(rows.size(), 3u);
  // Each day's rate is stamped 16:00 UTC, and the day is the one asked for, since the answer's
  // body holds no date.
  EXPECT_EQ(rows[0].date, QDateTime(QDate(2024, 1, 1), QTime(16, 0), Qt::UTC));
  EXPECT_EQ(rows[1].date, QDateTime(QDate(2024, 3, 1), QTime(16, 0), Qt::UTC));
  EXPECT_EQ(rows[2].date, QDateTime(QDate(2024, 3, 10), QTime(16, 0), Qt::UTC));
  EXPECT_EQ(rows[2].currency, "USD");

  // The new handler replaces the old one. Each day is answered with 404, so the mirrors are
  // reachable and the result is an empty range, not a provider failure.
  server.handleOthers([](const RecordedRequest&) { return ScriptedReply::json(404, "{}"); });
  EXPECT_EQ(expectMarketError([&] {
              waitTask(feed->getHistoricalQuotes(context(), ResolvedInstrument{QStringLiteral("eur/usd")},
                                                 QDate(2024, 1, 15), QDate(2024, 1, 20)));
            }).toString(),
            "MarketDataException(noDataForRange: CURRENCY_API)");
}

// Offline, the history stops at the first day no mirror answers: the other
// days would only ask the same dead hosts again.
TEST_F(CurrencyFeedTest, HistoryStopsWhenNoMirrorAnswers) {
  // The connection is closed before a status line, so there is no HTTP answer at all. That is what
  // sets this case apart from the 404s above.
  server.handleOthers([](const RecordedRequest&) { return ScriptedReply::closeWithoutStatus(); });
  const MarketDataException error = expectMarketError([&] {
    // January 2019 to March 2024 is 63 months, so the list of days is at its full 61 and stopping
    // early makes a clear difference.
    waitTask(feed->getHistoricalQuotes(context(), ResolvedInstrument{QStringLiteral("eur/usd")}, QDate(2019, 1, 15),
                                       QDate(2024, 3, 10)));
  });
  // Not noDataForRange: the caller can tell that nobody answered from a range without rates.
  EXPECT_EQ(error.type(), Type::providerError);
  EXPECT_EQ(error.provider(), "CURRENCY_API");
  // One day at three mirrors (the transport may send a request twice on a
  // dropped connection), not 61 days.
  EXPECT_LE(server.requests().size(), 6);

  // A day one mirror answers without the rate is only a missing day.
  server.handleOthers([](const RecordedRequest& r) {
    // Matches both days in March, the 1st and the 10th. This check must stand before the general
    // one for the third mirror.
    if (r.path.startsWith(u"/m3/pkg@2024-03")) return ScriptedReply::json(200, R"({"eur":{"usd":"1.1"}})");
    if (r.path.startsWith(u"/m3/")) return ScriptedReply::json(200, "{}");
    // The first two mirrors stay dead throughout. One answer from the third, even an empty object,
    // is enough for the history to go on to the next day.
    return ScriptedReply::closeWithoutStatus();
  });
  const std::vector<MarketQuote> rows = waitTask(
      feed->getHistoricalQuotes(context(), ResolvedInstrument{QStringLiteral("eur/usd")}, QDate(2024, 1, 15), QDate(2024, 3, 10)));
  // January and February are skipped as missing days, and the two in March remain.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].date, QDateTime(QDate(2024, 3, 1), QTime(16, 0), Qt::UTC));
}

}  // namespace
}  // namespace cindral::market_data
