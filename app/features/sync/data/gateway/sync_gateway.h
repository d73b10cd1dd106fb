#pragma once
// What the sync asks of its server: the event log (push, pull, ack, cursor,
// status, key registration), snapshots and device pairing, as three
// interfaces with small immutable result models. Payloads travel sealed;
// nothing here knows of encryption.
//
// Every field of a result has a default: a reply that lacks it still gives
// a value. A reply that is no JSON object, or holds a field of the wrong
// type, fails with "invalid_response". Every failure of a request is a
// SyncGatewayException.

#include <QCoroTask>

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "features/mail/data/mail_poll.h"
#include "core/sync_domain/sync_entity.h"

namespace cindral::sync {

// The largest sealed snapshot blob a device uploads or accepts (50 MiB).
inline constexpr std::int64_t kSnapshotMaxBytes = 52'428'800;

// One pushed event, built by the engine from an outbox row.
struct SyncEventEnvelope {
  std::string id;  // the outbox row id, which is the event id
  SyncEntity entity = SyncEntity::platform;
  std::string entityId;
  SyncOperation op = SyncOperation::upsert;
  std::string hlc;
  std::int64_t entityVersion = 1;
  std::int64_t keyVersion = 0;
  std::int64_t enc = 0;  // the cipher's compression flag
  std::string ciphertext;

  // Exactly "id", "entity", "entityId", "op", "hlc", "entityVersion",
  // "keyVersion", "enc", "ciphertext", in this order (wire names).
  nlohmann::ordered_json toJson() const;
};

struct SyncPushAck {
  std::string id;
};

struct SyncPushResult {
  std::vector<SyncPushAck> accepted;
  std::vector<SyncPushAck> duplicate;
};

struct SyncRemoteEvent {
  std::string id;
  std::int64_t seq = 0;
  std::string deviceId;
  std::string entity;  // wire name as the server sent it
  std::string entityId;
  std::string op;
  std::string hlc;
  std::int64_t keyVersion = 0;
  std::int64_t enc = 0;
  std::string ciphertext;
};

struct SyncPullPage {
  std::vector<SyncRemoteEvent> events;
  std::int64_t cursor = 0;
  bool hasMore = false;
  std::optional<MailPoll> mail;
};

struct SyncCursorSummary {
  std::int64_t latestSeq = 0;
  std::int64_t snapshotSeq = 0;
  std::optional<std::string> keyFingerprint;  // absent when missing or empty
};

struct SyncStatusSummary {
  std::int64_t latestSeq = 0;
  std::int64_t cursor = 0;
  std::int64_t lastAckSeq = 0;
  std::int64_t eventCount = 0;
  std::int64_t snapshotSeq = 0;
};

struct SnapshotInput {
  std::string snapshotId;
  std::int64_t seq = 0;
  std::int64_t size = 0;
  std::string checksum;
  std::int64_t schemaVersion = 0;
  std::int64_t keyVersion = 0;

  // "snapshotId", "seq", "size", "checksum", "schemaVersion", "keyVersion".
  nlohmann::ordered_json toJson() const;
};

struct SnapshotPrepareResult {
  std::string uploadUrl;
  std::map<std::string, std::string> uploadHeaders;
};

struct SnapshotCompleteResult {
  std::string snapshotId;
  std::int64_t seq = 0;
};

struct SnapshotLatestResult {
  std::string snapshotId;
  std::int64_t seq = 0;
  std::string downloadUrl;
  std::string checksum;
  std::int64_t size = 0;
  std::int64_t schemaVersion = 0;
  std::int64_t keyVersion = 0;
};

struct PairStartResult {
  std::string pairId;
  std::int64_t expiresAt = 0;  // ms since the Unix epoch
};

struct PairSessionResult {
  std::string ephemeralPub;
  std::string status;
  std::int64_t expiresAt = 0;
};

struct PairResult {
  std::string approverPub;
  std::string wrapped;
  std::string nonce;
};

// A failed request. Codes callers act on: "snapshot_required",
// "device_revoked", "refresh_reused", "not_found" (no snapshot),
// "conflict" (pairing not approved yet), "payload_too_large",
// "network_error", "invalid_response" (a malformed answer); "http_error" for
// any other failure without a code.
class SyncGatewayException : public std::exception {
 public:
  SyncGatewayException(std::string code, std::string message, std::optional<int> statusCode = std::nullopt,
                       std::optional<std::int64_t> retryAfterSeconds = std::nullopt);

  const std::string& code() const noexcept { return code_; }
  const std::string& message() const noexcept { return message_; }
  const std::optional<int>& statusCode() const noexcept { return statusCode_; }
  const std::optional<std::int64_t>& retryAfterSeconds() const noexcept { return retryAfterSeconds_; }

  // "SyncGatewayException(" + code + "): " + message.
  std::string toString() const { return what_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  std::string code_;
  std::string message_;
  std::optional<int> statusCode_;
  std::optional<std::int64_t> retryAfterSeconds_;
  std::string what_;
};

class SyncGateway {
 public:
  virtual ~SyncGateway() = default;
  virtual QCoro::Task<SyncPushResult> push(std::string workspaceId, std::string deviceId,
                                           std::vector<SyncEventEnvelope> events) = 0;
  virtual QCoro::Task<SyncPullPage> pull(std::string cursor, bool includeMail = false) = 0;
  // The server's cursor, or the one sent when the reply has none.
  virtual QCoro::Task<std::int64_t> ack(std::int64_t cursor) = 0;
  virtual QCoro::Task<SyncCursorSummary> cursor() = 0;
  virtual QCoro::Task<SyncStatusSummary> status() = 0;
  virtual QCoro::Task<void> registerKey(std::string fingerprint) = 0;
};

class SyncSnapshotGateway {
 public:
  virtual ~SyncSnapshotGateway() = default;
  virtual QCoro::Task<SnapshotPrepareResult> prepareSnapshot(SnapshotInput input) = 0;
  virtual QCoro::Task<SnapshotCompleteResult> completeSnapshot(SnapshotInput input) = 0;
  // "not_found" when the workspace has none; "payload_too_large" when the
  // announced size exceeds kSnapshotMaxBytes (nothing is downloaded then).
  virtual QCoro::Task<SnapshotLatestResult> latestSnapshot() = 0;
};

class SyncPairingGateway {
 public:
  virtual ~SyncPairingGateway() = default;
  virtual QCoro::Task<PairStartResult> startPairing(std::string codeHash, std::string ephemeralPub) = 0;
  virtual QCoro::Task<PairSessionResult> pairingSession(std::string pairId) = 0;
  virtual QCoro::Task<void> approvePairing(std::string pairId, std::string code, std::string approverPub,
                                           std::string wrapped, std::string nonce) = 0;
  // "conflict" while the pairing is not approved yet.
  virtual QCoro::Task<PairResult> pairingResult(std::string pairId) = 0;
};

}  // namespace cindral::sync
