/*
 * Gives the kernel enums their text names, reads such names back, and merges status values when
 * several parts form one total. Each enum has a constant table indexed by its numeric value, and
 * two small templates do the lookup in both directions, so the public overloads only choose the
 * table. The combine functions are pure and give the same result for either order of their
 * arguments. Activity issue kinds also have a separate upper-case storage spelling with its own
 * writer and reader.
 */
#include "features/portfolio/domain/kernel/kernel_enums.h"

#include "core/domain/text_rules.h"

namespace cindral::kernel {
namespace {

// In this and the following tables the position of a string must equal the value of its enumerator
// in the header. Insert a name where the enumerator is inserted, never simply at the end, or later
// values take their neighbour's name.
constexpr std::string_view kAccountKinds[] = {"securities", "cash", "creditCard", "crypto", "other"};
constexpr std::string_view kTrackingModes[] = {"transactions", "holdings"};
constexpr std::string_view kPriorities[] = {"broker", "provider", "manual"};
constexpr std::string_view kStages[] = {"normalize", "compile", "surfaces", "project", "value", "measure"};
constexpr std::string_view kValueStatuses[] = {"complete", "partialUnpriced", "unavailable"};
constexpr std::string_view kBasisStatuses[] = {"complete", "partialUnknown", "unknown", "notApplicable"};
constexpr std::string_view kFlowSources[] = {
    "noFlow",   "unknown", "cashAmount", "securityAtMarket", "costBasisFallback", "unknownBoundaryTransfer",
    "netContributionFallback", "mixed", "mixedExact"};
constexpr std::string_view kIssueKinds[] = {"missingAmount", "oversold", "rejected"};
constexpr std::string_view kBookings[] = {"accountCurrency", "activityCurrency"};
// Read row by row from 0: "split" is index 3 and "conversionOut" is index 14. The wrapped layout
// makes it easy to miscount when a kind is added.
constexpr std::string_view kActionKinds[] = {
    "none",          "buy",           "sell",          "split",
    "drip",          "dividendInKind", "stakingReward", "bonus",
    "rebate",        "refund",        "reimbursement", "returnOfCapital",
    "notionalDistribution", "optionExpiry", "conversionOut", "conversionIn",
    "securityTransferIn", "securityTransferOut"};
constexpr std::string_view kContributionKinds[] = {"none", "cashGross", "securityIn", "securityOut"};
constexpr std::string_view kBoundaries[] = {"none", "external", "internalTransfer", "unknown"};
constexpr std::string_view kValueKinds[] = {"none", "cash", "securityAtMarket"};

// The array length is deduced, so the loop always fits the table passed in. The enum type appears
// only in the result and has to be named by the caller, as nothing else ties it to the table.
// Matching is exact: "holdings" in kTrackingModes gives index 1, "Holdings" gives nothing.
template <class E, std::size_t N>
std::optional<E> fromName(const std::string_view (&names)[N], std::string_view name) noexcept {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

// Builds the qualified form, for example "KernelStage" and "value" give "KernelStage.value".
std::string join(std::string_view type, std::string_view value) {
  std::string out(type);
  out += '.';
  out += value;
  return out;
}

// Does not check the index, so the value must be a declared enumerator. The view points at
// constant text and does not depend on the argument.
template <std::size_t N, class E>
std::string_view nameIn(const std::string_view (&names)[N], E v) noexcept {
  return names[static_cast<std::size_t>(v)];
}

}  // namespace

std::string_view enumName(KernelAccountKind v) noexcept { return nameIn(kAccountKinds, v); }
std::string_view enumName(KernelTrackingMode v) noexcept { return nameIn(kTrackingModes, v); }
std::string_view enumName(QuoteSourcePriority v) noexcept { return nameIn(kPriorities, v); }
std::string_view enumName(KernelStage v) noexcept { return nameIn(kStages, v); }
std::string_view enumName(ValueStatus v) noexcept { return nameIn(kValueStatuses, v); }
std::string_view enumName(BasisStatus v) noexcept { return nameIn(kBasisStatuses, v); }
std::string_view enumName(FlowSource v) noexcept { return nameIn(kFlowSources, v); }
std::string_view enumName(ActivityIssueKind v) noexcept { return nameIn(kIssueKinds, v); }
std::string_view enumName(CashBooking v) noexcept { return nameIn(kBookings, v); }
std::string_view enumName(EventActionKind v) noexcept { return nameIn(kActionKinds, v); }
std::string_view enumName(ContributionKind v) noexcept { return nameIn(kContributionKinds, v); }
std::string_view enumName(FlowBoundary v) noexcept { return nameIn(kBoundaries, v); }
std::string_view enumName(FlowValueKind v) noexcept { return nameIn(kValueKinds, v); }

// The type name is a literal here, so renaming an enum does not change its text unless this string
// is edited as well.
std::string enumText(KernelAccountKind v) { return join("KernelAccountKind", enumName(v)); }
std::string enumText(KernelTrackingMode v) { return join("KernelTrackingMode", enumName(v)); }
std::string enumText(QuoteSourcePriority v) { return join("QuoteSourcePriority", enumName(v)); }
std::string enumText(KernelStage v) { return join("KernelStage", enumName(v)); }
std::string enumText(ValueStatus v) { return join("ValueStatus", enumName(v)); }
std::string enumText(BasisStatus v) { return join("BasisStatus", enumName(v)); }
std::string enumText(FlowSource v) { return join("FlowSource", enumName(v)); }
std::string enumText(ActivityIssueKind v) { return join("ActivityIssueKind", enumName(v)); }
std::string enumText(CashBooking v) { return join("CashBooking", enumName(v)); }
std::string enumText(EventActionKind v) { return join("EventActionKind", enumName(v)); }
std::string enumText(ContributionKind v) { return join("ContributionKind", enumName(v)); }
std::string enumText(FlowBoundary v) { return join("FlowBoundary", enumName(v)); }
std::string enumText(FlowValueKind v) { return join("FlowValueKind", enumName(v)); }

// The readers below accept only what enumName writes, without the type prefix, and return nothing
// for other text so that the caller decides on a default.
std::optional<KernelAccountKind> kernelAccountKindFromName(std::string_view name) noexcept {
  return fromName<KernelAccountKind>(kAccountKinds, name);
}
std::optional<KernelTrackingMode> kernelTrackingModeFromName(std::string_view name) noexcept {
  return fromName<KernelTrackingMode>(kTrackingModes, name);
}
std::optional<QuoteSourcePriority> quoteSourcePriorityFromName(std::string_view name) noexcept {
  return fromName<QuoteSourcePriority>(kPriorities, name);
}
std::optional<KernelStage> kernelStageFromName(std::string_view name) noexcept {
  return fromName<KernelStage>(kStages, name);
}
std::optional<ValueStatus> valueStatusFromName(std::string_view name) noexcept {
  return fromName<ValueStatus>(kValueStatuses, name);
}
std::optional<BasisStatus> basisStatusFromName(std::string_view name) noexcept {
  return fromName<BasisStatus>(kBasisStatuses, name);
}
std::optional<FlowSource> flowSourceFromName(std::string_view name) noexcept {
  return fromName<FlowSource>(kFlowSources, name);
}
std::optional<EventActionKind> eventActionKindFromName(std::string_view name) noexcept {
  return fromName<EventActionKind>(kActionKinds, name);
}

// Lists the exact sources and negates, so a newly added source counts as degraded until it is
// named here. The result mixed is degraded while mixedExact is not, which lets combine be applied
// to its own results.
bool isDegraded(FlowSource v) noexcept {
  return !(v == FlowSource::noFlow || v == FlowSource::cashAmount || v == FlowSource::securityAtMarket ||
           v == FlowSource::mixedExact);
}

// noFlow is neutral, so a running total can start from it. Equal sources keep their value, so two
// unknown flows stay unknown, while unknown with cashAmount becomes unknownBoundaryTransfer.
FlowSource combine(FlowSource a, FlowSource b) noexcept {
  if (a == FlowSource::noFlow) return b;
  if (b == FlowSource::noFlow || a == b) return a;
  auto boundaryUnknown = [](FlowSource s) {
    return s == FlowSource::unknown || s == FlowSource::unknownBoundaryTransfer;
  };
  // Must come before the degraded tests: both unknown sources count as degraded and would
  // otherwise be reduced to a plain mixed, hiding the boundary problem.
  if (boundaryUnknown(a) || boundaryUnknown(b)) return FlowSource::unknownBoundaryTransfer;
  // Two different exact sources, such as cashAmount and securityAtMarket, give mixedExact. If one
  // is a fallback, such as costBasisFallback, the result is mixed.
  if (!isDegraded(a) && !isDegraded(b)) return FlowSource::mixedExact;
  return FlowSource::mixed;
}

// A part with a known basis next to one without gives partialUnknown, and partialUnknown wins over
// everything. notApplicable is neutral: with complete it gives complete, with unknown it gives
// unknown.
BasisStatus combine(BasisStatus a, BasisStatus b) noexcept {
  using B = BasisStatus;
  if (a == B::partialUnknown || b == B::partialUnknown || (a == B::complete && b == B::unknown) ||
      (a == B::unknown && b == B::complete)) {
    return B::partialUnknown;
  }
  // A complete and unknown pair has already returned above, so the partner of unknown can only be
  // unknown or notApplicable here.
  if (a == B::unknown || b == B::unknown) return B::unknown;
  if (a == B::complete || b == B::complete) return B::complete;
  return B::notApplicable;
}

// The worse status wins: unavailable, then partialUnpriced, then complete. One unavailable part
// makes the whole unavailable, and complete is the neutral start for a running total.
ValueStatus combine(ValueStatus a, ValueStatus b) noexcept {
  if (a == ValueStatus::unavailable || b == ValueStatus::unavailable) return ValueStatus::unavailable;
  if (a == ValueStatus::partialUnpriced || b == ValueStatus::partialUnpriced) return ValueStatus::partialUnpriced;
  return ValueStatus::complete;
}

// Storage uses its own spelling, "MISSING_AMOUNT" where enumName gives "missingAmount", so the two
// forms must not be mixed.
std::string_view issueKindStorageText(ActivityIssueKind v) noexcept {
  switch (v) {
    case ActivityIssueKind::oversold:
      return "OVERSOLD";
    case ActivityIssueKind::missingAmount:
      return "MISSING_AMOUNT";
    case ActivityIssueKind::rejected:
      // Leaves the switch for the shared return below, which also serves a value outside the enum.
      // Without a default case, the compiler can warn when a new kind is not handled.
      break;
  }
  return "REJECTED";
}

// Folds case before comparing, so "oversold" is read as oversold. Everything else, empty text
// included, becomes rejected without a signal to the caller. The enum name "missingAmount" also
// ends there, because its upper-case form has no underscore.
ActivityIssueKind issueKindFromStorageText(std::string_view text) {
  const std::string upper = upperAscii(text);
  if (upper == "OVERSOLD") return ActivityIssueKind::oversold;
  if (upper == "MISSING_AMOUNT") return ActivityIssueKind::missingAmount;
  return ActivityIssueKind::rejected;
}

}  // namespace cindral::kernel
