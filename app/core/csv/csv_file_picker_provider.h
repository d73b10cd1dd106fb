#pragma once
// The CSV file picker every import reads once per pick; start-up gives a
// FileSelectorCsvFilePicker over the platform's open-file dialog.

#include <memory>

#include "core/csv/csv_file_picker.h"
#include "core/providers/providers.h"

namespace cindral {

inline const Provider<std::shared_ptr<CsvFilePicker>> csvFilePickerProvider{"csvFilePickerProvider", mustOverride(),
                                                                           Lifetime::KeepAlive};

}  // namespace cindral
