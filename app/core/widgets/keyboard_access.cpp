#include "core/widgets/keyboard_access.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace cindral {

namespace {

bool isEnterKey(const QKeyEvent* key) {
  return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
         (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// Space's press and release, as the button takes them from the keyboard
// (a checkable one toggles, every one emits clicked).
void pressLikeSpace(QQuickItem* button) {
  QPointer<QQuickItem> guard(button);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
  QCoreApplication::sendEvent(button, &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
  if (guard) QCoreApplication::sendEvent(button, &release);
}

QObject* accessibleAttached(QObject* item) {
  for (QObject* child : item->children()) {
    if (child->inherits("QQuickAccessibleAttached")) return child;
  }
  return nullptr;
}

// A plain item a page marks as a button (a Rectangle, MouseArea or card
// with Accessible.role: Accessible.Button): what it does is its tap.
bool isPlainButton(const QQuickItem* item) {
  if (item->inherits("QQuickAbstractButton")) return false;
  QObject* attached = accessibleAttached(const_cast<QQuickItem*>(item));
  return attached && attached->property("role").toInt() == int(QAccessible::Button);
}

// The middle of the item where a tap reaches it: inside the window and
// every clipping parent (a row scrolled out of its list takes no tap, and
// the tap must not land on what lies there instead).
std::optional<QPointF> tapPoint(const QQuickItem* item) {
  const QQuickWindow* window = item->window();
  if (!window || !item->isVisible() || !item->isEnabled() || item->width() <= 0 || item->height() <= 0) return {};
  const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  if (!QRectF(QPointF(), window->size()).contains(at)) return {};
  for (const QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
    if (p->clip() && !p->mapRectToScene(QRectF(0, 0, p->width(), p->height())).contains(at)) return {};
  }
  return at;
}

// A left click in the item's middle, as the mouse gives it.
void tapMiddle(QQuickItem* item) {
  const std::optional<QPointF> at = tapPoint(item);
  if (!at) return;
  QQuickWindow* window = item->window();
  const QPointF global = window->mapToGlobal(*at);
  QMouseEvent press(QEvent::MouseButtonPress, *at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, *at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &release);
}

// What Space does on a button, and a tap on a plain item marked as one.
void activate(QQuickItem* item) {
  if (item->inherits("QQuickAbstractButton")) {
    pressLikeSpace(item);
  } else if (isPlainButton(item)) {
    tapMiddle(item);
  }
}

// Quick's buttons (Button, ItemDelegate, MenuItem, ToolButton, the
// navigation entries) take only Space, and a plain item marked as a button
// takes no key at all. Enter on the focused one is first delivered as it is,
// so a control or page that handles Enter keeps it; when nobody takes it, the
// button gets Space's press and release, the plain item a tap.
class EnterActivatesButtons final : public QObject {
 public:
  explicit EnterActivatesButtons(QObject* parent) : QObject(parent) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (delivering_ || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!isEnterKey(key)) return false;
    auto* item = qobject_cast<QQuickItem*>(watched);
    if (!item || !(item->inherits("QQuickAbstractButton") || isPlainButton(item)) || !item->window() ||
        item->window()->activeFocusItem() != item) {
      return false;
    }
    delivering_ = true;
    event->accept();
    QCoreApplication::sendEvent(item, event);
    delivering_ = false;
    if (event->isAccepted()) return true;
    if (event->type() == QEvent::KeyRelease) return true;  // the press did the work
    if (!item->isEnabled()) return true;                   // left unaccepted: the page may take it
    if (!key->isAutoRepeat()) activate(item);
    event->accept();
    return true;
  }

 private:
  bool delivering_ = false;
};

// Quick's own interface of a text input reads its text property, a typed
// password included; this one reads what the field displays.
bool hidesItsText(QObject* field) { return field->property("echoMode").toInt() != 0; }  // 0: TextInput.Normal

class MaskedTextFieldAccessible final : public QAccessibleObject,
                                        public QAccessibleTextInterface,
                                        public QAccessibleActionInterface {
 public:
  explicit MaskedTextFieldAccessible(QQuickItem* field) : QAccessibleObject(field) {}

  QQuickItem* field() const { return static_cast<QQuickItem*>(object()); }

  QWindow* window() const override { return field()->window(); }

  QAccessibleInterface* parent() const override {
    QQuickItem* content = field()->window() ? field()->window()->contentItem() : nullptr;
    for (QQuickItem* p = field()->parentItem(); p && p != content; p = p->parentItem()) {
      if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(p)) return face;
    }
    return field()->window() ? QAccessible::queryAccessibleInterface(field()->window()) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  QString text(QAccessible::Text kind) const override {
    switch (kind) {
      case QAccessible::Name: {
        QObject* attached = accessibleAttached(field());
        const QString name = attached ? attached->property("name").toString() : QString();
        return name.isEmpty() ? field()->property("placeholderText").toString() : name;
      }
      case QAccessible::Description: {
        QObject* attached = accessibleAttached(field());
        return attached ? attached->property("description").toString() : QString();
      }
      case QAccessible::Value:
        return shown();
      default:
        return {};
    }
  }
  void setText(QAccessible::Text, const QString&) override {}

  QRect rect() const override {
    if (!field()->window()) return {};
    const QRectF box = field()->mapRectToScene(QRectF(0, 0, field()->width(), field()->height()));
    return QRect(field()->window()->mapToGlobal(box.topLeft().toPoint()), box.size().toSize());
  }

  QAccessible::Role role() const override { return QAccessible::EditableText; }

  QAccessible::State state() const override {
    QAccessible::State s;
    const bool readOnly = field()->property("readOnly").toBool();
    s.focusable = true;
    s.focused = field()->hasActiveFocus();
    s.editable = !readOnly;
    s.readOnly = readOnly;
    s.passwordEdit = hidesItsText(field());
    s.invisible = !field()->isVisible();
    s.disabled = !field()->isEnabled();
    s.selectableText = !hidesItsText(field());
    return s;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }

  // Text: what the field displays (the mask characters while it hides the text).
  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    if (index != 0 || selectionCount() == 0) return;
    *start = field()->property("selectionStart").toInt();
    *end = field()->property("selectionEnd").toInt();
  }
  int selectionCount() const override {
    return field()->property("selectionStart").toInt() != field()->property("selectionEnd").toInt() ? 1 : 0;
  }
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int) override { QMetaObject::invokeMethod(field(), "deselect"); }
  void setSelection(int, int start, int end) override {
    QMetaObject::invokeMethod(field(), "select", Q_ARG(int, start), Q_ARG(int, end));
  }
  int cursorPosition() const override { return field()->property("cursorPosition").toInt(); }
  void setCursorPosition(int position) override { field()->setProperty("cursorPosition", position); }
  QString text(int start, int end) const override {
    const QString all = shown();
    start = std::clamp(start, 0, int(all.size()));
    end = end < 0 ? int(all.size()) : std::clamp(end, start, int(all.size()));
    return all.mid(start, end - start);
  }
  // Qt's own walk over words never ends on a text of mask characters; a
  // hidden text is one unit besides its characters, so that no word lengths
  // show either.
  QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
    return unitAt(offset, type, start, end);
  }
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
    int unitStart = 0;
    int unitEnd = 0;
    unitAt(offset, type, &unitStart, &unitEnd);
    if (unitStart <= 0) {
      *start = *end = -1;
      return {};
    }
    return unitAt(unitStart - 1, type, start, end);
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
    const QString all = shown();
    int unitStart = 0;
    int unitEnd = 0;
    unitAt(offset, type, &unitStart, &unitEnd);
    int next = unitEnd;
    while (type == QAccessible::WordBoundary && next < all.size() && all.at(next).isSpace()) ++next;
    if (next >= all.size()) {
      *start = *end = -1;
      return {};
    }
    return unitAt(next, type, start, end);
  }
  int characterCount() const override { return int(shown().size()); }
  QRect characterRect(int offset) const override {
    QRectF box;
    QMetaObject::invokeMethod(field(), "positionToRectangle", Q_RETURN_ARG(QRectF, box), Q_ARG(int, offset));
    if (!field()->window()) return {};
    const QRectF scene = field()->mapRectToScene(box);
    return QRect(field()->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
  }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;
    return {};
  }

  // Actions: focus, as Quick's own fields offer.
  QStringList actionNames() const override { return {setFocusAction()}; }
  void doAction(const QString& name) override {
    if (name == setFocusAction()) field()->forceActiveFocus(Qt::OtherFocusReason);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QString shown() const { return field()->property("displayText").toString(); }

  // A character, a word of a shown text, or else the whole (one line) text.
  QString unitAt(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const {
    const QString all = shown();
    const int size = int(all.size());
    offset = std::clamp(offset, 0, size);
    *start = 0;
    *end = size;
    if (type == QAccessible::CharBoundary) {
      *start = std::min(offset, std::max(size - 1, 0));
      *end = std::min(*start + 1, size);
    } else if (type == QAccessible::WordBoundary && !hidesItsText(field())) {
      *start = *end = offset;
      while (*start > 0 && !all.at(*start - 1).isSpace()) --*start;
      while (*end < size && !all.at(*end).isSpace()) ++*end;
    }
    return all.mid(*start, *end - *start);
  }
};

// QObject::receivers is protected; it counts a QML handler too.
struct SignalReceivers : QObject {
  static int of(const QObject* object, const char* signal) { return (object->*(&SignalReceivers::receivers))(signal); }
};

// The press action a screen reader offers on a button (Button, ItemDelegate,
// MenuItem, ToolButton, the navigation entries) and on a plain item marked
// as one. Quick lists "Press" on buttons and none on rows and does nothing
// for it; this one presses the button as Space does and taps the plain item.
// Buttons need no Accessible.onPressAction of their own: one would run
// besides this. A plain item with its own handler keeps it alone.
//
// A button also reads its text as its name, following the text: Quick names
// only a button whose accessible object is there when the text comes, which
// a menu's entries are not (a name the page sets stays).
class PressAction final : public QObject {
  Q_OBJECT

 public:
  PressAction(QQuickItem* button, QObject* attached) : QObject(attached), button_(button) {
    connect(attached, SIGNAL(pressAction()), this, SLOT(press()));
    if (button->inherits("QQuickAbstractButton")) {
      connect(button, SIGNAL(textChanged()), this, SLOT(nameByText()));
      nameByText();
    }
  }

 private Q_SLOTS:
  void nameByText() {
    if (!button_) return;
    QObject* attached = parent();
    const QString text = button_->property("text").toString();
    const QString name = attached->property("name").toString();
    if ((name.isEmpty() || name == namedText_) && name != text) attached->setProperty("name", text);
    namedText_ = text;
  }

  void press() {
    if (!button_ || !button_->isEnabled() || !button_->isVisible()) return;
    // A page's own handler (bound after this was made: Quick asks for the
    // interface while it builds the item) does the plain item's work.
    if (!button_->inherits("QQuickAbstractButton") && SignalReceivers::of(parent(), SIGNAL(pressAction())) > 1) return;
    activate(button_);
  }

 private:
  QPointer<QQuickItem> button_;
  QString namedText_;
};

void givePressAction(QQuickItem* button, bool again = true) {
  QObject* attached = accessibleAttached(button);
  if (!attached) {
    // A control asked for while Quick builds it (a menu's entries) gets its
    // attached object a moment later.
    if (again && button->inherits("QQuickAbstractButton")) {
      QPointer<QQuickItem> later(button);
      QTimer::singleShot(0, button, [later] {
        if (later) givePressAction(later, false);
      });
    }
    return;
  }
  if (attached->findChild<PressAction*>(QString(), Qt::FindDirectChildrenOnly)) return;
  new PressAction(button, attached);
}

// Every text input, so that one whose echo mode is set after it was first
// looked at (bindings, a show-password toggle) is covered from the start.
QAccessibleInterface* maskedTextFieldFactory(const QString&, QObject* object) {
  auto* item = qobject_cast<QQuickItem*>(object);
  if (!item) return nullptr;
  if (item->inherits("QQuickTextInput")) return new MaskedTextFieldAccessible(item);
  // Quick's own interface, with the press action in place (a plain item's
  // role may turn to a button later: its action asks at the press).
  givePressAction(item);
  return nullptr;
}

}  // namespace

void installKeyboardAccess() {
  static bool done = false;
  if (done || !QCoreApplication::instance()) return;
  done = true;
  QCoreApplication::instance()->installEventFilter(new EnterActivatesButtons(QCoreApplication::instance()));
  QAccessible::installFactory(maskedTextFieldFactory);
}

}  // namespace cindral

#include "keyboard_access.moc"
