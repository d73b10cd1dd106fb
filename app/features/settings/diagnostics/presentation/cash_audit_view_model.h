#pragma once
// The cash audit: every negative-cash interval, or one account's latest
// interval with its likely causes, its running cash ledger, a proposed
// deposit and ignoring the interval.

#include <QAbstractItemModel>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/database/tables/account_records.h"
#include "core/database/tables/activity_records.h"
#include "core/providers/providers.h"
#include "features/portfolio/domain/cash_audit.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
#include "features/portfolio/domain/portfolio_summary.h"

namespace cindral::diagnostics {

class VariantRowsModel;

// The Material icon of a stored activity type ("help_outline" for unknown).
QString activityTypeIcon(std::string_view storedType);
// The deposit the dialog proposes: the negated lowest balance when it is
// below zero, else the negated latest balance; empty when not above zero.
QString proposedDepositText(const kernel::NegativeCashInterval& interval);

class CashAuditViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString status READ status NOTIFY changed)  // "loading", "error" or "data"
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  // With an account: the ledger view of its latest interval.
  Q_PROPERTY(bool ledgerMode READ ledgerMode CONSTANT)
  // One map per interval: accountId, title, subtitle.
  Q_PROPERTY(QVariantList intervals READ intervals NOTIFY changed)
  Q_PROPERTY(QString accountName READ accountName NOTIFY changed)
  Q_PROPERTY(QString firstNegativeLine READ firstNegativeLine NOTIFY changed)
  Q_PROPERTY(QString lowestLine READ lowestLine NOTIFY changed)
  // One map per suspect: activityId, icon, title, subtitle.
  Q_PROPERTY(QVariantList suspects READ suspects NOTIFY changed)
  // Rows: activityId, icon, title, subtitle, balance, negative, flagged.
  Q_PROPERTY(QAbstractItemModel* ledger READ ledger CONSTANT)

 public:
  CashAuditViewModel(ProviderContainer& scope, std::optional<std::string> accountId, QObject* parent = nullptr);
  ~CashAuditViewModel() override;

  QString status() const { return status_; }
  QString errorText() const { return error_; }
  bool empty() const { return status_ == QLatin1String("data") && shown_.empty(); }
  bool ledgerMode() const { return accountId_.has_value(); }
  QVariantList intervals() const { return intervalRows_; }
  QString accountName() const { return accountName_; }
  QString firstNegativeLine() const { return firstNegativeLine_; }
  QString lowestLine() const { return lowestLine_; }
  QVariantList suspects() const { return suspects_; }
  QAbstractItemModel* ledger() const;
  const VariantRowsModel& ledgerRows() const { return *ledger_; }

  // Builds the stored lines again in the current language.
  Q_INVOKABLE void retranslate() { rebuild(); }
  Q_INVOKABLE void refresh();
  Q_INVOKABLE void openInterval(int row);
  Q_INVOKABLE void editActivity(const QString& activityId);
  // The deposit dialog's starting text.
  Q_INVOKABLE QString proposedDeposit() const;
  // The dialog's text; nothing is written unless it reads as a number above zero.
  Q_INVOKABLE void addDeposit(const QString& text) { std::ignore = runAddDeposit(text); }
  // After the user confirmed.
  Q_INVOKABLE void ignoreInterval() { std::ignore = runIgnore(); }

  QCoro::Task<void> runAddDeposit(QString text);
  QCoro::Task<void> runIgnore();

 signals:
  void changed();
  void snackbarRequested(const QString& message, bool isError);
  void routeRequested(const QString& path);

 private:
  void rebuild();
  QString nameOf(const std::string& accountId) const;
  const kernel::NegativeCashInterval* current() const { return shown_.empty() ? nullptr : &shown_.front(); }

  ProviderContainer& scope_;
  std::optional<std::string> accountId_;
  QString status_ = QStringLiteral("loading");
  QString error_;
  std::vector<kernel::NegativeCashInterval> shown_;
  std::vector<db::AccountRecord> accounts_;
  std::shared_ptr<const std::vector<db::ActivityRecord>> activities_;
  std::optional<kernel::PortfolioSummary> summary_;
  kernel::SharedKernelResult result_;
  QVariantList intervalRows_;
  QString accountName_, firstNegativeLine_, lowestLine_;
  QVariantList suspects_;
  VariantRowsModel* ledger_;
  std::vector<ProviderSubscription> subscriptions_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace cindral::diagnostics
