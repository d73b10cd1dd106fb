#pragma once
// Counts of the projection's costly steps in this process, read by the
// benchmarks to show that derived views do not repeat them.

#include <cstdint>

namespace cindral::projection {

// Calls of aggregateProjectionSeries.
std::uint64_t aggregateProjectionSeriesCount() noexcept;

}  // namespace cindral::projection
