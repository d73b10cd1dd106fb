/*
 * Digests an account state by hashing its kernel digest bytes with SHA-256 and returning the
 * 32-byte result as 64 hex characters of text.
 */
#include "portfolio/domain/projection/keyframe_codec.h"

#include <QByteArray>

#include "core/security/crypto.h"

namespace cindral::projection {

std::string accountStateDigest(const kernel::AccountState& state) {
  const std::string bytes = kernel::accountStateDigestBytes(state);
  const QByteArray hash = crypto::sha256(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size()))).toHex();
  return std::string(hash.constData(), static_cast<std::size_t>(hash.size()));
}

}  // namespace cindral::projection
