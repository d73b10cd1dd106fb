// The Cindral launcher: sets the allocator up (which may restart the
// process), then loads the program library beside it and runs it.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "runner/allocator_setup.h"
#include "runner/program_library.h"

int main(int argc, char** argv) {
  cindral::runner::configureAllocator(argv);
  char executable[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", executable, sizeof(executable) - 1);
  if (length <= 0) {
    std::fprintf(stderr, "Cindral: the program's own path could not be read\n");
    return 1;
  }
  executable[length] = '\0';
  const std::string library = cindral::runner::programLibraryPath(executable);
  // Lazy: the functions a start never calls are never bound (7-10 ms of the
  // start, measured by timing the dlopen; bench_window first_frame_ms).
  void* handle = dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "Cindral: the program could not be loaded: %s\n", dlerror());
    return 1;
  }
  using Entry = int (*)(int, char**);
  auto entry = reinterpret_cast<Entry>(dlsym(handle, cindral::runner::kProgramEntryName));
  if (!entry) {
    std::fprintf(stderr, "Cindral: the program has no entry point: %s\n", library.c_str());
    return 1;
  }
  return entry(argc, argv);
}
