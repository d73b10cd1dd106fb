#pragma once
// Regular expressions with ECMAScript meaning over QRegularExpression: "\s"
// is the ECMAScript white-space set (U+3000 included), "\d" only 0-9, "\w"
// and word boundaries ASCII only. Every pattern carries a match limit, so a
// hostile mail cannot make a match run for ever. Used by the extraction
// engine and to validate the patterns of template rules.

#include <QRegularExpression>
#include <QString>

#include <optional>

namespace cindral {

inline constexpr int kMailRegexMatchLimit = 200000;

// The PCRE form of an ECMAScript pattern (without the match limit).
QString ecmaToPcre(const QString& pattern);
QRegularExpression mailRegex(const QString& ecmaPattern, bool ignoreCase = false);
// None when the pattern compiles, else the compiler's message.
std::optional<QString> mailRegexError(const QString& ecmaPattern);

}  // namespace cindral
