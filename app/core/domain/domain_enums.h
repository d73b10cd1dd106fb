#pragma once
// The ledger's enumerations. Rows store a value's storage key, never its
// position; pickers and label tables list values in declaration order (the
// k...Values arrays). Keys are matched exactly: no trimming, no case folding.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cindral {

// ---------------------------------------------------------------- AccountType

enum class AccountType : std::uint8_t { securities, cash, creditCard, crypto, other };

inline constexpr std::array<AccountType, 5> kAccountTypeValues = {
    AccountType::securities, AccountType::cash, AccountType::creditCard, AccountType::crypto,
    AccountType::other};

std::string_view storageKey(AccountType v) noexcept;
std::string_view enumName(AccountType v) noexcept;
std::string enumText(AccountType v);  // "AccountType.creditCard"
// Unknown keys read as securities.
AccountType accountTypeFromStorage(std::string_view key) noexcept;
// Types whose accounts hold positions (and so have a cost-basis method and a
// tracking mode): securities, crypto, other.
bool isPositionHolding(AccountType v) noexcept;

class AccountCapabilities {
 public:
  static constexpr AccountCapabilities of(AccountType type) noexcept { return AccountCapabilities(type); }
  constexpr AccountType type() const noexcept { return type_; }
  constexpr bool supportsCashAdjustment() const noexcept { return type_ != AccountType::creditCard; }
  friend constexpr bool operator==(AccountCapabilities, AccountCapabilities) = default;

 private:
  constexpr explicit AccountCapabilities(AccountType type) noexcept : type_(type) {}
  AccountType type_;
};

// --------------------------------------------------------------- ActivityType

enum class ActivityType : std::uint8_t {
  buy,
  sell,
  dividend,
  interest,
  deposit,
  withdrawal,
  transferIn,
  transferOut,
  fee,
  tax,
  split,
  credit,
  adjustment,
  unknown,
};

inline constexpr std::array<ActivityType, 14> kActivityTypeValues = {
    ActivityType::buy,        ActivityType::sell,        ActivityType::dividend, ActivityType::interest,
    ActivityType::deposit,    ActivityType::withdrawal,  ActivityType::transferIn,
    ActivityType::transferOut, ActivityType::fee,        ActivityType::tax,      ActivityType::split,
    ActivityType::credit,     ActivityType::adjustment,  ActivityType::unknown};

std::string_view storageKey(ActivityType v) noexcept;  // "buy", "transfer_in", ...
std::string_view enumName(ActivityType v) noexcept;        // "buy", "transferIn", ...
std::string enumText(ActivityType v);                  // "ActivityType.transferIn"
// Unknown keys read as unknown.
ActivityType activityTypeFromStorage(std::string_view key) noexcept;
// Whether an activity of the type refers to an instrument.
bool supportsAsset(ActivityType v) noexcept;

// ------------------------------------------------------------ ActivitySubtype

enum class ActivitySubtype : std::uint8_t {
  drip,
  stakingReward,
  dividendInKind,
  bonus,
  rebate,
  refund,
  reimbursement,
  optionExpiry,
  positionOpen,
  positionClose,
  returnOfCapital,
  notionalDistribution,
  conversionOut,
  conversionIn,
};

inline constexpr std::array<ActivitySubtype, 14> kActivitySubtypeValues = {
    ActivitySubtype::drip,          ActivitySubtype::stakingReward,  ActivitySubtype::dividendInKind,
    ActivitySubtype::bonus,         ActivitySubtype::rebate,         ActivitySubtype::refund,
    ActivitySubtype::reimbursement, ActivitySubtype::optionExpiry,   ActivitySubtype::positionOpen,
    ActivitySubtype::positionClose, ActivitySubtype::returnOfCapital,
    ActivitySubtype::notionalDistribution, ActivitySubtype::conversionOut,
    ActivitySubtype::conversionIn};

std::string_view storageKey(ActivitySubtype v) noexcept;  // "DRIP", "POSITION_OPEN", ...
std::string_view enumName(ActivitySubtype v) noexcept;
std::string enumText(ActivitySubtype v);  // "ActivitySubtype.positionOpen"
// Lenient reader without a fallback: nothing for absent or blank text;
// otherwise the trimmed text with " " and "-" turned into "_", upper-cased,
// looked up among the storage keys and the position aliases (BTO, STO, ...).
std::optional<ActivitySubtype> tryParseActivitySubtype(std::string_view text);
std::optional<ActivitySubtype> tryParseActivitySubtype(const std::optional<std::string>& text);
bool isAllowedFor(ActivitySubtype subtype, ActivityType type) noexcept;
// The subtypes allowed for the type, in declaration order.
std::vector<ActivitySubtype> activitySubtypesForType(ActivityType type);

// ------------------------------------------------------------- InstrumentType

enum class InstrumentType : std::uint8_t {
  equity,
  etf,
  fund,
  bond,
  crypto,
  fx,
  privateEquity,
  property,
  vehicle,
  collectible,
  preciousMetal,
  liability,
  other,
};

inline constexpr std::array<InstrumentType, 13> kInstrumentTypeValues = {
    InstrumentType::equity,        InstrumentType::etf,      InstrumentType::fund,
    InstrumentType::bond,          InstrumentType::crypto,   InstrumentType::fx,
    InstrumentType::privateEquity, InstrumentType::property, InstrumentType::vehicle,
    InstrumentType::collectible,   InstrumentType::preciousMetal, InstrumentType::liability,
    InstrumentType::other};

std::string_view storageKey(InstrumentType v) noexcept;
std::string_view enumName(InstrumentType v) noexcept;
std::string enumText(InstrumentType v);  // "InstrumentType.privateEquity"
// Unknown keys read as equity.
InstrumentType instrumentTypeFromStorage(std::string_view key) noexcept;
// Manually valued holdings (property, vehicle, collectible, precious metal,
// liability).
bool isAlternativeAsset(InstrumentType v) noexcept;

// ------------------------------------------------------------ CostBasisMethod

enum class CostBasisMethod : std::uint8_t { fifo, lifo, hifo, wac };

inline constexpr std::array<CostBasisMethod, 4> kCostBasisMethodValues = {
    CostBasisMethod::fifo, CostBasisMethod::lifo, CostBasisMethod::hifo, CostBasisMethod::wac};

std::string_view storageKey(CostBasisMethod v) noexcept;
std::string_view enumName(CostBasisMethod v) noexcept;
std::string enumText(CostBasisMethod v);  // "CostBasisMethod.hifo"
std::optional<CostBasisMethod> tryCostBasisMethodFromStorage(std::string_view key) noexcept;
// Unknown keys read as fifo.
CostBasisMethod costBasisMethodFromStorage(std::string_view key) noexcept;

// Position (index) of any of the values above.
template <class E>
constexpr int indexOf(E v) noexcept {
  return static_cast<int>(v);
}

}  // namespace cindral
