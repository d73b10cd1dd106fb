#pragma once
// Matches a location against the route table and runs the redirects of the
// matched routes, outermost first; the first that answers restarts matching
// at its location. More than five redirects in a row, or a location that
// matches nothing, is an error (the error page).

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

#include "core/exposure/feature_exposure_controller.h"

namespace cindral::router {

struct RouteDef;

struct RouteMatch {
  int route = -1;          // index into routeTable()
  std::vector<int> chain;  // the matched route and its ancestors, outermost first
  QString location;        // as asked for, path and query
  QString path;            // without the query
  QVariantMap pathParams;  // each segment percent-decoded
  QVariantMap query;       // form-decoded ("+" is a blank)
  int branch = -1;         // shell branch, -1 for a full-screen route

  QString param(const char* name) const { return pathParams.value(QLatin1String(name)).toString(); }
  QString queryValue(const char* name) const { return query.value(QLatin1String(name)).toString(); }
  bool hasQuery(const char* name) const { return query.contains(QLatin1String(name)); }
};

struct RouteResolution {
  std::optional<RouteMatch> match;  // none: the error page
  QStringList redirects;            // the locations redirected to, in order
};

inline constexpr int kRedirectLimit = 5;

// Matching only, no redirects: the first route in table order whose whole
// pattern fits the path.
std::optional<RouteMatch> matchLocation(const QString& location);

// The redirect of one route for the current policy, if any.
std::optional<QString> routeRedirect(const RouteDef& route, const AccessPolicy& policy);

// Matching with redirects; the policy is read on every step.
RouteResolution resolveLocation(const QString& location, const std::function<AccessPolicy()>& policy);

}  // namespace cindral::router
