#pragma once

#include <QString>

namespace cindral::dashboard {

// A risk threshold as a percentage with a full stop whatever the locale:
// 0.15 gives "15", 0.125 "12.5", 0.1234 "12.3".
QString thresholdPercentText(double fraction);
// The same with "%" ("15%").
QString formatThresholdPercent(double fraction);

}  // namespace cindral::dashboard
