#pragma once
// SyncEngine: one synchronisation run between this device and the sync
// server. A full run pushes the due outbox rows as sealed events in batches
// of 200, then pulls the remote events after the cursor page by page,
// opens them, applies each page in one batch and acknowledges it. A
// pull-only run skips the push and the purge of sent rows. The failure and
// retry bookkeeping lives in the sync state row; a run never retries
// inside itself.
//
// One run at a time: while one is in flight every further call shares it,
// whatever kind it asked for. With an operation lock, run() and pullOnly()
// also take turns with snapshot creation and restore.

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/database/tables/sync_outbox_records.h"
#include "features/mail/data/mail_poll.h"
#include "features/sync/data/gateway/sync_gateway.h"
#include "core/sync_outbox/sync_time.h"

namespace cindral {
class SyncCipher;
}

namespace cindral::db {
class AppDatabase;
}

namespace cindral::sync {

class SyncOperationLock;
class SyncStateRepository;
class SyncOutboxRepository;
class SyncApplyService;

enum class SyncStopReason { completed, retryScheduled };

// "SyncStopReason.completed".
std::string toString(SyncStopReason reason);

struct SyncRunSummary {
  int pushed = 0;   // accepted by the server (duplicates not counted)
  int pulled = 0;   // remote events received, own skipped ones included
  int applied = 0;
  std::int64_t cursor = 0;
  SyncStopReason stopReason = SyncStopReason::completed;
  std::optional<MailPoll> mail;
};

// Retrying the same run will not help; callers act on the code.
class SyncStoppedException : public std::exception {
 public:
  SyncStoppedException(std::string code, std::string message,
                       std::shared_ptr<const SyncGatewayException> cause = nullptr);
  const std::string& code() const noexcept { return code_; }
  const std::string& message() const noexcept { return message_; }
  const std::shared_ptr<const SyncGatewayException>& cause() const noexcept { return cause_; }
  // "SyncStoppedException(" + code + "): " + message.
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  std::string code_;
  std::string message_;
  std::shared_ptr<const SyncGatewayException> cause_;
  std::string what_;
};

// Sync is off or the device has no identity; nothing was sent.
class SyncNotConfiguredException : public std::runtime_error {
 public:
  explicit SyncNotConfiguredException(const std::string& message) : std::runtime_error(message) {}
  std::string message() const { return what(); }
};

class SyncEngine : public std::enable_shared_from_this<SyncEngine> {
 public:
  static constexpr int kBatchSize = 200;
  static constexpr int kKeyVersion = 1;
  static constexpr int kEntityVersion = 1;
  static constexpr int kPullLimit = 200;
  static constexpr int kMaxAttempts = 8;
  static constexpr std::int64_t kSentRetentionSeconds = 86400;

  // Always held by a shared pointer: a run keeps its engine alive.
  static std::shared_ptr<SyncEngine> create(std::shared_ptr<db::AppDatabase> database,
                                            std::shared_ptr<SyncGateway> gateway, std::shared_ptr<SyncCipher> cipher,
                                            std::shared_ptr<SyncOperationLock> lock = nullptr,
                                            SyncNowMs nowMs = systemNowMs);
  ~SyncEngine();
  SyncEngine(const SyncEngine&) = delete;
  SyncEngine& operator=(const SyncEngine&) = delete;

  QCoro::Task<SyncRunSummary> run();
  QCoro::Task<SyncRunSummary> pullOnly();
  // For code that already holds the operation lock (the pull after a
  // snapshot restore); waits for a run in flight first, ignoring its failure.
  QCoro::Task<SyncRunSummary> pullOnlyUnlocked(bool includeOwnDevice = false);

  bool inFlight() const;

  // 5 x 2^(attempt-1) seconds, at most 3600.
  static std::int64_t retryDelaySeconds(std::int64_t attempt);
  static bool isPermanent(const SyncGatewayException& e);

 private:
  SyncEngine(std::shared_ptr<db::AppDatabase> database, std::shared_ptr<SyncGateway> gateway,
             std::shared_ptr<SyncCipher> cipher, std::shared_ptr<SyncOperationLock> lock, SyncNowMs nowMs);
  struct Flight;
  QCoro::Task<SyncRunSummary> singleFlight(bool push, bool includeOwnDevice);
  QCoro::Task<SyncRunSummary> execute(bool push, bool includeOwnDevice);
  static QCoro::Task<void> drive(std::shared_ptr<SyncEngine> self, std::shared_ptr<Flight> flight, bool push,
                                 bool includeOwnDevice);
  QCoro::Task<SyncRunSummary> handlePushFailure(std::vector<db::SyncOutboxRecord> rows, SyncGatewayException e,
                                                int pushed, std::int64_t startCursor);

  std::shared_ptr<db::AppDatabase> database_;
  std::shared_ptr<SyncGateway> gateway_;
  std::shared_ptr<SyncCipher> cipher_;
  std::shared_ptr<SyncOperationLock> lock_;
  SyncNowMs nowMs_;
  std::shared_ptr<SyncStateRepository> state_;
  std::shared_ptr<SyncOutboxRepository> outbox_;
  std::shared_ptr<SyncApplyService> apply_;
  std::shared_ptr<Flight> flight_;
};

}  // namespace cindral::sync
