// The value types, the capability table and the symbol resolver.

#include <gtest/gtest.h>

#include <QTimeZone>

#include "core/market_data/models.h"
#include "core/market_data/symbol_resolver.h"

namespace cindral::market_data {
namespace {

using K = InstrumentKind;

// Sets only the four parts that the expected keys are made of. The other fields, such as name and
// providerSymbol, keep their defaults.
SearchResult hit(QString symbol, std::optional<QString> mic, QString type, std::optional<QString> currency) {
  SearchResult r;
  r.symbol = std::move(symbol);
  r.exchangeMic = std::move(mic);
  r.type = std::move(type);
  r.currency = std::move(currency);
  return r;
}

TEST(MarketDataModels, SearchResultKeyKeepsEmptyParts) {
  // One row covers all the clean-up key() does: the symbol is trimmed and each part is
  // upper-cased, so " 700 " with "xhkg" becomes "700|XHKG".
  EXPECT_EQ(hit(" 700 ", QStringLiteral("xhkg"), QStringLiteral("equity"), QStringLiteral("hkd")).key(),
            "700|XHKG|EQUITY|HKD");
  // A missing MIC still leaves its separator, so a part keeps its position: the second slot is
  // empty and CRYPTO stays third.
  EXPECT_EQ(hit("BTC", std::nullopt, "crypto", QStringLiteral("USD")).key(), "BTC||CRYPTO|USD");
  EXPECT_EQ(hit("000001", std::nullopt, "fund", QStringLiteral("CNY")).key(), "000001||FUND|CNY");
  EXPECT_EQ(hit("AAPL", QStringLiteral("XNAS"), "equity", std::nullopt).key(), "AAPL|XNAS|EQUITY|");
}

TEST(MarketDataModels, ExceptionTextForm) {
  // The text is the type, then provider and message if present, joined by ": ". With no provider
  // the message follows the type directly, as in "resolutionFailed: BTC" below.
  EXPECT_EQ(MarketDataException(MarketDataErrorType::noProvidersAvailable).toString(),
            "MarketDataException(noProvidersAvailable)");
  EXPECT_EQ(MarketDataException(MarketDataErrorType::providerError, QStringLiteral("SINA"),
                                QStringLiteral("probe returned no data"))
                .toString(),
            "MarketDataException(providerError: SINA: probe returned no data)");
  EXPECT_EQ(MarketDataException(MarketDataErrorType::timeout, QStringLiteral("TENCENT")).toString(),
            "MarketDataException(timeout: TENCENT)");
  EXPECT_EQ(MarketDataException(MarketDataErrorType::resolutionFailed, std::nullopt, QStringLiteral("BTC")).toString(),
            "MarketDataException(resolutionFailed: BTC)");
  // what() returns a C string, so EXPECT_STREQ compares the characters; EXPECT_EQ would compare
  // pointers. The call stays inside the assertion because the temporary exception lives only to
  // the end of that expression.
  EXPECT_STREQ(MarketDataException(MarketDataErrorType::validationFailed).what(),
               "MarketDataException(validationFailed)");
}

TEST(MarketDataModels, InstrumentBasics) {
  InstrumentId fund{K::equity, "110011", std::nullopt, std::nullopt, QStringLiteral("fund")};
  EXPECT_TRUE(fund.isFund());
  // The type is matched with its case: "Fund" is not "fund".
  fund.instrumentType = QStringLiteral("Fund");
  EXPECT_FALSE(fund.isFund());
  EXPECT_EQ((InstrumentId{K::equity, "700", QStringLiteral("XHKG"), std::nullopt, std::nullopt}).toString(),
            "InstrumentId(InstrumentKind.equity, 700, mic: XHKG)");
  // A missing MIC prints as null, and the quote currency is left out of the text even when it is
  // set.
  EXPECT_EQ((InstrumentId{K::fx, "USD", std::nullopt, QStringLiteral("CNY"), std::nullopt}).toString(),
            "InstrumentId(InstrumentKind.fx, USD, mic: null)");

  MarketQuote q;
  // Half an hour before midnight: day() must cut the time off, not round to the next day.
  q.date = QDateTime(QDate(2024, 3, 5), QTime(23, 30), Qt::UTC);
  EXPECT_EQ(q.day(), QDateTime(QDate(2024, 3, 5), QTime(0, 0), Qt::UTC));
  // The calendar date in the quote's own zone, not in UTC.
  q.date = QDateTime(QDate(2024, 3, 5), QTime(1, 0), QTimeZone(8 * 3600));
  // 01:00 at eight hours east is 17:00 on 4 March in UTC, so a day() that converted first would
  // return the 4th. The result is midnight UTC carrying the local date.
  EXPECT_EQ(q.day(), QDateTime(QDate(2024, 3, 5), QTime(0, 0), Qt::UTC));
}

TEST(MarketDataModels, CapabilityTable) {
  const ProviderCapabilities& tencent = tencentTraits().capabilities;
  const auto equity = [](std::optional<QString> mic) {
    return InstrumentId{K::equity, "AAPL", std::move(mic), std::nullopt, std::nullopt};
  };
  // The lower-case MIC is accepted, so the lookup ignores case.
  EXPECT_TRUE(tencent.supportsInstrument(equity(QStringLiteral("xnas"))));
  EXPECT_FALSE(tencent.supportsInstrument(equity(QStringLiteral("XLON"))));
  // No MIC is not a reason to refuse: only a MIC that is known and outside the provider's set,
  // like XLON above, rules an equity out.
  EXPECT_TRUE(tencent.supportsInstrument(equity(std::nullopt)));
  // The same USD/CNY pair is refused by Tencent's table here and accepted by Sina's on the next
  // line.
  EXPECT_FALSE(tencent.supportsInstrument(InstrumentId{K::fx, "USD", std::nullopt, QStringLiteral("CNY"), {}}));
  EXPECT_TRUE(sinaTraits().capabilities.supportsInstrument(InstrumentId{K::fx, "USD", {}, QStringLiteral("CNY"), {}}));
  EXPECT_FALSE(sinaTraits().capabilities.supportsInstrument(InstrumentId{K::crypto, "BTC", {}, QStringLiteral("USD"), {}}));
  EXPECT_TRUE(yahooTraits().capabilities.supportsInstrument(InstrumentId{K::option, "X", QStringLiteral("XLON"), {}, {}}));
  EXPECT_FALSE(currencyApiTraits().capabilities.supportsInstrument(equity(std::nullopt)));

  // The four priorities are distinct, so ordering providers by them leaves no ties.
  EXPECT_EQ(yahooTraits().priority, 1);
  EXPECT_EQ(sinaTraits().priority, 2);
  EXPECT_EQ(tencentTraits().priority, 3);
  EXPECT_EQ(currencyApiTraits().priority, 4);
  // The gaps do not follow the priority order: Sina, second in priority, has the longest at 150,
  // and the feed, last, has 100.
  EXPECT_EQ(yahooTraits().rateLimit.minInterval.count(), 25);
  EXPECT_EQ(tencentTraits().rateLimit.minInterval.count(), 80);
  EXPECT_EQ(sinaTraits().rateLimit.minInterval.count(), 150);
  EXPECT_EQ(currencyApiTraits().rateLimit.minInterval.count(), 100);
  EXPECT_TRUE(yahooTraits().capabilities.supportsProfile);
  EXPECT_FALSE(sinaTraits().capabilities.supportsProfile);
  EXPECT_FALSE(currencyApiTraits().capabilities.supportsSearch);
}

// One instrument and the symbol expected from each of four providers. An empty optional means the
// provider must give no symbol at all, which is different from an empty string.
struct ResolveCase {
  const char* name;
  QuoteContext context;
  std::optional<QString> yahoo;
  std::optional<QString> tencent;
  std::optional<QString> sina;
  std::optional<QString> feed;
};

// The optional arguments run MIC, quote currency, type. A row that needs only a later one has to
// pass none for those before it.
QuoteContext ctx(K kind, QString symbol, std::optional<QString> mic = std::nullopt,
                 std::optional<QString> quoteCurrency = std::nullopt, std::optional<QString> type = std::nullopt) {
  QuoteContext c;
  c.instrument = InstrumentId{kind, std::move(symbol), std::move(mic), std::move(quoteCurrency), std::move(type)};
  return c;
}

// The instrument is fixed to AAPL on XNAS, so a stored symbol that is not used shows up as the
// derived one: AAPL for Yahoo, usAAPL for Tencent and Sina.
QuoteContext stored(QString providerSymbol, std::optional<QString> preferred) {
  QuoteContext c = ctx(K::equity, "AAPL", QStringLiteral("XNAS"));
  c.providerSymbol = std::move(providerSymbol);
  c.preferredProvider = std::move(preferred);
  return c;
}

TEST(SymbolResolver, CaseTable) {
  const std::nullopt_t none = std::nullopt;
  // Hong Kong codes are brought to four digits for Yahoo and five for the others: 700 gives
  // 0700.HK and hk00700. Without a MIC, a six-digit code gets its market from its leading digits
  // (6 and 5 sh, 15 sz, 8 and 92 bj), while Yahoo keeps the bare code. A stored symbol with a
  // preferred provider counts for that provider alone; with none it is trimmed and used by all
  // four, even the feed, which derives nothing for an equity.
  const std::vector<ResolveCase> cases{
      {"hk padded", ctx(K::equity, "00700", QStringLiteral("XHKG")), "0700.HK", "hk00700", "hk00700", none},
      {"hk short lower mic", ctx(K::equity, "700", QStringLiteral("xhkg")), "0700.HK", "hk00700", "hk00700", none},
      {"a-share no mic", ctx(K::equity, "600519"), "600519", "sh600519", "sh600519", none},
      {"shenzhen mic", ctx(K::equity, "000001", QStringLiteral("XSHE")), "000001.SZ", "sz000001", "sz000001", none},
      {"15 prefix", ctx(K::equity, "159915"), "159915", "sz159915", "sz159915", none},
      {"8 prefix", ctx(K::equity, "830799"), "830799", "bj830799", "bj830799", none},
      {"92 prefix", ctx(K::equity, "920001"), "920001", "bj920001", "bj920001", none},
      {"5 prefix", ctx(K::equity, "510300"), "510300", "sh510300", "sh510300", none},
      {"hk five digits no mic", ctx(K::equity, "09988"), "09988", "hk09988", "hk09988", none},
      {"dotted us", ctx(K::equity, "BRK.B"), "BRK.B", "usBRK.B", "usBRK.B", none},
      {"london", ctx(K::equity, "AAPL", QStringLiteral("XLON")), "AAPL.L", none, none, none},
      {"suffix kept", ctx(K::equity, "VOD.L", QStringLiteral("XLON")), "VOD.L", none, none, none},
      {"beijing xbei", ctx(K::bond, "430047", QStringLiteral("XBEI")), "430047", "bj430047", "bj430047", none},
      {"fund", ctx(K::equity, "110011", none, QStringLiteral("CNY"), QStringLiteral("fund")), "110011", "jj110011",
       "of110011", none},
      {"fx", ctx(K::fx, "EUR", none, QStringLiteral("USD")), "EURUSD=X", "whEURUSD", "fx_seurusd", "eur/usd"},
      {"fx no quote", ctx(K::fx, "EUR"), none, none, none, none},
      {"crypto", ctx(K::crypto, "btc", none, QStringLiteral("usd")), "BTC-USD", none, none, none},
      {"crypto no quote", ctx(K::crypto, "btc"), none, none, none, none},
      {"metal", ctx(K::metal, "xau"), "XAU", none, none, none},
      {"empty equity", ctx(K::equity, "  "), none, none, none, none},
      {"unknown shape", ctx(K::equity, "12-34"), "12-34", none, none, none},
      {"stored for sina only", stored("gb_aapl", QStringLiteral("SINA")), "AAPL", "usAAPL", "gb_aapl", none},
      {"stored for everyone", stored(" gb_aapl ", none), "gb_aapl", "gb_aapl", "gb_aapl", "gb_aapl"},
      {"blank stored ignored", stored("  ", none), "AAPL", "usAAPL", "usAAPL", none},
  };
  const SymbolResolver resolver;
  // Reduces a result to its symbol but keeps "no result" apart, so one comparison checks both
  // outcomes.
  const auto text = [](std::optional<ResolvedInstrument> r) -> std::optional<QString> {
    if (!r) return std::nullopt;
    return r->symbol;
  };
  for (const ResolveCase& c : cases) {
    // Adds the row's name to a failure, since the assertions below share their lines across all
    // rows.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text(resolver.resolve(u"YAHOO", c.context)), c.yahoo);
    EXPECT_EQ(text(resolver.resolve(u"TENCENT", c.context)), c.tencent);
    EXPECT_EQ(text(resolver.resolve(u"SINA", c.context)), c.sina);
    EXPECT_EQ(text(resolver.resolve(u"CURRENCY_API", c.context)), c.feed);
    // An unknown provider id gives nothing, even for an instrument that the known ones can
    // resolve.
    EXPECT_EQ(text(resolver.resolve(u"OTHER", ctx(K::equity, "AAPL"))), std::nullopt);
  }
}

TEST(SymbolResolver, ExchangeTable) {
  EXPECT_EQ(SymbolResolver::currencyForMic(QStringLiteral(" xhkg ")), "HKD");
  // XVTX has no currency here but does have a Yahoo suffix below: an entry may know one and not
  // the other.
  EXPECT_EQ(SymbolResolver::currencyForMic(QStringLiteral("XVTX")), std::nullopt);
  EXPECT_EQ(SymbolResolver::currencyForMic(QStringLiteral("")), std::nullopt);
  EXPECT_EQ(SymbolResolver::currencyForMic(std::nullopt), std::nullopt);
  EXPECT_EQ(SymbolResolver::currencyForMic(QStringLiteral("XKLSE")), "MYR");
  EXPECT_EQ(SymbolResolver::currencyForMic(QStringLiteral("BSE")), "CNY");
  EXPECT_EQ(SymbolResolver::yahooSuffixForMic(u"XVTX"), ".VX");
  // No suffix is reported as a missing value, not as an empty string.
  EXPECT_EQ(SymbolResolver::yahooSuffixForMic(u"XNAS"), std::nullopt);
  // The reverse lookup takes the suffix with its dot.
  EXPECT_EQ(SymbolResolver::micForYahooSuffix(u".HK"), "XHKG");
  EXPECT_EQ(SymbolResolver::padDigits(u" 700 ", 5), "00700");
  // Text with a non-digit comes back as it is: "A7" is not padded to "000A7".
  EXPECT_EQ(SymbolResolver::padDigits(u"A7", 5), "A7");
}

}  // namespace
}  // namespace cindral::market_data
