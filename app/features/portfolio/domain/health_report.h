#pragma once
// What a data-health check produces: the findings, their kinds, and the
// ignore key under which the user hides a finding for good.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "features/portfolio/domain/kernel/kernel_time.h"

namespace cindral::kernel {

// The order is the index the data-health page switches on: append only.
enum class HealthIssueKind : std::uint8_t {
  staleQuote,
  missingQuote,
  staleAccount,
  orphanAccount,
  orphanAsset,
  fxConflict,
  invalidSnapshotDate,
  quoteSyncFailure,
  precisionAnomaly,
  unpairedTransfer,
  futureActivity,
  duplicateActivity,
  unsupportedAccounting,
  staleAlternativeValuation,
  missingClassification,
  missingProviderSymbol,
  negativeCash,
  lotVsSnapshotMismatch,
  valuationGap,
  projectionStale,
  transferGroupInvalid,
  fxMissing,
  fxStale,
  trackingModeMismatch,
  missingTaxonomy,
  orphanTaxonomyAssignment,
  taxonomyCycle,
};
inline constexpr std::size_t kHealthIssueKindCount = 27;

// The kind's name ("staleQuote"), as ignore keys and the ignore list store it.
std::string_view healthIssueKindName(HealthIssueKind kind);
// "HealthIssueKind.staleQuote".
std::string healthIssueKindText(HealthIssueKind kind);
std::optional<HealthIssueKind> healthIssueKindFromName(std::string_view name);

struct HealthIssue {
  HealthIssueKind kind = HealthIssueKind::staleQuote;
  std::string message;
  std::optional<std::string> accountId;
  std::optional<std::string> assetId;
  std::optional<KernelTime> date;
  std::optional<std::string> key;  // explicit ignore key of some kinds
  // What the finding is about, as the page names it: an asset's symbol, an
  // account's name, a currency pair ("USD → CNY"). `message` is the check's
  // own sentence for the log.
  std::string subject;

  // The explicit key when not empty, else "kind|account|asset|day".
  std::string ignoreKey() const;
  friend bool operator==(const HealthIssue&, const HealthIssue&) = default;
};

struct HealthReport {
  KernelTime checkedAt;
  std::vector<HealthIssue> issues;  // not ignored, in production order
};

// The day of a date-time for keys: "YYYY-MM-DD" of its own fields.
std::string healthDayKey(const KernelTime& date);

// The explicit keys of the kinds that carry one.
std::string valuationGapKey(std::string_view accountId, const KernelTime& firstMissingDay);
std::string valuationDuplicateKey(std::string_view accountId, const KernelTime& day);
std::string projectionStaleKey(std::string_view scope);
std::string transferGroupKey(std::string_view groupId);
std::string fxMissingKey(std::string_view currency);
std::string fxStaleKey(std::string_view currency);
std::string missingTaxonomyKey(std::string_view assetId);
std::string orphanTaxonomyAssignmentKey(std::string_view assignmentId);
std::string taxonomyCycleKey(std::string_view taxonomyId);

// The findings whose ignore key is not ignored, in their order.
HealthReport assembleHealthReport(KernelTime checkedAt, std::vector<HealthIssue> findings,
                                  const std::unordered_set<std::string>& ignoredKeys);

}  // namespace cindral::kernel
