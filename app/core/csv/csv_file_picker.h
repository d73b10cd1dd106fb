#pragma once
// Picking a CSV (or text) file for an import: its name and bytes, or
// nothing when the user cancels.

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

namespace cindral {

struct PickedCsvFile {
  QString name;
  QByteArray bytes;
};

class CsvFilePicker {
 public:
  virtual ~CsvFilePicker() = default;
  virtual QCoro::Task<std::optional<PickedCsvFile>> pick() = 0;
};

}  // namespace cindral
