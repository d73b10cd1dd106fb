/*
 * Turns kernel cash-audit results into text and rows for two views: a list of all negative-cash
 * intervals, or one account's ledger when an account id was given. Provider listeners cache their
 * latest values in fields, and each then calls rebuild(), which derives the displayed state from
 * those fields and emits changed(). Writes go the other way: a coroutine saves through a
 * repository, then invalidates providers, so fresh values come back through the same listeners.
 * The coroutines can outlive the object, so they check a shared flag after every wait before
 * touching members.
 */
#include "features/settings/diagnostics/presentation/cash_audit_view_model.h"

#include <QDateTime>
#include <QLocale>
#include <QVariantMap>

#include "core/domain/domain_enums.h"
#include "core/domain/text_rules.h"
#include "core/error/failure.h"
#include "core/formatting/number_format.h"
#include "features/accounts/data/account_repository.h"
#include "features/activities/data/activity_repository.h"
#include "features/portfolio/data/portfolio_service.h"
#include "features/settings/diagnostics/data/diagnostics_providers.h"
#include "features/settings/diagnostics/data/health_ignore_repository.h"
#include "features/settings/diagnostics/presentation/variant_rows_model.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/labels/enum_labels.h"

namespace cindral::diagnostics {

namespace {

using kernel::KernelTime;

const AppLocalizations& texts() { return AppLocalizations::of(); }
QString q(const std::string& s) { return QString::fromStdString(s); }
QString dayOf(db::UnixTime t) { return q(KernelTime::localFromUnixSeconds(t.seconds()).date().dayKey()); }
// Only the ledger's running balance passes isSigned as true. QLocale() reads the default locale on
// each call, so building the rows again picks up a changed locale.
QString money(const Decimal& amount, const std::string& currency, bool isSigned = false) {
  return formatMoney(QLocale(), amount, q(currency), MoneyFormatOptions{2, isSigned});
}

QString typeLabel(const db::ActivityRecord& a) {
  return l10n::activityTypeLabel(texts(), activityTypeFromStorage(a.type));
}

}  // namespace

QString activityTypeIcon(std::string_view storedType) {
  switch (activityTypeFromStorage(storedType)) {
    case ActivityType::buy: return QStringLiteral("add_circle_outline");
    case ActivityType::sell: return QStringLiteral("remove_circle_outline");
    case ActivityType::dividend: return QStringLiteral("savings");
    case ActivityType::interest: return QStringLiteral("percent");
    case ActivityType::deposit: return QStringLiteral("arrow_downward");
    case ActivityType::withdrawal: return QStringLiteral("arrow_upward");
    case ActivityType::transferIn: return QStringLiteral("call_received");
    case ActivityType::transferOut: return QStringLiteral("call_made");
    case ActivityType::fee: return QStringLiteral("receipt_long");
    case ActivityType::tax: return QStringLiteral("account_balance");
    case ActivityType::split: return QStringLiteral("call_split");
    case ActivityType::credit: return QStringLiteral("card_giftcard");
    case ActivityType::adjustment: return QStringLiteral("tune");
    // There is no default label, so a compiler with switch warnings can report an enumerator that
    // has no icon. Unknown leaves the switch for the fallback below.
    case ActivityType::unknown: break;
  }
  return QStringLiteral("help_outline");
}

// With a lowest balance of -120.5 and a latest of -30 the amount is 120.5, enough to lift the
// worst point to zero. With a lowest of 0 and a latest of 15 the negation gives -15, which is not
// positive, so the text is empty.
QString proposedDepositText(const kernel::NegativeCashInterval& interval) {
  const Decimal amount = interval.lowestBalance.isNegative() ? -interval.lowestBalance : -interval.latestBalance;
  return amount.isPositive() ? plainDecimal(amount) : QString();
}

// Listeners fire during construction, so rebuild() already runs here, several times. That works
// because ledger_ is created in the initializer list, before the first listen. The audit listener
// comes last, after those that supply names and ledger data.
CashAuditViewModel::CashAuditViewModel(ProviderContainer& scope, std::optional<std::string> accountId, QObject* parent)
    : QObject(parent),
      scope_(scope),
      accountId_(std::move(accountId)),
      ledger_(new VariantRowsModel({"activityId", "icon", "title", "subtitle", "balance", "negative", "flagged"}, this)) {
  subscriptions_.push_back(scope_.listen(
      accounts::accountsProvider,
      [this](const AsyncValue<std::vector<db::AccountRecord>>& v) {
        // The comma makes the assignment and rebuild() one statement, so both depend on the if. A
        // loading or failed update leaves the earlier accounts in place; the three listeners below
        // work the same way.
        if (v.hasValue()) accounts_ = v.value(), rebuild();
      },
      {.fireImmediately = true}));
  // These three sources feed only the ledger, so the list of all intervals does not subscribe to
  // them.
  if (accountId_) {
    subscriptions_.push_back(scope_.listen(
        activities::accountActivitiesProvider(*accountId_),
        [this](const AsyncValue<activities::ActivityList>& v) {
          if (v.hasValue()) activities_ = v.value(), rebuild();
        },
        {.fireImmediately = true}));
    subscriptions_.push_back(scope_.listen(
        portfolio::portfolioSummaryProvider,
        [this](const AsyncValue<kernel::PortfolioSummary>& v) {
          if (v.hasValue()) summary_ = v.value(), rebuild();
        },
        {.fireImmediately = true}));
    subscriptions_.push_back(scope_.listen(
        portfolio::kernelResultProvider,
        [this](const AsyncValue<kernel::SharedKernelResult>& v) {
          if (v.hasValue()) result_ = v.value(), rebuild();
        },
        {.fireImmediately = true}));
  }
  subscriptions_.push_back(scope_.listen(
      cashAuditProvider,
      [this](const AsyncValue<std::vector<kernel::NegativeCashInterval>>& v) {
        if (v.isLoading()) {
          // A reload after data keeps the status at "data", so the rows stay usable while new ones
          // are computed. Only a first load, or one after an error, shows "loading".
          if (status_ != QLatin1String("data")) status_ = QStringLiteral("loading");
        } else if (v.hasError()) {
          status_ = QStringLiteral("error");
          error_ = failureText(v.error());
        } else {
          // The order from the provider is kept, and it matters: current() takes the first element
          // as the interval to show. The earlier list is replaced only here, so a failed reload
          // leaves shown_ as it was.
          shown_.clear();
          for (const auto& i : v.value())
            if (!accountId_ || i.accountId == *accountId_) shown_.push_back(i);
          status_ = QStringLiteral("data");
          error_.clear();
        }
        rebuild();
      },
      {.fireImmediately = true}));
}

// Suspended coroutines hold their own copy of this pointer, so the flag can still be read after
// the object is gone.
CashAuditViewModel::~CashAuditViewModel() { *alive_ = false; }

QAbstractItemModel* CashAuditViewModel::ledger() const { return ledger_; }

// Falls back to the raw id when the account is not in the list, which is also the case until the
// accounts have loaded.
QString CashAuditViewModel::nameOf(const std::string& accountId) const {
  for (const auto& a : accounts_)
    if (a.id == accountId) return q(a.name);
  return q(accountId);
}

// Everything is built again from the cached fields, whichever input changed, so listeners may fire
// in any order. Inputs that have not arrived only leave their part empty or on a fallback.
void CashAuditViewModel::rebuild() {
  const auto& t = texts();
  intervalRows_.clear();
  for (const auto& i : shown_) {
    intervalRows_ << QVariantMap{{"accountId", q(i.accountId)},
                                 {"title", nameOf(i.accountId)},
                                 {"subtitle", t.cashAuditFirstNegative() + QLatin1Char(' ') + q(i.start.dayKey()) +
                                                  QStringLiteral(" · ") + money(i.lowestBalance, i.currency)}};
  }
  suspects_.clear();
  std::vector<QVariantMap> ledgerRows;
  // Without an account this stays null even when shown_ has entries, so the list view gets no
  // suspects and no ledger rows.
  const kernel::NegativeCashInterval* interval = accountId_ ? current() : nullptr;
  if (interval) {
    accountName_ = nameOf(interval->accountId);
    firstNegativeLine_ = t.cashAuditFirstNegative() + QLatin1Char(' ') + q(interval->start.dayKey());
    // An interval without an earlier non-negative day shows only its start.
    if (interval->lastNonNegativeDay)
      firstNegativeLine_ += QStringLiteral(" · ") + t.cashAuditPreviousPositive() + QLatin1Char(' ') +
                            q(interval->lastNonNegativeDay->dayKey());
    lowestLine_ = t.cashAuditWorst() + QLatin1Char(' ') + money(interval->lowestBalance, interval->currency) +
                  QStringLiteral(" · ") + q(interval->lowestDay.dayKey());
    for (const auto& a : interval->suspects) {
      suspects_ << QVariantMap{{"activityId", q(a.id)},
                               {"icon", activityTypeIcon(a.type)},
                               {"title", typeLabel(a) + QStringLiteral(" · ") + money(a.amount.value_or(Decimal()), a.currency)},
                               {"subtitle", dayOf(a.activityDate)}};
    }
    // The suspects and summary lines come from the interval itself, so they appear before the
    // activities do. Only the ledger waits for this list.
    if (activities_) {
      std::vector<db::ActivityRecord> own;
      // Soft-deleted activities must not count towards the running balance, and the ledger covers
      // this account alone.
      for (const auto& a : *activities_)
        if (a.accountId == interval->accountId && !a.deletedAt) own.push_back(a);
      // The summary's cash is in the base currency: it can only end a ledger
      // kept in that same currency.
      Decimal ending = interval->latestBalance;
      // An EUR interval takes the summary's cash when the account's currency is "eur" or "EUR",
      // but keeps latestBalance when it is USD. It also keeps latestBalance until a summary has
      // arrived.
      if (summary_) {
        for (const auto& a : summary_->accounts)
          if (a.accountId == interval->accountId && equalsIgnoreAsciiCase(a.currency, interval->currency)) ending = a.cash;
      }
      // Before the first kernel result the ledger is built with empty sources and an account made
      // of id, name and currency. Once the result knows the account, its full record replaces that
      // one.
      const kernel::CashAuditSources sources = result_ ? kernel::CashAuditSources::of(*result_) : kernel::CashAuditSources{};
      kernel::KernelAccount account{interval->accountId, accountName_.toStdString(), interval->currency};
      if (sources.accounts)
        if (const auto* known = sources.accounts->find(interval->accountId)) account = *known;
      for (const auto& row : kernel::buildCashLedger(own, account, interval->currency, ending, sources)) {
        const auto& a = row.activity;
        QString title = typeLabel(a);
        if (a.notes && !a.notes->empty()) title += QStringLiteral(" · ") + q(*a.notes);
        // The negative value marks each row whose balance is below zero, while flagged and the
        // warning icon follow isFirstNegative, which points to where the trouble starts.
        ledgerRows.push_back({{"activityId", q(a.id)},
                              {"icon", row.isFirstNegative ? QStringLiteral("warning") : activityTypeIcon(a.type)},
                              {"title", title},
                              {"subtitle", dayOf(a.activityDate)},
                              {"balance", money(row.balance, interval->currency, true)},
                              {"negative", row.balance.isNegative()},
                              {"flagged", row.isFirstNegative}});
      }
    }
  } else {
    // An account without a negative interval still gets its name, so the page can show a heading.
    accountName_ = accountId_ ? nameOf(*accountId_) : QString();
    firstNegativeLine_.clear();
    lowestLine_.clear();
  }
  // The model is reset even with no rows, which removes those of an earlier interval. It happens
  // before changed(), so handlers of that signal find the ledger up to date.
  ledger_->reset(std::move(ledgerRows));
  emit changed();
}

// Nothing is fetched here: the listener on cashAuditProvider receives the new value and rebuilds
// the rows.
void CashAuditViewModel::refresh() {
  scope_.invalidate(cashAuditProvider);
  scope_.invalidate(healthReportProvider);
}

void CashAuditViewModel::openInterval(int row) {
  // The row number indexes shown_ directly, which holds because rebuild() adds one interval row
  // per element in the same order. A stale row beyond the end is ignored.
  if (row < 0 || row >= static_cast<int>(shown_.size())) return;
  // makeCashAuditViewModel reads this query value, so the new page opens in ledger mode for that
  // account.
  emit routeRequested(QStringLiteral("/settings/cash-audit?account=") + q(shown_[static_cast<std::size_t>(row)].accountId));
}

void CashAuditViewModel::editActivity(const QString& activityId) {
  emit routeRequested(QStringLiteral("/transactions/") + activityId + QStringLiteral("/edit"));
}

QString CashAuditViewModel::proposedDeposit() const {
  const auto* interval = current();
  return interval ? proposedDepositText(*interval) : QString();
}

// The text is taken by value so that the coroutine owns it. Input such as "0" or "-5" ends here
// without a write or a message.
QCoro::Task<void> CashAuditViewModel::runAddDeposit(QString text) {
  const auto* interval = current();
  if (!interval) co_return;
  const std::optional<Decimal> amount = tryParseDecimal(QStringView(text));
  if (!amount || !amount->isPositive()) co_return;
  // All that is needed from the interval is copied before the wait. The pointer leads into shown_,
  // which the audit listener may clear while the save is pending.
  activities::ActivitySaveRequest request;
  request.accountId = interval->accountId;
  request.activityDate = db::UnixTime(QDateTime::currentSecsSinceEpoch());
  request.amount = *amount;
  request.currency = interval->currency;
  request.type = ActivityType::deposit;
  request.notes = texts().accountDetailCashAdjustNote().toStdString();
  request.isUserModified = true;
  const std::shared_ptr<bool> alive = alive_;
  const auto repository = scope_.read(activities::activityRepositoryProvider);
  co_await repository->save(std::move(request));
  if (!*alive) co_return;
  // Invalidation follows the finished save, so recomputation can see the new deposit. If save
  // throws, neither these calls nor the success message is reached.
  scope_.invalidate(portfolio::kernelResultProvider);
  scope_.invalidate(portfolio::portfolioSummaryProvider);
  scope_.invalidate(cashAuditProvider);
  scope_.invalidate(healthReportProvider);
  emit snackbarRequested(texts().commonSaveSuccess(), false);
}

QCoro::Task<void> CashAuditViewModel::runIgnore() {
  const auto* interval = current();
  if (!interval) co_return;
  // These are copies for the same reason as in runAddDeposit: the interval may be gone once the
  // coroutine waits.
  const std::string accountId = interval->accountId;
  const std::string key = interval->ignoreKey();
  const std::shared_ptr<bool> alive = alive_;
  const auto repository = scope_.read(healthIgnoreRepositoryProvider);
  co_await repository->ignore(accountId, key, "negativeCash");
  if (!*alive) co_return;
  // Only the ignored keys and the health report are refreshed. The interval itself has not
  // changed, so this method does not invalidate the audit.
  scope_.invalidate(healthIgnoredKeysProvider);
  scope_.invalidate(healthReportProvider);
  emit snackbarRequested(texts().commonSaveSuccess(), false);
}

}  // namespace cindral::diagnostics
