#pragma once
// The data-health check: one read-only pass over the ledger, market data
// and derived tables that reports what looks wrong or out of date. It writes
// nothing, also where a message says something was marked.

#include <QCoroTask>

#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "features/portfolio/domain/health_report.h"

namespace cindral::db {
class AppDatabase;
class DatabaseSession;
}  // namespace cindral::db
namespace cindral::kernel {
struct NegativeCashInterval;
}

namespace cindral::portfolio {

class HealthService {
 public:
  static constexpr int kStaleQuoteDays = 7;
  static constexpr int kStaleAccountDays = 3;
  static constexpr int kStaleFxDays = 7;
  static constexpr int kStaleAlternativeDays = 90;
  static constexpr int kHoldingsModeActivityLimit = 6;
  static constexpr int kMaxDecimalLength = 40;
  static constexpr int kValuationLookbackDays = 90;

  explicit HealthService(std::shared_ptr<db::AppDatabase> database) : database_(std::move(database)) {}

  // Database errors propagate. `baseCurrency` is the base-currency setting,
  // `ignoredKeys` the ignore list, `negativeCash` the cash audit's intervals.
  QCoro::Task<kernel::HealthReport> check(std::string baseCurrency, std::unordered_set<std::string> ignoredKeys,
                                          std::vector<kernel::NegativeCashInterval> negativeCash) const;
  // The same at a given local moment (the check's start).
  QCoro::Task<kernel::HealthReport> checkAt(kernel::KernelTime now, std::string baseCurrency,
                                            std::unordered_set<std::string> ignoredKeys,
                                            std::vector<kernel::NegativeCashInterval> negativeCash) const;

 private:
  std::shared_ptr<db::AppDatabase> database_;
};

// Milliseconds per step of one run, in order: the shared reads, then each
// check (with the reads only it makes).
struct HealthCheckTimings {
  std::vector<std::pair<std::string, double>> steps;
};

// The whole check inside one session (the reads run one after another).
// `timings`, when given, receives the time of each step.
kernel::HealthReport runHealthCheck(db::AppDatabase& database, db::DatabaseSession& s, const kernel::KernelTime& now,
                                    const std::string& baseCurrency, const std::unordered_set<std::string>& ignoredKeys,
                                    const std::vector<kernel::NegativeCashInterval>& negativeCash,
                                    HealthCheckTimings* timings = nullptr);

}  // namespace cindral::portfolio
