// The binary activity, quote and FX-rate parts of the stored facts: they read back
// as the facts they were made of (edge values included), as the JSON parts
// of the same facts read, and bytes that are cut short, damaged or of
// another form read as nothing.

#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "codec_fixtures.h"
#include "portfolio/domain/projection/facts_codec.h"
#include "portfolio/domain/projection/facts_part_codec.h"

namespace cindral::projection {
namespace {

using namespace cindral::kernel;
using namespace testing;

std::vector<const CanonicalActivity*> pointers(const std::vector<CanonicalActivity>& list) {
  std::vector<const CanonicalActivity*> out;
  for (const CanonicalActivity& a : list) out.push_back(&a);
  return out;
}

std::string activityBytes(const std::vector<CanonicalActivity>& list) {
  const auto p = pointers(list);
  return binaryActivityPart(p.data(), p.size());
}

std::string quoteBytes(const QuoteStore& store) { return binaryQuotePart(store.blocks().data(), store.blocks().size()); }

// The part with its CRC made to fit the (changed) body again.
std::string withFreshCrc(std::string part) {
  const auto* body = reinterpret_cast<const Bytef*>(part.data() + 8);
  const auto crc = static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), body, static_cast<uInt>(part.size() - 8)));
  for (std::size_t i = 0; i < 4; ++i) part[4 + i] = static_cast<char>(crc >> (8 * i) & 0xFF);
  return part;
}

CanonicalActivity activity(std::string id, KernelDate date) {
  CanonicalActivity a;
  a.id = std::move(id);
  a.accountId = "acc";
  a.type = ActivityType::deposit;
  a.date = date;
  a.timestamp = KernelTime::utc(static_cast<std::int64_t>(date.epochDay()) * KernelTime::kMicrosPerDay);
  a.createdAt = a.timestamp;
  a.updatedAt = a.timestamp;
  a.currency = "EUR";
  return a;
}

// Activities whose every field takes values at its edges: decimals past 64
// bits, past the packed scale and past the stored text's 24 digits,
// negative ones, UUID ids (lower case packed, upper case not), unicode
// texts, days before 1970, instants in UTC and at local offsets, every
// optional field both present and absent.
std::vector<CanonicalActivity> edgeActivities() {
  std::vector<CanonicalActivity> list;
  CanonicalActivity a = activity("3f2b8c1e-9a4d-4e6f-8b7a-1c2d3e4f5a6b", KernelDate::fromCivil(1969, 12, 31));
  a.accountId = "Konto-äöü-€";
  a.type = ActivityType::buy;
  a.assetId = "资产-X";
  a.quantity = Decimal::parse("123456789012345678901234567890.123456789");
  a.unitPrice = Decimal::parse("-0.000000000000000000000000000000000000001");
  a.amount = Decimal::parse("-98765432109876543210");
  a.fee = Decimal::parse("0.1234567890123456");  // scale past the packed 12
  a.tax = Decimal::parse("9223372036854775807");
  a.splitRatio = Decimal::parse("1.50");  // trailing zero, as the text drops it
  a.fxRate = Decimal::parse("1.0850000000000000000000000000001");
  a.currency = "USD";
  a.sourceGroupId = "3F2B8C1E-9A4D-4E6F-8B7A-1C2D3E4F5A6B";
  a.externalTransfer = true;
  a.isSecurityTransfer = true;
  a.isUserModified = true;
  a.sourceSystem = "导入 ✓";
  a.subtype = ActivitySubtype::drip;
  a.timestamp = KernelTime::local(-1'234'567, 3600);
  a.createdAt = KernelTime::local(1'700'000'000'123'456, -34'200);
  a.updatedAt = KernelTime::utc(-9'000'000'000'000'000);
  a.sequence = -7;
  list.push_back(a);

  CanonicalActivity b = activity("", KernelDate::fromCivil(2999, 1, 1));
  b.externalTransfer = false;
  b.quantity = Decimal::parse("-9223372036854775808");
  b.unitPrice = Decimal::parse("1152921504606846976");  // past the 60 bits beside the scale
  b.fee = Decimal::parse("0.000000000001");
  b.sequence = INT64_MAX;
  b.type = ActivityType::unknown;
  list.push_back(b);

  CanonicalActivity c = activity("id with \"quotes\"\n and a line", KernelDate::fromCivil(2024, 2, 29));
  c.sourceGroupId = "g1";
  c.sequence = INT64_MIN;
  c.assetId = "资产-X";
  c.type = ActivityType::transferOut;
  c.subtype = ActivitySubtype::positionOpen;
  list.push_back(c);
  return list;
}

TEST(FactsPartCodec, ActivitiesRoundTripAtTheirEdges) {
  const std::vector<CanonicalActivity> list = edgeActivities();
  const std::string bytes = activityBytes(list);
  ASSERT_TRUE(isBinaryFactsPart(bytes));
  const auto decoded = decodeBinaryActivityPart(bytes);
  ASSERT_TRUE(decoded.has_value());
  ASSERT_EQ(decoded->size(), list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    const CanonicalActivity& in = list[i];
    const CanonicalActivity& out = (*decoded)[i];
    EXPECT_EQ(out, in);
    // Values exactly, at the scale their text has; instants with their offsets.
    for (auto [x, y] : {std::pair{&in.quantity, &out.quantity}, std::pair{&in.unitPrice, &out.unitPrice},
                        std::pair{&in.fee, &out.fee}, std::pair{&in.tax, &out.tax}}) {
      EXPECT_EQ(y->toString(), x->toString());
      EXPECT_EQ(y->scale(), x->stripped().scale());
    }
    for (auto [x, y] : {std::pair{&in.timestamp, &out.timestamp}, std::pair{&in.createdAt, &out.createdAt},
                        std::pair{&in.updatedAt, &out.updatedAt}}) {
      EXPECT_EQ(y->offsetSeconds(), x->offsetSeconds());
    }
  }
  // The same activities give the same bytes.
  EXPECT_EQ(activityBytes(*decoded), bytes);
  // An empty part reads as no activities.
  const auto empty = decodeBinaryActivityPart(activityBytes({}));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

// A text that is there but empty reads back as there, apart from none, in
// both forms.
TEST(FactsPartCodec, EmptyTextsStayApartFromNone) {
  CanonicalActivity present = activity("p", KernelDate::fromCivil(2024, 1, 2));
  present.assetId = "";
  present.sourceGroupId = "";
  present.sourceSystem = "";
  const CanonicalActivity none = activity("n", KernelDate::fromCivil(2024, 1, 3));
  ASSERT_FALSE(present.sourceSystem == none.sourceSystem);
  const std::vector<CanonicalActivity> list{present, none};
  const auto fromBinary = decodeActivityPart(activityBytes(list));
  const auto json = activityPartTexts(KernelPolicy{}, list);
  ASSERT_EQ(json.size(), 1u);
  const auto fromJson = decodeActivityPart(json[0].second);
  for (const auto* decoded : {&fromBinary, &fromJson}) {
    ASSERT_TRUE(decoded->has_value());
    ASSERT_EQ((*decoded)->size(), 2u);
    EXPECT_EQ(**decoded, list);
    const CanonicalActivity& p = (**decoded)[0];
    EXPECT_TRUE(p.assetId && p.sourceGroupId && p.sourceSystem);
    EXPECT_EQ(*p.sourceSystem, "");
    const CanonicalActivity& n = (**decoded)[1];
    EXPECT_FALSE(n.assetId || n.sourceGroupId || n.sourceSystem);
  }
}

// The parts read as the JSON parts of the same facts read: what the store
// held before and after the change of form is the same facts.
TEST(FactsPartCodec, PartsReadAsTheirJsonForm) {
  LedgerBuilder b = threeBuysAndASale();
  b.fx("USD", "EUR", day(2024, 1, 2), "0.91");
  b.fx("USD", "EUR", day(2024, 1, 3), "0.9125");
  b.fx("CHF", "EUR", day(2023, 12, 29), "1.0701");
  b.account("B", "USD");
  b.add("d2", "B", "deposit", day(2024, 1, 5), std::nullopt, {.amount = "500.25"});
  b.add("t2", "B", "withdrawal", day(2024, 1, 6), std::nullopt, {.amount = "20"}).sourceGroupId = "grp";
  b.add("div", "acc", "dividend", day(2024, 3, 3), "X", {.amount = "5.125"}).subtype = "drip";
  addQuote(b, "X", day(2024, 1, 2), "10.10");
  addQuote(b, "X", day(2024, 1, 3), "10.2", "MANUAL");
  b.asset("Y");
  addQuote(b, "Y", day(2024, 1, 2), "0.000123");
  toMachineLocalTimes(b.in);
  const CanonicalFacts facts = normalizeKernelFacts(b.in);
  const auto json = activityPartTexts(facts.policy, facts.activities);
  const auto binary = activityParts(facts.activities);
  ASSERT_EQ(binary.size(), json.size());
  ASSERT_EQ(binary.size(), 2u);
  for (std::size_t i = 0; i < json.size(); ++i) {
    EXPECT_EQ(binary[i].first, json[i].first);
    const auto fromJson = decodeActivityPart(json[i].second);
    const auto fromBinary = decodeActivityPart(binary[i].second);
    ASSERT_TRUE(fromJson && fromBinary);
    EXPECT_EQ(*fromBinary, *fromJson);
    EXPECT_LT(binary[i].second.size() * 4, json[i].second.size());
  }
  const auto jsonQuotes = quotePartTexts(facts.policy, facts.quotes);
  const auto binaryQuotes = quoteParts(facts.quotes);
  ASSERT_EQ(binaryQuotes.size(), 2u);
  QuoteStore::Builder fromJson;
  QuoteStore::Builder fromBinary;
  for (std::size_t i = 0; i < binaryQuotes.size(); ++i) {
    EXPECT_EQ(binaryQuotes[i].first, jsonQuotes[i].first);
    ASSERT_TRUE(decodeQuotePart(jsonQuotes[i].second, fromJson));
    ASSERT_TRUE(decodeQuotePart(binaryQuotes[i].second, fromBinary));
    EXPECT_EQ(quotePartRows(binaryQuotes[i].second), quotePartRows(jsonQuotes[i].second));
  }
  EXPECT_EQ(fromBinary.finish(), fromJson.finish());
  ASSERT_FALSE(facts.fxRates.empty());
  EXPECT_EQ(decodeFxRatesPart(fxRatesPart(facts)), decodeFxRatesPart(fxRatesPartText(facts)));
  EXPECT_EQ(decodeFxRatesPart(fxRatesPart(facts)), facts.fxRates);

  // Assembled from parts of both forms, as a store written in part by
  // either reads.
  std::vector<std::string_view> activities{json[0].second, binary[1].second};
  std::vector<std::pair<std::string_view, std::string_view>> quotes{{binaryQuotes[0].first, binaryQuotes[0].second},
                                                                    {jsonQuotes[1].first, jsonQuotes[1].second}};
  const auto assembled = assembleFacts(factsHeadText(facts), activities, quotes, fxRatesPart(facts));
  ASSERT_TRUE(assembled.has_value());
  EXPECT_EQ(assembled->activities, facts.activities);
  EXPECT_EQ(assembled->quotes, facts.quotes);
  EXPECT_EQ(assembled->fxRates, facts.fxRates);
  // A damaged part fails the whole.
  std::string damaged = binary[1].second;
  damaged.back() ^= 1;
  activities = {json[0].second, damaged};
  EXPECT_FALSE(assembleFacts(factsHeadText(facts), activities, quotes, fxRatesPartText(facts)).has_value());
}

QuoteObservation quote(KernelDate d, const char* close, const char* source = "YAHOO") {
  QuoteObservation o;
  o.assetId = "A-€";
  o.day = d;
  o.close = Decimal::parse(close);
  o.currency = "USD";
  o.source = source;
  return o;
}

TEST(FactsPartCodec, QuotesRoundTripAtTheirEdgesAndShareTheirTags) {
  std::vector<QuoteObservation> list = {
      quote(KernelDate::fromCivil(1960, 1, 4), "123456789012345678901234567890.5"),  // past 64 bits
      quote(KernelDate::fromCivil(1960, 1, 5), "0.123456789012345678901234"),        // past the packed scale
      quote(KernelDate::fromCivil(2024, 1, 2), "-2.50", "manual"),
      quote(KernelDate::fromCivil(2024, 1, 2), "0"),  // a day twice
      quote(KernelDate::fromCivil(2023, 12, 29), "10.10"),
      quote(KernelDate::fromCivil(2024, 1, 3), "10.2"),
      quote(KernelDate::fromCivil(2024, 1, 4), "1152921504606846976"),
  };
  list[2].priority = QuoteSourcePriority::manual;
  list[2].createdAt = KernelTime::utc(1'700'000'000'000'000);
  list[3].createdAt = KernelTime::local(1'700'000'000'000'000, 3600);
  list[4].createdAt = KernelTime::local(1'600'000'000'000'000, -18'000);
  list[5].createdAt = list[4].createdAt;
  // The asset in two blocks (apart in the store's list): one part of both.
  const std::vector<QuoteStore::Block> blocks{
      QuoteStore(std::vector<QuoteObservation>(list.begin(), list.begin() + 3)).blocks()[0],
      QuoteStore(std::vector<QuoteObservation>(list.begin() + 3, list.end())).blocks()[0]};
  const std::string bytes = binaryQuotePart(blocks.data(), blocks.size());
  EXPECT_EQ(binaryQuotePartRows(bytes), list.size());
  QuoteStore::Builder builder;
  ASSERT_TRUE(decodeBinaryQuotePart(bytes, builder));
  const QuoteStore decoded = builder.finish();
  ASSERT_EQ(decoded.size(), list.size());
  EXPECT_EQ(decoded, QuoteStore(list));
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(decoded[i].observation(), list[i]);
    EXPECT_EQ(decoded[i].close().toString(), list[i].close.toString());
    EXPECT_EQ(decoded[i].close().scale(), list[i].close.stripped().scale());
    if (list[i].createdAt) EXPECT_EQ(decoded[i].createdAt()->offsetSeconds(), list[i].createdAt->offsetSeconds());
  }
  // Rows of one tag share its texts.
  EXPECT_TRUE(decoded[0].currency().sharesWith(decoded[6].currency()));
  EXPECT_TRUE(decoded[0].source().sharesWith(decoded[6].source()));
  EXPECT_EQ(quoteBytes(decoded), bytes);

  // No blocks: a part of no rows, which opens no block.
  const std::string none = binaryQuotePart(nullptr, 0);
  EXPECT_EQ(binaryQuotePartRows(none), 0u);
  QuoteStore::Builder empty;
  ASSERT_TRUE(decodeBinaryQuotePart(none, empty));
  EXPECT_TRUE(empty.finish().empty());
}

// Stored parts are read by later builds: a change of these bytes is a change
// of the stored form (and of its version).
TEST(FactsPartCodec, BytesOfThePartsStayAsStored) {
  std::vector<QuoteObservation> quotes = {quote(KernelDate::fromCivil(1960, 1, 4), "123456789012345678901234567890.5"),
                                          quote(KernelDate::fromCivil(2024, 1, 2), "-2.50", "manual"),
                                          quote(KernelDate::fromCivil(2024, 1, 3), "0.123456789012345678901234")};
  quotes[1].createdAt = KernelTime::local(1'700'000'000'000'000, 3600);
  std::vector<FxObservation> rates(2);
  rates[0] = {"USD", "EUR", KernelDate::fromCivil(1969, 1, 1), Decimal::parse("0.000000000000000000000000001"), "ECB"};
  rates[1] = {"人民币", "USD", KernelDate::fromCivil(2024, 1, 1), Decimal::parse("-7.10"), ""};
  const std::pair<const char*, std::string> parts[] = {
      {"activities", activityBytes(edgeActivities())},
      {"quotes", quoteBytes(QuoteStore(quotes))},
      {"fx", binaryFxPart(rates)},
  };
  const std::pair<std::size_t, std::uint32_t> pins[] = {{443, 2154106721u}, {147, 1066811669u}, {49, 1917327103u}};
  for (std::size_t i = 0; i < std::size(parts); ++i) {
    SCOPED_TRACE(parts[i].first);
    const std::string& bytes = parts[i].second;
    const auto crc = static_cast<std::uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    EXPECT_EQ(bytes.size(), pins[i].first);
    EXPECT_EQ(crc, pins[i].second);
  }
}

// Bytes that are cut short, damaged (even with a CRC that fits), of another
// version or kind, or no part at all never read as facts, and a quote part
// that fails leaves the builder's rows as they were.
TEST(FactsPartCodec, DamagedOrForeignBytesReadAsNothing) {
  const std::string activities = activityBytes(edgeActivities());
  std::vector<QuoteObservation> list = {quote(day(2024, 1, 2), "1.5"), quote(day(2024, 1, 3), "1.25"),
                                        quote(day(2024, 1, 4), "123456789012345678901234567890.5")};
  list[1].createdAt = KernelTime::utc(1'700'000'000'000'000);
  const std::string quotes = quoteBytes(QuoteStore(list));
  std::vector<FxObservation> rates(3);
  rates[0] = {"USD", "EUR", KernelDate::fromCivil(1969, 1, 1), Decimal::parse("0.000000000000000000000000001"), "ECB"};
  rates[1] = {"USD", "EUR", KernelDate::fromCivil(2024, 1, 2), Decimal::parse("123456789012345678901234567890.5"),
              "ECB"};
  rates[2] = {"人民币", "USD", KernelDate::fromCivil(2024, 1, 1), Decimal::parse("-7.10"), ""};
  const std::string fx = binaryFxPart(rates);
  ASSERT_EQ(decodeBinaryFxPart(fx), rates);
  EXPECT_EQ(decodeBinaryFxPart(fx)->at(2).rate.scale(), 1);
  ASSERT_TRUE(decodeBinaryFxPart(binaryFxPart({})).has_value());
  EXPECT_TRUE(decodeBinaryFxPart(binaryFxPart({}))->empty());
  auto fxReads = [](const std::string& b) { return decodeBinaryFxPart(b).has_value(); };
  auto activityReads = [](const std::string& b) { return decodeBinaryActivityPart(b).has_value(); };
  auto quoteReads = [](const std::string& b) {
    QuoteStore::Builder builder;
    builder.add(quote(day(2023, 1, 2), "9"));
    const bool read = decodeBinaryQuotePart(b, builder);
    // Whatever happened, the row before is there, and on failure alone.
    const QuoteStore store = builder.finish();
    EXPECT_EQ(store[0].close().toString(), "9");
    if (!read) EXPECT_EQ(store.size(), 1u);
    return read;
  };
  ASSERT_TRUE(activityReads(activities));
  ASSERT_TRUE(quoteReads(quotes));
  for (const auto& [bytes, reads] :
       {std::pair{activities, +activityReads}, std::pair{quotes, +quoteReads}, std::pair{fx, +fxReads}}) {
    // Cut short anywhere.
    for (std::size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(reads(bytes.substr(0, n))) << n;
    // Any byte changed: the CRC tells.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      std::string changed = bytes;
      changed[i] ^= 0x20;
      EXPECT_FALSE(reads(changed)) << i;
    }
    // Bytes past the end, with a CRC that fits them.
    EXPECT_FALSE(reads(withFreshCrc(bytes + std::string(1, '\0'))));
    // Another form version.
    std::string version = bytes;
    version[3] = 2;
    EXPECT_FALSE(reads(version));
    // Damage behind a CRC that fits: read or refused, never past the bytes.
    for (std::size_t i = 8; i < bytes.size(); ++i) {
      for (const char flip : {'\x01', '\x80', '\x7f'}) {
        std::string changed = bytes;
        changed[i] ^= flip;
        reads(withFreshCrc(changed));
      }
    }
  }
  // One kind is not the other; a JSON text or a stray text is neither.
  EXPECT_FALSE(quoteReads(activities));
  EXPECT_FALSE(activityReads(quotes));
  EXPECT_FALSE(fxReads(quotes));
  for (const std::string foreign : {std::string("{\"policy\":{}}"), std::string("\0F", 2), std::string()}) {
    EXPECT_FALSE(activityReads(foreign));
    EXPECT_FALSE(quoteReads(foreign));
  }
  EXPECT_FALSE(isBinaryFactsPart("{\"activities\":[]}"));
  EXPECT_FALSE(decodeActivityPart(std::string("\0Fa\1garbage", 11)).has_value());
}

}  // namespace
}  // namespace cindral::projection
