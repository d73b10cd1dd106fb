/*
 * Checks the functions that turn enumeration values and allocation keys into display texts. Some
 * tests walk the language tables and look for empty, repeated or differing labels; the others
 * compare chosen labels with fixed English and Chinese wording, including values outside an
 * enumeration and keys that have no translation. The tables come from allTables(), which is shared
 * and only read, so the tests need no set-up and no fixed order.
 */
#include "l10n/labels/enum_labels.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "l10n/support/language_tables.h"

namespace cindral::l10n {
namespace {

using l10n_test::allTables;
using l10n_test::LanguageTable;
using l10n_test::u8;

// Every value has its own non-empty label in every language: a label that
// repeats within one enumeration means two values were mapped to one key.
template <class E, size_t N, class Fn>
void expectDistinctLabels(const std::array<E, N>& values, Fn label, const char* what) {
  for (const auto& l : allTables()) {
    // Starts empty for each language, so labels are compared only within one language and one
    // enumeration.
    std::set<QString> seen;
    for (E v : values) {
      const QString text = label(*l.table, v);
      // A label made of blanks alone counts as empty.
      EXPECT_FALSE(text.trimmed().isEmpty()) << what << " " << indexOf(v) << " in " << l.code;
      // insert().second is false when the text is already in the set, so the message names the
      // later of two equal values.
      EXPECT_TRUE(seen.insert(text).second) << what << " " << indexOf(v) << " repeats \"" << u8(text) << "\" in "
                                            << l.code;
    }
  }
}

TEST(EnumLabels, EveryValueHasItsOwnLabelInEveryLanguage) {
  expectDistinctLabels(kActivityTypeValues, activityTypeLabel, "ActivityType");
  expectDistinctLabels(kActivitySubtypeValues, activitySubtypeLabel, "ActivitySubtype");
  expectDistinctLabels(kInstrumentTypeValues, instrumentTypeLabel, "InstrumentType");
  expectDistinctLabels(kTaxonomyKindValues, taxonomyKindLabel, "TaxonomyKind");
  expectDistinctLabels(kCostBasisMethodValues, costBasisMethodLabel, "CostBasisMethod");
  expectDistinctLabels(kAccountTypeValues, accountTypeLabel, "AccountType");
}

TEST(EnumLabels, EnglishAndChineseNames) {
  // The positions follow the order of the list in allTables(): 1 is "en" and 10 is "zh". A
  // language inserted before them there would shift both.
  const auto& en = *allTables()[1].table;
  const auto& zh = *allTables()[10].table;
  // Rows whose expected text comes from the table itself, such as en.costBasisWac(), check which
  // key is chosen and not how it reads.
  const struct {
    QString got;
    std::string want;
  } cases[] = {
      {activityTypeLabel(en, ActivityType::buy), "Buy"},
      {activityTypeLabel(en, ActivityType::transferIn), "Transfer in"},
      {activityTypeLabel(zh, ActivityType::credit), "奖励/调整"},
      {activityTypeLabel(en, ActivityType::unknown), "Unknown"},
      {activityTypeLabel(zh, ActivityType::unknown), "未知"},
      {instrumentTypeLabel(en, InstrumentType::equity), "Stock"},
      {instrumentTypeLabel(en, InstrumentType::other), "Other"},
      {instrumentTypeLabel(zh, InstrumentType::preciousMetal), "贵金属"},
      {taxonomyKindLabel(en, TaxonomyKind::securityType), "Security type"},
      {taxonomyKindLabel(zh, TaxonomyKind::custom), "自定义"},
      {costBasisMethodLabel(en, CostBasisMethod::wac), u8(en.costBasisWac())},
      {activitySubtypeLabel(en, ActivitySubtype::positionOpen), u8(en.activitySubtypePositionOpen())},
      {accountTypeLabel(en, AccountType::creditCard), "Credit card"},
      {accountTypeLabel(en, AccountType::crypto), "Crypto"},
      {accountTypeLabel(zh, AccountType::other), "其他"},
  };
  for (const auto& c : cases) EXPECT_EQ(u8(c.got), c.want);
}

// Each function has its own fallback for a number that no enumerator has: "Unknown", "Other" or
// "Custom".
TEST(EnumLabels, ValuesOutsideTheEnumerationFallBack) {
  const auto& en = *allTables()[1].table;
  EXPECT_EQ(u8(activityTypeLabel(en, static_cast<ActivityType>(200))), "Unknown");
  EXPECT_EQ(u8(instrumentTypeLabel(en, static_cast<InstrumentType>(200))), "Other");
  EXPECT_EQ(u8(taxonomyKindLabel(en, static_cast<TaxonomyKind>(200))), "Custom");
}

// Known keys are translated and the rest come back unchanged. In group "class" both "equity" and
// "Equity" give "Equity" and "股票", while "Technology" in group "sector" stays as typed in both
// languages.
TEST(EnumLabels, AllocationSlicesReadAsWordsNotKeys) {
  const auto& en = *allTables()[1].table;
  const auto& zh = *allTables()[10].table;
  struct Case {
    const char* group;
    const char* key;
    const char* english;
    const char* chinese;
  };
  const Case cases[] = {
      {"class", "cash", "Cash", "现金"},
      {"class", "unknown", "Unknown", "未知"},
      {"class", "equity", "Equity", "股票"},
      {"class", "Equity", "Equity", "股票"},
      {"class", "fixed_income", "Fixed income", "固定收益"},
      {"sector", "unknown", "Unknown", "未知"},
      {"country", "unknown", "Unknown", "未知"},
      {"type", "etf", "ETF", "ETF"},
      {"type", "cash", "Cash", "现金"},
      {"risk", "cash", "Cash", "现金"},
      // What a user or a provider typed stays as it is.
      {"sector", "Technology", "Technology", "Technology"},
      {"type", "warrant", "warrant", "warrant"},
      {"custom", "Core", "Core", "Core"},
  };
  for (const Case& c : cases) {
    const QString group = QString::fromLatin1(c.group), key = QString::fromLatin1(c.key);
    EXPECT_EQ(u8(allocationKeyLabel(en, group, key)), c.english) << c.group << " " << c.key;
    EXPECT_EQ(u8(allocationKeyLabel(zh, group, key)), c.chinese) << c.group << " " << c.key;
  }
  EXPECT_EQ(u8(allocationGroupLabel(en, u"class")), "Asset class");
  // A group without a fixed label gives an empty text, unlike a key without one, which comes back
  // as it is.
  EXPECT_TRUE(allocationGroupLabel(en, u"taxonomy:t1").isEmpty());
}

TEST(EnumLabels, CodeLikeNamesAreTheSameEverywhere) {
  for (const auto& l : allTables()) {
    EXPECT_EQ(u8(instrumentTypeLabel(*l.table, InstrumentType::etf)), "ETF") << l.code;
    EXPECT_EQ(u8(l.table->assetsCusip()), "CUSIP") << l.code;
    EXPECT_EQ(u8(l.table->assetsFigi()), "FIGI") << l.code;
  }
}

}  // namespace
}  // namespace cindral::l10n
