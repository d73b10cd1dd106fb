#pragma once
// Providers of the CSV activity import: the service (with its own kernel
// executor, disposed with it), the template repository and its list. Each
// is made anew when the database is replaced.

#include <memory>
#include <vector>

#include "core/database/tables/import_template_records.h"
#include "core/providers/providers.h"
#include "features/import/data/activity_import_service.h"
#include "features/import/data/import_template_repository.h"

namespace cindral::csvimport {

extern const Provider<std::shared_ptr<ActivityImportService>> activityImportServiceProvider;
extern const Provider<std::shared_ptr<ImportTemplateRepository>> importTemplateRepositoryProvider;
extern const StreamProvider<std::vector<db::ImportTemplateRecord>> importTemplatesProvider;

}  // namespace cindral::csvimport
