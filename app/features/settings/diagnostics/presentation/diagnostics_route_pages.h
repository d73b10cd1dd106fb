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

QObject* makeHealthViewModel(ProviderContainer& scope, const router::RouteMatch& match);
QObject* makeDiagnosticsSectionViewModel(ProviderContainer& scope, QObject* parent);

}  // namespace cindral::diagnostics
