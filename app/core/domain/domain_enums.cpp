/*
 * Translates the domain enums to and from text and answers rule questions about them. Each enum
 * has a table whose row position stands for the enumerator, so the same table serves writing
 * (index to text) and reading (search, then position to enumerator). Storage readers match exactly
 * and mostly fall back to a default, while subtype parsing also accepts loose spellings and
 * aliases. A second table, indexed by subtype, holds the activity types each one may go with.
 */
#include "core/domain/domain_enums.h"

#include "core/domain/text_rules.h"

namespace cindral {
namespace {

// The two texts serve different readers: name spells the enumerator, while key is the form matched
// by the storage lookups. They can differ, as in transferIn and transfer_in, so neither can
// replace the other.
struct Entry {
  std::string_view name;
  std::string_view key;
};

// One row per value, in declaration order.
constexpr Entry kAccountTypes[] = {
    {"securities", "securities"}, {"cash", "cash"}, {"creditCard", "credit_card"},
    {"crypto", "crypto"},         {"other", "other"},
};

constexpr Entry kActivityTypes[] = {
    {"buy", "buy"},
    {"sell", "sell"},
    {"dividend", "dividend"},
    {"interest", "interest"},
    {"deposit", "deposit"},
    {"withdrawal", "withdrawal"},
    {"transferIn", "transfer_in"},
    {"transferOut", "transfer_out"},
    {"fee", "fee"},
    {"tax", "tax"},
    {"split", "split"},
    {"credit", "credit"},
    {"adjustment", "adjustment"},
    {"unknown", "unknown"},
};

// These keys are upper case with underscores because tryParseActivitySubtype brings its input into
// that form before comparing. A key in another form could not be found by it.
constexpr Entry kActivitySubtypes[] = {
    {"drip", "DRIP"},
    {"stakingReward", "STAKING_REWARD"},
    {"dividendInKind", "DIVIDEND_IN_KIND"},
    {"bonus", "BONUS"},
    {"rebate", "REBATE"},
    {"refund", "REFUND"},
    {"reimbursement", "REIMBURSEMENT"},
    {"optionExpiry", "OPTION_EXPIRY"},
    {"positionOpen", "POSITION_OPEN"},
    {"positionClose", "POSITION_CLOSE"},
    {"returnOfCapital", "RETURN_OF_CAPITAL"},
    {"notionalDistribution", "NOTIONAL_DISTRIBUTION"},
    {"conversionOut", "CONVERSION_OUT"},
    {"conversionIn", "CONVERSION_IN"},
};

struct Alias {
  std::string_view text;
  ActivitySubtype value;
};

// Alternative spellings accepted on input only; storageKey gives back the canonical key, so "BTO"
// read and written again becomes "POSITION_OPEN". The texts must be in the normalized form, upper
// case with underscores. Opening and closing trades share a subtype whichever side they are on:
// both BTO and STO give positionOpen.
constexpr Alias kSubtypeAliases[] = {
    {"BTO", ActivitySubtype::positionOpen},           {"BUY_TO_OPEN", ActivitySubtype::positionOpen},
    {"STO", ActivitySubtype::positionOpen},           {"SELL_TO_OPEN", ActivitySubtype::positionOpen},
    {"SELL_SHORT", ActivitySubtype::positionOpen},    {"BTC", ActivitySubtype::positionClose},
    {"BUY_TO_COVER", ActivitySubtype::positionClose}, {"STC", ActivitySubtype::positionClose},
    {"SELL_TO_CLOSE", ActivitySubtype::positionClose},
};

constexpr Entry kInstrumentTypes[] = {
    {"equity", "equity"},
    {"etf", "etf"},
    {"fund", "fund"},
    {"bond", "bond"},
    {"crypto", "crypto"},
    {"fx", "fx"},
    {"privateEquity", "private_equity"},
    {"property", "property"},
    {"vehicle", "vehicle"},
    {"collectible", "collectible"},
    {"preciousMetal", "precious_metal"},
    {"liability", "liability"},
    {"other", "other"},
};

constexpr Entry kCostBasisMethods[] = {
    {"fifo", "fifo"}, {"lifo", "lifo"}, {"hifo", "hifo"}, {"wac", "wac"}};

// These checks stop the build when a value is added without its row, or a row without its value.
// They compare sizes only, so the order of the rows has to be kept by hand: swapping two rows
// would still compile but exchange the texts of two values.
static_assert(std::size(kAccountTypes) == kAccountTypeValues.size());
static_assert(std::size(kActivityTypes) == kActivityTypeValues.size());
static_assert(std::size(kActivitySubtypes) == kActivitySubtypeValues.size());
static_assert(std::size(kInstrumentTypes) == kInstrumentTypeValues.size());
static_assert(std::size(kCostBasisMethods) == kCostBasisMethodValues.size());

// Linear search for an exact, case-sensitive match, returning the row position cast to the enum.
// The cast is right only while the enumerators count up from 0 in table order. With
// kActivityTypes, "transfer_in" is found at position 6 and becomes transferIn.
template <class E, std::size_t N>
std::optional<E> findKey(const Entry (&table)[N], std::string_view key) noexcept {
  for (std::size_t i = 0; i < N; ++i) {
    if (table[i].key == key) return static_cast<E>(i);
  }
  return std::nullopt;
}

std::string joinText(std::string_view type, std::string_view value) {
  std::string out;
  out.reserve(type.size() + 1 + value.size());
  out.append(type).append(".").append(value);
  return out;
}

// Bit set of the activity types a subtype is allowed for.
constexpr std::uint32_t bit(ActivityType t) { return 1u << static_cast<unsigned>(t); }

// Indexed by subtype, so the rows follow the order of kActivitySubtypes. Each type takes the bit
// of its own number: with dividend at 2 and adjustment at 12, returnOfCapital holds 4 + 4096 =
// 4100. The 32-bit mask leaves room for enumerator values up to 31.
constexpr std::uint32_t kAllowed[] = {
    bit(ActivityType::dividend),                                // drip
    bit(ActivityType::interest),                                // stakingReward
    bit(ActivityType::dividend),                                // dividendInKind
    bit(ActivityType::credit),                                  // bonus
    bit(ActivityType::credit),                                  // rebate
    bit(ActivityType::credit),                                  // refund
    bit(ActivityType::credit),                                  // reimbursement
    bit(ActivityType::adjustment),                              // optionExpiry
    bit(ActivityType::buy) | bit(ActivityType::sell),           // positionOpen
    bit(ActivityType::buy) | bit(ActivityType::sell),           // positionClose
    bit(ActivityType::dividend) | bit(ActivityType::adjustment),  // returnOfCapital
    bit(ActivityType::adjustment),                              // notionalDistribution
    bit(ActivityType::adjustment),                              // conversionOut
    bit(ActivityType::adjustment),                              // conversionIn
};
// A missing row would let isAllowedFor read past the end of the table for the last subtype.
static_assert(std::size(kAllowed) == kActivitySubtypeValues.size());

}  // namespace

// AccountType

std::string_view storageKey(AccountType v) noexcept { return kAccountTypes[indexOf(v)].key; }
std::string_view enumName(AccountType v) noexcept { return kAccountTypes[indexOf(v)].name; }
// Gives the qualified form, such as "AccountType.creditCard", built from the enumerator name and
// not from the storage key.
std::string enumText(AccountType v) { return joinText("AccountType", enumName(v)); }

// An unrecognized key, the empty one included, gives securities, so a caller cannot tell it from a
// stored "securities". The match is exact: "Cash" also ends as securities.
AccountType accountTypeFromStorage(std::string_view key) noexcept {
  return findKey<AccountType>(kAccountTypes, key).value_or(AccountType::securities);
}

bool isPositionHolding(AccountType v) noexcept {
  return v == AccountType::securities || v == AccountType::crypto || v == AccountType::other;
}

// ActivityType

std::string_view storageKey(ActivityType v) noexcept { return kActivityTypes[indexOf(v)].key; }
std::string_view enumName(ActivityType v) noexcept { return kActivityTypes[indexOf(v)].name; }
std::string enumText(ActivityType v) { return joinText("ActivityType", enumName(v)); }

// Unlike the account and instrument readers, the fallback here is a value of its own. It also has
// the key "unknown", so that result can come from a stored key as well as from a failed lookup.
ActivityType activityTypeFromStorage(std::string_view key) noexcept {
  return findKey<ActivityType>(kActivityTypes, key).value_or(ActivityType::unknown);
}

// A new activity type falls into the default branch and counts as not supporting an asset until it
// is listed here.
bool supportsAsset(ActivityType v) noexcept {
  switch (v) {
    case ActivityType::buy:
    case ActivityType::sell:
    case ActivityType::dividend:
    case ActivityType::interest:
    case ActivityType::transferIn:
    case ActivityType::transferOut:
    case ActivityType::split:
      return true;
    default:
      return false;
  }
}

// ActivitySubtype

std::string_view storageKey(ActivitySubtype v) noexcept { return kActivitySubtypes[indexOf(v)].key; }
std::string_view enumName(ActivitySubtype v) noexcept { return kActivitySubtypes[indexOf(v)].name; }
std::string enumText(ActivitySubtype v) { return joinText("ActivitySubtype", enumName(v)); }

// Normalizes the text, then tries the canonical keys and after them the aliases. "sell to-open"
// becomes "SELL_TO_OPEN", matches no key and is found as an alias for positionOpen. Blank and
// unrecognized texts both give nothing.
std::optional<ActivitySubtype> tryParseActivitySubtype(std::string_view text) {
  const std::string_view trimmed = trimmedText(text);
  if (trimmed.empty()) return std::nullopt;
  std::string key = upperAscii(trimmed);
  // Each space or hyphen is replaced singly, so a doubled space inside the text leaves two
  // underscores and matches nothing.
  for (char& c : key) {
    if (c == ' ' || c == '-') c = '_';
  }
  if (auto hit = findKey<ActivitySubtype>(kActivitySubtypes, key)) return hit;
  for (const Alias& alias : kSubtypeAliases) {
    if (alias.text == key) return alias.value;
  }
  return std::nullopt;
}

std::optional<ActivitySubtype> tryParseActivitySubtype(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // The explicit string_view selects the other overload; a plain std::string would convert equally
  // well to either parameter type and make the call ambiguous.
  return tryParseActivitySubtype(std::string_view(*text));
}

bool isAllowedFor(ActivitySubtype subtype, ActivityType type) noexcept {
  return (kAllowed[indexOf(subtype)] & bit(type)) != 0;
}

// Derived from the same masks as isAllowedFor, so the two cannot disagree. Dividend gives drip,
// dividendInKind and returnOfCapital; a type that appears in no mask, such as deposit, gives an
// empty list.
std::vector<ActivitySubtype> activitySubtypesForType(ActivityType type) {
  std::vector<ActivitySubtype> out;
  for (ActivitySubtype s : kActivitySubtypeValues) {
    if (isAllowedFor(s, type)) out.push_back(s);
  }
  return out;
}

// InstrumentType

std::string_view storageKey(InstrumentType v) noexcept { return kInstrumentTypes[indexOf(v)].key; }
std::string_view enumName(InstrumentType v) noexcept { return kInstrumentTypes[indexOf(v)].name; }
std::string enumText(InstrumentType v) { return joinText("InstrumentType", enumName(v)); }

// An unrecognized key becomes equity, not other, so other is returned only when its own key was
// stored.
InstrumentType instrumentTypeFromStorage(std::string_view key) noexcept {
  return findKey<InstrumentType>(kInstrumentTypes, key).value_or(InstrumentType::equity);
}

// An instrument type not listed here, including other and privateEquity, is not alternative.
bool isAlternativeAsset(InstrumentType v) noexcept {
  switch (v) {
    case InstrumentType::property:
    case InstrumentType::vehicle:
    case InstrumentType::collectible:
    case InstrumentType::preciousMetal:
    case InstrumentType::liability:
      return true;
    default:
      return false;
  }
}

// CostBasisMethod

std::string_view storageKey(CostBasisMethod v) noexcept { return kCostBasisMethods[indexOf(v)].key; }
std::string_view enumName(CostBasisMethod v) noexcept { return kCostBasisMethods[indexOf(v)].name; }
std::string enumText(CostBasisMethod v) { return joinText("CostBasisMethod", enumName(v)); }

// Keeps an unrecognized key apart from a stored "fifo", which costBasisMethodFromStorage merges by
// applying its default on top of this lookup.
std::optional<CostBasisMethod> tryCostBasisMethodFromStorage(std::string_view key) noexcept {
  return findKey<CostBasisMethod>(kCostBasisMethods, key);
}

CostBasisMethod costBasisMethodFromStorage(std::string_view key) noexcept {
  return tryCostBasisMethodFromStorage(key).value_or(CostBasisMethod::fifo);
}

}  // namespace cindral
