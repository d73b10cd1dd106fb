/*
 * Formats returns, market tones, tiles and month keys as small values that pages can show without
 * further work.
 */
#include "features/reports/presentation/report_format.h"

#include <cmath>

namespace cindral::reports {

QString reportPercent(std::optional<double> fraction, bool isSigned) {
  if (!fraction || !std::isfinite(*fraction)) return QStringLiteral("—");
  double percent = *fraction * 100.0;
  QString text = QString::number(percent, 'f', 2);
  // A fraction of -0.00001 rounds to "-0.00"; the sign is dropped.
  if (text == QLatin1String("-0.00")) text = QStringLiteral("0.00");
  if (isSigned && *fraction > 0 && !text.startsWith(u'-')) text.prepend(u'+');
  return text + u'%';
}

MetricMark signedMark(std::optional<double> value) {
  return value.value_or(0) >= 0 ? MetricMark::up : MetricMark::down;
}

MetricMark signedMark(const std::optional<Decimal>& value) {
  return !value || value->signum() >= 0 ? MetricMark::up : MetricMark::down;
}

QVariantMap metricTile(const QString& label, const QString& value, MetricMark mark) {
  return {{QStringLiteral("label"), label}, {QStringLiteral("value"), value},
          {QStringLiteral("mark"), static_cast<int>(mark)}};
}

QString monthKeyText(int monthKey) {
  // Taking 1 off first keeps December in its year: 2024 × 12 + 12 = 24300 gives 2024 and 12, where
  // a plain division would give 2025 and 0.
  const int year = (monthKey - 1) / 12;
  const int month = (monthKey - 1) % 12 + 1;
  return QStringLiteral("%1-%2").arg(year).arg(month, 2, 10, QLatin1Char('0'));
}

}  // namespace cindral::reports
