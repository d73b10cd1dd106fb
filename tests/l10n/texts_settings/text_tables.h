#pragma once

#include "l10n/support/language_tables.h"

namespace cindral::texts_test {

using l10n_test::allTables;
using l10n_test::LanguageTable;
using l10n_test::table;
using l10n_test::u8;

}  // namespace cindral::texts_test
