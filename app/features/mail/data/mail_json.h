#pragma once
// The tolerant JSON readers shared by the mailbox records: none of them
// fails on a missing or mistyped value, each falls back instead.

#include <QDateTime>
#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

namespace cindral::mail_json {

using Json = nlohmann::ordered_json;

// The member `key` of an object, or null when `object` is no object or has
// no such member.
const Json* member(const Json& object, const char* key);

// A text of at least one character, else the fallback.
QString string(const Json* value, const QString& fallback);
std::optional<QString> optionalString(const Json* value);
// Integers as they are, other numbers truncated toward zero, texts parsed
// as integers; anything else the fallback.
qint64 integer(const Json* value, qint64 fallback);
// An ISO-8601 date-time text in local time; none when absent or unparsable.
std::optional<QDateTime> date(const Json* value);
// A JSON object as it is; anything else an empty object.
Json asMap(const Json* value);
// A whole reply body (decoded JSON, or a text holding JSON) as an object.
Json asMapFromText(const QString& text);

// The ISO-8601 text of a local time with milliseconds and no zone.
QString isoLocal(const QDateTime& time);
Json isoLocalOrNull(const std::optional<QDateTime>& time);

}  // namespace cindral::mail_json
