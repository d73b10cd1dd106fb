// Locale lookup, the delegate, the supported locales and the current table.
#include <gtest/gtest.h>

#include <QFuture>
#include <QLocale>
#include <typeinfo>

#include "l10n/generated/app_localizations_de.h"
#include "l10n/generated/app_localizations_en.h"
#include "l10n/generated/app_localizations_pt.h"
#include "l10n/generated/app_localizations_zh.h"
#include "l10n/generated/app_localizations_zh_tw.h"

namespace cindral {
namespace {

// The region matters only for zh_TW, which has a table of its own; zh_HK and zh_CN share the one
// for zh, just as pt_BR gets the one for pt.
TEST(LocaleLookup, OneTablePerLanguageWhateverTheRegion) {
  struct Case {
    QLocale locale;
    // Held by reference because std::type_info cannot be copied; typeid results live until the
    // program ends.
    const std::type_info& table;
  };
  const std::vector<Case> cases = {
      {QLocale(QStringLiteral("zh_TW")), typeid(AppLocalizationsZhTw)},
      {QLocale(QStringLiteral("zh_HK")), typeid(AppLocalizationsZh)},  // mapping HK is resolution's job
      {QLocale(QStringLiteral("zh_CN")), typeid(AppLocalizationsZh)},
      {QLocale(QStringLiteral("zh")), typeid(AppLocalizationsZh)},
      {QLocale(QStringLiteral("pt_BR")), typeid(AppLocalizationsPt)},
      {QLocale(QStringLiteral("en_GB")), typeid(AppLocalizationsEn)},
      {QLocale(QStringLiteral("de_AT")), typeid(AppLocalizationsDe)},
  };
  for (const Case& c : cases) {
    const auto table = lookupAppLocalizations(c.locale);
    // Must come before typeid(*table), which reads the object's dynamic type and so needs a real
    // table behind the pointer.
    ASSERT_TRUE(table) << c.locale.name().toStdString();
    EXPECT_EQ(typeid(*table), c.table) << c.locale.name().toStdString();
  }
}

TEST(LocaleLookup, UnsupportedLanguageNamesTheLocale) {
  try {
    (void)lookupAppLocalizations(QLocale(QStringLiteral("nl")));
    // Reached only if the lookup returns instead of throwing.
    FAIL() << "nl has no table";
  } catch (const UnsupportedLocaleError& e) {
    const std::string message = e.what();
    // rfind with position 0 can match only at the very start, so the message must begin with this
    // text but may go on after it.
    EXPECT_EQ(message.rfind("AppLocalizations.delegate failed to load unsupported locale \"nl\". "
                            "This is likely an issue with the localizations generation tool.",
                            0),
              0u)
        << message;
  }
}

TEST(LocaleDelegate, SupportsTheElevenLanguagesOnly) {
  const auto& delegate = AppLocalizations::delegate;
  // Eleven languages, since zh and zh_TW count as one; neither a region nor a script such as Hant
  // changes the answer.
  for (const char* code : {"de", "en", "es", "fr", "it", "ja", "ko", "pt", "ru", "tr", "zh", "zh_TW", "zh_Hant_HK",
                           "pt_BR", "en_IN"}) {
    EXPECT_TRUE(delegate.isSupported(QLocale(QString::fromLatin1(code)))) << code;
  }
  // iw is the withdrawn code of Hebrew: read as he, which has no table.
  for (const char* code : {"nl", "he", "iw", "sv_SE", "C"}) {
    EXPECT_FALSE(delegate.isSupported(QLocale(QString::fromLatin1(code)))) << code;
  }
  // Even another delegate object gives no cause to reload.
  EXPECT_FALSE(delegate.shouldReload(AppLocalizationsDelegate{}));
}

TEST(LocaleDelegate, LoadIsFinishedAtOnceAndGivesFreshTables) {
  const auto& delegate = AppLocalizations::delegate;
  QFuture<std::shared_ptr<const AppLocalizations>> first = delegate.load(QLocale(QStringLiteral("ja")));
  QFuture<std::shared_ptr<const AppLocalizations>> second = delegate.load(QLocale(QStringLiteral("ja")));
  // Asserted before result(), which would otherwise block until the future is done and hide a load
  // that is not immediate.
  ASSERT_TRUE(first.isFinished());
  const auto a = first.result();
  const auto b = second.result();
  // Two loads of one locale give separate objects, so the texts are compared by value.
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(a->languageSystem(), b->languageSystem());
  EXPECT_EQ(a->languageSystem(), QStringLiteral("システムに従う"));

  // load itself does not throw for a language without a table: the future comes back finished and
  // carries the error, which result() then throws.
  QFuture<std::shared_ptr<const AppLocalizations>> bad = delegate.load(QLocale(QStringLiteral("nl")));
  ASSERT_TRUE(bad.isFinished());
  EXPECT_THROW(bad.result(), UnsupportedLocaleError);
}

TEST(SupportedLocales, TwelveInOrderOnlyTheLastWithARegion) {
  const QList<QLocale>& locales = AppLocalizations::supportedLocales();
  QStringList names;
  // bcp47Name writes a hyphen, so the locale made from zh_TW reads zh-TW here.
  for (const QLocale& l : locales) names << l.bcp47Name();
  EXPECT_EQ(names, QStringList({"de", "en", "es", "fr", "it", "ja", "ko", "pt", "ru", "tr", "zh", "zh-TW"}));
  // Every entry answers with the table of its own language.
  for (const QLocale& l : locales) EXPECT_NO_THROW((void)lookupAppLocalizations(l)) << l.name().toStdString();
  // Without its region the last entry would get the table for zh, so this also shows that the
  // region is kept.
  EXPECT_EQ(typeid(*lookupAppLocalizations(locales.back())), typeid(AppLocalizationsZhTw));
}

TEST(TraditionalChinese, OwnTextsOverrideAndTheRestIsInherited) {
  const AppLocalizationsZhTw tw;
  const AppLocalizationsZh zh;
  EXPECT_EQ(tw.cloudSyncDevices(), QStringLiteral("裝置"));
  EXPECT_EQ(zh.cloudSyncDevices(), QStringLiteral("设备"));
  EXPECT_EQ(tw.dataSyncPendingDownload(3), QStringLiteral("待下載 3"));
  // Texts equal in both scripts are not repeated in the Traditional table and
  // come from its base.
  EXPECT_EQ(tw.commonAll(), zh.commonAll());
  EXPECT_EQ(tw.cloudSyncConflictEntity("asset", "a1"), QStringLiteral("asset · a1"));
  // Through the base reference the cast is decided at run time by the object's real type, and it
  // succeeds only while the Traditional table derives from the Simplified one.
  const AppLocalizations& base = tw;
  EXPECT_NE(dynamic_cast<const AppLocalizationsZh*>(&base), nullptr);
}

TEST(CurrentTable, OfFailsUntilInstalledAndOldReferencesStayValid) {
  // The current table is shared by the whole process, so it is kept here and put back at the end.
  // The checks between are all EXPECT, which lets a failed one still reach the restoring line.
  const auto previous = AppLocalizations::current();
  AppLocalizations::install(nullptr);
  EXPECT_THROW((void)AppLocalizations::of(), std::logic_error);

  AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
  // A plain reference that owns nothing, so install must keep a replaced table alive for the check
  // after the next install to hold.
  const AppLocalizations& english = AppLocalizations::of();
  AppLocalizations::install(std::make_shared<AppLocalizationsDe>());
  // A table taken before the change keeps answering in its own language.
  EXPECT_EQ(english.commonConfirm(), QStringLiteral("Confirm"));
  EXPECT_EQ(AppLocalizations::of().commonConfirm(), QStringLiteral("Bestätigen"));
  AppLocalizations::install(previous);
}

TEST(TextKeys, NamesAndIdsMatchTheAccessors) {
  const AppLocalizationsEn en;
  ASSERT_GT(AppLocalizations::textKeyCount(), 0);
  // The id is looked up by name, so the test does not depend on where the key stands among the
  // others.
  int appName = -1;
  for (int i = 0; i < AppLocalizations::textKeyCount(); ++i) {
    // Wrapped in QByteArray to compare the characters; a bare == would compare two pointers.
    if (QByteArray(AppLocalizations::textKeyName(i)) == "appName") appName = i;
  }
  ASSERT_GE(appName, 0);
  EXPECT_EQ(en.textById(appName), en.appName());
  // Valid ids run from 0 to textKeyCount() - 1. Just outside, the text is a null string, which
  // isNull tells apart from an empty one, and the name is a null pointer.
  EXPECT_TRUE(en.textById(-1).isNull());
  EXPECT_TRUE(en.textById(AppLocalizations::textKeyCount()).isNull());
  EXPECT_EQ(AppLocalizations::textKeyName(AppLocalizations::textKeyCount()), nullptr);
}

}  // namespace
}  // namespace cindral
