// Every parser fed truncated, shuffled, bit-flipped and random input (fixed
// seed, bounded rounds): nothing crashes, and each failure is the one the
// provider gives for a bad answer.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/market_data/currency_api_provider.h"
#include "core/market_data/provider_support.h"
#include "core/market_data/sina_provider.h"
#include "core/market_data/tencent_provider.h"
#include "core/market_data/yahoo_provider.h"
#include "core/market_data/market_data_test_support.h"

namespace cindral::market_data {
namespace {

using namespace testing;
using support::Json;
using Rng = std::mt19937;

// The JSON test splits these evenly: 75 rounds change values in the parsed tree and 75 damage the
// bytes.
constexpr int kRounds = 150;

// The length may be 0, so empty input is covered too. Bytes are drawn as int because the standard
// distributions are not defined for character types.
QByteArray randomBytes(Rng& rng, int maxLength) {
  std::uniform_int_distribution<int> length(0, maxLength);
  std::uniform_int_distribution<int> byte(0, 255);
  QByteArray out(length(rng), '\0');
  for (char& c : out) c = static_cast<char>(byte(rng));
  return out;
}

// One damaged copy of a fixture: cut, chunks shuffled, bytes flipped,
// delimiters thrown in, or plain noise.
QByteArray mutate(const QByteArray& input, Rng& rng) {
  // Works on a copy, so the fixture bytes that callers hold stay whole for the next round.
  QByteArray s = input;
  // Exactly one kind of damage is done in a call; 4 has no case of its own and lands in the
  // default branch.
  std::uniform_int_distribution<int> kind(0, 4);
  switch (kind(rng)) {
    case 0: {
      // Both ends are included: a 100-byte input is cut to anything from 0 to 100 bytes, so an
      // empty and an untouched text both occur.
      std::uniform_int_distribution<qsizetype> at(0, s.size());
      s.truncate(at(rng));
      break;
    }
    case 1: {
      std::vector<QByteArray> chunks;
      // Pieces of 1 to 12 bytes are short enough to split numbers, quotes and two-byte GBK
      // characters. The last piece may be shorter than n, as mid() stops at the end, and i then
      // passes the size and ends the loop.
      std::uniform_int_distribution<int> len(1, 12);
      for (qsizetype i = 0; i < s.size();) {
        const int n = len(rng);
        chunks.push_back(s.mid(i, n));
        i += n;
      }
      std::shuffle(chunks.begin(), chunks.end(), rng);
      s.clear();
      for (const QByteArray& c : chunks) s += c;
      break;
    }
    case 2: {
      std::uniform_int_distribution<int> byte(0, 255);
      // The emptiness test protects the distribution below: for an empty text its range would be 0
      // to -1, which is not allowed.
      for (int i = 0; i < 8 && !s.isEmpty(); ++i) {
        std::uniform_int_distribution<qsizetype> at(0, s.size() - 1);
        s[at(rng)] = static_cast<char>(byte(rng));
      }
      break;
    }
    case 3: {
      // A char array and not a string literal, so it has no closing NUL. It holds nine entries and
      // sizeof minus 1 is 8, the last index. The final one is a GBK lead byte, which can swallow
      // the byte after it.
      static const char delimiters[] = {'"', ',', '~', '^', ';', '/', '.', '-', '\xc6'};
      std::uniform_int_distribution<int> pick(0, sizeof(delimiters) - 1);
      for (int i = 0; i < 6; ++i) {
        // Made anew on each pass because the text grows by one. The upper bound is size(), not
        // size() - 1, as inserting at the end is valid.
        std::uniform_int_distribution<qsizetype> at(0, s.size());
        s.insert(at(rng), delimiters[pick(rng)]);
      }
      break;
    }
    default:
      s = randomBytes(rng, 300);
  }
  return s;
}

// Supplies values that tend to break type or range assumptions: a date-shaped text with month 13,
// a number text too large for a double, a negative number, zero. Despite the name, two of the
// eight outcomes are a small array and an object.
Json randomScalar(Rng& rng) {
  std::uniform_int_distribution<int> kind(0, 7);
  switch (kind(rng)) {
    case 0: return nullptr;
    case 1: return true;
    case 2: return -3.5;
    case 3: return 0;
    case 4: return "not a number";
    case 5: return "2024-13-45";
    case 6: return Json::array({1, "x", nullptr});
    default: return Json::object({{"d", "1e9999"}});
  }
}

// Replaces random values anywhere in the tree with values of other types.
void mutateJson(Json& j, Rng& rng, int depth = 0) {
  // Drawn afresh for each child, so about one value in ten is replaced.
  std::uniform_int_distribution<int> chance(0, 9);
  if (j.is_object() || j.is_array()) {
    // Children are overwritten in place and nothing is added or removed during the loop, so the
    // iterators stay valid. The root itself is never replaced.
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (chance(rng) == 0) {
        *it = randomScalar(rng);
      } else if (depth < 8) {
        // A replaced value is not entered again, and the depth limit bounds the recursion on
        // deeply nested input.
        mutateJson(*it, rng, depth + 1);
      }
    }
    // Erasing waits until the loop is over, since it would invalidate the iterator. Losing the
    // first element also makes arrays that are read side by side, such as Yahoo's timestamps and
    // closes, differ in length.
    if (j.is_array() && !j.empty() && chance(rng) == 0) j.erase(j.begin());
  }
}

// The least a returned quote must satisfy: a zero or negative close counts as no quote.
bool sane(const MarketQuote& q) { return q.close.isPositive() && q.date.isValid() && !q.currency.isEmpty(); }

// A MarketDataException, or a body of the wrong shape; anything else fails.
template <class F>
void expectOnlyProviderErrors(F&& run, const char* what) {
  try {
    run();
  } catch (const MarketDataException&) {
  } catch (const support::PayloadFormatError&) {
  } catch (const std::exception& e) {
    // A type error thrown by the JSON library ends up here: a parser has to check types itself or
    // turn the failure into one of the two accepted exceptions.
    ADD_FAILURE() << what << ": unexpected " << e.what();
  }
}

TEST(ParserFuzz, GbkTextParsers) {
  // The seed makes a failure repeatable with the same standard library. All damage draws from this
  // one generator, so adding or moving a call changes each input after it.
  Rng rng(20240102);
  // The symbol is handed over undamaged beside the damaged text. The rows differ in prefix, and
  // with it in the line layout that is expected.
  const std::vector<std::pair<QString, QString>> sinaLines{
      {"sina_sh600000.txt", "sh600000"}, {"sina_hk00700.txt", "hk00700"},     {"sina_gb_aapl.txt", "gb_aapl"},
      {"sina_of110011.txt", "of110011"}, {"sina_fx_susdcny.txt", "fx_susdcny"}};
  const std::vector<std::pair<QString, QString>> tencentLines{{"tencent_sh600000.txt", "sh600000"},
                                                              {"tencent_jj110011.txt", "jj110011"}};
  const QByteArray sinaSuggest = fixture(QStringLiteral("sina_suggest.txt"));
  const QByteArray tencentHint = fixture(QStringLiteral("tencent_search.txt"));
  for (int round = 0; round < kRounds; ++round) {
    for (const auto& [file, symbol] : sinaLines) {
      // Damage is done to the raw bytes before decoding, so half characters pass through the
      // decoder as well.
      const QString text = support::decodeGbk(mutate(fixture(file), rng));
      // These parsers report an unusable line as an empty optional. An exception is a failure
      // here, even a MarketDataException.
      EXPECT_NO_THROW({
        const std::optional<MarketQuote> q = SinaProvider::parseLatestQuote(QStringLiteral("CNY"), symbol, text);
        if (q) EXPECT_TRUE(sane(*q));
      });
    }
    for (const auto& [file, symbol] : tencentLines) {
      const QString text = support::decodeGbk(mutate(fixture(file), rng));
      EXPECT_NO_THROW({
        const std::optional<MarketQuote> q = TencentProvider::parseLatestQuote(QStringLiteral("CNY"), symbol, text);
        if (q) EXPECT_TRUE(sane(*q));
      });
    }
    // Search may drop damaged entries, but each hit it keeps must still have a symbol.
    EXPECT_NO_THROW({
      for (const SearchResult& h : SinaProvider::parseSearch(support::decodeGbk(mutate(sinaSuggest, rng)))) {
        EXPECT_FALSE(h.symbol.isEmpty());
        EXPECT_EQ(h.providerId, "SINA");
      }
      for (const SearchResult& h : TencentProvider::parseSearch(support::decodeGbk(mutate(tencentHint, rng)))) {
        EXPECT_FALSE(h.symbol.isEmpty());
        EXPECT_EQ(h.providerId, "TENCENT");
      }
    });
    // Decoding itself never fails, and every byte comes out as something.
    const QByteArray noise = randomBytes(rng, 200);
    // A GBK character of one or two bytes becomes one UTF-16 unit, so the text can never be longer
    // than the input; empty noise gives 0 on both sides.
    EXPECT_NO_THROW(EXPECT_LE(support::decodeGbk(noise).size(), noise.size()));
  }
}

TEST(ParserFuzz, JsonParsers) {
  Rng rng(7);
  const QByteArray chart = fixture(QStringLiteral("yahoo_chart.json"));
  const QByteArray search = fixture(QStringLiteral("yahoo_search.json"));
  const QByteArray profile = fixture(QStringLiteral("yahoo_profile.json"));
  const QByteArray sinaHistory = fixture(QStringLiteral("sina_us_history.json"));
  const QByteArray tencentHistory = fixture(QStringLiteral("tencent_history.json"));
  const QByteArray feed = fixture(QStringLiteral("currency_usd.json"));

  // Damaged JSON: a parse error is what the history requests let escape;
  // whatever parses must then be handled.
  const auto parse = [&](const QByteArray& bytes, bool structural) -> std::optional<Json> {
    Json j;
    if (structural) {
      // The intact fixture is parsed outside the try block, so a fixture that is not valid JSON
      // fails the test instead of being skipped.
      j = Json::parse(bytes.toStdString());
      mutateJson(j, rng);
      return j;
    }
    try {
      return Json::parse(mutate(bytes, rng).toStdString());
    } catch (const Json::parse_error&) {
      return std::nullopt;
    }
  };
  for (int round = 0; round < kRounds; ++round) {
    const bool structural = round % 2 == 0;
    // The condition asks whether parsing gave a document, not what it holds: a JSON null or false
    // still goes on to the parser.
    if (auto j = parse(chart, structural)) {
      // interpretChart takes the value under "chart"; without that key the whole document stands
      // in. contains() is asked first because operator[] on a mutable object would insert the key.
      // The reference points into j, which outlives its use.
      const Json& c = j->is_object() && j->contains("chart") ? (*j)["chart"] : *j;
      // Latest and history read the same answer along different paths, so each document goes
      // through both.
      for (bool latest : {false, true}) {
        YahooProvider::ChartRequest req;
        req.latestOnly = latest;
        expectOnlyProviderErrors(
            [&] {
              for (const MarketQuote& q : YahooProvider::interpretChart(c, QStringLiteral("AAPL"), req)) {
                EXPECT_TRUE(q.date.isValid());
              }
            },
            "chart");
      }
    }
    if (auto j = parse(search, structural)) {
      // The hits are dropped: only the kind of exception matters here.
      expectOnlyProviderErrors([&] { YahooProvider::parseSearch(*j); }, "yahoo search");
    }
    if (auto j = parse(profile, structural)) {
      expectOnlyProviderErrors([&] { YahooProvider::parseProfile(*j, QStringLiteral("AAPL")); }, "profile");
    }
    if (auto j = parse(sinaHistory, structural)) {
      // A window of two years keeps the fixture's rows around New Year 2024 inside it, so they are
      // read and not merely filtered out.
      expectOnlyProviderErrors([&] { SinaProvider::parseUsHistory(*j, QDate(2023, 1, 1), QDate(2025, 1, 1)); },
                               "sina history");
    }
    if (auto j = parse(tencentHistory, structural)) {
      expectOnlyProviderErrors(
          [&] { TencentProvider::parseHistory(*j, QStringLiteral("sh600000"), QStringLiteral("CNY")); },
          "tencent history");
    }
    if (auto j = parse(feed, structural)) {
      expectOnlyProviderErrors([&] { CurrencyApiProvider::rateIn(*j, QStringLiteral("usd"), QStringLiteral("cny")); },
                               "feed");
    }
  }
}

// Damaged answers through the real request paths: each call ends in a
// MarketDataException, a body of the wrong shape, or (for the two history
// requests that let them through) a JSON parse error.
TEST(ParserFuzz, DamagedAnswersOverHttp) {
  cindral::testing::useNoProxy();
  Rng rng(99);
  TestHttpServer server;
  const MarketDataEndpoints endpoints = loopbackEndpoints(server);
  YahooProvider yahoo(createMarketHttp(), endpoints);
  SinaProvider sina(createMarketHttp(), endpoints);
  TencentProvider tencent(createMarketHttp(), endpoints);
  CurrencyApiProvider feed(createMarketHttp(), endpoints);
  // The handler holds these two by reference and reads them when a request arrives, so they must
  // be set before each call.
  QByteArray body;
  QByteArray contentType;
  server.handleOthers([&](const cindral::testing::RecordedRequest&) {
    ScriptedReply r = ScriptedReply::text(200, body);
    r.contentType = contentType;
    return r;
  });
  // Wider than expectOnlyProviderErrors by one type, the JSON parse error.
  const auto allowed = [](const char* what, auto&& run) {
    try {
      run();
    } catch (const MarketDataException&) {
    } catch (const support::PayloadFormatError&) {
    } catch (const Json::parse_error&) {
    } catch (const std::exception& e) {
      ADD_FAILURE() << what << ": unexpected " << e.what();
    }
  };
  const QuoteContext ctx;
  // Seven calls a round, 42 in all. The content type alternates, so the outcome must stay within
  // the allowed failures under either label.
  for (int round = 0; round < 6; ++round) {
    contentType = round % 2 ? "application/json" : "text/plain";
    body = mutate(fixture(QStringLiteral("yahoo_chart.json")), rng);
    allowed("yahoo latest", [&] { waitTask(yahoo.getLatestQuote(ctx, ResolvedInstrument{QStringLiteral("AAPL")})); });
    body = mutate(fixture(QStringLiteral("yahoo_search.json")), rng);
    allowed("yahoo search", [&] { waitTask(yahoo.search(QStringLiteral("x"))); });
    body = mutate(fixture(QStringLiteral("sina_sh600000.txt")), rng);
    allowed("sina latest", [&] { waitTask(sina.getLatestQuote(ctx, ResolvedInstrument{QStringLiteral("sh600000")})); });
    body = mutate(fixture(QStringLiteral("sina_us_history.json")), rng);
    allowed("sina history", [&] {
      // The us prefix matters: Sina refuses history for other symbols as notSupported, and the
      // damaged body would never be read.
      waitTask(sina.getHistoricalQuotes(ctx, ResolvedInstrument{QStringLiteral("usAAPL")}, QDate(2024, 1, 1),
                                        QDate(2024, 1, 31)));
    });
    body = mutate(fixture(QStringLiteral("tencent_search.txt")), rng);
    allowed("tencent search", [&] { waitTask(tencent.search(QStringLiteral("x"))); });
    body = mutate(fixture(QStringLiteral("tencent_history.json")), rng);
    allowed("tencent history", [&] {
      waitTask(tencent.getHistoricalQuotes(ctx, ResolvedInstrument{QStringLiteral("sh600000")}, QDate(2024, 1, 1),
                                           QDate(2024, 1, 31)));
    });
    body = mutate(fixture(QStringLiteral("currency_usd.json")), rng);
    // Each mirror gets the same damaged body, so moving on to the next one does not rescue the
    // call.
    allowed("feed", [&] { waitTask(feed.getLatestQuote(ctx, ResolvedInstrument{QStringLiteral("usd/cny")})); });
  }
}

}  // namespace
}  // namespace cindral::market_data
