// The payload of every synced kind, byte for byte: keys in column order,
// decimals as their canonical text, times with milliseconds and "Z", nulls
// for missing optional values, no white space.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/database/converters/decimal_text_converter.h"
#include "core/database/tables/account_records.h"
#include "core/database/tables/activity_records.h"
#include "core/database/tables/asset_records.h"
#include "core/database/tables/asset_taxonomy_assignment_records.h"
#include "core/database/tables/contribution_limit_records.h"
#include "core/database/tables/holdings_snapshot_records.h"
#include "core/database/tables/platform_records.h"
#include "core/database/tables/portfolio_records.h"
#include "core/database/tables/quote_records.h"
#include "core/database/tables/snapshot_balance_records.h"
#include "core/database/tables/snapshot_position_records.h"
#include "core/database/tables/taxonomy_category_records.h"
#include "core/database/tables/taxonomy_records.h"
#include "core/database/tables/widget_target_records.h"
#include "core/sync_outbox/sync_payloads.h"
#include "core/sync_outbox/sync_time.h"

namespace cindral::sync {
namespace {

using db::UnixTime;

// Lets the tests write decimals in forms that are not canonical, such as "0.0450", so that the
// payload has to normalise them.
Decimal dec(const char* text) { return Decimal::parse(text); }

// 2024-03-01T08:00:00Z and a day later.
constexpr std::int64_t kT = 1709280000;
// Where a record uses both instants, swapping two time fields would change the expected text.
// Where createdAt and updatedAt are both kT, a swap would not show.
constexpr std::int64_t kT2 = kT + 86400;

// Fields left unset, here logoKey and deletedAt, must appear with null and not be dropped. The raw
// string pieces are joined by the compiler, so a line break in the source adds nothing to the
// expected text.
TEST(SyncPayloadsTest, Platform) {
  db::PlatformRecord r;
  r.id = "pl_1";
  // The inner quotes must come out escaped.
  r.name = "Broker \"One\"";
  r.kind = "broker";
  // Slashes stay as they are; JSON allows escaping them, but that would change the bytes.
  r.website = "https://example.test/a/b";
  r.provider = "ibkr";
  r.sortOrder = 3;
  r.isActive = true;
  r.createdAt = UnixTime(kT);
  r.updatedAt = UnixTime(kT2);
  EXPECT_EQ(SyncPayloads::platform(r),
            R"({"id":"pl_1","name":"Broker \"One\"","kind":"broker","website":"https://example.test/a/b",)"
            R"("logoKey":null,"provider":"ibkr","sortOrder":3,"isActive":true,"createdAt":"2024-03-01T08:00:00.000Z",)"
            R"("updatedAt":"2024-03-02T08:00:00.000Z","deletedAt":null})");
}

TEST(SyncPayloadsTest, Account) {
  db::AccountRecord r;
  r.id = "acc_1";
  r.name = "养老金";
  r.type = "securities";
  r.portfolioId = "pf_1";
  r.currency = "CNY";
  r.isDefault = false;
  r.isActive = true;
  r.isArchived = false;
  r.costBasisMethod = "fifo";
  r.trackingMode = "transactions";
  // JSON held in a column travels as a string with its quotes escaped. It is not parsed and nested
  // as an object.
  r.metaJson = R"({"a":1})";
  r.createdAt = UnixTime(kT);
  r.updatedAt = UnixTime(kT);
  r.deletedAt = UnixTime(kT2);
  EXPECT_EQ(SyncPayloads::account(r),
            R"({"id":"acc_1","name":"养老金","type":"securities","groupName":null,"portfolioId":"pf_1",)"
            R"("platformId":null,"accountNumber":null,"provider":null,"providerAccountId":null,"currency":"CNY",)"
            R"("isDefault":false,"isActive":true,"isArchived":false,"costBasisMethod":"fifo",)"
            R"("trackingMode":"transactions","metaJson":"{\"a\":1}","createdAt":"2024-03-01T08:00:00.000Z",)"
            R"("updatedAt":"2024-03-01T08:00:00.000Z","deletedAt":"2024-03-02T08:00:00.000Z"})");
}

// Covers the many optional columns of an asset, with a mix of set and unset ones. A new column has
// to be placed in the expected text at its own position, as the whole document is compared.
TEST(SyncPayloadsTest, Asset) {
  db::AssetRecord r;
  r.id = "asset|AAPL|USD";
  r.symbol = "AAPL";
  r.name = "Apple";
  r.kind = "security";
  r.instrumentType = "equity";
  r.quoteCurrency = "USD";
  r.exchangeMic = "XNAS";
  r.quoteMode = "market";
  r.isin = "US0378331005";
  // Trailing zeros go, so 0.0450 becomes "0.045". The value is a JSON string, which keeps it from
  // being read back as a binary floating-point number.
  r.couponRate = dec("0.0450");
  r.maturityDate = UnixTime(kT2);
  r.contractMultiplier = dec("100");
  // The sign and the leading zero are kept: "-0.25".
  r.strike = dec("-0.25");
  r.isAlternative = false;
  // An exponent is written out in full, so 1e3 becomes "1000".
  r.purchasePrice = dec("1e3");
  r.sector = "Tech";
  r.isActive = true;
  // Zero is a real instant and gives the 1970 text; only an unset optional gives null.
  r.createdAt = UnixTime(0);
  r.updatedAt = UnixTime(kT);
  EXPECT_EQ(SyncPayloads::asset(r),
            R"({"id":"asset|AAPL|USD","symbol":"AAPL","name":"Apple","kind":"security","instrumentType":"equity",)"
            R"("quoteCurrency":"USD","exchangeMic":"XNAS","preferredProvider":null,"providerSymbol":null,)"
            R"("quoteMode":"market","isin":"US0378331005","cusip":null,"figi":null,"occSymbol":null,)"
            R"("couponRate":"0.045","maturityDate":"2024-03-02T08:00:00.000Z","faceValue":null,)"
            R"("contractMultiplier":"100","optionType":null,"strike":"-0.25","expiry":null,"underlyingAssetId":null,)"
            R"("assetClass":null,"isAlternative":false,"purchasePrice":"1000","purchaseDate":null,"subType":null,)"
            R"("linkedLiabilityId":null,"sector":"Tech","country":null,"riskCategory":null,"customGroup":null,)"
            R"("isActive":true,"createdAt":"1970-01-01T00:00:00.000Z","updatedAt":"2024-03-01T08:00:00.000Z",)"
            R"("deletedAt":null})");
}

TEST(SyncPayloadsTest, Portfolio) {
  db::PortfolioRecord r;
  r.id = "pf_1";
  r.name = "Main";
  r.isDefault = true;
  r.color = "#112233";
  // Zero is written as the number 0, not treated as missing.
  r.sortOrder = 0;
  r.createdAt = UnixTime(kT);
  r.updatedAt = UnixTime(kT);
  EXPECT_EQ(SyncPayloads::portfolio(r),
            R"({"id":"pf_1","name":"Main","isDefault":true,"description":null,"color":"#112233","sortOrder":0,)"
            R"("createdAt":"2024-03-01T08:00:00.000Z","updatedAt":"2024-03-01T08:00:00.000Z","deletedAt":null})");
}

TEST(SyncPayloadsTest, ActivityWithoutAssetSettlementOrFee) {
  db::ActivityRecord r;
  r.id = "act_1";
  r.accountId = "acc_1";
  r.type = "deposit";
  r.status = "posted";
  r.activityDate = UnixTime(kT);
  // When all the decimals are zero the point goes as well: 1500.00 becomes "1500".
  r.amount = dec("1500.00");
  r.currency = "USD";
  // Real line breaks and a tab go in. The expected raw string holds a backslash and a letter for
  // each of them, since JSON forbids bare control characters inside strings.
  r.notes = "line1\nline2\ttab";
  r.metadataJson = R"({"k":"v"})";
  // An optional flag has three states in the payload: null, true and false.
  r.isExternal = std::nullopt;
  r.fxRate = dec("7.1000");
  r.needsReview = true;
  r.isUserModified = false;
  r.createdAt = UnixTime(kT);
  r.updatedAt = UnixTime(kT2);
  EXPECT_EQ(SyncPayloads::activity(r),
            R"({"id":"act_1","accountId":"acc_1","assetId":null,"type":"deposit","subtype":null,"status":"posted",)"
            R"("activityDate":"2024-03-01T08:00:00.000Z","settlementDate":null,"quantity":null,"unitPrice":null,)"
            R"("amount":"1500","fee":null,"tax":null,"splitRatio":null,"currency":"USD","notes":"line1\nline2\ttab",)"
            R"("sourceGroupId":null,"idempotencyKey":null,"sourceRecordId":null,"sourceSystem":null,)"
            R"("metadataJson":"{\"k\":\"v\"}","isExternal":null,"fxRate":"7.1","activityTypeOverride":null,)"
            R"("needsReview":true,"isUserModified":false,"createdAt":"2024-03-01T08:00:00.000Z",)"
            R"("updatedAt":"2024-03-02T08:00:00.000Z","deletedAt":null})");
  // A set but false flag must give false. Code that tested the flag's value instead of its
  // presence would write null here.
  r.isExternal = false;
  EXPECT_NE(SyncPayloads::activity(r).find(R"("isExternal":false)"), std::string::npos);
}

// The activity payload is written as text; it must stay the document a
// json object of the same values dumps, whatever the texts hold.
TEST(SyncPayloadsTest, ActivityTextEqualsTheJsonDocument) {
  using Json = nlohmann::ordered_json;
  // Builds the reference document. ordered_json keeps keys in insertion order, so the order of the
  // assignments below is the expected key order; the plain json type would sort them by name.
  auto expected = [](const db::ActivityRecord& r) {
    auto text = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
    // Uses the same converter as the database columns, so this test compares layout and escaping.
    // The canonical number forms themselves are spelled out in the literal tests.
    auto number = [](const std::optional<Decimal>& v) {
      return v ? Json(db::DecimalTextConverter::toSql(*v)) : Json(nullptr);
    };
    auto time = [](const std::optional<UnixTime>& v) { return v ? Json(isoMillis(*v)) : Json(nullptr); };
    Json j = Json::object();
    j["id"] = r.id;
    j["accountId"] = r.accountId;
    j["assetId"] = text(r.assetId);
    j["type"] = r.type;
    j["subtype"] = text(r.subtype);
    j["status"] = r.status;
    j["activityDate"] = isoMillis(r.activityDate);
    j["settlementDate"] = time(r.settlementDate);
    j["quantity"] = number(r.quantity);
    j["unitPrice"] = number(r.unitPrice);
    j["amount"] = number(r.amount);
    j["fee"] = number(r.fee);
    j["tax"] = number(r.tax);
    j["splitRatio"] = number(r.splitRatio);
    j["currency"] = r.currency;
    j["notes"] = text(r.notes);
    j["sourceGroupId"] = text(r.sourceGroupId);
    j["idempotencyKey"] = text(r.idempotencyKey);
    j["sourceRecordId"] = text(r.sourceRecordId);
    j["sourceSystem"] = text(r.sourceSystem);
    j["metadataJson"] = text(r.metadataJson);
    j["isExternal"] = r.isExternal ? Json(*r.isExternal) : Json(nullptr);
    j["fxRate"] = number(r.fxRate);
    j["activityTypeOverride"] = text(r.activityTypeOverride);
    j["needsReview"] = r.needsReview;
    j["isUserModified"] = r.isUserModified;
    j["createdAt"] = isoMillis(r.createdAt);
    j["updatedAt"] = isoMillis(r.updatedAt);
    j["deletedAt"] = time(r.deletedAt);
    // Without an indent argument dump() writes no white space, which is the form the payload must
    // match.
    return j.dump();
  };
  const std::vector<std::string> texts = {
      "",
      "plain",
      "quote \" backslash \\ slash /",
      std::string("controls \x01\x1f\b\f\n\r\t end\x7f"),
      std::string("nul \0 inside", 12),
      "中文备注 — ünïcödé 🙂",
      R"({"row":2,"values":["a","b\"c"],"notes":"x"})",
  };
  for (const auto& t : texts) {
    db::ActivityRecord r;
    // With a prefix, the first character to escape can lie in the middle of the value, while the
    // fields that take t alone have it at the very start.
    r.id = "csv-" + t;
    r.accountId = "acc " + t;
    r.assetId = t;
    r.type = "buy";
    r.subtype = t;
    r.status = t;
    r.activityDate = UnixTime(kT);
    // An instant before 1970, so the time text must also be right for negative seconds.
    r.settlementDate = UnixTime(-kT);
    r.quantity = dec("10.5000");
    r.unitPrice = dec("-0.000001");
    // Has 19 significant digits, more than a double can hold, so a detour through floating point
    // would change the text.
    r.amount = dec("123456789012345678.9");
    r.fee = dec("0");
    // A default-built Decimal still fills the optional, so the field needs a number text and not
    // null.
    r.tax = Decimal();
    r.splitRatio = dec("2");
    r.currency = t;
    r.notes = t;
    r.sourceGroupId = t;
    r.idempotencyKey = "content:" + t;
    r.sourceRecordId = t;
    r.sourceSystem = "CSV";
    r.metadataJson = t;
    r.isExternal = true;
    r.fxRate = dec("7.1");
    r.activityTypeOverride = t;
    r.needsReview = false;
    r.isUserModified = true;
    r.createdAt = UnixTime(kT2);
    // This year takes a sign and six digits, so the time is 27 characters long instead of the
    // usual 24. The payload text must not count on a fixed width.
    r.updatedAt = UnixTime(253402300800);  // past year 9999
    r.deletedAt = UnixTime(0);
    EXPECT_EQ(SyncPayloads::activity(r), expected(r)) << t;
    // The opposite of the record above: its optionals are left unset, so the null branch of each
    // is compared too.
    db::ActivityRecord empty;
    empty.id = t;
    empty.type = t;
    EXPECT_EQ(SyncPayloads::activity(empty), expected(empty)) << t;
  }
  // Text that is not UTF-8 is refused as the json library refuses it.
  db::ActivityRecord bad;
  bad.id = "x";
  // The bytes 0xff and 0xfe occur nowhere in valid UTF-8. By default dump() throws type_error for
  // such text, and the hand-written payload must fail with the same type instead of sending broken
  // JSON.
  bad.notes = std::string("\xff\xfe", 2);
  EXPECT_THROW(SyncPayloads::activity(bad), nlohmann::json::type_error);
}

// The children are nested in the snapshot's payload after its own columns, positions first and
// then balances.
TEST(SyncPayloadsTest, HoldingsSnapshotWithChildrenInTheGivenOrder) {
  db::HoldingsSnapshotRecord snap;
  snap.id = "hs_1";
  snap.accountId = "acc_1";
  snap.snapshotDate = UnixTime(kT);
  snap.source = "manual";
  snap.createdAt = UnixTime(kT);
  db::SnapshotPositionRecord p1;
  // "pos_b" is given before "pos_a" and must stay first; sorting the children by id would break
  // the expected text.
  p1.id = "pos_b";
  // The children's snapshotId does not appear in the payload, as they already sit inside their
  // parent.
  p1.snapshotId = "hs_1";
  p1.assetId = "asset|AAPL|USD";
  p1.quantity = dec("10.500");
  p1.price = dec("190.1");
  p1.currency = "USD";
  p1.updatedAt = UnixTime(kT2);
  // Has no price or updatedAt, while the first position lacks marketValue and costBasis, so both
  // states of these fields are seen.
  db::SnapshotPositionRecord p2;
  p2.id = "pos_a";
  p2.snapshotId = "hs_1";
  p2.assetId = "asset|MSFT|USD";
  p2.quantity = dec("1");
  p2.currency = "USD";
  p2.marketValue = dec("400");
  p2.costBasis = dec("350.25");
  db::SnapshotBalanceRecord b;
  b.id = "bal_1";
  b.snapshotId = "hs_1";
  b.kind = "cash";
  b.currency = "USD";
  b.amount = dec("0.005");
  b.label = "Cash";
  EXPECT_EQ(SyncPayloads::holdingsSnapshot(snap, {p1, p2}, {b}),
            R"({"id":"hs_1","accountId":"acc_1","snapshotDate":"2024-03-01T08:00:00.000Z","source":"manual",)"
            R"("createdAt":"2024-03-01T08:00:00.000Z","updatedAt":null,"deletedAt":null,"positions":[)"
            R"({"id":"pos_b","assetId":"asset|AAPL|USD","quantity":"10.5","price":"190.1","currency":"USD",)"
            R"("marketValue":null,"costBasis":null,"updatedAt":"2024-03-02T08:00:00.000Z"},)"
            R"({"id":"pos_a","assetId":"asset|MSFT|USD","quantity":"1","price":null,"currency":"USD",)"
            R"("marketValue":"400","costBasis":"350.25","updatedAt":null}],)"
            R"("balances":[{"id":"bal_1","kind":"cash","currency":"USD","amount":"0.005","label":"Cash",)"
            R"("updatedAt":null}]})");
}

// Both array keys stay present as [] when there are no children. They are neither null nor left
// out.
TEST(SyncPayloadsTest, HoldingsSnapshotWithoutChildrenHasTwoEmptyArrays) {
  db::HoldingsSnapshotRecord snap;
  snap.id = "hs_2";
  snap.accountId = "acc_1";
  snap.snapshotDate = UnixTime(kT);
  snap.source = "import";
  snap.createdAt = UnixTime(kT);
  snap.updatedAt = UnixTime(kT);
  EXPECT_EQ(SyncPayloads::holdingsSnapshot(snap, {}, {}),
            R"({"id":"hs_2","accountId":"acc_1","snapshotDate":"2024-03-01T08:00:00.000Z","source":"import",)"
            R"("createdAt":"2024-03-01T08:00:00.000Z","updatedAt":"2024-03-01T08:00:00.000Z","deletedAt":null,)"
            R"("positions":[],"balances":[]})");
}

// A quote needs only its close: the other prices and the volume are null, not zero and not a copy
// of the close.
TEST(SyncPayloadsTest, ManualQuoteWithOnlyAClose) {
  db::QuoteRecord r;
  r.id = "q_1";
  r.assetId = "asset|AAPL|USD";
  r.day = UnixTime(kT);
  r.close = dec("189.9500");
  r.currency = "USD";
  r.source = "manual";
  r.isAdjusted = false;
  r.createdAt = UnixTime(kT);
  EXPECT_EQ(SyncPayloads::manualQuote(r),
            R"({"id":"q_1","assetId":"asset|AAPL|USD","day":"2024-03-01T08:00:00.000Z","close":"189.95",)"
            R"("open":null,"high":null,"low":null,"volume":null,"adjClose":null,"currency":"USD","source":"manual",)"
            R"("isAdjusted":false,"adjustmentNote":null,"createdAt":"2024-03-01T08:00:00.000Z","updatedAt":null,)"
            R"("deletedAt":null})");
}

TEST(SyncPayloadsTest, ContributionLimit) {
  db::ContributionLimitRecord r;
  r.id = "cl_1";
  r.accountId = "acc_1";
  r.name = "TFSA 2024";
  r.periodStart = UnixTime(1704067200);  // 2024-01-01
  // The last second of the year, one second before 2025 begins. It must come out unchanged, not
  // rounded up to the next day.
  r.periodEnd = UnixTime(1735689599);    // 2024-12-31T23:59:59
  // Only zeros after the point are dropped, so 7000.00 becomes "7000" with its own zeros kept.
  r.limitAmount = dec("7000.00");
  r.currency = "CAD";
  r.createdAt = UnixTime(kT);
  r.updatedAt = UnixTime(kT);
  EXPECT_EQ(SyncPayloads::contributionLimit(r),
            R"({"id":"cl_1","accountId":"acc_1","name":"TFSA 2024","periodStart":"2024-01-01T00:00:00.000Z",)"
            R"("periodEnd":"2024-12-31T23:59:59.000Z","limitAmount":"7000","currency":"CAD","notes":null,)"
            R"("createdAt":"2024-03-01T08:00:00.000Z","updatedAt":"2024-03-01T08:00:00.000Z","deletedAt":null})");
}

// A preference has no record type here; its payload is built from loose values.
TEST(SyncPayloadsTest, AppPreferenceHasExactlyThreeStrings) {
  const std::string text = SyncPayloads::appPreference("ui.market_color_convention", "red_up", UnixTime(kT));
  EXPECT_EQ(text, R"({"key":"ui.market_color_convention","value":"red_up","updatedAt":"2024-03-01T08:00:00.000Z"})");
  // Parsing the text again proves that it is valid JSON and that the time, too, is a string.
  const auto j = nlohmann::ordered_json::parse(text);
  ASSERT_EQ(j.size(), 3u);
  for (const auto& [k, v] : j.items()) EXPECT_TRUE(v.is_string()) << k;
}

TEST(SyncPayloadsTest, Taxonomy) {
  db::TaxonomyRecord r;
  r.id = "tx_1";
  r.name = "Regions";
  r.kind = "region";
  r.isSystem = true;
  // A negative sort order is allowed and is written as a bare number, unlike the decimals, which
  // are strings.
  r.sortOrder = -2;
  r.createdAt = UnixTime(kT);
  r.updatedAt = UnixTime(kT);
  EXPECT_EQ(SyncPayloads::taxonomy(r),
            R"({"id":"tx_1","name":"Regions","kind":"region","scope":null,"isSystem":true,"sortOrder":-2,)"
            R"("createdAt":"2024-03-01T08:00:00.000Z","updatedAt":"2024-03-01T08:00:00.000Z","deletedAt":null})");
}

TEST(SyncPayloadsTest, TaxonomyCategory) {
  db::TaxonomyCategoryRecord r;
  r.id = "tc_1";
  r.taxonomyId = "tx_1";
  r.parentId = "tc_0";
  r.name = "Europe";
  r.sortOrder = 1;
  r.isResidual = false;
  // Stored metadata stays text even when it is a whole JSON document: the payload holds the string
  // "[]", not an empty array.
  r.metadataJson = "[]";
  r.createdAt = UnixTime(kT);
  r.updatedAt = UnixTime(kT);
  EXPECT_EQ(SyncPayloads::taxonomyCategory(r),
            R"({"id":"tc_1","taxonomyId":"tx_1","parentId":"tc_0","name":"Europe","color":null,"sortOrder":1,)"
            R"("isResidual":false,"metadataJson":"[]","createdAt":"2024-03-01T08:00:00.000Z",)"
            R"("updatedAt":"2024-03-01T08:00:00.000Z","deletedAt":null})");
}

// The id, built from parts joined by bars, is passed through as given. Source and confidence are
// plain texts in the payload.
TEST(SyncPayloadsTest, AssetTaxonomyAssignment) {
  db::AssetTaxonomyAssignmentRecord r;
  r.id = "asset|AAPL|USD|tx_1";
  r.assetId = "asset|AAPL|USD";
  r.taxonomyId = "tx_1";
  r.categoryId = "tc_1";
  r.source = "user";
  r.confidence = "high";
  r.createdAt = UnixTime(kT);
  r.updatedAt = UnixTime(kT);
  EXPECT_EQ(SyncPayloads::assetTaxonomyAssignment(r),
            R"({"id":"asset|AAPL|USD|tx_1","assetId":"asset|AAPL|USD","taxonomyId":"tx_1","categoryId":"tc_1",)"
            R"("source":"user","confidence":"high","createdAt":"2024-03-01T08:00:00.000Z",)"
            R"("updatedAt":"2024-03-01T08:00:00.000Z","deletedAt":null})");
}

TEST(SyncPayloadsTest, WidgetTarget) {
  db::WidgetTargetRecord r;
  r.id = "wt_1";
  r.logicalId = "allocation";
  r.subjectKey = "asset|AAPL|USD";
  r.targetKey = "weight";
  // The value is not scaled by its kind: 0.2500 with kind "percent" is written "0.25", not "25".
  r.targetValue = dec("0.2500");
  r.valueKind = "percent";
  r.createdAt = UnixTime(kT);
  r.updatedAt = UnixTime(kT);
  EXPECT_EQ(SyncPayloads::widgetTarget(r),
            R"({"id":"wt_1","logicalId":"allocation","subjectKey":"asset|AAPL|USD","targetKey":"weight",)"
            R"("targetValue":"0.25","currency":null,"valueKind":"percent","createdAt":"2024-03-01T08:00:00.000Z",)"
            R"("updatedAt":"2024-03-01T08:00:00.000Z","deletedAt":null})");
}

TEST(SyncPayloadsTest, TimesAreUtcWithMillisecondsWhateverTheYear) {
  EXPECT_EQ(isoMillis(UnixTime(0)), "1970-01-01T00:00:00.000Z");
  // One second before the epoch must fall on the previous day. Division that rounds towards zero
  // would pick day 0 and a negative time of day.
  EXPECT_EQ(isoMillis(UnixTime(-1)), "1969-12-31T23:59:59.000Z");
  // The last instant with a plain four-digit year; one second more switches to the sign and six
  // digits of the next line.
  EXPECT_EQ(isoMillis(UnixTime(253402300799)), "9999-12-31T23:59:59.000Z");
  EXPECT_EQ(isoMillis(UnixTime(253402300800)), "+010000-01-01T00:00:00.000Z");
  // Negative years get a sign but only four digits, unlike the six used above 9999. Year 0 exists
  // in this count, so this instant is 365 days before the next one.
  EXPECT_EQ(isoMillis(UnixTime(-62198755200)), "-0001-01-01T00:00:00.000Z");
  EXPECT_EQ(isoMillis(UnixTime(-62167219200)), "0000-01-01T00:00:00.000Z");
  // Years below 1000 are padded with zeros to four digits.
  EXPECT_EQ(isoMillis(UnixTime(-30641760000)), "0999-01-01T00:00:00.000Z");
  // A leap day, with a minute and a second that need a leading zero.
  EXPECT_EQ(isoMillis(UnixTime(1709212029)), "2024-02-29T13:07:09.000Z");
}

}  // namespace
}  // namespace cindral::sync
