#pragma once
// What the measures give: returns, risk, attribution and a data-quality
// verdict of one scope (or one instrument) over a range. Ratios and returns
// are doubles (0.05 for +5 %); amounts stay Decimal in the result's currency.
// Every value here is immutable once built.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/money/decimal.h"
#include "features/portfolio/domain/kernel/kernel_diagnostics.h"
#include "features/portfolio/domain/kernel/kernel_time.h"

namespace cindral::kernel {

// How much a measurement computes (see measurePerformance).
enum class MeasureProfile : std::uint8_t { full, summary, dashboard };
enum class QualityStatus : std::uint8_t { ok, partial, notApplicable, noData };

std::string_view enumName(MeasureProfile v) noexcept;
std::string_view enumName(QualityStatus v) noexcept;
std::string enumText(MeasureProfile v);  // "MeasureProfile.full"
std::string enumText(QualityStatus v);   // "QualityStatus.ok"

struct QualityNote {
  DiagnosticCode code = DiagnosticCode::noValuationPoints;
  std::string message;
  DiagnosticSeverity severity = DiagnosticSeverity::info;
  std::optional<KernelDate> day;  // the last day of the range; none in the fixed notes

  friend bool operator==(const QualityNote&, const QualityNote&) = default;
};

struct DataQuality {
  QualityStatus status = QualityStatus::ok;
  std::vector<DiagnosticCode> warnings;  // measures exist but rest on degraded data
  std::vector<DiagnosticCode> reasons;   // a measure is missing
  std::vector<QualityNote> notes;

  friend bool operator==(const DataQuality&, const DataQuality&) = default;
};

struct Risk {
  std::optional<double> volatility;   // annualised deviation of daily log returns
  std::optional<double> maxDrawdown;  // 0 or negative, a fraction of the peak
  std::optional<KernelDate> drawdownPeak;
  std::optional<KernelDate> drawdownTrough;
  std::optional<KernelDate> drawdownRecovery;
  std::optional<int> drawdownDays;

  friend bool operator==(const Risk&, const Risk&) = default;
};

// Profit and loss of a range by cause, in base currency. Each figure may be
// absent; its getter reads an absent figure as 0. A computed attribution has
// all ten present, the empty one none.
class Attribution {
 public:
  enum class Field : std::uint8_t {
    contributions,
    distributions,
    income,
    realizedPnl,
    unrealizedPnlChange,
    fxEffect,  // contains cashFxEffect
    cashFxEffect,
    fees,
    taxes,
    residual,  // the part of the value change the others leave unexplained
  };
  static constexpr std::size_t kFieldCount = 10;

  const std::optional<Decimal>& value(Field f) const { return values_[static_cast<std::size_t>(f)]; }
  void set(Field f, std::optional<Decimal> v) { values_[static_cast<std::size_t>(f)] = std::move(v); }
  bool isEmpty() const;
  Decimal get(Field f) const;

  Decimal contributions() const { return get(Field::contributions); }
  Decimal distributions() const { return get(Field::distributions); }
  Decimal income() const { return get(Field::income); }
  Decimal realizedPnl() const { return get(Field::realizedPnl); }
  Decimal unrealizedPnlChange() const { return get(Field::unrealizedPnlChange); }
  Decimal fxEffect() const { return get(Field::fxEffect); }
  Decimal cashFxEffect() const { return get(Field::cashFxEffect); }
  Decimal fees() const { return get(Field::fees); }
  Decimal taxes() const { return get(Field::taxes); }
  Decimal residual() const { return get(Field::residual); }
  // income + realised + unrealised change + FX effect − fees − taxes.
  Decimal pnl() const;

  // Ten present zeros.
  static Attribution zeros();

  friend bool operator==(const Attribution&, const Attribution&) = default;

 private:
  std::array<std::optional<Decimal>, kFieldCount> values_{};
};

struct Returns {
  std::optional<double> twr;
  std::optional<double> annualizedTwr;
  std::optional<double> irrPeriodReturn;  // the annual irr over the range's length
  std::optional<double> irr;              // money-weighted annual rate
  std::optional<double> valueReturn;
  std::optional<double> annualizedValueReturn;
  std::optional<double> bookBasisReturn;

  friend bool operator==(const Returns&, const Returns&) = default;
};

struct Summary {
  QualityStatus status = QualityStatus::ok;
  std::optional<Decimal> amount;
  std::optional<double> twr;
  std::optional<double> valueReturn;
  std::optional<double> bookBasisReturn;
  std::vector<QualityNote> notes;

  friend bool operator==(const Summary&, const Summary&) = default;
};

struct PerformancePoint {
  KernelDate day;
  double value = 0;  // cumulative return reached that day

  friend bool operator==(const PerformancePoint&, const PerformancePoint&) = default;
};

struct PerformanceResult {
  std::string currency;
  std::optional<KernelDate> start;
  std::optional<KernelDate> end;
  Returns returns;
  Attribution attribution;
  Risk risk;
  DataQuality quality;
  std::vector<PerformancePoint> points;
  bool holdingsBasis = false;  // readers show the book-basis return instead of TWR and IRR
  std::optional<Summary> summary;  // none for the dashboard profile

  friend bool operator==(const PerformanceResult&, const PerformanceResult&) = default;
};

// A measured day held a position without a price: the figures leave it out
// and read short, so readers mark them incomplete.
bool hasUnpricedRows(const PerformanceResult& result);

}  // namespace cindral::kernel
