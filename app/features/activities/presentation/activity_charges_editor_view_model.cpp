/*
 * Holds the charge lines as rows of typed text for a list view and turns them back into values
 * only on save. The constructor fills the rows from existing lines, and the row methods edit the
 * text without checking it. save() reads every row and either stores the complete list and emits
 * finished(true), or returns false with the rows untouched.
 */
#include "features/activities/presentation/activity_charges_editor_view_model.h"

#include "core/formatting/number_format.h"

namespace cindral::activities {

int ActivityChargesEditorViewModel::nextRowId() {
  // One counter serves all editors, so ids are not reused between dialogs. It starts at 1, which
  // keeps the -1 that rowId gives for a bad row distinct. It isn't synchronised, so rows must be
  // created on one thread.
  static int counter = 0;
  return ++counter;
}

ActivityChargesEditorViewModel::ActivityChargesEditorViewModel(const std::vector<ActivityChargeLine>& lines,
                                                               QObject* parent)
    : QAbstractListModel(parent) {
  for (const ActivityChargeLine& line : lines) {
    rows_.push_back({nextRowId(), line.isTax() ? QStringLiteral("tax") : QStringLiteral("fee"),
                     QString::fromStdString(line.label), plainDecimal(line.amount)});
  }
}

int ActivityChargesEditorViewModel::rowCount(const QModelIndex& parent) const {
  // A flat list: Qt asks with a valid parent for an item's children, and there are none.
  return parent.isValid() ? 0 : count();
}

QVariant ActivityChargesEditorViewModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !valid(index.row())) return {};
  const Row& r = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case RowIdRole: return r.id;
    case CategoryRole: return r.category;
    case CategoryIndexRole: return r.category == QLatin1String("tax") ? 1 : 0;
    case LabelRole: return r.label;
    case AmountRole: return r.amount;
    default: return {};
  }
}

QHash<int, QByteArray> ActivityChargesEditorViewModel::roleNames() const {
  return {{RowIdRole, "rowId"},
          {CategoryRole, "category"},
          {CategoryIndexRole, "categoryIndex"},
          {LabelRole, "label"},
          {AmountRole, "amount"}};
}

int ActivityChargesEditorViewModel::rowId(int row) const { return valid(row) ? rows_[static_cast<std::size_t>(row)].id : -1; }
QString ActivityChargesEditorViewModel::label(int row) const {
  return valid(row) ? rows_[static_cast<std::size_t>(row)].label : QString();
}
QString ActivityChargesEditorViewModel::amount(int row) const {
  return valid(row) ? rows_[static_cast<std::size_t>(row)].amount : QString();
}

void ActivityChargesEditorViewModel::addRow() {
  // The begin and end calls must enclose the change so that views stay in step. count() is read
  // before the row is added, so it is the new row's index.
  beginInsertRows({}, count(), count());
  rows_.push_back({nextRowId(), QStringLiteral("fee"), {}, {}});
  endInsertRows();
  emit countChanged();
}

void ActivityChargesEditorViewModel::removeRow(int row) {
  if (!valid(row)) return;
  beginRemoveRows({}, row, row);
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
  emit countChanged();
}

void ActivityChargesEditorViewModel::setCategory(int row, int categoryIndex) {
  if (!valid(row) || (categoryIndex != 0 && categoryIndex != 1)) return;
  rows_[static_cast<std::size_t>(row)].category = categoryIndex == 1 ? QStringLiteral("tax") : QStringLiteral("fee");
  const QModelIndex i = index(row);
  // Both roles are derived from the category, so both are announced.
  emit dataChanged(i, i, {CategoryRole, CategoryIndexRole});
}

// Typing updates the text without a dataChanged, so the field being typed
// into is not rebound under the cursor.
void ActivityChargesEditorViewModel::setLabel(int row, const QString& text) {
  if (valid(row)) rows_[static_cast<std::size_t>(row)].label = text;
}

void ActivityChargesEditorViewModel::setAmount(int row, const QString& text) {
  if (valid(row)) rows_[static_cast<std::size_t>(row)].amount = text;
}

bool ActivityChargesEditorViewModel::save() {
  // Lines gather in a local list first, so a bad row leaves result_ as it was.
  std::vector<ActivityChargeLine> lines;
  lines.reserve(rows_.size());
  for (const Row& r : rows_) {
    const QString label = r.label.trimmed();
    // The decimal type's own strict reader: "1,5" is not a number here.
    const std::optional<Decimal> amount = Decimal::tryParse(r.amount.trimmed().toStdString());
    // A row left blank blocks the save until it is filled in or removed; an amount of zero is
    // accepted.
    if (label.isEmpty() || !amount || amount->isNegative()) return false;
    lines.push_back({r.category.toStdString(), label.toStdString(), *amount});
  }
  // Stored before the signal, so that a handler of finished can already read result().
  result_ = std::move(lines);
  emit finished(true);
  return true;
}

void ActivityChargesEditorViewModel::cancel() { emit finished(false); }

}  // namespace cindral::activities
