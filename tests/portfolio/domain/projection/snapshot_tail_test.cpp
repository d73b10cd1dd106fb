// The tail of a payload found from where its objects start, as reading the
// whole text finds it.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "features/portfolio/domain/kernel/number_rules.h"
#include "features/portfolio/domain/kernel/projection_fixtures.h"
#include "portfolio/domain/projection/json_writer.h"
#include "portfolio/domain/projection/projection_codec.h"
#include "portfolio/domain/projection/snapshot_payload.h"

namespace cindral::projection {
namespace {

using kernel::AccountTotals;
using kernel::DailyAccountSnapshot;
using kernel::KernelDate;
using kernel::PositionSnapshot;
using kernel::SnapshotPositions;
using kernel::testing::D;
using kernel::testing::day;

PositionSnapshot position(const char* id, const std::string& quantity) {
  PositionSnapshot p;
  p.assetId = id;
  p.currency = "USD";
  p.quantity = D(quantity);
  p.costBasis = D("10");
  p.bookCostAccount = D("10");
  p.bookCostBase = D("10");
  return p;
}

// Days every `step` days over `span` days, positions opening and closing,
// runs of unchanged days that the payload compacts.
std::vector<DailyAccountSnapshot> history(int span, int step) {
  std::vector<DailyAccountSnapshot> days;
  const KernelDate first = day(2020, 2, 28);
  for (int i = 0; i <= span; i += step) {
    std::vector<PositionSnapshot> positions = {position("X", i < span / 2 ? "1" : "2")};
    if (i >= span / 5 && i < span - span / 5) positions.push_back(position("Y", std::to_string(i / 90)));
    days.push_back(DailyAccountSnapshot::make(first.plusDays(i), {{"USD", D(std::to_string(i / 30))}}, {},
                                              std::move(positions), AccountTotals{}));
  }
  return days;
}

TEST(SnapshotTail, FromTheObjectsAsFromTheText) {
  const std::vector<std::vector<DailyAccountSnapshot>> cases = {
      {}, history(0, 1), history(200, 1), history(366, 1), history(367, 1), history(1500, 1), history(1500, 7),
      history(3000, 3)};
  for (const auto& days : cases) {
    SCOPED_TRACE(days.size());
    const SnapshotPayload payload = snapshotPayload(days);
    EXPECT_EQ(payload.text, snapshotPayloadText(days));
    for (int window : {0, 30, kSnapshotTailDays, 5000}) {
      const auto fromText = snapshotPayloadTail(payload.text, window);
      const auto fromObjects = snapshotPayloadTail(payload, window);
      ASSERT_TRUE(fromText && fromObjects) << window;
      EXPECT_EQ(fromObjects->text, fromText->text) << window;
      EXPECT_EQ(fromObjects->from, fromText->from) << window;
    }
  }
  // A window of the last day alone: that day written whole, and it reads back
  // as the payload does from that day.
  const std::vector<DailyAccountSnapshot> days = history(800, 1);
  const std::string text = snapshotPayloadText(days);
  const auto last = snapshotPayloadTail(text, 0);
  ASSERT_TRUE(last && last->from);
  EXPECT_EQ(*last->from, days.back().date());
  EXPECT_EQ(decodeSnapshotPayloadTextFrom(last->text, days.back().date()),
            decodeSnapshotPayloadTextFrom(text, days.back().date()));
  // Places that do not fit the text: read from the text instead.
  SnapshotPayload wrong = snapshotPayload(history(1500, 1));
  for (auto& [at, date] : wrong.objects) ++at;
  EXPECT_EQ(snapshotPayloadTail(wrong)->text, snapshotPayloadTail(wrong.text)->text);
}

// A run's snapshots keep their positions in chunks by slot, which a
// snapshot read back from a payload does not have: a splice writes the
// changes that compacting the same days writes, whatever the chunks.
TEST(SnapshotTail, ASpliceWritesWhatTheCompactionWritesWhateverTheChunks) {
  // Forty positions in the same order every day; one of them changes on
  // some days, one closes and one opens.
  auto positionsOf = [](int i) {
    std::vector<PositionSnapshot> out;
    for (int k = 0; k < 40; ++k) {
      if (k == 7 && i >= 30) continue;
      if (k == 33 && i < 25) continue;
      out.push_back(position(("P" + std::to_string(100 + k)).c_str(), k == 20 ? std::to_string(1 + i / 4) : "5"));
    }
    return out;
  };
  // In uneven chunks, as a run's slots leave them.
  auto unevenly = [](KernelDate date, std::vector<PositionSnapshot> positions) {
    SnapshotPositions::ChunkList chunks;
    const std::size_t size = positions.size();
    std::size_t at = 0;
    for (std::size_t n : {5u, 16u, 3u, 16u, 16u}) {
      SnapshotPositions::Chunk chunk;
      for (std::size_t k = 0; k < n && at < size; ++k) {
        chunk.push_back(kernel::SharedPositionSnapshot::make(positions[at++]));
      }
      chunks.push_back(SnapshotPositions::SharedChunk::make(std::move(chunk)));
    }
    auto body = std::make_shared<kernel::SnapshotBody>();
    body->cash = {{"USD", D("1")}};
    body->positions = SnapshotPositions(std::move(chunks), size);
    return DailyAccountSnapshot(date, std::move(body));
  };
  std::vector<DailyAccountSnapshot> even;
  std::vector<DailyAccountSnapshot> uneven;
  for (int i = 0; i < 60; ++i) {
    const KernelDate date = day(2024, 1, 1).plusDays(i);
    even.push_back(DailyAccountSnapshot::make(date, {{"USD", D("1")}}, {}, positionsOf(i), AccountTotals{}));
    uneven.push_back(unevenly(date, positionsOf(i)));
  }
  const std::string whole = snapshotPayloadText(even);
  EXPECT_EQ(snapshotPayloadText(uneven), whole);
  int spliced = 0;
  for (int from : {1, 10, 26, 30, 45, 59}) {
    SCOPED_TRACE(from);
    const KernelDate start = day(2024, 1, 1).plusDays(from);
    std::vector<DailyAccountSnapshot> fresh(uneven.begin() + from, uneven.end());
    const auto payload = splicePayloadText(whole, start, fresh);
    if (!payload) continue;
    ++spliced;
    EXPECT_EQ(*payload, whole);
  }
  EXPECT_GE(spliced, 4);
}

// The tail of a spliced payload made from the earlier payload's tail, and
// the splice replayed from that tail, are what the whole payloads give.
TEST(SnapshotTail, ASpliceAndItsTailFromTheEarlierTail) {
  struct Case {
    int span, step, changedFrom, window;
  };
  const std::vector<Case> cases = {{1500, 1, 1490, kSnapshotTailDays}, {1500, 1, 1200, kSnapshotTailDays},
                                   {1500, 7, 1450, kSnapshotTailDays}, {3000, 3, 2990, 30},
                                   {800, 1, 790, 0},                   {800, 1, 700, 200},
                                   {800, 1, 200, 100},                 {400, 1, 399, kSnapshotTailDays}};
  int made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.span) + "/" + std::to_string(c.step) + " from " + std::to_string(c.changedFrom));
    const std::vector<DailyAccountSnapshot> before = history(c.span, c.step);
    const std::string earlier = snapshotPayloadText(before);
    const auto tail = snapshotPayloadTail(earlier, c.window);
    ASSERT_TRUE(tail);
    // The fresh days: the cash of every day from the change on is different,
    // and a position closes there.
    const KernelDate start = day(2020, 2, 28).plusDays(c.changedFrom);
    std::vector<DailyAccountSnapshot> fresh;
    for (const DailyAccountSnapshot& s : before) {
      if (s.date() < start) continue;
      fresh.push_back(DailyAccountSnapshot::make(s.date(), {{"USD", D("777")}}, {}, {position("X", "3")},
                                                 AccountTotals{}));
    }
    const auto payload = splicePayloadText(earlier, start, fresh);
    ASSERT_TRUE(payload);
    const auto fromTail = splicePayloadTextFromTail(earlier, tail->text, start, fresh);
    if (fromTail) EXPECT_EQ(*fromTail, *payload);
    EXPECT_EQ(fromTail.has_value(), tail->from && *tail->from < start);
    const auto whole = snapshotPayloadTail(*payload, c.window);
    ASSERT_TRUE(whole);
    if (const auto after = snapshotPayloadTailAfter(*payload, earlier, tail->text, c.window)) {
      ++made;
      EXPECT_EQ(after->text, whole->text);
      EXPECT_EQ(after->from, whole->from);
    }
  }
  EXPECT_GE(made, 4);
  // A tail of another payload, or a payload changed before the tail's second
  // object, gives nothing.
  const std::string earlier = snapshotPayloadText(history(1500, 1));
  const std::string other = snapshotPayloadText(history(1500, 7));
  const auto tail = snapshotPayloadTail(other);
  ASSERT_TRUE(tail && tail->from);
  EXPECT_FALSE(snapshotPayloadTailAfter(earlier, earlier, tail->text));
  EXPECT_FALSE(splicePayloadTextFromTail(earlier, tail->text, day(2024, 1, 1), {}));
  const auto own = snapshotPayloadTail(earlier);
  ASSERT_TRUE(own);
  std::string changed = earlier;
  changed[earlier.size() / 2] = changed[earlier.size() / 2] == '1' ? '2' : '1';
  EXPECT_FALSE(snapshotPayloadTailAfter(changed, earlier, own->text));
  // A tail that is the whole payload has no first object of its own.
  const std::string short_ = snapshotPayloadText(history(200, 1));
  EXPECT_FALSE(snapshotPayloadTailAfter(short_, short_, snapshotPayloadTail(short_)->text));
}

// The payload as the general JSON writer writes it: the first object by
// writeAccountSnapshot, each later one with the positions and removals the
// payload lists for it (the diff is not what is checked here).
std::string slowPayloadText(const std::vector<DailyAccountSnapshot>& days, const std::string& written) {
  using Json = nlohmann::ordered_json;
  const Json stored = Json::parse(written);
  const auto kept = compactSnapshots(days);
  EXPECT_EQ(stored.size(), kept.size());
  std::string out;
  JsonWriter w(out);
  w.beginArray();
  for (std::size_t i = 0; i < kept.size() && i < stored.size(); ++i) {
    const DailyAccountSnapshot& s = *kept[i];
    if (i == 0) {
      writeAccountSnapshot(w, s);
      continue;
    }
    auto decimal = [&](const char* key, const Decimal& v) {
      w.key(key).decimal(kernel::normalizeKernelDecimal(v));
    };
    w.beginObject();
    w.key("date").string(kernel::kernelDateTimeText(s.date()));
    w.key("cash").beginObject();
    for (const auto& [k, v] : s.cash()) w.key(k).decimal(kernel::normalizeKernelDecimal(v));
    w.endObject();
    w.key("liabilities").beginObject();
    for (const auto& [k, v] : s.liabilities()) w.key(k).decimal(kernel::normalizeKernelDecimal(v));
    w.endObject();
    w.key("positions").beginObject();
    for (const auto& [id, ignored] : stored[i]["positions"].items()) {
      const PositionSnapshot* p = s.positions().find(id);
      if (!p) {
        ADD_FAILURE() << "no position " << id;
        continue;
      }
      w.key(p->assetId).beginObject();
      w.key("assetId").string(p->assetId);
      w.key("currency").string(p->currency);
      decimal("quantity", p->quantity);
      decimal("costBasis", p->costBasis);
      decimal("bookCostAccount", p->bookCostAccount);
      decimal("bookCostBase", p->bookCostBase);
      w.key("bookCostKnown").boolean(p->bookCostKnown);
      w.endObject();
    }
    w.endObject();
    const AccountTotals& t = s.totals();
    decimal("netContribution", t.netContribution);
    decimal("netContributionBase", t.netContributionBase);
    decimal("realized", t.realized);
    decimal("realizedBase", t.realizedBase);
    decimal("income", t.income);
    decimal("incomeBase", t.incomeBase);
    decimal("fees", t.fees);
    decimal("taxes", t.taxes);
    w.key("positionsDelta").boolean(true);
    w.key("removedPositions").beginArray();
    for (const Json& id : stored[i]["removedPositions"]) w.string(id.get<std::string>());
    w.endArray();
    w.endObject();
  }
  w.endArray();
  return out;
}

// Many positions (several chunks) opening and closing over the days, so that
// positions move between chunks and a removed one comes back; figures past
// the kernel scale, negative and within dust; two cash buckets and a
// liability.
std::vector<DailyAccountSnapshot> busyHistory(int span, const std::vector<std::string>& ids,
                                              const std::vector<std::string>& currencies) {
  std::vector<DailyAccountSnapshot> days;
  const KernelDate first = day(2019, 1, 1);
  for (int i = 0; i <= span; ++i) {
    std::vector<PositionSnapshot> positions;
    for (std::size_t k = 0; k < ids.size(); ++k) {
      const int open = static_cast<int>(k) * 37 % 400;
      const bool held = i >= open && (i < open + 500 || i >= open + 700);
      if (!held) continue;
      PositionSnapshot p;
      p.assetId = ids[k];
      p.currency = k % 3 == 0 ? "EUR" : "USD";
      p.quantity = D(std::to_string((i - open) / 40 + 1) + (k % 2 ? ".5" : ""));
      p.costBasis = D("-1234.5678901234567");
      p.bookCostAccount = D("0.000000001");
      p.bookCostBase = D(std::to_string(i / 90) + ".1200000000004");
      p.bookCostKnown = k % 4 != 1;
      positions.push_back(std::move(p));
    }
    kernel::CurrencyAmounts cash;
    for (std::size_t c = 0; c < currencies.size(); ++c) {
      cash.emplace_back(currencies[c], D(std::to_string(i / 25 - 3) + ".0" + std::to_string(c)));
    }
    AccountTotals totals;
    totals.netContribution = D(std::to_string(i / 60));
    totals.fees = D("0.0000000049");
    totals.taxes = D("-0.5000000000005");
    days.push_back(DailyAccountSnapshot::make(first.plusDays(i), std::move(cash), {{"loan", D("-" + std::to_string(i / 100))}},
                                              std::move(positions), totals));
  }
  return days;
}

// The payload written a piece at a time equals the general writer's, and
// the tail made while writing it equals the one read from its text,
// including the texts a reader of the text cannot replay (escapes, replaced
// bytes, a bucket named twice), where both give none or the whole payload.
TEST(SnapshotTail, TheWrittenPayloadAndItsTailAreThoseOfTheText) {
  std::vector<std::string> ids;
  for (int k = 0; k < 40; ++k) ids.push_back("asset-" + std::to_string(k));
  struct Case {
    const char* name;
    std::vector<std::string> ids;
    std::vector<std::string> currencies;
    bool checkText = true;
  };
  auto with = [&](std::size_t at, std::string id) {
    std::vector<std::string> out = ids;
    out[at] = std::move(id);
    return out;
  };
  const std::vector<Case> cases = {
      {"plain", ids, {"USD", "GBP"}},
      {"utf8 ids", with(3, "资产-3"), {"USD", "人民币"}},
      {"quote in an id", with(5, "a\"b"), {"USD"}},
      {"control byte in an id", with(7, "a\tb"), {"USD"}},
      {"broken utf8 in an id", with(2, "a\xE0\xA0"), {"USD"}, false},
      {"a bucket twice", ids, {"USD", "USD"}},
      {"a bucket with a zero byte", ids, {std::string("US\0D", 4), "GBP"}},
  };
  int tails = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int span : {300, 1200}) {
      const std::vector<DailyAccountSnapshot> days = busyHistory(span, c.ids, c.currencies);
      const SnapshotPayload payload = snapshotPayload(days);
      EXPECT_EQ(payload.text, snapshotPayloadText(days));
      if (c.checkText) EXPECT_EQ(payload.text, slowPayloadText(days, payload.text));
      // The tail from the objects' places alone, as without the one made
      // while writing; and from the text, which reads every object.
      SnapshotPayload placesOnly = payload;
      placesOnly.tail.reset();
      const auto fromPlaces = snapshotPayloadTail(placesOnly);
      const auto fromObjects = snapshotPayloadTail(payload);
      ASSERT_EQ(fromPlaces.has_value(), fromObjects.has_value()) << span;
      if (!fromPlaces) continue;
      EXPECT_EQ(fromObjects->text, fromPlaces->text) << span;
      EXPECT_EQ(fromObjects->from, fromPlaces->from) << span;
      if (const auto fromText = snapshotPayloadTail(payload.text)) {
        EXPECT_EQ(fromObjects->text, fromText->text) << span;
        EXPECT_EQ(fromObjects->from, fromText->from) << span;
      }
      if (payload.tail) ++tails;
    }
  }
  EXPECT_GE(tails, 2);  // the plain and the UTF-8 texts, over more than the window
}

}  // namespace
}  // namespace cindral::projection
