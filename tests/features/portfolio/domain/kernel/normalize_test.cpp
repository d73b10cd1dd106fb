/*
 * Checks how raw ledger inputs become canonical facts: which activities survive, with what fields,
 * dates and order, and which quote or rate is kept when several compete for one day. A test edits
 * a small base input, normalises it and compares the facts and their diagnostics. The quote tests
 * also send the same rows through other routes, such as shuffled lists, columns and a step that
 * takes over its inputs, and demand the same selection. Such a step has a fixed order of calls:
 * build it on a container, give up that same container, run it to the end, then take the result.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "features/portfolio/domain/kernel/normalize.h"
#include "kernel_fixtures.h"

namespace cindral::kernel {
namespace {

using namespace testing;

// The known world of these tests: two accounts and two assets. Ids such as nope, NOPE and GONE are
// absent here, which is what makes them unknown. Later tests reach MSFT as assets[1] to give it
// another quote currency, so the order of the list matters.
KernelInputs baseInputs() {
  KernelInputs in;
  in.policy.baseCurrency = "USD";
  in.policy.asOf = day(2024, 12, 31);
  in.accounts = {account("acc", "USD"), account("cny", "CNY")};
  in.assets = {asset("AAPL"), asset("MSFT")};
  return in;
}

// Ids in stored order, so that comparing the result checks the sorting as well as the selection.
std::vector<std::string> ids(const CanonicalFacts& f) {
  std::vector<std::string> out;
  for (const auto& a : f.activities) out.push_back(a.id);
  return out;
}

// Codes in the order they were reported; a comparison with an expected list therefore fails on a
// swapped, missing or extra diagnostic.
std::vector<DiagnosticCode> codes(const Diagnostics& d) {
  std::vector<DiagnosticCode> out;
  for (const auto& x : d) out.push_back(x.code);
  return out;
}

TEST(Normalize, ActivityFilterTable) {
  // Each row: one activity after a posted buy "keep" of acc; what happens to it.
  struct Row {
    const char* name;
    // Applied to a probe that is valid before the edit, so the outcome of a row comes from this
    // one change.
    std::function<void(KernelActivity&)> edit;
    bool kept;
    // The exact list of codes; an empty one demands that nothing is reported.
    std::vector<DiagnosticCode> diagnostics;
  };
  // The limit of 10^20 applies to the magnitude and includes the limit itself: an amount of
  // exactly 10^20 stays, one larger by 0.000001 goes, and a fee of -(10^20 + 1) goes too. An
  // unknown type, a blank currency or a disallowed subtype is reported but does not cost the
  // activity its place.
  const Row rows[] = {
      {"posted in any case", [](KernelActivity& a) { a.status = "  posted "; }, true, {}},
      {"pending dropped silently", [](KernelActivity& a) { a.status = "PENDING"; }, false, {}},
      {"pending with unknown account reported",
       [](KernelActivity& a) {
         // Being pending does not hide the unknown account: the row expects the diagnostic, while
         // a pending activity of a known account goes without one.
         a.status = "PENDING";
         a.accountId = "nope";
       },
       false,
       {DiagnosticCode::unknownAccount}},
      {"duplicate id of the kept activity", [](KernelActivity& a) { a.id = "keep"; }, false,
       {DiagnosticCode::duplicateIdempotencyKey}},
      {"amount of exactly 10^20", [](KernelActivity& a) { a.amount = D("100000000000000000000"); }, true, {}},
      {"amount above 10^20",
       [](KernelActivity& a) { a.amount = D("100000000000000000000.000001"); },
       false,
       {DiagnosticCode::valueOutOfRange}},
      {"negative fee above the limit", [](KernelActivity& a) { a.fee = D("-100000000000000000001"); }, false,
       {DiagnosticCode::valueOutOfRange}},
      {"unknown type kept as unknown", [](KernelActivity& a) { a.type = "swap"; }, true,
       {DiagnosticCode::unknownActivityType}},
      {"type unknown in any case", [](KernelActivity& a) { a.type = "Unknown"; }, true, {}},
      {"blank currency uses the account's", [](KernelActivity& a) { a.currency = "  "; }, true,
       {DiagnosticCode::invalidCurrency}},
      {"disallowed subtype dropped, activity kept", [](KernelActivity& a) { a.subtype = "DRIP"; }, true,
       {DiagnosticCode::unknownSubtype}},
      {"unknown asset passes", [](KernelActivity& a) { a.assetId = "NOPE"; }, true, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    KernelInputs in = baseInputs();
    KernelActivity keep = activity("keep", "acc", "buy");
    keep.assetId = "AAPL";
    keep.amount = D("10");
    KernelActivity probe = activity("probe", "acc", "buy");
    probe.assetId = "AAPL";
    probe.amount = D("10");
    r.edit(probe);
    // The probe comes second because of the duplicate row: of two records with one id, the later
    // is ignored.
    in.activities = {keep, probe};
    const CanonicalFacts f = normalizeKernelFacts(in);
    EXPECT_EQ(f.activities.size(), r.kept ? 2u : 1u);
    EXPECT_EQ(codes(f.diagnostics), r.diagnostics);
  }
}

// An id counts as seen once a record carries it, even if that record is dropped. The first x fails
// on its account, so the second, valid by itself, is still a duplicate and no activity is left.
TEST(Normalize, DuplicateOfADroppedActivityStillCounts) {
  KernelInputs in = baseInputs();
  in.activities = {activity("x", "nope", "deposit"), activity("x", "acc", "deposit")};
  const CanonicalFacts f = normalizeKernelFacts(in);
  EXPECT_TRUE(f.activities.empty());
  ASSERT_EQ(f.diagnostics.size(), 2u);
  EXPECT_EQ(f.diagnostics[0].code, DiagnosticCode::unknownAccount);
  EXPECT_EQ(f.diagnostics[0].message, "活动 x 引用了未知账户 nope");
  // Taken from the dropped activity itself, whose default day is 2024-03-01; a diagnostic keeps
  // its date although the record is gone.
  EXPECT_EQ(f.diagnostics[0].date, day(2024, 3, 1));
  EXPECT_EQ(f.diagnostics[1].code, DiagnosticCode::duplicateIdempotencyKey);
  EXPECT_EQ(f.diagnostics[1].message, "活动 ID x 重复，已忽略后出现的记录");
  EXPECT_EQ(f.diagnostics[1].accountId, "acc");
}

TEST(Normalize, CanonicalFieldsAndTypeOverride) {
  KernelInputs in = baseInputs();
  KernelActivity a = activity("a", "cny", "buy");
  // The override beats the type given above and is trimmed, so this buy is normalised as a sell.
  a.activityTypeOverride = "  sell ";
  a.assetId = "  AAPL ";
  // Signs are dropped from quantity and price: -5 becomes 5 and -2.5 becomes 2.5. The direction of
  // the trade comes from the type.
  a.quantity = D("-5");
  a.unitPrice = D("-2.5");
  // A rate of zero means no rate and comes out absent, as does the blank group id on the next
  // line.
  a.fxRate = D("0");
  a.sourceGroupId = "  ";
  // Trimmed but left in lower case: the result is "usd", not "USD".
  a.currency = " usd ";
  KernelActivity b = activity("b", "acc", "TRANSFER_IN");
  b.activityTypeOverride = "   ";  // blank: ignored
  b.assetId = "MSFT";
  b.amount = D("-7");
  b.splitRatio = D("-2");
  b.fxRate = D("7.1");
  b.sourceGroupId = " g1 ";
  b.isExternal = false;
  b.updatedAt = utcAt(2024, 3, 2);
  KernelActivity c = activity("c", "acc", "Transfer_Out");
  // A blank asset id becomes an absent one, which also decides whether this transfer counts as a
  // security transfer.
  c.assetId = "   ";
  in.activities = {a, b, c};
  const CanonicalFacts f = normalizeKernelFacts(in);
  ASSERT_EQ(f.activities.size(), 3u);
  // The three activities share their day and times, so their ids a, b and c fix these indexes.
  const CanonicalActivity& ca = f.activities[0];
  EXPECT_EQ(ca.type, ActivityType::sell);
  EXPECT_EQ(ca.assetId, "AAPL");
  EXPECT_EQ(ca.quantity.toString(), "5");
  EXPECT_EQ(ca.unitPrice.toString(), "2.5");
  // A fee that was not given reads as 0, whereas an amount that was not given stays absent, as the
  // next check but one shows.
  EXPECT_EQ(ca.fee.toString(), "0");
  EXPECT_FALSE(ca.amount);
  EXPECT_FALSE(ca.fxRate);
  EXPECT_FALSE(ca.sourceGroupId);
  EXPECT_EQ(ca.currency, "usd");
  // Without an update time of its own, an activity takes its creation time; b below has one and
  // keeps it.
  EXPECT_EQ(ca.updatedAt, ca.createdAt);
  // A security transfer needs both a transfer type and an asset: a has an asset but is a sell, b
  // has both, and c is a transfer without an asset.
  EXPECT_FALSE(ca.isSecurityTransfer);
  const CanonicalActivity& cb = f.activities[1];
  EXPECT_EQ(cb.type, ActivityType::transferIn);
  EXPECT_EQ(text(cb.amount), "7");
  EXPECT_EQ(text(cb.splitRatio), "2");
  EXPECT_EQ(text(cb.fxRate), "7.1");
  EXPECT_EQ(cb.sourceGroupId, "g1");
  EXPECT_EQ(cb.externalTransfer, false);
  EXPECT_TRUE(cb.isSecurityTransfer);
  EXPECT_EQ(cb.updatedAt, utcAt(2024, 3, 2));
  const CanonicalActivity& cc = f.activities[2];
  EXPECT_EQ(cc.type, ActivityType::transferOut);
  EXPECT_FALSE(cc.assetId);
  EXPECT_FALSE(cc.isSecurityTransfer);
  // None of the repairs above, from trimming to dropped signs and the zero rate, is worth a
  // diagnostic.
  EXPECT_TRUE(f.diagnostics.empty());
}

TEST(Normalize, DiagnosticTextsOfActivities) {
  KernelInputs in = baseInputs();
  // The issue is carried by the account record and reported once, ahead of the diagnostics of the
  // activities.
  in.accounts[0].accountingIssue = "不支持的 pooling scope: global";
  KernelActivity t = activity("t1", "acc", " Swap ");
  KernelActivity cur = activity("c1", "cny", "deposit");
  cur.currency = "";
  KernelActivity big = activity("b1", "acc", "buy");
  // One past the limit in magnitude; the negative sign does not bring it back into range.
  big.quantity = D("-100000000000000000001");
  in.activities = {t, cur, big};
  const CanonicalFacts f = normalizeKernelFacts(in);
  ASSERT_EQ(f.diagnostics.size(), 4u);
  EXPECT_EQ(f.diagnostics[0].code, DiagnosticCode::unsupportedAccounting);
  EXPECT_EQ(f.diagnostics[0].message, "账户 acc 的 accounting 配置不受支持：不支持的 pooling scope: global");
  EXPECT_EQ(f.diagnostics[0].accountId, "acc");
  // The text quotes the type as it was given, blanks and capitals included, so that a user can
  // find it in the source data.
  EXPECT_EQ(f.diagnostics[1].message, "活动 t1 的类型 \" Swap \" 未知，按 UNKNOWN 处理");
  EXPECT_EQ(f.diagnostics[1].date, day(2024, 3, 1));
  EXPECT_EQ(f.diagnostics[2].message, "活动 c1 缺少币种，使用账户币种 CNY");
  EXPECT_EQ(f.diagnostics[2].severity, DiagnosticSeverity::warning);
  EXPECT_EQ(f.diagnostics[3].message, "活动 b1 的数值超出内核范围，已忽略");
  // Listed second but stored first: b1 was dropped, and of the two left with equal times, c1 sorts
  // before t1.
  ASSERT_EQ(f.activities[0].id, "c1");
  EXPECT_EQ(f.activities[0].currency, "CNY");
}

TEST(Normalize, BusinessDates) {
  // Local midnight keeps its stored day whatever the zone; other times take
  // the calendar day of the instant in the policy's zone.
  struct Row {
    KernelTime time;
    const char* zone;
    KernelDate want;
  };
  // One hour in microseconds. Half of it makes the last row 00:30 UTC, not a local midnight, so
  // the zone applies: 09:30 in Tokyo, still 1 March.
  const std::int64_t h = 3600 * KernelTime::kMicrosPerSecond;
  // Worked cases: 23:30 UTC on 1 March is 08:30 on 2 March in Tokyo, and 03:00 UTC on 1 March is
  // 22:00 on 29 February in New York. A zone name that cannot be resolved leaves the UTC day, so
  // the same 23:30 stays on 1 March.
  const Row rows[] = {
      {midnight(2024, 3, 1), "Asia/Tokyo", day(2024, 3, 1)},
      {midnight(2024, 3, 1), "America/Los_Angeles", day(2024, 3, 1)},
      {KernelTime::local(utcAt(2024, 3, 1, 23, 30).instantMicros(), 0), "Asia/Tokyo", day(2024, 3, 2)},
      {KernelTime::local(utcAt(2024, 3, 1, 23, 30).instantMicros(), 0), "Not/AZone", day(2024, 3, 1)},
      {KernelTime::local(utcAt(2024, 3, 1, 23, 30).instantMicros(), 0), "", day(2024, 3, 1)},
      {KernelTime::local(utcAt(2024, 3, 1, 3).instantMicros(), 0), "America/New_York", day(2024, 2, 29)},
      // A local midnight in Berlin is 23:00 UTC the day before; it is still
      // the stored day.
      {KernelTime::local(utcAt(2024, 2, 29, 23).instantMicros(), 1 * 3600), "UTC", day(2024, 3, 1)},
      {KernelTime::utc(utcAt(2024, 3, 1).instantMicros() + h / 2), "Asia/Tokyo", day(2024, 3, 1)},
  };
  for (const Row& r : rows) {
    KernelInputs in = baseInputs();
    in.policy.timezone = r.zone;
    KernelActivity a = activity("a", "acc", "deposit");
    // All three times move, so the date found cannot stem from a time left on the default day.
    on(a, r.time);
    in.activities = {a};
    const CanonicalFacts f = normalizeKernelFacts(in);
    ASSERT_EQ(f.activities.size(), 1u);
    EXPECT_EQ(f.activities[0].date, r.want) << r.time.isoText() << " " << r.zone;
  }
}

TEST(Normalize, CanonicalOrder) {
  KernelInputs in = baseInputs();
  KernelActivity late = activity("late", "acc", "deposit");
  on(late, midnight(2024, 3, 2));
  KernelActivity a9 = activity("a9", "acc", "deposit");
  // Compared as text, not by number: "a10" comes before "a9" because 1 is below 9.
  KernelActivity a10 = activity("a10", "acc", "deposit");
  KernelActivity early = activity("early", "acc", "deposit");
  early.createdAt = utcAt(2020, 1, 1);  // same day and timestamp, created first
  KernelActivity stamped = activity("stamped", "acc", "deposit");
  // One microsecond past midnight keeps the day but gives a later timestamp, which puts it behind
  // a9 whatever their ids are.
  stamped.timestamp = KernelTime::local(midnight(2024, 3, 1).instantMicros() + 1, 0);
  stamped.activityDate = stamped.timestamp;
  in.activities = {late, stamped, a9, a10, early};
  const CanonicalFacts f = normalizeKernelFacts(in);
  // Day comes first, which puts late at the end; then the timestamp, which holds stamped back;
  // then the creation time, which lifts early; the ids settle a10 and a9.
  EXPECT_EQ(ids(f), (std::vector<std::string>{"early", "a10", "a9", "stamped", "late"}));
  for (std::size_t i = 0; i < f.activities.size(); ++i) EXPECT_EQ(f.activities[i].sequence, static_cast<int>(i));

  // Reversed, so that no activity but the middle one starts at its right place; sorting again must
  // restore the whole list.
  std::vector<CanonicalActivity> shuffled(f.activities.rbegin(), f.activities.rend());
  const auto again = resequenceCanonicalActivities(shuffled);
  EXPECT_EQ(again, f.activities);
  EXPECT_EQ(shuffled.front().id, "late");  // input untouched
  EXPECT_TRUE(resequenceCanonicalActivities({}).empty());
}

// Ties of date and instants fall to the ids in byte order, also when the ids
// share a long prefix, one id is the start of another, or bytes lie above
// 0x7F (UTF-8), whichever order they come in.
TEST(Normalize, CanonicalOrderOfIdTies) {
  const std::vector<std::vector<std::string>> cases = {
      {"prefix-0000-b", "prefix-0000-a", "prefix-0000", "prefix-0000-a1", "prefix-00001"},
      {"prefix-\xE4\xB8\xAD", "prefix-z", "prefix-A", "prefix-", "prefix-\x7F"},
      {"same-start-then-a-long-tail-12345678", "same-start-then-a-long-tail-12345679", "same-start-then-a-long-tail"},
      {"x", "b", "a"},
  };
  for (const auto& given : cases) {
    KernelInputs in = baseInputs();
    // The activities of a case get the same default times, which leaves nothing but the id to
    // order them.
    for (const std::string& id : given) in.activities.push_back(activity(id, "acc", "deposit"));
    std::vector<std::string> want = given;
    // std::string compares its chars as unsigned bytes, so \xE4 sorts after \x7F and after z, and
    // a string sorts after its own prefix. A comparison through signed char would put \xE4 first.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ids(normalizeKernelFacts(in)), want) << given.front();
    // The reversed list must give the same result; a tie settled by the order of arrival would
    // show up here.
    std::reverse(in.activities.begin(), in.activities.end());
    EXPECT_EQ(ids(normalizeKernelFacts(in)), want) << given.front();
  }
}

TEST(Normalize, QuoteSelectionAndDiagnostics) {
  auto quote = [](std::string asset, KernelDate d, const char* close, std::string source,
                  std::optional<KernelTime> created = std::nullopt) {
    KernelQuote q;
    q.assetId = std::move(asset);
    // One hour past local midnight, so the checks on the day also show that a quote's time of day
    // is left out of its key.
    q.day = KernelTime::local(std::int64_t{d.epochDay()} * KernelTime::kMicrosPerDay + 3600 * KernelTime::kMicrosPerSecond, 0);
    q.close = D(close);
    q.currency = "USD";
    q.source = std::move(source);
    q.createdAt = created;
    return q;
  };
  const KernelDate d1 = day(2024, 3, 1), d2 = day(2024, 3, 4);
  struct Row {
    const char* name;
    std::vector<KernelQuote> quotes;
    const char* winner;  // source of the kept observation
  };
  // Manual beats provider and provider beats broker or import. At equal priority the later
  // creation time wins, and having one beats having none. With those equal too, the greater source
  // text wins: YAHOO over SINA.
  const Row rows[] = {
      {"manual beats provider", {quote("AAPL", d1, "10", "YAHOO"), quote("AAPL", d1, "11", "manual")}, "manual"},
      {"manual beats provider, either order", {quote("AAPL", d1, "11", " Manual "), quote("AAPL", d1, "10", "YAHOO")},
       " Manual "},
      {"provider beats broker", {quote("AAPL", d1, "10", "broker_csv"), quote("AAPL", d1, "11", "SINA")}, "SINA"},
      {"provider beats an import", {quote("AAPL", d1, "11", "SINA"), quote("AAPL", d1, "10", "csv-import")}, "SINA"},
      {"later created wins",
       {quote("AAPL", d1, "10", "YAHOO", utcAt(2024, 3, 2)), quote("AAPL", d1, "11", "YAHOO", utcAt(2024, 3, 1))},
       "YAHOO"},
      {"created beats none", {quote("AAPL", d1, "10", "SINA"), quote("AAPL", d1, "11", "SINA", utcAt(2024, 1, 1))},
       "SINA"},
      {"greater source text on a full tie", {quote("AAPL", d1, "10", "SINA"), quote("AAPL", d1, "11", "YAHOO")},
       "YAHOO"},
      {"user is manual", {quote("AAPL", d1, "10", "user"), quote("AAPL", d1, "11", "YAHOO")}, "user"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    KernelInputs in = baseInputs();
    in.quotes = r.quotes;
    const CanonicalFacts f = normalizeKernelFacts(in);
    ASSERT_EQ(f.quotes.size(), 1u);
    // The source is kept as it was written: " Manual " counts as manual for the choice, yet its
    // blanks and capital stay in the observation.
    EXPECT_EQ(f.quotes[0].source(), r.winner);
    EXPECT_EQ(f.quotes[0].day(), d1);
  }
  // The created-time rows keep the right close.
  {
    KernelInputs in = baseInputs();
    // Both rows name YAHOO, so the table above cannot tell which of them won. The close can: 10,
    // created on 2 March, must beat 11, created on 1 March.
    in.quotes = {quote("AAPL", d1, "10", "YAHOO", utcAt(2024, 3, 2)), quote("AAPL", d1, "11", "YAHOO", utcAt(2024, 3, 1))};
    EXPECT_EQ(normalizeKernelFacts(in).quotes[0].close().toString(), "10");
  }

  KernelInputs in = baseInputs();
  KernelQuote blankCurrency = quote("MSFT", d2, "5", "YAHOO");
  blankCurrency.currency = " ";
  // This makes the two MSFT quotes distinguishable. The one with the blank currency would come out
  // in EUR, so USD on the kept quote proves that the first one stayed.
  in.assets[1].quoteCurrency = "EUR";
  // Seven rows leave two observations: AAPL at 9 on d1 and MSFT at 4 on d2. The other AAPL and
  // GONE rows each give one diagnostic, in list order; the second MSFT row loses its tie in
  // silence.
  in.quotes = {quote("MSFT", d2, "4", "YAHOO"), blankCurrency, quote("AAPL", d2, "0", "YAHOO"),
               quote("GONE", d1, "-1", "YAHOO"), quote("GONE", d1, "3", "YAHOO"),
               quote("AAPL", d1, "100000000000000000001", "YAHOO"), quote("AAPL", d1, "9", "YAHOO")};
  const CanonicalFacts f = normalizeKernelFacts(in);
  ASSERT_EQ(f.quotes.size(), 2u);
  EXPECT_EQ(f.quotes[0].assetId(), "AAPL");  // asset id order, then day
  EXPECT_EQ(f.quotes[1].assetId(), "MSFT");
  EXPECT_EQ(f.quotes[1].currency(), "USD");  // the first of two equal ones stays
  EXPECT_EQ(codes(f.diagnostics), (std::vector<DiagnosticCode>{DiagnosticCode::missingQuote, DiagnosticCode::missingQuote,
                                                                 DiagnosticCode::orphanAsset,
                                                                 DiagnosticCode::valueOutOfRange}));
  EXPECT_EQ(f.diagnostics[0].message, "资产 AAPL 在 2024-03-04 的报价非正或越界，已忽略");
  // The close is checked before the asset: the row at -1 is reported for its price, and only the
  // row at 3 reaches the check for an unknown asset.
  EXPECT_EQ(f.diagnostics[1].assetId, "GONE");  // close -1 of an unknown asset: missing quote
  EXPECT_EQ(f.diagnostics[2].message, "行情引用了未知资产 GONE");
  EXPECT_EQ(f.diagnostics[2].date, d1);

  KernelInputs blank = baseInputs();
  blank.assets[1].quoteCurrency = "EUR";
  // Alone, the same quote is kept, and its blank currency is filled from the asset's quote
  // currency.
  blank.quotes = {blankCurrency};
  EXPECT_EQ(normalizeKernelFacts(blank).quotes[0].currency(), "EUR");
}

// Quotes already in (asset, day) order are read without a candidate list;
// the same quotes in any other order select the same observations.
TEST(Normalize, QuotesInStoredOrderAndShuffledSelectAlike) {
  auto at = [](const char* asset, KernelDate d, const char* close, const char* source) {
    KernelQuote q;
    q.assetId = asset;
    q.day = KernelTime::local(std::int64_t{d.epochDay()} * KernelTime::kMicrosPerDay, 0);
    q.close = D(close);
    q.currency = "USD";
    q.source = source;
    return q;
  };
  const KernelDate d1 = day(2024, 3, 1), d2 = day(2024, 3, 4), d3 = day(2024, 3, 5);
  // Ten rows give five observations. On AAPL d1 the YAHOO close of 0 does not count, so SINA beats
  // the broker; on d2 manual 5 wins; d3 has one row. MSFT keeps manual 4 on d1 and SINA on d3. The
  // GONE row lies between two AAPL days, so an ignored row interrupts the run.
  const std::vector<KernelQuote> sorted = {
      at("AAPL", d1, "9", "broker_csv"), at("AAPL", d1, "8", "SINA"),  at("AAPL", d1, "0", "YAHOO"),
      at("AAPL", d2, "5", "manual"),     at("AAPL", d2, "6", "YAHOO"), at("GONE", d2, "1", "YAHOO"),
      at("AAPL", d3, "7", "YAHOO"),      at("MSFT", d1, "3", "YAHOO"), at("MSFT", d1, "4", "manual"),
      at("MSFT", d3, "2", "SINA")};
  KernelInputs in = baseInputs();
  in.quotes = sorted;
  const CanonicalFacts ordered = normalizeKernelFacts(in);
  ASSERT_EQ(ordered.quotes.size(), 5u);
  EXPECT_EQ(ordered.quotes[0].source(), "SINA");
  EXPECT_EQ(ordered.quotes[1].source(), "manual");
  EXPECT_EQ(ordered.quotes[3].close().toString(), "4");
  // The list once backwards and once in a fixed mix; each holds the indexes 0 to 9 exactly once,
  // so no row is lost or doubled.
  for (const auto& order : {std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, std::vector<int>{3, 7, 0, 9, 5, 1, 8, 2, 6, 4}}) {
    in.quotes.clear();
    for (int i : order) in.quotes.push_back(sorted[static_cast<std::size_t>(i)]);
    const CanonicalFacts shuffled = normalizeKernelFacts(in);
    ASSERT_EQ(shuffled.quotes.size(), ordered.quotes.size());
    for (std::size_t i = 0; i < ordered.quotes.size(); ++i) EXPECT_EQ(shuffled.quotes[i], ordered.quotes[i]) << i;
    // Only the number is compared, since diagnostics are reported as the rows are met and the rows
    // now come in another order.
    EXPECT_EQ(shuffled.diagnostics.size(), ordered.diagnostics.size());
  }
}

// Quotes listed asset by asset, each asset's days falling (newest first, as
// a ledger's stored quotes may come), are read in place; listed with the
// assets the other way round they are sorted as candidates. Both select
// alike: ties of a day (priority, creation time, source, list order) and
// rows that do not count (bad closes, unknown assets) among the falling
// days.
TEST(Normalize, QuotesFallingAssetByAssetSelectAsSortedOnes) {
  const KernelDate days[] = {day(2024, 3, 1), day(2024, 3, 4), day(2024, 3, 5), day(2024, 3, 6)};
  const char* sources[] = {"YAHOO", "manual", "SINA", "broker_csv"};
  // The first two are ordinary closes. The others bring in a zero that must be ignored and a
  // figure with more digits than a double can hold.
  const char* closes[] = {"10", "10.50", "0", "7", "12345678901234567890.5"};
  const std::optional<KernelTime> created[] = {std::nullopt, KernelTime::local(5'000'000, 3600),
                                               KernelTime::utc(9'000'000)};
  std::uint64_t seed = 11;
  auto below = [&](std::size_t n) {
    // A linear congruential step; unsigned arithmetic wraps by definition. The fixed seed makes
    // the rows the same on each run, and the shift drops the low bits, which are the least random
    // ones of such a generator.
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::size_t>((seed >> 33) % n);
  };
  auto quote = [&](const char* asset, std::size_t d) {
    KernelQuote q;
    q.assetId = asset;
    q.day = KernelTime::local(std::int64_t{days[d].epochDay()} * KernelTime::kMicrosPerDay, 0);
    // One row in eight or so draws from all five closes, the rest from 10 and 10.50, so that most
    // rows count and ties of a day are common.
    q.close = D(closes[below(8) == 0 ? below(5) : below(2)]);
    q.currency = "USD";
    q.source = sources[below(4)];
    q.createdAt = created[below(3)];
    return q;
  };
  // One asset's rows, days falling, a day sometimes listed twice or more,
  // now and then a row of an unknown asset in between.
  auto falling = [&](const char* asset) {
    std::vector<KernelQuote> rows;
    // Tests before it decrements, so the body sees 3, 2, 1, 0 and the unsigned counter is not used
    // below zero.
    for (std::size_t d = 4; d-- > 0;) {
      if (below(3) == 0) continue;
      // Usually 1. In about a third of the cases up to two more rows are added, which gives one
      // day several candidates.
      const std::size_t count = 1 + (below(3) == 0 ? below(3) : 0);
      for (std::size_t k = 0; k < count; ++k) {
        rows.push_back(quote(asset, d));
        // The day is drawn freely, so these rows may run against the falling order; being unknown,
        // they must not disturb the choice among the days around them.
        if (below(6) == 0) rows.push_back(quote("GONE", below(4)));
      }
    }
    return rows;
  };
  for (int n = 0; n < 300; ++n) {
    SCOPED_TRACE(n);
    const std::vector<KernelQuote> aapl = falling("AAPL");
    const std::vector<KernelQuote> msft = falling("MSFT");
    KernelInputs inPlace = baseInputs();
    inPlace.quotes = aapl;
    inPlace.quotes.insert(inPlace.quotes.end(), msft.begin(), msft.end());
    KernelInputs sorted = baseInputs();
    // The same two runs with MSFT first, which is against the order of asset ids; nothing within a
    // run changes, so ties by list order stay comparable.
    sorted.quotes = msft;
    sorted.quotes.insert(sorted.quotes.end(), aapl.begin(), aapl.end());
    const CanonicalFacts got = normalizeKernelFacts(inPlace);
    const CanonicalFacts want = normalizeKernelFacts(sorted);
    ASSERT_EQ(got.quotes.size(), want.quotes.size());
    for (std::size_t i = 0; i < want.quotes.size(); ++i) {
      EXPECT_EQ(got.quotes[i], want.quotes[i]) << i;
      // Scale is checked apart from the value, so that 10.50 on one route and 10.5 on the other
      // counts as a difference.
      EXPECT_EQ(got.quotes[i].close().scale(), want.quotes[i].close().scale()) << i;
    }
    EXPECT_EQ(got.quotes.blocks().size(), want.quotes.blocks().size());
    // The two lists meet their bad rows in a different order, so just the number of diagnostics
    // has to agree.
    EXPECT_EQ(got.diagnostics.size(), want.diagnostics.size());
  }
}

// A run that takes the quotes' texts instead of copying them keeps the same
// observations and diagnostics: duplicates of one day, unsorted input,
// blank currencies, orphans and bad closes.
TEST(Normalize, QuotesGivenUpNormalizeAlike) {
  auto at = [](const char* asset, KernelDate d, const char* close, const char* source, const char* currency) {
    KernelQuote q;
    q.assetId = asset;
    q.day = KernelTime::local(std::int64_t{d.epochDay()} * KernelTime::kMicrosPerDay, 0);
    q.close = D(close);
    q.currency = currency;
    q.source = source;
    return q;
  };
  const KernelDate d1 = day(2024, 3, 1), d2 = day(2024, 3, 4), d3 = day(2024, 3, 5);
  KernelInputs in = baseInputs();
  in.assets[1].quoteCurrency = "EUR";
  // Nine rows leave four: AAPL at 8 from SINA on d1 and at 5 from manual on d2, then MSFT at 4.5
  // from manual on d2 and at 7 on d3. The rows are not in asset order, and the losers include rows
  // that are ignored altogether.
  in.quotes = {at("MSFT", d3, "7", "YAHOO-FINANCE-LONG-SOURCE", ""), at("MSFT", d2, "4", "YAHOO", "USD"),
               at("AAPL", d2, "5", "manual", "USD"),        at("AAPL", d2, "6", "YAHOO", "USD"),
               at("GONE", d1, "3", "YAHOO", "USD"),         at("AAPL", d1, "0", "YAHOO", "USD"),
               at("AAPL", d1, "9", "broker_csv", "USD"),    at("AAPL", d1, "8", "SINA", "USD"),
               at("MSFT", d2, "4.5", "manual", " ")};
  const CanonicalFacts copied = normalizeKernelFacts(in);

  // The step works on a copy, because the texts it takes are no longer there for others; the
  // original list is needed again below.
  KernelInputs owned = in;
  NormalizeStep step(owned.accounts, owned.activities, owned.assets, owned.fxRates, owned.policy, owned.quotes);
  // Has to come before the run, and has to name the very container the step was built on.
  step.takeQuoteTextsFrom(owned.quotes);
  runToEnd(step);
  const CanonicalFacts taken = step.takeResult();

  ASSERT_EQ(copied.quotes.size(), 4u);
  ASSERT_EQ(taken.quotes.size(), copied.quotes.size());
  for (std::size_t i = 0; i < copied.quotes.size(); ++i) EXPECT_EQ(taken.quotes[i], copied.quotes[i]) << i;
  // At 25 characters, this source is longer than the short texts that common string types keep
  // inside the object, so it also covers a text held elsewhere.
  EXPECT_EQ(taken.quotes[3].source(), "YAHOO-FINANCE-LONG-SOURCE");
  EXPECT_EQ(taken.quotes[3].currency(), "EUR");
  ASSERT_EQ(taken.diagnostics.size(), copied.diagnostics.size());
  for (std::size_t i = 0; i < copied.diagnostics.size(); ++i) {
    // Diagnostics name assets in their own texts, which must survive the quotes' texts being
    // taken.
    EXPECT_EQ(taken.diagnostics[i].message, copied.diagnostics[i].message) << i;
    EXPECT_EQ(taken.diagnostics[i].assetId, copied.diagnostics[i].assetId) << i;
  }

  // Equal in content but another object: the step goes by identity and refuses it with a
  // logic_error.
  std::vector<KernelQuote> other = in.quotes;
  NormalizeStep wrong(in.accounts, in.activities, in.assets, in.fxRates, in.policy, in.quotes);
  EXPECT_THROW(wrong.takeQuoteTextsFrom(other), std::logic_error);
}

// The quotes as columns, in list order, as the reader of a whole ledger
// makes them: a block for each run of one asset, texts as given, each tag
// with its source's priority.
QuoteStore columnsOf(const std::vector<KernelQuote>& quotes) {
  QuoteStore::Builder b;
  for (const KernelQuote& q : quotes) {
    // Asked for again on each row, since a row of another asset starts a new block; a reference
    // kept from the row before could belong to the wrong one.
    AssetQuotes::Builder& block = b.blockOf(q.assetId);
    block.add(q.day.date(), q.close, block.tag(q.currency, q.source, quotePriorityFor(q.source)), q.createdAt);
  }
  return b.finish();
}

void expectSameQuoteFacts(const CanonicalFacts& got, const CanonicalFacts& want) {
  // Guards the indexing below. A fatal failure leaves this helper only, not the test that called
  // it, so a caller goes on with its next check.
  ASSERT_EQ(got.quotes.size(), want.quotes.size());
  for (std::size_t i = 0; i < want.quotes.size(); ++i) {
    EXPECT_EQ(got.quotes[i], want.quotes[i]) << i;
    EXPECT_EQ(got.quotes[i].close().scale(), want.quotes[i].close().scale()) << i;
  }
  ASSERT_EQ(got.quotes.blocks().size(), want.quotes.blocks().size());
  // Compared whole and in order, which is stricter than the counts used for shuffled lists: here
  // both sides meet their rows in the same sequence.
  EXPECT_EQ(got.diagnostics, want.diagnostics);
}

// The quotes given as columns select what the same rows given as a list
// select, with the same diagnostics in the same order, whether the step
// changes the columns' blocks in place or leaves them (then unchanged) to
// the caller, and when both forms are given at once. The lists mix falling
// and rising days, ties of a day (by priority, creation time, source, list
// order), assets met twice, unknown assets, closes at and past the limits
// and padded or blank currencies.
TEST(Normalize, QuoteColumnsSelectAsTheListDoes) {
  const KernelDate days[] = {day(2024, 3, 1), day(2024, 3, 4), day(2024, 3, 5), day(2024, 3, 6)};
  const char* assets[] = {"AAPL", "MSFT", "GONE"};
  const char* sources[] = {"YAHOO", "manual", "SINA", "broker_csv", " User "};
  const char* closes[] = {"10", "10.50", "0", "-1", "12345678901234567890.5", "100000000000000000001", "7"};
  const char* currencies[] = {"USD", "USD", "USD", " USD", ""};
  // The last two are the same instant in two forms, so a tie in creation time can be met with
  // unlike stored values.
  const std::optional<KernelTime> created[] = {std::nullopt, KernelTime::local(5'000'000, 3600),
                                               KernelTime::local(9'000'000, 3600), KernelTime::utc(9'000'000)};
  // The arguments are indexes into the tables above: asset, day, close, source, currency, creation
  // time. For example, quote(0, 2, 1, 1, 0, 1) is AAPL on 5 March at 10.50 in USD from manual,
  // with the second creation time.
  auto quote = [&](std::size_t a, std::size_t d, std::size_t c, std::size_t s, std::size_t cur, std::size_t t) {
    KernelQuote q;
    q.assetId = assets[a];
    q.day = KernelTime::local(std::int64_t{days[d].epochDay()} * KernelTime::kMicrosPerDay, 0);
    q.close = D(closes[c]);
    q.currency = currencies[cur];
    q.source = sources[s];
    q.createdAt = created[t];
    return q;
  };
  std::uint64_t seed = 7;
  auto below = [&](std::size_t n) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::size_t>((seed >> 33) % n);
  };
  std::vector<std::vector<KernelQuote>> lists;
  // One block a day, falling, and the same with a manual close on one day:
  // the shapes of a ledger's stored quotes.
  {
    std::vector<KernelQuote> falling;
    for (std::size_t d = 4; d-- > 0;) falling.push_back(quote(0, d, 6, 0, 0, 1));
    lists.push_back(falling);
    // Position 2 is right behind the provider's row of 5 March, so the manual 10.50 ties with its
    // 7 and must win. Reversed below, the days rise and the manual row comes first.
    falling.insert(falling.begin() + 2, quote(0, 2, 1, 1, 0, 1));
    lists.push_back(falling);
    std::reverse(falling.begin(), falling.end());
    lists.push_back(falling);
  }
  for (int n = 0; n < 400; ++n) {
    std::vector<KernelQuote> list;
    const std::size_t runs = 1 + below(3);
    for (std::size_t r = 0; r < runs; ++r) {
      // About one run in ten is of the unknown asset. The others pick AAPL or MSFT freely, so runs
      // of one asset can join up or return after another.
      const std::size_t a = below(10) == 0 ? 2 : below(2);
      const std::size_t length = 1 + below(6);
      const int shape = static_cast<int>(below(3));  // falling, rising, any
      std::size_t d = shape == 0 ? 3 : 0;
      for (std::size_t k = 0; k < length; ++k) {
        const bool oddClose = below(8) == 0;
        // Index 6 is the ordinary close of 7; about one row in eight draws one of the six others,
        // among them zero, negative and too large. Half the rows or more come from YAHOO, which
        // leaves ties to be settled by creation time or list order.
        list.push_back(quote(a, shape == 2 ? below(4) : d, oddClose ? below(6) : 6, below(6) < 3 ? 0 : below(5),
                             below(6) == 0 ? 3 + below(2) : 0, below(4)));
        // Mostly a day a row; sometimes a second row of the same day.
        if (below(4) != 0) d = shape == 0 ? (d == 0 ? 0 : d - 1) : std::min<std::size_t>(d + 1, 3);
      }
    }
    lists.push_back(std::move(list));
  }

  for (std::size_t n = 0; n < lists.size(); ++n) {
    SCOPED_TRACE(n);
    KernelInputs listed = baseInputs();
    // With EUR here, a blank currency on an MSFT row has a visible result, different from the USD
    // of the other rows.
    listed.assets[1].quoteCurrency = "EUR";
    listed.quotes = lists[n];
    const CanonicalFacts want = normalizeKernelFacts(listed);

    KernelInputs columned = listed;
    columned.quotes.clear();
    columned.quoteColumns = columnsOf(lists[n]);
    expectSameQuoteFacts(normalizeKernelFacts(columned), want);
    // Left to the caller, the columns are as they were.
    EXPECT_EQ(columned.quoteColumns, columnsOf(lists[n]));
    // Remembered for the check after the shared run, which must leave these blocks in place.
    const std::vector<QuoteStore::Block> before = columned.quoteColumns.blocks();

    // Given up: blocks the step alone holds are changed in place.
    KernelInputs owned = columned;
    // Built afresh, because the columns copied from columned would share their blocks with it, and
    // this case needs blocks that nobody else holds.
    owned.quoteColumns = columnsOf(lists[n]);
    NormalizeStep step(owned);
    step.takeQuoteColumnsFrom(owned.quoteColumns);
    runToEnd(step);
    expectSameQuoteFacts(step.takeResult(), want);
    // Giving the columns up empties the caller's store; they cannot be read from owned afterwards.
    EXPECT_TRUE(owned.quoteColumns.empty());

    // Given up while a copy of the inputs shares the blocks: they stay.
    KernelInputs shared = columned;
    // Here columned still holds the same blocks, so taking the columns does not make the step
    // their only holder.
    NormalizeStep sharedStep(shared);
    sharedStep.takeQuoteColumnsFrom(shared.quoteColumns);
    runToEnd(sharedStep);
    expectSameQuoteFacts(sharedStep.takeResult(), want);
    EXPECT_EQ(columned.quoteColumns.blocks(), before);
    EXPECT_EQ(columned.quoteColumns, columnsOf(lists[n]));

    // Both forms: the list's rows first.
    const std::size_t half = lists[n].size() / 2;
    // Rounded down: five rows split into two in the list and three in the columns, and a single
    // row goes wholly to the columns. The order of rows across both forms stays that of the full
    // list, which the ties and the diagnostics depend on.
    KernelInputs both = listed;
    both.quotes.assign(lists[n].begin(), lists[n].begin() + static_cast<std::ptrdiff_t>(half));
    both.quoteColumns =
        columnsOf(std::vector<KernelQuote>(lists[n].begin() + static_cast<std::ptrdiff_t>(half), lists[n].end()));
    expectSameQuoteFacts(normalizeKernelFacts(both), want);
  }

  // A tag whose priority is not its source's is read by its source.
  KernelInputs in = baseInputs();
  // Manual at 7 against YAHOO at 10.50 on the same day, with no creation times, so the priority
  // alone decides and manual wins.
  const std::vector<KernelQuote> tie = {quote(0, 0, 0 + 6, 1, 0, 0), quote(0, 0, 1, 0, 0, 0)};
  in.quotes = tie;
  const CanonicalFacts want = normalizeKernelFacts(in);
  ASSERT_EQ(want.quotes.size(), 1u);
  EXPECT_EQ(want.quotes[0].source(), "manual");
  QuoteStore::Builder wrong;
  AssetQuotes::Builder& block = wrong.blockOf(SharedString("AAPL"));
  // The two priorities are swapped on purpose: manual is tagged as provider and YAHOO as manual.
  // Were the tags believed, 10.50 would win; the result must still be 7.
  block.add(tie[0].day.date(), tie[0].close, block.tag(tie[0].currency, tie[0].source, QuoteSourcePriority::provider),
            std::nullopt);
  block.add(tie[1].day.date(), tie[1].close, block.tag(tie[1].currency, tie[1].source, QuoteSourcePriority::manual),
            std::nullopt);
  in.quotes.clear();
  in.quoteColumns = wrong.finish();
  expectSameQuoteFacts(normalizeKernelFacts(in), want);

  KernelInputs other = baseInputs();
  NormalizeStep mismatched(in);
  // The step was built on the columns of in, so those of another input are refused, just as with
  // the texts of a list.
  EXPECT_THROW(mismatched.takeQuoteColumnsFrom(other.quoteColumns), std::logic_error);
}

TEST(Normalize, FxSelectionAndLimits) {
  auto rate = [](std::string from, std::string to, KernelDate d, const char* r, std::string source = "CURRENCY_API") {
    KernelFxRate x;
    x.from = std::move(from);
    x.to = std::move(to);
    x.day = KernelTime::local(std::int64_t{d.epochDay()} * KernelTime::kMicrosPerDay, 0);
    x.rate = D(r);
    x.source = std::move(source);
    return x;
  };
  const KernelDate d = day(2024, 1, 10);
  KernelInputs in = baseInputs();
  // Ten rows leave four rates. For USD/CNY manual 7.3 beats both providers. The two bad USD/JPY
  // rows are reported, while the USD/USD row that becomes equal after trimming vanishes without a
  // diagnostic.
  in.fxRates = {
      rate("USD", "EUR", d, "0.00000000000000000001"),   // exactly the minimum
      rate("USD", "JPY", d, "0.000000000000000000009"),  // below
      rate("USD", "JPY", d, "0"),
      rate(" USD ", "USD", d, "1"),                       // equal after trimming: silent
      rate("usd", "USD", d, "1.01"),                      // distinct texts stay
      rate("USD", "CNY", d, "7.1", "SINA"),
      rate("USD", "CNY", d, "7.3", "manual"),
      rate("USD", "CNY", d, "7.2", "YAHOO"),
      rate("EUR", "USD", day(2024, 1, 9), "1.1"),
      rate("EUR", "USD", day(2024, 1, 9), "1.2"),  // same source, greater rate wins
  };
  const CanonicalFacts f = normalizeKernelFacts(in);
  std::vector<std::string> got;
  for (const auto& x : f.fxRates) got.push_back(x.from + "/" + x.to + " " + x.day.dayKey() + " " + x.rate.toString());
  // Sorted by the codes in byte order, so lower-case usd comes after the upper-case ones; case is
  // kept, which is why usd/USD counts as a pair of two different currencies.
  EXPECT_EQ(got, (std::vector<std::string>{"EUR/USD 2024-01-09 1.2", "USD/CNY 2024-01-10 7.3",
                                           "USD/EUR 2024-01-10 0.00000000000000000001", "usd/USD 2024-01-10 1.01"}));
  ASSERT_EQ(f.diagnostics.size(), 2u);
  EXPECT_EQ(f.diagnostics[0].code, DiagnosticCode::valueOutOfRange);
  EXPECT_EQ(f.diagnostics[0].message, "汇率 USD/JPY 2024-01-10 越界或非正，已忽略");
  EXPECT_EQ(f.diagnostics[0].date, d);
  // Blanks and case do not matter for the priority, but the word has to match as a whole:
  // manual-ish is not manual and falls to provider, where names without a special meaning end up.
  EXPECT_EQ(quotePriorityFor(" MANUAL "), QuoteSourcePriority::manual);
  EXPECT_EQ(quotePriorityFor("trade_confirmation"), QuoteSourcePriority::broker);
  EXPECT_EQ(quotePriorityFor("manual-ish"), QuoteSourcePriority::provider);
}

}  // namespace
}  // namespace cindral::kernel
