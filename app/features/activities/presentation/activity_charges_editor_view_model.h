#pragma once
// The charges editor dialog: fee and tax lines of one activity as editable
// rows. Each row keeps a program-wide identity, so removing one never moves
// another row's typed text into its place.

#include <QAbstractListModel>
#include <QString>

#include <optional>
#include <vector>

#include "features/activities/domain/activity_charge_line.h"

namespace cindral::activities {

class ActivityChargesEditorViewModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(bool empty READ empty NOTIFY countChanged)
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role { RowIdRole = Qt::UserRole + 1, CategoryRole, CategoryIndexRole, LabelRole, AmountRole };

  explicit ActivityChargesEditorViewModel(const std::vector<ActivityChargeLine>& lines, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  bool empty() const { return rows_.empty(); }
  int count() const { return static_cast<int>(rows_.size()); }
  int rowId(int row) const;
  QString label(int row) const;
  QString amount(int row) const;

  Q_INVOKABLE void addRow();
  Q_INVOKABLE void removeRow(int row);
  // 0 fee, 1 tax; anything else is ignored.
  Q_INVOKABLE void setCategory(int row, int categoryIndex);
  Q_INVOKABLE void setLabel(int row, const QString& text);
  Q_INVOKABLE void setAmount(int row, const QString& text);
  // Closes with the lines when every row reads; otherwise stays open and
  // says nothing.
  Q_INVOKABLE bool save();
  Q_INVOKABLE void cancel();

  // The saved lines; nothing until save succeeded.
  const std::optional<std::vector<ActivityChargeLine>>& result() const { return result_; }

 signals:
  void countChanged();
  // The lines on save; nothing on cancel.
  void finished(bool saved);

 private:
  struct Row {
    int id;
    QString category;
    QString label;
    QString amount;
  };
  static int nextRowId();
  bool valid(int row) const { return row >= 0 && row < count(); }

  std::vector<Row> rows_;
  std::optional<std::vector<ActivityChargeLine>> result_;
};

}  // namespace cindral::activities
