/*
 * Presents the grid engine to QML as a flat list model and turns engine changes into model
 * signals. A changing call notes the ids, lets the engine work, then has refresh tell the views;
 * importItems brackets the engine call with a model reset instead. The owner's callback runs
 * inside the engine call, so it comes before `dataChanged` and `geometryChanged`. A refused change
 * emits nothing.
 */
#include "features/dashboard/presentation/dashboard_grid_controller.h"

namespace cindral::dashboard {

// The engine settles overlaps while it is built but reports nothing then, so an owner that needs
// the settled positions reads items().
DashboardGridController::DashboardGridController(std::vector<DashboardGridItem> items, int slotCount,
                                                 DashboardGridEngine::LayoutChanged onChanged, QObject* parent)
    : QAbstractListModel(parent), engine_(std::move(items), slotCount), onChanged_(std::move(onChanged)) {
  // The model follows first, then the owner hears of the change.
  engine_.setLayoutChanged([this](const std::vector<DashboardGridItem>& all) {
    if (onChanged_) onChanged_(all);
  });
}

DashboardGridController::~DashboardGridController() = default;

int DashboardGridController::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(engine_.items().size());
}

QVariant DashboardGridController::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const DashboardGridItem& item = engine_.items()[static_cast<std::size_t>(index.row())];
  switch (role) {
    case ItemIdRole:
      return QString::fromStdString(item.id);
    case XRole:
      return item.x;
    case YRole:
      return item.y;
    case WRole:
      return item.w;
    case HRole:
      return item.h;
    case ResizableRole:
      return item.resizable;
    default:
      return {};
  }
}

QHash<int, QByteArray> DashboardGridController::roleNames() const {
  // A QML delegate has an x and y of its own, which gx and gy do not collide with.
  return {{ItemIdRole, "itemId"}, {XRole, "gx"}, {YRole, "gy"}, {WRole, "gw"}, {HRole, "gh"},
          {ResizableRole, "resizable"}};
}

std::vector<std::string> DashboardGridController::ids() const {
  std::vector<std::string> out;
  for (const auto& item : engine_.items()) out.push_back(item.id);
  return out;
}

void DashboardGridController::refresh(const std::vector<std::string>& idsBefore) {
  if (ids() == idsBefore) {
    // One move can push several other items, so the whole range is announced, not just the row
    // that was touched. An empty model has no last row to name.
    if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1));
  } else {
    beginResetModel();
    endResetModel();
  }
  emit geometryChanged();
}

void DashboardGridController::setEditing(bool on) {
  if (engine_.editing() == on) return;
  // The engine only stores this flag; moves and resizes are not refused while it is off.
  engine_.setEditing(on);
  emit editingChanged();
}

// The engine reports before the model has told its views; a report during
// an import therefore sees the new items, and the views catch up right after.
void DashboardGridController::setSlotCount(int columns) {
  const auto before = ids();
  engine_.setSlotCount(columns);
  refresh(before);
}

void DashboardGridController::importItems(std::vector<DashboardGridItem> items) {
  // The new list may differ in length and ids, so the swap happens between begin and end, where
  // views expect the rows to change.
  beginResetModel();
  engine_.importItems(std::move(items));
  endResetModel();
  emit geometryChanged();
}

bool DashboardGridController::updateItem(const std::string& id,
                                         const std::function<DashboardGridItem(DashboardGridItem)>& change) {
  const auto before = ids();
  if (!engine_.updateItem(id, change)) return false;
  refresh(before);
  return true;
}

bool DashboardGridController::moveItem(const QString& id, int x, int y) {
  const auto before = ids();
  // Fails only for an unknown id. A drop beyond the row is pulled back inside and still succeeds,
  // so the final slot can differ from x and y.
  if (!engine_.moveItem(id.toStdString(), x, y)) return false;
  refresh(before);
  return true;
}

bool DashboardGridController::resizeItem(const QString& id, int w, int h) {
  const auto before = ids();
  if (!engine_.resizeItem(id.toStdString(), w, h)) return false;
  refresh(before);
  return true;
}

bool DashboardGridController::stepSize(const QString& id) {
  const auto size = engine_.nextSize(id.toStdString());
  // nextSize offers only sizes that canResize accepts; with none to offer, this is false and the
  // item stays as it is.
  return size && resizeItem(id, size->first, size->second);
}

bool DashboardGridController::sizeAllowed(const QString& id, int w, int h) const {
  // The item's current size gives false too, since it would change nothing.
  return engine_.canResize(id.toStdString(), w, h);
}

}  // namespace cindral::dashboard
