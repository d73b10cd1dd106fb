#pragma once
// The projection-marker triggers: every insert, update and delete on the
// eight tables that feed the projection upserts a dirty marker into
// projection_state_records, inside the writer's own statement.

#include <span>
#include <string>
#include <string_view>

namespace cindral::db {

// The 24 trigger names in script order.
std::span<const std::string_view> projectionTriggerNames();

// The tables that carry triggers, in the order the migration tests them.
std::span<const std::string_view> projectionMarkerTables();

// Drops the 24 triggers if they exist, then creates them; one script.
const std::string& projectionTriggerScript();

// A full mark of "@all": inserted dirty from 0 at version 1, or reset to 0
// with the version raised by one.
std::string_view projectionSeedSql();

// SQL that turns a stored time into the Unix seconds of local midnight of
// its local calendar date (0 when SQLite cannot read it).
std::string localDayOf(std::string_view timeExpression);

}  // namespace cindral::db
