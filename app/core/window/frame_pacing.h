#pragma once
// Work on the UI thread that can wait for a frame: what is on screen
// already goes out first, and the rest computes while that frame renders
// (the render thread's part of it). A dashboard's first numbers waited
// behind the heavier widgets' metrics, then behind a frame of their own:
// 200k warm, about 0.2 s between the holdings' value and its frame
// (bench/window BM_Window/200k/warm/offline).

#include <QCoroTask>

#include <chrono>

class QQuickWindow;

namespace cindral {

// Resumes on the calling (UI) thread once `window` has synchronised its
// next frame, asked for now; at once when the window is null or not
// exposed (nothing renders it), after `limit` when no frame comes.
QCoro::Task<void> untilNextFrameSynced(QQuickWindow* window,
                                       std::chrono::milliseconds limit = std::chrono::milliseconds(100));

// The same for the program's window: the first exposed Qt Quick window
// among the top-level ones (none: at once).
QCoro::Task<void> untilProgramFrameSynced(std::chrono::milliseconds limit = std::chrono::milliseconds(100));

}  // namespace cindral
