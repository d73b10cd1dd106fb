/*
 * Checks the crypto helpers against published answers and against altered input. Opening and
 * decoding functions report bad data as nullopt, whereas a key of the wrong length passed to a
 * seal function throws. The tests share no state apart from the hex helper, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include "core/security/crypto.h"

namespace cindral::crypto {
namespace {

// fromHex skips characters that are not hex digits, so a typo in a vector shows up as a wrong
// result, not as a parse error.
QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

TEST(CryptoTest, KnownAnswersOfTheDerivationsAndDigest) {
  // RFC 5869 test case 1.
  EXPECT_EQ(hkdfSha256(hex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b"), hex("000102030405060708090a0b0c"),
                       hex("f0f1f2f3f4f5f6f7f8f9"), 42)
                .toHex(),
            "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
  // RFC 7914's PBKDF2-HMAC-SHA256 vector.
  EXPECT_EQ(pbkdf2Sha256("passwd", "salt", 1, 64).toHex(),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef317c71b845b1"
            "e30bd509112041d3a19783");
  EXPECT_EQ(lowerHex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(CryptoTest, AesGcmAndXChaChaRejectAnyChange) {
  const QByteArray key(32, '\x07');
  const QByteArray gcmNonce(12, '\x01');
  const QByteArray sealed = aesGcmSeal(key, gcmNonce, "aad", "hello");
  // The output is the 5 ciphertext bytes plus a 16-byte tag; the nonce is not included, so the
  // caller has to keep it for opening.
  ASSERT_EQ(sealed.size(), 5 + 16);
  EXPECT_EQ(aesGcmOpen(key, gcmNonce, "aad", sealed), QByteArray("hello"));
  // The associated data is authenticated too: changing one letter's case is enough to fail.
  EXPECT_EQ(aesGcmOpen(key, gcmNonce, "aaD", sealed), std::nullopt);
  QByteArray flipped = sealed;
  flipped[0] = static_cast<char>(flipped[0] ^ 1);
  EXPECT_EQ(aesGcmOpen(key, gcmNonce, "aad", flipped), std::nullopt);

  const QByteArray xNonce(24, '\x02');
  const QByteArray box = xchachaSeal(key, xNonce, "ad", "payload");
  EXPECT_EQ(xchachaOpen(key, xNonce, "ad", box), QByteArray("payload"));
  EXPECT_EQ(xchachaOpen(QByteArray(32, '\x08'), xNonce, "ad", box), std::nullopt);
  // 15 bytes cannot hold even the 16-byte Poly1305 tag, so this must be refused before any tag is
  // read.
  EXPECT_EQ(xchachaOpen(key, xNonce, "ad", box.left(15)), std::nullopt);
  EXPECT_THROW(xchachaSeal(key.left(31), xNonce, "", "x"), std::invalid_argument);
}

TEST(CryptoTest, StrictBase64RefusesWhatQtWouldSkip) {
  EXPECT_EQ(decodeBase64Strict(QStringLiteral("aGVsbG8=")), QByteArray("hello"));
  EXPECT_EQ(decodeBase64Strict(QString()), QByteArray());
  // Covers missing padding, foreign characters, whitespace, the URL alphabet, misplaced or surplus
  // '=' and data after the padding.
  for (const char* bad : {"aGVsbG8", "aGVs bG8=", "aGVs*bG8=", "aGVsbG8=\n", "aG=sbG8=", "aGVsbG8==", "aGVs-G8=",
                          "====", "aGVsbG8=aGVs"}) {
    EXPECT_EQ(decodeBase64Strict(QString::fromLatin1(bad)), std::nullopt) << bad;
  }
  // This has 8 characters, a valid length, so the refusal must come from the non-ASCII character
  // itself.
  EXPECT_EQ(decodeBase64Strict(QStringLiteral("aGVsbG8é")), std::nullopt);
}

TEST(CryptoTest, ComparisonRandomAndWipe) {
  EXPECT_TRUE(constantTimeEquals("abc", "abc"));
  EXPECT_FALSE(constantTimeEquals("abc", "abd"));
  EXPECT_FALSE(constantTimeEquals("abc", "abcd"));
  EXPECT_TRUE(constantTimeEquals("", ""));

  EXPECT_EQ(randomBytes(16).size(), 16);
  EXPECT_NE(randomBytes(32), randomBytes(32));
  // The bound is exclusive: 7 allows 0 to 6.
  for (int i = 0; i < 200; ++i) EXPECT_LT(randomUniform(7), 7u);

  QByteArray secret("top secret");
  // Overwrites the bytes in place and keeps the length, hence ten zero bytes and not an empty
  // array.
  wipe(secret);
  EXPECT_EQ(secret, QByteArray(10, '\0'));
}

}  // namespace
}  // namespace cindral::crypto
