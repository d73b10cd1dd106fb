#pragma once
// The weight slice dialog's view model: a slice's amount and share, its
// target weight as a percent and an amount field that follow each other,
// the gap to the target, the budget left by the other slices' targets and
// the slice's members. Save writes one "weight" target of value kind
// "ratio" through the widget target store, so every widget of the same
// target group draws the new band. Steps through the slices on screen
// (never the merged "other"); read-only in previews.

#include <QLocale>
#include <QObject>
#include <QRgb>
#include <QString>
#include <QVariantList>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/dashboard/domain/holdings_weight_metrics.h"
#include "features/dashboard/presentation/widgets/holdings_weight/holdings_weight_ui.h"

namespace cindral::dashboard {

class HoldingTargetStore;

struct HoldingsWeightSliceDialogArgs {
  HoldingsWeightSlice slice;
  std::vector<HoldingsWeightSlice> slicesOnScreen;
  HoldingsWeightMetrics metrics;
  HoldingsWeightGrouping grouping = HoldingsWeightGrouping::asset;
  QRgb accentColor = 0;
  std::string logicalId;
  HoldingsWeightTargets targets;
  bool readOnly = false;
};

class HoldingsWeightSliceDialogModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title NOTIFY sliceChanged)
  Q_PROPERTY(QString groupingLabel READ groupingLabel CONSTANT)
  Q_PROPERTY(QString currency READ currency CONSTANT)
  Q_PROPERTY(QColor accentColor READ accentColor CONSTANT)
  Q_PROPERTY(bool readOnly READ readOnly CONSTANT)
  Q_PROPERTY(bool canSwitchSlices READ canSwitchSlices CONSTANT)
  Q_PROPERTY(QString previousLabel READ previousLabel NOTIFY sliceChanged)
  Q_PROPERTY(QString nextLabel READ nextLabel NOTIFY sliceChanged)
  Q_PROPERTY(QString previousTooltip READ previousTooltip NOTIFY sliceChanged)
  Q_PROPERTY(QString nextTooltip READ nextTooltip NOTIFY sliceChanged)
  Q_PROPERTY(bool hasSubject READ hasSubject NOTIFY sliceChanged)
  Q_PROPERTY(QString subjectTooltip READ subjectTooltip NOTIFY sliceChanged)
  Q_PROPERTY(QString amountText READ amountText NOTIFY sliceChanged)
  Q_PROPERTY(QString shareText READ shareText NOTIFY sliceChanged)
  Q_PROPERTY(QString amountField READ amountField NOTIFY fieldsChanged)
  Q_PROPERTY(QString percentField READ percentField NOTIFY fieldsChanged)
  Q_PROPERTY(QString deltaText READ deltaText NOTIFY fieldsChanged)
  Q_PROPERTY(bool deltaIsZero READ deltaIsZero NOTIFY fieldsChanged)
  Q_PROPERTY(QString budgetText READ budgetText NOTIFY fieldsChanged)
  Q_PROPERTY(bool overBudget READ overBudget NOTIFY fieldsChanged)
  Q_PROPERTY(QString error READ error NOTIFY stateChanged)
  Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)
  Q_PROPERTY(bool changed READ changed NOTIFY stateChanged)
  Q_PROPERTY(bool hasMembers READ hasMembers NOTIFY sliceChanged)
  Q_PROPERTY(bool membersExpanded READ membersExpanded NOTIFY sliceChanged)
  Q_PROPERTY(QVariantList members READ members NOTIFY sliceChanged)
  Q_PROPERTY(int index READ index NOTIFY sliceChanged)

 public:
  HoldingsWeightSliceDialogModel(HoldingsWeightSliceDialogArgs args, std::shared_ptr<HoldingTargetStore> store,
                                 QLocale locale = QLocale(), QObject* parent = nullptr);
  ~HoldingsWeightSliceDialogModel() override;

  QString title() const;
  QString groupingLabel() const;
  QString currency() const { return QString::fromStdString(args_.metrics.displayCurrency); }
  QColor accentColor() const { return QColor::fromRgba(args_.accentColor); }
  bool readOnly() const { return args_.readOnly; }
  bool canSwitchSlices() const { return slices_.size() > 1; }
  QString previousLabel() const;
  QString nextLabel() const;
  QString previousTooltip() const;
  QString nextTooltip() const;
  bool hasSubject() const;
  QString subjectTooltip() const;
  QString amountText() const;
  QString shareText() const;
  QString amountField() const { return amount_; }
  QString percentField() const { return percent_; }
  QString deltaText() const;
  bool deltaIsZero() const;
  QString budgetText() const;
  bool overBudget() const;
  QString error() const { return error_; }
  bool saving() const { return saving_; }
  bool changed() const { return changed_; }
  bool hasMembers() const { return !slice().members.empty(); }
  bool membersExpanded() const { return membersExpanded_; }
  QVariantList members() const;
  int index() const { return index_; }
  const HoldingsWeightSlice& slice() const { return slices_[index_]; }
  const std::vector<HoldingsWeightSlice>& slices() const { return slices_; }
  const HoldingsWeightTargets& targets() const { return targets_; }

  Q_INVOKABLE void setAmountText(const QString& text);
  Q_INVOKABLE void setPercentText(const QString& text);
  // Empties both fields; the stored target goes on the next save.
  Q_INVOKABLE void clearFields();
  Q_INVOKABLE void save() { saveAsync(); }
  Q_INVOKABLE void previous() { switchSlice(-1); }
  Q_INVOKABLE void next() { switchSlice(1); }
  Q_INVOKABLE void toggleMembers();
  Q_INVOKABLE void openSubject();
  // Ends the dialog with the changed flag (close icon, Cancel, Close).
  Q_INVOKABLE void close();
  // The view is done with it (also a dismissal without a result).
  Q_INVOKABLE void release();

  QCoro::Task<void> saveAsync();

 signals:
  void sliceChanged();
  void fieldsChanged();
  void stateChanged();
  void toast(const QString& message);
  void closed(bool changed);
  // Closes without result, then the asset or account page opens.
  void routeRequested(const QString& path);

 private:
  Decimal total() const;
  std::optional<Decimal> parsedTarget() const;
  std::optional<Decimal> storedTarget() const;
  Decimal otherTargetTotal() const;
  std::optional<Decimal> delta() const;
  void switchSlice(int step);
  void resetInputs();
  QCoro::Task<void> clearStored();

  HoldingsWeightSliceDialogArgs args_;
  std::shared_ptr<HoldingTargetStore> store_;
  QLocale locale_;
  std::vector<HoldingsWeightSlice> slices_;
  int index_ = 0;
  HoldingsWeightTargets targets_;
  QString amount_;
  QString percent_;
  bool saving_ = false;
  bool changed_ = false;
  bool open_ = true;
  bool membersExpanded_ = false;
  QString error_;
};

// Field texts: amounts with exactly two decimals and no grouping; percents
// of a fraction, whole or with one decimal (25, 12.5).
QString holdingsWeightAmountFieldText(const std::optional<Decimal>& amount);
QString holdingsWeightPercentFieldText(const std::optional<Decimal>& fraction);

}  // namespace cindral::dashboard
