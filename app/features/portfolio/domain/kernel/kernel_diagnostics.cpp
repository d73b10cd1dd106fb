/*
 * Turns diagnostic severities and codes into names and back, checks a stored activity subtype, and
 * builds the Chinese text that goes with each problem or log line. The name lookups rest on two
 * constant tables whose order must equal the enum order in the header. The message builders pass
 * their fixed pieces and arguments to one joining helper and return a new string, so they keep no
 * state and can be called in any order. They only describe an outcome such as "ignored" or "booked
 * as 0"; the calling stage has to carry it out. Only the subtype parser adds entries to a caller's
 * diagnostics list.
 */
#include "features/portfolio/domain/kernel/kernel_diagnostics.h"

#include <initializer_list>

#include "core/domain/text_rules.h"

namespace cindral::kernel {
namespace {

// Indexed by the numeric value of DiagnosticSeverity, so "warning" must stay at index 1. The
// reverse lookup below uses a literal 3 as its bound, which has to change together with this
// table.
constexpr std::string_view kSeverities[] = {"info", "warning", "error"};

// The position of a string is the numeric value of its DiagnosticCode: missingFx is the eleventh
// enumerator, value 10, and kCodes[10] is "missingFx". Swapping two strings still compiles but
// gives both codes the wrong name, in output as well as when names are read back.
constexpr std::string_view kCodes[] = {
    "missingFinalCash",
    "unknownActivityType",
    "unknownAsset",
    "unknownAccount",
    "invalidSplitRatio",
    "unknownTransferBoundary",
    "oversold",
    "rejected",
    "missingQuote",
    "staleQuote",
    "missingFx",
    "invalidAmount",
    "invalidCurrency",
    "duplicateIdempotencyKey",
    "orphanAsset",
    "orphanAccount",
    "unknownSubtype",
    "unsupportedSubtype",
    "unsupportedAccounting",
    "invalidTransferPair",
    "currencyMismatch",
    "valueOutOfRange",
    "basisUnknown",
    "noValuationPoints",
    "coverageUnavailable",
    "partialUnpricedRows",
    "twrUnknownFlow",
    "twrCoverageUnavailable",
    "twrNegativeValue",
    "twrNegativeDenominator",
    "twrOutOfRange",
    "twrNoChain",
    "irrInsufficientFlows",
    "irrNoSignChange",
    "irrNoConvergence",
    "irrUnknownFlow",
    "nonPositiveStart",
    "annualizationNotApplicable",
    "netContributionFlows",
    "degradedFlowProvenance",
    "attributionIncomplete",
    "historyRangeClamped",
    "holdingsTwrNotApplicable",
    "holdingsIrrNotApplicable",
    "holdingsBasisIncomplete",
    "flowsNotInferred",
    "mixedScope",
    "mixedTwrNotApplicable",
    "mixedSkippedTwoPoints",
    "mixedSkippedNegative",
    "mixedNonPositiveStart",
};
// Stops the build when a string is added or dropped without changing the count. It compares
// lengths only, so the order of the strings still has to be checked by eye against the enum.
static_assert(std::size(kCodes) == kDiagnosticCodeCount);

// Joins the pieces in two passes: the first adds up the lengths so that the buffer is reserved
// once, the second copies. The pieces are views, often of temporaries such as the result of dec(),
// which live until the end of the calling statement. Copying them into the returned string before
// then is what makes that pattern work, so the views must not be kept.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::size_t n = 0;
  for (std::string_view p : parts) n += p.size();
  std::string out;
  out.reserve(n);
  for (std::string_view p : parts) out.append(p);
  return out;
}

// Returns an owned string, which stays alive as a temporary while cat() reads it through a view.
std::string dec(const Decimal& d) { return d.toString(); }

}  // namespace

// The index is not range checked, so the value must be a declared enumerator; a number cast from
// outside input has to be validated first. The returned view points at a string literal and stays
// valid for the whole run.
std::string_view enumName(DiagnosticSeverity v) noexcept { return kSeverities[static_cast<int>(v)]; }
std::string_view enumName(DiagnosticCode v) noexcept { return kCodes[static_cast<int>(v)]; }
std::string enumText(DiagnosticSeverity v) { return cat({"DiagnosticSeverity.", enumName(v)}); }
std::string enumText(DiagnosticCode v) { return cat({"DiagnosticCode.", enumName(v)}); }

// Compares the whole text with case, so "warning" gives the value 1 while "Warning" or an empty
// string gives nothing. The loop index is cast straight to the enum, which relies on the table
// order.
std::optional<DiagnosticSeverity> diagnosticSeverityFromName(std::string_view name) noexcept {
  for (int i = 0; i < 3; ++i) {
    if (kSeverities[i] == name) return static_cast<DiagnosticSeverity>(i);
  }
  return std::nullopt;
}

// Inverse of enumName for codes: the index of the first equal string becomes the enum value, so
// "staleQuote" is found at 9 and cast to staleQuote. An unknown name gives nothing rather than a
// substitute code, which leaves the choice of a fallback to the caller.
std::optional<DiagnosticCode> diagnosticCodeFromName(std::string_view name) noexcept {
  for (int i = 0; i < kDiagnosticCodeCount; ++i) {
    if (kCodes[i] == name) return static_cast<DiagnosticCode>(i);
  }
  return std::nullopt;
}

// Filters in a fixed order: absent, blank, unrecognised, then not allowed for the activity type.
// The type check needs a parsed subtype, so it has to come last. At most one diagnostic is added
// per call, and a subtype is returned only when none was added.
std::optional<ActivitySubtype> parseActivitySubtype(const std::optional<std::string>& raw, Diagnostics& diagnostics,
                                                    std::string_view activityId, ActivityType type) {
  if (!raw) return std::nullopt;
  const std::string_view trimmed = trimmedText(*raw);
  if (trimmed.empty()) return std::nullopt;
  const std::optional<ActivitySubtype> subtype = tryParseActivitySubtype(trimmed);
  if (!subtype) {
    // The braces fill KernelDiagnostic by position: code, severity, message, activity id, then
    // account, asset and date left unset. The activity id is copied into a string because the list
    // can outlive the view passed in.
    diagnostics.push_back({DiagnosticCode::unknownSubtype, DiagnosticSeverity::info,
                           messages::unknownSubtypeText(trimmed), std::string(activityId), std::nullopt,
                           std::nullopt, std::nullopt});
    return std::nullopt;
  }
  if (!isAllowedFor(*subtype, type)) {
    // Shares its code with the unrecognised case above, so a consumer that must tell the two apart
    // has to look at the severity: info for unreadable text, warning for a valid subtype on the
    // wrong type.
    diagnostics.push_back({DiagnosticCode::unknownSubtype, DiagnosticSeverity::warning,
                           messages::subtypeNotAllowed(*subtype, type), std::string(activityId), std::nullopt,
                           std::nullopt, std::nullopt});
    return std::nullopt;
  }
  return subtype;
}

namespace messages {

// ------------------------------------------------------------------ normalize

std::string unknownActivityTypeNormalize(std::string_view activityId, std::string_view typeText) {
  // Says the activity is carried on as UNKNOWN. The compile stage has its own builder for an
  // unknown type, whose text says the activity was rejected, so the two are not interchangeable.
  return cat({"活动 ", activityId, " 的类型 \"", typeText, "\" 未知，按 UNKNOWN 处理"});
}
std::string unknownAccount(std::string_view activityId, std::string_view accountId) {
  return cat({"活动 ", activityId, " 引用了未知账户 ", accountId});
}
// Despite the name, the text reports a missing currency and says that the account currency is used
// instead. The second argument must therefore be the currency really applied.
std::string invalidCurrency(std::string_view activityId, std::string_view accountCurrency) {
  return cat({"活动 ", activityId, " 缺少币种，使用账户币种 ", accountCurrency});
}
// The text says that the later record was dropped, so it is true only if the caller keeps the
// first activity seen with this id.
std::string duplicateIdempotencyKey(std::string_view activityId) {
  return cat({"活动 ID ", activityId, " 重复，已忽略后出现的记录"});
}
std::string orphanAssetQuote(std::string_view assetId) { return cat({"行情引用了未知资产 ", assetId}); }
std::string unsupportedAccounting(std::string_view accountId, std::string_view issue) {
  return cat({"账户 ", accountId, " 的 accounting 配置不受支持：", issue});
}
std::string activityValueOutOfRange(std::string_view activityId) {
  return cat({"活动 ", activityId, " 的数值超出内核范围，已忽略"});
}
// One text covers a price that is zero or negative and one that is out of range, so the caller
// need not tell them apart.
std::string quoteOutOfRange(std::string_view assetId, KernelDate day) {
  return cat({"资产 ", assetId, " 在 ", day.dayKey(), " 的报价非正或越界，已忽略"});
}
std::string fxOutOfRange(std::string_view from, std::string_view to, KernelDate day) {
  return cat({"汇率 ", from, "/", to, " ", day.dayKey(), " 越界或非正，已忽略"});
}
std::string unknownSubtypeText(std::string_view trimmedText) {
  return cat({"subtype \"", trimmedText, "\" 不是规范值，已忽略"});
}
// Prints storageKey() for both values rather than enumName(), unlike eventCannotApply, which
// prints the enum name of the type.
std::string subtypeNotAllowed(ActivitySubtype subtype, ActivityType type) {
  return cat({"subtype \"", storageKey(subtype), "\" 不允许用于 ", storageKey(type), "，已忽略"});
}

// -------------------------------------------------------------------- compile

std::string missingFinalCash(std::string_view activityId) {
  // Tells the reader that the cash was booked as 0. The project group has missingFinalAmount for
  // reporting a missing amount without naming a substitute.
  return cat({"活动 ", activityId, " 缺少最终现金金额，按 0 记账"});
}
std::string unknownActivityTypeCompile(std::string_view activityId) {
  return cat({"活动 ", activityId, " 类型未知，已拒绝"});
}
// Every type other than sell is printed as BUY, so call this for buys and sells only. A dividend
// passed here would be reported as a BUY activity.
std::string tradeMissingAsset(ActivityType type, std::string_view activityId) {
  return cat({type == ActivityType::sell ? "SELL" : "BUY", " 活动 ", activityId, " 缺少资产，已拒绝"});
}
// Unlike a trade without an asset, which the text above calls rejected, this one is said to
// continue as ordinary cash income. The split text below says ignored, so each builder names a
// different fallback.
std::string returnOfCapitalMissingAsset(std::string_view activityId) {
  return cat({"RETURN_OF_CAPITAL 活动 ", activityId, " 缺少资产，按普通现金收入处理"});
}
std::string splitMissingAsset(std::string_view activityId) {
  return cat({"SPLIT 活动 ", activityId, " 缺少资产，已忽略"});
}
// The action name is printed unchanged as the first word, so it has to arrive in the form a user
// should read.
std::string inKindIncomeMissingAsset(std::string_view actionName, std::string_view activityId) {
  return cat({actionName, " 活动 ", activityId, " 缺少资产，按现金收入处理"});
}
std::string invalidSplitRatioCompile(std::string_view activityId) {
  return cat({"SPLIT 活动 ", activityId, " 的比例非法，已拒绝"});
}
// Applies to a transfer that is neither paired nor marked external. The text warns that return
// figures will be unavailable, which is a stronger consequence than a skipped row.
std::string unknownTransferBoundary(std::string_view activityId) {
  return cat({"转账 ", activityId, " 未配对且未标记外部，收益计算将不可用"});
}
// States the precedence rule: once a group is paired, the pairing wins and an external=true mark
// is disregarded.
std::string pairedTransferExternalIgnored(std::string_view groupId) {
  return cat({"转账组 ", groupId, " 已配对，忽略 external=true 标记"});
}
// This and the other transfer group refusals below end by saying that the group is handled as
// unpaired. If that fallback changes, all of those endings have to change with it.
std::string transferGroupNotOneOutOneIn(std::string_view groupId) {
  return cat({"转账组 ", groupId, " 不是有效的一出（transfer_out）一入（transfer_in）配对，按未配对处理"});
}
std::string transferGroupAssetMismatch(std::string_view groupId) {
  return cat({"转账组 ", groupId, " 的证券资产不一致，按未配对处理"});
}
std::string transferGroupSameAccountSecurity(std::string_view groupId) {
  return cat({"转账组 ", groupId, " 在同一账户内转移证券，按未配对处理"});
}
std::string transferGroupMissingQuantity(std::string_view groupId) {
  return cat({"转账组 ", groupId, " 的证券转账缺少数量，按未配对处理"});
}
std::string transferGroupCashWithQuantity(std::string_view groupId) {
  return cat({"转账组 ", groupId, " 的现金转账带有数量，按未配对处理"});
}
std::string transferGroupExchangeMissingAmount(std::string_view groupId) {
  return cat({"转账组 ", groupId, " 的同账户换汇缺少金额，按未配对处理"});
}
std::string transferGroupSameCurrency(std::string_view groupId) {
  return cat({"转账组 ", groupId, " 在同账户内使用相同币种，按未配对处理"});
}
// The quantities appear as sent, then received: 10 out and 8 in read as "10 / 8". Both parameters
// have the same type, so swapped arguments compile and reverse the meaning.
std::string transferGroupQuantityMismatch(std::string_view groupId, const Decimal& outQuantity,
                                          const Decimal& inQuantity) {
  return cat({"转账组 ", groupId, " 的证券数量不一致（", dec(outQuantity), " / ", dec(inQuantity),
              "），按未配对处理"});
}
std::string conversionNotConvertible(std::string_view activityId) {
  return cat({"转换活动 ", activityId, " 的资产不是可转换证券，按未配对处理"});
}
std::string conversionNotAdjustment(std::string_view activityId) {
  return cat({"转换活动 ", activityId, " 的主类型必须是 ADJUSTMENT，按未配对处理"});
}
// Names a single member as ignored, so a group with three members needs three calls to mention
// them all.
std::string conversionGroupNotOneOutOneIn(std::string_view groupId, std::string_view memberId) {
  return cat({"转换组 ", groupId, " 不是有效的一出一入配对，活动 ", memberId, " 将被忽略"});
}
std::string conversionGroupCrossAccount(std::string_view groupId) {
  return cat({"转换组 ", groupId, " 跨账户，按未配对处理"});
}
// The reason is inserted between the group id and a fixed ending that starts with a comma. Pass a
// bare phrase without closing punctuation. The ending speaks of both activities, so it suits a
// group of two.
std::string conversionGroupInvalid(std::string_view groupId, std::string_view reason) {
  return cat({"转换组 ", groupId, " ", reason, "，两条活动都将被忽略"});
}

// -------------------------------------------------------------------- project

std::string missingFxZero(std::string_view activityId, std::string_view from, std::string_view to, KernelDate day) {
  // Same sentence as missingFx below plus the statement that the value was taken as 0. Use this
  // one only where the calculation really went on with zero.
  return cat({"活动 ", activityId, " 缺少 ", from, "→", to, " 在 ", day.dayKey(), " 的汇率，按 0 处理"});
}
std::string missingFx(std::string_view activityId, std::string_view from, std::string_view to, KernelDate day) {
  return cat({"活动 ", activityId, " 缺少 ", from, "→", to, " 在 ", day.dayKey(), " 的汇率"});
}
std::string invalidSplitRatioProject(const Decimal& ratio) { return cat({"拆股比例非法：", dec(ratio)}); }
std::string splitOnOptionIgnored(std::string_view activityId) {
  return cat({"活动 ", activityId, " 针对期权，忽略拆股"});
}
std::string shortOpened(std::string_view activityId, const Decimal& quantity) {
  return cat({"活动 ", activityId, " 开空 ", dec(quantity), " 股"});
}
// Prints the quantity asked for and the quantity held, not the gap: 100 and 60 leave the reader to
// work out the 40 that the text says is booked at the receiver at the transfer price. Values are
// printed with their sign, so a short position should be passed as a positive size.
std::string shortTransferShortfall(std::string_view activityId, const Decimal& quantity, const Decimal& held) {
  return cat({"活动 ", activityId, " 转出 ", dec(quantity), " 空头，但账户只有 ", dec(held),
              "；缺口由接收方按转账价入账"});
}
std::string transferShortfall(std::string_view activityId, const Decimal& quantity, const Decimal& held) {
  return cat({"活动 ", activityId, " 转出 ", dec(quantity), "，但账户只持有 ", dec(held),
              "；缺口由接收方按转账价入账"});
}
// Says that the part of the distribution above the remaining cost basis is counted as realised.
std::string returnOfCapitalBeyondBasis(std::string_view activityId) {
  return cat({"活动 ", activityId, " 的 RETURN_OF_CAPITAL 超出成本基础，超出部分计已实现"});
}
// The limit of 30 years is fixed in the wording, while the clamp date comes from the caller.
// Changing the limit means changing this text too.
std::string historyRangeClamped(KernelDate first, KernelDate clamp) {
  return cat({"估值历史从 ", first.dayKey(), " 起超过 30 年，已从 ", clamp.dayKey(), " 开始生成每日序列"});
}
std::string eventCannotApply(std::string_view activityId, ActivityType type) {
  return cat({"活动 ", activityId, " 无法应用（", enumName(type), "）"});
}
std::string missingFinalAmount(std::string_view activityId) { return cat({"活动 ", activityId, " 缺少最终金额"}); }
// Every kind other than conversionIn is labelled CONVERSION_OUT, so only the two conversion kinds
// should be passed.
std::string conversionUnpaired(EventActionKind kind, std::string_view activityId) {
  return cat({kind == EventActionKind::conversionIn ? "CONVERSION_IN 活动 " : "CONVERSION_OUT 活动 ", activityId,
              " 未配对，已忽略"});
}

// From here to the log lines the texts give the cause only and do not say whether the activity was
// ignored or rejected. That leaves the caller free to attach the outcome.
std::string unknownAssetReference(std::string_view activityId, std::string_view assetId) {
  return cat({"活动 ", activityId, " 引用了未知资产 ", assetId});
}
std::string inKindQuantityNotPositive(std::string_view activityId) {
  return cat({"活动 ", activityId, " 的实物收入数量必须为正"});
}
std::string notionalWithoutPosition(std::string_view activityId) {
  return cat({"活动 ", activityId, " 的名义分配没有可归属的持仓"});
}
std::string optionExpiryCannotRelease(std::string_view activityId) {
  return cat({"活动 ", activityId, " 的期权到期无法释放足够 lot"});
}
std::string optionExpiryNothingToClose(std::string_view activityId) {
  return cat({"活动 ", activityId, " 的期权到期没有可处置持仓"});
}
std::string buyQuantityNotPositive(std::string_view activityId) {
  return cat({"活动 ", activityId, " 的买入数量必须为正"});
}
std::string coverWithoutShort(std::string_view activityId) {
  return cat({"活动 ", activityId, " 标记为平空，但没有空头持仓"});
}
// Order matters: the quantity to cover comes first, the open short second. Covering 50 against a
// short of 30 must be passed as 50 and 30.
std::string coverExceedsShort(std::string_view activityId, const Decimal& quantity, const Decimal& shortQuantity) {
  return cat({"活动 ", activityId, " 平空 ", dec(quantity), "，但空头只有 ", dec(shortQuantity)});
}
// Names the marker that the activity lacks, POSITION_CLOSE. Its counterpart for a sale that would
// open a short names POSITION_OPEN.
std::string buyReducesShortUnmarked(std::string_view activityId) {
  return cat({"活动 ", activityId, " 会减少空头，但未标记 POSITION_CLOSE"});
}
std::string coverCannotRelease(std::string_view activityId) {
  return cat({"活动 ", activityId, " 无法释放足够空头 lot"});
}
std::string shortNotAllowed(std::string_view activityId) {
  return cat({"活动 ", activityId, " 的资产类型不允许做空"});
}
std::string closeWithoutLong(std::string_view activityId) {
  return cat({"活动 ", activityId, " 标记为平仓，但没有多头持仓"});
}
std::string closeExceedsLong(std::string_view activityId, const Decimal& quantity, const Decimal& held) {
  return cat({"活动 ", activityId, " 平仓 ", dec(quantity), "，但多头只有 ", dec(held)});
}
std::string openShortWithLong(std::string_view activityId, const Decimal& held) {
  return cat({"活动 ", activityId, " 标记为开空，但已有 ", dec(held), " 多头"});
}
std::string sellOpensShortUnmarked(std::string_view activityId) {
  return cat({"活动 ", activityId, " 会建立空头，但未标记 POSITION_OPEN"});
}
std::string sellCannotRelease(std::string_view activityId) { return cat({"活动 ", activityId, " 无法释放足够 lot"}); }
std::string transferInQuantityNotPositive(std::string_view activityId) {
  return cat({"活动 ", activityId, " 的转入数量必须为正"});
}
// Log lines keep English key=value pairs after the pipe so they can be searched. The flags are
// spelled out by hand because cat() accepts only text.
std::string projectStartLog(KernelDate first, KernelDate asOf, bool snapshots, bool clamped) {
  return cat({"project 开始 | first=", first.dayKey(), " asOf=", asOf.dayKey(), " snapshots=",
              snapshots ? "true" : "false", " clamped=", clamped ? "true" : "false"});
}
// The count of event days is printed under the key "events", so the number is not a count of
// single activities.
std::string projectProgressLog(KernelDate day, std::size_t eventDays, std::size_t disposals) {
  return cat({"project 进度 | day=", day.dayKey(), " events=", std::to_string(eventDays),
              " disposals=", std::to_string(disposals)});
}

// ---------------------------------------------------------------------- value

std::string missingQuoteValue(std::string_view accountId, std::string_view symbol, KernelDate day) {
  return cat({"账户 ", accountId, " 的 ", symbol, " 在 ", day.dayKey(), " 缺少报价"});
}
// The age in days is printed as given and not derived from quoteDay, so the caller has to compute
// it from the same quote date it passes here.
std::string staleQuote(std::string_view accountId, std::string_view symbol, KernelDate quoteDay, int days) {
  return cat({"账户 ", accountId, " 的 ", symbol, " 使用 ", quoteDay.dayKey(), " 的报价 （已 ",
              std::to_string(days), " 天）"});
}
// The arrow runs from the cash currency to the account currency, the direction in which the rate
// was looked up. Both are plain text views, so a swap goes unnoticed by the compiler.
std::string missingCashFx(std::string_view accountId, KernelDate day, std::string_view cashCurrency,
                          std::string_view accountCurrency) {
  return cat({"账户 ", accountId, " 在 ", day.dayKey(), " 缺少现金 ", cashCurrency, "→", accountCurrency, " 汇率"});
}
std::string missingLiabilityFx(std::string_view accountId, KernelDate day, std::string_view liabilityCurrency,
                               std::string_view accountCurrency) {
  return cat(
      {"账户 ", accountId, " 在 ", day.dayKey(), " 缺少负债 ", liabilityCurrency, "→", accountCurrency, " 汇率"});
}
// Forwards to missingCashFx, so a cash position and a cash balance give the same text for the same
// arguments. Editing that template changes both.
std::string missingCashPositionFx(std::string_view accountId, KernelDate day, std::string_view from,
                                  std::string_view to) {
  return missingCashFx(accountId, day, from, to);
}
// Names neither cash nor liability, only the currency pair, which is why missingBaseFx below can
// reuse it for the step from account currency to base currency.
std::string missingPositionFx(std::string_view accountId, KernelDate day, std::string_view from,
                              std::string_view to) {
  return cat({"账户 ", accountId, " 在 ", day.dayKey(), " 缺少 ", from, "→", to, " 汇率"});
}
std::string missingCostFx(std::string_view accountId, KernelDate day, std::string_view from, std::string_view to) {
  return cat({"账户 ", accountId, " 在 ", day.dayKey(), " 缺少成本折算 ", from, "→", to});
}
std::string missingBaseFx(std::string_view accountId, KernelDate day, std::string_view accountCurrency,
                          std::string_view baseCurrency) {
  return missingPositionFx(accountId, day, accountCurrency, baseCurrency);
}
// Gives the activity alone, without pair or day, so those details are lost unless the diagnostic
// carries them in its other fields.
std::string missingFlowFx(std::string_view activityId) {
  return cat({"活动 ", activityId, " 缺少现金流折算汇率，收益计算将不可用"});
}
std::string orphanAssetPosition(std::string_view assetId) { return cat({"持仓引用了未知资产 ", assetId}); }
std::string basisUnknownValue(std::string_view accountId, std::string_view symbol, KernelDate day) {
  return cat({"账户 ", accountId, " 的 ", symbol, " 在 ", day.dayKey(), " 缺少 book basis，book basis 收益不可用"});
}

// -------------------------------------------------------------------- measure

std::string measureNote(DiagnosticCode code) {
  using C = DiagnosticCode;
  // Codes without a sentence fall to the default and return their own name, so missingFx gives
  // "missingFx". The default also keeps the compiler quiet when a new code has no text here. The
  // three codes for skipped or non-positive accounts in mixed mode have no case here, though the
  // short form below has one for each.
  switch (code) {
    case C::basisUnknown: return "期末成本基础不完整，book basis 收益不可用";
    case C::noValuationPoints: return "没有足够的估值点计算绩效";
    case C::coverageUnavailable: return "期末估值不可用，摘要金额与盈亏不可计算";
    case C::twrUnknownFlow: return "存在未知边界转账，TWR 片段被排除";
    case C::twrCoverageUnavailable: return "部分日期不可估值，TWR 覆盖不完整";
    case C::twrNegativeValue: return "组合价值为负，TWR 不可用";
    case C::twrNegativeDenominator: return "TWR 分母非正，收益不可用";
    case C::twrOutOfRange: return "TWR 超出可计算范围";
    case C::twrNoChain: return "没有可链接的 TWR 区间";
    case C::irrInsufficientFlows: return "现金流不足，IRR 不可用";
    case C::irrNoSignChange: return "现金流没有符号变化，IRR 不可用";
    case C::irrNoConvergence: return "IRR 未收敛";
    case C::irrUnknownFlow: return "存在未知现金流，IRR 不可用";
    case C::degradedFlowProvenance: return "部分现金流来源为推断值";
    case C::attributionIncomplete: return "归因存在未解释残差";
    case C::holdingsTwrNotApplicable: return "holdings 跟踪模式不计算 TWR";
    case C::holdingsIrrNotApplicable: return "holdings 跟踪模式不计算 IRR";
    case C::holdingsBasisIncomplete: return "成本基础不完整，无法计算 book basis 收益";
    case C::flowsNotInferred: return "无法从持仓快照推断现金流";
    case C::mixedScope: return "组合同时包含交易跟踪与持仓跟踪账户";
    case C::mixedTwrNotApplicable: return "混合跟踪模式不计算 TWR/IRR，使用各账户 value return 汇总";
    default: return std::string(enumName(code));
  }
}

// Not simply a shorter measureNote: it covers ten codes, three of which the long form lacks. In
// the other direction, twrNoChain has a long sentence but comes out here as its bare name.
std::string measureShortNote(DiagnosticCode code) {
  using C = DiagnosticCode;
  switch (code) {
    case C::basisUnknown: return "成本基础不完整";
    case C::coverageUnavailable: return "估值覆盖不可用";
    case C::holdingsTwrNotApplicable: return "holdings 模式不计算 TWR";
    case C::holdingsIrrNotApplicable: return "holdings 模式不计算 IRR";
    case C::holdingsBasisIncomplete: return "holdings 成本基础不完整";
    case C::mixedScope: return "混合跟踪模式";
    case C::mixedTwrNotApplicable: return "混合跟踪模式不计算 TWR/IRR";
    case C::mixedSkippedTwoPoints: return "部分账户估值点不足，已跳过";
    case C::mixedSkippedNegative: return "部分账户存在负估值，已跳过";
    case C::mixedNonPositiveStart: return "部分账户起始估值为非正，已跳过";
    default: return std::string(enumName(code));
  }
}

std::string symbolHistoryInsufficient() { return "标的历史价格不足，无法计算价格绩效"; }
// Names one account, where the short note for the code of the same name speaks of "some accounts".
// Use this when each skipped account gets its own note.
std::string mixedSkippedTwoPoints(std::string_view accountName) {
  return cat({"账户 ", accountName, " 估值点不足，已跳过"});
}
std::string mixedSkippedNegative(std::string_view accountName) {
  return cat({"账户 ", accountName, " 存在负估值，已跳过"});
}
std::string mixedNonPositiveStart(std::string_view accountName) {
  return cat({"账户 ", accountName, " 起始估值为非正，已跳过"});
}

}  // namespace messages
}  // namespace cindral::kernel
