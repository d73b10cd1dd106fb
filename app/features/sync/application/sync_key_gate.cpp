/*
 * Settles the gate in stages, cheapest first: the stored marks, then the server's cursor summary,
 * then a comparison of fingerprints. Gateway errors become outcomes rather than exceptions: the
 * two forbidden codes let the user in without sync, others give failed with their message.
 */
#include "features/sync/application/sync_key_gate.h"

#include "features/sync/data/gateway/sync_gateway.h"
#include "features/sync/domain/crypto/sync_key_store.h"

namespace cindral::sync {

bool meansSyncUnavailable(const std::string& code) { return code == "workspace_forbidden" || code == "forbidden"; }

namespace {

QCoro::Task<SyncKeyGateState> registerFingerprint(std::shared_ptr<SyncKeyStore> keys,
                                                  std::shared_ptr<SyncGateway> gateway, QString fingerprint) {
  std::optional<SyncKeyGateState> outcome;
  try {
    co_await gateway->registerKey(fingerprint.toStdString());
    // The marks are written only after the server accepts the fingerprint; if registerKey()
    // throws, neither is set and the next evaluation asks again.
    co_await keys->markTrusted();
    co_await keys->markRegistered();
    outcome = SyncKeyGateState::allowedWithSync();
  } catch (const SyncGatewayException& e) {
    if (e.code() == "sync_key_mismatch") {
      outcome = SyncKeyGateState::required();
    } else if (meansSyncUnavailable(e.code())) {
      outcome = SyncKeyGateState::allowedWithoutSync();
    } else {
      outcome = SyncKeyGateState::failed(QString::fromStdString(e.message()));
    }
  } catch (const std::exception& e) {
    outcome = SyncKeyGateState::failed(QString::fromUtf8(e.what()));
  }
  co_return *outcome;
}

}  // namespace

QCoro::Task<SyncKeyGateState> evaluateSyncKeyGate(std::optional<QString> userId, std::shared_ptr<SyncKeyStore> keys,
                                                  std::function<std::shared_ptr<SyncGateway>()> gatewayOf) {
  // Nobody is signed in, so there is no key to check and the store is left untouched.
  if (!userId) co_return SyncKeyGateState::allowedWithSync();
  // Must come before the reads below, because it selects the user's slot in the store.
  co_await keys->setActiveUser(userId);
  const bool hasKey = co_await keys->hasKey();
  const bool trusted = co_await keys->isTrusted();
  const bool registered = co_await keys->isRegistered();
  if (hasKey && trusted && registered) co_return SyncKeyGateState::allowedWithSync();

  std::shared_ptr<SyncGateway> gateway = gatewayOf ? gatewayOf() : nullptr;
  if (!gateway) co_return SyncKeyGateState::failed(QStringLiteral("Sync is not available."));
  std::optional<SyncCursorSummary> summary;
  std::optional<SyncKeyGateState> failure;
  try {
    summary = co_await gateway->cursor();
  } catch (const SyncGatewayException& e) {
    failure = meansSyncUnavailable(e.code()) ? SyncKeyGateState::allowedWithoutSync()
                                             : SyncKeyGateState::failed(QString::fromStdString(e.message()));
  } catch (const std::exception& e) {
    failure = SyncKeyGateState::failed(QString::fromUtf8(e.what()));
  }
  if (failure) co_return *failure;

  std::optional<QString> local;
  if (hasKey) local = co_await syncKeyFingerprint(*keys);

  if (!summary->keyFingerprint) {
    // hasKey is not tested on this path, so the fingerprint is asked of the store; local is empty
    // when there was no key.
    if (summary->latestSeq < 1) {
      // A workspace without events: this device's key becomes its key.
      const QString fingerprint = co_await syncKeyFingerprint(*keys);
      co_return co_await registerFingerprint(keys, gateway, fingerprint);
    }
    // With latestSeq 5 and no fingerprint, events already exist, and nothing shows that an
    // untrusted key belongs to them. Past this test hasKey holds, so local has a value.
    if (!hasKey || !trusted) co_return SyncKeyGateState::required();
    co_return co_await registerFingerprint(keys, gateway, *local);
  }
  // A missing local key and a different fingerprint both fall through to required.
  if (local && *local == QString::fromStdString(*summary->keyFingerprint)) {
    co_await keys->markTrusted();
    co_await keys->markRegistered();
    co_return SyncKeyGateState::allowedWithSync();
  }
  co_return SyncKeyGateState::required();
}

}  // namespace cindral::sync
