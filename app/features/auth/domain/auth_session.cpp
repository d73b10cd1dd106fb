/*
 * Converts sessions between JSON, from the server or from storage, and the in-memory structs, with
 * instants held as microseconds since the Unix epoch. Reading is lenient: a missing or wrongly
 * typed field becomes an empty or default value instead of an error. Callers therefore judge a
 * session from fromJson with isValid(), while fromStoredJson itself refuses one without tokens.
 * What toJson writes is meant for fromStoredJson, as it carries an absolute expiry and not a
 * lifetime.
 */
#include "features/auth/domain/auth_session.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <chrono>
#include <cmath>

#include "core/domain/sync_wire_ids.h"

namespace cindral {

namespace {

// Static, so mapOf can return a reference to it that stays valid after the call.
const Json& emptyObject() {
  static const Json empty = Json::object();
  return empty;
}

// A nested object, or an empty one for anything else.
const Json& mapOf(const Json& json, const char* key) {
  // The result refers into json or to the shared empty object, so json must outlive its use.
  if (!json.is_object()) return emptyObject();
  const auto it = json.find(key);
  return it != json.end() && it->is_object() ? *it : emptyObject();
}

// Nothing is rejected here despite the name: a missing key or a non-string gives an empty string.
QString requiredString(const Json& json, const char* key) {
  if (!json.is_object()) return {};
  const auto it = json.find(key);
  return it != json.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

std::optional<QString> optionalString(const Json& json, const char* key) {
  QString value = requiredString(json, key);
  // An empty string counts as absent.
  if (value.isEmpty()) return std::nullopt;
  return value;
}

bool trueOnly(const Json& json, const char* key) {
  if (!json.is_object()) return false;
  const auto it = json.find(key);
  // Only a JSON true passes; 1 and "true" read as false.
  return it != json.end() && it->is_boolean() && it->get<bool>();
}

std::optional<AuthInstant> instantOf(const Json& json, const char* key) {
  const QString text = requiredString(json, key);
  if (text.isEmpty()) return std::nullopt;
  return parseAuthInstant(text);
}

Json textOrNull(const std::optional<QString>& value) { return value ? Json(value->toStdString()) : Json(nullptr); }
Json instantOrNull(const std::optional<AuthInstant>& value) {
  return value ? Json(formatAuthInstant(*value).toStdString()) : Json(nullptr);
}

}  // namespace

AuthInstant systemAuthNow() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Accepts a date alone or with a time; seconds, fraction and zone are optional. "2024-05-01" means
// midnight, and an impossible date such as "2024-02-30" gives nullopt.
std::optional<AuthInstant> parseAuthInstant(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral(
      R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)?\s*(Z|z|[+-]\d{2}(?::?\d{2})?)?$)"));
  const auto m = pattern.match(text.trimmed());
  if (!m.hasMatch()) return std::nullopt;
  const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  const QTime time(m.captured(4).isEmpty() ? 0 : m.captured(4).toInt(), m.captured(5).isEmpty() ? 0 : m.captured(5).toInt(),
                   m.captured(6).isEmpty() ? 0 : m.captured(6).toInt());
  if (!date.isValid() || !time.isValid()) return std::nullopt;
  // Brings the fraction to exactly six digits, so it reads as microseconds: "5" becomes 500000,
  // and "1234567" is cut to 123456, not rounded.
  QString fraction = m.captured(7).left(6);
  while (fraction.size() < 6) fraction.append(u'0');
  const std::int64_t micros = fraction.toLongLong();

  const QString zone = m.captured(8);
  QDateTime dt;
  // Text without a zone is taken as the device's local time, so the same text can give different
  // instants on different machines.
  if (zone.isEmpty()) {
    dt = QDateTime(date, time, Qt::LocalTime);
  } else if (zone == u"Z" || zone == u"z") {
    dt = QDateTime(date, time, Qt::UTC);
  } else {
    const int sign = zone.startsWith(u'-') ? -1 : 1;
    // "+05:30" and "+0530" both become "0530", an offset of 19800 seconds; "+05" has no minutes
    // and gives 18000.
    QString digits = zone.mid(1);
    digits.remove(u':');
    const int hours = digits.left(2).toInt();
    const int minutes = digits.size() >= 4 ? digits.mid(2, 2).toInt() : 0;
    dt = QDateTime(date, time, Qt::OffsetFromUTC, sign * (hours * 3600 + minutes * 60));
  }
  if (!dt.isValid()) return std::nullopt;
  // The fraction counts forward from the whole second, before 1970 too: 1969-12-31T23:59:59.5Z is
  // -1 second plus 500000, so -500000.
  return dt.toSecsSinceEpoch() * 1'000'000 + micros;
}

QString formatAuthInstant(AuthInstant instant) {
  std::int64_t seconds = instant / 1'000'000;
  std::int64_t micros = instant % 1'000'000;
  // Division truncates toward zero, so a negative instant needs a borrow: -500000 splits into 0
  // and -500000, then becomes second -1 with 500000 microseconds.
  if (micros < 0) {
    micros += 1'000'000;
    seconds -= 1;
  }
  const QDateTime dt = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
  QString out = dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
  // Whole milliseconds print three digits and the rest six: 250000 gives ".250", 250001 gives
  // ".250001". No precision is lost, and parseAuthInstant reads both forms.
  if (micros % 1000 == 0) {
    out += u'.' + QStringLiteral("%1").arg(micros / 1000, 3, 10, QLatin1Char('0'));
  } else {
    out += u'.' + QStringLiteral("%1").arg(micros, 6, 10, QLatin1Char('0'));
  }
  return out + u'Z';
}

AuthUser AuthUser::fromJson(const Json& json) {
  AuthUser user;
  user.id = requiredString(json, "id");
  if (json.is_object()) {
    const auto it = json.find("email");
    // Unlike optionalString, this keeps an empty email as a present value.
    if (it != json.end() && it->is_string()) user.email = QString::fromStdString(it->get<std::string>());
  }
  user.emailVerified = trueOnly(json, "emailVerified");
  return user;
}

Json AuthUser::toJson() const {
  Json out = Json::object();
  out["id"] = id.toStdString();
  // An unset email is written as null, which fromJson reads back as unset.
  out["email"] = textOrNull(email);
  out["emailVerified"] = emailVerified;
  return out;
}

AuthWorkspace AuthWorkspace::fromJson(const Json& json) {
  return AuthWorkspace{requiredString(json, "id"), requiredString(json, "name"), requiredString(json, "role")};
}

Json AuthWorkspace::toJson() const {
  Json out = Json::object();
  out["id"] = id.toStdString();
  out["name"] = name.toStdString();
  out["role"] = role.toStdString();
  return out;
}

AuthDevice AuthDevice::fromJson(const Json& json) {
  AuthDevice d;
  d.id = requiredString(json, "id");
  d.platform = requiredString(json, "platform");
  d.name = requiredString(json, "name");
  d.osVersion = optionalString(json, "osVersion");
  d.appVersion = optionalString(json, "appVersion");
  // Absent and unreadable timestamps both end up unset.
  d.createdAt = instantOf(json, "createdAt");
  d.lastSeenAt = instantOf(json, "lastSeenAt");
  d.revokedAt = instantOf(json, "revokedAt");
  d.current = trueOnly(json, "current");
  return d;
}

Json AuthDevice::toJson() const {
  Json out = Json::object();
  out["id"] = id.toStdString();
  out["platform"] = platform.toStdString();
  out["name"] = name.toStdString();
  // Unset optionals are written as null, so the set of keys is the same for every device.
  out["osVersion"] = textOrNull(osVersion);
  out["appVersion"] = textOrNull(appVersion);
  out["createdAt"] = instantOrNull(createdAt);
  out["lastSeenAt"] = instantOrNull(lastSeenAt);
  out["revokedAt"] = instantOrNull(revokedAt);
  out["current"] = current;
  return out;
}

// Expiry is not looked at, so an expired session can still be valid. The user id only has to be
// non-empty, while the other two ids must pass the token check.
bool AuthSession::isValid() const {
  // The workspace and device ids go into every sync event's associated data.
  return !accessToken.isEmpty() && !refreshToken.isEmpty() && !user.id.isEmpty() &&
         sync_wire::isToken(workspace.id.toStdString()) && sync_wire::isToken(device.id.toStdString());
}

AuthSession AuthSession::fromJson(const Json& json, AuthInstant now) {
  AuthSession s;
  s.accessToken = requiredString(json, "accessToken");
  s.refreshToken = requiredString(json, "refreshToken");
  // The default lifetime stays when "expiresIn" is missing or not a number. A fractional number is
  // truncated, so 3599.9 becomes 3599.
  std::int64_t lifetime = kDefaultLifetimeSeconds;
  if (json.is_object()) {
    const auto it = json.find("expiresIn");
    if (it != json.end() && it->is_number()) {
      if (it->is_number_integer()) {
        lifetime = it->get<std::int64_t>();
      } else {
        const double v = it->get<double>();
        lifetime = std::isfinite(v) ? static_cast<std::int64_t>(std::trunc(v)) : kDefaultLifetimeSeconds;
      }
    }
  }
  // The lifetime is relative to the caller's now: 3600 seconds add 3'600'000'000 microseconds.
  s.expiresAt = now + lifetime * 1'000'000;
  s.user = AuthUser::fromJson(mapOf(json, "user"));
  s.workspace = AuthWorkspace::fromJson(mapOf(json, "workspace"));
  s.device = AuthDevice::fromJson(mapOf(json, "device"));
  return s;
}

std::optional<AuthSession> AuthSession::fromStoredJson(const Json& json, AuthInstant now) {
  AuthSession s;
  s.accessToken = requiredString(json, "accessToken");
  s.refreshToken = requiredString(json, "refreshToken");
  // Without both tokens the stored entry is treated as no session; the ids are not checked here.
  if (s.accessToken.isEmpty() || s.refreshToken.isEmpty()) return std::nullopt;
  // A missing or unreadable expiry becomes now, leaving the session no remaining lifetime instead
  // of granting it the default one.
  s.expiresAt = instantOf(json, "expiresAt").value_or(now);
  s.user = AuthUser::fromJson(mapOf(json, "user"));
  s.workspace = AuthWorkspace::fromJson(mapOf(json, "workspace"));
  s.device = AuthDevice::fromJson(mapOf(json, "device"));
  return s;
}

Json AuthSession::toJson() const {
  Json out = Json::object();
  out["accessToken"] = accessToken.toStdString();
  out["refreshToken"] = refreshToken.toStdString();
  // Stored as an absolute time, so the expiry does not move when the session is loaded later.
  out["expiresAt"] = formatAuthInstant(expiresAt).toStdString();
  out["user"] = user.toJson();
  out["workspace"] = workspace.toJson();
  out["device"] = device.toJson();
  return out;
}

}  // namespace cindral
