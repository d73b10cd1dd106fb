/*
 * Checks the path from a stored language mode, or the system's preferred languages, to the app's
 * locale and the label shown for it. Tags are parsed into language, script and region, and the
 * preferred list is then matched in order against a supported list. A fixed mode names its own
 * locale, while the system mode goes through that matching.
 */
#include <QLocale>

#include <gtest/gtest.h>

#include "core/localization/app_locale.h"
#include "core/localization/locale_mode_label.h"
#include "core/logging/qt_test_printers.h"
#include "l10n/generated/app_localizations.h"

namespace cindral {
namespace {

// Keeps the order of the tags, which matters to the resolver: earlier preferred languages win, and
// the first supported locale can be the fallback.
std::vector<AppLocale> parsed(const QStringList& tags) {
  std::vector<AppLocale> out;
  for (const QString& tag : tags) out.push_back(AppLocale::parse(tag));
  return out;
}

TEST(AppLocaleMode, StorageKeysReadBackExactly) {
  for (AppLocaleMode mode : kAppLocaleModes) {
    EXPECT_EQ(appLocaleModeFromStorage(appLocaleModeStorageKey(mode)), mode);
  }
  EXPECT_EQ(appLocaleModeFromStorage(QStringLiteral("zh_TW")), AppLocaleMode::traditionalChinese);
  // The key is matched exactly: a hyphen, other letter case, a leading space, an empty value or a
  // longer word reads as system instead of failing.
  for (const char* key : {"zh-TW", "ZH_TW", "EN", "", " en", "english"}) {
    EXPECT_EQ(appLocaleModeFromStorage(QString::fromLatin1(key)), AppLocaleMode::system) << key;
  }
  EXPECT_EQ(appLocaleModeFromStorage(std::nullopt), AppLocaleMode::system);
}

TEST(AppLocale, ParseAndCanonicalForm) {
  struct Case {
    const char* tag;
    const char* language;
    const char* script;
    const char* region;
  };
  // Both separators are accepted, while a codeset after the dot, a modifier after the at sign and
  // the variant 1996 are dropped. Retired codes are replaced: iw becomes he and region BU becomes
  // MM. Letter case is normalised, so hans reads as Hans.
  const Case cases[] = {
      {"zh-Hant-HK", "zh", "Hant", "HK"}, {"zh_TW", "zh", "", "TW"},      {"en_US.UTF-8", "en", "", "US"},
      {"sr@latin", "sr", "", ""},         {"iw-IL", "he", "", "IL"},      {"ZH-hans", "zh", "Hans", ""},
      {"es-419", "es", "", "419"},        {"de-DE-1996", "de", "", "DE"}, {"pt-BU", "pt", "", "MM"},
  };
  for (const Case& c : cases) {
    const AppLocale locale = AppLocale::parse(QString::fromLatin1(c.tag));
    EXPECT_EQ(locale.languageCode, QString::fromLatin1(c.language)) << c.tag;
    EXPECT_EQ(locale.scriptCode, QString::fromLatin1(c.script)) << c.tag;
    EXPECT_EQ(locale.regionCode, QString::fromLatin1(c.region)) << c.tag;
  }
}

TEST(ResolveAppLocale, SystemLanguages) {
  struct Case {
    QStringList preferred;
    const char* expected;
  };
  // For Chinese the region outranks the script: zh-Hans-TW gives zh_TW although it asks for
  // Simplified. Elsewhere a language match is enough, so fr-CA gives fr and beats the later en-US.
  // Unsupported entries are skipped, as sv-SE is before de-AT.
  const Case cases[] = {
      {{"zh-Hant-HK"}, "zh_TW"}, {{"zh-HK"}, "zh_TW"},  {{"zh-MO"}, "zh_TW"},         {{"zh-TW"}, "zh_TW"},
      {{"zh-Hans-TW"}, "zh_TW"}, {{"zh-Hant"}, "zh_TW"}, {{"zh-CN"}, "zh"},           {{"zh-SG"}, "zh"},
      {{"zh-Hans"}, "zh"},       {{"zh"}, "zh"},         {{"fr-CA", "en-US"}, "fr"},  {{"pt-BR"}, "pt"},
      {{"sv-SE", "de-AT"}, "de"}, {{"sv-SE"}, "en"},     {{}, "en"},                  {{"ja-JP"}, "ja"},
      {{"C"}, "en"},             {{"sv", "zh-HK", "fr"}, "zh_TW"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolveAppLocale(parsed(c.preferred), supportedAppLocales()).name(), QString::fromLatin1(c.expected))
        << c.preferred.join(QLatin1Char(',')).toStdString();
  }
  EXPECT_EQ(resolveAppLocale(std::nullopt, supportedAppLocales()).name(), QStringLiteral("en"));
}

TEST(ResolveAppLocale, SupportedListEdges) {
  // No English among the supported: the first one.
  const std::vector<AppLocale> noEnglish = parsed({"de", "fr"});
  EXPECT_EQ(resolveAppLocale(parsed({"sv"}), noEnglish).name(), QStringLiteral("de"));
  // Chinese always ends the search, with English when no Chinese is offered.
  EXPECT_EQ(resolveAppLocale(parsed({"zh-CN", "de"}), noEnglish).name(), QStringLiteral("en"));
  // Only Traditional offered: Simplified asks fall back to it.
  EXPECT_EQ(resolveAppLocale(parsed({"zh-CN"}), parsed({"en", "zh_TW"})).name(), QStringLiteral("zh_TW"));
  // With nothing supported there is no first entry to take, so English is returned without being
  // on the list.
  EXPECT_EQ(resolveAppLocale(parsed({"fr"}), {}).name(), QStringLiteral("en"));
  // The first pass prefers a matching region.
  EXPECT_EQ(resolveAppLocale(parsed({"pt-BR"}), parsed({"pt_PT", "pt_BR"})).name(), QStringLiteral("pt_BR"));
}

TEST(ResolveAppLocale, ModesResolveToTheirLocale) {
  const QStringList none;
  // Reports no system languages, so a fixed mode that still resolves cannot have taken its locale
  // from them.
  auto noSystem = [&] { return none; };
  EXPECT_EQ(effectiveAppLocale(AppLocaleMode::traditionalChinese, noSystem).name(), QStringLiteral("zh_TW"));
  EXPECT_EQ(effectiveAppLocale(AppLocaleMode::simplifiedChinese, noSystem).name(), QStringLiteral("zh"));
  EXPECT_EQ(effectiveAppLocale(AppLocaleMode::turkish, noSystem).name(), QStringLiteral("tr"));
  EXPECT_EQ(effectiveAppLocale(AppLocaleMode::system, [] { return QStringList{"ko-KR"}; }).name(),
            QStringLiteral("ko"));
  EXPECT_EQ(effectiveAppLocale(AppLocaleMode::system, noSystem).name(), QStringLiteral("en"));
  EXPECT_FALSE(appLocaleForMode(AppLocaleMode::system));
  for (AppLocaleMode mode : kAppLocaleModes) {
    // The system mode has no locale of its own, and the next line must not read through its empty
    // optional.
    if (mode == AppLocaleMode::system || mode == AppLocaleMode::traditionalChinese) continue;
    EXPECT_EQ(appLocaleForMode(mode)->name(), appLocaleModeStorageKey(mode));
  }
  // The territory has to survive the conversion, since a plain zh would stand for China in
  // QLocale.
  EXPECT_EQ(AppLocale::parse(u"zh_TW").toQLocale().territory(), QLocale::Taiwan);
}

TEST(LocaleModeLabel, OnlyFollowSystemIsTranslated) {
  const auto japanese = lookupAppLocalizations(QLocale(QStringLiteral("ja")));
  const auto english = lookupAppLocalizations(QLocale(QStringLiteral("en")));
  const auto chinese = lookupAppLocalizations(QLocale(QStringLiteral("zh")));
  EXPECT_EQ(localeModeLabel(*japanese, AppLocaleMode::system), QStringLiteral("システムに従う"));
  EXPECT_EQ(localeModeLabel(*english, AppLocaleMode::system), QStringLiteral("Follow system"));
  EXPECT_EQ(localeModeLabel(*chinese, AppLocaleMode::system), QStringLiteral("跟随系统"));
  // One name per mode in the order of kAppLocaleModes without system, because the lists are
  // compared position by position. Each language is named in itself, so the interface language
  // makes no difference.
  const QStringList names{"English", "简体中文", "繁體中文", "日本語", "한국어", "Deutsch", "Français",
                          "Español", "Português", "Italiano", "Русский", "Türkçe"};
  QStringList labels;
  for (AppLocaleMode mode : kAppLocaleModes) {
    if (mode == AppLocaleMode::system) continue;
    labels << localeModeLabel(*japanese, mode);
    EXPECT_EQ(localeModeLabel(*english, mode), localeModeLabel(*japanese, mode));
  }
  EXPECT_EQ(labels, names);
  EXPECT_EQ(localeModeLabel(AppLocaleMode::system, QStringLiteral("x")), QStringLiteral("x"));
}

}  // namespace
}  // namespace cindral
