#pragma once
// The wipe of the local synced data (account switch, account deletion,
// factory reset) and the test whether the device holds business data.
// Rows are deleted outright in one transaction, referring rows before the
// rows they refer to, and no outbox record is written, so nothing of the
// wipe reaches the server. The applied-event log stays; the conflict rows
// go too, since they hold the previous account's data in the clear.

#include <array>
#include <memory>
#include <string_view>

#include "features/auth/data/auth_seams.h"

namespace cindral {

class PreferencesService;
namespace db {
class AppDatabase;
}

class LocalDataResetService final : public LocalDataReset {
 public:
  // In delete order; "app_kv" only with the preferences, the state row last.
  static constexpr std::array<std::string_view, 33> kTablesBeforeSettings{
      "sync_conflict_records",
      "sync_tombstone_records",
      "sync_entity_meta_records",
      "sync_snapshot_records",
      "sync_outbox_records",
      "snapshot_balance_records",
      "snapshot_position_records",
      "holdings_snapshot_records",
      "quote_records",
      "activity_records",
      "import_template_records",
      "import_issue_records",
      "import_run_row_records",
      "import_run_records",
      "quote_sync_state_records",
      "fx_conflict_resolution_records",
      "fx_conflict_records",
      "lot_disposal_records",
      "lot_records",
      "projection_keyframe_records",
      "projection_snapshot_records",
      "daily_account_valuation_records",
      "projection_state_records",
      "asset_taxonomy_assignment_records",
      "widget_target_records",
      "asset_records",
      "contribution_limit_records",
      "account_records",
      "portfolio_records",
      "taxonomy_category_records",
      "taxonomy_records",
      "platform_records",
      "health_issue_ignore_records",
  };

  // Without preferences the dashboard preferences are left alone.
  LocalDataResetService(std::shared_ptr<db::AppDatabase> database, std::shared_ptr<PreferencesService> preferences);

  // Any account row, soft-deleted ones included.
  QCoro::Task<bool> hasBusinessData() override;
  QCoro::Task<void> clear(bool clearPreferences) override;

 private:
  std::shared_ptr<db::AppDatabase> database_;
  std::shared_ptr<PreferencesService> preferences_;
};

}  // namespace cindral
