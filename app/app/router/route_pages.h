#pragma once
// What each page key of the route table shows. One line per page in
// route_pages.cpp; a page that is not built yet has no component and shows
// PlaceholderPage.qml, titled by its text key, with the screens reached from it.
// A later issue that builds a page fills in its own line: the qrc URL of
// its QML file and, if it has one, the factory of its view model.

#include <QString>

class QObject;

namespace cindral {
class ProviderContainer;
}

namespace cindral::router {

struct RouteMatch;

// Makes the page's view model for one match; the router parents it to the
// page, so it lives exactly as long as the page.
using ViewModelFactory = QObject* (*)(ProviderContainer& scope, const RouteMatch& match);

struct RoutePage {
  const char* key;
  const char* component;  // qrc URL, "" while the page is not built
  ViewModelFactory viewModel = nullptr;
  const char* titleKey = "";  // L10n text key of the placeholder's title
};

// The page of a key; nothing for a key that the table does not know.
const RoutePage* routePage(const QString& key);

inline constexpr const char* kPlaceholderPage = "qrc:/cindral/app/router/PlaceholderPage.qml";
inline constexpr const char* kRouteErrorPage = "qrc:/cindral/app/router/RouteErrorPage.qml";

}  // namespace cindral::router
