/*
 * Builds the view models behind the activity form and the ledger pages and connects them to the
 * app's providers. A factory makes the view model, hangs a FormFeeds child on it and subscribes to
 * providers whose callbacks push values into the view model's setters. The listeners are asked to
 * fire immediately, so values already at hand arrive before the factory returns. Callbacks hold
 * the view model as a raw pointer and retry handlers hold the container by reference, so the
 * subscriptions must go with the view model and the container must outlive both.
 */
#include "features/activities/presentation/activity_pages.h"

#include <QQmlEngine>
#include <QUrl>

#include "core/routing/route_matcher.h"
#include "core/exposure/feature_exposure_controller.h"
#include "core/finance_settings/finance_settings.h"
#include "core/providers/providers.h"
#include "features/accounts/data/account_repository.h"
#include "features/activities/data/activity_repository.h"
#include "features/activities/data/transfer_linker_service.h"
#include "features/activities/presentation/activity_form_view_model.h"
#include "features/activities/presentation/ledger_view_models.h"
#include "features/assets/data/asset_repository.h"
#include "core/database/database_providers.h"
#include "core/logging/logging_providers.h"
#include "features/portfolio/data/portfolio_service.h"
#include "features/assets/presentation/asset_form_dialog.h"

namespace cindral::activities {

namespace {

// Keeps the provider listeners as long as the view model lives.
class FormFeeds : public QObject {
 public:
  using QObject::QObject;
  // A FormFeeds is made as a QObject child of the view model, so Qt deletes it, and this vector
  // with it, when the view model is deleted. The callbacks capture the view model raw; a
  // subscription stored elsewhere could call into a deleted object.
  std::vector<ProviderSubscription> subscriptions;
};

// Both keys are turned into QString with fromLatin1 at the point of use, so they have to stay
// within Latin-1.
constexpr const char* kAdvancedFields = "experimental.activityAdvancedFields";
constexpr const char* kExtraTypes = "experimental.activityExtraTypes";

}  // namespace

// The route decides the mode: "/transactions/:id/edit" yields an id and the form edits that
// activity, while "/transactions/new" has no id, param gives an empty string and the view model
// receives nullopt.
QObject* makeActivityFormViewModel(ProviderContainer& scope, const router::RouteMatch& match) {
  const QString id = match.param("id");
  ActivityFormViewModel::Deps deps;
  deps.repository = scope.read(activityRepositoryProvider);
  // The lambda below is kept by the view model and runs long after this function has returned, so
  // it holds a pointer to the container instead of the local reference.
  ProviderContainer* container = &scope;
  // The currency is taken by value because a coroutine's reference parameters may dangle once it
  // has suspended at the dialog.
  deps.openAssetForm = [container](QString currency) -> QCoro::Task<std::optional<std::string>> {
    std::optional<db::AssetRecord> asset = co_await assets::showAssetFormDialog(*container, nullptr, currency);
    // A dialog that ends without a record becomes an empty result, so the form can tell "nothing
    // created" from a new asset's id.
    if (!asset) co_return std::nullopt;
    co_return asset->id;
  };
  auto* vm = new ActivityFormViewModel(std::move(deps), id.isEmpty() ? std::nullopt : std::optional(id.toStdString()));
  auto* feeds = new FormFeeds(vm);
  const ListenOptions now{.fireImmediately = true};
  feeds->subscriptions.push_back(scope.listen(
      accessPolicyProvider,
      [vm](const AccessPolicy& policy) {
        // Both flags travel in one call, so the form does not pass through a state where one is
        // new and the other old.
        vm->setFeatures(policy.canSeeFeature(QString::fromLatin1(kAdvancedFields)),
                        policy.canSeeFeature(QString::fromLatin1(kExtraTypes)));
      },
      now));
  feeds->subscriptions.push_back(scope.listen(
      accounts::allAccountsProvider,
      [vm](const AsyncValue<std::vector<db::AccountRecord>>& accounts) {
        // A value is looked for first, so the failure is reported only when there is no list to
        // show. While loading, neither branch runs and the form keeps what it has.
        if (const auto* list = accounts.valueOrNull()) {
          vm->setAccounts(*list);
        } else if (accounts.hasError()) {
          vm->setAccountsFailed();
        }
      },
      now));
  feeds->subscriptions.push_back(scope.listen(
      assets::assetsProvider,
      [vm](const AsyncValue<std::vector<db::AssetRecord>>& assets) {
        // Loading and failure are both passed over here; the form keeps its last assets.
        if (const auto* list = assets.valueOrNull()) vm->setAssets(*list);
      },
      now));
  feeds->subscriptions.push_back(scope.listen(
      baseCurrencyProvider,
      [vm](const AsyncValue<QString>& currency) {
        if (const auto* c = currency.valueOrNull()) vm->setBaseCurrency(*c);
      },
      now));
  return vm;
}

namespace {

// Gives an empty text for a null pointer and for exceptions not derived from std::exception. The
// ledger view models replace an empty text with their general error message, so empty is a valid
// result here.
QString failureText(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
  }
  return {};
}

// The three lists every ledger review page reads; retry reloads the
// activities.
template <typename VM>
VM* feedLedgerPage(ProviderContainer& scope, VM* vm) {
  // VM needs setActivities, setActivitiesFailed, setAccounts, setAssets and a retryRequested
  // signal. The order of the three listeners does not affect the final rows: these view models
  // store accounts and assets that come early and build once the activities are there.
  auto* feeds = new FormFeeds(vm);
  const ListenOptions now{.fireImmediately = true};
  feeds->subscriptions.push_back(scope.listen(
      activitiesProvider,
      [vm](const AsyncValue<ActivityList>& list) {
        if (const auto* l = list.valueOrNull()) {
          vm->setActivities(*l);
        } else if (list.hasError()) {
          vm->setActivitiesFailed(failureText(list.error()));
        }
      },
      now));
  feeds->subscriptions.push_back(scope.listen(
      accounts::allAccountsProvider,
      [vm](const AsyncValue<std::vector<db::AccountRecord>>& accounts) {
        if (const auto* l = accounts.valueOrNull()) vm->setAccounts(*l);
      },
      now));
  feeds->subscriptions.push_back(scope.listen(
      assets::assetsProvider,
      [vm](const AsyncValue<std::vector<db::AssetRecord>>& assets) {
        if (const auto* l = assets.valueOrNull()) vm->setAssets(*l);
      },
      now));
  // The view model is also the context object, so the connection ends with it. Invalidating makes
  // the provider compute again, and the result comes back through the activities listener above.
  QObject::connect(vm, &VM::retryRequested, vm, [&scope] { scope.invalidate(activitiesProvider); });
  return vm;
}

}  // namespace

namespace {

// The transfer linker, read-only: it suggests, the page links.
class LinkerSuggestionSource final : public TransferSuggestionSource {
 public:
  explicit LinkerSuggestionSource(std::shared_ptr<linking::TransferLinkerService> linker)
      : linker_(std::move(linker)) {}
  QCoro::Task<std::vector<TransferLink>> suggest() override {
    // A copy in the coroutine frame keeps the linker alive while suggest is suspended, even if
    // this source is destroyed meanwhile.
    std::shared_ptr<linking::TransferLinkerService> linker = linker_;
    std::vector<linking::TransferLink> found = co_await linker->suggest();
    std::vector<TransferLink> out;
    out.reserve(found.size());
    for (linking::TransferLink& l : found) {
      // The fields are filled by position: group, outgoing leg, incoming leg. All three are moved
      // from the linker's link, and swapping two would still compile while turning the transfer
      // round.
      out.push_back({std::move(l.groupId), std::move(l.outId), std::move(l.inId)});
    }
    co_return out;
  }

 private:
  std::shared_ptr<linking::TransferLinkerService> linker_;
};

}  // namespace

const Provider<std::shared_ptr<TransferSuggestionSource>> transferSuggestionSourceProvider{
    "transferSuggestionSourceProvider", [](Ref ref) {
      // Both dependencies are watched, so a change of the database or the logger makes a new
      // source. A review page that is already open keeps the one it read when it was made.
      auto database = ref.watch(db::appDatabaseProvider);
      AppLogger logger = ref.watch(taggedLoggerProvider(QStringLiteral("转账复核")));
      return std::shared_ptr<TransferSuggestionSource>(std::make_shared<LinkerSuggestionSource>(
          std::make_shared<linking::TransferLinkerService>(database, logger)));
    }};

// Two listeners feed the same list: the head with the newest activities, then the whole view. The
// head must be subscribed first so that its small read is queued ahead of the large one.
QObject* makeTransactionsViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  auto* vm = new TransactionsViewModel(scope.read(activityRepositoryProvider));
  auto* feeds = new FormFeeds(vm);
  const ListenOptions now{.fireImmediately = true};
  feeds->subscriptions.push_back(scope.listen(
      accessPolicyProvider,
      [vm](const AccessPolicy& policy) { vm->setExtraTypes(policy.canSeeFeature(QString::fromLatin1(kExtraTypes))); },
      now));
  // The newest activities first: asked before the whole list, so the
  // database reads them first; let go once the whole list is there.
  auto head = std::make_shared<ProviderSubscription>(scope.listen(
      activityViewHeadProvider,
      [vm](const AsyncValue<ActivityViewData>& data) {
        // A failed head is ignored; the listener for the whole list reports errors for the page.
        if (const auto* d = data.valueOrNull()) vm->setViewHead(*d);
      },
      now));
  // This callback shares ownership of the head subscription. If the whole list does not arrive
  // before the page closes, the head still ends together with this listener.
  feeds->subscriptions.push_back(scope.listen(
      activityViewProvider,
      [vm, head](const AsyncValue<ActivityViewData>& data) {
        if (const auto* d = data.valueOrNull()) {
          vm->setViewData(*d);
          // Runs again at later values too, so closing has to be harmless on a subscription that
          // is already closed.
          head->close();
        } else if (data.hasError()) {
          // The head stays subscribed after a failure, since nothing complete has replaced it.
          vm->setViewDataFailed(failureText(data.error()));
        }
      },
      now));
  // A narrower account list than the one inside the view data; the view model keeps it for the
  // currency exchange dialog, while the filter uses the accounts of the view data.
  feeds->subscriptions.push_back(scope.listen(
      accounts::accountsProvider,
      [vm](const AsyncValue<std::vector<db::AccountRecord>>& accounts) {
        if (const auto* l = accounts.valueOrNull()) vm->setActiveAccounts(*l);
      },
      now));
  // The banner hides while the projection is computing or has failed.
  feeds->subscriptions.push_back(scope.listen(
      portfolio::projectionIssuesProvider,
      [vm](const AsyncValue<std::vector<kernel::ActivityIssue>>& issues) {
        if (const auto* list = issues.valueOrNull()) {
          vm->setProjectionIssues(*list);
        } else {
          vm->setProjectionIssues(std::nullopt);
        }
      },
      now));
  // Retry asks for the whole view again, not for the head; the answer arrives through the listener
  // registered above.
  QObject::connect(vm, &TransactionsViewModel::retryRequested, vm, [&scope] { scope.invalidate(activityViewProvider); });
  return vm;
}

QObject* makeDuplicateActivitiesViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  return feedLedgerPage(scope, new DuplicateActivitiesViewModel(scope.read(activityRepositoryProvider)));
}

QObject* makeNeedsReviewViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  return feedLedgerPage(scope, new NeedsReviewViewModel(scope.read(activityRepositoryProvider)));
}

// The suggestion source is read once and handed over as a shared pointer. The view model starts
// its first suggestion request in its constructor, before feedLedgerPage has delivered any
// activities.
QObject* makeTransferReviewViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  return feedLedgerPage(scope, new TransferReviewViewModel(scope.read(activityRepositoryProvider),
                                                           scope.read(transferSuggestionSourceProvider)));
}

void registerActivityQmlTypes() {
  // QML type registration holds for the whole process, so the flag is static and later calls
  // return without registering again.
  static bool done = false;
  if (done) return;
  done = true;
  qmlRegisterSingletonType(QUrl(QStringLiteral("qrc:/cindral/features/activities/presentation/ActivityDialogs.qml")),
                           "Cindral.Activities", 1, 0, "ActivityDialogs");
}

}  // namespace cindral::activities
