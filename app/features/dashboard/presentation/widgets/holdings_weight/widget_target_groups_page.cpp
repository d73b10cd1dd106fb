/*
 * Turns lists of groups, assets and accounts into the nested variant lists that the page draws.
 * Each setter replaces one input and rebuilds everything: groups pass the filter into shown_, are
 * bucketed by kind, and become cards that each carry a preview of their own. select and
 * useNewGroup both end the chooser through finished, and open_ lets only the first of them
 * through. The factory near the end subscribes a model to the providers for as long as the model
 * lives.
 */
#include "features/dashboard/presentation/widgets/holdings_weight/widget_target_groups_page.h"

#include <nlohmann/json.hpp>

#include <QClipboard>
#include <QGuiApplication>
#include <QUuid>

#include <memory>

#include "core/routing/route_matcher.h"
#include "core/providers/providers.h"
#include "features/accounts/data/account_repository.h"
#include "features/assets/data/asset_repository.h"
#include "features/dashboard/data/widget_target_group_provider.h"
#include "features/dashboard/presentation/dashboard_widget_registry.h"
#include "features/dashboard/presentation/dashboard_widget_source.h"
#include "features/dashboard/presentation/widgets/holdings_weight/holdings_weight_ui.h"
#include "features/dashboard/presentation/widgets/holdings_weight/target_group_preview_data.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::dashboard {
namespace {

const AppLocalizations& texts() { return AppLocalizations::of(); }
QString qs(const std::string& s) { return QString::fromStdString(s); }

// Order of the sections on the page. A kind has to be named here to get a section and to appear in
// listedIds.
constexpr const char* kBucketOrder[] = {"holdings_detail", "holdings_pnl", "holdings_weight"};

// Falls back to the raw kind string when the registry has no entry for it or the entry has no
// title function.
QString kindTitle(const DashboardWidgetRegistry& registry, const std::string& kind) {
  const auto* def = registry.find(kind);
  return def && def->title ? def->title(texts()) : qs(kind);
}

// Prefers the largest size the widget supports, so a card has room for the group's holdings; a
// kind the registry does not know gets medium.
DashboardWidgetSize visualSize(const DashboardWidgetDefinition* def) {
  if (!def) return DashboardWidgetSize::medium;
  if (def->supports(DashboardWidgetSize::large)) return DashboardWidgetSize::large;
  if (def->supports(DashboardWidgetSize::medium)) return DashboardWidgetSize::medium;
  return def->defaultSize;
}

// Ties a subscription to the life of owner: the lambda holds it and drops it when owner is
// destroyed.
template <class T>
void keepSubscription(QObject* owner, T subscription) {
  // The shared pointer keeps the lambda copyable even for a T that can only be moved.
  auto held = std::make_shared<T>(std::move(subscription));
  QObject::connect(owner, &QObject::destroyed, [held]() mutable { held.reset(); });
}

}  // namespace

// The registry is kept by reference, so it has to outlive the model.
WidgetTargetGroupsPageModel::WidgetTargetGroupsPageModel(std::optional<WidgetTargetGroupFilter> filter,
                                                         const DashboardWidgetRegistry& registry,
                                                         ProviderContainer* scope, QObject* parent)
    : QObject(parent), filter_(std::move(filter)), registry_(registry), scope_(scope) {
  source_ = new DashboardWidgetSource(scope_, registry_, this);
}

// Nothing is freed by hand: source_ and the current owner_ are children of this object.
WidgetTargetGroupsPageModel::~WidgetTargetGroupsPageModel() = default;

// The three setters may come in any order, since a rebuild with the other lists still empty is
// valid.
void WidgetTargetGroupsPageModel::setGroups(std::vector<DashboardTargetGroup> groups) {
  groups_ = std::move(groups);
  rebuild();
}
void WidgetTargetGroupsPageModel::setAssets(std::vector<db::AssetRecord> assets) {
  assets_ = std::move(assets);
  rebuild();
}
void WidgetTargetGroupsPageModel::setAccounts(std::vector<db::AccountRecord> accounts) {
  accounts_ = std::move(accounts);
  rebuild();
}

QString WidgetTargetGroupsPageModel::title() const {
  return filter_ ? texts().widgetTargetGroupSelectTitle() : texts().widgetTargetGroup();
}

QString WidgetTargetGroupsPageModel::emptyText() const {
  return filter_ ? texts().widgetTargetGroupNoMatch() : texts().widgetTargetGroupEmpty();
}

QString WidgetTargetGroupsPageModel::filterSummary() const {
  if (!filter_) return {};
  const QString label = kindTitle(registry_, filter_->kind);
  if (!filter_->grouping) return texts().widgetTargetGroupFilterType(label);
  return texts().widgetTargetGroupFilterTypeGrouping(label, holdingsWeightGroupingLabel(texts(), *filter_->grouping));
}

// Walks the buckets outside and the groups inside, so the ids come in the order of the cards. With
// shown_ holding a holdings_weight group W and then a holdings_detail group D, the result is D, W.
std::vector<std::string> WidgetTargetGroupsPageModel::listedIds() const {
  std::vector<std::string> out;
  for (const char* kind : kBucketOrder) {
    for (const auto& g : shown_) {
      if (g.spec.kind == kind) out.push_back(g.id);
    }
  }
  return out;
}

// Recomputes shown_ and sections_ from scratch and emits changed last, so a reader never meets
// half-built lists.
void WidgetTargetGroupsPageModel::rebuild() {
  shown_.clear();
  for (const auto& g : groups_) {
    if (!filter_ || g.matches(filter_->grouping, filter_->kind)) shown_.push_back(g);
  }
  // The previews of the last build go with it.
  if (owner_) owner_->deleteLater();
  // The old parent is deleted only once control is back in the event loop, so previews the page
  // still binds exist until changed has handed it the new sections.
  owner_ = new QObject(this);
  sections_.clear();
  const std::string current = filter_ && filter_->logicalId ? *filter_->logicalId : std::string();
  for (const char* kind : kBucketOrder) {
    QVariantList cards;
    const auto* def = registry_.find(kind);
    for (const auto& g : shown_) {
      if (g.spec.kind != kind) continue;
      // The first widget that uses the group lends the card its look, tab and orientation; a group
      // without usages falls back to defaults.
      const WidgetTargetGroupUsage* first = g.usages.empty() ? nullptr : &g.usages.front();
      // Props are layered: the kind's defaults, then the first usage's stored keys, then the
      // group's own grouping. The last layer wins, so the card shows the grouping its targets were
      // stored for.
      Json props = def && def->defaultProps ? def->defaultProps() : Json::object();
      if (first && first->instance.props.is_object()) {
        for (const auto& [k, v] : first->instance.props.items()) props[k] = v;
      }
      if (g.spec.grouping) props["grouping"] = std::string(storageKey(*g.spec.grouping));
      DashboardWidgetInstance instance;
      instance.id = g.id;
      instance.logicalId = g.id;
      instance.type = kind;
      instance.schemaVersion = 1;
      instance.size = std::string(storageKey(visualSize(def)));
      instance.updatedAt = DashboardTime(std::chrono::seconds(g.updatedAt().seconds()));
      if (first) {
        instance.accentColor = first->instance.accentColor;
        instance.dataSource = first->instance.dataSource;
      }
      instance.props = std::move(props);
      QStringList meta;
      if (g.spec.grouping) meta << holdingsWeightGroupingLabel(texts(), *g.spec.grouping);
      meta << texts().widgetTargetGroupTargetCount(static_cast<int>(g.targets.size()));
      // A group that no widget uses says so, instead of reading as shared by 0.
      meta << (g.usages.empty() ? texts().widgetTargetGroupOrphan()
                                : texts().widgetTargetGroupSharedBy(static_cast<int>(g.usages.size())));
      // preview lives for one pass of the loop only, so the pointer given to build must not be
      // kept beyond it.
      const DashboardWidgetPreviewData preview = buildTargetGroupPreviewData(accounts_, assets_, g);
      QVariantMap built;
      // Without a scope the card still appears, with an empty map in place of the preview.
      if (scope_) built = source_->build(instance, true, false, owner_, &preview, "HKD");
      cards.push_back(QVariantMap{
          {QStringLiteral("id"), qs(g.id)},
          {QStringLiteral("meta"), meta.join(QStringLiteral(" · "))},
          {QStringLiteral("current"), filter_.has_value() && !current.empty() && current == g.id},
          {QStringLiteral("selectable"), filter_.has_value()},
          {QStringLiteral("built"), built},
          {QStringLiteral("defaultSize"), qs(std::string(storageKey(visualSize(def))))},
          {QStringLiteral("tab"), first ? qs(first->tabId) : QStringLiteral("target-groups")},
          {QStringLiteral("orientation"), qs(std::string(storageKey(first ? first->orientation
                                                                           : DashboardOrientation::portrait)))}});
    }
    // A kind with no group to show gets no heading.
    if (cards.isEmpty()) continue;
    sections_.push_back(QVariantMap{{QStringLiteral("kind"), QString::fromLatin1(kind)},
                                    {QStringLiteral("title"), kindTitle(registry_, kind)},
                                    {QStringLiteral("cards"), cards}});
  }
  emit changed();
}

QVariantList WidgetTargetGroupsPageModel::sections() const { return sections_; }

void WidgetTargetGroupsPageModel::select(const QString& groupId) {
  if (!open_ || !filter_) return;
  // Closed before the signal goes out, so a slot that calls back into the model cannot finish it
  // twice.
  open_ = false;
  emit finished(groupId);
}

// Makes an id with a fresh UUID on each call and replaces the previous one. The browser, which has
// no filter, gets an empty string.
QString WidgetTargetGroupsPageModel::createGroup() {
  if (!filter_) return {};
  std::optional<HoldingsWeightGrouping> grouping = filter_->grouping;
  if (!grouping && filter_->kind == "holdings_weight") grouping = HoldingsWeightGrouping::asset;
  WidgetTargetGroupSpec spec{filter_->kind, QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(), grouping};
  newId_ = spec.encode();
  emit newIdChanged();
  return newId();
}

void WidgetTargetGroupsPageModel::copyId(const QString& id) const {
  if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(id);
}

// Does nothing until createGroup has made an id, which also keeps it inert in the browser.
void WidgetTargetGroupsPageModel::useNewGroup() {
  if (!open_ || newId_.empty()) return;
  open_ = false;
  emit finished(newId());
}

// Emits nothing; with open_ false, a later select or useNewGroup returns at once.
void WidgetTargetGroupsPageModel::dismiss() { open_ = false; }

WidgetTargetGroupsPageModel* makeWidgetTargetGroupsPageModel(ProviderContainer& scope,
                                                             std::optional<WidgetTargetGroupFilter> filter,
                                                             QObject* parent) {
  auto* model = new WidgetTargetGroupsPageModel(std::move(filter), dashboardWidgetRegistry(), &scope, parent);
  // The groups are read by hand because their listen call, unlike the two after it, does not ask
  // to fire immediately.
  model->setGroups(scope.read(dashboardTargetGroupsProvider));
  keepSubscription(model, scope.listen(dashboardTargetGroupsProvider,
                                       [model](const std::vector<DashboardTargetGroup>& g) { model->setGroups(g); }));
  // A state without a value clears the list rather than keeping the old one, and the cards are
  // rebuilt from no assets.
  auto onAssets = [model](const AsyncValue<std::vector<db::AssetRecord>>& v) {
    model->setAssets(v.hasValue() ? v.value() : std::vector<db::AssetRecord>{});
  };
  keepSubscription(model, scope.listen(assets::assetsProvider, onAssets, ListenOptions{.fireImmediately = true}));
  auto onAccounts = [model](const AsyncValue<std::vector<db::AccountRecord>>& v) {
    model->setAccounts(v.hasValue() ? v.value() : std::vector<db::AccountRecord>{});
  };
  keepSubscription(model, scope.listen(accounts::allAccountsProvider, onAccounts, ListenOptions{.fireImmediately = true}));
  return model;
}

// No filter makes this the browser: cards are not selectable and none is marked as current. No
// parent is given, so the caller has to take charge of the object.
QObject* makeWidgetTargetGroupsViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  return makeWidgetTargetGroupsPageModel(scope, std::nullopt);
}

}  // namespace cindral::dashboard
