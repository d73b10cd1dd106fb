#pragma once
// A warm start's cache hit made ahead of the kernel result's: read from
// the store as the database opens, decoded and compiled from the window's
// first frame on, while the pages are made and the providers the kernel
// result watches arrive one after another. (Decoded before the first
// frame, its threads held that frame back by as much as they gained.)
// The kernel result's first cache hit takes what was made once the store
// is seen to hold the same projection with no markers; the accounts and
// assets are compared as on every hit. Without
// it the hit began only once every watched provider had its value, the
// better part of a second after the first frame (bench/window, 200k warm).

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "features/portfolio/domain/kernel/kernel_result.h"
#include "portfolio/domain/projection/cached_projection.h"

class QThread;

namespace cindral::db {
class AppDatabase;
}

namespace cindral::projection {
class ProjectionRepository;
}

namespace cindral::portfolio {

// What was made ahead of the hit: the cache read whole with its states
// decoded, its facts decoded and their ledger and surfaces made.
struct StoredHitAhead {
  std::shared_ptr<projection::CachedProjection> owned;
  std::optional<kernel::CanonicalFacts> facts;
  std::optional<kernel::CompiledLedger> ledger;
  std::optional<kernel::ResolvedSurfaces> surfaces;
  // From its start until all was made.
  std::chrono::microseconds readTime{0};
  std::chrono::microseconds factsTime{0};
  std::chrono::microseconds compileTime{0};
  // The reads' times, for the log.
  std::string steps;
};

class CacheHitAhead {
 public:
  using Log = std::function<void(const std::string&)>;

  // For the day and zone a computation takes (DriverOptions' asOf and
  // zoneId: today and the system's when not given). What keeps the
  // database's worker only briefly (the markers, the cache's head and the
  // facts' texts) is read at once, on a thread of its own; the rest, which
  // keeps threads busy for most of a second, begins with start() or the
  // first take() (left unstarted for ten seconds, it lets go).
  static std::shared_ptr<CacheHitAhead> create(std::shared_ptr<db::AppDatabase> database, Log log,
                                               std::optional<kernel::KernelDate> asOf = std::nullopt,
                                               std::string zoneId = {});
  // Lets the rest begin (callable from any thread; once).
  void start();

  const std::shared_ptr<db::AppDatabase>& database() const noexcept { return database_; }

  // What was made, once: nothing when nothing was (markers, no cache or one
  // of another day, a failure), when it was taken before, or when the store
  // no longer holds the projection it was read from. Waits until it is
  // made; a caller no longer `alive` then takes nothing and leaves it.
  QCoro::Task<std::optional<StoredHitAhead>> take(projection::ProjectionRepository& repository,
                                                  std::function<bool()> alive = {});

  ~CacheHitAhead();
  CacheHitAhead(const CacheHitAhead&) = delete;
  CacheHitAhead& operator=(const CacheHitAhead&) = delete;

  struct State;

 private:
  CacheHitAhead(std::shared_ptr<db::AppDatabase> database, std::shared_ptr<State> state, QThread* thread)
      : database_(std::move(database)), state_(std::move(state)), thread_(thread) {}

  std::shared_ptr<db::AppDatabase> database_;
  std::shared_ptr<State> state_;
  QThread* thread_;
};

}  // namespace cindral::portfolio
