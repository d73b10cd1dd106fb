#pragma once
// ActivityImportService: the preview and the commit of a parsed activity CSV
// file. The preview predicts, for the chosen account, failed rows,
// duplicates and the instruments to create; the commit resolves accounts,
// drops rows imported before, finds or creates instruments, lets the kernel
// refuse rows the ledger cannot take, writes the rest with their sync-outbox
// records in one transaction, pairs transfers and records the import run.
// No state is kept between calls.

#include <QCoroTask>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/database/app_database.h"
#include "core/database/tables/account_records.h"
#include "core/database/tables/asset_records.h"
#include "core/logging/app_logger.h"
#include "features/import/domain/import_models.h"

namespace cindral::assets {
class AssetRepository;
}
namespace cindral::compute {
class KernelExecutor;
}
namespace cindral::sync {
class SyncOutboxService;
}

namespace cindral::csvimport {

struct ImportPreviewStats {
  int errors = 0;
  int duplicates = 0;
  int newAssets = 0;
  int reusedAssets = 0;
  friend bool operator==(const ImportPreviewStats&, const ImportPreviewStats&) = default;
};

struct ImportCommitOptions {
  // Accounts rows may name; empty: the selected account alone.
  std::vector<db::AccountRecord> accounts;
  // symbol + "|" + currency (as the draft has them) to a chosen asset id.
  std::map<std::string, std::string> assetOverrides;
  std::optional<std::string> fileName;
  // Import rows imported before as new activities beside the earlier ones.
  bool forceDuplicates = false;
  std::function<void(const ImportCommitProgress&)> onProgress;
};

// One valid row that resolved to an account of its currency.
struct ImportCandidate {
  const ImportRow* row = nullptr;  // into the parse result, which outlives the call
  std::string contentKey;
  std::string idempotencyKey;  // the row key
  const db::AccountRecord* account = nullptr;  // into the commit's account list
  const db::AssetRecord* asset = nullptr;  // the commit's instrument for the row, if any
};

using KernelCheckProgress = std::function<void(int done, int total, const std::string& message)>;

class ActivityImportService {
 public:
  using Clock = db::UnixTime (*)();

  ActivityImportService(std::shared_ptr<db::AppDatabase> database, std::shared_ptr<assets::AssetRepository> assets,
                        std::shared_ptr<compute::KernelExecutor> kernel, std::optional<AppLogger> logger,
                        Clock clock = &db::UnixTime::now);
  ~ActivityImportService();

  // Reads only. `accounts`: those rows may name (empty: the target alone).
  QCoro::Task<ImportPreviewStats> preview(db::AccountRecord target, std::vector<db::AccountRecord> accounts,
                                          ImportParseResult result) const;
  // The same on a shared result: a large file's rows are never copied.
  QCoro::Task<ImportPreviewStats> preview(db::AccountRecord target, std::vector<db::AccountRecord> accounts,
                                          std::shared_ptr<const ImportParseResult> result) const;

  QCoro::Task<ImportCommitResult> commit(db::AccountRecord account, ImportParseResult result,
                                         ImportCommitOptions options = {}) const;
  QCoro::Task<ImportCommitResult> commit(db::AccountRecord account, std::shared_ptr<const ImportParseResult> result,
                                         ImportCommitOptions options = {}) const;

  // Replays the accounts' ledgers with the candidates (sorted by date and row)
  // on the service's own kernel executor, without quotes, FX or valuation;
  // the issue that rejects each refused row, by row number.
  QCoro::Task<std::map<int, ImportIssue>> validateWithKernel(std::vector<db::AccountRecord> accounts,
                                                             std::map<std::string, db::AssetRecord> assetsByContentKey,
                                                             std::vector<ImportCandidate> candidates,
                                                             KernelCheckProgress onProgress) const;

 private:
  QCoro::Task<ImportCommitResult> commitRun(db::AccountRecord account, const ImportParseResult& result,
                                            ImportCommitOptions options, std::string runId, db::UnixTime startedAt) const;
  // The check on candidates that point at their instruments; `resolved`
  // lists those instruments in the order the content-key map would.
  QCoro::Task<std::map<int, ImportIssue>> kernelCheck(std::vector<db::AccountRecord> accounts,
                                                      std::vector<const db::AssetRecord*> resolved,
                                                      std::vector<const ImportCandidate*> candidates,
                                                      KernelCheckProgress onProgress) const;
  // Its two halves: the ledgers read and the kernel's input made (nothing
  // when there is nothing to check), then the kernel's run. `ledgerQueued`
  // runs once the read is queued on the database, before it is awaited.
  struct PreparedCheck;
  QCoro::Task<std::shared_ptr<PreparedCheck>> prepareKernelCheck(std::vector<db::AccountRecord> accounts,
                                                                 std::vector<const db::AssetRecord*> resolved,
                                                                 std::vector<const ImportCandidate*> candidates,
                                                                 KernelCheckProgress onProgress,
                                                                 std::function<void()> ledgerQueued = {}) const;
  QCoro::Task<std::map<int, ImportIssue>> runKernelCheck(std::shared_ptr<PreparedCheck> check,
                                                         KernelCheckProgress onProgress) const;
  std::shared_ptr<db::AppDatabase> database() const;

  std::weak_ptr<db::AppDatabase> database_;
  std::shared_ptr<assets::AssetRepository> assets_;
  std::shared_ptr<compute::KernelExecutor> kernel_;
  std::shared_ptr<const sync::SyncOutboxService> outbox_;
  std::optional<AppLogger> logger_;
  Clock clock_;
};

}  // namespace cindral::csvimport
