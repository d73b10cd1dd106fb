// cindral-kernel: brings the projection stored in a database file up to
// date the way the application does (plan from the dirty markers, run the
// kernel in full or for the dirty accounts, persist, consume the markers)
// and prints one timing line. A developer tool, not part of the program.
//
//   cindral-kernel [--key-file PATH | --key-env NAME] [--as-of YYYY-MM-DD] [--verbose] FILE.sqlite
//
// The key of an encrypted file (64 hexadecimal digits) is read from a file
// or an environment variable, never from the command line.

#include <QCoreApplication>

#include <cstdio>
#include <iostream>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "kernel_command.h"

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // One run reads the ledger, runs the kernel and writes the projection,
  // each step freeing what the last one built. By default the allocator
  // hands large blocks and the free top of each heap back to the system
  // and every later allocation faults its pages in again, which costs more
  // than the work on them (the database page cache of the write alone is
  // tens of MB). Freed memory is kept for reuse instead.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TOP_PAD, 64 * 1024 * 1024);
#endif
  QCoreApplication app(argc, argv);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return cindral::tools::runKernelCommand(args, std::cout, std::cerr);
}
