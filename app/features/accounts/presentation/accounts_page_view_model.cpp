/*
 * Combines the account and platform providers into one list model and runs the page's actions.
 * Each provider callback stores its part and calls rebuild(), which recreates all rows, so a row
 * number is good only for the list as it is shown now. Actions therefore look the record up first
 * and copy what they need before a dialog or a write; the write's result reaches the user as a
 * message.
 */
#include "features/accounts/presentation/accounts_page_view_model.h"

#include <QPointer>

#include "core/exposure/feature_exposure_controller.h"
#include "core/finance_settings/finance_settings.h"
#include "core/providers/providers.h"
#include "features/accounts/data/account_repository.h"
#include "features/accounts/data/platform_repository.h"
#include "features/accounts/data/portfolio_repository.h"
#include "features/accounts/presentation/account_form_view_model.h"
#include "features/accounts/presentation/account_list.h"
#include "features/accounts/presentation/page_feedback.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"

namespace cindral::accounts {

namespace {

const AppLocalizations& texts() { return AppLocalizations::of(); }

QCoro::Task<void> runArchive(QPointer<AccountsPageViewModel> page, std::shared_ptr<AccountRepository> repository,
                             std::shared_ptr<PageNotifier> notifier, db::AccountRecord account) {
  // Read before the record is moved into the call below.
  const bool archived = !account.isArchived;
  const QString error = co_await failureOf(repository->setArchived(std::move(account), archived));
  // The text is empty on success. Once the page is gone, neither message is shown.
  if (page && error.isEmpty()) notifier->showMessage(texts().commonSaveSuccess(), false);
  if (page && !error.isEmpty()) notifier->showMessage(error, true);
}

QCoro::Task<void> runDelete(QPointer<AccountsPageViewModel> page, std::shared_ptr<AccountRepository> repository,
                            std::shared_ptr<PageNotifier> notifier, std::string id) {
  const QString error = co_await failureOf(repository->remove(std::move(id)));
  if (page && error.isEmpty()) notifier->showMessage(texts().commonDeleteSuccess(), false);
  if (page && !error.isEmpty()) notifier->showMessage(error, true);
}

}  // namespace

AccountsPageViewModel::AccountsPageViewModel(ProviderContainer& scope, PageServices services,
                                             LocationOf accountDetail, QObject* bridge, QObject* parent)
    : QObject(parent), scope_(scope), services_(std::move(services)), accountDetail_(std::move(accountDetail)),
      bridge_(bridge), rows_(new AccountListModel(this)) {
  // Adopts the bridge only when it has no owner yet, so that it goes away with this object.
  if (bridge_ && !bridge_->parent()) bridge_->setParent(this);
  // rows_ has to exist by now, since the callback can fire during this call and rebuild the list.
  platformsSub_ = std::make_unique<ProviderSubscription>(scope_.listen(
      platformsProvider,
      [this](const AsyncValue<std::vector<db::PlatformRecord>>& v) {
        // Not loaded or failed: no platforms, so no headers.
        platforms_ = v.hasValue() && !v.hasError() ? v.value() : std::vector<db::PlatformRecord>{};
        rebuild();
      },
      {.fireImmediately = true}));
  subscribeAccounts();
  // Subtitles and headers are texts of the current language.
  connect(L10n::instance(), &L10n::localeChanged, this, &AccountsPageViewModel::rebuild);
}

AccountsPageViewModel::~AccountsPageViewModel() = default;

void AccountsPageViewModel::subscribeAccounts() {
  const auto& provider = showArchived_ ? allAccountsProvider : accountsProvider;
  // Replaces the current subscription; the new one is made before the old one is destroyed. Until
  // its first callback the previous accounts stay in place.
  accountsSub_ = std::make_unique<ProviderSubscription>(scope_.listen(
      provider,
      [this](const AsyncValue<std::vector<db::AccountRecord>>& v) {
        // A reload with a value at hand does not count as loading, so the old list can stay on
        // screen.
        loading_ = v.isLoading() && !v.hasValue();
        error_ = v.hasError() ? failureText(v.error()) : QString();
        accounts_ = v.hasValue() ? v.value() : std::vector<db::AccountRecord>{};
        rebuild();
      },
      {.fireImmediately = true}));
}

void AccountsPageViewModel::rebuild() {
  rows_->reset(buildAccountListRows(accounts_, platforms_, texts()));
  emit changed();
}

// Stays false while loading or after a failure, so that having no accounts is not confused with
// not knowing them.
bool AccountsPageViewModel::empty() const { return !loading_ && error_.isEmpty() && accounts_.empty(); }

QAbstractItemModel* AccountsPageViewModel::rows() const { return rows_; }

void AccountsPageViewModel::toggleShowArchived() {
  showArchived_ = !showArchived_;
  subscribeAccounts();
}

void AccountsPageViewModel::retry() { scope_.invalidate(showArchived_ ? allAccountsProvider : accountsProvider); }

// Null for a row out of range and for a header. The pointer leads into the model's rows and
// dangles after the next rebuild(), so callers must not keep it.
const db::AccountRecord* AccountsPageViewModel::accountAt(int row) const {
  if (row < 0 || row >= rows_->rowCount()) return nullptr;
  const auto& r = rows_->rows()[static_cast<std::size_t>(row)];
  return r.account ? &*r.account : nullptr;
}

void AccountsPageViewModel::openAccount(int row) {
  if (const auto* a = accountAt(row); a && accountDetail_) {
    services_.navigator->push(accountDetail_(QString::fromStdString(a->id)));
  }
}

// Reads each provider once, so the form gets a snapshot. Portfolios or a base currency that are
// not loaded or have failed are left empty instead of holding up the form.
AccountFormViewModel* AccountsPageViewModel::openForm(std::optional<db::AccountRecord> account) {
  AccountFormViewModel::Inputs in;
  in.repository = scope_.read(accountRepositoryProvider);
  in.notifier = services_.notifier;
  in.platforms = platforms_;
  const auto portfolios = scope_.read(portfoliosProvider);
  if (portfolios.hasValue() && !portfolios.hasError()) in.portfolios = portfolios.value();
  in.account = std::move(account);
  const auto base = scope_.read(baseCurrencyProvider);
  if (base.hasValue() && !base.hasError()) in.baseCurrency = base.value();
  in.advanced = scope_.read(accessPolicyProvider).canSeeFeature(QStringLiteral("experimental.accountAdvancedFields"));
  auto* form = new AccountFormViewModel(std::move(in), this);
  connect(form, &AccountFormViewModel::finished, this, [this, form](bool saved) {
    if (saved) services_.notifier->showMessage(texts().commonSaveSuccess(), false);
    // Deleted later, not here: the form is still inside its own emit.
    form->deleteLater();
  });
  return form;
}

AccountFormViewModel* AccountsPageViewModel::addAccount() { return openForm(std::nullopt); }

AccountFormViewModel* AccountsPageViewModel::editAccount(int row) {
  const auto* a = accountAt(row);
  return a ? openForm(*a) : nullptr;
}

void AccountsPageViewModel::toggleArchive(int row) {
  const auto* a = accountAt(row);
  if (!a) return;
  auto repository = scope_.read(accountRepositoryProvider);
  QPointer<AccountsPageViewModel> self(this);
  if (a->isArchived) {  // restoring asks nothing
    runArchive(self, repository, services_.notifier, *a);
    return;
  }
  services_.confirmer->confirm(
      {texts().accountsArchiveConfirmTitle(), texts().accountsArchiveConfirmMessage(), texts().accountsArchive(), false},
      [self, repository, notifier = services_.notifier, account = *a](bool confirmed) {
        // The page may have closed while the dialog was open, and the record captured by copy is
        // the one the user chose even if the rows were rebuilt meanwhile.
        if (confirmed && self) runArchive(self, repository, notifier, account);
      });
}

// Takes just the id out of the row before asking, so a rebuild during the dialog cannot shift the
// delete to another account.
void AccountsPageViewModel::remove(int row) {
  const auto* a = accountAt(row);
  if (!a) return;
  QPointer<AccountsPageViewModel> self(this);
  services_.confirmer->confirm(
      {texts().accountsDeleteTitle(), texts().accountsDeleteMessage(), texts().commonDelete(), true},
      [self, repository = scope_.read(accountRepositoryProvider), notifier = services_.notifier,
       id = a->id](bool confirmed) {
        if (confirmed && self) runDelete(self, repository, notifier, id);
      });
}

}  // namespace cindral::accounts
