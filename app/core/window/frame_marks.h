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
//
// With CINDRAL_FRAME_IMPORT naming a CSV file instead, the benchmark's
// import: once the numbers are on screen, Transactions, its import button,
// the file dropped on the upload zone, Import, the confirmation and Done are
// pressed in turn, each once the window is quiet, and then the dashboard is
// tapped. Marks: "import:chosen" (the drop), "import:parsed" (its first
// frame), "import:preview" (the first frame with the preview's counts),
// "import:pressed", "import:confirmed", "import:result" (the first frame of
// the result dialog), "import:back" (Done pressed, the dashboard tapped),
// "import:numbers" (the first frame after a holdings widget shows numbers
// other than before the import) and "import:done" (quiet again).

#include <cstddef>
#include <functional>

class QString;

namespace cindral {

// The next frame of the program's window shows what this mark names.
void markNextFrame(const char* name);

// Starts the page walk or the import when the environment asks for it;
// `tap` taps a navigation entry by its id as the user does.
void startFrameWalk(std::function<void(const QString&)> tap);

// Marks are written at all (a digest is worth its cost only then).
bool frameMarksWanted();

// A dashboard widget shows numbers of a kernel result; `digest` tells the
// numbers apart. The first such frame is the "numbers" mark.
void markNumbersShown(const QString& widget, std::size_t digest);

}  // namespace cindral
