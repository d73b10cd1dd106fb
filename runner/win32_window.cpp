/*
 * Creates a native window scaled for its monitor, routes its messages to the owning object and
 * keeps content size, focus and title-bar theme in step. createWindow hands the object's pointer
 * to CreateWindowExW; windowProc stores it during WM_NCCREATE and from then on passes messages to
 * handleMessage. The window class is registered on first use and dropped when destroyWindow finds
 * no Win32Window object alive, both tracked in unsynchronised globals. Teardown runs through
 * destroyWindow, whether code or WM_DESTROY starts it.
 */
#include "runner/win32_window.h"

#include <cstdio>

#include <QWindow>

#include "cindral/engine/engine.h"

namespace cindral::runner {

using namespace win32;

namespace {

constexpr LPCWSTR kWindowClassName = u"CINDRAL_RUNNER_WINDOW";
constexpr LPCWSTR kPersonalizeKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr LPCWSTR kLightThemeValue = u"AppsUseLightTheme";

// Main thread only, like everything of the runner.
int liveWindows = 0;
bool classRegistered = false;

LPCWSTR windowClass() {
  if (!classRegistered) {
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = 101;
    windowClass.lpszClassName = kWindowClassName;
    RegisterClassW(&windowClass);
    classRegistered = true;
  }
  return kWindowClassName;
}

void unregisterWindowClass() {
  UnregisterClassW(kWindowClassName, nullptr);
  classRegistered = false;
}

int scaled(unsigned value, double factor) { return static_cast<int>(value * factor); }

}  // namespace

// At 144 dpi the factor is 1.5, so a size of 1280 x 720 becomes 1920 x 1080 and an origin of 15
// becomes 22, the half pixel being dropped.
ScaledRect scaleForDpi(const Point& origin, const Size& size, unsigned dpi) {
  const double factor = dpi / 96.0;
  return {scaled(origin.x, factor), scaled(origin.y, factor), scaled(size.width, factor),
          scaled(size.height, factor)};
}

Win32Window::Win32Window() { ++liveWindows; }

Win32Window::~Win32Window() {
  // Counted down first, so that destroyWindow sees 0 for the last object and unregisters the
  // class. The count follows objects, not native windows: an object without a window still keeps
  // the class registered.
  --liveWindows;
  destroyWindow();
}

int Win32Window::liveWindowCount() { return liveWindows; }

bool Win32Window::isClassRegistered() { return classRegistered; }

bool Win32Window::createWindow(const std::u16string& title, const Point& origin, const Size& size) {
  destroyWindow();
  LPCWSTR className = windowClass();

  HMONITOR monitor = MonitorFromPoint(POINT{static_cast<LONG>(origin.x), static_cast<LONG>(origin.y)},
                                      MONITOR_DEFAULTTONEAREST);
  const ScaledRect rect = scaleForDpi(origin, size, engine::dpiForMonitor(monitor));
  // WS_OVERLAPPEDWINDOW does not include WS_VISIBLE, so the window stays hidden until show. The
  // last argument comes back as lpCreateParams in WM_NCCREATE, where windowProc sets windowHandle_
  // before this call returns.
  HWND window = CreateWindowExW(0, className, title.c_str(), WS_OVERLAPPEDWINDOW, rect.x, rect.y, rect.width,
                                rect.height, nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (!window) {
    std::fprintf(stderr, "Cindral: the window could not be created\n");
    return false;
  }
  applyTitleBarTheme(window);
  return onCreated();
}

void Win32Window::destroyWindow() {
  // DestroyWindow sends WM_DESTROY, whose handler calls this method again, so an override of
  // onDestroyed must bear being run more than once.
  onDestroyed();
  if (windowHandle_) {
    DestroyWindow(windowHandle_);
    windowHandle_ = nullptr;
  }
  if (liveWindows == 0) unregisterWindowClass();
}

bool Win32Window::show() { return ShowWindow(windowHandle_, SW_SHOWNORMAL) != FALSE; }

void Win32Window::setContent(QWindow* content) {
  childContent_ = content;
  SetParent(content, windowHandle_);
  const RECT frame = clientArea();
  MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
  SetFocus(childContent_);
}

RECT Win32Window::clientArea() const {
  RECT frame{};
  GetClientRect(windowHandle_, &frame);
  return frame;
}

bool Win32Window::onCreated() { return true; }

void Win32Window::onDestroyed() {}

LRESULT Win32Window::handleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DESTROY:
      // Cleared before destroyWindow, which would otherwise call DestroyWindow on a window that is
      // already being destroyed.
      windowHandle_ = nullptr;
      destroyWindow();
      if (quitOnClose_) PostQuitMessage(0);
      return 0;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(windowHandle_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE: {
      const RECT frame = clientArea();
      // WM_SIZE can arrive before setContent, and the QPointer turns null once the content window
      // is deleted.
      if (childContent_) {
        MoveWindow(childContent_, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
      }
      return 0;
    }
    case WM_ACTIVATE:
      if (childContent_) SetFocus(childContent_);
      return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
      applyTitleBarTheme(windowHandle_);
      return 0;
    default:
      return DefWindowProcW(windowHandle_, message, wparam, lparam);
  }
}

LRESULT windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    // Messages sent before this one find no pointer and get the default handling. WM_NCCREATE
    // itself also goes on to DefWindowProcW, because creation continues only if the answer is
    // TRUE.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    if (auto enableNonClientDpiScaling = LookUpEnableNonClientDpiScaling()) enableNonClientDpiScaling(window);
    static_cast<Win32Window*>(create->lpCreateParams)->windowHandle_ = window;
  } else if (auto* that = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
    return that->handleMessage(message, wparam, lparam);
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void applyTitleBarTheme(HWND window) {
  DWORD lightTheme = 1;
  DWORD size = sizeof(lightTheme);
  const LSTATUS status =
      RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kLightThemeValue, RRF_RT_REG_DWORD, nullptr, &lightTheme, &size);
  // A missing value or one that is not a DWORD ends here, leaving the title bar as it is.
  if (status != ERROR_SUCCESS) return;
  const BOOL dark = lightTheme == 0 ? TRUE : FALSE;
  DwmSetWindowAttribute(window, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof(dark));
}

}  // namespace cindral::runner
