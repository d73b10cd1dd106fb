#pragma once
// A list model of prepared rows for the data tools' long lists (lots,
// disposals, ledger rows, import runs): each row a map whose keys are the
// role names, fixed when the model is made.

#include <QAbstractListModel>
#include <QByteArrayList>
#include <QVariantMap>

#include <vector>

namespace cindral::diagnostics {

class VariantRowsModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  VariantRowsModel(QByteArrayList roles, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  int count() const { return static_cast<int>(rows_.size()); }
  const QVariantMap& at(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
  QVariant value(int row, const QString& key) const { return at(row).value(key); }
  void reset(std::vector<QVariantMap> rows);

 signals:
  void countChanged();

 private:
  QByteArrayList roles_;
  std::vector<QVariantMap> rows_;
};

}  // namespace cindral::diagnostics
