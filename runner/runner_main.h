#pragma once

namespace cindral::runner {

// The program: console, COM, the engine project for "data", the window
// "Cindral" at (10, 10) 1280 x 720 and the message loop. Returns 0 after the
// loop, 1 when the window, the engine view or the module cannot be created
// or loaded (with a line on standard error saying which). On Linux argc/argv
// are the program's own: there is no command line to read back.
int runnerMain(int argc, char** argv);

}  // namespace cindral::runner
