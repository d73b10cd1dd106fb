/*
 * Keeps the state of a dialog that exchanges money between two currencies inside one account, and
 * writes the exchange on request. The setters store text as typed and emit changed; amounts are
 * parsed when the rate is asked for or when save() runs. save() starts the coroutine runSave(),
 * which checks the input, builds a request from the selected account and awaits the repository.
 * Meanwhile saving_ blocks a second save and a cancel, and alive_ tells the resumed coroutine
 * whether the object still exists.
 */
#include "features/activities/presentation/same_account_fx_view_model.h"

#include <QLocale>

#include "core/error/failure.h"
#include "core/formatting/number_format.h"
#include "features/activities/data/activity_repository.h"
#include "features/activities/presentation/activity_form_logic.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::activities {

namespace {

const AppLocalizations& texts() { return AppLocalizations::of(); }

}  // namespace

SameAccountFxViewModel::SameAccountFxViewModel(std::shared_ptr<ActivityRepository> repository,
                                               std::vector<db::AccountRecord> accounts, Clock now, QObject* parent)
    : QObject(parent), repository_(std::move(repository)), accounts_(std::move(accounts)) {
  // An empty Clock falls back to the system time. The time of day is kept until setDay() replaces
  // it with midnight.
  date_ = now ? now() : QDateTime::currentDateTime();
  if (!accounts_.empty()) {
    accountId_ = accounts_.front().id;
    fromCurrency_ = QString::fromStdString(accounts_.front().currency);
  }
}

// runSave() holds its own copy of this pointer, so it can still read the flag after the members
// are gone.
SameAccountFxViewModel::~SameAccountFxViewModel() { *alive_ = false; }

const db::AccountRecord& SameAccountFxViewModel::account() const {
  for (const auto& a : accounts_) {
    if (a.id == accountId_) return a;
  }
  // Reached only when no id matches; front() needs a non-empty list.
  return accounts_.front();
}

QStringList SameAccountFxViewModel::accountLabels() const {
  QStringList out;
  for (const auto& a : accounts_) out << QString::fromStdString(a.name) + QStringLiteral(" · ") + QString::fromStdString(a.currency);
  return out;
}

int SameAccountFxViewModel::accountIndex() const {
  for (std::size_t i = 0; i < accounts_.size(); ++i) {
    if (accounts_[i].id == accountId_) return static_cast<int>(i);
  }
  return 0;
}

QString SameAccountFxViewModel::dateText() const { return mediumDateText(date_.date()); }

QString SameAccountFxViewModel::rateText() const {
  const std::optional<Decimal> rate = sameAccountFxRate(fromAmount_, toAmount_);
  if (!rate) return {};
  return QStringLiteral("1 ") + fromCurrency_.trimmed().toUpper() + QStringLiteral(" = ") + plainDecimal(*rate) +
         QLatin1Char(' ') + toCurrency_.trimmed().toUpper();
}

void SameAccountFxViewModel::setFromCurrency(const QString& v) {
  if (v == fromCurrency_) return;
  fromCurrency_ = v;
  emit changed();
}
void SameAccountFxViewModel::setToCurrency(const QString& v) {
  if (v == toCurrency_) return;
  toCurrency_ = v;
  emit changed();
}
void SameAccountFxViewModel::setFromAmount(const QString& v) {
  if (v == fromAmount_) return;
  fromAmount_ = v;
  emit changed();
}
void SameAccountFxViewModel::setToAmount(const QString& v) {
  if (v == toAmount_) return;
  toAmount_ = v;
  emit changed();
}

// An index outside the list, such as -1, changes nothing. A valid one also replaces a source
// currency the user has typed, while the target currency and both amounts stay.
void SameAccountFxViewModel::selectAccount(int index) {
  if (index < 0 || index >= static_cast<int>(accounts_.size())) return;
  const db::AccountRecord& a = accounts_[static_cast<std::size_t>(index)];
  accountId_ = a.id;
  fromCurrency_ = QString::fromStdString(a.currency);
  emit changed();
}

void SameAccountFxViewModel::setDay(QDate day) {
  // Both bounds are themselves accepted; a refused day leaves the old one in place without a
  // signal.
  if (!day.isValid() || day < QDate(1900, 1, 1) || day > QDate(2100, 1, 1)) return;
  date_ = QDateTime(day, QTime(0, 0));
  emit changed();
}

void SameAccountFxViewModel::cancel() {
  if (!saving_) emit finished(false);
}

void SameAccountFxViewModel::save() {
  if (saving_) return;
  // QCoro starts the task at once and lets it run on after the handle is dropped. With valid input
  // saving_ is therefore already true when save() returns.
  auto task = runSave();
  (void)task;
}

QCoro::Task<void> SameAccountFxViewModel::runSave() {
  const QString from = fromCurrency_.trimmed().toUpper();
  const QString to = toCurrency_.trimmed().toUpper();
  // Compared after trimming and upper-casing, so " usd" and "USD" count as the same currency and
  // are refused.
  if (from.isEmpty() || to.isEmpty() || from == to) {
    emit message(texts().fxWizardSameCurrency(), true);
    co_return;
  }
  const std::optional<Decimal> fromAmount = tryParseDecimal(QStringView(fromAmount_));
  const std::optional<Decimal> toAmount = tryParseDecimal(QStringView(toAmount_));
  if (!fromAmount || !toAmount || !fromAmount->isPositive() || !toAmount->isPositive()) {
    emit message(texts().commonInvalidNumber(), true);
    co_return;
  }
  // Set only after both checks, so refused input leaves the dialog open for editing and another
  // try.
  saving_ = true;
  emit changed();
  SameAccountFxRequest request;
  request.accountId = account().id;
  request.accountCurrency = account().currency;
  request.activityDate = db::UnixTime(date_.toSecsSinceEpoch());
  request.fromCurrency = from.toStdString();
  request.fromAmount = *fromAmount;
  request.toCurrency = to.toStdString();
  request.toAmount = *toAmount;
  // These copies live in the coroutine frame, so the write can finish and the flag can be read
  // even if the view model is destroyed during the await.
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<ActivityRepository> repository = repository_;
  std::exception_ptr failure;
  try {
    co_await repository->createSameAccountFx(std::move(request));
  } catch (...) {
    // Kept for later, so that success and failure both pass the alive check before any member is
    // touched.
    failure = std::current_exception();
  }
  if (!*alive) co_return;
  if (failure) {
    saving_ = false;
    emit changed();
    emit message(failureText(failure), true);
    co_return;
  }
  // saving_ stays true after a successful write, so a later save() or cancel() does nothing and
  // finished(false) cannot follow finished(true).
  emit message(texts().fxWizardSaved(), false);
  emit finished(true);
}

SameAccountFxViewModel* makeSameAccountFxDialog(std::shared_ptr<ActivityRepository> repository,
                                                std::vector<db::AccountRecord> accounts, QObject* parent,
                                                SameAccountFxViewModel::Clock now) {
  if (accounts.empty()) return nullptr;
  return new SameAccountFxViewModel(std::move(repository), std::move(accounts), std::move(now), parent);
}

}  // namespace cindral::activities
