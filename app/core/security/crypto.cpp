/*
 * Wraps OpenSSL and libsodium calls behind functions that take byte views and return buffers the
 * caller owns. Output buffers are allocated uninitialized at their largest size, filled by the
 * library, and in the cipher functions trimmed to the length it reports. Both AES-GCM directions
 * share one context set-up, while functions that draw random bytes or use XChaCha20 or X25519
 * first make sure libsodium is initialized. Bad arguments and library failures throw, whereas
 * input that fails to authenticate or decode comes back as an empty optional.
 */
#include "core/security/crypto.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <sodium.h>

#include <memory>

namespace cindral::crypto {

namespace {

// sodium_init returns 0 the first time and 1 when already initialized, so both count as success.
// The static runs it once, even with several threads; after a failure, later calls keep throwing
// without trying again.
void ensureSodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw CryptoError("secure random source unavailable");
}

const unsigned char* bytesOf(QByteArrayView v) { return reinterpret_cast<const unsigned char*>(v.data()); }
// Chosen for non-const buffers: data() detaches, so a library writing through this pointer cannot
// change another QByteArray that shared the storage.
unsigned char* bytesOf(QByteArray& v) { return reinterpret_cast<unsigned char*>(v.data()); }

void requireLength(QByteArrayView v, qsizetype length, const char* what) {
  if (v.size() != length) throw std::invalid_argument(what);
}

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Returns a context ready for additional data and then text. The steps depend on their order: the
// cipher is chosen first, then the nonce length, and only then are key and nonce loaded, because
// the length must be known when the nonce is read. The unique_ptr frees the context when a later
// step throws.
CipherCtx gcmContext(QByteArrayView key, QByteArrayView nonce, bool encrypt) {
  requireLength(key, 32, "AES-256-GCM needs a 32-byte key");
  requireLength(nonce, kAesGcmNonceBytes, "AES-GCM needs a 12-byte nonce");
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw CryptoError("AES-GCM unavailable");
  const auto init = encrypt ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
  if (init(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kAesGcmNonceBytes, nullptr) != 1 ||
      init(ctx.get(), nullptr, nullptr, bytesOf(key), bytesOf(nonce)) != 1)
    throw CryptoError("AES-GCM set-up failed");
  return ctx;
}

bool isBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

QByteArray randomBytes(qsizetype count) {
  ensureSodium();
  QByteArray out(count, Qt::Uninitialized);
  // A count of zero skips the draw and gives an empty array.
  if (count > 0) randombytes_buf(out.data(), static_cast<size_t>(count));
  return out;
}

// Bounds 0 and 1 both give 0, since libsodium has nothing to choose between.
std::uint32_t randomUniform(std::uint32_t upperBound) {
  ensureSodium();
  return randombytes_uniform(upperBound);
}

bool constantTimeEquals(QByteArrayView a, QByteArrayView b) {
  if (a.size() != b.size()) return false;
  // Two empty views are equal; returning here keeps their possibly null pointers away from
  // libsodium.
  if (a.isEmpty()) return true;
  return sodium_memcmp(a.data(), b.data(), static_cast<size_t>(a.size())) == 0;
}

void wipe(QByteArray& bytes) {
  // data() detaches: a copy that shares the buffer keeps its bytes, so
  // callers wipe the last holder.
  if (bytes.isEmpty()) return;
  sodium_memzero(bytes.data(), static_cast<size_t>(bytes.size()));
}

QByteArray sha256(QByteArrayView data) {
  QByteArray out(32, Qt::Uninitialized);
  unsigned int len = 0;
  if (EVP_Digest(data.data(), static_cast<size_t>(data.size()), bytesOf(out), &len, EVP_sha256(), nullptr) != 1 ||
      len != 32)
    throw CryptoError("SHA-256 unavailable");
  return out;
}

QString lowerHex(QByteArrayView bytes) { return QString::fromLatin1(bytes.toByteArray().toHex()); }

// Iterations and length are checked before the allocation. The same password, salt, iteration
// count and length give the same bytes, so a caller must keep the salt and count to derive the key
// again.
QByteArray pbkdf2Sha256(QByteArrayView password, QByteArrayView salt, int iterations, int length) {
  if (iterations < 1 || length < 1) throw std::invalid_argument("PBKDF2 needs positive iterations and length");
  QByteArray out(length, Qt::Uninitialized);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), bytesOf(salt),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(), length, bytesOf(out)) != 1)
    throw CryptoError("PBKDF2 failed");
  return out;
}

// Extract and expand run in one EVP_KDF_derive call, driven by the parameter list. The list holds
// pointers into the caller's views, not copies, so they must stay valid until the derivation
// returns.
QByteArray hkdfSha256(QByteArrayView inputKey, QByteArrayView salt, QByteArrayView info, int length) {
  EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  if (!kdf) throw CryptoError("HKDF unavailable");
  EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
  // The context holds its own reference to the algorithm, so the fetched one can be dropped before
  // the context is used.
  EVP_KDF_free(kdf);
  if (!ctx) throw CryptoError("HKDF unavailable");
  char digest[] = "SHA256";
  // The const_casts only satisfy the constructor signatures; OpenSSL reads these inputs and does
  // not write them. Size 0 for the digest name means it is measured with strlen.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(inputKey.data()),
                                        static_cast<size_t>(inputKey.size())),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.data()),
                                        static_cast<size_t>(salt.size())),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()),
                                        static_cast<size_t>(info.size())),
      OSSL_PARAM_construct_end(),
  };
  QByteArray out(length, Qt::Uninitialized);
  const int ok = EVP_KDF_derive(ctx, bytesOf(out), static_cast<size_t>(length), params);
  // Freed before the result is tested, so the failure path does not leak the context.
  EVP_KDF_CTX_free(ctx);
  if (ok != 1) throw CryptoError("HKDF failed");
  return out;
}

// Output is the plaintext length plus 16: 100 bytes give 116. The key and nonce pair must not be
// used for a second message, since GCM loses both secrecy and authenticity when a nonce repeats.
QByteArray aesGcmSeal(QByteArrayView key, QByteArrayView nonce, QByteArrayView aad, QByteArrayView plaintext) {
  CipherCtx ctx = gcmContext(key, nonce, true);
  int len = 0;
  // A null output pointer tells OpenSSL that these bytes are authenticated but not encrypted. They
  // have to go in before any plaintext.
  if (!aad.isEmpty() && EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytesOf(aad), static_cast<int>(aad.size())) != 1)
    throw CryptoError("AES-GCM failed");
  QByteArray out(plaintext.size() + kAesGcmTagBytes, Qt::Uninitialized);
  int written = 0;
  if (!plaintext.isEmpty()) {
    if (EVP_EncryptUpdate(ctx.get(), bytesOf(out), &len, bytesOf(plaintext), static_cast<int>(plaintext.size())) != 1)
      throw CryptoError("AES-GCM failed");
    written = len;
  }
  // GCM has no padding, so this adds no bytes, but it completes the tag, which can be read only
  // afterwards.
  if (EVP_EncryptFinal_ex(ctx.get(), bytesOf(out) + written, &len) != 1) throw CryptoError("AES-GCM failed");
  written += len;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kAesGcmTagBytes, bytesOf(out) + written) != 1)
    throw CryptoError("AES-GCM failed");
  out.resize(written + kAesGcmTagBytes);
  return out;
}

std::optional<QByteArray> aesGcmOpen(QByteArrayView key, QByteArrayView nonce, QByteArrayView aad,
                                     QByteArrayView sealed) {
  // Too short to hold a tag, so it is treated as unauthentic before key and nonce are looked at.
  // Exactly 16 bytes is a valid empty message if its tag verifies.
  if (sealed.size() < kAesGcmTagBytes) return std::nullopt;
  CipherCtx ctx = gcmContext(key, nonce, false);
  const QByteArrayView ciphertext = sealed.first(sealed.size() - kAesGcmTagBytes);
  // Copied because the control call below takes a non-const pointer.
  QByteArray tag = sealed.last(kAesGcmTagBytes).toByteArray();
  int len = 0;
  if (!aad.isEmpty() && EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytesOf(aad), static_cast<int>(aad.size())) != 1)
    throw CryptoError("AES-GCM failed");
  QByteArray out(ciphertext.size(), Qt::Uninitialized);
  int written = 0;
  if (!ciphertext.isEmpty()) {
    if (EVP_DecryptUpdate(ctx.get(), bytesOf(out), &len, bytesOf(ciphertext), static_cast<int>(ciphertext.size())) !=
        1)
      throw CryptoError("AES-GCM failed");
    written = len;
  }
  // The expected tag must be set before the final call, which does the comparison.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kAesGcmTagBytes, tag.data()) != 1)
    throw CryptoError("AES-GCM failed");
  if (EVP_DecryptFinal_ex(ctx.get(), bytesOf(out) + written, &len) != 1) {
    // Decryption has already written unauthenticated plaintext here, so it is erased rather than
    // left in freed memory.
    wipe(out);
    return std::nullopt;
  }
  out.resize(written + len);
  return out;
}

QByteArray xchachaSeal(QByteArrayView key, QByteArrayView nonce, QByteArrayView aad, QByteArrayView plaintext) {
  ensureSodium();
  requireLength(key, kXChaChaKeyBytes, "XChaCha20-Poly1305 needs a 32-byte key");
  requireLength(nonce, kXChaChaNonceBytes, "XChaCha20-Poly1305 needs a 24-byte nonce");
  QByteArray out(plaintext.size() + kXChaChaTagBytes, Qt::Uninitialized);
  unsigned long long len = 0;
  // The null argument is libsodium's secret-nonce slot, which this construction does not use. The
  // tag is appended to the ciphertext by the call itself.
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(bytesOf(out), &len, bytesOf(plaintext),
                                                 static_cast<unsigned long long>(plaintext.size()), bytesOf(aad),
                                                 static_cast<unsigned long long>(aad.size()), nullptr, bytesOf(nonce),
                                                 bytesOf(key)) != 0)
    throw CryptoError("XChaCha20-Poly1305 failed");
  out.resize(static_cast<qsizetype>(len));
  return out;
}

X25519KeyPair x25519KeyPair() {
  ensureSodium();
  X25519KeyPair pair;
  // Any 32 random bytes serve as a private key, because X25519 clamps the required bits during the
  // multiplication.
  pair.privateKey = randomBytes(kX25519Bytes);
  pair.publicKey = QByteArray(kX25519Bytes, Qt::Uninitialized);
  if (crypto_scalarmult_base(bytesOf(pair.publicKey), bytesOf(pair.privateKey)) != 0)
    throw CryptoError("X25519 failed");
  return pair;
}

std::optional<QByteArray> x25519SharedSecret(QByteArrayView privateKey, QByteArrayView publicKey) {
  ensureSodium();
  requireLength(privateKey, kX25519Bytes, "X25519 needs a 32-byte private key");
  // A public key of the wrong length is treated as bad input data and gives nothing, while a wrong
  // private key length above throws as a caller's mistake.
  if (publicKey.size() != kX25519Bytes) return std::nullopt;
  QByteArray out(kX25519Bytes, Qt::Uninitialized);
  // libsodium refuses an all-zero result (a low-order public key).
  if (crypto_scalarmult(bytesOf(out), bytesOf(privateKey), bytesOf(publicKey)) != 0) return std::nullopt;
  return out;
}

// Unlike aesGcmOpen, this checks key and nonce lengths before the sealed length, so a wrong key
// length throws even for input too short to carry a tag.
std::optional<QByteArray> xchachaOpen(QByteArrayView key, QByteArrayView nonce, QByteArrayView aad,
                                      QByteArrayView sealed) {
  ensureSodium();
  requireLength(key, kXChaChaKeyBytes, "XChaCha20-Poly1305 needs a 32-byte key");
  requireLength(nonce, kXChaChaNonceBytes, "XChaCha20-Poly1305 needs a 24-byte nonce");
  if (sealed.size() < kXChaChaTagBytes) return std::nullopt;
  QByteArray out(sealed.size() - kXChaChaTagBytes, Qt::Uninitialized);
  unsigned long long len = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(bytesOf(out), &len, nullptr, bytesOf(sealed),
                                                 static_cast<unsigned long long>(sealed.size()), bytesOf(aad),
                                                 static_cast<unsigned long long>(aad.size()), bytesOf(nonce),
                                                 bytesOf(key)) != 0)
    return std::nullopt;
  out.resize(static_cast<qsizetype>(len));
  return out;
}

// Checks the shape by hand before Qt decodes. For "QQ==" n is 4 and padding is 2, so only "QQ" is
// checked and the result is the single byte "A". For "Q=Q=" padding is 1, the loop meets "=" at
// index 1 and the text is refused. Empty text passes and gives empty bytes, not an empty optional.
std::optional<QByteArray> decodeBase64Strict(QByteArrayView text) {
  const qsizetype n = text.size();
  if (n % 4 != 0) return std::nullopt;
  qsizetype padding = 0;
  if (n > 0 && text[n - 1] == '=') padding = (n > 1 && text[n - 2] == '=') ? 2 : 1;
  for (qsizetype i = 0; i < n - padding; ++i) {
    if (!isBase64Char(text[i])) return std::nullopt;
  }
  auto decoded = QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
  if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok) return std::nullopt;
  return std::move(decoded.decoded);
}

std::optional<QByteArray> decodeBase64Strict(const QString& text) {
  // Everything left after this loop is ASCII, so toLatin1 maps each character to one byte and
  // replaces none.
  for (QChar c : text) {
    if (c.unicode() > 0x7f) return std::nullopt;
  }
  return decodeBase64Strict(QByteArrayView(text.toLatin1()));
}

}  // namespace cindral::crypto
