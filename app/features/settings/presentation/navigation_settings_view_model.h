#pragma once
// The navigation settings page: the dashboard page and the three custom tabs
// of the orientation the window is in, the inline custom-tab editor, reusing
// the other orientation, and the dashboard backup row.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include <qcoro/qcorotask.h>

#include "features/dashboard/data/nav_custom_tabs.h"
#include "core/providers/providers.h"

namespace cindral {

// What the page needs of the dashboard workspace: each tab's layouts and
// page settings per orientation, the reuse operation and the backup state.
// NoDashboardLayouts knows no tabs: every layout reads "Not configured".
struct DashboardOrientationState {
  bool configured = false;
  bool invalid = false;
  int widgetCount = 0;
  NavCustomTabMeta meta;
};
struct DashboardTabState {
  DashboardOrientationState portrait;
  DashboardOrientationState landscape;
  const DashboardOrientationState& of(DashboardOrientation o) const {
    return o == DashboardOrientation::landscape ? landscape : portrait;
  }
};
class DashboardLayoutsSource {
 public:
  virtual ~DashboardLayoutsSource() = default;
  virtual std::optional<DashboardTabState> tab(const QString& tabKey) const = 0;
  // Copies the other orientation's page settings (and a valid configured
  // layout) into the target; true when the layout was copied.
  virtual QCoro::Task<bool> reuseFromOtherOrientation(QString tabKey, DashboardOrientation target) = 0;
  virtual bool syncConflict() const = 0;
  virtual bool backupPending() const = 0;
  // Without a session there is no cloud copy to be up to date with.
  virtual bool signedIn() const = 0;
};

class NoDashboardLayouts final : public DashboardLayoutsSource {
 public:
  std::optional<DashboardTabState> tab(const QString&) const override { return std::nullopt; }
  QCoro::Task<bool> reuseFromOtherOrientation(QString, DashboardOrientation) override { co_return false; }
  bool syncConflict() const override { return false; }
  bool backupPending() const override { return false; }
  bool signedIn() const override { return false; }
};

// The dashboard workspace's tabs, its reuse operation, the cloud copy's
// pending upload and conflict notice; follows all three.
extern const Provider<std::shared_ptr<DashboardLayoutsSource>> dashboardLayoutsSourceProvider;

// clamp(floor(width / 52), 6, 8).
int navIconColumns(double width);
// Landscape only when wider than high; equal sides and non-numbers portrait.
DashboardOrientation orientationForSize(double width, double height);

class NavigationSettingsViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString orientation READ orientationKey NOTIFY changed)
  Q_PROPERTY(QString orientationText READ orientationText NOTIFY changed)
  Q_PROPERTY(QString dashboardStatus READ dashboardStatus NOTIFY changed)
  // [{number, title, icon, subtitle, enabled}] for tabs 1 to 3.
  Q_PROPERTY(QVariantList tabs READ tabs NOTIFY changed)
  Q_PROPERTY(int editingTab READ editingTab NOTIFY changed)
  // {label, iconKey, defaultLabel, orientationText} of the open editor.
  Q_PROPERTY(QVariantMap editor READ editor NOTIFY changed)
  // [{key, icon}], the 35 in registry order.
  Q_PROPERTY(QVariantList icons READ icons CONSTANT)
  Q_PROPERTY(QString backupStatus READ backupStatus NOTIFY changed)

 public:
  explicit NavigationSettingsViewModel(ProviderContainer& scope, QObject* parent = nullptr);
  ~NavigationSettingsViewModel() override;

  DashboardOrientation orientation() const { return orientation_; }
  QString orientationKey() const { return dashboardOrientationStorage(orientation_); }
  QString orientationText() const;
  QString dashboardStatus() const;
  QVariantList tabs() const;
  int editingTab() const { return editingTab_; }
  QVariantMap editor() const;
  QVariantList icons() const;
  QString backupStatus() const;

  // The window's size; a change of orientation closes an open editor.
  Q_INVOKABLE void setWindowSize(double width, double height);
  Q_INVOKABLE int iconColumns(double width) const { return navIconColumns(width); }
  Q_INVOKABLE void openEditor(int number);
  Q_INVOKABLE void closeEditor();
  // Closes at once; the write goes on.
  Q_INVOKABLE void saveEditor(const QString& label, const QString& iconKey);
  Q_INVOKABLE void setEnabled(int number, bool enabled);
  // Asks with reuseRequested when the workspace has the tab.
  Q_INVOKABLE void requestReuse(const QString& tabKey);
  Q_INVOKABLE void confirmReuse(const QString& tabKey) { std::ignore = reuse(tabKey); }

  QCoro::Task<void> reuse(QString tabKey);

 signals:
  void changed();
  // {title, source: {orientation, label, icon, count, enabled}, target: {...}, confirmLabel, tabKey}
  void reuseRequested(const QVariantMap& request);
  void snackbar(const QString& text, bool isError);

 private:
  QString layoutStatus(const QString& tabKey) const;

  ProviderContainer& scope_;
  std::unique_ptr<ProviderSubscription> sub_;
  DashboardOrientation orientation_ = DashboardOrientation::portrait;
  int editingTab_ = 0;
};

}  // namespace cindral
