/*
 * Runs a Win32-style window procedure on top of Qt. A class table supplies the procedure for each
 * new window record, and the record filters the events of its QWindow and passes them on as
 * synchronous messages, while posted messages wait in one queue that GetMessageW drains by running
 * a Qt event loop. The set of live windows decides whether a handle is valid, so it is updated in
 * step with creation and destruction. Settings are read from an override map first and then from a
 * text file, and a change to either is broadcast to the live windows. The shared tables have no
 * locks, so calls belong on the GUI thread.
 */
#include "runner/win32_shim.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <set>
#include <tuple>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QIcon>
#include <QPointer>
#include <QScreen>
#include <QStandardPaths>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

namespace cindral::runner::win32 {

namespace {

QString toQString(LPCWSTR text) { return text ? QString::fromUtf16(text) : QString(); }

// Rounds to a whole number because DPI values are compared for equality and packed into 16-bit
// message halves; without a screen the result is 96.
unsigned dpiOf(const QScreen* screen) {
  return screen ? static_cast<unsigned>(std::lround(screen->logicalDotsPerInch())) : 96;
}

// Icon resources of the program; the runner's executable embeds them.
QIcon iconForResource(int id) {
  if (id == 101) return QIcon(QStringLiteral(":/cindral/runner/app_icon.png"));
  return {};
}

// Does nothing without a surface or on a platform other than xcb. Calling winId() creates the
// native window if there is none yet, so the property can be set before the window is first shown.
void applyThemeVariant(QWindow* surface, bool dark) {
  if (!surface || QGuiApplication::platformName() != QLatin1String("xcb")) return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  xcb_connection_t* connection = x11->connection();
  auto atom = [connection](const char* name) {
    // Waits for the server's answer. The reply is heap memory that the caller must free, and it is
    // null on failure, which yields XCB_ATOM_NONE.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return result;
  };
  const char* variant = dark ? "dark" : "light";
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(surface->winId()),
                      atom("_GTK_THEME_VARIANT"), atom("UTF8_STRING"), 8,
                      static_cast<uint32_t>(std::strlen(variant)), variant);
  // The property request sits in the connection's buffer until it is flushed.
  xcb_flush(connection);
}

// Keeps its own copy of the class name, because the pointer inside windowClass would otherwise
// refer to the caller's text.
struct ClassRecord {
  WNDCLASSW windowClass;
  std::u16string name;
};

std::map<std::u16string, ClassRecord>& classes() {
  static std::map<std::u16string, ClassRecord> table;
  return table;
}

// A handle counts as valid exactly while it is in this set. DestroyWindow removes it here before
// the record is freed, so a pointer can still be in memory and yet no longer be a window.
std::set<HWND>& liveWindows() {
  static std::set<HWND> windows;
  return windows;
}

std::deque<MSG>& messageQueue() {
  static std::deque<MSG> queue;
  return queue;
}

// The loop the innermost GetMessageW is waiting in, or null when none waits. Posting with no loop
// is fine: the message stays queued and GetMessageW checks the queue before it waits.
QEventLoop* activeLoop = nullptr;

void wakeMessageLoop() {
  if (activeLoop) activeLoop->quit();
}

void broadcast(UINT message);

// Qt's application-wide notifications that Win32 sends to every window.
class ApplicationEvents : public QObject {
 public:
  using QObject::QObject;
  // Returns false so that the event still reaches the application. Font events of other objects
  // are passed over, otherwise one change could be broadcast repeatedly.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationFontChange) {
      broadcast(WM_FONTCHANGE);
    }
    return false;
  }
};

// The application owns the filter and the QPointer turns null when it is deleted, so a later
// application object in the same process gets a new filter.
void ensureApplicationEvents() {
  static QPointer<ApplicationEvents> filter;
  if (filter || !QCoreApplication::instance()) return;
  filter = new ApplicationEvents(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(filter);
}

// --- Registry stand-in -----------------------------------------------------

using RegistryKey = std::tuple<HKEY, QString, QString>;  // key, sub-key and value name in lower case

// A missing entry means the file is asked; an entry holding nullopt means the value is reported as
// absent even if the file has it.
std::map<RegistryKey, std::optional<DWORD>>& registryOverrides() {
  static std::map<RegistryKey, std::optional<DWORD>> overrides;
  return overrides;
}

std::string& registryPathOverride() {
  static std::string path;
  return path;
}

// Registry names ignore case, so both parts are lowered here for storing and for looking up.
RegistryKey registryKey(HKEY key, const QString& subKey, const QString& valueName) {
  return {key, subKey.toLower(), valueName.toLower()};
}

// One DWORD value from the .reg text: nullopt when the key or value is
// missing, an error status when the value is there but not a DWORD.
LSTATUS readRegistryFile(const QString& path, HKEY key, const QString& subKey, const QString& valueName,
                         DWORD* value) {
  // The file holds the current user's keys, so another root is reported as not found without
  // opening it.
  if (key != HKEY_CURRENT_USER) return ERROR_FILE_NOT_FOUND;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return ERROR_FILE_NOT_FOUND;
  const QString wantedSection = (QStringLiteral("HKEY_CURRENT_USER\\") + subKey).toLower();
  const QString wantedName = QLatin1Char('"') + valueName.toLower() + QLatin1Char('"');
  bool inSection = false;
  const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
  for (const QString& raw : lines) {
    const QString line = raw.trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      // For "[HKEY_CURRENT_USER\Software]" the middle part without the two brackets is compared in
      // lower case. A header without its closing bracket matches nothing and also ends the section
      // before it.
      inSection = line.endsWith(QLatin1Char(']')) && line.mid(1, line.size() - 2).trimmed().toLower() == wantedSection;
      continue;
    }
    if (!inSection) continue;
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    // The name is compared with its quotes on, so unquoted lines do not match. The first matching
    // line decides the result, even when its data turns out to be unusable.
    if (equals < 0 || line.left(equals).trimmed().toLower() != wantedName) continue;
    const QString data = line.mid(equals + 1).trimmed();
    if (!data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) return ERROR_UNSUPPORTED_TYPE;
    bool ok = false;
    const QString digits = data.mid(6);
    const qulonglong number = digits.toULongLong(&ok, 16);
    // Eight hex digits are the most a DWORD can hold. "dword:00000001" leaves "00000001" and gives
    // 1; nine digits are refused even when the leading ones are zero.
    if (!ok || digits.size() > 8) return ERROR_UNSUPPORTED_TYPE;
    *value = static_cast<DWORD>(number);
    return ERROR_SUCCESS;
  }
  return ERROR_FILE_NOT_FOUND;
}

// Watches the .reg file while windows exist and tells them when it changes.
class RegistryWatcher : public QObject {
 public:
  // The content is read once here as the baseline, so check() reports later changes and not the
  // state found at the start.
  explicit RegistryWatcher(QObject* parent) : QObject(parent) {
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] { check(); });
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { check(); });
    rewatch();
    lastContent_ = currentContent();
  }

  // Builds the watch list afresh from the current path, because the file may have been created,
  // replaced or pointed elsewhere since the last call.
  void rewatch() {
    if (!watcher_.files().isEmpty()) watcher_.removePaths(watcher_.files());
    if (!watcher_.directories().isEmpty()) watcher_.removePaths(watcher_.directories());
    const QString path = QString::fromStdString(RegistryFilePath());
    if (QFileInfo::exists(path)) watcher_.addPath(path);
    // Watch the nearest folder that exists, so that creating the file counts.
    QDir folder = QFileInfo(path).dir();
    while (!folder.exists() && folder.cdUp()) {
    }
    if (folder.exists()) watcher_.addPath(folder.absolutePath());
  }

  // Takes the new file's content as the baseline, so switching paths sends no message by itself.
  void pathChanged() {
    rewatch();
    lastContent_ = currentContent();
  }

 private:
  QByteArray currentContent() const {
    QFile file(QString::fromStdString(RegistryFilePath()));
    // The marker starts with a NUL byte that the literal keeps, so a missing file differs from an
    // empty one and creating or deleting an empty file counts as a change.
    if (!file.open(QIODevice::ReadOnly)) return QByteArrayLiteral("\0missing");
    return file.readAll();
  }

  void check() {
    rewatch();  // editors replace the file, which drops the watch
    QByteArray content = currentContent();
    // Folder notifications also arrive for unrelated files, and one save can raise several
    // signals; comparing the content lets one message through per real change.
    if (content == lastContent_) return;
    lastContent_ = std::move(content);
    broadcast(WM_DWMCOLORIZATIONCOLORCHANGED);
  }

  QFileSystemWatcher watcher_;
  QByteArray lastContent_;
};

QPointer<RegistryWatcher>& registryWatcher() {
  static QPointer<RegistryWatcher> watcher;
  return watcher;
}

void ensureRegistryWatcher() {
  if (registryWatcher() || !QCoreApplication::instance()) return;
  registryWatcher() = new RegistryWatcher(QCoreApplication::instance());
}

}  // namespace

// --- Windows ----------------------------------------------------------------

// The record behind an HWND: the class's procedure, the user data and the
// QWindow that is on screen for it.
struct HWND__ : public QObject {
  // Copied from the class at creation, so the window keeps working after its class is
  // unregistered.
  WNDPROC procedure = nullptr;
  LONG_PTR userData = 0;
  // Turns null by itself when the QWindow is deleted elsewhere, as an adopted window may be; users
  // of it check for null.
  QPointer<QWindow> surface;
  // True for a placeholder made here, which detach() must delete; false for an adopted window,
  // which belongs to someone else.
  bool ownsSurface = false;
  // Set before WM_DESTROY goes out. It stops a second DestroyWindow from inside the handler and
  // keeps surfaceDestroyed() from making a new placeholder for a dying window.
  bool destroying = false;
  QString title;
  QIcon icon;
  // The last known rectangle, kept outside the surface so that a replacement can take the same
  // place after the surface is gone.
  QRect geometry;
  unsigned dpi = 96;
  // Empty until the attribute is set. It is kept on the record so that attach() can apply it to
  // the next surface.
  std::optional<bool> darkMode;
  std::vector<QMetaObject::Connection> surfaceConnections;
  QMetaObject::Connection screenDpiConnection;

  // Runs the procedure before returning. The handler may destroy this window: the record survives
  // the call because DestroyWindow frees it through deleteLater().
  LRESULT send(UINT message, WPARAM wparam, LPARAM lparam) {
    return procedure ? procedure(this, message, wparam, lparam) : 0;
  }

  // The previous surface must be detached or gone first, since its connections and event filter
  // are not removed here.
  void attach(QWindow* window, bool owned) {
    surface = window;
    ownsSurface = owned;
    window->installEventFilter(this);
    surfaceConnections.push_back(connect(window, &QWindow::screenChanged, this, [this] { followScreen(); }));
    surfaceConnections.push_back(connect(window, &QObject::destroyed, this, [this] { surfaceDestroyed(); }));
    // Records the DPI of the new surface's screen without sending WM_DPICHANGED, so attaching is
    // not mistaken for a move between screens.
    followScreen(false);
    if (darkMode) applyThemeVariant(window, *darkMode);
  }

  // Lets go of the surface: a placeholder of ours is deleted, an adopted
  // window is hidden and left to its owner.
  void detach() {
    // Disconnecting comes first: otherwise deleting the old placeholder later would call
    // surfaceDestroyed() and drop the surface that has replaced it.
    for (const auto& connection : surfaceConnections) disconnect(connection);
    surfaceConnections.clear();
    disconnect(screenDpiConnection);
    if (!surface) return;
    // The filter goes before hide(), so that hiding the old surface does not reach the procedure
    // as messages.
    surface->removeEventFilter(this);
    surface->hide();
    // Deletion is deferred because this may run inside one of the surface's own events, such as a
    // close.
    if (ownsSurface) surface->deleteLater();
    surface = nullptr;
  }

  // The new window has no parent, so the caller must attach it as owned for detach() to delete it.
  QWindow* makePlaceholder(const QRect& rect) {
    auto* window = new QWindow();
    window->setTitle(title);
    window->setIcon(icon);
    window->setGeometry(rect);
    return window;
  }

  void surfaceDestroyed() {
    // The adopted window went away while this window lives on: show an empty
    // surface in its place, as a window whose child was destroyed would.
    surfaceConnections.clear();
    surface = nullptr;
    if (destroying) return;
    attach(makePlaceholder(geometry), true);
  }

  // Moves the DPI connection to the surface's present screen, then compares the DPI. With notify
  // false, or an equal DPI, it just records the value.
  void followScreen(bool notify = true) {
    disconnect(screenDpiConnection);
    if (!surface) return;
    QScreen* screen = surface->screen();
    if (screen) {
      screenDpiConnection =
          connect(screen, &QScreen::logicalDotsPerInchChanged, this, [this] { followScreen(); });
    }
    const unsigned newDpi = dpiOf(screen);
    if (!notify || newDpi == dpi) {
      dpi = newDpi;
      return;
    }
    // Going from 96 to 144 gives 1.5, so an 800 by 600 surface gets a suggested rectangle of 1200
    // by 900 with the same top-left corner. Fractions are cut off.
    const double factor = static_cast<double>(newDpi) / dpi;
    dpi = newDpi;
    const QRect current = surface->geometry();
    RECT suggested{current.x(), current.y(), current.x() + static_cast<LONG>(current.width() * factor),
                   current.y() + static_cast<LONG>(current.height() * factor)};
    // The rectangle lives on this stack frame, so a handler must use it during the call and not
    // keep the pointer. The stored DPI is already the new one, so a nested call sees no change.
    send(WM_DPICHANGED, MAKEWPARAM(newDpi, newDpi), reinterpret_cast<LPARAM>(&suggested));
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != surface) return false;
    switch (event->type()) {
      case QEvent::Close:
        // The procedure decides (DefWindowProcW destroys the window).
        event->ignore();
        send(WM_CLOSE, 0, 0);
        return true;
      case QEvent::Resize:
      case QEvent::Move:
        // Stored before WM_SIZE is sent, so the record is up to date while the handler runs. The
        // width goes in the low half and the height in the high half: 800 by 600 is packed as
        // 0x02580320.
        geometry = surface->geometry();
        if (event->type() == QEvent::Resize) {
          send(WM_SIZE, SIZE_RESTORED,
               MAKELPARAM(static_cast<unsigned>(surface->width()), static_cast<unsigned>(surface->height())));
        }
        return false;
      case QEvent::FocusIn:
        send(WM_ACTIVATE, WA_ACTIVE, 0);
        return false;
      case QEvent::FocusOut:
        send(WM_ACTIVATE, WA_INACTIVE, 0);
        return false;
      case QEvent::ThemeChange:
      case QEvent::PaletteChange:
      case QEvent::ApplicationPaletteChange:
        send(WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
        return false;
      default:
        return false;
    }
  }
};

namespace {

// Windows created by a handler during the round are not in the copy and miss this message. Looking
// each one up again before sending avoids touching a record that an earlier handler destroyed.
void broadcast(UINT message) {
  const std::set<HWND> windows = liveWindows();  // a copy: a handler may destroy windows
  for (HWND window : windows) {
    if (liveWindows().count(window)) window->send(message, 0, 0);
  }
}

}  // namespace

BOOL RegisterClassW(const WNDCLASSW* windowClass) {
  if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc) return FALSE;
  std::u16string name(windowClass->lpszClassName);
  if (classes().count(name)) return FALSE;
  ClassRecord record{*windowClass, name};
  auto& stored = classes()[name] = std::move(record);
  // Must come after the move, which can relocate the characters of a short string. Map nodes stay
  // put, so the pointer holds until the class is unregistered.
  stored.windowClass.lpszClassName = stored.name.c_str();
  return TRUE;
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
  if (!className) return FALSE;
  return classes().erase(std::u16string(className)) ? TRUE : FALSE;
}

// The address of a static serves as a handle that is not null and stays the same for the whole
// run.
HINSTANCE GetModuleHandleW(LPCWSTR) {
  static int program;
  return &program;
}

HWND CreateWindowExW(DWORD, LPCWSTR className, LPCWSTR title, DWORD, int x, int y, int width, int height, HWND,
                     void*, HINSTANCE, void* param) {
  if (!className || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
  auto found = classes().find(std::u16string(className));
  if (found == classes().end()) return nullptr;
  ensureApplicationEvents();
  ensureRegistryWatcher();

  auto* window = new HWND__();
  window->procedure = found->second.windowClass.lpfnWndProc;
  window->title = toQString(title);
  window->icon = iconForResource(found->second.windowClass.hIcon);
  window->geometry = QRect(x, y, width, height);
  // Listed before WM_NCCREATE, because handlers commonly store their object with SetWindowLongPtrW
  // at that point and it refuses handles that are not in the set.
  liveWindows().insert(window);

  CREATESTRUCTW create{param};
  // A refusal undoes the listing and deletes the record at once; no surface exists yet and no
  // WM_DESTROY is sent.
  if (!window->send(WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
    liveWindows().erase(window);
    delete window;
    return nullptr;
  }
  // The surface exists from here on, so GetClientRect fails during WM_NCCREATE but works during
  // WM_CREATE.
  window->attach(window->makePlaceholder(window->geometry), true);
  window->send(WM_CREATE, 0, reinterpret_cast<LPARAM>(&create));
  return window;
}

// The order matters: WM_DESTROY is sent while the handle is still valid, so the handler can reach
// its user data. Then the handle becomes invalid, the surface is let go, and the record is freed
// later.
BOOL DestroyWindow(HWND window) {
  if (!IsWindow(window) || window->destroying) return FALSE;
  window->destroying = true;
  window->send(WM_DESTROY, 0, 0);
  liveWindows().erase(window);
  window->detach();
  window->deleteLater();
  return TRUE;
}

// Compares the pointer without reading through it, so a handle whose record was already freed can
// be passed in.
BOOL IsWindow(HWND window) { return window && liveWindows().count(window) ? TRUE : FALSE; }

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM, LPARAM) {
  switch (message) {
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    default:
      return 0;
  }
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!IsWindow(window)) return 0;
  return window->send(message, wparam, lparam);
}

// Returns the previous value. Zero can mean either that it was zero or that the call was refused.
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
  if (!IsWindow(window) || index != GWLP_USERDATA) return 0;
  return std::exchange(window->userData, value);
}

LONG_PTR GetWindowLongPtrW(HWND window, int index) {
  if (!IsWindow(window) || index != GWLP_USERDATA) return 0;
  return window->userData;
}

// Commands other than SW_HIDE show the window in its normal state.
BOOL ShowWindow(HWND window, int command) {
  if (!IsWindow(window) || !window->surface) return FALSE;
  const bool wasVisible = window->surface->isVisible();
  if (command == SW_HIDE) {
    window->surface->hide();
  } else {
    window->surface->showNormal();
  }
  return wasVisible ? TRUE : FALSE;
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT) {
  if (!IsWindow(window) || !window->surface) return FALSE;
  window->surface->setGeometry(x, y, width, height);
  return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect) {
  if (!IsWindow(window) || !window->surface || !rect) return FALSE;
  *rect = RECT{0, 0, window->surface->width(), window->surface->height()};
  return TRUE;
}

HWND SetParent(QWindow* child, HWND parent) {
  if (!child || !IsWindow(parent) || parent->surface == child) return nullptr;
  // Geometry and visibility are read before detach(), which hides the old surface and clears the
  // pointer. The null returned at the end is the same for success and refusal.
  const QRect rect = parent->surface ? parent->surface->geometry() : parent->geometry;
  const bool visible = parent->surface && parent->surface->isVisible();
  child->setTitle(parent->title);
  child->setIcon(parent->icon);
  child->setGeometry(rect);
  parent->detach();
  parent->attach(child, false);
  if (visible) child->show();
  return nullptr;
}

BOOL MoveWindow(QWindow* child, int x, int y, int width, int height, BOOL) {
  if (!child) return FALSE;
  // The position is ignored for an adopted child, since a client-relative 0,0 would otherwise
  // throw the whole window into the screen's corner.
  for (HWND window : liveWindows()) {
    if (window->surface == child) {
      // The adopted child is the window: its client rectangle is all of it.
      child->resize(width, height);
      return TRUE;
    }
  }
  child->setGeometry(x, y, width, height);
  return TRUE;
}

void SetFocus(QWindow* child) {
  // Skipping a window that already has focus keeps a WM_ACTIVATE handler that calls this from
  // asking for activation again and again.
  if (child && child->isVisible() && QGuiApplication::focusWindow() != child) child->requestActivate();
}

EnableNonClientDpiScalingProc LookUpEnableNonClientDpiScaling() { return nullptr; }

BOOL GetMessageW(MSG* message, HWND, UINT, UINT) {
  // Tested again after each wake-up, because a nested call may have taken the message. The
  // previous loop is put back afterwards, so an outer GetMessageW can still be woken.
  while (messageQueue().empty()) {
    QEventLoop loop;
    QEventLoop* outer = std::exchange(activeLoop, &loop);
    loop.exec();
    activeLoop = outer;
  }
  *message = messageQueue().front();
  messageQueue().pop_front();
  return message->message == WM_QUIT ? FALSE : TRUE;
}

// A quit message also returns TRUE here, so callers must look at the message number themselves.
BOOL PeekMessageW(MSG* message, HWND, UINT, UINT, UINT remove) {
  if (messageQueue().empty()) return FALSE;
  if (message) *message = messageQueue().front();
  if (remove & PM_REMOVE) messageQueue().pop_front();
  return TRUE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageW(const MSG* message) {
  // Messages without a window, such as the quit message, are dropped. One whose window was
  // destroyed after posting ends in SendMessageW, which returns 0.
  if (!message || !message->hwnd) return 0;
  return SendMessageW(message->hwnd, message->message, message->wParam, message->lParam);
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (window && !IsWindow(window)) return FALSE;
  messageQueue().push_back(MSG{window, message, wparam, lparam});
  wakeMessageLoop();
  return TRUE;
}

// The quit message queues behind those already posted, so they are delivered first; the exit code
// travels in wParam.
void PostQuitMessage(int exitCode) {
  messageQueue().push_back(MSG{nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0});
  wakeMessageLoop();
}

HMONITOR MonitorFromPoint(POINT point, DWORD) {
  const QPoint at(point.x, point.y);
  if (QScreen* screen = QGuiApplication::screenAt(at)) return screen;
  QScreen* nearest = QGuiApplication::primaryScreen();
  qint64 best = -1;
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect area = screen->geometry();
    // QRect's right edge is inclusive. For a screen spanning 0 to 1919 and x = 2000 the candidates
    // are -2000, 0 and 81, so dx is 81; inside the span it is 0.
    const qint64 dx = std::max({area.left() - at.x(), 0, at.x() - area.right()});
    const qint64 dy = std::max({area.top() - at.y(), 0, at.y() - area.bottom()});
    const qint64 distance = dx * dx + dy * dy;
    // A best of -1 means no screen was measured yet. On a tie the earlier screen in the list
    // stays.
    if (best < 0 || distance < best) {
      best = distance;
      nearest = screen;
    }
  }
  return nearest;
}

LSTATUS RegGetValueW(HKEY key, LPCWSTR subKey, LPCWSTR valueName, DWORD flags, DWORD* type, void* data,
                     DWORD* dataSize) {
  // The caller must accept DWORDs, and a buffer needs its size. A null buffer is allowed and just
  // reports the type and size.
  if (!(flags & RRF_RT_REG_DWORD) || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
  const QString sub = toQString(subKey);
  const QString name = toQString(valueName);
  DWORD value = 0;
  LSTATUS status;
  const auto overridden = registryOverrides().find(registryKey(key, sub, name));
  if (overridden != registryOverrides().end()) {
    status = overridden->second ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    value = overridden->second.value_or(0);
  } else {
    status = readRegistryFile(QString::fromStdString(RegistryFilePath()), key, sub, name, &value);
  }
  if (status != ERROR_SUCCESS) return status;
  if (type) *type = REG_DWORD;
  if (data) {
    // A buffer that is too small is left untouched and the needed size is reported back.
    if (*dataSize < sizeof(DWORD)) {
      *dataSize = sizeof(DWORD);
      return ERROR_MORE_DATA;
    }
    std::memcpy(data, &value, sizeof(DWORD));
  }
  if (dataSize) *dataSize = sizeof(DWORD);
  return ERROR_SUCCESS;
}

HRESULT DwmSetWindowAttribute(HWND window, DWORD attribute, const void* value, DWORD size) {
  if (!IsWindow(window) || attribute != DWMWA_USE_IMMERSIVE_DARK_MODE || !value || size != sizeof(BOOL)) {
    return E_INVALIDARG;
  }
  BOOL dark = FALSE;
  // Copied bytewise because the caller's pointer carries no promise of type or alignment.
  std::memcpy(&dark, value, sizeof(BOOL));
  window->darkMode = dark != FALSE;
  applyThemeVariant(window->surface, *window->darkMode);
  return S_OK;
}

HRESULT DwmGetWindowAttribute(HWND window, DWORD attribute, void* value, DWORD size) {
  if (!IsWindow(window) || attribute != DWMWA_USE_IMMERSIVE_DARK_MODE || !value || size != sizeof(BOOL)) {
    return E_INVALIDARG;
  }
  if (!window->darkMode) return E_FAIL;
  const BOOL dark = *window->darkMode ? TRUE : FALSE;
  std::memcpy(value, &dark, sizeof(BOOL));
  return S_OK;
}

// Querying the descriptor flags fails when standard error is closed, so this tests that it is open
// without writing to it.
BOOL AttachConsole(DWORD) { return fcntl(STDERR_FILENO, F_GETFD) != -1 ? TRUE : FALSE; }

BOOL IsDebuggerPresent() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly | QIODevice::Text)) return FALSE;
  while (!status.atEnd()) {
    const QByteArray line = status.readLine();
    // The label is ten characters long, so "TracerPid:" followed by a tab and 0 leaves "0" after
    // trimming, which means no tracer.
    if (line.startsWith("TracerPid:")) return line.mid(10).trimmed().toLongLong() != 0 ? TRUE : FALSE;
  }
  return FALSE;
}

BOOL AllocConsole() { return FALSE; }

HRESULT CoInitializeEx(void*, DWORD) { return S_OK; }

void CoUninitialize() {}

QWindow* SurfaceOf(HWND window) { return IsWindow(window) ? window->surface.data() : nullptr; }

// Worked out on each call, so a new override takes effect at once; an empty override brings back
// the default location.
std::string RegistryFilePath() {
  if (!registryPathOverride().empty()) return registryPathOverride();
  return (QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
          QStringLiteral("/Cindral/registry.reg"))
      .toStdString();
}

void SetRegistryFilePath(const std::string& path) {
  registryPathOverride() = path;
  // The override is stored first because the watcher asks RegistryFilePath() for the path.
  if (registryWatcher()) registryWatcher()->pathChanged();
}

void SetRegistryDwordOverride(HKEY key, const std::u16string& subKey, const std::u16string& valueName,
                              std::optional<DWORD> value) {
  // Stored before the broadcast, so a handler that reads the setting in response already gets the
  // new value.
  registryOverrides()[registryKey(key, toQString(subKey.c_str()), toQString(valueName.c_str()))] = value;
  broadcast(WM_DWMCOLORIZATIONCOLORCHANGED);
}

void ClearRegistryOverrides() {
  registryOverrides().clear();
  broadcast(WM_DWMCOLORIZATIONCOLORCHANGED);
}

}  // namespace cindral::runner::win32
