#pragma once
// Text from images. Recognition is not available on the desktop: the
// review page asks the service and reports that it is unsupported.

#include <QString>

#include <optional>

namespace cindral {

class OcrService {
 public:
  bool isSupported() const { return false; }
  // None: no recogniser on this platform.
  std::optional<QString> recognize(const QString& imagePath) const { return std::nullopt; }
  void dispose() {}
};

}  // namespace cindral
