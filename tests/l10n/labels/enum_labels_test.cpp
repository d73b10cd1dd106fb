#include "l10n/labels/enum_labels.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "l10n/generated/app_localizations_de.h"
#include "l10n/generated/app_localizations_en.h"
#include "l10n/generated/app_localizations_es.h"
#include "l10n/generated/app_localizations_fr.h"
#include "l10n/generated/app_localizations_it.h"
#include "l10n/generated/app_localizations_ja.h"
#include "l10n/generated/app_localizations_ko.h"
#include "l10n/generated/app_localizations_pt.h"
#include "l10n/generated/app_localizations_ru.h"
#include "l10n/generated/app_localizations_tr.h"
#include "l10n/generated/app_localizations_zh.h"
#include "l10n/generated/app_localizations_zh_tw.h"

namespace cindral::l10n {
namespace {

struct Lang {
  std::string code;
  std::shared_ptr<const AppLocalizations> table;
};

const std::vector<Lang>& languages() {
  static const std::vector<Lang> all = {
      {"de", std::make_shared<AppLocalizationsDe>()}, {"en", std::make_shared<AppLocalizationsEn>()},
      {"es", std::make_shared<AppLocalizationsEs>()}, {"fr", std::make_shared<AppLocalizationsFr>()},
      {"it", std::make_shared<AppLocalizationsIt>()}, {"ja", std::make_shared<AppLocalizationsJa>()},
      {"ko", std::make_shared<AppLocalizationsKo>()}, {"pt", std::make_shared<AppLocalizationsPt>()},
      {"ru", std::make_shared<AppLocalizationsRu>()}, {"tr", std::make_shared<AppLocalizationsTr>()},
      {"zh", std::make_shared<AppLocalizationsZh>()}, {"zh-TW", std::make_shared<AppLocalizationsZhTw>()},
  };
  return all;
}

std::string u8(const QString& s) { return s.toStdString(); }

// Every value has its own non-empty label in every language: a label that
// repeats within one enumeration means two values were mapped to one key.
template <class E, size_t N, class Fn>
void expectDistinctLabels(const std::array<E, N>& values, Fn label, const char* what) {
  for (const auto& l : languages()) {
    std::set<QString> seen;
    for (E v : values) {
      const QString text = label(*l.table, v);
      EXPECT_FALSE(text.trimmed().isEmpty()) << what << " " << indexOf(v) << " in " << l.code;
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
}

TEST(EnumLabels, EnglishAndChineseNames) {
  const auto& en = *languages()[1].table;
  const auto& zh = *languages()[10].table;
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
  };
  for (const auto& c : cases) EXPECT_EQ(u8(c.got), c.want);
}

TEST(EnumLabels, ValuesOutsideTheEnumerationFallBack) {
  const auto& en = *languages()[1].table;
  EXPECT_EQ(u8(activityTypeLabel(en, static_cast<ActivityType>(200))), "Unknown");
  EXPECT_EQ(u8(instrumentTypeLabel(en, static_cast<InstrumentType>(200))), "Other");
  EXPECT_EQ(u8(taxonomyKindLabel(en, static_cast<TaxonomyKind>(200))), "Custom");
}

TEST(EnumLabels, CodeLikeNamesAreTheSameEverywhere) {
  for (const auto& l : languages()) {
    EXPECT_EQ(u8(instrumentTypeLabel(*l.table, InstrumentType::etf)), "ETF") << l.code;
    EXPECT_EQ(u8(l.table->assetsCusip()), "CUSIP") << l.code;
    EXPECT_EQ(u8(l.table->assetsFigi()), "FIGI") << l.code;
  }
}

}  // namespace
}  // namespace cindral::l10n
