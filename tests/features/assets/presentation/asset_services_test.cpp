// The logged search front and the profile sync against the loopback
// market-data server.

#include <gtest/gtest.h>

#include <QRegularExpression>

#include "core/market_data/market_data_client.h"
#include "features/assets/data/asset_profile_sync_service.h"
#include "features/assets/presentation/screens_fixture.h"

namespace cindral::assets::testing {
namespace {

using cindral::testing::RecordedRequest;
using cindral::testing::ScriptedReply;

// Runs the search service and the profile sync through the scope's providers and checks three
// results: the returned values, the log lines and the rows in the database. The fixture scripts
// the cookie and crumb replies for every test, and each test then adds the replies it needs or
// leaves a request unanswered to provoke a failure. Replies must be in place before the service
// call, because waitTask runs that call to its end. The search reply below has one equity and one
// ETF, so the hits can be checked for count, type and source.
const QByteArray kSearch = R"({"quotes":[
  {"exchange":"NMS","quoteType":"EQUITY","symbol":"AAPL","longname":"Apple Inc.","currency":"USD"},
  {"exchange":"HKG","quoteType":"ETF","symbol":"2800.HK","longname":"Tracker Fund","exchDisp":"Hong Kong","currency":"HKD"}
]})";

// Builds one quoteSummary reply. A null argument leaves its key out, while "" writes the key with
// an empty value, and the sync test relies on that difference. For example, ("Bank", nullptr,
// "Banks", nullptr) gives a summaryProfile of {"industry":"Banks"}. Values are pasted in
// unescaped, so they must not hold quotes or backslashes.
QByteArray profileJson(const char* name, const char* sector, const char* industry, const char* country) {
  QByteArray p = "{";
  auto add = [&p](const char* key, const char* v) {
    if (!v) return;
    // The text starts as a lone brace, so a size above 1 means a field is already there and a
    // comma is due.
    if (p.size() > 1) p += ',';
    p += '"' + QByteArray(key) + "\":\"" + QByteArray(v) + '"';
  };
  add("sector", sector);
  add("industry", industry);
  add("country", country);
  p += '}';
  return R"({"quoteSummary":{"result":[{"price":{"longName":")" + QByteArray(name) + R"("},"summaryProfile":)" + p +
         R"(}],"error":null}})";
}

class AssetServicesTest : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    // The server scripts below follow the base set-up and the new scope, so they are in place
    // before a test reads a service from that scope.
    makeScope(true, true);
    ScriptedReply cookie = ScriptedReply::text(200, "ok");
    cookie.headers = {{"Set-Cookie", "A3=d=abc; Path=/"}};
    server.script(QStringLiteral("/cookie/"), {cookie});
    server.script(QStringLiteral("/v1/test/getcrumb"), {ScriptedReply::text(200, "crumb")});
  }
  // The map is captured by value because the handler outlives this call. The slash before the
  // symbol makes the whole last path segment match, so a symbol that merely ends another one is
  // not served by mistake. Other symbols get a 404.
  void serveProfiles(std::map<QString, QByteArray> bySymbol) {
    server.handleOthers([bySymbol](const RecordedRequest& r) {
      for (const auto& [symbol, body] : bySymbol) {
        if (r.path.endsWith(u'/' + symbol)) return ScriptedReply::json(200, body);
      }
      return ScriptedReply::json(404, "{}");
    });
  }
};

TEST_F(AssetServicesTest, SearchLogsItsHitsAndSourcesAndRethrowsFailures) {
  server.script(QStringLiteral("/v1/finance/search"), {ScriptedReply::json(200, kSearch)});
  auto service = scope->read(assetSearchServiceProvider);
  const std::vector<SearchResult> hits = waitTask(service->search(QStringLiteral("AAP")));
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[1].type, "etf");
  EXPECT_EQ(AssetSearchService::sourcesOf(hits), "YAHOO");
  EXPECT_TRUE(lines().contains(QStringLiteral("[标的搜索] 开始 | 关键词=\"AAP\" | 指定源=自动")));
  // The elapsed time differs from run to run, so this line is matched by pattern. The anchors
  // still require the whole line to fit, unlike a search for a fragment.
  const QRegularExpression done(QStringLiteral(R"(^\[标的搜索\] 完成 \| 关键词="AAP" \| 结果=2 \| 耗时=\d+ms \| 来源=YAHOO$)"));
  const QStringList all = lines();
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const QString& l) { return done.match(l).hasMatch(); }))
      << all.join(u'\n').toStdString();
  EXPECT_TRUE(logged(QStringLiteral("[标的搜索] 前几条 | AAPL/Apple Inc. | 来源=YAHOO | 原生代码=AAPL")));

  // The same path now answers 503. The service must log the failure with its keyword and still let
  // the exception reach the caller.
  server.script(QStringLiteral("/v1/finance/search"), {ScriptedReply::json(503, "{}")});
  EXPECT_ANY_THROW(waitTask(service->search(QStringLiteral("ZZZ"))));
  EXPECT_TRUE(logged(QStringLiteral("[标的搜索] 失败 | 关键词=\"ZZZ\" | 指定源=自动")));
}

TEST_F(AssetServicesTest, ALatestPriceThatCannotBeHadIsNothing) {
  auto service = scope->read(assetSearchServiceProvider);
  SearchResult h = hit("AAPL", "equity", QStringLiteral("USD"));
  h.exchangeMic = QStringLiteral("XNAS");
  h.providerSymbol = QStringLiteral("AAPL");
  // No price reply is scripted, so the lookup fails. Unlike search, latest turns that into an
  // empty result and leaves only a log line.
  EXPECT_FALSE(waitTask(service->latest(h)));
  EXPECT_TRUE(logged(QStringLiteral("[标的搜索] 取价失败 | AAPL/AAPL Inc | 来源=YAHOO")));
}

// Each asset stands for one rule of the sync, and its reply is shaped to break that rule if the
// sync were too eager. Six are market assets and candidates; MANU is manual and must stay out even
// though a profile is served for it.
TEST_F(AssetServicesTest, ProfileSyncFillsOnlyEmptyFieldsOfMarketAssets) {
  const auto apple = makeAsset("AAPL", "market");
  // makeAsset names an asset like "MSFT Corp". Setting the name to the bare symbol makes it count
  // as unnamed, so the profile's name may replace it, while MSFT keeps its own.
  exec("UPDATE asset_records SET name = 'AAPL' WHERE id = '" + apple.id + "'");
  const auto msft = makeAsset("MSFT", "market");
  const auto emptySector = makeAsset("EMPT", "market");
  const auto industry = makeAsset("BANK", "market");
  const auto keep = makeAsset("KEEP", "market");
  // An empty text, not NULL: it counts as a stored value and must survive the "Energy" in the
  // reply.
  exec("UPDATE asset_records SET sector = '' WHERE id = '" + keep.id + "'");
  const auto other = makeAsset("OTHR", "market", "other");
  const auto manual = makeAsset("MANU", "manual");
  serveProfiles({
      {"AAPL", profileJson("Apple Inc.", "Technology", "Consumer Electronics", "United States")},
      {"MSFT", profileJson("Microsoft Corporation", "Technology", nullptr, "United States")},
      {"EMPT", profileJson("Empty", "", "Software", nullptr)},
      {"BANK", profileJson("Bank", nullptr, "Banks", nullptr)},
      {"KEEP", profileJson("Keep", "Energy", nullptr, nullptr)},
      {"OTHR", profileJson("Other", nullptr, nullptr, nullptr)},
      {"MANU", profileJson("Manual", "Energy", nullptr, nullptr)},
  });
  // Counted after the assets are made, so anything their creation queued is left out of the
  // comparison at the end.
  const std::int64_t outbox = count("sync_outbox_records");
  const AssetProfileSyncSummary summary = waitTask(scope->read(assetProfileSyncServiceProvider)->sync());
  // Scanned, updated, failed. OTHR is the one scanned but not updated: its reply has only a name,
  // its own name is already set, and its type has no default class.
  EXPECT_EQ(summary, (AssetProfileSyncSummary{6, 5, 0}));
  auto field = [&](const db::AssetRecord& a, const char* column) {
    return textOf(std::string("SELECT ") + column + " FROM asset_records WHERE id = '" + a.id + "'");
  };
  EXPECT_EQ(field(apple, "name"), "Apple Inc.");
  EXPECT_EQ(field(apple, "sector"), "Technology");
  EXPECT_EQ(field(apple, "country"), "United States");
  EXPECT_EQ(field(apple, "asset_class"), "equity");
  EXPECT_EQ(field(msft, "name"), "MSFT Corp");
  // The reply has an empty sector and the industry "Software". A sector that is present but empty
  // does not fall back to the industry; BANK, whose reply lacks the key, does.
  EXPECT_EQ(count("asset_records", "id = '" + emptySector.id + "' AND sector IS NULL"), 1);
  EXPECT_EQ(field(industry, "sector"), "Banks");
  EXPECT_EQ(count("asset_records", "id = '" + keep.id + "' AND sector = ''"), 1);
  EXPECT_EQ(count("asset_records", "id = '" + other.id + "' AND asset_class IS NULL"), 1);  // nothing written
  EXPECT_EQ(count("asset_records", "id = '" + manual.id + "' AND sector IS NULL"), 1);
  EXPECT_EQ(count("sync_outbox_records"), outbox);
  // Stamped for every candidate, also the one where nothing was filled.
  EXPECT_EQ(count("quote_sync_state_records", "profile_enriched_at IS NOT NULL"), 6);
  EXPECT_EQ(count("quote_sync_state_records", "asset_id = '" + manual.id + "' AND profile_enriched_at IS NOT NULL"), 0);
  EXPECT_TRUE(lines().contains(QStringLiteral("[资产资料] 同步完成 | 扫描=6 | 更新=5 | 失败=0")));
}

TEST_F(AssetServicesTest, AnFxAssetGetsCashAndAPassWhereEveryProviderFailsStillCompletes) {
  // The type is trimmed and compared without regard to case, and a type with no mapping gives no
  // value.
  EXPECT_EQ(defaultAssetClassOf(" FX "), "cash");
  EXPECT_EQ(defaultAssetClassOf("private_equity"), "equity");
  EXPECT_EQ(defaultAssetClassOf("precious_metal"), "alternative");
  EXPECT_FALSE(defaultAssetClassOf("other"));
  makeAsset("AAA", "market");
  makeAsset("BBB", "market");
  makeAsset("CCC", "market", "fx");
  // Every request that is not scripted now fails, so all three lookups fail. The pass must still
  // reach its summary instead of stopping at the first one.
  server.handleOthers([](const RecordedRequest&) { return ScriptedReply::json(500, "{}"); });
  const AssetProfileSyncSummary summary = waitTask(scope->read(assetProfileSyncServiceProvider)->sync());
  EXPECT_EQ(summary, (AssetProfileSyncSummary{3, 0, 3}));
  // CCC is an fx asset and would map to cash, yet it stays without a class because its profile
  // lookup failed.
  EXPECT_EQ(count("asset_records", "asset_class IS NOT NULL"), 0);  // no default class without a profile
  EXPECT_TRUE(logged(QStringLiteral("[资产资料] 同步失败 | AAA | ")));
}

}  // namespace
}  // namespace cindral::assets::testing
