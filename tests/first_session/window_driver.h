#pragma once
// Drives the program's window as a user would: finds items by objectName,
// accessible name or shown text, scrolls them into view, clicks them, types
// into them and waits for what the screen shows. Every wait runs the event
// loop (the database worker and the kernel answer through it).
//
// Later page steps of the first-session test build on these helpers.

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QQuickItem;
class QQuickWindow;

namespace cindral::testing {

class WindowDriver {
 public:
  explicit WindowDriver(QQuickWindow* window) : window_(window) {}

  QQuickWindow* window() const { return window_; }

  // Runs the event loop until `condition` holds or `timeoutMs` passes.
  static bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);
  // A few turns of the event loop and a little time (animations, bindings).
  static void settle(int ms = 60);

  // Visible items only, searched from the window's content (popups and
  // dialogs included: their overlay lies inside it).
  QList<QQuickItem*> itemsWhere(const std::function<bool(QQuickItem*)>& match) const;
  QQuickItem* item(const QString& objectName) const;
  QQuickItem* itemIn(QQuickItem* scope, const QString& objectName) const;
  QQuickItem* itemByAccessibleName(const QString& name) const;
  // An item whose "text" property is exactly `text`.
  QQuickItem* itemByText(const QString& text) const;
  // The navigation entry (rail or bar) with this id, e.g. "nav.mine".
  QQuickItem* navEntry(const QString& id) const;

  // An open dialog, menu or other popup by its objectName (popups are no
  // items: they are found as children of the items that made them).
  QObject* popup(const QString& objectName) const;
  QObject* waitForPopup(const QString& objectName, int timeoutMs = 10000) const;
  bool waitPopupGone(const QString& objectName, int timeoutMs = 10000) const;
  // Waits until no popup is left on the window's overlay: one fading out
  // (a modal picker stepping aside for a page) still takes the clicks.
  bool waitOverlayClear(int timeoutMs = 10000) const;

  // Waits for a visible item; null when it never shows.
  QQuickItem* waitForItem(const QString& objectName, int timeoutMs = 10000) const;
  QQuickItem* waitForText(const QString& text, int timeoutMs = 10000) const;
  bool waitGone(const QString& objectName, int timeoutMs = 10000) const;

  // The accessible name a screen reader reads for the item.
  static QString accessibleName(QQuickItem* item);
  // Texts of every visible item named `objectName`, top to bottom.
  QStringList texts(const QString& objectName) const;

  // Where a narrow window's floating bar starts (the window's height when
  // the rail shows instead), and whether a control outside the bar and the
  // popups lies under it, where a click lands on the bar.
  qreal barTop() const;
  bool underBar(QQuickItem* control) const;

  // Scrolls every flickable around the item until it is inside the window.
  void scrollIntoView(QQuickItem* item) const;
  // Waits until the item stands still inside the window (transitions over).
  bool waitSteady(QQuickItem* item) const;
  // A left click in the middle of the item once it stands still; false when
  // it is missing or never settles inside the window.
  bool click(QQuickItem* item) const;
  // Clicks the field, replaces its text by typing `text` key by key (Latin-1).
  bool type(QQuickItem* field, const QString& text) const;
  // Opens the combo box and clicks the entry showing `text`.
  bool choose(QQuickItem* combo, const QString& text) const;
  void key(int key) const;

  // What a screen reader sees and does: the item's actions, its "Press"
  // action run through the accessibility interface (false when it offers
  // none), and the control the window reports as focused. Each turns
  // accessibility on first, as a running screen reader does.
  static QStringList accessibleActions(QQuickItem* item);
  static bool pressAction(QQuickItem* item);
  QObject* accessibleFocus() const;
  // Gives the item keyboard focus as Tab does.
  void focus(QQuickItem* item) const;

  // A picture of the window in the build tree (for a look after a failure).
  void shot(const QString& name) const;

 private:
  QPointer<QQuickWindow> window_;
};

}  // namespace cindral::testing
