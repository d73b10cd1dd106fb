// Enter, a screen reader's Press and password fields on the accessibility
// bus, in a window of plain controls. The keyboard access is installed before
// any QML loads, as the program does.
#include <QAccessible>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

#include "core/widgets/keyboard_access.h"

namespace cindral {
namespace {

// SetUp runs once per test run, before the first fixture builds its QQmlEngine, so the items those
// fixtures load are created with the keyboard access already in place.
class KeyboardAccessEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { installKeyboardAccess(); }
};
// The pointer exists only so that the registration runs during static initialisation, ahead of
// RUN_ALL_TESTS. Google Test takes ownership of the environment, so nothing here may delete it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new KeyboardAccessEnvironment);

// Each counter stands for one route. pageEnters grows only when the focused control left a Return
// unaccepted, because the Column is an ancestor of them all. The parent chains follow the visual
// tree: a Flickable puts its children in its contentItem, so scrolledOut needs three steps to
// reach the Column. With contentY 100 that area lies at -100 to -70 in a 30 pixel high clipped
// view, so no part of it shows.
constexpr auto kControls = R"(
import QtQuick
import QtQuick.Controls
Column {
  property int clicks: 0
  property int pageEnters: 0
  property int ownEnters: 0
  property int taps: 0
  property int ownPresses: 0
  Keys.onReturnPressed: pageEnters++
  Button { objectName: "button"; text: "Save"; Accessible.name: text; onClicked: parent.clicks++ }
  Button { objectName: "disabled"; text: "Off"; enabled: false; onClicked: parent.clicks++ }
  ItemDelegate { objectName: "row"; text: "Accounts"; Accessible.name: text; onClicked: parent.clicks++ }
  CheckBox { objectName: "check"; text: "Remember"; Accessible.name: text }
  Button {
    objectName: "ownEnter"; text: "Own"
    Keys.onReturnPressed: parent.ownEnters++
    onClicked: parent.clicks++
  }
  Rectangle {
    objectName: "plain"; width: 120; height: 30
    activeFocusOnTab: true
    Accessible.role: Accessible.Button; Accessible.name: "Open"
    MouseArea { anchors.fill: parent; onClicked: parent.parent.taps++ }
  }
  MouseArea {
    objectName: "plainOwn"; width: 120; height: 30
    Accessible.role: Accessible.Button; Accessible.name: "Own"
    Accessible.onPressAction: parent.ownPresses++
    onClicked: parent.taps++
  }
  Flickable {
    width: 120; height: 30; clip: true; contentHeight: 200; contentY: 100
    MouseArea {
      objectName: "scrolledOut"; width: 120; height: 30
      Accessible.role: Accessible.Button; Accessible.name: "Hidden"
      onClicked: parent.parent.parent.taps++
    }
  }
  TextField { objectName: "field"; text: "plain" }
  TextField { objectName: "password"; echoMode: TextInput.Password; passwordCharacter: "*"; placeholderText: "Password" }
}
)";

// Each test gets its own engine, window and control tree, so the counters start at 0 and expected
// totals hold for one test alone.
class KeyboardAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QQmlComponent component(&engine);
    component.setData(kControls, QUrl());
    // The cast gives null both when creation fails and when the root is not an Item; the assertion
    // then prints the QML errors.
    root.reset(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(root) << component.errorString().toStdString();
    window.resize(300, 600);
    // Only the visual parent is set here. The window does not come to own the tree, which stays
    // with the unique_ptr.
    root->setParentItem(window.contentItem());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  // The name must be an objectName from kControls. Any other gives null, which enter() would
  // dereference.
  QQuickItem* item(const char* name) const { return root->findChild<QQuickItem*>(QString::fromLatin1(name)); }
  // An unknown property also reads as 0, so a misspelt counter would satisfy an expectation of 0.
  int count(const char* property) const { return root->property(property).toInt(); }

  // The key goes to the window, not to the control, so it takes the normal delivery path through
  // the active focus item. That is why focus has to be forced first.
  void enter(QQuickItem* control, Qt::Key key = Qt::Key_Return, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    control->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&window, key, modifiers);
  }

  // Members are destroyed in reverse order: the items go first, then the window that shows them,
  // then the engine that created them. Keep this order when adding members.
  QQmlEngine engine;
  QQuickWindow window;
  std::unique_ptr<QQuickItem> root;
};

TEST_F(KeyboardAccessTest, EnterActivatesTheFocusedControlOnce) {
  struct Case {
    const char* control;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int clicks;
  } cases[] = {
      {"button", Qt::Key_Return, Qt::NoModifier, 1},
      {"button", Qt::Key_Enter, Qt::KeypadModifier, 1},
      {"row", Qt::Key_Return, Qt::NoModifier, 1},
      // Enter with a modifier is someone else's shortcut.
      {"button", Qt::Key_Return, Qt::ControlModifier, 0},
  };
  // The cases share one tree and clicks is never reset, so each case is judged by its difference.
  // A control activated by both the press and the release would show 2 here.
  for (const Case& c : cases) {
    const int before = count("clicks");
    enter(item(c.control), c.key, c.modifiers);
    EXPECT_EQ(count("clicks") - before, c.clicks) << c.control << " " << c.key;
  }
  QQuickItem* check = item("check");
  enter(check);
  // The box starts unchecked, so a second activation by the same key would turn it back to false
  // and fail here.
  EXPECT_TRUE(check->property("checked").toBool()) << "Enter toggles a check box as Space does";
  // Keys.onReturnPressed answers Key_Return only, so the keypad case could not add to this count
  // in any event.
  EXPECT_EQ(count("pageEnters"), 1) << "only the Enter with Control went on to the page";
}

TEST_F(KeyboardAccessTest, AControlsOwnEnterComesFirst) {
  // A specific Keys handler accepts its event by default, which is why the Return goes no further
  // than the button and the page counts none.
  enter(item("ownEnter"));
  EXPECT_EQ(count("ownEnters"), 1);
  EXPECT_EQ(count("clicks"), 0) << "the button's own Enter handler took the key";
  EXPECT_EQ(count("pageEnters"), 0);
}

TEST_F(KeyboardAccessTest, PressActionPressesButtonsAndRowsOnce) {
  for (const char* name : {"button", "row", "ownEnter"}) {
    QAccessible::setActive(true);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item(name));
    ASSERT_TRUE(face && face->actionInterface()) << name;
    const QStringList actions = face->actionInterface()->actionNames();
    // The action must be offered by name before it is run; otherwise a missing action and one
    // without effect would look alike below.
    ASSERT_TRUE(actions.contains(QAccessibleActionInterface::pressAction())) << name << ": " << actions.join(',').toStdString();
    const int before = count("clicks");
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // ownEnter is clicked here although its Enter handler does something else: Press does not go
    // through the key handlers.
    EXPECT_EQ(count("clicks") - before, 1) << name;
  }
  QAccessibleInterface* off = QAccessible::queryAccessibleInterface(item("disabled"));
  ASSERT_TRUE(off && off->actionInterface());
  off->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  // This is the running total, one click from each of the three controls in the loop, so the
  // disabled button added nothing.
  EXPECT_EQ(count("clicks"), 3) << "a disabled button is not pressed";
}

// A Rectangle or MouseArea marked as a button: Enter and Press tap it once;
// one with its own press handler is not tapped besides; one scrolled out of
// its list takes no tap (nor does what lies at its place).
TEST_F(KeyboardAccessTest, PlainItemsMarkedAsButtonsAreTappedByEnterAndPress) {
  QAccessible::setActive(true);
  // True means that the action was offered and called, not that it had an effect. The scrolled-out
  // area relies on this: press() returns true for it while taps stays the same.
  auto press = [](QQuickItem* item) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item);
    if (!face || !face->actionInterface()) return false;
    if (!face->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction())) return false;
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    return true;
  };
  ASSERT_TRUE(press(item("plain")));
  EXPECT_EQ(count("taps"), 1);
  enter(item("plain"));
  EXPECT_EQ(count("taps"), 2);
  EXPECT_EQ(count("pageEnters"), 0) << "the tap took the Enter";
  // A screen reader finds the focus by asking the window, so the check starts there and not at the
  // item that enter() focused.
  QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(&window);
  ASSERT_TRUE(shown && shown->focusChild());
  EXPECT_EQ(shown->focusChild()->object(), item("plain")) << "focus is reported on the focused item";

  ASSERT_TRUE(press(item("plainOwn")));
  EXPECT_EQ(count("ownPresses"), 1);
  EXPECT_EQ(count("taps"), 2) << "its own handler ran alone";

  ASSERT_TRUE(press(item("scrolledOut")));
  EXPECT_EQ(count("taps"), 2) << "a row scrolled out of view was tapped";
}

// A menu's entries get their accessible objects after their texts: they
// read their text as their name all the same, and follow it.
TEST_F(KeyboardAccessTest, AMenuEntryReadsItsTextAsItsName) {
  QQmlComponent component(&engine);
  component.setData(R"(
import QtQuick
import QtQuick.Controls
Item {
  id: top
  property string toggle: "Pause"
  Menu { objectName: "menu"; MenuItem { objectName: "entry"; text: top.toggle } MenuItem { text: "Own"; Accessible.name: "Own name" } }
}
)", QUrl());
  std::unique_ptr<QQuickItem> menuRoot(qobject_cast<QQuickItem*>(component.create()));
  ASSERT_TRUE(menuRoot) << component.errorString().toStdString();
  menuRoot->setParentItem(window.contentItem());
  // A Menu is a popup and not an Item, so it is looked up as a QObject.
  QObject* menu = menuRoot->findChild<QObject*>("menu");
  ASSERT_TRUE(menu);
  QMetaObject::invokeMethod(menu, "open");
  QAccessible::setActive(true);
  QQuickItem* entry = nullptr;
  QQuickItem* own = nullptr;
  // The menu is polled until its entry is visible. The second entry has no objectName and is
  // recognised by its type and text.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    entry = menu->findChild<QQuickItem*>("entry");
    for (QQuickItem* i : menu->findChildren<QQuickItem*>()) {
      if (i->inherits("QQuickMenuItem") && i->property("text") == "Own") own = i;
    }
    return entry && own && entry->isVisible();
  }));
  auto name = [](QQuickItem* i) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(i);
    return face ? face->text(QAccessible::Name) : QString();
  };
  EXPECT_EQ(name(entry), "Pause");
  // The change runs through the binding from toggle to the entry's text, so a name copied once at
  // creation would still read "Pause".
  menuRoot->setProperty("toggle", "Resume");
  EXPECT_EQ(name(entry), "Resume");
  // An explicit Accessible.name wins over the text, which is "Own" for this entry.
  EXPECT_EQ(name(own), "Own name");
}

TEST_F(KeyboardAccessTest, APasswordFieldNeverGivesItsTextToTheAccessibilityBus) {
  QQuickItem* field = item("password");
  field->forceActiveFocus();
  QTest::keyClick(&window, Qt::Key_S);
  QTest::keyClick(&window, Qt::Key_E);
  QTest::keyClick(&window, Qt::Key_C);
  // The real text is checked first, so that the masks below are known to cover three typed
  // characters.
  ASSERT_EQ(field->property("text").toString(), "sec");
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(field);
  ASSERT_TRUE(face);
  QAccessibleTextInterface* text = face->textInterface();
  ASSERT_TRUE(text);
  EXPECT_EQ(face->role(), QAccessible::EditableText);
  EXPECT_TRUE(face->state().passwordEdit);
  EXPECT_TRUE(face->state().focused);
  // The field sets no Accessible.name; its placeholder is what reads "Password".
  EXPECT_EQ(face->text(QAccessible::Name), "Password");
  EXPECT_EQ(face->text(QAccessible::Value), "***");
  EXPECT_EQ(text->text(0, -1), "***");
  // An end of -1 means up to the end of the text, and an end past it is cut to the length: 1 to 99
  // becomes 1 to 3, two characters.
  EXPECT_EQ(text->text(1, 99), "**");
  EXPECT_EQ(text->characterCount(), 3);
  EXPECT_EQ(text->cursorPosition(), 3);
  // A screen reader reading by character, word or line gets mask characters.
  int start = 0;
  int end = 0;
  EXPECT_EQ(text->textAtOffset(1, QAccessible::CharBoundary, &start, &end), "*");
  EXPECT_EQ(start, 1);
  // The mask counts as a single word, so its boundaries tell nothing about words in the text, and
  // no word follows it.
  EXPECT_EQ(text->textAtOffset(1, QAccessible::WordBoundary, &start, &end), "***");
  EXPECT_EQ(text->textAtOffset(0, QAccessible::LineBoundary, &start, &end), "***");
  EXPECT_EQ(text->textAfterOffset(0, QAccessible::WordBoundary, &start, &end), "");
  EXPECT_EQ(text->textBeforeOffset(2, QAccessible::CharBoundary, &start, &end), "*");

  // Shown on the user's request (a show-password toggle), then hidden again.
  field->setProperty("echoMode", 0);
  // The interfaces fetched before the change are asked again, so they have to read the echo mode
  // at each call and not keep it from their creation.
  EXPECT_FALSE(face->state().passwordEdit);
  EXPECT_EQ(text->text(0, -1), "sec");
  field->setProperty("echoMode", 2);
  EXPECT_TRUE(face->state().passwordEdit);
  EXPECT_EQ(text->text(0, -1), "***");

  // A plain field reads as it is, word by word.
  item("field")->setProperty("text", "two words");
  QAccessibleInterface* plain = QAccessible::queryAccessibleInterface(item("field"));
  ASSERT_TRUE(plain && plain->textInterface());
  EXPECT_FALSE(plain->state().passwordEdit);
  EXPECT_EQ(plain->textInterface()->text(0, -1), "two words");
  // "two" covers 0 to 2, the space is 3 and "words" starts at 4, so offset 5 lies in the second
  // word. The neighbouring words are returned without the space between them.
  EXPECT_EQ(plain->textInterface()->textAtOffset(5, QAccessible::WordBoundary, &start, &end), "words");
  EXPECT_EQ(start, 4);
  EXPECT_EQ(plain->textInterface()->textAfterOffset(1, QAccessible::WordBoundary, &start, &end), "words");
  EXPECT_EQ(plain->textInterface()->textBeforeOffset(5, QAccessible::WordBoundary, &start, &end), "two");
}

}  // namespace
}  // namespace cindral
