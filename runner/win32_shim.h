#pragma once
// A small stand-in for the part of Win32 the runner uses, over Qt. Names,
// constants and call shapes follow Win32 so the runner reads as it would on
// Windows; what each call does here is noted where it differs.
//
// - A window (HWND) is a record around a QWindow "surface". Qt cannot nest
//   native windows on every platform (the offscreen platform has no child
//   windows), so SetParent does not embed the child: the window adopts the
//   child QWindow as its surface (title, geometry and visibility move over)
//   and the child's events become the window's messages.
// - Messages are sent synchronously to the class's window procedure from Qt
//   events: close -> WM_CLOSE, resize -> WM_SIZE, focus -> WM_ACTIVATE, a new
//   screen DPI -> WM_DPICHANGED, an application font change -> WM_FONTCHANGE,
//   a theme or palette change (or a change of the registry stand-in) ->
//   WM_DWMCOLORIZATIONCOLORCHANGED.
// - GetMessageW runs the Qt event loop until a message is posted; only
//   posted messages (PostMessageW, PostQuitMessage) go through the queue.
// - The registry is a .reg-style text file, "Cindral/registry.reg" under the
//   user's config folder (~/.config), plus an in-memory override for tests:
//     [HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize]
//     "AppsUseLightTheme"=dword:00000000
//   Only DWORD values are read. The file is watched while windows exist.
// - DWM attribute 20 (dark title bar) is recorded per window; on X11 it sets
//   _GTK_THEME_VARIANT ("dark"/"light"), which window managers that draw
//   themed title bars follow. Elsewhere it is only recorded.
// - Console and COM calls keep their place but do nothing: a Linux process
//   already has its parent's terminal, and there is no COM.
// - Coordinates are Qt's device-independent pixels; the client area is what
//   the geometry describes (there is no frame in the rectangles).

#include <cstdint>
#include <optional>
#include <string>

class QScreen;
class QWindow;

namespace cindral::runner::win32 {

struct HWND__;
using HWND = HWND__*;
using HMONITOR = QScreen*;
using HINSTANCE = void*;
using HKEY = std::uintptr_t;
using BOOL = int;
using UINT = unsigned;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using LONG_PTR = std::intptr_t;
using LSTATUS = LONG;
using HRESULT = LONG;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using WCHAR = char16_t;
using LPCWSTR = const WCHAR*;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

struct POINT {
  LONG x = 0;
  LONG y = 0;
};
struct RECT {
  LONG left = 0;
  LONG top = 0;
  LONG right = 0;
  LONG bottom = 0;
};
struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};
struct CREATESTRUCTW {
  void* lpCreateParams = nullptr;
};
struct WNDCLASSW {
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  HINSTANCE hInstance = nullptr;
  int hIcon = 0;  // resource id of the icon, 0 for none
  LPCWSTR lpszClassName = nullptr;
};

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_FONTCHANGE = 0x001D;
inline constexpr UINT WM_NCCREATE = 0x0081;
inline constexpr UINT WM_DPICHANGED = 0x02E0;
inline constexpr UINT WM_DWMCOLORIZATIONCOLORCHANGED = 0x0320;

inline constexpr WPARAM WA_INACTIVE = 0;
inline constexpr WPARAM WA_ACTIVE = 1;
inline constexpr WPARAM SIZE_RESTORED = 0;

inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;
inline constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr int GWLP_USERDATA = -21;
inline constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;

inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001;
inline constexpr DWORD RRF_RT_REG_DWORD = 0x00000010;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr LSTATUS ERROR_SUCCESS = 0;
inline constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
inline constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
inline constexpr LSTATUS ERROR_MORE_DATA = 234;
inline constexpr LSTATUS ERROR_UNSUPPORTED_TYPE = 1630;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
inline constexpr DWORD DWMWA_USE_IMMERSIVE_DARK_MODE = 20;
inline constexpr DWORD ATTACH_PARENT_PROCESS = static_cast<DWORD>(-1);
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

inline constexpr WPARAM MAKEWPARAM(unsigned low, unsigned high) {
  return static_cast<WPARAM>((low & 0xFFFF) | ((high & 0xFFFF) << 16));
}
inline constexpr LPARAM MAKELPARAM(unsigned low, unsigned high) {
  return static_cast<LPARAM>((low & 0xFFFF) | ((high & 0xFFFF) << 16));
}
inline constexpr unsigned LOWORD(std::uintptr_t value) { return value & 0xFFFF; }
inline constexpr unsigned HIWORD(std::uintptr_t value) { return (value >> 16) & 0xFFFF; }

// Window classes and windows.
BOOL RegisterClassW(const WNDCLASSW* windowClass);
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
HINSTANCE GetModuleHandleW(LPCWSTR moduleName);
// Sends WM_NCCREATE (creation parameter in a CREATESTRUCTW) and WM_CREATE
// before it returns; null when the class is unknown or WM_NCCREATE says no.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, void* menu, HINSTANCE instance, void* param);
// Sends WM_DESTROY, hides the surface and frees the record on a later turn of
// the event loop (it may be inside one of its own events).
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT SendMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrW(HWND window, int index);
// True when the window was visible before.
BOOL ShowWindow(HWND window, int command);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL GetClientRect(HWND window, RECT* rect);
// Adopts child as the window's surface (see the top of this file); returns
// the window the child had before (none here).
HWND SetParent(QWindow* child, HWND parent);
BOOL MoveWindow(QWindow* child, int x, int y, int width, int height, BOOL repaint);
void SetFocus(QWindow* child);
// EnableNonClientDpiScaling from User32.dll, when present; Qt scales the
// frame itself, so it never is here.
using EnableNonClientDpiScalingProc = BOOL (*)(HWND);
EnableNonClientDpiScalingProc LookUpEnableNonClientDpiScaling();

// The message loop.
BOOL GetMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax);
// Takes a posted message without waiting (remove: PM_REMOVE); FALSE when
// there is none.
BOOL PeekMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT remove);
BOOL TranslateMessage(const MSG* message);
LRESULT DispatchMessageW(const MSG* message);
BOOL PostMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void PostQuitMessage(int exitCode);

// Monitors.
HMONITOR MonitorFromPoint(POINT point, DWORD flags);

// Registry and DWM.
LSTATUS RegGetValueW(HKEY key, LPCWSTR subKey, LPCWSTR valueName, DWORD flags, DWORD* type, void* data,
                     DWORD* dataSize);
HRESULT DwmSetWindowAttribute(HWND window, DWORD attribute, const void* value, DWORD size);
// E_FAIL until the attribute was set, so a caller can tell "never set" apart.
HRESULT DwmGetWindowAttribute(HWND window, DWORD attribute, void* value, DWORD size);

// Console and COM: no-ops that keep their place.
// True when the process already has a standard error to write to.
BOOL AttachConsole(DWORD processId);
// True when a tracer (debugger) is attached (TracerPid in /proc/self/status).
BOOL IsDebuggerPresent();
// There is no console to open on Linux: always FALSE.
BOOL AllocConsole();
HRESULT CoInitializeEx(void* reserved, DWORD coInit);
void CoUninitialize();

// The surface a window shows, for the engine's window messages and tests.
QWindow* SurfaceOf(HWND window);

// Registry stand-in controls (tests, and the file location).
// The .reg file read by RegGetValueW; tests may point it elsewhere.
std::string RegistryFilePath();
void SetRegistryFilePath(const std::string& path);
// An in-memory value that wins over the file: a number, or nullopt for
// "absent". Setting or clearing one notifies every window as the system does
// when the user changes the colour setting.
void SetRegistryDwordOverride(HKEY key, const std::u16string& subKey, const std::u16string& valueName,
                              std::optional<DWORD> value);
void ClearRegistryOverrides();

}  // namespace cindral::runner::win32
