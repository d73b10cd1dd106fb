/*
 * Turns stored accounts, assets, activities and quotes into the records the kernel computes on,
 * cleaning up currency codes and settings and fixing how stored seconds become days. FX rates have
 * no rows of their own: they are derived by matching quotes to assets whose symbol names a
 * currency pair. Quotes can be mapped as whole lists, which buildKernelRequest and
 * buildKernelFacts do, or fed one by one to KernelQuoteBuilder, which collects quotes and rates in
 * the same pass. Both ways share the day and pair rules, so a change to either rule reaches both.
 */
#include "features/portfolio/data/kernel_input_mapper.h"

#include <type_traits>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/domain/domain_enums.h"
#include "core/domain/text_rules.h"
#include "features/portfolio/domain/kernel/fresh_memory.h"

namespace cindral::portfolio {

using namespace cindral::kernel;

namespace {

std::optional<KernelTime> timeOf(const std::optional<db::UnixTime>& t) {
  if (!t) return std::nullopt;
  return kernelTimeOf(*t);
}

KernelAccountKind kindOf(std::string_view storedType) {
  switch (accountTypeFromStorage(storedType)) {
    case AccountType::securities: return KernelAccountKind::securities;
    case AccountType::cash: return KernelAccountKind::cash;
    case AccountType::creditCard: return KernelAccountKind::creditCard;
    case AccountType::crypto: return KernelAccountKind::crypto;
    case AccountType::other: return KernelAccountKind::other;
  }
  // Reached only by a value outside the enumerators; with no default above, compilers can warn
  // when a new one is not handled.
  return KernelAccountKind::securities;
}

// A text value that is not blank, or nothing (other types are ignored).
std::optional<std::string> settingText(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  std::string value = it->get<std::string>();
  if (isBlankText(value)) return std::nullopt;
  // Returned untrimmed: accountingOf trims it for comparing but quotes the stored text in its
  // issue.
  return value;
}

}  // namespace

KernelTime kernelTimeOf(db::UnixTime time) { return KernelTime::localFromUnixSeconds(time.seconds()); }

KernelTime kernelQuoteDayOf(db::UnixTime day) {
  constexpr std::int64_t kSecondsPerDay = 86'400;
  // Example on a UTC+8 machine: 1'704'067'200 divides evenly and is UTC day 19'723. A user's local
  // midnight of that same day is 1'704'038'400, which leaves 57'600 and so is read in local time,
  // again day 19'723; read as UTC it would fall on day 19'722.
  if (day.seconds() % kSecondsPerDay == 0) return KernelTime::utc(day.seconds() * KernelTime::kMicrosPerSecond);
  return kernelTimeOf(day);
}

KernelPolicy mapKernelPolicy(const KernelTime& asOf, std::string_view baseCurrency, std::string timezone) {
  KernelPolicy p;
  p.baseCurrency = upperAscii(trimmedText(baseCurrency));
  // The zone name does not shift this date, so asOf must already carry the wanted local fields.
  p.asOf = asOf.date();
  p.timezone = std::move(timezone);
  return p;
}

// An issue never leaves the account without a method. Until the meta's own method is accepted the
// column's is returned; after that the chosen one is, even when a later setting is refused. The
// checks stop at the first problem, so an account with a bad profile and a bad scope reports only
// the profile.
std::pair<std::optional<std::string>, CostBasisMethod> accountingOf(const db::AccountRecord& row) {
  const CostBasisMethod column = costBasisMethodFromStorage(row.costBasisMethod);
  if (!row.metaJson || isBlankText(*row.metaJson)) return {std::nullopt, column};
  nlohmann::json meta;
  // Only parsing can throw here: the is_object and is_string checks keep later reads from meeting
  // a wrong type.
  try {
    meta = nlohmann::json::parse(*row.metaJson);
  } catch (const nlohmann::json::parse_error&) {
    return {std::string("account meta JSON 无法解析"), column};
  }
  if (!meta.is_object()) return {std::string("account meta 不是 JSON 对象"), column};
  auto accounting = meta.find("accounting");
  // A missing or null section means no overrides, whereas any other non-object is reported.
  if (accounting == meta.end() || accounting->is_null()) return {std::nullopt, column};
  if (!accounting->is_object()) return {std::string("accounting meta 不是对象"), column};

  CostBasisMethod chosen = column;
  if (auto method = settingText(*accounting, "costBasisMethod")) {
    auto known = tryCostBasisMethodFromStorage(trimmedText(*method));
    if (!known) return {"不支持的 cost basis method: " + *method, column};
    chosen = *known;
  }
  if (auto profile = settingText(*accounting, "costBasisProfile")) {
    if (lowerAscii(trimmedText(*profile)) != "generic") return {"不支持的 cost basis profile: " + *profile, chosen};
  }
  if (auto scope = settingText(*accounting, "poolingScope")) {
    if (lowerAscii(trimmedText(*scope)) != "account") return {"不支持的 pooling scope: " + *scope, chosen};
  }
  // No value is accepted here: any non-blank text is an issue.
  if (auto strategy = settingText(*accounting, "lotSelectionStrategy")) {
    return {"不支持的 lot selection strategy: " + *strategy, chosen};
  }
  return {std::nullopt, chosen};
}

std::vector<KernelAccount> mapKernelAccounts(const std::vector<db::AccountRecord>& rows) {
  std::vector<KernelAccount> out;
  out.reserve(rows.size());
  for (const db::AccountRecord& r : rows) {
    KernelAccount a;
    a.id = r.id;
    a.name = r.name;
    a.currency = upperAscii(trimmedText(r.currency));
    a.kind = kindOf(r.type);
    auto [issue, method] = accountingOf(r);
    a.costBasisMethod = method;
    // The account is still mapped; the issue travels with it for the kernel to see.
    a.accountingIssue = std::move(issue);
    a.groupName = r.groupName;
    a.isArchived = r.isArchived;
    // Unknown or blank modes count as transactions; " Holdings " still matches after trimming and
    // lower-casing.
    a.trackingMode = lowerAscii(trimmedText(r.trackingMode)) == "holdings" ? KernelTrackingMode::holdings
                                                                            : KernelTrackingMode::transactions;
    out.push_back(std::move(a));
  }
  return out;
}

std::vector<KernelAsset> mapKernelAssets(const std::vector<db::AssetRecord>& rows) {
  std::vector<KernelAsset> out;
  out.reserve(rows.size());
  for (const db::AssetRecord& r : rows) {
    KernelAsset a;
    a.id = r.id;
    a.symbol = r.symbol;
    a.name = r.name;
    a.quoteCurrency = upperAscii(trimmedText(r.quoteCurrency));
    // The names cross over: the kernel's kind is the row's instrument type, and the row's own kind
    // goes to assetKind.
    a.kind = r.instrumentType;
    a.assetKind = r.kind;
    a.contractMultiplier = r.contractMultiplier;
    a.optionType = r.optionType;
    a.strike = r.strike;
    a.expiry = timeOf(r.expiry);
    a.underlyingAssetId = r.underlyingAssetId;
    a.assetClass = r.assetClass;
    a.sector = r.sector;
    a.country = r.country;
    a.isAlternative = r.isAlternative;
    a.purchasePrice = r.purchasePrice;
    a.purchaseDate = timeOf(r.purchaseDate);
    a.subType = r.subType;
    a.linkedLiabilityId = r.linkedLiabilityId;
    a.riskCategory = r.riskCategory;
    a.customGroup = r.customGroup;
    out.push_back(std::move(a));
  }
  return out;
}

namespace {

// Texts are copied from `r`, or moved when the rows are the caller's to give up.
template <class Row>
void fillKernelActivity(KernelActivity& a, Row&& r) {
  // An lvalue row deduces Row as a reference, so Row&& is no rvalue reference and the texts are
  // copied. A non-const rvalue row gives true. A const rvalue is copied too, as its texts cannot
  // be moved out.
  constexpr bool kMove = !std::is_const_v<std::remove_reference_t<Row>> && std::is_rvalue_reference_v<Row&&>;
  // decltype(auto) keeps the reference that is returned; plain auto would build a temporary string
  // for each field.
  auto take = [](auto& field) -> decltype(auto) {
    if constexpr (kMove) {
      return std::move(field);
    } else {
      return static_cast<const std::remove_reference_t<decltype(field)>&>(field);
    }
  };
  a.id = take(r.id);
  a.accountId = take(r.accountId);
  a.assetId = take(r.assetId);
  a.type = take(r.type);
  a.activityTypeOverride = take(r.activityTypeOverride);
  a.subtype = take(r.subtype);
  a.status = take(r.status);
  a.activityDate = kernelTimeOf(r.activityDate);
  a.timestamp = a.activityDate;
  a.createdAt = kernelTimeOf(r.createdAt);
  a.updatedAt = kernelTimeOf(r.updatedAt);
  a.quantity = r.quantity;
  a.unitPrice = r.unitPrice;
  a.amount = r.amount;
  a.fee = r.fee;
  a.tax = r.tax;
  a.splitRatio = r.splitRatio;
  // Passed on as stored, unlike the account and asset currencies, which are trimmed and
  // upper-cased.
  a.currency = take(r.currency);
  a.fxRate = r.fxRate;
  a.sourceGroupId = take(r.sourceGroupId);
  a.isExternal = r.isExternal;
  a.sourceSystem = take(r.sourceSystem);
  a.isUserModified = r.isUserModified;
}

}  // namespace

std::vector<KernelActivity> mapKernelActivities(const std::vector<db::ActivityRecord>& rows) {
  std::vector<KernelActivity> out;
  reserveFresh(out, rows.size());
  // Filled in place: an activity is large, and moving it in would write it twice.
  for (const db::ActivityRecord& r : rows) fillKernelActivity(out.emplace_back(), r);
  return out;
}

std::vector<KernelActivity> mapKernelActivities(std::vector<db::ActivityRecord>&& rows) {
  std::vector<KernelActivity> out;
  reserveFresh(out, rows.size());
  // rows is an lvalue inside the function despite its type, so each row needs its own std::move to
  // reach the moving branch.
  for (db::ActivityRecord& r : rows) fillKernelActivity(out.emplace_back(), std::move(r));
  // Frees the buffer now, where clear() would keep its capacity; the caller's vector is left
  // empty.
  std::vector<db::ActivityRecord>().swap(rows);
  return out;
}

namespace {

// The text, sharing the last one's allocation when equal (quote rows come in
// runs of one asset, currency and source).
const SharedString& sharedText(SharedString& last, std::string_view text) {
  // Only the latest text is remembered, so ids A, A, B, A build three texts. The returned
  // reference is to `last` and must be copied before the next call changes it.
  if (last.view() != text) last = SharedString(text);
  return last;
}

}  // namespace

std::vector<KernelQuote> mapKernelQuotes(const std::vector<db::QuoteRecord>& rows) {
  std::vector<KernelQuote> out;
  reserveFresh(out, rows.size());
  // One memory per column, so a new source does not make the asset id be allocated again.
  SharedString asset;
  SharedString currency;
  SharedString source;
  for (const db::QuoteRecord& r : rows) {
    KernelQuote& q = out.emplace_back();
    q.assetId = sharedText(asset, r.assetId);
    q.day = kernelQuoteDayOf(r.day);
    q.close = r.close;
    q.currency = sharedText(currency, r.currency);
    q.source = sharedText(source, r.source);
    q.createdAt = kernelTimeOf(r.createdAt);
  }
  return out;
}

// " usd / cny " and "USDCNY" both give USD and CNY. With a slash the sides may have any length, so
// "USDT/CNY" is a pair, while "A/B/C" and "/CNY" give nothing.
std::optional<std::pair<std::string, std::string>> parseFxPairSymbol(std::string_view symbol) {
  const std::string s = upperAscii(trimmedText(symbol));
  std::string from;
  std::string to;
  const auto slash = s.find('/');
  if (slash != std::string::npos) {
    if (s.find('/', slash + 1) != std::string::npos) return std::nullopt;
    from = std::string(trimmedText(std::string_view(s).substr(0, slash)));
    to = std::string(trimmedText(std::string_view(s).substr(slash + 1)));
  } else {
    // Only the length is checked: "600519" would split into "600" and "519". The callers here
    // avoid that by asking only about assets of type "fx".
    if (s.size() != 6) return std::nullopt;
    from = s.substr(0, 3);
    to = s.substr(3);
  }
  if (from.empty() || to.empty()) return std::nullopt;
  return std::make_pair(std::move(from), std::move(to));
}

std::vector<KernelFxRate> mapKernelFxRates(const std::vector<db::AssetRecord>& assets,
                                           const std::vector<db::QuoteRecord>& quotes) {
  // The keys are views into the asset rows' ids, so the rows must stay in place while the map is
  // used. For a repeated id the first pair is kept.
  std::unordered_map<std::string_view, std::pair<std::string, std::string>> pairs;
  for (const db::AssetRecord& a : assets) {
    if (a.instrumentType != "fx") continue;
    // An "fx" asset whose symbol does not parse yields no rates, though mapKernelQuotes still maps
    // its quotes.
    if (auto pair = parseFxPairSymbol(a.symbol)) pairs.emplace(a.id, std::move(*pair));
  }
  std::vector<KernelFxRate> out;
  if (pairs.empty()) return out;
  for (const db::QuoteRecord& q : quotes) {
    auto it = pairs.find(q.assetId);
    if (it == pairs.end()) continue;
    KernelFxRate r;
    r.from = it->second.first;
    r.to = it->second.second;
    r.day = kernelQuoteDayOf(q.day);
    // The close is taken as the rate from the first code to the second: USD/CNY closing at 7.2
    // gives from USD, to CNY, rate 7.2. The quote's own currency is not consulted.
    r.rate = q.close;
    r.source = q.source;
    out.push_back(std::move(r));
  }
  return out;
}

KernelQuoteBuilder::KernelQuoteBuilder(const std::vector<db::AssetRecord>& assets) {
  for (const db::AssetRecord& a : assets) {
    // The same filter as in mapKernelFxRates; change both together, or the two ways of building a
    // request will give different rates.
    if (a.instrumentType != "fx") continue;
    if (auto pair = parseFxPairSymbol(a.symbol)) pairs_.emplace(a.id, std::move(*pair));
  }
}

AssetQuotes::Builder& KernelQuoteBuilder::blockOf(std::string_view assetId) {
  if (block_ && block_->assetId() == assetId) return *block_;
  // The assets of a ledger have about as many quotes each: the next block
  // reserves what the last one took.
  const std::size_t expected = block_ ? block_->size() : 0;
  if (block_) quotes_.expectRows(expected);
  block_ = &quotes_.blockOf(assetId);
  if (!pairs_.empty()) {
    auto it = pairs_.find(assetId);
    // Must be reset to null for an asset that is no pair, or its closes would be added as rates of
    // the previous pair.
    pair_ = it == pairs_.end() ? nullptr : &it->second;
    // Reserving only the exact need would reallocate for nearly every pair; doubling keeps the
    // copying down. With 1'000 rates in a full vector and 500 expected, room is made for 2'500.
    if (pair_ && fxRates_.capacity() < fxRates_.size() + expected) fxRates_.reserve(2 * fxRates_.size() + expected);
  }
  return *block_;
}

std::uint32_t KernelQuoteBuilder::tagOf(AssetQuotes::Builder& block, std::string_view currency,
                                        std::string_view source) {
  // hasSource_ forces the first lookup: lastSource_ starts out empty, so a first row with an empty
  // source would otherwise match it and take the initial priority unchecked.
  if (!hasSource_ || lastSource_ != source) {
    lastSource_.assign(source);
    lastPriority_ = quotePriorityFor(source);
    hasSource_ = true;
  }
  // Asked for on every row, because the tag depends on the block and the currency too, not just on
  // the remembered source.
  return block.tag(currency, source, lastPriority_);
}

void KernelQuoteBuilder::addRate(db::UnixTime day, const Decimal& rate, std::string_view source) {
  // pair_ must be set; both add overloads check it before calling.
  KernelFxRate& r = fxRates_.emplace_back();
  r.from = pair_->first;
  r.to = pair_->second;
  r.day = kernelQuoteDayOf(day);
  r.rate = rate;
  r.source = source;
}

void KernelQuoteBuilder::add(std::string_view assetId, db::UnixTime day, std::int64_t coefficient, int scale,
                             std::string_view currency, std::string_view source, db::UnixTime createdAt) {
  // Comes first because it also sets pair_ for this asset, which the check at the end relies on.
  AssetQuotes::Builder& block = blockOf(assetId);
  block.addCompact(kernelQuoteDayOf(day).date(), coefficient, scale, tagOf(block, currency, source),
                   kernelTimeOf(createdAt));
  // A Decimal is built only for currency pairs; other closes stay in compact form.
  if (pair_) addRate(day, Decimal::fromScaled64(coefficient, scale), source);
}

// For closes that do not fit the compact form; readWholeRequest falls back to it when the compact
// read fails.
void KernelQuoteBuilder::add(std::string_view assetId, db::UnixTime day, const Decimal& close,
                             std::string_view currency, std::string_view source, db::UnixTime createdAt) {
  AssetQuotes::Builder& block = blockOf(assetId);
  block.add(kernelQuoteDayOf(day).date(), close, tagOf(block, currency, source), kernelTimeOf(createdAt));
  if (pair_) addRate(day, close, source);
}

QuoteStore KernelQuoteBuilder::takeQuotes() {
  // block_ points to a block of quotes_, which finish() closes; left set, a later add for the same
  // asset would write through it. The rates are not touched, so fxRates() can still be moved out
  // afterwards.
  block_ = nullptr;
  pair_ = nullptr;
  return quotes_.finish();
}

compute::KernelRequest buildKernelRequest(const std::vector<db::AccountRecord>& accounts,
                                          const std::vector<db::ActivityRecord>& activities, const KernelTime& asOf,
                                          const std::vector<db::AssetRecord>& assets, std::string_view baseCurrency,
                                          const std::vector<db::QuoteRecord>& quotes, std::string timezone,
                                          SeedStates seedStates, StartDates startDates) {
  compute::KernelRequest request;
  request.inputs.policy = mapKernelPolicy(asOf, baseCurrency, std::move(timezone));
  request.inputs.accounts = mapKernelAccounts(accounts);
  request.inputs.assets = mapKernelAssets(assets);
  // activities is const, so this picks the copying overload and the caller's rows stay intact.
  request.inputs.activities = mapKernelActivities(activities);
  request.inputs.quotes = mapKernelQuotes(quotes);
  // Reads the same quotes again: a pair's quote ends up both among the quotes and as a rate.
  request.inputs.fxRates = mapKernelFxRates(assets, quotes);
  request.includeSnapshots = true;
  request.seedStates = std::move(seedStates);
  request.startDates = std::move(startDates);
  return request;
}

CanonicalFacts buildKernelFacts(const std::vector<db::AccountRecord>& accounts, const KernelTime& asOf,
                                const std::vector<db::AssetRecord>& assets, std::string_view baseCurrency,
                                const std::vector<db::QuoteRecord>& quotes, std::string timezone) {
  // Arguments may be evaluated in any order; that is fine here because timezone is moved in just
  // one of them and the mappers share no state.
  return normalizeKernelFacts(mapKernelAccounts(accounts), {}, mapKernelAssets(assets),
                              mapKernelFxRates(assets, quotes),
                              mapKernelPolicy(asOf, baseCurrency, std::move(timezone)), mapKernelQuotes(quotes));
}

}  // namespace cindral::portfolio
