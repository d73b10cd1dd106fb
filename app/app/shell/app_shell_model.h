#pragma once
// AppShellModel: what the shell shows around its branches. It builds the
// navigation entries (custom tabs, developer state, orientation), finds the
// selected one from the router's path, keeps the active side (dashboard or
// mine) and turns entry taps into branch switches. The layout follows the
// window width: below 900 the floating bar, from 900 the rail, expanded
// from 1200.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>

#include "app/shell/nav_entries.h"

namespace cindral {

class ProviderContainer;
class ProviderSubscription;

namespace router {
class AppRouter;
}

class AppShellModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList entries READ entries NOTIFY entriesChanged)
  Q_PROPERTY(QVariantMap dashboardEntry READ dashboardEntry NOTIFY entriesChanged)
  Q_PROPERTY(QVariantMap mineEntry READ mineEntry NOTIFY entriesChanged)
  Q_PROPERTY(QVariantList dashboardTabs READ dashboardTabs NOTIFY entriesChanged)
  Q_PROPERTY(QVariantList mineTabs READ mineTabs NOTIFY entriesChanged)
  Q_PROPERTY(QVariantList sideEntries READ sideEntries NOTIFY entriesChanged)
  Q_PROPERTY(QString sideShown READ sideShown NOTIFY entriesChanged)
  Q_PROPERTY(QString selectedId READ selectedId NOTIFY entriesChanged)
  Q_PROPERTY(int badgeCount READ badgeCount NOTIFY entriesChanged)
  Q_PROPERTY(QString badgeText READ badgeText NOTIFY entriesChanged)
  Q_PROPERTY(qreal windowWidth READ windowWidth WRITE setWindowWidth NOTIFY layoutChanged)
  Q_PROPERTY(qreal windowHeight READ windowHeight WRITE setWindowHeight NOTIFY layoutChanged)
  Q_PROPERTY(bool useRail READ useRail NOTIFY layoutChanged)
  Q_PROPERTY(bool railExpanded READ railExpanded NOTIFY layoutChanged)
  Q_PROPERTY(bool landscape READ landscape NOTIFY layoutChanged)

 public:
  // Scope may be null (tests): defaults for tabs and developer state.
  AppShellModel(router::AppRouter* router, ProviderContainer* scope, QObject* parent = nullptr);
  ~AppShellModel() override;

  QVariantList entries() const;
  QVariantMap dashboardEntry() const;
  QVariantMap mineEntry() const;
  QVariantList dashboardTabs() const;
  QVariantList mineTabs() const;
  QVariantList sideEntries() const;
  QString sideShown() const;
  QString selectedId() const;
  int badgeCount() const { return badgeCount_; }
  QString badgeText() const { return navBadgeText(badgeCount_); }
  qreal windowWidth() const { return width_; }
  qreal windowHeight() const { return height_; }
  void setWindowWidth(qreal w);
  void setWindowHeight(qreal h);
  bool useRail() const { return width_ >= 900; }
  bool railExpanded() const { return width_ >= 1200; }
  // Wider than high; a square window is portrait.
  bool landscape() const { return width_ > height_; }

  // Tapping an entry by its id.
  Q_INVOKABLE void tapEntry(const QString& id);
  Q_INVOKABLE qreal tabWidth(int count, qreal available) const { return navBarTabWidth(count, available); }

  // Test seams.
  void setCustomTabs(const NavCustomTabs& tabs);
  void setDeveloperUnlocked(bool unlocked);
  void setBadgeCount(int count);
  AppNavSide side() const { return side_; }
  const NavEntries& navEntries() const { return entries_; }

 signals:
  void entriesChanged();
  void layoutChanged();

 private:
  void rebuild();
  void syncActiveSide();
  AppNavSide shownSide() const;

  QPointer<router::AppRouter> router_;
  ProviderContainer* scope_;
  std::unique_ptr<ProviderSubscription> tabsSub_;
  std::unique_ptr<ProviderSubscription> policySub_;
  NavCustomTabs tabs_ = NavCustomTabs::defaults();
  bool developerUnlocked_ = false;
  int badgeCount_ = 0;
  qreal width_ = 1280;
  qreal height_ = 800;
  AppNavSide side_ = AppNavSide::mine;
  QString lastPath_;
  NavEntries entries_;
  std::optional<AppNavEntry> selected_;
};

}  // namespace cindral
