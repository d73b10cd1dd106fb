#pragma once
// The signed-in cloud session as one value, with the two JSON forms it
// travels in: the server's reply (a lifetime in seconds) and the stored form
// (an absolute expiry). Instants are microseconds since the epoch in UTC, so
// a stored expiry with six fraction digits survives a round trip.

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

namespace cindral {

using Json = nlohmann::ordered_json;

// Microseconds since 1970-01-01T00:00:00Z.
using AuthInstant = std::int64_t;

// The current UTC time; tests pass their own.
using AuthClock = std::function<AuthInstant()>;
AuthInstant systemAuthNow();

// ISO 8601 text to an instant: zone "Z" or an offset, local time without
// one; up to six fraction digits are kept (more are cut). Nothing for a
// text that does not parse.
std::optional<AuthInstant> parseAuthInstant(const QString& text);
// "YYYY-MM-DDTHH:MM:SS.mmmZ", or six fraction digits when the instant has
// microseconds.
QString formatAuthInstant(AuthInstant instant);

struct AuthUser {
  QString id;
  std::optional<QString> email;
  bool emailVerified = false;

  static AuthUser fromJson(const Json& json);
  Json toJson() const;
  friend bool operator==(const AuthUser&, const AuthUser&) = default;
};

struct AuthWorkspace {
  QString id;
  QString name;
  QString role;

  static AuthWorkspace fromJson(const Json& json);
  Json toJson() const;
  friend bool operator==(const AuthWorkspace&, const AuthWorkspace&) = default;
};

struct AuthDevice {
  QString id;
  QString platform;
  QString name;
  std::optional<QString> osVersion;
  std::optional<QString> appVersion;
  std::optional<AuthInstant> createdAt;
  std::optional<AuthInstant> lastSeenAt;
  std::optional<AuthInstant> revokedAt;
  bool current = false;

  static AuthDevice fromJson(const Json& json);
  Json toJson() const;
  friend bool operator==(const AuthDevice&, const AuthDevice&) = default;
};

struct AuthSession {
  static constexpr std::int64_t kDefaultLifetimeSeconds = 900;

  QString accessToken;
  QString refreshToken;
  AuthInstant expiresAt = 0;
  AuthUser user;
  AuthWorkspace workspace;
  AuthDevice device;

  bool isValid() const;
  // An expiry at exactly now counts as expired.
  bool isExpired(AuthInstant now) const { return expiresAt <= now; }

  // The server's reply: expiresAt is now plus "expiresIn" seconds.
  static AuthSession fromJson(const Json& json, AuthInstant now);
  // The stored form; nothing without both tokens. A missing or unreadable
  // expiry restores as now (so expired at once).
  static std::optional<AuthSession> fromStoredJson(const Json& json, AuthInstant now);
  Json toJson() const;

  friend bool operator==(const AuthSession&, const AuthSession&) = default;
};

}  // namespace cindral
