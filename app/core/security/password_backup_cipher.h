#pragma once
// The password-protected backup file: the magic "VAVORORIZ1" (10 bytes),
// a 16-byte salt, a 12-byte nonce, the AES-256-GCM ciphertext and its
// 16-byte tag, nothing else. The key is PBKDF2-HMAC-SHA256 of the
// password's UTF-8 bytes (210000 iterations); the magic is the additional
// data, so the header cannot change unnoticed. Stateless: callers share one
// constant instance. Derivations run off the UI thread.

#include <QByteArray>
#include <QString>

#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace cindral {

// The one error of the cipher. The message is the log's; pages show the
// reason in the user's language.
class BackupCipherException : public std::runtime_error {
 public:
  enum class Reason {
    other,           // a password or content the cipher cannot take
    notBackup,       // no backup magic
    incomplete,      // shorter than header and tag
    authentication,  // a wrong password or damaged data: the two look alike
  };
  explicit BackupCipherException(const QString& message, Reason reason = Reason::other)
      : std::runtime_error(message.toStdString()), message_(message), reason_(reason) {}
  const QString& message() const { return message_; }
  Reason reason() const { return reason_; }

 private:
  QString message_;
  Reason reason_;
};

class PasswordBackupCipher {
 public:
  static constexpr QByteArrayView kMagic = "VAVORORIZ1";
  static constexpr int kIterations = 210000;
  static constexpr int kSaltBytes = 16;
  static constexpr int kNonceBytes = 12;
  static constexpr int kTagBytes = 16;
  static constexpr int kHeaderBytes = 10 + kSaltBytes + kNonceBytes;  // 38
  static constexpr int kMinPasswordLength = 8;                       // UTF-16 code units
  static constexpr int kMaxPasswordBytes = 4096;                     // UTF-8 bytes

  // The whole file. Refuses a password outside the rules and an empty
  // plaintext (a file of it could never be read back).
  QCoro::Task<QByteArray> encrypt(QByteArray plaintext, QString password) const;
  // The plaintext; any password is tried.
  QCoro::Task<QByteArray> decrypt(QByteArray file, QString password) const;

  static bool looksEncrypted(QByteArrayView bytes);
};

namespace backup_cipher_detail {
// The synchronous core of encrypt with a given salt and nonce, so a file can
// be compared byte for byte with one made elsewhere. Real files always get
// fresh random ones from encrypt.
QByteArray sealWith(QByteArrayView plaintext, QByteArray passwordUtf8, QByteArrayView salt, QByteArrayView nonce);
}  // namespace backup_cipher_detail

}  // namespace cindral
