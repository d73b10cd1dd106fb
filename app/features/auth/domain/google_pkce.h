#pragma once
// The secrets of one browser sign-in: the PKCE verifier and its S256
// challenge, and the state (also the form of the Apple nonce).

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

namespace cindral {

// Draws from the secure random source; tests may pass their own.
struct AuthRandom {
  std::function<QByteArray(qsizetype count)> bytes;
  // Uniform in 0..upperBound-1, without modulo bias.
  std::function<std::uint32_t(std::uint32_t upperBound)> uniform;

  static AuthRandom secure();
};

struct GooglePkce {
  static constexpr int kVerifierLength = 64;
  static constexpr int kStateBytes = 24;
  static constexpr QStringView kVerifierAlphabet =
      u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";

  QString verifier;
  QString challenge;
  QString state;

  static GooglePkce generate(const AuthRandom& random);
  static QString makeVerifier(const AuthRandom& random);
  // base64url of SHA-256 of the verifier's UTF-8 bytes, without "=".
  static QString challengeOf(const QString& verifier);
  // 24 random bytes in base64url without "=" (32 characters).
  static QString randomToken(const AuthRandom& random);
};

}  // namespace cindral
