/*
 * Checks the texts of the screens that manage widget targets: technical identifiers, the sync
 * hint, the delete message, filter lines and counts. Identifiers have to survive translation
 * letter for letter, while word order may differ and is tested with markers or sample numbers. One
 * test compares a phrase inside a hint with the title of another widget in the same table, so
 * renaming that title means updating the hint too. English and Chinese samples fix the full
 * sentences.
 */
#include <gtest/gtest.h>

#include <functional>

#include "l10n/texts_dashboard/tables.h"

namespace cindral::dashboard_texts_test {
namespace {

TEST(WidgetTargetsTexts, IdentifiersStayUntranslated) {
  for (const auto& t : allTables()) {
    const auto& l = *t.table;
    // This label has to be the identifier and nothing else. The texts below may wrap their
    // identifier in translated words, so they are searched for it instead.
    EXPECT_EQ(u8(l.widgetTargetsLogicalId()), "logicalId") << t.code;
    EXPECT_TRUE(l.widgetTargetsSearchHint().contains(QStringLiteral("logicalId"))) << t.code;
    EXPECT_TRUE(l.widgetTargetsManualLogicalId().contains(QStringLiteral("logicalId"))) << t.code;
    EXPECT_TRUE(l.widgetTargetsManualSubject().contains(QStringLiteral("subjectKey"))) << t.code;
    EXPECT_TRUE(l.widgetTargetsSubjectHint().contains(QStringLiteral("assetId"))) << t.code;
    // Both keys have to be in the same hint, so the text is fetched once and searched twice; a
    // table that gives just one example fails.
    const QString keys = l.widgetTargetsTargetKeyHint();
    EXPECT_TRUE(keys.contains(QStringLiteral("take_profit")) && keys.contains(QStringLiteral("stop_loss"))) << t.code;
    // The arguments are single letters, so a match for logicalId can only come from the sentence
    // itself and not from an inserted value.
    EXPECT_TRUE(l.widgetTargetsDeleteConfirmMessage("a", "b", "c").contains(QStringLiteral("logicalId"))) << t.code;
  }
  EXPECT_EQ(u8(table("en").widgetTargetsTargetKeyHint()), "e.g. take_profit / stop_loss");
}

TEST(WidgetTargetsTexts, SyncHintKeepsTheBracketedFeatureName) {
  EXPECT_EQ(u8(table("en").widgetTargetGroupSyncHint()),
            "To sync targets across devices, first sync data with [Data sync].");
  for (const auto& t : allTables()) {
    const QString s = t.table->widgetTargetGroupSyncHint();
    // indexOf() gives -1 when a bracket is missing, so the positions have to be checked before
    // mid() uses them. ASSERT leaves the test at the first bad table, and the tables after it are
    // not examined in that run.
    const qsizetype open = s.indexOf(u'['), close = s.indexOf(u']');
    ASSERT_GE(open, 0) << t.code;
    ASSERT_GT(close, open) << t.code;
    // With a single opening bracket there is no doubt about which pair the positions above belong
    // to.
    EXPECT_EQ(s.count(u'['), 1) << t.code;
    // The bracket names the data sync page by its own title.
    EXPECT_EQ(s.mid(open + 1, close - open - 1), t.table->dashboardDataSyncWidgetTitle()) << t.code << ": " << u8(s);
  }
}

TEST(WidgetTargetsTexts, DeleteMessageKeepsItsThreeKeysInOrder) {
  // The subject "-" is inserted like any other value, so the sentence keeps its shape when a dash
  // is passed.
  EXPECT_EQ(u8(table("en").widgetTargetsDeleteConfirmMessage("holdings_weight:1", "-", "target_weight")),
            "This soft-deletes the target for logicalId holdings_weight:1, subject - and key target_weight, and syncs "
            "the change to other devices.");
  EXPECT_EQ(u8(table("zh").widgetTargetsDeleteConfirmMessage("holdings_weight:1", "-", "target_weight")),
            "将软删除 logicalId 为 holdings_weight:1、对象为 -、字段为 target_weight 的目标，并同步到其他设备。");
  // The same three strings are passed as arguments and expected back in that sequence. A
  // translation that moves the subject ahead of the logicalId fails, even if its sentence reads
  // well.
  const std::vector<QString> order = {QStringLiteral("<1>"), QStringLiteral("<2>"), QStringLiteral("<3>")};
  for (const auto& t : allTables()) {
    const QString s = t.table->widgetTargetsDeleteConfirmMessage(order[0], order[1], order[2]);
    EXPECT_EQ(markersInOrder(s, order), order) << t.code << ": " << u8(s);
  }
}

TEST(WidgetTargetsTexts, KindAndGroupingLeadInTurkishJapaneseKorean) {
  const QString kind = QStringLiteral("<K>"), grouping = QStringLiteral("<G>");
  const Languages first = {"tr", "ja", "ko"};
  for (const auto& t : allTables()) {
    const QString s = t.table->widgetTargetGroupFilterTypeGrouping(kind, grouping);
    // Kind and grouping have to stay next to each other, joined by a dot with a blank on either
    // side. Words may stand before or after the pair, but not within it.
    EXPECT_TRUE(s.contains(kind + QStringLiteral(" · ") + grouping)) << t.code << ": " << u8(s);
    // Turkish, Japanese and Korean must start with the pair and the other languages must not,
    // since both sides are compared as booleans.
    EXPECT_EQ(s.startsWith(kind), first.count(t.code) == 1) << t.code << ": " << u8(s);
    // The filter line without a grouping is only checked for holding the kind once; its position
    // is left open.
    EXPECT_EQ(t.table->widgetTargetGroupFilterType(kind).count(kind), 1) << t.code;
  }
  EXPECT_EQ(u8(table("en").widgetTargetGroupFilterTypeGrouping("Holdings weight", "Risk weight")),
            "Showing targets for Holdings weight · Risk weight");
  EXPECT_EQ(u8(table("zh").widgetTargetGroupFilterTypeGrouping("持仓占比", "风险占比")), "仅显示：持仓占比 · 风险占比");
  EXPECT_EQ(u8(table("zh").widgetTargetGroupFilterType("持仓明细")), "仅显示：持仓明细");
}

TEST(WidgetTargetsTexts, CountsFollowALabelInRussianAndKorean) {
  struct Case {
    const char* name;
    std::function<QString(const AppLocalizations&, qint64)> text;
    const char* english;
    const char* chinese;
  };
  // The expected texts contain the number 3, so they fit only the calls that pass 3 below. A row
  // added here needs its samples written for the same count.
  const std::vector<Case> cases = {
      {"shared", [](const auto& l, qint64 n) { return l.widgetTargetsShared(n); }, "3 widgets share this target",
       "3 个组件共享"},
      {"currentTargetCount", [](const auto& l, qint64 n) { return l.widgetTargetGroupCurrentTargetCount(n); },
       "3 existing targets", "已有 3 个目标"},
      {"sharedBy", [](const auto& l, qint64 n) { return l.widgetTargetGroupSharedBy(n); }, "3 components share this",
       "3 个组件共用"},
      {"targetCount", [](const auto& l, qint64 n) { return l.widgetTargetGroupTargetCount(n); }, "3 targets",
       "3 个目标"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(u8(c.text(table("en"), 3)), c.english) << c.name;
    EXPECT_EQ(u8(c.text(table("zh"), 3)), c.chinese) << c.name;
    // For these two languages the number may stand anywhere but at the start, and it has to appear
    // once. The samples above show the opposite order, as in "3 targets".
    for (const char* lang : {"ru", "ko"}) {
      const QString s = c.text(table(lang), 3);
      EXPECT_FALSE(s.startsWith(u'3')) << c.name << " " << lang << ": " << u8(s);
      EXPECT_EQ(s.count(u'3'), 1) << c.name << " " << lang;
    }
    // Zero has to be printed as a digit. A translation with a special phrase for none, such as "no
    // targets", would fail here.
    for (const auto& t : allTables()) EXPECT_TRUE(c.text(*t.table, 0).contains(u'0')) << c.name << " " << t.code;
  }
}

TEST(WidgetTargetsTexts, CellsGivenInAnotherLanguageAreKept) {
  EXPECT_EQ(u8(table("tr").widgetTargetsWidget()), "Bileşen");
  EXPECT_EQ(u8(table("en").widgetTargetsWidget()), "Widget");
  const auto& zh = table("zh");
  EXPECT_EQ(u8(zh.widgetTargetsTitle()), "组件目标管理");
  EXPECT_EQ(u8(zh.widgetTargetsKindPrice()), "价格");
  EXPECT_EQ(u8(zh.widgetTargetsKindRatio()), "比例");
  EXPECT_EQ(u8(zh.widgetTargetsSubject()), "对象");
  EXPECT_EQ(u8(zh.widgetTargetGroupCopyId()), "复制 ID");
  EXPECT_EQ(u8(zh.widgetTargetsValueKindNone()), "未指定");
}

}  // namespace
}  // namespace cindral::dashboard_texts_test
