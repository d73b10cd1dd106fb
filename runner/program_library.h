#pragma once
// The launcher and the program library it starts. The launcher links
// nothing but the C library: the allocator's restart (allocator_setup.h)
// then costs an exec of a small file, where an executable linked to Qt
// mapped and bound some sixty libraries (BIND_NOW) twice, about 35 ms of the
// first frame (bench_window, window_frame_ms and first_frame_ms under Xvfb).

#include <string>
#include <string_view>

namespace cindral::runner {

inline constexpr std::string_view kProgramLibraryName = "libcindral_program.so";
inline constexpr const char* kProgramEntryName = "cindral_program_main";

// The program library beside the executable at `executablePath`.
inline std::string programLibraryPath(std::string_view executablePath) {
  const std::size_t slash = executablePath.rfind('/');
  std::string path = slash == std::string_view::npos ? std::string("./")
                                                     : std::string(executablePath.substr(0, slash + 1));
  path += kProgramLibraryName;
  return path;
}

}  // namespace cindral::runner
