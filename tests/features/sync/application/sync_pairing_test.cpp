// Pairing two in-process devices through the fake server, the check code
// that binds both devices' keys, and the recovery phrase.

#include <QRegularExpression>

#include <gtest/gtest.h>

#include "features/sync/application/sync_engine_support.h"
#include "features/sync/data/pairing/bip39.h"
#include "features/sync/data/pairing/sync_pairing_service.h"

namespace cindral::sync::testing {
namespace {

using Json = nlohmann::ordered_json;

class SyncPairingTest : public SyncDevicesTest {
 protected:
  // Each call builds a new service from the device's gateway, keys and state. Two devices
  // therefore share nothing but the fake server, and whatever has to outlast a service must be in
  // the invite or in the device's stores.
  std::shared_ptr<SyncPairingService> pairing(Device& d) {
    return std::make_shared<SyncPairingService>(d.gateway, d.keys, d.state);
  }
  // Runs a task that should fail and returns the reason as text. The "gateway: " prefix keeps a
  // refusal by the server apart from one that the pairing service made itself, so a test cannot
  // pass on the wrong kind of failure.
  template <class T>
  std::string failureOf(QCoro::Task<T> task) {
    try {
      waitTask(std::move(task));
    } catch (const SyncPairingException& e) {
      return e.message();
    } catch (const SyncGatewayException& e) {
      return "gateway: " + e.code();
    }
    return "no failure";
  }
};

TEST_F(SyncPairingTest, TheNewDeviceGetsTheRootKeyAfterTheCheckCodeWasTyped) {
  Device& a = device("dev_a");
  Device& b = device("dev_b", false);
  // The roles run against intuition: the inviter is the new device without a key, and the approver
  // is the one that holds the root key and hands it over.
  auto inviter = pairing(b);
  auto approver = pairing(a);

  const PairingInvite invite = waitTask(inviter->createInvite());
  EXPECT_EQ(invite.code.size(), 6);
  EXPECT_NE(invite.code[0], u'0');
  // The exact match shows what the QR text leaves out: the check code is not in it, so it has to
  // reach the approver by way of the user.
  EXPECT_EQ(invite.payload(), QStringLiteral("{\"pairId\":\"%1\",\"code\":\"%2\",\"v\":1}").arg(invite.pairId, invite.code));
  const auto* session = server.pairSession(invite.pairId.toStdString());
  ASSERT_TRUE(session);
  // At this stage the server holds only the SHA-256 of the pairing code, in lower-case hex. The
  // code itself arrives with the approval.
  EXPECT_EQ(session->codeHash, crypto::lowerHex(crypto::sha256(invite.code.toUtf8())).toStdString());
  // Twenty random digits and four check digits, in six groups.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}( \\d{4}){5}$")).match(invite.checkCode()).hasMatch())
      << invite.checkCode().toStdString();

  // Not approved yet: the server answers "conflict".
  EXPECT_EQ(failureOf(inviter->complete(invite)), "gateway: conflict");

  // Read from the QR text on the approver.
  const Json qr = Json::parse(invite.payload().toStdString());
  const QString pairId = QString::fromStdString(qr["pairId"].get<std::string>());
  const QString code = QString::fromStdString(qr["code"].get<std::string>());
  // The blank in front of the id stands for careless input. The check has to trim it, and the
  // result carries the bare id.
  const PairingApprovalCheck check = waitTask(approver->checkPairing(QStringLiteral(" ") + pairId, code));
  EXPECT_EQ(check.pairId, pairId);
  EXPECT_EQ(failureOf(approver->approve(pairId, code, QStringLiteral("0000-0000"))), "The check codes do not match.");
  QString typed = normalizedPairingCheckCode(invite.checkCode());
  // The normalized code has 24 digits, so this is the right code with its last digit missing. A
  // correct beginning must not be accepted.
  EXPECT_EQ(failureOf(approver->approve(pairId, code, typed.left(23))), "The check codes do not match.");
  EXPECT_TRUE(server.pairSession(invite.pairId.toStdString())->wrapped.empty());
  // Typed with other separators, it matches.
  typed.insert(10, u'-');
  waitTask(approver->approve(pairId, code, typed));
  // The approval sends the code in clear, which lets the server compare it with the hash stored
  // when the invite was made.
  EXPECT_EQ(server.pairSession(invite.pairId.toStdString())->code, code.toStdString());

  waitTask(inviter->complete(invite));
  ASSERT_TRUE(b.keys->key.has_value());
  EXPECT_EQ(*b.keys->key, rootKey);
  EXPECT_TRUE(b.keys->trusted);
  // Pairing vouches for the key but does not register it. That mark is left to the key gate, which
  // sets it once the fingerprint matches the server's.
  EXPECT_FALSE(b.keys->registered);
  // Neither the wrapped key nor anything the server received holds the key
  // or the code's random digits.
  EXPECT_EQ(QByteArray::fromStdString(server.pairSession(invite.pairId.toStdString())->wrapped).indexOf(rootKey), -1);
  // With an empty request log the loop below would check nothing and still pass.
  ASSERT_FALSE(server.requests().isEmpty());
  for (const auto& r : server.requests()) {
    EXPECT_EQ(r.body.indexOf(invite.checkSecret.toLatin1()), -1) << r.path.toStdString();
    EXPECT_EQ(r.query.indexOf(invite.checkSecret), -1) << r.path.toStdString();
  }
}

// The server puts its own key in place of the inviter's and answers with
// the session it made: the check digits show it; where they would not (one
// time in ten thousand, or a user who types what fits), the server still
// cannot open what the approver wrapped.
TEST_F(SyncPairingTest, AServerThatSwapsTheInvitersKeyGetsNothingItCanOpen) {
  Device& a = device("dev_a");
  Device& b = device("dev_b", false);
  const PairingInvite invite = waitTask(pairing(b)->createInvite());
  crypto::X25519KeyPair evil = crypto::x25519KeyPair();
  // Computes the digits the approver will expect for a given key, using the invite's real secret.
  // The loop after it draws new key pairs until the digits differ from the inviter's; otherwise a
  // chance match would let the first approval through and break the test.
  const auto checkDigits = [&](const QByteArray& key) {
    return pairingCheckDigitsOf(invite.pairId, key, invite.checkSecret);
  };
  while (checkDigits(evil.publicKey) == checkDigits(invite.publicKey)) evil = crypto::x25519KeyPair();
  // The forged session keeps the real id and expiry and is still pending, so the swapped public
  // key is the only thing in it that can cause a refusal.
  const QByteArray body =
      QByteArray::fromStdString(Json{{"pairId", invite.pairId.toStdString()},
                                     {"ephemeralPub", evil.publicKey.toBase64().toStdString()},
                                     {"status", "pending"},
                                     {"expiresAt", server.pairSession(invite.pairId.toStdString())->expiresAt}}
                                    .dump());
  const QString path = QStringLiteral("/v1/pair/") + invite.pairId;
  // The forged session is served three times, for checkPairing and for each of the two approve
  // calls, since approve reads the session again.
  server.injectFault(path, FakeFault::reply(200, body), 3);
  auto approver = pairing(a);
  waitTask(approver->checkPairing(invite.pairId, invite.code));
  // The invite's check code ends in digits computed from the inviter's real key, while the
  // approver computes them from the key the server sent, so the two differ.
  EXPECT_EQ(failureOf(approver->approve(invite.pairId, invite.code, invite.checkCode())),
            "The check codes do not match.");
  EXPECT_TRUE(server.pairSession(invite.pairId.toStdString())->wrapped.empty());

  // Check digits that fit the server's key: the approver wraps.
  waitTask(approver->approve(invite.pairId, invite.code, invite.checkSecret + checkDigits(evil.publicKey)));
  const auto* s = server.pairSession(invite.pairId.toStdString());
  ASSERT_FALSE(s->wrapped.empty());
  const QByteArray approverPub = QByteArray::fromBase64(QByteArray::fromStdString(s->approverPub));
  const QByteArray wrapped = QByteArray::fromBase64(QByteArray::fromStdString(s->wrapped));
  const QByteArray nonce = QByteArray::fromBase64(QByteArray::fromStdString(s->nonce));
  // Plays the server's side: it derives the pair key from the swapped private key in the inviter's
  // role and tries to open what the approver wrapped. The open yields a value only if the
  // authentication tag verifies, so a wrong secret shows up as no value.
  const auto opensWith = [&](const QString& secret) {
    const QByteArray key = SyncPairingService::derivePairKey(evil.privateKey, invite.pairId, evil.publicKey,
                                                             approverPub, secret, PairSide::inviter);
    return crypto::xchachaOpen(key, nonce, {}, wrapped).has_value();
  };
  // Only the typed digits open it, and the server never saw them.
  EXPECT_TRUE(opensWith(invite.checkSecret));
  QString oneOff = invite.checkSecret;
  // Index 19 is the last of the twenty digits. Adding one modulo 10 always gives a different
  // digit, so 4 becomes 5 and 9 becomes 0.
  oneOff[19] = QChar(u'0' + (oneOff[19].digitValue() + 1) % 10);
  EXPECT_FALSE(opensWith(oneOff));
  EXPECT_FALSE(opensWith(QString()));
}

// The server answers the inviter with a key pair and root key of its own:
// the inviter cannot open it without the code's digits, and stores nothing.
TEST_F(SyncPairingTest, AServerThatSwapsTheApproversKeyCannotHandTheInviterAKey) {
  Device& b = device("dev_b", false);
  auto inviter = pairing(b);
  const PairingInvite invite = waitTask(inviter->createInvite());
  const crypto::X25519KeyPair evil = crypto::x25519KeyPair();
  const QByteArray ownRoot(32, '\x42');
  const QByteArray nonce = crypto::randomBytes(crypto::kXChaChaNonceBytes);
  // The best the server can do: everything it knows, and a guess at the digits.
  const QByteArray key = SyncPairingService::derivePairKey(evil.privateKey, invite.pairId, invite.publicKey,
                                                           evil.publicKey, QString(20, u'0'), PairSide::approver);
  // A 32-byte key plus the 16-byte tag makes 48 bytes, the length the inviter expects. The reply
  // therefore passes the shape checks, and the refusal has to come from decryption.
  const QByteArray wrapped = crypto::xchachaSeal(key, nonce, {}, ownRoot);
  // The reply stands in for the result endpoint, which would otherwise answer "conflict", since
  // nobody approved this invite.
  server.injectFault(QStringLiteral("/v1/pair/") + invite.pairId + QStringLiteral("/result"),
                     FakeFault::reply(200, QByteArray::fromStdString(
                                               Json{{"approverPub", evil.publicKey.toBase64().toStdString()},
                                                    {"wrapped", wrapped.toBase64().toStdString()},
                                                    {"nonce", nonce.toBase64().toStdString()}}
                                                   .dump())));
  EXPECT_EQ(failureOf(inviter->complete(invite)), "The pairing payload failed to decrypt.");
  EXPECT_FALSE(b.keys->key.has_value());
}

// The values other versions compute from the same inputs; each input, one
// bit of either key or one digit, gives another.
TEST_F(SyncPairingTest, TheCheckCodeAndThePairKeyAreBoundToEveryInput) {
  const QByteArray inviterKey(32, '\x01');
  const QString secret = QStringLiteral("01234567890123456789");
  // The first five groups are the secret itself and only the last one, 7763, is computed. Fixed
  // inputs pin the result, so a change in how the digits are derived shows up here.
  EXPECT_EQ(pairingCheckCodeOf(QStringLiteral("pair_1"), inviterKey, secret),
            QStringLiteral("0123 4567 8901 2345 6789 7763"));
  QByteArray flipped = inviterKey;
  // Going from 0x01 to 0x03 changes a single bit, in the key's last byte.
  flipped[31] = '\x03';
  QString otherSecret = secret;
  otherSecret[0] = u'9';
  const QString digits = pairingCheckDigitsOf(QStringLiteral("pair_1"), inviterKey, secret);
  // Four digits can collide by chance, but the inputs here are constant, so these comparisons give
  // the same result on each run.
  EXPECT_NE(pairingCheckDigitsOf(QStringLiteral("pair_1"), flipped, secret), digits);
  EXPECT_NE(pairingCheckDigitsOf(QStringLiteral("pair_2"), inviterKey, secret), digits);
  EXPECT_NE(pairingCheckDigitsOf(QStringLiteral("pair_1"), inviterKey, otherSecret), digits);
  // Normalizing drops blanks, tabs and hyphens and keeps the digits. It does not insist on 24 of
  // them: the twenty given here come back as they are.
  EXPECT_EQ(normalizedPairingCheckCode(QStringLiteral(" 0123-4567 8901\t23456789 ")), QStringLiteral("01234567890123456789"));

  const crypto::X25519KeyPair inviter = crypto::x25519KeyPair();
  const crypto::X25519KeyPair approver = crypto::x25519KeyPair();
  const crypto::X25519KeyPair other = crypto::x25519KeyPair();
  // Both public keys are passed in role order, inviter first, whichever side is computing. The
  // side tells the derivation which of them belongs to the other device.
  const auto key = [&](const QByteArray& priv, const QByteArray& inv, const QByteArray& appr, const QString& sec,
                       PairSide side) {
    return SyncPairingService::derivePairKey(priv, QStringLiteral("pair_1"), inv, appr, sec, side);
  };
  const QByteArray agreed = key(inviter.privateKey, inviter.publicKey, approver.publicKey, secret, PairSide::inviter);
  // Each side combines its own private key with the other's public key, and X25519 gives both the
  // same shared secret. The secret digits enter the derivation as well, so the two keys agree only
  // if those match too.
  EXPECT_EQ(key(approver.privateKey, inviter.publicKey, approver.publicKey, secret, PairSide::approver), agreed);
  EXPECT_EQ(agreed.size(), 32);
  EXPECT_NE(key(approver.privateKey, inviter.publicKey, approver.publicKey, otherSecret, PairSide::approver), agreed);
  EXPECT_NE(key(other.privateKey, inviter.publicKey, other.publicKey, secret, PairSide::approver), agreed);
  // The inviter sees a different approver key from the one the approver really used, as after a
  // swap on the way, and ends up with another pair key.
  EXPECT_NE(key(inviter.privateKey, inviter.publicKey, other.publicKey, secret, PairSide::inviter), agreed);
}

TEST_F(SyncPairingTest, ApprovalRefusals) {
  Device& a = device("dev_a");
  Device& b = device("dev_b", false);
  auto approver = pairing(a);
  // A blank id counts as missing once trimmed. The check code is empty as well, yet the message is
  // about the id and code, so those are examined first.
  EXPECT_EQ(failureOf(approver->approve(QStringLiteral(" "), QStringLiteral("123456"), {})),
            "A pairing id and code are required.");
  const PairingInvite invite = waitTask(pairing(b)->createInvite());
  const auto* s = server.pairSession(invite.pairId.toStdString());
  // Builds a session reply from the real session's id with the status, expiry and public key open
  // to change. Each case below alters one of them, so the refusal can be traced to that field.
  const auto sessionReply = [&](const std::string& status, std::int64_t expiresAt, const std::string& pub) {
    return FakeFault::reply(200, QByteArray::fromStdString(Json{{"pairId", s->pairId},
                                                                {"ephemeralPub", pub},
                                                                {"status", status},
                                                                {"expiresAt", expiresAt}}
                                                               .dump()));
  };
  const QString path = QStringLiteral("/v1/pair/") + invite.pairId;
  server.injectFault(path, sessionReply("approved", s->expiresAt, s->ephemeralPub));
  EXPECT_EQ(failureOf(approver->checkPairing(invite.pairId, invite.code)), "This pairing session is not pending.");
  // The session expires at the current moment, so it has already run out when the approver looks
  // at it. Reaching the expiry time counts as expired.
  server.injectFault(path, sessionReply("pending", systemNowMs(), s->ephemeralPub));
  EXPECT_EQ(failureOf(approver->checkPairing(invite.pairId, invite.code)), "This pairing session has expired.");
  // A low-order public key gives an all-zero secret: refused, nothing sent.
  const std::string zero = QByteArray(32, '\0').toBase64().toStdString();
  // This check code is computed for the substituted key, so the digits fit and the refusal has to
  // come from the key agreement instead.
  const QString fitting = pairingCheckCodeOf(invite.pairId, QByteArray(32, '\0'), invite.checkSecret);
  server.injectFault(path, sessionReply("pending", s->expiresAt, zero));
  EXPECT_EQ(failureOf(approver->approve(invite.pairId, invite.code, fitting)),
            "The pairing payload is malformed.");
  // Without a stored key no fresh one is handed out.
  Device& c = device("dev_c", false);
  // The check code is right this time, so the missing local key is the only reason left to refuse.
  // Making one up here would hand the new device a key that the workspace does not use.
  EXPECT_EQ(failureOf(pairing(c)->approve(invite.pairId, invite.code, invite.checkCode())),
            "The local sync key is invalid.");
  EXPECT_FALSE(c.keys->key.has_value());
  EXPECT_TRUE(server.pairSession(invite.pairId.toStdString())->wrapped.empty());

  // The limit is inclusive: with an expiry of 1000 an invite is expired at 1000 and still good at
  // 999.
  EXPECT_TRUE(invite.isExpired(invite.expiresAt));
  EXPECT_FALSE(invite.isExpired(invite.expiresAt - 1));
}

TEST_F(SyncPairingTest, ATamperedResultIsRefusedAndNoKeyIsStored) {
  Device& b = device("dev_b", false);
  auto inviter = pairing(b);
  const PairingInvite invite = waitTask(inviter->createInvite());
  const QString path = QStringLiteral("/v1/pair/") + invite.pairId + QStringLiteral("/result");
  const auto result = [](const QByteArray& pub, const QByteArray& wrapped, const QByteArray& nonce) {
    return FakeFault::reply(200, QByteArray::fromStdString(Json{{"approverPub", pub.toBase64().toStdString()},
                                                                {"wrapped", wrapped.toBase64().toStdString()},
                                                                {"nonce", nonce.toBase64().toStdString()}}
                                                               .dump()));
  };
  const QByteArray pub = crypto::x25519KeyPair().publicKey;
  // One byte short of the 48 that a sealed 32-byte key takes, so it is refused for its shape. The
  // next case has the right length but was never sealed with the pair key, so it gets as far as
  // decryption and fails there.
  server.injectFault(path, result(pub, QByteArray(47, 'x'), QByteArray(24, 'n')));
  EXPECT_EQ(failureOf(inviter->complete(invite)), "The pairing payload is malformed.");
  server.injectFault(path, result(pub, QByteArray(48, 'x'), QByteArray(24, 'n')));
  EXPECT_EQ(failureOf(inviter->complete(invite)), "The pairing payload failed to decrypt.");
  EXPECT_FALSE(b.keys->key.has_value());
}

TEST_F(SyncPairingTest, CreatingAnInviteNeedsAWorkspace) {
  Device& b = device("dev_b", false);
  // Clears the workspace but keeps the device id, so the missing workspace is what stops the
  // invite.
  waitTask(b.state->setIdentity("", "dev_b"));
  EXPECT_EQ(failureOf(pairing(b)->createInvite()), "Sign in before pairing a device.");
}

TEST_F(SyncPairingTest, TheRecoveryPhraseRoundTripsInAnyCaseAndSpacing) {
  // The phrase tests depend on the word list. Stopping here points to a damaged list instead of a
  // series of confusing mismatches further down.
  ASSERT_TRUE(bip39::wordListIntact());
  Device& a = device("dev_a");
  Device& b = device("dev_b", false);
  const QString phrase = waitTask(pairing(a)->recoveryPhrase());
  // A 256-bit key and its 8-bit checksum make 264 bits, which is 24 words of 11 bits each.
  EXPECT_EQ(phrase.split(u' ').size(), 24);
  QString messy = phrase.toUpper();
  messy.replace(u' ', QStringLiteral(" \t\n  "));
  // The fingerprint can be shown for a phrase before it is imported. The next check makes sure
  // that looking does not store the key.
  EXPECT_EQ(waitTask(pairing(b)->recoveryPhraseFingerprint(messy)), syncKeyFingerprintOf(rootKey));
  EXPECT_FALSE(b.keys->key.has_value());
  waitTask(pairing(b)->importRecoveryPhrase(QStringLiteral("  ") + messy + QStringLiteral("\n")));
  EXPECT_EQ(*b.keys->key, rootKey);
  EXPECT_EQ(waitTask(pairing(b)->recoveryPhrase()), phrase);

  // Without a stored key there is no phrase, and no key is made up for one.
  Device& c = device("dev_c", false);
  EXPECT_EQ(failureOf(pairing(c)->recoveryPhrase()), "The local sync key is invalid.");
  EXPECT_FALSE(c.keys->key.has_value());
}

TEST_F(SyncPairingTest, PhrasesOfTheStandardVectorsAndBadPhrases) {
  // Published BIP-39 test vectors (English).
  EXPECT_EQ(bip39::encode(QByteArray(16, '\0')),
            QStringLiteral("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about"));
  EXPECT_EQ(bip39::encode(QByteArray(32, '\x7f')),
            QStringLiteral("legal winner thank year wave sausage worth useful legal winner thank year wave sausage "
                           "worth useful legal winner thank year wave sausage worth title"));
  EXPECT_EQ(bip39::encode(QByteArray::fromHex("68a79eaca2324873eacc50cb9c6eca8cc68ea5d936f98787c60c7ebc74e6ce7c")),
            QStringLiteral("hamster diagram private dutch cause delay private meat slide toddler razor book happy "
                           "fancy gospel tennis maple dilemma loan word shrug inflict delay length"));

  // Random keys reach words and bit patterns that the fixed vectors miss. The key is printed on
  // failure, because a random case could not be repeated otherwise.
  for (int i = 0; i < 200; ++i) {
    const QByteArray key = crypto::randomBytes(32);
    EXPECT_EQ(SyncPairingService::decodeRecoveryPhrase(*bip39::encode(key)), key) << key.toHex().toStdString();
  }

  // This phrase is valid BIP-39 but holds only 16 bytes, too few for a root key, so it gets a
  // message of its own. A phrase of 23 words has no valid length at all and counts as invalid.
  const QString twelve =
      QStringLiteral("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");
  const QString valid = *bip39::encode(QByteArray(32, '\x7f'));
  QStringList unknown = valid.split(u' ');
  unknown[3] = QStringLiteral("notaword");
  QStringList badChecksum = valid.split(u' ');
  // The replacement is in the word list, so only the checksum can expose it. The last of 24 words
  // carries 3 bits of the key and all 8 checksum bits.
  badChecksum[23] = QStringLiteral("abandon");
  const std::vector<std::pair<QString, std::string>> cases{
      {twelve, "The recovery phrase must contain 24 words."},
      {unknown.join(u' '), "The recovery phrase is invalid."},
      {badChecksum.join(u' '), "The recovery phrase is invalid."},
      {valid.section(u' ', 0, 22), "The recovery phrase is invalid."},
      {QString(), "The recovery phrase is invalid."},
  };
  for (const auto& [phrase, message] : cases) {
    // Reaching the line after the call means the phrase was accepted. That is recorded without
    // ending the test, so the remaining phrases are still tried.
    try {
      SyncPairingService::decodeRecoveryPhrase(phrase);
      ADD_FAILURE() << phrase.toStdString();
    } catch (const SyncPairingException& e) {
      EXPECT_EQ(e.message(), message) << phrase.toStdString();
    }
  }
}

}  // namespace
}  // namespace cindral::sync::testing
