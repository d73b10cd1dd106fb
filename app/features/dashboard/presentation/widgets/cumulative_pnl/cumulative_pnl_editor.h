#pragma once
// The cumulative profit-and-loss editor on the widget editor frame: the
// grouping chips, title, display currency, risk thresholds (risk grouping
// only), accounts, and the include-historical switch (account grouping
// only). Hidden settings keep their values and all five are saved, merged
// into the stored props so that keys this editor does not know survive.

#include <QObject>
#include <QString>
#include <QVariantList>

#include <optional>
#include <string>

#include "features/dashboard/domain/dashboard_models.h"
#include "features/dashboard/domain/pnl_configs.h"

namespace cindral::dashboard {

class WidgetEditorFrame;
struct WidgetEditorArgs;
struct WidgetEditorServices;
class DashboardWidgetRegistry;
class CumulativePnlWidgetModel;

QString cumulativePnlGroupingLabel(CumulativePnlGrouping grouping);
// "Low < 15% · Medium 15%–25% · ..." of the thresholds.
QString cumulativePnlRiskSummary(const HoldingRiskThresholds& thresholds);

class CumulativePnlEditorModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* frame READ frameObject CONSTANT)
  Q_PROPERTY(QObject* preview READ previewObject CONSTANT)
  Q_PROPERTY(bool showTitle READ showTitle WRITE setShowTitle NOTIFY changed)
  Q_PROPERTY(QString showTitleSubtitle READ showTitleSubtitle NOTIFY changed)
  Q_PROPERTY(QString grouping READ groupingKey NOTIFY changed)
  // {key, label, selected, controlKey} in the order asset, account, risk.
  Q_PROPERTY(QVariantList groupings READ groupings NOTIFY changed)
  Q_PROPERTY(bool showRiskThresholds READ showRiskThresholds NOTIFY changed)
  Q_PROPERTY(bool showIncludeHistorical READ showIncludeHistorical NOTIFY changed)
  Q_PROPERTY(QString riskSummary READ riskSummary NOTIFY changed)
  Q_PROPERTY(QString currencySubtitle READ currencySubtitle NOTIFY changed)
  Q_PROPERTY(bool includeHistoricalPnl READ includeHistoricalPnl WRITE setIncludeHistoricalPnl NOTIFY changed)

 public:
  CumulativePnlEditorModel(WidgetEditorArgs args, const DashboardWidgetRegistry& registry,
                           const DashboardWorkspace& workspace, WidgetEditorServices services,
                           QObject* parent = nullptr);

  WidgetEditorFrame* frame() const { return frame_; }
  QObject* frameObject() const;
  CumulativePnlWidgetModel* preview() const { return preview_; }
  QObject* previewObject() const;

  bool showTitle() const { return config_.showTitle; }
  void setShowTitle(bool on);
  QString showTitleSubtitle() const;
  CumulativePnlGrouping grouping() const { return config_.grouping; }
  QString groupingKey() const;
  Q_INVOKABLE void setGrouping(const QString& key);
  void setGrouping(CumulativePnlGrouping grouping);
  QVariantList groupings() const;
  bool showRiskThresholds() const { return config_.grouping == CumulativePnlGrouping::risk; }
  bool showIncludeHistorical() const { return config_.grouping == CumulativePnlGrouping::account; }
  const HoldingRiskThresholds& riskThresholds() const { return config_.riskThresholds; }
  void setRiskThresholds(const HoldingRiskThresholds& thresholds);
  QString riskSummary() const { return cumulativePnlRiskSummary(config_.riskThresholds); }
  const std::optional<std::string>& displayCurrency() const { return config_.displayCurrency; }
  void setDisplayCurrency(std::optional<std::string> code);
  QString currencySubtitle() const;
  bool includeHistoricalPnl() const { return config_.includeHistoricalPnl; }
  void setIncludeHistoricalPnl(bool on);

  const CumulativePnlConfig& draftConfig() const { return config_; }

  // The dialogs open with the current values; apply a saved one (the page
  // calls apply only while it still exists).
  Q_INVOKABLE QObject* openCurrencyDialog();
  Q_INVOKABLE void applyCurrencyDialog(QObject* dialog);
  Q_INVOKABLE QObject* openRiskDialog();
  Q_INVOKABLE void applyRiskDialog(QObject* dialog);

 signals:
  void changed();

 private:
  void refreshPreview();

  WidgetEditorFrame* frame_ = nullptr;
  CumulativePnlWidgetModel* preview_ = nullptr;
  CumulativePnlConfig config_;
};

}  // namespace cindral::dashboard
