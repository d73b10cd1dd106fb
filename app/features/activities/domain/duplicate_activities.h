#pragma once
// Activities that agree on every field of the economic event (account, type,
// subtype, local day, asset, amounts, currency, external flag) are taken for
// one event entered twice. Pure: works on whatever list it is given.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/database/tables/activity_records.h"

namespace cindral::activities {

struct DuplicateActivityGroup {
  // Two or more, oldest first (by creation time).
  std::vector<db::ActivityRecord> activities;
};

// The twelve-part key joined with "|"; the day is the local calendar day.
std::string duplicateActivityKey(const db::ActivityRecord& activity);

// Larger groups first; each group oldest first.
std::vector<DuplicateActivityGroup> findDuplicateActivityGroups(const std::vector<db::ActivityRecord>& activities);

// "YYYY-MM-DD" of the instant in local time. Remembers the day of each
// quarter hour it has seen (zone offsets and their changes fall on quarter
// hours), so a ledger of 200,000 rows asks the zone rules far less often.
class LocalDayKeys {
 public:
  const std::string& operator()(db::UnixTime time);

 private:
  std::unordered_map<std::int64_t, std::string> byQuarterHour_;
};

}  // namespace cindral::activities
