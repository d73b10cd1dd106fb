#include "features/activities/domain/duplicate_activities.h"

#include <QDateTime>

#include <algorithm>
#include <unordered_map>

#include "core/domain/sync_ids.h"

namespace cindral::activities {

namespace {

constexpr std::int64_t kQuarterHour = 900;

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
  const std::int64_t bucket = floorDiv(time.seconds(), kQuarterHour);
  auto [it, inserted] = byQuarterHour_.try_emplace(bucket);
  if (inserted) {
    it->second = SyncIds::dayKey(QDateTime::fromSecsSinceEpoch(time.seconds())).toStdString();
  }
  return it->second;
}

std::string duplicateActivityKey(const db::ActivityRecord& activity) {
  LocalDayKeys days;
  return keyOf(activity, days(activity.activityDate));
}

std::vector<DuplicateActivityGroup> findDuplicateActivityGroups(const std::vector<db::ActivityRecord>& activities) {
  LocalDayKeys days;
  // Bucket index per key; buckets keep the order their keys first came in.
  std::unordered_map<std::string, std::size_t> bucketOf;
  bucketOf.reserve(activities.size());
  std::vector<std::vector<std::size_t>> buckets;
  for (std::size_t i = 0; i < activities.size(); ++i) {
    const auto& a = activities[i];
    auto [it, inserted] = bucketOf.try_emplace(keyOf(a, days(a.activityDate)), buckets.size());
    if (inserted) buckets.emplace_back();
    buckets[it->second].push_back(i);
  }
  std::vector<DuplicateActivityGroup> groups;
  for (auto& bucket : buckets) {
    if (bucket.size() < 2) continue;
    DuplicateActivityGroup group;
    group.activities.reserve(bucket.size());
    for (std::size_t i : bucket) group.activities.push_back(activities[i]);
    std::stable_sort(group.activities.begin(), group.activities.end(),
                     [](const db::ActivityRecord& x, const db::ActivityRecord& y) { return x.createdAt < y.createdAt; });
    groups.push_back(std::move(group));
  }
  std::stable_sort(groups.begin(), groups.end(), [](const DuplicateActivityGroup& x, const DuplicateActivityGroup& y) {
    return x.activities.size() > y.activities.size();
  });
  return groups;
}

}  // namespace cindral::activities
