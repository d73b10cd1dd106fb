/*
 * Turns each sync, snapshot and pairing operation into one HTTP exchange with a JSON body and
 * checks the reply's fields before handing back plain structs. The public coroutines go through
 * request(), which sends, maps client failures through mapException() and returns the reply
 * object; small readers such as text(), integer() and list() then pull typed fields out of it.
 * Failures of the HTTP client and misshapen replies both reach the caller as SyncGatewayException,
 * told apart by its code. The gateway keeps no state between calls beyond the shared client and
 * the optional logger, so cursors and ids come from the caller each time.
 */
#include "features/sync/data/gateway/http_sync_gateway.h"

#include <QUrl>

#include <cmath>
#include <map>

#include <nlohmann/json.hpp>

#include "core/network/http_client.h"

namespace cindral::sync {

namespace {

using Json = nlohmann::ordered_json;

// One static object, so that functions returning a const reference have something to refer to when
// there is no usable body. A temporary would leave their callers with a dangling reference.
const Json& emptyObject() {
  static const Json empty = Json::object();
  return empty;
}

// A reply that parses but does not hold what the server promises is no
// answer: it fails instead of giving defaults. Missing fields still read as
// their defaults.
[[noreturn]] void malformed(std::string_view what) {
  // Uses the same code that mapException() gives to format errors, so callers handle an unparsable
  // reply and a misshapen one alike. No HTTP status is attached.
  throw SyncGatewayException("invalid_response", "The sync server sent a malformed answer: " + std::string(what) + ".");
}

std::string quoted(std::string_view key) { return "\"" + std::string(key) + "\""; }

// A reply body that is a JSON object, else an empty one (error answers).
const Json& asMap(const HttpData& data) {
  // The returned reference points into data when the body is an object, so data has to outlive it.
  const Json* json = data.json();
  return json && json->is_object() ? *json : emptyObject();
}

// Treats a JSON null like an absent key, and anything but an object like one without keys. The
// readers below rely on this: nullptr means "use the default", while a present value of the wrong
// type fails. The pointer is valid only as long as the object is.
const Json* field(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// For "id", both {} and {"id": null} give an empty string, while {"id": 7} throws with the text
// "id" is not text.
std::string text(const Json& object, std::string_view key) {
  const Json* v = field(object, key);
  if (!v) return {};
  if (!v->is_string()) malformed(quoted(key) + " is not text");
  return v->get<std::string>();
}

// An integer unchanged, another number truncated toward zero; a value that
// is no number, or none that fits, fails.
std::int64_t integer(const Json* v, std::string_view key) {
  if (!v) return 0;
  // Has to come before the signed test, because nlohmann's is_number_integer() is also true for
  // unsigned values. The parser stores non-negative integers as unsigned, so 9223372036854775808
  // arrives here and is refused instead of wrapping to a negative number.
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) malformed(quoted(key) + " is out of range");
    return static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  if (v->is_number_float()) {
    const double d = std::trunc(v->get<double>());
    // Casting a double outside the int64 range is undefined behaviour, so the bounds sit a little
    // inside the real limit of about 9.223e18. 42.9 becomes 42 and -42.9 becomes -42; 9.21e18
    // written as a float is refused although it would fit.
    if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) malformed(quoted(key) + " is out of range");
    return static_cast<std::int64_t>(d);
  }
  malformed(quoted(key) + " is not a number");
}

// Looks the key up and hands it on, so absent and null read as 0. A caller that must tell absent
// from 0, as ack() does, uses field() and the pointer overload instead.
std::int64_t integer(const Json& object, std::string_view key) { return integer(field(object, key), key); }

// One object per array item.
std::vector<const Json*> list(const Json& object, std::string_view key) {
  // The pointers refer to items inside the object passed in, which must stay alive and unchanged
  // while they are used. Callers keep the reply in a local for that reason.
  std::vector<const Json*> out;
  const Json* v = field(object, key);
  if (!v) return out;
  if (!v->is_array()) malformed(quoted(key) + " is not a list");
  out.reserve(v->size());
  for (const Json& item : *v) {
    if (!item.is_object()) malformed("an item of " + quoted(key) + " is not an object");
    out.push_back(&item);
  }
  return out;
}

// Strict about the type: absent or null is false, but 0, 1 or "true" fails rather than being
// converted.
bool flag(const Json& object, std::string_view key) {
  const Json* v = field(object, key);
  if (!v) return false;
  if (!v->is_boolean()) malformed(quoted(key) + " is not true or false");
  return v->get<bool>();
}

std::map<std::string, std::string> headers(const Json& object, std::string_view key) {
  std::map<std::string, std::string> out;
  const Json* v = field(object, key);
  if (!v) return out;
  if (!v->is_object()) malformed(quoted(key) + " is not an object");
  for (auto it = v->begin(); it != v->end(); ++it) {
    // An entry whose value is not text is left out without failing the reply, unlike a wrong type
    // in the other readers.
    if (it.value().is_string()) out[it.key()] = it.value().get<std::string>();
  }
  return out;
}

// Only the id is encoded; the tail is appended as it is, so its own slash still separates
// segments. Id "a/b" with tail "/approve" gives /v1/pair/a%2Fb/approve.
QString pairPath(const std::string& pairId, std::string_view tail = {}) {
  // Encoded so that an id with "/" or "?" stays one segment.
  return QStringLiteral("/v1/pair/") +
         QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(pairId))) +
         QString::fromUtf8(tail.data(), static_cast<qsizetype>(tail.size()));
}

// Reads only the seconds form of the header: " 120 " gives 120. The HTTP date form does not parse
// as a number and gives nothing, as does a missing header.
std::optional<std::int64_t> retryAfter(const HttpResponse& response) {
  const std::optional<QString> value = response.headers.value(u"retry-after");
  if (!value) return std::nullopt;
  bool ok = false;
  const qlonglong seconds = value->trimmed().toLongLong(&ok, 10);
  if (!ok) return std::nullopt;
  return static_cast<std::int64_t>(seconds);
}

// What a reply must be: a JSON object, or anything at all for the requests
// whose reply is not read.
enum class Reply { object, ignored };

// Replies are small JSON objects; a pull page of 200 sealed events is the
// largest.
constexpr qint64 kReplyMaxBytes = 4LL * 1024 * 1024;
// Eight times the default limit. Spread over 200 events it leaves roughly 163 KiB of reply for
// each.
constexpr qint64 kPullReplyMaxBytes = 32LL * 1024 * 1024;

// Everything is taken by value because this is a coroutine: the frame then owns its arguments, and
// the shared client stays alive across the suspension whatever the caller does meanwhile.
QCoro::Task<Json> request(std::shared_ptr<HttpClient> client, QString method, QString path, HttpData data,
                          QueryParameters query, Reply expected = Reply::object, qint64 maxBytes = kReplyMaxBytes) {
  RequestOptions options = client->newRequest(std::move(method), std::move(path));
  options.data = std::move(data);
  options.queryParameters = std::move(query);
  options.maxResponseBytes = maxBytes;
  if (expected == Reply::object) options.responseType = ResponseType::json;
  std::optional<HttpResponse> response;
  std::optional<SyncGatewayException> failure;
  try {
    response = co_await client->fetch(std::move(options));
  } catch (const HttpClientException& e) {
    // Mapped inside the handler, while the exception and the response it refers to are still
    // alive. The result is kept by value and thrown once the handler has ended. Exceptions of
    // other types pass through unmapped.
    failure = HttpSyncGateway::mapException(e);
  }
  if (failure) throw std::move(*failure);
  // Failures from the fetch have already been thrown here, so ignoring covers only the content of
  // a successful reply, which may be empty or not JSON at all.
  if (expected == Reply::ignored) co_return Json::object();
  const Json* json = response->data.json();
  // Valid JSON may still be an array or a bare value, which the field readers would take for an
  // object with every field missing. Failing here keeps such a reply from turning into defaults.
  if (!json || !json->is_object()) malformed("the answer is not a JSON object");
  co_return *json;
}

HttpData jsonBody(Json body) { return HttpData::fromJson(std::move(body)); }

SyncRemoteEvent remoteEvent(const Json& e) {
  SyncRemoteEvent out;
  out.id = text(e, "id");
  out.seq = integer(e, "seq");
  out.deviceId = text(e, "deviceId");
  out.entity = text(e, "entity");
  out.entityId = text(e, "entityId");
  out.op = text(e, "op");
  out.hlc = text(e, "hlc");
  out.keyVersion = integer(e, "keyVersion");
  out.enc = integer(e, "enc");
  out.ciphertext = text(e, "ciphertext");
  // "entityVersion" and "receivedAt" are not kept.
  return out;
}

void logPullSummary(const AppLogger& logger, const std::string& cursorSent, bool includeMail,
                    const SyncPullPage& page) {
  // A sorted map, so the entities are listed in the same order whatever the order of events: two
  // "b" and one "a" give a:1,b:2.
  std::map<std::string, int> counts;
  for (const SyncRemoteEvent& e : page.events) ++counts[e.entity];
  QString entities;
  for (const auto& [name, count] : counts) {
    if (!entities.isEmpty()) entities += u',';
    entities += QString::fromStdString(name) + u':' + QString::number(count);
  }
  if (entities.isEmpty()) entities = QStringLiteral("无");
  QString line = QStringLiteral("拉取摘要 | 事件=") + QString::number(page.events.size()) + QStringLiteral(" | 游标=") +
                 QString::fromStdString(cursorSent) + QStringLiteral("→") + QString::number(page.cursor) +
                 QStringLiteral(" | 还有更多=") + (page.hasMore ? QStringLiteral("true") : QStringLiteral("false")) +
                 QStringLiteral(" | 实体=") + entities;
  if (includeMail || page.mail) {
    line += QStringLiteral(" | 邮件=");
    line += page.mail ? page.mail->status + QStringLiteral("/未读") +
                            QString::number(page.mail->unreadCount)
                      : QStringLiteral("无");
  }
  // Polls that bring neither events nor mail go to the debug level, which keeps idle polling out
  // of the info log.
  if (!page.events.empty() || page.mail) {
    logger.info(line);
  } else {
    logger.debug(line);
  }
}

}  // namespace

HttpSyncGateway::HttpSyncGateway(std::shared_ptr<HttpClient> client, std::optional<AppLogger> logger)
    : client_(std::move(client)), logger_(std::move(logger)) {}

// Picks the code from the server's error object if it has one, else from the kind of failure, and
// does the same for the message. A reply with {"error": {"code": "x"}} therefore gives "x"
// whatever the kind, while a timeout without a response gives "network_error" and no status.
SyncGatewayException HttpSyncGateway::mapException(const HttpClientException& e) {
  using Kind = HttpClientException::Kind;
  const HttpResponse* response = e.response();
  std::optional<int> statusCode;
  if (response) statusCode = response->statusCode;
  const Json& body = response ? asMap(response->data) : emptyObject();
  const Json* errorField = field(body, "error");
  const Json& error = errorField && errorField->is_object() ? *errorField : emptyObject();

  std::string code;
  // Checks the type by hand instead of calling text(), which would throw on a wrong type and so
  // replace the failure being reported with "invalid_response".
  if (const Json* c = field(error, "code"); c && c->is_string()) {
    code = c->get<std::string>();
  } else {
    // There is no default branch: a kind added to the client needs its own case, or the code stays
    // empty.
    switch (e.kind()) {
      case Kind::connectionTimeout:
      case Kind::sendTimeout:
      case Kind::receiveTimeout:
      case Kind::connectionError:
        code = "network_error";
        break;
      case Kind::badResponse:
      case Kind::badCertificate:
      case Kind::cancel:
      case Kind::unknown:
        code = e.isFormatError() ? "invalid_response" : "http_error";
        break;
    }
  }
  std::string message;
  if (const Json* m = field(error, "message"); m && m->is_string()) {
    message = m->get<std::string>();
  } else if (e.message()) {
    message = e.message()->toStdString();
  } else {
    message = "Sync request failed.";
  }
  return SyncGatewayException(std::move(code), std::move(message), statusCode,
                              response ? retryAfter(*response) : std::nullopt);
}

QCoro::Task<SyncPushResult> HttpSyncGateway::push(std::string workspaceId, std::string deviceId,
                                                  std::vector<SyncEventEnvelope> events) {
  Json body = Json::object();
  body["workspaceId"] = workspaceId;
  body["deviceId"] = deviceId;
  Json list = Json::array();
  for (const SyncEventEnvelope& e : events) list.push_back(e.toJson());
  body["events"] = std::move(list);
  const Json reply = co_await request(client_, QStringLiteral("POST"), QStringLiteral("/v1/sync/push"),
                                      jsonBody(std::move(body)), {});
  SyncPushResult result;
  // The sync:: qualifier is needed because the local variable named list hides the function. An
  // event id the server names in neither array appears in neither result, so it counts as neither
  // accepted nor duplicate.
  for (const Json* ack : sync::list(reply, "accepted")) result.accepted.push_back({text(*ack, "id")});
  for (const Json* ack : sync::list(reply, "duplicate")) result.duplicate.push_back({text(*ack, "id")});
  co_return result;
}

QCoro::Task<SyncPullPage> HttpSyncGateway::pull(std::string cursor, bool includeMail) {
  QueryParameters query{{QStringLiteral("cursor"), QString::fromStdString(cursor)},
                        {QStringLiteral("limit"), QString::number(kPullLimit)}};
  if (includeMail) query.append({QStringLiteral("includeMail"), QStringLiteral("true")});
  const Json reply = co_await request(client_, QStringLiteral("GET"), QStringLiteral("/v1/sync/pull"), HttpData(),
                                      std::move(query), Reply::object, kPullReplyMaxBytes);
  SyncPullPage page;
  // One malformed event fails the whole pull. The caller gets a complete page or an exception, not
  // a page with events dropped.
  for (const Json* e : sync::list(reply, "events")) page.events.push_back(remoteEvent(*e));
  page.cursor = integer(reply, "cursor");
  page.hasMore = flag(reply, "hasMore");
  if (const Json* mail = field(reply, "mail")) {
    if (!mail->is_object()) malformed("\"mail\" is not an object");
    page.mail = MailPoll::fromJson(*mail);
  }
  // Runs after the suspension and reads a member, so the gateway must stay alive until the pull
  // has finished. The cursor logged is the frame's own copy of the one sent.
  if (logger_) logPullSummary(*logger_, cursor, includeMail, page);
  co_return page;
}

QCoro::Task<std::int64_t> HttpSyncGateway::ack(std::int64_t cursor) {
  Json body = Json::object();
  body["cursor"] = cursor;
  const Json reply =
      co_await request(client_, QStringLiteral("POST"), QStringLiteral("/v1/sync/ack"), jsonBody(std::move(body)), {});
  // A reply without a cursor is taken as agreement with the one sent: after sending 57, {} returns
  // 57 and {"cursor": 60} returns 60. Reading it with the 0 default would look like a reset to the
  // start.
  const Json* c = field(reply, "cursor");
  co_return c ? integer(c, "cursor") : cursor;
}

QCoro::Task<SyncCursorSummary> HttpSyncGateway::cursor() {
  const Json reply = co_await request(client_, QStringLiteral("GET"), QStringLiteral("/v1/sync/cursor"), HttpData(), {});
  SyncCursorSummary summary;
  summary.latestSeq = integer(reply, "latestSeq");
  summary.snapshotSeq = integer(reply, "snapshotSeq");
  // Absent, null and empty all leave the fingerprint unset, so a caller does not have to compare
  // against an empty string.
  if (std::string fingerprint = text(reply, "keyFingerprint"); !fingerprint.empty()) {
    summary.keyFingerprint = std::move(fingerprint);
  }
  co_return summary;
}

QCoro::Task<SyncStatusSummary> HttpSyncGateway::status() {
  const Json reply = co_await request(client_, QStringLiteral("GET"), QStringLiteral("/v1/sync/status"), HttpData(), {});
  SyncStatusSummary summary;
  summary.latestSeq = integer(reply, "latestSeq");
  summary.cursor = integer(reply, "cursor");
  summary.lastAckSeq = integer(reply, "lastAckSeq");
  summary.eventCount = integer(reply, "eventCount");
  summary.snapshotSeq = integer(reply, "snapshotSeq");
  // "workspaceId", "deviceId", "revoked" and "revokedAt" are not kept.
  co_return summary;
}

QCoro::Task<void> HttpSyncGateway::registerKey(std::string fingerprint) {
  Json body = Json::object();
  body["fingerprint"] = fingerprint;
  // Completing without an exception is the only sign of success, since the reply is not read.
  co_await request(client_, QStringLiteral("POST"), QStringLiteral("/v1/sync/key"), jsonBody(std::move(body)), {},
                   Reply::ignored);
}

QCoro::Task<SnapshotPrepareResult> HttpSyncGateway::prepareSnapshot(SnapshotInput input) {
  const Json reply = co_await request(client_, QStringLiteral("POST"), QStringLiteral("/v1/sync/snapshot/prepare"),
                                      jsonBody(input.toJson()), {});
  SnapshotPrepareResult result;
  result.uploadUrl = text(reply, "uploadUrl");
  result.uploadHeaders = headers(reply, "uploadHeaders");
  // "snapshotId", "r2Key" and "expiresAt" are not kept.
  co_return result;
}

QCoro::Task<SnapshotCompleteResult> HttpSyncGateway::completeSnapshot(SnapshotInput input) {
  const Json reply = co_await request(client_, QStringLiteral("POST"), QStringLiteral("/v1/sync/snapshot/complete"),
                                      jsonBody(input.toJson()), {});
  co_return SnapshotCompleteResult{text(reply, "snapshotId"), integer(reply, "seq")};
}

QCoro::Task<SnapshotLatestResult> HttpSyncGateway::latestSnapshot() {
  const Json reply =
      co_await request(client_, QStringLiteral("GET"), QStringLiteral("/v1/sync/snapshot/latest"), HttpData(), {});
  SnapshotLatestResult result;
  result.snapshotId = text(reply, "snapshotId");
  result.seq = integer(reply, "seq");
  result.downloadUrl = text(reply, "downloadUrl");
  result.checksum = text(reply, "checksum");
  result.size = integer(reply, "size");
  result.schemaVersion = integer(reply, "schemaVersion");
  result.keyVersion = integer(reply, "keyVersion");
  // A blob announced above the limit is refused before anyone downloads it.
  if (result.size > kSnapshotMaxBytes) {
    throw SyncGatewayException("payload_too_large",
                               "The snapshot is " + std::to_string(result.size) + " bytes, more than the " +
                                   std::to_string(kSnapshotMaxBytes) + " bytes a device accepts.");
  }
  co_return result;
}

QCoro::Task<PairStartResult> HttpSyncGateway::startPairing(std::string codeHash, std::string ephemeralPub) {
  Json body = Json::object();
  body["ephemeralPub"] = ephemeralPub;
  // The hash is sent as received; nothing is hashed here, so the caller has to compute it.
  body["codeHash"] = codeHash;
  const Json reply =
      co_await request(client_, QStringLiteral("POST"), QStringLiteral("/v1/pair/start"), jsonBody(std::move(body)), {});
  co_return PairStartResult{text(reply, "pairId"), integer(reply, "expiresAt")};
}

QCoro::Task<PairSessionResult> HttpSyncGateway::pairingSession(std::string pairId) {
  const Json reply = co_await request(client_, QStringLiteral("GET"), pairPath(pairId), HttpData(), {});
  co_return PairSessionResult{text(reply, "ephemeralPub"), text(reply, "status"), integer(reply, "expiresAt")};
}

QCoro::Task<void> HttpSyncGateway::approvePairing(std::string pairId, std::string code, std::string approverPub,
                                                  std::string wrapped, std::string nonce) {
  Json body = Json::object();
  body["code"] = code;
  body["approverPub"] = approverPub;
  body["wrapped"] = wrapped;
  body["nonce"] = nonce;
  // The values go out as given, without any encryption or encoding at this level beyond JSON, so
  // wrapped must already be in its final form.
  co_await request(client_, QStringLiteral("POST"), pairPath(pairId, "/approve"), jsonBody(std::move(body)), {},
                   Reply::ignored);
}

QCoro::Task<PairResult> HttpSyncGateway::pairingResult(std::string pairId) {
  // A POST without a body, as the pair id in the path is the only input. Fields missing from the
  // reply come back as empty strings, not as a failure.
  const Json reply = co_await request(client_, QStringLiteral("POST"), pairPath(pairId, "/result"), HttpData(), {});
  co_return PairResult{text(reply, "approverPub"), text(reply, "wrapped"), text(reply, "nonce")};
}

}  // namespace cindral::sync
