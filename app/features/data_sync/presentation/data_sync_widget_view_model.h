#pragma once
// The data-sync dashboard widget without a window: its four rings (market,
// mail, events, open) as a list model for the QML rings, and the tap of a
// ring as a request the host carries out (run a sync, open a page). The
// dashboard's registry, gallery and editor frame are not part of this unit:
// the host registers the widget and feeds the inputs.

#include <QAbstractListModel>
#include <QStringList>

#include <vector>

#include "features/data_sync/presentation/data_sync_rings.h"

namespace cindral::data_sync {

// The sizes the widget and its editor offer, in editor order.
QStringList dataSyncWidgetAllowedSizes();

class DataSyncWidgetViewModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(bool compact READ compact NOTIFY layoutChanged)
  Q_PROPERTY(QString size READ size WRITE setSize NOTIFY layoutChanged)

 public:
  enum Role {
    IdRole = Qt::UserRole + 1,
    TextRole,
    IconRole,
    SlicesRole,  // list of {value, color} in percent
    BadgeTextRole,
    BusyRole,
    ColorRole,
    TappableRole,
    ShowTextRole,
    IconScaleRole,
  };

  explicit DataSyncWidgetViewModel(bool preview, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  bool compact() const { return size_ != QLatin1String("medium"); }
  QString size() const { return size_; }
  // Only the allowed sizes; anything else leaves the size alone.
  void setSize(const QString& size);

  void setPalette(const DataSyncPalette& palette);
  // The palette from the theme's colours and the widget's accent.
  Q_INVOKABLE void setThemeColors(bool dark, const QColor& accent, const QColor& tertiary, const QColor& error,
                                  const QColor& outline, const QColor& surfaceContainerHighest);
  // The ring's geometry for a cell: `size` when above 0, else the cell's shorter side.
  Q_INVOKABLE QVariantMap ringGeometry(double size, double offeredShortestSide, double iconScale) const;
  void setMarket(const MarketRingInput& input);
  void setMail(const MailRingInput& input);
  void setEvents(const CloudEventsRingState& state);

  const std::vector<RingData>& rings() const { return rings_; }

  // Emits `requested` with the ring's action unless the ring is inert.
  Q_INVOKABLE void tap(int row);

 signals:
  void layoutChanged();
  void requested(cindral::data_sync::RingTap action);
  // What the host carries out for a tap: a page to push, a message to show.
  void openRequested(const QString& path);
  void messageRequested(const QString& text, bool isError);

 private:
  void rebuild(bool force = false);

  bool preview_;
  QString size_ = QStringLiteral("small");
  DataSyncPalette palette_;
  // Copies of the market inputs; the input's pointers are re-aimed at them.
  struct MarketCopy;
  std::shared_ptr<MarketCopy> market_;
  MailRingInput mail_;
  CloudEventsRingState events_;
  std::vector<RingData> rings_;
};

// The fixed preview rings for QML that has no view model to hand (galleries
// built without a provider scope).
class DataSyncPreviewRings : public DataSyncWidgetViewModel {
  Q_OBJECT
 public:
  explicit DataSyncPreviewRings(QObject* parent = nullptr) : DataSyncWidgetViewModel(true, parent) {}
};

}  // namespace cindral::data_sync
