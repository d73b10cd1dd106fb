#pragma once
// The demonstration data set of the developer options: three brokerage
// accounts (CNY, USD, HKD) with nine instruments and nineteen activities of
// 2024. The rows are ordinary user data written through the repositories,
// so they reach the projection and, through the outbox, the other devices.

#include <QCoroTask>

#include <array>
#include <memory>
#include <string_view>

#include "core/providers/providers.h"

namespace cindral::db {
class AppDatabase;
}
namespace cindral::accounts {
class AccountRepository;
}
namespace cindral::assets {
class AssetRepository;
}
namespace cindral::activities {
class ActivityRepository;
}

namespace cindral::developer {

inline constexpr std::array<std::string_view, 3> kSeedAccountIds{"seed-account-cny", "seed-account-usd",
                                                                 "seed-account-hkd"};
// Written after a seed ("true") and a clear ("false"); nothing reads it back.
inline constexpr std::string_view kTestDataSeededKey = "debug.test_data.seeded";

class TestDataService {
 public:
  TestDataService(std::shared_ptr<db::AppDatabase> database, std::shared_ptr<accounts::AccountRepository> accounts,
                  std::shared_ptr<assets::AssetRepository> assets,
                  std::shared_ptr<activities::ActivityRepository> activities);

  // One write after the other; the first failure stops it, earlier rows stay.
  QCoro::Task<void> seed();
  // Deletes the three accounts with what the account delete takes along;
  // the instruments and FX pairs stay.
  QCoro::Task<void> clear();
  QCoro::Task<void> reset();

 private:
  std::shared_ptr<db::AppDatabase> database_;
  std::shared_ptr<accounts::AccountRepository> accounts_;
  std::shared_ptr<assets::AssetRepository> assets_;
  std::shared_ptr<activities::ActivityRepository> activities_;
};

// Runs the service's operations and refreshes what depends on the ledger.
class TestDataController {
 public:
  explicit TestDataController(Ref ref) : ref_(ref) {}
  QCoro::Task<void> seed();
  QCoro::Task<void> clear();
  QCoro::Task<void> reset();

 private:
  void invalidateDependants();
  Ref ref_;
};

// A new service, with outbox services of its own, for every database.
extern const Provider<std::shared_ptr<TestDataService>> testDataServiceProvider;
extern const Provider<std::shared_ptr<TestDataController>> testDataControllerProvider;
// True exactly while all three seed accounts are live (archived counts).
extern const StreamProvider<bool> testDataSeededProvider;

}  // namespace cindral::developer
