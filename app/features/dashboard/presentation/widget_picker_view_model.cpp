/*
 * Works out the card sizes of a picker and carries a pick through to its end. Previews are built
 * once in the constructor, while a new content width only recomputes the layout and makes the
 * lists be read again. A pick goes out through a service callback together with the tab and
 * orientation, and the answer comes back as an optional draft or an applied flag. Drafts, applied
 * templates and cancelling all end in finish(), which settles the result once.
 */
#include "features/dashboard/presentation/widget_picker_view_model.h"

#include <algorithm>
#include <cmath>

#include "features/dashboard/presentation/dashboard_widget_source.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::dashboard {

namespace {
// Passes the size along because a string_view need not end in a null character.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

WidgetPickerLayout widgetPickerLayout(DashboardOrientation orientation, double availableWidth, double contentWidth) {
  const DashboardGridSpec spec = DashboardGridSpec::forOrientation(orientation);
  WidgetPickerLayout l;
  // What is left for cells after both insets and the gaps between columns. With 8 columns, an
  // inset of 16 and a gap of 8, a width of 800 leaves 800 - 32 - 56 = 712, or 89 per cell.
  const double room = availableWidth - 2 * spec.inset - (spec.columns - 1) * spec.gap;
  // Cells never go below 48, even where the columns then need more than the available width. In
  // the example above a width of 300 would give 26.5 and is raised to 48.
  l.cellSize = std::max(48.0, room > 0 ? room / spec.columns : 0.0);
  // Two half-width cards and a space of 16 fill one row: 400 gives 192 each. The lower bound of 1
  // covers a content width of 0, where the formula would give -8.
  l.halfWidth = std::max(1.0, std::floor((contentWidth - 16) / 2));
  l.templateCardWidth =
      std::min({contentWidth, spec.pixelSizeFor(DashboardWidgetSize::small, l.cellSize).first, l.halfWidth});
  // The icon grows with its card up to 64, which it reaches at a card width of about 178.
  l.templateIconSize = std::min(64.0, 0.36 * l.templateCardWidth);
  return l;
}

double widgetPickerCardWidth(const WidgetPickerLayout& layout, DashboardOrientation orientation,
                             DashboardWidgetSize defaultSize, double contentWidth) {
  const DashboardGridSpec spec = DashboardGridSpec::forOrientation(orientation);
  double width = std::min(spec.pixelSizeFor(defaultSize, layout.cellSize).first, contentWidth);
  if (defaultSize == DashboardWidgetSize::small) width = std::min(width, layout.halfWidth);
  return width;
}

WidgetPickerViewModel::WidgetPickerViewModel(const DashboardWidgetRegistry& registry,
                                             const DashboardTemplateRegistry& templates,
                                             DashboardWidgetSource* source, QString tabId,
                                             DashboardOrientation orientation, double availableWidth,
                                             WidgetPickerServices services, QObject* parent)
    : QObject(parent),
      registry_(registry),
      templateRegistry_(templates),
      source_(source),
      tabId_(std::move(tabId)),
      orientation_(orientation),
      availableWidth_(availableWidth),
      services_(std::move(services)) {
  // The content width is still 0 here, so template cards have no width until setContentWidth()
  // supplies one.
  layout_ = widgetPickerLayout(orientation_, availableWidth_, contentWidth_);
  // Without a source no previews are made, and widgets() returns an invalid variant under "built"
  // for each kind.
  if (source_) {
    for (const auto* d : registry_.definitionsFor(orientation_)) {
      built_.insert(q(d->id), source_->build(d->sampleInstance("picker_" + d->id), true, true, this));
    }
  }
}

QString WidgetPickerViewModel::orientationText() const { return q(storageKey(orientation_)); }

void WidgetPickerViewModel::setContentWidth(double width) {
  // An unchanged width stops here, since layoutChanged is also the notify signal of both lists and
  // would have them rebuilt for nothing.
  if (width == contentWidth_) return;
  contentWidth_ = width;
  layout_ = widgetPickerLayout(orientation_, availableWidth_, contentWidth_);
  emit layoutChanged();
}

QVariantList WidgetPickerViewModel::templates() const {
  const AppLocalizations& t = AppLocalizations::of();
  QVariantList out;
  for (const auto& d : templateRegistry_.definitions()) {
    out.push_back(QVariantMap{{QStringLiteral("id"), q(d.id)},
                              {QStringLiteral("title"), d.title ? d.title(t) : QString()},
                              {QStringLiteral("description"), d.description ? d.description(t) : QString()},
                              {QStringLiteral("icon"), d.icon}});
  }
  return out;
}

QVariantList WidgetPickerViewModel::widgets() const {
  const AppLocalizations& t = AppLocalizations::of();
  QVariantList out;
  for (const auto* d : registry_.definitionsFor(orientation_)) {
    // A kind without a title shows its id instead, while a missing description stays empty.
    out.push_back(QVariantMap{
        {QStringLiteral("kind"), q(d->id)},
        {QStringLiteral("title"), d->title ? d->title(t) : q(d->id)},
        {QStringLiteral("description"), d->description ? d->description(t) : QString()},
        {QStringLiteral("width"), widgetPickerCardWidth(layout_, orientation_, d->defaultSize, contentWidth_)},
        {QStringLiteral("defaultSize"), q(storageKey(d->defaultSize))},
        {QStringLiteral("built"), built_.value(q(d->id))}});
  }
  return out;
}

void WidgetPickerViewModel::pickWidget(const QString& kind) {
  const DashboardWidgetDefinition* d = registry_.find(kind.toStdString());
  if (!d || !services_.openEditor || finished_) return;
  if (editorOpen_) return;
  QPointer<WidgetPickerViewModel> self(this);
  // Shared because the callback may run inside openEditor() or long after this function has
  // returned.
  auto answered = std::make_shared<bool>(false);
  services_.openEditor(*d, tabId_, orientation_, [self, answered](std::optional<DashboardWidgetDraft> draft) {
    *answered = true;
    // The editor may answer after the picker has been destroyed.
    if (!self) return;
    // No draft means the editor was left without a result, so the picker stays open for another
    // pick.
    if (draft) self->finish(std::move(draft));
    self->setEditorOpen(false);
  });
  // An editor that answered at once (a kind without one) never was open.
  if (!*answered) setEditorOpen(true);
}

void WidgetPickerViewModel::setEditorOpen(bool open) {
  // Also absorbs the false sent by an editor that answered at once, when the flag was never
  // raised.
  if (editorOpen_ == open) return;
  editorOpen_ = open;
  emit editorOpenChanged();
}

void WidgetPickerViewModel::pickTemplate(const QString& id) {
  const DashboardTemplateDefinition* d = templateRegistry_.find(id.toStdString());
  if (!d || !services_.openTemplate || finished_) return;
  QPointer<WidgetPickerViewModel> self(this);
  // Closes only after an apply, and without a draft, since the template page has already done the
  // work. Otherwise the picker stays as it was.
  services_.openTemplate(*d, tabId_, orientation_, [self](bool applied) {
    if (applied && self) self->finish(std::nullopt);
  });
}

void WidgetPickerViewModel::cancel() { finish(std::nullopt); }

// The first call wins, so a later cancel() can't discard a draft. Flag and result are set before
// the signal, so that a slot reading isFinished() or result() sees the final state.
void WidgetPickerViewModel::finish(std::optional<DashboardWidgetDraft> draft) {
  if (finished_) return;
  finished_ = true;
  result_ = std::move(draft);
  emit finished();
}

}  // namespace cindral::dashboard
