#pragma once
// The view model of the holdings detail widget (columns) and the holdings
// profit-and-loss widget (bubbles): state (loading, error, FX missing,
// empty, data), the header's title, chips and legend, the chart's render
// models for its pixel size and scroll offset, hover tooltips and taps that
// open the holding detail dialog. The host feeds it (a preview takes the
// fixed sample data, a live body a HoldingsWidgetLiveBinding).

#include <QColor>
#include <QLocale>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

#include "features/dashboard/domain/dashboard_widget.h"
#include "features/dashboard/presentation/charts/dashboard_chart_tooltip.h"
#include "features/dashboard/presentation/widgets/holdings/holdings_charts.h"

namespace cindral::dashboard {

class HoldingTargetStore;
class HoldingDetailDialogModel;
struct HoldingsPreviewData;

enum class HoldingsWidgetKind { detail, pnl };

// What a live body hands over once the metrics are there.
struct HoldingsWidgetData {
  HoldingsMetrics metrics;
  ResolvedHoldingTargets targets;
  HoldingVolatilities volatilities;
};

class HoldingsWidgetModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString state READ state NOTIFY changed)  // loading, error, fxMissing, empty, data
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(bool showTitle READ showTitle NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)
  Q_PROPERTY(QColor accentColor READ accentColor WRITE setAccentColor NOTIFY changed)
  Q_PROPERTY(bool groupingRisk READ groupingRisk NOTIFY changed)
  Q_PROPERTY(bool viewDetail READ viewDetail NOTIFY changed)
  Q_PROPERTY(QVariantList legend READ legend NOTIFY changed)
  Q_PROPERTY(QVariant axisModel READ axisModel NOTIFY chartChanged)
  Q_PROPERTY(QVariant contentModel READ contentModel NOTIFY chartChanged)
  Q_PROPERTY(double contentWidth READ contentWidth NOTIFY chartChanged)
  Q_PROPERTY(double axisWidth READ axisWidth CONSTANT)
  Q_PROPERTY(QString semanticsLabel READ semanticsLabel NOTIFY changed)
  // Set while a holding shown has no price: the chart and total leave it out.
  Q_PROPERTY(QString incompleteNote READ incompleteNote NOTIFY changed)
  Q_PROPERTY(bool editing READ editing WRITE setEditing NOTIFY changed)
  Q_PROPERTY(bool preview READ preview CONSTANT)
  Q_PROPERTY(bool tooltipsEnabled READ tooltipsEnabled NOTIFY changed)
  Q_PROPERTY(cindral::charts::DashboardChartTooltipOverlay* tooltip READ tooltip CONSTANT)
  Q_PROPERTY(int entryCount READ entryCount NOTIFY changed)

 public:
  HoldingsWidgetModel(HoldingsWidgetKind kind, DashboardWidgetBuildContext context, QObject* parent = nullptr);
  ~HoldingsWidgetModel() override;

  // Feeding. A preview starts with the dashboard's sample holdings; its
  // host may hand other sample data.
  void showPreview(const HoldingsPreviewData& sample);
  void setLoading();
  void setError(QString message);
  void setData(HoldingsWidgetData data);
  void setBaseCurrency(QString code);
  // A new configuration (the instance's props): grouping and view mode
  // follow a changed default, the user's choices stay otherwise.
  void setProps(const nlohmann::ordered_json& props);
  void setTargetStore(std::shared_ptr<HoldingTargetStore> store) { store_ = std::move(store); }
  void setRetry(std::function<void()> retry) { retry_ = std::move(retry); }
  // The location of an asset's page, for the dialog's "open asset".
  void setAssetRoute(std::function<QString(const QString& assetId)> route) { assetRoute_ = std::move(route); }
  void setTheme(const AppThemeData& theme);
  void setLocale(const QLocale& locale);
  void setClock(HoldingsChartGestureGuard::Clock clock) { guard_ = HoldingsChartGestureGuard(std::move(clock)); }
  void setHoverPlatform(bool hover) { hoverPlatform_ = hover; emit changed(); }

  QString state() const { return state_; }
  QString title() const;
  bool showTitle() const;
  QString message() const { return message_; }
  QColor accentColor() const { return accent_; }
  void setAccentColor(const QColor& c);
  bool groupingRisk() const { return grouping_ == HoldingsWidgetGrouping::risk; }
  bool viewDetail() const { return viewMode_ == HoldingsViewMode::detail; }
  QVariantList legend() const;
  QVariant axisModel() const { return QVariant::fromValue(axis_); }
  QVariant contentModel() const { return QVariant::fromValue(content_); }
  double contentWidth() const { return layout_.valid ? layout_.geometry.content : 0; }
  double axisWidth() const { return kind_ == HoldingsWidgetKind::pnl ? kPnlValueColumn : 0; }
  QString semanticsLabel() const;
  QString incompleteNote() const;
  bool editing() const { return context_.editing; }
  void setEditing(bool editing);
  bool preview() const { return context_.preview; }
  bool tooltipsEnabled() const;
  charts::DashboardChartTooltipOverlay* tooltip() const { return tooltip_; }
  int entryCount() const { return static_cast<int>(entries_.size()); }
  const std::vector<HoldingChartEntry>& entries() const { return entries_; }
  const HoldingsChartLayout& layout() const { return layout_; }
  int rebuildCount() const { return rebuilds_; }

  Q_INVOKABLE QString groupingLabel(bool shortForm) const;
  Q_INVOKABLE QString viewModeLabel(bool shortForm) const;
  Q_INVOKABLE void toggleGrouping();
  Q_INVOKABLE void toggleViewMode();
  Q_INVOKABLE void retry();
  // The chart's size (the whole chart, value column included).
  Q_INVOKABLE void setChartSize(double width, double height);
  Q_INVOKABLE void setScrollOffset(double offset);
  Q_INVOKABLE void pointerDown(double x, double y);
  Q_INVOKABLE void pointerMove(double x, double y);
  Q_INVOKABLE void pointerUp();
  Q_INVOKABLE void pointerCancel();
  Q_INVOKABLE void scrollStarted();
  Q_INVOKABLE void scrollMoved();
  Q_INVOKABLE void scrollEnded();
  // Content coordinates (scroll offset included); window coordinates of
  // the same point for the tooltip. The index tapped, or -1.
  Q_INVOKABLE int tap(double contentX, double contentY);
  Q_INVOKABLE void hover(double contentX, double contentY, double windowX, double windowY);
  Q_INVOKABLE void hoverExit();

 signals:
  void changed();
  void chartChanged();
  // The host shows the dialog (HoldingDetailDialog.qml) and owns it.
  void dialogRequested(cindral::dashboard::HoldingDetailDialogModel* dialog);
  // The dialog asked for an asset's page: the view pushes it.
  void routeRequested(const QString& location);
  // Before the widget acts on a tap: the view tells the dashboard host.
  void exitEditingRequested();

 private:
  void rebuildEntries();
  void rebuildChart();
  void exitEditing();
  std::string displayCurrency() const;
  std::set<HoldingTargetKind> targetLines() const;

  HoldingsWidgetKind kind_;
  DashboardWidgetBuildContext context_;
  HoldingsDetailConfig detailConfig_;
  HoldingsPnlConfig pnlConfig_;
  HoldingsWidgetGrouping grouping_ = HoldingsWidgetGrouping::risk;
  HoldingsViewMode viewMode_ = HoldingsViewMode::detail;
  QString state_ = QStringLiteral("loading");
  QString message_;
  QString baseCurrency_ = QStringLiteral("USD");
  std::optional<HoldingsWidgetData> data_;
  std::vector<HoldingChartEntry> entries_;
  ResolvedHoldingTargets previewTargets_;
  QColor accent_;
  AppThemeData theme_;
  QLocale locale_;
  bool hoverPlatform_ = charts::dashboardChartHoverEnabled();
  double width_ = 0;
  double height_ = 0;
  double offset_ = 0;
  HoldingsChartLayout layout_;
  charts::SharedChartRenderModel axis_;
  charts::SharedChartRenderModel content_;
  int rebuilds_ = 0;
  HoldingsChartGestureGuard guard_;
  charts::DashboardChartTooltipOverlay* tooltip_;
  std::shared_ptr<HoldingTargetStore> store_;
  std::function<void()> retry_;
  std::function<QString(const QString&)> assetRoute_;
};

}  // namespace cindral::dashboard
