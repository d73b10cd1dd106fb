#pragma once
// The cumulative profit-and-loss widget ("cumulative_pnl"): the header with
// the title and total, the message that replaces the chart (missing FX
// rate, no account, nothing to show), the chart of the groups and the group
// dialog a tap opens. A preview shows the fixed sample and reads nothing;
// a live body is fed from the metrics provider (cumulative_pnl_pages.h).

#include <QColor>
#include <QLocale>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include "features/dashboard/domain/cumulative_pnl.h"
#include "features/dashboard/domain/dashboard_widget.h"
#include "features/dashboard/domain/pnl_configs.h"
#include "features/dashboard/domain/widget_account_filter.h"
#include "core/theme/app_theme.h"

namespace cindral {
class AppLocalizations;
}

namespace cindral::dashboard {

class CumulativePnlChartModel;
class CumulativePnlDetailDialogModel;

// What the view shows for a set of numbers.
struct CumulativePnlViewLayout {
  QString title;    // "Cumulative P&L · " and the display currency
  QString message;  // replaces the chart when set
  std::optional<Decimal> total;
  QString totalText;  // "Total " and the compact signed total, when there is one
  QString incompleteNote;  // set when holdings without a price are left out
  QString accessibleLabel;
};
CumulativePnlViewLayout cumulativePnlViewLayout(const AppLocalizations& texts, const QLocale& locale,
                                                const CumulativePnlMetrics& metrics, const QString& emptyMessage);

class CumulativePnlWidgetModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString state READ state NOTIFY changed)  // loading, error, data
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(bool showTitle READ showTitle NOTIFY changed)
  Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)
  Q_PROPERTY(QString incompleteNote READ incompleteNote NOTIFY changed)
  Q_PROPERTY(QString accessibleLabel READ accessibleLabel NOTIFY changed)
  Q_PROPERTY(QString accessibleHint READ accessibleHint NOTIFY changed)
  Q_PROPERTY(QColor accent READ accent NOTIFY changed)
  Q_PROPERTY(bool large READ large NOTIFY changed)
  Q_PROPERTY(bool interactive READ interactive NOTIFY changed)
  Q_PROPERTY(bool canRetry READ canRetry NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(QObject* chart READ chartObject CONSTANT)

 public:
  explicit CumulativePnlWidgetModel(DashboardWidgetBuildContext context, QObject* parent = nullptr);
  ~CumulativePnlWidgetModel() override;

  // Feeding.
  void setLoading();
  void setFailed(std::function<void()> retry);
  void setMetrics(CumulativePnlMetrics metrics);
  void setBaseCurrency(const QString& code);
  void setTheme(const AppThemeData& theme);
  void setLocale(const QLocale& locale);
  void setEditing(bool editing);
  // A new instance (the editor's preview follows every change).
  void setInstance(const DashboardWidgetInstance& instance, DashboardWidgetSize size);
  // The fixed sample in the configured grouping, thresholds and currency.
  void showPreview();

  const CumulativePnlConfig& config() const { return config_; }
  CumulativePnlRequest request() const;
  const std::optional<CumulativePnlMetrics>& metrics() const { return metrics_; }
  const CumulativePnlViewLayout& layout() const { return layout_; }

  QString state() const { return state_; }
  QString title() const;
  bool showTitle() const { return config_.showTitle; }
  QString totalText() const { return state_ == QLatin1String("data") ? layout_.totalText : QString(); }
  QString message() const { return state_ == QLatin1String("data") ? layout_.message : QString(); }
  QString incompleteNote() const { return state_ == QLatin1String("data") ? layout_.incompleteNote : QString(); }
  QString accessibleLabel() const;
  QString accessibleHint() const;
  QColor accent() const;
  bool large() const { return context_.size == DashboardWidgetSize::large; }
  bool interactive() const { return !context_.editing && !context_.preview; }
  bool canRetry() const { return state_ == QLatin1String("error") && retry_ && !context_.editing; }
  QString errorText() const;
  CumulativePnlChartModel* chart() const { return chart_; }
  QObject* chartObject() const;

  Q_INVOKABLE void retry();

  // Texts and numbers made when the data came, made again in the language
  // and formats chosen now.
  Q_INVOKABLE void retranslate();

 signals:
  void changed();
  // The view shows the dialog (CumulativePnlDetailDialog.qml) and releases it.
  void dialogRequested(cindral::dashboard::CumulativePnlDetailDialogModel* dialog);

 private:
  void rebuild();
  void openGroup(int index);

  DashboardWidgetBuildContext context_;
  CumulativePnlConfig config_;
  QString base_ = QStringLiteral("USD");
  QString state_ = QStringLiteral("loading");
  std::optional<CumulativePnlMetrics> metrics_;
  CumulativePnlViewLayout layout_;
  AppThemeData theme_;
  QLocale locale_;
  std::function<void()> retry_;
  CumulativePnlChartModel* chart_;
};

}  // namespace cindral::dashboard
