/*
 * Formats with the default QLocale and picks the digit count before rounding, so in English
 * 0.99999 shows as 1.0000 but 1 as 1.00.
 */
#include "features/assets/presentation/detail/asset_detail_format.h"

#include <QLocale>

#include <cmath>

#include "core/formatting/number_format.h"

namespace cindral::assets {

QString formatPriceOnly(const Decimal& value, bool isSigned) {
  if (privacyMaskEnabled()) return kPrivacyMask.toString();
  const double v = value.toDouble();
  const int digits = std::fabs(v) < 1.0 ? 4 : 2;
  const QString text = QLocale().toString(v, 'f', digits);
  return isSigned && v > 0 ? QStringLiteral("+") + text : text;
}

}  // namespace cindral::assets
