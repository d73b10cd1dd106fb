/*
 * Gathers the usages of one account's limits behind a provider family. The provider passes the
 * watched repository to a coroutine, which reads the live limits, skips those of other accounts
 * and measures the rest one after another.
 */
#include "features/limits/application/account_limit_usages.h"

#include <memory>

#include "features/limits/data/contribution_limit_repository.h"

namespace cindral::limits {

namespace {

// Both parameters are taken by value because the coroutine can suspend and go on after the
// provider's callback has returned.
QCoro::Task<std::vector<ContributionLimitUsage>> usagesOf(std::shared_ptr<ContributionLimitRepository> repository,
                                                          std::string accountId) {
  std::vector<ContributionLimitUsage> out;
  auto all = co_await repository->getAll();
  for (auto& limit : all) {
    if (limit.accountId != accountId) continue;
    out.push_back(co_await repository->usage(std::move(limit)));
  }
  co_return out;
}

}  // namespace

const FutureProviderFamily<std::vector<ContributionLimitUsage>, std::string> accountLimitUsagesProvider{
    "accountLimitUsagesProvider",
    [](Ref ref, const std::string& accountId) {
      return usagesOf(ref.watch(contributionLimitRepositoryProvider), accountId);
    },
    Lifetime::KeepAlive};

}  // namespace cindral::limits
