/*
 * Computes the miniature drawings of a template for both orientations and runs the steps that put
 * the template on a tab. The constructor builds the preview maps once from the canvas geometry and
 * the widget source. apply() opens a dialog model holding two ticks, and that model's finished
 * signal leads to applyTask(), which writes through the workspace controller. busy_ is set for the
 * length of the write and blocks a second apply. The outcome comes back as signals: message with a
 * text, then finished(true) on success.
 */
#include "features/dashboard/presentation/dashboard_template_page_view_model.h"

#include <algorithm>

#include "features/dashboard/data/dashboard_workspace_controller.h"
#include "features/dashboard/domain/widget_target_group.h"
#include "features/dashboard/presentation/dashboard_widget_source.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::dashboard {

namespace {

// Sizes before scaling. A span of n cells covers the gaps inside it as well: two cells take 2 * 34
// + 12 = 80.
constexpr double kMiniCell = 34;
constexpr double kMiniGap = 12;

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QString orientationLabel(DashboardOrientation o) {
  const AppLocalizations& t = AppLocalizations::of();
  return o == DashboardOrientation::portrait ? t.dashboardOrientationPortrait() : t.dashboardOrientationLandscape();
}

// A tab that is missing and a layout that was never configured read the same here, so the dialog
// shows a status line in either case.
QString layoutStatus(const DashboardWorkspace& ws, const QString& tabId, DashboardOrientation o) {
  const AppLocalizations& t = AppLocalizations::of();
  const DashboardTab* tab = ws.findTab(tabId.toStdString());
  if (!tab || !tab->layout(o).configured) return t.dashboardNotConfigured();
  return t.dashboardWidgetCount(static_cast<int>(tab->layout(o).widgets.size()));
}

}  // namespace

// An empty canvas gives 1, which avoids dividing by zero. A canvas of 400 by 300 in a box of 200
// by 300 gives min(1, 0.5, 1) = 0.5, so the tighter side decides.
double DashboardTemplateCanvas::scaleToFit(double boxWidth, double boxHeight) const {
  if (width <= 0 || height <= 0) return 1;
  return std::min({1.0, boxWidth / width, boxHeight / height});
}

// Positions come from the resolver, not straight from the template, so the miniature shows where
// the widgets end up. The result holds pointers to the placements rather than copies and must not
// outlive them.
DashboardTemplateCanvas dashboardTemplateCanvas(DashboardOrientation orientation, const DashboardTemplateLayout& layout) {
  const DashboardGridSpec spec = DashboardGridSpec::forOrientation(orientation);
  const double p = spec.inset;
  DashboardTemplateCanvas c;
  int bottom = 0;
  for (const auto& r : resolveDashboardTemplatePlacements(spec, layout)) {
    const GridCells cells = spec.dimensionsFor(r.placement->size);
    // The lowest occupied row edge sets the canvas height below; a widget at row 6 that is 2 rows
    // high makes it 8.
    bottom = std::max(bottom, r.y + cells.rows);
    // One step on the grid is a cell plus a gap, 34 + 12 = 46, so column 2 starts 92 past the
    // inset.
    c.placements.push_back({r.placement, r.x, r.y, p + r.x * (kMiniCell + kMiniGap), p + r.y * (kMiniCell + kMiniGap),
                            cells.columns * kMiniCell + (cells.columns - 1) * kMiniGap,
                            cells.rows * kMiniCell + (cells.rows - 1) * kMiniGap});
  }
  c.width = spec.columns * kMiniCell + 2 * p + (spec.columns - 1) * kMiniGap;
  // With bottom at 8 this is 8 * 34 + 7 * 12 = 356 plus the inset on both sides. Without rows the
  // gap count would be -1, hence the inner max; the outer one keeps an empty or very flat layout
  // at 120.
  c.height = std::max(120.0, 2 * p + bottom * kMiniCell + std::max(bottom - 1, 0) * kMiniGap);
  return c;
}

// Placements without a target group are passed over and equal buckets collapse into one. A group
// without a grouping keeps the bar with nothing after it, so it does not match the same kind with
// a grouping.
std::set<std::string> dashboardTemplateTargetGroupBuckets(const DashboardTemplateLayout& layout) {
  std::set<std::string> out;
  for (const auto& placement : layout.placements) {
    const auto spec = widgetTargetGroupSpecFor(placement.props, placement.type);
    if (!spec) continue;
    out.insert(spec->kind + "|" + (spec->grouping ? std::string(storageKey(*spec->grouping)) : std::string()));
  }
  return out;
}

// The whole bucket has to match, grouping included; the grouping is cut off only for the result. A
// kind that shares two groupings is therefore listed twice, which does not matter to the page, as
// it just asks whether the list is empty.
std::vector<std::string> dashboardTemplateSharedTargetGroupTypes(const DashboardTemplateDefinition& tmpl) {
  const auto portrait = dashboardTemplateTargetGroupBuckets(tmpl.portrait);
  const auto landscape = dashboardTemplateTargetGroupBuckets(tmpl.landscape);
  std::vector<std::string> out;
  for (const auto& bucket : portrait) {
    if (landscape.count(bucket)) out.push_back(bucket.substr(0, bucket.find('|')));
  }
  return out;
}

// ---------------------------------------------------------------- dialog

DashboardTemplateApplyDialogModel::DashboardTemplateApplyDialogModel(QString title, QString portraitTitle,
                                                                     QString portraitStatus, QString landscapeTitle,
                                                                     QString landscapeStatus, bool sharedGroups,
                                                                     QObject* parent)
    : QObject(parent),
      title_(std::move(title)),
      portraitTitle_(std::move(portraitTitle)),
      portraitStatus_(std::move(portraitStatus)),
      landscapeTitle_(std::move(landscapeTitle)),
      landscapeStatus_(std::move(landscapeStatus)),
      shared_(sharedGroups) {}

// Setting the same value again stays silent. The one signal also serves confirmEnabled and
// showTargetGroupNote, which are derived from the two ticks.
void DashboardTemplateApplyDialogModel::setPortraitSelected(bool on) {
  if (portrait_ == on) return;
  portrait_ = on;
  emit selectionChanged();
}

void DashboardTemplateApplyDialogModel::setLandscapeSelected(bool on) {
  if (landscape_ == on) return;
  landscape_ = on;
  emit selectionChanged();
}

std::set<DashboardOrientation> DashboardTemplateApplyDialogModel::chosen() const {
  std::set<DashboardOrientation> out;
  if (portrait_) out.insert(DashboardOrientation::portrait);
  if (landscape_) out.insert(DashboardOrientation::landscape);
  return out;
}

// done_ makes finished fire at most once per dialog. With both ticks off nothing happens and the
// dialog stays open for another choice or a cancel.
void DashboardTemplateApplyDialogModel::confirm() {
  if (done_ || !confirmEnabled()) return;
  done_ = true;
  emit finished(true);
}

// Shares the latch with confirm(), so a dismissal that follows a confirm is ignored.
void DashboardTemplateApplyDialogModel::cancel() {
  if (done_) return;
  done_ = true;
  emit finished(false);
}

// ---------------------------------------------------------------- page

DashboardTemplatePageViewModel::DashboardTemplatePageViewModel(ProviderContainer& scope,
                                                               const DashboardTemplateDefinition& tmpl,
                                                               const DashboardWidgetRegistry& registry,
                                                               DashboardWidgetSource* source, QString tabId,
                                                               DashboardOrientation orientation,
                                                               DashboardTemplatePageServices services, QObject* parent)
    : QObject(parent),
      scope_(scope),
      tmpl_(tmpl),
      registry_(registry),
      tabId_(std::move(tabId)),
      orientation_(orientation),
      services_(std::move(services)) {
  // Runs in the body because preview() reads the members set above. The source is used during this
  // call and not kept.
  previews_ = {preview(DashboardOrientation::portrait, source), preview(DashboardOrientation::landscape, source)};
}

QString DashboardTemplatePageViewModel::title() const {
  return tmpl_.title ? tmpl_.title(AppLocalizations::of()) : q(tmpl_.id);
}

QString DashboardTemplatePageViewModel::description() const {
  return tmpl_.description ? tmpl_.description(AppLocalizations::of()) : QString();
}

QString DashboardTemplatePageViewModel::currentDashboard() const {
  const QString label = services_.tabLabel ? services_.tabLabel(tabId_, orientation_) : tabId_;
  return AppLocalizations::of().dashboardTemplateCurrentDashboard(label);
}

// Builds the map the page draws one orientation from. All its sample widgets share a single time
// stamp.
QVariantMap DashboardTemplatePageViewModel::preview(DashboardOrientation o, DashboardWidgetSource* source) {
  const AppLocalizations& t = AppLocalizations::of();
  const DashboardTemplateLayout& layout = tmpl_.layout(o);
  const DashboardTemplateCanvas canvas = dashboardTemplateCanvas(o, layout);
  const DashboardTime now = dashboardNow();
  QVariantList placements;
  for (const auto& p : canvas.placements) {
    QVariantMap m{{QStringLiteral("left"), p.left},   {QStringLiteral("top"), p.top},
                  {QStringLiteral("width"), p.width}, {QStringLiteral("height"), p.height},
                  {QStringLiteral("kind"), q(p.placement->type)}, {QStringLiteral("label"), q(p.placement->type)}};
    // A kind the registry does not know, or a missing source, leaves out "built"; the frame, kind
    // and label are still there to draw.
    if (registry_.find(p.placement->type) && source) {
      DashboardWidgetInstance i;
      // A template can hold the same kind more than once, so the position is part of the id, as in
      // "template_preview_data_overview_3_0".
      i.id = "template_preview_" + p.placement->type + "_" + std::to_string(p.x) + "_" + std::to_string(p.y);
      i.type = p.placement->type;
      i.size = std::string(storageKey(p.placement->size));
      i.x = p.x;
      i.y = p.y;
      i.updatedAt = now;
      i.accentColor = p.placement->accentColor;
      i.dataSource = p.placement->dataSource;
      i.props = p.placement->props;
      m.insert(QStringLiteral("built"), source->build(i, true, true, this));
    }
    placements.push_back(m);
  }
  const int count = static_cast<int>(layout.placements.size());
  return {{QStringLiteral("orientation"), q(storageKey(o))},
          {QStringLiteral("title"), o == DashboardOrientation::portrait ? t.dashboardTemplatePortraitTitle()
                                                                         : t.dashboardTemplateLandscapeTitle()},
          {QStringLiteral("count"), count},
          {QStringLiteral("countText"), t.dashboardWidgetCount(count)},
          {QStringLiteral("canvasWidth"), canvas.width},
          {QStringLiteral("canvasHeight"), canvas.height},
          {QStringLiteral("placements"), placements}};
}

// Does nothing for a template without content or while an apply is running. The workspace is
// copied, so the status lines describe the layouts as they were when the dialog opened.
void DashboardTemplatePageViewModel::apply() {
  if (!ready() || busy_) return;
  const AppLocalizations& t = AppLocalizations::of();
  const DashboardWorkspace ws = scope_.read(dashboardWorkspaceProvider).workspace;
  const auto row = [&](DashboardOrientation o) {
    const QString label = services_.tabLabel ? services_.tabLabel(tabId_, o) : tabId_;
    return orientationLabel(o) + QStringLiteral(" · ") + label;
  };
  // The page is the parent, so a dialog that never gets an answer is destroyed with it.
  auto* dialog = new DashboardTemplateApplyDialogModel(
      t.dashboardTemplateApplyTitle(title()), row(DashboardOrientation::portrait),
      layoutStatus(ws, tabId_, DashboardOrientation::portrait), row(DashboardOrientation::landscape),
      layoutStatus(ws, tabId_, DashboardOrientation::landscape), showTargetGroupNote(), this);
  QPointer<DashboardTemplatePageViewModel> self(this);
  // Connected before the dialog is shown, so an answer given right inside showDialog is not
  // missed. The choice is copied out first, and the dialog goes through deleteLater because it is
  // still emitting at this point.
  connect(dialog, &DashboardTemplateApplyDialogModel::finished, this, [self, dialog](bool accepted) {
    const auto chosen = dialog->chosen();
    dialog->deleteLater();
    if (!self || !accepted || chosen.empty()) return;
    self->applyTask(chosen);
  });
  if (services_.showDialog) services_.showDialog(dialog);
  emit dialogRequested(dialog);
}

// The set is taken by value because the coroutine outlives the slot that starts it.
QCoro::Task<void> DashboardTemplatePageViewModel::applyTask(std::set<DashboardOrientation> chosen) {
  QPointer<DashboardTemplatePageViewModel> self(this);
  busy_ = true;
  emit busyChanged();
  std::vector<DashboardOrientation> applied;
  QString failure;
  try {
    // The local keeps hold of the controller across the suspension, even if the page is destroyed
    // meanwhile.
    auto controller = scope_.notifier(dashboardWorkspaceProvider);
    applied = co_await controller->applyTemplate(chosen, registry_, tabId_.toStdString(), tmpl_);
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  } catch (...) {
    // Other exception types are caught too, so busy_ is cleared below whatever was thrown.
    failure = QStringLiteral("unknown error");
  }
  // The page may have closed during the write. This check has to come before the first use of a
  // member or signal after the co_await.
  if (!self) co_return;
  busy_ = false;
  emit busyChanged();
  if (!failure.isEmpty()) {
    // The page stays open and nothing was applied.
    if (services_.logFailure) services_.logFailure(failure);
    emit message(failure);
    co_return;
  }
  const AppLocalizations& t = AppLocalizations::of();
  QStringList labels;
  // Names the orientations the controller reports as applied, not the ones that were ticked.
  for (DashboardOrientation o : applied) labels << orientationLabel(o);
  emit message(t.dashboardTemplateApplied(title(), labels.join(t.dashboardTemplateListSeparator())));
  // Sent after the message, since the page closes on it.
  emit finished(true);
}

}  // namespace cindral::dashboard
