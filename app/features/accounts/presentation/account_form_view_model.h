/*
 * Exposes the form to QML as properties: free texts, and pickers made of a label list and a
 * position in it. One changed signal serves every changing property, so each edit makes bindings
 * read all of them again, including derived ones such as the total. The lists are constant because
 * platforms, portfolios and currency choices are fixed at construction. An owner creates the
 * object from Inputs, connects to finished and disposes of the form when it fires.
 */
#pragma once
// The account form dialog: creates or edits one account. Fields hidden by the
// type or the advanced-fields feature keep their values and are saved as
// they are.

#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/database/tables/account_records.h"
#include "core/database/tables/platform_records.h"
#include "core/database/tables/portfolio_records.h"
#include "core/domain/domain_enums.h"
#include "core/money/decimal.h"

namespace cindral {
class PageNotifier;
}

namespace cindral::accounts {

class AccountRepository;

class AccountFormViewModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(bool editing READ editing CONSTANT)
  Q_PROPERTY(bool advanced READ advanced CONSTANT)
  Q_PROPERTY(QString name MEMBER name_ NOTIFY changed)
  Q_PROPERTY(QString groupName MEMBER group_ NOTIFY changed)
  Q_PROPERTY(QString accountNumber MEMBER accountNumber_ NOTIFY changed)
  Q_PROPERTY(QString provider MEMBER provider_ NOTIFY changed)
  Q_PROPERTY(QString providerAccountId MEMBER providerAccountId_ NOTIFY changed)
  Q_PROPERTY(QString historicalProfit READ historicalProfit WRITE setHistoricalProfit NOTIFY changed)
  Q_PROPERTY(QString historicalLoss READ historicalLoss WRITE setHistoricalLoss NOTIFY changed)
  Q_PROPERTY(QStringList platformLabels READ platformLabels CONSTANT)
  Q_PROPERTY(int platformIndex READ platformIndex WRITE setPlatformIndex NOTIFY changed)
  Q_PROPERTY(QStringList typeLabels READ typeLabels CONSTANT)
  Q_PROPERTY(int typeIndex READ typeIndex WRITE setTypeIndex NOTIFY changed)
  Q_PROPERTY(QStringList currencyChoices READ currencyChoices CONSTANT)
  Q_PROPERTY(int currencyIndex READ currencyIndex WRITE setCurrencyIndex NOTIFY changed)
  Q_PROPERTY(QString currency READ currency NOTIFY changed)
  Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
  Q_PROPERTY(bool showAccounting READ showAccounting NOTIFY changed)
  Q_PROPERTY(QStringList methodLabels READ methodLabels CONSTANT)
  Q_PROPERTY(int methodIndex READ methodIndex WRITE setMethodIndex NOTIFY changed)
  Q_PROPERTY(QStringList trackingLabels READ trackingLabels CONSTANT)
  Q_PROPERTY(int trackingIndex READ trackingIndex WRITE setTrackingIndex NOTIFY changed)
  Q_PROPERTY(QStringList portfolioLabels READ portfolioLabels CONSTANT)
  Q_PROPERTY(int portfolioIndex READ portfolioIndex WRITE setPortfolioIndex NOTIFY changed)
  Q_PROPERTY(QString nameError READ nameError NOTIFY changed)
  Q_PROPERTY(QString profitError READ profitError NOTIFY changed)
  Q_PROPERTY(QString lossError READ lossError NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)

 public:
  // A snapshot taken when the form opens; later changes to platforms or portfolios do not reach
  // it.
  struct Inputs {
    // Shared with a running save, so the repository lives until that save ends even if the form
    // goes first.
    std::shared_ptr<AccountRepository> repository;
    // Used only for the message of a failed save; a null notifier drops that message.
    std::shared_ptr<PageNotifier> notifier;
    std::vector<db::PlatformRecord> platforms;
    std::vector<db::PortfolioRecord> portfolios;
    std::optional<db::AccountRecord> account;  // absent: a new account
    // Ignored when editing; a new account falls back to USD when it is empty.
    QString baseCurrency;                      // empty: not known yet
    bool advanced = false;                     // "experimental.accountAdvancedFields"
  };
  explicit AccountFormViewModel(Inputs inputs, QObject* parent = nullptr);
  ~AccountFormViewModel() override;

  static QStringList currencyChoicesFor(const QString& current);
  // Trimmed; nothing when empty or not a decimal number.
  static std::optional<Decimal> parseOptionalAmount(const QString& text);
  // Blank is valid; otherwise a decimal that is not negative.
  static bool validHistoricalAmount(const QString& text);

  QString title() const;
  bool editing() const { return account_.has_value(); }
  bool advanced() const { return advanced_; }
  QString historicalProfit() const { return profit_; }
  QString historicalLoss() const { return loss_; }
  void setHistoricalProfit(const QString& text);
  void setHistoricalLoss(const QString& text);
  QStringList platformLabels() const;
  int platformIndex() const;
  void setPlatformIndex(int index);
  QStringList typeLabels() const;
  int typeIndex() const { return indexOf(type_); }
  void setTypeIndex(int index);
  QStringList currencyChoices() const { return currencyChoices_; }
  // QStringList gives -1 for a missing entry; the constructor adds any non-empty currency to the
  // choices, so only an empty one can end there.
  int currencyIndex() const { return static_cast<int>(currencyChoices_.indexOf(currency_)); }
  void setCurrencyIndex(int index);
  QString currency() const { return currency_; }
  QString totalText() const;
  // Needs the advanced feature and a type that holds positions, so changing the type can show or
  // hide this part at once through changed.
  bool showAccounting() const { return advanced_ && isPositionHolding(type_); }
  QStringList methodLabels() const;
  int methodIndex() const { return indexOf(method_); }
  void setMethodIndex(int index);
  QStringList trackingLabels() const;
  int trackingIndex() const { return trackingMode_ == QStringLiteral("holdings") ? 1 : 0; }
  void setTrackingIndex(int index);
  QStringList portfolioLabels() const;
  int portfolioIndex() const;
  void setPortfolioIndex(int index);
  QString nameError() const { return nameError_; }
  QString profitError() const { return profitError_; }
  QString lossError() const { return lossError_; }
  bool busy() const { return busy_; }

  // Test seams: what a save would pass.
  AccountType type() const { return type_; }
  CostBasisMethod method() const { return method_; }
  QString trackingMode() const { return trackingMode_; }
  QString platformId() const { return platformId_; }
  QString portfolioId() const { return portfolioId_; }
  Decimal historicalTotal() const;

  Q_INVOKABLE void save();
  Q_INVOKABLE void cancel();
  // The dialog stays open with the input; save may run again.
  void saveFailed();

 signals:
  void changed();
  // true after a successful save, false on cancel.
  void finished(bool saved);

 private:
  bool validate();
  // Indices into portfolios_ of the portfolios the picker lists after its first choice.
  std::vector<std::size_t> listedPortfolios() const;

  std::shared_ptr<AccountRepository> repository_;
  std::shared_ptr<PageNotifier> notifier_;
  std::vector<db::PlatformRecord> platforms_;
  std::vector<db::PortfolioRecord> portfolios_;
  // The record as it was when the form opened; edits go to the fields below and never into it. Its
  // presence decides between update and create.
  std::optional<db::AccountRecord> account_;
  bool advanced_ = false;

  // Kept exactly as typed, amounts included, so that half-finished input is not rewritten during
  // editing; amounts are parsed on each read of the total and on save.
  QString name_, group_, accountNumber_, provider_, providerAccountId_, profit_, loss_;
  // The defaults for type, method and tracking mode stand for a new account; the constructor
  // overwrites them when editing.
  AccountType type_ = AccountType::securities;
  CostBasisMethod method_ = CostBasisMethod::wac;
  QString currency_;
  QStringList currencyChoices_;
  // Empty means no portfolio. It can hold the id of a portfolio the picker does not list, which
  // then shows as position 0.
  QString portfolioId_;
  QString trackingMode_ = QStringLiteral("transactions");
  QString platformId_;
  QString nameError_, profitError_, lossError_;
  // Set from the start of a save until it fails; blocks save() and cancel(), and stays set after a
  // success.
  bool busy_ = false;
};

}  // namespace cindral::accounts
