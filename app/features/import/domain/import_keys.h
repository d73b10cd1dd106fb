#pragma once
// The keys by which an imported row is known. They stand in stored
// activities (idempotency_key, source_record_id, id) and in import runs, so
// an import recognises rows that earlier imports wrote: never change them.

#include <string>
#include <string_view>

#include "features/import/domain/import_models.h"

namespace cindral::csvimport {

inline constexpr std::string_view kImportSourceSystem = "CSV";

// "content:" + 16 parts joined with "|": account, type, subtype, day,
// symbol, quantity, unit price, amount, fee, tax, currency, provider symbol,
// status, source group, override, FX rate.
std::string importContentKey(std::string_view accountId, const ActivityDraft& draft);
// "csv:" + account + ":" + fingerprint + ":" + row.
std::string importRowKey(std::string_view accountId, std::string_view fingerprint, int rowNumber);
// "csv-" + account + "-" + fingerprint + "-" + row.
std::string importActivityId(std::string_view accountId, std::string_view fingerprint, int rowNumber);

}  // namespace cindral::csvimport
