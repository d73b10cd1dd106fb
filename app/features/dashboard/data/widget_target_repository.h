#pragma once
// WidgetTargetRepository: the application's reader and writer of
// widget_target_records. A target's id is derived from its trimmed key
// triple, so every device addresses the same row; a save or clear writes the
// row and its sync-outbox change in one transaction. Rows are only ever
// soft-deleted here, and a later save of the triple revives them.

#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/database/tables/widget_target_records.h"
#include "core/money/decimal.h"
#include "core/providers/providers.h"
#include "core/providers/stream.h"

namespace cindral::db {
class AppDatabase;
}
namespace cindral::sync {
class SyncOutboxService;
}

namespace cindral::dashboard {

class WidgetTargetRepository {
 public:
  using Clock = db::UnixTime (*)();
  WidgetTargetRepository(std::shared_ptr<db::AppDatabase> database, std::shared_ptr<const sync::SyncOutboxService> outbox,
                         Clock now = &db::UnixTime::now);

  // Live targets, newest updatedAt first; a new list after every change.
  Stream<std::vector<db::WidgetTargetRecord>> watchAll() const;
  // Live targets of the logical id as given (not trimmed), by subject key
  // then target key.
  Stream<std::vector<db::WidgetTargetRecord>> watchForLogicalId(std::string logicalId) const;
  QCoro::Task<std::vector<db::WidgetTargetRecord>> getAllByLogicalId(std::string logicalId) const;
  // Each key trimmed before the comparison.
  QCoro::Task<std::optional<db::WidgetTargetRecord>> getByKey(std::string logicalId, std::string subjectKey,
                                                              std::string targetKey, bool includeDeleted = false) const;

  // RepositoryArgumentError "目标必须关联组件" (logicalId) or "目标字段不能为空"
  // (targetKey) before anything is written; RepositoryStateError
  // "组件目标保存失败" when the row cannot be read back. Empty currency or
  // value kind is stored as none.
  QCoro::Task<db::WidgetTargetRecord> save(std::string logicalId, std::string subjectKey, std::string targetKey,
                                           Decimal value, std::optional<std::string> valueKind,
                                           std::optional<std::string> currency = std::nullopt) const;
  // Nothing at all for a missing or already cleared target.
  QCoro::Task<void> clear(std::string logicalId, std::string subjectKey, std::string targetKey) const;

 private:
  std::shared_ptr<db::AppDatabase> database_;
  std::shared_ptr<const sync::SyncOutboxService> outbox_;
  Clock now_;
};

// Rebuilt, with a new outbox service, whenever the database is replaced.
extern const Provider<std::shared_ptr<WidgetTargetRepository>> widgetTargetRepositoryProvider;
// All live targets, newest first.
extern const StreamProvider<std::vector<db::WidgetTargetRecord>> widgetTargetsProvider;
// The live targets of one logical id.
extern const StreamProviderFamily<std::vector<db::WidgetTargetRecord>, std::string> widgetTargetsByLogicalIdProvider;

}  // namespace cindral::dashboard
