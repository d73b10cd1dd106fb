/*
 * Checks dashboard texts that are put together from other texts: a template name, orientations, a
 * widget count or a status go in as arguments, and the tests look at where they land in the
 * finished sentence. English and Chinese samples are compared word for word, while loops hold the
 * language tables to rules on order, punctuation and completeness. A marker argument shows where
 * an argument lands without the test knowing the translation.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <functional>

#include "l10n/texts_dashboard/tables.h"

namespace cindral::dashboard_texts_test {
namespace {

// The angle brackets make the argument easy to find and let a test see a blank right next to it.
const QString kX = QStringLiteral("<X>");

// The apply message names the replaced orientations the way the template page
// builds them: portrait before landscape, joined by the separator.
QString orientationLabels(const AppLocalizations& l, bool portrait, bool landscape) {
  QStringList labels;
  if (portrait) labels << l.dashboardOrientationPortrait();
  if (landscape) labels << l.dashboardOrientationLandscape();
  return labels.join(l.dashboardTemplateListSeparator());
}

TEST(DashboardTexts, TemplateAppliedNamesTheOrientations) {
  const auto& en = table("en");
  const auto& zh = table("zh");
  EXPECT_EQ(u8(en.dashboardTemplateApplied(en.dashboardTemplateHoldingsTitle(), orientationLabels(en, true, true))),
            "Applied Holdings template (Portrait, Landscape).");
  EXPECT_EQ(u8(zh.dashboardTemplateApplied(zh.dashboardTemplateHoldingsTitle(), orientationLabels(zh, true, true))),
            "已应用持仓模板（竖屏、横屏）。");
  EXPECT_EQ(u8(en.dashboardTemplateApplied(en.dashboardTemplatePnlTitle(), orientationLabels(en, false, true))),
            "Applied P&L template (Landscape).");
  EXPECT_EQ(u8(zh.dashboardTemplateApplied(zh.dashboardTemplatePnlTitle(), orientationLabels(zh, true, false))),
            "已应用盈亏模板（竖屏）。");
  for (const auto& t : allTables()) {
    const auto& l = *t.table;
    const QString both = l.dashboardTemplateApplied(kX, orientationLabels(l, true, true));
    const qsizetype portrait = both.indexOf(l.dashboardOrientationPortrait());
    // Searched from the portrait label on, as the separator may also occur earlier in the
    // sentence. The English text "Applied <X> template (Portrait, Landscape)." gives 22, 30 and 32
    // for the three positions.
    const qsizetype separator = both.indexOf(l.dashboardTemplateListSeparator(), portrait);
    const qsizetype landscape = both.indexOf(l.dashboardOrientationLandscape());
    EXPECT_TRUE(both.contains(kX)) << t.code;
    EXPECT_TRUE(portrait >= 0 && portrait < separator && separator < landscape) << t.code << ": " << u8(both);
    const QString one = l.dashboardTemplateApplied(kX, orientationLabels(l, false, true));
    EXPECT_TRUE(one.contains(l.dashboardOrientationLandscape())) << t.code;
    EXPECT_FALSE(one.contains(l.dashboardOrientationPortrait())) << t.code;
  }
  EXPECT_EQ(u8(en.dashboardTemplateListSeparator()), ", ");
  EXPECT_EQ(u8(zh.dashboardTemplateListSeparator()), "、");
}

TEST(DashboardTexts, ChineseTemplatesPutNoBlankNextToTheirArguments) {
  const auto& en = table("en");
  EXPECT_EQ(u8(en.dashboardTemplateApplyTitle("Holdings template")), "Apply Holdings template?");
  EXPECT_EQ(u8(en.dashboardTemplateCurrentDashboard("Home")), "Current dashboard: Home");
  EXPECT_EQ(u8(table("zh").dashboardTemplateApplyTitle("持仓模板")), "应用持仓模板？");
  EXPECT_EQ(u8(table("zh").dashboardTemplateCurrentDashboard("首页")), "当前仪表盘：首页");
  for (const char* lang : {"zh", "zh-TW"}) {
    const auto& l = table(lang);
    const std::vector<QString> texts = {l.dashboardTemplateApplyTitle(kX), l.dashboardTemplateCurrentDashboard(kX),
                                        l.dashboardTemplateApplied(kX, QStringLiteral("<Y>"))};
    for (const QString& s : texts) {
      // Looks for a blank before "<" or after ">", the outer edges of both markers.
      EXPECT_FALSE(s.contains(QStringLiteral(" <")) || s.contains(QStringLiteral("> "))) << lang << ": " << u8(s);
      // Chinese texts must use full-width marks such as ？ and ：. The markers contain none of these
      // four ASCII marks, so a hit comes from the translation.
      for (QChar c : s) EXPECT_FALSE(c == u'?' || c == u':' || c == u'(' || c == u')') << lang << ": " << u8(s);
    }
  }
}

TEST(DashboardTexts, LayoutStatusEmbedsTwoWholeStatuses) {
  const auto& en = table("en");
  const auto& zh = table("zh");
  EXPECT_EQ(u8(en.dashboardLayoutStatus(en.dashboardNotConfigured(), en.dashboardNotConfigured())),
            "Portrait Not configured · Landscape Not configured");
  EXPECT_EQ(u8(zh.dashboardLayoutStatus(zh.dashboardWidgetCount(3), zh.dashboardNotConfigured())),
            "竖屏 3 个组件 · 横屏 未配置");
  // A count of 0 still reads as a count; "Not configured" is a separate text that the caller has
  // to pass.
  EXPECT_EQ(u8(en.dashboardLayoutStatus(en.dashboardWidgetCount(3), en.dashboardWidgetCount(0))),
            "Portrait 3 widgets · Landscape 0 widgets");
  for (const auto& t : allTables()) {
    const auto& l = *t.table;
    const QString none = l.dashboardNotConfigured();
    const QString s = l.dashboardLayoutStatus(none, none);
    EXPECT_EQ(s.count(none), 2) << t.code;
    EXPECT_EQ(s.count(QStringLiteral(" · ")), 1) << t.code;
    // Together with the counts above and the check of the end, this fixes the form: portrait
    // label, blank, status, " · ", landscape label, blank, status. The status must go in
    // unchanged, since even a different capital would break the match.
    EXPECT_TRUE(s.startsWith(l.dashboardOrientationPortrait() + u' ' + none)) << t.code << ": " << u8(s);
    EXPECT_TRUE(s.endsWith(QStringLiteral(" · ") + l.dashboardOrientationLandscape() + u' ' + none))
        << t.code << ": " << u8(s);
  }
}

TEST(DashboardTexts, ReuseMessagesPlaceTheOrientationPerLanguage) {
  EXPECT_EQ(u8(table("en").dashboardReuseSuccess("Portrait")), "Reused the Portrait dashboard configuration.");
  EXPECT_EQ(u8(table("zh").dashboardReuseSuccess("竖屏")), "已复用竖屏的仪表盘配置。");
  EXPECT_EQ(u8(table("en").dashboardReuseMetaOnlySuccess("Landscape")), "Reused the Landscape page settings.");
  EXPECT_EQ(u8(table("zh").dashboardReuseMetaOnlySuccess("横屏")), "已复用横屏的页面设置。");
  // Languages in which the sentence starts with the orientation.
  const Languages first = {"tr", "ja", "ko"};
  const std::vector<std::pair<const char*, std::function<QString(const AppLocalizations&)>>> texts = {
      {"layout", [](const auto& l) { return l.dashboardReuseSuccess(kX); }},
      {"meta", [](const auto& l) { return l.dashboardReuseMetaOnlySuccess(kX); }},
  };
  for (const auto& [name, text] : texts) {
    for (const auto& t : allTables()) {
      const QString s = text(*t.table);
      EXPECT_EQ(s.count(kX), 1) << name << " " << t.code;
      // Checks both directions: the three listed languages must start with the marker, and the
      // other nine must not.
      EXPECT_EQ(s.startsWith(kX), first.count(t.code) == 1) << name << " " << t.code << ": " << u8(s);
    }
    for (const char* lang : {"zh", "zh-TW"}) {
      const QString s = text(table(lang));
      const qsizetype at = s.indexOf(kX);
      // Guards the two index reads below, as the marker needs a character on each side. For
      // "已复用<X>的仪表盘配置。" at is 3, so the characters at 2 and 6 are read.
      ASSERT_GT(at, 0) << lang;
      ASSERT_LT(at + kX.size(), s.size()) << lang;
      EXPECT_NE(s[at - 1], u' ') << lang;
      EXPECT_NE(s[at + kX.size()], u' ') << lang;
    }
    EXPECT_TRUE(text(table("ru")).contains(QStringLiteral("«") + kX + QStringLiteral("»"))) << name;
  }
}

TEST(DashboardTexts, FixedFiguresAndTheProductName) {
  for (const auto& t : allTables()) {
    const auto& l = *t.table;
    // The limit is written into each translation and not passed in, so a new limit means a change
    // to every language.
    EXPECT_TRUE(l.dashboardQuickFunctionsMaxSelected().contains(u'4')) << t.code;
    for (const QString& s : {l.dashboardUnsupportedWidget(), l.dashboardUnsupportedSchema(), l.dashboardUnsupportedSize()})
      EXPECT_TRUE(s.contains(QStringLiteral("Cindral"))) << t.code << ": " << u8(s);
  }
  EXPECT_EQ(u8(table("en").dashboardQuickFunctionsMaxSelected()), "Select up to 4 functions");
}

TEST(DashboardTexts, CellsGivenInChineseAndTheirEnglish) {
  EXPECT_EQ(u8(table("zh").dashboardOrientationPortrait()), "竖屏");
  EXPECT_EQ(u8(table("en").dashboardOrientationPortrait()), "Portrait");
  EXPECT_EQ(u8(table("zh").dashboardWidgetCount(12)), "12 个组件");
  EXPECT_EQ(u8(table("en").dashboardWidgetCount(12)), "12 widgets");
  EXPECT_EQ(u8(table("zh").dashboardTemplateTargetGroupNote()),
            "应用后，竖屏与横屏中的同类型组件将预设同一目标组，组件目标将跨横竖屏共享，可在组件编辑中修改目标组");
}

}  // namespace
}  // namespace cindral::dashboard_texts_test
