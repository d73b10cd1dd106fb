#pragma once
// Text from images. Recognition is not available on the desktop: the
// review page reads the service and reports that it is unsupported.

#include <QString>

#include <memory>
#include <optional>

#include "core/providers/providers.h"

namespace cindral {

class OcrService {
 public:
  bool isSupported() const { return false; }
  // None: there is no recogniser on this platform.
  std::optional<QString> recognize(const QString& imagePath) const { return std::nullopt; }
  void dispose() {}
};

inline const Provider<std::shared_ptr<OcrService>> ocrServiceProvider{"ocrServiceProvider", [](Ref ref) {
  auto service = std::make_shared<OcrService>();
  ref.onDispose([service] { service->dispose(); });
  return service;
}};

}  // namespace cindral
