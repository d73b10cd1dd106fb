// The shared page components offscreen: async states, the empty and error
// blocks, the floating button's lift under the shell's marker, the compact
// switch, toasts, snack bars and the confirm dialog.
#include <QAccessible>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include "core/widgets/widgets_qml.h"
#include "l10n/generated/l10n_object.h"
#include "support/pump_events.h"

namespace cindral {
namespace {

using cindral::testing::pumpEvents;

// A null root gives null, so lookups can be chained without a check at each step.
QQuickItem* findByName(QObject* root, const QString& name) {
  return root ? root->findChild<QQuickItem*>(name) : nullptr;
}

// A null item counts as not shown, so an expectation of false also holds for a block that was
// never created. Only visibility is tested, not opacity or position.
bool shown(QQuickItem* item) {
  for (QQuickItem* p = item; p; p = p->parentItem()) {
    if (!p->isVisible()) return false;
  }
  return item != nullptr;
}

// A missing item and an empty text both give an empty string, so comparing with "" does not prove
// that the item exists.
QString textOf(QQuickItem* item) { return item ? item->property("text").toString() : QString(); }

// Engine and window are new for each test. What make() returns has no owner, and each test deletes
// it at its end, while both are still alive.
class WidgetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registration has to come before make() loads anything, since every snippet imports
    // Cindral.Widgets.
    registerWidgetQmlTypes();
    // The tests compare English texts such as "Save" and "Email copied". The locale sits in a
    // shared instance, so it is set anew for each test.
    L10n::instance()->setLocale(QLocale(QLocale::English));
    window.resize(600, 500);
    window.show();
  }
  // Three import lines are put in front of the snippet, so line numbers in QML errors are three
  // higher than in the snippet. A snippet may start with further imports. The result is null when
  // creation fails or the root is not an Item.
  QQuickItem* make(const QByteArray& qml) {
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtQuick.Controls\nimport Cindral.Widgets\n" + qml, QUrl("test.qml"));
    QObject* object = component.create();
    EXPECT_TRUE(object) << component.errorString().toStdString();
    auto* item = qobject_cast<QQuickItem*>(object);
    if (item) {
      item->setParentItem(window.contentItem());
      // The root takes the window's size once and is not bound to it. A test that resizes the
      // window later must resize its root as well.
      item->setSize(window.size());
    }
    pumpEvents();
    return item;
  }
  // Kept for a look when CINDRAL_SCREENSHOT_DIR is set.
  void shot(const QString& name) {
    const QString dir = qEnvironmentVariable("CINDRAL_SCREENSHOT_DIR");
    // QImage::save does not create the directory, so it has to exist already. The grab has no part
    // in the checks.
    if (!dir.isEmpty()) window.grabWindow().save(dir + u'/' + name + QStringLiteral(".png"));
  }
  QQmlEngine engine;
  QQuickWindow window;
};

TEST_F(WidgetsTest, AsyncValueViewStates) {
  QQuickItem* view = make("AsyncValueView { status: 'error' }");
  QQuickItem* error = findByName(view, "asyncError");
  ASSERT_TRUE(error);
  EXPECT_TRUE(shown(error));
  // The view was given no message, so this is its default text.
  EXPECT_EQ(textOf(findByName(error, "stateMessage")), "An unexpected error occurred.");
  EXPECT_FALSE(shown(findByName(error, "retryButton")));  // no retry offered
  view->setProperty("canRetry", true);
  pumpEvents();
  EXPECT_TRUE(shown(findByName(error, "retryButton")));

  // The same view is switched from error to data, which also checks that it changes state in
  // place. The empty block is data with isEmpty set, not a status of its own.
  view->setProperty("status", "data");
  view->setProperty("isEmpty", true);
  pumpEvents();
  QQuickItem* empty = findByName(view, "asyncEmpty");
  EXPECT_TRUE(shown(empty));
  EXPECT_EQ(empty->property("icon").toString(), "inbox");
  EXPECT_EQ(textOf(findByName(empty, "stateTitle")), "Nothing here yet");
  // Without a message of its page the block shows none, never a stock text.
  EXPECT_FALSE(shown(findByName(empty, "stateMessage")));
  view->setProperty("emptyMessage", "Quotes appear here.");
  pumpEvents();
  EXPECT_EQ(textOf(findByName(empty, "stateMessage")), "Quotes appear here.");
  delete view;
}

TEST_F(WidgetsTest, FloatingButtonIsLiftedOnlyUnderTheMarker) {
  // Both pages get the same size from make(), so their buttons differ only by the inset. They
  // share an objectName, and each search stays below its own root.
  QQuickItem* outside = make("AppPage { floatingActionButton: Rectangle { objectName: 'fab'; width: 56; height: 56 } }");
  QQuickItem* inside = make(
      "FloatingNavInset { AppPage { anchors.fill: parent; floatingActionButton: Rectangle { objectName: 'fab'; width: "
      "56; height: 56 } } }");
  pumpEvents();
  QQuickItem* a = findByName(outside, "fab");
  QQuickItem* b = findByName(inside, "fab");
  ASSERT_TRUE(a && b);
  const qreal ya = a->mapToScene(QPointF(0, 0)).y();
  const qreal yb = b->mapToScene(QPointF(0, 0)).y();
  // Scene y grows downwards, so a positive difference means that the button under the marker sits
  // higher, by 88 pixels.
  EXPECT_DOUBLE_EQ(ya - yb, 88);
  delete outside;
  delete inside;
}

TEST_F(WidgetsTest, CardsAndTextInputsFollowTheTheme) {
  QQuickItem* card = make("AppCard { AppTextField { objectName: 'field'; label: 'Name' } }");
  EXPECT_EQ(card->property("radius").toInt(), 16);
  QQuickItem* field = findByName(card, "field");
  ASSERT_TRUE(field);
  // The rounded shape belongs to the field's background item, so the radius is read there. The
  // label reaches the user as the placeholder.
  QQuickItem* background = field->property("background").value<QQuickItem*>();
  ASSERT_TRUE(background);
  EXPECT_EQ(background->property("radius").toInt(), 12);
  EXPECT_EQ(field->property("placeholderText").toString(), "Name");
  delete card;
}

TEST_F(WidgetsTest, CompactSwitchWithoutHandlerIsDisabled) {
  QQuickItem* s = make("CompactSwitch { tooltip: 'Sync' }");
  EXPECT_EQ(s->width(), 600);  // sized by the test; its own box is 56 x 32
  EXPECT_EQ(s->implicitWidth(), 56);
  EXPECT_EQ(s->implicitHeight(), 32);
  QQuickItem* control = nullptr;
  // The loop ends with the last child item, so the control has to stay the last visual child of
  // CompactSwitch. A child added after it would be tested in its place.
  for (QQuickItem* c : s->childItems()) control = c;
  ASSERT_TRUE(control);
  EXPECT_FALSE(control->isEnabled());
  s->setProperty("interactive", true);
  pumpEvents();
  EXPECT_TRUE(control->isEnabled());
  delete s;
}

// Material's field and list backgrounds come out blank under the software
// renderer; ours must show in the pixels, in both themes.
TEST_F(WidgetsTest, ComboBoxFieldAndListDrawOnTheSoftwareRenderer) {
  for (const bool dark : {false, true}) {
    // The Material import leads the snippet because QML accepts imports only before the root
    // object. The second box stays closed and serves as the field to sample while the first one's
    // list is open.
    QQuickItem* pane = make(QByteArray("import QtQuick.Controls.Material\n") +
                            "Pane { Material.theme: " + (dark ? "Material.Dark" : "Material.Light") +
                            "\n  property alias box: b\n"
                            "  AppComboBox { id: b; x: 40; y: 40; width: 240; model: ['AAPL', 'MSFT', 'Gold'] }\n"
                            "  AppComboBox { x: 320; y: 40; width: 200; model: ['EUR'] }\n"
                            "}");
    ASSERT_TRUE(pane);
    auto* box = pane->property("box").value<QQuickItem*>();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->property("displayText").toString(), "AAPL");
    QObject* popup = box->property("popup").value<QObject*>();
    ASSERT_TRUE(popup);
    QMetaObject::invokeMethod(popup, "open");
    // The pixels are compared exactly, so the list must have finished fading in; a
    // half-transparent list would mix with what lies below it.
    QTest::qWait(400);  // the opening transition
    pumpEvents();
    shot(dark ? QStringLiteral("combobox_dark") : QStringLiteral("combobox_light"));

    // Scene positions are used directly as pixel positions in this image, which holds at a device
    // pixel ratio of 1.
    const QImage image = window.grabWindow();
    auto* fieldBackground = box->property("background").value<QQuickItem*>();
    auto* listBackground = popup->property("background").value<QQuickItem*>();
    ASSERT_TRUE(fieldBackground && listBackground);
    const QColor dialogColor = listBackground->property("color").value<QColor>();
    // Only an opaque colour reaches the pixels unchanged, so the comparisons below depend on this.
    EXPECT_EQ(dialogColor.alpha(), 255);
    EXPECT_EQ(fieldBackground->property("color").value<QColor>(), dialogColor);
    // The list covers the field: a point of its padding shows its own colour,
    // and so does the closed box's field beside it, not the pane's.
    const QPoint inList = listBackground->mapToScene(QPointF(listBackground->width() - 4, 3)).toPoint();
    EXPECT_EQ(image.pixelColor(inList).rgb(), dialogColor.rgb()) << "dark " << dark;
    // The second box is placed at x 320 and is 200 wide, so x 420 is about its middle, away from
    // both ends.
    const QPoint inOther(320 + 100, 40 + int(box->height() / 2));
    EXPECT_EQ(image.pixelColor(inOther).rgb(), dialogColor.rgb()) << "dark " << dark;
    // The point lies far below both boxes. Without this check, a blank background over a pane of
    // the same colour would pass.
    EXPECT_NE(image.pixelColor(QPoint(20, 400)).rgb(), dialogColor.rgb());  // the pane differs

    // The list is given time to close before its pane is deleted, so the next theme starts with a
    // clear window.
    QMetaObject::invokeMethod(popup, "close");
    QTest::qWait(300);
    delete pane;
  }
}

TEST_F(WidgetsTest, ToastsSnackbarsAndConfirm) {
  QQuickItem* host = make(
      "Item { property alias host: h; property var answers: []\n"
      "  AppOverlayHost { id: h }\n"
      "  function toast(m) { AppToast.show(m) }\n"
      "  function snack(m, e) { AppSnackbar.show(m, e) }\n"
      "  function confirm() { return AppDialogs.confirm('Delete?', 'Sure?', '', true, function(a) { answers = answers.concat([a]) }) }\n"
      "}");
  QObject* overlay = host->property("host").value<QObject*>();
  ASSERT_TRUE(overlay);
  // QML functions with untyped parameters take QVariant, so the arguments are wrapped that way for
  // invokeMethod to find them.
  QMetaObject::invokeMethod(host, "toast", Q_ARG(QVariant, "one"));
  QMetaObject::invokeMethod(host, "toast", Q_ARG(QVariant, "two"));
  pumpEvents();
  EXPECT_EQ(overlay->property("toastCount").toInt(), 2);  // they do not replace each other
  // The wait has to outlast the time a toast stays up; a longer display time needs a longer wait
  // here.
  QTest::qWait(2400);
  pumpEvents();
  EXPECT_EQ(overlay->property("toastCount").toInt(), 0);

  QMetaObject::invokeMethod(host, "snack", Q_ARG(QVariant, "first"), Q_ARG(QVariant, false));
  QMetaObject::invokeMethod(host, "snack", Q_ARG(QVariant, "second"), Q_ARG(QVariant, true));
  pumpEvents();
  // Unlike toasts, a new snack bar takes the place of the one before it.
  EXPECT_EQ(overlay->property("snackbarText").toString(), "second");

  QVariant dialog;
  QMetaObject::invokeMethod(host, "confirm", Q_RETURN_ARG(QVariant, dialog));
  pumpEvents();
  QObject* d = dialog.value<QObject*>();
  ASSERT_TRUE(d);
  QTest::qWait(400);  // the opening transition
  shot(QStringLiteral("confirm_dialog"));
  QMetaObject::invokeMethod(d, "close");  // dismissed: false
  QTest::qWait(400);
  pumpEvents();
  // The whole list is compared, so the callback must have run exactly once. The check comes after
  // the closing wait, not right after close().
  EXPECT_EQ(host->property("answers").toList(), QVariantList{false});
  delete host;
}

TEST_F(WidgetsTest, SupportDialogCopiesTheAddressAndToastsFallBackToTheSnackbar) {
  QQuickItem* host = make(
      "Item { property alias host: h\n"
      "  AppOverlayHost { id: h }\n"
      "  function support() { return AppDialogs.supportEmail('help@example.com') }\n"
      "  function toastWithoutLayer(m) { const t = AppToast.host; AppToast.host = null; AppToast.show(m); AppToast.host = t }\n"
      "}");
  QObject* overlay = host->property("host").value<QObject*>();
  QVariant dialog;
  QMetaObject::invokeMethod(host, "support", Q_RETURN_ARG(QVariant, dialog));
  QTest::qWait(400);
  shot(QStringLiteral("support_dialog"));
  // Nothing has shown a snack bar on this host yet, so an empty text proves that closing alone
  // reports nothing.
  QMetaObject::invokeMethod(dialog.value<QObject*>(), "close");  // Close: no snack bar
  QTest::qWait(400);
  pumpEvents();
  EXPECT_EQ(overlay->property("snackbarText").toString(), "");

  QMetaObject::invokeMethod(host, "support", Q_RETURN_ARG(QVariant, dialog));
  QTest::qWait(400);
  QQuickItem* copy = dialog.value<QObject*>()->findChild<QQuickItem*>("copyEmail");
  ASSERT_TRUE(copy);
  // The signal is emitted directly, without a pointer event, so this checks what the button does
  // and not whether it can be reached.
  QMetaObject::invokeMethod(copy, "clicked");
  QTest::qWait(400);
  pumpEvents();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "help@example.com");
  EXPECT_EQ(overlay->property("snackbarText").toString(), "Email copied");

  // The helper clears AppToast.host for a single call and puts it back afterwards, because
  // AppToast is shared with whatever else runs in this engine.
  QMetaObject::invokeMethod(host, "toastWithoutLayer", Q_ARG(QVariant, "as a bar"));
  pumpEvents();
  EXPECT_EQ(overlay->property("snackbarText").toString(), "as a bar");
  EXPECT_EQ(overlay->property("toastCount").toInt(), 0);
  delete host;
}

// The shared dialog footer: texts from the tables, one row where it fits and
// stacked inside the width where it does not, a busy confirm that keeps its
// name, and clicks that only signal (a refused save leaves the dialog open).
TEST_F(WidgetsTest, DialogFooterFitsItsWidthAndLeavesClosingToTheDialog) {
  // The dialog is 40 narrower than the root: 560 wide at first, 260 once the root shrinks to 300.
  // The same two buttons can so be seen in a row and stacked.
  QQuickItem* host = make(
      "Item { id: root; property int saves: 0; property int cancels: 0\n"
      "  property alias dialog: d; property alias footer: f\n"
      "  AppDialog { id: d; parent: root; modal: true; width: root.width - 40; visible: true\n"
      "    contentItem: Label { text: 'Body' }\n"
      "    footer: DialogFooter { id: f; saveObjectName: 'save'; cancelObjectName: 'cancel'\n"
      "      onSaveClicked: root.saves++; onCancelClicked: root.cancels++ } } }");
  ASSERT_TRUE(host);
  QTest::qWait(400);
  auto* dialog = host->property("dialog").value<QObject*>();
  auto* footer = host->property("footer").value<QQuickItem*>();
  ASSERT_TRUE(dialog && footer);
  QQuickItem* save = findByName(footer, "save");
  QQuickItem* cancel = findByName(footer, "cancel");
  ASSERT_TRUE(save && cancel);
  EXPECT_EQ(textOf(save), "Save");
  EXPECT_EQ(textOf(cancel), "Cancel");
  // Scene coordinates make the footer and its buttons comparable whatever items lie between them.
  auto box = [](QQuickItem* i) { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); };
  // Half a pixel of tolerance absorbs fractional layout positions. The last condition rejects a
  // button that fits only because it was squeezed below its implicit width.
  const auto insideFooter = [&](QQuickItem* i) {
    const QRectF f = box(footer);
    const QRectF b = box(i);
    return b.left() >= f.left() - 0.5 && b.right() <= f.right() + 0.5 && b.width() >= i->implicitWidth() - 0.5;
  };
  EXPECT_FALSE(footer->property("stacked").toBool());
  EXPECT_DOUBLE_EQ(box(save).top(), box(cancel).top());
  EXPECT_LT(box(cancel).right(), box(save).left());
  shot(QStringLiteral("dialog_footer_row"));

  // A long confirm in a narrow dialog: stacked, confirm on top, all inside.
  footer->setProperty("saveText", "Overwrite and apply");
  window.resize(300, 500);
  // The dialog's width follows the root and not the window, so resizing the window alone would
  // leave the footer wide.
  host->setSize(window.size());
  QTest::qWait(100);
  pumpEvents();
  EXPECT_TRUE(footer->property("stacked").toBool());
  EXPECT_LT(box(save).top(), box(cancel).top());
  EXPECT_TRUE(insideFooter(save)) << box(save).left() << ".." << box(save).right();
  EXPECT_TRUE(insideFooter(cancel));
  shot(QStringLiteral("dialog_footer_stacked"));

  // Busy: both off, the confirm drawn as a circle keeps its name.
  footer->setProperty("busy", true);
  pumpEvents();
  EXPECT_FALSE(save->isEnabled());
  EXPECT_FALSE(cancel->isEnabled());
  // The visible text is emptied while busy, so the accessible name cannot simply be the button's
  // text. It must still give the current saveText and not the default "Save".
  EXPECT_EQ(textOf(save), "");
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(save);
  ASSERT_TRUE(face);
  EXPECT_EQ(face->text(QAccessible::Name), "Overwrite and apply");
  footer->setProperty("busy", false);
  pumpEvents();

  // Both signals are emitted on the same open dialog. The wait after them gives a closing dialog
  // time to vanish, so that visible would have turned false if either click had closed it.
  QMetaObject::invokeMethod(save, "clicked");
  QMetaObject::invokeMethod(cancel, "clicked");
  QTest::qWait(300);
  pumpEvents();
  EXPECT_EQ(host->property("saves").toInt(), 1);
  EXPECT_EQ(host->property("cancels").toInt(), 1);
  EXPECT_TRUE(dialog->property("visible").toBool()) << "a footer click closed the dialog by itself";
  window.resize(600, 500);
  delete host;
}

// A page's bridge asks through the shared connections: the question shows
// as the shell's confirm dialog and its answer goes back with the ticket.
TEST_F(WidgetsTest, PageBridgeQuestionsShowTheConfirmDialogAndAnswer) {
  // The fake offers just the signal that asks and the function that takes the answer. The ticket
  // ties the two together, so it has to come back unchanged.
  QQuickItem* host = make(
      "Item { id: root; property var answers: []\n"
      "  AppOverlayHost {}\n"
      "  QtObject { id: fake\n"
      "    signal confirmRequested(int ticket, string title, string message, string confirmLabel, bool destructive)\n"
      "    function answer(ticket, ok) { root.answers = root.answers.concat([ticket, ok]) } }\n"
      "  PageBridgeConnections { bridge: fake }\n"
      "  function ask() { fake.confirmRequested(7, 'Delete?', 'Sure?', 'Delete', true) } }");
  ASSERT_TRUE(host);
  QMetaObject::invokeMethod(host, "ask");
  QQuickItem* accept = nullptr;
  // The button is polled for at most 40 times 25 ms, one second, and the loop stops as soon as it
  // is found. It does not exist until the question has opened the dialog.
  for (int i = 0; i < 40 && !(accept = host->findChild<QQuickItem*>("confirmAccept")); ++i) QTest::qWait(25);
  ASSERT_TRUE(accept) << "the question showed no confirm dialog";
  QTest::qWait(400);
  EXPECT_EQ(textOf(accept), "Delete");
  QMetaObject::invokeMethod(accept, "clicked");
  QTest::qWait(400);
  pumpEvents();
  // concat spreads the pair into the list, so one answer gives two entries, 7 and true. A second
  // answer would make four and fail the comparison.
  EXPECT_EQ(host->property("answers").toList(), (QVariantList{7, true}));
  delete host;
}

}  // namespace
}  // namespace cindral
