#pragma once
// ProjectionRepository: the persisted projection in the database: the
// "@cache" state row with the stored projection document, the dirty
// markers and per-account issue rows beside it, keyframes, compacted daily
// snapshots, daily account valuations, lots and disposals. All of it is
// derived and can be cleared and rebuilt from the ledger.
//
// Each table family is a store of its own (StateRowStore, FactsPartsStore,
// KeyframeStore, ValuationStore, LotStore, SnapshotStore); this class loads
// and writes the projection as a whole, which reaches into every family in
// one job or transaction; everything else is read and written through
// the family that owns it.
//
// Operations are tasks on the owner (UI) thread; each statement runs on the
// database's worker. Database errors surface as failed tasks.

#include <QCoroTask>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/database/app_database.h"
#include "portfolio/data/facts_parts_store.h"
#include "portfolio/data/keyframe_store.h"
#include "portfolio/data/lot_store.h"
#include "portfolio/data/projection_store.h"
#include "portfolio/data/projection_write.h"
#include "portfolio/data/snapshot_store.h"
#include "portfolio/data/state_row_store.h"
#include "portfolio/data/valuation_store.h"

namespace cindral::projection {

// What a load reads now and what it leaves in the database.
struct CacheLoadOptions {
  // The facts and the snapshot rows are read with the rest; without it
  // they stay in the database: the cache's readers read them on first
  // use, waiting for the database (so never on the database's own
  // thread), or readDeferred() does.
  bool readAll = false;
  // (With readAll.) The series still stay in the database (see
  // seriesOfAccounts and storedSeriesReader).
  bool seriesLater = false;
  // (With readAll.) The states text is read but not decoded (see
  // CachedProjection::decodeStates and positionAssets); with seriesLater
  // too, the states rows of version 8 stay in the database (read through
  // the cache's stateRowsReader, waiting for the database).
  bool statesLater = false;
};

// The pending markers, and the cache only when there are any.
struct MarkedLoad {
  std::vector<ProjectionMarker> markers;
  std::shared_ptr<CachedProjection> cache;
};

struct DeferredReadOptions {
  // The states are decoded too (on the database's worker); without it
  // their text is only read.
  bool decodeStates = true;
};

class ProjectionRepository {
 public:
  explicit ProjectionRepository(std::shared_ptr<db::AppDatabase> database);

  StateRowStore& stateRows() noexcept { return stateRows_; }
  FactsPartsStore& factsParts() noexcept { return factsParts_; }
  KeyframeStore& keyframes() noexcept { return keyframes_; }
  ValuationStore& valuations() noexcept { return valuations_; }
  LotStore& lots() noexcept { return lots_; }
  SnapshotStore& snapshots() noexcept { return snapshots_; }

  // Nothing without a "@cache" row, a readable document or valuation rows.
  // The facts are read with the rest.
  QCoro::Task<SharedCachedProjection> load();
  // The same, owned by the caller alone (a cache hit moves its parts out).
  QCoro::Task<std::shared_ptr<CachedProjection>> loadOwned(CacheLoadOptions options = {});
  // The pending markers first, then, only when any are pending, the cache
  // as loadOwned reads it: one job on the database's worker. (A cache
  // read beside the markers and let go of when none are pending would
  // stand beside the result a warm start builds.)
  QCoro::Task<MarkedLoad> loadOwnedWhenMarked(CacheLoadOptions options = {});
  // Reads what a cache loaded without readAll left in the database;
  // without a facts row of its generation the cache is left without facts.
  QCoro::Task<void> readDeferred(CachedProjection& cache, DeferredReadOptions options = {});
  // Whether the store still holds the projection `cache` was loaded from:
  // the same "@cache" generation and facts stamp (markers are not looked at).
  QCoro::Task<bool> stillHolds(const CachedProjection& cache);
  // Every family's rows.
  QCoro::Task<void> clear();
  // clear() and "@all" dirty from the start.
  QCoro::Task<void> rebuild();
  // Of the accounts, those whose stored valuation rows from their day on
  // and keyframes from their run's first one on are exactly what writing
  // the run would leave (a refold replays transfer partners that it mostly
  // leaves as they were).
  QCoro::Task<std::set<std::string>> rowsUnchangedByRun(StartDayMap starts, kernel::SharedKernelResult run,
                                                        std::string baseCurrency);

  // Writes a kernel result. Without start days everything is replaced;
  // with them only those accounts, their valuations from their day on.
  QCoro::Task<void> persist(std::string asOfKey, std::string baseCurrency, std::optional<StartDayMap> startDates,
                            std::string fingerprint, std::int64_t generation, kernel::SharedKernelResult result,
                            PersistOptions options = {});

  const std::optional<WriteSummary>& lastWrite() const noexcept { return lastWrite_; }
  // (persist with start days: every step in one transaction on the
  // database's worker, so a failed step leaves the store as it was.)
  const std::shared_ptr<db::AppDatabase>& database() const noexcept { return context_->database; }

 private:
  QCoro::Task<void> persistDirty(std::string asOfKey, std::string baseCurrency, StartDayMap startDates,
                                 std::string fingerprint, std::int64_t generation, kernel::SharedKernelResult result,
                                 PersistOptions options);

  QCoro::Task<MarkedLoad> loadMarkedOrOwned(CacheLoadOptions options, bool markersFirst);

  std::shared_ptr<ProjectionStoreContext> context_;
  StateRowStore stateRows_;
  FactsPartsStore factsParts_;
  KeyframeStore keyframes_;
  ValuationStore valuations_;
  LotStore lots_;
  SnapshotStore snapshots_;
  std::optional<WriteSummary> lastWrite_;
};

}  // namespace cindral::projection
