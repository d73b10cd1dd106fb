#pragma once
// One holding as a list row: badge, symbol, a subtitle of quantity at
// average cost, weight and day change, and the value with the unrealised
// gain (or the no-price text). Used on narrow windows by the portfolio
// page and by the account detail and dashboard holdings lists.

#include <QLocale>
#include <QString>
#include <QVariantMap>

#include "features/portfolio/presentation/widgets/portfolio_colors.h"

namespace cindral {
class AppLocalizations;
}
namespace cindral::kernel {
struct HoldingResult;
}

namespace cindral::portfolio {

struct HoldingTileView {
  QString assetId;
  QString badge;     // first two characters of the symbol, upper-cased
  QString title;     // the symbol
  QString subtitle;  // parts joined by " · "
  QString value;     // market value, "—" when unpriced
  QString detail;    // unrealised gain, or the no-price text
  bool unpriced = false;
  GainTone detailTone = GainTone::neutral;
  bool editable = false;
};

QString holdingBadge(const QString& symbol);
HoldingTileView buildHoldingTile(const AppLocalizations& texts, const QLocale& locale,
                                 const kernel::HoldingResult& holding, bool editable);
QVariantMap toVariant(const HoldingTileView& view);

}  // namespace cindral::portfolio
