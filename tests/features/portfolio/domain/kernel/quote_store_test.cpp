#include <gtest/gtest.h>

#include "features/portfolio/domain/kernel/quote_store.h"
#include "kernel_fixtures.h"

namespace cindral::kernel {
namespace {

using namespace testing;

QuoteObservation quote(std::string asset, KernelDate d, std::string_view close, std::string currency = "USD",
                       std::string source = "YAHOO") {
  QuoteObservation q;
  q.assetId = std::move(asset);
  q.day = d;
  q.close = D(close);
  q.currency = std::move(currency);
  q.source = std::move(source);
  return q;
}

std::vector<QuoteObservation> observationsOf(const QuoteStore& store) {
  std::vector<QuoteObservation> out;
  for (const QuoteRef q : store) out.push_back(q.observation());
  return out;
}

// Every close reads back exactly, digits and scale: those of the compact
// form and those kept aside as exact decimals.
TEST(QuoteStore, ClosesReadBackExactly) {
  const std::vector<std::string> closes = {
      "12.34",
      "1.50",                                     // the scale is kept, not only the value
      "0",
      "-7.25",
      "9223372036854775807",                      // the largest 64-bit coefficient
      "9223372036854775808",                      // one more: exact
      "-9223372036854775809",
      "123456789012345678901234567890.123456789",  // past 64 bits
      "1e-130",                                   // a scale past the compact form's
      "0.000000000000000001",
  };
  std::vector<QuoteObservation> list;
  for (std::size_t i = 0; i < closes.size(); ++i) list.push_back(quote("A", day(2024, 1, 1).plusDays(int(i)), closes[i]));
  const QuoteStore store(list);
  ASSERT_EQ(store.size(), closes.size());
  ASSERT_EQ(store.blocks().size(), 1u);
  const AssetQuotes& block = *store.blocks().front();
  for (std::size_t i = 0; i < closes.size(); ++i) {
    SCOPED_TRACE(closes[i]);
    const Decimal expected = D(closes[i]);
    EXPECT_EQ(block.close(i), expected);
    EXPECT_EQ(block.close(i).scale(), expected.scale());
    EXPECT_EQ(block.close(i).toString(), expected.toString());
    EXPECT_EQ(block.closeIsPositive(i), expected.isPositive());
    std::int64_t coefficient = 0;
    int scale = 0;
    EXPECT_EQ(block.compactClose(i, coefficient, scale), expected.coefficient64() && expected.scale() < 128);
  }
  EXPECT_EQ(observationsOf(store), list);
}

// Every field of an observation reads back: interned texts and priorities,
// creation times in UTC or local time with their offset, and none.
TEST(QuoteStore, FieldsReadBackWhateverTheirMix) {
  std::vector<QuoteObservation> list;
  for (int i = 0; i < 600; ++i) {
    // More distinct texts than a byte of index counts.
    QuoteObservation q = quote("A", day(2020, 1, 1).plusDays(i), std::to_string(i + 1), i % 3 ? "USD" : "GBp",
                               "S" + std::to_string(i % 300));
    q.priority = static_cast<QuoteSourcePriority>(i % 3);
    if (i % 4 == 1) q.createdAt = KernelTime::utc(std::int64_t{i} * 1'000'000);
    if (i % 4 == 2) q.createdAt = KernelTime::local(std::int64_t{i} * 1'000'000, i % 8 == 2 ? 3600 : 7200);
    list.push_back(q);
  }
  list.push_back(quote("B", day(2020, 1, 1), "3"));  // no creation times at all
  const QuoteStore store(list);
  ASSERT_EQ(store.blocks().size(), 2u);
  EXPECT_EQ(observationsOf(store), list);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const QuoteRef q = store[i];
    ASSERT_EQ(q.createdAt().has_value(), list[i].createdAt.has_value()) << i;
    if (q.createdAt()) {
      EXPECT_EQ(q.createdAt()->isUtc(), list[i].createdAt->isUtc()) << i;
      EXPECT_EQ(q.createdAt()->offsetSeconds(), list[i].createdAt->offsetSeconds()) << i;
    }
  }
  // One entry per distinct currency, source and priority within a block:
  // rows 0 and 300 share theirs.
  EXPECT_TRUE(store[0].currency().sharesWith(store[300].currency()));
  EXPECT_TRUE(store[0].source().sharesWith(store[300].source()));
}

TEST(QuoteStore, BlocksAreTheRunsOfOneAsset) {
  const QuoteStore store = {quote("B", day(2024, 1, 2), "1"), quote("B", day(2024, 1, 1), "2"),
                            quote("A", day(2024, 1, 1), "3"), quote("B", day(2024, 1, 3), "4")};
  ASSERT_EQ(store.blocks().size(), 3u);
  EXPECT_EQ(store.blocks()[0]->assetId(), "B");
  EXPECT_FALSE(store.blocks()[0]->oneQuoteADay());  // days fall
  EXPECT_TRUE(store.blocks()[2]->oneQuoteADay());
  EXPECT_EQ(store[2].assetId(), "A");
  EXPECT_EQ(store[3].close().toString(), "4");
  EXPECT_EQ(store.find("B"), store.blocks()[0].get());  // the first of its blocks
  EXPECT_EQ(store.find("A"), store.blocks()[1].get());
  EXPECT_EQ(store.find("C"), nullptr);

  // Neighbouring blocks of one asset join; empty ones go.
  const QuoteStore a = {quote("A", day(2024, 1, 1), "1")};
  const QuoteStore b = {quote("A", day(2024, 1, 2), "2"), quote("C", day(2024, 1, 1), "3")};
  const QuoteStore joined(std::vector<QuoteStore::Block>{a.blocks()[0], nullptr, b.blocks()[0], b.blocks()[1]});
  ASSERT_EQ(joined.blocks().size(), 2u);
  EXPECT_EQ(joined.blocks()[0]->size(), 2u);
  EXPECT_EQ(joined.find("C"), b.blocks()[1].get());  // shared, not copied
  EXPECT_EQ(joined, QuoteStore({quote("A", day(2024, 1, 1), "1"), quote("A", day(2024, 1, 2), "2"),
                                quote("C", day(2024, 1, 1), "3")}));

  // By asset id: as a stable sort of the quotes by asset id.
  const QuoteStore sorted = QuoteStore::byAssetId(std::vector<QuoteStore::Block>(store.blocks()));
  EXPECT_EQ(observationsOf(sorted),
            (std::vector<QuoteObservation>{quote("A", day(2024, 1, 1), "3"), quote("B", day(2024, 1, 2), "1"),
                                           quote("B", day(2024, 1, 1), "2"), quote("B", day(2024, 1, 3), "4")}));
  EXPECT_EQ(sorted.find("A"), store.blocks()[1].get());
}

// Stores compare as their lists of observations compare: closes by value,
// however the blocks were built.
TEST(QuoteStore, EqualityIsThatOfTheObservations) {
  const std::vector<QuoteObservation> list = {quote("A", day(2024, 1, 1), "1.5"), quote("B", day(2024, 1, 1), "2")};
  const QuoteStore store(list);
  EXPECT_EQ(store, QuoteStore(list));
  EXPECT_EQ(store, QuoteStore(std::vector<QuoteStore::Block>(store.blocks())));
  std::vector<QuoteObservation> scaled = list;
  scaled[0].close = D("1.50");
  EXPECT_EQ(store, QuoteStore(scaled));
  struct Case {
    const char* name;
    void (*change)(QuoteObservation&);
  };
  const Case cases[] = {
      {"asset", [](QuoteObservation& q) { q.assetId = "Z"; }},
      {"day", [](QuoteObservation& q) { q.day = q.day.next(); }},
      {"close", [](QuoteObservation& q) { q.close = D("1.51"); }},
      {"exact close", [](QuoteObservation& q) { q.close = D("123456789012345678901234567890"); }},
      {"currency", [](QuoteObservation& q) { q.currency = "EUR"; }},
      {"source", [](QuoteObservation& q) { q.source = "manual"; }},
      {"priority", [](QuoteObservation& q) { q.priority = QuoteSourcePriority::manual; }},
      {"creation time", [](QuoteObservation& q) { q.createdAt = KernelTime::utc(5); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<QuoteObservation> other = list;
    c.change(other[0]);
    EXPECT_FALSE(store == QuoteStore(other));
    EXPECT_FALSE(store[0] == QuoteStore(other)[0]);
  }
  std::vector<QuoteObservation> longer = list;
  longer.push_back(quote("B", day(2024, 1, 2), "2"));
  EXPECT_FALSE(store == QuoteStore(longer));
  EXPECT_EQ(QuoteStore(), QuoteStore(std::vector<QuoteObservation>{}));
  EXPECT_TRUE(QuoteRef() == nullptr);
  EXPECT_FALSE(store[0] == nullptr);
}

// Decoders read a run's days first and its closes after, and drop a run
// that does not read.
TEST(QuoteStore, BuilderSetsClosesAndTruncates) {
  AssetQuotes::Builder b(SharedString("A"));
  const std::uint32_t tag = b.tag(std::string_view("USD"), std::string_view("YAHOO"), QuoteSourcePriority::provider);
  for (int i = 0; i < 4; ++i) b.add(day(2024, 1, 1).plusDays(i), Decimal(), tag, std::nullopt);
  b.setClose(0, D("1.25"));
  b.setClose(1, D("123456789012345678901234567890"));
  b.setClose(2, D("123456789012345678901234567891"));
  b.setClose(1, D("2"));  // exact, then compact
  b.setClose(3, D("4"));
  b.setClose(3, D("1e-200"));  // compact, then exact
  b.truncate(3);
  b.add(day(2024, 1, 1), D("5"), tag, KernelTime::utc(7));  // not in day order any more
  const auto block = b.finish();
  ASSERT_EQ(block->size(), 4u);
  EXPECT_EQ(block->close(0).toString(), "1.25");
  EXPECT_EQ(block->close(1).toString(), "2");
  EXPECT_EQ(block->close(2).toString(), "123456789012345678901234567891");
  EXPECT_EQ(block->close(3).toString(), "5");
  EXPECT_FALSE(block->createdAt(2));
  EXPECT_EQ(block->createdAt(3), KernelTime::utc(7));
  EXPECT_FALSE(block->oneQuoteADay());
  EXPECT_EQ(block->currency(3), "USD");
}

// A block turned around or cut to some rows reads as those rows would
// built anew: exact closes, wide tag indices and creation times move with
// their rows. Its only holder's block changes in place; a shared one is
// copied and stays as it was.
TEST(QuoteStore, BlocksTurnAroundAndKeepRows) {
  std::vector<QuoteObservation> list;
  for (int i = 0; i < 300; ++i) {
    QuoteObservation q = quote("A", day(2024, 12, 31).plusDays(-i), i % 7 == 3 ? "123456789012345678901234567.5"
                                                                                 : std::to_string(i + 1) + ".50",
                               "USD", "S" + std::to_string(i));  // more tags than a byte counts
    q.priority = static_cast<QuoteSourcePriority>(i % 3);
    if (i % 5 != 0) q.createdAt = KernelTime::local(std::int64_t{i} * 1'000'000, i % 2 ? 3600 : 0);
    list.push_back(q);
  }
  auto blockOf = [](const std::vector<QuoteObservation>& rows) { return QuoteStore(rows).blocks()[0]; };
  const std::vector<QuoteObservation> reversedList(list.rbegin(), list.rend());
  std::vector<std::uint32_t> rows;
  std::vector<QuoteObservation> keptList;
  for (std::uint32_t i = 0; i < list.size(); ++i) {
    if (i % 3 == 0 || i % 7 == 3) continue;
    rows.push_back(i);
    keptList.push_back(list[i]);
  }

  QuoteStore::Block only = blockOf(list);
  const AssetQuotes* at = only.get();
  QuoteStore::Block turned = AssetQuotes::reversed(std::move(only));
  EXPECT_EQ(turned.get(), at);  // in place
  EXPECT_EQ(*turned, *blockOf(reversedList));
  EXPECT_TRUE(turned->oneQuoteADay());

  const QuoteStore::Block shared = blockOf(list);
  QuoteStore::Block copy = shared;
  const QuoteStore::Block turnedCopy = AssetQuotes::reversed(std::move(copy));
  EXPECT_NE(turnedCopy.get(), shared.get());
  EXPECT_EQ(*turnedCopy, *blockOf(reversedList));
  EXPECT_EQ(*shared, *blockOf(list));

  QuoteStore::Block cut = AssetQuotes::keepingRows(blockOf(list), rows);
  EXPECT_EQ(*cut, *blockOf(keptList));
  EXPECT_FALSE(cut->oneQuoteADay());
  copy = shared;
  const QuoteStore::Block cutCopy = AssetQuotes::keepingRows(std::move(copy), rows);
  EXPECT_EQ(*cutCopy, *blockOf(keptList));
  EXPECT_EQ(*shared, *blockOf(list));
  for (std::size_t k = 0; k < keptList.size(); ++k) {
    EXPECT_EQ(cut->close(k).scale(), keptList[k].close.scale()) << k;
    EXPECT_EQ(cut->priority(k), keptList[k].priority) << k;
  }
  // Every row kept: the block as it is.
  std::vector<std::uint32_t> all(list.size());
  for (std::uint32_t i = 0; i < all.size(); ++i) all[i] = i;
  EXPECT_EQ(AssetQuotes::keepingRows(shared, all).get(), shared.get());
}

}  // namespace
}  // namespace cindral::kernel
