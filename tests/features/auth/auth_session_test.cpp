// The session's two JSON forms, the credential-store entries and PKCE.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "core/security_storage/in_memory_secure_store.h"
#include "core/security_storage/secure_storage_service.h"
#include "features/auth/data/auth_storage.h"
#include "features/auth/domain/auth_exception.h"
#include "features/auth/domain/auth_session.h"
#include "features/auth/domain/google_pkce.h"
#include "support/wait_task.h"

namespace cindral {
namespace {

using testing::waitTask;

// The last three digits lie below a millisecond, so code that rounds to milliseconds fails the
// comparisons below.
constexpr AuthInstant kNow = 1'760'000'000'123'456;  // has microseconds

// A complete reply that also holds the awkward cases: an empty osVersion, a time with six
// decimals, a time with a zone offset, and no revokedAt.
Json reply() {
  return Json::parse(R"({"accessToken":"at","refreshToken":"rt","expiresIn":3600,
    "user":{"id":"u1","email":"a@b.c","emailVerified":true},
    "workspace":{"id":"w1","name":"Main","role":"owner"},
    "device":{"id":"d1","platform":"windows","name":"Cindral on windows","osVersion":"","appVersion":"1.0.2",
              "createdAt":"2026-01-02T03:04:05.123456Z","lastSeenAt":"2026-01-02T05:04:05+02:00","current":true}})");
}

TEST(AuthSessionJson, ReplyFormReadsLeniently) {
  const AuthSession s = AuthSession::fromJson(reply(), kNow);
  EXPECT_TRUE(s.isValid());
  // The reply gives a lifetime in seconds, which is turned into an absolute instant from the
  // moment passed in: 3600 becomes 3,600,000,000 microseconds after it.
  EXPECT_EQ(s.expiresAt, kNow + 3600LL * 1'000'000);
  EXPECT_EQ(s.user.email, QString("a@b.c"));
  EXPECT_FALSE(s.device.osVersion.has_value());  // empty reads as absent
  EXPECT_EQ(s.device.createdAt, parseAuthInstant("2026-01-02T03:04:05.123456Z"));
  // 05:04:05 at +02:00 is 03:04:05 in UTC, so the offset has to be subtracted.
  EXPECT_EQ(*s.device.lastSeenAt, *parseAuthInstant("2026-01-02T03:04:05Z"));
  EXPECT_FALSE(s.device.revokedAt.has_value());
  EXPECT_TRUE(s.device.current);

  // A lifetime that is missing or is not a number falls back to 900 seconds, even for the text
  // "60"; a fraction is cut off, so 3600.9 gives 3600.
  struct Case {
    const char* json;
    std::int64_t lifetimeSeconds;
  } cases[] = {{R"({})", 900}, {R"({"expiresIn":3600.9})", 3600}, {R"({"expiresIn":"60"})", 900}};
  for (const Case& c : cases) {
    EXPECT_EQ(AuthSession::fromJson(Json::parse(c.json), kNow).expiresAt, kNow + c.lifetimeSeconds * 1'000'000) << c.json;
  }

  // Values of the wrong type read as absent or false and do not throw: a number as token, an array
  // as user, the text "true" as a flag. The result can be inspected but is not valid.
  const AuthSession odd = AuthSession::fromJson(
      Json::parse(R"({"accessToken":5,"refreshToken":"","user":[],"device":{"current":"true","id":"d"}})"), kNow);
  EXPECT_TRUE(odd.accessToken.isEmpty());
  EXPECT_TRUE(odd.user.id.isEmpty());
  EXPECT_FALSE(odd.user.emailVerified);
  EXPECT_FALSE(odd.user.email.has_value());
  EXPECT_FALSE(odd.device.current);
  EXPECT_FALSE(odd.isValid());
}

TEST(AuthSessionJson, StoredFormRoundTripsToTheMicrosecond) {
  AuthSession s = AuthSession::fromJson(reply(), kNow);
  const Json stored = s.toJson();
  std::vector<std::string> keys;
  for (const auto& [k, v] : stored.items()) keys.push_back(k);
  // The comparison includes the order, so Json has to keep insertion order; sorted keys would put
  // device second.
  EXPECT_EQ(keys, (std::vector<std::string>{"accessToken", "refreshToken", "expiresAt", "user", "workspace", "device"}));
  // The start value is 08:53:20.123456 UTC, and the lifetime of 3600 seconds moves it one hour on.
  EXPECT_EQ(stored["expiresAt"], "2025-10-09T09:53:20.123456Z");
  EXPECT_TRUE(stored["device"]["osVersion"].is_null());
  EXPECT_EQ(stored["device"]["createdAt"], "2026-01-02T03:04:05.123456Z");
  // The offset is gone and a whole second is written with three decimals, while createdAt above
  // keeps six because it has microseconds.
  EXPECT_EQ(stored["device"]["lastSeenAt"], "2026-01-02T03:04:05.000Z");
  // The reply had eight device keys; the ninth shows that an absent field is still written and not
  // left out.
  EXPECT_EQ(stored["device"].size(), 9u);
  // Zero is passed as the current time on purpose: if the stored expiry were ignored, the fallback
  // would be zero and the sessions would differ.
  EXPECT_EQ(AuthSession::fromStoredJson(Json::parse(stored.dump()), 0), s);

  s.user.email.reset();
  EXPECT_TRUE(s.toJson()["user"]["email"].is_null());
}

TEST(AuthSessionJson, StoredFormEdges) {
  // Without a stored expiry the session counts as running out at the moment it is read, so it is
  // kept but needs a refresh.
  const auto noExpiry = AuthSession::fromStoredJson(Json::parse(R"({"accessToken":"a","refreshToken":"r"})"), kNow);
  ASSERT_TRUE(noExpiry);
  EXPECT_EQ(noExpiry->expiresAt, kNow);
  // The limit is inclusive: expired at the very instant, not yet one microsecond before.
  EXPECT_TRUE(noExpiry->isExpired(kNow));
  EXPECT_FALSE(noExpiry->isExpired(kNow - 1));
  EXPECT_FALSE(noExpiry->isValid());  // no user
  // Both tokens must be non-empty text; otherwise there is no session at all, which is stricter
  // than the lenient reply form.
  EXPECT_FALSE(AuthSession::fromStoredJson(Json::parse(R"({"accessToken":"","refreshToken":"r"})"), kNow));
  EXPECT_FALSE(AuthSession::fromStoredJson(Json::parse(R"({"accessToken":"a","refreshToken":1})"), kNow));
  EXPECT_EQ(AuthSession::fromStoredJson(Json::parse(R"({"accessToken":"a","refreshToken":"r","expiresAt":"soon"})"), kNow)
                ->expiresAt,
            kNow);
}

TEST(AuthInstantText, ParsesZonesAndFractions) {
  EXPECT_EQ(parseAuthInstant("1970-01-01T00:00:01Z"), 1'000'000);
  // One o'clock at +01:00 is midnight in UTC, which leaves 1.5 seconds after the epoch.
  EXPECT_EQ(parseAuthInstant("1970-01-01T01:00:01.5+01:00"), 1'500'000);
  // The seventh decimal is cut, not rounded; rounding would give 123,457.
  EXPECT_EQ(parseAuthInstant("1970-01-01T00:00:00.1234567Z"), 123'456);
  EXPECT_FALSE(parseAuthInstant("yesterday"));
  // A day that does not exist is refused and not carried over into March.
  EXPECT_FALSE(parseAuthInstant("2026-02-30T00:00:00Z"));
  // Three decimals are enough for a whole millisecond; a single microsecond needs six.
  EXPECT_EQ(formatAuthInstant(1'000), "1970-01-01T00:00:00.001Z");
  EXPECT_EQ(formatAuthInstant(1), "1970-01-01T00:00:00.000001Z");
}

// The test and the storage share one store, so the raw entries can be read and seeded past the
// storage. Its clock always returns the fixed instant.
class AuthStorageTest : public ::testing::Test {
 protected:
  std::shared_ptr<testing::InMemorySecureStore> store = std::make_shared<testing::InMemorySecureStore>();
  SecureAuthStorage storage{std::make_shared<SecureStorageService>(store, std::nullopt), [] { return kNow; }};
};

TEST_F(AuthStorageTest, SessionEntriesAndTheirClearing) {
  const AuthSession s = AuthSession::fromJson(reply(), kNow);
  waitTask(storage.saveSession(s));
  // The access token also has an entry of its own beside the full session, so both have to be
  // written and cleared together.
  EXPECT_EQ(store->values().at("auth_token"), "at");
  EXPECT_EQ(waitTask(storage.readSession()), s);
  waitTask(storage.saveLastUserId(QString("u1")));
  const QString nonce = waitTask(storage.deviceNonce());

  waitTask(storage.clearSession());
  EXPECT_FALSE(store->values().contains("auth_token"));
  EXPECT_FALSE(store->values().contains("auth_session"));
  // Only the two session entries go; the last user and the device nonce must outlive a sign-out.
  EXPECT_EQ(waitTask(storage.lastUserId()), QString("u1"));
  EXPECT_EQ(store->values().at("auth_device_nonce"), nonce);
  waitTask(storage.saveLastUserId(std::nullopt));
  EXPECT_FALSE(store->values().contains("auth_last_user_id"));
}

TEST_F(AuthStorageTest, UnusableEntriesReadAsNoSessionButExist) {
  // Broken text, JSON that is no object, and an empty token. hasSession looks just for a non-empty
  // entry, so it says yes where readSession finds nothing usable.
  for (const char* text : {"not json", "[1]", R"({"accessToken":"","refreshToken":"r"})"}) {
    store->seed("auth_session", text);
    EXPECT_FALSE(waitTask(storage.readSession())) << text;
    EXPECT_TRUE(waitTask(storage.hasSession())) << text;
  }
  store->seed("auth_session", "");
  EXPECT_FALSE(waitTask(storage.hasSession()));
  store->setFailing(true);
  // A store that fails must throw: reading it as "no session" would look like a signed-out user.
  EXPECT_THROW(waitTask(storage.readSession()), SecureStoreError);
}

TEST_F(AuthStorageTest, DeviceNonceIsMadeOnceAndShortOnesReplaced) {
  const QString made = waitTask(storage.deviceNonce());
  // The part after the prefix is a random (version 4) UUID in lower case, hence the fixed 4 and
  // the choice of 8, 9, a or b.
  EXPECT_TRUE(QRegularExpression("^nonce_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
                  .match(made)
                  .hasMatch())
      << made.toStdString();
  // Six characters of prefix and 36 of UUID.
  EXPECT_EQ(made.size(), 42);
  EXPECT_EQ(waitTask(storage.deviceNonce()), made);
  // The limit lies at 16 characters: a stored nonce of 15 is replaced, one of 16 is kept as it is.
  store->seed("auth_device_nonce", QString(15, 'x'));
  EXPECT_NE(waitTask(storage.deviceNonce()), QString(15, 'x'));
  store->seed("auth_device_nonce", QString(16, 'x'));
  EXPECT_EQ(waitTask(storage.deviceNonce()), QString(16, 'x'));
}

TEST(GooglePkceTest, VerifierChallengeAndState) {
  const GooglePkce p = GooglePkce::generate(AuthRandom::secure());
  EXPECT_EQ(p.verifier.size(), 64);
  for (QChar c : p.verifier) EXPECT_TRUE(GooglePkce::kVerifierAlphabet.contains(c));
  // A SHA-256 digest has 32 bytes, or 256 bits; at six bits a character that takes 43 characters
  // without padding.
  EXPECT_EQ(p.challenge.size(), 43);
  EXPECT_EQ(p.state.size(), 32);
  EXPECT_FALSE(p.challenge.contains(u'='));
  // Worked out independently (SHA-256, base64url, no padding).
  EXPECT_EQ(GooglePkce::challengeOf("dBjftJeZ4CVP-mB92K27uhbUjwjK-Z6ebiqnDRYMI3A"), "wCIWFv-njqm20121tWSzZhK91nbR9EUJW_Po5YkeMQU");
  // Each character comes from one uniform draw over the 66 characters.
  std::vector<std::uint32_t> bounds;
  // A random source that notes the bound of each draw and returns the highest value allowed. With
  // 66 characters that is index 65, the last one, so the verifier must be 64 tildes; a draw with a
  // wrong bound shows up in the list.
  AuthRandom recording{[](qsizetype n) { return QByteArray(n, '\0'); },
                       [&bounds](std::uint32_t upper) {
                         bounds.push_back(upper);
                         return upper - 1;
                       }};
  EXPECT_EQ(GooglePkce::makeVerifier(recording), QString(64, u'~'));
  EXPECT_EQ(bounds, std::vector<std::uint32_t>(64, 66));
}

TEST(AuthExceptionTest, TextAndInvalidation) {
  EXPECT_EQ(AuthException("x", "boom").toString(), "AuthException(x): boom");
  // Either the code or the status can end a session: refresh_reused does so without a status, and
  // a 400 does so even for network_error, which a 503 leaves alone.
  EXPECT_TRUE(AuthException("refresh_reused", "").isSessionInvalidation());
  EXPECT_TRUE(AuthException("network_error", "", 400).isSessionInvalidation());
  EXPECT_FALSE(AuthException("network_error", "", 503).isSessionInvalidation());
  EXPECT_FALSE(AuthException("cancelled", "").isSessionInvalidation());
}

}  // namespace
}  // namespace cindral

// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the global
// namespace, where QString is declared.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
