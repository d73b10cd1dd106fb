// The route tour: one run of the real program's window that reaches every
// route of the route table the way a user does (navigation entries, rows,
// buttons, links; never by setting the location), opens and closes the
// dialogs and menus of each page, and fails on what a user would meet:
//   - any Qt Quick or QML warning or error;
//   - an error logged by an action while the user is told nothing;
//   - a route it cannot reach, or a page that is not the one expected;
//   - a page above a stack's root, or above the shell, without a back control;
//   - a control with an objectName but no accessible name.
//
// It starts on a fresh home with a private keyring and a refused network
// (as the first-session test), unlocks the developer options with seven taps
// on the version row and the PIN, turns the experimental features on and
// seeds the test data there. The stops run in order; each starts from the
// navigation, so one failing stop leaves the next ones a clean start.
//
// The route list itself (toured, or not yet toured with the reason) is in
// tour_routes.h; the router's test checks it against the route table.
#include <cmath>

#include <QAccessible>
#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QMetaProperty>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QPointer>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

#include <unistd.h>

#include "core/logging/qt_test_printers.h"
#include "first_session/program_session.h"
#include "first_session/tour_routes.h"
#include "l10n/generated/app_localizations.h"
#include "support/fake_sync_server.h"

namespace cindral::testing {
namespace {

// ---- What the run hears: Qt Quick and QML warnings -------------------------

std::mutex gHeardLock;
QStringList gHeard;
QtMessageHandler gPreviousHandler = nullptr;

bool isQuickMessage(const QMessageLogContext& context, const QString& message) {
  const QString category = QString::fromLatin1(context.category ? context.category : "");
  return category.startsWith(u"qt.qml") || category.startsWith(u"qt.quick") || category == u"qml" ||
         category == u"js" || message.contains(u".qml:") || message.contains(u"qrc:/");
}

void hearMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtDebugMsg && type != QtInfoMsg && isQuickMessage(context, message)) {
    std::lock_guard lock(gHeardLock);
    gHeard << message;
  }
  if (gPreviousHandler) gPreviousHandler(type, context, message);
}

QStringList takeHeard() {
  std::lock_guard lock(gHeardLock);
  QStringList out;
  out.swap(gHeard);
  return out;
}

// What the program logs: its console echo on stderr, read through a pipe
// (and passed on). Lines of errors start "[错误 · " or "[严重 · ".
class StderrTap {
 public:
  StderrTap() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    original_ = ::dup(STDERR_FILENO);
    ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[1]);
    reader_ = std::thread([this, in = fds[0]] {
      char buffer[4096];
      for (ssize_t n; (n = ::read(in, buffer, sizeof buffer)) > 0;) {
        if (original_ >= 0) std::ignore = ::write(original_, buffer, static_cast<size_t>(n));
        std::lock_guard lock(mutex_);
        pending_.append(buffer, n);
      }
      ::close(in);
    });
  }
  ~StderrTap() {
    if (original_ < 0) return;
    std::fflush(stderr);
    ::dup2(original_, STDERR_FILENO);  // closes the pipe's last writer
    if (reader_.joinable()) reader_.join();
    ::close(original_);
  }
  // The error lines logged since the last call.
  QStringList takeErrors() {
    std::fflush(stderr);
    QByteArray text;
    {
      std::lock_guard lock(mutex_);
      const qsizetype end = pending_.lastIndexOf('\n');
      if (end < 0) return {};
      text = pending_.left(end + 1);
      pending_.remove(0, end + 1);
    }
    QStringList errors;
    for (const QString& line : QString::fromUtf8(text).split(u'\n')) {
      if (line.contains(u"[错误 · ") || line.contains(u"[严重 · ")) errors << line;
    }
    return errors;
  }

 private:
  int original_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  QByteArray pending_;
};

// ---- The tour --------------------------------------------------------------

// The PIN of the developer options (the program's configured default).
constexpr auto kDeveloperPin = "5831";
// The cloud account the tour signs in with, on the loopback sync server.
constexpr auto kSyncAccount = "me@example.com";
constexpr auto kSyncPassword = "correct horse";
constexpr auto kMailSubject = "Trade confirmation";

// The account's mailbox on the sync server, with one unread mail.
void giveMailbox(FakeSyncServer& server) {
  using Json = FakeSyncServer::Json;
  server.setMailbox("ws_1", Json{{"id", "mb_1"},
                                 {"address", "tour@in.example"},
                                 {"status", "active"},
                                 {"createdAt", "2024-01-01T00:00:00Z"},
                                 {"unreadCount", 1},
                                 {"readCount", 0},
                                 {"storageBytes", 400},
                                 {"retention", Json::object()}});
  server.addMailItem("ws_1",
                     Json{{"id", "mail_1"},
                          {"from", "broker@example.com"},
                          {"fromName", "Broker"},
                          {"subject", kMailSubject},
                          {"receivedAt", "2024-01-02T10:00:00Z"},
                          {"sentAt", "2024-01-02T09:59:00Z"},
                          {"size", 400},
                          {"readAt", nullptr},
                          {"rawState", "stored"},
                          {"rawStored", true}},
                     "From: Broker <broker@example.com>\r\nTo: tour@in.example\r\nSubject: Trade confirmation\r\n"
                     "Date: Tue, 02 Jan 2024 09:59:00 +0000\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                     "Bought 2 AAPL at 150.00 USD, fee 1.00 USD.\r\n");
}

class Tour {
 public:
  Tour(WindowDriver& ui, StderrTap& log) : ui_(ui), log_(log) {
    QQuickItem* root = ui_.window()->contentItem()->childItems().value(0);
    QQmlEngine* engine = root ? qmlEngine(root) : nullptr;
    engine_ = engine;
    if (engine) {
      router_ = engine->rootContext()->contextProperty("appRouter").value<QObject*>();
      QObject::connect(engine, &QQmlEngine::warnings, engine, [](const QList<QQmlError>& errors) {
        std::lock_guard lock(gHeardLock);
        for (const QQmlError& e : errors) gHeard << e.toString();
      });
    }
  }

  WindowDriver& ui() { return ui_; }

  // A text of the program's own tables in the language it shows now: the
  // tour finds by these what a user reads, in every language.
  QString text(const char* key) const {
    const int type = qmlTypeId("Cindral.L10n", 1, 0, "L10n");
    QObject* l10n = engine_ && type >= 0 ? engine_->singletonInstance<QObject*>(type) : nullptr;
    const QString out = l10n ? l10n->property(key).toString() : QString();
    EXPECT_FALSE(out.isEmpty()) << "the text tables have no " << key;
    return out;
  }
  // The floating bar of a narrow window shows instead of the rail.
  bool narrow() const { return ui_.item(QStringLiteral("navBar")) != nullptr; }

  // Whether the user was told something (a snackbar) since the last call.
  bool takeTold() {
    if (!snackbar_) {
      snackbar_ = ui_.window()->contentItem()->findChild<QQuickItem*>("snackbar");
      if (snackbar_) {
        QObject::connect(snackbar_, &QQuickItem::visibleChanged, snackbar_, [this] {
          if (snackbar_->isVisible()) told_ = true;
        });
      }
    }
    const bool told = told_ || (snackbar_ && snackbar_->isVisible());
    told_ = false;
    return told;
  }
  QObject* router() const { return router_; }

  QString path() const { return router_ ? router_->property("path").toString() : QString(); }
  bool canPop() const {
    bool can = false;
    if (router_) QMetaObject::invokeMethod(router_, "canPop", Q_RETURN_ARG(bool, can));
    return can;
  }

  // Waits until the router shows a location of the route pattern.
  bool waitAt(const QString& pattern, int timeoutMs = 10000) const {
    const QRegularExpression re(QLatin1Char('^') +
                                QString(pattern).replace(QRegularExpression(":[A-Za-z]+"), "[^/]+") +
                                QLatin1Char('$'));
    return WindowDriver::waitUntil([&] { return re.match(path()).hasMatch(); }, timeoutMs);
  }

  // ---- user actions (each fails the stop when the control is missing) ----

  void click(const QString& objectName) {
    QQuickItem* item = ui_.waitForItem(objectName);
    ASSERT_TRUE(item) << "no control " << objectName.toStdString() << " at " << path().toStdString();
    ASSERT_NO_FATAL_FAILURE(clickControl(item, objectName));
  }
  void clickText(const QString& text) {
    QQuickItem* item = ui_.waitForText(text);
    ASSERT_TRUE(item) << "no \"" << text.toStdString() << "\" at " << path().toStdString();
    ASSERT_NO_FATAL_FAILURE(clickControl(clickable(item), text));
  }
  // The control (a button, row or other item taking clicks) a screen reader
  // reads by this name; the last drawn when there are several, or the first
  // (a list's top row, clear of a floating button at the bottom).
  QQuickItem* named(const QString& accessibleName, bool first = false) const {
    const QList<QQuickItem*> hits = ui_.itemsWhere([&](QQuickItem* i) {
      return (i->inherits("QQuickAbstractButton") || i->acceptedMouseButtons() != Qt::NoButton) &&
             WindowDriver::accessibleName(i) == accessibleName;
    });
    return hits.isEmpty() ? nullptr : first ? hits.first() : hits.last();
  }
  void clickNamed(const QString& accessibleName, bool first = false) {
    QQuickItem* item = nullptr;
    WindowDriver::waitUntil([&] { return (item = named(accessibleName, first)) != nullptr; });
    ASSERT_TRUE(item) << "nothing named \"" << accessibleName.toStdString() << "\" at " << path().toStdString();
    ASSERT_NO_FATAL_FAILURE(clickControl(item, accessibleName));
  }
  // A click as the user makes it: on a control inside the window and, in a
  // narrow window, clear of the floating bar (a click there lands on it).
  void clickControl(QQuickItem* item, const QString& what) {
    ui_.scrollIntoView(item);
    ui_.waitSteady(item);
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    EXPECT_TRUE(QRectF(QPointF(), ui_.window()->size()).contains(box.center()))
        << what.toStdString() << " lies outside the window at " << path().toStdString();
    EXPECT_FALSE(ui_.underBar(item)) << what.toStdString() << " lies under the floating bar at " << path().toStdString();
    ASSERT_TRUE(ui_.click(item)) << what.toStdString() << " could not be clicked";
  }
  void nav(const QString& navId) {
    QQuickItem* entry = nullptr;
    // The floating bar shows the tabs of one side: the other side's own
    // entry (dashboard or me) brings its tabs in.
    if (narrow() && !(entry = ui_.navEntry(navId))) {
      for (const char* side : {"nav.mine", "nav.dashboard"}) {
        if (QQuickItem* primary = ui_.navEntry(QString::fromLatin1(side))) ui_.click(primary);
        if (WindowDriver::waitUntil([&] { return (entry = ui_.navEntry(navId)) != nullptr; }, 1500)) break;
      }
    }
    WindowDriver::waitUntil([&] { return (entry = ui_.navEntry(navId)) != nullptr; });
    ASSERT_TRUE(entry) << "no navigation entry " << navId.toStdString();
    ASSERT_TRUE(ui_.click(entry));
  }
  void settingsRow(const QString& key) {
    ASSERT_NO_FATAL_FAILURE(nav("nav.mine"));
    ASSERT_TRUE(waitAt("/settings")) << "Me did not open the settings";
    ASSERT_NO_FATAL_FAILURE(click("settingsRow_" + key));
  }
  void developerRow(const QString& key) {
    ASSERT_NO_FATAL_FAILURE(nav("nav.developer"));
    ASSERT_TRUE(waitAt("/developer")) << "the developer entry did not open the developer options";
    ASSERT_NO_FATAL_FAILURE(click("developerRow_" + key));
  }
  // Opens a collapsible section of the developer options unless the row
  // wanted in it already shows, and clicks that row.
  void developerSectionRow(const QString& key, const QString& rowName) {
    ASSERT_NO_FATAL_FAILURE(nav("nav.developer"));
    ASSERT_TRUE(waitAt("/developer"));
    QQuickItem* header = ui_.waitForItem("developerSection_" + key);
    ASSERT_TRUE(header) << "no developer section " << key.toStdString();
    if (!ui_.item(rowName)) {
      ASSERT_TRUE(ui_.click(header));
    }
    ASSERT_NO_FATAL_FAILURE(click(rowName));
  }
  // Opens `route` from a settings row, a navigation entry or a developer
  // row, and waits until it stands.
  void via(std::string_view from, const QString& control, const QString& route) {
    if (from == "settings") {
      ASSERT_NO_FATAL_FAILURE(settingsRow(control));
    } else if (from == "developer") {
      ASSERT_NO_FATAL_FAILURE(developerRow(control));
    } else {
      ASSERT_NO_FATAL_FAILURE(nav(control));
    }
    ASSERT_TRUE(waitAt(route)) << control.toStdString() << " did not open " << route.toStdString();
    waitIdle();
  }
  void back() {
    QQuickItem* control = topBack();
    ASSERT_TRUE(control) << "no back control at " << path().toStdString();
    ASSERT_TRUE(ui_.click(control));
  }
  // A dialog or menu opened by `open`, checked and closed by `close`
  // (Escape when none is given).
  void popup(const QString& popupName, const std::function<void()>& open, const std::function<void()>& close = {}) {
    ASSERT_NO_FATAL_FAILURE(open());
    QObject* shown = ui_.waitForPopup(popupName);
    ASSERT_TRUE(shown) << popupName.toStdString() << " did not open at " << path().toStdString();
    WindowDriver::waitUntil([&] { return shown->property("opened").toBool(); }, 3000);
    checkNames(popupName);
    checkDialog(shown, popupName);
    if (close) {
      ASSERT_NO_FATAL_FAILURE(close());
    } else {
      ui_.key(Qt::Key_Escape);
    }
    ASSERT_TRUE(ui_.waitPopupGone(popupName)) << popupName.toStdString() << " did not close";
  }

  // Every popup shown now (dialogs and menus, named or not).
  QList<QObject*> shownPopups() const {
    QList<QObject*> out;
    ui_.itemsWhere([&](QQuickItem* i) {
      for (QObject* child : i->children()) {
        if (child->inherits("QQuickPopup") && child->property("visible").toBool() && !out.contains(child)) out << child;
      }
      return false;
    });
    return out;
  }
  // A dialog or menu that `open` shows, whatever its name: it must open, have
  // named controls and close again on Escape (or through `close`).
  void opens(const std::string& what, const std::function<void()>& open, const std::function<void()>& close = {}) {
    const QList<QObject*> before = shownPopups();
    ASSERT_NO_FATAL_FAILURE(open());
    QPointer<QObject> shown;
    WindowDriver::waitUntil([&] {
      for (QObject* p : shownPopups()) {
        if (!before.contains(p)) shown = p;
      }
      return shown && shown->property("opened").toBool();
    });
    ASSERT_TRUE(shown) << what << " opened nothing at " << path().toStdString();
    checkNames(QString::fromStdString(what));
    checkDialog(shown, QString::fromStdString(what));
    if (close) {
      ASSERT_NO_FATAL_FAILURE(close());
    } else {
      ui_.key(Qt::Key_Escape);
    }
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return !shown || !shown->property("visible").toBool(); }))
        << what << " did not close";
    WindowDriver::settle(100);
  }
  // What a user sees of an open dialog or menu: it lies inside the window
  // (no button below or beside its edge), its numbers and choices read
  // whole; with ROUTE_TOUR_SHOTS a picture of it for a look.
  void checkDialog(QObject* popup, const QString& what) {
    WindowDriver::settle(250);  // past the opening transition
    const QString where = QString::fromLatin1(stop_) + QStringLiteral(" · ") + what;
    auto* content = popup->property("contentItem").value<QQuickItem*>();
    if (QQuickItem* frame = content ? content->parentItem() : nullptr; frame && frame->width() > 0) {
      const QRectF box = frame->mapRectToScene(QRectF(0, 0, frame->width(), frame->height()));
      EXPECT_TRUE(QRectF(QPointF(), ui_.window()->size()).adjusted(-1, -1, 1, 1).contains(box))
          << "the dialog sticks out of the window (" << box.x() << "," << box.y() << " " << box.width() << "x"
          << box.height() << "), at " << where.toStdString();
      const QList<QQuickItem*> buttons = ui_.itemsWhere([&](QQuickItem* i) {
        return i->inherits("QQuickAbstractButton") && i->opacity() > 0 && i->width() > 0 && frame->isAncestorOf(i);
      });
      for (QQuickItem* b : buttons) {
        const QRectF r = b->mapRectToScene(QRectF(0, 0, b->width(), b->height()));
        bool scrolls = false;
        for (QQuickItem* p = b->parentItem(); p && p != frame; p = p->parentItem()) scrolls |= p->inherits("QQuickFlickable");
        if (scrolls) continue;
        EXPECT_TRUE(box.adjusted(-1, -1, 1, 1).contains(r))
            << "the button \"" << WindowDriver::accessibleName(b).toStdString() << "\" sticks out of its dialog, at "
            << where.toStdString();
      }
    }
    checkShown(where, what);
  }
  // What a user sees of a page in a state a click brought (a code shown, a
  // form filled): the same checks as a dialog's, and its picture.
  void checkState(const QString& what) {
    WindowDriver::settle(250);
    const QString where = QString::fromLatin1(stop_) + QStringLiteral(" · ") + what;
    checkNames(where);
    checkShown(where, what);
  }
  // The texts and controls on screen read whole, in the user's words and
  // language, inside the window; with ROUTE_TOUR_SHOTS a picture of `what`.
  void checkShown(const QString& where, const QString& what) {
    checkAmountsWhole(where);
    checkControlsInWidth(where);
    checkNoRawCodes(where);
    checkLanguage(where);
    const QString prefix = qEnvironmentVariable("ROUTE_TOUR_SHOTS");
    if (!prefix.isEmpty()) {
      QString name = QString::fromLatin1(stop_) + QLatin1Char('~') + what;
      name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9~-]+")), QStringLiteral("_"));
      ui_.shot(prefix + name + QStringLiteral(".png"));
    }
  }
  // The entry of the menu open now that reads `text`.
  void clickMenuEntry(const QString& text) {
    QQuickItem* item = nullptr;
    WindowDriver::waitUntil([&] {
      const QList<QQuickItem*> hits = ui_.itemsWhere(
          [&](QQuickItem* i) { return i->inherits("QQuickMenuItem") && i->isVisible() && i->property("text").toString() == text; });
      item = hits.value(0);
      return item != nullptr;
    });
    ASSERT_TRUE(item) << "the open menu has no " << text.toStdString() << " at " << path().toStdString();
    ASSERT_NO_FATAL_FAILURE(clickControl(item, text));
  }

  // The stop under way, for the pictures' names.
  void setStop(const char* stop) { stop_ = stop; }

  // Waits until no page stack is in a transition.
  void waitIdle() const {
    WindowDriver::waitUntil([&] {
      return ui_.itemsWhere([](QQuickItem* i) { return i->inherits("QQuickStackView") && i->property("busy").toBool(); })
          .isEmpty();
    });
    WindowDriver::settle(60);
  }

  // ---- checks ----

  // The back control of the page on top (the last drawn).
  QQuickItem* topBack() const {
    const QList<QQuickItem*> backs =
        ui_.itemsWhere([](QQuickItem* i) { return i->objectName() == u"pageBack" && i->isEnabled(); });
    for (auto it = backs.rbegin(); it != backs.rend(); ++it) {
      QQuickItem* b = *it;
      const QPointF centre = b->mapToScene(QPointF(b->width() / 2, b->height() / 2));
      if (QRectF(QPointF(), ui_.window()->size()).contains(centre)) return b;
    }
    return nullptr;
  }

  // A password field: Qt keeps its accessible name back with its text, so
  // a screen reader reads the label beside it instead.
  static bool isPasswordField(QQuickItem* item) {
    for (QObject* child : item->children()) {
      if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0) {
        return child->property("passwordEdit").toBool();
      }
    }
    return false;
  }

  static QObject* accessibleAttached(QQuickItem* item) {
    for (QObject* child : item->children()) {
      if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0) return child;
    }
    return nullptr;
  }
  // QObject::receivers is protected; it counts a QML handler too.
  struct SignalReceivers : QObject {
    static int of(const QObject* object, const char* signal) { return (object->*(&SignalReceivers::receivers))(signal); }
  };

  // Every visible control with an objectName has an accessible name; so
  // has every menu entry and list row, named or not; and whatever a screen
  // reader hears as a button offers a Press that does something.
  void checkNames(const QString& where) {
    auto unnamedEntry = [](QQuickItem* i) {
      return i->opacity() > 0 && (i->inherits("QQuickMenuItem") || i->inherits("QQuickItemDelegate")) &&
             WindowDriver::accessibleName(i).trimmed().isEmpty();
    };
    // A screen reader reads a name a moment after the entry shows.
    QList<QQuickItem*> entries = ui_.itemsWhere(unnamedEntry);
    if (!entries.isEmpty()) {
      WindowDriver::settle(60);
      entries = ui_.itemsWhere(unnamedEntry);
    }
    for (QQuickItem* i : entries) {

      const QString key =
          QStringLiteral("%1 in %2")
              .arg(QString::fromLatin1(i->metaObject()->className()),
                   QString::fromLatin1(i->parentItem() ? i->parentItem()->metaObject()->className() : ""));
      if (reportedUnnamed_.insert(key + where).second) {
        ADD_FAILURE() << "a menu entry or row (" << key.toStdString() << ", \"" << i->property("text").toString().toStdString()
                      << "\") has no accessible name" << (accessibleAttached(i) ? "" : " (nor accessible object)")
                      << ", at " << where.toStdString();
      }
    }
    const QList<QQuickItem*> buttons = ui_.itemsWhere([](QQuickItem* i) {
      QObject* attached = accessibleAttached(i);
      return i->opacity() > 0 && i->isEnabled() && attached && attached->property("role").toInt() == int(QAccessible::Button);
    });
    for (QQuickItem* i : buttons) {
      const QStringList actions = WindowDriver::accessibleActions(i);
      QObject* attached = accessibleAttached(i);
      if (!actions.contains(QAccessibleActionInterface::pressAction()) ||
          SignalReceivers::of(attached, SIGNAL(pressAction())) == 0) {
        const QString name = WindowDriver::accessibleName(i);
        if (reportedUnnamed_.insert(QStringLiteral("press ") + name + where).second) {
          ADD_FAILURE() << "the button \"" << name.toStdString() << "\" (" << i->metaObject()->className()
                        << ") offers no working Press, at " << where.toStdString();
        }
      }
    }
    const QList<QQuickItem*> unnamed = ui_.itemsWhere([](QQuickItem* i) {
      if (i->objectName().isEmpty() || i->opacity() == 0) return false;
      const bool control = i->inherits("QQuickAbstractButton") || i->inherits("QQuickTextInput") ||
                           i->inherits("QQuickTextEdit") || i->inherits("QQuickComboBox") ||
                           i->inherits("QQuickSlider") || i->inherits("QQuickSpinBox");
      return control && WindowDriver::accessibleName(i).trimmed().isEmpty() && !isPasswordField(i);
    });
    for (QQuickItem* i : unnamed) {
      const QString name = i->objectName();
      if (reportedUnnamed_.insert(name).second) {
        ADD_FAILURE() << "control " << name.toStdString() << " (" << i->metaObject()->className()
                      << ") has no accessible name, at " << where.toStdString();
      }
    }
  }

  // A number shown alone (an amount, a count, a share) is never cut short:
  // "-$9,974,32…" reads as another amount.
  void checkAmountsWhole(const QString& where) {
    static const QRegularExpression amount(QStringLiteral("^[+\\-\u2212]?\\D{0,4}\\d[\\d,.\\s]*\\D{0,4}$"));
    const QList<QQuickItem*> cut = ui_.itemsWhere([](QQuickItem* i) {
      return i->inherits("QQuickText") && i->opacity() > 0 && i->property("truncated").toBool() &&
             amount.match(i->property("text").toString().trimmed()).hasMatch();
    });
    // The choice a closed combo box shows is read whole too.
    const QList<QQuickItem*> combos = ui_.itemsWhere([](QQuickItem* i) {
      if (!i->inherits("QQuickComboBox") || i->opacity() == 0 || i->property("editable").toBool()) return false;
      auto* content = i->property("contentItem").value<QQuickItem*>();
      const qreal room = content ? content->width() - content->property("leftPadding").toReal() -
                                       content->property("rightPadding").toReal()
                                 : 0;
      return content && content->isVisible() && content->property("contentWidth").toReal() > room + 1;
    });
    for (QQuickItem* i : combos) {
      const QString text = i->property("displayText").toString();
      if (reportedUnnamed_.insert(QStringLiteral("cut ") + text + where).second) {
        ADD_FAILURE() << "the combo box's \"" << text.toStdString() << "\" is cut short, at " << where.toStdString();
      }
    }
    for (QQuickItem* i : cut) {
      const QString text = i->property("text").toString();
      if (reportedUnnamed_.insert(QStringLiteral("cut ") + text + where).second) {
        ADD_FAILURE() << "the amount \"" << text.toStdString() << "\" is cut short, at " << where.toStdString();
      }
    }
  }

  // A snack bar shown beside the rail lies over the page it speaks of, not
  // over the rail.
  void checkSnackbarOverPage(const QString& where) {
    QQuickItem* bar = ui_.item("snackbar");
    QQuickItem* rail = ui_.item("navRail");
    if (!bar || !bar->isVisible() || !rail || !rail->isVisible()) return;
    const qreal railRight = rail->mapToScene(QPointF(rail->width(), 0)).x();
    EXPECT_GE(bar->mapToScene(QPointF(0, 0)).x(), railRight - 0.5)
        << "the snack bar \"" << bar->property("text").toString().toStdString() << "\" covers the rail, at "
        << where.toStdString();
  }

  // An icon drawn as its font's ligature: its text is the icon's name.
  static bool isIcon(QQuickItem* i) { return i->property("font").value<QFont>().family().startsWith(u"Material"); }

  // No text on screen is a key of the text tables or a program code
  // ("cash", "missing_quote", "CURRENCY_API") where its label belongs.
  void checkNoRawCodes(const QString& where) {
    if (tableKeys_.empty()) {
      const int type = qmlTypeId("Cindral.L10n", 1, 0, "L10n");
      QObject* l10n = engine_ && type >= 0 ? engine_->singletonInstance<QObject*>(type) : nullptr;
      const QMetaObject* meta = l10n ? l10n->metaObject() : nullptr;
      for (int i = meta ? meta->propertyOffset() : 0; meta && i < meta->propertyCount(); ++i) {
        tableKeys_.insert(QString::fromLatin1(meta->property(i).name()));
      }
      // A lower-case word of the tables themselves ("valid") is a text.
      const auto shown = lookupAppLocalizations(QLocale(shownChinese() ? QStringLiteral("zh_CN") : QStringLiteral("en")));
      for (int id = 0; id < AppLocalizations::textKeyCount(); ++id) tableTexts_.insert(shown->textById(id));
    }
    static const QRegularExpression code(QStringLiteral("^([a-z]+(_[a-z]+)+|[A-Z]+(_[A-Z]+)+|[a-z]{3,})$"));
    const QList<QQuickItem*> raw = ui_.itemsWhere([&](QQuickItem* i) {
      if (!(i->inherits("QQuickText") || i->inherits("QQuickTextInput")) || i->opacity() == 0) return false;
      if (i->inherits("QQuickTextInput") && !i->property("readOnly").toBool()) return false;  // what the user typed
      if (isIcon(i)) return false;
      const QString text = i->property("text").toString().trimmed();
      return tableKeys_.count(text) > 0 || (code.match(text).hasMatch() && tableTexts_.count(text) == 0);
    });
    for (QQuickItem* i : raw) {
      const QString text = i->property("text").toString().trimmed();
      if (reportedUnnamed_.insert(QStringLiteral("raw ") + text + where).second) {
        ADD_FAILURE() << "the screen shows the raw code \"" << text.toStdString() << "\" (" << i->objectName().toStdString()
                      << "), at " << where.toStdString();
      }
    }
  }

  // A text of the tables in the other language of the review (English on a
  // Chinese screen, Chinese on an English one) is a text that did not follow
  // the language: "没有行情" in the English health details.
  void checkLanguage(const QString& where) { checkLanguage(where, shownChinese()); }
  static bool shownChinese() { return qEnvironmentVariable("ROUTE_TOUR_LOCALE").startsWith(u"zh"); }
  void checkLanguage(const QString& where, bool chinese) {
    std::map<QString, QString>& foreign = foreign_[chinese];
    if (foreign.empty()) {
      const auto shown = lookupAppLocalizations(QLocale(chinese ? QStringLiteral("zh_CN") : QStringLiteral("en")));
      const auto other = lookupAppLocalizations(QLocale(chinese ? QStringLiteral("en") : QStringLiteral("zh_CN")));
      for (int id = 0; id < AppLocalizations::textKeyCount(); ++id) {
        const QString mine = shown->textById(id);
        const QString theirs = other->textById(id);
        // Words alike in both (codes, the program's name) and one letter or
        // digit apart say nothing.
        if (theirs.size() >= 2 && mine != theirs) foreign.emplace(theirs, QString::fromLatin1(AppLocalizations::textKeyName(id)));
      }
      for (int id = 0; id < AppLocalizations::textKeyCount(); ++id) foreign.erase(shown->textById(id));
    }
    const QList<QQuickItem*> stale = ui_.itemsWhere([&](QQuickItem* i) {
      return (i->inherits("QQuickText") || i->inherits("QQuickAbstractButton")) && i->opacity() > 0 && !isIcon(i) &&
             foreign.count(i->property("text").toString().trimmed()) > 0;
    });
    for (QQuickItem* i : stale) {
      const QString text = i->property("text").toString().trimmed();
      if (reportedUnnamed_.insert(QStringLiteral("lang ") + text + where).second) {
        ADD_FAILURE() << "the screen shows \"" << text.toStdString() << "\" (" << foreign[text].toStdString()
                      << ") of the other language, at " << where.toStdString();
      }
    }
  }

  // No control sticks out of the window's sides, where no scrolling brings
  // it back (rows that scroll sideways aside).
  void checkControlsInWidth(const QString& where) {
    const qreal width = ui_.window()->width();
    const QList<QQuickItem*> out = ui_.itemsWhere([&](QQuickItem* i) {
      if (!(i->inherits("QQuickAbstractButton") || i->inherits("QQuickTextInput") || i->inherits("QQuickComboBox")) ||
          i->width() <= 0) {
        return false;
      }
      const QRectF box = i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
      if (box.left() > -1 && box.right() < width + 1) return false;
      for (QQuickItem* p = i; p; p = p->parentItem()) {
        if (p->opacity() == 0) return false;
        if (p->inherits("QQuickFlickable") && p->property("contentWidth").toReal() > p->width() + 1) return false;
        if (p->inherits("QQuickSwipeView") || p->inherits("QQuickStackView")) {
          // A page sliding in or kept beside the one shown.
          const QRectF view = p->mapRectToScene(QRectF(0, 0, p->width(), p->height()));
          if (!view.intersects(box)) return false;
        }
      }
      return true;
    });
    for (QQuickItem* i : out) {
      QString name = i->objectName().isEmpty() ? WindowDriver::accessibleName(i) : i->objectName();
      if (reportedUnnamed_.insert(QStringLiteral("wide ") + name + where).second) {
        ADD_FAILURE() << "the control \"" << name.toStdString() << "\" (" << i->metaObject()->className()
                      << ") sticks out of the window's side, at " << where.toStdString();
      }
    }
  }

  // In a narrow window the page area runs on under the floating bar: every
  // page that scrolls there lets its last text and control scroll above it.
  void checkEndAboveBar(const QString& where) {
    const qreal barTop = ui_.barTop();
    checkEndClearOf(QRectF(0, barTop, ui_.window()->width(), ui_.window()->height() - barTop), QStringLiteral("bar"),
                    where);
  }

  // A page's floating action button stands over its list in every width: the
  // list's last row scrolls fully above it.
  void checkEndAboveFab(const QString& where) {
    const QList<QQuickItem*> fabs = ui_.itemsWhere([](QQuickItem* i) {
      return i->objectName() == u"floatingActionSlot" && i->isVisible() && i->width() > 0 && i->height() > 0;
    });
    for (QQuickItem* fab : fabs) {
      const QRectF box = fab->mapRectToScene(QRectF(0, 0, fab->width(), fab->height()));
      checkEndClearOf(box, QStringLiteral("action button"), where);
    }
  }

  // Scrolls each list reaching into `cover` to its end and fails when the
  // lowest text or control under the cover's width still lies below its top.
  void checkEndClearOf(const QRectF& cover, const QString& what, const QString& where) {
    auto inPopup = [](QQuickItem* i) {
      for (QQuickItem* p = i; p; p = p->parentItem()) {
        if (p->inherits("QQuickOverlay") || p->inherits("QQuickPopupItem")) return true;
      }
      return false;
    };
    auto across = [&](const QRectF& box) { return box.right() > cover.left() && box.left() < cover.right(); };
    const QList<QQuickItem*> flicks = ui_.itemsWhere([&](QQuickItem* i) {
      if (!i->inherits("QQuickFlickable") || inPopup(i)) return false;
      const QRectF box = i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
      return box.bottom() > cover.top() + 1 && box.top() < cover.top() && across(box) &&
             i->property("contentHeight").toReal() > i->height();
    });
    for (QQuickItem* flick : flicks) {
      QPointer<QQuickItem> guard(flick);
      const qreal before = flick->property("contentY").toReal();
      const bool atTop =
          qAbs(before - (flick->property("originY").toReal() - flick->property("topMargin").toReal())) < 1;
      qreal lowest = 0;
      QString lowestText;
      auto measure = [&] {
        lowest = 0;
        lowestText.clear();
        ui_.itemsWhere([&](QQuickItem* i) {
          const bool shown = i->opacity() > 0 && i->width() > 0 && i->height() > 0 &&
                             ((i->inherits("QQuickText") && !i->property("text").toString().isEmpty()) ||
                              i->inherits("QQuickAbstractButton") || i->inherits("QQuickTextInput"));
          if (shown && flick->isAncestorOf(i)) {
            const QRectF box = i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
            if (across(box) && box.bottom() > lowest) {
              lowest = box.bottom();
              lowestText = i->property("text").toString();
            }
          }
          return false;
        });
        return lowest <= cover.top() + 1;
      };
      // As far as a user scrolls: the content's end and the margin below it.
      // A list knows its height only as it lays out the rows it reaches, and
      // one that loads more near its end grows as it gets there, so it goes to
      // its end again until that end stands for a few looks in a row; what
      // lies there is read then, and read again while the list still settles
      // (a late inset, rows still coming), until a deadline.
      auto endStands = [&] {
        qreal lastHeight = -1;
        int lastCount = -1;
        int steady = 0;
        return WindowDriver::waitUntil(
            [&] {
              if (!guard) return true;
              if (flick->inherits("QQuickItemView")) QMetaObject::invokeMethod(flick, "positionViewAtEnd");
              WindowDriver::settle(30);
              const qreal end = flick->property("originY").toReal() + flick->property("contentHeight").toReal() +
                                flick->property("bottomMargin").toReal() - flick->height();
              if (qAbs(flick->property("contentY").toReal() - end) >= 1) flick->setProperty("contentY", end);
              WindowDriver::settle(30);
              const qreal height = flick->property("contentHeight").toReal();
              const int count = flick->property("count").isValid() ? flick->property("count").toInt() : 0;
              const bool atEnd = qAbs(flick->property("contentY").toReal() - end) < 1;
              steady = atEnd && height == lastHeight && count == lastCount ? steady + 1 : 0;
              lastHeight = height;
              lastCount = count;
              return steady >= 3;
            },
            10000);
      };
      const bool settled = WindowDriver::waitUntil([&] { return !guard || (endStands() && measure()); }, 8000);
      if (!guard) continue;
      if (!settled && reportedUnnamed_.insert(QStringLiteral("end ") + what + where).second) {
        ui_.shot(QString(where).replace('/', '_').replace(':', '_') + "-under-" + QString(what).replace(' ', '-') +
                 ".png");
        ADD_FAILURE() << "the end of the page (\"" << lowestText.toStdString() << "\") stays under the floating "
                      << what.toStdString() << ", at " << where.toStdString();
      }
      // Back where it was; a list at its top back at its top as a user
      // scrolls there, a screen at a time: its rows above the end are placed
      // anew from estimated heights and its origin moves as they come, so a
      // jump would stop short of its first row.
      if (atTop && flick->inherits("QQuickItemView")) {
        int steady = 0;
        WindowDriver::waitUntil(
            [&] {
              if (!guard) return true;
              const qreal top = flick->property("originY").toReal() - flick->property("topMargin").toReal();
              const qreal y = flick->property("contentY").toReal();
              steady = qAbs(y - top) < 1 ? steady + 1 : 0;
              flick->setProperty("contentY", std::max(top, y - flick->height() / 2));
              WindowDriver::settle(30);
              return steady >= 2;
            },
            5000);
        if (!guard) continue;
      } else {
        flick->setProperty("contentY", before);
      }
      WindowDriver::settle(30);
    }
  }

  // What the window shows on a heading's line beside the heading: nothing
  // but the page's background. The items may stand apart while rows drawn
  // before a header grew stay on screen over it, so this reads the pixels.
  void checkHeadingLineClear(const QString& objectName, const QString& where) {
    // The page may still be computing its report.
    QQuickItem* heading = ui_.waitForItem(objectName, 20000);
    if (!heading || heading->opacity() == 0) {
      ADD_FAILURE() << "no heading " << objectName.toStdString() << ", at " << where.toStdString();
      return;
    }
    ui_.waitSteady(heading);
    // A message at the window's foot may pass over the line for a moment.
    ui_.waitGone(QStringLiteral("snackbar"), 10000);
    WindowDriver::settle(200);
    const QImage image = ui_.window()->grabWindow();
    const qreal dpr = image.devicePixelRatio();
    const QRectF box = heading->mapRectToScene(QRectF(0, 0, heading->width(), heading->height()));
    const qreal textRight = box.left() + heading->property("contentWidth").toReal();
    // From just past the heading's text to the page's right margin, inside its line.
    const QRect band = QRectF(QPointF(textRight + 6, box.top() + 2), QPointF(ui_.window()->width() - 16, box.bottom() - 2))
                           .toAlignedRect()
                           .intersected(QRect(0, 0, ui_.window()->width(), ui_.window()->height()));
    if (band.width() <= 0 || band.height() <= 0) return;
    const QColor background = image.pixelColor(QPoint(4, qRound(box.center().y())) * dpr);
    int marked = 0;
    for (int y = band.top(); y <= band.bottom(); ++y) {
      for (int x = band.left(); x <= band.right(); ++x) {
        const QColor c = image.pixelColor(QPoint(x, y) * dpr);
        if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                std::abs(c.blue() - background.blue()) > 60) {
          ++marked;
        }
      }
    }
    if (marked > 0) {
      ui_.shot(QString(where).replace('/', '_').replace(':', '_') + "-over-heading.png");
      ADD_FAILURE() << marked << " pixels beside the heading " << objectName.toStdString()
                    << " are drawn over (a row under it?), at " << where.toStdString();
    }
  }

  // The texts of a list's rows start where the texts inside the card above
  // them do, not at the card's edge.
  void checkRowsAlignedWithCard(const QString& rowName, const QString& cardName, const QString& where) {
    QQuickItem* card = ui_.waitForItem(cardName, 20000);
    QQuickItem* row = ui_.waitForItem(rowName, 20000);
    if (!card || !row) {
      ADD_FAILURE() << "no " << (card ? rowName : cardName).toStdString() << ", at " << where.toStdString();
      return;
    }
    // The card's first text inside its padding.
    const QList<QQuickItem*> texts = ui_.itemsWhere([&](QQuickItem* i) {
      return i->inherits("QQuickText") && i->opacity() > 0 && card->isAncestorOf(i) && !i->property("text").toString().isEmpty();
    });
    if (texts.isEmpty()) {
      ADD_FAILURE() << "the card " << cardName.toStdString() << " shows no text, at " << where.toStdString();
      return;
    }
    qreal cardLeft = 1e9;
    for (QQuickItem* i : texts) cardLeft = std::min(cardLeft, i->mapToScene(QPointF()).x());
    auto* content = row->property("contentItem").value<QQuickItem*>();
    const qreal rowLeft = (content ? content : row)->mapToScene(QPointF()).x();
    EXPECT_NEAR(rowLeft, cardLeft, 1) << "the rows " << rowName.toStdString() << " start at x " << rowLeft
                                      << " while the texts of " << cardName.toStdString() << " start at x " << cardLeft
                                      << ", at " << where.toStdString();
  }

  // What a stop must leave behind: the route reached, no Quick warning, a way
  // back wherever there is one, named controls.
  void checkScreen(const TourRoute& route) {
    waitIdle();
    const QStringList heard = takeHeard();
    for (const QString& line : heard) ADD_FAILURE() << "Qt Quick said, at " << route.path << ": " << line.toStdString();
    if (canPop()) {
      QQuickItem* back = topBack();
      EXPECT_TRUE(back) << "no back control on " << route.path << " (" << path().toStdString() << ")";
      if (back) {
        EXPECT_EQ(WindowDriver::accessibleName(back), text("commonBack")) << "the back control on " << route.path;
      }
    }
    // Tab moves focus to a control, and a screen reader hears it there.
    ui_.key(Qt::Key_Tab);
    WindowDriver::settle(30);
    if (QQuickItem* focused = ui_.window()->activeFocusItem(); focused && accessibleAttached(focused)) {
      QObject* reported = ui_.accessibleFocus();
      EXPECT_EQ(reported, focused) << "focus is on " << focused->metaObject()->className() << " \""
                                   << WindowDriver::accessibleName(focused).toStdString() << "\" but reported on "
                                   << (reported ? reported->metaObject()->className() : "nothing") << ", at "
                                   << route.path;
    }
    checkNames(QString::fromLatin1(route.path));
    checkAmountsWhole(QString::fromLatin1(route.path));
    if (narrow()) checkEndAboveBar(QString::fromLatin1(route.path));
    if (narrow()) checkBarLabels(QString::fromLatin1(route.path));
    checkEndAboveFab(QString::fromLatin1(route.path));
    checkControlsInWidth(QString::fromLatin1(route.path));
    checkNoRawCodes(QString::fromLatin1(route.path));
    checkLanguage(QString::fromLatin1(route.path));
    checkSnackbarOverPage(QString::fromLatin1(route.path));
    const QStringList errors = log_.takeErrors();
    if (!errors.isEmpty() && !takeTold()) {
      for (const QString& e : errors) {
        ADD_FAILURE() << "an error was logged and the user told nothing, at " << route.path << ": " << e.toStdString();
      }
    }
    takeTold();
  }

  // Every label of the floating bar reads whole, at a size a user reads
  // (the bar scales its row down when the row does not fit).
  void checkBarLabels(const QString& where) {
    const QList<QQuickItem*> labels = ui_.itemsWhere([](QQuickItem* i) {
      return i->objectName() == u"navBarLabel" && i->isVisible() && !i->property("text").toString().isEmpty();
    });
    EXPECT_FALSE(labels.isEmpty()) << "no bar labels, at " << where.toStdString();
    for (QQuickItem* label : labels) {
      const QString text = label->property("text").toString();
      qreal scale = 1;
      for (QQuickItem* p = label; p; p = p->parentItem()) scale *= p->scale();
      const qreal size = label->property("font").value<QFont>().pixelSize() * scale;
      EXPECT_FALSE(label->property("truncated").toBool()) << "the bar label \"" << text.toStdString()
                                                          << "\" is cut, at " << where.toStdString();
      EXPECT_GE(size, 10.5) << "the bar label \"" << text.toStdString() << "\" is drawn at " << size << " px, at "
                            << where.toStdString();
      // Its width at full size: a label shrunk or cut to fit is wider.
      EXPECT_LE(label->implicitWidth(), label->width() + 0.5)
          << "the bar label \"" << text.toStdString() << "\" does not fit its item, at " << where.toStdString();
    }
  }

  // For a look while writing a stop (ROUTE_TOUR_DUMP=1): what a screen reader
  // and the tour can find on the screen.
  void dump(const QString& where) const {
    if (!qEnvironmentVariableIsSet("ROUTE_TOUR_DUMP")) return;
    std::printf("---- %s at %s\n", qPrintable(where), qPrintable(path()));
    ui_.itemsWhere([](QQuickItem* i) {
      const QString name = WindowDriver::accessibleName(i);
      if (!i->objectName().isEmpty() || (!name.isEmpty() && i->isEnabled() && i->acceptedMouseButtons())) {
        std::printf("  %s #%s \"%s\"\n", i->metaObject()->className(), qPrintable(i->objectName()), qPrintable(name));
      }
      for (QObject* child : i->children()) {
        if (child->inherits("QQuickPopup") && child->property("visible").toBool()) {
          std::printf("  popup %s #%s\n", child->metaObject()->className(), qPrintable(child->objectName()));
        }
      }
      return false;
    });
  }

  // Back to the shell's navigation after a stop, whatever it left open.
  void recover() {
    for (int i = 0; i < 6 && (ui_.popup("") || canPop() || router_->property("fullScreenDepth").toInt() > 0); ++i) {
      ui_.key(Qt::Key_Escape);
      if (QQuickItem* b = topBack()) ui_.click(b);
    }
    WindowDriver::settle(100);
    takeHeard();
    log_.takeErrors();
    takeTold();
  }

 private:
  static QQuickItem* clickable(QQuickItem* item) {
    for (QQuickItem* p = item; p; p = p->parentItem()) {
      if (p->inherits("QQuickAbstractButton") || p->inherits("QQuickItemDelegate")) return p;
    }
    return item;
  }

  WindowDriver& ui_;
  StderrTap& log_;
  QObject* router_ = nullptr;
  QQmlEngine* engine_ = nullptr;
  QPointer<QQuickItem> snackbar_;
  bool told_ = false;
  std::set<QString> reportedUnnamed_;
  std::set<QString> tableKeys_;
  std::set<QString> tableTexts_;
  std::map<bool, std::map<QString, QString>> foreign_;
  const char* stop_ = "";
};

// ---- The user's way to each route ------------------------------------------

using Step = std::function<void(Tour&)>;

// The first steps every later stop relies on: developer options unlocked
// the user's way, the experimental features on, the test data seeded.
void unlockDeveloper(Tour& t) {
  WindowDriver& ui = t.ui();
  ASSERT_NO_FATAL_FAILURE(t.nav("nav.mine"));
  QQuickItem* version = ui.waitForItem("settingsRow_version");
  ASSERT_TRUE(version);
  ui.scrollIntoView(version);
  ASSERT_TRUE(ui.waitSteady(version));
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(ui.click(version));
  ASSERT_TRUE(ui.waitForPopup("developerPinDialog")) << "seven taps on the version row did not ask for the PIN";
  ASSERT_TRUE(ui.type(ui.waitForItem("developerPinField"), kDeveloperPin));
  ASSERT_NO_FATAL_FAILURE(t.click("developerPinConfirm"));
  ASSERT_TRUE(ui.waitPopupGone("developerPinDialog"));
  ASSERT_TRUE(t.waitAt("/developer")) << "the right PIN did not open the developer options";
}

void unlockAndSeed(Tour& t) {
  WindowDriver& ui = t.ui();
  ASSERT_NO_FATAL_FAILURE(unlockDeveloper(t));
  auto checked = [&](const char* name) {
    QQuickItem* row = ui.item(name);
    return row && row->property("row").toMap().value("checked").toBool();
  };
  ASSERT_TRUE(ui.waitForItem("developerRow_category:experimental"));
  if (!checked("developerRow_category:experimental")) {
    ASSERT_NO_FATAL_FAILURE(t.click("developerRow_category:experimental"));
  }
  ASSERT_TRUE(WindowDriver::waitUntil([&] { return checked("developerRow_category:experimental"); }))
      << "the experimental features did not turn on";
  ASSERT_TRUE(ui.waitForItem("developerRow_testData"));
  if (!checked("developerRow_testData")) {
    ASSERT_NO_FATAL_FAILURE(t.click("developerRow_testData"));
  }
  // Seeding may ask first.
  if (ui.waitForPopup("developerConfirmDialog", 1500)) {
    ASSERT_NO_FATAL_FAILURE(t.click("confirmAccept"));
  }
  ASSERT_TRUE(WindowDriver::waitUntil([&] { return checked("developerRow_testData"); }, 30000))
      << "the test data switch did not stay on";
}

// Signed in to the loopback sync server from the sync settings, as a user
// does with an account and password (once: the session stays).
void signedInToSync(Tour& t) {
  WindowDriver& ui = t.ui();
  ASSERT_NO_FATAL_FAILURE(t.via("settings", "accountLogin", "/settings/sync"));
  if (ui.waitForItem("syncSettingsSignOut", 1500)) return;
  ASSERT_NO_FATAL_FAILURE(t.click("signInAccount"));
  ASSERT_TRUE(ui.waitForPopup("accountSignInDialog")) << "the account sign-in did not open";
  ASSERT_TRUE(ui.type(ui.waitForItem("accountSignInAccount"), kSyncAccount));
  ASSERT_TRUE(ui.type(ui.waitForItem("accountSignInPassword"), kSyncPassword));
  ASSERT_NO_FATAL_FAILURE(t.click("accountSignInSubmit"));
  ASSERT_TRUE(ui.waitPopupGone("accountSignInDialog", 15000)) << "the sign-in dialog stayed open";
  ASSERT_TRUE(ui.waitForItem("syncSettingsSignOut", 20000)) << "the sync settings never showed the signed-in account";
  t.waitIdle();
}

// One import run: a small broker file into the dollar account, imported.
void importOneFile(Tour& t,
                   const char* content = "Trade Date,Action,Ticker,Qty,Price,Net Amount,Commission,CCY,Description\n"
                                         "2024-01-02,Deposit,,,,5000,,USD,Cash in\n") {
  WindowDriver& ui = t.ui();
  ASSERT_NO_FATAL_FAILURE(t.via("settings", "import", "/transactions/import"));
  QQuickItem* page = ui.waitForItem("ImportPage");
  ASSERT_TRUE(page);
  ASSERT_TRUE(ui.waitForItem("importAccount")) << "no account choice on the import page";
  if (!ui.item("importUploadZone")) {
    ASSERT_TRUE(ui.choose(ui.item("importAccount"), "美元账户 · USD")) << "the dollar account is not offered";
  }
  ASSERT_TRUE(ui.waitForItem("importUploadZone")) << "no upload zone";
  const QString file = QDir::home().filePath("tour-import.csv");
  {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(content);
  }
  // The zone's drop handler, handed the file as a drag from the desktop does.
  QObject* vm = page->property("viewModel").value<QObject*>();
  ASSERT_TRUE(vm);
  ASSERT_TRUE(QMetaObject::invokeMethod(vm, "dropFiles", Q_ARG(QList<QUrl>, QList<QUrl>{QUrl::fromLocalFile(file)})));
  QQuickItem* importButton = ui.waitForItem("importButton");
  ASSERT_TRUE(importButton);
  ASSERT_TRUE(WindowDriver::waitUntil([&] { return importButton->isEnabled(); }, 15000)) << "the file did not load";
  ASSERT_TRUE(ui.click(importButton));
  // Into an account with activities, the import asks first.
  QQuickItem* accept = ui.waitForItem("confirmAccept", 5000);
  ASSERT_TRUE(accept) << "the import did not ask before importing";
  ASSERT_TRUE(ui.click(accept));
  ASSERT_TRUE(ui.waitForItem("importResultDone", 30000)) << "the import showed no result";
  ASSERT_NO_FATAL_FAILURE(t.click("importResultDone"));
  ASSERT_TRUE(ui.waitPopupGone("importResultDialog"));
}

void shotForReview(WindowDriver& ui, const char* route);

// The import page in each state a user meets with accounts: before a file; a
// broker file with one unreadable quantity that stops the import, its issues
// and the row editor; the row repaired; a template saved and applied; the
// advanced columns turned off and on in the developer options; a file of
// decimal commas that stays an error until "Comma" is chosen. Nothing is
// imported, so the later stops see the seeded data as it was.
void importPageStates(Tour& t) {
  WindowDriver& ui = t.ui();
  ASSERT_NO_FATAL_FAILURE(t.via("settings", "import", "/transactions/import"));
  QQuickItem* page = ui.waitForItem("ImportPage");
  ASSERT_TRUE(page);
  QObject* vm = page->property("viewModel").value<QObject*>();
  ASSERT_TRUE(vm);
  auto text = [&](const char* name) {
    QQuickItem* item = ui.item(QString::fromLatin1(name));
    return item ? item->property("text").toString() : QString();
  };
  auto shownNow = [&](const char* name) {
    QQuickItem* item = ui.item(QString::fromLatin1(name));
    return item && item->isVisible();
  };
  // A picture with the part of the page in question scrolled into view.
  auto look = [&](const char* part, const char* shot) {
    ui.scrollIntoView(ui.item(QString::fromLatin1(part)));
    shotForReview(ui, shot);
  };
  auto choose = [&](QQuickItem* combo, const QString& choice) {
    ui.scrollIntoView(combo);
    ui.waitSteady(combo);
    return ui.choose(combo, choice);
  };
  QQuickItem* importButton = ui.waitForItem("importButton");
  ASSERT_TRUE(importButton);
  EXPECT_FALSE(importButton->isEnabled());
  EXPECT_TRUE(shownNow("importFooterHint"));
  EXPECT_FALSE(shownNow("importMappingTile"));
  shotForReview(ui, "import-empty");

  auto drop = [&](const char* name, const char* content) {
    const QString file = QDir::home().filePath(QString::fromLatin1(name));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(content);
    out.close();
    // The zone's drop handler, handed the file as a drag from the desktop does.
    ASSERT_TRUE(QMetaObject::invokeMethod(vm, "dropFiles", Q_ARG(QList<QUrl>, QList<QUrl>{QUrl::fromLocalFile(file)})));
    WindowDriver::settle();
  };
  ASSERT_NO_FATAL_FAILURE(drop("tour-broker.csv",
                               "Trade Date,Action,Ticker,Qty,Price,Net Amount,Commission,CCY,Description\n"
                               "2024-01-02,Deposit,,,,5000,,USD,Cash in\n"
                               "2024-01-03,BUY,MSFT,abc,400,,1,USD,Microsoft\n"
                               "2024-01-04,BUY,AAPL,2,150,,1,USD,Apple\n"));
  ASSERT_TRUE(ui.waitForItem("importMappingTile")) << "the file showed no mapping";
  EXPECT_FALSE(text("importPreviewSummary").isEmpty());
  EXPECT_EQ(text("importBottomSummary"), text("importPreviewSummary"));
  EXPECT_TRUE(WindowDriver::waitUntil([&] { return !vm->property("previewCountsText").toString().isEmpty(); }))
      << "the preview counts never showed";
  EXPECT_TRUE(ui.waitForText(vm->property("fileInfoText").toString())) << "no file tag";
  EXPECT_TRUE(vm->property("fileInfoText").toString().startsWith(QStringLiteral("tour-broker.csv · ")));
  EXPECT_TRUE(shownNow("importPreviewTable"));
  EXPECT_TRUE(shownNow("importIssueList"));
  EXPECT_TRUE(shownNow("importBlockingText")) << "the page does not say which row stops the import";
  EXPECT_TRUE(text("importBlockingText").contains(QStringLiteral("3")));
  EXPECT_FALSE(importButton->isEnabled());
  // The experimental features are on: all 24 fields can be mapped.
  EXPECT_TRUE(vm->property("mappingCountText").toString().endsWith(QStringLiteral("/24")))
      << vm->property("mappingCountText").toString().toStdString();
  look("importPreviewSummary", "import-loaded");
  look("importIssueList", "import-loaded-issues");
  ASSERT_NO_FATAL_FAILURE(t.click("importMappingTileHeader"));
  look("importMappingTileHeader", "import-loaded-mapping");
  ASSERT_NO_FATAL_FAILURE(t.click("importMappingTileHeader"));

  // The issues, and the row editor from them.
  ASSERT_NO_FATAL_FAILURE(t.popup("importIssuesDialog", [&] { t.click("importIssueBanner"); }));
  ASSERT_NO_FATAL_FAILURE(t.clickNamed(t.text("importEditRow") + QStringLiteral(" 3"), true));
  ASSERT_TRUE(ui.waitForPopup("importRowDialog")) << "Edit row did not open the row editor";
  QQuickItem* quantity = ui.waitForItem("importRowField3");
  ASSERT_TRUE(quantity);
  ASSERT_TRUE(ui.waitSteady(quantity));
  EXPECT_GE(quantity->width(), 150.0) << "the row editor's fields are too narrow";
  EXPECT_EQ(quantity->property("text").toString(), "abc");
  EXPECT_TRUE(ui.itemByText(t.text("importFieldQuantity"))) << "the row editor's fields carry no labels";
  t.checkNames("importRowDialog");
  ASSERT_TRUE(ui.type(quantity, "1"));
  shotForReview(ui, "import-row-editor");
  ASSERT_NO_FATAL_FAILURE(t.click("importRowSave"));
  ASSERT_TRUE(ui.waitPopupGone("importRowDialog"));
  ASSERT_TRUE(WindowDriver::waitUntil([&] { return importButton->isEnabled(); })) << "the repaired row still blocks";
  EXPECT_FALSE(shownNow("importBlockingText"));
  EXPECT_EQ(vm->property("importButtonText").toString(), text("importButton"));
  look("importPreviewSummary", "import-repaired");

  // A template: saved from the page (the picker's own button shows only
  // once one exists), then applied from the picker over another preset.
  ASSERT_TRUE(QMetaObject::invokeMethod(vm, "saveTemplate"));
  QQuickItem* name = ui.waitForItem("importTemplateNameField");
  ASSERT_TRUE(name) << "saving a template asked for no name";
  ASSERT_TRUE(ui.type(name, "Tour broker"));
  ASSERT_NO_FATAL_FAILURE(t.click("importTemplateNameSave"));
  ASSERT_TRUE(ui.waitPopupGone("importTemplateNameDialog"));
  QQuickItem* picker = ui.waitForItem("importTemplatePicker");
  ASSERT_TRUE(picker && WindowDriver::waitUntil([&] { return picker->isVisible(); })) << "no template picker";
  const QStringList presets = vm->property("presetLabels").toStringList();
  ASSERT_GE(presets.size(), 5);
  ASSERT_TRUE(choose(ui.item("importPreset"), presets[4]));
  ASSERT_TRUE(WindowDriver::waitUntil([&] { return vm->property("presetIndex").toInt() == 4; }));
  ASSERT_TRUE(choose(picker, QStringLiteral("Tour broker")));
  // A template's settings stand as "Custom", with the delimiter it was saved with.
  EXPECT_TRUE(WindowDriver::waitUntil([&] {
    return vm->property("presetIndex").toInt() == presets.size() - 1 && vm->property("delimiterIndex").toInt() == 0;
  })) << "the template's settings were not applied";
  EXPECT_TRUE(WindowDriver::waitUntil([&] { return importButton->isEnabled(); }));
  look("importTemplateRow", "import-template");
  // Saving again asks for the name from the template row's own button.
  ASSERT_NO_FATAL_FAILURE(t.popup("importTemplateNameDialog", [&] { t.click("importSaveTemplate"); }));
  // The assets the file names, each matched to an asset or a new one.
  ASSERT_NO_FATAL_FAILURE(t.popup("importAssetReviewDialog", [&] { t.click("importReviewAssets"); }, [&] {
    EXPECT_TRUE(ui.itemByText(QStringLiteral("AAPL · USD"))) << "the asset review does not name the symbol and currency";
    ui.key(Qt::Key_Escape);
  }));

  // The advanced columns follow the developer switch while the page is open.
  const QString advanced = QStringLiteral("developerRow_flag:experimental.importAdvancedFields");
  auto flipAdvanced = [&](const char* fields) {
    ASSERT_NO_FATAL_FAILURE(t.developerSectionRow("experimentalFlags", advanced));
    ASSERT_NO_FATAL_FAILURE(t.nav("nav.transactions"));
    ASSERT_TRUE(t.waitAt("/transactions/import")) << "the import page was not kept";
    EXPECT_TRUE(WindowDriver::waitUntil(
        [&] { return vm->property("mappingCountText").toString().endsWith(QString::fromLatin1(fields)); }))
        << vm->property("mappingCountText").toString().toStdString();
  };
  ASSERT_NO_FATAL_FAILURE(flipAdvanced("/11"));
  ASSERT_NO_FATAL_FAILURE(t.click("importMappingTileHeader"));
  look("importMappingTileHeader", "import-basic-fields");
  ASSERT_NO_FATAL_FAILURE(t.click("importMappingTileHeader"));
  ASSERT_NO_FATAL_FAILURE(flipAdvanced("/24"));

  // Decimal commas: errors under the decimal point, right under "Comma".
  ASSERT_NO_FATAL_FAILURE(drop("tour-commas.csv",
                               "date;type;symbol;quantity;unit_price;amount;fee;currency\n"
                               "2024-02-01;BUY;SAP;24,5;120,40;;1,5;USD\n"
                               "2024-02-02;DIVIDEND;SAP;;;12,5;;USD\n"));
  ASSERT_TRUE(WindowDriver::waitUntil([&] { return shownNow("importDecimalHint"); })) << "no hint on the separator";
  EXPECT_FALSE(importButton->isEnabled());
  EXPECT_TRUE(ui.waitForText(t.text("importIssues")));
  look("importPreviewSummary", "import-error");
  if (!ui.item("importDecimalSeparatorBox") || !ui.item("importDecimalSeparatorBox")->isVisible()) {
    ASSERT_NO_FATAL_FAILURE(t.click("importParseSettingsHeader"));
  }
  const QStringList separators = vm->property("decimalSeparatorLabels").toStringList();
  ASSERT_EQ(separators.size(), 2);
  ASSERT_TRUE(choose(ui.waitForItem("importDecimalSeparatorBox"), separators[1]));
  ASSERT_TRUE(WindowDriver::waitUntil([&] { return importButton->isEnabled(); })) << "Comma did not read the file";
  EXPECT_FALSE(shownNow("importDecimalHint"));
  look("importPreviewSummary", "import-decimal-comma");
}

// The cash audit opens from an account whose cash went below zero: the
// user withdraws more than the account holds (unless the account is below
// zero already), and follows the warning.
void openCashAudit(Tour& t) {
  WindowDriver& ui = t.ui();
  auto openAccount = [&] {
    ASSERT_NO_FATAL_FAILURE(t.via("settings", "accounts", "/settings/accounts"));
    ASSERT_NO_FATAL_FAILURE(t.clickNamed("美元账户"));
    ASSERT_TRUE(t.waitAt("/accounts/:id"));
    t.waitIdle();
  };
  ASSERT_NO_FATAL_FAILURE(openAccount());
  if (!ui.waitForItem("accountCashWarning", 3000)) {
    t.recover();
    ASSERT_NO_FATAL_FAILURE(t.via("nav", "nav.transactions", "/transactions"));
    ASSERT_NO_FATAL_FAILURE(t.click("transactionsAddButton"));
    ASSERT_TRUE(t.waitAt("/transactions/new"));
    t.waitIdle();
    ASSERT_TRUE(ui.choose(ui.waitForItem("activity_account"), "美元账户 · USD")) << "the account is not offered";
    ASSERT_TRUE(ui.choose(ui.item("activity_type"), t.text("typeWithdrawal"))) << "a withdrawal is not offered";
    ASSERT_TRUE(ui.type(ui.waitForItem("activity_amount"), "9999999"));
    ASSERT_NO_FATAL_FAILURE(t.click("activity_save"));
    ASSERT_TRUE(t.waitAt("/transactions")) << "the withdrawal was not saved";
    ASSERT_NO_FATAL_FAILURE(openAccount());
  }
  ASSERT_TRUE(ui.waitForItem("accountCashWarning", 15000)) << "no warning of the negative cash";
  ASSERT_NO_FATAL_FAILURE(t.click("accountCashWarning"));
  ASSERT_TRUE(t.waitAt("/settings/cash-audit")) << "the warning did not open the cash audit";
}

std::map<std::string, Step> userWays() {
  std::map<std::string, Step> ways;
  auto settings = [](const char* key, const char* route) {
    return [=](Tour& t) {
      ASSERT_NO_FATAL_FAILURE(t.settingsRow(key));
      ASSERT_TRUE(t.waitAt(route)) << "the " << key << " row did not open " << route;
    };
  };
  ways["/settings/portfolios"] = settings("portfolios", "/settings/portfolios");
  ways["/settings/platforms"] = [](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(t.via("settings", "platforms", "/settings/platforms"));
    ASSERT_NO_FATAL_FAILURE(t.popup("PlatformFormDialog", [&] { t.click("platformsAdd"); }));
  };
  ways["/settings/assets"] = settings("assets", "/settings/assets");
  ways["/settings/taxonomy"] = settings("taxonomy", "/settings/taxonomy");
  ways["/settings/data-sync"] = settings("dataSync", "/settings/data-sync");
  ways["/transactions/import"] = importPageStates;
  ways["/settings/widget-target-groups"] = settings("widgetTargetGroups", "/settings/widget-target-groups");
  // Signed in by now (the sync stops come first): the mailbox shows.
  ways["/settings/mail"] = [](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(t.via("settings", "mail", "/settings/mail"));
    ASSERT_NO_FATAL_FAILURE(t.opens("the mailbox menu", [&] { t.clickNamed(t.text("mailMailLimits")); }));
  };
  ways["/settings/export"] = settings("export", "/settings/export");
  ways["/settings/navigation"] = settings("navigation", "/settings/navigation");
  ways["/settings/sync"] = [](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(t.via("settings", "accountLogin", "/settings/sync"));
    ASSERT_NO_FATAL_FAILURE(t.opens("the account sign-in", [&] { t.click("signInAccount"); }));
  };
  auto securityRow = [](const char* title, const char* route) {
    return [=](Tour& t) {
      ASSERT_NO_FATAL_FAILURE(signedInToSync(t));
      ASSERT_NO_FATAL_FAILURE(t.clickNamed(t.text(title)));
      ASSERT_TRUE(t.waitAt(route)) << "the " << title << " row did not open " << route;
    };
  };
  ways["/settings/sync/pairing"] = securityRow("cloudSyncPairing", "/settings/sync/pairing");
  ways["/settings/sync/recovery"] = securityRow("cloudSyncRecoveryCode", "/settings/sync/recovery");
  ways["/settings/sync/devices"] = securityRow("cloudSyncDevices", "/settings/sync/devices");
  ways["/developer"] = [](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(t.nav("nav.developer"));
    ASSERT_TRUE(t.waitAt("/developer"));
  };
  ways["/developer/widget-targets"] = [](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(t.developerRow("widgetTargets"));
    ASSERT_TRUE(t.waitAt("/developer/widget-targets"));
  };
  auto legacy = [](const char* key, const char* route) {
    return [=](Tour& t) {
      ASSERT_NO_FATAL_FAILURE(t.developerRow(key));
      ASSERT_TRUE(t.waitAt(route));
    };
  };
  ways["/legacy/overview"] = legacy("legacyOverview", "/legacy/overview");
  ways["/legacy/portfolio"] = legacy("legacyPortfolio", "/legacy/portfolio");
  ways["/legacy/reports"] = legacy("legacyReports", "/legacy/reports");
  auto diagnostics = [](const char* key, const char* route) {
    return [=](Tour& t) {
      ASSERT_NO_FATAL_FAILURE(t.developerSectionRow("diagnostics", QStringLiteral("diagnosticsRow_") + key));
      ASSERT_TRUE(t.waitAt(route)) << "the diagnostics row " << key << " did not open " << route;
    };
  };
  ways["/settings/quotes"] = [=](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(diagnostics("quotes", "/settings/quotes")(t));
    t.waitIdle();
    ASSERT_NO_FATAL_FAILURE(t.popup("quoteEditDialog", [&] { t.clickNamed(t.text("quoteAdd")); }));
  };
  ways["/settings/quote-import"] = diagnostics("quoteImport", "/settings/quote-import");
  ways["/settings/health"] = [=](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(diagnostics("health", "/settings/health")(t));
    t.waitIdle();
    ASSERT_NO_FATAL_FAILURE(t.opens("the health menu", [&] { t.click("healthMenuButton"); }));
  };
  ways["/settings/sync/diagnostics"] = diagnostics("syncDiagnostics", "/settings/sync/diagnostics");
  ways["/settings/imports"] = diagnostics("imports", "/settings/imports");
  // A run of the history opens its detail.
  ways["/settings/imports/:id"] = [=](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(importOneFile(t));
    t.recover();
    ASSERT_NO_FATAL_FAILURE(diagnostics("imports", "/settings/imports")(t));
    QQuickItem* history = t.ui().waitForItem("ImportHistoryPage");
    ASSERT_TRUE(history);
    QList<QQuickItem*> runs;
    WindowDriver::waitUntil([&] {
      runs = t.ui().itemsWhere([&](QQuickItem* i) { return i->inherits("QQuickItemDelegate") && history->isAncestorOf(i); });
      return !runs.isEmpty();
    });
    ASSERT_FALSE(runs.isEmpty()) << "the import history lists no run";
    ASSERT_TRUE(t.ui().click(runs.first()));
    ASSERT_TRUE(t.waitAt("/settings/imports/:id")) << "a run of the history did not open its detail";
  };
  ways["/settings/review"] = diagnostics("review", "/settings/review");
  ways["/settings/duplicates"] = diagnostics("duplicates", "/settings/duplicates");
  ways["/settings/transfers"] = diagnostics("transfers", "/settings/transfers");
  ways["/settings/limits"] = diagnostics("limits", "/settings/limits");
  ways["/settings/profiles"] = diagnostics("profiles", "/settings/profiles");
  ways["/settings/holdings"] = [=](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(diagnostics("holdings", "/settings/holdings")(t));
    t.waitIdle();
    if (WindowDriver::waitUntil([&] { return t.named(t.text("commonEdit") + " / " + t.text("commonDelete")) != nullptr; }, 2000)) {
      ASSERT_NO_FATAL_FAILURE(t.opens("the snapshot menu", [&] { t.clickNamed(t.text("commonEdit") + " / " + t.text("commonDelete")); }));
    }
  };
  ways["/settings/lots"] = diagnostics("lots", "/settings/lots");
  ways["/settings/fx-conflicts"] = diagnostics("fxConflicts", "/settings/fx-conflicts");
  ways["/settings"] = [](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(t.via("nav", "nav.mine", "/settings"));
    ASSERT_NO_FATAL_FAILURE(t.popup("settingsAboutDialog", [&] { t.click("settingsRow_about"); }));
    for (const char* choice : {"language", "theme", "marketColor", "baseCurrency"}) {
      ASSERT_NO_FATAL_FAILURE(t.popup("settingsChoiceDialog", [&] { t.click(QStringLiteral("settingsRow_") + choice); }));
    }
    ASSERT_NO_FATAL_FAILURE(t.popup("settingsTimezoneDialog", [&] { t.click("settingsRow_timezone"); }));
    // The app lock asks for a new PIN; cancelling leaves the lock off.
    ASSERT_NO_FATAL_FAILURE(
        t.popup("pinDialog", [&] { t.click("settingsRow_appLock"); }, [&] { t.click("pinDialogCancel"); }));
    ASSERT_NO_FATAL_FAILURE(t.opens("the support dialog", [&] { t.click("settingsRow_feedback"); }));
  };
  ways["/settings/accounts"] = [](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(t.via("settings", "accounts", "/settings/accounts"));
    ASSERT_NO_FATAL_FAILURE(t.popup("AccountFormDialog", [&] { t.click("accountsAdd"); }));
    // With the advanced fields (the developer switch turns them on where
    // they are off), the portfolio choice names the default portfolio once,
    // in the language shown, the automatic one included.
    auto portfolioChoice = [&]() -> QStringList {
      QStringList labels;
      const QString none = t.text("portfoliosDefault");
      t.popup("AccountFormDialog", [&] { t.click("accountsAdd"); }, [&] {
        const QList<QQuickItem*> combos = t.ui().itemsWhere([&](QQuickItem* i) {
          if (!i->inherits("QQuickComboBox")) return false;
          QString first;
          QMetaObject::invokeMethod(i, "textAt", Q_RETURN_ARG(QString, first), Q_ARG(int, 0));
          return first == none;
        });
        for (int i = 0; !combos.isEmpty() && i < combos.first()->property("count").toInt(); ++i) {
          QString label;
          QMetaObject::invokeMethod(combos.first(), "textAt", Q_RETURN_ARG(QString, label), Q_ARG(int, i));
          labels << label;
        }
        // For a look at the open choice (ROUTE_TOUR_SHOTS).
        const QString prefix = qEnvironmentVariable("ROUTE_TOUR_SHOTS");
        if (!prefix.isEmpty() && !combos.isEmpty() && t.ui().click(combos.first())) {
          WindowDriver::settle(400);
          t.ui().shot(prefix + QStringLiteral("_account-form-portfolio.png"));
          t.ui().key(Qt::Key_Escape);
          WindowDriver::settle(200);
        }
        t.ui().key(Qt::Key_Escape);
      });
      return labels;
    };
    // The portfolios page makes the automatic portfolio on its first look.
    ASSERT_NO_FATAL_FAILURE(t.via("settings", "portfolios", "/settings/portfolios"));
    ASSERT_TRUE(t.ui().waitForText(t.text("portfoliosDefault"))) << "no default portfolio listed";
    ASSERT_NO_FATAL_FAILURE(t.via("settings", "accounts", "/settings/accounts"));
    QStringList labels = portfolioChoice();
    if (labels.isEmpty()) {
      const QString advanced = QStringLiteral("developerRow_flag:experimental.accountAdvancedFields");
      ASSERT_NO_FATAL_FAILURE(t.developerSectionRow("experimentalFlags", advanced));
      ASSERT_NO_FATAL_FAILURE(t.via("settings", "accounts", "/settings/accounts"));
      labels = portfolioChoice();
      ASSERT_NO_FATAL_FAILURE(t.developerSectionRow("experimentalFlags", advanced));
      ASSERT_NO_FATAL_FAILURE(t.via("settings", "accounts", "/settings/accounts"));
    }
    const QString shown = labels.join(QStringLiteral(" | "));
    ASSERT_FALSE(labels.isEmpty()) << "the account form offers no portfolio choice";
    EXPECT_EQ(labels.removeDuplicates(), 0) << "a portfolio is offered twice: " << shown.toStdString();
    if (t.text("portfoliosDefault") != QStringLiteral("默认组合")) {
      EXPECT_FALSE(labels.contains(QStringLiteral("默认组合"))) << "a stored name shows raw: " << shown.toStdString();
    }
    ASSERT_NO_FATAL_FAILURE(t.opens("the account menu", [&] { t.clickNamed(QStringList{t.text("commonEdit"), t.text("accountsArchive"), t.text("commonDelete")}.join(" / ") + " · 美元账户"); }));
  };
  ways["/accounts/:id"] = [](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(t.via("settings", "accounts", "/settings/accounts"));
    ASSERT_NO_FATAL_FAILURE(t.clickNamed("美元账户"));
    ASSERT_TRUE(t.waitAt("/accounts/:id")) << "an account row did not open the account";
    t.waitIdle();
    ASSERT_NO_FATAL_FAILURE(t.opens("the cash adjustment", [&] { t.click("accountCashButton"); }));
  };
  // The cash audit opens from an account whose cash went below zero: the
  // user withdraws more than the account holds, and follows the warning.
  ways["/settings/cash-audit"] = [](Tour& t) { ASSERT_NO_FATAL_FAILURE(openCashAudit(t)); };
  ways["/assets/:id"] = [](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(t.via("settings", "assets", "/settings/assets"));
    ASSERT_NO_FATAL_FAILURE(t.clickNamed("AAPL · Apple Inc."));
    ASSERT_TRUE(t.waitAt("/assets/:id")) << "an asset row did not open the asset";
    t.waitIdle();
    ASSERT_NO_FATAL_FAILURE(t.popup("quoteEditDialog", [&] { t.click("assetAddQuoteButton"); }));
    ASSERT_NO_FATAL_FAILURE(t.opens("the asset profile dialog", [&] { t.click("assetEditProfileButton"); }));
  };
  ways["/settings/taxonomy/unclassified"] = [](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(t.via("settings", "taxonomy", "/settings/taxonomy"));
    ASSERT_NO_FATAL_FAILURE(t.opens("the taxonomy menu", [&] { t.clickNamed(t.text("commonEdit") + " " + t.text("taxonomyKindAssetClass")); }));
    ASSERT_NO_FATAL_FAILURE(t.clickNamed(t.text("taxonomyUnclassifiedTitle")));
    ASSERT_TRUE(t.waitAt("/settings/taxonomy/unclassified"));
  };
  ways["/transactions/new"] = [](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(t.via("nav", "nav.transactions", "/transactions"));
    ASSERT_NO_FATAL_FAILURE(t.click("transactionsAddButton"));
    ASSERT_TRUE(t.waitAt("/transactions/new"));
  };
  ways["/transactions/:id/edit"] = [](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(t.via("nav", "nav.transactions", "/transactions"));
    ASSERT_NO_FATAL_FAILURE(t.opens("the transaction menu", [&] {
      t.clickNamed(t.text("commonEdit") + " / " + t.text("commonDelete"), /*first=*/true);
    }));
    // The list's top row shown: the floating button may cover the last ones.
    QQuickItem* list = t.ui().item("transactionsList");
    ASSERT_TRUE(list);
    const qreal top = list->mapToScene(QPointF()).y();
    QList<QQuickItem*> tiles = t.ui().itemsWhere([&](QQuickItem* i) {
      return i->objectName() == u"transactionTile" && i->mapToScene(QPointF()).y() >= top;
    });
    std::stable_sort(tiles.begin(), tiles.end(),
                     [](QQuickItem* a, QQuickItem* b) { return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y(); });
    ASSERT_FALSE(tiles.isEmpty()) << "the transactions list shows no row";
    ASSERT_NO_FATAL_FAILURE(t.clickControl(tiles.first(), "a transaction"));
    ASSERT_TRUE(t.waitAt("/transactions/:id/edit")) << "a transaction did not open its form";
  };
  auto report = [](const char* route) {
    return [=](Tour& t) {
      ASSERT_NO_FATAL_FAILURE(t.via("developer", "legacyReports", "/legacy/reports"));
      ASSERT_NO_FATAL_FAILURE(t.click(QStringLiteral("reportLink") + route));
      ASSERT_TRUE(t.waitAt(route)) << "the reports link did not open " << route;
    };
  };
  ways["/reports/income"] = report("/reports/income");
  ways["/reports/net-worth"] = report("/reports/net-worth");
  ways["/reports/accounts"] = report("/reports/accounts");
  ways["/reports/daily-pnl"] = report("/reports/daily-pnl");
  ways["/reports/symbol"] = report("/reports/symbol");
  ways["/reports/realized"] = report("/reports/realized");
  // The reports branch lies below every report page.
  ways["/reports"] = [=](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(report("/reports/income")(t));
    t.waitIdle();
    ASSERT_NO_FATAL_FAILURE(t.back());
    ASSERT_TRUE(t.waitAt("/reports")) << "back from a report did not show the reports";
    t.waitIdle();
    ASSERT_NO_FATAL_FAILURE(t.opens("the report profiles", [&] { t.click("reportsProfileButton"); }));
  };
  ways["/reports/allocation"] = [](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(t.via("developer", "legacyPortfolio", "/legacy/portfolio"));
    ASSERT_NO_FATAL_FAILURE(t.clickNamed(t.text("allocationLabelCash")));
    ASSERT_TRUE(t.waitAt("/reports/allocation")) << "an allocation row did not open its detail";
  };
  ways["/portfolio"] = [](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(t.via("developer", "legacyOverview", "/legacy/overview"));
    ASSERT_NO_FATAL_FAILURE(t.click("overviewHoldingsAll"));
    ASSERT_TRUE(t.waitAt("/portfolio")) << "the holdings' All did not open the portfolio";
  };
  ways["/settings/dashboard-sync"] = [](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(t.via("settings", "navigation", "/settings/navigation"));
    ASSERT_NO_FATAL_FAILURE(t.clickNamed(t.text("dashboardBackupTitle")));
    ASSERT_TRUE(t.waitAt("/settings/dashboard-sync"));
  };
  ways["/settings/data-sources"] = [](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(t.via("settings", "dataSync", "/settings/data-sync"));
    ASSERT_NO_FATAL_FAILURE(t.clickNamed(t.text("dataSourcesTitle")));
    ASSERT_TRUE(t.waitAt("/settings/data-sources"));
  };
  auto mail = [](const char* action, const char* route) {
    return [=](Tour& t) {
      ASSERT_NO_FATAL_FAILURE(t.via("settings", "mail", "/settings/mail"));
      ASSERT_NO_FATAL_FAILURE(t.clickNamed(t.text(action)));
      ASSERT_TRUE(t.waitAt(route));
    };
  };
  ways["/settings/mail/models"] = mail("mailModelsTooltip", "/settings/mail/models");
  // A mail received in the account's mailbox opens for review from the inbox.
  ways["/settings/mail/:id"] = [](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(signedInToSync(t));
    t.recover();
    ASSERT_NO_FATAL_FAILURE(t.via("settings", "mail", "/settings/mail"));
    ASSERT_TRUE(t.ui().waitForItem("mailList", 15000)) << "the inbox shows no mail list";
    ASSERT_NO_FATAL_FAILURE(t.clickNamed(kMailSubject));
    ASSERT_TRUE(t.waitAt("/settings/mail/:id")) << "a mail of the inbox did not open";
  };
  ways["/settings/mail/parse"] = mail("mailManualParseTitle", "/settings/mail/parse");
  auto custom = [](int n) {
    return [=](Tour& t) {
      ASSERT_NO_FATAL_FAILURE(t.nav(QStringLiteral("nav.custom.%1").arg(n)));
      ASSERT_TRUE(t.waitAt(QStringLiteral("/custom/%1").arg(n)));
    };
  };
  ways["/custom/1"] = custom(1);
  ways["/custom/2"] = custom(2);
  ways["/custom/3"] = custom(3);
  ways["/settings/logs"] = [](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(t.developerSectionRow("logging", "logEnabledRow"));
    // The log panel's row shows while logging is on; the click above may
    // just have turned it off.
    if (!t.ui().waitForText(t.text("settingsLogOpenPanel"), 1500)) {
      ASSERT_NO_FATAL_FAILURE(t.click("logEnabledRow"));
    }
    ASSERT_NO_FATAL_FAILURE(t.clickNamed(t.text("settingsLogOpenPanel")));
    ASSERT_TRUE(t.waitAt("/settings/logs"));
  };
  // Each widget's editor opens from the dashboard's widget picker.
  for (const char* kind : {"quick_add", "data_overview", "data_sync", "monthly_flow", "holdings_detail", "holdings_pnl",
                           "holdings_weight", "pnl_statistics", "daily_pnl", "cumulative_pnl"}) {
    const std::string route = std::string("/dashboard/widgets/") + kind + "/:instanceId";
    ways[route] = [kind, route](Tour& t) {
      ASSERT_NO_FATAL_FAILURE(t.via("nav", "nav.dashboard", "/"));
      ASSERT_NO_FATAL_FAILURE(t.click("dashboardAddAction"));
      ASSERT_NO_FATAL_FAILURE(t.click(QStringLiteral("picker_") + kind));
      ASSERT_TRUE(t.waitAt(QString::fromStdString(route))) << "the picker did not open the " << kind << " editor";
      t.waitIdle();
    };
  }
  // The dashboard gets widgets from a template (both orientations), and its
  // layout is edited: the widgets are built again as the layout changes.
  ways["/"] = [](Tour& t) {
    WindowDriver& ui = t.ui();
    ASSERT_NO_FATAL_FAILURE(t.via("nav", "nav.dashboard", "/"));
    ASSERT_NO_FATAL_FAILURE(t.click("dashboardAddAction"));
    ASSERT_NO_FATAL_FAILURE(t.click("template_holdings"));
    ASSERT_TRUE(ui.waitForItem("DashboardTemplatePage")) << "the template did not open";
    t.waitIdle();
    shotForReview(ui, "template");
    ASSERT_NO_FATAL_FAILURE(t.clickText(t.text("dashboardTemplateApply")));
    ASSERT_TRUE(ui.waitForItem("applyLandscape")) << "applying did not ask which orientations";
    QQuickItem* landscape = ui.item("applyLandscape");
    if (!landscape->property("checked").toBool()) {
      ASSERT_TRUE(ui.click(landscape));
    }
    shotForReview(ui, "template-apply");
    ASSERT_NO_FATAL_FAILURE(t.clickText(t.text("dashboardTemplateApplyConfirm")));
    ASSERT_TRUE(ui.waitGone("DashboardTemplatePage", 15000)) << "the template page stayed open";
    ASSERT_TRUE(ui.waitForItem("dashboardGrid", 15000)) << "the template put no widget on the dashboard";
    t.waitIdle();
    WindowDriver::settle(500);
    // A sync ring's status text keeps its ends inside the ring's hole (a
    // narrow window's rings hold "待同步 11 项").
    for (QQuickItem* label : ui.itemsWhere([](QQuickItem* i) { return i->objectName() == u"syncRingLabel"; })) {
      QQuickItem* ring = label->parentItem() ? label->parentItem()->parentItem() : nullptr;
      ASSERT_TRUE(ring);
      const qreal painted = std::min(label->property("contentWidth").toReal(), label->width());
      const QRectF text(label->x() + (label->width() - painted) / 2, label->y(), painted, label->property("contentHeight").toReal());
      const QPointF centre = ring->mapToItem(label->parentItem(), QPointF(ring->width() / 2, ring->height() / 2));
      const qreal hole = 0.4 * ring->width();
      for (const QPointF corner : {text.topLeft(), text.topRight(), text.bottomLeft(), text.bottomRight()}) {
        EXPECT_LE(std::hypot(corner.x() - centre.x(), corner.y() - centre.y()), hole + 1)
            << "the ring text \"" << label->property("text").toString().toStdString() << "\" runs over its ring";
      }
    }
    ASSERT_NO_FATAL_FAILURE(t.click("dashboardEditToggle"));
    WindowDriver::settle(300);
    ASSERT_NO_FATAL_FAILURE(t.click("dashboardEditToggle"));
    WindowDriver::settle(300);
  };
  ways["/transactions"] = [](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(t.via("nav", "nav.transactions", "/transactions"));
    if (!t.ui().item("transactionsAccountFilter")) {
      ASSERT_NO_FATAL_FAILURE(t.click("transactionsSearchButton"));
    }
    ASSERT_NO_FATAL_FAILURE(t.opens("the account filter", [&] { t.click("transactionsAccountFilter"); }));
  };
  return ways;
}

// ---- Dialogs a user opens, each photographed for a look ----------------

// The dialogs the route stops do not open already, each the user's way; the
// checks of every open dialog run on them (inside the window, named
// controls, whole numbers) and with ROUTE_TOUR_SHOTS each is photographed.
std::vector<std::pair<std::string, Step>> dialogStops() {
  std::vector<std::pair<std::string, Step>> stops;
  auto cancelConfirm = [](Tour& t) { t.click("confirmCancel"); };
  stops.emplace_back("dialog/account-edit", [](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(t.via("settings", "accounts", "/settings/accounts"));
    const QString menu = QStringList{t.text("commonEdit"), t.text("accountsArchive"), t.text("commonDelete")}.join(" / ");
    ASSERT_NO_FATAL_FAILURE(t.clickNamed(menu + " · 美元账户"));
    ASSERT_NO_FATAL_FAILURE(t.popup("AccountFormDialog", [&] { t.clickNamed(t.text("commonEdit")); }));
  });
  stops.emplace_back("dialog/account-delete", [=](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(t.via("settings", "accounts", "/settings/accounts"));
    const QString menu = QStringList{t.text("commonEdit"), t.text("accountsArchive"), t.text("commonDelete")}.join(" / ");
    ASSERT_NO_FATAL_FAILURE(t.clickNamed(menu + " · 美元账户"));
    ASSERT_NO_FATAL_FAILURE(t.opens("the delete question", [&] { t.clickNamed(t.text("commonDelete")); }, [&] { cancelConfirm(t); }));
  });
  stops.emplace_back("dialog/portfolio-add", [](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(t.via("settings", "portfolios", "/settings/portfolios"));
    ASSERT_NO_FATAL_FAILURE(t.opens("the new portfolio", [&] { t.click("portfoliosAdd"); }));
  });
  stops.emplace_back("dialog/asset-edit", [](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(t.via("settings", "assets", "/settings/assets"));
    ASSERT_NO_FATAL_FAILURE(t.opens("the asset form", [&] { t.clickNamed(t.text("commonEdit"), true); }));
  });
  stops.emplace_back("dialog/taxonomy", [](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(t.via("settings", "taxonomy", "/settings/taxonomy"));
    ASSERT_NO_FATAL_FAILURE(t.opens("the new taxonomy", [&] { t.clickNamed(t.text("taxonomyAdd")); }));
    ASSERT_NO_FATAL_FAILURE(t.clickNamed(t.text("taxonomyKindAssetClass"), true));
    ASSERT_NO_FATAL_FAILURE(t.opens("the new category", [&] { t.clickNamed(t.text("taxonomyAddCategory"), true); }));
  });
  stops.emplace_back("dialog/limit-add", [](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(t.developerSectionRow("diagnostics", "diagnosticsRow_limits"));
    ASSERT_TRUE(t.waitAt("/settings/limits"));
    t.waitIdle();
    ASSERT_NO_FATAL_FAILURE(t.opens("the new limit", [&] { t.click("limitsAdd"); }));
  });
  stops.emplace_back("dialog/holding-entry", [](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(t.developerSectionRow("diagnostics", "diagnosticsRow_holdings"));
    ASSERT_TRUE(t.waitAt("/settings/holdings"));
    t.waitIdle();
    ASSERT_NO_FATAL_FAILURE(t.opens("the new holdings entry", [&] { t.click("holdingsAdd"); }));
  });
  stops.emplace_back("dialog/profile-create", [](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(t.developerSectionRow("diagnostics", "diagnosticsRow_profiles"));
    ASSERT_TRUE(t.waitAt("/settings/profiles"));
    t.waitIdle();
    ASSERT_NO_FATAL_FAILURE(t.opens("the new profile", [&] { t.click("profilesAddButton"); }));
  });
  stops.emplace_back("dialog/widget-target", [](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(t.developerRow("widgetTargets"));
    ASSERT_TRUE(t.waitAt("/developer/widget-targets"));
    t.waitIdle();
    // Its hints read whole, wrapped under their fields in any width.
    auto hintsWhole = [&t] {
      for (const char* name : {"widgetTargetKeyHint", "widgetTargetSubjectHint"}) {
        QQuickItem* hint = t.ui().item(name);
        if (!hint || !hint->isVisible()) continue;
        EXPECT_FALSE(hint->property("truncated").toBool()) << name << " is cut short";
        EXPECT_LE(hint->property("contentWidth").toReal(), hint->width() + 0.5) << name << " runs past its room";
      }
      ASSERT_TRUE(t.ui().item("widgetTargetKeyHint") && t.ui().item("widgetTargetKeyHint")->isVisible())
          << "the target key's hint is not shown";
      t.ui().key(Qt::Key_Escape);
    };
    ASSERT_NO_FATAL_FAILURE(t.opens("the new widget target", [&] { t.click("widgetTargetsAddButton"); }, hintsWhole));
  });
  stops.emplace_back("dialog/backup-password", [](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(t.via("settings", "export", "/settings/export"));
    ASSERT_NO_FATAL_FAILURE(t.popup("exportPasswordDialog", [&] { t.click("exportEncryptedJsonButton"); }));
  });
  stops.emplace_back("dialog/same-account-fx", [](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(t.via("nav", "nav.transactions", "/transactions"));
    ASSERT_NO_FATAL_FAILURE(t.opens("the currency exchange", [&] { t.clickNamed(t.text("fxWizardTitle")); }));
  });
  // The transaction form in each of its types, and its charges editor.
  stops.emplace_back("dialog/transaction-types", [](Tour& t) {
    WindowDriver& ui = t.ui();
    ASSERT_NO_FATAL_FAILURE(t.via("nav", "nav.transactions", "/transactions"));
    ASSERT_NO_FATAL_FAILURE(t.click("transactionsAddButton"));
    ASSERT_TRUE(t.waitAt("/transactions/new"));
    t.waitIdle();
    ASSERT_TRUE(ui.choose(ui.waitForItem("activity_account"), "美元账户 · USD"));
    QQuickItem* type = ui.waitForItem("activity_type");
    ASSERT_TRUE(type);
    const int count = type->property("count").toInt();
    for (int i = 0; i < count; ++i) {
      QString name;
      QMetaObject::invokeMethod(type, "textAt", Q_RETURN_ARG(QString, name), Q_ARG(int, i));
      ui.scrollIntoView(type);
      ui.waitSteady(type);
      ASSERT_TRUE(ui.choose(type, name)) << "the type " << name.toStdString() << " is not offered";
      WindowDriver::settle(200);
      t.checkAmountsWhole(QStringLiteral("/transactions/new · ") + name);
      t.checkControlsInWidth(QStringLiteral("/transactions/new · ") + name);
      shotForReview(ui, qPrintable(QStringLiteral("dialog/transaction-type-%1").arg(i)));
    }
    if (t.named(t.text("activityFormCharges"))) {
      ASSERT_NO_FATAL_FAILURE(t.opens("the charges editor", [&] { t.clickNamed(t.text("activityFormCharges")); }));
    }
  });
  // The widget picker and the dialogs of a widget's editor.
  stops.emplace_back("dialog/widget-editor", [](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(t.via("nav", "nav.dashboard", "/"));
    ASSERT_NO_FATAL_FAILURE(t.click("dashboardAddAction"));
    WindowDriver::settle(400);
    shotForReview(t.ui(), "dialog/widget-picker");
    ASSERT_NO_FATAL_FAILURE(t.click("picker_pnl_statistics"));
    ASSERT_TRUE(t.waitAt("/dashboard/widgets/pnl_statistics/:instanceId"));
    t.waitIdle();
    ASSERT_TRUE(t.ui().waitOverlayClear()) << "the widget picker stayed over the editor";
    for (const char* row : {"pnl_statistics_lines", "pnl_statistics_benchmark", "pnl_statistics_display_currency",
                            "pnl_statistics_accounts"}) {
      ASSERT_NO_FATAL_FAILURE(t.opens(row, [&] { t.click(row); }, [&] { t.click("dialogCancel"); }));
    }
  });
  // The dialogs of more widgets' editors, each from the picker.
  const std::vector<std::pair<const char*, std::vector<const char*>>> editors{
      {"monthly_flow", {"monthly_flow_chart_tile", "monthly_flow_currency_tile", "monthly_flow_limit_tile"}},
      {"cumulative_pnl", {"cumulative_pnl_display_currency", "cumulative_pnl_accounts"}},
      {"data_overview", {"data_overview_accounts_tile", "data_overview_currency_tile"}}};
  for (const auto& [kind, rows] : editors) {
    stops.emplace_back(std::string("dialog/") + kind + "-editor", [kind = std::string(kind), rows = rows](Tour& t) {
      ASSERT_NO_FATAL_FAILURE(t.via("nav", "nav.dashboard", "/"));
      ASSERT_NO_FATAL_FAILURE(t.click("dashboardAddAction"));
      ASSERT_NO_FATAL_FAILURE(t.click(QString::fromStdString("picker_" + kind)));
      ASSERT_TRUE(t.waitAt(QString::fromStdString("/dashboard/widgets/" + kind + "/:instanceId")));
      t.waitIdle();
      ASSERT_TRUE(t.ui().waitOverlayClear()) << "the widget picker stayed over the editor";
      for (const char* row : rows) {
        ASSERT_NO_FATAL_FAILURE(t.opens(row, [&] { t.click(row); }, [&] { t.click("dialogCancel"); }));
      }
    });
  }
  // The mailbox's dialogs, from its menu.
  for (const char* entry : {"mailMailLimits", "mailForwardGuide"}) {
    stops.emplace_back(std::string("dialog/mail-") + entry, [entry](Tour& t) {
      ASSERT_NO_FATAL_FAILURE(signedInToSync(t));
      t.recover();
      ASSERT_NO_FATAL_FAILURE(t.via("settings", "mail", "/settings/mail"));
      ASSERT_TRUE(t.ui().waitForItem("mailList", 15000)) << "the inbox shows no mail list";
      ASSERT_NO_FATAL_FAILURE(t.clickNamed(t.text("mailMailLimits")));
      // The entry of the menu now open (the menu's button reads the same).
      QQuickItem* item = nullptr;
      const QString text = t.text(entry);
      WindowDriver::waitUntil([&] {
        const QList<QQuickItem*> hits = t.ui().itemsWhere(
            [&](QQuickItem* i) { return i->inherits("QQuickMenuItem") && i->property("text").toString() == text; });
        item = hits.value(0);
        return item != nullptr;
      });
      ASSERT_TRUE(item) << "the mailbox menu has no " << entry;
      ASSERT_NO_FATAL_FAILURE(t.opens(entry, [&] { t.clickControl(item, text); }));
    });
  }
  // The cash audit's deposit and its question before an interval is ignored.
  stops.emplace_back("dialog/cash-audit", [=](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(openCashAudit(t));
    t.waitIdle();
    ASSERT_NO_FATAL_FAILURE(t.popup("cashAuditDepositDialog", [&] { t.click("cashAuditDepositButton"); }));
    ASSERT_NO_FATAL_FAILURE(t.opens("the ignore question", [&] { t.click("cashAuditIgnoreButton"); }, [&] { cancelConfirm(t); }));
  });
  // The question before a tab takes the other orientation's layout.
  stops.emplace_back("dialog/navigation-reuse", [](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(t.via("settings", "navigation", "/settings/navigation"));
    ASSERT_NO_FATAL_FAILURE(t.popup("navigationReuseDialog", [&] { t.click("dashboard-reuse-home"); }));
  });
  // The export's date range.
  stops.emplace_back("dialog/export-range", [](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(t.via("settings", "export", "/settings/export"));
    ASSERT_NO_FATAL_FAILURE(t.popup("exportRangeDialog", [&] { t.clickNamed(t.text("exportDateRange")); }));
  });
  // A run of the import history with a row the import refused (a sale of
  // more than the account holds): a row's detail and the refused row's editor.
  stops.emplace_back("dialog/import-run", [](Tour& t) {
    WindowDriver& ui = t.ui();
    ASSERT_NO_FATAL_FAILURE(importOneFile(t, "Trade Date,Action,Ticker,Qty,Price,Net Amount,Commission,CCY,Description\n"
                                             "2024-01-02,Deposit,,,,5000,,USD,Cash in\n"
                                             "2024-01-08,SELL,NVDA,5,100,,1,USD,Oversold\n"));
    t.recover();
    ASSERT_NO_FATAL_FAILURE(t.developerSectionRow("diagnostics", "diagnosticsRow_imports"));
    ASSERT_TRUE(t.waitAt("/settings/imports"));
    QQuickItem* history = ui.waitForItem("ImportHistoryPage");
    ASSERT_TRUE(history);
    auto rowsOf = [&](QQuickItem* page) {
      return ui.itemsWhere([&](QQuickItem* i) { return i->inherits("QQuickItemDelegate") && page->isAncestorOf(i); });
    };
    QList<QQuickItem*> runs;
    WindowDriver::waitUntil([&] { return !(runs = rowsOf(history)).isEmpty(); });
    ASSERT_FALSE(runs.isEmpty()) << "the import history lists no run";
    // The newest run first.
    ASSERT_NO_FATAL_FAILURE(t.clickControl(runs.first(), "a run"));
    ASSERT_TRUE(t.waitAt("/settings/imports/:id"));
    QQuickItem* detail = ui.waitForItem("ImportRunDetailPage");
    ASSERT_TRUE(detail);
    QList<QQuickItem*> rows;
    WindowDriver::waitUntil([&] { return !(rows = rowsOf(detail)).isEmpty(); });
    ASSERT_FALSE(rows.isEmpty()) << "the run lists no row";
    ASSERT_NO_FATAL_FAILURE(t.opens("a row's detail", [&] { t.clickControl(rows.first(), "a row"); }));
    ASSERT_TRUE(ui.waitForText(t.text("importErrorOversell"))) << "the refused row does not say why in words";
    ASSERT_NO_FATAL_FAILURE(t.opens("the refused row's editor", [&] { t.clickNamed(t.text("importEditRow")); }));
  });
  // Pairing a new device: the invitation's code and picture.
  stops.emplace_back("state/sync-pairing", [](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(signedInToSync(t));
    ASSERT_NO_FATAL_FAILURE(t.clickNamed(t.text("cloudSyncPairing")));
    ASSERT_TRUE(t.waitAt("/settings/sync/pairing"));
    t.waitIdle();
    QQuickItem* create = t.ui().waitForItem("pairingCreate", 5000);
    if (create && create->isVisible()) {
      ASSERT_NO_FATAL_FAILURE(t.click("pairingCreate"));
      ASSERT_TRUE(t.ui().waitForItem("pairingQr", 15000)) << "the invitation shows no code";
    }
    t.checkState(QStringLiteral("the pairing"));
  });
  // The recovery phrase shown.
  stops.emplace_back("state/sync-recovery", [](Tour& t) {
    ASSERT_NO_FATAL_FAILURE(signedInToSync(t));
    ASSERT_NO_FATAL_FAILURE(t.clickNamed(t.text("cloudSyncRecoveryCode")));
    ASSERT_TRUE(t.waitAt("/settings/sync/recovery"));
    t.waitIdle();
    ASSERT_NO_FATAL_FAILURE(t.click("recoveryLoad"));
    QQuickItem* phrase = t.ui().waitForItem("recoveryPhrase");
    ASSERT_TRUE(phrase);
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return phrase->isVisible(); }, 15000)) << "the phrase did not show";
    t.checkState(QStringLiteral("the phrase"));
  });
  // An account kept by its holdings: the user makes one (with the advanced
  // account fields), enters a position for it, and opens the snapshot's
  // detail, the question before it is deleted and the holding's quick edit.
  stops.emplace_back("dialog/holdings-account", [=](Tour& t) {
    WindowDriver& ui = t.ui();
    const QString holdingsMode = t.text("accountsTrackingHoldings");
    // The choice of the open form that offers `text`.
    auto comboOffering = [&](const QString& text) -> QQuickItem* {
      const QList<QQuickItem*> combos = ui.itemsWhere([&](QQuickItem* i) {
        if (!i->inherits("QQuickComboBox") || !i->isVisible()) return false;
        int index = -1;
        QMetaObject::invokeMethod(i, "find", Q_RETURN_ARG(int, index), Q_ARG(QString, text));
        return index >= 0;
      });
      return combos.value(0);
    };
    const QString advanced = QStringLiteral("developerRow_flag:experimental.accountAdvancedFields");
    bool flipped = false;
    QObject* form = nullptr;
    for (int attempt = 0; attempt < 2 && !form; ++attempt) {
      ASSERT_NO_FATAL_FAILURE(t.via("settings", "accounts", "/settings/accounts"));
      ASSERT_NO_FATAL_FAILURE(t.click("accountsAdd"));
      form = ui.waitForPopup("AccountFormDialog");
      ASSERT_TRUE(form) << "the new account form did not open";
      WindowDriver::settle(250);
      if (comboOffering(holdingsMode)) break;
      ui.key(Qt::Key_Escape);
      ASSERT_TRUE(ui.waitPopupGone("AccountFormDialog"));
      form = nullptr;
      ASSERT_NO_FATAL_FAILURE(t.developerSectionRow("experimentalFlags", advanced));
      flipped = true;
    }
    ASSERT_TRUE(form) << "the account form offers no tracking by holdings";
    ASSERT_TRUE(ui.type(ui.waitForItem("accountsName"), "Tour holdings"));
    QQuickItem* tracking = comboOffering(holdingsMode);
    ui.scrollIntoView(tracking);
    ui.waitSteady(tracking);
    ASSERT_TRUE(ui.choose(tracking, holdingsMode)) << "tracking by holdings could not be chosen";
    ASSERT_NO_FATAL_FAILURE(t.click("accountsFormSave"));
    ASSERT_TRUE(ui.waitPopupGone("AccountFormDialog", 15000)) << "the holdings account was not saved";
    if (flipped) ASSERT_NO_FATAL_FAILURE(t.developerSectionRow("experimentalFlags", advanced));

    // A position of the new account.
    ASSERT_NO_FATAL_FAILURE(t.developerSectionRow("diagnostics", "diagnosticsRow_holdings"));
    ASSERT_TRUE(t.waitAt("/settings/holdings"));
    t.waitIdle();
    ASSERT_NO_FATAL_FAILURE(t.click("holdingsAdd"));
    ASSERT_TRUE(ui.waitForPopup("HoldingEntryDialog")) << "the new holdings entry did not open";
    WindowDriver::settle(250);
    ASSERT_TRUE(ui.choose(ui.waitForItem("holdingsEntryAccount"), QStringLiteral("Tour holdings")));
    ASSERT_TRUE(ui.choose(ui.waitForItem("holdingsEntryKind"), t.text("holdingsEntryPosition")));
    ASSERT_TRUE(ui.choose(ui.waitForItem("holdingsEntryAsset"), QStringLiteral("AAPL · Apple Inc.")));
    ASSERT_TRUE(ui.type(ui.waitForItem("holdingsEntryQuantity"), "10"));
    ASSERT_TRUE(ui.type(ui.waitForItem("holdingsEntryCostBasis"), "1500"));
    ASSERT_NO_FATAL_FAILURE(t.click("holdingsEntrySave"));
    ASSERT_TRUE(ui.waitPopupGone("HoldingEntryDialog", 15000)) << "the position was not saved";

    const QString menu = t.text("commonEdit") + " / " + t.text("commonDelete");
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return t.named(menu) != nullptr; }, 15000)) << "no snapshot listed";
    ASSERT_NO_FATAL_FAILURE(t.popup("SnapshotDetailDialog", [&] {
      t.clickNamed(menu, true);
      t.clickMenuEntry(t.text("commonEdit"));
    }));
    ASSERT_NO_FATAL_FAILURE(t.opens("the delete question", [&] {
      t.clickNamed(menu, true);
      t.clickMenuEntry(t.text("commonDelete"));
    }, [&] { cancelConfirm(t); }));

    // The holding's quick edit, from the portfolio.
    ASSERT_NO_FATAL_FAILURE(t.via("developer", "legacyOverview", "/legacy/overview"));
    ASSERT_NO_FATAL_FAILURE(t.click("overviewHoldingsAll"));
    ASSERT_TRUE(t.waitAt("/portfolio"));
    t.waitIdle();
    const QString edit = t.text("commonEdit") + QStringLiteral(" · ");
    QQuickItem* button = nullptr;
    WindowDriver::waitUntil([&] {
      const QList<QQuickItem*> hits = ui.itemsWhere([&](QQuickItem* i) {
        return i->inherits("QQuickAbstractButton") && i->isVisible() && WindowDriver::accessibleName(i).startsWith(edit);
      });
      button = hits.value(0);
      return button != nullptr;
    }, 15000);
    ASSERT_TRUE(button) << "the portfolio offers no quick edit of a holding";
    ASSERT_NO_FATAL_FAILURE(t.popup("HoldingQuickEditDialog", [&] { t.clickControl(button, "the quick edit"); }));
  });
  // The pages open when the user picks the other language follow it at
  // once: none keeps a text of the language before.
  stops.emplace_back("language/switch", [](Tour& t) {
    WindowDriver& ui = t.ui();
    const bool chinese = Tour::shownChinese();
    auto pick = [&](const char* language) {
      const QString name = t.text(language);
      ASSERT_NO_FATAL_FAILURE(t.nav("nav.mine"));
      ASSERT_TRUE(t.waitAt("/settings"));
      ASSERT_NO_FATAL_FAILURE(t.click("settingsRow_language"));
      ASSERT_TRUE(ui.waitForPopup("settingsChoiceDialog"));
      ASSERT_NO_FATAL_FAILURE(t.clickNamed(name));
      ASSERT_TRUE(ui.waitPopupGone("settingsChoiceDialog"));
      WindowDriver::settle(500);
    };
    ASSERT_NO_FATAL_FAILURE(t.via("nav", "nav.dashboard", "/"));
    ASSERT_NO_FATAL_FAILURE(t.via("nav", "nav.transactions", "/transactions"));
    ASSERT_NO_FATAL_FAILURE(t.via("settings", "accounts", "/settings/accounts"));
    ASSERT_NO_FATAL_FAILURE(pick(chinese ? "languageEnglish" : "languageSimplifiedChinese"));
    t.checkLanguage(QStringLiteral("/settings after the switch"), !chinese);
    for (const char* entry : {"nav.transactions", "nav.dashboard"}) {
      ASSERT_NO_FATAL_FAILURE(t.nav(entry));
      t.waitIdle();
      WindowDriver::settle(300);
      t.checkLanguage(QString::fromLatin1(entry) + QStringLiteral(" after the switch"), !chinese);
      shotForReview(ui, qPrintable(QStringLiteral("language/switch-%1").arg(QString::fromLatin1(entry))));
    }
    ASSERT_NO_FATAL_FAILURE(t.via("settings", "accounts", "/settings/accounts"));
    t.checkLanguage(QStringLiteral("/settings/accounts after the switch"), !chinese);
    // A form left open on another tab while switching back: its title and
    // choices come from its view model.
    ASSERT_NO_FATAL_FAILURE(t.via("nav", "nav.transactions", "/transactions"));
    ASSERT_NO_FATAL_FAILURE(t.click("transactionsAddButton"));
    ASSERT_TRUE(t.waitAt("/transactions/new"));
    t.waitIdle();
    ASSERT_NO_FATAL_FAILURE(pick(chinese ? "languageSimplifiedChinese" : "languageEnglish"));
    t.checkLanguage(QStringLiteral("/settings after switching back"), chinese);
    ASSERT_NO_FATAL_FAILURE(t.nav("nav.transactions"));
    ASSERT_TRUE(t.waitAt("/transactions/new")) << "the transactions tab did not keep the form";
    t.waitIdle();
    WindowDriver::settle(300);
    t.checkLanguage(QStringLiteral("/transactions/new after switching back"), chinese);
  });
  return stops;
}

int failureCount() {
  const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
  int failed = 0;
  for (int i = 0; i < result->total_part_count(); ++i) failed += result->GetTestPartResult(i).failed() ? 1 : 0;
  return failed;
}

// For looking at every page: ROUTE_TOUR_SHOTS=<prefix> saves a picture of
// each stop (<prefix><route>.png in the screenshot folder); ROUTE_TOUR_THEME
// (light, dark), ROUTE_TOUR_LOCALE (a stored language such as "zh") and
// ROUTE_TOUR_SIZE (such as 420x860) choose the variant (README.md here).
void applyShotVariant() {
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Cindral"), QStringLiteral("Cindral"));
  const QString theme = qEnvironmentVariable("ROUTE_TOUR_THEME");
  if (!theme.isEmpty()) settings.setValue(QStringLiteral("theme_mode"), theme);
  const QString locale = qEnvironmentVariable("ROUTE_TOUR_LOCALE");
  if (!locale.isEmpty()) settings.setValue(QStringLiteral("locale_mode"), locale);
}

void resizeForShots(WindowDriver& ui) {
  const QStringList size = qEnvironmentVariable("ROUTE_TOUR_SIZE").split(QLatin1Char('x'));
  if (size.size() != 2 || !ui.window()) return;
  ui.window()->setMinimumSize(QSize(1, 1));
  ui.window()->resize(size[0].toInt(), size[1].toInt());
  WindowDriver::settle(500);
}

void shotForReview(WindowDriver& ui, const char* route) {
  const QString prefix = qEnvironmentVariable("ROUTE_TOUR_SHOTS");
  if (prefix.isEmpty()) return;
  WindowDriver::settle(400);  // past the open transitions
  QString name = QString::fromLatin1(route);
  name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char(':'), QLatin1Char('_'));
  ui.shot(prefix + name + QStringLiteral(".png"));
}

TEST(RouteTourChild, DISABLED_Tour) {
  qputenv("QT_ACCESSIBILITY", "1");
  gPreviousHandler = qInstallMessageHandler(hearMessage);
  StderrTap log;
  // The sync server the program talks to: the loopback stand-in.
  FakeSyncServer syncServer;
  syncServer.addAccount(kSyncAccount, kSyncPassword, "user_1", "ws_1");
  giveMailbox(syncServer);
  qputenv("CINDRAL_API_BASE_URL", syncServer.baseUrl().toLatin1());
  applyShotVariant();
  ProgramSession program;
  ASSERT_TRUE(program.start()) << "the program's window did not show its shell";
  resizeForShots(program.ui());
  Tour tour(program.ui(), log);
  tour.takeTold();
  ASSERT_TRUE(tour.router());
  QElapsedTimer clock;
  clock.start();
  ASSERT_NO_FATAL_FAILURE(unlockAndSeed(tour));
  tour.checkScreen(TourRoute{"(unlock and seed)", nullptr});
  shotForReview(program.ui(), "start");
  tour.recover();

  const std::map<std::string, Step> ways = userWays();
  int toured = 0;
  // ROUTE_TOUR_ONLY=<pattern>: only the stops whose route matches (a look
  // at a few pages without the whole tour).
  const QRegularExpression only(qEnvironmentVariable("ROUTE_TOUR_ONLY"));
  for (const TourRoute& route : tourRoutes()) {
    if (route.notYet) continue;
    if (!only.pattern().isEmpty() && !only.match(QString::fromLatin1(route.path)).hasMatch()) continue;
    const auto way = ways.find(route.path);
    if (way == ways.end()) {
      ADD_FAILURE() << "no user's way written for " << route.path;
      continue;
    }
    SCOPED_TRACE(route.path);
    tour.setStop(route.path);
    const int failedBefore = failureCount();
    way->second(tour);
    tour.dump(QString::fromLatin1(route.path));
    tour.checkScreen(route);
    // A page whose list has a summary above its rows: nothing drawn over
    // the heading of the rows, also after the checks scrolled the list.
    if (QByteArray(route.path) == "/reports/realized") {
      tour.checkHeadingLineClear(QStringLiteral("realizedDetailsHeading"), QString::fromLatin1(route.path));
      tour.checkRowsAlignedWithCard(QStringLiteral("realizedDisposalRow"), QStringLiteral("realizedSummary"),
                                    QString::fromLatin1(route.path));
    }
    shotForReview(program.ui(), route.path);
    if (failureCount() > failedBefore) {
      program.ui().shot(QString::fromLatin1(route.path).replace('/', '_').replace(':', '_') + "-failed.png");
    }
    ++toured;
    tour.recover();
  }
  const auto stops = dialogStops();
  for (const auto& [name, way] : stops) {
    const char* stop = name.c_str();
    if (!only.pattern().isEmpty() && !only.match(QString::fromLatin1(stop)).hasMatch()) continue;
    SCOPED_TRACE(stop);
    tour.setStop(stop);
    const int failedBefore = failureCount();
    way(tour);
    tour.dump(QString::fromLatin1(stop));
    tour.checkScreen(TourRoute{stop, nullptr});
    if (failureCount() > failedBefore) program.ui().shot(QString::fromLatin1(stop).replace('/', '_') + "-failed.png");
    ++toured;
    tour.recover();
  }
  // The route without a page sends the user on (the developer options are
  // unlocked by now).
  QMetaObject::invokeMethod(tour.router(), "go", Q_ARG(QString, QStringLiteral("/settings/developer")));
  EXPECT_TRUE(tour.waitAt("/developer")) << "/settings/developer ended on " << tour.path().toStdString();
  tour.recover();
  std::printf("route tour: %d routes toured in %lld ms\n", toured, static_cast<long long>(clock.elapsed()));
  program.close();
  EXPECT_EQ(program.exitCode(), 0);
  qInstallMessageHandler(gPreviousHandler);
}

// The floating bar of a narrow window in every language: each label of both
// sides reads whole, the developer entry shown too.
TEST(RouteTourChild, DISABLED_BarLabels) {
  qputenv("QT_ACCESSIBILITY", "1");
  StderrTap log;
  ProgramSession program;
  ASSERT_TRUE(program.start()) << "the program's window did not show its shell";
  program.ui().window()->setMinimumSize(QSize(1, 1));
  program.ui().window()->resize(420, 860);
  WindowDriver::settle(500);
  Tour tour(program.ui(), log);
  ASSERT_TRUE(tour.narrow()) << "a 420 px window shows no floating bar";
  ASSERT_NO_FATAL_FAILURE(unlockDeveloper(tour));
  for (const char* language : {"languageEnglish", "languageSimplifiedChinese", "languageTraditionalChinese",
                               "languageJapanese", "languageKorean", "languageGerman", "languageFrench",
                               "languageSpanish", "languagePortuguese", "languageItalian", "languageRussian",
                               "languageTurkish"}) {
    SCOPED_TRACE(language);
    const QString name = tour.text(language);
    ASSERT_NO_FATAL_FAILURE(tour.nav("nav.mine"));
    ASSERT_TRUE(tour.waitAt("/settings"));
    ASSERT_NO_FATAL_FAILURE(tour.click("settingsRow_language"));
    ASSERT_TRUE(program.ui().waitForPopup("settingsChoiceDialog"));
    ASSERT_NO_FATAL_FAILURE(tour.clickNamed(name));
    ASSERT_TRUE(program.ui().waitPopupGone("settingsChoiceDialog"));
    // The bar follows the new language at once.
    WindowDriver::settle(500);
    ASSERT_TRUE(program.ui().navEntry("nav.developer")) << "the developer entry is not on the bar";
    tour.checkBarLabels(name + QStringLiteral(" · ") + tour.text("navMine"));
    ASSERT_NO_FATAL_FAILURE(tour.nav("nav.dashboard"));
    WindowDriver::settle(300);
    tour.checkBarLabels(name + QStringLiteral(" · ") + tour.text("navDashboard"));
  }
  program.close();
  EXPECT_EQ(program.exitCode(), 0);
}

TEST(RouteTour, BarLabelsReadInEveryLanguage) {
  if (!haveKeyringSession()) GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon missing";
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const ChildRun run = runChildTests(childEnvironment(home), {"RouteTourChild.DISABLED_BarLabels"}, 180000);
  ASSERT_TRUE(run.finished) << "the bar check did not end in time\n" << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("[       OK ] RouteTourChild.DISABLED_BarLabels"), std::string::npos) << run.output;
}

TEST(RouteTour, EveryRouteByTheUsersWay) {
  if (!haveKeyringSession()) GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon missing";
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const ChildRun run = runChildTests(childEnvironment(home), {"RouteTourChild.DISABLED_Tour"}, 540000);
  if (qEnvironmentVariableIsSet("ROUTE_TOUR_DUMP")) std::printf("%s\n", run.output.c_str());
  // How long the tour took, for the record.
  const size_t summary = run.output.find("route tour: ");
  if (summary != std::string::npos) std::printf("%s\n", run.output.substr(summary, run.output.find('\n', summary) - summary).c_str());
  ASSERT_TRUE(run.finished) << "the tour did not end in time\n" << run.output;
  EXPECT_TRUE(run.normalExit) << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("[       OK ] RouteTourChild.DISABLED_Tour"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace cindral::testing
