#pragma once
// Enumerations shared by the kernel stages. Each prints as its type name,
// "." and the value name; JSON forms store the value name (enumName) and
// read it back with the matching ...FromName.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cindral::kernel {

enum class KernelAccountKind : std::uint8_t { securities, cash, creditCard, crypto, other };
enum class KernelTrackingMode : std::uint8_t { transactions, holdings };
// Position is compared: a later value wins.
enum class QuoteSourcePriority : std::uint8_t { broker, provider, manual };
// Position crosses the worker boundary as "stage".
enum class KernelStage : std::uint8_t { normalize, compile, surfaces, project, value, measure };
enum class ValueStatus : std::uint8_t { complete, partialUnpriced, unavailable };
enum class BasisStatus : std::uint8_t { complete, partialUnknown, unknown, notApplicable };
enum class FlowSource : std::uint8_t {
  noFlow,
  unknown,
  cashAmount,
  securityAtMarket,
  costBasisFallback,
  unknownBoundaryTransfer,
  netContributionFallback,
  mixed,
  mixedExact,
};
enum class ActivityIssueKind : std::uint8_t { missingAmount, oversold, rejected };
enum class CashBooking : std::uint8_t { accountCurrency, activityCurrency };
enum class EventActionKind : std::uint8_t {
  none,
  buy,
  sell,
  split,
  drip,
  dividendInKind,
  stakingReward,
  bonus,
  rebate,
  refund,
  reimbursement,
  returnOfCapital,
  notionalDistribution,
  optionExpiry,
  conversionOut,
  conversionIn,
  securityTransferIn,
  securityTransferOut,
};
enum class ContributionKind : std::uint8_t { none, cashGross, securityIn, securityOut };
enum class FlowBoundary : std::uint8_t { none, external, internalTransfer, unknown };
enum class FlowValueKind : std::uint8_t { none, cash, securityAtMarket };

std::string_view enumName(KernelAccountKind v) noexcept;
std::string_view enumName(KernelTrackingMode v) noexcept;
std::string_view enumName(QuoteSourcePriority v) noexcept;
std::string_view enumName(KernelStage v) noexcept;
std::string_view enumName(ValueStatus v) noexcept;
std::string_view enumName(BasisStatus v) noexcept;
std::string_view enumName(FlowSource v) noexcept;
std::string_view enumName(ActivityIssueKind v) noexcept;
std::string_view enumName(CashBooking v) noexcept;
std::string_view enumName(EventActionKind v) noexcept;
std::string_view enumName(ContributionKind v) noexcept;
std::string_view enumName(FlowBoundary v) noexcept;
std::string_view enumName(FlowValueKind v) noexcept;

// "FlowSource.mixedExact" and so on.
std::string enumText(KernelAccountKind v);
std::string enumText(KernelTrackingMode v);
std::string enumText(QuoteSourcePriority v);
std::string enumText(KernelStage v);
std::string enumText(ValueStatus v);
std::string enumText(BasisStatus v);
std::string enumText(FlowSource v);
std::string enumText(ActivityIssueKind v);
std::string enumText(CashBooking v);
std::string enumText(EventActionKind v);
std::string enumText(ContributionKind v);
std::string enumText(FlowBoundary v);
std::string enumText(FlowValueKind v);

// Value names read back exactly; nothing for any other text.
std::optional<KernelAccountKind> kernelAccountKindFromName(std::string_view name) noexcept;
std::optional<KernelTrackingMode> kernelTrackingModeFromName(std::string_view name) noexcept;
std::optional<QuoteSourcePriority> quoteSourcePriorityFromName(std::string_view name) noexcept;
std::optional<KernelStage> kernelStageFromName(std::string_view name) noexcept;
std::optional<ValueStatus> valueStatusFromName(std::string_view name) noexcept;
std::optional<BasisStatus> basisStatusFromName(std::string_view name) noexcept;
std::optional<FlowSource> flowSourceFromName(std::string_view name) noexcept;
std::optional<EventActionKind> eventActionKindFromName(std::string_view name) noexcept;

// Two flows taken together.
FlowSource combine(FlowSource a, FlowSource b) noexcept;
// True except for noFlow, cashAmount, securityAtMarket and mixedExact.
bool isDegraded(FlowSource v) noexcept;
BasisStatus combine(BasisStatus a, BasisStatus b) noexcept;
// unavailable if either is, else partialUnpriced if either is, else complete.
ValueStatus combine(ValueStatus a, ValueStatus b) noexcept;

// "OVERSOLD", "MISSING_AMOUNT", "REJECTED" as stored with issues.
std::string_view issueKindStorageText(ActivityIssueKind v) noexcept;
// Upper-cased before comparison; any other text reads as rejected.
ActivityIssueKind issueKindFromStorageText(std::string_view text);

}  // namespace cindral::kernel
