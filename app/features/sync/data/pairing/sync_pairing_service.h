#pragma once
// SyncPairingService: how a second device gets the sync root key.
// - Pairing: the new device (inviter) starts a pairing session with a fresh
//   X25519 key and shows a QR text and a 6-digit code; a device holding the
//   key (approver) wraps the root key for it under HKDF-SHA256 of the X25519
//   secret (salt: the pair id; info: "cindral-pair-v2", both public keys and
//   the check code's random digits) with XChaCha20-Poly1305, and the inviter
//   unwraps it.
// - Recovery phrase: the root key as 24 BIP-39 English words.
//
// The server relays both public keys, so nothing else would stop it from
// putting its own in their place and reading (or handing out) the wrapped
// key. The inviter therefore shows a check code that never reaches the
// server: 20 random digits (more than 64 bits) and 4 digits that check them
// against the pair id and the inviter's public key. The user types it on
// the approver, which refuses a code whose check digits do not fit the key
// the server handed it, and both devices mix the random digits and both
// public keys into the pair key. A server that swapped either key would
// have to guess the code to open or forge the wrapped key: the most it could
// search against is the wrapped key itself, over 10^20 codes.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <qcoro/qcorotask.h>

#include "core/sync_outbox/sync_time.h"

namespace cindral {
class SyncKeyStore;
}

namespace cindral::sync {

class SyncPairingGateway;
class SyncStateRepository;

class SyncPairingException : public std::runtime_error {
 public:
  explicit SyncPairingException(const std::string& message) : std::runtime_error(message) {}
  std::string message() const { return what(); }
};

// Twenty-four digits in groups of four ("0123 4567 8901 2345 6789 0123"):
// the secret's twenty digits, then pairingCheckDigitsOf them.
QString pairingCheckCodeOf(const QString& pairId, const QByteArray& inviterPublicKey, const QString& secretDigits);
// Four digits: the first four bytes of SHA-256("cindral-pair-check-v3", 0,
// pair id, 0, the raw 32-byte public key, 0, the secret's digits) as an
// unsigned big-endian number, modulo 10000.
QString pairingCheckDigitsOf(const QString& pairId, const QByteArray& inviterPublicKey, const QString& secretDigits);
// A typed check code with its blanks, dashes and other separators dropped.
QString normalizedPairingCheckCode(const QString& typed);

struct PairingInvite {
  QString pairId;
  QString code;
  std::int64_t expiresAt = 0;  // ms since the Unix epoch
  QByteArray publicKey;        // 32 bytes
  QByteArray privateKey;       // 32 bytes; never leaves the device
  QString checkSecret;         // 20 digits; shown, typed on the approver, never sent

  bool isExpired(std::int64_t nowMs) const { return nowMs >= expiresAt; }
  bool isExpired() const;
  // {"pairId":"…","code":"…","v":1}
  QString payload() const;
  QString checkCode() const;
};

// The session the approver found pending, before the user types the code.
struct PairingApprovalCheck {
  QString pairId;
  std::int64_t expiresAt = 0;
};

enum class PairSide { inviter, approver };

class SyncPairingService {
 public:
  // The pair key's HKDF info: this label, then both public keys and the
  // check code's secret digits.
  static constexpr QStringView kPairInfo = u"cindral-pair-v2";
  static constexpr int kCheckSecretDigits = 20;

  SyncPairingService(std::shared_ptr<SyncPairingGateway> gateway, std::shared_ptr<SyncKeyStore> keyStore,
                     std::shared_ptr<SyncStateRepository> state, SyncNowMs nowMs = systemNowMs);

  QCoro::Task<PairingInvite> createInvite();
  // Approver, step 1: the session checked and its check code for the user.
  QCoro::Task<PairingApprovalCheck> checkPairing(QString pairId, QString code);
  // Approver, step 2, with the check code the user typed from the inviter.
  QCoro::Task<void> approve(QString pairId, QString code, QString typedCheckCode);
  // Inviter: "conflict" from the gateway while the approver has not posted.
  QCoro::Task<void> complete(PairingInvite invite);

  QCoro::Task<QString> recoveryPhrase();
  QCoro::Task<void> importRecoveryPhrase(QString phrase);
  QCoro::Task<QString> recoveryPhraseFingerprint(QString phrase);

  // The 32 key bytes a phrase encodes (exposed for tests).
  static QByteArray decodeRecoveryPhrase(const QString& phrase);
  static QByteArray derivePairKey(const QByteArray& ownPrivate, const QString& pairId,
                                  const QByteArray& inviterPublic, const QByteArray& approverPublic,
                                  const QString& checkSecret, PairSide own);

 private:
  struct Session;
  QCoro::Task<Session> pendingSession(QString pairId, QString code);

  std::shared_ptr<SyncPairingGateway> gateway_;
  std::shared_ptr<SyncKeyStore> keyStore_;
  std::shared_ptr<SyncStateRepository> state_;
  SyncNowMs nowMs_;
};

}  // namespace cindral::sync
