/*
 * Formats numbers, percentages and dates for one locale through ICU, with variants that hide
 * amounts in privacy mode. A public method asks the Icu object for a formatter, which is built on
 * first use and then kept, and run turns the value into text. The masked methods settle missing
 * and private values first and only then call the plain ones. When ICU reports an error, numbers
 * and dates fall back to simple unlocalised text.
 */
#include "core/formatting/dashboard_formatter.h"

#include <QLocale>

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <array>
#include <map>

#include "core/formatting/number_format.h"

namespace cindral {

namespace {

namespace number = icu::number;

// Both types hold UTF-16 units, so the buffer can be copied as it is; the explicit length means no
// terminator is needed.
QString toQString(const icu::UnicodeString& s) {
  return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length());
}

// A skeleton only names the wanted fields; their order and punctuation come from the locale's best
// pattern.
const char16_t* skeletonText(DateSkeleton s) {
  switch (s) {
    case DateSkeleton::yMMM: return u"yMMM";
    case DateSkeleton::yMMMd: return u"yMMMd";
    case DateSkeleton::MMMd: return u"MMMd";
    case DateSkeleton::yMMMEd: return u"yMMMEd";
    case DateSkeleton::Md: return u"Md";
    case DateSkeleton::E: return u"E";
    case DateSkeleton::MMM: return u"MMM";
    case DateSkeleton::yyMMM: return u"yyMMM";
    case DateSkeleton::y: return u"y";
  }
  return u"yMMMd";
}

// Passing text instead of a double gives ICU the decimal digits themselves, not a binary
// approximation.
std::string decimalText(const Decimal& d) { return plainDecimal(d).toStdString(); }

}  // namespace

// Caches formatters by their digit settings. The returned references stay valid when more are
// added, because inserting into a std::map does not move its existing entries.
struct DashboardFormatter::Icu {
  icu::Locale locale;
  std::map<std::pair<int, int>, number::LocalizedNumberFormatter> decimals;
  std::map<int, number::LocalizedNumberFormatter> percents;
  std::map<int, number::LocalizedNumberFormatter> compacts;
  std::unique_ptr<icu::DateTimePatternGenerator> generator;
  std::array<std::unique_ptr<icu::SimpleDateFormat>, kDateSkeletonCount> dates;
  std::array<QString, kDateSkeletonCount> patterns;

  explicit Icu(const QString& name) : locale(icu::Locale::createCanonical(name.toUtf8().constData())) {}

  number::LocalizedNumberFormatter base() const {
    // ICU rounds ties to even by default; this rounds them away from zero, so 0.125 at two digits
    // gives 0.13 and not 0.12.
    return number::NumberFormatter::withLocale(locale).roundingMode(UNUM_ROUND_HALFUP);
  }
  const number::LocalizedNumberFormatter& decimal(int minDigits, int maxDigits) {
    // Both limits belong in the key: 1.5 reads "1.50" with (2, 2) but "1.5" with (0, 2) in
    // English.
    auto key = std::make_pair(minDigits, maxDigits);
    auto it = decimals.find(key);
    if (it == decimals.end())
      it = decimals.emplace(key, base().precision(number::Precision::minMaxFraction(minDigits, maxDigits))).first;
    return it->second;
  }
  // The percent unit adds only the sign, so the scale must multiply by 100. 0.1234 with one digit
  // becomes 12.34, then "12.3%" in English.
  const number::LocalizedNumberFormatter& percent(int digits) {
    auto it = percents.find(digits);
    if (it == percents.end())
      it = percents
               .emplace(digits, base()
                                    .unit(icu::NoUnit::percent())
                                    .scale(number::Scale::powerOfTen(2))
                                    .precision(number::Precision::fixedFraction(digits)))
               .first;
    return it->second;
  }
  // In English 1234567 with at most one digit reads "1.2M".
  const number::LocalizedNumberFormatter& compact(int maxDigits) {
    auto it = compacts.find(maxDigits);
    if (it == compacts.end())
      it = compacts
               .emplace(maxDigits, base()
                                       .notation(number::Notation::compactShort())
                                       .precision(number::Precision::maxFraction(maxDigits)))
               .first;
    return it->second;
  }
  icu::SimpleDateFormat* date(DateSkeleton skeleton) {
    // The enumerator's value is the index, so kDateSkeletonCount must cover the highest one. The
    // slot is filled last, after its pattern: a filled slot means a stored pattern, and a failed
    // attempt leaves it empty to be tried again.
    auto& slot = dates[static_cast<std::size_t>(skeleton)];
    if (slot) return slot.get();
    UErrorCode status = U_ZERO_ERROR;
    if (!generator) generator.reset(icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator) return nullptr;
    icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeletonText(skeleton)), status);
    if (U_FAILURE(status)) return nullptr;
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_FAILURE(status)) return nullptr;
    // Dates are days, not instants: format them at midnight UTC in UTC.
    format->adoptTimeZone(icu::TimeZone::createTimeZone(u"UTC"));
    patterns[static_cast<std::size_t>(skeleton)] = toQString(pattern);
    slot = std::move(format);
    return slot.get();
  }
};

namespace {

QString run(const number::LocalizedNumberFormatter& f, const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  number::FormattedNumber out = f.formatDecimal(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status);
  icu::UnicodeString s = out.toString(status);
  // One check covers both calls, since ICU functions do nothing once status holds an error.
  if (U_FAILURE(status)) return QString::fromStdString(text);
  return toQString(s);
}

QString run(const number::LocalizedNumberFormatter& f, double value) {
  UErrorCode status = U_ZERO_ERROR;
  number::FormattedNumber out = f.formatDouble(value, status);
  icu::UnicodeString s = out.toString(status);
  if (U_FAILURE(status)) return QString::number(value);
  return toQString(s);
}

QString signedText(QString text, const Decimal& value, bool isSigned) {
  // The minus already comes from ICU, so only a plus is added. The unrounded value decides: 0.001
  // with two fixed digits reads "+0.00" in English.
  if (isSigned && value.isPositive()) text.prepend(QLatin1Char('+'));
  return text;
}

}  // namespace

namespace {

// ICU reads "C" as POSIX, which has no grouping; Qt's "C" locale is English.
QString icuName(QString name) { return name.isEmpty() || name == QLatin1String("C") ? QStringLiteral("en") : name; }

}  // namespace

// icu_ is built from localeName_, so localeName_ must be declared before it in the class. An empty
// name means Qt's default locale.
DashboardFormatter::DashboardFormatter(QString localeName, bool privacy)
    : localeName_(icuName(localeName.isEmpty() ? QLocale().name() : std::move(localeName))),
      privacy_(privacy),
      icu_(std::make_shared<Icu>(localeName_)) {}

// Takes the locale and the privacy setting as they are now; an instance already made does not
// follow later changes.
DashboardFormatter DashboardFormatter::current() { return DashboardFormatter(QLocale().name(), privacyMaskEnabled()); }

QString DashboardFormatter::decimal(const Decimal& value, int minFractionDigits, int maxFractionDigits) const {
  // Raising the maximum to the minimum keeps the range valid for ICU: a request for (4, 2) is
  // formatted as (4, 4).
  return run(icu_->decimal(minFractionDigits, std::max(minFractionDigits, maxFractionDigits)), decimalText(value));
}

QString DashboardFormatter::decimal(double value, int minFractionDigits, int maxFractionDigits) const {
  return run(icu_->decimal(minFractionDigits, std::max(minFractionDigits, maxFractionDigits)), value);
}

QString DashboardFormatter::percent(const Decimal& ratio, int fractionDigits) const {
  return run(icu_->percent(fractionDigits), decimalText(ratio));
}

QString DashboardFormatter::compact(const Decimal& value, int maxFractionDigits) const {
  return run(icu_->compact(maxFractionDigits), decimalText(value));
}

QString DashboardFormatter::date(const QDate& date, DateSkeleton skeleton) const {
  if (!date.isValid()) return kMissingValue.toString();
  icu::SimpleDateFormat* format = icu_->date(skeleton);
  // Midnight UTC must match the format's UTC zone. Read in New York time, 2024-03-01 would come
  // out as 29 February.
  const double millis = static_cast<double>(date.startOfDay(Qt::UTC).toMSecsSinceEpoch());
  if (!format) return date.toString(Qt::ISODate);
  icu::UnicodeString out;
  format->format(millis, out);
  return toQString(out);
}

QString DashboardFormatter::datePattern(DateSkeleton skeleton) const {
  // The call to date() must come first, since it fills the pattern entry; an empty string means
  // ICU could not build the format.
  return icu_->date(skeleton) ? icu_->patterns[static_cast<std::size_t>(skeleton)] : QString();
}

QString DashboardFormatter::maskedDecimal(const std::optional<Decimal>& value, int minFractionDigits,
                                          int maxFractionDigits, bool isSigned) const {
  // Missing is tested before privacy, so an absent value shows its own marker even in privacy
  // mode. The mask returns before signedText, so it does not reveal whether the value is positive.
  if (!value) return kMissingValue.toString();
  if (privacy_) return kPrivacyMask.toString();
  return signedText(decimal(*value, minFractionDigits, maxFractionDigits), *value, isSigned);
}

QString DashboardFormatter::maskedPercent(const std::optional<Decimal>& ratio, int fractionDigits, bool isSigned) const {
  if (!ratio) return kMissingValue.toString();
  if (privacy_) return kPrivacyMask.toString();
  // A ratio of 0.05 with one digit and isSigned gives "+5.0%" in English.
  return signedText(percent(*ratio, fractionDigits), *ratio, isSigned);
}

QString DashboardFormatter::maskedCompact(const std::optional<Decimal>& value, bool isSigned) const {
  if (!value) return kMissingValue.toString();
  if (privacy_) return kPrivacyMask.toString();
  return signedText(compact(*value), *value, isSigned);
}

}  // namespace cindral
