#pragma once
// The editors of the three holdings widgets on the shared editor frame:
// holdings detail and holdings profit and loss (title, default grouping,
// currency, risk thresholds, default view, data source, target group) and
// holdings weight (title, currency, risk thresholds, cash handling, data
// source, target group, and a grouping that is fixed once the widget
// exists, because it is part of the weight target group's id).

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/dashboard/domain/dashboard_target_group.h"
#include "features/dashboard/domain/holdings_config.h"
#include "features/dashboard/domain/holdings_weight.h"
#include "features/dashboard/presentation/editor/widget_editor_frame.h"

namespace cindral {
class ProviderContainer;
}
namespace cindral::router {
struct RouteMatch;
}

namespace cindral::dashboard {

enum class HoldingsEditorKind { detail, pnl, weight };

class HoldingsWidgetEditorModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* frame READ frameObject CONSTANT)
  Q_PROPERTY(QString keyPrefix READ keyPrefix CONSTANT)
  Q_PROPERTY(bool weight READ isWeight CONSTANT)
  Q_PROPERTY(bool showTitle READ showTitle WRITE setShowTitle NOTIFY changed)
  Q_PROPERTY(QString showTitleSubtitle READ showTitleSubtitle NOTIFY changed)
  Q_PROPERTY(QString groupingSubtitle READ groupingSubtitle NOTIFY changed)
  Q_PROPERTY(QString currencySubtitle READ currencySubtitle NOTIFY changed)
  Q_PROPERTY(QString riskSubtitle READ riskSubtitle NOTIFY changed)
  Q_PROPERTY(QString viewModeSubtitle READ viewModeSubtitle NOTIFY changed)
  Q_PROPERTY(QString cashModeSubtitle READ cashModeSubtitle NOTIFY changed)
  Q_PROPERTY(QString weightGrouping READ weightGroupingKey NOTIFY changed)
  Q_PROPERTY(bool groupingLocked READ groupingLocked CONSTANT)
  Q_PROPERTY(QString logicalId READ logicalIdText NOTIFY changed)
  Q_PROPERTY(QObject* preview READ preview NOTIFY previewChanged)
  Q_PROPERTY(QString targetGroupSubtitle READ targetGroupSubtitle NOTIFY changed)

 public:
  HoldingsWidgetEditorModel(HoldingsEditorKind kind, WidgetEditorArgs args, const DashboardWidgetRegistry& registry,
                            const DashboardWorkspace& workspace, WidgetEditorServices services,
                            QObject* parent = nullptr);

  WidgetEditorFrame* frame() const { return frame_; }
  QObject* frameObject() const;
  QString keyPrefix() const;
  bool isWeight() const { return kind_ == HoldingsEditorKind::weight; }
  HoldingsEditorKind kind() const { return kind_; }

  bool showTitle() const;
  void setShowTitle(bool on);
  QString showTitleSubtitle() const;
  QString groupingSubtitle() const;
  QString currencySubtitle() const;
  QString riskSubtitle() const;
  QString viewModeSubtitle() const;
  QString cashModeSubtitle() const;
  QString weightGroupingKey() const;
  bool groupingLocked() const { return !frame_->creating(); }
  QString logicalIdText() const { return logicalId_ ? QString::fromStdString(*logicalId_) : QString(); }
  const std::optional<std::string>& logicalId() const { return logicalId_; }
  QObject* preview() const { return preview_; }
  // The tile: the number of targets of the chosen group, and the chooser
  // of the kind's groups (a WidgetTargetGroupsPageModel) whose result
  // comes back through setLogicalId.
  QString targetGroupSubtitle() const;
  void setTargetGroups(std::vector<DashboardTargetGroup> groups);
  using ChooserFactory = std::function<QObject*(WidgetTargetGroupFilter, QObject* parent)>;
  void setChooserFactory(ChooserFactory factory) { chooserFactory_ = std::move(factory); }
  WidgetTargetGroupFilter targetGroupFilter() const;
  Q_INVOKABLE QObject* openTargetGroupChooser();

  const HoldingsDetailConfig& detailConfig() const { return detail_; }
  const HoldingsPnlConfig& pnlConfig() const { return pnl_; }
  const HoldingsWeightConfig& weightConfig() const { return weight_; }
  Json draftProps() const;

  // Only while creating a weight widget; a chosen group of another
  // grouping is dropped (its id names the grouping).
  Q_INVOKABLE void setWeightGrouping(const QString& key);
  // What the target group tile returns.
  Q_INVOKABLE void setLogicalId(const QString& id);
  void setDisplayCurrency(std::optional<std::string> code);
  void setRiskThresholds(const HoldingRiskThresholds& thresholds);
  void setDefaultGrouping(HoldingsWidgetGrouping grouping);
  void setDefaultViewMode(HoldingsViewMode mode);
  // Only the current grouping's mode changes.
  void setCashMode(HoldingsWeightCashMode mode);

  // The dialogs of the rows: a dialog model, applied when it was saved.
  Q_INVOKABLE QObject* openCurrencyDialog();
  Q_INVOKABLE void applyCurrencyDialog(QObject* dialog);
  Q_INVOKABLE QObject* openRiskDialog();
  Q_INVOKABLE bool applyRiskDialog(QObject* dialog);
  Q_INVOKABLE QObject* openGroupingDialog();
  Q_INVOKABLE void applyGroupingDialog(QObject* dialog);
  Q_INVOKABLE QObject* openViewModeDialog();
  Q_INVOKABLE void applyViewModeDialog(QObject* dialog);
  Q_INVOKABLE QObject* openCashModeDialog();
  Q_INVOKABLE void applyCashModeDialog(QObject* dialog);

 signals:
  void changed();
  void previewChanged();

 private:
  void readProps(const Json& props);
  void edited();
  void rebuildPreview();

  HoldingsEditorKind kind_;
  WidgetEditorFrame* frame_ = nullptr;
  HoldingsDetailConfig detail_;
  HoldingsPnlConfig pnl_;
  HoldingsWeightConfig weight_;
  std::optional<std::string> logicalId_;
  std::optional<std::string> storedLogicalId_;
  QObject* preview_ = nullptr;
  std::vector<DashboardTargetGroup> groups_;
  ChooserFactory chooserFactory_;
};

inline constexpr const char* kHoldingsDetailEditorPageUrl =
    "qrc:/cindral/features/dashboard/presentation/widgets/holdings_weight/HoldingsDetailWidgetEditorPage.qml";
inline constexpr const char* kHoldingsPnlEditorPageUrl =
    "qrc:/cindral/features/dashboard/presentation/widgets/holdings_weight/HoldingsPnlWidgetEditorPage.qml";
inline constexpr const char* kHoldingsWeightEditorPageUrl =
    "qrc:/cindral/features/dashboard/presentation/widgets/holdings_weight/HoldingsWeightWidgetEditorPage.qml";

// The editors of "/dashboard/widgets/<kind>/:instanceId" on the live
// providers.
QObject* makeHoldingsDetailEditorViewModel(ProviderContainer& scope, const router::RouteMatch& match);
QObject* makeHoldingsPnlEditorViewModel(ProviderContainer& scope, const router::RouteMatch& match);
QObject* makeHoldingsWeightEditorViewModel(ProviderContainer& scope, const router::RouteMatch& match);

}  // namespace cindral::dashboard
