/*
 * Builds and opens password-protected backup files. Both directions check their input on the
 * calling thread, then hand key derivation and AES-GCM to a worker and await the result.
 * Encryption draws a new salt and nonce and stores them in the header, from which decryption cuts
 * them at fixed offsets to derive the same key. Password bytes and keys are wiped once used.
 */
#include "core/security/password_backup_cipher.h"

#include "core/security/crypto.h"
#include "core/security/off_thread.h"

namespace cindral {

namespace {

// Takes the password by value so that callers can move their buffer in. The guard then wipes the
// last holder, also when the derivation throws.
QByteArray deriveKey(QByteArray password, const QByteArray& salt) {
  crypto::WipeOnExit wipePassword(password);
  return crypto::pbkdf2Sha256(password, salt, PasswordBackupCipher::kIterations, 32);
}

}  // namespace

namespace backup_cipher_detail {
// The salt must be 16 bytes, because decrypt finds the nonce and ciphertext by fixed offsets. A
// 100-byte plaintext gives 38 + 100 + 16 = 154 bytes.
QByteArray sealWith(QByteArrayView plaintext, QByteArray passwordUtf8, QByteArrayView salt, QByteArrayView nonce) {
  QByteArray key = deriveKey(std::move(passwordUtf8), salt.toByteArray());
  crypto::WipeOnExit wipeKey(key);
  QByteArray file;
  file.reserve(PasswordBackupCipher::kHeaderBytes + plaintext.size() + PasswordBackupCipher::kTagBytes);
  file.append(PasswordBackupCipher::kMagic).append(salt).append(nonce);
  // Only the magic is passed as additional data. A changed salt derives another key and a changed
  // nonce alters the tag, so tampering with either fails authentication as well.
  file.append(crypto::aesGcmSeal(key, nonce, PasswordBackupCipher::kMagic, plaintext));
  return file;
}
}  // namespace backup_cipher_detail

bool PasswordBackupCipher::looksEncrypted(QByteArrayView bytes) {
  // The size test comes first because first() requires that many bytes to exist.
  return bytes.size() >= kMagic.size() && bytes.first(kMagic.size()) == kMagic;
}

QCoro::Task<QByteArray> PasswordBackupCipher::encrypt(QByteArray plaintext, QString password) const {
  if (password.size() < kMinPasswordLength) throw BackupCipherException(QStringLiteral("备份密码至少需要 8 个字符。"));
  QByteArray passwordBytes = password.toUtf8();
  // The minimum counts UTF-16 units, this limit UTF-8 bytes. A character of three bytes fits 1365
  // times (4095 bytes), while 1366 (4098) is refused.
  if (passwordBytes.size() > kMaxPasswordBytes) {
    crypto::wipe(passwordBytes);
    throw BackupCipherException(QStringLiteral("备份密码过长。"));
  }
  if (plaintext.isEmpty()) {
    crypto::wipe(passwordBytes);
    throw BackupCipherException(QStringLiteral("没有可加密的备份内容。"));
  }
  // Fresh for each file, so the same password gives a different key every time and no key and
  // nonce pair is reused.
  const QByteArray salt = crypto::randomBytes(kSaltBytes);
  const QByteArray nonce = crypto::randomBytes(kNonceBytes);
  // Named, not a temporary: GCC 12 destroys temporaries that live across a
  // co_await twice.
  std::function<QByteArray()> work = [plaintext = std::move(plaintext), passwordBytes = std::move(passwordBytes), salt,
                                      nonce]() mutable {
    return backup_cipher_detail::sealWith(plaintext, std::move(passwordBytes), salt, nonce);
  };
  QByteArray file = co_await security::runOffUiThread<QByteArray>(std::move(work));
  co_return file;
}

QCoro::Task<QByteArray> PasswordBackupCipher::decrypt(QByteArray file, QString password) const {
  using Reason = BackupCipherException::Reason;
  if (!looksEncrypted(file)) throw BackupCipherException(QStringLiteral("不是 Cindral 加密备份文件。"), Reason::notBackup);
  // Header and tag take 54 bytes. A file of just that size would hold an empty plaintext, which
  // encrypt refuses to write, so 55 is the smallest accepted.
  if (file.size() <= kHeaderBytes + kTagBytes)
    throw BackupCipherException(QStringLiteral("加密备份文件不完整。"), Reason::incomplete);
  std::function<std::optional<QByteArray>()> work = [file = std::move(file),
                                                     passwordBytes = password.toUtf8()]() mutable {
        // The salt occupies bytes 10 to 25, the nonce 26 to 37, and the ciphertext with its tag
        // starts at 38.
        const QByteArray salt = file.mid(kMagic.size(), kSaltBytes);
        const QByteArray nonce = file.mid(kMagic.size() + kSaltBytes, kNonceBytes);
        QByteArray key = deriveKey(std::move(passwordBytes), salt);
        crypto::WipeOnExit wipeKey(key);
        return crypto::aesGcmOpen(key, nonce, kMagic, QByteArrayView(file).sliced(kHeaderBytes));
  };
  std::optional<QByteArray> plaintext = co_await security::runOffUiThread<std::optional<QByteArray>>(std::move(work));
  if (!plaintext) throw BackupCipherException(QStringLiteral("密码错误或备份已损坏。"), Reason::authentication);
  co_return std::move(*plaintext);
}

}  // namespace cindral
