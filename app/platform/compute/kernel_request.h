#pragma once
// The input of one kernel run. Immutable once built; it crosses to the
// worker whole (moved, never shared with the UI thread while the run is in
// flight).

#include "features/portfolio/domain/kernel/normalize.h"
#include "features/portfolio/domain/kernel/projection.h"

namespace cindral::compute {

struct KernelRequest {
  // Policy (base currency, as-of day, time zone), accounts, assets,
  // activities, quotes and FX rates.
  kernel::KernelInputs inputs;
  // Build daily snapshots and the valuation; true for every request of the
  // portfolio data services.
  bool includeSnapshots = true;
  // Restart states and first projected days of incrementally projected
  // accounts.
  kernel::SeedStates seedStates;
  kernel::StartDates startDates;
  // Keep the compiled ledger and the surfaces in the result; a caller that
  // only persists the result lets them go (a reader compiles them again).
  bool keepStages = true;
  // Record missing FX rates of the projection as diagnostics; a caller that
  // reads only the activities' issues leaves them out (one per event of
  // another currency when no rates are given).
  bool missingFxDiagnostics = true;

  const kernel::KernelPolicy& policy() const noexcept { return inputs.policy; }
};

}  // namespace cindral::compute
