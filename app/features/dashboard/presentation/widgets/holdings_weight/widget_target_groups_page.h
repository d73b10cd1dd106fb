#pragma once
// The target groups page: every group of stored targets by widget kind,
// with a live preview drawn from the group's own targets. With a filter it
// is the chooser of a holdings editor: only the groups of the editor's kind
// (and weight grouping), the current one marked, "Select" on the others,
// and a new group id to create (stored only once a target is saved under
// it). The chosen id comes back through `finished`.

#include <QObject>
#include <QString>
#include <QVariantList>

#include <optional>
#include <string>
#include <vector>

#include "core/database/tables/account_records.h"
#include "core/database/tables/asset_records.h"
#include "features/dashboard/domain/dashboard_target_group.h"

namespace cindral {
class ProviderContainer;
}
namespace cindral::router {
struct RouteMatch;
}

namespace cindral::dashboard {

class DashboardWidgetRegistry;
class DashboardWidgetSource;

class WidgetTargetGroupsPageModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(bool chooser READ chooser CONSTANT)
  Q_PROPERTY(QString filterSummary READ filterSummary NOTIFY changed)
  Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  // [{kind, title, cards: [{id, meta, current, selectable, built, tab, orientation}]}]
  Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)
  Q_PROPERTY(QString newId READ newId NOTIFY newIdChanged)

 public:
  // `scope` may be null (no previews are drawn then).
  WidgetTargetGroupsPageModel(std::optional<WidgetTargetGroupFilter> filter, const DashboardWidgetRegistry& registry,
                              ProviderContainer* scope, QObject* parent = nullptr);
  ~WidgetTargetGroupsPageModel() override;

  void setGroups(std::vector<DashboardTargetGroup> groups);
  void setAssets(std::vector<db::AssetRecord> assets);
  void setAccounts(std::vector<db::AccountRecord> accounts);

  QString title() const;
  bool chooser() const { return filter_.has_value(); }
  QString filterSummary() const;
  QString emptyText() const;
  bool empty() const { return shown_.empty(); }
  QVariantList sections() const;
  QString newId() const { return QString::fromStdString(newId_); }
  // The groups listed, in order (buckets by kind).
  std::vector<std::string> listedIds() const;

  Q_INVOKABLE void select(const QString& groupId);
  // A new group id for the filter's kind and grouping (asset for a weight
  // filter without one); nothing is stored.
  Q_INVOKABLE QString createGroup();
  Q_INVOKABLE void copyId(const QString& id) const;
  // "Use this target group": closes with the new id while still open.
  Q_INVOKABLE void useNewGroup();
  // The page went away (back, or the window closed): nothing more happens.
  Q_INVOKABLE void dismiss();

 signals:
  void changed();
  void newIdChanged();
  void finished(const QString& groupId);

 private:
  void rebuild();

  std::optional<WidgetTargetGroupFilter> filter_;
  const DashboardWidgetRegistry& registry_;
  ProviderContainer* scope_;
  DashboardWidgetSource* source_ = nullptr;
  std::vector<DashboardTargetGroup> groups_;
  std::vector<DashboardTargetGroup> shown_;
  std::vector<db::AssetRecord> assets_;
  std::vector<db::AccountRecord> accounts_;
  std::string newId_;
  bool open_ = true;
  QObject* owner_ = nullptr;  // parent of the preview view models of one build
  QVariantList sections_;
};

// Kept up to date from the target groups, the assets and every account.
WidgetTargetGroupsPageModel* makeWidgetTargetGroupsPageModel(ProviderContainer& scope,
                                                             std::optional<WidgetTargetGroupFilter> filter,
                                                             QObject* parent = nullptr);
// The browser of "/settings/widget-target-groups".
QObject* makeWidgetTargetGroupsViewModel(ProviderContainer& scope, const router::RouteMatch& match);

inline constexpr const char* kWidgetTargetGroupsPageUrl =
    "qrc:/cindral/features/dashboard/presentation/widgets/holdings_weight/WidgetTargetGroupsPage.qml";

}  // namespace cindral::dashboard
