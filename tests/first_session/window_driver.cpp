/*
 * Finds items by walking the window's visible item tree and acts on them with QTest mouse and key
 * events. Nothing found is cached: a wait repeats its search inside waitUntil, which turns the
 * event loop between tries. A click goes through scrollIntoView, waitSteady, one mouse event at
 * the item's centre, then settle; typing and choosing from a combo box start with such a click.
 * The accessibility calls go through QAccessible instead of input events. The shared window
 * pointer clears itself when the window is destroyed, so the methods test it before use.
 */
#include "first_session/window_driver.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QTest>
#include <QVariantMap>

#include <algorithm>

namespace cindral::testing {

namespace {

// Depth first, parent before children, so a later hit normally lies above an earlier one. A hidden
// item ends the walk for its whole subtree. A null item adds nothing, which itemIn relies on when
// the window is gone.
void collect(QQuickItem* item, const std::function<bool(QQuickItem*)>& match, QList<QQuickItem*>& out) {
  if (!item || !item->isVisible()) return;
  if (match(item)) out << item;
  for (QQuickItem* child : item->childItems()) collect(child, match, out);
}

// Starts at the parent, so passing a flickable returns the next one further out; scrollIntoView
// climbs outwards this way. The class is matched by name, which also takes in derived types such
// as ListView.
QQuickItem* flickableAround(QQuickItem* item) {
  for (QQuickItem* p = item ? item->parentItem() : nullptr; p; p = p->parentItem()) {
    if (p->inherits("QQuickFlickable")) return p;
  }
  return nullptr;
}

// Unlike flickableAround this tests the item itself first, so the bar counts as its own ancestor.
bool hasAncestor(QQuickItem* item, const std::function<bool(QQuickItem*)>& match) {
  for (QQuickItem* p = item; p; p = p->parentItem()) {
    if (match(p)) return true;
  }
  return false;
}

// As a running screen reader does: Quick's controls made since the last
// call become accessible (the offscreen platform never reports one active).
void screenReaderOn() { QAccessible::setActive(true); }

}  // namespace

// The condition is tested before the deadline: one that already holds returns without turning the
// event loop, and one that comes true during the last pause still counts. It may run many times,
// so it must bear repeating.
bool WindowDriver::waitUntil(const std::function<bool()>& condition, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QTest::qWait(10);
  }
  return true;
}

void WindowDriver::settle(int ms) {
  QElapsedTimer clock;
  clock.start();
  // The body runs before the clock is read, so even settle(0) gives the event loop one turn.
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QTest::qWait(5);
  } while (clock.elapsed() < ms);
}

QList<QQuickItem*> WindowDriver::itemsWhere(const std::function<bool(QQuickItem*)>& match) const {
  QList<QQuickItem*> out;
  if (window_) collect(window_->contentItem(), match, out);
  return out;
}

QQuickItem* WindowDriver::item(const QString& objectName) const { return itemIn(nullptr, objectName); }

// A null scope means the window's whole content.
QQuickItem* WindowDriver::itemIn(QQuickItem* scope, const QString& objectName) const {
  QList<QQuickItem*> out;
  collect(scope ? scope : (window_ ? window_->contentItem() : nullptr),
          [&](QQuickItem* i) { return i->objectName() == objectName; }, out);
  return out.isEmpty() ? nullptr : out.last();  // the last one drawn is on top
}

QQuickItem* WindowDriver::itemByAccessibleName(const QString& name) const {
  const QList<QQuickItem*> hits = itemsWhere([&](QQuickItem* i) { return accessibleName(i) == name; });
  return hits.isEmpty() ? nullptr : hits.last();
}

QQuickItem* WindowDriver::itemByText(const QString& text) const {
  const QList<QQuickItem*> hits = itemsWhere([&](QQuickItem* i) {
    // An item without the property gives an invalid variant; without this test a search for an
    // empty text would match every such item.
    const QVariant value = i->property("text");
    return value.isValid() && value.toString() == text;
  });
  return hits.isEmpty() ? nullptr : hits.last();
}

QQuickItem* WindowDriver::navEntry(const QString& id) const {
  const QList<QQuickItem*> hits = itemsWhere([&](QQuickItem* i) {
    const QVariant entry = i->property("entry");
    return entry.isValid() && entry.toMap().value(QStringLiteral("id")).toString() == id;
  });
  return hits.isEmpty() ? nullptr : hits.last();
}

// Uses itemsWhere only for its walk: the predicate records the hit on the side and refuses every
// item, so the returned list stays empty. A popup owned by a hidden item is not found, since the
// walk never gets there, and of several open ones with the same name the last visited wins.
QObject* WindowDriver::popup(const QString& objectName) const {
  QObject* hit = nullptr;
  itemsWhere([&](QQuickItem* i) {
    for (QObject* child : i->children()) {
      if (child->objectName() == objectName && child->inherits("QQuickPopup") && child->property("visible").toBool()) {
        hit = child;
      }
    }
    return false;
  });
  return hit;
}

QObject* WindowDriver::waitForPopup(const QString& objectName, int timeoutMs) const {
  QObject* hit = nullptr;
  // The assignment keeps the result of the latest try, so hit is null after a timeout and needs no
  // second search.
  waitUntil([&] { return (hit = popup(objectName)) != nullptr; }, timeoutMs);
  return hit;
}

bool WindowDriver::waitOverlayClear(int timeoutMs) const {
  return waitUntil([&] {
    // Popups and modal dimmers take mouse buttons; the overlay's own
    // resting items do not.
    const QList<QQuickItem*> covering = itemsWhere([](QQuickItem* i) {
      // Only direct children of the overlay are looked at, not what lies inside them.
      return i->parentItem() && i->parentItem()->inherits("QQuickOverlay") && i->acceptedMouseButtons() != Qt::NoButton;
    });
    return covering.isEmpty();
  }, timeoutMs);
}

// Also true at once when the popup was never open, so wait for it to appear first if its closing
// is the point.
bool WindowDriver::waitPopupGone(const QString& objectName, int timeoutMs) const {
  return waitUntil([&] { return popup(objectName) == nullptr; }, timeoutMs);
}

QQuickItem* WindowDriver::waitForItem(const QString& objectName, int timeoutMs) const {
  QQuickItem* hit = nullptr;
  waitUntil([&] { return (hit = item(objectName)) != nullptr; }, timeoutMs);
  return hit;
}

QQuickItem* WindowDriver::waitForText(const QString& text, int timeoutMs) const {
  QQuickItem* hit = nullptr;
  waitUntil([&] { return (hit = itemByText(text)) != nullptr; }, timeoutMs);
  return hit;
}

bool WindowDriver::waitGone(const QString& objectName, int timeoutMs) const {
  return waitUntil([&] { return item(objectName) == nullptr; }, timeoutMs);
}

// A null item and one without an accessible interface both give an empty string, the same as an
// item with no name.
QString WindowDriver::accessibleName(QQuickItem* item) {
  if (!item) return {};
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item);
  return face ? face->text(QAccessible::Name) : QString();
}

QStringList WindowDriver::texts(const QString& objectName) const {
  QList<QQuickItem*> hits = itemsWhere([&](QQuickItem* i) { return i->objectName() == objectName; });
  // Scene coordinates make items with different parents comparable; the stable sort leaves items
  // at the same height in tree order.
  std::stable_sort(hits.begin(), hits.end(), [](QQuickItem* a, QQuickItem* b) {
    return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
  });
  QStringList out;
  for (QQuickItem* i : hits) out << i->property("text").toString();
  return out;
}

qreal WindowDriver::barTop() const {
  if (!window_) return 0;
  QQuickItem* bar = item(QStringLiteral("navBar"));
  return bar ? bar->mapToScene(QPointF()).y() : window_->height();
}

bool WindowDriver::underBar(QQuickItem* control) const {
  if (!control || !window_) return false;
  // Popups lie on the overlay above the bar; the bar's own items are its own.
  if (hasAncestor(control, [](QQuickItem* p) {
        return p->inherits("QQuickOverlay") || p->inherits("QQuickPopupItem") || p->objectName() == u"navBar";
      })) {
    return false;
  }
  // The centre decides, because that is where click() aims. With the bar at 560, a control from
  // 540 to 588 has its centre at 564 and counts as covered although its top still shows.
  const QPointF centre = control->mapToScene(QPointF(control->width() / 2, control->height() / 2));
  return centre.y() >= barTop();
}

// Works from the innermost flickable outwards and moves contentY only; nothing is scrolled
// sideways.
void WindowDriver::scrollIntoView(QQuickItem* item) const {
  if (!item || !window_) return;
  // Below a narrow window's floating bar nothing can be seen or clicked.
  const bool belowBar = !hasAncestor(item, [](QQuickItem* p) {
    return p->inherits("QQuickOverlay") || p->inherits("QQuickPopupItem") || p->objectName() == u"navBar";
  });
  for (QQuickItem* flick = flickableAround(item); flick; flick = flickableAround(flick)) {
    // In the flickable's own coordinates the current scroll offset is already included, so the
    // visible part runs from 0 to seen. Measured anew on each round, because scrolling an inner
    // flickable moves the item within the outer one.
    const QRectF box = item->mapRectToItem(flick, QRectF(0, 0, item->width(), item->height()));
    const qreal seen = belowBar ? std::min<qreal>(flick->height(), flick->mapFromScene(QPointF(0, barTop())).y())
                                : flick->height();
    const qreal contentY = flick->property("contentY").toReal();
    // A list's header lies above 0: its content starts at originY.
    const qreal originY = flick->property("originY").toReal();
    // The furthest contentY at which the content's end, margin included, meets the lower edge:
    // content 1000, margin 80, height 400 and originY 0 give 680.
    const qreal maxY = originY + std::max<qreal>(0, flick->property("contentHeight").toReal() +
                                                        flick->property("bottomMargin").toReal() - flick->height());
    qreal next = contentY;
    // Outside: brought to the middle, clear of floating buttons at the edges.
    if (box.bottom() > seen || box.top() < 0) next = contentY + box.center().y() - seen / 2;
    // Both bounds are widened to take in the present contentY. That keeps the lower one from
    // exceeding the upper, which std::clamp requires, and leaves a position already beyond the
    // range alone if no scrolling is needed.
    next = std::clamp<qreal>(next, std::min(originY, contentY), std::max(maxY, contentY));
    if (next != contentY) {
      flick->setProperty("contentY", next);
      settle(30);
    }
  }
}

bool WindowDriver::waitSteady(QQuickItem* item) const {
  if (!item || !window_) return false;
  // The item may be destroyed while the event loop runs. The guard then turns null, and the wait
  // runs out with false instead of touching a dead pointer.
  QPointer<QQuickItem> guard(item);
  QRectF last;
  int steady = 0;
  return waitUntil(
      [&] {
        if (!guard) return false;
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const bool inside = QRectF(QPointF(), window_->size()).contains(box.center());
        // Three equal comparisons in a row are needed, so normally four samples at the same place.
        // Any movement, or a centre outside the window, starts the count again.
        steady = inside && box == last ? steady + 1 : 0;
        last = box;
        return steady >= 3;
      },
      5000);
}

bool WindowDriver::click(QQuickItem* item) const {
  if (!item || !window_) return false;
  scrollIntoView(item);
  // A page still sliding in or a dialog still growing is clicked once it stands.
  if (!waitSteady(item)) return false;
  // Taken only now, since scrolling and transitions have moved the item. The event goes to the
  // window, so true means that a click was sent there, not that this item received it.
  const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
  QTest::mouseClick(window_.data(), Qt::LeftButton, Qt::NoModifier, centre);
  settle();
  return true;
}

bool WindowDriver::type(QQuickItem* field, const QString& text) const {
  if (!field || !window_) return false;
  click(field);
  // The click's result is not checked; forcing focus sends the keys to the field in any case.
  field->forceActiveFocus(Qt::MouseFocusReason);
  // Key by key, as typed: each one is a user's edit.
  QTest::keyClick(window_.data(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(window_.data(), Qt::Key_Backspace);
  // toLatin1 gives 0 for a character beyond Latin-1, so such a text cannot arrive intact.
  for (QChar c : text) QTest::keyClick(window_.data(), c.toLatin1());
  settle();
  // Read back from the field, so a validator or mask that drops or changes a key shows up as
  // false.
  return field->property("text").toString() == text;
}

bool WindowDriver::choose(QQuickItem* combo, const QString& text) const {
  if (!combo || !window_) return false;
  int index = -1;
  // The index stays -1 both when no entry has this text and when the call itself fails, so one
  // test covers the two.
  QMetaObject::invokeMethod(combo, "find", Q_RETURN_ARG(int, index), Q_ARG(QString, text));
  if (index < 0) return false;
  click(combo);
  auto* popup = combo->property("popup").value<QObject*>();
  // A popup is visible while its opening transition still runs; opened turns true only after it.
  if (!popup || !waitUntil([&] { return popup->property("opened").toBool(); }, 3000)) return false;
  auto* list = popup->property("contentItem").value<QQuickItem*>();
  if (!list) return false;
  // A list view creates rows only near its visible part, so itemAtIndex would give null for a
  // distant entry that was not brought into view first.
  QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 0 /* Beginning */));
  settle(30);
  QQuickItem* row = nullptr;
  QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, index));
  if (!row || !waitSteady(row)) return false;
  const QPoint centre = row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint();
  QTest::mouseClick(window_.data(), Qt::LeftButton, Qt::NoModifier, centre);
  // The outcome of this wait is ignored; the combo box's currentIndex decides whether the choice
  // took effect.
  waitUntil([&] { return !popup->property("visible").toBool(); }, 3000);
  settle();
  return combo->property("currentIndex").toInt() == index;
}

void WindowDriver::key(int key) const {
  if (!window_) return;
  // Sent to the window, so it reaches whichever item has focus.
  QTest::keyClick(window_.data(), static_cast<Qt::Key>(key));
  settle();
}

QStringList WindowDriver::accessibleActions(QQuickItem* item) {
  screenReaderOn();
  QAccessibleInterface* face = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
  QAccessibleActionInterface* actions = face ? face->actionInterface() : nullptr;
  return actions ? actions->actionNames() : QStringList();
}

bool WindowDriver::pressAction(QQuickItem* item) {
  screenReaderOn();
  QAccessibleInterface* face = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
  QAccessibleActionInterface* actions = face ? face->actionInterface() : nullptr;
  // By its place in the list, as the accessibility bus asks for it.
  const int index = actions ? actions->actionNames().indexOf(QAccessibleActionInterface::pressAction()) : -1;
  if (index < 0) return false;
  actions->doAction(actions->actionNames().at(index));
  settle();
  return true;
}

QObject* WindowDriver::accessibleFocus() const {
  screenReaderOn();
  QAccessibleInterface* face = window_ ? QAccessible::queryAccessibleInterface(window_.data()) : nullptr;
  QAccessibleInterface* focused = face ? face->focusChild() : nullptr;
  return focused ? focused->object() : nullptr;
}

void WindowDriver::focus(QQuickItem* item) const {
  if (!item) return;
  scrollIntoView(item);
  // With the Tab reason Quick's controls also show their keyboard focus mark, which a mouse reason
  // would not bring out.
  item->forceActiveFocus(Qt::TabFocusReason);
  settle();
}

void WindowDriver::shot(const QString& name) const {
  if (!window_) return;
  QDir().mkpath(QStringLiteral(CINDRAL_SCREENSHOT_DIR));
  // The scene drawn whole: the window's own image is the software backend's
  // store, which keeps what a partial update once drew out of place (a
  // focused button's ripple at the window's corner).
  QImage image;
  // The grab is asynchronous: ready comes only once a frame has been rendered, so the event loop
  // must run meanwhile, and grab must stay alive until then. A refused or late grab leaves the
  // image null and falls through to grabWindow.
  if (QSharedPointer<QQuickItemGrabResult> grab = window_->contentItem()->grabToImage()) {
    bool ready = false;
    QObject::connect(grab.data(), &QQuickItemGrabResult::ready, [&ready] { ready = true; });
    if (waitUntil([&ready] { return ready; }, 3000)) image = grab->image();
  }
  if (image.isNull()) image = window_->grabWindow();
  image.save(QStringLiteral(CINDRAL_SCREENSHOT_DIR "/") + name);
}

}  // namespace cindral::testing
