// The bundle reader, the value functions and the analysis messages, on
// bundles in memory.

#include <gtest/gtest.h>

#include "features/export/data/json_restore_service.h"
#include "features/export/domain/export_bundle.h"

namespace cindral::exporting {
namespace {

// Turns the outcome into text, so good and bad inputs fit in one table. An exception of another
// type is not caught and fails the test.
std::string readError(const std::string& text) {
  try {
    (void)ExportBundle::fromJsonString(text);
  } catch (const BundleValidationException& e) {
    return e.what();
  }
  return "ok";
}

// The version may be a number or numeric text, and a fraction is cut off: 1.9 counts as 1. A
// boolean or other text counts as no version. A list that is null reads like one left out, while
// an object in its place is an error.
TEST(ExportBundleReader, MalformedInputsGiveTheirMessages) {
  struct Case {
    std::string json;
    std::string expected;
  } cases[] = {
      {"[1]", "JSON 根节点必须是对象。"},
      {"{}", "缺少 schemaVersion。"},
      {R"({"schemaVersion": true})", "缺少 schemaVersion。"},
      {R"({"schemaVersion": "x"})", "缺少 schemaVersion。"},
      {R"({"schemaVersion": 2})", "不支持的 schemaVersion：2（当前仅支持 1）。"},
      {R"({"schemaVersion": 1.0})", "ok"},
      {R"({"schemaVersion": 1.9})", "ok"},
      {R"({"schemaVersion": "1"})", "ok"},
      {R"({"schemaVersion": 1, "platforms": {}})", "platforms 必须是数组。"},
      {R"({"schemaVersion": 1, "quotes": [1]})", "quotes 中包含非对象行。"},
      {R"({"schemaVersion": 1, "activities": null})", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(readError(c.json), c.expected) << c.json;
  // Only the start is compared, because the rest may carry the JSON parser's own wording.
  EXPECT_TRUE(readError("{oops").starts_with("JSON 无法解析：")) << readError("{oops");
}

TEST(ExportBundleReader, DefaultsOfAnAlmostEmptyFile) {
  // A missing export time falls back to the time of reading. The second of slack keeps the later
  // check true if that time is cut to whole seconds.
  const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
  // The text opens with a UTF-8 byte order mark, which the reader has to skip before parsing.
  ExportBundle b = ExportBundle::fromJsonString("\xEF\xBB\xBF{\"schemaVersion\": 1, \"settings\": {\"appKv\": "
                                                "{\"a\": null, \"b\": 2}}}");
  EXPECT_EQ(b.baseCurrency, "CNY");
  EXPECT_EQ(b.appName, "Cindral");
  EXPECT_EQ(b.appVersion, "");
  EXPECT_GE(b.exportedAt, before);
  // The total stays zero with two settings present, so settings are not part of it.
  EXPECT_EQ(b.counts().total(), 0);
  ASSERT_EQ(b.appKv.size(), 2u);
  // Settings are held as text, so a JSON null becomes the word null and the number 2 becomes "2".
  EXPECT_EQ(b.appKv[0], (std::pair<std::string, std::string>{"a", "null"}));
  EXPECT_EQ(b.appKv[1].second, "2");
}

TEST(ExportValueFunctions, TextBooleanAndPairRules) {
  // A floating value keeps its decimal part, which tells 2.0 from the integer 2.
  EXPECT_EQ(jsonValueText(Json(2.0)), "2.0");
  EXPECT_EQ(jsonValueText(Json(3)), "3");
  EXPECT_EQ(jsonValueText(Json("x")), "x");
  // Named values, because the functions below take a pointer; a null pointer stands for a field
  // that is not there.
  const Json empty = "", blank = " ", number = 42;
  EXPECT_EQ(stringOrNull(&empty), std::nullopt);
  // Only the empty text counts as nothing here; a blank is kept as it is.
  EXPECT_EQ(stringOrNull(&blank), " ");
  EXPECT_EQ(stringOrNull(&number), "42");
  EXPECT_EQ(stringOrNull(nullptr), std::nullopt);
  const Json t = "true", one = 1, yes = true;
  EXPECT_TRUE(boolOrDefault(&t, false));
  // The number 1 is not a boolean to this function, so the default comes back. The text "true" and
  // a real true are both accepted.
  EXPECT_FALSE(boolOrDefault(&one, false));
  EXPECT_TRUE(boolOrDefault(&yes, false));

  using P = std::optional<std::pair<std::string, std::string>>;
  // With a slash there must be exactly two parts, neither empty. Without one, six letters are cut
  // after the third, so USDCNY gives USD and CNY while the five of USDCN give nothing. Case and
  // outer spaces do not matter.
  EXPECT_EQ(parseFxPair("usd/cny"), (P{{"USD", "CNY"}}));
  EXPECT_EQ(parseFxPair(" USDCNY "), (P{{"USD", "CNY"}}));
  EXPECT_EQ(parseFxPair("USD/"), std::nullopt);
  EXPECT_EQ(parseFxPair("A/B/C"), std::nullopt);
  EXPECT_EQ(parseFxPair("USDCN"), std::nullopt);

  // The hour is on the 24-hour clock and each part is padded, so stamps sort as text in time
  // order.
  EXPECT_EQ(exportStamp(QDateTime(QDate(2024, 3, 5), QTime(15, 4, 5))), "20240305-150405");
  EXPECT_EQ(exportStamp(QDateTime(QDate(2024, 3, 5), QTime(9, 0, 0))), "20240305-090000");
}

TEST(ExportValueFunctions, DatesWithAndWithoutZone) {
  auto utc = parseExportDateText("2024-03-05T01:00:00.000+08:00");
  ASSERT_TRUE(utc);
  EXPECT_TRUE(utc->hasZone);
  // 01:00 at +08:00 is 17:00 UTC of the day before.
  EXPECT_EQ(utc->instant.toMSecsSinceEpoch(), QDateTime(QDate(2024, 3, 4), QTime(17, 0), Qt::UTC).toMSecsSinceEpoch());
  auto local = parseExportDateText("2024-03-05 10:30");
  ASSERT_TRUE(local);
  EXPECT_FALSE(local->hasZone);
  // Text without a zone is read as local time, so the expected value is built without one as well.
  EXPECT_EQ(local->instant, QDateTime(QDate(2024, 3, 5), QTime(10, 30)));
  EXPECT_TRUE(parseExportDateText("2024-03-05"));
  EXPECT_TRUE(parseExportDateText("2024-03-05T00:00:00Z"));
  // In turn: a month out of range, a T with no time after it, a word, an offset hour of one digit,
  // and a leading space.
  for (const char* bad : {"2024-13-01", "2024-03-05T", "yesterday", "2024-03-05T10:00:00+8", " 2024-03-05"}) {
    EXPECT_FALSE(parseExportDateText(bad)) << bad;
  }
  // Instants keep their zone: the text names the same instant anywhere.
  const db::UnixTime t(1709596800);
  auto back = parseExportDateText(exportInstantText(t));
  ASSERT_TRUE(back);
  EXPECT_EQ(toUnixTime(back->instant), t);
}

// The restore reads instants straight into stored seconds; it must agree
// with the QDateTime reading on every form, zoned or not.
TEST(ExportValueFunctions, StoredSecondsAgreeWithTheDateReading) {
  // The forms include a fraction before 1970, where rounding down and cutting off differ: half a
  // second before zero is -1 one way and 0 the other. Others, such as 30 February and 24:00, are
  // here for agreement alone; the test does not say whether they are valid.
  for (const char* text :
       {"2024-03-05T01:00:00.000+08:00", "2024-03-05T01:00:00.999-05:30", "2024-03-05T01:00:00Z",
        "1969-12-31T23:59:59.500Z", "1900-02-28T12:00:00.000+01:00", "2024-03-05", "2024-03-05 10:30",
        "2024-03-05T10:30:15,25", "2024-02-30", "2024-03-05T24:00", "2024-03-05T10:00:00+8", "x"}) {
    const auto parsed = parseExportDateText(text);
    const auto seconds = parseExportUnixTime(std::string_view(text));
    // Both readers must accept or refuse a text together. It stops here on a mismatch, since the
    // next line reads both values.
    ASSERT_EQ(parsed.has_value(), seconds.has_value()) << text;
    if (parsed) EXPECT_EQ(*seconds, toUnixTime(parsed->instant)) << text;
  }
  // The cast picks the overload for a JSON field. A field that is not there and one that is null
  // both give no value.
  EXPECT_FALSE(parseExportUnixTime(static_cast<const Json*>(nullptr)));
  const Json null = nullptr;
  EXPECT_FALSE(parseExportUnixTime(&null));
}

// Instant texts come from a small cache of recent ones: many distinct
// instants sharing its slots must each still give their own text.
TEST(ExportValueFunctions, InstantTextsStayTheirOwnAcrossTheCache) {
  // The second pass meets a cache already filled by the first, so reused slots are tested as well
  // as fresh ones.
  for (int pass = 0; pass < 2; ++pass) {
    // Steps of 7 seconds over 40000 give 5715 distinct instants.
    for (std::int64_t s = 1700000000; s < 1700000000 + 40000; s += 7) {
      const std::string text = exportInstantText(db::UnixTime(s));
      auto back = parseExportDateText(text);
      ASSERT_TRUE(back) << text;
      // Parsing alone would not catch a stale slot, because the text of another instant is valid
      // too; the seconds have to come back the same.
      ASSERT_EQ(toUnixTime(back->instant).seconds(), s) << text;
    }
  }
}

// The local wall-clock time of the instant with its offset, by hand and by
// printf alike: both sides of Berlin's folds, a year of three digits, one
// of five, and the zone's old offset of minutes and seconds.
TEST(ExportValueFunctions, InstantTextsAreLocalTimeWithItsOffset) {
  // The pairs one second apart sit on either side of 01:00 UTC on 31 March and 27 October 2024,
  // when Berlin changes its offset. 253402300800 is where the year 10000 begins in UTC, and
  // -2524521600 is where 1890 does. The expected text is built from the machine's own zone, so the
  // test holds in other zones too, though the changes of offset then lie elsewhere.
  for (const std::int64_t s : {std::int64_t{1700000000}, std::int64_t{1711846799}, std::int64_t{1711846800},
                               std::int64_t{1729990799}, std::int64_t{1729990800}, std::int64_t{-30610224000},
                               std::int64_t{-2524521600}, std::int64_t{253402300800}, std::int64_t{0}}) {
    const QDateTime local = QDateTime::fromSecsSinceEpoch(s);
    const int offset = local.offsetFromUtc();
    // The sign is split off so that hours and minutes both come from a positive number: -19800
    // gives 5 and 30 and prints as -05:30.
    const int magnitude = std::abs(offset);
    const QDate d = local.date();
    // The year is padded to at least four digits and a longer one is printed whole. Seconds of the
    // offset are dropped: 3208 seconds print as +00:53. The milliseconds are fixed at zero, as
    // stored times are whole seconds.
    const QString expected = QStringLiteral("%1-%2-%3T%4.000%5%6:%7")
                                 .arg(d.year(), 4, 10, QLatin1Char('0'))
                                 .arg(d.month(), 2, 10, QLatin1Char('0'))
                                 .arg(d.day(), 2, 10, QLatin1Char('0'))
                                 .arg(local.time().toString(QStringLiteral("HH:mm:ss")))
                                 .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                                 .arg(magnitude / 3600, 2, 10, QLatin1Char('0'))
                                 .arg(magnitude % 3600 / 60, 2, 10, QLatin1Char('0'));
    EXPECT_EQ(exportInstantText(db::UnixTime(s)), expected.toStdString()) << s;
  }
}

TEST(ExportRowBuilders, ReadingRules) {
  Json r = Json::parse(R"({"id": 42, "name": "P", "sortOrder": 2.0})");
  auto platform = restore_rows::platform(r);
  // An id given as a number is taken as its text.
  EXPECT_EQ(platform.id.value(), "42");
  // 2.0 is a floating value and is not read as an integer, so the order falls back to 0; the text
  // "3" further down is read.
  EXPECT_EQ(platform.sortOrder.value(), 0);
  EXPECT_EQ(platform.kind.value(), "broker");
  EXPECT_TRUE(platform.isActive.value());
  // A missing deletion time is written as an explicit null here, unlike the asset's, which stays
  // absent.
  EXPECT_TRUE(platform.deletedAt.isNull());
  r["sortOrder"] = "3";
  EXPECT_EQ(restore_rows::platform(r).sortOrder.value(), 3);

  Json a = Json::parse(R"({"id": "a", "symbol": "S", "name": "N", "quoteCurrency": "USD", "cusip": "C",
                          "figi": "F", "occSymbol": "O", "riskCategory": "R", "customGroup": "G"})");
  auto asset = restore_rows::asset(a);
  // Left out, the multiplier is 1, so a quantity is not scaled.
  EXPECT_EQ(asset.contractMultiplier.value(), Decimal(1));
  EXPECT_EQ(asset.cusip.value(), "C");
  EXPECT_EQ(asset.customGroup.value(), "G");
  // Fields the files never carry stay absent even when a file has them, so
  // the database keeps or fills its own.
  a["couponRate"] = "5";
  a["deletedAt"] = "2024-01-01T00:00:00Z";
  a["contractMultiplier"] = "2.5";
  asset = restore_rows::asset(a);
  EXPECT_FALSE(asset.couponRate.present());
  EXPECT_FALSE(asset.deletedAt.present());
  EXPECT_EQ(asset.contractMultiplier.value(), Decimal::parse("2.5"));
  a.erase("quoteCurrency");
  // The quote currency has no default, so a row without it is refused.
  EXPECT_THROW((void)restore_rows::asset(a), BundleValidationException);

  Json act = Json::parse(R"({"id": "x", "accountId": "a", "type": "buy", "currency": "USD",
                            "needsReview": "true", "isUserModified": 1, "isExternal": "true", "fee": " ",
                            "quantity": "3e-4"})");
  auto activity = restore_rows::activity(act);
  EXPECT_TRUE(activity.needsReview.value());
  EXPECT_FALSE(activity.isUserModified.value());
  // The text "true" is enough for needsReview, but this flag comes out null for it. It can be
  // null, where the two flags before it are plain true or false.
  EXPECT_TRUE(activity.isExternal.isNull());
  // A blank number in an optional field means none, not an error.
  EXPECT_TRUE(activity.fee.isNull());
  EXPECT_EQ(activity.quantity.value(), Decimal::parse("0.0003"));

  // Builds one quote and gives the error text, or "ok".
  auto message = [](const Json& row) {
    try {
      (void)restore_rows::quote(row);
    } catch (const BundleValidationException& e) {
      return std::string(e.what());
    }
    return std::string("ok");
  };
  Json q = Json::parse(R"({"id": "q", "assetId": "a", "currency": "USD", "close": " 1.5"})");
  // The number is not trimmed before it is parsed, so a leading space makes it invalid, and the
  // message repeats the text with its space.
  EXPECT_EQ(message(q), "quote 的 close 不是有效数字： 1.5。");
  q["close"] = "  ";
  // A required number made of blanks counts as missing, not as malformed.
  EXPECT_EQ(message(q), "quote 缺少 close。");
  q.erase("currency");
  // Given as a JSON number the close is fine, so the error left to report is the missing currency.
  q["close"] = 1.5;
  EXPECT_EQ(message(q), "quote 缺少 currency。");
}

// A small valid bundle the analysis cases below break one way each.
Json baseBundle() {
  // The references all resolve inside the bundle: a1 to p1, the activities and the quote to s1,
  // sp1 to h1, c1 to x1. That way one edit causes one error, and the expected message is the only
  // one possible.
  return Json::parse(R"({
    "schemaVersion": 1,
    "portfolios": [{"id": "p1", "name": "Main"}],
    "accounts": [{"id": "a1", "name": "Broker", "type": "brokerage", "currency": "USD", "portfolioId": "p1"}],
    "assets": [{"id": "s1", "symbol": "AAPL", "name": "Apple", "quoteCurrency": "USD"}],
    "activities": [
      {"id": "t1", "accountId": "a1", "assetId": "s1", "type": "buy", "currency": "USD",
       "activityDate": "2024-03-05T00:00:00.000+01:00", "idempotencyKey": "k"},
      {"id": "t2", "accountId": "a1", "assetId": "s1", "type": "buy", "currency": "USD",
       "activityDate": "2024-03-05T00:00:00.000+01:00", "idempotencyKey": "k"}],
    "quotes": [{"id": "q1", "assetId": "s1", "day": "2024-03-05", "close": "10", "currency": "USD",
                "source": "manual"}],
    "holdingsSnapshots": [{"id": "h1", "accountId": "a1", "snapshotDate": "2024-03-05"}],
    "snapshotPositions": [{"id": "sp1", "snapshotId": "h1", "assetId": "s1", "quantity": "1", "currency": "USD"}],
    "taxonomies": [{"id": "x1", "name": "Class", "kind": "custom"}],
    "taxonomyCategories": [{"id": "c1", "taxonomyId": "x1", "name": "Stocks"}]
  })");
}

// Analyses against an empty set of existing keys, so whatever is reported comes from the bundle
// itself. It starts from parsed JSON and skips the text stage that readError covers.
std::string analysisError(const Json& root) {
  try {
    (void)JsonRestoreService::analyze(ExportBundle::fromJson(root), ExistingKeys{});
  } catch (const BundleValidationException& e) {
    return e.what();
  }
  return "ok";
}

TEST(RestoreAnalysis, ViolationsGiveTheirMessages) {
  // Equal idempotency keys inside one bundle pass: imports produce them.
  EXPECT_EQ(analysisError(baseBundle()), "ok");
  // Errors in a row's own fields name it by its place in the list, counted from zero, and broken
  // references name it by id. The last case carries neither, which is the wording of the row
  // builders.
  struct Case {
    std::function<void(Json&)> edit;
    std::string expected;
  } cases[] = {
      {[](Json& b) { b["portfolios"].push_back(b["portfolios"][0]); }, "portfolios 中存在重复 id：p1。"},
      {[](Json& b) { b["activities"][0].erase("id"); }, "activities[0] 缺少 id。"},
      {[](Json& b) { b["quotes"][0]["close"] = " "; }, "quotes[0] 缺少 close。"},
      {[](Json& b) { b["quotes"][0]["close"] = "abc"; }, "quotes[0] 的 close 不是有效数字：abc。"},
      {[](Json& b) { b["quotes"].push_back(b["quotes"][0]), b["quotes"][1]["id"] = "q2"; },
       "quotes 的 assetId+day+source 存在重复值：s1|2024-03-05|manual。"},
      {[](Json& b) { b["snapshotPositions"][0]["snapshotId"] = "nope"; }, "持仓行 sp1 引用了不存在的快照 nope。"},
      {[](Json& b) { b["activities"][1]["accountId"] = "a9"; }, "活动 t2 引用了不存在的账户 a9。"},
      {[](Json& b) { b["activities"][1]["activityDate"] = "soon"; }, "activities[1] 的 activityDate 不是有效日期。"},
      {[](Json& b) { b["taxonomyCategories"][0]["parentId"] = "c0"; }, "分类项 c1 引用了不存在的父分类 c0。"},
      {[](Json& b) { b["portfolios"][0].erase("name"); }, "portfolio 缺少 name。"},
  };
  for (auto& c : cases) {
    // A fresh bundle for each case, so edits do not add up.
    Json b = baseBundle();
    c.edit(b);
    EXPECT_EQ(analysisError(b), c.expected);
  }
}

TEST(RestoreAnalysis, QuoteKeysCompareAsTheirJoinedText) {
  // Parts holding the separator: two different triples join to one text.
  Json b = baseBundle();
  // The asset has to exist, or the quote pointing at it would fail on its reference before the
  // repeat could be seen.
  b["assets"].push_back({{"id", "s1|2024-03-05"}, {"symbol", "X"}, {"name", "X"}, {"quoteCurrency", "USD"}});
  // Copied before the first quote is changed, so the copy still points at s1.
  Json second = b["quotes"][0];
  second["id"] = "q2";
  // One row joins s1|2024-03-05, 2024-03-05 and manual, the other s1, 2024-03-05 and
  // 2024-03-05|manual. Both become s1|2024-03-05|2024-03-05|manual, so they count as a repeat.
  second["source"] = "2024-03-05|manual";
  b["quotes"][0]["assetId"] = "s1|2024-03-05";
  b["quotes"].push_back(second);
  EXPECT_EQ(analysisError(b), "quotes 的 assetId+day+source 存在重复值：s1|2024-03-05|2024-03-05|manual。");
  // The same parts in other rows are no repeat.
  b["quotes"][1]["source"] = "manual";
  // The second key is now s1|2024-03-05|manual, one part shorter than the first.
  EXPECT_EQ(analysisError(b), "ok");
  // Zone-less and zoned texts of one local day are one key.
  Json c = baseBundle();
  c["quotes"].push_back(c["quotes"][0]);
  c["quotes"][1]["id"] = "q2";
  // The time of day is dropped for the key, so 09:30 falls on the same day as the bare date.
  c["quotes"][1]["day"] = "2024-03-05T09:30:00";
  EXPECT_EQ(analysisError(c), "quotes 的 assetId+day+source 存在重复值：s1|2024-03-05|manual。");
}

TEST(RestoreAnalysis, RecordsReadTheSameWhateverTheirKeyOrder) {
  const Json a = Json::parse(R"({"id": "q", "assetId": "s", "day": "2024-03-05", "close": "1.50", "open": "2",
                                 "currency": "USD", "source": "manual", "createdAt": "2024-03-05"})");
  const Json b = Json::parse(R"({"createdAt": "2024-03-05", "source": "manual", "currency": "USD", "open": "2",
                                 "close": "1.50", "day": "2024-03-05", "assetId": "s", "id": "q"})");
  // The open price is left out, which moves each later field one place forward compared with the
  // first record.
  const Json c = Json::parse(R"({"id": "q", "assetId": "s", "day": "2024-03-05", "close": "1.50",
                                 "currency": "USD", "source": "manual", "createdAt": "2024-03-05"})");
  // The second round reads the full records again after the shorter one, so a reader that relied
  // on where keys stood in the last record would be caught.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(restore_rows::quote(a), restore_rows::quote(b));
    EXPECT_EQ(restore_rows::quote(b).assetId.value(), "s");
    EXPECT_EQ(restore_rows::quote(a).open.value(), Decimal::parse("2"));
    // Must be null, not the 2 of the record read just before.
    EXPECT_TRUE(restore_rows::quote(c).open.isNull());
    // Decimals compare by value, so 1.50 equals 1.5.
    EXPECT_EQ(restore_rows::quote(c).close.value(), Decimal::parse("1.5"));
  }
}

TEST(RestoreAnalysis, MissingPortfolioWarnsTwiceAndClearsTheReference) {
  Json b = baseBundle();
  // No portfolio has this id. Unlike an activity's unknown account, which stops the analysis, this
  // gives warnings and a plan.
  b["accounts"][0]["portfolioId"] = "gone";
  RestorePlan plan = JsonRestoreService::analyze(ExportBundle::fromJson(b), ExistingKeys{});
  ASSERT_EQ(plan.warnings.size(), 2u);
  // The first warning speaks of the portfolios as a whole; the second names the account whose
  // reference was dropped.
  EXPECT_EQ(plan.warnings[0], "合并模式会保留现有组合；替换模式下，迁移包之外引用的组合归属会被置空。");
  EXPECT_EQ(plan.warnings[1], "账户 a1 的组合不存在，已置空。");
  ASSERT_EQ(plan.accounts.size(), 1u);
  // Cleared in the plan itself, so the account is written without a link to a portfolio that does
  // not exist.
  EXPECT_TRUE(plan.accounts[0].portfolioId.isNull());
}

}  // namespace
}  // namespace cindral::exporting
