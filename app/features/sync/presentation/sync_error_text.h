#pragma once
// The sync state's last error as the user reads it: an event that stops the
// sync is named with the check it failed and what to do about it, in the
// user's language; any other error shows as recorded.

#include <QString>

#include <string>

namespace cindral {
class AppLocalizations;
}

namespace cindral::sync {

// The banner over every page leaves the advice to the page it opens.
enum class SyncErrorAdvice { shown, left };

QString syncLastErrorText(const AppLocalizations& texts, const std::string& lastError,
                          SyncErrorAdvice advice = SyncErrorAdvice::shown);

}  // namespace cindral::sync
