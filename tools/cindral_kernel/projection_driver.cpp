#include "projection_driver.h"

#include "features/portfolio/data/holdings_service.h"

namespace cindral::tools {

QCoro::Task<DriverOutcome> refreshProjection(std::shared_ptr<db::AppDatabase> database,
                                             projection::ProjectionCoordinator* coordinator, DriverOptions options) {
  projection::ProjectionRepository repository(database);
  portfolio::HoldingsService holdings(database);
  options.holdings = co_await holdings.load();
  auto inputs = [database]() { return portfolio::readLedgerInputs(database); };
  co_return co_await portfolio::refreshProjection(repository, *coordinator, std::move(inputs), std::move(options));
}

}  // namespace cindral::tools
