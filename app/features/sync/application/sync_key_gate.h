#pragma once
// The sync key gate: before the signed-in application shows, it decides
// whether this device holds the workspace's root key. The server keeps only
// the fingerprint of the key the workspace uses; the gate compares it with
// the local key's, registers the local one when the workspace has none yet,
// and marks a matching key trusted and registered. Its memory is those two
// marks: once set, later evaluations need no network.
//
// Outcomes: allowed (sync enabled, or disabled when the server says sync is
// unavailable for the account), required (the key-gate pages: import the
// phrase, pair, or sign out) and failed (an error page with a retry).

#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace cindral {
class SyncKeyStore;
}

namespace cindral::sync {

class SyncGateway;

enum class SyncKeyGateStatus { allowed, required, failed };

struct SyncKeyGateState {
  SyncKeyGateStatus status = SyncKeyGateStatus::allowed;
  bool syncEnabled = true;  // only ever true with allowed
  std::optional<QString> message;

  static SyncKeyGateState allowedWithSync() { return {SyncKeyGateStatus::allowed, true, std::nullopt}; }
  static SyncKeyGateState allowedWithoutSync() { return {SyncKeyGateStatus::allowed, false, std::nullopt}; }
  static SyncKeyGateState required() { return {SyncKeyGateStatus::required, false, std::nullopt}; }
  static SyncKeyGateState failed(QString message) { return {SyncKeyGateStatus::failed, false, std::move(message)}; }
  friend bool operator==(const SyncKeyGateState&, const SyncKeyGateState&) = default;
};

// "workspace_forbidden" and "forbidden".
bool meansSyncUnavailable(const std::string& code);

// One evaluation. The gateway is asked for only when the marks do not
// settle it; errors of the key store itself reach the caller.
QCoro::Task<SyncKeyGateState> evaluateSyncKeyGate(std::optional<QString> userId, std::shared_ptr<SyncKeyStore> keys,
                                                  std::function<std::shared_ptr<SyncGateway>()> gateway);

}  // namespace cindral::sync
