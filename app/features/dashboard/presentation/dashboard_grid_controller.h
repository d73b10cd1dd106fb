#pragma once
// The dashboard grid as QML sees it: a list model over DashboardGridEngine
// (one row per item: itemId, gx, gy, gw, gh, resizable) with the slot
// count, the rows in use and the edit mode. DashboardGrid.qml draws it and
// calls moveItem / resizeItem when a drag or a resize handle is released.

#include <QAbstractListModel>

#include <functional>
#include <memory>
#include <vector>

#include "features/dashboard/presentation/dashboard_grid_engine.h"

namespace cindral::dashboard {

class DashboardGridController : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int slotCount READ slotCount NOTIFY geometryChanged)
  Q_PROPERTY(int rowsUsed READ rowsUsed NOTIFY geometryChanged)
  Q_PROPERTY(bool editing READ editing NOTIFY editingChanged)

 public:
  enum Role { ItemIdRole = Qt::UserRole + 1, XRole, YRole, WRole, HRole, ResizableRole };

  // `onChanged` gets the whole item list after every change the grid makes.
  DashboardGridController(std::vector<DashboardGridItem> items, int slotCount,
                          DashboardGridEngine::LayoutChanged onChanged, QObject* parent = nullptr);
  ~DashboardGridController() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  int slotCount() const { return engine_.slotCount(); }
  int rowsUsed() const { return engine_.rowCount(); }
  bool editing() const { return engine_.editing(); }
  void setEditing(bool on);
  void setSizePolicy(DashboardGridEngine::SizePolicy policy) { engine_.setSizePolicy(std::move(policy)); }
  void setSlotCount(int columns);
  void importItems(std::vector<DashboardGridItem> items);
  bool updateItem(const std::string& id, const std::function<DashboardGridItem(DashboardGridItem)>& change);
  const std::vector<DashboardGridItem>& items() const { return engine_.items(); }

  Q_INVOKABLE bool moveItem(const QString& id, int x, int y);
  Q_INVOKABLE bool resizeItem(const QString& id, int w, int h);
  Q_INVOKABLE bool isFree(int x, int y) const { return engine_.isFree(x, y); }
  // Whether a resize to w x h would be accepted (the handle's preview).
  Q_INVOKABLE bool sizeAllowed(const QString& id, int w, int h) const;
  // The resize handle's default action: the item at its next accepted size.
  Q_INVOKABLE bool stepSize(const QString& id);

 signals:
  void geometryChanged();
  void editingChanged();

 private:
  void refresh(const std::vector<std::string>& idsBefore);
  std::vector<std::string> ids() const;

  DashboardGridEngine engine_;
  DashboardGridEngine::LayoutChanged onChanged_;
};

}  // namespace cindral::dashboard
