#pragma once
// The current database for the rest of the system: DatabaseState holds it
// (start-up supplies the first one, maintenance sets a new one after a
// restore or an encryption change) and appDatabaseProvider gives it, so that
// everything that watches it is rebuilt on a swap.

#include <memory>
#include <stdexcept>

#include "core/database/app_database.h"
#include "core/providers/providers.h"

namespace cindral::db {

// An operation that start-up was meant to supply.
class UnimplementedError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class DatabaseState : public Notifier<std::shared_ptr<AppDatabase>> {
 public:
  DatabaseState() = default;
  explicit DatabaseState(std::shared_ptr<AppDatabase> database) : initial_(std::move(database)) {}
  using Notifier::setState;

 protected:
  std::shared_ptr<AppDatabase> build() override;

 private:
  std::shared_ptr<AppDatabase> initial_;
};

inline const NotifierProvider<DatabaseState> databaseStateProvider{"databaseStateProvider", Lifetime::KeepAlive};

inline const Provider<std::shared_ptr<AppDatabase>> appDatabaseProvider{
    "appDatabaseProvider", [](Ref ref) { return ref.watch(databaseStateProvider); }, Lifetime::KeepAlive};

}  // namespace cindral::db
