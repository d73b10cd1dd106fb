#pragma once
// Sealing of sync events and snapshot blobs. Nothing of the ledger leaves
// the device in clear: the server stores and forwards only these texts.

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

namespace cindral {

// The result of one sealing. ciphertext: standard Base64 (with padding) of
// nonce (24 bytes), ciphertext and Poly1305 tag (16 bytes). enc: 0 sealed
// as it was, 1 gzip-compressed first.
struct SyncEnvelope {
  QString ciphertext;
  int enc = 0;
  int keyVersion = 1;
  friend bool operator==(const SyncEnvelope&, const SyncEnvelope&) = default;
};

// What one event binds to its ciphertext besides the payload. entity is the
// entity's wire name, hlc the clock stamp's text; the operation, the
// entity version and the key version are not bound.
struct SyncEventContext {
  QString workspaceId;
  QString entity;
  QString entityId;
  QString eventId;
  QString hlc;
};

struct SyncSnapshotContext {
  QString workspaceId;
  QString snapshotId;
  qint64 seq = 0;
};

class SyncCipher {
 public:
  virtual ~SyncCipher() = default;
  virtual QCoro::Task<SyncEnvelope> encrypt(SyncEventContext event, int keyVersion, QString payload) = 0;
  virtual QCoro::Task<QString> decrypt(SyncEventContext event, QString ciphertext, int enc) = 0;
};

class SnapshotCipher {
 public:
  virtual ~SnapshotCipher() = default;
  // bytes: the already gzip-compressed snapshot; enc 0, keyVersion 1.
  virtual QCoro::Task<SyncEnvelope> encryptSnapshot(SyncSnapshotContext snapshot, QByteArray bytes) = 0;
  virtual QCoro::Task<QByteArray> decryptSnapshot(SyncSnapshotContext snapshot, QString ciphertext) = 0;
};

}  // namespace cindral
