/*
 * Reads the OCR service from a fresh provider container and checks that it is unsupported and
 * recognizes nothing.
 */
#include <gtest/gtest.h>

#include "features/mail/domain/ocr_service.h"

namespace cindral {
namespace {

TEST(OcrService, ReportsUnsupported) {
  ProviderContainer scope;
  const auto service = scope.read(ocrServiceProvider);
  EXPECT_FALSE(service->isSupported());
  EXPECT_FALSE(service->recognize("/tmp/receipt.png"));
}

}  // namespace
}  // namespace cindral
