/*
 * Turns a location into a route, its parameters and the chain of its ancestors, and follows the
 * redirects that guards ask for. The route table is compiled once into split patterns;
 * matchLocation() tries them in order, and resolveLocation() then runs routeRedirect() over the
 * chain and starts again at the new location. Compiled routes and table entries share their
 * indices, so a chain index can be used on routeTable() directly.
 */
#include "core/routing/route_matcher.h"

#include <QUrl>
#include <QUrlQuery>

#include <unordered_map>

#include "core/routing/route_table.h"

namespace cindral::router {

namespace {

QStringList segmentsOf(const QString& path) {
  QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  return parts;
}

struct CompiledRoute {
  QStringList segments;
  std::vector<int> chain;  // outermost first, ending with the route itself
  int branch = -1;
};

// Built on first use and kept for the life of the process. For "/settings/taxonomy/unclassified"
// the chain is "/settings", "/settings/taxonomy", then the route itself, and the branch is 4,
// taken from "/settings"; the -1 in a child's own entry is not read.
const std::vector<CompiledRoute>& compiled() {
  static const std::vector<CompiledRoute> routes = [] {
    const auto table = routeTable();
    std::unordered_map<std::string, int> byPath;
    std::vector<CompiledRoute> out;
    out.reserve(table.size());
    for (size_t i = 0; i < table.size(); ++i) {
      const RouteDef& def = table[i];
      CompiledRoute route;
      route.segments = segmentsOf(QString::fromLatin1(def.path));
      const std::string parent = def.parent;
      if (!parent.empty()) {
        // at() throws when the parent is not yet in the map, so a wrongly ordered table fails at
        // the first match.
        const int p = byPath.at(parent);  // parents come before their children
        route.chain = out[static_cast<size_t>(p)].chain;
        route.branch = out[static_cast<size_t>(p)].branch;
      } else {
        route.branch = def.branch;
      }
      route.chain.push_back(static_cast<int>(i));
      byPath[def.path] = static_cast<int>(i);
      out.push_back(std::move(route));
    }
    return out;
  }();
  return routes;
}

QVariantMap parseQuery(const QString& query) {
  QVariantMap out;
  if (query.isEmpty()) return out;
  // Form encoding writes a blank as "+"; QUrlQuery keeps "+" as it is.
  QString text = query;
  // Done before the percent-decoding, so an encoded "%2B" still comes out as a real "+".
  text.replace(QLatin1Char('+'), QStringLiteral("%20"));
  const QUrlQuery parsed(text);
  for (const auto& [key, value] : parsed.queryItems(QUrl::FullyDecoded)) {
    // The first of several equal keys wins: "tab=a&tab=b" gives "a".
    if (!out.contains(key)) out.insert(key, value);
  }
  return out;
}

}  // namespace

std::optional<RouteMatch> matchLocation(const QString& location) {
  QString path = location;
  QString query;
  const qsizetype q = location.indexOf(QLatin1Char('?'));
  if (q >= 0) {
    path = location.left(q);
    query = location.mid(q + 1);
  }
  const qsizetype hash = query.indexOf(QLatin1Char('#'));
  if (hash >= 0) query.truncate(hash);
  // Needed because splitting skips empty parts: without it "settings" would match like
  // "/settings". An empty location is turned away here too.
  if (!path.startsWith(QLatin1Char('/'))) return std::nullopt;
  // "/settings/" and "/settings" are one location; "//" is not a segment.
  const QStringList raw = segmentsOf(path);

  const auto& routes = compiled();
  for (size_t i = 0; i < routes.size(); ++i) {
    const CompiledRoute& route = routes[i];
    // "/" has no segments, so it fits only the root route, and the loop below does not run for it.
    if (route.segments.size() != raw.size()) continue;
    QVariantMap params;
    bool fits = true;
    for (qsizetype s = 0; s < raw.size() && fits; ++s) {
      const QString& pattern = route.segments[s];
      if (pattern.startsWith(QLatin1Char(':'))) {
        // Each parameter is one segment, percent-decoded here (so an id
        // holding "/" or "?" arrives whole).
        params.insert(pattern.mid(1), QUrl::fromPercentEncoding(raw[s].toUtf8()));
      } else {
        // Compared with the segment as written, before any decoding, and case matters.
        fits = pattern == raw[s];
      }
    }
    if (!fits) continue;
    RouteMatch match;
    match.route = static_cast<int>(i);
    match.chain = route.chain;
    match.location = location;
    match.path = QLatin1Char('/') + raw.join(QLatin1Char('/'));
    match.pathParams = std::move(params);
    match.query = parseQuery(query);
    match.branch = route.branch;
    return match;
  }
  return std::nullopt;
}

std::optional<QString> routeRedirect(const RouteDef& route, const AccessPolicy& policy) {
  const QString settings = QStringLiteral("/settings");
  switch (route.guard) {
    case RouteGuard::none:
      return std::nullopt;
    case RouteGuard::experimental:
      if (policy.canSeeFeature(QString::fromLatin1(route.featureKey))) return std::nullopt;
      return settings;
    case RouteGuard::developer:
      if (policy.state().developerUnlocked) return std::nullopt;
      return settings;
    case RouteGuard::settingsDeveloper:
      return policy.state().developerUnlocked ? QStringLiteral("/developer") : settings;
  }
  return std::nullopt;
}

RouteResolution resolveLocation(const QString& location, const std::function<AccessPolicy()>& policy) {
  RouteResolution result;
  QString current = location;
  const auto table = routeTable();
  for (;;) {
    std::optional<RouteMatch> match = matchLocation(current);
    if (!match) return result;
    // Guards of the matched routes, outermost first, so a child of a
    // guarded route is guarded too.
    std::optional<QString> redirect;
    // Without a policy function the guards see a default-constructed AccessPolicy.
    const AccessPolicy now = policy ? policy() : AccessPolicy();
    for (int index : match->chain) {
      redirect = routeRedirect(table[static_cast<size_t>(index)], now);
      if (redirect) break;
    }
    if (!redirect) {
      result.match = std::move(match);
      return result;
    }
    result.redirects.push_back(*redirect);
    // Five redirects may still lead to a match; the sixth is recorded and ends the loop with no
    // match, which also stops a cycle.
    if (result.redirects.size() > kRedirectLimit) return result;
    current = *redirect;
  }
}

}  // namespace cindral::router
