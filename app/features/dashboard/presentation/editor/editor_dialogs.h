#pragma once
// The six small dialogs with which the widget editors change one setting at
// a time: accounts, risk thresholds, display currency, default preview mode,
// default grouping and cash handling. Each model starts from the caller's
// value; save() gives the chosen value (or nothing while the input is
// invalid) and the caller applies it only when the dialog was saved. No
// dialog writes anything itself.

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "features/dashboard/domain/holding_risk.h"
#include "features/dashboard/domain/holdings_config.h"
#include "features/dashboard/domain/holdings_weight_grouping.h"
#include "features/dashboard/domain/threshold_text.h"

namespace cindral::dashboard {

// One account as the editors list it (archived ones included).
struct EditorAccount {
  std::string id;
  QString name;
  QString currency;
  bool archived = false;
};

struct DashboardAccountSelection {
  bool all = true;
  std::vector<std::string> accountIds;  // sorted ascending; empty when all
  friend bool operator==(const DashboardAccountSelection&, const DashboardAccountSelection&) = default;
};

// "2/3 accounts selected"; "All accounts" when all are chosen and there are
// none to count.
QString accountSelectionSummary(bool all, int selected, int total);
// Ids of deleted accounts are not counted.
int countSelectedAccounts(bool all, const std::set<std::string>& ids, const std::vector<EditorAccount>& accounts);


class AccountSelectionDialogModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString countText READ countText NOTIFY changed)
  // Qt::CheckState: unchecked, partially checked or checked.
  Q_PROPERTY(int selectAllState READ selectAllState NOTIFY changed)
  Q_PROPERTY(QVariantList accounts READ accountRows NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY changed)
 public:
  AccountSelectionDialogModel(bool all, std::set<std::string> ids, QObject* parent = nullptr);

  QString title() const;
  QString countText() const;
  int selectAllState() const;
  QVariantList accountRows() const;
  bool loading() const { return loading_; }
  bool loadFailed() const { return failed_; }

  void setAccounts(std::vector<EditorAccount> accounts);
  void setLoading();
  void setLoadFailed();

  Q_INVOKABLE void clickSelectAll();
  Q_INVOKABLE void toggleAccount(const QString& id, bool ticked);
  Q_INVOKABLE void retry() { emit retryRequested(); }

  bool all() const { return all_; }
  const std::set<std::string>& ids() const { return ids_; }
  int selectedCount() const { return countSelectedAccounts(all_, ids_, accounts_); }
  DashboardAccountSelection save() const;

 signals:
  void changed();
  void retryRequested();

 private:
  bool all_;
  std::set<std::string> ids_;
  std::vector<EditorAccount> accounts_;
  bool loading_ = false;
  bool failed_ = false;
  bool listed_ = false;  // the accounts are in, none may be
};

class RiskThresholdDialogModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString low READ low WRITE setLow NOTIFY changed)
  Q_PROPERTY(QString medium READ medium WRITE setMedium NOTIFY changed)
  Q_PROPERTY(QString high READ high WRITE setHigh NOTIFY changed)
  Q_PROPERTY(QString lowLabel READ lowLabel NOTIFY changed)
  Q_PROPERTY(QString mediumLabel READ mediumLabel NOTIFY changed)
  Q_PROPERTY(QString highLabel READ highLabel NOTIFY changed)
  Q_PROPERTY(QString extremeLine READ extremeLine NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
 public:
  explicit RiskThresholdDialogModel(const HoldingRiskThresholds& current, QObject* parent = nullptr);

  const QString& low() const { return low_; }
  const QString& medium() const { return medium_; }
  const QString& high() const { return high_; }
  void setLow(const QString& t) { edit(low_, t); }
  void setMedium(const QString& t) { edit(medium_, t); }
  void setHigh(const QString& t) { edit(high_, t); }
  QString lowLabel() const;
  QString mediumLabel() const;
  QString highLabel() const;
  QString extremeLine() const;
  const QString& errorText() const { return error_; }

  // None (and the error text) while the input is not strictly increasing
  // from a low bound above 0.
  std::optional<HoldingRiskThresholds> save();
  Q_INVOKABLE bool trySave() { return save().has_value(); }
  HoldingRiskThresholds lastSaved() const { return saved_; }

  // The field holds percent; commas are dropped as everywhere else.
  static std::optional<double> parsePercent(const QString& text);

 signals:
  void changed();

 private:
  void edit(QString& field, const QString& text);
  QString rangeValue(const QString& text) const;

  QString low_, medium_, high_, error_;
  HoldingRiskThresholds saved_;
};

class DisplayCurrencyDialogModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QVariantList options READ options CONSTANT)
  Q_PROPERTY(QString selected READ selected WRITE setSelected NOTIFY changed)
 public:
  // `current` none means following the base currency.
  DisplayCurrencyDialogModel(QString baseCurrency, std::optional<QString> current, QString title = {},
                             QString followLabel = {}, QObject* parent = nullptr);

  const QString& title() const { return title_; }
  QVariantList options() const;  // {value, title, subtitle}
  const QString& selected() const { return selected_; }
  void setSelected(const QString& value);
  // A code, or the empty text for following the base currency.
  QString save() const { return selected_; }

  static const QStringList& offeredCurrencies();

 signals:
  void changed();

 private:
  QString base_;
  QString title_;
  QString follow_;
  QString selected_;
};

// One radio group (view mode, grouping and cash handling).
class ChoiceDialogModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString hint READ hint CONSTANT)
  Q_PROPERTY(QVariantList options READ options CONSTANT)
  Q_PROPERTY(QString selected READ selected WRITE setSelected NOTIFY changed)
 public:
  struct Option {
    QString value;  // storage key
    QString label;
  };
  ChoiceDialogModel(QString title, QString hint, std::vector<Option> options, QString selected,
                    QObject* parent = nullptr);

  const QString& title() const { return title_; }
  const QString& hint() const { return hint_; }
  QVariantList options() const;
  const QString& selected() const { return selected_; }
  void setSelected(const QString& value);
  QString save() const { return selected_; }

  static ChoiceDialogModel* viewMode(const QString& hint, HoldingsViewMode current, QObject* parent = nullptr);
  static ChoiceDialogModel* grouping(const QString& hint, HoldingsWidgetGrouping current, QObject* parent = nullptr);
  static ChoiceDialogModel* cashMode(HoldingsWeightGrouping grouping, HoldingsWeightCashMode current,
                                     QObject* parent = nullptr);

 signals:
  void changed();

 private:
  QString title_;
  QString hint_;
  std::vector<Option> options_;
  QString selected_;
};

// The cash modes a grouping offers, in their order, and where the dialog
// starts for a current mode.
std::vector<HoldingsWeightCashMode> offeredCashModes(HoldingsWeightGrouping grouping);
HoldingsWeightCashMode initialCashMode(HoldingsWeightGrouping grouping, HoldingsWeightCashMode current);
QString cashModeLabel(HoldingsWeightGrouping grouping, HoldingsWeightCashMode mode);

}  // namespace cindral::dashboard
