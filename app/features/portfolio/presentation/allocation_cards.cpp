/*
 * Turns an allocation report and a kernel result into ready-formatted rows for the two cards, and
 * those rows into variant maps. The grouping key chosen from the segment index selects the slices
 * in buildAllocationRows, the label of each row and the target of its route. Alternative rows come
 * from the kernel result instead: its account states give the positions, its facts the assets and
 * the valuation day, its surfaces the exchange rates. No state is kept between calls.
 */
#include "features/portfolio/presentation/allocation_cards.h"

#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>

#include "core/formatting/number_format.h"
#include "core/money/currency.h"
#include "features/portfolio/domain/allocation.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
#include "features/portfolio/domain/normalized_product.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/labels/enum_labels.h"

namespace cindral::portfolio {

// buildAllocationRows compares against these same strings, so a changed or added key has to be
// changed there as well.
QString allocationGroupingKey(int index) {
  switch (index) {
    case 1:
      return QStringLiteral("sector");
    case 2:
      return QStringLiteral("country");
    default:
      return QStringLiteral("class");
  }
}

// Encoding keeps a key inside its own parameter: "R&D" becomes "R%26D" instead of starting a new
// one. The grouping is inserted as it stands, so it must be one of the plain keys above.
QString allocationRoute(const QString& grouping, const QString& key) {
  return QStringLiteral("/reports/allocation?group=") + grouping + QStringLiteral("&key=") +
         QString::fromLatin1(QUrl::toPercentEncoding(key));
}

std::vector<AllocationRow> buildAllocationRows(const QLocale& locale, const kernel::AllocationReport& report,
                                               const QString& grouping, const QString& baseCurrency) {
  // An unknown grouping falls back to class, as it does in allocationGroupingKey.
  const kernel::AllocationSlices& slices = grouping == QStringLiteral("sector")    ? report.bySector
                                           : grouping == QStringLiteral("country") ? report.byCountry
                                                                                    : report.byClass;
  // Pointers into the report's own entries, so sorting copies no slices; they are used only while
  // the caller's report is alive.
  std::vector<const kernel::AllocationSlices::Entry*> sorted;
  for (const auto& entry : slices) sorted.push_back(&entry);
  // Largest value first; slices of equal value keep the report's order, so the rows do not swap
  // between calls.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto* a, const auto* b) { return b->second.value < a->second.value; });
  // Cut only after sorting, so the smallest slices drop out. The weights stay those of the whole
  // report: with ten slices the eight rows shown can add up to less than 100%.
  if (sorted.size() > static_cast<std::size_t>(kAllocationMaxSlices)) sorted.resize(kAllocationMaxSlices);
  std::vector<AllocationRow> rows;
  rows.reserve(sorted.size());
  for (const auto* e : sorted) {
    const QString key = QString::fromStdString(e->first);
    rows.push_back({key, l10n::allocationKeyLabel(AppLocalizations::of(), grouping, key),
                    formatPercent(locale, e->second.weight, {.decimalDigits = 2}),
                    formatMoney(locale, e->second.value, baseCurrency), allocationRoute(grouping, key)});
  }
  return rows;
}

// Each position gives its own row, so an asset held in two accounts appears twice.
std::vector<AlternativeRow> buildAlternativeRows(const QLocale& locale, const kernel::KernelResult& result) {
  std::vector<AlternativeRow> rows;
  const kernel::CanonicalFacts& facts = result.facts();
  const kernel::KernelDate day = facts.policy.asOf;
  for (const auto& [accountId, state] : result.accountStates()) {
    for (std::size_t slot = 0; slot < state.positionCount(); ++slot) {
      const kernel::PositionState& p = state.positionAt(slot);
      const kernel::KernelAsset* asset = facts.assets.find(p.assetId);
      if (!asset || !asset->isAlternative) continue;
      // Minor units, splits and the contract multiplier as the allocation
      // report values the same position.
      const std::optional<Decimal> value = kernel::alternativePositionValue(result, *asset, p.currency, p.quantity(), day);
      // Without a value the position gets no row at all, whereas a missing rate for the purchase
      // price further down only leaves out the gain.
      if (!value) continue;
      // The normalised code serves both as the display currency and as the target of the rate
      // lookup below.
      const QString currency = QString::fromStdString(normalizeCurrencyCode(p.currency));
      QStringList parts{QString::fromStdString(asset->symbol)};
      if (asset->subType && !asset->subType->empty()) parts << QString::fromStdString(*asset->subType);
      if (asset->purchasePrice) {
        // The purchase price is in the quote currency: the gain only shows
        // when it converts to the position's currency.
        Decimal price = *asset->purchasePrice;
        // Scaled while the raw quote code is still at hand, because the multiplier is looked up by
        // it: with a multiplier of 100, a price of 12500 becomes 125. Only then is the code
        // normalised for comparing and converting.
        if (isMinorUnit(asset->quoteCurrency)) {
          price = kernel::divideDecimal(price, Decimal(minorUnitMultiplier(asset->quoteCurrency)));
        }
        const std::string qc = normalizeCurrencyCode(asset->quoteCurrency);
        std::optional<Decimal> converted;
        // Equal currencies need no rate, so the gain shows even when the surfaces hold none for
        // the pair.
        if (qc == currency.toStdString()) {
          converted = price;
        } else if (const auto rate = result.surfaces().fx.rate(qc, currency.toStdString(), day)) {
          converted = kernel::normalizedProduct(price, *rate);
        }
        if (converted) {
          parts << formatMoney(locale, kernel::normalizeKernelDecimal(*value) - *converted, currency, {.isSigned = true});
        }
      }
      rows.push_back({QString::fromStdString(asset->id), QString::fromStdString(asset->name),
                      parts.join(QStringLiteral(" · ")),
                      formatMoney(locale, kernel::normalizeKernelDecimal(*value), currency)});
    }
  }
  return rows;
}

// The map keys are the names by which a consumer reads the row, so renaming one here means
// renaming it there.
QVariantList toVariant(const std::vector<AllocationRow>& rows) {
  QVariantList out;
  for (const auto& r : rows) {
    out.push_back(QVariantMap{{"key", r.key}, {"label", r.label}, {"weight", r.weight}, {"value", r.value}, {"route", r.route}});
  }
  return out;
}

QVariantList toVariant(const std::vector<AlternativeRow>& rows) {
  QVariantList out;
  for (const auto& r : rows) {
    out.push_back(
        QVariantMap{{"assetId", r.assetId}, {"title", r.title}, {"subtitle", r.subtitle}, {"value", r.value}});
  }
  return out;
}

}  // namespace cindral::portfolio
