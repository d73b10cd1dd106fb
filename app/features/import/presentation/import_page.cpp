/*
 * Ties the import view model to its providers and to the dialogs of the QML page.
 * makeImportViewModel builds the bridge, the view model and the projection status for a route; a
 * child object of the view model then pushes accounts, templates, assets and the advanced-field
 * policy into it as the providers change. Each dialog is a coroutine that emits a request signal,
 * suspends until the matching answer signal arrives and turns the answer into a return value. The
 * bridge keeps its own copy of the asset list, from which the asset dialog builds its choices.
 */
#include "features/import/presentation/import_page.h"

#include <QCoroSignal>

#include "core/csv/csv_file_picker_provider.h"
#include "core/exposure/feature_exposure_controller.h"
#include "core/exposure/feature_exposure_state.h"
#include "core/error/failure.h"
#include "core/providers/providers.h"
#include "features/accounts/data/account_repository.h"
#include "features/activities/data/activity_repository.h"
#include "features/assets/data/asset_repository.h"
#include "features/assets/presentation/portfolio_refresh.h"
#include "features/import/data/import_providers.h"
#include "features/import/presentation/import_labels.h"
#include "features/portfolio/data/portfolio_service.h"
#include "l10n/generated/app_localizations.h"
#include "portfolio/presentation/widgets/projection_status_views.h"

namespace cindral::csvimport {

namespace {

const AppLocalizations& texts() { return AppLocalizations::of(); }

// Words the fields named here with texts picked for the row dialog; a field not listed falls back
// to the label used in the mapping list.
QString rowEditLabel(ActivityField field) {
  switch (field) {
    case ActivityField::date: return texts().importFieldDate();
    case ActivityField::type: return texts().importLabelType();
    case ActivityField::symbol: return texts().importFieldSymbol();
    case ActivityField::quantity: return texts().importFieldQuantity();
    case ActivityField::unitPrice: return texts().importFieldUnitPrice();
    case ActivityField::amount: return texts().importFieldAmount();
    case ActivityField::fee: return texts().importFieldFee();
    case ActivityField::tax: return texts().importFieldTax();
    case ActivityField::currency: return texts().importLabelCurrency();
    default: return importFieldLabel(texts(), field);
  }
}

// Keeps the page's inputs following their providers while the page lives.
class ImportPageInputs : public QObject {
 public:
  // Parented to the view model, so the subscriptions held here are destroyed along with it. The
  // listeners capture vm and bridge as raw pointers and must not outlive them.
  ImportPageInputs(ProviderContainer& scope, ImportViewModel* vm, ImportDialogBridge* bridge) : QObject(vm) {
    accounts_ = scope.listen(
        accounts::accountsProvider,
        [vm](const AsyncValue<std::vector<db::AccountRecord>>& v) {
          // The error is tested first, so a state holding both an error and an earlier value
          // reports the failure. A state with neither leaves the view model as it is.
          if (v.hasError()) {
            vm->setAccountsFailed(failureText(v.error()));
          } else if (v.hasValue()) {
            vm->setAccounts(v.value());
          }
        },
        {.fireImmediately = true});
    vm->setAccountsRetry([&scope] { scope.invalidate(accounts::accountsProvider); });
    // The advanced columns follow the developer options while the page is open.
    exposure_ = scope.listen(
        accessPolicyProvider,
        [vm](const AccessPolicy& policy) {
          vm->setAdvancedFieldsVisible(policy.canSeeFeature(QString::fromUtf16(experimental_features::importAdvancedFields)));
        },
        {.fireImmediately = true});
    templates_ = scope.listen(
        importTemplatesProvider,
        [vm](const AsyncValue<std::vector<db::ImportTemplateRecord>>& v) {
          // A list that failed or is still loading counts as empty, so the page offers no
          // templates instead of showing an error.
          vm->setTemplates(v.hasValue() && !v.hasError() ? v.value() : std::vector<db::ImportTemplateRecord>{});
        },
        {.fireImmediately = true});
    assets_ = scope.listen(
        assets::assetsProvider,
        [vm, bridge](const AsyncValue<std::vector<db::AssetRecord>>& v) {
          auto list = v.hasValue() && !v.hasError() ? v.value() : std::vector<db::AssetRecord>{};
          // The bridge takes its copy first, because the move on the next line empties list.
          bridge->assets = list;
          vm->setAssets(std::move(list));
        },
        {.fireImmediately = true});
  }

 private:
  ProviderSubscription accounts_;
  ProviderSubscription templates_;
  ProviderSubscription assets_;
  ProviderSubscription exposure_;
};

}  // namespace

QCoro::Task<bool> ImportDialogBridge::confirm(QString title, QString message) {
  emit confirmRequested(title, message);
  // The wait begins only after the request signal has returned, so the page has to answer once its
  // handler is done; an answer given inside the handler would reach no waiter. The other dialogs
  // work the same way.
  const bool yes = co_await qCoro(this, &ImportDialogBridge::confirmAnswered);
  co_return yes;
}

QCoro::Task<std::optional<ImportPageDialogs::RowFields>> ImportDialogBridge::editRow(RowFields initial) {
  QStringList labels;
  for (ActivityField field : kRowEditFields) labels << rowEditLabel(field);
  emit rowEditRequested(labels, QStringList(initial.texts.begin(), initial.texts.end()));
  const QStringList f = co_await qCoro(this, &ImportDialogBridge::rowAnswered);
  // An empty list is a cancel. Any other length that differs from the field count is treated
  // alike, which keeps the indexed copy below in range.
  if (f.size() != static_cast<qsizetype>(kRowEditFields.size())) co_return std::nullopt;
  RowFields answer;
  for (std::size_t i = 0; i < answer.texts.size(); ++i) answer.texts[i] = f[static_cast<qsizetype>(i)];
  co_return answer;
}

QCoro::Task<std::optional<QString>> ImportDialogBridge::templateName(QString initial) {
  emit templateNameRequested(initial);
  const auto [saved, name] = co_await qCoro(this, &ImportDialogBridge::nameAnswered);
  if (!saved) co_return std::nullopt;
  co_return name;
}

// Keys and answers are matched by position, so the page must return the ids in the order the keys
// were sent. working is the caller's copy of the overrides: it is edited and returned whole, so
// entries for keys outside this list survive.
QCoro::Task<std::optional<std::map<std::string, std::string>>> ImportDialogBridge::reviewAssets(
    std::vector<std::string> keys, std::map<std::string, std::string> working) {
  QStringList keyTexts;
  QStringList selected;
  for (const auto& k : keys) {
    // The key is "<symbol>|<currency>": shown as the symbol and its currency.
    keyTexts << QString::fromStdString(k).replace(QLatin1Char('|'), QStringLiteral(" · "));
    auto it = working.find(k);
    // A key without an override selects the empty id, which is the auto-create choice put first in
    // the list below.
    selected << (it == working.end() ? QString() : QString::fromStdString(it->second));
  }
  QVariantList choices{QVariantMap{{QStringLiteral("id"), QString()}, {QStringLiteral("label"), texts().importAssetAutoCreate()}}};
  for (const auto& a : assets) {
    choices << QVariantMap{{QStringLiteral("id"), QString::fromStdString(a.id)},
                           {QStringLiteral("label"), QString::fromStdString(a.symbol) + QStringLiteral(" · ") +
                                                         QString::fromStdString(a.name) + QStringLiteral(" (") +
                                                         QString::fromStdString(a.quoteCurrency) + QStringLiteral(")")}};
  }
  emit assetReviewRequested(keyTexts, choices, selected);
  const auto [saved, ids] = co_await qCoro(this, &ImportDialogBridge::assetsAnswered);
  if (!saved) co_return std::nullopt;
  // Stops at the shorter list: with three keys and two ids the third key keeps the override it
  // had.
  for (std::size_t i = 0; i < keys.size() && i < static_cast<std::size_t>(ids.size()); ++i) {
    const QString& id = ids[static_cast<qsizetype>(i)];
    if (id.isEmpty()) {
      working.erase(keys[i]);
    } else {
      working[keys[i]] = id.toStdString();
    }
  }
  co_return working;
}

QCoro::Task<void> ImportDialogBridge::showResult(ImportCommitResult result) {
  QStringList issues;
  // The cap counts rows and not lines, so a failed row with three issues adds three lines.
  for (std::size_t i = 0; i < result.failedRows.size() && i < 5; ++i) {
    const ImportRow& row = result.failedRows[i];
    for (const ImportIssue& issue : row.issues) {
      issues << texts().importIssueRow(row.rowNumber, importIssueMessage(texts(), issue));
    }
  }
  emit resultRequested(texts().importResultSummary(result.imported, result.duplicates, result.failed),
                       result.createdAssets > 0 ? texts().importResultAssets(result.createdAssets) : QString(), issues);
  // Holds the caller until the dialog is closed; runImport leaves the page only after this
  // returns.
  co_await qCoro(this, &ImportDialogBridge::resultDialogClosed);
}

QObject* makeImportViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  // The view model shares ownership of the bridge through its dialogs pointer, so the raw bridge
  // pointers handed out below stay valid once this local one is gone.
  auto bridge = std::make_shared<ImportDialogBridge>();
  auto* vm = new ImportViewModel(
      serviceImportPageBackend(scope.read(activityImportServiceProvider), scope.read(importTemplateRepositoryProvider)),
      bridge, scope.read(csvFilePickerProvider));
  vm->setDialogsObject(bridge.get());
  auto* status = new projection::ProjectionStatusModel(AppLocalizations::of(), vm);
  try {
    if (auto coordinator = scope.read(portfolio::projectionCoordinatorProvider)) status->attach(*coordinator);
  } catch (...) {
    // No projection in this scope: the banner stays hidden.
  }
  vm->setStatusObject(status);
  // After a commit the ledger, the assets and the portfolio numbers read the
  // new rows, also when the page has gone meanwhile (the scope outlives it).
  vm->setDataInvalidator([&scope] {
    scope.invalidate(activities::activitiesProvider);
    scope.invalidate(assets::assetsProvider);
    assets::refreshPortfolioResults(scope, true);
  });
  // Comes last because the listeners fire at once and fill the finished view model with the
  // current provider values. The view model owns the object as its parent.
  new ImportPageInputs(scope, vm, bridge.get());
  return vm;
}

}  // namespace cindral::csvimport
