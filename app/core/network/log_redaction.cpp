/*
 * Decides which names count as secret and renders addresses for the log with the values of such
 * query names masked. Names are normalized first, so spelling variants of a key compare equal.
 */
#include "core/network/log_redaction.h"

#include <QHash>
#include <QStringList>
#include <QUrlQuery>

#include <array>

namespace cindral {

// Keeps only ASCII letters and digits in lower case: "Access_Token" and "access-token" both become
// "accesstoken".
QString normalizedKey(QStringView key) {
  QString out;
  out.reserve(key.size());
  for (QChar c : key.toString().toLower()) {
    const char16_t u = c.unicode();
    if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')) out.append(c);
  }
  return out;
}

bool isSensitiveKey(QStringView key) {
  static constexpr std::array<QStringView, 9> kParts{u"password",   u"passwd",     u"secret",
                                                     u"token",      u"authorization", u"cookie",
                                                     u"credential", u"privatekey", u"signature"};
  const QString k = normalizedKey(key);
  // The one-time values of sign-in and pairing, and wrapped keys.
  static constexpr std::array<QStringView, 6> kExact{u"otp", u"verificationcode", u"code", u"nonce", u"wrapped",
                                                     u"codeverifier"};
  // Short words must match in full, so "code" is masked but "statusCode" is not; the longer parts
  // below match anywhere, as in "refreshToken".
  for (QStringView exact : kExact) {
    if (k == exact) return true;
  }
  if (k.contains(u"verifier") || k.startsWith(u"wrapped")) return true;
  for (QStringView part : kParts) {
    if (k.contains(part)) return true;
  }
  return false;
}

QString displayUri(const QUrl& uri) {
  if (!uri.hasQuery()) return uri.toString();
  const QUrlQuery query(uri);
  QStringList order;
  QHash<QString, QStringList> values;
  // Groups values by name in order of first appearance: a=1&b=2&a=3 is shown as a=1&a=3&b=2. A
  // sensitive name appears once, however many values it has.
  for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
    if (!values.contains(name)) order << name;
    values[name] << value;
  }
  // Values were fully decoded, so they are encoded again; a "&" inside one would otherwise split
  // the query.
  const auto encode = [](const QString& s) { return QString::fromLatin1(QUrl::toPercentEncoding(s, "*")); };
  QStringList parts;
  for (const QString& name : order) {
    if (isSensitiveKey(name)) {
      parts << encode(name) + QStringLiteral("=***");
      continue;
    }
    for (const QString& value : values.value(name)) parts << encode(name) + u'=' + encode(value);
  }
  QUrl copy(uri);
  copy.setQuery(parts.join(u'&'), QUrl::StrictMode);
  return copy.toString();
}

}  // namespace cindral
