/*
 * Packs activities into small rows that refer to their texts by number. Ids, notes and metadata go
 * one after another into a single buffer and are found by offset and size, while repeated words
 * such as currencies are stored once and found by index. add() fills these stores and record()
 * rebuilds an activity from them.
 */
#include "features/activities/data/activity_entries.h"

#include <stdexcept>

#include "features/activities/domain/activity_charge_line.h"

namespace cindral::activities {

void ActivityEntries::reserve(std::size_t count) {
  rows_.reserve(count);
  // An id is a uuid of 36 characters.
  texts_.reserve(count * 40);
}

std::uint32_t ActivityEntries::word(const std::string& text) {
  // "USD" first gets 0, then "EUR" 1, and "USD" again 0. Words are only appended, so an index held
  // by a row stays right.
  auto [it, added] = wordIndex_.try_emplace(text, static_cast<std::uint32_t>(words_.size()));
  if (added) words_.push_back(text);
  return it->second;
}

ActivityEntries::Span ActivityEntries::keep(const std::optional<std::string>& text) {
  // An absent text has size kNone and an empty one size 0, so the two remain distinct when read
  // back.
  if (!text) return {};
  // Keeps offsets and sizes below kNone, so that no real size can read as "no text". Offsets
  // survive growth of the buffer, which pointers would not.
  if (texts_.size() + text->size() >= kNone) throw std::length_error("activity texts beyond 4 GB");
  const Span span{static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint32_t>(text->size())};
  texts_ += *text;
  return span;
}

std::optional<std::string> ActivityEntries::optText(const Span& span) const {
  if (span.size == kNone) return std::nullopt;
  return std::string(view(span));
}

void ActivityEntries::add(const db::ActivityRecord& activity) {
  Row& row = rows_.emplace_back();
  row.date = activity.activityDate;
  row.quantity = activity.quantity;
  row.unitPrice = activity.unitPrice;
  row.amount = activity.amount;
  row.splitRatio = activity.splitRatio;
  row.id = keep(activity.id);
  row.notes = keep(activity.notes);
  // Metadata matters to a tile only for its charge lines; other texts
  // (import payloads, sync stamps) are not kept.
  if (activity.metadataJson && ActivityChargeLine::mayHoldLines(*activity.metadataJson)) {
    row.metadata = keep(activity.metadataJson);
  }
  row.account = word(activity.accountId);
  if (activity.assetId) row.asset = word(*activity.assetId);
  row.typeText = word(activity.type);
  row.status = word(activity.status);
  row.currency = word(activity.currency);
  // The parsed type serves comparisons; the text kept above lets record() return the type exactly
  // as stored.
  row.kind = activityTypeFromStorage(activity.type);
}

const std::string* ActivityEntries::assetId(std::size_t i) const {
  const std::uint32_t asset = rows_[i].asset;
  // Points into `words_`, so a later add() that grows the vector invalidates it.
  return asset == kNone ? nullptr : &words_[asset];
}

std::optional<std::string_view> ActivityEntries::notes(std::size_t i) const {
  const Span& span = rows_[i].notes;
  if (span.size == kNone) return std::nullopt;
  return view(span);
}

std::size_t ActivityEntries::memoryBytes() const {
  std::size_t bytes = rows_.capacity() * sizeof(Row) + texts_.capacity() + words_.capacity() * sizeof(std::string);
  // Counts each word again for its key in `wordIndex_`; the map's own node and bucket overhead is
  // left out.
  for (const auto& w : words_) bytes += w.capacity() + sizeof(std::string) + sizeof(std::uint32_t);
  return bytes;
}

db::ActivityRecord ActivityEntries::record(std::size_t i) const {
  const Row& row = rows_[i];
  db::ActivityRecord a;
  a.id = std::string(view(row.id));
  a.accountId = words_[row.account];
  if (row.asset != kNone) a.assetId = words_[row.asset];
  a.type = words_[row.typeText];
  a.status = words_[row.status];
  a.activityDate = row.date;
  a.quantity = row.quantity;
  a.unitPrice = row.unitPrice;
  a.amount = row.amount;
  a.splitRatio = row.splitRatio;
  a.currency = words_[row.currency];
  a.notes = optText(row.notes);
  a.metadataJson = optText(row.metadata);
  return a;
}

}  // namespace cindral::activities
