#pragma once
// Turns a PIN into a salted, slow hash (PBKDF2-HMAC-SHA256, 32 bytes) and
// checks a PIN against one. Salt and hash travel as standard Base64 with
// padding. The derivation runs off the UI thread.

#include <QString>

#include <qcoro/qcorotask.h>

namespace cindral {

class PinHasher {
 public:
  static constexpr int kDefaultIterations = 120000;
  static constexpr int kSaltBytes = 16;
  static constexpr int kHashBytes = 32;

  explicit PinHasher(int iterations = kDefaultIterations) : iterations_(iterations) {}

  int iterations() const { return iterations_; }

  // 16 fresh random bytes, Base64 (24 characters).
  QString generateSalt() const;
  // The Base64 hash (44 characters) of the PIN's UTF-8 bytes under the
  // Base64 salt. A salt that is not valid Base64 fails with
  // std::invalid_argument.
  QCoro::Task<QString> hash(QString pin, QString salt) const;
  // Hashes the PIN and compares with the given hash in constant time.
  QCoro::Task<bool> verify(QString pin, QString salt, QString hash) const;

  // UTF-8 bytes compared without an early exit; false at once for
  // different byte lengths.
  static bool constantTimeEquals(const QString& a, const QString& b);

 private:
  int iterations_;
};

}  // namespace cindral
