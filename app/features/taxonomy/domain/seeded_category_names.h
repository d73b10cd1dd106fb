#pragma once
// The built-in categories are stored, editable rows named in English on every
// device. While a row still carries its built-in name it reads in the user's
// language; once renamed it shows the user's own name. Nothing stored changes.

#include <QString>

#include <string>
#include <string_view>

namespace cindral {
class AppLocalizations;
}

namespace cindral::taxonomy {

// The label of a category: the built-in one's text in the table's language
// while its stored name is the built-in name, else the stored name.
QString categoryDisplayName(const AppLocalizations& texts, std::string_view id, const QString& storedName);

// The name to store after an edit dialog: the stored built-in name when the
// field still holds the label it was opened with, else the edited text.
QString categoryNameToStore(const AppLocalizations& texts, std::string_view id, const QString& storedName,
                            const QString& edited);

// Whether the id is one of the built-in categories.
bool isSeededCategory(std::string_view id);

}  // namespace cindral::taxonomy
