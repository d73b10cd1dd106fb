#pragma once
// The cryptographic primitives every secret of the application goes
// through: OpenSSL for the key derivations, SHA-256 and AES-GCM, libsodium
// for XChaCha20-Poly1305, random bytes, comparisons and wiping. Nothing
// else in the program calls either library for these, and nothing draws
// secrets from rand() or a standard engine.
//
// Functions that take a key throw std::invalid_argument for a key of the
// wrong length and CryptoError when the library itself fails; a tag that
// does not verify is an empty result, not an error.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace cindral::crypto {

class CryptoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Bytes from the secure random source, each uniform in 0..255.
QByteArray randomBytes(qsizetype count);
// A uniform draw from 0..upperBound-1 without modulo bias.
std::uint32_t randomUniform(std::uint32_t upperBound);

// Compares in time that depends only on the length; false at once when the
// lengths differ.
bool constantTimeEquals(QByteArrayView a, QByteArrayView b);

// Overwrites the bytes in place (the buffer keeps its size).
void wipe(QByteArray& bytes);

// Wipes a key buffer when it goes out of scope.
class WipeOnExit {
 public:
  explicit WipeOnExit(QByteArray& bytes) : bytes_(bytes) {}
  ~WipeOnExit() { wipe(bytes_); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  QByteArray& bytes_;
};

QByteArray sha256(QByteArrayView data);
// Lower-case hexadecimal, two digits per byte.
QString lowerHex(QByteArrayView bytes);

// PBKDF2 with HMAC-SHA256. Slow by design: never call it on the UI thread.
QByteArray pbkdf2Sha256(QByteArrayView password, QByteArrayView salt, int iterations, int length);
// HKDF (extract and expand) with SHA-256.
QByteArray hkdfSha256(QByteArrayView inputKey, QByteArrayView salt, QByteArrayView info, int length);

inline constexpr int kAesGcmNonceBytes = 12;
inline constexpr int kAesGcmTagBytes = 16;
// AES-256-GCM: ciphertext followed by the 16-byte tag.
QByteArray aesGcmSeal(QByteArrayView key, QByteArrayView nonce, QByteArrayView aad, QByteArrayView plaintext);
// Nothing when the tag does not verify. sealed = ciphertext followed by tag.
std::optional<QByteArray> aesGcmOpen(QByteArrayView key, QByteArrayView nonce, QByteArrayView aad,
                                     QByteArrayView sealed);

inline constexpr int kXChaChaKeyBytes = 32;
inline constexpr int kXChaChaNonceBytes = 24;
inline constexpr int kXChaChaTagBytes = 16;
// XChaCha20-Poly1305 (IETF): ciphertext followed by the 16-byte tag.
QByteArray xchachaSeal(QByteArrayView key, QByteArrayView nonce, QByteArrayView aad, QByteArrayView plaintext);
std::optional<QByteArray> xchachaOpen(QByteArrayView key, QByteArrayView nonce, QByteArrayView aad,
                                      QByteArrayView sealed);

inline constexpr int kX25519Bytes = 32;
struct X25519KeyPair {
  QByteArray publicKey;   // 32 bytes
  QByteArray privateKey;  // 32 bytes; wipe when done
};
// A fresh key pair from the secure random source.
X25519KeyPair x25519KeyPair();
// The shared secret of X25519; nothing for a public key of the wrong length
// or a low-order one (an all-zero result).
std::optional<QByteArray> x25519SharedSecret(QByteArrayView privateKey, QByteArrayView publicKey);

// Standard Base64 with padding, strictly: only the standard alphabet, a
// length that is a multiple of four, "=" only at the end. Nothing for
// anything else (Qt's own decoder skips characters it does not know).
std::optional<QByteArray> decodeBase64Strict(QByteArrayView text);
std::optional<QByteArray> decodeBase64Strict(const QString& text);

}  // namespace cindral::crypto
