/*
 * Checks that gzip encoding round-trips, empty input included, that pushing the input in pieces
 * and then finishing gives the same bytes as the one-call encoder, and that decoding throws
 * GzipError for anything but exactly one complete member.
 */
#include <gtest/gtest.h>

#include "core/logging/qt_test_printers.h"
#include "features/sync/domain/crypto/sync_gzip.h"

namespace cindral {
namespace {

TEST(SyncGzipTest, RoundTripsAndTheStreamMatchesTheWhole) {
  QByteArray data;
  for (int i = 0; i < 5000; ++i) data.append(QByteArray::number(i * 7919 % 1000)).append(',');
  const QByteArray whole = gzipEncode(data);
  ASSERT_GE(whole.size(), 10);
  EXPECT_EQ(static_cast<unsigned char>(whole[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(whole[1]), 0x8b);
  EXPECT_EQ(gzipDecode(whole), data);
  EXPECT_EQ(gzipDecode(gzipEncode({})), QByteArray());

  GzipEncodeStream stream;
  QByteArray streamed;
  // The data is 19450 bytes long, so 19 pieces of 1000 and a last one of 450 are pushed. The min
  // keeps first() within what sliced() left.
  for (qsizetype at = 0; at < data.size(); at += 1000) streamed += stream.push(QByteArrayView(data).sliced(at).first(std::min<qsizetype>(1000, data.size() - at)));
  streamed += stream.finish();
  EXPECT_EQ(streamed, whole);
}

TEST(SyncGzipTest, RefusesWhatIsNotOneWholeMember) {
  const QByteArray whole = gzipEncode("hello hello hello");
  EXPECT_THROW(gzipDecode("plain text"), GzipError);
  EXPECT_THROW(gzipDecode(whole.left(whole.size() - 3)), GzipError);
  EXPECT_THROW(gzipDecode(whole + "junk"), GzipError);
  EXPECT_THROW(gzipDecode({}), GzipError);
}

}  // namespace
}  // namespace cindral
