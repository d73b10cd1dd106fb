#pragma once
// The holding detail dialog's view model: one holding's figures, and its
// entry, take-profit and stop-loss targets as a value and a percent field
// that follow each other as the user types. Save writes only the fields the
// user changed, through the widget target store, so every widget of the
// same target group shows the new targets. Steps through all holdings of
// the chart; read-only in previews.

#include <QColor>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <QCoroTask>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/dashboard/presentation/widgets/holdings/holdings_toolkit.h"

namespace cindral::dashboard {

class WidgetTargetRepository;

// Where the dialog writes; the application's is the widget target
// repository (each write with its sync-outbox change).
class HoldingTargetStore {
 public:
  virtual ~HoldingTargetStore() = default;
  virtual QCoro::Task<void> save(std::string logicalId, std::string subjectKey, std::string targetKey, Decimal value,
                                 std::string valueKind, std::string currency) = 0;
  virtual QCoro::Task<void> clear(std::string logicalId, std::string subjectKey, std::string targetKey) = 0;
};
std::shared_ptr<HoldingTargetStore> repositoryTargetStore(std::shared_ptr<WidgetTargetRepository> repository);

struct HoldingDetailDialogArgs {
  HoldingChartEntry entry;
  std::vector<HoldingChartEntry> entries;
  std::string logicalId;
  std::string displayCurrency;
  QRgb accentColor = 0;
  std::vector<HoldingTargetKind> targetKinds;  // in the order shown
  bool readOnly = false;
  HoldingsChartTheme theme;
};

// "amount" for the entry target, "price" for the others.
std::string_view holdingTargetValueKind(HoldingTargetKind kind) noexcept;

class HoldingDetailDialogModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title NOTIFY entryChanged)
  Q_PROPERTY(QString currency READ currency CONSTANT)
  Q_PROPERTY(bool readOnly READ readOnly CONSTANT)
  Q_PROPERTY(bool canSwitchEntries READ canSwitchEntries CONSTANT)
  Q_PROPERTY(QString previousLabel READ previousLabel NOTIFY entryChanged)
  Q_PROPERTY(QString nextLabel READ nextLabel NOTIFY entryChanged)
  Q_PROPERTY(QString previousTooltip READ previousTooltip NOTIFY entryChanged)
  Q_PROPERTY(QString nextTooltip READ nextTooltip NOTIFY entryChanged)
  Q_PROPERTY(QVariantList editors READ editors NOTIFY editorsChanged)
  Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)
  Q_PROPERTY(QString error READ error NOTIFY stateChanged)
  Q_PROPERTY(bool changed READ changed NOTIFY stateChanged)
  Q_PROPERTY(int index READ index NOTIFY entryChanged)

 public:
  HoldingDetailDialogModel(HoldingDetailDialogArgs args, std::shared_ptr<HoldingTargetStore> store,
                           QLocale locale = QLocale(), QObject* parent = nullptr);
  ~HoldingDetailDialogModel() override;

  QString title() const;
  QString currency() const { return QString::fromStdString(args_.displayCurrency); }
  bool readOnly() const { return args_.readOnly; }
  bool canSwitchEntries() const { return entries_.size() > 1; }
  QString previousLabel() const;
  QString nextLabel() const;
  QString previousTooltip() const;
  QString nextTooltip() const;
  QVariantList editors() const;
  bool saving() const { return saving_; }
  QString error() const { return error_; }
  bool changed() const { return changed_; }
  int index() const { return index_; }
  const HoldingChartEntry& entry() const { return entries_[index_]; }
  const std::vector<HoldingChartEntry>& entries() const { return entries_; }

  // Cells of the summary: {label, value, hasColor, color}; the order of
  // cells 4 to 6 follows the column count (3 from 360 px wide, else 2).
  Q_INVOKABLE QVariantList summaryCells(int columns) const;
  Q_INVOKABLE QString valueText(int editor) const;
  Q_INVOKABLE QString percentText(int editor) const;
  Q_INVOKABLE QString hintText(int editor) const;
  Q_INVOKABLE void setValueText(int editor, const QString& text);
  Q_INVOKABLE void setPercentText(int editor, const QString& text);
  Q_INVOKABLE void clearTarget(int editor);
  Q_INVOKABLE void save();
  Q_INVOKABLE void previous() { switchEntry(-1); }
  Q_INVOKABLE void next() { switchEntry(1); }
  Q_INVOKABLE void openAsset();
  Q_INVOKABLE void close();
  // The view is done with it.
  Q_INVOKABLE void release() { deleteLater(); }

  QCoro::Task<void> saveAsync();

 signals:
  void entryChanged();
  void editorsChanged();
  void stateChanged();
  void toast(const QString& message);
  // The dialog's result: whether any save succeeded.
  void closed(bool changed);
  // Closes without result and opens the asset's page.
  void assetRequested(const QString& assetId);

 private:
  struct Field {
    HoldingTargetKind kind;
    QString value;
    QString percent;
    QString filledValue;  // what the value field was filled with
  };
  void switchEntry(int step);
  void resetFields();
  bool percentPossible(HoldingTargetKind kind) const;
  std::optional<Decimal> percentFromTarget(HoldingTargetKind kind, const Decimal& value) const;
  std::optional<Decimal> targetFromPercent(HoldingTargetKind kind, const Decimal& percent) const;
  QString targetText(HoldingTargetKind kind, const Decimal& value) const;
  std::optional<Decimal> parse(const QString& text) const;

  HoldingDetailDialogArgs args_;
  std::shared_ptr<HoldingTargetStore> store_;
  QLocale locale_;
  std::vector<HoldingChartEntry> entries_;
  int index_ = 0;
  std::vector<Field> fields_;
  bool saving_ = false;
  bool changed_ = false;
  bool closed_ = false;
  QString error_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Value-field and percent texts: the entry target with exactly two
// decimals, prices as plain decimals; percents whole or with one decimal.
QString holdingBuildTargetText(const Decimal& value);
QString holdingPercentText(const Decimal& percent);

}  // namespace cindral::dashboard
