#pragma once
// JsonRestoreService: analyses an export bundle against the stored rows
// (preview) and writes it by merge or by replace (restore).
//
// The analysis is a pure function of the bundle and the keys already
// stored; it runs on the database worker, inside the restore's transaction
// for a merge, so the keys it compares are those the inserts meet.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/database/tables/account_records.h"
#include "core/database/tables/activity_records.h"
#include "core/database/tables/app_kv.h"
#include "core/database/tables/asset_records.h"
#include "core/database/tables/asset_taxonomy_assignment_records.h"
#include "core/database/tables/holdings_snapshot_records.h"
#include "core/database/tables/import_template_records.h"
#include "core/database/tables/platform_records.h"
#include "core/database/tables/portfolio_records.h"
#include "core/database/tables/quote_records.h"
#include "core/database/tables/snapshot_balance_records.h"
#include "core/database/tables/snapshot_position_records.h"
#include "core/database/tables/taxonomy_category_records.h"
#include "core/database/tables/taxonomy_records.h"
#include "core/logging/app_logger.h"
#include "features/export/data/restore_keys.h"
#include "features/export/domain/export_bundle.h"

namespace cindral {
class PreferencesService;
namespace db {
class AppDatabase;
class DatabaseSession;
}  // namespace db
}  // namespace cindral

namespace cindral::exporting {

enum class RestoreMode { merge, replace };
QString restoreModeName(RestoreMode mode);

struct RestorePreview {
  ExportRowCounts counts;
  ExportRowCounts conflicts;
  std::vector<std::string> warnings;
  int totalConflicts() const { return conflicts.total(); }
};

struct RestoreResult {
  ExportRowCounts inserted;
  ExportRowCounts skipped;
  // The pre-restore JSON export (replace on a plaintext database only).
  std::optional<QByteArray> backupBytes;
  // Where the save callback put it.
  std::optional<QString> backupPath;
  // The database copy a replace takes first, listed among the local backups.
  std::optional<QString> databaseBackupPath;
};

// Stores the pre-restore export; answers the path, or nothing when the
// bytes stay in memory.
using SaveBackup = std::function<QCoro::Task<std::optional<QString>>(QString fileName, QByteArray bytes)>;

// The natural keys of the stored quotes: (asset id, local day, source),
// each part numbered.
struct StoredQuoteKeys {
  TextNumbers assets, days, sources;
  TripleSet keys;
};

struct ExistingKeys {
  OwnedTextSet platformIds, portfolioIds, accountIds, assetIds, assetKeys, activityIds, idempotencyKeys, quoteIds,
      snapshotIds, snapshotKeys, positionIds, balanceIds, taxonomyIds, categoryIds, assignmentIds, assignmentKeys,
      templateIds, settingKeys;
  StoredQuoteKeys quoteKeys;
  std::unordered_map<std::string, std::string> assetIdsByKey;
  std::unordered_map<std::string, std::string> snapshotIdsByKey;
};

// Where the analysis puts the rows it plans.
enum class PlanTarget { keep, discard, insert };

struct RestorePlan {
  ExportRowCounts skipped;
  ExportRowCounts planned;
  std::vector<std::string> warnings;
  std::vector<db::PlatformRecordsCompanion> platforms;
  std::vector<db::PortfolioRecordsCompanion> portfolios;
  std::vector<db::AccountRecordsCompanion> accounts;
  std::vector<db::AssetRecordsCompanion> assets;
  std::vector<db::ActivityRecordsCompanion> activities;
  std::vector<db::QuoteRecordsCompanion> quotes;
  std::vector<db::HoldingsSnapshotRecordsCompanion> holdingsSnapshots;
  std::vector<db::SnapshotPositionRecordsCompanion> snapshotPositions;
  std::vector<db::SnapshotBalanceRecordsCompanion> snapshotBalances;
  std::vector<db::TaxonomyRecordsCompanion> taxonomies;
  std::vector<db::TaxonomyCategoryRecordsCompanion> taxonomyCategories;
  std::vector<db::AssetTaxonomyAssignmentRecordsCompanion> assetTaxonomyAssignments;
  std::vector<db::ImportTemplateRecordsCompanion> importTemplates;
  std::vector<std::pair<std::string, std::string>> settings;

  ExportRowCounts insertedCounts() const;
};

// Row builders: one record into its table's companion, or a
// BundleValidationException naming the kind and the key.
namespace restore_rows {
db::PlatformRecordsCompanion platform(const Json& r);
db::PortfolioRecordsCompanion portfolio(const Json& r);
db::AccountRecordsCompanion account(const Json& r);
db::AssetRecordsCompanion asset(const Json& r);
db::ActivityRecordsCompanion activity(const Json& r);
db::QuoteRecordsCompanion quote(const Json& r);
db::HoldingsSnapshotRecordsCompanion snapshot(const Json& r);
db::SnapshotPositionRecordsCompanion position(const Json& r);
db::SnapshotBalanceRecordsCompanion balance(const Json& r);
db::TaxonomyRecordsCompanion taxonomy(const Json& r);
db::TaxonomyCategoryRecordsCompanion taxonomyCategory(const Json& r);
db::AssetTaxonomyAssignmentRecordsCompanion assignment(const Json& r);
db::ImportTemplateRecordsCompanion importTemplate(const Json& r);
}  // namespace restore_rows

// The day key of a value: the local calendar date of the instant it names
// ("2024-03-05"), or the value's text when it names none.
std::string restoreDayKey(const Json* value);

class JsonRestoreService {
 public:
  JsonRestoreService(std::shared_ptr<db::AppDatabase> database, std::shared_ptr<PreferencesService> preferences,
                     std::optional<AppLogger> logger);

  QCoro::Task<RestorePreview> preview(std::shared_ptr<const ExportBundle> bundle) const;
  QCoro::Task<RestoreResult> restore(SaveBackup saveBackup, std::shared_ptr<const ExportBundle> bundle,
                                     RestoreMode mode) const;

  // On the worker.
  // The restore's one transaction (rows, settings and an "@all" mark of the
  // projection); the inserted and the skipped counts. restore() clears the
  // projection after it.
  static std::pair<ExportRowCounts, ExportRowCounts> writeRestore(db::DatabaseSession& s, const ExportBundle& bundle,
                                                                  RestoreMode mode, db::UnixTime now);
  static ExistingKeys existingKeys(db::DatabaseSession& s);
  // With PlanTarget::insert the rows and settings are written into the
  // session as they are planned; the plan's lists stay empty.
  // `checked`: the same bundle already passed analyze against the same
  // keys, so the checks of the large lists that warn about nothing are not
  // run again.
  static RestorePlan analyze(const ExportBundle& bundle, const ExistingKeys& existing,
                             PlanTarget target = PlanTarget::keep, db::DatabaseSession* session = nullptr,
                             db::UnixTime now = db::UnixTime::now(), bool checked = false);
  // The 28 tables a replace empties, in order.
  static const std::vector<std::string>& clearedTables();
  static void clearBusinessData(db::DatabaseSession& s);
  static void insertPlan(db::DatabaseSession& s, const RestorePlan& plan, db::UnixTime now);
  static void insertSettings(db::DatabaseSession& s, const std::vector<std::pair<std::string, std::string>>& settings,
                             db::UnixTime now);

 private:
  QCoro::Task<void> restorePreferences(const ExportBundle& bundle) const;

  std::shared_ptr<db::AppDatabase> database_;
  std::shared_ptr<PreferencesService> preferences_;
  std::optional<AppLogger> logger_;
};

}  // namespace cindral::exporting
