#pragma once
// A restart keyframe: one account's state on a day, held packed. A run
// takes hundreds of keyframes that keep their lots and thousands that keep
// positions in aggregate only; as AccountState objects they would take
// more memory than the rest of a run's result. So the first kind is held
// in its stored bytes (which the store writes as they are) beside the few
// parts those bytes leave out, the second as records of a per-account pool
// that consecutive keyframes share while a position stays the same. Either
// reads back as the state it was taken from. Shown by bench_kernel
// BM_ProjectLedgerWithSnapshots (peakRssMB).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "features/portfolio/domain/kernel/account_state.h"

namespace cindral::kernel {

class Keyframe {
 public:
  Keyframe() = default;
  // A keyframe that keeps the state's lots, with its lots in flight.
  explicit Keyframe(const AccountState& state) : Keyframe(keepingLots(state, state.inFlight())) {}
  // The same with `inFlight` as its lots in flight.
  static Keyframe keepingLots(const AccountState& state, const AccountState::InFlightLots& inFlight);

  // The state, made anew on each call.
  AccountState state() const;
  // Whether the state holds a lot standing in for a position in aggregate
  // (such a keyframe cannot seed a refold).
  bool holdsStandInLots() const noexcept { return standInLots_; }
  // binaryAccountState of the state, made when the keyframe was taken;
  // null for a keyframe of aggregates.
  const std::string* storedBytes() const noexcept;

 private:
  friend class StandInKeyframes;
  struct WithLots;
  struct Pool;

  std::shared_ptr<const WithLots> lots_;
  // Aggregates: the pool, the offset of the keyframe's own record (cash and
  // totals) and those of its positions' records, in slot order.
  std::shared_ptr<const Pool> pool_;
  std::uint32_t header_ = 0;
  std::vector<std::uint32_t> positions_;
  bool standInLots_ = false;
};

// Makes the keyframes of one account's stored forms (StoredFormBuilder
// results, which share unchanged positions between them): a position
// shared with the previous keyframe keeps its record.
class StandInKeyframes {
 public:
  Keyframe make(const AccountState& stored);
  // Gives back the pool's spare room once no more keyframes come.
  void finish();

 private:
  std::shared_ptr<Keyframe::Pool> pool_;
  std::vector<std::shared_ptr<PositionState>> previous_;  // keeps them alive: their addresses stay theirs
  std::vector<std::uint32_t> previousRecords_;
  std::vector<char> previousStandIns_;  // whether each record holds a stand-in lot
};

}  // namespace cindral::kernel
