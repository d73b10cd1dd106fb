#pragma once
// The developer page over every live widget target: search and two filters,
// the placed widgets that use each target, and the add/edit dialog that saves
// and clears through the widget-target repository.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/database/tables/asset_records.h"
#include "core/database/tables/widget_target_records.h"
#include "features/settings/presentation/widget_placements.h"
#include "features/settings/presentation/widget_target_form.h"

namespace cindral {

class ProviderContainer;
class ProviderSubscription;

// "price", "amount", "ratio", "count", "number": their label; another text
// is its own label.
QString widgetTargetKindLabel(const QString& kind);
QString widgetTargetKindIcon(const std::optional<QString>& kind);
// "0.25 (25%)" for a ratio, "10 USD" for a price or amount with currency.
QString formatWidgetTargetValue(const db::WidgetTargetRecord& target);
// The Widget choice's label of each logical id: the title its first widget
// shows on the dashboard; where widgets of two ids share a title, with the
// tab, the orientation and the place in the layout after it.
std::map<QString, QString> widgetLogicalIdOptionLabels(const std::map<QString, std::vector<WidgetPlacement>>& refs,
                                                       const std::function<QString(const WidgetPlacement&)>& tabName);

class WidgetTargetDialogViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool isNew READ isNew CONSTANT)
  Q_PROPERTY(QString title READ title CONSTANT)
  // [{value, label}]; the last one is "__manual__".
  Q_PROPERTY(QVariantList logicalIdOptions READ logicalIdOptions CONSTANT)
  Q_PROPERTY(QVariantList subjectOptions READ subjectOptions CONSTANT)
  Q_PROPERTY(QVariantList valueKindOptions READ valueKindOptions CONSTANT)
  Q_PROPERTY(QString selectedLogicalId READ selectedLogicalId NOTIFY changed)
  Q_PROPERTY(QString selectedSubject READ selectedSubject NOTIFY changed)
  Q_PROPERTY(QString valueKind READ valueKindText NOTIFY changed)
  Q_PROPERTY(QString logicalIdText MEMBER logicalIdText_ NOTIFY changed)
  Q_PROPERTY(QString subjectText MEMBER subjectText_ NOTIFY changed)
  Q_PROPERTY(QString targetKey MEMBER targetKey_ NOTIFY changed)
  Q_PROPERTY(QString valueText MEMBER valueText_ NOTIFY changed)
  Q_PROPERTY(QString currencyText READ currencyText WRITE setCurrencyText NOTIFY changed)
  Q_PROPERTY(bool needsCurrency READ needsCurrency NOTIFY changed)
  Q_PROPERTY(bool showLogicalIdField READ showLogicalIdField NOTIFY changed)
  Q_PROPERTY(bool showSubjectField READ showSubjectField NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)

 public:
  enum class Outcome { cancelled, saved, cleared };

  WidgetTargetDialogViewModel(std::optional<db::WidgetTargetRecord> existing,
                              std::map<QString, std::vector<WidgetPlacement>> refs,
                              std::vector<db::AssetRecord> assets, QString defaultCurrency,
                              std::map<QString, QString> optionLabels = {}, QObject* parent = nullptr);

  bool isNew() const { return !existing_; }
  QString title() const;
  QVariantList logicalIdOptions() const;
  QVariantList subjectOptions() const;
  QVariantList valueKindOptions() const;
  const QString& selectedLogicalId() const { return selectedLogicalId_; }
  const QString& selectedSubject() const { return selectedSubject_; }
  QString valueKindText() const { return valueKind_.value_or(QString()); }
  const QString& currencyText() const { return currencyText_; }
  void setCurrencyText(const QString& text);
  bool needsCurrency() const { return widgetTargetNeedsCurrency(valueKind_, currencyText_); }
  bool showLogicalIdField() const { return isNew() && selectedLogicalId_ == kManualChoice; }
  bool showSubjectField() const { return isNew() && selectedSubject_ == kManualChoice; }
  const QString& error() const { return error_; }
  const std::optional<db::WidgetTargetRecord>& existing() const { return existing_; }
  Outcome outcome() const { return outcome_; }
  const std::optional<WidgetTargetValue>& result() const { return result_; }

  Q_INVOKABLE void chooseLogicalId(const QString& value);
  Q_INVOKABLE void chooseSubject(const QString& value);
  // "" for no kind.
  Q_INVOKABLE void chooseValueKind(const QString& kind);
  Q_INVOKABLE void save();
  Q_INVOKABLE void clear();
  Q_INVOKABLE void cancel();

 signals:
  void changed();
  // Exactly once.
  void finished();

 private:
  void finish(Outcome outcome);

  std::optional<db::WidgetTargetRecord> existing_;
  std::map<QString, std::vector<WidgetPlacement>> refs_;
  std::map<QString, QString> optionLabels_;
  std::vector<db::AssetRecord> assets_;
  QString defaultCurrency_;
  QString selectedLogicalId_, selectedSubject_;
  QString logicalIdText_, subjectText_, targetKey_, valueText_, currencyText_;
  std::optional<QString> valueKind_;
  QString error_;
  Outcome outcome_ = Outcome::cancelled;
  std::optional<WidgetTargetValue> result_;
  bool done_ = false;
};

class WidgetTargetsViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  // [{id, icon, title, lines: [..], shared, updated}] after the filters.
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
  Q_PROPERTY(QString countText READ countText NOTIFY changed)
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY changed)
  Q_PROPERTY(QString targetKeyFilter READ targetKeyFilter WRITE setTargetKeyFilter NOTIFY changed)
  Q_PROPERTY(QString valueKindFilter READ valueKindFilter WRITE setValueKindFilter NOTIFY changed)
  // [{value, label}], "all" first.
  Q_PROPERTY(QVariantList targetKeyChoices READ targetKeyChoices NOTIFY changed)
  Q_PROPERTY(QVariantList valueKindChoices READ valueKindChoices NOTIFY changed)

 public:
  explicit WidgetTargetsViewModel(ProviderContainer& scope, QObject* parent = nullptr);
  ~WidgetTargetsViewModel() override;

  bool loading() const { return loading_; }
  const QString& errorText() const { return errorText_; }
  QVariantList rows() const;
  QString countText() const;
  const QString& query() const { return query_; }
  void setQuery(const QString& q);
  const QString& targetKeyFilter() const { return keyFilter_; }
  void setTargetKeyFilter(const QString& f);
  const QString& valueKindFilter() const { return kindFilter_; }
  void setValueKindFilter(const QString& f);
  QVariantList targetKeyChoices() const;
  QVariantList valueKindChoices() const;

  // The dialog for a new target ("") or the target with that id; the page
  // shows it and the view model applies its result when it closes.
  Q_INVOKABLE void openEditor(const QString& targetId) { std::ignore = runEditor(targetId); }
  // Asks first (confirmRequested), then clears.
  Q_INVOKABLE void requestClear(const QString& targetId);
  Q_INVOKABLE void confirmClear(const QString& targetId) { std::ignore = clearTarget(targetId); }

  QCoro::Task<void> runEditor(QString targetId);
  QCoro::Task<void> clearTarget(QString targetId);
  std::vector<const db::WidgetTargetRecord*> shown() const;

 signals:
  void changed();
  void dialogOpened(QObject* dialog);
  void confirmRequested(const QString& title, const QString& message, const QString& targetId);
  void snackbar(const QString& text, bool isError);

 private:
  const db::WidgetTargetRecord* find(const QString& id) const;
  QString searchText(const db::WidgetTargetRecord& t) const;

  ProviderContainer& scope_;
  std::vector<std::unique_ptr<ProviderSubscription>> subs_;
  std::vector<db::WidgetTargetRecord> targets_;
  std::vector<db::AssetRecord> assets_;
  std::map<QString, std::vector<WidgetPlacement>> refs_;
  bool loading_ = true;
  QString errorText_;
  QString query_;
  QString keyFilter_ = QStringLiteral("all");
  QString kindFilter_ = QStringLiteral("all");
};

}  // namespace cindral
