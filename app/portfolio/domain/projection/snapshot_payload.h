#pragma once
// The stored daily snapshots of one account: compacted to the days where
// something changed, and expanded back to one snapshot per day on reading.
//
// A payload is a JSON list of snapshot objects. Writing every position of
// every retained day makes the payload grow with changes × positions (a
// twenty-year ledger of a few hundred positions per account would need
// gigabytes), so after the first object each retained snapshot lists only
// the positions that changed since the one before ("positionsDelta": true,
// with "removedPositions" naming the positions that closed). Objects
// without the flag hold all their positions, as older payloads do.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "features/portfolio/domain/kernel/account_state.h"

namespace cindral::projection {

// The texts of the compaction signature joined with "|": cash and
// liabilities sorted by key, positions sorted by asset id (quantity, cost
// basis and account book cost), then the eight totals. The date, the base
// book cost and its known flag are not part of it.
std::string snapshotSignature(const kernel::DailyAccountSnapshot& snapshot);
// Whether two snapshots have the same signature (without printing it).
bool sameSignature(const kernel::DailyAccountSnapshot& a, const kernel::DailyAccountSnapshot& b);

// The first snapshot, every snapshot whose signature differs from the one
// kept before it, and the last one.
std::vector<const kernel::DailyAccountSnapshot*> compactSnapshots(
    const std::vector<kernel::DailyAccountSnapshot>& snapshots);

// The payload of a day-ordered snapshot list: compacted, positions as
// changes after the first object.
std::string snapshotPayloadText(const std::vector<kernel::DailyAccountSnapshot>& snapshots);

// The snapshots a payload holds (full or change objects), in stored order.
std::vector<kernel::DailyAccountSnapshot> decodeSnapshotPayload(const nlohmann::ordered_json& value);

// The same from the payload's text; text in the layout this code writes is
// read without building a document.
std::vector<kernel::DailyAccountSnapshot> decodeSnapshotPayloadText(std::string_view text);

// Of a payload in the layout this code writes, in day order, only the
// snapshots that expansion needs for the days from `cut` on: the latest
// dated on or before it and every later one. Nothing for any other text.
std::optional<std::vector<kernel::DailyAccountSnapshot>> decodeSnapshotPayloadTextFrom(std::string_view text,
                                                                                      kernel::KernelDate cut);

// What snapshotPayloadText gives for the days of a stored payload before
// `start` followed by the `fresh` snapshots (day-ordered) from `start` on,
// without decoding the stored days into a list: the stored text of those
// days is kept as it is. Nothing when the payload is not in the layout this
// code writes, holds no day before `start` or its last day is not on or
// after `start` (the caller then compacts the whole list).
std::optional<std::string> splicePayloadText(std::string_view stored, kernel::KernelDate start,
                                             const std::vector<kernel::DailyAccountSnapshot>& fresh);

// The end of a payload that a revaluation of recent days reads instead of
// the whole payload: the snapshot at the start of the window (the latest
// dated on or before the last day less windowDays), written whole, then the
// payload's later objects as they are. `from` is that snapshot's day; none
// when the tail is the whole payload. Reading the tail from a cut on or
// after `from` gives what reading the payload from it gives.
struct SnapshotTail {
  std::string text;
  std::optional<kernel::KernelDate> from;
};
inline constexpr int kSnapshotTailDays = 366;
// Nothing when the payload is not in the layout this code writes.
std::optional<SnapshotTail> snapshotPayloadTail(std::string_view payload, int windowDays = kSnapshotTailDays);

// The payload text with where each of its objects starts and its day, so
// that its tail is found without reading the whole text first.
struct SnapshotPayload {
  std::string text;
  std::vector<std::pair<std::size_t, kernel::KernelDate>> objects;
  // Its tail of kSnapshotTailDays, made while the text was written when
  // that could be done without reading the text back.
  std::optional<SnapshotTail> tail;
};
SnapshotPayload snapshotPayload(const std::vector<kernel::DailyAccountSnapshot>& snapshots);
// As snapshotPayloadTail of the text.
std::optional<SnapshotTail> snapshotPayloadTail(const SnapshotPayload& payload, int windowDays = kSnapshotTailDays);

// What snapshotPayloadTail gives of `payload`, made from `tail`, the stored
// tail of `earlier` (the payload `payload` replaces): when `payload` keeps
// `earlier`'s text up to the object after the tail's first and that first
// object still starts the window, only the objects after it are read.
// Nothing otherwise (the caller reads the whole payload).
std::optional<SnapshotTail> snapshotPayloadTailAfter(std::string_view payload, std::string_view earlier,
                                                     std::string_view tail, int windowDays = kSnapshotTailDays);

// splicePayloadText of `stored` replayed from `tail`, its stored tail,
// instead of from its first day (the tail's objects after its first are the
// payload's own). Nothing when the tail is not the payload's or the splice
// would need the days before the tail.
std::optional<std::string> splicePayloadTextFromTail(std::string_view stored, std::string_view tail,
                                                     kernel::KernelDate start,
                                                     const std::vector<kernel::DailyAccountSnapshot>& fresh);

// One snapshot per calendar day from the first snapshot's day to `asOf`,
// each day a copy of the latest snapshot on or before it; nothing after
// `asOf`.
std::vector<kernel::DailyAccountSnapshot> expandSnapshots(std::vector<kernel::DailyAccountSnapshot> snapshots,
                                                          kernel::KernelDate asOf);

}  // namespace cindral::projection
