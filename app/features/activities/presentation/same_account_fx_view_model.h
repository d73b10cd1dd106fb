#pragma once
// The same-account exchange dialog: one account, a day, two currencies and
// two amounts, written as two legs by ActivityRepository.createSameAccountFx.

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "core/database/tables/account_records.h"

namespace cindral::activities {

class ActivityRepository;

class SameAccountFxViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QStringList accountLabels READ accountLabels CONSTANT)
  Q_PROPERTY(int accountIndex READ accountIndex NOTIFY changed)
  Q_PROPERTY(QDate day READ day NOTIFY changed)
  Q_PROPERTY(QString dateText READ dateText NOTIFY changed)
  Q_PROPERTY(QString fromCurrency READ fromCurrency WRITE setFromCurrency NOTIFY changed)
  Q_PROPERTY(QString toCurrency READ toCurrency WRITE setToCurrency NOTIFY changed)
  Q_PROPERTY(QString fromAmount READ fromAmount WRITE setFromAmount NOTIFY changed)
  Q_PROPERTY(QString toAmount READ toAmount WRITE setToAmount NOTIFY changed)
  Q_PROPERTY(QString rateText READ rateText NOTIFY changed)
  Q_PROPERTY(bool saving READ saving NOTIFY changed)

 public:
  using Clock = std::function<QDateTime()>;
  // `accounts` is not empty (makeSameAccountFxDialog refuses an empty list).
  SameAccountFxViewModel(std::shared_ptr<ActivityRepository> repository, std::vector<db::AccountRecord> accounts,
                         Clock now = {}, QObject* parent = nullptr);
  ~SameAccountFxViewModel() override;

  QStringList accountLabels() const;
  int accountIndex() const;
  QDate day() const { return date_.date(); }
  QDateTime dateTime() const { return date_; }
  QString dateText() const;
  QString fromCurrency() const { return fromCurrency_; }
  QString toCurrency() const { return toCurrency_; }
  QString fromAmount() const { return fromAmount_; }
  QString toAmount() const { return toAmount_; }
  // "1 USD = 7.815 HKD", empty while the amounts give no rate.
  QString rateText() const;
  bool saving() const { return saving_; }

  void setFromCurrency(const QString& v);
  void setToCurrency(const QString& v);
  void setFromAmount(const QString& v);
  void setToAmount(const QString& v);
  // Puts the account's currency into the source currency.
  Q_INVOKABLE void selectAccount(int index);
  // A picked day is taken at local midnight.
  Q_INVOKABLE void setDay(QDate day);
  Q_INVOKABLE void save();
  Q_INVOKABLE void cancel();

 signals:
  void changed();
  void message(const QString& text, bool isError);
  // True once the exchange is written.
  void finished(bool saved);

 private:
  QCoro::Task<void> runSave();
  const db::AccountRecord& account() const;

  std::shared_ptr<ActivityRepository> repository_;
  std::vector<db::AccountRecord> accounts_;
  std::string accountId_;
  QDateTime date_;
  QString fromCurrency_;
  QString toCurrency_;
  QString fromAmount_;
  QString toAmount_;
  bool saving_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The dialog's model, or none for an empty account list (the dialog then
// completes with false at once).
SameAccountFxViewModel* makeSameAccountFxDialog(std::shared_ptr<ActivityRepository> repository,
                                                std::vector<db::AccountRecord> accounts, QObject* parent,
                                                SameAccountFxViewModel::Clock now = {});

}  // namespace cindral::activities
