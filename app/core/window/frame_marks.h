#pragma once
// When the user first saw something, for the window benchmark: with
// CINDRAL_FRAME_MARKS naming a file, each mark appends one line
// "<name> <nanoseconds of the steady clock (CLOCK_MONOTONIC)>" to it, taken
// when the first frame after the mark is on screen, once per name and run.
// Unset, a mark costs one flag test.
//
// With CINDRAL_FRAME_WALK as well ("nav.transactions,nav.dashboard"), the
// benchmark's page switches: once the "numbers" are on screen and the window
// has been quiet for a while, each navigation entry is tapped in turn, and
// the marks "tap:<id>", "shown:<id>" (the first frame after the tap) and
// "settled:<id>" (the last frame before the window went quiet) are written.
// An id starting with "/" is a location the router goes to, as a link does
// (pages the navigation does not list: "/reports").

#include <functional>

class QString;

namespace cindral {

// The next frame of the program's window shows what this mark names.
void markNextFrame(const char* name);

// Starts the page walk when the environment asks for it; `tap` taps a
// navigation entry by its id as the user does.
void startFrameWalk(std::function<void(const QString&)> tap);

}  // namespace cindral
