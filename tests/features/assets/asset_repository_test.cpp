/*
 * Checks the asset repository's writes against a real database: which row a request finds or
 * creates, what it may change, and which outbox rows and log lines follow. Ids are derived from
 * the content, the symbol and currency for an asset and the asset, local date and source for a
 * manual quote, so repeating a write must reach the same row. Many tests therefore count outbox
 * rows before and after a call to tell a recorded change from a call that changed nothing. Quote
 * tests switch the local zone, because a quote belongs to a local calendar day. The last tests
 * read the same data through providers.
 */
#include <gtest/gtest.h>

#include <QDateTime>

#include "core/domain/sync_ids.h"
#include "features/assets/asset_fixture.h"

namespace cindral::assets::testing {
namespace {

TEST(AssetSyncIds, MatchIndependentlyComputedVersion5Ids) {
  const auto rows = uuidFixture();
  // Also catches a missing data file, which yields no rows and would let the loop pass empty.
  ASSERT_EQ(rows.size(), 14u);
  for (const auto& row : rows) {
    // The name holds fields joined by "|". The first one is not used here; the id is built from
    // those after it.
    const QStringList parts = QString::fromStdString(row.name).split(QLatin1Char('|'));
    QString id;
    if (row.kind == "asset") {
      // Given in lower case with blanks: the id is that of the normalised pair.
      id = SyncIds::asset(QStringLiteral("  ") + parts[2].toLower(), parts[1].toLower() + QStringLiteral(" "));
    } else if (row.kind == "manual_quote") {
      id = SyncIds::manualQuote(parts[1], QDate::fromString(parts[2], Qt::ISODate), parts[3]);
    } else {
      // Whatever is neither an asset nor a manual quote is taken as a taxonomy assignment.
      id = SyncIds::assetTaxonomyAssignment(parts[1], parts[2]);
    }
    EXPECT_EQ(id.toStdString(), row.uuid) << row.name;
  }
}

// The currency is trimmed and its case ignored before the lookup. A currency without a default
// provider, or an empty one, gives no value instead of a fallback.
TEST(AssetDefaults, QuoteProviderByCurrency) {
  EXPECT_EQ(defaultQuoteProviderForCurrency(" hkd "), "TENCENT");
  EXPECT_EQ(defaultQuoteProviderForCurrency("CNY"), "TENCENT");
  EXPECT_EQ(defaultQuoteProviderForCurrency("usd"), "SINA");
  EXPECT_EQ(defaultQuoteProviderForCurrency("EUR"), std::nullopt);
  EXPECT_EQ(defaultQuoteProviderForCurrency(""), std::nullopt);
}

using AssetRepositoryTest = AssetDataTest;

// Symbol, currency and MIC are trimmed and put in upper case, while name and risk category are
// only trimmed. The outbox gets one row for the creation and none for finding the asset again.
TEST_F(AssetRepositoryTest, CreatesNormalisedRowUnderDeterministicIdAndFindsItAgain) {
  auto r = request("  aapl ", "usd");
  r.name = "  Apple Inc.  ";
  r.exchangeMic = " xnas ";
  // An optional text of blanks is stored as absent, not as an empty string.
  r.isin = "   ";
  r.riskCategory = " high ";
  r.instrumentType = InstrumentType::etf;
  const auto created = create(r);
  // A fixed literal, since the id follows from the normalised pair alone. A change to the
  // derivation or the normalisation shows up here.
  EXPECT_EQ(created.id, "aa08e890-8d76-5103-92ae-a5e71eba1f55");
  EXPECT_EQ(created.symbol, "AAPL");
  EXPECT_EQ(created.quoteCurrency, "USD");
  EXPECT_EQ(created.name, "Apple Inc.");
  EXPECT_EQ(created.instrumentType, "etf");
  EXPECT_EQ(created.exchangeMic, "XNAS");
  EXPECT_EQ(created.isin, std::nullopt);
  EXPECT_EQ(created.riskCategory, "high");
  EXPECT_EQ(created.kind, "investment");
  EXPECT_TRUE(created.isActive);
  EXPECT_FALSE(created.isAlternative);
  auto rows = outboxRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].entity, "asset");
  EXPECT_EQ(rows[0].entityId, created.id);

  const auto log = assetLog();
  ASSERT_EQ(log.size(), 2);
  EXPECT_EQ(log[0], QStringLiteral("[资产] 查找/创建 | 代码=AAPL | 名称=Apple Inc. | 类型=etf | 币种=USD | MIC=XNAS | "
                                   "模式=manual | 来源=自动"));
  EXPECT_EQ(log[1], QStringLiteral("[资产] 已创建 | 代码=AAPL | 名称=Apple Inc. | id=") +
                        QString::fromStdString(created.id) +
                        QStringLiteral(" | 类型=etf | 币种=USD | 模式=manual | 来源=自动 | MIC=XNAS"));

  // Same pair in upper case, nothing new: the same row, no write, no record.
  clearAssetLog();
  // Resets the recorded SQL, so that the counts below cover only the second call.
  clearStatements();
  auto again = request("AAPL", "USD");
  // A different name and type must neither lead to a second asset nor change the one found.
  again.name = "Other name";
  again.instrumentType = InstrumentType::bond;
  const auto found = create(again);
  EXPECT_EQ(found, created);
  EXPECT_EQ(outboxRows().size(), 1u);
  EXPECT_EQ(statementsStartingWith("INSERT"), 0);
  EXPECT_EQ(statementsStartingWith("UPDATE"), 0);
  const auto log2 = assetLog();
  ASSERT_EQ(log2.size(), 2);
  EXPECT_EQ(log2[1], QStringLiteral("[资产] 已存在 | 代码=AAPL | 币种=USD | id=") + QString::fromStdString(created.id) +
                         QStringLiteral(" | 模式=manual | 来源=自动 | MIC=XNAS"));
}

// Finding an asset that was deleted or switched off brings it back under its old id, and the
// restoration goes to the outbox as a single row, although the log has both a restored and an
// updated line.
TEST_F(AssetRepositoryTest, RestoresDeletedOrInactiveRowsAndRecordsThem) {
  // Both rounds use the same pair, so the second starts from the row that the first one restored.
  for (const char* how : {"deleted_at = 5", "is_active = 0"}) {
    const auto created = create(request("VWRL", "GBP"));
    // Changed by plain SQL, past the repository, so this step adds no outbox row of its own.
    exec(std::string("UPDATE asset_records SET ") + how + " WHERE id = '" + created.id + "'");
    const auto before = outboxRows().size();
    clearAssetLog();
    const auto restored = create(request("vwrl", "gbp"));
    EXPECT_EQ(restored.id, created.id) << how;
    EXPECT_TRUE(restored.isActive);
    EXPECT_EQ(restored.deletedAt, std::nullopt);
    EXPECT_EQ(outboxRows().size(), before + 1) << how;
    EXPECT_TRUE(assetLog().contains(QStringLiteral("[资产] 已恢复 | 代码=VWRL | id=") + QString::fromStdString(created.id)));
    EXPECT_TRUE(assetLog().contains(QStringLiteral("[资产] 已更新 | 代码=VWRL | 模式=manual | 来源=自动 | MIC=-")));
  }
}

// A request for an existing asset updates it with the values it carries; blanks are treated as not
// given. Name, instrument type and symbol keep what the first request stored.
TEST_F(AssetRepositoryTest, PatchesOnlyWhatIsGivenAndNeverClears) {
  auto first = request("0700", "HKD");
  first.preferredProvider = "TENCENT";
  first.exchangeMic = "XHKG";
  first.isin = "KYG875721634";
  first.providerSymbol = "hk00700";
  first.riskCategory = "medium";
  const auto created = create(first);

  // The cases run in order on one row, each starting from what the previous one left. From the
  // mode switch on they pass "market", because the "manual" default of request() would switch the
  // mode back and count as a change.
  struct Case {
    const char* what;
    std::function<void(AssetFindOrCreateRequest&)> change;
    // Whether the call must add an outbox row. This is not the same as a changed value: an equal
    // risk category is recorded, equal identifiers are not.
    bool records;
    std::function<void(const db::AssetRecord&)> check;
  };
  const std::vector<Case> cases = {
      {"blank optionals clear nothing",
       [](auto& r) { r.isin = "  "; r.exchangeMic = " "; r.providerSymbol = " "; r.preferredProvider = ""; r.cusip = ""; },
       false,
       [](const db::AssetRecord& a) {
         EXPECT_EQ(a.isin, "KYG875721634");
         EXPECT_EQ(a.exchangeMic, "XHKG");
         EXPECT_EQ(a.providerSymbol, "hk00700");
         EXPECT_EQ(a.preferredProvider, "TENCENT");
       }},
      {"mode switches, provider stays", [](auto& r) { r.quoteMode = "market"; }, true,
       [](const db::AssetRecord& a) {
         EXPECT_EQ(a.quoteMode, "market");
         EXPECT_EQ(a.preferredProvider, "TENCENT");
       }},
      {"equal risk category still records", [](auto& r) { r.quoteMode = "market"; r.riskCategory = "medium"; }, true,
       [](const db::AssetRecord& a) { EXPECT_EQ(a.riskCategory, "medium"); }},
      {"identifiers: only the given ones", [](auto& r) { r.quoteMode = "market"; r.cusip = " G87572163 "; }, true,
       [](const db::AssetRecord& a) {
         // The new CUSIP is stored trimmed, and the ISIN, which this request leaves out, survives.
         EXPECT_EQ(a.cusip, "G87572163");
         EXPECT_EQ(a.isin, "KYG875721634");
       }},
      {"same identifiers: nothing", [](auto& r) { r.quoteMode = "market"; r.isin = "KYG875721634"; }, false,
       [](const db::AssetRecord&) {}},
      {"MIC and provider symbol", [](auto& r) { r.quoteMode = "market"; r.exchangeMic = " xhkg "; r.providerSymbol = "00700"; }, true,
       [](const db::AssetRecord& a) {
         // " xhkg " normalises to the MIC already stored, so the provider symbol is the real
         // change in this case.
         EXPECT_EQ(a.exchangeMic, "XHKG");
         EXPECT_EQ(a.providerSymbol, "00700");
       }},
      {"bond fields without comparison", [](auto& r) { r.quoteMode = "market"; r.couponRate = Decimal::parse("0.025"); }, true,
       [](const db::AssetRecord& a) { EXPECT_EQ(a.couponRate, Decimal::parse("0.025")); }},
      {"alternative flag", [](auto& r) { r.quoteMode = "market"; r.isAlternative = true; r.subType = " house "; }, true,
       [](const db::AssetRecord& a) {
         EXPECT_TRUE(a.isAlternative);
         EXPECT_EQ(a.subType, "house");
       }},
  };
  for (const auto& c : cases) {
    auto r = request("0700", "HKD");
    // Sent in each case together with another type, and expected to be ignored in each.
    r.name = "Renamed";
    r.instrumentType = InstrumentType::fund;
    c.change(r);
    const auto before = outboxRows().size();
    const auto got = create(r);
    EXPECT_EQ(outboxRows().size(), before + (c.records ? 1 : 0)) << c.what;
    EXPECT_EQ(got.id, created.id) << c.what;
    EXPECT_EQ(got.name, "Name") << c.what;
    EXPECT_EQ(got.instrumentType, "equity") << c.what;
    EXPECT_EQ(got.symbol, "0700") << c.what;
    c.check(got);
    // The returned row must equal the stored one, so callers can use it without reading again.
    EXPECT_EQ(waitTask(repo->getById(created.id)), got) << c.what;
  }
}

// An empty symbol and a four-letter currency are refused before anything is written, so neither an
// asset nor an outbox row is left behind.
TEST_F(AssetRepositoryTest, RefusedWritesStoreNothing) {
  auto r = request("", "USD");
  EXPECT_ANY_THROW(create(r));
  r = request("ABC", "USDX");
  EXPECT_ANY_THROW(create(r));
  EXPECT_EQ(count("asset_records"), 0);
  EXPECT_EQ(outboxRows().size(), 0u);
}

class ManualQuoteZoneTest : public AssetDataTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ManualQuoteZoneTest, LateEveningStoresLocalMidnightUnderTheDateId) {
  // Comes before the first local time is computed, since the dates below depend on the zone. It
  // goes back when the test body ends.
  ScopedZone zone(GetParam());
  const auto asset = create(request("AAPL", "USD"));
  const QDate date(2024, 3, 1);
  // Times whose UTC date differs from the local one: in Los Angeles 23:30 on March 1 is 07:30 UTC
  // on March 2, and in Tokyo 00:05 on March 1 is 15:05 UTC on February 29. Taking the date in UTC
  // would put the quote on the wrong day.
  const auto lateEvening = UnixTime::fromSeconds(QDateTime(date, QTime(23, 30), Qt::LocalTime).toSecsSinceEpoch());
  const auto morning = UnixTime::fromSeconds(QDateTime(date, QTime(0, 5), Qt::LocalTime).toSecsSinceEpoch());
  const auto midnight = QDateTime(date, QTime(0, 0), Qt::LocalTime).toSecsSinceEpoch();

  waitTask(repo->saveManualQuote(asset.id, Decimal::parse("187.5"), std::nullopt, "usd", lateEvening, std::nullopt,
                                 "manual"));
  auto rows = waitTask(db::quoteDao(*db).getForAsset(asset.id));
  ASSERT_EQ(rows.size(), 1u);
  // The same id in both zones, because it is built from the calendar date and not from the
  // instant.
  EXPECT_EQ(rows[0].id, "fc83ea0f-1069-5703-bbe7-dec6fde6d6a3");
  // The stored day does depend on the zone: local midnight is 15:00 UTC of February 29 in Tokyo
  // and 08:00 UTC of March 1 in Los Angeles.
  EXPECT_EQ(rows[0].day.seconds(), midnight);
  EXPECT_EQ(rows[0].currency, "USD");
  // No creation time was passed, so the clock supplies it. The second save passes 7, and that
  // replaces the stored one.
  EXPECT_EQ(rows[0].createdAt, fakeNow());

  // Another time of the same date: the same row.
  waitTask(repo->saveManualQuote(asset.id, Decimal::parse("188"), UnixTime::fromSeconds(7), "USD", morning,
                                 std::nullopt, "manual"));
  rows = waitTask(db::quoteDao(*db).getForAsset(asset.id));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].close, Decimal::parse("188"));
  EXPECT_EQ(rows[0].createdAt, UnixTime::fromSeconds(7));
  const auto out = outboxRows();
  // One row for the asset and one for each of the two saves, the overwriting one included.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[2].entity, "manual_quote");
  EXPECT_EQ(out[2].entityId, rows[0].id);
}

// One zone ahead of UTC and one behind, so that the dates drift apart in both directions.
INSTANTIATE_TEST_SUITE_P(Zones, ManualQuoteZoneTest, ::testing::Values("Asia/Tokyo", "America/Los_Angeles"));

TEST_F(AssetRepositoryTest, SavePriceKeepsOneRowPerDayAndRevivesADeletedOne) {
  ScopedZone zone("America/New_York");
  // Half an hour before local midnight, when it is already March 2 in UTC. The minute added below
  // stays within the same local day, so the second price must replace the first.
  fakeNowSeconds() = QDateTime(QDate(2024, 3, 1), QTime(23, 30), Qt::LocalTime).toSecsSinceEpoch();
  const auto asset = create(request("AAPL", "USD"));
  const auto firstAt = fakeNow();
  waitTask(repo->savePrice(asset.id, "usd", Decimal::parse("10")));
  fakeNowSeconds() += 60;
  clearAssetLog();
  waitTask(repo->savePrice(asset.id, "USD", Decimal::parse("11")));
  auto rows = waitTask(db::quoteDao(*db).getForAsset(asset.id));
  ASSERT_EQ(rows.size(), 1u);
  // The same id that saveManualQuote gives this asset on this date, so both ways of saving meet in
  // one row.
  EXPECT_EQ(rows[0].id, "fc83ea0f-1069-5703-bbe7-dec6fde6d6a3");
  EXPECT_EQ(rows[0].close, Decimal::parse("11"));
  // Overwriting the price keeps the creation time of the first save.
  EXPECT_EQ(rows[0].createdAt, firstAt);
  EXPECT_EQ(rows[0].source, "manual");
  // The log was cleared between the two saves, so this is the line of the second, marked as an
  // update.
  ASSERT_EQ(assetLog().size(), 1);
  EXPECT_TRUE(assetLog()[0].startsWith(QStringLiteral("[资产] 写入手工价格 | assetId=") +
                                       QString::fromStdString(asset.id) + QStringLiteral(" | 价格=11 | 币种=USD | 日期=")));
  EXPECT_TRUE(assetLog()[0].endsWith(QStringLiteral(" | 更新")));

  waitTask(repo->deleteManualQuote(rows[0].id));
  auto out = outboxRows();
  EXPECT_EQ(out.back().op, "delete");
  EXPECT_EQ(out.back().entity, "manual_quote");
  EXPECT_TRUE(waitTask(db::quoteDao(*db).getForAsset(asset.id)).empty());

  // The clock has not moved, so the price falls on the id of the row just deleted. That row has to
  // come back; the final count shows that no second one was added.
  waitTask(repo->savePrice(asset.id, "USD", Decimal::parse("12")));
  rows = waitTask(db::quoteDao(*db).getForAsset(asset.id));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].deletedAt, std::nullopt);
  EXPECT_EQ(rows[0].close, Decimal::parse("12"));
  EXPECT_EQ(count("quote_records"), 1);
}

TEST_F(AssetRepositoryTest, UpdateProfileWritesGivenFieldsAndRecords) {
  const auto asset = create(request("AAPL", "USD"));
  waitTask(repo->updateProfile(asset.id, {.assetClass = "Equity", .country = "United States"}));
  // Gives the sector alone. Asset class and country from the first call must stay.
  waitTask(repo->updateProfile(asset.id, {.sector = "Technology"}));
  const auto got = *waitTask(repo->getById(asset.id));
  EXPECT_EQ(got.assetClass, "Equity");
  EXPECT_EQ(got.country, "United States");
  EXPECT_EQ(got.sector, "Technology");
  // The creation and two profile updates.
  EXPECT_EQ(outboxRows().size(), 3u);
}

TEST_F(AssetRepositoryTest, ProvidersFollowTheDatabase) {
  ProviderContainer scope{{db::appDatabaseProvider.overrideWithValue(db)}};
  auto a = scope.read(assetRepositoryProvider);
  // Reading twice yields the same repository instead of building another one.
  EXPECT_EQ(a, scope.read(assetRepositoryProvider));
  waitTask(a->findOrCreate(request("AAPL", "USD")));
  std::optional<std::vector<db::AssetRecord>> latest;
  auto sub = scope.listen(assetsProvider, [&](const auto& v) {
    if (v.hasValue()) latest = v.value();
  });
  // The list arrives asynchronously, so the listener keeps the latest value and the loop is pumped
  // until the asset shows up.
  ASSERT_TRUE(db::testing::pumpUntil([&] { return latest && latest->size() == 1; }));
}

TEST_F(AssetRepositoryTest, TheMultiQuotedAssetsAreThoseOfMoreThanOneLiveQuoteRow) {
  ScopedZone zone("America/New_York");
  // Noon keeps the steps of 86,400 seconds well inside the following local days, so each step
  // gives the next price a row of its own.
  fakeNowSeconds() = QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::LocalTime).toSecsSinceEpoch();
  const auto two = create(request("AAPL", "USD"));
  const auto one = create(request("MSFT", "USD"));
  create(request("NONE", "USD"));
  waitTask(repo->savePrice(two.id, "USD", Decimal::parse("10")));
  waitTask(repo->savePrice(one.id, "USD", Decimal::parse("20")));
  fakeNowSeconds() += 86'400;
  waitTask(repo->savePrice(two.id, "USD", Decimal::parse("11")));
  waitTask(repo->savePrice(one.id, "USD", Decimal::parse("21")));
  // A deleted row does not count.
  waitTask(repo->deleteManualQuote(waitTask(db::quoteDao(*db).getForAsset(one.id)).front().id));

  ProviderContainer scope{{db::appDatabaseProvider.overrideWithValue(db)}};
  std::optional<std::vector<std::string>> latest;
  auto sub = scope.listen(multiQuotedAssetIdsProvider, [&](const auto& v) {
    if (v.hasValue()) latest = v.value();
  });
  ASSERT_TRUE(db::testing::pumpUntil([&] { return latest.has_value(); }));
  // MSFT had two rows and lost one, and NONE never had a price, which leaves AAPL.
  EXPECT_EQ(*latest, std::vector<std::string>{two.id});
  fakeNowSeconds() += 86'400;
  // MSFT is back to two live rows. The listener must hear of it by itself; nothing is invalidated
  // here.
  waitTask(repo->savePrice(one.id, "USD", Decimal::parse("22")));
  std::vector<std::string> both{two.id, one.id};
  // The provider's ids are expected in ascending order, which need not be the order of creation.
  std::sort(both.begin(), both.end());
  ASSERT_TRUE(db::testing::pumpUntil([&] { return latest == both; }));
}

}  // namespace
}  // namespace cindral::assets::testing
