/*
 * Drives the contribution limits page and its add and edit dialog. Account and limit subscriptions
 * feed rebuild, which shows the rows at once without usage and then starts one measurement per
 * row; applyUsage fills in each answer. The dialog collects and checks input, saves through the
 * repository and reports with finished, upon which the page reloads the limits and deletes it.
 * Coroutines hold the view models through QPointer, since either may be destroyed before the
 * database answers.
 */
#include "features/limits/presentation/limits_page_view_model.h"

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>

#include <map>

#include "core/formatting/number_format.h"
#include "core/providers/providers.h"
#include "features/accounts/data/account_repository.h"
#include "features/accounts/presentation/page_feedback.h"
#include "features/accounts/presentation/row_list_model.h"
#include "features/limits/data/contribution_limit_repository.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"

namespace cindral::limits {

namespace {



const AppLocalizations& texts() { return AppLocalizations::of(); }
QString q(const std::string& s) { return QString::fromStdString(s); }
const QString kDefaultName = QStringLiteral("Annual");

// Year, abbreviated month and day in the locale's own order: its long form
// without the weekday.
QString mediumDate(const QLocale& locale, QDate day) {
  QString format = locale.dateFormat(QLocale::LongFormat);
  // Takes the commas and spaces around the weekday with it; a single space is put back so that its
  // neighbours do not run together. "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy" after trimming,
  // and "MMM d, yyyy" after the month is shortened.
  static const QRegularExpression weekday(QStringLiteral("\\s*,?\\s*dddd\\s*,?\\s*"));
  format.replace(weekday, QStringLiteral(" "));
  format = format.trimmed();
  format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
  return locale.toString(day, format);
}

// Owns all it needs by value, so the save runs on even if the dialog is destroyed meanwhile; the
// outcome is then dropped. Success leaves the dialog busy, as finished leads to its deletion,
// while a failure shows the message and unlocks it for another try.
QCoro::Task<void> runSave(QPointer<LimitDialogViewModel> self, std::shared_ptr<ContributionLimitRepository> repository,
                          std::shared_ptr<PageNotifier> notifier, ContributionLimitSaveRequest request) {
  QString error;
  try {
    co_await repository->save(std::move(request));
  } catch (...) {
    error = failureText(std::current_exception());
  }
  if (!self) co_return;
  if (error.isEmpty()) {
    emit self->finished(true);
    co_return;
  }
  if (notifier) notifier->showMessage(error, true);
  self->saveFailed();
}

// Reports to the page once, whether the measurement worked or not. A failure is swallowed and
// passed on as null, because applyUsage must still count the row or usagesSettled would never
// come.
QCoro::Task<void> measureRow(QPointer<LimitsPageViewModel> page, std::shared_ptr<ContributionLimitRepository> repository,
                             db::ContributionLimitRecord limit, int generation, std::size_t row) {
  std::optional<ContributionLimitUsage> usage;
  try {
    usage = co_await repository->usage(std::move(limit));
  } catch (...) {
  }
  if (page) page->applyUsage(generation, row, usage ? &*usage : nullptr);
}

// Takes no pointer to the page: the repository and notifier are shared, so a delete can finish and
// report a failure after the page is gone. An empty text from failureOf means success.
QCoro::Task<void> runRemove(std::shared_ptr<ContributionLimitRepository> repository,
                            std::shared_ptr<PageNotifier> notifier, std::string id) {
  const QString error = co_await accounts::failureOf(repository->remove(std::move(id)));
  if (!error.isEmpty()) notifier->showMessage(error, true);
}

}  // namespace

// --- dialog

LimitDialogViewModel::LimitDialogViewModel(std::shared_ptr<ContributionLimitRepository> repository,
                                           std::shared_ptr<PageNotifier> notifier,
                                           std::vector<db::AccountRecord> accounts,
                                           std::optional<db::ContributionLimitRecord> limit, QDate today,
                                           QObject* parent)
    : QObject(parent), repository_(std::move(repository)), notifier_(std::move(notifier)),
      accounts_(std::move(accounts)), limit_(std::move(limit)) {
  // Newest first, from next year back to ten years ago: in 2025 the list runs from 2026 to 2015,
  // twelve entries.
  for (int y = today.year() + 1; y >= today.year() - 10; --y) years_.push_back(y);
  // A new limit starts on the first account, so accounts must not be empty; openDialog checks
  // this.
  accountId_ = limit_ ? q(limit_->accountId) : q(accounts_.front().id);
  name_ = limit_ ? q(limit_->name) : kDefaultName;
  amount_ = limit_ ? plainDecimal(limit_->limitAmount) : QString();
  // May lie outside years_ for an old limit. yearIndex is then -1, but year_ is kept and saved
  // unless another year is picked.
  year_ = limit_ ? localDayOf(limit_->periodStart).year() : today.year();
  if (limit_) {
    currency_ = q(limit_->currency);
  } else {
    // Relies on accountId_ being set above. An edited limit keeps its own currency instead, which
    // may differ from its account's.
    const int i = accountIndex();
    currency_ = q(accounts_[static_cast<std::size_t>(i < 0 ? 0 : i)].currency);
  }
}

QString LimitDialogViewModel::title() const { return limit_ ? texts().commonEdit() : texts().limitsAdd(); }

// Same order as accounts_, since accountIndex and setAccountIndex use positions in this list.
QStringList LimitDialogViewModel::accountLabels() const {
  QStringList labels;
  for (const auto& a : accounts_) labels << q(a.name) + QStringLiteral(" · ") + q(a.currency);
  return labels;
}

// Returns -1 when an edited limit belongs to an account that is not in the list; accountId_ still
// holds that id, and save writes it back.
int LimitDialogViewModel::accountIndex() const {
  for (std::size_t i = 0; i < accounts_.size(); ++i) {
    if (q(accounts_[i].id) == accountId_) return static_cast<int>(i);
  }
  return -1;
}

// Picking an account also replaces the currency, including one typed by hand, with the account's
// own. An index out of range, such as -1 for no selection, changes nothing.
void LimitDialogViewModel::setAccountIndex(int index) {
  if (index < 0 || index >= static_cast<int>(accounts_.size())) return;
  const auto& a = accounts_[static_cast<std::size_t>(index)];
  accountId_ = q(a.id);
  currency_ = q(a.currency);
  emit changed();
}

QStringList LimitDialogViewModel::yearLabels() const {
  QStringList labels;
  for (int y : years_) labels << QString::number(y);
  return labels;
}

int LimitDialogViewModel::yearIndex() const {
  for (std::size_t i = 0; i < years_.size(); ++i) {
    if (years_[i] == year_) return static_cast<int>(i);
  }
  return -1;
}

void LimitDialogViewModel::setYearIndex(int index) {
  if (index < 0 || index >= static_cast<int>(years_.size()) || years_[static_cast<std::size_t>(index)] == year_) return;
  year_ = years_[static_cast<std::size_t>(index)];
  emit changed();
}

void LimitDialogViewModel::setCurrency(const QString& text) {
  // Upper-cased before the comparison, so "eur" over a stored "EUR" emits no change. Spaces are
  // kept while typing and trimmed in save.
  const QString upper = text.toUpper();
  if (upper == currency_) return;
  currency_ = upper;
  emit changed();
}

void LimitDialogViewModel::save() {
  // A second click while saving would insert a second new limit.
  if (busy_) return;
  const auto amount = Decimal::tryParse(amount_.toStdString());
  const QString currency = currency_.trimmed().toUpper();
  // Checked before busy_ is set, so rejected input leaves the dialog open for correction.
  if (!amount || !amount->isPositive() || currency.isEmpty()) {
    notifier_->showMessage(texts().commonInvalidNumber(), true);
    return;
  }
  busy_ = true;
  emit changed();
  ContributionLimitSaveRequest r;
  // Without an id the repository creates a new limit; with one it overwrites that row.
  if (limit_) r.id = limit_->id;
  r.accountId = accountId_.toStdString();
  r.currency = currency.toStdString();
  r.limitAmount = *amount;
  r.name = (name_.trimmed().isEmpty() ? kDefaultName : name_.trimmed()).toStdString();
  // The period is the whole calendar year chosen, for edited limits too. Both ends are stored as
  // local midnight, so the end is the start of 31 December; periodEndExclusive later extends it
  // over that day.
  r.periodStart = db::UnixTime(QDate(year_, 1, 1).startOfDay().toSecsSinceEpoch());
  r.periodEnd = db::UnixTime(QDate(year_, 12, 31).startOfDay().toSecsSinceEpoch());
  runSave(QPointer<LimitDialogViewModel>(this), repository_, notifier_, std::move(r));
}

// Ignored during a save, because finished would make the page delete the dialog before the result
// is known.
void LimitDialogViewModel::cancel() {
  if (!busy_) emit finished(false);
}

void LimitDialogViewModel::saveFailed() {
  busy_ = false;
  emit changed();
}

// --- page

LimitsPageViewModel::LimitsPageViewModel(ProviderContainer& scope, PageServices services, QObject* bridge,
                                         QObject* parent)
    : QObject(parent), scope_(scope), services_(std::move(services)), bridge_(bridge),
      rows_(new accounts::RowListModel(
          {"limitId", "title", "period", "hasUsage", "progress", "usageLine", "unconvertedLine"}, this)) {
  // Adopts the bridge only if nobody owns it yet, so it is deleted together with the view model.
  if (bridge_ && !bridge_->parent()) bridge_->setParent(this);
  // fireImmediately lets the callback run while the constructor is still working, so whatever
  // rebuild touches, such as rows_, must be set up before this point.
  accountsSub_ = std::make_unique<ProviderSubscription>(scope_.listen(
      accounts::allAccountsProvider,
      [this](const AsyncValue<std::vector<db::AccountRecord>>& v) {
        // An account error counts as no accounts: rows then show the account id in place of the
        // name, and openDialog returns null.
        accounts_ = v.hasValue() && !v.hasError() ? v.value() : std::vector<db::AccountRecord>{};
        rebuild();
      },
      {.fireImmediately = true}));
  limitsSub_ = std::make_unique<ProviderSubscription>(scope_.listen(
      contributionLimitsProvider,
      [this](const AsyncValue<std::vector<db::ContributionLimitRecord>>& v) {
        // Loading is reported only while there is nothing to show, so a reload that still has its
        // earlier value keeps the rows visible. A value that comes along with an error is kept as
        // well.
        loading_ = v.isLoading() && !v.hasValue();
        error_ = v.hasError() ? failureText(v.error()) : QString();
        limits_ = v.hasValue() ? v.value() : std::vector<db::ContributionLimitRecord>{};
        rebuild();
      },
      {.fireImmediately = true}));
  // Row texts are formatted when they are built, so a new locale needs a full rebuild.
  connect(L10n::instance(), &L10n::localeChanged, this, &LimitsPageViewModel::rebuild);
}

LimitsPageViewModel::~LimitsPageViewModel() = default;

QAbstractItemModel* LimitsPageViewModel::rows() const { return rows_; }

// Builds one row per limit in the order of limits_. That shared order is a rule: applyUsage,
// editLimit and remove all use the row number as an index into the same list. The map points into
// accounts_, which must not change while the rows are being built.
void LimitsPageViewModel::rebuild() {
  std::map<std::string, const db::AccountRecord*> byId;
  for (const auto& a : accounts_) byId.emplace(a.id, &a);
  const QLocale locale;
  std::vector<QVariantMap> rows;
  rows.reserve(limits_.size());
  for (const auto& l : limits_) {
    const auto it = byId.find(l.accountId);
    const QString account = it == byId.end() ? q(l.accountId) : q(it->second->name);
    rows.push_back({{"limitId", q(l.id)},
                    {"title", q(l.name) + QStringLiteral(" · ") + account},
                    {"period", mediumDate(locale, localDayOf(l.periodStart)) + QStringLiteral(" – ") +
                                   mediumDate(locale, localDayOf(l.periodEnd))},
                    {"hasUsage", false},
                    {"progress", 0.0},
                    {"usageLine", QString()},
                    {"unconvertedLine", QString()}});
  }
  // The placeholders go in before any measurement starts, since an answer updates its row in
  // place.
  rows_->reset(std::move(rows));
  emit changed();
  // Fresh usage on every build; answers of an older build are dropped.
  const int generation = ++generation_;
  // Set to the full count before the loop: a measurement that fails at once reports from inside
  // the loop, and a counter raised row by row could reach zero too early.
  pendingUsages_ = static_cast<int>(limits_.size());
  if (limits_.empty()) {
    emit usagesSettled();
    return;
  }
  std::shared_ptr<ContributionLimitRepository> repository;
  try {
    // If the repository cannot be read, the rows stay without usage and the page still counts as
    // settled.
    repository = scope_.read(contributionLimitRepositoryProvider);
  } catch (...) {
    pendingUsages_ = 0;
    emit usagesSettled();
    return;
  }
  for (std::size_t i = 0; i < limits_.size(); ++i) {
    measureRow(QPointer<LimitsPageViewModel>(this), repository, limits_[i], generation, i);
  }
}

void LimitsPageViewModel::applyUsage(int generation, std::size_t row, const ContributionLimitUsage* usage) {
  // Must come before the counter is touched. If build 5 starts while answers of build 4 are still
  // due, pendingUsages_ already counts build 5, and the old row numbers may mean other limits.
  if (generation != generation_) return;
  if (usage) {
    const QLocale locale;
    const QString currency = q(usage->limit.currency);
    QVariantMap values{{"hasUsage", true},
                       {"progress", usage->progress()},
                       {"usageLine", texts().limitsUsed() + QLatin1Char(' ') +
                                         formatMoney(locale, usage->used, currency) + QStringLiteral(" / ") +
                                         formatMoney(locale, usage->limit.limitAmount, currency) +
                                         QStringLiteral(" · ") + texts().limitsRemaining() + QLatin1Char(' ') +
                                         formatMoney(locale, usage->remaining, currency)}};
    // Otherwise the line keeps the empty text that rebuild gave it.
    if (!usage->unconvertedCurrencies.empty()) {
      QStringList codes;
      for (const auto& c : usage->unconvertedCurrencies) codes << q(c);
      values.insert("unconvertedLine", texts().limitsUnconverted(codes.join(QStringLiteral(", "))));
    }
    rows_->update(static_cast<int>(row), values);
  }
  // Failed rows count too; the last answer of the current build emits the signal, so three limits
  // settle on the third.
  if (--pendingUsages_ == 0) emit usagesSettled();
}

void LimitsPageViewModel::retry() { scope_.invalidate(contributionLimitsProvider); }

LimitDialogViewModel* LimitsPageViewModel::openDialog(std::optional<db::ContributionLimitRecord> limit) {
  // The dialog's constructor takes the first account for a new limit, so it cannot be built
  // without one.
  if (accounts_.empty()) return nullptr;
  auto* dialog = new LimitDialogViewModel(scope_.read(contributionLimitRepositoryProvider), services_.notifier,
                                          accounts_, std::move(limit), services_.clock->today(), this);
  // The page is the dialog's parent, but a finished dialog is deleted right away rather than with
  // the page. deleteLater is needed because the signal comes from the dialog's own code, which is
  // still running. Only a real save reloads the limits.
  connect(dialog, &LimitDialogViewModel::finished, this, [this, dialog](bool saved) {
    if (saved) scope_.invalidate(contributionLimitsProvider);
    dialog->deleteLater();
  });
  return dialog;
}

LimitDialogViewModel* LimitsPageViewModel::addLimit() { return openDialog(std::nullopt); }

LimitDialogViewModel* LimitsPageViewModel::editLimit(int row) {
  if (row < 0 || row >= static_cast<int>(limits_.size())) return nullptr;
  // Passes a copy, so a rebuild while the dialog is open does not alter what is being edited.
  return openDialog(limits_[static_cast<std::size_t>(row)]);
}

void LimitsPageViewModel::remove(int row) {
  if (row < 0 || row >= static_cast<int>(limits_.size())) return;
  // No confirmation and no message: the live list drops the row.
  auto repository = scope_.read(contributionLimitRepositoryProvider);
  auto notifier = services_.notifier;
  // The id is copied into the coroutine, so limits_ may be replaced while the delete is running.
  runRemove(repository, notifier, limits_[static_cast<std::size_t>(row)].id);
}

}  // namespace cindral::limits
