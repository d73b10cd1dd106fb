#include "projection_driver.h"

#include "features/portfolio/data/holdings_service.h"

namespace cindral::tools {

QCoro::Task<DriverOutcome> refreshProjection(std::shared_ptr<db::AppDatabase> database,
                                             projection::ProjectionCoordinator* coordinator, DriverOptions options) {
  projection::ProjectionRepository repository(database);
  portfolio::HoldingsService holdings(database);
  options.holdings = co_await holdings.load();
  // The file is read in the parts each path needs.
  options.reader = portfolio::databaseLedgerReader(database);
  // The result is persisted and printed; nothing reads it afterwards here.
  options.prepareForReaders = false;
  auto inputs = [reader = options.reader]() { return reader->all(); };
  co_return co_await portfolio::refreshProjection(repository, *coordinator, std::move(inputs), std::move(options));
}

}  // namespace cindral::tools
