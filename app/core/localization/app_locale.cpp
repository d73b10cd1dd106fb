/*
 * Turns a chosen mode or the system's language tags into one locale for the interface. The
 * AppLocale constructor with arguments brings its codes into canonical form, so the matching
 * afterwards is plain, case-sensitive comparison. effectiveAppLocale gathers the candidates, from
 * the mode or by parsing the system's tags, and resolveAppLocale tries them in order through
 * matchLocale before it falls back.
 */
#include "core/localization/app_locale.h"

#include <QLocale>

namespace cindral {

namespace {

// Lower-cases before the lookup, so "IW" becomes "iw" and then "he". A code outside the table, the
// empty one included, passes through.
QString canonicalLanguage(QString code) {
  code = code.toLower();
  static const std::pair<const char*, const char*> withdrawn[] = {
      {"in", "id"}, {"iw", "he"}, {"ji", "yi"}, {"jw", "jv"}, {"mo", "ro"}, {"sh", "sr"}, {"tl", "fil"},
  };
  for (const auto& [from, to] : withdrawn) {
    if (code == QLatin1String(from)) return QString::fromLatin1(to);
  }
  return code;
}

QString canonicalScript(const QString& code) {
  if (code.isEmpty()) return code;
  // "hANT" becomes "Hant", the spelling matchLocale compares with.
  return code.left(1).toUpper() + code.mid(1).toLower();
}

QString canonicalRegion(QString code) {
  // "tp" becomes "TP" and then "TL"; a numeric region such as "419" has no case and stays as it
  // is.
  code = code.toUpper();
  static const std::pair<const char*, const char*> withdrawn[] = {
      {"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"}, {"TP", "TL"}, {"YD", "YE"}, {"ZR", "CD"},
  };
  for (const auto& [from, to] : withdrawn) {
    if (code == QLatin1String(from)) return QString::fromLatin1(to);
  }
  return code;
}

// ASCII letters only. An empty view also yields true, so parse() tests the size as well.
bool allLetters(QStringView s) {
  for (QChar c : s) {
    if (!(c >= u'a' && c <= u'z') && !(c >= u'A' && c <= u'Z')) return false;
  }
  return true;
}

bool allDigits(QStringView s) {
  for (QChar c : s) {
    if (!(c >= u'0' && c <= u'9')) return false;
  }
  return true;
}

std::optional<AppLocale> matchLocale(const AppLocale& locale, const std::vector<AppLocale>& supported) {
  if (locale.languageCode == u"zh") {
    const bool traditional = locale.scriptCode == u"Hant" || locale.regionCode == u"TW" ||
                             locale.regionCode == u"HK" || locale.regionCode == u"MO";
    // The supported side shows Traditional by the region TW alone: "zh_Hant_HK" picks zh_TW,
    // "zh_CN" picks plain zh.
    for (const AppLocale& s : supported) {
      if (s.languageCode == u"zh" && (s.regionCode == u"TW") == traditional) return s;
    }
    for (const AppLocale& s : supported) {
      if (s.languageCode == u"zh") return s;
    }
    return AppLocale(QStringLiteral("en"));
  }
  for (const AppLocale& s : supported) {
    // Two empty codes must not count as equal: with "en" and "en_GB" supported, a wanted "en_GB"
    // has no script and would otherwise stop at "en".
    const bool sameRegion = !locale.regionCode.isEmpty() && s.regionCode == locale.regionCode;
    const bool sameScript = !locale.scriptCode.isEmpty() && s.scriptCode == locale.scriptCode;
    if (s.languageCode == locale.languageCode && (sameRegion || sameScript)) {
      return s;
    }
  }
  // Language alone decides only after the whole list had no closer match, so "pt_BR" ends at "pt".
  for (const AppLocale& s : supported) {
    if (s.languageCode == locale.languageCode) return s;
  }
  return std::nullopt;
}

}  // namespace

AppLocale::AppLocale(QString language, QString script, QString region)
    : languageCode(canonicalLanguage(std::move(language))),
      scriptCode(canonicalScript(script)),
      regionCode(canonicalRegion(std::move(region))) {}

AppLocale AppLocale::parse(QStringView tag) {
  // POSIX forms carry an encoding and a modifier: "en_US.UTF-8@euro".
  if (const qsizetype at = tag.indexOf(u'@'); at >= 0) tag = tag.left(at);
  if (const qsizetype dot = tag.indexOf(u'.'); dot >= 0) tag = tag.left(dot);
  QString language, script, region;
  qsizetype start = 0;
  int index = 0;
  // With <= an empty tag still gets one pass and yields an empty language. "zh-Hant-HK" has size
  // 10: the parts start at 0, 3 and 8, and the next start, 11, ends the loop.
  while (start <= tag.size()) {
    qsizetype end = start;
    while (end < tag.size() && tag[end] != u'-' && tag[end] != u'_') ++end;
    const QStringView part = tag.mid(start, end - start);
    if (index == 0) {
      language = part.toString();
    } else if (part.size() == 4 && allLetters(part) && script.isEmpty() && region.isEmpty()) {
      // A script counts only before a region; a later four-letter part is dropped.
      script = part.toString();
    } else if (((part.size() == 2 && allLetters(part)) || (part.size() == 3 && allDigits(part))) && region.isEmpty()) {
      // The first region wins. Parts of any other shape are skipped, such as "POSIX" in
      // "en_US_POSIX".
      region = part.toString();
    }
    ++index;
    start = end + 1;
  }
  return AppLocale(language, script, region);
}

QString AppLocale::name() const {
  QString out = languageCode;
  if (!scriptCode.isEmpty()) out += QLatin1Char('_') + scriptCode;
  if (!regionCode.isEmpty()) out += QLatin1Char('_') + regionCode;
  return out;
}

QLocale AppLocale::toQLocale() const { return QLocale(name()); }

const std::vector<AppLocale>& supportedAppLocales() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const std::vector<AppLocale> locales{
      AppLocale(QStringLiteral("de")), AppLocale(QStringLiteral("en")), AppLocale(QStringLiteral("es")),
      AppLocale(QStringLiteral("fr")), AppLocale(QStringLiteral("it")), AppLocale(QStringLiteral("ja")),
      AppLocale(QStringLiteral("ko")), AppLocale(QStringLiteral("pt")), AppLocale(QStringLiteral("ru")),
      AppLocale(QStringLiteral("tr")), AppLocale(QStringLiteral("zh")),
      AppLocale(QStringLiteral("zh"), QString(), QStringLiteral("TW")),
  };
  return locales;
}

std::optional<AppLocale> appLocaleForMode(AppLocaleMode mode) {
  switch (mode) {
    case AppLocaleMode::system: return std::nullopt;
    // Needs its own case: the key "zh_TW" passed as a language would be lower-cased to "zh_tw" and
    // match no supported locale.
    case AppLocaleMode::traditionalChinese: return AppLocale(QStringLiteral("zh"), QString(), QStringLiteral("TW"));
    default: return AppLocale(appLocaleModeStorageKey(mode));
  }
}

AppLocale resolveAppLocale(const std::optional<std::vector<AppLocale>>& preferred,
                           const std::vector<AppLocale>& supported) {
  // Also guards the front() at the end, which needs a non-empty list.
  if (supported.empty()) return AppLocale(QStringLiteral("en"));
  if (preferred) {
    // The user's order outranks the supported order: for "nl", "fr" the first finds nothing and
    // the result is "fr".
    for (const AppLocale& locale : *preferred) {
      if (auto match = matchLocale(locale, supported)) return *match;
    }
  }
  for (const AppLocale& s : supported) {
    if (s.languageCode == u"en") return s;
  }
  return supported.front();
}

QStringList systemUiLanguages() { return QLocale::system().uiLanguages(); }

AppLocale effectiveAppLocale(AppLocaleMode mode, const SystemLanguages& systemLanguages) {
  // Stays empty for system when no language function is given; resolveAppLocale then falls back to
  // English.
  std::vector<AppLocale> preferred;
  if (auto own = appLocaleForMode(mode)) {
    preferred.push_back(*own);
  } else if (systemLanguages) {
    for (const QString& tag : systemLanguages()) preferred.push_back(AppLocale::parse(tag));
  }
  return resolveAppLocale(preferred, supportedAppLocales());
}

}  // namespace cindral
