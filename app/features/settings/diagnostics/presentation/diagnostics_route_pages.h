#pragma once
// The data tools' pages as the route table makes them.

class QObject;

namespace cindral {
class ProviderContainer;
}
namespace cindral::router {
struct RouteMatch;
}

namespace cindral::diagnostics {

inline constexpr const char* kHealthPageUrl = "qrc:/cindral/features/settings/diagnostics/presentation/HealthPage.qml";
// Embedded by the developer options page: a Loader of this URL with
// `viewModel` set to makeDiagnosticsSectionViewModel's object.
inline constexpr const char* kDiagnosticsSectionUrl =
    "qrc:/cindral/features/settings/diagnostics/presentation/DiagnosticsSettingsSection.qml";

inline constexpr const char* kCashAuditPageUrl =
    "qrc:/cindral/features/settings/diagnostics/presentation/CashAuditPage.qml";
inline constexpr const char* kFxConflictsPageUrl =
    "qrc:/cindral/features/settings/diagnostics/presentation/FxConflictsPage.qml";
inline constexpr const char* kLotsPageUrl = "qrc:/cindral/features/settings/diagnostics/presentation/LotsPage.qml";

inline constexpr const char* kImportHistoryPageUrl =
    "qrc:/cindral/features/settings/diagnostics/presentation/ImportHistoryPage.qml";
inline constexpr const char* kImportRunDetailPageUrl =
    "qrc:/cindral/features/settings/diagnostics/presentation/ImportRunDetailPage.qml";

inline constexpr const char* kHoldingsSnapshotsPageUrl =
    "qrc:/cindral/features/settings/diagnostics/presentation/HoldingsSnapshotsPage.qml";

QObject* makeHoldingsSnapshotsViewModel(ProviderContainer& scope, const router::RouteMatch& match);
QObject* makeImportHistoryViewModel(ProviderContainer& scope, const router::RouteMatch& match);
// The path parameter "id" is the run's id.
QObject* makeImportRunDetailViewModel(ProviderContainer& scope, const router::RouteMatch& match);
QObject* makeHealthViewModel(ProviderContainer& scope, const router::RouteMatch& match);
// The query value "account", when present, opens that account's ledger.
QObject* makeCashAuditViewModel(ProviderContainer& scope, const router::RouteMatch& match);
QObject* makeFxConflictsViewModel(ProviderContainer& scope, const router::RouteMatch& match);
QObject* makeLotsViewModel(ProviderContainer& scope, const router::RouteMatch& match);
QObject* makeDiagnosticsSectionViewModel(ProviderContainer& scope, QObject* parent);

}  // namespace cindral::diagnostics
