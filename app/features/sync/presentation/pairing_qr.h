#pragma once
// The pairing payload as a QR code image for the page: crisp black modules
// on white with the standard four-module quiet zone.

#include <QImage>
#include <QString>

namespace cindral::sync {

// One pixel per module plus the quiet zone; a null image when the text
// cannot be encoded.
QImage pairingQrImage(const QString& text);

// The same image scaled by whole pixels as a data: URL a QML Image shows.
QString pairingQrDataUrl(const QString& text, int pixelsPerModule = 8);

}  // namespace cindral::sync
