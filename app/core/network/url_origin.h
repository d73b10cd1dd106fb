#pragma once

#include <QUrl>

namespace cindral {

// Same scheme, host and port (a missing port counts as the scheme's default
// one); URLs without a host have no origin and match nothing.
bool sameOrigin(const QUrl& a, const QUrl& b);

}  // namespace cindral
