/*
 * Gives data-health findings stable text keys and drops those whose key the user has ignored. A
 * finding's key is its explicit one when set, otherwise it is built from the kind's name and the
 * account, asset and day. The key builders produce the explicit form for certain kinds, and
 * assembleHealthReport matches the resulting keys against the ignored set. Since these strings are
 * compared exactly, changing a name, prefix or separator makes ignored findings show again.
 */
#include "features/portfolio/domain/health_report.h"

#include <algorithm>

namespace cindral::kernel {

namespace {

// Indexed by the enum's value, so the names must stand in the enum's order; a new kind gets its
// name at the same position.
constexpr std::array<std::string_view, kHealthIssueKindCount> kNames{
    "staleQuote",          "missingQuote",
    "staleAccount",        "orphanAccount",
    "orphanAsset",         "fxConflict",
    "invalidSnapshotDate", "quoteSyncFailure",
    "precisionAnomaly",    "unpairedTransfer",
    "futureActivity",      "duplicateActivity",
    "unsupportedAccounting", "staleAlternativeValuation",
    "missingClassification", "missingProviderSymbol",
    "negativeCash",        "lotVsSnapshotMismatch",
    "valuationGap",        "projectionStale",
    "transferGroupInvalid", "fxMissing",
    "fxStale",             "trackingModeMismatch",
    "missingTaxonomy",     "orphanTaxonomyAssignment",
    "taxonomyCycle",
};
// Ties the count to the last enumerator, so appending a kind means updating the count and this
// line together. It doesn't compare the names themselves.
static_assert(static_cast<std::size_t>(HealthIssueKind::taxonomyCycle) + 1 == kHealthIssueKindCount);

std::string joined(std::string_view prefix, std::string_view a) { return std::string(prefix) + std::string(a); }

}  // namespace

std::string_view healthIssueKindName(HealthIssueKind kind) { return kNames[static_cast<std::size_t>(kind)]; }

std::string healthIssueKindText(HealthIssueKind kind) { return joined("HealthIssueKind.", healthIssueKindName(kind)); }

std::optional<HealthIssueKind> healthIssueKindFromName(std::string_view name) {
  const auto it = std::find(kNames.begin(), kNames.end(), name);
  // The match is exact, including case; an unknown name gives none. Otherwise the position in the
  // table is the enum value.
  if (it == kNames.end()) return std::nullopt;
  return static_cast<HealthIssueKind>(it - kNames.begin());
}

std::string healthDayKey(const KernelTime& date) { return date.date().dayKey(); }

std::string HealthIssue::ignoreKey() const {
  // An empty explicit key counts as absent; otherwise all findings carrying one would share a
  // single ignore entry.
  if (key && !key->empty()) return *key;
  std::string out(healthIssueKindName(kind));
  // Separators stay even when a part is missing, so an account id can't be mistaken for an asset
  // id: a stale account a1 without asset or day gives "staleAccount|a1||".
  out += '|';
  if (accountId) out += *accountId;
  out += '|';
  if (assetId) out += *assetId;
  out += '|';
  if (date) out += healthDayKey(*date);
  return out;
}

// The day is part of the key, so ignoring one gap doesn't hide a later gap of the same account.
std::string valuationGapKey(std::string_view accountId, const KernelTime& firstMissingDay) {
  return joined("valuation-gap:", accountId) + ":" + healthDayKey(firstMissingDay);
}
std::string valuationDuplicateKey(std::string_view accountId, const KernelTime& day) {
  return joined("valuation-duplicate:", accountId) + ":" + healthDayKey(day);
}
std::string projectionStaleKey(std::string_view scope) { return joined("projection:", scope); }
std::string transferGroupKey(std::string_view groupId) { return joined("transfer:", groupId); }
std::string fxMissingKey(std::string_view currency) { return joined("fx-missing:", currency); }
std::string fxStaleKey(std::string_view currency) { return joined("fx-stale:", currency); }
std::string missingTaxonomyKey(std::string_view assetId) { return joined("taxonomy-missing:", assetId); }
std::string orphanTaxonomyAssignmentKey(std::string_view assignmentId) {
  return joined("taxonomy-orphan:", assignmentId);
}
std::string taxonomyCycleKey(std::string_view taxonomyId) { return joined("taxonomy-cycle:", taxonomyId); }

HealthReport assembleHealthReport(KernelTime checkedAt, std::vector<HealthIssue> findings,
                                  const std::unordered_set<std::string>& ignoredKeys) {
  HealthReport report{checkedAt, {}};
  report.issues.reserve(findings.size());
  for (auto& f : findings) {
    // The key is read before the finding is moved. Findings that share an ignored key are all
    // dropped.
    if (!ignoredKeys.contains(f.ignoreKey())) report.issues.push_back(std::move(f));
  }
  return report;
}

}  // namespace cindral::kernel
