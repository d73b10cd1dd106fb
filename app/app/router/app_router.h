#pragma once
// AppRouter: the one router of the run. It keeps one page stack per shell
// branch and one stack of full-screen pages above the shell, and tells the
// QML stacks what to change: "keep the first n pages, then push these"
// (stackChanged), so pages that stay keep their state and scroll position.
//
//   router.go("/settings/sync/devices")  // the settings branch becomes
//                                         // [Settings, Sync, Devices]
//   router.push(AppRoutes::accountDetail(id))  // full-screen, over the shell
//   router.pop()                          // Back and Escape
//
// Stack -1 is the full-screen stack; 0 to 8 are the shell branches.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <array>
#include <functional>
#include <vector>

#include "core/localization/language_follow.h"
#include "core/routing/route_matcher.h"
#include "core/routing/route_table.h"

namespace cindral {
class ProviderContainer;
}

namespace cindral::router {

inline constexpr int kFullScreenStack = -1;

// An open page follows a language change at once (its view model's texts
// are announced again).
using cindral::announceTextsChanged;
using cindral::followLanguageChanges;

class AppRouter : public QObject {
  Q_OBJECT
  Q_PROPERTY(int currentBranch READ currentBranch NOTIFY currentBranchChanged)
  Q_PROPERTY(QString location READ location NOTIFY locationChanged)
  Q_PROPERTY(QString path READ path NOTIFY locationChanged)
  Q_PROPERTY(int fullScreenDepth READ fullScreenDepth NOTIFY locationChanged)

 public:
  // The policy is read at every navigation; the scope (may be null in
  // tests) is handed to the view-model factories of the pages.
  AppRouter(std::function<AccessPolicy()> policy, ProviderContainer* scope, QObject* parent = nullptr);
  ~AppRouter() override;

  int currentBranch() const { return currentBranch_; }
  QString location() const;
  // The location without its query.
  QString path() const;
  int fullScreenDepth() const { return static_cast<int>(fullScreen_.size()); }

  // Replaces the stack of the location's branch (or the full-screen stack)
  // with the pages of its route and its ancestors, and shows it.
  Q_INVOKABLE void go(const QString& location);
  // Pushes the location's page on its stack and shows it.
  Q_INVOKABLE void push(const QString& location);
  // Same as go: the current location is left for the new one.
  Q_INVOKABLE void replace(const QString& location) { go(location); }
  // The top full-screen page, else the top page of the branch shown; false
  // when there is nothing to pop.
  Q_INVOKABLE bool pop();
  Q_INVOKABLE bool canPop() const;
  // Shows a branch; with initialLocation its stack is reset to its root.
  Q_INVOKABLE void goBranch(int index, bool initialLocation);
  // The pages of a stack, bottom first: {component, properties, location}.
  Q_INVOKABLE QVariantList pages(int stack) const;
  // Whether a branch has been shown (its stack exists).
  Q_INVOKABLE bool branchStarted(int index) const;
  // The page item shown for an entry takes its view model as a child, so the
  // view model outlives the page's bindings (a popped page still slides out).
  Q_INVOKABLE void adoptViewModel(QObject* page);
  // While pages are placeholders, how a user still reaches every screen:
  // the routes directly below a path that need no parameter, and from the
  // dashboard and settings roots the screens no navigation entry leads to.
  // [{location, titleKey, pageKey}].
  Q_INVOKABLE QVariantList linksFrom(const QString& path) const;
  // Test seam: the page keys of a stack, bottom first.
  QStringList pageKeys(int stack) const;
  // The view model of a stack's top page (null when none), e.g. of the
  // page just pushed.
  QObject* topViewModel(int stack) const;

 signals:
  // Keep the first `keep` pages of the stack, then push `pushes`.
  void stackChanged(int stack, int keep, const QVariantList& pushes);
  void currentBranchChanged();
  void locationChanged();

 private:
  struct Entry {
    QString location;
    QString pageKey;
    QVariantMap page;  // {component, properties, location}
    QPointer<QObject> viewModel;
  };
  using Stack = std::vector<Entry>;

  Stack& stack(int index);
  const Stack& stack(int index) const;
  Entry makeEntry(const RouteMatch& match, int route);
  Entry errorEntry(const QString& location);
  std::vector<Entry> chainEntries(const RouteMatch& match);
  // Makes a stack equal to `next`, keeping the common bottom.
  void setStack(int index, std::vector<Entry> next);
  void pushEntry(int index, Entry entry);
  void ensureBranch(int index);
  void setCurrentBranch(int index);
  void clearFullScreen();

  std::function<AccessPolicy()> policy_;
  ProviderContainer* scope_;
  std::array<Stack, kShellBranchCount> branches_;
  std::array<bool, kShellBranchCount> started_{};
  Stack fullScreen_;
  int currentBranch_ = 0;
};

}  // namespace cindral::router
