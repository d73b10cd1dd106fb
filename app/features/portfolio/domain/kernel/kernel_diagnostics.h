/*
 * Defines the record that carries one problem out of a kernel stage, the codes and severities that
 * classify it, and the functions that name them and word their messages. A stage picks a code and
 * a severity, calls the matching builder for the text, and appends the record to a Diagnostics
 * list. Code and text are not linked by the types, so the caller must choose a pair that belongs
 * together. The names are used for output and for reading back, which makes the enum order and the
 * tables in the source file one unit that has to be changed together.
 */
#pragma once
// Diagnostics: one problem found by a stage, with its Chinese message. The
// message builders below are the one place where each template is written;
// stages call them instead of assembling texts themselves.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/domain_enums.h"
#include "core/money/decimal.h"
#include "features/portfolio/domain/kernel/kernel_enums.h"
#include "features/portfolio/domain/kernel/kernel_time.h"

namespace cindral::kernel {

// The values 0, 1 and 2 serve as indexes into the name table, so a new severity needs a new string
// at the same position and a larger bound in the reverse lookup.
enum class DiagnosticSeverity : std::uint8_t { info, warning, error };

// The 51 codes in their fixed order (JSON stores the value name).
enum class DiagnosticCode : std::uint8_t {
  // Numbering starts at 0 and has no gaps, because the value is used directly as an array index.
  // Do not give an enumerator an explicit value. A new code needs a string at the same position in
  // the table and a higher kDiagnosticCodeCount.
  missingFinalCash,
  unknownActivityType,
  unknownAsset,
  unknownAccount,
  invalidSplitRatio,
  unknownTransferBoundary,
  oversold,
  rejected,
  missingQuote,
  staleQuote,
  missingFx,
  invalidAmount,
  invalidCurrency,
  duplicateIdempotencyKey,
  orphanAsset,
  orphanAccount,
  // parseActivitySubtype raises this both for text it cannot read and for a subtype that does not
  // fit the activity type; the severity separates the two.
  unknownSubtype,
  unsupportedSubtype,
  unsupportedAccounting,
  invalidTransferPair,
  currencyMismatch,
  valueOutOfRange,
  basisUnknown,
  // Has two wordings: the measureNote text about valuation points, and symbolHistoryInsufficient
  // for the performance of a single symbol.
  noValuationPoints,
  coverageUnavailable,
  partialUnpricedRows,
  twrUnknownFlow,
  twrCoverageUnavailable,
  twrNegativeValue,
  twrNegativeDenominator,
  twrOutOfRange,
  twrNoChain,
  irrInsufficientFlows,
  irrNoSignChange,
  irrNoConvergence,
  irrUnknownFlow,
  nonPositiveStart,
  annualizationNotApplicable,
  netContributionFlows,
  degradedFlowProvenance,
  attributionIncomplete,
  historyRangeClamped,
  holdingsTwrNotApplicable,
  holdingsIrrNotApplicable,
  holdingsBasisIncomplete,
  flowsNotInferred,
  mixedScope,
  mixedTwrNotApplicable,
  // This code and the next two have a short note and a builder that names the account, but
  // measureNote returns just their names.
  mixedSkippedTwoPoints,
  mixedSkippedNegative,
  mixedNonPositiveStart,
};
// Kept by hand and used twice: as the expected length of the name table at compile time and as the
// loop bound when a name is read. If an enumerator is added but this stays at 51, the new code has
// no name to return.
inline constexpr int kDiagnosticCodeCount = 51;

// The view refers to constant text, so it may be stored without copying. The argument must be a
// declared enumerator because the lookup does no range check.
std::string_view enumName(DiagnosticSeverity v) noexcept;
std::string_view enumName(DiagnosticCode v) noexcept;
std::string enumText(DiagnosticSeverity v);  // "DiagnosticSeverity.warning"
std::string enumText(DiagnosticCode v);      // "DiagnosticCode.missingFx"
// Accepts the bare value name only. The longer form from enumText, such as
// "DiagnosticSeverity.warning", does not match and gives nothing.
std::optional<DiagnosticSeverity> diagnosticSeverityFromName(std::string_view name) noexcept;
std::optional<DiagnosticCode> diagnosticCodeFromName(std::string_view name) noexcept;

// An aggregate that is filled by position in parseActivitySubtype, so reordering the fields would
// break such initialisers or shift ids silently, as the three ids share a type. Add new fields at
// the end with a default. The strings are owned, so a record stays valid after the input it
// describes is gone.
struct KernelDiagnostic {
  // An untouched record reads as a rejected error, so forgetting to set the code or severity shows
  // up as the most serious level rather than as a harmless note.
  DiagnosticCode code = DiagnosticCode::rejected;
  DiagnosticSeverity severity = DiagnosticSeverity::error;
  // Finished text, not a template. Nothing ties it to the code, so the two have to be set
  // consistently.
  std::string message;
  // Unset means that the problem is not tied to a known activity. An empty string is a different
  // value and compares unequal to unset, which also holds for the two ids below.
  std::optional<std::string> activityId;
  std::optional<std::string> accountId;
  std::optional<std::string> assetId;
  // Stays unset when no day is given, even if the message text mentions one.
  std::optional<KernelDate> date;

  // Compares every field, the message included. Two records for the same code and activity are
  // therefore unequal when only their wording differs, which matters when duplicates are removed
  // by comparison.
  friend bool operator==(const KernelDiagnostic&, const KernelDiagnostic&) = default;
};

using Diagnostics = std::vector<KernelDiagnostic>;

// Reads a stored subtype for an activity of `type`. Blank text gives nothing
// silently; unknown text (info) and a subtype not allowed for the type
// (warning) give nothing with one unknownSubtype diagnostic.
std::optional<ActivitySubtype> parseActivitySubtype(const std::optional<std::string>& raw, Diagnostics& diagnostics,
                                                    std::string_view activityId, ActivityType type);

// Message templates, grouped by the stage that raises them. Ids, codes and
// numbers are joined in without separators of their own.
namespace messages {

// normalize
std::string unknownActivityTypeNormalize(std::string_view activityId, std::string_view typeText);
std::string unknownAccount(std::string_view activityId, std::string_view accountId);
std::string invalidCurrency(std::string_view activityId, std::string_view accountCurrency);
std::string duplicateIdempotencyKey(std::string_view activityId);
std::string orphanAssetQuote(std::string_view assetId);
std::string unsupportedAccounting(std::string_view accountId, std::string_view issue);
std::string activityValueOutOfRange(std::string_view activityId);
std::string quoteOutOfRange(std::string_view assetId, KernelDate day);
std::string fxOutOfRange(std::string_view from, std::string_view to, KernelDate day);
// Prints the text exactly as given, so trim it first, as parseActivitySubtype does.
std::string unknownSubtypeText(std::string_view trimmedText);
std::string subtypeNotAllowed(ActivitySubtype subtype, ActivityType type);

// compile
std::string missingFinalCash(std::string_view activityId);
std::string unknownActivityTypeCompile(std::string_view activityId);
std::string tradeMissingAsset(ActivityType type, std::string_view activityId);  // "BUY 活动 …"
std::string returnOfCapitalMissingAsset(std::string_view activityId);
std::string splitMissingAsset(std::string_view activityId);
// The action name comes first and the activity id second; both are text views, so the compiler
// cannot catch a swap.
std::string inKindIncomeMissingAsset(std::string_view actionName, std::string_view activityId);
std::string invalidSplitRatioCompile(std::string_view activityId);
std::string unknownTransferBoundary(std::string_view activityId);
std::string pairedTransferExternalIgnored(std::string_view groupId);
// Transfer groups: "转账组 " + group + one of these endings.
std::string transferGroupNotOneOutOneIn(std::string_view groupId);
std::string transferGroupAssetMismatch(std::string_view groupId);
std::string transferGroupSameAccountSecurity(std::string_view groupId);
std::string transferGroupMissingQuantity(std::string_view groupId);
std::string transferGroupCashWithQuantity(std::string_view groupId);
std::string transferGroupExchangeMissingAmount(std::string_view groupId);
std::string transferGroupSameCurrency(std::string_view groupId);
std::string transferGroupQuantityMismatch(std::string_view groupId, const Decimal& outQuantity,
                                          const Decimal& inQuantity);
// Conversions.
std::string conversionNotConvertible(std::string_view activityId);
std::string conversionNotAdjustment(std::string_view activityId);
std::string conversionGroupNotOneOutOneIn(std::string_view groupId, std::string_view memberId);
std::string conversionGroupCrossAccount(std::string_view groupId);
std::string conversionGroupInvalid(std::string_view groupId, std::string_view reason);

// project
std::string missingFxZero(std::string_view activityId, std::string_view from, std::string_view to, KernelDate day);
// Makes no claim about how the calculation went on, whereas missingFxZero says that 0 was used.
std::string missingFx(std::string_view activityId, std::string_view from, std::string_view to, KernelDate day);
std::string invalidSplitRatioProject(const Decimal& ratio);
std::string splitOnOptionIgnored(std::string_view activityId);
std::string shortOpened(std::string_view activityId, const Decimal& quantity);
std::string shortTransferShortfall(std::string_view activityId, const Decimal& quantity, const Decimal& held);
// Takes the quantity asked for, then the quantity held. It is the long-side twin of
// shortTransferShortfall, whose text mentions a short position.
std::string transferShortfall(std::string_view activityId, const Decimal& quantity, const Decimal& held);
std::string returnOfCapitalBeyondBasis(std::string_view activityId);
// The first date is where the history would begin, the second where the daily series does begin
// after clamping.
std::string historyRangeClamped(KernelDate first, KernelDate clamp);
std::string eventCannotApply(std::string_view activityId, ActivityType type);
std::string missingFinalAmount(std::string_view activityId);
// Distinguishes only conversionIn from everything else, so other kinds would be labelled as an
// outgoing conversion.
std::string conversionUnpaired(EventActionKind kind, std::string_view activityId);
// Texts of activity issues and refusals raised by the event handlers.
std::string unknownAssetReference(std::string_view activityId, std::string_view assetId);
std::string inKindQuantityNotPositive(std::string_view activityId);
std::string notionalWithoutPosition(std::string_view activityId);
std::string optionExpiryCannotRelease(std::string_view activityId);
std::string optionExpiryNothingToClose(std::string_view activityId);
std::string buyQuantityNotPositive(std::string_view activityId);
std::string coverWithoutShort(std::string_view activityId);
std::string coverExceedsShort(std::string_view activityId, const Decimal& quantity, const Decimal& shortQuantity);
std::string buyReducesShortUnmarked(std::string_view activityId);
std::string coverCannotRelease(std::string_view activityId);
std::string shortNotAllowed(std::string_view activityId);
std::string closeWithoutLong(std::string_view activityId);
std::string closeExceedsLong(std::string_view activityId, const Decimal& quantity, const Decimal& held);
std::string openShortWithLong(std::string_view activityId, const Decimal& held);
std::string sellOpensShortUnmarked(std::string_view activityId);
std::string sellCannotRelease(std::string_view activityId);
std::string transferInQuantityNotPositive(std::string_view activityId);
// Log lines of the project stage.
std::string projectStartLog(KernelDate first, KernelDate asOf, bool snapshots, bool clamped);
std::string projectProgressLog(KernelDate day, std::size_t eventDays, std::size_t disposals);

// value
std::string missingQuoteValue(std::string_view accountId, std::string_view symbol, KernelDate day);
// The day is that of the quote, not the valuation day, and the age is passed separately.
std::string staleQuote(std::string_view accountId, std::string_view symbol, KernelDate quoteDay, int days);
std::string missingCashFx(std::string_view accountId, KernelDate day, std::string_view cashCurrency,
                          std::string_view accountCurrency);
std::string missingLiabilityFx(std::string_view accountId, KernelDate day, std::string_view liabilityCurrency,
                               std::string_view accountCurrency);
// Gives the same text as missingCashFx; the separate name marks the call for a position rather
// than a balance.
std::string missingCashPositionFx(std::string_view accountId, KernelDate day, std::string_view from,
                                  std::string_view to);
std::string missingPositionFx(std::string_view accountId, KernelDate day, std::string_view from,
                              std::string_view to);
std::string missingCostFx(std::string_view accountId, KernelDate day, std::string_view from, std::string_view to);
// The rate runs from account currency to base currency, and the text is that of missingPositionFx
// for that pair.
std::string missingBaseFx(std::string_view accountId, KernelDate day, std::string_view accountCurrency,
                          std::string_view baseCurrency);
std::string missingFlowFx(std::string_view activityId);
std::string orphanAssetPosition(std::string_view assetId);
std::string basisUnknownValue(std::string_view accountId, std::string_view symbol, KernelDate day);

// measure: the note texts of quality notes.
// The full note of a code (the performance measure's wording; the code's
// name for codes without one).
std::string measureNote(DiagnosticCode code);
// The short form some measures use; the code's name without one.
std::string measureShortNote(DiagnosticCode code);
std::string symbolHistoryInsufficient();  // noValuationPoints of symbol performance
// This and the two builders below name one account; measureShortNote gives the general wording for
// the same codes.
std::string mixedSkippedTwoPoints(std::string_view accountName);
std::string mixedSkippedNegative(std::string_view accountName);
std::string mixedNonPositiveStart(std::string_view accountName);

}  // namespace messages

}  // namespace cindral::kernel
