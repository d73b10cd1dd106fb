/*
 * Checks how the domain enums turn into stored keys and display text and back, what readers return
 * for text they don't know, and which subtypes and flags belong to which values. The loops run
 * over the value arrays, so a value added there is covered without a change here, while the fixed
 * counts and indexes fail until they are reviewed. Storage readers match keys exactly and most
 * fall back to a default, whereas the subtype reader cleans its input first and has no default.
 * The last test covers the trimming and ASCII case helpers for text.
 */
#include "core/domain/domain_enums.h"
#include "core/domain/text_rules.h"

#include <gtest/gtest.h>

namespace cindral {
namespace {

// A reader with a fallback can hide a broken key: if the key of ActivityType::unknown were not
// recognised, the fallback would still return unknown and the loop would pass. The same holds for
// the other fallback values, so the exact keys are pinned separately below.
TEST(DomainEnums, StorageKeysRoundTripInDeclarationOrder) {
  for (std::size_t i = 0; i < kAccountTypeValues.size(); ++i) {
    EXPECT_EQ(indexOf(kAccountTypeValues[i]), static_cast<int>(i));
    EXPECT_EQ(accountTypeFromStorage(storageKey(kAccountTypeValues[i])), kAccountTypeValues[i]);
  }
  for (ActivityType t : kActivityTypeValues) EXPECT_EQ(activityTypeFromStorage(storageKey(t)), t);
  for (InstrumentType t : kInstrumentTypeValues) EXPECT_EQ(instrumentTypeFromStorage(storageKey(t)), t);
  for (CostBasisMethod m : kCostBasisMethodValues) EXPECT_EQ(costBasisMethodFromStorage(storageKey(m)), m);
  for (ActivitySubtype s : kActivitySubtypeValues) EXPECT_EQ(tryParseActivitySubtype(storageKey(s)), s);
}

// The stored key and the text form are separate: creditCard is stored as "credit_card" but shown
// as "AccountType.creditCard". Changing a key would make rows already stored under the old one
// unreadable.
TEST(DomainEnums, KeysAndTextForms) {
  EXPECT_EQ(storageKey(AccountType::creditCard), "credit_card");
  EXPECT_EQ(enumText(AccountType::creditCard), "AccountType.creditCard");
  EXPECT_EQ(storageKey(ActivityType::transferOut), "transfer_out");
  EXPECT_EQ(enumText(ActivityType::transferIn), "ActivityType.transferIn");
  EXPECT_EQ(storageKey(ActivitySubtype::returnOfCapital), "RETURN_OF_CAPITAL");
  EXPECT_EQ(enumText(ActivitySubtype::positionOpen), "ActivitySubtype.positionOpen");
  EXPECT_EQ(storageKey(InstrumentType::preciousMetal), "precious_metal");
  EXPECT_EQ(enumText(InstrumentType::privateEquity), "InstrumentType.privateEquity");
  EXPECT_EQ(enumText(CostBasisMethod::wac), "CostBasisMethod.wac");
  // Indexes count from zero, so inserting a value ahead of these two shifts them and fails here.
  EXPECT_EQ(indexOf(ActivityType::unknown), 13);
  EXPECT_EQ(indexOf(InstrumentType::other), 12);
}

// Each row gives one key to three readers, which shows that a key of one enum means nothing to
// another: "transfer_in" is an activity, but falls back to securities and equity elsewhere.
TEST(DomainEnums, UnknownKeysTakeTheFallback) {
  // Keys match exactly: value names, other cases and blanks are no keys.
  struct Row {
    std::string_view key;
    AccountType account;
    ActivityType activity;
    InstrumentType instrument;
  };
  const Row rows[] = {
      {"creditCard", AccountType::securities, ActivityType::unknown, InstrumentType::equity},
      {"Cash", AccountType::securities, ActivityType::unknown, InstrumentType::equity},
      {"", AccountType::securities, ActivityType::unknown, InstrumentType::equity},
      {"transferIn", AccountType::securities, ActivityType::unknown, InstrumentType::equity},
      {"BUY", AccountType::securities, ActivityType::unknown, InstrumentType::equity},
      {" buy", AccountType::securities, ActivityType::unknown, InstrumentType::equity},
      {"privateEquity", AccountType::securities, ActivityType::unknown, InstrumentType::equity},
      {"crypto", AccountType::crypto, ActivityType::unknown, InstrumentType::crypto},
      {"transfer_in", AccountType::securities, ActivityType::transferIn, InstrumentType::equity},
      {"private_equity", AccountType::securities, ActivityType::unknown, InstrumentType::privateEquity},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.key));
    EXPECT_EQ(accountTypeFromStorage(r.key), r.account);
    EXPECT_EQ(activityTypeFromStorage(r.key), r.activity);
    EXPECT_EQ(instrumentTypeFromStorage(r.key), r.instrument);
  }
  // The fallback is fifo itself, so the plain reader can't show whether "FIFO" matched. The try
  // reader settles it: there was no match, and fifo came from the fallback.
  EXPECT_EQ(tryCostBasisMethodFromStorage("FIFO"), std::nullopt);
  EXPECT_EQ(costBasisMethodFromStorage("FIFO"), CostBasisMethod::fifo);
  EXPECT_EQ(tryCostBasisMethodFromStorage("hifo"), CostBasisMethod::hifo);
}

// Surrounding space is dropped, case is ignored, and a blank or hyphen counts as an underscore. So
// " buy-to open " is read as BUY_TO_OPEN, an alias of positionOpen. Part of a key, such as
// "position", doesn't match.
TEST(DomainEnums, SubtypeReaderIsLenient) {
  struct Row {
    std::string_view text;
    std::optional<ActivitySubtype> want;
  };
  const Row rows[] = {
      {" buy-to open ", ActivitySubtype::positionOpen},
      {"sell short", ActivitySubtype::positionOpen},
      {"stc", ActivitySubtype::positionClose},
      {"BTC", ActivitySubtype::positionClose},
      {"Return of Capital", ActivitySubtype::returnOfCapital},
      {"drip", ActivitySubtype::drip},
      {"\t DIVIDEND_IN_KIND\n", ActivitySubtype::dividendInKind},
      {"buy  to open", std::nullopt},  // two blanks give "__"
      {"   ", std::nullopt},
      {"", std::nullopt},
      {"position", std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.text));
    EXPECT_EQ(tryParseActivitySubtype(r.text), r.want);
  }
  // An absent text is accepted and gives no subtype, the same answer as blank text.
  EXPECT_EQ(tryParseActivitySubtype(std::optional<std::string>()), std::nullopt);
}

TEST(DomainEnums, AllowedSubtypes) {
  EXPECT_TRUE(isAllowedFor(ActivitySubtype::returnOfCapital, ActivityType::dividend));
  EXPECT_TRUE(isAllowedFor(ActivitySubtype::returnOfCapital, ActivityType::adjustment));
  EXPECT_FALSE(isAllowedFor(ActivitySubtype::returnOfCapital, ActivityType::credit));
  EXPECT_TRUE(isAllowedFor(ActivitySubtype::positionClose, ActivityType::sell));
  EXPECT_FALSE(isAllowedFor(ActivitySubtype::drip, ActivityType::interest));

  using S = ActivitySubtype;
  // Vectors compare element by element, so the order of the subtypes is checked as well as their
  // presence.
  EXPECT_EQ(activitySubtypesForType(ActivityType::adjustment),
            (std::vector<S>{S::optionExpiry, S::returnOfCapital, S::notionalDistribution, S::conversionOut,
                            S::conversionIn}));
  EXPECT_EQ(activitySubtypesForType(ActivityType::dividend),
            (std::vector<S>{S::drip, S::dividendInKind, S::returnOfCapital}));
  EXPECT_EQ(activitySubtypesForType(ActivityType::credit),
            (std::vector<S>{S::bonus, S::rebate, S::refund, S::reimbursement}));
  EXPECT_EQ(activitySubtypesForType(ActivityType::buy), (std::vector<S>{S::positionOpen, S::positionClose}));
  // These types take no subtype at all, and the answer is an empty list instead of an error.
  for (ActivityType t : {ActivityType::deposit, ActivityType::withdrawal, ActivityType::transferIn,
                         ActivityType::transferOut, ActivityType::fee, ActivityType::tax, ActivityType::split,
                         ActivityType::unknown}) {
    EXPECT_TRUE(activitySubtypesForType(t).empty()) << enumText(t);
  }
}

TEST(DomainEnums, Flags) {
  EXPECT_FALSE(AccountCapabilities::of(AccountType::creditCard).supportsCashAdjustment());
  for (AccountType t : {AccountType::securities, AccountType::cash, AccountType::crypto, AccountType::other}) {
    EXPECT_TRUE(AccountCapabilities::of(t).supportsCashAdjustment()) << enumText(t);
  }
  // Holding positions and supporting cash adjustment are independent: other has both, while cash
  // has the adjustment but holds no positions.
  EXPECT_TRUE(isPositionHolding(AccountType::other));
  EXPECT_FALSE(isPositionHolding(AccountType::cash));

  // The total catches a flag changed on a value that isn't named below; the two single checks
  // catch a swap that leaves the total at 7.
  int withAsset = 0;
  for (ActivityType t : kActivityTypeValues) withAsset += supportsAsset(t) ? 1 : 0;
  EXPECT_EQ(withAsset, 7);
  EXPECT_TRUE(supportsAsset(ActivityType::split));
  EXPECT_FALSE(supportsAsset(ActivityType::credit));

  // Same method as above. Private equity is the case to watch, because it does not count as
  // alternative here.
  int alternative = 0;
  for (InstrumentType t : kInstrumentTypeValues) alternative += isAlternativeAsset(t) ? 1 : 0;
  EXPECT_EQ(alternative, 5);
  EXPECT_TRUE(isAlternativeAsset(InstrumentType::liability));
  EXPECT_FALSE(isAlternativeAsset(InstrumentType::privateEquity));
}

TEST(TextRules, TrimsAsciiAndUnicodeSpaces) {
  EXPECT_EQ(trimmedText("  a b \t\n"), "a b");
  EXPECT_EQ(trimmedText("\xC2\xA0" "x" "\xE3\x80\x80"), "x");  // NBSP, ideographic space
  // Multi-byte spaces have to be removed whole and from both ends; cutting single bytes would
  // leave broken UTF-8 behind.
  EXPECT_EQ(trimmedText("\xE2\x80\xAF" "y" "\xEF\xBB\xBF"), "y");
  EXPECT_EQ(trimmedText("\xC3\x84"), "\xC3\x84");  // a letter whose last byte is no space
  EXPECT_EQ(trimmedText(" \t "), "");
  EXPECT_TRUE(isBlankText("\xE2\x80\x83"));
  EXPECT_EQ(upperAscii("gBp-1"), "GBP-1");
  EXPECT_TRUE(equalsIgnoreAsciiCase("Posted", "POSTED"));
  // "POSTE" equals the first five letters of "Posted", so a comparison that ignored the lengths
  // would wrongly pass.
  EXPECT_FALSE(equalsIgnoreAsciiCase("Posted", "POSTE"));
}

}  // namespace
}  // namespace cindral
