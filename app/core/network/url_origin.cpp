/*
 * Compares two URLs by scheme and host, ignoring case, and then by effective port, so an https URL
 * without a port matches one that names 443.
 */
#include "core/network/url_origin.h"

namespace cindral {

namespace {

int effectivePort(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (scheme == u"https") return url.port(443);
  if (scheme == u"http") return url.port(80);
  // Other schemes get no default port, so two URLs that both omit it compare equal as -1.
  return url.port(-1);
}

}  // namespace

bool sameOrigin(const QUrl& a, const QUrl& b) {
  if (!a.isValid() || !b.isValid() || a.host().isEmpty() || b.host().isEmpty()) return false;
  return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
         a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && effectivePort(a) == effectivePort(b);
}

}  // namespace cindral
