/*
 * Makes the values of one browser sign-in: generate draws the verifier character by character,
 * hashes it into the challenge, and draws the state separately from the same random source.
 */
#include "features/auth/domain/google_pkce.h"

#include "core/security/crypto.h"

namespace cindral {

AuthRandom AuthRandom::secure() {
  return AuthRandom{[](qsizetype count) { return crypto::randomBytes(count); },
                    [](std::uint32_t upper) { return crypto::randomUniform(upper); }};
}

QString GooglePkce::makeVerifier(const AuthRandom& random) {
  QString out;
  out.reserve(kVerifierLength);
  const auto size = static_cast<std::uint32_t>(kVerifierAlphabet.size());
  // The alphabet has 66 characters, so uniform(66) gives an index from 0 to 65 and each is equally
  // likely.
  for (int i = 0; i < kVerifierLength; ++i) out.append(kVerifierAlphabet[random.uniform(size)]);
  return out;
}

QString GooglePkce::challengeOf(const QString& verifier) {
  // SHA-256 gives 32 bytes, which base64url without padding turns into 43 characters.
  const QByteArray digest = crypto::sha256(verifier.toUtf8());
  return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString GooglePkce::randomToken(const AuthRandom& random) {
  const QByteArray bytes = random.bytes(kStateBytes);
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

GooglePkce GooglePkce::generate(const AuthRandom& random) {
  GooglePkce p;
  p.verifier = makeVerifier(random);
  p.challenge = challengeOf(p.verifier);
  p.state = randomToken(random);
  return p;
}

}  // namespace cindral
