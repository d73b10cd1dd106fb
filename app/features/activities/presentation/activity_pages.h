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

inline constexpr const char* kTransactionsPageUrl = "qrc:/cindral/features/activities/presentation/TransactionsPage.qml";
inline constexpr const char* kDuplicateActivitiesPageUrl =
    "qrc:/cindral/features/activities/presentation/DuplicateActivitiesPage.qml";
inline constexpr const char* kNeedsReviewPageUrl = "qrc:/cindral/features/activities/presentation/NeedsReviewPage.qml";
inline constexpr const char* kTransferReviewPageUrl =
    "qrc:/cindral/features/activities/presentation/TransferReviewPage.qml";

// "/transactions".
QObject* makeTransactionsViewModel(ProviderContainer& scope, const router::RouteMatch& match);
// "/settings/duplicates".
QObject* makeDuplicateActivitiesViewModel(ProviderContainer& scope, const router::RouteMatch& match);
// "/settings/review".
QObject* makeNeedsReviewViewModel(ProviderContainer& scope, const router::RouteMatch& match);
// "/settings/transfers": reads transferSuggestionSourceProvider, which the
// CSV import's transfer linker overrides.
QObject* makeTransferReviewViewModel(ProviderContainer& scope, const router::RouteMatch& match);

// Registers the form's dialogs as the QML module Cindral.Activities
// (ActivityDialogs: showSameAccountFxDialog, showActivityChargesEditor).
void registerActivityQmlTypes();

}  // namespace cindral::activities
