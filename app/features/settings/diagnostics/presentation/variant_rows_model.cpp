/*
 * Serves prepared maps to a view by turning each role name into a role number and back, and swaps
 * all rows at once.
 */
#include "features/settings/diagnostics/presentation/variant_rows_model.h"

namespace cindral::diagnostics {

VariantRowsModel::VariantRowsModel(QByteArrayList roles, QObject* parent)
    : QAbstractListModel(parent), roles_(std::move(roles)) {}

int VariantRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant VariantRowsModel::data(const QModelIndex& index, int role) const {
  // Undoes the numbering of roleNames: with Qt::UserRole at 256, role 257 is key 0. Built-in roles
  // such as Qt::DisplayRole give a negative key and so an empty value.
  const int key = role - Qt::UserRole - 1;
  if (!index.isValid() || index.row() >= count() || key < 0 || key >= roles_.size()) return {};
  return rows_[static_cast<std::size_t>(index.row())].value(QString::fromLatin1(roles_[key]));
}

QHash<int, QByteArray> VariantRowsModel::roleNames() const {
  QHash<int, QByteArray> names;
  for (int i = 0; i < roles_.size(); ++i) names.insert(Qt::UserRole + 1 + i, roles_[i]);
  return names;
}

void VariantRowsModel::reset(std::vector<QVariantMap> rows) {
  // Compared before the move, which takes the contents of `rows`.
  const bool resized = rows.size() != rows_.size();
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
  if (resized) emit countChanged();
}

}  // namespace cindral::diagnostics
