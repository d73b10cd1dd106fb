// Rules of the common, sync, security, settings and language texts that hold
// across the twelve tables: product and language names, where parameters
// stand, separators, and how numbers are printed.
#include <gtest/gtest.h>

#include <QLocale>

#include "l10n/generated/app_localizations.h"

namespace cindral {
namespace {

// One language's texts with the BCP 47 name of its locale, such as "en" or "zh-TW". The tests look
// tables up by this code and print it when a check fails.
struct Table {
  QString code;
  std::shared_ptr<const AppLocalizations> t;
};

const std::vector<Table>& tables() {
  // Built on the first call and kept until the program ends, so the references that table() hands
  // out stay valid. The languages come from supportedLocales(), so a newly supported one joins the
  // loops below by itself.
  static const std::vector<Table> all = [] {
    std::vector<Table> v;
    for (const QLocale& l : AppLocalizations::supportedLocales())
      v.push_back({l.bcp47Name(), std::shared_ptr<const AppLocalizations>(lookupAppLocalizations(l))});
    return v;
  }();
  return all;
}

const AppLocalizations& table(const char* code) {
  for (const Table& t : tables())
    if (t.code == QLatin1String(code)) return *t.t;
  // The code must match in full, so "zh" does not find "zh-TW". An unknown code throws, which
  // gtest reports as a failure of the calling test.
  throw std::invalid_argument(code);
}

std::string s(const QString& q) { return q.toStdString(); }

TEST(SharedTexts, ProductAndLanguageNamesAreTheSameEverywhere) {
  const AppLocalizations& en = table("en");
  // Languages are named in their own script, so one list serves all the tables. The order must
  // match the getters in got below, because the lists are compared position by position.
  const QStringList names = {"English", "简体中文", "繁體中文", "日本語", "한국어", "Deutsch",
                             "Français", "Español", "Português", "Italiano", "Русский", "Türkçe"};
  for (const Table& t : tables()) {
    const AppLocalizations& a = *t.t;
    EXPECT_EQ(a.appName(), QStringLiteral("Cindral")) << s(t.code);
    EXPECT_TRUE(a.lockTitle().contains(QStringLiteral("Cindral"))) << s(t.code);
    const QStringList got = {a.languageEnglish(),  a.languageSimplifiedChinese(), a.languageTraditionalChinese(),
                             a.languageJapanese(), a.languageKorean(),            a.languageGerman(),
                             a.languageFrench(),   a.languageSpanish(),           a.languagePortuguese(),
                             a.languageItalian(),  a.languageRussian(),           a.languageTurkish()};
    EXPECT_EQ(got, names) << s(t.code);
    // English is left out because it would be compared with itself.
    if (t.code != "en") {
      EXPECT_NE(a.languageSystem(), en.languageSystem()) << s(t.code);
    }
  }
  EXPECT_EQ(s(table("zh").languageSystem()), "跟随系统");
}

TEST(SharedTexts, UnauthorizedHasItsOwnMessage) {
  for (const Table& t : tables()) EXPECT_NE(t.t->failureUnauthorized(), t.t->failureUnknown()) << s(t.code);
  EXPECT_EQ(s(table("en").failureUnauthorized()), "Your session has expired.");
  EXPECT_EQ(s(table("zh").failureUnauthorized()), "登录状态已失效。");
}

TEST(MethodTexts, ArgumentAtTheEndWithEachLanguagesSeparator) {
  const QString arg = QStringLiteral("ARG");
  for (const Table& t : tables()) {
    for (const QString& text : {t.t->networkCheckFailure(arg), t.t->cloudSyncLastError(arg),
                                t.t->settingsEnvironment(arg), t.t->settingsVersion(arg)}) {
      EXPECT_TRUE(text.endsWith(arg)) << s(t.code) << ": " << s(text);
      // A text that is nothing but the argument would pass endsWith(), so this demands some
      // wording in front of it.
      EXPECT_FALSE(text.startsWith(arg)) << s(t.code) << ": " << s(text);
    }
  }
  EXPECT_EQ(s(table("en").networkCheckFailure(arg)), "Connection failed: ARG");
  EXPECT_EQ(s(table("zh").networkCheckFailure(arg)), "连接失败：ARG");
  // French has a space before the colon, while the Chinese texts use a full-width colon with no
  // space.
  EXPECT_EQ(s(table("fr").networkCheckFailure(arg)), "Échec de la connexion : ARG");
  EXPECT_EQ(s(table("en").settingsEnvironment(arg)), "Environment: ARG");
  EXPECT_EQ(s(table("zh").settingsEnvironment(arg)), "运行环境：ARG");
  EXPECT_EQ(s(table("zh").cloudSyncLastError(arg)), "最近错误：ARG");
}

TEST(MethodTexts, PendingDownloadPlacesTheCountPerLanguage) {
  const std::map<QString, std::string> expected = {
      {"de", "Ausstehender Download 12"}, {"en", "Pending download 12"}, {"es", "Pendientes de descargar 12"},
      {"fr", "12 en attente de réception"}, {"it", "Da scaricare 12"},   {"ja", "ダウンロード待ち 12"},
      {"ko", "다운로드 대기 12개"},         {"pt", "Download pendente 12"}, {"ru", "Ожидает загрузки: 12"},
      {"tr", "Bekleyen indirme 12"},        {"zh", "待下载 12"},           {"zh-TW", "待下載 12"},
  };
  // at() throws for a code that has no entry, so a new language fails here until its text is added
  // to expected.
  for (const Table& t : tables()) EXPECT_EQ(s(t.t->dataSyncPendingDownload(12)), expected.at(t.code)) << s(t.code);
}

TEST(MethodTexts, IntegersArePlainDigits) {
  // Cut to 32 unsigned bits, the cloud cursor 12345678901 used below would print as 3755744309.
  const AppLocalizations& en = table("en");
  EXPECT_EQ(s(en.dataSyncPendingDownload(0)), "Pending download 0");
  EXPECT_EQ(s(en.dataSyncLocalCursor(-5)), "Local cursor -5");
  // No grouping separator, and sequences beyond 32 bits stay exact.
  EXPECT_EQ(s(en.dataSyncCloudCursor(12345678901LL)), "Cloud cursor 12345678901");
  // German number formatting would give 1.234.567, so this shows that the table's own locale is
  // not applied to the digits.
  EXPECT_EQ(s(table("de").dataSyncLocalCursor(1234567)), "Lokaler Cursor 1234567");
}

TEST(MethodTexts, MarketCountsSpanTwoLinesWithQuotesOnTheSecond) {
  EXPECT_EQ(s(table("en").dataSyncMarketCounts(1, 2, 3, 40)), "Success 1 · Failed 2 · Skipped 3\nQuotes 40");
  EXPECT_EQ(s(table("zh").dataSyncMarketCounts(1, 2, 3, 40)), "成功 1 · 失败 2 · 跳过 3\n行情 40");
  for (const Table& t : tables()) {
    const QStringList lines = t.t->dataSyncMarketCounts(1, 2, 3, 40).split(u'\n');
    // Exactly one newline gives two lines. This has to be an assertion, since the checks below
    // index both of them.
    ASSERT_EQ(lines.size(), 2) << s(t.code);
    // This looks for the numbers without regard to their order, which the English and Chinese
    // sentences above pin.
    EXPECT_TRUE(lines[0].contains(QStringLiteral("1")) && lines[0].contains(QStringLiteral("3"))) << s(t.code);
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("40"))) << s(t.code);
  }
}

TEST(MethodTexts, ConflictEntityIsOneTemplateAndTextsPassUnchanged) {
  // Braces and percent signs in an argument are data, not template syntax.
  const QString id = QStringLiteral("{count} %1 \\n");
  // The id holds a brace placeholder, a %1 that a later QString::arg() would replace, and a
  // backslash followed by the letter n, not a newline. It must come out exactly as given behind
  // "activity · ", in any language.
  for (const Table& t : tables())
    EXPECT_EQ(t.t->cloudSyncConflictEntity(QStringLiteral("activity"), id), "activity · " + id) << s(t.code);
}

TEST(TextsAreExact, GivenPunctuation) {
  EXPECT_EQ(s(table("en").commonLoading()), "Loading…");
  EXPECT_EQ(s(table("zh").cloudSyncSnapshotRestoreConfirm()), "恢复会替换本地同步数据，确定继续？");
  EXPECT_EQ(s(table("zh").dataSyncPendingDownloadUnknown()), "待下载 —");
  EXPECT_EQ(s(table("zh").settingsExportBackup()), "数据导出 / 备份 / 恢复");
  // Texts given in another language are that language's text.
  EXPECT_EQ(s(table("ko").commonRetry()), "다시 시도");
  EXPECT_EQ(s(table("it").commonAll()), "Tutti");
  EXPECT_EQ(s(table("de").commonCollapse()), "Einklappen");
  EXPECT_EQ(s(table("zh").failureUnknown()), "发生未知错误。");
}

}  // namespace
}  // namespace cindral
