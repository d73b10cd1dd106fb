#include "features/activities/domain/duplicate_activities.h"

#include <QDateTime>

#include <algorithm>
#include <unordered_map>

#include "core/domain/sync_ids.h"

namespace cindral::activities {

namespace {

constexpr std::int64_t kDay = 86'400;

int offsetAt(std::int64_t seconds) { return QDateTime::fromSecsSinceEpoch(seconds).offsetFromUtc(); }

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

void appendUpper(std::string& out, const std::string& text) {
  for (char c : text) out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
}

void appendDecimal(std::string& out, const std::optional<Decimal>& value) {
  if (value) value->appendTo(out);
}

std::string keyOf(const db::ActivityRecord& a, const std::string& day) {
  std::string key;
  key.reserve(128);
  key += a.accountId;
  key += '|';
  key += a.type;
  key += '|';
  if (a.subtype) key += *a.subtype;
  key += '|';
  key += day;
  key += '|';
  if (a.assetId) key += *a.assetId;
  key += '|';
  appendDecimal(key, a.quantity);
  key += '|';
  appendDecimal(key, a.unitPrice);
  key += '|';
  appendDecimal(key, a.amount);
  key += '|';
  appendDecimal(key, a.fee);
  key += '|';
  appendDecimal(key, a.tax);
  key += '|';
  appendUpper(key, a.currency);
  key += '|';
  if (a.isExternal) key += *a.isExternal ? "true" : "false";
  return key;
}

}  // namespace

const std::string& LocalDayKeys::operator()(db::UnixTime time) {
  const std::int64_t t = time.seconds();
  const std::int64_t utcDay = floorDiv(t, kDay);
  auto [found, inserted] = offsetsByUtcDay_.try_emplace(utcDay);
  if (inserted) found->second = {offsetAt(utcDay * kDay), offsetAt(utcDay * kDay + kDay - 1)};
  const Offsets offsets = found->second;
  const int offset = offsets.atStart == offsets.atEnd ? offsets.atStart : offsetAt(t);
  const std::int64_t localDay = floorDiv(t + offset, kDay);
  auto [text, added] = textByLocalDay_.try_emplace(localDay);
  if (added) {
    // Day 0 is 1970-01-01, Julian day 2440588.
    text->second = SyncIds::dayKey(QDate::fromJulianDay(2'440'588 + localDay)).toStdString();
  }
  return text->second;
}

std::string duplicateActivityKey(const db::ActivityRecord& activity) {
  LocalDayKeys days;
  return keyOf(activity, days(activity.activityDate));
}

std::vector<DuplicateActivityGroup> findDuplicateActivityGroups(const std::vector<db::ActivityRecord>& activities) {
  LocalDayKeys days;
  // Bucket per key, in the order keys first came; members chained through
  // `next` so a ledger of unique rows makes no vector per row.
  constexpr std::size_t kEnd = static_cast<std::size_t>(-1);
  std::unordered_map<std::string, std::size_t> bucketOf;
  bucketOf.reserve(activities.size());
  std::vector<std::size_t> head, tail, size;
  std::vector<std::size_t> next(activities.size(), kEnd);
  std::string key;
  for (std::size_t i = 0; i < activities.size(); ++i) {
    const auto& a = activities[i];
    key = keyOf(a, days(a.activityDate));
    auto [it, inserted] = bucketOf.try_emplace(std::move(key), head.size());
    if (inserted) {
      head.push_back(i);
      tail.push_back(i);
      size.push_back(1);
    } else {
      const std::size_t b = it->second;
      next[tail[b]] = i;
      tail[b] = i;
      ++size[b];
    }
  }
  std::vector<DuplicateActivityGroup> groups;
  for (std::size_t b = 0; b < head.size(); ++b) {
    if (size[b] < 2) continue;
    DuplicateActivityGroup group;
    group.activities.reserve(size[b]);
    for (std::size_t i = head[b]; i != kEnd; i = next[i]) group.activities.push_back(&activities[i]);
    std::stable_sort(group.activities.begin(), group.activities.end(),
                     [](const db::ActivityRecord* x, const db::ActivityRecord* y) { return x->createdAt < y->createdAt; });
    groups.push_back(std::move(group));
  }
  std::stable_sort(groups.begin(), groups.end(), [](const DuplicateActivityGroup& x, const DuplicateActivityGroup& y) {
    return x.activities.size() > y.activities.size();
  });
  return groups;
}

}  // namespace cindral::activities
