#pragma once
// A list model of plain rows: each row is a map from role name to value, the
// role names fixed when the model is made. For the short lists of the
// settings pages, rebuilt whole on every change.

#include <QAbstractListModel>
#include <QByteArrayList>
#include <QVariantMap>

#include <vector>

namespace cindral::accounts {

class RowListModel final : public QAbstractListModel {
  Q_OBJECT
 public:
  RowListModel(QByteArrayList roles, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  void reset(std::vector<QVariantMap> rows);
  // Replaces the values given for one row.
  void update(int row, const QVariantMap& values);
  const std::vector<QVariantMap>& rows() const { return rows_; }
  // The value of a role in a row; invalid outside the list.
  QVariant value(int row, const char* role) const;

 private:
  QByteArrayList roles_;
  std::vector<QVariantMap> rows_;
};

}  // namespace cindral::accounts
