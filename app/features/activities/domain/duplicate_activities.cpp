/*
 * Finds activities that agree on all key parts, and can also write that key as text. The search
 * hashes each row's parts into buckets, splits each bucket by real comparison, drops groups of one
 * and sorts what is left. Both ways take the local day from LocalDayKeys, whose cached texts the
 * search points to while it runs. keyOf, keyHash and sameKey must cover the same fields: a part
 * added to one belongs in the others too.
 */
#include "features/activities/domain/duplicate_activities.h"

#include <QDateTime>

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "core/domain/sync_ids.h"

namespace cindral::activities {

namespace {

constexpr std::int64_t kDay = 86'400;

// Seconds to add to UTC for local time at that instant, by the system's zone.
int offsetAt(std::int64_t seconds) { return QDateTime::fromSecsSinceEpoch(seconds).offsetFromUtc(); }

// Plain division cuts toward zero, which would put instants before 1970 in the wrong day. For -1
// second, -1 / 86400 is 0, but the remainder is non-zero and the signs differ, so 1 is taken off
// and the day is -1.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

void appendUpper(std::string& out, const std::string& text) {
  for (char c : text) out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
}

void appendDecimal(std::string& out, const std::optional<Decimal>& value) {
  if (value) value->appendTo(out);
}

// Separators are written for absent parts too, so each part keeps its position: account "a1" and
// type "buy" without a subtype start as "a1|buy||".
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

// The key's parts hashed as keyOf would join them; the currency ignores case.
std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  // The result depends on the order of the calls, so swapping quantity and unit price normally
  // gives a different hash.
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h;
}
std::uint64_t textHash(std::string_view text) { return std::hash<std::string_view>{}(text); }
// Adding 1 sets a present value apart from an absent one, which is 0. Should the sum wrap round to
// 0, that is only a collision, and sameKey settles those.
std::uint64_t optionalTextHash(const std::optional<std::string>& text) { return text ? textHash(*text) + 1 : 0; }
std::uint64_t decimalHash(const std::optional<Decimal>& value) { return value ? value->hash() + 1 : 0; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::uint64_t keyHash(const db::ActivityRecord& a, const std::string& day) {
  std::uint64_t h = textHash(a.accountId);
  h = mix(h, textHash(a.type));
  h = mix(h, optionalTextHash(a.subtype));
  h = mix(h, textHash(day));
  h = mix(h, optionalTextHash(a.assetId));
  h = mix(h, decimalHash(a.quantity));
  h = mix(h, decimalHash(a.unitPrice));
  h = mix(h, decimalHash(a.amount));
  h = mix(h, decimalHash(a.fee));
  h = mix(h, decimalHash(a.tax));
  // The currency is hashed in upper case because sameCurrency ignores case. Hashing the raw text
  // would put "usd" and "USD" in different buckets, where they would never be compared.
  std::uint64_t c = 1469598103934665603ull;
  for (char ch : a.currency) c = (c ^ static_cast<unsigned char>(upper(ch))) * 1099511628211ull;
  h = mix(h, c);
  return mix(h, a.isExternal ? (*a.isExternal ? 2 : 1) : 0);
}

bool sameCurrency(const std::string& x, const std::string& y) {
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (upper(x[i]) != upper(y[i])) return false;
  }
  return true;
}

// Equal exactly when keyOf gives equal keys for the same day (decimals write
// out canonically, so equal values are equal texts).
bool sameKey(const db::ActivityRecord& x, const db::ActivityRecord& y) {
  // The day is not compared here; the caller compares the day texts itself.
  return x.accountId == y.accountId && x.type == y.type && x.subtype == y.subtype && x.assetId == y.assetId &&
         x.quantity == y.quantity && x.unitPrice == y.unitPrice && x.amount == y.amount && x.fee == y.fee &&
         x.tax == y.tax && sameCurrency(x.currency, y.currency) && x.isExternal == y.isExternal;
}

}  // namespace

// Shifts the instant by its local offset and then takes the day. With an offset of 3600, second
// 84600 (23:30 UTC on day 0) becomes 88200, which is local day 1, or 1970-01-02. The returned text
// lives as long as this object, since entries are never erased.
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
  // Rows are bucketed by a hash of the key's parts (no key text is built:
  // on a large ledger that allocation was most of the cost), and a bucket is
  // split by comparing the parts themselves, so a collision never merges.
  LocalDayKeys days;
  const std::size_t n = activities.size();
  std::vector<const std::string*> dayOf(n);
  std::unordered_map<std::uint64_t, std::size_t> bucketOf;
  bucketOf.reserve(n);
  constexpr std::size_t kEnd = static_cast<std::size_t>(-1);
  // Each bucket is a linked list of row numbers in input order: head, tail and size are indexed by
  // bucket, next by row. If rows 0, 2 and 5 share a hash, head is 0, next[0] is 2, next[2] is 5,
  // next[5] is kEnd, tail is 5 and size is 3.
  std::vector<std::size_t> head, tail, size;
  std::vector<std::size_t> next(n, kEnd);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& a = activities[i];
    dayOf[i] = &days(a.activityDate);  // element references survive rehashing
    auto [it, inserted] = bucketOf.try_emplace(keyHash(a, *dayOf[i]), head.size());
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
  struct Found {
    std::size_t first;
    DuplicateActivityGroup group;
  };
  std::vector<Found> found;
  for (std::size_t b = 0; b < head.size(); ++b) {
    if (size[b] < 2) continue;
    // Groups from this position on belong to the current bucket, so the search below skips those
    // of earlier buckets.
    const std::size_t before = found.size();
    for (std::size_t i = head[b]; i != kEnd; i = next[i]) {
      const auto& a = activities[i];
      auto same = std::find_if(found.begin() + static_cast<std::ptrdiff_t>(before), found.end(), [&](const Found& f) {
        return *dayOf[f.first] == *dayOf[i] && sameKey(activities[f.first], a);
      });
      if (same == found.end()) {
        found.push_back({i, {}});
        // push_back may have moved the elements, so the iterator is taken afresh.
        same = found.end() - 1;
      }
      same->group.activities.push_back(&a);
    }
    // A bucket of two or more can still hold single rows when different keys share a hash; those
    // are removed here.
    found.erase(std::remove_if(found.begin() + static_cast<std::ptrdiff_t>(before), found.end(),
                               [](const Found& f) { return f.group.activities.size() < 2; }),
                found.end());
  }
  // Larger groups first; equal sizes in the order their keys first came.
  std::sort(found.begin(), found.end(), [](const Found& x, const Found& y) {
    if (x.group.activities.size() != y.group.activities.size()) {
      return x.group.activities.size() > y.group.activities.size();
    }
    // No two groups share a first row, so this order is total and the unstable sort still gives
    // one fixed result.
    return x.first < y.first;
  });
  std::vector<DuplicateActivityGroup> groups;
  groups.reserve(found.size());
  for (Found& f : found) {
    // Rows created at the same time keep their input order.
    std::stable_sort(f.group.activities.begin(), f.group.activities.end(),
                     [](const db::ActivityRecord* x, const db::ActivityRecord* y) { return x->createdAt < y->createdAt; });
    groups.push_back(std::move(f.group));
  }
  return groups;
}

}  // namespace cindral::activities
