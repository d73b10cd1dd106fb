/*
 * Each factory reads its services from the provider scope and hands them to a new view model,
 * leaving the route match unused. No parent is set here, so the caller takes over ownership.
 */
#include "features/quotes/presentation/quote_pages.h"

#include "core/csv/csv_file_picker_provider.h"
#include "core/database/database_providers.h"
#include "features/quotes/data/manual_quote_writer.h"
#include "features/quotes/data/quote_sync_providers.h"
#include "features/quotes/presentation/quote_import_view_model.h"
#include "features/quotes/presentation/quote_list_view_model.h"

namespace cindral::quotes {

QObject* makeQuoteListViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  std::shared_ptr<db::AppDatabase> database = scope.read(db::appDatabaseProvider);
  // The writer shares the list's database, so both work on the same stored quotes.
  return new QuoteListViewModel(database, std::make_shared<OutboxManualQuoteWriter>(database));
}

QObject* makeQuoteImportViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  return new QuoteImportViewModel(scope.read(quoteImportServiceProvider), scope.read(csvFilePickerProvider));
}

}  // namespace cindral::quotes
