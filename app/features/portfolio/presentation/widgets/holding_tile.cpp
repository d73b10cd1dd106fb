/*
 * Turns one holding result into the display strings of a list row. The build step formats
 * quantity, cost, weight, day change and value with the given locale and the holding's own
 * currency, and the map conversion then hands the finished view over under string keys. Nothing is
 * kept between calls.
 */
#include "features/portfolio/presentation/widgets/holding_tile.h"

#include <QStringList>

#include "core/formatting/number_format.h"
#include "features/portfolio/domain/portfolio_summary.h"
#include "features/portfolio/presentation/widgets/portfolio_summary_card.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::portfolio {

QString holdingBadge(const QString& symbol) { return symbol.left(2).toUpper(); }

// Weight and day change are left out of the subtitle when absent, so it has one to three parts.
HoldingTileView buildHoldingTile(const AppLocalizations& texts, const QLocale& locale,
                                 const kernel::HoldingResult& h, bool editable) {
  const QString currency = QString::fromStdString(h.currency);
  HoldingTileView v;
  v.assetId = QString::fromStdString(h.assetId);
  v.title = QString::fromStdString(h.symbol);
  v.badge = holdingBadge(v.title);
  QStringList parts;
  parts << formatQuantity(locale, h.quantity) + QStringLiteral(" @ ") + formatMoney(locale, h.averageCost(), currency);
  if (h.weight) parts << texts.portfolioWeight() + QLatin1Char(' ') + formatPercent(locale, h.weight);
  if (h.dayChange) {
    QString day = texts.portfolioDayChange() + QLatin1Char(' ') +
                  formatMoney(locale, h.dayChange, currency, {.isSigned = true});
    // The percentage is nested under the amount: a holding with a percentage but no day change
    // shows neither.
    if (h.dayChangePct) day += QStringLiteral(" (") + signedPercent(locale, h.dayChangePct) + QLatin1Char(')');
    parts << day;
  }
  v.subtitle = parts.join(QStringLiteral(" · "));
  v.unpriced = !h.marketValue.has_value();
  v.value = formatMoney(locale, h.marketValue, currency);
  // An unpriced holding keeps the neutral tone from the struct's default, since there is no gain
  // to colour.
  if (v.unpriced) {
    v.detail = texts.portfolioNoPrice();
  } else {
    v.detail = formatMoney(locale, h.unrealizedGain, currency, {.isSigned = true});
    v.detailTone = gainTone(h.unrealizedGain);
  }
  v.editable = editable;
  return v;
}

QVariantMap toVariant(const HoldingTileView& v) {
  return {{"assetId", v.assetId}, {"badge", v.badge},       {"title", v.title},
          {"subtitle", v.subtitle}, {"value", v.value},     {"detail", v.detail},
          {"unpriced", v.unpriced}, {"detailTone", static_cast<int>(v.detailTone)},
          {"editable", v.editable}};
}

}  // namespace cindral::portfolio
