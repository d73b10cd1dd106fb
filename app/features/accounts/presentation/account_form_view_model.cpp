/*
 * Keeps the form's edits in plain fields, maps picker positions to stored ids and enum values, and
 * turns the result into a repository request. The constructor fills the fields from the given
 * account or from defaults; after that the setters announce real changes through the shared
 * changed signal. Saving validates, sets the busy flag and starts a coroutine, which, if the form
 * still exists, ends in finished(true) or in saveFailed, which makes the form usable again.
 */
#include "features/accounts/presentation/account_form_view_model.h"

#include <algorithm>

#include <QLocale>
#include <QPointer>

#include "core/formatting/number_format.h"
#include "features/accounts/data/account_repository.h"
#include "features/accounts/domain/account_labels.h"
#include "features/accounts/domain/account_meta.h"
#include "features/accounts/presentation/portfolios_page_view_model.h"
#include "core/widgets/page_services.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::accounts {

namespace {

const AppLocalizations& texts() { return AppLocalizations::of(); }
QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& t) { return t.toStdString(); }

// An index outside the array, such as -1, yields the fallback. The setters pass their current
// value as fallback, so such an index counts as no change. The sign is tested before the cast,
// which would turn -1 into a huge unsigned number.
template <class E, std::size_t N>
E valueAt(const std::array<E, N>& values, int index, E fallback) {
  return index >= 0 && static_cast<std::size_t>(index) < N ? values[static_cast<std::size_t>(index)] : fallback;
}

// Everything the save needs is passed by value and lives in the coroutine's frame, so it can
// finish even when the form is destroyed during the wait. An engaged account selects the update,
// otherwise the account is created; the other request goes unused.
QCoro::Task<void> runSave(QPointer<AccountFormViewModel> self, std::shared_ptr<AccountRepository> repository,
                          std::shared_ptr<PageNotifier> notifier, std::optional<db::AccountRecord> account,
                          AccountCreateRequest create, AccountUpdateRequest update) {
  QString error;
  try {
    if (account) {
      co_await repository->update(*account, std::move(update));
    } else {
      co_await repository->create(std::move(create));
    }
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
  } catch (...) {
    error = texts().commonUnexpectedError();
  }
  // The form may have been destroyed while the repository worked; then neither a signal nor a
  // message is sent, and no member may be touched.
  if (!self) co_return;
  if (error.isEmpty()) {
    emit self->finished(true);
    co_return;
  }
  if (notifier) notifier->showMessage(error, true);
  self->saveFailed();
}

}  // namespace

AccountFormViewModel::AccountFormViewModel(Inputs in, QObject* parent)
    : QObject(parent), repository_(std::move(in.repository)), notifier_(std::move(in.notifier)),
      platforms_(std::move(in.platforms)), portfolios_(std::move(in.portfolios)), account_(std::move(in.account)),
      advanced_(in.advanced) {
  if (account_) {
    const auto& a = *account_;
    name_ = q(a.name);
    group_ = q(a.groupName.value_or(""));
    accountNumber_ = q(a.accountNumber.value_or(""));
    provider_ = q(a.provider.value_or(""));
    providerAccountId_ = q(a.providerAccountId.value_or(""));
    const auto pnl = AccountHistoricalPnl::fromMetaJson(a.metaJson);
    if (pnl.profit) profit_ = plainDecimal(*pnl.profit);
    if (pnl.loss) loss_ = plainDecimal(*pnl.loss);
    type_ = accountTypeFromStorage(a.type);
    method_ = costBasisMethodFromStorage(a.costBasisMethod);
    currency_ = q(a.currency);
    portfolioId_ = q(a.portfolioId.value_or(""));
    trackingMode_ = q(a.trackingMode);
    platformId_ = q(a.platformId.value_or(""));
  } else {
    currency_ = in.baseCurrency.isEmpty() ? QStringLiteral("USD") : in.baseCurrency;
  }
  // Built after both branches, because a currency outside the fixed list has to be added to the
  // choices before the picker can show it.
  currencyChoices_ = currencyChoicesFor(currency_);
}

AccountFormViewModel::~AccountFormViewModel() = default;

QStringList AccountFormViewModel::currencyChoicesFor(const QString& current) {
  QStringList choices{"USD", "HKD", "CNY", "EUR", "GBP", "JPY", "TWD", "KRW", "SGD", "AUD", "CAD"};
  // With "CHF" the list grows from eleven to twelve entries and CHF gets index 11; with "EUR" or
  // an empty text it stays at eleven.
  if (!current.isEmpty() && !choices.contains(current)) choices << current;
  return choices;
}

std::optional<Decimal> AccountFormViewModel::parseOptionalAmount(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  return Decimal::tryParse(t.toStdString());
}

bool AccountFormViewModel::validHistoricalAmount(const QString& text) {
  if (text.trimmed().isEmpty()) return true;
  const auto v = parseOptionalAmount(text);
  return v && !v->isNegative();
}

QString AccountFormViewModel::title() const {
  return editing() ? texts().accountsEditTitle() : texts().accountsAdd();
}

void AccountFormViewModel::setHistoricalProfit(const QString& text) {
  if (text == profit_) return;
  profit_ = text;
  emit changed();
}

void AccountFormViewModel::setHistoricalLoss(const QString& text) {
  if (text == loss_) return;
  loss_ = text;
  emit changed();
}

QStringList AccountFormViewModel::platformLabels() const {
  QStringList labels{texts().platformsUnassigned()};
  for (const auto& p : platforms_) labels << q(p.name);
  return labels;
}

int AccountFormViewModel::platformIndex() const {
  for (std::size_t i = 0; i < platforms_.size(); ++i) {
    // Position 0 is the unassigned label, so the platform at i is shown at i + 1. An id missing
    // from platforms_ falls through to 0 as well.
    if (!platformId_.isEmpty() && q(platforms_[i].id) == platformId_) return static_cast<int>(i) + 1;
  }
  return 0;
}

void AccountFormViewModel::setPlatformIndex(int index) {
  // The upper bound is inclusive because of the extra first entry: three platforms give the valid
  // positions 0 to 3. Choosing the position already shown leaves platformId_ alone, even when it
  // holds an id the list does not have.
  if (index < 0 || index > static_cast<int>(platforms_.size()) || index == platformIndex()) return;
  platformId_ = index == 0 ? QString() : q(platforms_[static_cast<std::size_t>(index - 1)].id);
  emit changed();
}

QStringList AccountFormViewModel::typeLabels() const {
  QStringList labels;
  for (auto t : kAccountTypeValues) labels << accountTypeLabel(texts(), t);
  return labels;
}

void AccountFormViewModel::setTypeIndex(int index) {
  const auto next = valueAt(kAccountTypeValues, index, type_);
  if (next == type_) return;
  type_ = next;
  emit changed();
}

void AccountFormViewModel::setCurrencyIndex(int index) {
  if (index < 0 || index >= currencyChoices_.size() || currencyChoices_[index] == currency_) return;
  currency_ = currencyChoices_[index];
  emit changed();
}

// Works on unvalidated input while the user types: blank or unreadable text counts as zero. Profit
// "120" and loss "20.5" give 99.5; a blank profit with loss "20" gives -20.
Decimal AccountFormViewModel::historicalTotal() const {
  return parseOptionalAmount(profit_).value_or(Decimal(0)) - parseOptionalAmount(loss_).value_or(Decimal(0));
}

QString AccountFormViewModel::totalText() const {
  return texts().accountsHistoricalPnlTotal() + QStringLiteral(": ") +
         formatMoney(QLocale(), historicalTotal(), currency_, {.isSigned = true});
}

QStringList AccountFormViewModel::methodLabels() const {
  QStringList labels;
  for (auto m : kCostBasisMethodValues) labels << costBasisMethodLabel(texts(), m);
  return labels;
}

void AccountFormViewModel::setMethodIndex(int index) {
  const auto next = valueAt(kCostBasisMethodValues, index, method_);
  if (next == method_) return;
  method_ = next;
  emit changed();
}

QStringList AccountFormViewModel::trackingLabels() const {
  return {texts().accountsTrackingTransactions(), texts().accountsTrackingHoldings()};
}

void AccountFormViewModel::setTrackingIndex(int index) {
  if (index != 0 && index != 1) return;
  const QString next = index == 1 ? QStringLiteral("holdings") : QStringLiteral("transactions");
  // The texts are compared, not the positions, because trackingIndex() shows every mode other than
  // "holdings" as 0; choosing 0 then still replaces an unknown mode by "transactions".
  if (next == trackingMode_) return;
  trackingMode_ = next;
  emit changed();
}

// The first choice leaves the account without a portfolio, which every
// portfolio filter counts to the default one; the automatic default portfolio
// reads the same as that choice, so it is not listed a second time. An account
// linked to it shows the first choice and keeps its link.
std::vector<std::size_t> AccountFormViewModel::listedPortfolios() const {
  const QString none = texts().portfoliosDefault();
  const auto folded = std::find_if(portfolios_.begin(), portfolios_.end(),
                                   [](const db::PortfolioRecord& p) { return p.isDefault; });
  std::vector<std::size_t> listed;
  for (std::size_t i = 0; i < portfolios_.size(); ++i) {
    // Only the first portfolio flagged as default can be folded, and only while its display name
    // equals the label of the first choice; under another name it is listed like the rest. For
    // portfolios A, default, B the result is {0, 2}, so picker position 2 means listed[1], which
    // is B.
    const bool isFolded = folded != portfolios_.end() && i == static_cast<std::size_t>(folded - portfolios_.begin());
    if (isFolded && portfolioDisplayName(portfolios_[i]) == none) continue;
    listed.push_back(i);
  }
  return listed;
}

QStringList AccountFormViewModel::portfolioLabels() const {
  QStringList labels{texts().portfoliosDefault()};
  for (const std::size_t i : listedPortfolios()) labels << portfolioDisplayName(portfolios_[i]);
  return labels;
}

int AccountFormViewModel::portfolioIndex() const {
  if (portfolioId_.isEmpty()) return 0;
  const auto listed = listedPortfolios();
  for (std::size_t k = 0; k < listed.size(); ++k) {
    if (q(portfolios_[listed[k]].id) == portfolioId_) return static_cast<int>(k) + 1;
  }
  return 0;
}

void AccountFormViewModel::setPortfolioIndex(int index) {
  const auto listed = listedPortfolios();
  // An account linked to the folded default already reads as 0, so choosing 0 returns here and its
  // link survives.
  if (index < 0 || index > static_cast<int>(listed.size()) || index == portfolioIndex()) return;
  portfolioId_ = index == 0 ? QString() : q(portfolios_[listed[static_cast<std::size_t>(index - 1)]].id);
  emit changed();
}

// All three errors are computed before the result, so every bad field is marked in one go. They
// are refreshed only here: typing does not clear an old error until the next save.
bool AccountFormViewModel::validate() {
  nameError_ = name_.trimmed().isEmpty() ? texts().accountsNameRequired() : QString();
  profitError_ = validHistoricalAmount(profit_) ? QString() : texts().accountsHistoricalPnlInvalid();
  lossError_ = validHistoricalAmount(loss_) ? QString() : texts().accountsHistoricalPnlInvalid();
  emit changed();
  return nameError_.isEmpty() && profitError_.isEmpty() && lossError_.isEmpty();
}

void AccountFormViewModel::save() {
  if (busy_ || !validate()) return;
  busy_ = true;
  emit changed();
  // Texts and ids go as typed: the repository trims them and stores empty ones as NULL.
  AccountCreateRequest c;
  c.name = s(name_);
  c.type = type_;
  c.currency = s(currency_);
  c.costBasisMethod = method_;
  c.groupName = s(group_);
  c.portfolioId = s(portfolioId_);
  c.platformId = s(platformId_);
  c.accountNumber = s(accountNumber_);
  c.provider = s(provider_);
  c.providerAccountId = s(providerAccountId_);
  c.trackingMode = s(trackingMode_);
  c.historicalProfit = parseOptionalAmount(profit_);
  c.historicalLoss = parseOptionalAmount(loss_);
  AccountUpdateRequest u;
  u.name = c.name;
  u.type = c.type;
  u.currency = c.currency;
  u.costBasisMethod = c.costBasisMethod;
  u.trackingMode = c.trackingMode;
  u.groupName = c.groupName;
  u.portfolioId = c.portfolioId;
  u.platformId = c.platformId;
  u.accountNumber = c.accountNumber;
  u.provider = c.provider;
  u.providerAccountId = c.providerAccountId;
  u.historicalProfit = c.historicalProfit;
  u.historicalLoss = c.historicalLoss;
  runSave(QPointer<AccountFormViewModel>(this), repository_, notifier_, account_, std::move(c), std::move(u));
}

void AccountFormViewModel::cancel() {
  // Ignored during a save, so the form cannot report a cancel for a write that may still succeed.
  if (!busy_) emit finished(false);
}

void AccountFormViewModel::saveFailed() {
  busy_ = false;
  emit changed();
}

}  // namespace cindral::accounts
