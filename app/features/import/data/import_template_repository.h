#pragma once
// ImportTemplateRepository: named import templates (format settings and
// column mapping) in import_template_records, one per trimmed name. They stay
// on the device: no sync-outbox record.

#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/database/app_database.h"
#include "core/database/tables/import_template_records.h"
#include "core/providers/stream.h"
#include "features/import/domain/csv_import_config.h"

namespace cindral::csvimport {

class ImportTemplateRepository {
 public:
  using Clock = db::UnixTime (*)();
  explicit ImportTemplateRepository(std::shared_ptr<db::AppDatabase> database, Clock clock = &db::UnixTime::now);

  // Every template by name, again after each change of the table.
  Stream<std::vector<db::ImportTemplateRecord>> watchAll() const;
  // Saves under the trimmed name (an existing template of that exact name
  // keeps its id and creation time); the account is written as given, so
  // none clears it. Fails before writing when the name is taken twice.
  QCoro::Task<db::ImportTemplateRecord> save(std::optional<std::string> accountId, std::string name,
                                             ImportTemplateConfig config) const;

 private:
  std::weak_ptr<db::AppDatabase> database_;
  Clock clock_;
};

}  // namespace cindral::csvimport
