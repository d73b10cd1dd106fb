/*
 * Exercises the sync cipher against fixed vectors and against its own output. The fixture loads
 * the vectors, puts their root key into an in-memory key store and shares that store with the
 * cipher, so a test can swap the key or count the reads behind the cipher's back. Tests seal or
 * open through coroutine calls that waitTask runs to their end, and failures are compared by
 * message text. Those texts tell which step refused the input, so they also pin the order of the
 * checks.
 */
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "core/logging/qt_test_printers.h"
#include "core/logging/wait_task.h"
#include "core/security/crypto.h"
#include "features/sync/domain/crypto/sync_crypto_exception.h"
#include "features/sync/domain/crypto/sync_gzip.h"
#include "features/sync/domain/crypto/sync_key_store.h"
#include "features/sync/domain/crypto/xchacha_sync_cipher.h"

namespace cindral {
namespace {

using testing::waitTask;

// Hands out a fixed root key and counts the reads.
class FixedKeyStore final : public SyncKeyStore {
 public:
  explicit FixedKeyStore(QByteArray key) : key(std::move(key)) {}
  QCoro::Task<void> setActiveUser(std::optional<QString>) override { co_return; }
  QCoro::Task<QByteArray> rootKey() override {
    ++reads;
    co_return QByteArray(key);
  }
  QCoro::Task<bool> hasKey() override { co_return true; }
  QCoro::Task<bool> isTrusted() override { co_return true; }
  QCoro::Task<bool> isRegistered() override { co_return true; }
  QCoro::Task<void> markTrusted() override { co_return; }
  QCoro::Task<void> markRegistered() override { co_return; }
  QCoro::Task<void> setRootKey(QByteArray k) override {
    key = k;
    co_return;
  }
  QCoro::Task<void> clearRootKey() override { co_return; }

  // Public so that a test can replace the root key without any call the cipher could notice; the
  // cipher learns of it only through its next rootKey() read.
  QByteArray key;
  int reads = 0;
};

// CINDRAL_TEST_DATA must name the directory that holds sync/crypto_vectors.json. A file that fails
// to open is reported but does not stop here: the caller then gets an empty object and fails
// further on.
QJsonObject vectors() {
  QFile f(qEnvironmentVariable("CINDRAL_TEST_DATA") + QStringLiteral("/sync/crypto_vectors.json"));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return QJsonDocument::fromJson(f.readAll()).object();
}

SyncEventContext eventOf(const QJsonObject& v, const QString& workspaceId) {
  return {workspaceId, v[u"entity"].toString(), v[u"entityId"].toString(), v[u"eventId"].toString(),
          v[u"hlc"].toString()};
}

// Turns the outcome into text, so a call that wrongly succeeds shows up as a mismatch with "<no
// error>". Exceptions of other types are not caught and fail the test by themselves.
QString messageOf(auto&& call) {
  try {
    call();
  } catch (const SyncCryptoException& e) {
    return e.message();
  }
  return QStringLiteral("<no error>");
}

class XchachaSyncCipherTest : public ::testing::Test {
 protected:
  // Declaration order matters: workspace and store are initialised from v, and cipher from store,
  // so v has to stay first.
  QJsonObject v = vectors();
  QString workspace = v[u"workspaceId"].toString();
  std::shared_ptr<FixedKeyStore> store =
      std::make_shared<FixedKeyStore>(*crypto::decodeBase64Strict(v[u"rootKey"].toString()));
  XchachaSyncCipher cipher{store};
};

TEST_F(XchachaSyncCipherTest, OpensWhatAnIndependentImplementationSealed) {
  const QByteArray root = store->key;
  // The derived keys are compared first, with the workspace id and a separate label for each kind.
  // If the decryptions below fail while these pass, the fault lies after key derivation.
  EXPECT_EQ(crypto::hkdfSha256(root, workspace.toUtf8(), "cindral-event-v1", 32).toHex(),
            v[u"eventKey"].toString().toLatin1());
  EXPECT_EQ(crypto::hkdfSha256(root, workspace.toUtf8(), "cindral-snapshot-v1", 32).toHex(),
            v[u"snapshotKey"].toString().toLatin1());
  EXPECT_EQ(syncKeyFingerprintOf(root), v[u"fingerprint"].toString());

  const QJsonArray events = v[u"events"].toArray();
  ASSERT_EQ(events.size(), 2);
  for (const QJsonValue& e : events) {
    const QJsonObject o = e.toObject();
    // The vector's own enc value is passed on, so the vector decides whether the payload is
    // decompressed after opening.
    EXPECT_EQ(waitTask(cipher.decrypt(eventOf(o, workspace), o[u"ciphertext"].toString(), o[u"enc"].toInt())),
              o[u"payload"].toString());
  }
  const QJsonObject s = v[u"snapshots"].toArray().first().toObject();
  const SyncSnapshotContext snapshot{workspace, s[u"snapshotId"].toString(), s[u"seq"].toInteger()};
  EXPECT_EQ(waitTask(cipher.decryptSnapshot(snapshot, s[u"ciphertext"].toString())),
            *crypto::decodeBase64Strict(s[u"bytes"].toString()));
  // Both key kinds came from one root key read per lookup, derived once each.
  EXPECT_EQ(store->reads, 3);
}

TEST_F(XchachaSyncCipherTest, CompressesOnlyAbove4096BytesAndSealsFreshEachTime) {
  const SyncEventContext event{workspace, "asset", "a-1", "e-1", "000001765432100000-0000-dev"};
  const QString exact(4096, QLatin1Char('x'));
  const SyncEnvelope a = waitTask(cipher.encrypt(event, 3, exact));
  EXPECT_EQ(a.enc, 0);
  EXPECT_EQ(a.keyVersion, 3);
  // The sealed bytes are a 24-byte nonce, the text at its own length and a 16-byte tag: 4136 bytes
  // here, which also proves that nothing was compressed.
  EXPECT_EQ(crypto::decodeBase64Strict(a.ciphertext)->size(), 24 + 4096 + 16);
  const SyncEnvelope b = waitTask(cipher.encrypt(event, 3, exact + QLatin1Char('x')));
  EXPECT_EQ(b.enc, 1);
  // One more character crosses the limit, and the run of equal letters shrinks so far that the
  // longer text gives the shorter ciphertext.
  EXPECT_LT(b.ciphertext.size(), a.ciphertext.size());
  EXPECT_EQ(waitTask(cipher.decrypt(event, b.ciphertext, 1)), exact + QLatin1Char('x'));
  // 4096 bytes of UTF-8 in fewer characters stays uncompressed too.
  const QString multiByte = QString(1365, QChar(0x4e2d)) + QLatin1Char('a');  // 4095 + 1 bytes
  EXPECT_EQ(waitTask(cipher.encrypt(event, 1, multiByte)).enc, 0);

  const SyncEnvelope again = waitTask(cipher.encrypt(event, 3, exact));
  // The same context and text are sealed twice, yet the results differ and both open, so
  // ciphertexts cannot be compared to find equal payloads.
  EXPECT_NE(again.ciphertext, a.ciphertext);
  EXPECT_EQ(waitTask(cipher.decrypt(event, again.ciphertext, 0)), exact);

  const SyncEnvelope snap = waitTask(cipher.encryptSnapshot({workspace, "s-1", 4}, "blob"));
  EXPECT_EQ(snap.enc, 0);
  // encryptSnapshot is given no key version here, and its envelope carries 1.
  EXPECT_EQ(snap.keyVersion, 1);
  EXPECT_EQ(waitTask(cipher.decryptSnapshot({workspace, "s-1", 4}, snap.ciphertext)), QByteArray("blob"));
}

TEST_F(XchachaSyncCipherTest, EveryBoundFieldAndEveryMalformedTextFails) {
  const SyncEventContext event{workspace, "asset", "a-1", "e-1", "000001765432100000-0000-dev"};
  const QString sealed = waitTask(cipher.encrypt(event, 1, QStringLiteral("{}"))).ciphertext;
  const QString auth = QStringLiteral("Event authentication failed.");
  // Edits one field of a copy of the context and opens the untouched ciphertext with it. Each
  // field is thus tested alone, and a failure can only come from that field.
  auto changed = [&](auto edit) {
    SyncEventContext e = event;
    edit(e);
    return messageOf([&] { waitTask(cipher.decrypt(e, sealed, 0)); });
  };
  EXPECT_EQ(changed([](SyncEventContext& e) { e.workspaceId += "x"; }), auth);
  EXPECT_EQ(changed([](SyncEventContext& e) { e.entity = "account"; }), auth);
  EXPECT_EQ(changed([](SyncEventContext& e) { e.entityId = "a-2"; }), auth);
  EXPECT_EQ(changed([](SyncEventContext& e) { e.eventId = "e-2"; }), auth);
  EXPECT_EQ(changed([](SyncEventContext& e) { e.hlc = "000001765432100001-0000-dev"; }), auth);

  // Both the enc value 2 and the text are unusable. The envelope message shows that enc is checked
  // before the text is decoded.
  EXPECT_EQ(messageOf([&] { waitTask(cipher.decrypt(event, QStringLiteral("***"), 2)); }),
            QStringLiteral("Unsupported event envelope."));
  EXPECT_EQ(messageOf([&] { waitTask(cipher.decrypt(event, sealed.left(sealed.size() - 1) + "*", 0)); }),
            QStringLiteral("Invalid event ciphertext."));
  // Strict decoding matters here: a lenient decoder would skip the space and open the event.
  EXPECT_EQ(messageOf([&] { waitTask(cipher.decrypt(event, QString(sealed).insert(4, QLatin1Char(' ')), 0)); }),
            QStringLiteral("Invalid event ciphertext."));
  // Forty bytes are just nonce and tag, 24 + 16, with no sealed content, and count as incomplete.
  // With 41 bytes the length check passes, and the failure moves on to authentication.
  const QString forty = QString::fromLatin1(QByteArray(40, 'a').toBase64());
  EXPECT_EQ(messageOf([&] { waitTask(cipher.decrypt(event, forty, 0)); }),
            QStringLiteral("Incomplete event ciphertext."));
  EXPECT_EQ(messageOf([&] { waitTask(cipher.decrypt(event, QString::fromLatin1(QByteArray(41, 'a').toBase64()), 0)); }),
            auth);
  // Plain bytes opened as compressed.
  EXPECT_EQ(messageOf([&] { waitTask(cipher.decrypt(event, sealed, 1)); }),
            QStringLiteral("Invalid compressed event payload."));

  const QString snap = waitTask(cipher.encryptSnapshot({workspace, "s-1", 4}, "blob")).ciphertext;
  EXPECT_EQ(messageOf([&] { waitTask(cipher.decryptSnapshot({workspace, "s-1", 5}, snap)); }),
            QStringLiteral("Snapshot authentication failed."));
  EXPECT_EQ(messageOf([&] { waitTask(cipher.decryptSnapshot({workspace, "s-1", 4}, forty)); }),
            QStringLiteral("Incomplete snapshot ciphertext."));
  // Three characters are not a full group of four in padded base64, so decoding fails before the
  // length is looked at.
  EXPECT_EQ(messageOf([&] { waitTask(cipher.decryptSnapshot({workspace, "s-1", 4}, "abc")); }),
            QStringLiteral("Invalid snapshot ciphertext."));
  // An event key does not open a snapshot sealed with the same context text.
  EXPECT_EQ(messageOf([&] { waitTask(cipher.decrypt({workspace, "snapshot", "s-1", "4", ""}, snap, 0)); }), auth);
}

TEST_F(XchachaSyncCipherTest, ANewRootKeyReplacesEveryDerivedKey) {
  const SyncEventContext event{workspace, "asset", "a-1", "e-1", "h"};
  const QString old = waitTask(cipher.encrypt(event, 1, QStringLiteral("before"))).ciphertext;
  // The cipher has already derived a key from the old root. The next decrypt must notice the new
  // root rather than reuse that key, or the old event would still open.
  store->key = crypto::randomBytes(32);
  EXPECT_EQ(messageOf([&] { waitTask(cipher.decrypt(event, old, 0)); }), QStringLiteral("Event authentication failed."));
  const QString fresh = waitTask(cipher.encrypt(event, 1, QStringLiteral("after"))).ciphertext;
  // A second cipher that has only ever seen the new root opens the event, which proves that the
  // first one sealed with the new key and not with a leftover.
  XchachaSyncCipher other(std::make_shared<FixedKeyStore>(store->key));
  EXPECT_EQ(waitTask(other.decrypt(event, fresh, 0)), QStringLiteral("after"));

  // A root of 16 bytes is refused with its own message, while the 32 random bytes above were
  // accepted.
  store->key = QByteArray(16, 'k');
  EXPECT_EQ(messageOf([&] { waitTask(cipher.encrypt(event, 1, QStringLiteral("x"))); }),
            QStringLiteral("Invalid sync root key."));
}

}  // namespace
}  // namespace cindral
