#pragma once
// Console and argument helpers of the runner.

#include <string>
#include <vector>

namespace cindral::runner {

// The longest text utf8FromUtf16 converts; longer input is cut to this many
// UTF-16 units.
inline constexpr std::size_t kMaxUtf16Length = 32767;

// Opens a console for the process and points standard output and error at it.
// There is no console to open on Linux, so this ends at its first step.
void createConsoleForDebugger();

// UTF-8 of a NUL-terminated UTF-16 text: null gives an empty string, text
// past kMaxUtf16Length units is cut, and text that is not valid UTF-16 (an
// unpaired surrogate, also one left by the cut) gives an empty string.
std::string utf8FromUtf16(const char16_t* text);

// The arguments after the program name as UTF-8. Linux hands the program
// UTF-8 bytes; each argument is decoded to UTF-16 (as QString::fromUtf8
// would) and goes through utf8FromUtf16, so the Windows rules hold here too:
// the same length cut, and an argument that is not valid text keeps its place
// as an empty string.
std::vector<std::string> commandLineArguments(int argc, const char* const* argv);

}  // namespace cindral::runner
