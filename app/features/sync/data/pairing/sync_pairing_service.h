#pragma once
// SyncPairingService: how a second device gets the sync root key.
// - Pairing: the new device (inviter) starts a pairing session with a fresh
//   X25519 key and shows a QR text and a 6-digit code; a device holding the
//   key (approver) wraps the root key for it under HKDF-SHA256 of the X25519
//   secret (salt: the pair id, info "cindral-pair-v1") with
//   XChaCha20-Poly1305, and the inviter unwraps it.
// - Recovery phrase: the root key as 24 BIP-39 English words.
//
// The server relays the inviter's public key, so nothing else would stop it
// from putting its own there and reading the wrapped key. The inviter
// therefore shows a check code made from the pair id and its public key, the
// user types it on the approver, and the approver wraps only when it equals
// the code of the key the server handed it; the session is fetched again at
// approval so a key swapped meanwhile fails. The code carries 64 bits, so a
// server that picks pair ids and keys of its own cannot search for a match.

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

// Twenty digits in groups of four ("0123 4567 8901 2345 6789"): the first
// eight bytes of SHA-256("cindral-pair-check-v2", 0, pair id, 0, the raw
// 32-byte public key) as an unsigned big-endian number.
QString pairingCheckCodeOf(const QString& pairId, const QByteArray& inviterPublicKey);
// A typed check code with its blanks, dashes and other separators dropped.
QString normalizedPairingCheckCode(const QString& typed);

struct PairingInvite {
  QString pairId;
  QString code;
  std::int64_t expiresAt = 0;  // ms since the Unix epoch
  QByteArray publicKey;        // 32 bytes
  QByteArray privateKey;       // 32 bytes; never leaves the device

  bool isExpired(std::int64_t nowMs) const { return nowMs >= expiresAt; }
  bool isExpired() const;
  // {"pairId":"…","code":"…","v":1}
  QString payload() const;
  QString checkCode() const;
};

// What the approver shows before it wraps anything.
struct PairingApprovalCheck {
  QString pairId;
  QString checkCode;
  std::int64_t expiresAt = 0;
};

class SyncPairingService {
 public:
  static constexpr QStringView kPairInfo = u"cindral-pair-v1";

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
  static QByteArray derivePairKey(const QByteArray& ownPrivate, const QString& pairId, const QByteArray& otherPublic);

 private:
  struct Session;
  QCoro::Task<Session> pendingSession(QString pairId, QString code);

  std::shared_ptr<SyncPairingGateway> gateway_;
  std::shared_ptr<SyncKeyStore> keyStore_;
  std::shared_ptr<SyncStateRepository> state_;
  SyncNowMs nowMs_;
};

}  // namespace cindral::sync
