/*
 * Pins the name-based ids used for sync to fixed values, so that a change in namespace, name
 * layout, normalisation or text encoding shows up as a different id. Further tests check which
 * name parts are normalised before hashing and how a date becomes the day part of a name. A
 * failing golden id means that ids already handed out would no longer match.
 */
#include "core/domain/sync_ids.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace cindral {
namespace {

// Golden ids computed independently (Python's uuid.uuid5 under the namespace
// uuid5(NAMESPACE_URL, "https://cindral.app/sync/identity/v1")) and pasted in:
// every device must produce exactly these.
TEST(SyncIds, MatchGoldenIds) {
  EXPECT_EQ(SyncIds::uuidV5(QByteArray::fromHex("6ba7b8119dad11d180b400c04fd430c8"),
                            "https://cindral.app/sync/identity/v1"),
            "f7903757-ed55-5d94-9d46-d5ee05c89b8f");
  EXPECT_EQ(SyncIds::asset("USD", "AAPL"), "aa08e890-8d76-5103-92ae-a5e71eba1f55");
  EXPECT_EQ(SyncIds::asset("CNY", "600519.SS"), "ad6ee5fd-bfa2-509c-aff3-2cf81bc0df32");
  // A non-ASCII symbol fixes the encoding of the hashed name, which ASCII symbols can't do.
  EXPECT_EQ(SyncIds::asset("USD", QString::fromUtf8("äpfel")), "6c82d4f1-b762-5ecb-bc6b-0121706f26ca");
  EXPECT_EQ(SyncIds::assetTaxonomyAssignment("a1", "t1"), "110fbcf9-3ca3-563d-b48f-0ba890ded3f7");
  EXPECT_EQ(SyncIds::holdingsSnapshot("acc-1", QDate(2024, 3, 5)), "a21705ae-c75f-5463-80ac-67a5116a631d");
  EXPECT_EQ(SyncIds::manualQuote("asset-1", QDate(2024, 3, 5), " manual "),
            "5e419b49-35ef-58da-9e11-f0a8bf268b63");
  EXPECT_EQ(SyncIds::widgetTarget(" w1", "AAPL ", " weight "), "fbce356d-d700-5272-8a07-b4949efe62ab");
}

TEST(SyncIds, NamesNormaliseOnlyWhereTheyShould) {
  EXPECT_EQ(SyncIds::asset(" usd ", "  aapl"), SyncIds::asset("USD", "AAPL"));
  EXPECT_EQ(SyncIds::asset("EUR", "AAPL"), "d16556b1-1180-583c-ad26-c7b8086b41c0");
  // The currency is part of the name, so the same symbol in two currencies gives two assets.
  EXPECT_NE(SyncIds::asset("EUR", "AAPL"), SyncIds::asset("USD", "AAPL"));
  // Assignment ids are taken as they are.
  EXPECT_EQ(SyncIds::assetTaxonomyAssignment("a1 ", "t1"), "1575693a-18b5-5031-af73-620071ead2a6");
}

TEST(SyncIds, DayKeysFromTheDatesOwnFields) {
  EXPECT_EQ(SyncIds::dayKey(QDate(2024, 3, 5)), "2024-03-05");
  // The year is padded to four digits, which keeps day keys at a constant width.
  EXPECT_EQ(SyncIds::dayKey(QDate(999, 1, 2)), "0999-01-02");
  const QDateTime morning(QDate(2024, 3, 5), QTime(0, 0, 1), Qt::UTC);
  const QDateTime night(QDate(2024, 3, 5), QTime(23, 59, 59), Qt::UTC);
  // The time of day is dropped, so snapshots taken on one day share an id.
  EXPECT_EQ(SyncIds::holdingsSnapshot("acc-1", morning), SyncIds::holdingsSnapshot("acc-1", night));
  EXPECT_EQ(SyncIds::holdingsSnapshot("acc-1", night), "a21705ae-c75f-5463-80ac-67a5116a631d");
  // A zoned date-time keeps its own day, not the UTC one.
  const QDateTime tokyo(QDate(2024, 3, 6), QTime(1, 0), QTimeZone("Asia/Tokyo"));
  // 01:00 in Tokyo is 16:00 UTC on 5 March, so converting first would give "2024-03-05".
  EXPECT_EQ(SyncIds::dayKey(tokyo), "2024-03-06");
}

}  // namespace
}  // namespace cindral
