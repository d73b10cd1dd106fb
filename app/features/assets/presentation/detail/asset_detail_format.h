#pragma once
// Price texts of the asset detail page: no currency, 4 fraction digits below
// 1 in magnitude and 2 otherwise, "+" with `isSigned` above zero; the mask
// in privacy mode.

#include <QString>

#include "core/money/decimal.h"

namespace cindral::assets {

QString formatPriceOnly(const Decimal& value, bool isSigned = false);

}  // namespace cindral::assets
