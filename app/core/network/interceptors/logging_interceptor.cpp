/*
 * Writes a log line for each request (debug), response (info) and failure (warning) and then hands
 * the call on. The start time put into the request's extras by onRequest comes back with the
 * response or error, where it gives the duration. JSON payloads pass through sanitize, which masks
 * members by their name, before they are encoded and cut to length. The log lines are built before
 * the request, response or error is moved into the handler.
 */
#include "core/network/interceptors/logging_interceptor.h"

#include <QDateTime>

#include <nlohmann/json.hpp>

#include "core/network/log_redaction.h"

namespace cindral {

namespace {

// The "code" of an error object is the server's reason, not a secret: it
// stays readable; any other "code" is masked.
bool masked(const std::string& key, const std::string& parent) {
  // The parent is the nearest enclosing key: {"error":{"code":"x"}} keeps its code, {"code":"x"}
  // reads "***".
  if (key == "code" && parent == "error") return false;
  return isSensitiveKey(QString::fromStdString(key));
}

// Returns a masked copy and leaves the value itself alone. A masked member is replaced as a whole,
// so nothing below it is walked. The root has depth 0, so with a limit of 8 whatever sits at depth
// 9 becomes "<deep>", plain values included, which also bounds the recursion.
Json sanitize(const Json& value, int depth, const std::string& parent = {}) {
  if (depth > LoggingInterceptor::kMaxDepth) return "<deep>";
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& [key, item] : value.items()) {
      out[key] = masked(key, parent) ? Json("***") : sanitize(item, depth + 1, key);
    }
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    // Elements inherit the key of their list as parent, so a "code" in {"error":[{"code":"x"}]}
    // stays readable too.
    for (const auto& item : value) out.push_back(sanitize(item, depth + 1, parent));
    return out;
  }
  return value;
}

QString encode(const Json& value) {
  // By default dump() throws on text that is not valid UTF-8; the replace handler puts a
  // substitute character there instead. Non-ASCII text is not escaped, and the output stays on one
  // line.
  return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// A text that looks like a JSON document, decoded; nothing otherwise.
std::optional<Json> tryDecodeJson(const QString& text) {
  // Only objects and arrays have keys to mask, so a text such as 42 is not parsed at all.
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty() || !(trimmed.startsWith(u'{') || trimmed.startsWith(u'['))) return std::nullopt;
  try {
    return Json::parse(trimmed.toStdString());
  } catch (const Json::parse_error&) {
    return std::nullopt;
  }
}

QString stringify(const HttpData& data) {
  switch (data.kind()) {
    case HttpData::Kind::none:
      return {};
    case HttpData::Kind::json:
      return encode(sanitize(*data.json(), 0));
    case HttpData::Kind::text:
      // JSON sent as plain text gets the same masking as a decoded body.
      if (auto decoded = tryDecodeJson(data.text())) return encode(sanitize(*decoded, 0));
      return data.text();
    case HttpData::Kind::bytes:
      return u'<' + QString::number(data.bytes().size()) + QStringLiteral(" bytes>");
  }
  return {};
}

QString typeName(const HttpData& data) {
  switch (data.kind()) {
    case HttpData::Kind::json:
      return QStringLiteral("Json");
    case HttpData::Kind::text:
      return QStringLiteral("String");
    case HttpData::Kind::bytes:
      return QStringLiteral("Bytes");
    case HttpData::Kind::none:
      break;
  }
  return QStringLiteral("Null");
}

}  // namespace

// An empty std::function throws when called, so a missing clock is replaced by the system time
// here.
LoggingInterceptor::LoggingInterceptor(AppLogger logger, Clock clock)
    : logger_(std::move(logger)),
      clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); })) {}

// Gives nothing for a missing or empty payload, so that callers drop the whole field from their
// line. An exception while encoding ends in a placeholder with the payload's type and does not
// reach the request being logged.
std::optional<QString> LoggingInterceptor::formatPayload(const HttpData& data) {
  if (data.isNone()) return std::nullopt;
  QString text;
  try {
    text = stringify(data);
  } catch (...) {
    return QStringLiteral("<无法序列化: ") + typeName(data) + u'>';
  }
  if (text.isEmpty()) return std::nullopt;
  return truncate(text);
}

std::optional<QString> LoggingInterceptor::formatQuery(const QueryParameters& query) {
  if (query.isEmpty()) return std::nullopt;
  // Repeated names become one list, in the order of their first appearance.
  Json map = Json::object();
  // The first value is stored as a string, the second turns it into a list, later ones are
  // appended: a=1&a=2&b=3 gives "a":["1","2"] and "b":"3". Going through formatPayload afterwards
  // masks a sensitive name together with its whole list.
  for (const auto& [name, value] : query) {
    const std::string key = name.toStdString();
    const std::string v = value.toStdString();
    if (!map.contains(key)) {
      map[key] = v;
    } else if (map[key].is_array()) {
      map[key].push_back(v);
    } else {
      map[key] = Json::array({map[key], v});
    }
  }
  return formatPayload(HttpData::fromJson(std::move(map)));
}

// Counts UTF-16 units, as QString does: a text of 9000 keeps its first 8192 and gets a note naming
// 9000, so the result is a little longer than the limit. It runs after masking, because a JSON
// text cut earlier would no longer parse.
QString LoggingInterceptor::truncate(const QString& text) {
  if (text.size() <= kMaxPayloadLength) return text;
  return text.left(kMaxPayloadLength) + QStringLiteral("…(已截断，原始长度 ") + QString::number(text.size()) + u')';
}

bool LoggingInterceptor::payloadOmitted(const QUrl& uri) {
  // Matches anywhere in the path, so a prefix as in /api/v1/auth/login still counts. The query is
  // not looked at.
  const QString path = uri.path();
  return path.contains(u"/v1/auth/") || path.contains(u"/v1/pair/") || path.contains(u"/v1/sync/");
}

// Accepts integer types only. A missing start time would convert to 0 and report the whole time
// since the epoch, so the answer is 0 ms instead.
qint64 LoggingInterceptor::elapsed(const RequestOptions& options) const {
  const QVariant started = options.extra.value(kStartedAtExtra.toString());
  const auto type = started.typeId();
  if (type != QMetaType::LongLong && type != QMetaType::Int && type != QMetaType::ULongLong &&
      type != QMetaType::UInt) {
    return 0;
  }
  return clock_() - started.toLongLong();
}

QCoro::Task<void> LoggingInterceptor::onRequest(RequestOptions options, RequestHandler& handler) {
  // A re-sent request that passes here again overwrites the value, so each attempt is timed on its
  // own.
  options.extra.insert(kStartedAtExtra.toString(), QVariant::fromValue<qint64>(clock_()));
  const QUrl uri = options.uri();
  QString line = QStringLiteral("→ 发起请求 | 方法=") + options.method + QStringLiteral(" | 地址=") + displayUri(uri);
  if (auto query = formatQuery(options.queryParameters)) line += QStringLiteral(" | 参数=") + *query;
  if (payloadOmitted(uri)) {
    line += QStringLiteral(" | 请求体=<已省略>");
  } else if (auto body = formatPayload(options.data)) {
    line += QStringLiteral(" | 请求体=") + *body;
  }
  if (auto id = options.headers.value(u"X-Request-Id")) line += QStringLiteral(" | 请求ID=") + *id;
  logger_.debug(line);
  handler.next(std::move(options));
  co_return;
}

QCoro::Task<void> LoggingInterceptor::onResponse(HttpResponse response, ResponseHandler& handler) {
  // Refers into the response, so it must not be used after the move into handler.next below.
  const RequestOptions& o = response.requestOptions;
  const QUrl uri = o.uri();
  QString line = QStringLiteral("← 请求成功 | 状态码=") + QString::number(response.statusCode) +
                 QStringLiteral(" | 方法=") + o.method + QStringLiteral(" | 地址=") + displayUri(uri) +
                 QStringLiteral(" | 耗时=") + QString::number(elapsed(o)) + QStringLiteral("ms");
  if (payloadOmitted(uri)) {
    line += QStringLiteral(" | 响应内容=<已省略>");
  } else if (auto data = formatPayload(response.data)) {
    line += QStringLiteral(" | 响应内容=") + *data;
  }
  logger_.info(line);
  handler.next(std::move(response));
  co_return;
}

QCoro::Task<void> LoggingInterceptor::onError(HttpClientException error, ErrorHandler& handler) {
  // Refers into the error, which is moved only after the line is complete.
  const RequestOptions& o = error.requestOptions();
  const QUrl uri = o.uri();
  QString line = QStringLiteral("✕ 请求失败 | 类型=") + httpClientExceptionKindName(error.kind()) +
                 QStringLiteral(" | 方法=") + o.method + QStringLiteral(" | 地址=") + displayUri(uri) +
                 QStringLiteral(" | 耗时=") + QString::number(elapsed(o)) + QStringLiteral("ms | 原因=") +
                 (error.message() && !error.message()->isEmpty() ? *error.message() : QStringLiteral("未知"));
  if (payloadOmitted(uri)) {
    line += QStringLiteral(" | 请求体=<已省略> | 响应内容=<已省略>");
  } else {
    if (auto query = formatQuery(o.queryParameters)) line += QStringLiteral(" | 参数=") + *query;
    if (auto body = formatPayload(o.data)) line += QStringLiteral(" | 请求体=") + *body;
    // A failure without an answer has a null response; only the request's fields are logged then.
    if (const HttpResponse* response = error.response()) {
      if (auto data = formatPayload(response->data)) line += QStringLiteral(" | 响应内容=") + *data;
    }
  }
  logger_.warning(line);
  handler.next(std::move(error));
  co_return;
}

}  // namespace cindral
