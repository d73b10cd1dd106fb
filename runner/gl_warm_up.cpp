#include "runner/gl_warm_up.h"

#include <dlfcn.h>

#include <QByteArray>
#include <QtGlobal>

namespace cindral::runner {

namespace {

using OpenDisplay = void* (*)(const char*);
using CloseDisplay = int (*)(void*);
using DefaultScreen = int (*)(void*);
using Free = int (*)(void*);
using ChooseFbConfig = void** (*)(void*, int, const int*, int*);

// Libraries Qt's X11 platform loads anyway; RTLD_LOCAL keeps them out of the
// global scope for the symbols that Qt resolves.
void* library(const char* name) { return dlopen(name, RTLD_NOW | RTLD_LOCAL); }

void warmUp() {
  void* x11 = library("libX11.so.6");
  void* glx = library("libGLX.so.0");
  if (!x11 || !glx) return;
  auto open = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
  auto close = reinterpret_cast<CloseDisplay>(dlsym(x11, "XCloseDisplay"));
  auto screen = reinterpret_cast<DefaultScreen>(dlsym(x11, "XDefaultScreen"));
  auto release = reinterpret_cast<Free>(dlsym(x11, "XFree"));
  auto choose = reinterpret_cast<ChooseFbConfig>(dlsym(glx, "glXChooseFBConfig"));
  if (!open || !close || !screen || !release || !choose) return;
  void* display = open(nullptr);
  if (!display) return;
  // The first GLX call on a display loads the driver and makes its screen.
  int count = 0;
  const int attributes[] = {0};  // None: every configuration
  if (void** configs = choose(display, screen(display), attributes, &count)) release(configs);
  close(display);
}

bool unsetOr(const char* name, const char* wanted) {
  const QByteArray value = qgetenv(name);
  return value.isEmpty() || value == wanted;
}

}  // namespace

bool glWarmUpWanted() {
  return !qgetenv("DISPLAY").isEmpty() && unsetOr("QT_QPA_PLATFORM", "xcb") &&
         qgetenv("QT_QUICK_BACKEND").isEmpty() && unsetOr("QSG_RHI_BACKEND", "opengl") &&
         unsetOr("QT_XCB_GL_INTEGRATION", "xcb_glx") && qgetenv("CINDRAL_NO_GL_WARM_UP").isEmpty();
}

std::thread startGlWarmUp() {
  if (!glWarmUpWanted()) return {};
  return std::thread(warmUp);
}

}  // namespace cindral::runner
