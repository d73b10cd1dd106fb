#pragma once
// A locale as the UI-language resolution sees it: language, script and
// region codes in canonical form.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>
#include <vector>

#include "core/localization/app_locale_mode.h"

class QLocale;

namespace cindral {

struct AppLocale {
  QString languageCode;  // "zh"; withdrawn codes replaced ("iw" is "he")
  QString scriptCode;    // "Hant", or empty
  QString regionCode;    // "TW", or empty

  AppLocale() = default;
  AppLocale(QString language, QString script = {}, QString region = {});

  // "zh-Hant-HK", "zh_TW", "en_US.UTF-8", "sr@latin"; variants are ignored.
  static AppLocale parse(QStringView tag);

  // "zh_TW", "zh_Hant_HK", "en": the form of the "locale_mode" keys.
  QString name() const;
  QLocale toQLocale() const;

  friend bool operator==(const AppLocale&, const AppLocale&) = default;
};

// de, en, es, fr, it, ja, ko, pt, ru, tr, zh, zh_TW: the order of resolution.
const std::vector<AppLocale>& supportedAppLocales();

// The locale of a mode: none for system, zh_TW for traditionalChinese,
// otherwise the plain language.
std::optional<AppLocale> appLocaleForMode(AppLocaleMode mode);

// One of the supported locales for a list of preferred ones (may be absent):
// the first preferred locale that matches, else English, else the first.
AppLocale resolveAppLocale(const std::optional<std::vector<AppLocale>>& preferred,
                           const std::vector<AppLocale>& supported);

// The system's preferred UI languages, most preferred first.
using SystemLanguages = std::function<QStringList()>;
QStringList systemUiLanguages();

// The locale the interface uses for a mode: the mode's own locale, or for
// system the system's languages, both through resolveAppLocale.
AppLocale effectiveAppLocale(AppLocaleMode mode, const SystemLanguages& systemLanguages = systemUiLanguages);

}  // namespace cindral
