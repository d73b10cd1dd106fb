#pragma once
// Files that hold the ledger or traces of it (the database, its backups and
// staged copies, the log files) are for their owner's eyes only: created
// with mode 0600 in folders the program makes with 0700. Existing files are
// only ever tightened, never widened. On platforms without POSIX modes these
// do nothing: the user's profile folders are private there already.

#include <QString>

#include <system_error>

namespace cindral {

// Creates an empty file with mode 0600 when nothing is at the path; an
// existing file is left as it is (no error).
std::error_code createPrivateFile(const QString& path);

// Makes an open file (created by this program) exactly 0600.
std::error_code makeDescriptorPrivate(int fd);

// Removes every group and other permission bit of an existing file; the
// owner's bits stay. A missing path is no error.
std::error_code tightenToOwnerOnly(const QString& path);

// Creates the folder with any missing parents, each new one with mode 0700;
// folders that exist already are not touched.
std::error_code createPrivateDirectories(const QString& path);

}  // namespace cindral
