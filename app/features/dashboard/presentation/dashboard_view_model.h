#pragma once
// DashboardView without a window: one dashboard tab's grid for the window's
// orientation. It keeps the grid controller in step with the workspace both
// ways: every change the grid reports is written at once through
// updateLayoutFromGrid (except while it imports), and a workspace changed
// elsewhere (editors, templates, the cloud copy) is imported at the end of
// the event-loop turn, at most once, and only when the layout's fingerprint
// differs from the one the grid was last given.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/providers/providers.h"
#include "features/dashboard/domain/dashboard_models.h"
#include "features/dashboard/domain/dashboard_widget.h"

namespace cindral::dashboard {

class DashboardGridController;
class DashboardWidgetSource;
class DashboardWorkspaceController;
struct DashboardSyncNotice;
struct DashboardGridItem;
struct DashboardGridPosition;

// The JSON text of [configured, invalid, [id, kind, schema version, size, x,
// y, accent, data source, props, updated at] per widget sorted by id]; the
// logical id and unknown keys are left out.
std::string dashboardLayoutFingerprint(const DashboardLayout& layout);
// Landscape only when strictly wider than high (NaN counts as portrait).
DashboardOrientation dashboardOrientationOf(double width, double height);

struct DashboardViewServices {
  // Pushes a route (an editor, the cloud copy page).
  std::function<void(const QString& location)> push;
  // Opens the widget picker; `done` gets the draft, or none when the
  // picker closed without one.
  std::function<void(const QString& tabId, DashboardOrientation, double width,
                     std::function<void(std::optional<DashboardWidgetDraft>)> done)>
      pickWidget;
  // The delete confirmation; `done(true)` only when confirmed.
  std::function<void(std::function<void(bool)> done)> confirmDelete;
  // Logged before an editor opens.
  std::function<void(const std::string& widgetId, DashboardOrientation, const std::string& tabId)> logEditorOpen;
  // The title of a custom tab for an orientation ("home" keeps its title).
  std::function<QString(const QString& tabId, DashboardOrientation)> tabTitle;
};

class DashboardViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString tabId READ tabId NOTIFY tabChanged)
  Q_PROPERTY(QString title READ title NOTIFY titleChanged)
  Q_PROPERTY(QString orientation READ orientationText NOTIFY layoutChanged)
  Q_PROPERTY(bool editing READ editing NOTIFY editingChanged)
  // "invalid", "grid", "empty" or "missing".
  Q_PROPERTY(QString bodyState READ bodyState NOTIFY layoutChanged)
  Q_PROPERTY(bool hasWidgets READ hasWidgets NOTIFY layoutChanged)
  Q_PROPERTY(bool canAdd READ canAdd NOTIFY layoutChanged)
  Q_PROPERTY(QObject* grid READ grid NOTIFY gridChanged)
  Q_PROPERTY(QObject* widgetSource READ widgetSource CONSTANT)
  Q_PROPERTY(qreal gridPadding READ gridPadding NOTIFY layoutChanged)
  // {kind, text, icon, tone, dismissible}; empty when there is no notice.
  Q_PROPERTY(QVariantMap notice READ notice NOTIFY noticeChanged)
  Q_PROPERTY(QObject* bridge READ bridge CONSTANT)

 public:
  DashboardViewModel(ProviderContainer& scope, const DashboardWidgetRegistry& registry, QString tabId, QString title,
                     DashboardViewServices services, QObject* parent = nullptr);
  ~DashboardViewModel() override;

  QString tabId() const { return tabId_; }
  QString title() const;
  bool editing() const { return editing_; }
  QString orientationText() const;
  std::optional<DashboardOrientation> orientation() const { return orientation_; }
  QString bodyState() const;
  bool hasWidgets() const { return !shown_.widgets.empty(); }
  bool canAdd() const { return !invalid(); }
  QObject* grid() const;
  DashboardGridController* gridController() const { return grid_.get(); }
  QObject* widgetSource() const;
  qreal gridPadding() const;
  QVariantMap notice() const;
  QObject* bridge() const { return bridge_; }
  void setBridge(QObject* bridge) { bridge_ = bridge; }
  const DashboardLayout& layoutShown() const { return shown_; }

  // The window's size; decides the orientation.
  Q_INVOKABLE void setWindowSize(qreal width, qreal height);
  // The width the grid area had at its last layout.
  Q_INVOKABLE void setGridWidth(qreal width) { gridWidth_ = width; }
  void setTabId(QString tabId, QString title);
  Q_INVOKABLE void toggleEditing();
  Q_INVOKABLE void exitEditing();
  // What DashboardWidgetHost draws for a placed widget.
  Q_INVOKABLE QVariantMap widgetFor(const QString& widgetId, QObject* owner);
  // A view model of widgetFor that is not shown: its owner keeps it, and it
  // would go on computing its widget's data for nothing.
  Q_INVOKABLE void discard(QObject* viewModel) {
    if (viewModel) viewModel->deleteLater();
  }
  // The size switcher: [{size, miniWidth, miniHeight, current, label}], empty
  // when the kind allows fewer than two sizes.
  Q_INVOKABLE QVariantList sizesFor(const QString& widgetId) const;
  Q_INVOKABLE void changeWidgetSize(const QString& widgetId, const QString& size);
  Q_INVOKABLE void openEditor(const QString& widgetId);
  Q_INVOKABLE void confirmDeleteWidget(const QString& widgetId);
  Q_INVOKABLE void addWidget();
  Q_INVOKABLE void resetOrientation();
  Q_INVOKABLE void openBackup();
  Q_INVOKABLE void dismissNotice();
  void setServices(DashboardViewServices services) { services_ = std::move(services); }
  void requestPicker(QObject* picker) { emit pickerRequested(picker); }
  void refreshTitle() { emit titleChanged(); }
  // The width the picker would get now.
  double pickerWidth() const;

 signals:
  void tabChanged();
  void titleChanged();
  void layoutChanged();
  void editingChanged();
  void gridChanged();
  void noticeChanged();
  void message(const QString& text);
  // The widget picker to show over the page (WidgetPickerViewModel).
  void pickerRequested(QObject* picker);

 private:
  std::shared_ptr<DashboardWorkspaceController> controller() const;
  DashboardLayout readLayout() const;
  bool invalid() const;
  bool resizable(const DashboardWidgetInstance& w) const;
  void onWorkspace();
  void rebuildController();
  void scheduleSync();
  void runSync();
  void onGridChanged(const std::vector<DashboardGridItem>& items);
  std::vector<DashboardGridPosition> positionsFrom(const std::vector<DashboardGridItem>& items) const;
  void addDraft(DashboardWidgetDraft draft);

  ProviderContainer& scope_;
  const DashboardWidgetRegistry& registry_;
  QString tabId_;
  QString title_;
  DashboardViewServices services_;
  std::unique_ptr<DashboardGridController> grid_;
  std::optional<DashboardOrientation> orientation_;
  DashboardLayout shown_;
  bool editing_ = false;
  bool importing_ = false;
  bool syncScheduled_ = false;
  bool loadError_ = false;
  std::string fingerprint_;
  std::optional<double> gridWidth_;
  double windowWidth_ = 0;
  std::unique_ptr<DashboardSyncNotice> notice_;
  DashboardWidgetSource* source_ = nullptr;
  QObject* bridge_ = nullptr;
  ProviderSubscription workspaceSub_;
  ProviderSubscription noticeSub_;
};

}  // namespace cindral::dashboard
