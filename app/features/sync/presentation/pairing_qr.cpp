/*
 * Encodes text as a QR symbol with libqrencode, first as an image of one pixel per module, then
 * enlarged into a PNG data URL. Empty or unencodable text gives a null image, which becomes an
 * empty URL.
 */
#include "features/sync/presentation/pairing_qr.h"

#include <QBuffer>

#include <memory>

#include <qrencode.h>

namespace cindral::sync {

namespace {
constexpr int kQuietZone = 4;
}

QImage pairingQrImage(const QString& text) {
  if (text.isEmpty()) return {};
  const QByteArray utf8 = text.toUtf8();
  // Medium correction: room to spare for a phone camera at arm's length.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(static_cast<int>(utf8.size()), reinterpret_cast<const unsigned char*>(utf8.constData()), 0,
                        QR_ECLEVEL_M),
      &QRcode_free);
  if (!code) return {};
  const int width = code->width;
  // A symbol 21 modules wide gives 21 + 2 * 4 = 29 pixels a side.
  const int side = width + 2 * kQuietZone;
  QImage image(side, side, QImage::Format_Grayscale8);
  image.fill(255);
  for (int y = 0; y < width; ++y) {
    uchar* line = image.scanLine(y + kQuietZone);
    for (int x = 0; x < width; ++x) {
      // Only the lowest bit tells black from white; the other bits describe the symbol's
      // structure.
      if (code->data[y * width + x] & 1) line[x + kQuietZone] = 0;
    }
  }
  return image;
}

QString pairingQrDataUrl(const QString& text, int pixelsPerModule) {
  const QImage modules = pairingQrImage(text);
  if (modules.isNull()) return {};
  // Nearest-pixel scaling keeps the module edges sharp: 29 modules at 8 pixels each give 232.
  const QImage scaled = modules.scaled(modules.width() * pixelsPerModule, modules.height() * pixelsPerModule,
                                       Qt::IgnoreAspectRatio, Qt::FastTransformation);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  scaled.save(&buffer, "PNG");
  return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

}  // namespace cindral::sync
