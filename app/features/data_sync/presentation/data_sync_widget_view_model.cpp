/*
 * Serves the data-sync rings as a list model. Each setter for market, mail, events or palette
 * stores its input and calls rebuild(), which makes all rings afresh from the stored inputs and
 * resets the model only if they differ or the palette forces it. data() then reads the finished
 * rings, and tap() turns a row into a request signal. A preview goes the same way but takes fixed
 * rings and ignores the stored inputs.
 */
#include "features/data_sync/presentation/data_sync_widget_view_model.h"

#include <QVariantMap>

#include "features/quotes/application/quote_sync_controller.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::data_sync {

QStringList dataSyncWidgetAllowedSizes() { return {QStringLiteral("small"), QStringLiteral("medium")}; }

// Owns the market values, because MarketRingInput only points at them and a later rebuild(), set
// off by mail or events, needs them after the caller's objects may be gone.
struct DataSyncWidgetViewModel::MarketCopy {
  std::optional<quotes::QuoteSyncProgress> progress;
  std::optional<quotes::SyncReport> report;
  int neverSynced = 0;
  bool inProgress = false;
};

// Building here gives the list its rows before any input arrives, with the palette still at its
// default.
DataSyncWidgetViewModel::DataSyncWidgetViewModel(bool preview, QObject* parent)
    : QAbstractListModel(parent), preview_(preview), market_(std::make_shared<MarketCopy>()) {
  rebuild();
}

// The list is flat, so a valid parent has no children.
int DataSyncWidgetViewModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rings_.size());
}

QVariant DataSyncWidgetViewModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rings_.size())) return {};
  const RingData& ring = rings_[index.row()];
  switch (role) {
    case IdRole:
      return ring.id;
    case TextRole:
      return ring.text();
    case IconRole:
      return ring.icon;
    case SlicesRole: {
      QVariantList list;
      for (const auto& slice : syncRingSlices(ring.segments, palette_.track))
        list.append(QVariantMap{{QStringLiteral("value"), slice.value}, {QStringLiteral("color"), slice.color}});
      return list;
    }
    case BadgeTextRole:
      return syncRingBadgeText(ring.badgeCount);
    case BusyRole:
      return ring.busy;
    case ColorRole:
      // Only a pending market ring sets a highlight; the others take the accent.
      return ring.highlight.value_or(palette_.accent);
    case TappableRole:
      return ring.tap != RingTap::none;
    case ShowTextRole:
      // The enter ring turns statusInRing off, so its text is not shown at any size.
      return compact() && ring.statusInRing;
    case IconScaleRole:
      return compact() ? 0.3 : 0.4;
    default:
      return {};
  }
}

QHash<int, QByteArray> DataSyncWidgetViewModel::roleNames() const {
  return {{IdRole, "ringId"},       {TextRole, "text"},       {IconRole, "icon"},
          {SlicesRole, "slices"},   {BadgeTextRole, "badge"}, {BusyRole, "busy"},
          {ColorRole, "ringColor"}, {TappableRole, "tappable"}, {ShowTextRole, "showText"},
          {IconScaleRole, "iconScale"}};
}

// An unknown size is ignored and the previous one stays.
void DataSyncWidgetViewModel::setSize(const QString& size) {
  if (size == size_ || !dataSyncWidgetAllowedSizes().contains(size)) return;
  size_ = size;
  // The rings do not depend on the size, so no rebuild is needed; views are only told to read the
  // rows again. The check for empty keeps the last index from becoming row -1.
  emit layoutChanged();
  if (!rings_.empty()) emit dataChanged(index(0), index(static_cast<int>(rings_.size()) - 1));
}

void DataSyncWidgetViewModel::setPalette(const DataSyncPalette& palette) {
  // The widget pushes its colours as it is made and again as its model and
  // accent arrive; each rebuild resets the model and remakes the rings' views
  // (about 20 ms of the root view's first frame, bench_window first_frame_ms).
  if (palette == palette_) return;
  palette_ = palette;
  // Forced, because data() also reads the track and accent colours straight from the palette.
  // Those can change while the rings compare equal, and the views would keep the old colours.
  rebuild(true);
}

void DataSyncWidgetViewModel::setThemeColors(bool dark, const QColor& accent, const QColor& tertiary,
                                             const QColor& error, const QColor& outline,
                                             const QColor& surfaceContainerHighest) {
  DataSyncPalette p;
  p.success = syncRingSuccessColor(dark);
  p.skipped = syncRingSkippedColor(dark);
  p.error = error;
  p.outline = outline;
  p.track = surfaceContainerHighest;
  p.track.setAlphaF(0.55f);
  // A theme without a tertiary colour passes an invalid one, and the accent takes its place.
  p.pendingQuotes = tertiary.isValid() ? tertiary : accent;
  p.accent = accent;
  setPalette(p);
}

QVariantMap DataSyncWidgetViewModel::ringGeometry(double size, double offeredShortestSide, double iconScale) const {
  return syncRingGeometryMap(size, offeredShortestSide, iconScale);
}

// A null pointer clears the stored value, so an earlier progress or report does not linger.
void DataSyncWidgetViewModel::setMarket(const MarketRingInput& input) {
  market_->progress = input.progress ? std::optional(*input.progress) : std::nullopt;
  market_->report = input.lastReport ? std::optional(*input.lastReport) : std::nullopt;
  market_->neverSynced = input.neverSyncedCount;
  market_->inProgress = input.inProgressFlag;
  rebuild();
}

void DataSyncWidgetViewModel::setMail(const MailRingInput& input) {
  mail_ = input;
  rebuild();
}

void DataSyncWidgetViewModel::setEvents(const CloudEventsRingState& state) {
  events_ = state;
  rebuild();
}

void DataSyncWidgetViewModel::rebuild(bool force) {
  const AppLocalizations& texts = AppLocalizations::of();
  std::vector<RingData> rings;
  if (preview_) {
    rings = previewRings(palette_, texts);
  } else {
    // These pointers lead into market_ and are used only during this call.
    const MarketRingInput market{market_->progress ? &*market_->progress : nullptr,
                                 market_->report ? &*market_->report : nullptr, market_->neverSynced,
                                 market_->inProgress};
    // This order is the row order that tap() and the views index by, and previewRings() keeps the
    // same one.
    rings = {marketRing(market, MarketRingOptions{false}, palette_, texts), mailRing(mail_, palette_, texts),
             eventsRing(events_, palette_, texts), enterRing(palette_, texts, true)};
  }
  // The live widget reads every source again as each one arrives, mostly to
  // the same rings; a reset remakes the rings' views (~9 ms of the root
  // view's first frame, bench_window first_frame_ms).
  if (!force && rings == rings_) return;
  beginResetModel();
  rings_ = std::move(rings);
  endResetModel();
}

// A row outside the list is ignored. Preview rings carry no tap, so a preview emits nothing.
void DataSyncWidgetViewModel::tap(int row) {
  if (row < 0 || row >= static_cast<int>(rings_.size())) return;
  if (rings_[row].tap != RingTap::none) emit requested(rings_[row].tap);
}

}  // namespace cindral::data_sync
