#pragma once
// HttpSyncGateway: the sync server's API over the shared API client (base
// URL, bearer token, JSON). One request per operation; replies are read
// leniently (missing or mistyped fields give "", 0, empty lists, false) and
// every failure of the client becomes one SyncGatewayException. Keeps no
// state between calls and retries nothing itself.

#include <memory>
#include <optional>

#include "core/logging/app_logger.h"
#include "features/sync/data/gateway/sync_gateway.h"

namespace cindral {
class HttpClient;
class HttpClientException;
}  // namespace cindral

namespace cindral::sync {

class HttpSyncGateway final : public SyncGateway, public SyncSnapshotGateway, public SyncPairingGateway {
 public:
  static constexpr int kPullLimit = 200;

  // With a logger, every successful pull logs its summary.
  explicit HttpSyncGateway(std::shared_ptr<HttpClient> client, std::optional<AppLogger> logger = std::nullopt);

  QCoro::Task<SyncPushResult> push(std::string workspaceId, std::string deviceId,
                                   std::vector<SyncEventEnvelope> events) override;
  QCoro::Task<SyncPullPage> pull(std::string cursor, bool includeMail = false) override;
  QCoro::Task<std::int64_t> ack(std::int64_t cursor) override;
  QCoro::Task<SyncCursorSummary> cursor() override;
  QCoro::Task<SyncStatusSummary> status() override;
  QCoro::Task<void> registerKey(std::string fingerprint) override;

  QCoro::Task<SnapshotPrepareResult> prepareSnapshot(SnapshotInput input) override;
  QCoro::Task<SnapshotCompleteResult> completeSnapshot(SnapshotInput input) override;
  QCoro::Task<SnapshotLatestResult> latestSnapshot() override;

  QCoro::Task<PairStartResult> startPairing(std::string codeHash, std::string ephemeralPub) override;
  QCoro::Task<PairSessionResult> pairingSession(std::string pairId) override;
  QCoro::Task<void> approvePairing(std::string pairId, std::string code, std::string approverPub,
                                   std::string wrapped, std::string nonce) override;
  QCoro::Task<PairResult> pairingResult(std::string pairId) override;

  // The error a failure of the client maps to (exposed for tests).
  static SyncGatewayException mapException(const HttpClientException& e);

 private:
  std::shared_ptr<HttpClient> client_;
  std::optional<AppLogger> logger_;
};

}  // namespace cindral::sync
