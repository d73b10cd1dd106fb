/*
 * Records valuation diagnostics as small entries that point at interned texts, and builds the full
 * messages only when they are read. Writers go through push, which gathers one day's entries into
 * a run; when the next run starts, foldLast merges the finished one into its predecessor if it
 * repeats it. Readers go the other way: locate turns a list index into a pattern entry and a day,
 * and at fills the template from these. The last run's entries lie at the tail of patterns_, which
 * is what lets push extend them and foldLast cut them off.
 */
#include "features/portfolio/domain/valuation/value_diagnostics.h"

#include <algorithm>
#include <bit>
#include <iterator>

namespace cindral::kernel {

// Built once on first use; the list is const, so holders can share it without one changing it for
// another.
const std::shared_ptr<const ValueDiagnostics>& ValueDiagnostics::none() {
  static const auto empty = std::make_shared<const ValueDiagnostics>();
  return empty;
}

// The shift keeps the product's top bits, as many as the table size needs: 16 slots give a shift
// of 60 and results 0 to 15. Call it only once hints_ has been sized, because the initial shift of
// 64 is not defined for a 64-bit value.
std::size_t ValueDiagnostics::hintSlot(const char* data) const noexcept {
  return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(data) * 0x9E3779B97F4A7C15ull) >> hintShift_);
}

std::uint32_t ValueDiagnostics::intern(std::string_view text) {
  if (!hints_.empty()) {
    const Hint& hint = hints_[hintSlot(text.data())];
    // The characters are compared too, since the same address may hold another text by now.
    if (hint.data == text.data() && hint.id != kNoText && texts_[hint.id] == text) return hint.id;
  }
  std::uint32_t id = 0;
  if (auto it = index_.find(text); it != index_.end()) {
    id = it->second;
  } else {
    id = static_cast<std::uint32_t>(texts_.size());
    texts_.emplace_back(text);
    // The index keeps its own copy of the key, so texts_ may reallocate freely.
    index_.emplace(texts_.back(), id);
    // Four slots a text, so that few texts share one.
    if (texts_.size() * 2 > hints_.size()) {
      // The first text gives 16 slots; the ninth (18 > 16) asks for 36 and gets 64, with a shift
      // of 58. Growing drops the old hints, which later calls fill in again.
      const std::size_t wanted = std::bit_ceil(std::max<std::size_t>(16, texts_.size() * 4));
      hints_.assign(wanted, Hint{});
      hintShift_ = 64 - std::countr_zero(wanted);
    }
  }
  hints_[hintSlot(text.data())] = Hint{text.data(), id};
  return id;
}

const std::string& ValueDiagnostics::text(std::uint32_t id) const {
  static const std::string kEmpty;
  return id == kNoText ? kEmpty : texts_[id];
}

// Needs i < size_. For a run with first 10, length 3, day 100 and step 1, index 17 has offset 7:
// repeat 2, so day 102, and the pattern's second entry.
ValueDiagnostics::Located ValueDiagnostics::locate(std::size_t i) const {
  // The last run whose first entry is at or before i.
  const auto it = std::upper_bound(runs_.begin(), runs_.end(), i,
                                   [](std::size_t at, const Run& r) { return at < r.first; });
  const Run& r = *std::prev(it);
  const std::size_t offset = i - r.first;
  const auto repeat = static_cast<std::int32_t>(offset / r.length);
  return Located{&patterns_[r.pattern + offset % r.length], r.day + r.step * repeat};
}

void ValueDiagnostics::foldLast() {
  if (runs_.size() < 2) return;
  Run& last = runs_.back();
  Run& before = runs_[runs_.size() - 2];
  if (last.repeats != 1 || before.length != last.length) return;
  // A run that has not repeated yet has no step, so the first fold sets it. After that the day
  // must fit: day 100, step 1 and 3 repeats accept only day 103.
  const std::int32_t step = before.repeats == 1 ? last.day - before.day : before.step;
  if (step == 0 || last.day != before.day + step * static_cast<std::int32_t>(before.repeats)) return;
  const auto from = patterns_.begin();
  // Entries carry no day of their own, and a stale quote stores its quote day rather than its age,
  // so equal gaps on different days compare equal.
  if (!std::equal(from + last.pattern, from + last.pattern + last.length, from + before.pattern)) return;
  before.step = step;
  ++before.repeats;
  // Indices stay valid: size_ is untouched, and the longer run now covers the removed one's
  // positions.
  patterns_.resize(last.pattern);
  runs_.pop_back();
}

void ValueDiagnostics::push(const Entry& e, std::int32_t day) {
  // The last run takes the entry while it holds only the entries of this
  // day that came last; otherwise a new run starts, after the last one is
  // folded into the one before if it can be.
  const bool open = !runs_.empty() && runs_.back().repeats == 1 && runs_.back().day == day &&
                    runs_.back().pattern + runs_.back().length == patterns_.size();
  if (!open) {
    foldLast();
    // Read patterns_.size() after foldLast, which may have shortened it.
    runs_.push_back(Run{size_, static_cast<std::uint32_t>(patterns_.size()), 0, day, 0, 1});
  }
  patterns_.push_back(e);
  ++runs_.back().length;
  ++size_;
}

DiagnosticCode ValueDiagnostics::code(std::size_t i) const {
  switch (kind(i)) {
    case Kind::orphanAsset: return DiagnosticCode::orphanAsset;
    case Kind::missingQuote: return DiagnosticCode::missingQuote;
    case Kind::staleQuote: return DiagnosticCode::staleQuote;
    case Kind::basisUnknown: return DiagnosticCode::basisUnknown;
    default: return DiagnosticCode::missingFx;
  }
}

DiagnosticSeverity ValueDiagnostics::severity(std::size_t i) const {
  return kind(i) == Kind::staleQuote ? DiagnosticSeverity::info : DiagnosticSeverity::warning;
}

KernelDiagnostic ValueDiagnostics::at(std::size_t i) const {
  const Located at = locate(i);
  const Entry& e = *at.entry;
  KernelDiagnostic d;
  d.code = code(i);
  d.severity = severity(i);
  const KernelDate day = KernelDate::fromEpochDay(at.day);
  d.date = day;
  const std::string& account = text(e.account);
  if (e.asset != kNoText) d.assetId = text(e.asset);
  namespace m = messages;
  switch (e.kind) {
    case Kind::cashFx: d.message = m::missingCashFx(account, day, text(e.a), text(e.b)); break;
    case Kind::liabilityFx: d.message = m::missingLiabilityFx(account, day, text(e.a), text(e.b)); break;
    case Kind::orphanAsset: d.message = m::orphanAssetPosition(text(e.asset)); break;
    case Kind::cashPositionFx: d.message = m::missingCashPositionFx(account, day, text(e.a), text(e.b)); break;
    case Kind::missingQuote: d.message = m::missingQuoteValue(account, text(e.a), day); break;
    case Kind::staleQuote:
      // The age is worked out on reading: a quote of day 100 reported on day 108 is 8 days old.
      d.message = m::staleQuote(account, text(e.a), KernelDate::fromEpochDay(e.extra), at.day - e.extra);
      break;
    case Kind::positionFx: d.message = m::missingPositionFx(account, day, text(e.a), text(e.b)); break;
    case Kind::basisUnknown: d.message = m::basisUnknownValue(account, text(e.a), day); break;
    case Kind::costFx: d.message = m::missingCostFx(account, day, text(e.a), text(e.b)); break;
    case Kind::baseFx: d.message = m::missingBaseFx(account, day, text(e.a), text(e.b)); break;
    case Kind::flowFx:
      // Here the account field holds the activity id and extra the account's text id, hence the
      // early return past the common accountId assignment.
      d.message = m::missingFlowFx(account);
      d.activityId = account;
      d.accountId = text(static_cast<std::uint32_t>(e.extra));
      return d;
  }
  d.accountId = account;
  return d;
}

void ValueDiagnostics::appendTo(Diagnostics& out) const {
  out.reserve(out.size() + size_);
  for (std::size_t i = 0; i < size_; ++i) out.push_back(at(i));
}

Diagnostics ValueDiagnostics::toList() const {
  Diagnostics out;
  appendTo(out);
  return out;
}

void ValueDiagnostics::addAccountDay(Kind kind, std::string_view accountId, KernelDate day, std::string_view from,
                                     std::string_view to) {
  push(Entry{kind, intern(accountId), kNoText, intern(from), intern(to), 0}, day.epochDay());
}

void ValueDiagnostics::addAsset(Kind kind, std::string_view accountId, KernelDate day, std::string_view assetId,
                                std::string_view symbolOrFrom, std::string_view to) {
  Entry e{kind, intern(accountId), intern(assetId), kNoText, kNoText, 0};
  if (kind != Kind::orphanAsset) e.a = intern(symbolOrFrom);
  // Only these templates print a target currency; for other kinds b stays kNoText.
  if (kind == Kind::cashPositionFx || kind == Kind::positionFx || kind == Kind::costFx) e.b = intern(to);
  push(e, day.epochDay());
}

void ValueDiagnostics::addStaleQuote(std::string_view accountId, KernelDate day, std::string_view assetId,
                                     std::string_view symbol, KernelDate quoteDay) {
  push(Entry{Kind::staleQuote, intern(accountId), intern(assetId), intern(symbol), kNoText, quoteDay.epochDay()},
       day.epochDay());
}

void ValueDiagnostics::addFlowFx(std::string_view activityId, std::string_view accountId, KernelDate day) {
  push(Entry{Kind::flowFx, intern(activityId), kNoText, kNoText, kNoText, static_cast<std::int32_t>(intern(accountId))},
       day.epochDay());
}

// The other list must not be this one, as its vectors are walked while these grow. Days may start
// again lower afterwards, which is fine because locate searches by index.
void ValueDiagnostics::append(const ValueDiagnostics& other) {
  if (other.empty()) return;
  // Has to come before the copy: foldLast looks only at the last run, and the offset below must
  // count the shortened patterns.
  foldLast();
  auto re = [&](std::uint32_t id) { return id == kNoText ? kNoText : intern(other.texts_[id]); };
  const auto offset = static_cast<std::uint32_t>(patterns_.size());
  patterns_.reserve(patterns_.size() + other.patterns_.size());
  for (const Entry& e : other.patterns_) {
    Entry c = e;
    c.account = re(e.account);
    c.asset = re(e.asset);
    c.a = re(e.a);
    c.b = re(e.b);
    // Only for this kind is extra a text id; a stale quote's day must be copied unchanged.
    if (e.kind == Kind::flowFx) c.extra = static_cast<std::int32_t>(re(static_cast<std::uint32_t>(e.extra)));
    patterns_.push_back(c);
  }
  runs_.reserve(runs_.size() + other.runs_.size());
  for (Run r : other.runs_) {
    // size_ is still the old count here, so it shifts each copied run by the same amount.
    r.first += size_;
    r.pattern += offset;
    runs_.push_back(r);
  }
  size_ += other.size_;
}

}  // namespace cindral::kernel
