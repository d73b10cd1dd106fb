/*
 * Passes the sync root key from one device to another through the server, and converts it to and
 * from a 24-word recovery phrase. The inviting device calls createInvite() and later complete()
 * with the same invite; the other device can look at the session with checkPairing() and then
 * calls approve(), which seals its root key for the inviter. Both sides derive the same sealing
 * key from an X25519 exchange and a check secret, which reaches the approver in the typed check
 * code and is not sent to the server.
 */
#include "features/sync/data/pairing/sync_pairing_service.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QStringList>

#include <nlohmann/json.hpp>

#include "core/security/crypto.h"
#include "features/sync/data/gateway/sync_gateway.h"
#include "features/sync/data/pairing/bip39.h"
#include "core/sync_outbox/sync_state_repository.h"
#include "features/sync/domain/crypto/sync_key_store.h"

namespace cindral::sync {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

QByteArray base64Of(const QString& text) {
  std::optional<QByteArray> bytes = crypto::decodeBase64Strict(text);
  if (!bytes) throw SyncPairingException("The pairing payload is malformed.");
  return *bytes;
}

}  // namespace

// Both devices must hash exactly these bytes, or their digits differ. The first four digest bytes
// form a big-endian number whose last four decimal digits are kept: 00 01 23 45 is 74565 and gives
// "4565", while a remainder of 42 is padded to "0042".
QString pairingCheckDigitsOf(const QString& pairId, const QByteArray& inviterPublicKey, const QString& secretDigits) {
  QByteArray input("cindral-pair-check-v3");
  input.append('\0').append(pairId.toUtf8()).append('\0').append(inviterPublicKey).append('\0');
  input.append(secretDigits.toLatin1());
  const QByteArray digest = QCryptographicHash::hash(input, QCryptographicHash::Sha256);
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(digest[i]);
  return QStringLiteral("%1").arg(value % 10000, 4, 10, QLatin1Char('0'));
}

// A secret of 12345678 with check digits 0042 reads "1234 5678 0042".
QString pairingCheckCodeOf(const QString& pairId, const QByteArray& inviterPublicKey, const QString& secretDigits) {
  const QString digits = secretDigits + pairingCheckDigitsOf(pairId, inviterPublicKey, secretDigits);
  QStringList groups;
  for (int i = 0; i < digits.size(); i += 4) groups << digits.mid(i, 4);
  return groups.join(u' ');
}

// Spaces, dashes and letters drop out, and digits of other scripts become ASCII ones, because the
// later hash and comparison work on ASCII digits.
QString normalizedPairingCheckCode(const QString& typed) {
  QString digits;
  for (const QChar c : typed) {
    if (c.isDigit()) digits += QChar(u'0' + c.digitValue());
  }
  return digits;
}

bool PairingInvite::isExpired() const { return isExpired(systemNowMs()); }

// Carries neither the check secret nor the private key, so the check code has to reach the
// approver separately.
QString PairingInvite::payload() const {
  nlohmann::ordered_json j;
  j["pairId"] = pairId.toStdString();
  j["code"] = code.toStdString();
  j["v"] = 1;
  return q(j.dump());
}

QString PairingInvite::checkCode() const { return pairingCheckCodeOf(pairId, publicKey, checkSecret); }

struct SyncPairingService::Session {
  QString pairId;
  QString code;
  QString ephemeralPub;
  QByteArray inviterPublic;
  std::int64_t expiresAt = 0;
};

SyncPairingService::SyncPairingService(std::shared_ptr<SyncPairingGateway> gateway,
                                       std::shared_ptr<SyncKeyStore> keyStore,
                                       std::shared_ptr<SyncStateRepository> state, SyncNowMs nowMs)
    : gateway_(std::move(gateway)), keyStore_(std::move(keyStore)), state_(std::move(state)),
      nowMs_(nowMs ? std::move(nowMs) : SyncNowMs(systemNowMs)) {}

// Each side combines its own private key with the other's public key, which gives both the same
// shared secret. The info lists the inviter's key before the approver's whichever side calls; an
// own-key-first order would give the two sides different results. The check secret goes in too, so
// a different secret yields a key that does not open the payload.
QByteArray SyncPairingService::derivePairKey(const QByteArray& ownPrivate, const QString& pairId,
                                             const QByteArray& inviterPublic, const QByteArray& approverPublic,
                                             const QString& checkSecret, PairSide own) {
  const QByteArray& otherPublic = own == PairSide::inviter ? approverPublic : inviterPublic;
  std::optional<QByteArray> shared = crypto::x25519SharedSecret(ownPrivate, otherPublic);
  if (!shared) throw SyncPairingException("The pairing payload is malformed.");
  crypto::WipeOnExit wipe(*shared);
  QByteArray info = kPairInfo.toUtf8();
  info.append(inviterPublic).append(approverPublic).append(checkSecret.toLatin1());
  return crypto::hkdfSha256(*shared, pairId.toUtf8(), info, 32);
}

QCoro::Task<PairingInvite> SyncPairingService::createInvite() {
  std::shared_ptr<SyncPairingGateway> gateway = gateway_;
  const db::SyncStateRecord row = co_await state_->ensure();
  if (!row.workspaceId || QString::fromStdString(*row.workspaceId).trimmed().isEmpty()) {
    throw SyncPairingException("Sign in before pairing a device.");
  }
  PairingInvite invite;
  // Always six digits: the random part runs from 0 to 899999, so the code runs from 100000 to
  // 999999.
  invite.code = QString::number(crypto::randomUniform(900000) + 100000);
  // Drawn digit by digit, so leading zeros are kept and the length is fixed.
  for (int i = 0; i < kCheckSecretDigits; ++i) {
    invite.checkSecret += QChar(u'0' + static_cast<char16_t>(crypto::randomUniform(10)));
  }
  crypto::X25519KeyPair pair = crypto::x25519KeyPair();
  invite.publicKey = pair.publicKey;
  invite.privateKey = pair.privateKey;
  crypto::wipe(pair.privateKey);
  const std::string codeHash = crypto::lowerHex(crypto::sha256(invite.code.toUtf8())).toStdString();
  const std::string pub = invite.publicKey.toBase64().toStdString();
  // The check code depends on pairId, so it can be computed only once this reply is in.
  const PairStartResult started = co_await gateway->startPairing(codeHash, pub);
  invite.pairId = q(started.pairId);
  invite.expiresAt = started.expiresAt;
  co_return invite;
}

// approve() runs these tests again even after a checkPairing(), as the session may have expired or
// left the pending state meanwhile.
QCoro::Task<SyncPairingService::Session> SyncPairingService::pendingSession(QString pairId, QString code) {
  std::shared_ptr<SyncPairingGateway> gateway = gateway_;
  const SyncNowMs nowMs = nowMs_;
  Session s;
  s.pairId = pairId.trimmed();
  s.code = code.trimmed();
  if (s.pairId.isEmpty() || s.code.isEmpty()) throw SyncPairingException("A pairing id and code are required.");
  const PairSessionResult reply = co_await gateway->pairingSession(s.pairId.toStdString());
  if (reply.status != "pending") throw SyncPairingException("This pairing session is not pending.");
  // The moment of expiry already counts as expired: with expiresAt 1000, a clock at 999 passes and
  // one at 1000 does not.
  if (nowMs() >= reply.expiresAt) throw SyncPairingException("This pairing session has expired.");
  s.ephemeralPub = q(reply.ephemeralPub);
  s.inviterPublic = base64Of(s.ephemeralPub);
  if (s.inviterPublic.size() != crypto::kX25519Bytes) throw SyncPairingException("The pairing payload is malformed.");
  s.expiresAt = reply.expiresAt;
  co_return s;
}

// Leaves the key store alone and tests the code only for being non-empty; approve() is what sends
// the code to the server.
QCoro::Task<PairingApprovalCheck> SyncPairingService::checkPairing(QString pairId, QString code) {
  const Session s = co_await pendingSession(std::move(pairId), std::move(code));
  co_return PairingApprovalCheck{s.pairId, s.expiresAt};
}

QCoro::Task<void> SyncPairingService::approve(QString pairId, QString code, QString typedCheckCode) {
  std::shared_ptr<SyncPairingGateway> gateway = gateway_;
  std::shared_ptr<SyncKeyStore> keyStore = keyStore_;
  const Session s = co_await pendingSession(std::move(pairId), std::move(code));
  // A typo, or a key the server put in place of the inviter's, shows here;
  // a swap the check digits miss still leaves the server a key it cannot open.
  const QString typed = normalizedPairingCheckCode(typedCheckCode);
  // This device knows the secret only from the typed text, so the check digits are recomputed from
  // it and the public key the server gave.
  const QString secret = typed.left(kCheckSecretDigits);
  if (typed.size() != kCheckSecretDigits + 4 ||
      typed.mid(kCheckSecretDigits) != pairingCheckDigitsOf(s.pairId, s.inviterPublic, secret)) {
    throw SyncPairingException("The check codes do not match.");
  }
  // Only the workspace's own key may leave: never one made up here.
  if (!co_await keyStore->hasKey()) throw SyncPairingException("The local sync key is invalid.");
  QByteArray rootKey = co_await keyStore->rootKey();
  crypto::WipeOnExit wipeRoot(rootKey);
  if (rootKey.size() != SyncKeyStore::kRootKeyBytes) throw SyncPairingException("The local sync key is invalid.");

  // A new key pair for each approval; its public half travels with the sealed key, as the inviter
  // needs it to derive pairKey.
  crypto::X25519KeyPair own = crypto::x25519KeyPair();
  crypto::WipeOnExit wipeOwn(own.privateKey);
  QByteArray pairKey =
      derivePairKey(own.privateKey, s.pairId, s.inviterPublic, own.publicKey, secret, PairSide::approver);
  crypto::WipeOnExit wipePair(pairKey);
  const QByteArray nonce = crypto::randomBytes(crypto::kXChaChaNonceBytes);
  const QByteArray wrapped = crypto::xchachaSeal(pairKey, nonce, {}, rootKey);
  co_await gateway->approvePairing(s.pairId.toStdString(), s.code.toStdString(), own.publicKey.toBase64().toStdString(),
                                   wrapped.toBase64().toStdString(), nonce.toBase64().toStdString());
}

// While approval is outstanding, the gateway's "conflict" error passes through before anything is
// stored, so the same invite can be tried again.
QCoro::Task<void> SyncPairingService::complete(PairingInvite invite) {
  std::shared_ptr<SyncPairingGateway> gateway = gateway_;
  std::shared_ptr<SyncKeyStore> keyStore = keyStore_;
  const PairResult result = co_await gateway->pairingResult(invite.pairId.toStdString());
  const QByteArray approverPublic = base64Of(q(result.approverPub));
  const QByteArray wrapped = base64Of(q(result.wrapped));
  const QByteArray nonce = base64Of(q(result.nonce));
  // A 32-byte root key plus the 16-byte authentication tag makes 48.
  if (wrapped.size() != 48 || nonce.size() != crypto::kXChaChaNonceBytes) {
    throw SyncPairingException("The pairing payload is malformed.");
  }
  if (approverPublic.size() != crypto::kX25519Bytes) throw SyncPairingException("The pairing payload is malformed.");
  QByteArray pairKey = derivePairKey(invite.privateKey, invite.pairId, invite.publicKey, approverPublic,
                                     invite.checkSecret, PairSide::inviter);
  crypto::WipeOnExit wipePair(pairKey);
  std::optional<QByteArray> key = crypto::xchachaOpen(pairKey, nonce, {}, wrapped);
  // Opening fails if the two sides derived different keys, for instance from different check
  // secrets, or if the sealed bytes or nonce were changed.
  if (!key) throw SyncPairingException("The pairing payload failed to decrypt.");
  crypto::WipeOnExit wipeKey(*key);
  if (key->size() != SyncKeyStore::kRootKeyBytes) throw SyncPairingException("The paired sync key is invalid.");
  co_await keyStore->setRootKey(*key);
}

QCoro::Task<QString> SyncPairingService::recoveryPhrase() {
  std::shared_ptr<SyncKeyStore> keyStore = keyStore_;
  // Asked first because rootKey() may create a missing key, and the phrase would then stand for a
  // key made up on the spot.
  if (!co_await keyStore->hasKey()) throw SyncPairingException("The local sync key is invalid.");
  QByteArray rootKey = co_await keyStore->rootKey();
  crypto::WipeOnExit wipe(rootKey);
  if (rootKey.size() != SyncKeyStore::kRootKeyBytes) throw SyncPairingException("The local sync key is invalid.");
  // The length is already checked, so a damaged word list is the only reason left for no result.
  std::optional<QString> words = bip39::encode(rootKey);
  if (!words) throw SyncPairingException("The recovery phrase word list is damaged.");
  co_return *words;
}

// Case, line breaks and repeated spaces are evened out first, because decode() looks words up
// exactly as the list spells them. A valid 12-word phrase decodes to 16 bytes and fails on length;
// 24 words give the needed 32.
QByteArray SyncPairingService::decodeRecoveryPhrase(const QString& phrase) {
  static const QRegularExpression space(QStringLiteral("\\s+"));
  const QString clean = phrase.trimmed().toLower().split(space, Qt::SkipEmptyParts).join(u' ');
  std::optional<QByteArray> entropy = bip39::decode(clean);
  if (!entropy) throw SyncPairingException("The recovery phrase is invalid.");
  if (entropy->size() != SyncKeyStore::kRootKeyBytes) {
    throw SyncPairingException("The recovery phrase must contain 24 words.");
  }
  return *entropy;
}

QCoro::Task<void> SyncPairingService::importRecoveryPhrase(QString phrase) {
  std::shared_ptr<SyncKeyStore> keyStore = keyStore_;
  QByteArray key = decodeRecoveryPhrase(phrase);
  crypto::WipeOnExit wipe(key);
  co_await keyStore->setRootKey(key);
}

// Decodes just as the import does but stores nothing, so a phrase's key can be identified before
// it replaces the current one.
QCoro::Task<QString> SyncPairingService::recoveryPhraseFingerprint(QString phrase) {
  QByteArray key = decodeRecoveryPhrase(phrase);
  crypto::WipeOnExit wipe(key);
  co_return syncKeyFingerprintOf(key);
}

}  // namespace cindral::sync
