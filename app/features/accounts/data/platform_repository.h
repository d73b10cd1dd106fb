#pragma once
// PlatformRepository: the banks, brokers and manual books accounts hang on.
// A save never clears a stored website, logo key or provider; a delete clears
// the accounts' link and records each live account that changed.

#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/database/app_database.h"
#include "core/database/tables/platform_records.h"
#include "core/providers/providers.h"
#include "core/providers/stream.h"

namespace cindral::sync {
class SyncOutboxService;
}

namespace cindral::accounts {

struct PlatformSaveRequest {
  std::optional<std::string> id;  // absent: a new platform
  std::string name;
  std::string kind = "broker";
  bool isActive = true;
  std::int64_t sortOrder = 0;
  std::optional<std::string> provider;
  std::optional<std::string> website;
  std::optional<std::string> logoKey;
};

class PlatformRepository {
 public:
  PlatformRepository(std::shared_ptr<db::AppDatabase> database, std::shared_ptr<const sync::SyncOutboxService> outbox);

  // Live platforms by sort order, then name.
  Stream<std::vector<db::PlatformRecord>> watchAll() const;
  // Soft-deleted ones too.
  QCoro::Task<std::optional<db::PlatformRecord>> getById(std::string id) const;
  // "平台名称不能为空" for a blank name; revives a soft-deleted platform.
  QCoro::Task<db::PlatformRecord> save(PlatformSaveRequest request) const;
  QCoro::Task<void> setActive(std::string id, bool active) const;
  QCoro::Task<void> remove(std::string id) const;

 private:
  std::shared_ptr<db::AppDatabase> database() const;

  std::weak_ptr<db::AppDatabase> database_;
  std::shared_ptr<const sync::SyncOutboxService> outbox_;
};

extern const Provider<std::shared_ptr<PlatformRepository>> platformRepositoryProvider;
extern const StreamProvider<std::vector<db::PlatformRecord>> platformsProvider;

}  // namespace cindral::accounts
