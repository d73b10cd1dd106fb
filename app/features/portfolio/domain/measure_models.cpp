/*
 * Gives the measure enums their text and reads attribution figures, where an absent figure counts
 * as 0 in sums but isEmpty still tells it from a present zero.
 */
#include "features/portfolio/domain/measure_models.h"

#include <algorithm>

namespace cindral::kernel {

std::string_view enumName(MeasureProfile v) noexcept {
  switch (v) {
    case MeasureProfile::full: return "full";
    case MeasureProfile::summary: return "summary";
    case MeasureProfile::dashboard: return "dashboard";
  }
  // Reached just by a value outside the enumerators.
  return "full";
}

std::string_view enumName(QualityStatus v) noexcept {
  switch (v) {
    case QualityStatus::ok: return "ok";
    case QualityStatus::partial: return "partial";
    case QualityStatus::notApplicable: return "notApplicable";
    case QualityStatus::noData: return "noData";
  }
  return "ok";
}

std::string enumText(MeasureProfile v) { return "MeasureProfile." + std::string(enumName(v)); }
std::string enumText(QualityStatus v) { return "QualityStatus." + std::string(enumName(v)); }

bool Attribution::isEmpty() const {
  for (const auto& v : values_) {
    if (v) return false;
  }
  return true;
}

Decimal Attribution::get(Field f) const {
  const auto& v = value(f);
  return v ? *v : Decimal();
}

Decimal Attribution::pnl() const {
  // cashFxEffect is left out because fxEffect contains it. Income 5, realised 10, unrealised -3,
  // FX 1, fees 2 and taxes 1 give 10.
  return income() + realizedPnl() + unrealizedPnlChange() + fxEffect() - fees() - taxes();
}

Attribution Attribution::zeros() {
  Attribution a;
  // Sets present zeros, so isEmpty is false for the result.
  for (auto& v : a.values_) v = Decimal();
  return a;
}

bool hasUnpricedRows(const PerformanceResult& result) {
  const auto& w = result.quality.warnings;
  return std::find(w.begin(), w.end(), DiagnosticCode::partialUnpricedRows) != w.end();
}

}  // namespace cindral::kernel
