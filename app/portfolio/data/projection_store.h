#pragma once
// What the table families of the stored projection share: the database and
// its worker thread. Each family (the "@cache" state row, facts parts,
// keyframes, valuations, lots, snapshots) is a store of its own over this
// context; ProjectionRepository loads and writes the whole projection.

#include <memory>
#include <thread>

#include "core/database/app_database.h"

namespace cindral::projection {

namespace detail {
struct SeriesReadBack;
}  // namespace detail

struct ProjectionStoreContext {
  std::shared_ptr<db::AppDatabase> database;
  // The database's worker thread, known from the first load: the readers
  // that wait for the database refuse to run on it.
  std::thread::id worker;
  // The valuation series as the last write of some accounts left them in
  // the store, read back in that write's job (see keepSeriesReadBack);
  // touched on the database's worker only.
  std::shared_ptr<detail::SeriesReadBack> seriesReadBack;
};

}  // namespace cindral::projection
