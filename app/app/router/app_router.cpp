/*
 * Keeps the navigation state as stacks of page entries: one for each shell branch, and a
 * full-screen stack that takes precedence while it has entries. go() and push() resolve a location
 * under the access policy, build entries from the match and change a stack; pop() and goBranch()
 * work on the stacks without asking the policy. Stack changes go out as stackChanged(index, keep,
 * pushes): keep the lowest pages, drop those above, then add the pushed ones. locationChanged
 * follows once the stacks and the current branch agree. A view model belongs to its entry here
 * until its page adopts it.
 */
#include "app/router/app_router.h"

#include <QAbstractItemModel>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QSet>
#include <QUrl>

#include <algorithm>

#include "core/routing/app_routes.h"
#include "app/router/route_pages.h"
#include "l10n/generated/l10n_object.h"

namespace cindral::router {

namespace {

// The location of an ancestor page: its pattern with the match's parameters.
QString ancestorLocation(const RouteDef& def, const RouteMatch& match) {
  // For the pattern "/items/:id" the part ":id" is replaced by the match's parameter "id", and
  // "items" stays. Empty parts are skipped, so "/" gives no parts and comes back as "/".
  QStringList parts = QString::fromLatin1(def.path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
  for (QString& part : parts) {
    if (part.startsWith(QLatin1Char(':'))) part = AppRoutes::segment(match.pathParams.value(part.mid(1)).toString());
  }
  return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

// A view model no page has adopted yet goes with its entry; an adopted one
// goes with its page, once the page is gone (its bindings never see it die).
void release(const QPointer<QObject>& viewModel) {
  if (viewModel && !viewModel->parent()) viewModel->deleteLater();
}

}  // namespace

// Only branch 0 is filled here; the others wait for their first visit. Nothing can be connected to
// stackChanged yet, so a view takes its first pages from pages().
AppRouter::AppRouter(std::function<AccessPolicy()> policy, ProviderContainer* scope, QObject* parent)
    : QObject(parent), policy_(std::move(policy)), scope_(scope) {
  // The application opens at "/", the dashboard.
  ensureBranch(0);
}

AppRouter::~AppRouter() {
  // Adopted view models go with their pages.
  auto drop = [](Stack& s) {
    // A view model without a parent has no other owner, so it would leak if it were left here.
    for (auto& entry : s) {
      if (entry.viewModel && !entry.viewModel->parent()) delete entry.viewModel.data();
    }
  };
  for (auto& branch : branches_) drop(branch);
  drop(fullScreen_);
}

// There is no range check: any index other than kFullScreenStack must be a valid branch number.
AppRouter::Stack& AppRouter::stack(int index) {
  return index == kFullScreenStack ? fullScreen_ : branches_[static_cast<size_t>(index)];
}

const AppRouter::Stack& AppRouter::stack(int index) const {
  return index == kFullScreenStack ? fullScreen_ : branches_[static_cast<size_t>(index)];
}

QString AppRouter::location() const {
  if (!fullScreen_.empty()) return fullScreen_.back().location;
  const Stack& shown = stack(currentBranch_);
  return shown.empty() ? QString::fromLatin1(shellBranches()[static_cast<size_t>(currentBranch_)].path)
                       : shown.back().location;
}

QString AppRouter::path() const {
  const QString loc = location();
  const qsizetype q = loc.indexOf(QLatin1Char('?'));
  return q < 0 ? loc : loc.left(q);
}

AppRouter::Entry AppRouter::makeEntry(const RouteMatch& match, int route) {
  const RouteDef& def = routeTable()[static_cast<size_t>(route)];
  Entry entry;
  // Only the leaf keeps the location that was matched. An ancestor gets its own, because
  // setStack() compares locations to tell which pages stay.
  entry.location = route == match.route ? match.location : ancestorLocation(def, match);
  entry.pageKey = QString::fromLatin1(def.page);
  const RoutePage* page = routePage(entry.pageKey);
  QVariantMap properties = def.arguments ? def.arguments(match) : QVariantMap();
  QString component;
  if (page && *page->component) {
    component = QString::fromLatin1(page->component);
    // Without a scope, or when the factory gives nothing, the page is made without a "viewModel"
    // property.
    if (page->viewModel && scope_) {
      entry.viewModel = page->viewModel(*scope_, match);
      followLanguageChanges(entry.viewModel.data());
      if (entry.viewModel) properties.insert(QStringLiteral("viewModel"), QVariant::fromValue(entry.viewModel.data()));
    }
  } else {
    component = QString::fromLatin1(kPlaceholderPage);
    properties.insert(QStringLiteral("pageKey"), entry.pageKey);
    properties.insert(QStringLiteral("titleKey"), page ? QString::fromLatin1(page->titleKey) : QString());
    properties.insert(QStringLiteral("routePath"), QString::fromLatin1(def.path));
  }
  entry.page = {{QStringLiteral("component"), component},
                {QStringLiteral("properties"), properties},
                {QStringLiteral("location"), entry.location}};
  return entry;
}

// The failed location is kept, so location() reports what was asked for. There is no view model.
AppRouter::Entry AppRouter::errorEntry(const QString& location) {
  Entry entry;
  entry.location = location;
  entry.pageKey = QStringLiteral("RouteErrorPage");
  entry.page = {{QStringLiteral("component"), QString::fromLatin1(kRouteErrorPage)},
                {QStringLiteral("properties"), QVariantMap()},
                {QStringLiteral("location"), location}};
  return entry;
}

std::vector<AppRouter::Entry> AppRouter::chainEntries(const RouteMatch& match) {
  std::vector<Entry> entries;
  const auto table = routeTable();
  for (int route : match.chain) {
    // A route without a page always redirects, so it is never the leaf.
    if (!*table[static_cast<size_t>(route)].page) continue;
    entries.push_back(makeEntry(match, route));
  }
  return entries;
}

// Replaces a stack but keeps the pages at the bottom whose locations agree. From [A, B, C] to [A,
// D], keep is 1: B and C are released, D is pushed, and the signal carries 1 and [D]. A stays with
// its old view model, and the one just built for it is released.
void AppRouter::setStack(int index, std::vector<Entry> next) {
  Stack& current = stack(index);
  size_t keep = 0;
  while (keep < current.size() && keep < next.size() && current[keep].location == next[keep].location) ++keep;
  for (size_t i = keep; i < current.size(); ++i) {
    release(current[i].viewModel);
  }
  current.resize(keep);
  QVariantList pushes;
  for (size_t i = keep; i < next.size(); ++i) {
    // A page that stays keeps its own view model; the fresh one is not needed.
    pushes.push_back(next[i].page);
    // Moved only after its page was copied into pushes; the move would leave nothing to copy.
    current.push_back(std::move(next[i]));
  }
  for (size_t i = 0; i < keep && i < next.size(); ++i) {
    release(next[i].viewModel);
  }
  if (index != kFullScreenStack) started_[static_cast<size_t>(index)] = true;
  // Sent even when nothing changed; keep is then the full size and pushes is empty.
  emit stackChanged(index, static_cast<int>(keep), pushes);
}

// Adds without comparing locations, so the same full-screen page can lie on the stack twice.
void AppRouter::pushEntry(int index, Entry entry) {
  Stack& current = stack(index);
  const int keep = static_cast<int>(current.size());
  QVariantList pushes{entry.page};
  current.push_back(std::move(entry));
  emit stackChanged(index, keep, pushes);
}

void AppRouter::ensureBranch(int index) {
  if (started_[static_cast<size_t>(index)]) return;
  std::optional<RouteMatch> root = matchLocation(QString::fromLatin1(shellBranches()[static_cast<size_t>(index)].path));
  // Set even if the root does not match, so the branch is not tried again on each visit.
  started_[static_cast<size_t>(index)] = true;
  if (!root) return;
  setStack(index, chainEntries(*root));
}

// Callers fill the branch first, so whoever hears the signal finds its pages in place.
void AppRouter::setCurrentBranch(int index) {
  if (currentBranch_ == index) return;
  currentBranch_ = index;
  emit currentBranchChanged();
}

void AppRouter::clearFullScreen() {
  if (fullScreen_.empty()) return;
  setStack(kFullScreenStack, {});
}

// Replaces the target stack with the whole chain of the match, ancestors included. A full-screen
// target or an error page leaves the branches as they are, and popping it returns to them.
void AppRouter::go(const QString& location) {
  const RouteResolution resolved = resolveLocation(location, policy_);
  if (!resolved.match) {
    setStack(kFullScreenStack, {errorEntry(location)});
    emit locationChanged();
    return;
  }
  const RouteMatch& match = *resolved.match;
  if (match.branch == kFullScreenStack) {
    setStack(kFullScreenStack, chainEntries(match));
  } else {
    // While full-screen entries remain, location() reports them and not the branch, so they go
    // first.
    clearFullScreen();
    started_[static_cast<size_t>(match.branch)] = true;
    setStack(match.branch, chainEntries(match));
    setCurrentBranch(match.branch);
  }
  emit locationChanged();
}

// Adds just the leaf, unlike go(): what was on the stack stays below it, and ancestors are not
// filled in.
void AppRouter::push(const QString& location) {
  const RouteResolution resolved = resolveLocation(location, policy_);
  if (!resolved.match) {
    pushEntry(kFullScreenStack, errorEntry(location));
    emit locationChanged();
    return;
  }
  const RouteMatch& match = *resolved.match;
  if (match.branch == kFullScreenStack) {
    pushEntry(kFullScreenStack, makeEntry(match, match.route));
  } else {
    clearFullScreen();
    // A branch not visited yet gets its root first, so there is a page to pop back to. If the
    // pushed location is that root, the check below finds it on top and adds nothing.
    ensureBranch(match.branch);
    setCurrentBranch(match.branch);
    if (stack(match.branch).empty() || stack(match.branch).back().location != match.location) {
      pushEntry(match.branch, makeEntry(match, match.route));
    }
  }
  emit locationChanged();
}

void AppRouter::adoptViewModel(QObject* page) {
  if (!page) return;
  auto* viewModel = page->property("viewModel").value<QObject*>();
  if (!viewModel || viewModel->parent()) return;
  // Only a view model held by one of the stacks is adopted; an object the page got from elsewhere
  // keeps its ownership. After setParent(), release() and the destructor leave it alone.
  auto owned = [viewModel](const Stack& s) {
    return std::any_of(s.begin(), s.end(), [viewModel](const Entry& e) { return e.viewModel == viewModel; });
  };
  if (!owned(fullScreen_) && std::none_of(branches_.begin(), branches_.end(), owned)) return;
  viewModel->setParent(page);
}

// Null for an empty stack and for entries without a view model, such as error pages and
// placeholders.
QObject* AppRouter::topViewModel(int index) const {
  const Stack& s = stack(index);
  return s.empty() ? nullptr : s.back().viewModel.data();
}

bool AppRouter::canPop() const { return !fullScreen_.empty() || stack(currentBranch_).size() > 1; }

// The full-screen stack may be emptied, which uncovers the current branch, but a branch keeps its
// last page: with [A] alone this returns false and signals nothing.
bool AppRouter::pop() {
  const int index = !fullScreen_.empty() ? kFullScreenStack : currentBranch_;
  Stack& current = stack(index);
  if (index != kFullScreenStack && current.size() <= 1) return false;
  if (current.empty()) return false;
  release(current.back().viewModel);
  current.pop_back();
  emit stackChanged(index, static_cast<int>(current.size()), {});
  emit locationChanged();
  return true;
}

void AppRouter::goBranch(int index, bool initialLocation) {
  if (index < 0 || index >= kShellBranchCount) return;
  clearFullScreen();
  // With initialLocation a started branch goes back to its root, which keeps its view model if it
  // is already at the bottom. Otherwise the branch reappears with the stack it had.
  if (initialLocation && started_[static_cast<size_t>(index)]) {
    std::optional<RouteMatch> root =
        matchLocation(QString::fromLatin1(shellBranches()[static_cast<size_t>(index)].path));
    if (root) setStack(index, chainEntries(*root));
  } else {
    ensureBranch(index);
  }
  setCurrentBranch(index);
  emit locationChanged();
}

QVariantList AppRouter::pages(int index) const {
  QVariantList out;
  // An unknown index gives an empty list, since stack() would read outside the array.
  if (index != kFullScreenStack && (index < 0 || index >= kShellBranchCount)) return out;
  for (const Entry& entry : stack(index)) out.push_back(entry.page);
  return out;
}

bool AppRouter::branchStarted(int index) const {
  return index >= 0 && index < kShellBranchCount && started_[static_cast<size_t>(index)];
}

QVariantList AppRouter::linksFrom(const QString& path) const {
  QVariantList out;
  const auto table = routeTable();
  auto add = [&out](const RouteDef& def) {
    const RoutePage* page = routePage(QString::fromLatin1(def.page));
    out.push_back(QVariantMap{{QStringLiteral("location"), QString::fromLatin1(def.path)},
                              {QStringLiteral("titleKey"), page ? QString::fromLatin1(page->titleKey) : QString()},
                              {QStringLiteral("pageKey"), QString::fromLatin1(def.page)}});
  };
  const QByteArray p = path.toLatin1();
  for (const RouteDef& def : table) {
    const QByteArray route(def.path);
    // A pattern with parameters cannot be opened as it stands, and a route without a page has
    // nothing to show.
    if (route.contains(':') || !*def.page) continue;
    const bool child = p == def.parent;
    // Screens that no navigation entry opens: the portfolio and reports
    // branches and the full-screen pages.
    const bool fromDashboard = p == "/" && !*def.parent &&
                               (route == "/portfolio" || route == "/reports" || route.startsWith("/legacy/"));
    const bool fromSettings = p == "/settings" && !*def.parent && def.branch == kFullScreenStack &&
                              route.startsWith("/settings/");
    if (!(child || fromDashboard || fromSettings)) continue;
    // Screens hidden now (their guard would send the user elsewhere) are
    // left out.
    const RouteResolution resolved = resolveLocation(QString::fromLatin1(def.path), policy_);
    // A match alone is not enough: a guard may have led to another page, and the link would then
    // not open the screen it names.
    if (resolved.match && resolved.redirects.isEmpty()) add(def);
  }
  return out;
}

QStringList AppRouter::pageKeys(int index) const {
  QStringList out;
  for (const Entry& entry : stack(index)) out.push_back(entry.pageKey);
  return out;
}

}  // namespace cindral::router
