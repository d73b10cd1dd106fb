#pragma once
// When the user first saw something, for the window benchmark: with
// CINDRAL_FRAME_MARKS naming a file, each mark appends one line
// "<name> <nanoseconds of the steady clock (CLOCK_MONOTONIC)>" to it, taken
// when the first frame after the mark is on screen, once per name and run.
// Unset, a mark costs one flag test.

namespace cindral {

// The next frame of the program's window shows what this mark names.
void markNextFrame(const char* name);

}  // namespace cindral
