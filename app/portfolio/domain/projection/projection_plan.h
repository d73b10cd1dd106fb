#pragma once
// Dirty markers and the plan of work they call for. The database triggers
// write one marker row per changed scope; the projection store reads them
// as ProjectionMarker values, and these pure functions turn them, with what
// is known of the cache and the ledger, into one MarkerProjectionPlan.
//
// Marker days are the machine's local days of the changed rows, while the
// kernel counts business days in the policy's zone, and some changes reach
// back before their own day (FX look-ahead, split adjustment of quotes), so
// markers pass through toBusinessDays and widenMarkerDays before planning;
// refold plans are then closed over the ledger's transfer groups.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "features/portfolio/domain/kernel/kernel_models.h"

namespace cindral::projection {

inline constexpr std::string_view kAllScope = "@all";
inline constexpr std::string_view kCacheScope = "@cache";

struct ProjectionMarker {
  std::string scope;
  kernel::KernelDate dirtyFrom;  // 1970-01-01 when the whole history is affected
  std::int64_t version = 0;

  bool isAll() const noexcept { return scope == kAllScope; }
  // scope "@" ISO day "#" version: acct-1@2024-03-05T00:00:00.000#3
  std::string text() const;

  friend bool operator==(const ProjectionMarker&, const ProjectionMarker&) = default;
};

enum class MarkerScopeKind : std::uint8_t { all, asset, quote, fx, reserved, account };
// In this order: "@all", "a:", "q:", "fx:", any other "@" text, an account id.
MarkerScopeKind classifyScope(std::string_view scope) noexcept;
// The text after the first ":" of an "a:", "q:" or "fx:" scope; nothing for
// other scopes.
std::optional<std::string_view> scopeAssetId(std::string_view scope) noexcept;

enum class ProjectionWork : std::uint8_t { none, factsOnly, revalue, refoldAccounts, full };
std::string_view enumName(ProjectionWork work) noexcept;

struct MarkerProjectionPlan {
  ProjectionWork work = ProjectionWork::none;
  std::string reason;
  std::vector<std::string> accounts;  // refoldAccounts only, in the order recorded
  // Per account of `accounts`, the earliest day to recompute.
  std::unordered_map<std::string, kernel::KernelDate> startDates;
  std::vector<std::string> assets;  // revalue and "unheld-quotes" only
  std::optional<kernel::KernelDate> since;

  // Records an account at a day: added when new, its start lowered to the
  // day when earlier.
  void record(const std::string& accountId, kernel::KernelDate day);

  friend bool operator==(const MarkerProjectionPlan&, const MarkerProjectionPlan&) = default;
};

MarkerProjectionPlan fixedPlan(ProjectionWork work, std::string reason);

// Asset id → the accounts that touch it (activities, holdings snapshot
// positions, positions of the cached states).
using HoldersByAsset = std::unordered_map<std::string, std::set<std::string>>;

MarkerProjectionPlan planProjectionFromMarkers(const std::vector<std::string>& accountIds, bool hasCache,
                                               bool hasAccountSnapshots, const HoldersByAsset& holdersByAsset,
                                               const std::vector<ProjectionMarker>& markers);

// A new as-of day since the cache was written: every account is refolded
// from the cached as-of day, or from the earlier day the incoming plan asks
// for; holders of assets whose quotes changed before that day restart at
// the change's day.
MarkerProjectionPlan applyAsOfChange(const std::vector<std::string>& accountIds,
                                     const std::optional<std::string>& cachedAsOf, const std::string& asOf,
                                     const MarkerProjectionPlan& plan, const HoldersByAsset& holdersByAsset = {});

// Stored days are local midnights of the machine's zone: another zone than
// the cache was written in (or a cache that did not record one) plans full.
MarkerProjectionPlan applyZoneChange(const std::optional<std::string>& cachedZoneId, const std::string& zoneId,
                                     const MarkerProjectionPlan& plan);

// Account, "q:" and "fx:" markers one calendar day earlier (not before
// 1970-01-01): their days are the machine's local days, and a business day
// in the policy's zone may be the day before.
std::vector<ProjectionMarker> toBusinessDays(const std::vector<ProjectionMarker>& markers);

// What widenMarkerDays needs to know of an asset.
struct AssetHistory {
  // Sorted days of the asset's quotes; for an FX asset, the observation
  // days of its currency pair.
  std::vector<kernel::KernelDate> quoteDays;
  // Sorted business days of the asset's split activities.
  std::vector<kernel::KernelDate> splitDays;
};
using AssetHistories = std::unordered_map<std::string, AssetHistory>;

// Changes that reach back before their day: an FX observation changes the
// rates of earlier days (the nearest observation serves a day), so an
// "fx:" marker starts the day after the pair's previous observation (1970
// without one); a quote next to a recorded split can flip whether the
// quotes count as split-adjusted, so a "q:" marker whose changes may touch
// the last quote before or the first on or after a split starts at 1970.
std::vector<ProjectionMarker> widenMarkerDays(const std::vector<ProjectionMarker>& markers,
                                              const AssetHistories& histories);

// One leg of a transfer or conversion group of the ledger.
enum class LegRole : std::uint8_t { other, out, in };

struct GroupLeg {
  std::string groupId;
  std::string accountId;
  kernel::KernelDate date;  // business date
  bool cash = false;        // moves cash only (no asset): no lots travel between the legs
  LegRole leg = LegRole::other;  // a transfer's out or in leg
};

// A refold replays an account's legs from the day its run restarts (the
// day after its seed keyframe, or its beginning); a leg whose partner's
// account is not refolded with it turns unpaired. The plan's accounts are
// closed over the groups: every account of a group with a replayed leg
// joins, and all accounts of the group start no later than its earliest
// leg, until nothing changes. A group of cash legs only hands nothing over
// between its legs, so its accounts join for the pairing alone, from the
// group's earliest replayed leg, and no start moves back. Nor does the
// sender's of a security transfer whose in leg alone is replayed while the
// sender restarts between the legs: its seed keyframe carries the lots in
// flight. `replayFrom` gives each account's restart day
// (its start day when absent; an account restarting from its beginning has
// the earliest date). Accounts not in `accountIds` are left out.
MarkerProjectionPlan closeOverTransferGroups(
    const MarkerProjectionPlan& plan, const std::vector<GroupLeg>& legs, const std::vector<std::string>& accountIds,
    const std::unordered_map<std::string, kernel::KernelDate>& replayFrom = {});

// The accounts whose stored results a refold may change, with the day
// from which: the marked accounts of `marked` at their days, closed over
// the transfer groups as closeOverTransferGroups closes them (without
// replay days, and with no sender left at its in leg's day), but a group
// counts only through a leg that can carry a change to another account.
// Lots travel from out legs (and legs of no transfer role) of groups with a
// security leg, so those legs of a changed account from its day on count. A
// group's pairing changes only with its legs or with an account row, and
// each of those marks the accounts concerned (an account row from 1970), so
// the other legs of a marked account count only where every account of the
// group is marked, or where its own day is 1970 (or earlier). In legs and
// cash legs of accounts the changes only reach take nothing from them.
MarkerProjectionPlan closeOverChangedAccounts(const MarkerProjectionPlan& marked, const std::vector<GroupLeg>& legs,
                                              const std::vector<std::string>& accountIds);

// Of a refold's accounts, those its run must replay and up to which day:
// the `changed` ones to `end`, and every account that hands lots to a
// replayed account within the days that account's run must get right,
// through the day of the leg that hands them over (a sender whose restart
// lies after its out leg is still needed: its seed holds the lots in
// flight). A leg counts as handing lots over from every leg of another
// account in a group with a security leg, but for in legs; it takes them
// at every leg but for out legs. `restartDays` gives each seeded account's
// restart; none when an account needed has none, or restarts after a leg
// it must hand over (its seed cannot carry those lots).
std::optional<std::unordered_map<std::string, kernel::KernelDate>> accountsTheRunNeeds(
    const std::vector<GroupLeg>& legs, const std::set<std::string>& changed,
    const std::unordered_map<std::string, kernel::KernelDate>& restartDays, kernel::KernelDate end);

// "clean" for no markers; else scope "@" version of each, sorted by scope,
// joined by "|".
std::string markerSignature(const std::vector<ProjectionMarker>& markers);

}  // namespace cindral::projection
