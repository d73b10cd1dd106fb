#pragma once
// FakeSyncServer: a stateful stand-in for the sync server on 127.0.0.1
// (ephemeral port), for gateway, engine and two-device tests. It keeps a
// real event log per workspace with server sequence numbers, per-device
// cursors and acknowledgements, a key fingerprint, snapshot records with
// pre-signed upload and download paths, pairing sessions, a mailbox part and
// a cloud account part (password sign-in that makes a device, its list);
// and it injects faults per path (status, body, headers, delay, dropped
// connection, no answer at all). Every request is recorded.
//
// A bearer token names a device of a workspace (addDevice). The server
// lives on the test's thread: the event loop that runs the client runs it.

#include "support/loopback_http.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace cindral::testing {

// method, path (as sent, still percent-encoded, without the query), raw
// query, headers, body; header() is null when absent.
struct FakeSyncRequest : LoopbackRequest {
  // Decoded query values in order.
  QList<std::pair<QString, QString>> queryItems() const;
  std::optional<QString> queryValue(const QString& name) const;
  nlohmann::ordered_json json() const;  // the body parsed; discarded on error
};

struct FakeFault {
  enum class Action {
    respond,  // the scripted status, body and headers
    delay,    // waits, then answers as the server would
    drop,     // reads the request, then closes without a word
    hang,     // reads the request and never answers
  };
  Action action = Action::respond;
  int status = 500;
  QByteArray contentType = "application/json";
  QByteArray body;
  QList<std::pair<QByteArray, QByteArray>> headers;
  int delayMs = 0;  // before a scripted answer, or before the real one
  bool sendLength = true;  // false: no Content-Length, the body ends with the connection

  static FakeFault reply(int status, QByteArray body, QByteArray contentType = "application/json");
  // {"error":{"code":...,"message":...}}
  static FakeFault error(int status, const std::string& code, const std::string& message = {});
  static FakeFault delayed(int ms);
  static FakeFault dropConnection();
  static FakeFault hang();
  FakeFault& withHeader(QByteArray name, QByteArray value);
};

class FakeSyncServer {
 public:
  using Json = nlohmann::ordered_json;

  struct StoredEvent {
    std::int64_t seq = 0;
    std::string deviceId;
    std::int64_t receivedAt = 0;  // ms
    Json event;                   // the pushed object as it arrived
  };
  struct SnapshotRecord {
    std::string snapshotId;
    std::int64_t seq = 0;
    std::int64_t size = 0;
    std::string checksum;
    std::int64_t schemaVersion = 0;
    std::int64_t keyVersion = 0;
    std::int64_t createdAt = 0;  // ms
    QByteArray blob;
  };
  struct PairSession {
    std::string pairId;
    std::string workspaceId;
    std::string codeHash;
    std::string ephemeralPub;
    std::string status = "pending";  // "approved" after approve
    std::int64_t expiresAt = 0;
    std::string code, approverPub, wrapped, nonce;
  };

  FakeSyncServer();
  ~FakeSyncServer();
  FakeSyncServer(const FakeSyncServer&) = delete;
  FakeSyncServer& operator=(const FakeSyncServer&) = delete;

  quint16 port() const { return transport_.port(); }
  QString baseUrl() const { return transport_.baseUrl(); }  // "http://127.0.0.1:<port>"

  // --- Devices
  void addDevice(const QString& token, const std::string& workspaceId, const std::string& deviceId);
  void revokeDevice(const std::string& deviceId);

  // --- Cloud accounts: POST /v1/auth/account with these credentials makes a
  // new device of the user's workspace and answers with its session (the
  // access token is a device token as addDevice makes); wrong ones get 401
  // "invalid_credentials". /v1/auth/refresh, /v1/auth/logout and
  // GET /v1/devices answer as a server would.
  void addAccount(const std::string& account, const std::string& password, const std::string& userId,
                  const std::string& workspaceId);
  // The device ids signed in so far, in order.
  std::vector<std::string> signedInDevices() const { return signedIn_; }

  // --- Faults: the next `times` requests whose path (without the query,
  // still encoded) equals `path` get the fault instead of (or before) the
  // real answer; "*" matches every path. Faults of a path run in order.
  void injectFault(const QString& path, FakeFault fault, int times = 1);
  void clearFaults();

  // --- The log
  const std::vector<StoredEvent>& events(const std::string& workspaceId) const;
  std::int64_t latestSeq(const std::string& workspaceId) const;
  // Appends an event as if a device had pushed it (ids are not checked).
  std::int64_t appendEvent(const std::string& workspaceId, const std::string& deviceId, Json event);
  // Changes a stored event in place (a server that tampers with the log).
  void editEvent(const std::string& workspaceId, std::int64_t seq, const std::function<void(Json&)>& edit);
  // Events up to and including `seq` are gone: a pull from before them
  // answers 409 "snapshot_required".
  void pruneThrough(const std::string& workspaceId, std::int64_t seq);
  // Push batches above this many events answer 413 "payload_too_large".
  void setMaxPushEvents(int max) { maxPushEvents_ = max; }
  // Pull pages hold at most this many events (a server may answer fewer
  // than asked for, with "hasMore").
  void setMaxPullEvents(int max) { maxPullEvents_ = max; }

  // --- Cursors of a device
  std::int64_t lastAck(const std::string& deviceId) const;
  std::int64_t lastPulledCursor(const std::string& deviceId) const;

  // --- Key, mail, snapshots, pairing
  std::optional<std::string> keyFingerprint(const std::string& workspaceId) const;
  // As if a device had registered the workspace's key.
  void setKeyFingerprint(const std::string& workspaceId, std::string fingerprint);
  void setMail(const std::string& workspaceId, Json mail);  // the pull's "mail" object when asked for
  // The workspace's mailbox (GET /v1/mailbox answers {"mailbox": it}, null
  // until set) and its mails: GET /v1/mail lists them by "status" (unread,
  // read, all), GET /v1/mail/<id> gives one, /raw its message, and the read
  // marks (POST /v1/mail/read, /v1/mail/<id>/read) set "readAt".
  void setMailbox(const std::string& workspaceId, Json mailbox);
  void addMailItem(const std::string& workspaceId, Json item, QByteArray rawMessage);
  const std::vector<SnapshotRecord>& snapshots(const std::string& workspaceId) const;
  // The blob a download path serves (tests that corrupt it).
  void replaceSnapshotBlob(const std::string& workspaceId, const std::string& snapshotId, QByteArray blob);
  // The id the next pairing start gives (default "pair_<n>").
  void setNextPairId(std::string id) { nextPairId_ = std::move(id); }
  const PairSession* pairSession(const std::string& pairId) const;
  void setNowMs(std::int64_t ms) { nowMs_ = ms; }

  const QList<FakeSyncRequest>& requests() const { return requests_; }
  QList<FakeSyncRequest> requestsTo(const QString& path) const;
  void clearRequests() { requests_.clear(); }

 private:
  struct Device {
    std::string workspaceId;
    std::string deviceId;
    bool revoked = false;
    std::int64_t revokedAt = 0;
    std::string userId;  // devices made by a sign-in
    std::string name;
  };
  struct Account {
    std::string password;
    std::string userId;
    std::string workspaceId;
  };
  struct Workspace {
    std::vector<StoredEvent> events;
    std::set<std::string> eventIds;
    std::int64_t nextSeq = 1;
    std::int64_t prunedThrough = 0;
    std::optional<std::string> keyFingerprint;
    std::optional<Json> mail;
    std::optional<Json> mailbox;
    std::vector<std::pair<Json, QByteArray>> mailItems;
    std::vector<SnapshotRecord> snapshots;
  };
  using Reply = LoopbackResponse;
  struct PendingUpload {
    std::string workspaceId;
    std::string snapshotId;
    std::optional<QByteArray> blob;
  };

  void dispatch(const LoopbackHttpServer::ExchangePtr& exchange, const FakeSyncRequest& request);
  Reply handle(const FakeSyncRequest& r);
  Reply handleApi(const FakeSyncRequest& r, const Device& device, const QStringList& segments);
  Reply handleAuth(const FakeSyncRequest& r, const QStringList& segments);
  Reply handleMail(const FakeSyncRequest& r, Workspace& w, const QStringList& route);
  Json sessionJson(const QString& token, const std::string& account) const;
  Workspace& workspace(const std::string& id) { return workspaces_[id]; }
  std::int64_t now() const;

  static Reply json(int status, const Json& body);
  static Reply error(int status, const std::string& code, const std::string& message);

  std::optional<std::int64_t> nowMs_;
  std::map<QString, Device> devicesByToken_;
  std::map<std::string, std::int64_t> acks_;
  std::map<std::string, std::int64_t> pulled_;
  std::map<std::string, Workspace> workspaces_;
  std::map<QString, std::vector<std::pair<FakeFault, int>>> faults_;
  std::map<std::string, PendingUpload> uploads_;  // by upload token
  std::map<std::string, std::pair<std::string, std::string>> downloads_;  // token -> workspace, snapshot id
  std::map<std::string, PairSession> pairs_;
  std::map<std::string, Account> accounts_;
  std::map<std::string, std::pair<QString, std::string>> refreshTokens_;  // -> access token, account
  std::vector<std::string> signedIn_;
  std::optional<std::string> nextPairId_;
  int pairCounter_ = 0;
  int tokenCounter_ = 0;
  int maxPushEvents_ = 500;
  int maxPullEvents_ = 200;
  QList<FakeSyncRequest> requests_;
  LoopbackHttpServer transport_;  // last: its connections close before the state goes
};

}  // namespace cindral::testing
