/*
 * Plays a sync service over loopback HTTP, with its state in memory. Each request is recorded,
 * then dispatch either applies an injected fault or passes it to handle, which serves blob
 * addresses and sign-in without a bearer token and resolves the token to a device for the rest.
 * handleApi then works on that device's workspace: its event log, snapshots, mail and pairings.
 * The setters and getters reach the same state directly, so a test can prepare or inspect what the
 * routes see. Sequence numbers tie push, pull, ack, pruning and snapshots together.
 */
#include "support/fake_sync_server.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace cindral::testing {

using Json = nlohmann::ordered_json;

// --- Requests and faults

QList<std::pair<QString, QString>> FakeSyncRequest::queryItems() const {
  // Splits before decoding, so an encoded separator stays inside its value: "a=1%262&b" gives
  // ("a", "1&2") and ("b", ""). A plus sign is kept as it is, since percent-decoding does not turn
  // it into a space.
  QList<std::pair<QString, QString>> out;
  for (const QString& part : query.split(u'&', Qt::SkipEmptyParts)) {
    const qsizetype eq = part.indexOf(u'=');
    const QString name = eq < 0 ? part : part.left(eq);
    const QString value = eq < 0 ? QString() : part.mid(eq + 1);
    out.append({QUrl::fromPercentEncoding(name.toUtf8()), QUrl::fromPercentEncoding(value.toUtf8())});
  }
  return out;
}

std::optional<QString> FakeSyncRequest::queryValue(const QString& name) const {
  // The first match wins when a name is repeated. A name present without a value gives an empty
  // string, which differs from nullopt for an absent name.
  for (const auto& [key, value] : queryItems()) {
    if (key == name) return value;
  }
  return std::nullopt;
}

Json FakeSyncRequest::json() const {
  // Exceptions are switched off, so a malformed or empty body yields a discarded value. That value
  // is not an object, and this is how the routes' is_object checks turn bad JSON into a 400.
  return Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
}

FakeFault FakeFault::reply(int status, QByteArray body, QByteArray contentType) {
  FakeFault f;
  f.status = status;
  f.body = std::move(body);
  f.contentType = std::move(contentType);
  return f;
}

FakeFault FakeFault::error(int status, const std::string& code, const std::string& message) {
  Json e = Json::object();
  e["code"] = code;
  if (!message.empty()) e["message"] = message;
  Json body = Json::object();
  body["error"] = e;
  return reply(status, QByteArray::fromStdString(body.dump()));
}

FakeFault FakeFault::delayed(int ms) {
  FakeFault f;
  f.action = Action::delay;
  f.delayMs = ms;
  return f;
}

FakeFault FakeFault::dropConnection() {
  FakeFault f;
  f.action = Action::drop;
  return f;
}

FakeFault FakeFault::hang() {
  FakeFault f;
  f.action = Action::hang;
  return f;
}

FakeFault& FakeFault::withHeader(QByteArray name, QByteArray value) {
  headers.append({std::move(name), std::move(value)});
  return *this;
}

// --- The server

FakeSyncServer::FakeSyncServer()
    : transport_("fake sync server", "Fake", [this](const LoopbackHttpServer::ExchangePtr& exchange) {
        FakeSyncRequest request;
        // Copies the transport's fields into the base part of the derived request, which adds the
        // query and JSON helpers.
        static_cast<LoopbackRequest&>(request) = exchange->request();
        // Recorded before dispatch, so requests that are dropped, left hanging or answered by a
        // fault also show up in requestsTo.
        requests_.append(request);
        dispatch(exchange, request);
      }) {}

FakeSyncServer::~FakeSyncServer() = default;

std::int64_t FakeSyncServer::now() const {
  return nowMs_ ? *nowMs_ : QDateTime::currentMSecsSinceEpoch();
}

void FakeSyncServer::addDevice(const QString& token, const std::string& workspaceId, const std::string& deviceId) {
  // Replaces the whole record for a token already in use, its revoked state included.
  devicesByToken_[token] = Device{workspaceId, deviceId};
  workspace(workspaceId);
}

void FakeSyncServer::addAccount(const std::string& account, const std::string& password, const std::string& userId,
                                const std::string& workspaceId) {
  accounts_[account] = Account{password, userId, workspaceId};
  workspace(workspaceId);
}

void FakeSyncServer::revokeDevice(const std::string& deviceId) {
  for (auto& [token, device] : devicesByToken_) {
    if (device.deviceId == deviceId) {
      // The token stays in the map with a mark on it. handle can then answer 403 device_revoked,
      // where a removed token would get the 401 for an unknown one. Every token of the device is
      // marked.
      device.revoked = true;
      device.revokedAt = now();
    }
  }
}

void FakeSyncServer::injectFault(const QString& path, FakeFault fault, int times) {
  // Faults for one path queue up and are used in the order they were injected; dispatch counts
  // times down on the front one.
  faults_[path].push_back({std::move(fault), times});
}

void FakeSyncServer::clearFaults() { faults_.clear(); }

const std::vector<FakeSyncServer::StoredEvent>& FakeSyncServer::events(const std::string& workspaceId) const {
  // The function returns a reference, so the empty result needs static storage. Looking up with
  // find keeps this const getter from adding a workspace.
  static const std::vector<StoredEvent> none;
  auto it = workspaces_.find(workspaceId);
  return it == workspaces_.end() ? none : it->second.events;
}

std::int64_t FakeSyncServer::latestSeq(const std::string& workspaceId) const {
  auto it = workspaces_.find(workspaceId);
  // nextSeq is the number the next event will get, so the latest one given out is one less.
  // Pruning does not lower it.
  return it == workspaces_.end() ? 0 : it->second.nextSeq - 1;
}

std::int64_t FakeSyncServer::appendEvent(const std::string& workspaceId, const std::string& deviceId, Json event) {
  Workspace& w = workspace(workspaceId);
  StoredEvent stored;
  // Numbers are handed out in append order, so the events list stays sorted by seq; the pull loop
  // relies on that for its cursor.
  stored.seq = w.nextSeq++;
  stored.deviceId = deviceId;
  stored.receivedAt = now();
  // Remembers the id so that a later push of the same event is reported as a duplicate. This
  // function itself does not refuse a repeated id, and an event without a string id is stored but
  // not remembered.
  if (event.is_object() && event.contains("id") && event["id"].is_string()) {
    w.eventIds.insert(event["id"].get<std::string>());
  }
  stored.event = std::move(event);
  w.events.push_back(std::move(stored));
  return w.events.back().seq;
}

void FakeSyncServer::editEvent(const std::string& workspaceId, std::int64_t seq,
                               const std::function<void(Json&)>& edit) {
  for (StoredEvent& e : workspace(workspaceId).events) {
    // Changes the stored event in place; its seq and the remembered ids stay as they were.
    if (e.seq == seq) edit(e.event);
  }
}

void FakeSyncServer::pruneThrough(const std::string& workspaceId, std::int64_t seq) {
  Workspace& w = workspace(workspaceId);
  // The mark moves forward only. After pruning through 5, a pull from cursor 4 gets 409
  // snapshot_required, while cursor 5 is still good and continues with event 6. The ids of pruned
  // events stay remembered, so pushing one again counts as a duplicate.
  w.prunedThrough = std::max(w.prunedThrough, seq);
  std::erase_if(w.events, [seq](const StoredEvent& e) { return e.seq <= seq; });
}

std::int64_t FakeSyncServer::lastAck(const std::string& deviceId) const {
  auto it = acks_.find(deviceId);
  return it == acks_.end() ? 0 : it->second;
}

std::int64_t FakeSyncServer::lastPulledCursor(const std::string& deviceId) const {
  auto it = pulled_.find(deviceId);
  return it == pulled_.end() ? 0 : it->second;
}

void FakeSyncServer::setKeyFingerprint(const std::string& workspaceId, std::string fingerprint) {
  workspace(workspaceId).keyFingerprint = std::move(fingerprint);
}

std::optional<std::string> FakeSyncServer::keyFingerprint(const std::string& workspaceId) const {
  auto it = workspaces_.find(workspaceId);
  return it == workspaces_.end() ? std::nullopt : it->second.keyFingerprint;
}

void FakeSyncServer::setMail(const std::string& workspaceId, Json mail) { workspace(workspaceId).mail = std::move(mail); }

void FakeSyncServer::setMailbox(const std::string& workspaceId, Json mailbox) {
  workspace(workspaceId).mailbox = std::move(mailbox);
}

void FakeSyncServer::addMailItem(const std::string& workspaceId, Json item, QByteArray rawMessage) {
  workspace(workspaceId).mailItems.emplace_back(std::move(item), std::move(rawMessage));
}


const std::vector<FakeSyncServer::SnapshotRecord>& FakeSyncServer::snapshots(const std::string& workspaceId) const {
  static const std::vector<SnapshotRecord> none;
  auto it = workspaces_.find(workspaceId);
  return it == workspaces_.end() ? none : it->second.snapshots;
}

void FakeSyncServer::replaceSnapshotBlob(const std::string& workspaceId, const std::string& snapshotId,
                                         QByteArray blob) {
  for (SnapshotRecord& s : workspace(workspaceId).snapshots) {
    // Only the bytes change. The record keeps its old size and checksum, so a client that compares
    // a download with the metadata can be shown a mismatch.
    if (s.snapshotId == snapshotId) s.blob = blob;
  }
}

const FakeSyncServer::PairSession* FakeSyncServer::pairSession(const std::string& pairId) const {
  auto it = pairs_.find(pairId);
  return it == pairs_.end() ? nullptr : &it->second;
}

QList<FakeSyncRequest> FakeSyncServer::requestsTo(const QString& path) const {
  QList<FakeSyncRequest> out;
  for (const FakeSyncRequest& r : requests_) {
    if (r.path == path) out.append(r);
  }
  return out;
}

// --- Transport

void FakeSyncServer::dispatch(const LoopbackHttpServer::ExchangePtr& exchange, const FakeSyncRequest& request) {
  std::optional<FakeFault> fault;
  // A fault set for the exact path goes before one set for "*", and one request uses up at most
  // one fault.
  for (const QString& key : {request.path, QStringLiteral("*")}) {
    auto it = faults_.find(key);
    if (it == faults_.end() || it->second.empty()) continue;
    auto& [f, times] = it->second.front();
    // Copied before the erase below, which destroys the queue entry that f refers to.
    fault = f;
    // With times 2, the first request leaves 1 and the second reaches 0 and removes the fault. A
    // count of 0 or less still acts once, because the test comes after the use.
    if (--times <= 0) it->second.erase(it->second.begin());
    break;
  }
  if (!fault) {
    exchange->respond(handle(request));
    return;
  }
  switch (fault->action) {
    case FakeFault::Action::hang:
      // Returns without an answer, so the client is left waiting until its own timeout or the end
      // of the connection.
      return;
    case FakeFault::Action::drop:
      exchange->abort();
      return;
    case FakeFault::Action::delay:
      // The real answer is worked out when the delay ends, as a slow server would.
      exchange->after(fault->delayMs, [this, request](LoopbackHttpServer::Exchange& live) {
        // The request is captured by value because the caller's object is gone by the time the
        // delay ends.
        live.respond(handle(request));
      });
      return;
    case FakeFault::Action::respond: {
      Reply reply{fault->status, {}, fault->contentType, fault->body, fault->headers, fault->sendLength};
      if (fault->delayMs > 0) {
        // A canned reply can be late as well. It is captured by value, since the local ends with
        // this call.
        exchange->after(fault->delayMs, [reply](LoopbackHttpServer::Exchange& live) { live.respond(reply); });
      } else {
        exchange->respond(reply);
      }
      return;
    }
  }
}

FakeSyncServer::Reply FakeSyncServer::json(int status, const Json& body) {
  return Reply{status, {}, "application/json", QByteArray::fromStdString(body.dump()), {}};
}

FakeSyncServer::Reply FakeSyncServer::error(int status, const std::string& code, const std::string& message) {
  Json e = Json::object();
  e["code"] = code;
  e["message"] = message;
  Json body = Json::object();
  body["error"] = e;
  return json(status, body);
}

// --- The API

namespace {

std::string str(const Json& o, const char* key) {
  auto it = o.find(key);
  // A missing key, a value of another type and a body that is no object all give an empty string,
  // so callers test required fields with empty() alone.
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::int64_t num(const Json& o, const char* key) {
  auto it = o.find(key);
  // Gives 0 for a missing or non-integer value. Where 0 must be told apart from absent, callers
  // check hasInteger first.
  return it != o.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

bool hasInteger(const Json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_number_integer();
}

}  // namespace

FakeSyncServer::Reply FakeSyncServer::handle(const FakeSyncRequest& r) {
  QStringList segments = r.path.split(u'/', Qt::SkipEmptyParts);
  // Decoding comes after the split, so an encoded slash stays within its segment and cannot change
  // the route.
  for (QString& s : segments) s = QUrl::fromPercentEncoding(s.toUtf8());

  // Pre-signed blob addresses: the token is the credential.
  if (segments.size() == 3 && segments[0] == u"blob") {
    const std::string token = segments[2].toStdString();
    if (segments[1] == u"upload" && r.method == u"PUT") {
      auto it = uploads_.find(token);
      if (it == uploads_.end()) return error(403, "forbidden", "Unknown upload address.");
      // Stores the body on the pending upload without checking it; sync/snapshot/complete compares
      // size and checksum later. A second PUT to the same address replaces the first.
      it->second.blob = r.body;
      return Reply{200, {}, "text/plain", "OK", {}};
    }
    if (segments[1] == u"download" && r.method == u"GET") {
      auto it = downloads_.find(token);
      if (it == downloads_.end()) return error(403, "forbidden", "Unknown download address.");
      // The snapshot is looked up at download time, so bytes swapped by replaceSnapshotBlob after
      // the address was handed out are the ones sent.
      for (const SnapshotRecord& s : workspace(it->second.first).snapshots) {
        if (s.snapshotId == it->second.second) return Reply{200, {}, "application/octet-stream", s.blob, {}};
      }
      return error(404, "not_found", "Snapshot not found.");
    }
    return error(405, "method_not_allowed", "Method not allowed.");
  }

  if (segments.value(0) != u"v1") return error(404, "not_found", "Not found.");
  // Sign-in and refresh come before the bearer check, because a client calling them may have no
  // valid access token yet.
  if (segments.value(1) == u"auth") return handleAuth(r, segments);
  const QString auth = r.header(u"Authorization");
  if (!auth.startsWith(u"Bearer ")) return error(401, "unauthorized", "Missing access token.");
  // Skips the 7 characters of "Bearer ", leaving the token.
  auto device = devicesByToken_.find(auth.mid(7));
  if (device == devicesByToken_.end()) return error(401, "unauthorized", "Unknown access token.");
  if (device->second.revoked) return error(403, "device_revoked", "This device was revoked.");
  return handleApi(r, device->second, segments);
}

FakeSyncServer::Json FakeSyncServer::sessionJson(const QString& token, const std::string& account) const {
  // Throws for an unknown token, so callers must pass one that is already in devicesByToken_.
  // Sign-in adds the device first, and refresh tokens are stored only after that.
  const Device& d = devicesByToken_.at(token);
  Json user = Json::object();
  user["id"] = d.userId;
  user["email"] = account;
  user["emailVerified"] = true;
  Json ws = Json::object();
  ws["id"] = d.workspaceId;
  ws["name"] = "Personal";
  ws["role"] = "owner";
  Json device = Json::object();
  device["id"] = d.deviceId;
  device["platform"] = "linux";
  device["name"] = d.name;
  device["current"] = true;
  Json body = Json::object();
  body["accessToken"] = token.toStdString();
  body["refreshToken"] = "ref_" + d.deviceId;
  body["expiresIn"] = 3600;
  body["user"] = user;
  body["workspace"] = ws;
  body["device"] = device;
  return body;
}

FakeSyncServer::Reply FakeSyncServer::handleAuth(const FakeSyncRequest& r, const QStringList& segments) {
  const QString route = segments.mid(1).join(u'/');
  if (r.method != u"POST") return error(405, "method_not_allowed", "Method not allowed.");
  const Json body = r.json();
  if (route == u"auth/account") {
    const std::string account = str(body, "account");
    auto it = accounts_.find(account);
    if (it == accounts_.end() || it->second.password != str(body, "password")) {
      return error(401, "invalid_credentials", "The account or password is wrong.");
    }
    // Ids follow the number of sign-ins: the first gives dev_1 with tok_dev_1 and ref_dev_1. Each
    // sign-in therefore makes a new device, even for the same account.
    const std::string deviceId = "dev_" + std::to_string(signedIn_.size() + 1);
    const QString token = QString::fromStdString("tok_" + deviceId);
    addDevice(token, it->second.workspaceId, deviceId);
    // Taken after addDevice, which overwrites the record; a user id or name set earlier would be
    // lost. The user id is also what makes the device appear in the devices list.
    Device& d = devicesByToken_[token];
    d.userId = it->second.userId;
    const Json input = body.contains("device") ? body["device"] : Json::object();
    d.name = input.is_object() && input.contains("name") && input["name"].is_string()
                 ? input["name"].get<std::string>()
                 : deviceId;
    signedIn_.push_back(deviceId);
    refreshTokens_["ref_" + deviceId] = {token, account};
    return json(200, sessionJson(token, account));
  }
  if (route == u"auth/refresh") {
    auto it = refreshTokens_.find(str(body, "refreshToken"));
    if (it == refreshTokens_.end()) return error(401, "invalid_refresh_token", "The session has ended.");
    // Hands back the same access token and refresh token as the sign-in did; nothing is rotated.
    return json(200, sessionJson(it->second.first, it->second.second));
  }
  if (route == u"auth/logout") return json(200, Json::object());
  return error(404, "not_found", "Not found.");
}

FakeSyncServer::Reply FakeSyncServer::handleMail(const FakeSyncRequest& r, Workspace& w, const QStringList& route) {
  const bool get = r.method == u"GET";
  const bool post = r.method == u"POST";
  if (route.size() == 1 && route[0] == u"mailbox" && get) {
    return json(200, Json{{"mailbox", w.mailbox ? *w.mailbox : Json(nullptr)}});
  }
  if (route.value(0) != u"mail") return error(404, "not_found", "Not found.");
  auto markRead = [&](const std::set<std::string>& ids) {
    int updated = 0;
    for (auto& [item, raw] : w.mailItems) {
      // Only unread items are stamped and counted. With A read and B and C unread, marking A and B
      // gives updated 1, unreadCount 1 and readCount 2. Unknown ids are ignored.
      if (ids.count(str(item, "id")) && (!item.contains("readAt") || item["readAt"].is_null())) {
        item["readAt"] = "2024-01-01T00:00:00Z";
        ++updated;
      }
    }
    int unread = 0;
    for (const auto& [item, raw] : w.mailItems) unread += (!item.contains("readAt") || item["readAt"].is_null()) ? 1 : 0;
    return json(200, Json{{"updated", updated},
                          {"unreadCount", unread},
                          {"readCount", static_cast<int>(w.mailItems.size()) - unread},
                          {"trimmedReadCount", 0}});
  };
  if (route.size() == 1 && get) {
    const QString status = r.queryValue(QStringLiteral("status")).value_or(QStringLiteral("all"));
    Json items = Json::array();
    for (const auto& [item, raw] : w.mailItems) {
      const bool read = item.contains("readAt") && !item["readAt"].is_null();
      // For status "read" the left side is true and picks the read items. Any other value except
      // "all" makes it false and picks the unread ones.
      if (status == u"all" || (status == u"read") == read) items.push_back(item);
    }
    return json(200, Json{{"items", items}, {"nextCursor", nullptr}, {"hasMore", false}});
  }
  // Must come before the item loop, where "read" in this place would be taken for a mail id.
  if (route.size() == 2 && route[1] == u"read" && post) {
    std::set<std::string> ids;
    const Json body = r.json();
    if (body.is_object() && body.contains("ids") && body["ids"].is_array()) {
      for (const Json& id : body["ids"]) {
        if (id.is_string()) ids.insert(id.get<std::string>());
      }
    }
    return markRead(ids);
  }
  for (const auto& [item, raw] : w.mailItems) {
    // A bare "mail" route that was not a GET has no id segment; the size test keeps route[1] from
    // being read and lets it end in the 404.
    if (route.size() < 2 || str(item, "id") != route[1].toStdString()) continue;
    if (route.size() == 2 && get) return json(200, item);
    if (route.size() == 3 && route[2] == u"raw" && get) return Reply{200, {}, "message/rfc822", raw, {}};
    if (route.size() == 3 && route[2] == u"read" && post) return markRead({str(item, "id")});
  }
  return error(404, "not_found", "Mail not found.");
}

FakeSyncServer::Reply FakeSyncServer::handleApi(const FakeSyncRequest& r, const Device& device,
                                                const QStringList& segments) {
  Workspace& w = workspace(device.workspaceId);
  const QString route = segments.mid(1).join(u'/');
  const bool post = r.method == u"POST";
  const bool get = r.method == u"GET";

  if (segments.value(1) == u"mailbox" || segments.value(1) == u"mail") return handleMail(r, w, segments.mid(1));
  if (route == u"devices" && get) {
    Json list = Json::array();
    for (const auto& [token, d] : devicesByToken_) {
      // Lists devices of the caller's workspace that have a user id, which sign-in sets; one
      // without it is left out.
      if (d.workspaceId != device.workspaceId || d.userId.empty()) continue;
      Json item = Json::object();
      item["id"] = d.deviceId;
      item["platform"] = "linux";
      item["name"] = d.name;
      item["current"] = d.deviceId == device.deviceId;
      list.push_back(item);
    }
    Json out = Json::object();
    out["devices"] = list;
    return json(200, out);
  }
  if (route == u"sync/push" && post) {
    const Json body = r.json();
    if (!body.is_object() || !body.contains("events") || !body["events"].is_array()) {
      return error(400, "invalid_request", "A push needs an events list.");
    }
    if (str(body, "workspaceId") != device.workspaceId) {
      return error(403, "workspace_forbidden", "The workspace does not belong to this session.");
    }
    if (str(body, "deviceId") != device.deviceId) return error(403, "forbidden", "The device id does not match.");
    if (static_cast<int>(body["events"].size()) > maxPushEvents_) {
      return error(413, "payload_too_large", "Too many events in one push.");
    }
    // Checks every event before the first is stored, so a push with one bad event leaves the log
    // unchanged.
    for (const Json& e : body["events"]) {
      if (!e.is_object() || str(e, "id").empty() || str(e, "entity").empty() || str(e, "op").empty() ||
          !e.contains("ciphertext") || !e["ciphertext"].is_string()) {
        return error(400, "invalid_request", "An event lacks a required field.");
      }
    }
    Json accepted = Json::array();
    Json duplicate = Json::array();
    for (const Json& e : body["events"]) {
      const std::string id = str(e, "id");
      // appendEvent adds to eventIds as the loop runs, so an id given twice within one push is
      // accepted once and then reported as a duplicate.
      if (w.eventIds.count(id)) {
        // Stays 0 when the id is remembered but its event has been pruned from the log.
        std::int64_t seq = 0;
        for (const StoredEvent& s : w.events) {
          if (str(s.event, "id") == id) seq = s.seq;
        }
        duplicate.push_back(Json{{"id", id}, {"seq", seq}});
        continue;
      }
      const std::int64_t seq = appendEvent(device.workspaceId, device.deviceId, e);
      accepted.push_back(Json{{"id", id}, {"seq", seq}});
    }
    Json reply = Json::object();
    reply["accepted"] = accepted;
    reply["duplicate"] = duplicate;
    reply["cursor"] = w.nextSeq - 1;
    return json(200, reply);
  }

  if (route == u"sync/pull" && get) {
    bool ok = true;
    const QString cursorText = r.queryValue(QStringLiteral("cursor")).value_or(QStringLiteral("0"));
    const std::int64_t cursor = cursorText.isEmpty() ? 0 : cursorText.toLongLong(&ok);
    if (!ok || cursor < 0) return error(400, "invalid_request", "The cursor is not a number.");
    int limit = r.queryValue(QStringLiteral("limit")).value_or(QStringLiteral("200")).toInt(&ok);
    // A limit that is not a number, is zero or is negative falls back to 200, whereas a bad cursor
    // is refused with 400. The server's own maximum is applied afterwards.
    if (!ok || limit <= 0) limit = 200;
    limit = std::min(limit, maxPullEvents_);
    if (cursor < w.prunedThrough) {
      return error(409, "snapshot_required", "Events before the cursor are gone; restore a snapshot.");
    }
    Json events = Json::array();
    std::int64_t last = cursor;
    bool more = false;
    for (const StoredEvent& s : w.events) {
      if (s.seq <= cursor) continue;
      // The page is full and another event is waiting, so hasMore is true only if something is
      // really left. With events 1 to 3, cursor 0 and limit 2, the reply holds 1 and 2, cursor 2
      // and hasMore true; the next pull gets 3 and false.
      if (static_cast<int>(events.size()) == limit) {
        more = true;
        break;
      }
      Json e = Json::object();
      e["id"] = s.event.value("id", Json());
      e["seq"] = s.seq;
      e["deviceId"] = s.deviceId;
      for (const char* key : {"entity", "entityId", "op", "hlc", "entityVersion", "keyVersion", "enc", "ciphertext"}) {
        // Fields the stored event lacks are sent as null, so the keys are present in each reply.
        e[key] = s.event.contains(key) ? s.event[key] : Json();
      }
      e["receivedAt"] = s.receivedAt;
      events.push_back(std::move(e));
      last = s.seq;
    }
    // Holds the end of the latest pull, not the furthest one: pulling again from an older cursor
    // can move it back. With no new events it equals the cursor sent.
    pulled_[device.deviceId] = last;
    Json reply = Json::object();
    reply["events"] = events;
    reply["cursor"] = last;
    reply["hasMore"] = more;
    if (r.queryValue(QStringLiteral("includeMail")) == QStringLiteral("true") && w.mail) reply["mail"] = *w.mail;
    return json(200, reply);
  }

  if (route == u"sync/ack" && post) {
    const Json body = r.json();
    if (!body.is_object() || !hasInteger(body, "cursor")) return error(400, "invalid_request", "An ack needs a cursor.");
    // An ack cannot pass the newest event or move back. With latest seq 5 and a stored ack of 4,
    // cursor 9 is cut to 5, and a later ack of 3 still returns 5.
    const std::int64_t cursor = std::min(num(body, "cursor"), w.nextSeq - 1);
    std::int64_t& ack = acks_[device.deviceId];
    ack = std::max(ack, cursor);
    return json(200, Json{{"cursor", ack}});
  }

  // Takes the snapshot completed last, which need not be the one with the highest seq; 0 means
  // there is none.
  const auto snapshotSeq = [&w] { return w.snapshots.empty() ? std::int64_t{0} : w.snapshots.back().seq; };

  if (route == u"sync/cursor" && get) {
    Json reply = Json::object();
    reply["latestSeq"] = w.nextSeq - 1;
    reply["snapshotSeq"] = snapshotSeq();
    reply["keyFingerprint"] = w.keyFingerprint ? Json(*w.keyFingerprint) : Json();
    return json(200, reply);
  }

  if (route == u"sync/status" && get) {
    Json reply = Json::object();
    reply["workspaceId"] = device.workspaceId;
    reply["deviceId"] = device.deviceId;
    reply["latestSeq"] = w.nextSeq - 1;
    reply["cursor"] = lastPulledCursor(device.deviceId);
    reply["lastAckSeq"] = lastAck(device.deviceId);
    reply["eventCount"] = static_cast<std::int64_t>(w.events.size());
    reply["snapshotSeq"] = snapshotSeq();
    reply["revoked"] = device.revoked;
    reply["revokedAt"] = device.revoked ? Json(device.revokedAt) : Json();
    return json(200, reply);
  }

  if (route == u"sync/key" && post) {
    const Json body = r.json();
    const std::string fingerprint = body.is_object() ? str(body, "fingerprint") : std::string();
    if (fingerprint.empty()) return error(400, "invalid_request", "A fingerprint is required.");
    // Overwrites any earlier fingerprint without comparing them.
    w.keyFingerprint = fingerprint;
    return json(200, Json{{"ok", true}});
  }

  if ((route == u"sync/snapshot/prepare" || route == u"sync/snapshot/complete") && post) {
    const Json body = r.json();
    // Both steps need the same metadata. Only complete's own values are compared with the uploaded
    // bytes and kept; prepare uses just the snapshot id.
    if (!body.is_object() || str(body, "snapshotId").empty() || !hasInteger(body, "seq") ||
        !hasInteger(body, "size") || str(body, "checksum").empty()) {
      return error(400, "invalid_request", "Snapshot metadata is incomplete.");
    }
    const std::string snapshotId = str(body, "snapshotId");
    if (route.endsWith(u"prepare")) {
      const std::string token = "up" + std::to_string(++tokenCounter_);
      // The blob starts as nullopt, which complete reads as not uploaded. An upload of zero bytes
      // still counts as one.
      uploads_[token] = PendingUpload{device.workspaceId, snapshotId, std::nullopt};
      Json reply = Json::object();
      reply["snapshotId"] = snapshotId;
      reply["uploadUrl"] = (baseUrl() + QStringLiteral("/blob/upload/")).toStdString() + token;
      reply["r2Key"] = device.workspaceId + "/" + snapshotId;
      reply["expiresAt"] = now() + 900'000;
      reply["uploadHeaders"] = Json{{"x-fake-upload", token}};
      return json(200, reply);
    }
    const PendingUpload* upload = nullptr;
    for (const auto& [token, u] : uploads_) {
      // One snapshot id can have several prepared uploads. Those without a blob are passed over,
      // and among the others the last one visited is used.
      if (u.workspaceId == device.workspaceId && u.snapshotId == snapshotId && u.blob) upload = &u;
    }
    if (!upload) return error(409, "conflict", "The snapshot was not uploaded.");
    // The size is compared before the hash, so a body wrong in both gets the size message.
    if (upload->blob->size() != num(body, "size")) return error(400, "invalid_request", "Snapshot size does not match.");
    const std::string checksum =
        QCryptographicHash::hash(*upload->blob, QCryptographicHash::Sha256).toHex().toStdString();
    if (checksum != str(body, "checksum")) return error(400, "invalid_request", "Snapshot checksum does not match.");
    SnapshotRecord record;
    record.snapshotId = snapshotId;
    record.seq = num(body, "seq");
    record.size = num(body, "size");
    record.checksum = checksum;
    record.schemaVersion = num(body, "schemaVersion");
    record.keyVersion = num(body, "keyVersion");
    record.createdAt = now();
    record.blob = *upload->blob;
    w.snapshots.push_back(std::move(record));
    return json(200, Json{{"snapshotId", snapshotId}, {"seq", w.snapshots.back().seq}});
  }

  if (route == u"sync/snapshot/latest" && get) {
    if (w.snapshots.empty()) return error(404, "not_found", "No snapshot yet.");
    const SnapshotRecord& s = w.snapshots.back();
    const std::string token = "down" + std::to_string(++tokenCounter_);
    // Each call makes a new address, and earlier ones keep working. The token maps to workspace
    // and snapshot id rather than to the bytes.
    downloads_[token] = {device.workspaceId, s.snapshotId};
    Json reply = Json::object();
    reply["snapshotId"] = s.snapshotId;
    reply["seq"] = s.seq;
    reply["downloadUrl"] = (baseUrl() + QStringLiteral("/blob/download/")).toStdString() + token;
    reply["checksum"] = s.checksum;
    reply["size"] = s.size;
    reply["schemaVersion"] = s.schemaVersion;
    reply["keyVersion"] = s.keyVersion;
    reply["createdAt"] = s.createdAt;
    return json(200, reply);
  }

  // Pairing: /v1/pair/start, /v1/pair/<id>, /v1/pair/<id>/approve, /v1/pair/<id>/result.
  if (segments.value(1) == u"pair") {
    // Has to come before the lookup by id, since "start" stands where the pairing id does in the
    // other routes.
    if (segments.size() == 3 && segments[2] == u"start" && post) {
      const Json body = r.json();
      if (!body.is_object() || str(body, "ephemeralPub").empty() || str(body, "codeHash").empty()) {
        return error(400, "invalid_request", "A pairing needs a public key and a code hash.");
      }
      PairSession session;
      // An id preset by the test is used for one pairing and cleared by the exchange; later ones
      // go back to pair_1, pair_2 and so on. The counter does not advance for a preset id.
      session.pairId = nextPairId_ ? *std::exchange(nextPairId_, std::nullopt) : "pair_" + std::to_string(++pairCounter_);
      session.workspaceId = device.workspaceId;
      session.codeHash = str(body, "codeHash");
      session.ephemeralPub = str(body, "ephemeralPub");
      session.expiresAt = now() + 600'000;
      const PairSession& stored = pairs_[session.pairId] = session;
      return json(200, Json{{"pairId", stored.pairId}, {"expiresAt", stored.expiresAt}});
    }
    if (segments.size() < 3) return error(404, "not_found", "Not found.");
    auto it = pairs_.find(segments[2].toStdString());
    // A pairing of another workspace gets the same 404 as an unknown one, so the reply does not
    // reveal that it exists.
    if (it == pairs_.end() || it->second.workspaceId != device.workspaceId) {
      return error(404, "not_found", "No such pairing.");
    }
    PairSession& session = it->second;
    // Answered before the expiry check, so the status can still be read from a pairing that has
    // run out.
    if (segments.size() == 3 && get) {
      Json reply = Json::object();
      reply["pairId"] = session.pairId;
      reply["ephemeralPub"] = session.ephemeralPub;
      reply["status"] = session.status;
      reply["expiresAt"] = session.expiresAt;
      return json(200, reply);
    }
    // Applies to approve and result alike. The comparison is strict, so the exact expiry moment,
    // 600,000 ms after start, is still accepted.
    if (now() > session.expiresAt) return error(410, "expired", "The pairing expired.");
    if (segments.size() == 4 && segments[3] == u"approve" && post) {
      const Json body = r.json();
      if (!body.is_object()) return error(400, "invalid_request", "An approval needs a body.");
      // An approval is final: a second one gets 409 and cannot replace the stored key material.
      if (session.status == "approved") return error(409, "conflict", "The pairing is already approved.");
      session.code = str(body, "code");
      session.approverPub = str(body, "approverPub");
      session.wrapped = str(body, "wrapped");
      session.nonce = str(body, "nonce");
      session.status = "approved";
      return json(200, Json{{"ok", true}});
    }
    if (segments.size() == 4 && segments[3] == u"result" && post) {
      // Reading the result changes nothing, so it can be fetched repeatedly until the pairing
      // expires.
      if (session.status != "approved") return error(409, "conflict", "The pairing is not approved yet.");
      Json reply = Json::object();
      reply["pairId"] = session.pairId;
      reply["approverPub"] = session.approverPub;
      reply["wrapped"] = session.wrapped;
      reply["nonce"] = session.nonce;
      return json(200, reply);
    }
  }
  // Known routes called with the wrong method also end here, as 404 rather than 405.
  return error(404, "not_found", "Not found.");
}

}  // namespace cindral::testing
