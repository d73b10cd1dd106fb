#pragma once
// The activity form page as the route table makes it: its view model fed
// from the account, asset, feature and base-currency providers.

class QObject;

namespace cindral {
class ProviderContainer;
}
namespace cindral::router {
struct RouteMatch;
}

namespace cindral::activities {

inline constexpr const char* kActivityFormPageUrl =
    "qrc:/cindral/features/activities/presentation/ActivityFormPage.qml";

// "/transactions/new" and "/transactions/:id/edit".
QObject* makeActivityFormViewModel(ProviderContainer& scope, const router::RouteMatch& match);

// Registers the form's dialogs as the QML module Cindral.Activities
// (ActivityDialogs: showSameAccountFxDialog, showActivityChargesEditor).
void registerActivityQmlTypes();

}  // namespace cindral::activities
