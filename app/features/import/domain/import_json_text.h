#pragma once
// The import writes its row documents with the shared JSON text writer.

#include "core/domain/json_text.h"

namespace cindral::csvimport {

using cindral::appendJsonString;
using cindral::appendJsonStringArray;
using cindral::isValidUtf8;

}  // namespace cindral::csvimport
