#pragma once
// XChaCha20-Poly1305 under 32-byte keys derived per workspace and kind from
// the sync root key with HKDF-SHA256 (salt: the workspace id; info:
// "cindral-event-v1" or "cindral-snapshot-v1"). Derived keys are cached and
// derived again once the stored root key differs from the one they came
// from. Event payloads over 4096 UTF-8 bytes are gzip-compressed first.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

#include "features/sync/domain/crypto/sync_cipher.h"

namespace cindral {

class SyncKeyStore;

class XchachaSyncCipher final : public SyncCipher, public SnapshotCipher {
 public:
  static constexpr int kCompressAbove = 4096;
  static constexpr QStringView kEventInfo = u"cindral-event-v1";
  static constexpr QStringView kSnapshotInfo = u"cindral-snapshot-v1";

  explicit XchachaSyncCipher(std::shared_ptr<SyncKeyStore> keyStore);
  ~XchachaSyncCipher() override;

  QCoro::Task<SyncEnvelope> encrypt(SyncEventContext event, int keyVersion, QString payload) override;
  QCoro::Task<QString> decrypt(SyncEventContext event, QString ciphertext, int enc) override;
  QCoro::Task<SyncEnvelope> encryptSnapshot(SyncSnapshotContext snapshot, QByteArray bytes) override;
  QCoro::Task<QByteArray> decryptSnapshot(SyncSnapshotContext snapshot, QString ciphertext) override;

  // The associated data of an event and of a snapshot.
  static QByteArray eventAad(const SyncEventContext& event);
  static QByteArray snapshotAad(const SyncSnapshotContext& snapshot);

 private:
  enum class Kind { event, snapshot };
  QCoro::Task<QByteArray> keyFor(Kind kind, QString workspaceId);
  void forgetKeys();

  std::shared_ptr<SyncKeyStore> keyStore_;
  QHash<QString, QByteArray> eventKeys_;
  QHash<QString, QByteArray> snapshotKeys_;
  std::optional<QByteArray> rootKeyCopy_;
};

}  // namespace cindral
