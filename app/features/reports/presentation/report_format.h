#pragma once
// Texts and small view values every report page shares: the percent form
// of returns, the metric tiles (label over value, with an optional market
// tone) and the dense line of a list.

#include <QString>
#include <QVariantMap>

#include <optional>

#include "core/money/decimal.h"

namespace cindral::reports {

// The tone a metric's value is coloured with: up, down or left alone.
enum class MetricMark : int { down = -1, none = 0, up = 1 };

// "—" for none, else the fraction times 100 with two decimals and "%";
// the signed form puts "+" before values above zero. Never "-0.00".
QString reportPercent(std::optional<double> fraction, bool isSigned);

// Up at zero and above (none counts as zero), down below.
MetricMark signedMark(std::optional<double> value);
MetricMark signedMark(const std::optional<Decimal>& value);

// {label, value, mark}: what ReportMetric.qml shows.
QVariantMap metricTile(const QString& label, const QString& value, MetricMark mark = MetricMark::none);

// "2024-05": a month key is year × 12 + month.
QString monthKeyText(int monthKey);

}  // namespace cindral::reports
