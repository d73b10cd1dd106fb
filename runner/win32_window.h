#pragma once
// The program's top-level window over the Win32 stand-in: creation scaled by
// the monitor's DPI, the title-bar theme, the adopted content window and the
// window procedure.

#include <string>

#include <QPointer>

#include "runner/win32_shim.h"

class QWindow;

namespace cindral::runner {

struct Point {
  unsigned x = 0;
  unsigned y = 0;
};

struct Size {
  unsigned width = 0;
  unsigned height = 0;
};

// Origin and size multiplied by dpi / 96 and truncated towards zero.
struct ScaledRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const ScaledRect&) const = default;
};
ScaledRect scaleForDpi(const Point& origin, const Size& size, unsigned dpi);

class Win32Window {
 public:
  Win32Window();
  virtual ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the window hidden, origin and size in logical pixels; a second
  // call replaces the first window. True when the window exists and
  // onCreated succeeded.
  bool createWindow(const std::u16string& title, const Point& origin, const Size& size);
  // Runs onDestroyed and destroys the native window.
  void destroyWindow();
  // True when the window was visible before.
  bool show();
  // Adopts the content window as the client area.
  void setContent(QWindow* content);
  void setQuitOnClose(bool quitOnClose) { quitOnClose_ = quitOnClose; }
  win32::HWND handle() const { return windowHandle_; }
  win32::RECT clientArea() const;

  // Process-wide state, for tests.
  static int liveWindowCount();
  static bool isClassRegistered();

 protected:
  virtual win32::LRESULT handleMessage(win32::UINT message, win32::WPARAM wparam, win32::LPARAM lparam);
  virtual bool onCreated();
  virtual void onDestroyed();

 private:
  friend win32::LRESULT windowProc(win32::HWND window, win32::UINT message, win32::WPARAM wparam,
                                   win32::LPARAM lparam);

  win32::HWND windowHandle_ = nullptr;
  QPointer<QWindow> childContent_;
  bool quitOnClose_ = false;
};

// The window procedure registered with the class.
win32::LRESULT windowProc(win32::HWND window, win32::UINT message, win32::WPARAM wparam, win32::LPARAM lparam);

// Dark title bar exactly when "AppsUseLightTheme" is 0; nothing when the value
// cannot be read.
void applyTitleBarTheme(win32::HWND window);

}  // namespace cindral::runner
