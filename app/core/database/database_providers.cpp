/*
 * Hands out the database supplied at construction, and throws when none was given.
 */
#include "core/database/database_providers.h"

namespace cindral::db {

std::shared_ptr<AppDatabase> DatabaseState::build() {
  if (!initial_) throw UnimplementedError("databaseStateProvider must be overridden during bootstrap.");
  return initial_;
}

}  // namespace cindral::db
