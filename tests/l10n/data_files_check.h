#pragma once

// Checks the text data files themselves (keys/<area>.json and
// strings/<lang>/<area>.json), independently of the generator, so a fault in
// one does not hide the same fault in the other.

#include <QString>
#include <QStringList>

namespace cindral::l10n_test {

// Every problem found under `dataDir`, one line each, naming file and key.
QStringList checkTextData(const QString& dataDir);

// The placeholder names of a text in order; sets *ok to false on a brace that
// is neither doubled nor part of a {name}.
QStringList placeholdersOf(const QString& text, bool* ok);

}  // namespace cindral::l10n_test
