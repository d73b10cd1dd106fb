/*
 * Turns provider data into display rows for the FX conflict page and the lots page. Each view
 * model listens to its providers, keeps the latest records, rebuilds its row models from them and
 * emits changed. User actions do not edit the rows: they call a service and invalidate providers,
 * and the listeners bring the new data back. The conflict actions are coroutines that may outlive
 * their view model, so they check a shared flag after each wait.
 */
#include "features/settings/diagnostics/presentation/audit_view_models.h"

#include <QLocale>
#include <QVariantMap>

#include <unordered_map>

#include "core/error/failure.h"
#include "core/formatting/number_format.h"
#include "features/accounts/data/account_repository.h"
#include "features/assets/data/asset_repository.h"
#include "features/portfolio/domain/kernel/kernel_time.h"
#include "features/quotes/data/quote_sync_providers.h"
#include "features/settings/diagnostics/data/diagnostics_providers.h"
#include "features/settings/diagnostics/presentation/variant_rows_model.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::diagnostics {

namespace {

const AppLocalizations& texts() { return AppLocalizations::of(); }
QString q(const std::string& s) { return QString::fromStdString(s); }
// The calendar day in local time, as the kernel's time type converts it.
QString dayOf(db::UnixTime t) { return q(kernel::KernelTime::localFromUnixSeconds(t.seconds()).date().dayKey()); }

}  // namespace

// ---------------------------------------------------------------- FX conflicts

FxConflictsViewModel::FxConflictsViewModel(ProviderContainer& scope, QObject* parent)
    : QObject(parent), scope_(scope), rows_(new VariantRowsModel({"title", "subtitle", "keepA", "keepB"}, this)) {
  // With fireImmediately the listener already runs during construction, so rows_ has to exist by
  // then; the initialiser list sees to that.
  subscription_ = scope_.listen(
      fxConflictsProvider,
      [this](const AsyncValue<std::vector<db::FxConflictRecord>>& v) {
        if (v.isLoading()) {
          // A reload leaves "data" and the old rows on show instead of flashing the loading state;
          // after an error the page does go back to loading.
          if (status_ != QLatin1String("data")) status_ = QStringLiteral("loading");
        } else if (v.hasError()) {
          // The former conflicts and rows stay in place; status_ alone tells the page not to
          // present them as current.
          status_ = QStringLiteral("error");
          error_ = failureText(v.error());
        } else {
          // Replaced together with the rows and in the same order, because runKeep uses a row
          // number as an index into conflicts_.
          conflicts_ = v.value();
          std::vector<QVariantMap> rows;
          const QString keep = texts().fxKeep() + QLatin1Char(' ');
          for (const auto& c : conflicts_) {
            rows.push_back({{"title", dayOf(c.day)},
                            {"subtitle", q(c.sourceA) + QLatin1Char(' ') + q(c.rateA.toString()) + QStringLiteral(" / ") +
                                             q(c.sourceB) + QLatin1Char(' ') + q(c.rateB.toString())},
                            {"keepA", keep + q(c.sourceA)},
                            {"keepB", keep + q(c.sourceB)}});
          }
          rows_->reset(std::move(rows));
          status_ = QStringLiteral("data");
          error_.clear();
        }
        emit changed();
      },
      {.fireImmediately = true});
}

// Tells coroutines still waiting that this object is gone; they hold their own reference to the
// flag.
FxConflictsViewModel::~FxConflictsViewModel() { *alive_ = false; }

QAbstractItemModel* FxConflictsViewModel::conflicts() const { return rows_; }

// No status is set here: the listener follows the provider through its reload.
void FxConflictsViewModel::retry() { scope_.invalidate(fxConflictsProvider); }

// Resolves one conflict in favour of a source, 0 for A and any other number for B. A row outside
// the current list is ignored, as the list may have shrunk since the view drew it.
QCoro::Task<void> FxConflictsViewModel::runKeep(int row, int source) {
  if (row < 0 || row >= static_cast<int>(conflicts_.size())) co_return;
  // A copy, since a reload during the wait below can replace conflicts_.
  const db::FxConflictRecord conflict = conflicts_[static_cast<std::size_t>(row)];
  std::string kept = source == 0 ? conflict.sourceA : conflict.sourceB;
  // Must be copied before the wait: afterwards even reading alive_ could touch a destroyed object.
  const std::shared_ptr<bool> alive = alive_;
  const auto service = scope_.read(quotes::quoteReconciliationProvider);
  co_await service->resolve(conflict, std::move(kept));
  // Nothing of this object may be used before this check. The service has finished by now either
  // way; only the refresh and the message are skipped.
  if (!*alive) co_return;
  // Resolving changes the open conflicts, the repair history and the quotes, so all three are
  // loaded anew.
  scope_.invalidate(fxConflictsProvider);
  scope_.invalidate(fxConflictHistoryProvider);
  scope_.invalidate(assets::quotesProvider);
  emit snackbarRequested(texts().fxReconcile(), false);
}

// Runs the reconciliation again and reloads the conflicts, with the same flag check after the wait
// as in runKeep.
QCoro::Task<void> FxConflictsViewModel::runReconcile() {
  const std::shared_ptr<bool> alive = alive_;
  const auto service = scope_.read(quotes::quoteReconciliationProvider);
  co_await service->rebuild();
  if (!*alive) co_return;
  scope_.invalidate(fxConflictsProvider);
}

QCoro::Task<void> FxConflictsViewModel::runHistory() {
  const std::shared_ptr<bool> alive = alive_;
  ProviderContainer* scope = &scope_;
  // Waits for the provider's value. runKeep invalidates this provider, so a repair just made is
  // included the next time the history is opened.
  const auto history = co_await scope->future(fxConflictHistoryProvider);
  if (!*alive) co_return;
  QVariantList repairs;
  for (const auto& r : history) {
    // The title names the asset, the day and the kept source. The subtitle shows the kept rate,
    // then the removed rates as the stored JSON text, not parsed, and the day of the repair.
    repairs << QVariantMap{
        {"title", q(r.assetId) + QStringLiteral(" · ") + dayOf(r.day) + QStringLiteral(" · ") + texts().fxKeep() +
                      QLatin1Char(' ') + q(r.keptSource)},
        {"subtitle", q(r.keptRate.toString()) + QStringLiteral(" / ") + q(r.removedRatesJson) + QStringLiteral(" · ") +
                         dayOf(r.resolvedAt)}};
  }
  emit historyReady(repairs);
}

// ---------------------------------------------------------------- lots

LotsViewModel::LotsViewModel(ProviderContainer& scope, QObject* parent)
    : QObject(parent),
      scope_(scope),
      lotRows_(new VariantRowsModel({"title", "subtitle"}, this)),
      disposalRows_(new VariantRowsModel({"title", "subtitle"}, this)) {
  // Each of the four subscriptions fires at once and rebuilds, so the first rebuilds work with
  // lists that are still empty. Whatever arrives later corrects the rows, for instance by putting
  // symbols in place of ids.
  subscriptions_.push_back(scope_.listen(
      assets::assetsProvider,
      [this](const AsyncValue<std::vector<db::AssetRecord>>& v) {
        // Without a value the last assets stay, so a failed reload does not turn symbols back into
        // ids. The accounts below work the same way.
        if (v.hasValue()) assets_ = v.value(), rebuild();
      },
      {.fireImmediately = true}));
  subscriptions_.push_back(scope_.listen(
      accounts::accountsProvider,
      [this](const AsyncValue<std::vector<db::AccountRecord>>& v) {
        if (v.hasValue()) accounts_ = v.value(), rebuild();
      },
      {.fireImmediately = true}));
  subscriptions_.push_back(scope_.listen(
      allDisposalsProvider,
      [this](const AsyncValue<std::vector<db::LotDisposalRecord>>& v) {
        // Unlike assets and accounts, disposals are emptied when there is no value. Their failure
        // does not show in status_, which follows the lots alone.
        disposals_ = v.hasValue() ? v.value() : std::vector<db::LotDisposalRecord>{};
        rebuild();
      },
      {.fireImmediately = true}));
  subscriptions_.push_back(scope_.listen(
      allLotsProvider,
      [this](const AsyncValue<std::vector<db::LotRecord>>& v) {
        if (v.isLoading()) {
          if (status_ != QLatin1String("data")) status_ = QStringLiteral("loading");
        } else if (v.hasError()) {
          status_ = QStringLiteral("error");
          error_ = failureText(v.error());
        } else {
          lots_ = v.value();
          status_ = QStringLiteral("data");
          error_.clear();
        }
        // Also needed while loading and after an error, because rebuild emits changed, which
        // carries the new status to the page.
        rebuild();
      },
      {.fireImmediately = true}));
}

QAbstractItemModel* LotsViewModel::lots() const { return lotRows_; }
QAbstractItemModel* LotsViewModel::disposals() const { return disposalRows_; }

void LotsViewModel::retry() { scope_.invalidate(allLotsProvider); }

// Rebuilds both row models from the four stored lists, whichever of them changed. It works with
// any of them empty.
void LotsViewModel::rebuild() {
  const QLocale locale;
  // These maps point into assets_ and accounts_ and are valid for this call only, during which
  // neither list changes.
  std::unordered_map<std::string, const std::string*> symbols;
  for (const auto& a : assets_) symbols.emplace(a.id, &a.symbol);
  std::unordered_map<std::string, const std::string*> names;
  for (const auto& a : accounts_) names.emplace(a.id, &a.name);
  // An asset that is not loaded or not known is shown by its id rather than left blank; nameOf
  // does the same for accounts.
  const auto symbolOf = [&](const std::string& id) {
    auto it = symbols.find(id);
    return q(it == symbols.end() ? id : *it->second);
  };
  // Disposals carry no currency: they are in the asset's.
  const auto currencyOf = [&](const std::string& id) {
    for (const auto& a : assets_)
      if (a.id == id) return q(a.quoteCurrency);
    // For an unknown asset the amount is formatted with an empty currency.
    return QString();
  };
  const auto nameOf = [&](const std::string& id) {
    auto it = names.find(id);
    return q(it == names.end() ? id : *it->second);
  };
  std::vector<QVariantMap> lots;
  lots.reserve(lots_.size());
  for (const auto& l : lots_) {
    lots.push_back({{"title", symbolOf(l.assetId) + QStringLiteral(" · ") + nameOf(l.accountId)},
                    {"subtitle", formatQuantityAtUnitPrice(locale, l.remainingQuantity, l.costBasisAccount,
                                                           q(l.currency)) +
                                     QStringLiteral(" · ") + dayOf(l.acquiredAt)}});
  }
  lotRows_->reset(std::move(lots));
  std::vector<QVariantMap> disposals;
  disposals.reserve(disposals_.size());
  for (const auto& d : disposals_) {
    disposals.push_back({{"title", symbolOf(d.assetId) + QStringLiteral(" · ") + formatQuantity(locale, d.quantity)},
                         {"subtitle", texts().portfolioRealized() + u' ' +
                                          formatMoney(locale, d.realized, currencyOf(d.assetId), {.isSigned = true}) +
                                          QStringLiteral(" · ") + dayOf(d.disposedAt)}});
  }
  disposalRows_->reset(std::move(disposals));
  // One signal for status, error text and emptiness; the row models were reset above.
  emit changed();
}

}  // namespace cindral::diagnostics
