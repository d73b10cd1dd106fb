#pragma once
// Keeping secrets out of network log lines.

#include <QString>
#include <QStringView>
#include <QUrl>

namespace cindral {

// Lower-cased, with every character other than a-z and 0-9 removed.
QString normalizedKey(QStringView key);

// "otp", "verificationcode", "code", "nonce", "wrapped" exactly, a key
// starting with "wrapped" or containing "verifier", or a normalised key
// containing password, passwd, secret, token, authorization, cookie,
// credential, privatekey or signature.
bool isSensitiveKey(QStringView key);

// The URI's text with the values of sensitive query parameters replaced by
// one "***" per name; other parameters keep all their values, and names keep
// the order of their first appearance. A URI without a query is unchanged.
QString displayUri(const QUrl& uri);

}  // namespace cindral
