#pragma once
// The parts of a cache hit's result for a caller that completes it.

#include <memory>

#include "portfolio/domain/projection/cached_projection.h"

namespace cindral::projection {

// hydrateCacheHit's parts without facts: the cache's series, states,
// disposals and issues move into them (loaders where they are still
// pending), and the snapshots load from the cache. Nothing else may read
// the cache's parts afterwards.
kernel::KernelResult::Parts takeCachedParts(const std::shared_ptr<CachedProjection>& cache);

}  // namespace cindral::projection
