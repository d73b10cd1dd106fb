#pragma once
// An object whose texts come from the current language table follows a
// language change at once: every notify signal without arguments goes out
// again, and every list model it shows is announced as changed throughout.

class QObject;

namespace cindral {

// Announces every property of a view model as changed (each notify signal
// without arguments once) and every list model it shows as changed
// throughout, so that QML reads the texts again from the current table.
void announceTextsChanged(QObject* viewModel);
// Runs announceTextsChanged on the view model after each language change for
// as long as it lives. A view model that stores texts offers an invokable
// retranslate(), run before that.
void followLanguageChanges(QObject* viewModel);

}  // namespace cindral
