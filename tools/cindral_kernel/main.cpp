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

#include "kernel_command.h"
#include "runner/allocator_setup.h"

int main(int argc, char** argv) {
  cindral::runner::configureAllocator(argv);
  QCoreApplication app(argc, argv);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return cindral::tools::runKernelCommand(args, std::cout, std::cerr);
}
