/*
 * Turns provider values into the texts, maps and rows the account detail page shows. The
 * constructor subscribes to the providers; most listeners store what arrived, run the rebuild
 * functions that depend on it and emit changed(). They first fire during construction, one after
 * another, so a rebuild function must cope with members that are still empty. Actions run the
 * other way: they call the repository, a dialog or the navigator, and where data must be read
 * again they invalidate a provider, whose new value returns through its listener.
 */
#include "features/accounts/presentation/detail/account_detail_view_model.h"

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QQmlEngine>

#include <algorithm>
#include <cmath>

#include "core/error/failure.h"
#include "core/exposure/feature_exposure_controller.h"
#include "core/formatting/number_format.h"
#include "features/accounts/data/account_repository.h"
#include "features/accounts/data/platform_repository.h"
#include "features/accounts/domain/account_labels.h"
#include "features/accounts/presentation/detail/cash_adjustment.h"
#include "features/accounts/presentation/page_feedback.h"
#include "features/accounts/presentation/row_list_model.h"
#include "features/limits/application/account_limit_usages.h"
#include "features/portfolio/data/portfolio_service.h"
#include "features/portfolio/data/valuation_providers.h"
#include "features/portfolio/domain/kernel/kernel_time.h"
#include "features/portfolio/domain/performance_queries.h"
#include "features/portfolio/presentation/widgets/holding_tile.h"
#include "features/settings/diagnostics/data/diagnostics_providers.h"
#include "features/settings/diagnostics/presentation/cash_audit_view_model.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"
#include "l10n/labels/enum_labels.h"

namespace cindral::accounts {

namespace {

using kernel::KernelTime;

const AppLocalizations& texts() { return AppLocalizations::of(); }
QString q(const std::string& s) { return QString::fromStdString(s); }
// Goes through KernelTime's local time, so the day shown follows the same zone as the kernel's
// dates.
QString dayOf(db::UnixTime t) { return q(KernelTime::localFromUnixSeconds(t.seconds()).date().dayKey()); }
// QLocale() is the default locale at the time of the call, so a stored text keeps its format until
// it is built again.
QString money(const Decimal& amount, const std::string& currency, bool isSigned = false) {
  return formatMoney(QLocale(), amount, q(currency), MoneyFormatOptions{2, isSigned});
}

// The switch has no default, which lets the compiler warn when a range is added; the last return
// covers a value outside the enumerators.
QString periodLabel(portfolio::ValuationRange range) {
  switch (range) {
    case portfolio::ValuationRange::oneMonth: return texts().dashboardPnlStatisticsRangeMonth1();
    case portfolio::ValuationRange::threeMonths: return texts().period3M();
    case portfolio::ValuationRange::sixMonths: return texts().dashboardPnlStatisticsRangeMonth6();
    case portfolio::ValuationRange::oneYear: return texts().dashboardPnlStatisticsRangeYear1();
    case portfolio::ValuationRange::all: return texts().commonAll();
  }
  return texts().commonAll();
}

QVariantMap metric(const QString& label, const QString& value) {
  return {{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
}

// Flips the archived state of the given record and reports the outcome. The arguments are held by
// value because the coroutine outlives the call that started it, and the QPointer turns null if
// the page is destroyed meanwhile.
QCoro::Task<void> runArchive(QPointer<AccountDetailViewModel> page, ProviderContainer* scope,
                             std::shared_ptr<AccountRepository> repository, std::shared_ptr<PageNotifier> notifier,
                             db::AccountRecord account) {
  // The target state and the id are taken first, since the record is moved into the repository
  // call.
  const bool archived = !account.isArchived;
  const std::string id = account.id;
  const QString error = co_await failureOf(repository->setArchived(std::move(account), archived));
  // The page may have closed during the wait. The raw scope pointer is used only past this check,
  // which relies on the container outliving the page.
  if (!page) co_return;
  if (!error.isEmpty()) {
    notifier->showMessage(error, true);
    co_return;
  }
  // Makes the page's own listener receive the record again, which updates the archived flag and
  // its chip.
  scope->invalidate(accountDetailProvider(id));
  notifier->showMessage(texts().commonSaveSuccess(), false);
}

}  // namespace

// The input is a fraction: 0.1234 gives "+12.34%", -0.05 gives "-5.00%" and 0 gives "0.00%"
// without a sign. The plus is chosen before rounding, so 0.00001 gives "+0.00%".
QString detailPercent(std::optional<double> fraction) {
  if (!fraction) return QStringLiteral("—");
  const double v = *fraction;
  QString out = v > 0 ? QStringLiteral("+") : QString();
  if (std::isnan(v)) return QStringLiteral("NaN%");
  return out + QString::number(v * 100.0, 'f', 2) + QLatin1Char('%');
}

// The order of the pushes is the order of the figures. A holdings-based measure replaces the two
// period returns with the book return, which carries no period suffix because it is not tied to
// the chosen range's label.
QVariantList accountPerformanceMetrics(const kernel::AccountPortfolioResult& entry, const std::string& base,
                                       const kernel::PerformanceResult& perf, const QString& period) {
  QVariantList out;
  // Holdings and cash together: the portfolio's "Market value" is the
  // holdings alone, so this one takes the name of the total.
  out.push_back(metric(texts().commonTotalValue(), money(entry.totalValue(), base)));
  out.push_back(metric(texts().portfolioUnrealized(), money(entry.unrealizedGain, base, true)));
  if (perf.holdingsBasis) {
    out.push_back(metric(texts().reportsBookReturn(), detailPercent(perf.returns.bookBasisReturn)));
  } else {
    const QString suffix = QStringLiteral(" (") + period + QLatin1Char(')');
    out.push_back(metric(texts().reportsTwr() + suffix, detailPercent(perf.returns.twr)));
    out.push_back(metric(texts().reportsXirr() + suffix, detailPercent(perf.returns.irrPeriodReturn)));
  }
  out.push_back(metric(texts().dashboardDataOverviewMetricIncome(), money(perf.attribution.income(), base)));
  out.push_back(metric(texts().dashboardDataOverviewMetricCash(), money(entry.cash, base)));
  return out;
}

AccountDetailViewModel::AccountDetailViewModel(ProviderContainer& scope, std::string accountId, PageServices services,
                                               AccountDetailLocations locations, QObject* bridge, QObject* parent)
    : QObject(parent), scope_(scope), accountId_(std::move(accountId)), services_(std::move(services)),
      locations_(std::move(locations)), bridge_(bridge),
      activityRows_(new RowListModel({"activityId", "icon", "title", "subtitle", "amount"}, this)),
      snapshotRows_(new RowListModel({"title", "subtitle", "entries"}, this)) {
  // A bridge that has no parent is adopted and so lives as long as the page; one that already has
  // an owner is left with it.
  if (bridge_ && !bridge_->parent()) bridge_->setParent(this);
  const ListenOptions now{.fireImmediately = true};
  subscriptions_.push_back(scope_.listen(
      accountDetailProvider(accountId_),
      [this](const AsyncValue<std::optional<db::AccountRecord>>& v) {
        // A value counts only when no error comes with it. In the other two branches account_
        // keeps its last record, so the title and chips stay while the status changes.
        if (v.hasValue() && !v.hasError()) {
          status_ = QStringLiteral("data");
          error_.clear();
          account_ = v.value();
        } else if (v.hasError()) {
          status_ = QStringLiteral("error");
          error_ = failureText(v.error());
        } else {
          status_ = QStringLiteral("loading");
        }
        rebuild();
      },
      now));
  subscriptions_.push_back(scope_.listen(
      accessPolicyProvider,
      [this](const AccessPolicy& policy) {
        // This flag decides which chips are built and whether the page has two tabs or three.
        advanced_ = policy.canSeeFeature(QStringLiteral("experimental.accountAdvancedFields"));
        rebuild();
      },
      now));
  subscriptions_.push_back(scope_.listen(
      platformsProvider,
      [this](const AsyncValue<std::vector<db::PlatformRecord>>& v) {
        // Without a usable list the platform chip is left out. Only the header depends on the
        // platforms, so nothing else is rebuilt.
        platforms_ = v.hasValue() && !v.hasError() ? v.value() : std::vector<db::PlatformRecord>{};
        rebuildHeader();
        emit changed();
      },
      now));
  subscriptions_.push_back(scope_.listen(
      diagnostics::cashAuditProvider,
      [this](const AsyncValue<std::vector<kernel::NegativeCashInterval>>& v) {
        // Loading or failed counts as no interval: the warning takes no space.
        warning_.reset();
        if (v.hasValue() && !v.hasError()) {
          for (const auto& i : v.value()) {
            // The list can hold intervals of other accounts. The first match wins, so the date in
            // the warning follows the order of the audit's list.
            if (i.accountId == accountId_) {
              warning_ = i;
              break;
            }
          }
        }
        emit changed();
      },
      now));
  subscriptions_.push_back(scope_.listen(
      portfolio::kernelResultProvider,
      [this](const AsyncValue<kernel::SharedKernelResult>& v) {
        // A null result empties the performance card and also switches off the cash adjustment.
        result_ = v.hasValue() && !v.hasError() ? v.value() : nullptr;
        rebuildPerformance();
        emit changed();
      },
      now));
  subscriptions_.push_back(scope_.listen(
      portfolio::portfolioSummaryProvider,
      [this](const AsyncValue<kernel::PortfolioSummary>& v) {
        if (v.hasValue() && !v.hasError()) {
          summary_ = v.value();
          holdingsStatus_ = QStringLiteral("data");
          holdingsError_.clear();
        } else {
          // Unlike the account record, the summary is dropped while there is no value, so entry()
          // returns null and the holdings and figures are cleared with it.
          summary_.reset();
          holdingsStatus_ = v.hasError() ? QStringLiteral("error") : QStringLiteral("loading");
          holdingsError_ = v.hasError() ? failureText(v.error()) : QString();
        }
        rebuildPerformance();
        rebuildHoldings();
        emit changed();
      },
      now));
  // The new range is ignored here because rebuildPerformance() reads it from the provider itself;
  // it also runs from listeners that are not given a range.
  subscriptions_.push_back(scope_.listen(
      portfolio::valuationRangeProvider,
      [this](const portfolio::ValuationRange&) {
        rebuildPerformance();
        emit changed();
      },
      now));
  subscriptions_.push_back(scope_.listen(
      limits::accountLimitUsagesProvider(accountId_),
      [this](const AsyncValue<std::vector<limits::ContributionLimitUsage>>& v) {
        usages_ = v.hasValue() && !v.hasError() ? v.value() : std::vector<limits::ContributionLimitUsage>{};
        rebuildLimits();
        emit changed();
      },
      now));
  subscriptions_.push_back(scope_.listen(
      accountActivitiesProvider(accountId_),
      [this](const AsyncValue<std::vector<db::ActivityRecord>>& v) {
        if (v.hasValue() && !v.hasError()) {
          activitiesStatus_ = QStringLiteral("data");
          activitiesError_.clear();
          activityList_ = v.value();
        } else {
          activitiesStatus_ = v.hasError() ? QStringLiteral("error") : QStringLiteral("loading");
          activitiesError_ = v.hasError() ? failureText(v.error()) : QString();
          // A failed read clears the rows, while loading without a value keeps the previous ones
          // in place.
          if (v.hasError()) activityList_.clear();
        }
        rebuildActivities();
        emit changed();
      },
      now));
  subscriptions_.push_back(scope_.listen(
      accountSnapshotsProvider(accountId_),
      [this](const AsyncValue<std::vector<AccountSnapshotView>>& v) {
        // The rows are built right here and no raw snapshot list is stored. While loading or after
        // an error the model is not touched, so earlier rows remain.
        if (v.hasValue() && !v.hasError()) {
          snapshotsStatus_ = QStringLiteral("data");
          snapshotsError_.clear();
          std::vector<QVariantMap> rows;
          for (const auto& view : v.value()) {
            QVariantList entries;
            // Positions come before balances in the same list. A position's title joins asset id
            // and quantity, as in "X1 · 10", with the currency trailing.
            for (const auto& p : view.positions) {
              entries.push_back(QVariantMap{{QStringLiteral("title"), q(p.assetId) + QStringLiteral(" · ") +
                                                                          formatQuantity(QLocale(), p.quantity)},
                                            {QStringLiteral("trailing"), q(p.currency)}});
            }
            for (const auto& b : view.balances) {
              // A balance without a label of its own is titled by its kind.
              entries.push_back(QVariantMap{
                  {QStringLiteral("title"), b.label ? q(*b.label) : q(b.kind)},
                  {QStringLiteral("trailing"), formatMoney(QLocale(), b.amount, q(b.currency))}});
            }
            // Source first, then the two counts: two positions and one balance from source "csv"
            // read "csv · 2", the position word, "· 1" and the cash word.
            const QString subtitle = q(view.snapshot.source) + QStringLiteral(" · ") +
                                     QString::number(view.positions.size()) + QLatin1Char(' ') +
                                     texts().holdingsEntryPosition() + QStringLiteral(" · ") +
                                     QString::number(view.balances.size()) + QLatin1Char(' ') +
                                     texts().dashboardDataOverviewMetricCash();
            rows.push_back({{QStringLiteral("title"), dayOf(view.snapshot.snapshotDate)},
                            {QStringLiteral("subtitle"), subtitle},
                            {QStringLiteral("entries"), entries}});
          }
          snapshotRows_->reset(std::move(rows));
        } else {
          snapshotsStatus_ = v.hasError() ? QStringLiteral("error") : QStringLiteral("loading");
          snapshotsError_ = v.hasError() ? failureText(v.error()) : QString();
        }
        emit changed();
      },
      now));
  // Passing this as context ends the connection with the page. rebuild() leaves the activity rows
  // alone, so they are rebuilt separately, and changed() is emitted again once they are in place.
  connect(L10n::instance(), &L10n::localeChanged, this, [this] {
    rebuild();
    rebuildActivities();
    emit changed();
  });
}

AccountDetailViewModel::~AccountDetailViewModel() = default;

// Defined here because the conversion to the base class needs the complete RowListModel, which the
// header only forward declares.
QAbstractItemModel* AccountDetailViewModel::activities() const { return activityRows_; }
QAbstractItemModel* AccountDetailViewModel::snapshots() const { return snapshotRows_; }

bool AccountDetailViewModel::activitiesEmpty() const { return activityRows_->rowCount() == 0; }
bool AccountDetailViewModel::snapshotsEmpty() const { return snapshotRows_->rowCount() == 0; }

// Falls back to the general accounts title while no record is held, be it still loading or not
// found.
QString AccountDetailViewModel::title() const {
  return account_ ? q(account_->name) : texts().accountsTitle();
}

// adjustCash() dereferences account_ and result_ on the strength of this check, so neither
// condition can be dropped alone.
bool AccountDetailViewModel::canAdjustCash() const {
  // Without the kernel result the current cash is not known, and a
  // transactions-mode adjustment would book the whole balance again.
  return account_ && AccountCapabilities::of(accountTypeFromStorage(account_->type)).supportsCashAdjustment() &&
         result_ != nullptr;
}

QString AccountDetailViewModel::warningSubtitle() const {
  if (!warning_) return {};
  return texts().cashAuditFirstNegative() + QLatin1Char(' ') + q(warning_->start.dayKey());
}

// Finds this account in the summary, or returns null when there is no summary or it does not list
// the account. The pointer leads into summary_ and is valid only until that is assigned or reset,
// so callers use it at once and do not store it.
const kernel::AccountPortfolioResult* AccountDetailViewModel::entry() const {
  if (!summary_) return nullptr;
  for (const auto& a : summary_->accounts) {
    if (a.accountId == accountId_) return &a;
  }
  return nullptr;
}

// The rebuild helpers do not emit changed() themselves; whoever calls them does so once, after the
// last one.
void AccountDetailViewModel::rebuild() {
  rebuildHeader();
  rebuildPerformance();
  rebuildHoldings();
  rebuildLimits();
  emit changed();
}

// The order of the appends is the order of the chips. Without a record the list stays empty.
void AccountDetailViewModel::rebuildHeader() {
  chips_.clear();
  if (!account_) return;
  const auto& a = *account_;
  const AccountType type = accountTypeFromStorage(a.type);
  if (advanced_) {
    chips_ << accountTypeLabel(texts(), type) << q(a.currency);
  }
  // The platform may not be known yet. No chip is added then, and the platforms listener runs this
  // again when the list arrives.
  if (a.platformId) {
    for (const auto& p : platforms_) {
      if (p.id == *a.platformId) {
        chips_ << q(p.name);
        break;
      }
    }
  }
  // A number made only of spaces is skipped; any other is shown as stored, untrimmed.
  if (a.accountNumber && !q(*a.accountNumber).trimmed().isEmpty()) chips_ << q(*a.accountNumber);
  if (advanced_ && isPositionHolding(type)) {
    chips_ << costBasisMethodLabel(texts(), costBasisMethodFromStorage(a.costBasisMethod));
    // Only the exact value "holdings" selects the holdings label; everything else reads as
    // transactions.
    chips_ << (a.trackingMode == "holdings" ? texts().accountsTrackingHoldings() : texts().accountsTrackingTransactions());
  }
  if (a.isArchived) chips_ << texts().accountsArchived();
}

// Clears the card first, so each early exit or failure leaves it empty. It needs both the kernel
// result, for the measure, and the summary entry, for the current values.
void AccountDetailViewModel::rebuildPerformance() {
  metrics_.clear();
  performanceNote_.clear();
  const auto* e = entry();
  // A non-null entry proves that summary_ is set, which the next line relies on.
  if (!result_ || !e) return;
  const std::string& base = summary_->baseCurrency;
  // Milliseconds times 1000 gives the microseconds passed as the instant: 1,500 ms becomes
  // 1,500,000.
  const kernel::KernelDate today = KernelTime::localFromInstant(QDateTime::currentMSecsSinceEpoch() * 1000).date();
  const auto& series = result_->portfolioSeries().valuations;
  // The first valued day is handed to the range helper along with today; an empty series has none,
  // so front() must not be called on it.
  const std::optional<kernel::KernelDate> first =
      series.empty() ? std::nullopt : std::optional<kernel::KernelDate>(series.front().date);
  const auto range = scope_.read(portfolio::valuationRangeProvider);
  const kernel::KernelDate start = portfolio::valuationRangeStart(range, today, first);
  try {
    // The account id limits the measure to this account, over the days from start to today.
    const kernel::PerformanceResult& perf =
        kernel::performance(*result_, kernel::MeasureProfile::full, accountId_, std::nullopt, today, start);
    metrics_ = accountPerformanceMetrics(*e, base, perf, periodLabel(range));
    // One warning of this kind is enough for the note; the figures are shown all the same.
    const auto& warnings = perf.quality.warnings;
    if (std::find(warnings.begin(), warnings.end(), kernel::DiagnosticCode::partialUnpricedRows) != warnings.end()) {
      performanceNote_ = texts().reportsMissingQuotes();
    }
  } catch (...) {
    metrics_.clear();  // a measure that fails leaves the card out
    performanceNote_.clear();
  }
}

// Starts from empty so that tiles of an earlier summary do not stay behind when the entry has
// gone.
void AccountDetailViewModel::rebuildHoldings() {
  holdings_.clear();
  cashRow_.clear();
  const auto* e = entry();
  if (!e || e->holdings.empty()) return;  // the empty state, even with cash
  const QLocale locale;
  for (const auto& h : e->holdings) {
    holdings_.push_back(portfolio::toVariant(portfolio::buildHoldingTile(texts(), locale, h, false)));
  }
  // A zero balance leaves the text empty, and the page then has no cash row.
  if (!e->cash.isZero()) cashRow_ = money(e->cash, e->currency);
}

// Makes one card line per limit: used and remaining amounts in the limit's own currency, then a
// progress value.
void AccountDetailViewModel::rebuildLimits() {
  limits_.clear();
  for (const auto& u : usages_) {
    QString subtitle = texts().limitsUsed() + QLatin1Char(' ') + money(u.used, u.limit.currency) +
                       QStringLiteral(" · ") + texts().limitsRemaining() + QLatin1Char(' ') +
                       money(u.remaining, u.limit.currency);
    // Currencies that could not be converted are named at the end of the line, joined as in "USD,
    // CHF".
    if (!u.unconvertedCurrencies.empty()) {
      QStringList codes;
      for (const auto& c : u.unconvertedCurrencies) codes << q(c);
      subtitle += QStringLiteral(" · ") + texts().limitsUnconverted(codes.join(QStringLiteral(", ")));
    }
    limits_.push_back(QVariantMap{{QStringLiteral("title"), q(u.limit.name)},
                                  {QStringLiteral("subtitle"), subtitle},
                                  {QStringLiteral("progress"), u.progress()}});
  }
}

// Replaces all rows at once from the stored list, so they can be built again in another language
// without a new read. The keys must match the role names given to the model in the constructor,
// and openActivity() looks up "activityId" by that name.
void AccountDetailViewModel::rebuildActivities() {
  std::vector<QVariantMap> rows;
  rows.reserve(activityList_.size());
  for (const auto& a : activityList_) {
    QString subtitle = dayOf(a.activityDate);
    // Missing and empty notes are treated alike, which avoids a dangling separator after the day.
    if (a.notes && !a.notes->empty()) subtitle += QStringLiteral(" · ") + q(*a.notes);
    rows.push_back({{QStringLiteral("activityId"), q(a.id)},
                    {QStringLiteral("icon"), diagnostics::activityTypeIcon(a.type)},
                    {QStringLiteral("title"), l10n::activityTypeLabel(texts(), activityTypeFromStorage(a.type))},
                    {QStringLiteral("subtitle"), subtitle},
                    {QStringLiteral("amount"), money(a.amount.value_or(Decimal()), a.currency, true)}});
  }
  activityRows_->reset(std::move(rows));
}

// Each retry invalidates just the provider behind its own part of the page; the listener then
// reports the new state.
void AccountDetailViewModel::retry() { scope_.invalidate(accountDetailProvider(accountId_)); }
void AccountDetailViewModel::retryHoldings() { scope_.invalidate(portfolio::portfolioSummaryProvider); }
void AccountDetailViewModel::retryActivities() { scope_.invalidate(accountActivitiesProvider(accountId_)); }
void AccountDetailViewModel::retrySnapshots() { scope_.invalidate(accountSnapshotsProvider(accountId_)); }

void AccountDetailViewModel::toggleArchive() {
  if (!account_) return;
  auto repository = scope_.read(accountRepositoryProvider);
  // The answer to the question may come after the page has closed, so the callback tests this
  // pointer and does not capture this.
  QPointer<AccountDetailViewModel> self(this);
  if (account_->isArchived) {  // restoring asks nothing
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
    // being awaited.
    runArchive(self, &scope_, repository, services_.notifier, *account_);
    return;
  }
  services_.confirmer->confirm(
      {texts().accountsArchiveConfirmTitle(), texts().accountsArchiveConfirmMessage(), texts().accountsArchive(), false},
      [self, scope = &scope_, repository, notifier = services_.notifier, account = *account_](bool confirmed) {
        if (confirmed && self) runArchive(self, scope, repository, notifier, account);
      });
}

CashAdjustViewModel* AccountDetailViewModel::adjustCash() {
  if (!canAdjustCash()) return nullptr;
  // The current cash is worked out once, when the dialog is made. The page is the parent, so a
  // dialog still open is destroyed with it.
  auto* dialog = new CashAdjustViewModel(scope_, *account_, currentCashOf(*result_, accountId_), {}, this);
  // An object returned from an invokable could otherwise be claimed by the QML engine and
  // collected while the page still uses it.
  QQmlEngine::setObjectOwnership(dialog, QQmlEngine::CppOwnership);
  connect(dialog, &CashAdjustViewModel::finished, this, [this, dialog](bool saved) {
    if (saved) services_.notifier->showMessage(texts().commonSaveSuccess(), false);
    // The dialog is still emitting this signal, so deletion has to wait for the event loop.
    dialog->deleteLater();
  });
  // An error is only reported; the dialog stays alive so the user can try again.
  connect(dialog, &CashAdjustViewModel::errorOccurred, this,
          [this](const QString& message) { services_.notifier->showMessage(message, true); });
  return dialog;
}

// A row that yields no valid id, or a missing location, does nothing. The flag is set before the
// push so that pageActivated() knows to refresh on return.
void AccountDetailViewModel::openActivity(int row) {
  const QVariant id = activityRows_->value(row, "activityId");
  if (!id.isValid() || !locations_.transactionEdit) return;
  activityOpened_ = true;
  services_.navigator->push(locations_.transactionEdit(id.toString()));
}

// An empty id or an unset location makes this a no-op.
void AccountDetailViewModel::openAsset(const QString& assetId) {
  if (!assetId.isEmpty() && locations_.assetDetail) services_.navigator->push(locations_.assetDetail(assetId));
}

void AccountDetailViewModel::openCashAudit() {
  if (locations_.cashAudit) services_.navigator->push(locations_.cashAudit(q(accountId_)));
}

// The flag is used up here, so one opened activity causes one refresh. Coming back from an asset
// or the cash audit leaves it unset and reads nothing again.
void AccountDetailViewModel::pageActivated() {
  if (!activityOpened_) return;
  activityOpened_ = false;
  // Refreshed even when the form changed nothing.
  scope_.invalidate(accountActivitiesProvider(accountId_));
  // An edited activity changes more than the list: the summary feeds the holdings, and the kernel
  // result feeds the performance figures and the current cash.
  scope_.invalidate(portfolio::portfolioSummaryProvider);
  scope_.invalidate(portfolio::kernelResultProvider);
}

// The bridge is made without a parent, so the constructor adopts it and the services built on it
// stay usable for the page's lifetime. The model itself is returned without a parent, and the
// caller has to take ownership.
QObject* makeAccountDetailViewModel(ProviderContainer& scope, const QString& accountId,
                                    AccountDetailLocations locations) {
  auto* bridge = new QmlPageBridge();
  return new AccountDetailViewModel(scope, accountId.toStdString(), bridgedServices(bridge), std::move(locations),
                                    bridge);
}

}  // namespace cindral::accounts
