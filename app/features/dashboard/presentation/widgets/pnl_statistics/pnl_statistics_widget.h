#pragma once
// The "pnl_statistics" dashboard widget body: the configuration read from
// the instance, the range on screen (switched by the chips, never written
// back to the props), the provider state and what the data view shows:
// title, message, note, legend and the chart.

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

#include "features/dashboard/domain/dashboard_models.h"
#include "features/dashboard/domain/dashboard_widget.h"
#include "features/dashboard/domain/pnl_configs.h"
#include "features/dashboard/domain/pnl_statistics.h"
#include "features/dashboard/domain/widget_account_filter.h"
#include "features/dashboard/presentation/widgets/pnl_statistics/pnl_statistics_chart.h"
#include "features/dashboard/presentation/widgets/pnl_statistics/pnl_statistics_ui.h"

namespace cindral {
class ProviderContainer;
}

namespace cindral::dashboard {

struct DashboardWidgetPreviewData;

inline constexpr const char* kPnlStatisticsWidgetUrl =
    "qrc:/cindral/features/dashboard/presentation/widgets/pnl_statistics/PnlStatisticsDashboardWidget.qml";
inline constexpr const char* kPnlStatisticsEditorPageUrl =
    "qrc:/cindral/features/dashboard/presentation/widgets/pnl_statistics/PnlStatisticsWidgetEditorPage.qml";

// The range a widget shows after its props changed from `before` to
// `after` while it showed `shown`.
PnlStatisticsRange pnlRangeAfterUpdate(const PnlStatisticsConfig& before, const PnlStatisticsConfig& after,
                                       PnlStatisticsRange shown);

class PnlStatisticsWidgetModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString state READ state NOTIFY changed)  // "loading", "error" or "data"
  Q_PROPERTY(bool preview READ preview CONSTANT)
  Q_PROPERTY(bool editing READ editing NOTIFY changed)
  Q_PROPERTY(bool showTitle READ showTitle NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString size READ sizeKey NOTIFY changed)
  Q_PROPERTY(bool large READ large NOTIFY changed)
  Q_PROPERTY(QColor accent READ accent NOTIFY changed)
  Q_PROPERTY(QVariantList ranges READ ranges NOTIFY changed)
  Q_PROPERTY(QString range READ rangeKey NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)
  Q_PROPERTY(QString messageIcon READ messageIcon NOTIFY changed)
  Q_PROPERTY(QString note READ note NOTIFY changed)
  Q_PROPERTY(QVariantList legend READ legend NOTIFY changed)
  Q_PROPERTY(QString semanticsLabel READ semanticsLabel NOTIFY changed)
  Q_PROPERTY(QObject* chart READ chartObject CONSTANT)
  Q_PROPERTY(bool canRetry READ canRetry NOTIFY changed)

 public:
  explicit PnlStatisticsWidgetModel(const DashboardWidgetBuildContext& context, QObject* parent = nullptr);

  // New props: the range chosen on the chips stays while the stored period
  // and range stay.
  void updateInstance(const DashboardWidgetInstance& instance, bool editing);
  // A model built anew for the same widget: the range chosen on the old
  // one's chips carries over by the same rule as an update in place.
  void carryChosenRange(const PnlStatisticsConfig& before, PnlStatisticsRange chosen);
  void setSize(DashboardWidgetSize size);
  void setBaseCurrency(const QString& code);
  void setTheme(const PnlStatisticsTheme& theme, QRgb primary);
  void setLoading();
  void setFailed(std::function<void()> retry);
  void setData(PnlStatisticsData data);

  const PnlStatisticsConfig& config() const { return config_; }
  PnlStatisticsRange shownRange() const { return range_; }
  PnlStatisticsRequest request() const;
  const std::optional<WidgetAccountFilter>& filter() const { return filter_; }
  const std::shared_ptr<const PnlStatisticsData>& data() const { return data_; }

  QString state() const { return state_; }
  bool preview() const { return preview_; }
  bool editing() const { return editing_; }
  bool showTitle() const { return config_.showTitle; }
  QString title() const;
  QString sizeKey() const;
  bool large() const { return size_ == DashboardWidgetSize::large; }
  QColor accent() const;
  QVariantList ranges() const;
  QString rangeKey() const;
  QString message() const { return state_ == QLatin1String("data") ? messages_.body : QString(); }
  QString messageIcon() const { return messages_.bodyIcon; }
  QString note() const { return state_ == QLatin1String("data") ? messages_.note : QString(); }
  // [{line, items: [{color, label, percent, soft}]}], only in the large size.
  QVariantList legend() const;
  const std::vector<PnlLegendItem>& legendItems() const { return legend_; }
  QString semanticsLabel() const { return semantics_; }
  QObject* chartObject() const { return chart_; }
  PnlStatisticsChartModel* chart() const { return chart_; }
  bool canRetry() const { return state_ == QLatin1String("error") && retry_ && !editing_; }

  // A chip: the range on screen and the request change, the props do not.
  Q_INVOKABLE void selectRange(const QString& storageId);
  void selectRange(PnlStatisticsRange range);
  Q_INVOKABLE void retry();
  // The messages, legend, spoken summary and the chart's date labels made
  // again in the language chosen now.
  Q_INVOKABLE void retranslate();

 signals:
  void changed();
  // The request changed (another range): a live body watches the new one.
  void requestChanged();

 private:
  void refresh();
  void showPreviewData();

  DashboardWidgetInstance instance_;
  PnlStatisticsConfig config_;
  std::optional<WidgetAccountFilter> filter_;
  PnlStatisticsRange range_ = PnlStatisticsRange::month1;
  DashboardWidgetSize size_ = DashboardWidgetSize::medium;
  bool preview_ = false;
  bool editing_ = false;
  QString base_ = QStringLiteral("USD");
  PnlStatisticsTheme theme_;
  QRgb primary_ = 0xff007aff;
  QString state_ = QStringLiteral("loading");
  std::shared_ptr<const PnlStatisticsData> data_;
  PnlStatisticsMessages messages_;
  std::vector<PnlLegendItem> legend_;
  QString semantics_;
  std::function<void()> retry_;
  PnlStatisticsChartModel* chart_ = nullptr;
};

// The theme of the running application (the fallback light theme without one).
PnlStatisticsTheme currentPnlStatisticsTheme(QRgb* primary = nullptr);

// The body of a placed widget: a preview reads nothing; a live body watches
// the statistics of its request in `scope` (which outlives the model).
PnlStatisticsWidgetModel* makePnlStatisticsWidgetModel(ProviderContainer* scope,
                                                       const DashboardWidgetBuildContext& context,
                                                       QObject* parent = nullptr);
QObject* makePnlStatisticsWidgetViewModel(ProviderContainer& scope, const DashboardWidgetBuildContext& context,
                                          const DashboardWidgetPreviewData* previewData, QObject* parent);

// Fills the dashboard's line of "pnl_statistics" and the QML types; once.
void registerPnlStatisticsDashboardWidget();

}  // namespace cindral::dashboard
