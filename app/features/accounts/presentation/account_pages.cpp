/*
 * Builds each page's view model with a bridge of its own: the bridge is wrapped into the page
 * services and also passed on as an object. It starts without a parent; the accounts view model
 * adopts it when nothing else has, so both are destroyed together.
 */
#include "features/accounts/presentation/account_pages.h"

#include "features/accounts/presentation/accounts_page_view_model.h"
#include "features/accounts/presentation/platforms_page_view_model.h"
#include "features/accounts/presentation/portfolios_page_view_model.h"

namespace cindral::accounts {

QObject* makeAccountsPageViewModel(ProviderContainer& scope, QString (*accountDetail)(const QString& accountId)) {
  auto* bridge = new QmlPageBridge();
  return new AccountsPageViewModel(scope, bridgedServices(bridge), accountDetail, bridge);
}

QObject* makePlatformsPageViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  auto* bridge = new QmlPageBridge();
  return new PlatformsPageViewModel(scope, bridgedServices(bridge), bridge);
}

QObject* makePortfoliosPageViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  auto* bridge = new QmlPageBridge();
  return new PortfoliosPageViewModel(scope, bridgedServices(bridge), bridge);
}

}  // namespace cindral::accounts
