#pragma once
// One activity saved by another feature (the account page's cash
// adjustment) through the run's activity repository, with its outbox record.

#include <QCoroTask>

#include <string>

#include "core/providers/providers.h"
#include "features/activities/domain/activity_save_request.h"

namespace cindral::activities {

// The saved activity's id. The scope is read before the save suspends.
QCoro::Task<std::string> saveActivity(ProviderContainer& scope, ActivitySaveRequest request);

}  // namespace cindral::activities
