#pragma once
// The two cards below the treemap: the allocation overview (the eight
// largest slices of class, sector or country, each leading to the
// allocation report) and the alternative assets held in any account,
// valued from their latest quote.

#include <QLocale>
#include <QString>
#include <QVariantList>

#include <vector>

namespace cindral::kernel {
class KernelResult;
struct AllocationReport;
}  // namespace cindral::kernel

namespace cindral::portfolio {

inline constexpr int kAllocationMaxSlices = 8;

struct AllocationRow {
  QString key;    // as the report gives it
  QString label;  // what the row shows
  QString weight;
  QString value;
  QString route;
};

// "class", "sector", "country" by segment index; anything else is class.
QString allocationGroupingKey(int index);
// "/reports/allocation?group=…&key=…" with the key percent-encoded.
QString allocationRoute(const QString& grouping, const QString& key);
// Empty when the grouping has no slices: the card shows nothing.
std::vector<AllocationRow> buildAllocationRows(const QLocale& locale, const kernel::AllocationReport& report,
                                               const QString& grouping, const QString& baseCurrency);

struct AlternativeRow {
  QString assetId;
  QString title;     // the asset's name
  QString subtitle;  // symbol · sub-type · signed gain over the purchase price
  QString value;     // in the position's currency
};

// One row per position of an alternative asset with a quote (and rate) on
// the valuation day, in account and position order.
std::vector<AlternativeRow> buildAlternativeRows(const QLocale& locale, const kernel::KernelResult& result);

QVariantList toVariant(const std::vector<AllocationRow>& rows);
QVariantList toVariant(const std::vector<AlternativeRow>& rows);

}  // namespace cindral::portfolio
