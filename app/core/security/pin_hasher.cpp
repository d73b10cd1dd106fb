/*
 * Derives PIN hashes on a worker thread and checks a PIN by deriving its hash again and comparing
 * the Base64 texts. The iteration count belongs to the hasher and is not part of the hash text, so
 * a hash verifies only under the count that made it.
 */
#include "core/security/pin_hasher.h"

#include <stdexcept>

#include "core/security/crypto.h"
#include "core/security/off_thread.h"

namespace cindral {

QString PinHasher::generateSalt() const { return QString::fromLatin1(crypto::randomBytes(kSaltBytes).toBase64()); }

QCoro::Task<QString> PinHasher::hash(QString pin, QString salt) const {
  const std::optional<QByteArray> saltBytes = crypto::decodeBase64Strict(salt);
  if (!saltBytes) throw std::invalid_argument("PIN salt is not valid Base64");
  // Copied so that the worker does not reach through this.
  const int iterations = iterations_;
  QByteArray password = pin.toUtf8();
  // A named function, not a temporary: GCC 12 destroys temporaries that
  // live across a co_await twice.
  std::function<QString()> work = [password, salt = *saltBytes, iterations]() mutable {
    crypto::WipeOnExit wipePassword(password);
    QByteArray key = crypto::pbkdf2Sha256(password, salt, iterations, kHashBytes);
    crypto::WipeOnExit wipeKey(key);
    return QString::fromLatin1(key.toBase64());
  };
  QString out = co_await security::runOffUiThread<QString>(std::move(work));
  // The worker's copy shared this buffer, so its wipe detached and cleared only its own; the
  // original bytes are cleared here.
  crypto::wipe(password);
  co_return out;
}

// An invalid salt throws from the derivation instead of answering false.
QCoro::Task<bool> PinHasher::verify(QString pin, QString salt, QString hash) const {
  const QString computed = co_await this->hash(std::move(pin), std::move(salt));
  co_return constantTimeEquals(computed, hash);
}

bool PinHasher::constantTimeEquals(const QString& a, const QString& b) {
  return crypto::constantTimeEquals(a.toUtf8(), b.toUtf8());
}

}  // namespace cindral
