/*
 * Serves rows held as maps to Qt views, numbering the roles by their position in the list given at
 * construction. reset() swaps the whole content, while update() changes one row in place.
 */
#include "features/accounts/presentation/row_list_model.h"

namespace cindral::accounts {

RowListModel::RowListModel(QByteArrayList roles, QObject* parent)
    : QAbstractListModel(parent), roles_(std::move(roles)) {}

int RowListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant RowListModel::data(const QModelIndex& index, int role) const {
  // Reverses the numbering of roleNames(): Qt::UserRole + 1 is entry 0, so built-in roles such as
  // Qt::DisplayRole come out negative and yield an invalid value.
  const int r = role - (Qt::UserRole + 1);
  if (!index.isValid() || index.row() >= rowCount() || r < 0 || r >= roles_.size()) return {};
  return rows_[static_cast<std::size_t>(index.row())].value(QString::fromLatin1(roles_[r]));
}

QHash<int, QByteArray> RowListModel::roleNames() const {
  QHash<int, QByteArray> names;
  for (int i = 0; i < roles_.size(); ++i) names.insert(Qt::UserRole + 1 + i, roles_[i]);
  return names;
}

void RowListModel::reset(std::vector<QVariantMap> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

void RowListModel::update(int row, const QVariantMap& values) {
  if (row < 0 || row >= rowCount()) return;
  auto& r = rows_[static_cast<std::size_t>(row)];
  // Merges: keys missing from `values` keep what they had. The signal below names no roles, which
  // tells views that any may have changed.
  for (auto it = values.begin(); it != values.end(); ++it) r.insert(it.key(), it.value());
  emit dataChanged(index(row), index(row));
}

QVariant RowListModel::value(int row, const char* role) const {
  if (row < 0 || row >= rowCount()) return {};
  return rows_[static_cast<std::size_t>(row)].value(QString::fromLatin1(role));
}

}  // namespace cindral::accounts
