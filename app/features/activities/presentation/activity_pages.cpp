#include "features/activities/presentation/activity_pages.h"

#include <QQmlEngine>
#include <QUrl>

#include "app/router/route_matcher.h"
#include "core/exposure/feature_exposure_controller.h"
#include "core/finance_settings/finance_settings.h"
#include "core/providers/providers.h"
#include "features/accounts/data/account_repository.h"
#include "features/activities/data/activity_repository.h"
#include "features/activities/presentation/activity_form_view_model.h"
#include "features/assets/data/asset_repository.h"
#include "features/assets/presentation/asset_form_dialog.h"

namespace cindral::activities {

namespace {

// Keeps the provider listeners as long as the view model lives.
class FormFeeds : public QObject {
 public:
  using QObject::QObject;
  std::vector<ProviderSubscription> subscriptions;
};

constexpr const char* kAdvancedFields = "experimental.activityAdvancedFields";
constexpr const char* kExtraTypes = "experimental.activityExtraTypes";

}  // namespace

QObject* makeActivityFormViewModel(ProviderContainer& scope, const router::RouteMatch& match) {
  const QString id = match.param("id");
  ActivityFormViewModel::Deps deps;
  deps.repository = scope.read(activityRepositoryProvider);
  ProviderContainer* container = &scope;
  deps.openAssetForm = [container](QString currency) -> QCoro::Task<std::optional<std::string>> {
    std::optional<db::AssetRecord> asset = co_await assets::showAssetFormDialog(*container, nullptr, currency);
    if (!asset) co_return std::nullopt;
    co_return asset->id;
  };
  auto* vm = new ActivityFormViewModel(std::move(deps), id.isEmpty() ? std::nullopt : std::optional(id.toStdString()));
  auto* feeds = new FormFeeds(vm);
  const ListenOptions now{.fireImmediately = true};
  feeds->subscriptions.push_back(scope.listen(
      accessPolicyProvider,
      [vm](const AccessPolicy& policy) {
        vm->setFeatures(policy.canSeeFeature(QString::fromLatin1(kAdvancedFields)),
                        policy.canSeeFeature(QString::fromLatin1(kExtraTypes)));
      },
      now));
  feeds->subscriptions.push_back(scope.listen(
      accounts::allAccountsProvider,
      [vm](const AsyncValue<std::vector<db::AccountRecord>>& accounts) {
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

void registerActivityQmlTypes() {
  static bool done = false;
  if (done) return;
  done = true;
  qmlRegisterSingletonType(QUrl(QStringLiteral("qrc:/cindral/features/activities/presentation/ActivityDialogs.qml")),
                           "Cindral.Activities", 1, 0, "ActivityDialogs");
}

}  // namespace cindral::activities
