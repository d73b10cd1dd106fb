#pragma once
// The view models of the quote pages as the route table makes them: one per
// shown page, parented to it by the router.

class QObject;

namespace cindral {
class ProviderContainer;
}
namespace cindral::router {
struct RouteMatch;
}

namespace cindral::quotes {

inline constexpr const char* kQuoteListPageUrl = "qrc:/cindral/features/quotes/presentation/QuoteListPage.qml";
inline constexpr const char* kQuoteImportPageUrl = "qrc:/cindral/features/quotes/presentation/QuoteImportPage.qml";

QObject* makeQuoteListViewModel(ProviderContainer& scope, const router::RouteMatch& match);
QObject* makeQuoteImportViewModel(ProviderContainer& scope, const router::RouteMatch& match);

}  // namespace cindral::quotes
