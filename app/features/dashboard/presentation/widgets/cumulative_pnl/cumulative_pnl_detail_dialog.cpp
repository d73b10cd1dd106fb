/*
 * Supplies the texts and rows of a read-only view of one group, computed from a private copy of
 * its arguments. Title and subtitle reuse the chart's group label and the display currency, and
 * rows() formats the amounts on each call. Nothing here changes after construction, which is what
 * lets the properties be constant.
 */
#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_detail_dialog.h"

#include <QVariantMap>

#include "core/formatting/number_format.h"
#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_chart.h"
#include "features/portfolio/presentation/widgets/portfolio_colors.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::dashboard {

// The group and the full list must come from the same set, since the weight in rows() is worked
// out from both.
CumulativePnlDetailDialogModel::CumulativePnlDetailDialogModel(CumulativePnlDetailArgs args, QLocale locale,
                                                               QObject* parent)
    : QObject(parent), args_(std::move(args)), locale_(std::move(locale)) {}

QString CumulativePnlDetailDialogModel::title() const { return cumulativePnlGroupLabel(AppLocalizations::of(), args_.group); }

QString CumulativePnlDetailDialogModel::subtitle() const {
  return AppLocalizations::of().dashboardCumulativePnlWidgetTitle() + QStringLiteral(" · ") + args_.currency;
}

QVariantList CumulativePnlDetailDialogModel::rows() const {
  const AppLocalizations& t = AppLocalizations::of();
  const CumulativePnlGroup& g = args_.group;
  auto money = [this](const Decimal& v) {
    return formatMoney(locale_, v, args_.currency, MoneyFormatOptions{2, true});
  };
  // An invalid colour sets hasColor to false, which tells the view to use its normal text colour.
  auto row = [](QString label, QString value, QColor color, bool emphasised = false) {
    return QVariantMap{{QStringLiteral("label"), std::move(label)},
                       {QStringLiteral("value"), std::move(value)},
                       {QStringLiteral("hasColor"), color.isValid()},
                       {QStringLiteral("color"), color},
                       {QStringLiteral("emphasised"), emphasised},
                       {QStringLiteral("divider"), false}};
  };
  // Colours an amount by its own value, with the market colours passed in the arguments.
  auto tone = [this](const Decimal& v) { return QColor::fromRgba(portfolio::gainColor(args_.market, v)); };
  QVariantList out;
  out.append(row(t.dashboardCumulativePnlRealizedProfit(), money(g.realizedProfit), tone(g.realizedProfit)));
  out.append(row(t.dashboardCumulativePnlRealizedLoss(), money(g.realizedLoss), tone(g.realizedLoss)));
  out.append(row(t.dashboardCumulativePnlUnrealized(), money(g.unrealized), tone(g.unrealized)));
  // A divider row holds only this key, so the view must test it before it reads label or value.
  out.append(QVariantMap{{QStringLiteral("divider"), true}});
  // Net takes the accent colour whatever its sign, as it does in the chart.
  out.append(row(t.dashboardCumulativePnlNet(), money(g.net), args_.accent, true));
  out.append(row(t.dashboardDailyPnlDetailContributionWeight(),
                 cumulativePnlWeightText(locale_, cumulativePnlContributionWeight(g, args_.groups)), QColor()));
  return out;
}

}  // namespace cindral::dashboard
