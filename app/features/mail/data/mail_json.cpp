#include "features/mail/data/mail_json.h"

#include <cmath>
#include <limits>

namespace cindral::mail_json {

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

QString string(const Json* value, const QString& fallback) {
  if (value && value->is_string()) {
    const auto& s = value->get_ref<const std::string&>();
    if (!s.empty()) return QString::fromStdString(s);
  }
  return fallback;
}

std::optional<QString> optionalString(const Json* value) {
  if (value && value->is_string()) {
    const auto& s = value->get_ref<const std::string&>();
    if (!s.empty()) return QString::fromStdString(s);
  }
  return std::nullopt;
}

qint64 integer(const Json* value, qint64 fallback) {
  if (!value) return fallback;
  if (value->is_number_unsigned()) {
    const auto u = value->get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()) ? fallback : static_cast<qint64>(u);
  }
  if (value->is_number_integer()) return value->get<qint64>();
  if (value->is_number_float()) {
    const double d = std::trunc(value->get<double>());
    if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) return fallback;
    return static_cast<qint64>(d);
  }
  if (value->is_string()) {
    bool ok = false;
    const qint64 parsed = QString::fromStdString(value->get<std::string>()).trimmed().toLongLong(&ok);
    return ok ? parsed : fallback;
  }
  return fallback;
}

std::optional<QDateTime> date(const Json* value) {
  const auto text = optionalString(value);
  if (!text) return std::nullopt;
  QDateTime parsed = QDateTime::fromString(text->trimmed(), Qt::ISODateWithMs);
  if (!parsed.isValid()) return std::nullopt;
  return parsed.toLocalTime();
}

Json asMap(const Json* value) {
  if (value && value->is_object()) return *value;
  return Json::object();
}

Json asMapFromText(const QString& text) {
  Json parsed = Json::parse(text.toStdString(), nullptr, false);
  return asMap(&parsed);
}

QString isoLocal(const QDateTime& time) {
  return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

Json isoLocalOrNull(const std::optional<QDateTime>& time) {
  if (!time) return nullptr;
  return isoLocal(*time).toStdString();
}

}  // namespace cindral::mail_json
