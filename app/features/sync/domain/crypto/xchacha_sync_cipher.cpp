/*
 * Seals and opens event payloads and snapshot bytes as Base64 text holding nonce, ciphertext and
 * tag. Every call gets its key from keyFor, which reads the root key from the store and either
 * reuses a cached workspace key or derives one. Both kinds share decodeBlob, open and sealToText
 * and differ in key, associated data and error texts. The caches and rootKeyCopy_ belong together:
 * once the root changes, forgetKeys empties all three before anything new is cached.
 */
#include "features/sync/domain/crypto/xchacha_sync_cipher.h"

#include <QStringDecoder>

#include "core/security/crypto.h"
#include "features/sync/domain/crypto/sync_crypto_exception.h"
#include "features/sync/domain/crypto/sync_gzip.h"
#include "features/sync/domain/crypto/sync_key_store.h"

namespace cindral {

namespace {

constexpr int kNonce = crypto::kXChaChaNonceBytes;
constexpr int kTag = crypto::kXChaChaTagBytes;

// A key of the wrong length is wiped before the throw, so the rejected bytes do not stay behind in
// this buffer.
QByteArray checkedRootKey(QByteArray key) {
  if (key.size() != SyncKeyStore::kRootKeyBytes) {
    crypto::wipe(key);
    throw SyncCryptoException(QStringLiteral("Invalid sync root key."));
  }
  return key;
}

// One set of texts per blob kind, so the shared checks can say whether an event or a snapshot
// failed.
struct Messages {
  const char* invalid;
  const char* incomplete;
  const char* authentication;
};
constexpr Messages kEventMessages{"Invalid event ciphertext.", "Incomplete event ciphertext.",
                                  "Event authentication failed."};
constexpr Messages kSnapshotMessages{"Invalid snapshot ciphertext.", "Incomplete snapshot ciphertext.",
                                     "Snapshot authentication failed."};

// Base64 text to nonce and sealed box, with the checks before any key is
// looked up.
QByteArray decodeBlob(const QString& ciphertext, const Messages& messages) {
  std::optional<QByteArray> blob = crypto::decodeBase64Strict(ciphertext);
  if (!blob) throw SyncCryptoException(QString::fromLatin1(messages.invalid));
  // A blob needs at least one ciphertext byte besides the 24-byte nonce and 16-byte tag: 40 bytes
  // are refused here, 41 go on to authentication.
  if (blob->size() <= kNonce + kTag) throw SyncCryptoException(QString::fromLatin1(messages.incomplete));
  return std::move(*blob);
}

// Splits the blob where sealToText joined it. A wrong key, a different context in the associated
// data and altered bytes all end in the same authentication error; they cannot be told apart.
QByteArray open(const QByteArray& key, const QByteArray& blob, const QByteArray& aad, const Messages& messages) {
  std::optional<QByteArray> plain =
      crypto::xchachaOpen(key, QByteArrayView(blob).first(kNonce), aad, QByteArrayView(blob).sliced(kNonce));
  if (!plain) throw SyncCryptoException(QString::fromLatin1(messages.authentication));
  return std::move(*plain);
}

QString sealToText(const QByteArray& key, const QByteArray& aad, QByteArrayView plaintext) {
  // A fresh nonce per call is essential, because reusing one under the same key breaks
  // XChaCha20-Poly1305. It also makes equal payloads give different texts. The nonce is not secret
  // and travels in front, where open looks for it.
  const QByteArray nonce = crypto::randomBytes(kNonce);
  QByteArray blob = nonce + crypto::xchachaSeal(key, nonce, aad, plaintext);
  return QString::fromLatin1(blob.toBase64());
}

}  // namespace

XchachaSyncCipher::XchachaSyncCipher(std::shared_ptr<SyncKeyStore> keyStore) : keyStore_(std::move(keyStore)) {}

XchachaSyncCipher::~XchachaSyncCipher() { forgetKeys(); }

void XchachaSyncCipher::forgetKeys() {
  // Wiping comes before clear(), which only releases the buffers without overwriting them.
  for (QByteArray& key : eventKeys_) crypto::wipe(key);
  for (QByteArray& key : snapshotKeys_) crypto::wipe(key);
  eventKeys_.clear();
  snapshotKeys_.clear();
  if (rootKeyCopy_) crypto::wipe(*rootKeyCopy_);
  rootKeyCopy_.reset();
}

// Gives for example "w1|note|n5|e7|h1". Field order and separator are part of the stored format:
// any change makes existing ciphertexts fail authentication, as does moving an event to another
// workspace or entity.
QByteArray XchachaSyncCipher::eventAad(const SyncEventContext& e) {
  return QStringList{e.workspaceId, e.entity, e.entityId, e.eventId, e.hlc}.join(QLatin1Char('|')).toUtf8();
}

QByteArray XchachaSyncCipher::snapshotAad(const SyncSnapshotContext& s) {
  return QStringList{s.workspaceId, QStringLiteral("snapshot"), s.snapshotId, QString::number(s.seq)}
      .join(QLatin1Char('|'))
      .toUtf8();
}

// The store is asked on every call, even for a cached workspace, because that is how a replaced
// root key is noticed. After this single wait nothing suspends, so comparing, forgetting and
// inserting cannot be interleaved with another call on the same thread.
QCoro::Task<QByteArray> XchachaSyncCipher::keyFor(Kind kind, QString workspaceId) {
  auto store = keyStore_;
  QByteArray root = checkedRootKey(co_await store->rootKey());
  crypto::WipeOnExit wipeRoot(root);
  if (!rootKeyCopy_ || !crypto::constantTimeEquals(*rootKeyCopy_, root)) {
    forgetKeys();
    // A deep copy, so the remembered root does not share the buffer that wipeRoot clears on
    // return.
    rootKeyCopy_ = QByteArray(root.constData(), root.size());
  }
  QHash<QString, QByteArray>& keys = kind == Kind::event ? eventKeys_ : snapshotKeys_;
  if (auto it = keys.constFind(workspaceId); it != keys.constEnd()) co_return *it;
  const QStringView info = kind == Kind::event ? kEventInfo : kSnapshotInfo;
  QByteArray key = crypto::hkdfSha256(root, workspaceId.toUtf8(), info.toUtf8(), 32);
  keys.insert(workspaceId, key);
  co_return key;
}

// Compression depends on UTF-8 bytes, not characters: 4096 bytes stay plain with enc 0, 4097 are
// compressed with enc 1. keyVersion is only passed on into the envelope and plays no part in
// choosing the key.
QCoro::Task<SyncEnvelope> XchachaSyncCipher::encrypt(SyncEventContext event, int keyVersion, QString payload) {
  QByteArray key = co_await keyFor(Kind::event, event.workspaceId);
  crypto::WipeOnExit wipeKey(key);
  QByteArray plain = payload.toUtf8();
  int enc = 0;
  if (plain.size() > kCompressAbove) {
    plain = gzipEncode(plain);
    enc = 1;
  }
  co_return SyncEnvelope{sealToText(key, eventAad(event), plain), enc, keyVersion};
}

QCoro::Task<QString> XchachaSyncCipher::decrypt(SyncEventContext event, QString ciphertext, int enc) {
  // The envelope and the Base64 form are checked first, so malformed input fails without the root
  // key being read.
  if (enc != 0 && enc != 1) throw SyncCryptoException(QStringLiteral("Unsupported event envelope."));
  const QByteArray blob = decodeBlob(ciphertext, kEventMessages);
  QByteArray key = co_await keyFor(Kind::event, event.workspaceId);
  crypto::WipeOnExit wipeKey(key);
  QByteArray plain = open(key, blob, eventAad(event), kEventMessages);
  crypto::WipeOnExit wipePlain(plain);
  if (enc == 1) {
    QByteArray inflated;
    try {
      // Inflating happens only after open has authenticated the bytes. Gzip errors are translated,
      // so callers see the cipher's own exception type.
      inflated = gzipDecode(plain);
    } catch (const GzipError&) {
      throw SyncCryptoException(QStringLiteral("Invalid compressed event payload."));
    }
    crypto::WipeOnExit wipeInflated(inflated);
    // Stateless makes a multi-byte character cut off at the end count as an error instead of being
    // held back for a next call. hasError is meaningful only after the conversion to QString on
    // the following line.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(inflated);
    if (utf8.hasError()) throw SyncCryptoException(QStringLiteral("Invalid compressed event payload."));
    co_return text;
  }
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(plain);
  // Uncompressed text that is not UTF-8 is reported as std::invalid_argument, unlike the
  // compressed branch, so callers meet two exception types.
  if (utf8.hasError()) throw std::invalid_argument("event payload is not UTF-8 text");
  co_return text;
}

// Snapshot bytes are sealed exactly as given; the envelope has the fixed values enc 0 and key
// version 1.
QCoro::Task<SyncEnvelope> XchachaSyncCipher::encryptSnapshot(SyncSnapshotContext snapshot, QByteArray bytes) {
  QByteArray key = co_await keyFor(Kind::snapshot, snapshot.workspaceId);
  crypto::WipeOnExit wipeKey(key);
  co_return SyncEnvelope{sealToText(key, snapshotAad(snapshot), bytes), 0, 1};
}

QCoro::Task<QByteArray> XchachaSyncCipher::decryptSnapshot(SyncSnapshotContext snapshot, QString ciphertext) {
  const QByteArray blob = decodeBlob(ciphertext, kSnapshotMessages);
  QByteArray key = co_await keyFor(Kind::snapshot, snapshot.workspaceId);
  crypto::WipeOnExit wipeKey(key);
  co_return open(key, blob, snapshotAad(snapshot), kSnapshotMessages);
}

}  // namespace cindral
