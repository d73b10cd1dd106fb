/*
 * Connects the widget editor to the provider container in both directions. Workspace, account and
 * base currency changes flow into the frame through listeners tied to it, while saves and account
 * retries flow back through the container. The lambdas hold a plain pointer to the container, so
 * it must outlive the frame and the services.
 */
#include "features/dashboard/presentation/editor/editor_bindings.h"

#include <memory>

#include "core/finance_settings/finance_settings.h"
#include "core/providers/providers.h"
#include "features/accounts/data/account_repository.h"
#include "features/dashboard/presentation/provider_bindings.h"

namespace cindral::dashboard {

namespace {

std::vector<EditorAccount> editorAccounts(const std::vector<db::AccountRecord>& records) {
  std::vector<EditorAccount> out;
  out.reserve(records.size());
  for (const db::AccountRecord& r : records)
    out.push_back({r.id, QString::fromStdString(r.name), QString::fromStdString(r.currency), r.isArchived});
  return out;
}

}  // namespace

WidgetEditorServices liveEditorServices(ProviderContainer& scope) {
  WidgetEditorServices s;
  ProviderContainer* container = &scope;
  // The notifier is fetched on each save instead of being held, so the update goes to the one the
  // container gives at that time.
  s.updateWidget = [container](DashboardWorkspaceController::WidgetUpdate update) {
    return container->notifier(dashboardWorkspaceProvider)->updateWidget(std::move(update));
  };
  return s;
}

// The reference points at what the controller returns; copy it if it has to outlast a workspace
// change.
const DashboardWorkspace& currentWorkspace(ProviderContainer& scope) {
  return scope.notifier(dashboardWorkspaceProvider)->workspace();
}

void bindEditorFrame(WidgetEditorFrame* frame, ProviderContainer& scope) {
  keep(frame, scope.listen(dashboardWorkspaceProvider,
                           [frame](const DashboardWorkspaceState& state) { frame->setWorkspace(state.workspace); }));
  auto onAccounts = [frame](const AsyncValue<std::vector<db::AccountRecord>>& value) {
    // The value is tested first, so a reload or error that still carries accounts keeps them
    // listed. Only without a value does the frame get an empty list with the loading and error
    // flags.
    if (value.hasValue())
      frame->setAccounts(editorAccounts(value.value()));
    else
      frame->setAccounts({}, value.isLoading(), value.hasError());
  };
  keep(frame, scope.listen(accounts::allAccountsProvider, onAccounts, ListenOptions{.fireImmediately = true}));
  followBaseCurrency(scope, frame);
  ProviderContainer* container = &scope;
  // The frame is also the context object, so Qt drops this connection when the frame is destroyed.
  // Invalidating the provider makes it load again, and the listener above receives the outcome.
  QObject::connect(frame, &WidgetEditorFrame::accountsRetryRequested, frame,
                   [container] { container->invalidate(accounts::allAccountsProvider); });
}

}  // namespace cindral::dashboard
