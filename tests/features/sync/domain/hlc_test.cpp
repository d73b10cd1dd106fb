// The clock stamp: text form, parsing, ordering, tick and observe.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/sync_domain/hlc.h"

namespace cindral::sync {
namespace {

TEST(HlcTest, EncodeFillsBothNumbersAndParsesBack) {
  const Hlc hlc{42, 7, "n"};
  EXPECT_EQ(hlc.encode(), "0000000000042:000007:n");
  EXPECT_EQ(hlc.toString(), hlc.encode());
  EXPECT_EQ(Hlc::tryParse(hlc.encode()), hlc);
  // Longer numbers are written in full.
  EXPECT_EQ((Hlc{12345678901234, 1234567, "d"}).encode(), "12345678901234:1234567:d");
  EXPECT_EQ(Hlc::tryParse("12345678901234:1234567:d"), (Hlc{12345678901234, 1234567, "d"}));
}

TEST(HlcTest, TryParseRefusesMalformedText) {
  for (const char* text : {"", ":1:n", "1::n", "1:2:", "1:2", "x:2:n", "1:y:n", "1.5:2:n", "1:2 :n", "+-1:2:n",
                           "99999999999999999999:1:n", "1"}) {
    EXPECT_EQ(Hlc::tryParse(text), std::nullopt) << text;
  }
}

TEST(HlcTest, TryParseKeepsColonsOfTheNodeAndReadsSignedNumbers) {
  EXPECT_EQ(Hlc::tryParse("1:2:a:b"), (Hlc{1, 2, "a:b"}));
  EXPECT_EQ(Hlc::tryParse("1:2::"), (Hlc{1, 2, ":"}));
  EXPECT_EQ(Hlc::tryParse("+5:-1:n"), (Hlc{5, -1, "n"}));
}

TEST(HlcTest, ComparesByPhysicalThenCounterThenNode) {
  std::vector<Hlc> stamps{{2, 0, "a"}, {1, 5, "b"}, {1, 5, "a"}, {1, 6, "a"}, {1, 0, "z"}};
  std::sort(stamps.begin(), stamps.end());
  EXPECT_EQ(stamps, (std::vector<Hlc>{{1, 0, "z"}, {1, 5, "a"}, {1, 5, "b"}, {1, 6, "a"}, {2, 0, "a"}}));
  EXPECT_TRUE((Hlc{1, 5, "b"}).isAfter(Hlc{1, 5, "a"}));
  EXPECT_FALSE((Hlc{1, 5, "a"}).isAfter(Hlc{1, 5, "a"}));
  EXPECT_EQ((Hlc{1, 5, "a"}).compareTo(Hlc{1, 5, "a"}), 0);
  // Device ids compare by UTF-16 code units: U+FF5E sorts after U+1F600,
  // whose first unit is a high surrogate (0xD83D).
  EXPECT_TRUE((Hlc{1, 1, "\xEF\xBD\x9E"}).isAfter(Hlc{1, 1, "\xF0\x9F\x98\x80"}));
}

TEST(HlcTest, TextsOfFilledStampsSortLikeTheStamps) {
  const std::vector<Hlc> ordered{{9, 999, "a"}, {10, 0, "a"}, {10, 1, "a"}, {1700000000000, 0, "a"}};
  for (std::size_t i = 1; i < ordered.size(); ++i) {
    EXPECT_LT(ordered[i - 1].encode(), ordered[i].encode());
    EXPECT_TRUE(ordered[i].isAfter(ordered[i - 1]));
  }
}

TEST(HlcTest, TickTakesTheWallClockOrRaisesTheCounter) {
  Hlc hlc{100, 3, "n"};
  hlc.tick(200);
  EXPECT_EQ(hlc, (Hlc{200, 0, "n"}));
  hlc.tick(200);
  EXPECT_EQ(hlc, (Hlc{200, 1, "n"}));
  hlc.tick(50);  // the wall clock went back: the physical part stays
  EXPECT_EQ(hlc, (Hlc{200, 2, "n"}));
}

TEST(HlcTest, ObserveMovesPastTheRemoteStamp) {
  struct Case {
    Hlc local;
    Hlc remote;
    std::int64_t now;
    Hlc expected;
  };
  const Case cases[] = {
      // Remote ahead of both: its physical part, its counter + 1.
      {{100, 9, "me"}, {300, 4, "them"}, 200, {300, 5, "me"}},
      // Local ahead of both: own counter + 1.
      {{300, 2, "me"}, {100, 9, "them"}, 200, {300, 3, "me"}},
      // Both equal and ahead of the wall clock: the greater counter + 1.
      {{300, 2, "me"}, {300, 7, "them"}, 200, {300, 8, "me"}},
      {{300, 7, "me"}, {300, 2, "them"}, 200, {300, 8, "me"}},
      // The wall clock ahead of both: counter 0.
      {{100, 5, "me"}, {150, 5, "them"}, 200, {200, 0, "me"}},
      // The wall clock equal to the local part only counts as local.
      {{200, 4, "me"}, {150, 9, "them"}, 200, {200, 5, "me"}},
  };
  for (const auto& c : cases) {
    Hlc hlc = c.local;
    hlc.observe(c.remote, c.now);
    EXPECT_EQ(hlc, c.expected) << c.local.encode() << " / " << c.remote.encode();
  }
}

}  // namespace
}  // namespace cindral::sync
