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

// Points into the list it was found in (a generated ledger of 200,000 rows
// has tens of thousands of repeats: copying them would cost more than
// finding them), so that list must outlive the group.
struct DuplicateActivityGroup {
  // Two or more, oldest first (by creation time).
  std::vector<const db::ActivityRecord*> activities;
};

// The twelve-part key joined with "|"; the day is the local calendar day.
std::string duplicateActivityKey(const db::ActivityRecord& activity);

// Larger groups first; each group oldest first.
std::vector<DuplicateActivityGroup> findDuplicateActivityGroups(const std::vector<db::ActivityRecord>& activities);

// "YYYY-MM-DD" of the instant in local time. Asks the zone rules once per
// UTC day (twice: its first and last second) and keeps the day texts, so a
// ledger of 200,000 rows costs a few thousand zone look-ups; a UTC day with
// an offset change in it is asked per instant.
class LocalDayKeys {
 public:
  const std::string& operator()(db::UnixTime time);

 private:
  struct Offsets {
    int atStart;
    int atEnd;
  };
  std::unordered_map<std::int64_t, Offsets> offsetsByUtcDay_;
  std::unordered_map<std::int64_t, std::string> textByLocalDay_;
};

}  // namespace cindral::activities
