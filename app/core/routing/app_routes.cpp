/*
 * Builds the location strings that open the screens with parameters, in the form that
 * matchLocation() takes apart again. Ids in the path go through segment(), query values through
 * formValue(), and the widget editors share editor(). The fixed parts must be spelt exactly as in
 * the patterns of route_table.cpp, because the matcher compares literal segments character by
 * character.
 */
#include "core/routing/app_routes.h"

#include <QUrl>

namespace cindral::router {

namespace {

// parseQuery() in route_matcher.cpp undoes this. For "a b+c" the encoder leaves the blank alone
// and gives "a b%2Bc"; the replacement then gives "a+b%2Bc".
QString formValue(const QString& value) {
  // Form encoding: a blank is "+", and so a literal "+" must be encoded.
  QString out = QString::fromLatin1(QUrl::toPercentEncoding(value, " "));
  // Must follow the encoding: done first, the new "+" would itself be turned into "%2B".
  out.replace(QLatin1Char(' '), QLatin1Char('+'));
  return out;
}

// All three ids and values are QStrings, so a swapped pair still compiles: orientation comes
// before tab here, though the tab is written first. "daily_pnl", "w1", "portrait", "home" gives
// "/dashboard/widgets/daily_pnl/w1?tab=home&orientation=portrait".
QString editor(const char* kind, const QString& instanceId, const QString& orientation, const QString& tabId) {
  return QStringLiteral("/dashboard/widgets/") + QLatin1String(kind) + QLatin1Char('/') +
         AppRoutes::segment(instanceId) + QStringLiteral("?tab=") + formValue(tabId) +
         QStringLiteral("&orientation=") + formValue(orientation);
}

}  // namespace

// An empty id leaves an empty segment, which the matcher drops: "/accounts/" then counts as one
// segment and fits no route.
QString AppRoutes::segment(const QString& id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }

QString AppRoutes::transactionEdit(const QString& activityId) {
  return QStringLiteral("/transactions/") + segment(activityId) + QStringLiteral("/edit");
}
QString AppRoutes::accountDetail(const QString& accountId) { return QStringLiteral("/accounts/") + segment(accountId); }
QString AppRoutes::assetDetail(const QString& assetId) { return QStringLiteral("/assets/") + segment(assetId); }
QString AppRoutes::settingsMailDetail(const QString& mailId) {
  return QStringLiteral("/settings/mail/") + segment(mailId);
}

QString AppRoutes::settingsCashAuditFor(const QString& accountId) {
  return QStringLiteral("/settings/cash-audit?account=") + formValue(accountId);
}

QString AppRoutes::dashboardCumulativePnlEditorFor(const QString& i, const QString& o, const QString& t) {
  return editor("cumulative_pnl", i, o, t);
}
QString AppRoutes::dashboardDailyPnlEditorFor(const QString& i, const QString& o, const QString& t) {
  return editor("daily_pnl", i, o, t);
}
QString AppRoutes::dashboardPnlStatisticsEditorFor(const QString& i, const QString& o, const QString& t) {
  return editor("pnl_statistics", i, o, t);
}
QString AppRoutes::dashboardHoldingsWeightEditorFor(const QString& i, const QString& o, const QString& t) {
  return editor("holdings_weight", i, o, t);
}
QString AppRoutes::dashboardHoldingsPnlEditorFor(const QString& i, const QString& o, const QString& t) {
  return editor("holdings_pnl", i, o, t);
}
QString AppRoutes::dashboardHoldingsDetailEditorFor(const QString& i, const QString& o, const QString& t) {
  return editor("holdings_detail", i, o, t);
}
QString AppRoutes::dashboardMonthlyFlowEditorFor(const QString& i, const QString& o, const QString& t) {
  return editor("monthly_flow", i, o, t);
}
QString AppRoutes::dashboardDataSyncEditorFor(const QString& i, const QString& o, const QString& t) {
  return editor("data_sync", i, o, t);
}
QString AppRoutes::dashboardDataOverviewEditorFor(const QString& i, const QString& o, const QString& t) {
  return editor("data_overview", i, o, t);
}
// The path says "quick_add", unlike the method name; the route pattern has the same spelling.
QString AppRoutes::dashboardQuickFunctionsEditorFor(const QString& i, const QString& o, const QString& t) {
  return editor("quick_add", i, o, t);
}

}  // namespace cindral::router
