#pragma once
// The one line a page shows for a failed sign-in or account operation. For
// account and password sign-in, wrong credentials read as a localised
// sentence; otherwise an AuthException shows its message unchanged.

#include <QString>

#include <exception>

namespace cindral {

QString authErrorText(std::exception_ptr error, bool accountLogin = false);

}  // namespace cindral
