#pragma once
// Loads the OpenGL driver on a thread of its own while Qt starts. Under X11
// the first GLX display loads Mesa and LLVM and sets up its screen (80-100 ms
// with llvmpipe); Qt does that on the UI thread when the window is made, to
// probe whether rendering on a thread of its own is safe. A display of our
// own, opened and closed here first, leaves the libraries loaded and LLVM set
// up, so Qt's own display costs a fraction of it. Qt still probes and
// decides. Measured with bench_window under Xvfb (window_frame_ms).

#include <thread>

namespace cindral::runner {

// Whether the window will render with OpenGL on X11: an X display, no other
// platform, no software renderer and no other graphics backend asked for.
bool glWarmUpWanted();

// Starts the warm-up when wanted; join the thread before the process ends.
std::thread startGlWarmUp();

}  // namespace cindral::runner
