/*
 * Rewrites an ECMAScript pattern, character by character, into the PCRE syntax that
 * QRegularExpression compiles, so that shorthand classes, anchors and dots keep their ECMAScript
 * meaning. mailRegex puts the match limit in front of the rewritten pattern and compiles it.
 * mailRegexError takes the same path and keeps only the verdict, so a pattern is checked in the
 * form in which it will run.
 */
#include "features/mail/domain/mail_regex.h"

namespace cindral {

namespace {

// Inside a class: the members only, no brackets.
const QString kSpaceMembers = QStringLiteral(
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}");
const QString kWordMembers = QStringLiteral("A-Za-z0-9_");

}  // namespace

// The scan tracks whether it is inside a class, because one escape needs two spellings: "\d" alone
// becomes "[0-9]", while "[\d.]" becomes "[0-9.]".
QString ecmaToPcre(const QString& pattern) {
  QString out;
  out.reserve(pattern.size() * 2);
  bool inClass = false;
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    const QChar c = pattern.at(i);
    if (c == u'\\' && i + 1 < pattern.size()) {
      const QChar e = pattern.at(++i);
      switch (e.unicode()) {
        case 's':
          out += inClass ? kSpaceMembers : u'[' + kSpaceMembers + u']';
          break;
        case 'S':
          out += inClass ? QStringLiteral("\\S") : QStringLiteral("[^") + kSpaceMembers + u']';
          break;
        case 'd':
          out += inClass ? QStringLiteral("0-9") : QStringLiteral("[0-9]");
          break;
        case 'D':
          out += inClass ? QStringLiteral("\\D") : QStringLiteral("[^0-9]");
          break;
        case 'w':
          out += inClass ? kWordMembers : u'[' + kWordMembers + u']';
          break;
        case 'W':
          out += inClass ? QStringLiteral("\\W") : QStringLiteral("[^") + kWordMembers + u']';
          break;
        case 'b':
          // Inside a class "\b" is the backspace character. Outside, two lookaround pairs spell
          // out a change between an ASCII word character and anything else.
          out += inClass ? QStringLiteral("\\x{08}")
                         : QStringLiteral("(?:(?<=[A-Za-z0-9_])(?![A-Za-z0-9_])|(?<![A-Za-z0-9_])(?=[A-Za-z0-9_]))");
          break;
        case 'B':
          out += inClass ? QStringLiteral("B")
                         : QStringLiteral("(?:(?<=[A-Za-z0-9_])(?=[A-Za-z0-9_])|(?<![A-Za-z0-9_])(?![A-Za-z0-9_]))");
          break;
        case 'u':
          // \uXXXX
          if (i + 4 < pattern.size()) {
            const QString hex = pattern.mid(i + 1, 4);
            bool ok = false;
            hex.toUInt(&ok, 16);
            if (ok && hex.size() == 4) {
              out += QStringLiteral("\\x{") + hex + u'}';
              i += 4;
              break;
            }
          }
          out += QStringLiteral("u");
          break;
        default:
          // The escaped character is consumed here too, so in "\\d" the second backslash cannot
          // start a new escape.
          out += u'\\';
          out += e;
      }
      continue;
    }
    // "." and "$" are ordinary characters inside a class and must skip the rewrites below.
    if (inClass) {
      if (c == u']') inClass = false;
      out += c;
      continue;
    }
    if (c == u'[') {
      inClass = true;
      out += c;
      // A leading "^" negates the class.
      if (i + 1 < pattern.size() && pattern.at(i + 1) == u'^') out += pattern.at(++i);
      continue;
    }
    if (c == u'$') {
      // ECMAScript "$" is the end of the input, never before a final "\n".
      out += QStringLiteral("\\z");
      continue;
    }
    if (c == u'.') {
      // ECMAScript "." stops at every line terminator.
      out += QStringLiteral("[^\\n\\r\\x{2028}\\x{2029}]");
      continue;
    }
    out += c;
  }
  return out;
}

QRegularExpression mailRegex(const QString& ecmaPattern, bool ignoreCase) {
  QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption;
  if (ignoreCase) options |= QRegularExpression::CaseInsensitiveOption;
  // PCRE accepts the limit only at the very start of a pattern. The number is filled in before the
  // pattern is appended, so a "%1" in the pattern stays untouched.
  return QRegularExpression(QStringLiteral("(*LIMIT_MATCH=%1)").arg(kMailRegexMatchLimit) + ecmaToPcre(ecmaPattern),
                            options);
}

std::optional<QString> mailRegexError(const QString& ecmaPattern) {
  const QRegularExpression re = mailRegex(ecmaPattern);
  if (re.isValid()) return std::nullopt;
  return re.errorString();
}

}  // namespace cindral
