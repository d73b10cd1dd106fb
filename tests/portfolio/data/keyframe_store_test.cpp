// The keyframe seeds against a real encrypted database file: the latest
// row before the day that keeps lots, in every stored form that reads.

#include <gtest/gtest.h>

#include <zlib.h>

#include <QByteArray>

#include "portfolio/data/keyframe_store.h"
#include "portfolio/domain/projection/keyframe_codec.h"
#include "portfolio/domain/projection/projection_codec.h"
#include "projection_store_fixture.h"

namespace cindral::projection {
namespace {

using namespace testing;
using KeyframeStoreTest = ProjectionStore;

TEST_F(KeyframeStoreTest, KeyframeSeedsKeepLotsAndSkipOlderRows) {
  KeyframeStore keyframes(context);
  const auto r = twoAccounts();
  const std::string payload = accountStateText(*r->accountStates().find("A"));
  auto put = [&](UnixTime date, const std::string& json, int version) {
    store->run([=](DatabaseSession& s) {
      auto row = db::ProjectionKeyframeRecordsCompanion::insert("A", date, json, UnixTime(1));
      row.version = std::int64_t{version};
      s.insertOrUpdate(db::ProjectionKeyframeRecordsTable(), row);
    });
  };
  const int current = static_cast<int>(kLotKeyframeVersion);
  put(at(2024, 3, 10), payload, current);
  put(at(2024, 3, 20), payload, current);
  put(at(2024, 3, 15), payload, 1);  // positions without their lots: never a seed
  put(at(2024, 3, 17), payload, 2);  // without the closed positions: never a seed
  put(at(2024, 3, 25), "[1]", current);
  const auto seed = waitTask(keyframes.keyframeSeed("A", day(2024, 3, 20)));
  ASSERT_TRUE(seed.has_value());
  EXPECT_EQ(seed->date, day(2024, 3, 10));
  EXPECT_EQ(seed->state.findPosition("X")->lots, r->accountStates().find("A")->findPosition("X")->lots);
  EXPECT_FALSE(waitTask(keyframes.keyframeSeed("A", day(2024, 3, 10))).has_value());
  EXPECT_EQ(waitTask(keyframes.keyframeSeed("A", day(2024, 3, 21)))->date, day(2024, 3, 20));
  // The latest row is not a JSON object: no seed.
  EXPECT_FALSE(waitTask(keyframes.keyframeSeed("A", day(2024, 3, 26))).has_value());
}

// Base64 of the deflated text: the payload of a version 4 row.
std::string deflatedPayload(const std::string& text) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::vector<unsigned char> packed(size);
  EXPECT_EQ(compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(text.data()),
                      static_cast<uLong>(text.size()), 1),
            Z_OK);
  return QByteArray(reinterpret_cast<const char*>(packed.data()), static_cast<qsizetype>(size)).toBase64().toStdString();
}

// Rows of the text form (3) and the deflated one (4) written before the
// binary one (5) still seed; a payload that does not read, or another
// version, does not.
TEST_F(KeyframeStoreTest, KeyframeSeedsReadTheTextTheDeflatedAndTheBinaryForm) {
  KeyframeStore keyframes(context);
  const auto r = twoAccounts();
  const kernel::AccountState& a = *r->accountStates().find("A");
  const std::string text = accountStateText(a);
  const std::string deflated = deflatedPayload(text);
  const std::string binary = binaryAccountState(a);
  EXPECT_LT(binary.size(), text.size());
  EXPECT_EQ(keyframeText(deflated, kDeflatedKeyframeVersion), text);
  EXPECT_EQ(keyframeText(text, kLotKeyframeVersion), text);
  EXPECT_EQ(keyframeText(binary, kBinaryKeyframeVersion), text);
  // A payload as TEXT (the older forms) or as a BLOB (the binary one).
  auto put = [&](UnixTime date, const std::string& payload, int version, bool blob) {
    store->run([=](DatabaseSession& s) {
      const db::SqlValue value =
          blob ? db::SqlValue(db::SqlBlob{std::vector<std::uint8_t>(payload.begin(), payload.end())})
               : db::SqlValue(payload);
      const db::SqlValue args[] = {date.seconds(), value, std::int64_t{version}};
      s.execute("INSERT INTO projection_keyframe_records (account_id, date, payload_json, version, created_at) "
                "VALUES ('A', ?, ?, ?, 1)",
                args, {"projection_keyframe_records"});
    });
  };
  struct Case {
    int dayOfMonth;
    std::string payload;
    int version;
    bool seeds;
  };
  const Case cases[] = {
      {10, text, 3, true},
      {12, deflated, 4, true},
      {14, binary, 5, true},
      {16, deflated.substr(0, deflated.size() - 8), 4, false},  // cut short
      {17, text, 4, false},                                      // not Base64
      {18, binary.substr(0, binary.size() - 1), 5, false},       // cut short
      {19, binary + '\x01', 5, false},                            // a byte too many
      {20, deflated, 5, false},                                  // another form's payload
      {21, text, 5, false},
      {22, binary, 6, false},                                    // a later version
  };
  for (const Case& c : cases) put(at(2024, 3, c.dayOfMonth), c.payload, c.version, c.version == 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dayOfMonth);
    const auto seed = waitTask(keyframes.keyframeSeed("A", day(2024, 3, c.dayOfMonth + 1)));
    ASSERT_EQ(seed.has_value(), c.seeds);
    if (!seed) continue;
    EXPECT_EQ(seed->date, day(2024, 3, c.dayOfMonth));
    EXPECT_EQ(accountStateText(seed->state), text);
    EXPECT_EQ(seed->state.findPosition("X")->lots, a.findPosition("X")->lots);
  }
  // The batched read decodes the same way.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dayOfMonth);
    const auto seeds = waitTask(keyframes.keyframeSeeds({{"A", day(2024, 3, c.dayOfMonth + 1)}}));
    ASSERT_EQ(seeds.count("A"), c.seeds ? 1u : 0u);
    if (c.seeds) {
      EXPECT_EQ(accountStateText(seeds.at("A").state), text);
    }
  }
}

}  // namespace
}  // namespace cindral::projection
