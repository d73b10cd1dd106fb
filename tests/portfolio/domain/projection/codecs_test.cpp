// The stored JSON forms: canonical facts, account states with their lots,
// snapshots, disposals, issues and the cached projection document.

#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "codec_fixtures.h"
#include "features/portfolio/domain/kernel/decimal_text.h"
#include "portfolio/domain/projection/cached_projection.h"
#include "portfolio/domain/projection/codec_support.h"
#include "portfolio/domain/projection/facts_codec.h"
#include "portfolio/domain/projection/json_writer.h"
#include "portfolio/domain/projection/keyframe_codec.h"
#include "portfolio/domain/projection/projection_codec.h"

namespace cindral::projection {
namespace {

using namespace cindral::kernel;
using namespace testing;
using Json = nlohmann::ordered_json;

// A ledger touching every kind of facts field: subtypes, a transfer group,
// FX rates, quotes, an asset with option fields and a diagnostic.
kernel::testing::LedgerBuilder richLedger() {
  LedgerBuilder b(day(2024, 3, 31), "EUR");
  b.account("a1", "USD");
  b.account("a2", "EUR").groupName = "Family";
  // The option carries the awkward values: a strike with a trailing zero, an expiry with
  // microseconds and an explicit multiplier. X below gets no multiplier, which is what makes its
  // decoded form differ from the facts it came from.
  KernelAsset& opt = b.asset("OPT", "option");
  opt.optionType = "call";
  opt.strike = D("12.50");
  opt.expiry = KernelTime::localWall(2024, 6, 21, 16, 0, 0, 123456);
  opt.contractMultiplier = D("100");
  b.asset("X");
  b.add("dep", "a1", "deposit", day(2024, 1, 2), std::nullopt, {.amount = "1000.50"});
  b.add("div", "a1", "dividend", day(2024, 1, 3), "X", {.amount = "5"}).subtype = "drip";
  // The withdrawal and the deposit of 90 share the group g1, so the pair reads as one transfer
  // between a1 and a2 in two currencies.
  KernelActivity& out = b.add("out", "a1", "withdrawal", day(2024, 1, 4), std::nullopt, {.amount = "100"});
  out.sourceGroupId = "g1";
  out.isExternal = false;
  b.add("in", "a2", "deposit", day(2024, 1, 4), std::nullopt, {.amount = "90"}).sourceGroupId = "g1";
  // No account "nobody" is declared. The activity is there to raise a diagnostic, and it gets no
  // activity part: PartsAssembleToTheFacts finds parts for two accounts.
  b.add("ghost", "nobody", "deposit", day(2024, 1, 5), std::nullopt, {.amount = "1"});
  b.fx("USD", "EUR", day(2024, 1, 2), "0.91");
  // The two quotes are on neighbouring days but name different sources, so they cannot share a
  // stored run.
  addQuote(b, "X", day(2024, 1, 2), "10.10");
  addQuote(b, "X", day(2024, 1, 3), "10.2", "MANUAL");
  // This has to come last, because it converts the activities, quotes and rates already in the
  // inputs. A row added afterwards keeps its offset-0 time until the conversion runs again, as
  // PartsAssembleToTheFacts does after its own additions.
  toMachineLocalTimes(b.in);
  return b;
}

// Takes the same facts through both encoders (JSON document and direct writer) and both decoders,
// so the two paths cannot drift apart in key order, number texts or null handling.
TEST(FactsCodec, RoundTripsFactsExceptTheDefaultMultiplier) {
  const CanonicalFacts facts = normalizeKernelFacts(richLedger().in);
  // An empty list would round-trip trivially, so the fixture must really have produced a
  // diagnostic.
  ASSERT_FALSE(facts.diagnostics.empty());
  const Json encoded = encodeCanonicalFacts(facts);
  // Key order of the document and of an activity.
  std::vector<std::string> keys;
  // ordered_json keeps insertion order, so this compares the order the encoder wrote. The
  // library's default json type would sort the keys and hide a change.
  for (const auto& [k, v] : encoded.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"policy", "accounts", "assets", "activities", "quotes", "fxRates",
                                            "diagnostics"}));
  // The as-of day is written as a midnight time without a zone suffix.
  EXPECT_EQ(encoded["policy"]["asOf"], "2024-03-31T00:00:00.000");
  // A multiplier that was never set is written as "1". The text cannot tell the two apart, which
  // is why the expected facts are adjusted at the end.
  EXPECT_EQ(encoded["assets"]["X"]["contractMultiplier"], "1");
  // Decimals are stored as strings without trailing zeros: 12.50 becomes "12.5" and 1000.50
  // becomes "1000.5".
  EXPECT_EQ(encoded["assets"]["OPT"]["strike"], "12.5");
  EXPECT_EQ(encoded["assets"]["OPT"]["expiry"], "2024-06-21T16:00:00.123456");
  EXPECT_EQ(encoded["activities"][0]["amount"], "1000.5");
  // A missing asset is stored as an explicit null under its key rather than by leaving the key
  // out.
  EXPECT_EQ(encoded["activities"][0]["assetId"], nullptr);

  // Going through dump and parse makes sure the decoder copes with real text, not just with the
  // in-memory document.
  const auto decoded = decodeCanonicalFacts(Json::parse(encoded.dump()));
  ASSERT_TRUE(decoded.has_value());
  std::string text;
  JsonWriter writer(text);
  writeCanonicalFacts(writer, facts);
  // The direct writer must match the library's compact dump byte for byte, not merely parse to the
  // same values.
  EXPECT_EQ(text, encoded.dump());
  EXPECT_EQ(decodeCanonicalFactsText(text), decoded);
  CanonicalFacts expected = facts;
  // X's unset multiplier comes back as an explicit 1; this is the one difference the round trip is
  // allowed to make.
  expected.assets.find("X")->contractMultiplier = Decimal(1);
  EXPECT_EQ(*decoded, expected);
}

// A run stores the asset, currency, source, priority and creation time once, with two parallel
// arrays for the days and closes. Entry i of one array belongs to entry i of the other.
TEST(FactsCodec, QuotesAreStoredAsRunsAndTheOlderOneQuoteFormStillReads) {
  const CanonicalFacts facts = normalizeKernelFacts(richLedger().in);
  const Json encoded = encodeCanonicalFacts(facts);
  // X's two quotes differ in source: two runs.
  ASSERT_EQ(facts.quotes.size(), 2u);
  ASSERT_EQ(encoded["quotes"].size(), 2u);
  EXPECT_EQ(encoded["quotes"][0]["days"], Json::parse(R"(["2024-01-02"])"));
  EXPECT_EQ(encoded["quotes"][0]["closes"], Json::parse(R"(["10.1"])"));
  // Prepared for the older form at the end of the test, which has to decode to the same facts as
  // the runs do.
  CanonicalFacts expected = facts;
  expected.assets.find("X")->contractMultiplier = Decimal(1);

  // One run of several days, and the one-quote elements of older documents.
  Json runs = encoded;
  runs["quotes"] = Json::array();
  Json run = encoded["quotes"][0];
  // Three days share one run, and the third close is not a number. Expanding the run gives three
  // quotes: 10.1, 11 and, for the unreadable text, zero.
  run["days"] = Json::parse(R"(["2024-01-02","2024-01-03","2024-01-04"])");
  run["closes"] = Json::parse(R"(["10.1","11","bad"])");
  runs["quotes"].push_back(run);
  const auto fromRuns = decodeCanonicalFactsText(runs.dump());
  ASSERT_TRUE(fromRuns.has_value());
  ASSERT_EQ(fromRuns->quotes.size(), 3u);
  EXPECT_EQ(fromRuns->quotes[1].day(), KernelDate::fromCivil(2024, 1, 3));
  EXPECT_EQ(fromRuns->quotes[1].close(), Decimal(11));
  EXPECT_EQ(fromRuns->quotes[2].close(), Decimal());
  // The shared fields of the run reach its last quote too, even though its close could not be
  // read.
  EXPECT_EQ(fromRuns->quotes[2].source(), facts.quotes[0].source());
  EXPECT_EQ(decodeCanonicalFacts(runs), fromRuns);
  // Three days against two closes leaves the pairing unclear, so both readers refuse the whole
  // document. A bad value inside a complete run costs just that value.
  run["closes"].erase(2);  // a close short
  runs["quotes"][0] = run;
  EXPECT_FALSE(decodeCanonicalFactsText(runs.dump()).has_value());
  EXPECT_FALSE(decodeCanonicalFacts(runs).has_value());

  // Rebuilds the quotes in the one-quote form: one object per quote, with a "day" that is a
  // midnight time and a single "close", in place of the two arrays.
  Json older = encoded;
  older["quotes"] = Json::array();
  for (const QuoteRef q : facts.quotes) {
    Json e = Json::object();
    e["assetId"] = q.assetId().str();
    e["day"] = q.day().dayKey() + "T00:00:00.000";
    e["close"] = q.close().toString();
    e["currency"] = q.currency().str();
    e["source"] = q.source().str();
    e["priority"] = std::string(enumName(q.priority()));
    // An unknown creation time is written as null here, so the key is present in both cases.
    e["createdAt"] = q.createdAt() ? Json(q.createdAt()->isoText()) : Json(nullptr);
    older["quotes"].push_back(e);
  }
  EXPECT_EQ(decodeCanonicalFactsText(older.dump()), expected);
  EXPECT_EQ(decodeCanonicalFacts(older), expected);
}

// Decodes the encoded rich ledger after `change` edited the JSON.
// The text reader must agree with the document reader, on compact and on
// indented text.
std::optional<CanonicalFacts> decodeEdited(const std::function<void(Json&)>& change) {
  // Encodes a fresh document on every call, so edits of one case never reach the next.
  Json j = encodeCanonicalFacts(normalizeKernelFacts(richLedger().in));
  change(j);
  // The document reader's answer is the reference, and a refusal counts as an answer: the
  // comparisons are between optionals, so the text reader must refuse exactly the same edits.
  const auto fromDocument = decodeCanonicalFacts(j);
  EXPECT_EQ(decodeCanonicalFactsText(j.dump()), fromDocument);
  // Indented text departs from the writer's compact layout, so a reader that relies on that layout
  // has to fall back and still give the same facts.
  EXPECT_EQ(decodeCanonicalFactsText(j.dump(2)), fromDocument);
  return fromDocument;
}

// Linear search by id. The pointer refers into f and is valid as long as f is; an unknown id gives
// nullptr.
const CanonicalActivity* activityOf(const CanonicalFacts& f, std::string_view id) {
  for (const auto& a : f.activities) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

// Two kinds of damage are told apart. A broken policy, date, subtype, priority, diagnostic code or
// account object refuses the document, while a bad number, an unknown account kind or a missing
// optional key falls back to a default.
TEST(FactsCodec, ReadingIsStrictAboutStructureAndLenientAboutValues) {
  EXPECT_FALSE(decodeCanonicalFacts(Json("text")).has_value());
  EXPECT_FALSE(decodeEdited([](Json& j) { j["policy"] = "USD"; }));
  EXPECT_FALSE(decodeEdited([](Json& j) { j["policy"]["asOf"] = "soon"; }));
  // An empty subtype is an unknown one and refuses the document. Null means there is none, and "
  // drip " with spaces is still accepted, as the edits further down show.
  EXPECT_FALSE(decodeEdited([](Json& j) { j["activities"][1]["subtype"] = ""; }));
  EXPECT_FALSE(decodeEdited([](Json& j) { j["activities"][1]["subtype"] = "SPECIAL"; }));
  EXPECT_FALSE(decodeEdited([](Json& j) { j["activities"][0]["date"] = "someday"; }));
  EXPECT_FALSE(decodeEdited([](Json& j) { j["activities"][0]["assetId"] = 5; }));
  // A text in place of this boolean is refused, unlike the account's isArchived below, where a
  // text reads as false.
  EXPECT_FALSE(decodeEdited([](Json& j) { j["activities"][0]["externalTransfer"] = "no"; }));
  EXPECT_FALSE(decodeEdited([](Json& j) { j["quotes"][0]["priority"] = "oracle"; }));
  EXPECT_FALSE(decodeEdited([](Json& j) { j["diagnostics"][0]["code"] = "notACode"; }));
  EXPECT_FALSE(decodeEdited([](Json& j) { j["accounts"]["a1"] = 3; }));

  // These edits are made together in one document, which must still decode. Each assertion below
  // then reads the default one of them falls back to.
  auto f = decodeEdited([](Json& j) {
    j.erase("diagnostics");
    j["policy"].erase("timezone");
    j["activities"][1]["subtype"] = " drip ";
    // The same kind of bad text has two outcomes: the quantity becomes zero, but the amount
    // becomes absent, so a caller can tell an unreadable amount from an amount of zero.
    j["activities"][0]["quantity"] = "many";
    j["activities"][0]["amount"] = "lots";
    // A sequence given as digits in a string is still read as a number, 7; a boolean is not and
    // gives 0.
    j["activities"][0]["sequence"] = "7";
    j["activities"][2]["sequence"] = true;
    j["activities"][2]["subtype"] = nullptr;
    // Without its own id, the account takes the key it is stored under, "a1".
    j["accounts"]["a1"].erase("id");
    j["accounts"]["a1"]["kind"] = "bank";
    j["accounts"]["a1"]["costBasisMethod"] = "newest";
    // The string "true" is not the boolean, so the account counts as not archived.
    j["accounts"]["a2"]["isArchived"] = "true";
    j["assets"]["X"].erase("kind");
    // The close is damaged in place, so the run keeps as many closes as days and stays readable.
    j["quotes"][0]["closes"][0] = "n/a";
    j["quotes"][0].erase("createdAt");
  });
  ASSERT_TRUE(f.has_value());
  EXPECT_TRUE(f->diagnostics.empty());
  EXPECT_EQ(f->policy.timezone, "UTC");
  EXPECT_EQ(activityOf(*f, "div")->subtype, ActivitySubtype::drip);
  EXPECT_EQ(f->activities[0].quantity, Decimal());
  EXPECT_FALSE(f->activities[0].amount.has_value());
  EXPECT_EQ(f->activities[0].sequence, 7);
  EXPECT_EQ(f->activities[2].sequence, 0);
  EXPECT_FALSE(f->activities[2].subtype.has_value());
  EXPECT_EQ(f->accounts.find("a1")->id, "a1");
  EXPECT_EQ(f->accounts.find("a1")->kind, KernelAccountKind::other);
  EXPECT_EQ(f->accounts.find("a1")->costBasisMethod, CostBasisMethod::fifo);
  EXPECT_FALSE(f->accounts.find("a2")->isArchived);
  EXPECT_EQ(f->assets.find("X")->kind, "investment");
  EXPECT_EQ(f->quotes[0].close(), Decimal());
  EXPECT_FALSE(f->quotes[0].createdAt().has_value());
  // Other types for the lists count as empty.
  auto g = decodeEdited([](Json& j) { j["quotes"] = "none"; });
  // A list of the wrong type leaves the document readable, with no quotes. Compare the short
  // closes array above, which refuses it.
  ASSERT_TRUE(g.has_value());
  EXPECT_TRUE(g->quotes.empty());
}

TEST(CodecSupport, DateTimeTextsReadAsWritten) {
  // The fraction has three digits when the microseconds are whole milliseconds (120000 gives .120)
  // and six otherwise (7 gives .000007). A local time has no suffix, a UTC time ends in Z.
  const KernelTime local = KernelTime::localWall(2024, 3, 1, 9, 30, 5, 120000);
  EXPECT_EQ(local.isoText(), "2024-03-01T09:30:05.120");
  EXPECT_EQ(parseIsoTime(local.isoText()), local);
  const KernelTime utc = KernelTime::utcFields(2024, 3, 1, 9, 30, 5, 7);
  EXPECT_EQ(utc.isoText(), "2024-03-01T09:30:05.000007Z");
  EXPECT_EQ(parseIsoTime(utc.isoText()), utc);
  // An explicit offset is resolved to UTC: 10:00 at +01:00 is 09:00 UTC.
  EXPECT_EQ(parseIsoTime("2024-03-01T10:00:00+01:00"), KernelTime::utcFields(2024, 3, 1, 9, 0));
  EXPECT_EQ(parseIsoDate("2024-03-01"), day(2024, 3, 1));
  // 23:30 at two hours behind UTC is 01:30 UTC on the following day, so the date that comes out is
  // 2 March, not the day written in the text.
  EXPECT_EQ(parseIsoDate("2024-03-01T23:30:00-02:00"), day(2024, 3, 2));
  // Months and days need two digits; a short field is refused rather than guessed at.
  EXPECT_FALSE(parseIsoTime("2024-3-1").has_value());
  // Local times read as the kernel resolves them, across both of Berlin's
  // offset changes (the gap and the repeated hour) too.
  for (int d : {30, 31}) {
    // Half-hour steps through the day before each change and the day of the change. In a zone
    // without these changes they are ordinary wall times, so the check holds on any machine but
    // tests more in Berlin's.
    for (int h = 0; h < 24; ++h) {
      for (int m : {0, 30}) {
        char text[32];
        std::snprintf(text, sizeof text, "2024-03-%02dT%02d:%02d:00.000", d, h, m);
        EXPECT_EQ(parseIsoTime(text), KernelTime::localWall(2024, 3, d, h, m)) << text;
        // Subtracting 4 turns 30 and 31 March into 26 and 27 October, the days around the return
        // to winter time.
        std::snprintf(text, sizeof text, "2024-10-%02dT%02d:%02d:00.000", d - 4, h, m);
        EXPECT_EQ(parseIsoTime(text), KernelTime::localWall(2024, 10, d - 4, h, m)) << text;
      }
    }
  }
  EXPECT_FALSE(parseIsoTime("").has_value());
}

TEST(JsonWriter, WritesWhatTheJsonLibraryWrites) {
  // The strings mix escapes, multi-byte characters, and truncated or invalid UTF-8. The literal
  // before "A" is split on purpose: A is a hex digit and would otherwise be swallowed by the \x
  // escape in front of it.
  const std::string tricky[] = {"plain", "quote \" back \\ slash", "tab\tnew\nline\x01\x1f", "中文 ✓",
                                "bad \xff byte", "\xe2\x82", "cut \xe2\x82" "A", "\xe0\x80x", "\xf0\x9f\x98\x80",
                                "中文\"引\"\n\xe4\xb8 文\xe4\xb8", "é\xc3",
                                // Escapes and other bytes after eight plain ones.
                                "01234567\"89abcdef", "0123456789abcde\\", "abcdefgh\x1fijklmnop\x7f",
                                "abcdefghij中文klmnopqrstuvwx\xffyz012345", "0123456789abcdefghijklmnopqrstu\x01"};
  for (const std::string& t : tricky) {
    std::string out;
    JsonWriter(out).string(t);
    // The replace handler is needed because the library throws on invalid UTF-8 by default. With
    // it, bad bytes become the replacement character, and the writer has to place those
    // identically.
    EXPECT_EQ(out, Json(t).dump(-1, ' ', false, Json::error_handler_t::replace)) << t;
  }
  std::string out;
  JsonWriter w(out);
  // The writer puts in the commas and colons itself, from the order of the calls. Decimals come
  // out as quoted strings without trailing zeros, integers as bare numbers.
  w.beginObject().key("a").beginArray().integer(-3).boolean(true).null().decimal(D("1.50")).endArray();
  w.key("b").beginObject().endObject().endObject();
  EXPECT_EQ(out, R"({"a":[-3,true,null,"1.5"],"b":{}})");
}

// The integer path of the stored figures gives the text, coefficient and
// scale of the general rounding: half away from zero, dust, trailing zeros,
// the widest 64-bit coefficients, and values it leaves to the general path.
TEST(DecimalText, NormalizedFiguresEqualTheGeneralRounding) {
  std::vector<Decimal> values;
  // Many of these sit on or next to a rounding tie. At scale 0, for example, 1.50 is a tie and
  // goes away from zero to 2, while 0.4999... style values must not be pushed up by rounding
  // twice.
  for (const char* t : {"0", "-0", "1", "-1", "1.50", "100", "-0.25", "0.000000005", "0.0000000050000001",
                        "-0.00000001", "0.00000001", "0.000000010000000001", "0.00000002", "-0.000000015",
                        "0.0000000149999", "12.3456789012345", "-12.3456789012355", "0.5000000000005",
                        "9223372036854775807", "-9223372036854775808", "922337203685.4775807",
                        "-0.9223372036854775808", "0.00000000000000000009223372036854775807",
                        "1000000000000000000000", "123456789012345678901234.5", "-1e-30", "5e-13", "4.9999e-13",
                        "1.000000000000", "20.000000000000000000", "0.1234567890123456789",
                        // Past 64 bits: roundings into them, and ones that stay past them.
                        "123456789012345678901234.123456789", "-18446744073.709551616000000005",
                        "0.000000000000000000000000000000005", "18446744073709551616", "-18446744073709551616.5",
                        "1844674407370955161.59999999999999", "0.00000000499999999999999999999999999",
                        "184467440737095516160000000000000000.5", "-0.000000015000000000000000000000000",
                        "8546974486810.797091843918", "-92233720368.54775808", "92233720368.54775808",
                        "-92233720368.547758085", "170141183460469231731687303715884105727",
                        "-1.70141183460469231731687303715884105727", "0.9999999999999999999999999999999999999",
                        // Rounded past 64 bits, within them once the zeros go.
                        "16756098.5662888182800", "16756098.566288818280", "-9223372.036854775808"}) {
    values.push_back(D(t));
  }
  // Coefficients near the 64-bit limit and scales up to far past the rounding.
  for (int scale = 0; scale <= 40; ++scale) {
    // The coefficients sit at the 64-bit limits and just beside ties. INT64_MIN matters on its
    // own, as its magnitude has no positive 64-bit counterpart. The 128-bit cast below comes
    // before the multiplication, which would overflow otherwise.
    for (std::int64_t c : {std::int64_t{7}, std::int64_t{-123456789}, std::int64_t{4999999999999},
                           std::int64_t{INT64_MAX}, std::int64_t{INT64_MIN}, std::int64_t{-5000000000000000000},
                           std::int64_t{5000000000000000000}, std::int64_t{4999999999999999999},
                           std::int64_t{1000000000000000000}}) {
      values.push_back(Decimal::fromScaled64(c, scale));
      // The same digits past 64 bits.
      values.push_back(Decimal::fromScaled(static_cast<__int128>(c) * 1000000007, scale));
    }
  }
  int wideRounded = 0;  // coefficients past 64 bits the integer path rounded
  for (const Decimal& v : values) {
    // Besides the two scales the program stores with, 0, 2 and 18 cover rounding to whole numbers,
    // to cents, and cases where there is little or nothing to round.
    for (int scale : {kKernelScale, kStoredScale, 0, 2, 18}) {
      // The general rounding is the reference; everything below is compared with it.
      const Decimal expected = normalizeKernelDecimal(v, scale);
      std::string text;
      // The function appends, so the text has to start empty for each value and scale. It must be
      // right for every value, including those the integer path declines.
      appendNormalized(text, v, scale);
      EXPECT_EQ(text, expected.toString()) << v.toString() << " at " << scale;
      Figure wide;
      // The integer path accepts a value exactly when its coefficient fits in 128 bits. For the
      // others there is no figure to compare, and the text check above is all that applies.
      ASSERT_EQ(normalizedFigure(v, scale, wide), v.coefficient128().has_value()) << v.toString();
      if (!v.coefficient128()) continue;
      // The figures carry no trailing zeros, so they are compared with the stripped form of the
      // expected value, not with its scale as rounded.
      const Decimal stripped = expected.stripped();
      EXPECT_EQ(wide.scale, stripped.scale()) << v.toString() << " at " << scale;
      EXPECT_EQ(wide.negative, expected.isNegative()) << v.toString() << " at " << scale;
      // Whether a figure fits in 64 bits is decided after rounding and stripping.
      // 16756098.5662888182800 has the coefficient 167560985662888182800, which is too wide; at
      // scale 18 nothing is rounded, and without its two zeros 1675609856628881828 fits.
      EXPECT_EQ(wide.fits64(), stripped.coefficient64().has_value()) << v.toString() << " at " << scale;
      SmallFigure f;
      // The small form must succeed exactly when the stripped coefficient fits, so a caller can
      // rely on its refusal to choose the wider figure.
      ASSERT_EQ(smallNormalized(v, scale, f), stripped.coefficient64().has_value()) << v.toString() << " at " << scale;
      if (!stripped.coefficient64()) continue;
      EXPECT_EQ(Decimal::fromScaled64(f.coefficient(), f.scale), expected) << v.toString() << " at " << scale;
      // The coefficient is compared as well as the value, so that 150 at scale 2 does not pass for
      // 15 at scale 1.
      EXPECT_EQ(f.coefficient(), *stripped.coefficient64()) << v.toString() << " at " << scale;
      // Counts the cases that began past 64 bits and ended within them.
      if (!v.coefficient64()) ++wideRounded;
    }
  }
  // The loop skips values quietly, so without this lower bound the wide path could stop being
  // exercised and the test would still pass.
  EXPECT_GT(wideRounded, 100);
}

TEST(CodecSupport, TimeTextsEqualTheKernelsIsoText) {
  // Between them the times have fractions of zero, three and six digits, both kinds of zone, and
  // years outside four digits: 12000 and -5.
  const KernelTime times[] = {
      KernelTime::localWall(2024, 3, 1),
      KernelTime::localWall(2024, 3, 1, 23, 59, 59, 999999),
      KernelTime::localWall(1999, 12, 31, 9, 5, 7, 120000),
      KernelTime::utcFields(2024, 3, 1, 9, 30, 5, 7),
      KernelTime::utcFields(1, 1, 1, 0, 0, 0, 1000),
      KernelTime::utcFields(9999, 12, 31, 12, 0, 0, 0),
      KernelTime::utcFields(12000, 6, 1, 1, 2, 3, 4),
      KernelTime::localWall(-5, 6, 1, 1, 2, 3, 4),
  };
  // One object writes all the times in a row, across different days, so nothing it keeps from one
  // time may show up in the next.
  DayText text;
  for (const KernelTime& t : times) EXPECT_EQ(text.time(t), t.isoText()) << t.isoText();
}

// Quotes and FX rates are appended in one go each; the text must be what
// the JSON library writes for the same values, escapes and all.
TEST(FactsCodec, QuoteAndRateTextsEqualTheJsonLibrarys) {
  // Each string is used inside several fields of a quote and a rate, so every text column meets
  // the escapes and the broken UTF-8.
  const std::string tricky[] = {"X", "quote \" back \\", "tab\tline\n\x01", "中文", "bad \xff", "cut \xe2\x82"};
  CanonicalFacts facts;
  std::vector<QuoteObservation> quotes;
  std::vector<FxObservation> rates;
  Json quoteDom = Json::array();
  Json rateDom = Json::array();
  Json versionDom = Json::object();
  // Indexed by n % 3 below, so the six strings go through absent, local and UTC creation times
  // twice.
  const std::optional<KernelTime> created[] = {std::nullopt, KernelTime::localWall(2024, 1, 2, 18, 30, 0, 250),
                                               KernelTime::utcFields(2024, 1, 2, 7)};
  int n = 0;
  for (const std::string& t : tricky) {
    const KernelDate d = day(2024, 1, 2 + n);
    QuoteObservation q{"asset " + t, d, D("-12.5000"), "cur " + t, t + " src", QuoteSourcePriority::manual,
                       created[n % 3]};
    quotes.push_back(q);
    // The expected JSON is built beside the facts. Each quote has an asset of its own, so each
    // becomes a separate run with a single day and a single close.
    quoteDom.push_back(Json{{"assetId", q.assetId},
                            {"currency", q.currency},
                            {"source", q.source},
                            {"priority", "manual"},
                            {"createdAt", q.createdAt ? Json(q.createdAt->isoText()) : Json(nullptr)},
                            {"days", Json::array({d.dayKey()})},
                            {"closes", Json::array({"-12.5"})}});
    // The version text joins close, currency and source with bars, under the asset and then the
    // day. The close is in its stored form: -12.5000 gives "-12.5|...".
    versionDom[q.assetId][d.dayKey()] = "-12.5|" + q.currency + "|" + q.source;
    // A rate's day is stored as a midnight time, while the days of a quote run are bare dates.
    rates.push_back(FxObservation{t, "EUR", d, D("0.910"), t});
    rateDom.push_back(Json{{"from", t}, {"to", "EUR"}, {"day", d.dayKey() + "T00:00:00.000"}, {"rate", "0.91"},
                           {"source", t}});
    ++n;
  }
  // The lists are handed over after the expected documents are complete, since moving from them
  // leaves nothing to read.
  facts.quotes = std::move(quotes);
  facts.fxRates = std::move(rates);
  // Invalid bytes are replaced here as well; a plain dump would throw on them.
  auto dump = [](const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); };
  std::string text;
  JsonWriter w(text);
  writeCanonicalFacts(w, facts);
  // Looks for both lists as one stretch of text, which also fixes their order and the separators
  // between and after them.
  EXPECT_NE(text.find("\"quotes\":" + dump(quoteDom) + ",\"fxRates\":" + dump(rateDom) + ","), std::string::npos)
      << text;

  EXPECT_EQ(quoteVersionsText(facts.quotes), dump(versionDom));
}

// Three lots bought on different days, a 2:1 split of the first, a short
// position and a closed one.
AccountState stateWithLots() {
  // The numbers are chosen so that the encoded state can be checked by hand in
  // AccountStatesKeepTheirLots.
  LedgerBuilder b(day(2024, 6, 30));
  b.account("acc");
  b.asset("X");
  b.asset("S");
  b.asset("C");
  b.add("dep", "acc", "deposit", day(2024, 1, 2), std::nullopt, {.amount = "1000"});
  b.add("b1", "acc", "buy", day(2024, 1, 2), "X", {.quantity = "10", .price = "10", .amount = "100"});
  b.add("b2", "acc", "buy", day(2024, 2, 1), "X", {.quantity = "10", .price = "14", .amount = "140"});
  // The split falls after two purchases and before the third. The 20 units held become 40, and the
  // 10 bought later stay as they are, which makes 50 effective units.
  b.add("split", "acc", "split", day(2024, 2, 15), "X").splitRatio = D("2");
  b.add("b3", "acc", "buy", day(2024, 3, 1), "X", {.quantity = "10", .price = "6", .amount = "60"});
  // Nothing of S is held, so it is the subtype that makes this sale open a short position of -4
  // instead of closing a long one.
  b.add("short", "acc", "sell", day(2024, 3, 2), "S", {.quantity = "4", .price = "25", .amount = "100"}).subtype =
      "POSITION_OPEN";
  // Bought at 5 and sold at 6, C ends with no units and a realised gain of 1. It provides both the
  // closed position and a disposal.
  b.add("cb", "acc", "buy", day(2024, 3, 3), "C", {.quantity = "1", .price = "5", .amount = "5"});
  b.add("cs", "acc", "sell", day(2024, 3, 4), "C", {.quantity = "1", .price = "6", .amount = "6"});
  auto run = kernel::testing::runProjection(b.in);
  // Returned by value, so the state does not depend on the run, which ends with this function.
  return run->state("acc");
}

TEST(ProjectionCodec, AccountStatesKeepTheirLots) {
  const AccountState state = stateWithLots();
  ASSERT_EQ(state.findPosition("X")->lots.size(), 3u);
  const Json j = encodeAccountState(state);
  // X and S remain here. C is listed under closedPositions, where its totals survive without lots.
  ASSERT_EQ(j["positions"].size(), 2u);  // the closed position is left out
  const Json& x = j["positions"][0];
  std::vector<std::string> keys;
  for (const auto& [k, v] : x.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"assetId", "currency", "quantity", "costBasis", "bookCostAccount",
                                            "bookCostBase", "bookCostBaseKnown", "realized", "realizedBase",
                                            "income", "incomeBase", "fees", "taxes", "lots"}));
  EXPECT_EQ(x["quantity"], "50");  // effective units: 20 + 20 + 10
  // The ratio is stored with the lot, while the position's quantity above already has it applied.
  EXPECT_EQ(x["lots"][0]["splitRatio"], "2");
  EXPECT_EQ(x["lots"][0]["acquiredAt"], "2024-01-02T00:00:00.000");
  EXPECT_EQ(j["positions"][1]["quantity"], "-4");

  // The caller supplies the account id as an argument; the state's JSON is passed separately.
  const AccountState back = decodeAccountState("acc", Json::parse(j.dump()));
  EXPECT_FALSE(testing::holdsStandInLots(back));
  for (const char* asset : {"X", "S"}) {
    SCOPED_TRACE(asset);
    ASSERT_NE(back.findPosition(asset), nullptr);
    EXPECT_EQ(back.findPosition(asset)->lots, state.findPosition(asset)->lots);
    EXPECT_EQ(back.findPosition(asset)->realized, state.findPosition(asset)->realized);
  }
  // The closed position keeps its totals apart, without lots.
  ASSERT_EQ(j["closedPositions"].size(), 1u);
  EXPECT_EQ(j["closedPositions"][0]["assetId"], "C");
  EXPECT_EQ(j["closedPositions"][0]["quantity"], "0");
  EXPECT_EQ(j["closedPositions"][0]["realized"], "1");
  ASSERT_NE(back.findPosition("C"), nullptr);
  EXPECT_TRUE(back.findPosition("C")->lots.empty());
  EXPECT_EQ(back.findPosition("C")->realized, state.findPosition("C")->realized);
  EXPECT_EQ(back.totals(), state.totals());
  EXPECT_EQ(back.cash(), state.cash());
  // Encoding the decoded state again must give the same document, which also covers the fields not
  // compared one by one above.
  EXPECT_EQ(encodeAccountState(back), j);
}

// From version 8 each account's state and disposals are a row of their
// own, listed by an index with each row's generation and position assets.
TEST(ProjectionCodec, StatesRowsAndTheirIndexRoundTrip) {
  const AccountState state = stateWithLots();
  // The state's disposals are copied so that refs can point at them. The vector must not grow
  // after that, or the pointers would dangle.
  std::vector<LotDisposal> disposals;
  for (const LotDisposal& d : state.disposals()) disposals.push_back(d);
  ASSERT_FALSE(disposals.empty());
  std::vector<const LotDisposal*> refs;
  for (const LotDisposal& d : disposals) refs.push_back(&d);
  const std::string row = accountStatesRowText(state, refs);
  // The state's part is cut out of the row as text and must equal what the state's own writer
  // gives, so it can be reused without decoding.
  EXPECT_EQ(stateTextOfRow(row), accountStateText(state));
  std::optional<AccountState> expected = decodeAccountStateText("acc", accountStateText(state));
  ASSERT_TRUE(expected.has_value());
  // The row's state holds the row's disposals, as the state written did.
  for (const LotDisposal& d : disposals) expected->addDisposal(d);
  EXPECT_EQ(expected->disposals(), state.disposals());
  // The layout written here and any other text of the same JSON.
  for (const std::string& text : {row, Json::parse(row).dump(2)}) {
    const auto back = decodeAccountStatesRowText("acc", text);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(back->state == *expected);
    EXPECT_EQ(back->disposals, disposals);
  }
  // Cutting works on the writer's layout alone. For any other layout the result is an empty text,
  // which a caller has to take as "decode the row instead", not as an empty state.
  EXPECT_EQ(stateTextOfRow(Json::parse(row).dump(2)), "");
  // Refused are an empty text, an array, a row without a state, and a state that is not an object.
  for (const char* bad : {"", "[1]", R"({"disposals":[]})", R"({"state":7,"disposals":[]})"}) {
    EXPECT_FALSE(decodeAccountStatesRowText("acc", bad).has_value()) << bad;
  }
  // The position assets are those the state's text lists, open and closed.
  const std::vector<std::string> assets = positionAssetsOf(state);
  // Order matters as well as content: the list made from the state must equal the one scanned from
  // its text.
  EXPECT_EQ(assets, positionAssetsOfStatesText("{\"acc\":" + accountStateText(state) + "}")->at(0).second);
  // The count includes the closed position, so C is among the assets along with X and S.
  EXPECT_EQ(assets.size(), state.positionCount());

  // One entry is fully filled, the other has neither assets nor a digest, so both shapes are
  // written and read.
  const std::vector<StatesIndexEntry> index{{"acc", 3, assets, accountStateDigest(state)}, {"b", 5, {}, ""}};
  EXPECT_EQ(decodeStatesIndexText(statesIndexText(index)), index);
  // An index of an earlier program has no digests.
  EXPECT_EQ(decodeStatesIndexText(R"({"accounts":[{"id":"b","generation":5,"assets":[]}]})"),
            std::vector<StatesIndexEntry>{index[1]});
  // Another layout of the same JSON, and texts the writer escapes.
  EXPECT_EQ(decodeStatesIndexText(Json::parse(statesIndexText(index)).dump(2)), index);
  // The initialiser leaves the digest out, so it stays empty. The id and an asset contain
  // characters that need escaping, which a reader that copies raw text would return unescaped.
  const std::vector<StatesIndexEntry> quoted{{"a\"c", -1, {"x\\y", "z"}}};
  EXPECT_EQ(decodeStatesIndexText(statesIndexText(quoted)), quoted);
  // An index without accounts is valid and gives an empty list, which must stay distinct from the
  // refusals below.
  EXPECT_EQ(decodeStatesIndexText(R"({"accounts":[]})"), std::vector<StatesIndexEntry>{});
  // A generation given as text, a missing asset list and the same account listed twice each make
  // the whole index unreadable.
  for (const char* bad :
       {"", "{}", R"({"accounts":{}})", R"({"accounts":[{"id":"a","generation":"1","assets":[]}]})",
        R"({"accounts":[{"id":"a","generation":1}]})",
        R"({"accounts":[{"id":"a","generation":1,"assets":[]},{"id":"a","generation":2,"assets":[]}]})"}) {
    EXPECT_FALSE(decodeStatesIndexText(bad).has_value()) << bad;
  }
}

// A stored disposals list read from a day on without decoding it: the
// elements of that day on are the texts the writer makes of them, and a
// list in another layout is left to the decoder.
TEST(ProjectionCodec, DisposalTextsFromADayAreTheWritersTexts) {
  std::vector<LotDisposal> disposals(3);
  const KernelDate days[] = {KernelDate::fromCivil(2024, 1, 5), KernelDate::fromCivil(2024, 3, 1), KernelDate::fromCivil(2024, 3, 9)};
  for (std::size_t i = 0; i < disposals.size(); ++i) {
    disposals[i].id = "d" + std::to_string(i);
    disposals[i].accountId = "acc";
    // The middle disposal has quotes in its asset, so the scan must step over escaped characters
    // without losing the element's end.
    disposals[i].assetId = i == 1 ? "X \"quoted\"" : "X";
    disposals[i].date = days[i];
    disposals[i].realized = D("1.5");
  }
  std::vector<const LotDisposal*> refs;
  for (const LotDisposal& d : disposals) refs.push_back(&d);
  const std::string row = accountStatesRowText(AccountState("acc", "USD"), refs);
  // Parsing and dumping isolates the list. ordered_json keeps the key order and dump adds no
  // spaces, so the result is still in the writer's layout.
  const std::string list = Json::parse(row)["disposals"].dump();
  // first is the index of the first disposal expected for the day.
  struct Case {
    KernelDate from;
    std::size_t first;
  };
  // The day itself is included: from 5 January all three are returned, from 6 January the last
  // two. From 10 March, after the last one, first is 3 and the result is empty but not a refusal.
  for (const Case& c : {Case{KernelDate::fromCivil(2024, 1, 1), 0}, Case{KernelDate::fromCivil(2024, 1, 5), 0}, Case{KernelDate::fromCivil(2024, 1, 6), 1},
                        Case{KernelDate::fromCivil(2024, 3, 9), 2}, Case{KernelDate::fromCivil(2024, 3, 10), 3}}) {
    const auto texts = disposalTextsFrom(list, c.from);
    ASSERT_TRUE(texts.has_value()) << c.from.dayKey();
    ASSERT_EQ(texts->size(), disposals.size() - c.first) << c.from.dayKey();
    for (std::size_t i = 0; i < texts->size(); ++i) {
      // The returned pieces are views into the list, and each must equal the writer's text for
      // that disposal, so they can be copied into a new list unchanged.
      EXPECT_EQ((*texts)[i], disposalText(disposals[c.first + i]));
      EXPECT_EQ(decodeDisposalsText("[" + std::string((*texts)[i]) + "]").at(0), disposals[c.first + i]);
    }
  }
  // An empty list is a valid answer with no texts, not a reason to fall back.
  EXPECT_EQ(disposalTextsFrom("[]", KernelDate::fromCivil(2024, 1, 1)), std::vector<std::string_view>{});
  // Refused are an indented list, incomplete lists, elements that lack the writer's fields, and
  // even a single trailing space.
  for (const std::string& other : {Json::parse(list).dump(2), std::string("["), std::string("[{}]"), list + " ",
                                   list.substr(0, list.size() - 1), std::string(R"([{"id":"d","date":"2024-01-05"}])")}) {
    EXPECT_FALSE(disposalTextsFrom(other, KernelDate::fromCivil(2024, 1, 1)).has_value()) << other;
  }
}

// The same read from a row's last bytes alone: for every day and every end
// of the row it gives the texts the whole list gives, or asks for more
// bytes; never other texts. The row's state holds lots, whose objects open
// as disposals do.
TEST(ProjectionCodec, DisposalTextsFromARowsEndAreThoseOfTheWholeList) {
  const AccountState state = stateWithLots();
  // Two disposals share 1 March, so a read from that day has to go back past the nearer one and
  // return both.
  std::vector<LotDisposal> disposals(5);
  const KernelDate days[] = {KernelDate::fromCivil(2024, 1, 5), KernelDate::fromCivil(2024, 3, 1),
                             KernelDate::fromCivil(2024, 3, 1), KernelDate::fromCivil(2024, 3, 9),
                             KernelDate::fromCivil(2024, 4, 2)};
  for (std::size_t i = 0; i < disposals.size(); ++i) {
    // The third id contains what looks like the end of one element and the start of another. A
    // backward search for element starts must recognise that the text lies inside a string.
    disposals[i].id = i == 2 ? "{\"id\":\"x\"},{\"id\":\"" : "d" + std::to_string(i);
    disposals[i].accountId = "acc";
    disposals[i].assetId = i == 1 ? "X \"quoted\"" : "X";
    disposals[i].date = days[i];
    disposals[i].realized = D("1.5");
  }
  const std::vector<KernelDate> froms = {KernelDate::fromCivil(2024, 1, 1), KernelDate::fromCivil(2024, 1, 5),
                                         KernelDate::fromCivil(2024, 3, 1), KernelDate::fromCivil(2024, 3, 2),
                                         KernelDate::fromCivil(2024, 4, 2), KernelDate::fromCivil(2024, 5, 1)};
  for (std::size_t count : {std::size_t{0}, std::size_t{1}, disposals.size()}) {
    std::vector<const LotDisposal*> refs;
    // Takes the last disposals of the list, so a smaller count still ends with the newest date.
    for (std::size_t i = disposals.size() - count; i < disposals.size(); ++i) refs.push_back(&disposals[i]);
    const std::string row = accountStatesRowText(state, refs);
    const std::string list = Json::parse(row)["disposals"].dump();
    for (const KernelDate& from : froms) {
      // The forward scan of the complete list is the reference for every suffix below.
      const auto whole = disposalTextsFrom(list, from);
      ASSERT_TRUE(whole.has_value());
      // Tries every suffix length from nothing to the whole row, so cuts also fall inside strings,
      // escapes and the state that precedes the list.
      for (std::size_t n = 0; n <= row.size(); ++n) {
        SCOPED_TRACE(std::to_string(count) + " disposals from " + from.dayKey() + ", last " + std::to_string(n));
        const auto end = disposalTextsFromRowEnd(std::string_view(row).substr(row.size() - n), from);
        // The row closes with the two characters of its list and its object. With fewer bytes the
        // layout cannot be recognised, so there is no result at all rather than a request for
        // more.
        if (n < 2) {
          EXPECT_FALSE(end.has_value());
          continue;
        }
        ASSERT_TRUE(end.has_value());
        // With the whole row at hand there is nothing further to ask for, so the answer must be
        // final. A caller that keeps enlarging the suffix therefore comes to an end.
        if (n == row.size()) {
          EXPECT_FALSE(end->more);
        }
        // A short suffix may ask for more bytes, but once it claims to be complete its texts must
        // be exactly those of the whole list.
        if (!end->more) {
          EXPECT_EQ(end->texts, *whole);
        }
      }
    }
  }
  // Rows of another layout or out of date order are left to the whole row.
  std::vector<const LotDisposal*> reversed = {&disposals[4], &disposals[0]};
  const std::string unordered = accountStatesRowText(state, reversed);
  EXPECT_FALSE(disposalTextsFromRowEnd(unordered, KernelDate::fromCivil(2024, 1, 1)).has_value());
  const std::string row = accountStatesRowText(state, {&disposals[0]});
  // The refused rows are an indented one, one with a trailing space, one cut short, one whose
  // disposal lacks fields, and one without a disposals list.
  for (const std::string& other : {Json::parse(row).dump(2), row + " ", row.substr(0, row.size() - 1),
                                   std::string(R"({"state":{},"disposals":[{"id":"d","date":"2024-01-05"}]})"),
                                   std::string(R"({"state":{},"items":[]})")}) {
    EXPECT_FALSE(disposalTextsFromRowEnd(other, KernelDate::fromCivil(2024, 1, 1)).has_value()) << other;
  }
}

TEST(ProjectionCodec, LotsInFlightAreWrittenOnlyWhenThereAreAny) {
  AccountState state = stateWithLots();
  // Without lots in flight the key is left out altogether, so the text of such a state is the same
  // as before the key existed.
  const std::string plain = accountStateText(state);
  EXPECT_EQ(plain.find("inFlight"), std::string::npos);
  // The values are negative, fractional and marked as not known in base currency, so that signs,
  // scale and the flag all have to survive.
  RemovedLot part;
  part.quantity = D("2.5");
  part.splitRatio = D("2");
  part.costBasis = D("-25");
  part.bookCostAccount = D("-25");
  part.bookCostBase = D("-23.5");
  part.acquiredAt = KernelDate::fromCivil(2024, 1, 2);
  part.bookCostBaseKnown = false;
  // t1 holds a filled and a default lot, t2 an empty list. Both the defaults and an entry without
  // lots must come back as they were.
  state.setInFlight({{"t1", {part, RemovedLot{}}}, {"t2", {}}});
  const Json j = encodeAccountState(state);
  ASSERT_TRUE(j.contains("inFlight"));
  EXPECT_EQ(std::prev(j.end()).key(), "inFlight");  // after the totals, which older readers end with
  EXPECT_EQ(j["inFlight"][0]["lots"][0]["acquiredAt"], "2024-01-02T00:00:00.000");
  const AccountState back = decodeAccountState("acc", j);
  EXPECT_EQ(back.inFlight(), state.inFlight());
  EXPECT_EQ(back.findPosition("X")->lots, state.findPosition("X")->lots);
}

TEST(ProjectionCodec, PositionsWithoutLotsReadAsOneStandInLot) {
  // Stored without lots, with a quantity that is a bare number, a cash amount that is not a
  // number, and a list element that is not a position. The state must still be readable.
  const Json old = Json::parse(R"({"currency": "USD", "cash": {"USD": "10", "EUR": "x"},
    "positions": [{"assetId": "X", "currency": "USD", "quantity": 12.5, "costBasis": "100",
                   "bookCostAccount": "100", "bookCostBase": "90", "realized": "3"},
                  "junk"],
    "realized": "3"})");
  const AccountState s = decodeAccountState("acc", old);
  // "junk" is skipped and X is kept.
  ASSERT_EQ(s.positionCount(), 1u);
  const PositionState& p = *s.findPosition("X");
  ASSERT_EQ(p.lots.size(), 1u);
  EXPECT_EQ(p.lots[0].id.view(), "snapshot:X");
  EXPECT_EQ(p.lots[0].quantity, D("12.5"));
  EXPECT_EQ(p.lots[0].acquiredAt, KernelDate());
  // The stored position says nothing about its base cost being known, and a missing flag reads as
  // known.
  EXPECT_TRUE(p.lots[0].bookCostBaseKnown);
  EXPECT_EQ(p.realized, D("3"));
  // Unreadable cash becomes zero, but the currency stays listed.
  EXPECT_EQ(s.findCash("EUR")->amount, Decimal());
  EXPECT_TRUE(testing::holdsStandInLots(s));
  // States are an object keyed by account, so an array gives no states rather than an error.
  EXPECT_TRUE(decodeAccountStates(Json::array()).empty());
}

TEST(ProjectionCodec, DecimalsBucketsIssuesAndDisposals) {
  AccountState s("acc", "USD");
  s.addCash("USD", D("1.50"));
  s.addCash("EUR", Decimal());
  s.addCash("GBP", D("0.000000001"));
  s.addCash("JPY", D("-0.25"));
  s.addCash("CHF", D("100"));
  const Json j = encodeAccountState(s);
  // The zero EUR balance is left out, yet GBP is written as "0". Leaving out is decided on the
  // exact amount, and 0.000000001 is not zero until it is rounded for storage. The currencies keep
  // the order they were added in.
  EXPECT_EQ(j["cash"].dump(), R"({"USD":"1.5","GBP":"0","JPY":"-0.25","CHF":"100"})");

  std::vector<ActivityIssue> issues(4);
  issues[0].kind = ActivityIssueKind::rejected;
  issues[1].kind = ActivityIssueKind::oversold;
  issues[2].kind = ActivityIssueKind::missingAmount;
  const Json written = Json::parse(issueListText(issues));
  EXPECT_EQ(written[1]["kind"], "OVERSOLD");
  EXPECT_EQ(written[2]["kind"], "MISSING_AMOUNT");
  Json edited = written;
  // An unknown kind does not drop the issue; it reads as rejected.
  edited[3]["kind"] = "lost";
  const auto back = decodeIssues(edited);
  ASSERT_EQ(back.size(), 4u);
  EXPECT_EQ(back[1].kind, ActivityIssueKind::oversold);
  EXPECT_EQ(back[2].kind, ActivityIssueKind::missingAmount);
  EXPECT_EQ(back[3].kind, ActivityIssueKind::rejected);

  // The number 7 is skipped. The remaining disposal has no date and no flag, and so gets the
  // default date and counts its base cost as known.
  const auto disposals = decodeDisposals(Json::parse(R"([{"id": "d", "realized": "1.5"}, 7])"));
  ASSERT_EQ(disposals.size(), 1u);
  EXPECT_EQ(disposals[0].date, KernelDate());
  EXPECT_TRUE(disposals[0].costBasisBaseKnown);
  EXPECT_EQ(disposals[0].realized, D("1.5"));
}

// The list's text read straight gives what its document gives, in the
// writer's layout and in any other.
TEST(ProjectionCodec, AnIssueListsTextReadsAsItsDocument) {
  std::vector<ActivityIssue> issues(3);
  issues[0] = ActivityIssue{ActivityIssueKind::oversold, "act-1", "acc", "卖出数量超过持仓"};
  issues[1] = ActivityIssue{ActivityIssueKind::missingAmount, "act-2", "acc", "plain"};
  issues[2] = ActivityIssue{ActivityIssueKind::rejected, "act-3", "other", "a \"quoted\"\nline"};
  const std::string written = issueListText(issues);
  const std::string twoPlain = issueListText({issues[0], issues[1]});
  // Besides the writer's layout these cover spaces, another key order, wrong value types, an
  // unclosed list, text that is not JSON, and an object in place of the list.
  const std::string cases[] = {
      written,   // an escape in the last message: the document path
      twoPlain,  // the writer's layout throughout
      issueListText({}),
      R"([ {"kind": "OVERSOLD", "activityId": "a", "accountId": "b", "message": "m"} ])",
      R"([{"activityId":"a","kind":"OVERSOLD","accountId":"b","message":"m"}])",
      R"([{"kind":"lost","activityId":7,"accountId":null,"message":"m"}, 5])",
      R"([{"kind":"OVERSOLD","activityId":"a","accountId":"b","message":"m"})",
      "not json",
      R"({"kind":"OVERSOLD"})",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    const auto json = decodeJson(text);
    // Text that is not JSON counts as an empty list, so the direct reader must return an empty
    // list for it too instead of failing.
    const auto expected = json ? decodeIssues(*json) : std::vector<ActivityIssue>();
    EXPECT_TRUE(decodeIssueListText(text) == expected);
  }
  // The loop only shows that the two readers agree. These two lines compare with the original
  // issues, so a mistake common to both would be noticed.
  EXPECT_TRUE(decodeIssueListText(twoPlain) == (std::vector<ActivityIssue>{issues[0], issues[1]}));
  EXPECT_TRUE(decodeIssueListText(written) == issues);
}

// The whole list and each account's, each issue written once: the texts
// issueListText gives of them.
TEST(ProjectionCodec, IssueListTextsOfTheListAndOfEachAccount) {
  // The two issues of "acc" have another account's issue between them, so the account's text must
  // join separated entries in list order.
  const std::vector<ActivityIssue> issues = {
      {ActivityIssueKind::oversold, "act-1", "acc", "卖出数量超过持仓"},
      {ActivityIssueKind::rejected, "act-3", "other", "a \"quoted\"\nline"},
      {ActivityIssueKind::missingAmount, "act-2", "acc", "plain"},
  };
  for (const std::vector<ActivityIssue>& list : {std::vector<ActivityIssue>{}, {issues[0]}, issues}) {
    SCOPED_TRACE(list.size());
    const IssueListTexts texts = issueListTexts(list);
    EXPECT_EQ(texts.all, issueListText(list));
    // "none" has no issues in any of the lists and must give the text of an empty list, not an
    // empty text.
    for (const std::string id : {"acc", "other", "none"}) {
      std::vector<ActivityIssue> own;
      for (const ActivityIssue& i : list) {
        if (i.accountId == id) own.push_back(i);
      }
      EXPECT_EQ(texts.of(id), issueListText(own)) << id;
    }
  }
}

TEST(ProjectionCodec, DecodeJsonAndTopLevelMembers) {
  EXPECT_FALSE(decodeJson("").has_value());
  EXPECT_FALSE(decodeJson("{").has_value());
  EXPECT_EQ(decodeJson("[]"), Json::array());

  // Brackets and an escaped quote inside a string, nested containers and uneven spaces: a splitter
  // that counts brackets without following strings would cut this in the wrong places.
  const std::string text = R"( {"a": {"x": "}{]\"["}, "b" : [1, {"y": []}], "c":"v\\", "d":-1.5e3 } )";
  const auto members = splitTopLevelMembers(text);
  ASSERT_TRUE(members.has_value());
  ASSERT_EQ(members->size(), 4u);
  EXPECT_EQ((*members)[0].first, "a");
  EXPECT_EQ(Json::parse((*members)[0].second)["x"], "}{]\"[");
  // Each value is the exact slice of the source, inner spaces included, without the spaces around
  // it.
  EXPECT_EQ((*members)[1].second, R"([1, {"y": []}])");
  // The string ends in an escaped backslash, so the quote after it closes the string. Treating
  // that quote as escaped would run on into the next member.
  EXPECT_EQ((*members)[2].second, R"("v\\")");
  EXPECT_EQ((*members)[3].second, "-1.5e3");
  // The closing brace does not match the open square bracket, so counting depth alone is not
  // enough.
  EXPECT_FALSE(splitTopLevelMembers(R"({"a": [1, 2})").has_value());
  EXPECT_FALSE(splitTopLevelMembers(R"({"a": "open)").has_value());
  EXPECT_FALSE(splitTopLevelMembers("[]").has_value());
  // An empty object has no members but is valid, unlike the array above.
  EXPECT_TRUE(splitTopLevelMembers("{}")->empty());
}

// The facts in parts (head, FX rates, one part per account and per asset),
// read back in any order of the parts, are the facts; a part written by an
// earlier run with other sequence numbers is renumbered, and a part that does
// not read makes the whole unreadable.
// Quote parts carry every value of the quote columns: closes past the
// compact form, creation times and several runs of one asset. An asset
// whose quotes lie in two blocks is one part whose runs go on across them.
TEST(FactsCodec, QuotePartsKeepEveryQuoteValue) {
  CanonicalFacts facts = normalizeKernelFacts(richLedger().in);
  auto q = [](const char* asset, int d, const char* close, const char* source) {
    QuoteObservation o;
    o.assetId = asset;
    o.day = KernelDate::fromCivil(2024, 1, d);
    o.close = Decimal::parse(close);
    o.currency = "USD";
    o.source = source;
    return o;
  };
  // A's first two quotes share every run field and form one run; the third differs in source and
  // priority and starts another. The first two closes have more digits than 64 bits can hold.
  std::vector<QuoteObservation> list = {q("A", 2, "123456789012345678901234567890.5", "YAHOO"),
                                        q("A", 3, "0.123456789012345678901234", "YAHOO"), q("A", 4, "2.5", "manual"),
                                        q("B", 2, "7", "YAHOO")};
  list[2].priority = QuoteSourcePriority::manual;
  // The two creation times are the same instant, once as UTC and once in the machine's zone, and
  // each must come back in its own form.
  list[2].createdAt = KernelTime::utc(1'700'000'000'000'000);
  list[3].createdAt = KernelTime::localFromInstant(1'700'000'000'000'000);  // in the machine's zone, as read
  facts.quotes = QuoteStore(list);
  const std::string whole = [&] {
    std::string out;
    JsonWriter w(out);
    writeCanonicalFacts(w, facts);
    return out;
  }();
  const auto parts = quotePartTexts(facts.policy, facts.quotes);
  ASSERT_EQ(parts.size(), 2u);
  // The views refer to the strings in parts, which therefore has to outlive the assembly.
  std::vector<std::pair<std::string_view, std::string_view>> views;
  for (const auto& [asset, text] : parts) views.emplace_back(asset, text);
  // No activity or rate parts are given, so the comparison is limited to the quotes.
  const auto assembled = assembleFacts(factsHeadText(facts), {}, views);
  ASSERT_TRUE(assembled.has_value());
  EXPECT_EQ(assembled->quotes, facts.quotes);
  const auto decoded = decodeCanonicalFactsText(whole);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->quotes, facts.quotes);
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    // Text and scale are compared apart from the equality above, to show that the digits
    // themselves survive and not just the numeric value.
    EXPECT_EQ(assembled->quotes[i].close().toString(), list[i].close.toString());
    EXPECT_EQ(assembled->quotes[i].close().scale(), list[i].close.scale());
  }

  // A's quotes in two blocks, B's between them: one part of A, one run of
  // its two YAHOO quotes.
  const QuoteStore split(std::vector<QuoteStore::Block>{QuoteStore({list[0]}).blocks()[0],
                                                        QuoteStore({list[3]}).blocks()[0],
                                                        QuoteStore({list[1], list[2]}).blocks()[0]});
  // Makes sure the store kept the three blocks; had it merged them, the case below would not be
  // tested.
  ASSERT_EQ(split.blocks().size(), 3u);
  const auto splitParts = quotePartTexts(facts.policy, split);
  ASSERT_EQ(splitParts.size(), 2u);
  EXPECT_EQ(splitParts[0].first, "A");
  // The part must be the same text as for the unsplit store, so how the quotes happen to be
  // divided into blocks does not change what is stored.
  EXPECT_EQ(splitParts[0].second, parts[0].second);
}

// The head's accounts, assets and diagnostics read from its text as from
// its document: those in the layout written here fast, any other (a
// message with quotes, a reformatted text) the general way.
TEST(FactsCodec, TheHeadTextReadsAsItsDocument) {
  CanonicalFacts facts = normalizeKernelFacts(richLedger().in);
  KernelAsset& opt = *facts.assets.find("OPT");
  // Fills optional asset fields the rich ledger leaves unset: a negative price, a UTC purchase
  // date, and texts with quotes and non-ASCII letters.
  opt.purchasePrice = D("-0.5");
  opt.purchaseDate = KernelTime::utc(1'700'000'000'000'000);
  opt.customGroup = "Grüne \"Werte\"";
  opt.sector = "能源";
  facts.accounts.find("a1")->accountingIssue = "needs review";
  KernelDiagnostic d;
  d.code = DiagnosticCode::unknownActivityType;
  d.severity = DiagnosticSeverity::warning;
  d.message = "类型 \"mystery\" 未知";
  d.activityId = "x1";
  d.date = day(2024, 2, 3);
  // The list takes a copy, so the same object can be changed and added again. The first has an
  // activity and a quoted message, the second an asset and a plain one.
  facts.diagnostics.push_back(d);
  d.message = "plain";
  d.activityId.reset();
  d.assetId = "X";
  facts.diagnostics.push_back(d);
  const std::string head = factsHeadText(facts);
  // The document reader is first checked against the facts themselves, so it can serve as the
  // reference for the text reader.
  const auto fromDocument = decodeCanonicalFacts(Json::parse(head));
  ASSERT_TRUE(fromDocument.has_value());
  EXPECT_EQ(fromDocument->accounts, facts.accounts);
  EXPECT_EQ(fromDocument->diagnostics, facts.diagnostics);
  for (const std::string& text : {head, Json::parse(head).dump(1)}) {
    const auto fromText = decodeCanonicalFactsText(text);
    ASSERT_TRUE(fromText.has_value());
    EXPECT_EQ(fromText->accounts, fromDocument->accounts);
    EXPECT_EQ(fromText->assets, fromDocument->assets);
    EXPECT_EQ(fromText->diagnostics, fromDocument->diagnostics);
  }
  // An unknown diagnostic code is refused either way.
  std::string unknown = head;
  // 19 is the length of the replaced code. If the code were not in the text, replace would throw
  // on the position, so the edit cannot silently do nothing.
  unknown.replace(unknown.find("unknownActivityType"), 19, "noSuchCode");
  EXPECT_FALSE(decodeCanonicalFacts(Json::parse(unknown)).has_value());
  EXPECT_FALSE(decodeCanonicalFactsText(unknown).has_value());
}

TEST(FactsCodec, PartsAssembleToTheFacts) {
  LedgerBuilder b = richLedger();
  // A second asset with a quote, so that there are two quote parts to swap.
  addQuote(b, "OPT", day(2024, 1, 2), "1.5");
  // Added last but dated among the first, on an account other than the neighbouring activities'.
  // The accounts' activities are thus interleaved, and joining the parts end to end would not
  // restore the order.
  b.add("late", "a2", "deposit", day(2024, 1, 2), std::nullopt, {.amount = "7"});
  toMachineLocalTimes(b.in);
  const CanonicalFacts facts = normalizeKernelFacts(b.in);
  ASSERT_GE(facts.activities.size(), 5u);
  const std::string head = factsHeadText(facts);
  // The head keeps these three lists as empty arrays, so it is a readable facts document by
  // itself.
  EXPECT_EQ(Json::parse(head)["activities"], Json::array());
  EXPECT_EQ(Json::parse(head)["quotes"], Json::array());
  EXPECT_EQ(Json::parse(head)["fxRates"], Json::array());
  const std::string fx = fxRatesPartText(facts);
  auto activities = activityPartTexts(facts.policy, facts.activities);
  auto quotes = quotePartTexts(facts.policy, facts.quotes);
  ASSERT_EQ(activities.size(), 2u);
  ASSERT_EQ(quotes.size(), 2u);
  EXPECT_EQ(activities[0].first, facts.activities[0].accountId);
  // With a filter, parts are made for the named assets only, here one of the two.
  const std::set<std::string, std::less<>> onlyX{"X"};
  EXPECT_EQ(quotePartTexts(facts.policy, facts.quotes, &onlyX).size(), 1u);

  // Both kinds of part are passed in reverse, since the order in which they are read back must not
  // matter.
  std::vector<std::string_view> activityViews{activities[1].second, activities[0].second};
  std::vector<std::pair<std::string_view, std::string_view>> quoteViews{{quotes[1].first, quotes[1].second},
                                                                         {quotes[0].first, quotes[0].second}};
  const auto assembled = assembleFacts(head, activityViews, quoteViews, fx);
  ASSERT_TRUE(assembled.has_value());
  EXPECT_EQ(assembled->activities, facts.activities);
  EXPECT_EQ(assembled->quotes, facts.quotes);
  EXPECT_EQ(assembled->fxRates, facts.fxRates);
  EXPECT_EQ(assembled->accounts, facts.accounts);
  EXPECT_EQ(assembled->diagnostics, facts.diagnostics);

  // One account's part from a run that numbered its activities otherwise.
  std::vector<CanonicalActivity> shifted;
  // Copies each activity, so renumbering leaves the facts used for comparison untouched.
  for (CanonicalActivity a : facts.activities) {
    if (a.accountId != activities[0].first) continue;
    // A constant shift keeps the relative order within the account but no longer fits the other
    // account's numbers.
    a.sequence += 40;
    shifted.push_back(a);
  }
  // Kept as a string of its own, because activityViews holds views and the list returned here is
  // gone after this statement.
  const std::string stale = activityPartTexts(facts.policy, shifted)[0].second;
  activityViews = {activities[1].second, stale};
  EXPECT_EQ(assembleFacts(head, activityViews, quoteViews, fx)->activities, facts.activities);
  // A part whose activities are out of order still assembles in order.
  ASSERT_GE(shifted.size(), 2u);
  const std::vector<CanonicalActivity> reversed(shifted.rbegin(), shifted.rend());
  const std::string unordered = activityPartTexts(facts.policy, reversed)[0].second;
  activityViews = {unordered, activities[1].second};
  EXPECT_EQ(assembleFacts(head, activityViews, quoteViews, fx)->activities, facts.activities);
  // One unreadable part among good ones refuses the whole assembly, so partial facts are never
  // returned.
  activityViews.push_back("{\"policy\":7}");
  EXPECT_FALSE(assembleFacts(head, activityViews, quoteViews, fx).has_value());
}

TEST(ProjectionCodec, ProjectionDocument) {
  LedgerBuilder b = threeBuysAndASale();
  addQuote(b, "X", day(2024, 1, 2), "10.50");
  addQuote(b, "X", day(2024, 1, 3), "11");
  const auto result = compute(b.in);
  // The encoder returns two texts, the document's header and the states beside it. The three
  // values passed in are the as-of day, the base currency and the zone, and they end up in the
  // header.
  const ProjectionDocumentTexts texts = encodeProjectionDocument(*result, {"2024-06-30", "USD", "Europe/Berlin"});
  const std::string& text = texts.document;
  const Json header = Json::parse(text);
  std::vector<std::string> keys;
  for (const auto& [k, v] : header.items()) keys.push_back(k);
  // The states, the facts and the quote table are stored beside the document.
  EXPECT_EQ(keys, (std::vector<std::string>{"accountFingerprints", "activityVersions", "quotesFingerprint",
                                            "baseCurrency", "asOfKey", "codecVersion", "zoneId"}));
  // Header and states are merged into one document, so the checks below can address them together.
  Json doc = header;
  keys.clear();
  // Held in a variable because items() refers to the document it is called on; a temporary would
  // be gone while the loop runs.
  const Json beside = Json::parse(texts.states);
  for (const auto& [k, v] : beside.items()) {
    keys.push_back(k);
    doc[k] = v;
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"accountStates", "disposals", "issues"}));
  EXPECT_EQ(doc["accountFingerprints"], Json::object());
  EXPECT_EQ(doc["activityVersions"], Json::object());
  EXPECT_EQ(doc["quotesFingerprint"], "");
  // The quote table is derived from the facts and has its own writer.
  EXPECT_EQ(quoteVersionsText(result->facts().quotes),
            R"({"X":{"2024-01-02":"10.5|USD|YAHOO","2024-01-03":"11|USD|YAHOO"}})");
  EXPECT_EQ(doc["codecVersion"], kProjectionCodecVersion);
  EXPECT_EQ(doc["zoneId"], "Europe/Berlin");

  EXPECT_EQ(doc["disposals"].size(), 1u);
  // First in, first out: 10 units bought at 10 gain 60 when sold at 16, and 5 units bought at 14
  // gain 10, together 70.
  EXPECT_EQ(doc["disposals"][0]["realized"], "70");
  EXPECT_EQ(decodeAccountStates(doc["accountStates"]).find("acc")->findPosition("X")->lots,
            result->accountStates().find("acc")->findPosition("X")->lots);

  // The text readers give what the document readers give, for the layout
  // written here and for any other (indented) text.
  for (const std::string& states : {doc["accountStates"].dump(), doc["accountStates"].dump(2)}) {
    const auto fast = decodeAccountStatesText(states);
    const auto slow = decodeAccountStates(Json::parse(states));
    // Equal sizes come first, as the loop looks up the states of one side in the other and would
    // not notice extra ones.
    ASSERT_EQ(fast.size(), slow.size());
    for (const auto& [id, state] : slow) EXPECT_TRUE(*fast.find(id) == state) << id;
  }
  // The position assets read from the text are those of the decoded states,
  // open and closed.
  for (const std::string& states : {doc["accountStates"].dump(), doc["accountStates"].dump(2),
                                    "{\"acc\":" + accountStateText(stateWithLots()) + ",\"odd\":[1]}"}) {
    // The third text includes a member that is no state object. The scan and the decoder must
    // agree on how many accounts there are, even then.
    const auto assets = positionAssetsOfStatesText(states);
    ASSERT_TRUE(assets.has_value());
    const auto decoded = decodeAccountStates(Json::parse(states));
    ASSERT_EQ(assets->size(), decoded.size());
    for (const auto& [id, list] : *assets) {
      const AccountState* state = decoded.find(id);
      ASSERT_NE(state, nullptr) << id;
      std::vector<std::string> expected;
      for (std::size_t i = 0; i < state->positionCount(); ++i) expected.push_back(state->positionAt(i).assetId);
      std::vector<std::string> got = list;
      // Both lists are sorted first, because the test asks for the same assets, not for the same
      // order in the text and in the decoded state.
      std::sort(expected.begin(), expected.end());
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, expected) << id;
    }
  }
  EXPECT_FALSE(positionAssetsOfStatesText("[1]").has_value());
  for (const std::string& disposals : {doc["disposals"].dump(), doc["disposals"].dump(2)}) {
    EXPECT_EQ(decodeDisposalsText(disposals), decodeDisposals(Json::parse(disposals)));
  }
  // These states have a split lot, a short and a closed position, which the simple ledger above
  // does not.
  const std::string withLots = "{\"acc\":" + accountStateText(stateWithLots()) + "}";
  EXPECT_TRUE(*decodeAccountStatesText(withLots).find("acc") ==
              *decodeAccountStates(Json::parse(withLots)).find("acc"));
  // The reader of all states answers a wrong type with an empty result, whereas the reader of a
  // single state below refuses it, so the latter's caller can tell damage from an empty account.
  EXPECT_TRUE(decodeAccountStatesText("[1]").empty());
  // One state's text (a keyframe), in this layout or indented.
  const std::string one = accountStateText(stateWithLots());
  for (const std::string& text : {one, Json::parse(one).dump(2)}) {
    const auto fast = decodeAccountStateText("acc", text);
    ASSERT_TRUE(fast.has_value());
    EXPECT_TRUE(*fast == decodeAccountState("acc", Json::parse(text)));
  }
  EXPECT_FALSE(decodeAccountStateText("acc", "[1]").has_value());
  EXPECT_FALSE(decodeAccountStateText("acc", "{").has_value());
}

TEST(ProjectionCodec, SnapshotsRoundTrip) {
  const auto result = compute(threeBuysAndASale().in);
  // A reference into the result, which has to stay alive for the rest of the test.
  const auto& list = *result->accountSnapshots().find("acc");
  const std::string text = accountSnapshotListText(list);
  const auto back = decodeAccountSnapshotList(Json::parse(text));
  ASSERT_EQ(back.size(), list.size());
  // Compares every 37th snapshot, beginning with the first; the sizes were already found equal.
  for (std::size_t i = 0; i < list.size(); i += 37) EXPECT_EQ(back[i], list[i]) << i;
  const Json first = Json::parse(text)[0];
  // The list begins on the day of the first activity, and its positions are keyed by asset id.
  EXPECT_EQ(first["date"], "2024-01-02T00:00:00.000");
  EXPECT_TRUE(first["positions"]["X"].contains("bookCostKnown"));
}

}  // namespace
}  // namespace cindral::projection
