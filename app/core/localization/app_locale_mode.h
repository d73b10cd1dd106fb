/*
 * Ties each language mode to its stored key and its own name. The key switch is the one table for
 * both directions: appLocaleModeFromStorage walks kAppLocaleModes and compares each mode's key
 * with the stored text. A mode missing from that array could therefore be written but would read
 * back as system.
 */
#pragma once
// The user's choice of UI language, stored under "locale_mode" by its key.
// Header only: the preferences read and write it without linking the locale
// controller.

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace cindral {

// A new mode needs an entry in kAppLocaleModes, a key and a label. Unless appLocaleForMode gets a
// case for it, its key must be a plain language code, because that function uses the key as the
// language.
enum class AppLocaleMode {
  system,
  english,
  simplifiedChinese,
  traditionalChinese,
  japanese,
  korean,
  german,
  french,
  spanish,
  portuguese,
  italian,
  russian,
  turkish,
};

// The size is written out: one entry too many does not compile, but one too few leaves a zero
// element at the end, which is system again.
inline constexpr std::array<AppLocaleMode, 13> kAppLocaleModes{
    AppLocaleMode::system,  AppLocaleMode::english,   AppLocaleMode::simplifiedChinese,
    AppLocaleMode::traditionalChinese, AppLocaleMode::japanese, AppLocaleMode::korean,
    AppLocaleMode::german,  AppLocaleMode::french,    AppLocaleMode::spanish,
    AppLocaleMode::portuguese, AppLocaleMode::italian, AppLocaleMode::russian,
    AppLocaleMode::turkish,
};

// Keys outlive the program run: after a change to one, values stored under the old key read back
// as system.
inline QString appLocaleModeStorageKey(AppLocaleMode mode) {
  switch (mode) {
    case AppLocaleMode::system: return QStringLiteral("system");
    case AppLocaleMode::english: return QStringLiteral("en");
    case AppLocaleMode::simplifiedChinese: return QStringLiteral("zh");
    // The one key with a region, in the same form as AppLocale::name().
    case AppLocaleMode::traditionalChinese: return QStringLiteral("zh_TW");
    case AppLocaleMode::japanese: return QStringLiteral("ja");
    case AppLocaleMode::korean: return QStringLiteral("ko");
    case AppLocaleMode::german: return QStringLiteral("de");
    case AppLocaleMode::french: return QStringLiteral("fr");
    case AppLocaleMode::spanish: return QStringLiteral("es");
    case AppLocaleMode::portuguese: return QStringLiteral("pt");
    case AppLocaleMode::italian: return QStringLiteral("it");
    case AppLocaleMode::russian: return QStringLiteral("ru");
    case AppLocaleMode::turkish: return QStringLiteral("tr");
  }
  // Reached only by a value that is no enumerator, for example one made by a cast.
  return QStringLiteral("system");
}

// Exact match, no trimming or case folding; system for anything else.
inline AppLocaleMode appLocaleModeFromStorage(const std::optional<QString>& key) {
  // An absent key skips the search. "zh_TW" fails against "system", "en" and "zh" before it
  // matches; "zh-tw" matches nothing and gives system.
  if (key) {
    for (AppLocaleMode mode : kAppLocaleModes) {
      if (appLocaleModeStorageKey(mode) == *key) return mode;
    }
  }
  return AppLocaleMode::system;
}

// The language's own name ("English", "简体中文", ...); "跟随系统" for system,
// the form the core's log lines use.
inline QString appLocaleModeLogLabel(AppLocaleMode mode) {
  // Fixed texts, independent of the current language table; localeModeLabel shows them too, for
  // every mode but system.
  switch (mode) {
    case AppLocaleMode::system: return QStringLiteral("跟随系统");
    case AppLocaleMode::english: return QStringLiteral("English");
    case AppLocaleMode::simplifiedChinese: return QStringLiteral("简体中文");
    case AppLocaleMode::traditionalChinese: return QStringLiteral("繁體中文");
    case AppLocaleMode::japanese: return QStringLiteral("日本語");
    case AppLocaleMode::korean: return QStringLiteral("한국어");
    case AppLocaleMode::german: return QStringLiteral("Deutsch");
    case AppLocaleMode::french: return QStringLiteral("Français");
    case AppLocaleMode::spanish: return QStringLiteral("Español");
    case AppLocaleMode::portuguese: return QStringLiteral("Português");
    case AppLocaleMode::italian: return QStringLiteral("Italiano");
    case AppLocaleMode::russian: return QStringLiteral("Русский");
    case AppLocaleMode::turkish: return QStringLiteral("Türkçe");
  }
  return QStringLiteral("跟随系统");
}

}  // namespace cindral
