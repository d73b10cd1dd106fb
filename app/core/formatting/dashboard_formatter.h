#pragma once
// The number and date formats of the dashboard widgets, from the locale's
// own patterns (ICU): the decimal, percent and compact number patterns and
// the date skeletons. QLocale has no compact form, no percent pattern and no
// skeletons, so every dashboard widget formats through this one class.
//
// A formatter is made for one locale and privacy flag; the masked helpers
// show kPrivacyMask while the flag is on. Copies share their ICU objects,
// which are built on first use (one thread: the UI thread).

#include <QDate>
#include <QString>

#include <memory>
#include <optional>

#include "core/money/decimal.h"

namespace cindral {

enum class DateSkeleton { yMMM, yMMMd, MMMd, yMMMEd, Md, E, MMM, yyMMM, y };
inline constexpr std::size_t kDateSkeletonCount = 9;

class DashboardFormatter {
 public:
  // An empty locale name takes the default QLocale's ("en", "zh_TW", ...).
  explicit DashboardFormatter(QString localeName = {}, bool privacy = false);
  // The default QLocale and the process-wide privacy mask.
  static DashboardFormatter current();

  const QString& localeName() const { return localeName_; }
  bool privacy() const { return privacy_; }

  // The locale's decimal pattern, grouped, rounded half away from zero.
  QString decimal(const Decimal& value, int minFractionDigits, int maxFractionDigits) const;
  QString decimal(double value, int minFractionDigits, int maxFractionDigits) const;
  // The locale's percent pattern with exactly `fractionDigits` (0.065 and
  // 2 give "6.50%" in English).
  QString percent(const Decimal& ratio, int fractionDigits) const;
  // The locale's short compact pattern ("1.3M", "12K"), up to
  // `maxFractionDigits` below the compact unit.
  QString compact(const Decimal& value, int maxFractionDigits = 1) const;
  // The locale's best pattern for the skeleton ("MMMd" gives "Jan 5").
  QString date(const QDate& date, DateSkeleton skeleton) const;
  QString datePattern(DateSkeleton skeleton) const;

  // "+" in front of values above zero when `isSigned`; the mask in privacy
  // mode; "—" for none (also in privacy mode).
  QString maskedDecimal(const std::optional<Decimal>& value, int minFractionDigits, int maxFractionDigits,
                        bool isSigned = false) const;
  QString maskedPercent(const std::optional<Decimal>& ratio, int fractionDigits, bool isSigned = false) const;
  QString maskedCompact(const std::optional<Decimal>& value, bool isSigned = false) const;

 private:
  struct Icu;
  QString localeName_;
  bool privacy_ = false;
  std::shared_ptr<Icu> icu_;
};

}  // namespace cindral
