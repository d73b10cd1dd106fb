/*
 * Checks the CSV import texts: format names, delimiters, template warnings, previews and results.
 * Format patterns must be identical in each table, while sentences may differ as long as their
 * arguments keep the expected order. That order is tested by formatting with marker values,
 * turning them into offsets with positions() and passing the list to ascending(). Korean is the
 * one exception, in the confirmation message.
 */
#include <gtest/gtest.h>

#include <functional>

#include "l10n/texts_settings/text_tables.h"

namespace cindral::texts_test {
namespace {

TEST(CsvImportTexts, FormatLabelsAreTheSameEverywhere) {
  using Getter = std::function<QString(const AppLocalizations&)>;
  const std::vector<std::pair<Getter, std::string>> cases = {
      {[](const AppLocalizations& l) { return l.importDateFormatIso(); }, "ISO 8601 — yyyy-MM-ddTHH:mm:ssZ"},
      {[](const AppLocalizations& l) { return l.importDateFormatYmd(); }, "yyyy-MM-dd"},
      {[](const AppLocalizations& l) { return l.importDateFormatYmdTime(); }, "yyyy-MM-dd HH:mm:ss"},
      {[](const AppLocalizations& l) { return l.importDateFormatMdy(); }, "MM/dd/yyyy"},
      {[](const AppLocalizations& l) { return l.importDateFormatDmy(); }, "dd/MM/yyyy"},
      {[](const AppLocalizations& l) { return l.importDateFormatYmdSlash(); }, "yyyy/MM/dd"},
      {[](const AppLocalizations& l) { return l.importDateFormatCompact(); }, "yyyyMMdd"},
      {[](const AppLocalizations& l) { return l.importFormatInteractiveBrokers(); }, "Interactive Brokers"},
  };
  for (const auto& t : allTables()) {
    for (const auto& [get, want] : cases) {
      EXPECT_EQ(u8(get(*t.table)), want) << t.code;
    }
  }
  // 0x2014 is the em dash. Naming it by its code guards against a hyphen that looks much the same
  // in the literal above.
  EXPECT_TRUE(table("en").importDateFormatIso().contains(QChar(0x2014)));
}

TEST(CsvImportTexts, PipeDelimiterShowsTheBar) {
  EXPECT_EQ(u8(table("zh").importDelimiterPipe()), "竖线 (|)");
  for (const auto& t : allTables()) {
    EXPECT_TRUE(t.table->importDelimiterPipe().endsWith(QStringLiteral("(|)"))) << t.code;
  }
}

TEST(CsvImportTexts, ProductNameInFormatTexts) {
  for (const auto& t : allTables()) {
    EXPECT_TRUE(t.table->importFooterHint().contains(QStringLiteral("Cindral"))) << t.code;
    EXPECT_TRUE(t.table->importFormatCindral().contains(QStringLiteral("Cindral"))) << t.code;
  }
  EXPECT_EQ(u8(table("zh").importFormatCindral()), "Cindral CSV");
  // Italian puts the name last, which is why the loop only asks for the name and not for its
  // place.
  EXPECT_EQ(u8(table("it").importFormatCindral()), "CSV Cindral");
}

TEST(CsvImportTexts, TemplateNameQuoting) {
  EXPECT_EQ(u8(table("en").importTemplateApplyWarning(QStringLiteral("IB"))),
            "Apply template “IB”? This replaces the current column mapping.");
  EXPECT_EQ(u8(table("zh").importTemplateApplyWarning(QStringLiteral("IB"))), "套用模板「IB」？这会覆盖当前列映射。");
}

// Argument positions of every multi-argument text, as offsets of distinct markers.
std::vector<size_t> positions(const std::string& s, const std::vector<std::string>& markers) {
  std::vector<size_t> out;
  // A missing marker adds npos instead of being skipped, so the list keeps one entry per marker
  // and ascending() can reject it.
  for (const auto& m : markers) out.push_back(s.find(m));
  return out;
}

bool ascending(const std::vector<size_t>& p) {
  for (size_t i = 0; i < p.size(); ++i) {
    // Offsets must grow strictly: {4, 9} passes, {9, 4} and {4, 4} fail, and npos fails in any
    // place, including the first. An empty list passes.
    if (p[i] == std::string::npos || (i > 0 && p[i] <= p[i - 1])) return false;
  }
  return true;
}

TEST(CsvImportTexts, ArgumentOrderFollowsEnglishExceptKoreanConfirmation) {
  for (const auto& t : allTables()) {
    const auto& l = *t.table;
    // The markers are chosen so that none is part of another. With a file name such as "71.csv",
    // the search for 71 would find the name instead of the count.
    EXPECT_TRUE(ascending(positions(u8(l.importFileInfo(QStringLiteral("F.csv"), 71)), {"F.csv", "71"}))) << t.code;
    EXPECT_TRUE(ascending(positions(u8(l.importPreviewSummary(71, 72, 73)), {"71", "72", "73"}))) << t.code;
    EXPECT_TRUE(ascending(positions(u8(l.importPreviewCounts(71, 72, 73, 74)), {"71", "72", "73", "74"})))
        << t.code;
    EXPECT_TRUE(ascending(positions(u8(l.importIssueRow(71, QStringLiteral("MSG"))), {"71", "MSG"}))) << t.code;
    EXPECT_TRUE(ascending(positions(u8(l.importErrorCurrencyMismatch(QStringLiteral("USD"), QStringLiteral("CNY"))),
                                    {"USD", "CNY"})))
        << t.code;
    EXPECT_TRUE(ascending(positions(u8(l.importResultSummary(71, 72, 73)), {"71", "72", "73"}))) << t.code;
    // The offsets are kept in argument order, count first and account second, so that the Korean
    // branch can turn them round.
    const auto confirm = positions(u8(l.importConfirmMessage(71, QStringLiteral("ACC"))), {"71", "ACC"});
    if (t.code == "ko") {
      // Korean names the account before the count, so the swapped pair must ascend. A missing
      // marker still fails, because ascending() refuses npos.
      EXPECT_TRUE(ascending({confirm[1], confirm[0]})) << u8(l.importConfirmMessage(71, QStringLiteral("ACC")));
    } else {
      EXPECT_TRUE(ascending(confirm)) << t.code;
    }
  }
  EXPECT_EQ(u8(table("en").importConfirmMessage(5, QStringLiteral("Broker"))), "Import 5 activities into Broker?");
  // This message uses curly marks around the account, while the Chinese template warning uses
  // corner brackets.
  EXPECT_EQ(u8(table("zh").importConfirmMessage(5, QStringLiteral("Broker"))), "将 5 条活动导入“Broker”？");
}

// These pairs are separate keys with one wording. A change to one side of a pair in any language
// has to be made on the other side too.
TEST(CsvImportTexts, KeysThatShareTheirText) {
  for (const auto& t : allTables()) {
    const auto& l = *t.table;
    EXPECT_EQ(l.importDateFormatAuto(), l.importDelimiterAuto()) << t.code;
    EXPECT_EQ(l.importDecimalComma(), l.importDelimiterComma()) << t.code;
    EXPECT_EQ(l.importPhaseDone(), l.importResultTitle()) << t.code;
  }
}

}  // namespace
}  // namespace cindral::texts_test
