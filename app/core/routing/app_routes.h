#pragma once
// Locations of the screens that take parameters, spelt in one place. Each
// id is percent-encoded as one path segment (ids may come from outside,
// e.g. a mail id from the server), so "a/b" or "x?y" stays one parameter;
// the router decodes it again.

#include <QString>

namespace cindral::router {

struct AppRoutes {
  static QString transactionEdit(const QString& activityId);
  static QString settingsReview() { return QStringLiteral("/settings/review"); }
  static QString settingsDuplicates() { return QStringLiteral("/settings/duplicates"); }
  static QString settingsTransfers() { return QStringLiteral("/settings/transfers"); }
  static QString accountDetail(const QString& accountId);
  static QString assetDetail(const QString& assetId);
  static QString settingsMailDetail(const QString& mailId);
  // The cash audit of one account: the id as the form-encoded "account" query.
  static QString settingsCashAuditFor(const QString& accountId);

  // The editors of the dashboard widgets: instance id in the path, then the
  // query "tab" and "orientation" ("portrait" or "landscape"), form-encoded.
  static QString dashboardCumulativePnlEditorFor(const QString& instanceId, const QString& orientation,
                                                 const QString& tabId);
  static QString dashboardDailyPnlEditorFor(const QString& instanceId, const QString& orientation,
                                            const QString& tabId);
  static QString dashboardPnlStatisticsEditorFor(const QString& instanceId, const QString& orientation,
                                                 const QString& tabId);
  static QString dashboardHoldingsWeightEditorFor(const QString& instanceId, const QString& orientation,
                                                  const QString& tabId);
  static QString dashboardHoldingsPnlEditorFor(const QString& instanceId, const QString& orientation,
                                               const QString& tabId);
  static QString dashboardHoldingsDetailEditorFor(const QString& instanceId, const QString& orientation,
                                                  const QString& tabId);
  static QString dashboardMonthlyFlowEditorFor(const QString& instanceId, const QString& orientation,
                                               const QString& tabId);
  static QString dashboardDataSyncEditorFor(const QString& instanceId, const QString& orientation,
                                            const QString& tabId);
  static QString dashboardDataOverviewEditorFor(const QString& instanceId, const QString& orientation,
                                                const QString& tabId);
  static QString dashboardQuickFunctionsEditorFor(const QString& instanceId, const QString& orientation,
                                                  const QString& tabId);

  // One path segment, percent-encoded (everything but unreserved characters).
  static QString segment(const QString& id);
};

}  // namespace cindral::router
