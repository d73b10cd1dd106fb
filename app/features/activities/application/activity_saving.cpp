/*
 * Forwards one save to the activity repository, holding a shared pointer to it in the coroutine
 * frame until the save ends.
 */
#include "features/activities/application/activity_saving.h"

#include <memory>

#include "features/activities/data/activity_repository.h"

namespace cindral::activities {

QCoro::Task<std::string> saveActivity(ProviderContainer& scope, ActivitySaveRequest request) {
  std::shared_ptr<ActivityRepository> repository = scope.read(activityRepositoryProvider);
  co_return co_await repository->save(std::move(request));
}

}  // namespace cindral::activities
