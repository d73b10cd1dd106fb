#pragma once
// The holdings weight widget's view model: state (loading, error, empty,
// data), title, the pie's render model for its pixel size, the merge of
// small slices on the small size with its collapse button, hover tooltips
// and taps that open the slice dialog (or expand "other"). A preview
// takes the fixed sample (or the preview data handed in); a live body is
// fed by HoldingsWeightLiveBinding.

#include <QColor>
#include <QLocale>
#include <QObject>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

#include "core/theme/app_theme.h"
#include "features/dashboard/domain/dashboard_widget.h"
#include "features/dashboard/domain/holdings_weight_metrics.h"
#include "features/dashboard/presentation/charts/dashboard_chart_tooltip.h"
#include "features/dashboard/presentation/widgets/holdings_weight/holdings_weight_ui.h"

namespace cindral {
class ProviderContainer;
}

namespace cindral::dashboard {

class HoldingTargetStore;
class HoldingsWeightSliceDialogModel;
struct DashboardWidgetPreviewData;

class HoldingsWeightWidgetModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString state READ state NOTIFY changed)  // loading, error, empty, data
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(bool showTitle READ showTitle NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)
  Q_PROPERTY(QColor accentColor READ accentColor NOTIFY changed)
  Q_PROPERTY(QVariant pieModel READ pieModel NOTIFY chartChanged)
  Q_PROPERTY(bool animates READ animates NOTIFY chartChanged)
  Q_PROPERTY(bool showCollapse READ showCollapse NOTIFY changed)
  Q_PROPERTY(QString semanticsLabel READ semanticsLabel NOTIFY changed)
  // Set while holdings in scope have no price: the shares are of the rest.
  Q_PROPERTY(QString footnote READ footnote NOTIFY changed)
  Q_PROPERTY(QString hint READ hint NOTIFY changed)
  Q_PROPERTY(bool editing READ editing WRITE setEditing NOTIFY changed)
  Q_PROPERTY(bool preview READ preview CONSTANT)
  Q_PROPERTY(bool tooltipsEnabled READ tooltipsEnabled NOTIFY changed)
  Q_PROPERTY(cindral::charts::DashboardChartTooltipOverlay* tooltip READ tooltip CONSTANT)
  Q_PROPERTY(int sliceCount READ sliceCount NOTIFY changed)

 public:
  HoldingsWeightWidgetModel(DashboardWidgetBuildContext context, const DashboardWidgetPreviewData* previewData = nullptr,
                            QObject* parent = nullptr);
  ~HoldingsWeightWidgetModel() override;

  void setLoading();
  void setError(QString message = {});
  void setData(HoldingsWeightMetrics metrics, HoldingsWeightTargets targets);
  void setBaseCurrency(QString code);
  // A new configuration or size: a changed grouping or size shows the
  // merged slices again.
  void setConfiguration(const nlohmann::ordered_json& props, DashboardWidgetSize size);
  void setTargetStore(std::shared_ptr<HoldingTargetStore> store) { store_ = std::move(store); }
  void setRetry(std::function<void()> retry) { retry_ = std::move(retry); }
  void setTheme(const AppThemeData& theme);
  void setLocale(const QLocale& locale);
  void setHoverPlatform(bool hover);
  void setClock(HoldingsChartGestureGuard::Clock clock) { guard_ = HoldingsChartGestureGuard(std::move(clock)); }

  QString state() const { return state_; }
  QString title() const;
  bool showTitle() const { return config_.showTitle; }
  QString message() const { return message_; }
  QColor accentColor() const { return accent_; }
  QVariant pieModel() const;
  bool animates() const { return pie_.animates(); }
  bool showCollapse() const;
  QString semanticsLabel() const;
  QString footnote() const;
  QString hint() const;
  bool editing() const { return context_.editing; }
  void setEditing(bool editing);
  bool preview() const { return context_.preview; }
  bool tooltipsEnabled() const;
  charts::DashboardChartTooltipOverlay* tooltip() const { return tooltip_; }
  int sliceCount() const { return static_cast<int>(onScreen_.size()); }
  const std::vector<HoldingsWeightSlice>& slicesOnScreen() const { return onScreen_; }
  const HoldingsWeightTargets& visibleTargets() const { return visibleTargets_; }
  const HoldingsWeightPie& pie() const { return pie_; }
  bool allSlicesShown() const { return allShown_; }
  const HoldingsWeightConfig& config() const { return config_; }

  Q_INVOKABLE void setChartSize(double width, double height);
  Q_INVOKABLE void pointerDown(double x, double y) { guard_.onPointerDown({x, y}); }
  Q_INVOKABLE void pointerMove(double x, double y) { guard_.onPointerMove({x, y}); }
  Q_INVOKABLE void pointerUp() { guard_.onPointerUp(); }
  Q_INVOKABLE void pointerCancel() { guard_.onPointerCancel(); }
  // The slice index tapped, or -1.
  Q_INVOKABLE int tap(double x, double y);
  Q_INVOKABLE void hover(double x, double y, double windowX, double windowY);
  Q_INVOKABLE void hoverExit() { tooltip_->hide(); }
  Q_INVOKABLE void collapse();
  Q_INVOKABLE void retry();

  charts::DashboardChartTooltipCard tooltipCard(int index) const;

 signals:
  void changed();
  void chartChanged();
  // The host shows HoldingsWeightSliceDialog.qml and owns the model.
  void dialogRequested(cindral::dashboard::HoldingsWeightSliceDialogModel* dialog);

 private:
  void rebuild();
  void rebuildPie();
  void exitEditing();
  std::string displayCurrency() const;

  DashboardWidgetBuildContext context_;
  HoldingsWeightConfig config_;
  QString state_ = QStringLiteral("loading");
  QString message_;
  QString baseCurrency_ = QStringLiteral("USD");
  std::optional<HoldingsWeightMetrics> metrics_;
  HoldingsWeightTargets targets_;
  std::vector<HoldingsWeightSlice> onScreen_;
  HoldingsWeightTargets visibleTargets_;
  bool allShown_ = false;
  QColor accent_;
  AppThemeData theme_;
  QLocale locale_;
  bool hoverPlatform_ = charts::dashboardChartHoverEnabled();
  double width_ = 0;
  double height_ = 0;
  HoldingsWeightPie pie_;
  charts::SharedChartRenderModel model_;
  HoldingsChartGestureGuard guard_;
  charts::DashboardChartTooltipOverlay* tooltip_;
  std::shared_ptr<HoldingTargetStore> store_;
  std::function<void()> retry_;
};

// The factory of the dashboard's kind table: a preview reads nothing, a
// live body is fed from the providers of `scope` (metrics of the widget's
// request, the targets of its logical id, the base currency).
QObject* makeHoldingsWeightWidgetViewModel(ProviderContainer& scope, const DashboardWidgetBuildContext& context,
                                           const DashboardWidgetPreviewData* previewData, QObject* parent);

inline constexpr const char* kHoldingsWeightWidgetUrl =
    "qrc:/cindral/features/dashboard/presentation/widgets/holdings_weight/HoldingsWeightDashboardWidget.qml";

// Fills the kind table's line and registers the QML types; once.
void registerHoldingsWeightDashboardWidget();

}  // namespace cindral::dashboard
