#include "features/portfolio/domain/kernel/normalize.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <stdexcept>

#include "core/domain/text_rules.h"
#include "features/portfolio/domain/kernel/id_hash.h"
#include "features/portfolio/domain/kernel/fresh_memory.h"

namespace cindral::kernel {
namespace {

// Stored type keys upper-cased, in ActivityType order.
const std::array<std::string, kActivityTypeValues.size()>& upperTypeKeys() {
  static const auto keys = [] {
    std::array<std::string, kActivityTypeValues.size()> k;
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = upperAscii(storageKey(kActivityTypeValues[i]));
    return k;
  }();
  return keys;
}

std::optional<ActivityType> activityTypeFromAnyCase(std::string_view text) {
  const std::string upper = upperAscii(trimmedText(text));
  const auto& keys = upperTypeKeys();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == upper) return kActivityTypeValues[i];
  }
  return std::nullopt;
}

std::optional<std::string> trimmedOrNone(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view t = trimmedText(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// |v| above the magnitude limit. A word-sized coefficient stays below
// 10^19, under the limit at any scale, without a comparison of decimals.
bool aboveMagnitude(const Decimal& v) {
  if (v.coefficient64()) return false;
  return v.abs() > maxKernelMagnitude();
}

bool aboveLimit(const std::optional<Decimal>& v) { return v && aboveMagnitude(*v); }

Decimal absOrZero(const std::optional<Decimal>& v) { return v ? v->abs() : Decimal(); }

std::optional<Decimal> absOrNone(const std::optional<Decimal>& v) {
  if (!v) return std::nullopt;
  return v->abs();
}

// The text trimmed, blank as none; taken from `owned` (the same text) when
// trimming leaves it whole.
std::optional<std::string> trimmedOrNone(const std::optional<std::string>& text, std::optional<std::string>* owned) {
  if (!owned || !text) return trimmedOrNone(text);
  const std::string_view t = trimmedText(*text);
  if (t.empty()) return std::nullopt;
  if (t.size() == text->size()) return std::move(*owned);
  return std::string(t);
}

// One shared text per distinct account id, asset id, group id, currency and
// source of the activities. A ledger has few currencies and sources: those
// met first are found by comparing, without hashing.
struct ActivityTexts {
  SharedStringPool pool;
  SharedStringPool groups;  // apart: many, each met twice, they would slow the others' lookups
  std::array<SharedString, 8> few;
  std::size_t fewCount = 0;

  const SharedString& common(std::string_view text) {
    for (std::size_t i = 0; i < fewCount; ++i) {
      if (few[i].view() == text) return few[i];
    }
    const SharedString& shared = pool.get(text);
    if (fewCount < few.size()) few[fewCount++] = shared;
    return shared;
  }
};

// The canonical fields of an accepted activity, but its date and
// sequence, written into `c` (a new one). With `owned` (the same activity,
// read for the last time) its texts move instead of being copied. `texts`
// (if given) shares the texts.
void canonicalInto(CanonicalActivity& c, const KernelActivity& a, ActivityType type,
                   std::optional<ActivitySubtype> subtype, std::string_view currency, KernelActivity* owned = nullptr,
                   ActivityTexts* texts = nullptr) {
  if (owned) {
    c.id = SharedString(std::move(owned->id));
  } else {
    c.id = a.id;
  }
  if (texts) {
    c.accountId = texts->pool.get(a.accountId);
    if (a.assetId) {
      const std::string_view t = trimmedText(*a.assetId);
      if (!t.empty()) c.assetId = texts->pool.get(t);
    }
  } else {
    c.accountId = owned ? std::move(owned->accountId) : a.accountId;
    c.assetId = trimmedOrNone(a.assetId, owned ? &owned->assetId : nullptr);
  }
  c.type = type;
  c.subtype = subtype;
  c.timestamp = a.timestamp;
  c.createdAt = a.createdAt;
  c.updatedAt = a.updatedAt ? *a.updatedAt : a.createdAt;
  c.quantity = absOrZero(a.quantity);
  c.unitPrice = absOrZero(a.unitPrice);
  c.amount = absOrNone(a.amount);
  c.fee = absOrZero(a.fee);
  c.tax = absOrZero(a.tax);
  c.splitRatio = absOrNone(a.splitRatio);
  if (a.fxRate && a.fxRate->isPositive()) c.fxRate = *a.fxRate;
  if (texts) {
    c.currency = texts->common(currency);
    if (a.sourceGroupId) {
      const std::string_view t = trimmedText(*a.sourceGroupId);
      if (!t.empty()) c.sourceGroupId = texts->groups.get(t);
    }
    if (a.sourceSystem) c.sourceSystem = texts->common(*a.sourceSystem);
  } else {
    c.currency = SharedString(currency);
    c.sourceGroupId = trimmedOrNone(a.sourceGroupId, owned ? &owned->sourceGroupId : nullptr);
    if (owned) {
      c.sourceSystem = std::move(owned->sourceSystem);
    } else {
      c.sourceSystem = a.sourceSystem;
    }
  }
  c.externalTransfer = a.isExternal;
  c.isSecurityTransfer =
      (type == ActivityType::transferIn || type == ActivityType::transferOut) && c.assetId.has_value();
  c.isUserModified = a.isUserModified;
}

CanonicalActivity canonicalOf(const KernelActivity& a, ActivityType type, std::optional<ActivitySubtype> subtype,
                              std::string_view currency) {
  CanonicalActivity c;
  canonicalInto(c, a, type, subtype, currency);
  return c;
}

std::string_view typeTextOf(const KernelActivity& a) {
  if (a.activityTypeOverride && !isBlankText(*a.activityTypeOverride)) return trimmedText(*a.activityTypeOverride);
  return a.type;
}

KernelDiagnostic diag(DiagnosticCode code, DiagnosticSeverity severity, std::string message) {
  KernelDiagnostic d;
  d.code = code;
  d.severity = severity;
  d.message = std::move(message);
  return d;
}

bool quoteWins(const KernelQuote& candidate, QuoteSourcePriority candidatePriority, const KernelQuote& kept,
               QuoteSourcePriority keptPriority) {
  if (candidatePriority != keptPriority) return candidatePriority > keptPriority;
  if (candidate.createdAt.has_value() != kept.createdAt.has_value()) return candidate.createdAt.has_value();
  if (candidate.createdAt && kept.createdAt) {
    const auto c = compareInstants(*candidate.createdAt, *kept.createdAt);
    if (c != 0) return c > 0;
  }
  return candidate.source > kept.source;
}

// quoteWins for rows of blocks.
bool quoteWins(const AssetQuotes& cb, std::size_t ci, QuoteSourcePriority cp, const AssetQuotes& kb, std::size_t ki,
               QuoteSourcePriority kp) {
  if (cp != kp) return cp > kp;
  const std::optional<KernelTime> c = cb.createdAt(ci);
  const std::optional<KernelTime> k = kb.createdAt(ki);
  if (c.has_value() != k.has_value()) return c.has_value();
  if (c && k) {
    const auto order = compareInstants(*c, *k);
    if (order != 0) return order > 0;
  }
  return cb.source(ci) > kb.source(ki);
}

bool fxWins(const KernelFxRate& candidate, const KernelFxRate& kept) {
  const QuoteSourcePriority cp = quotePriorityFor(candidate.source);
  const QuoteSourcePriority kp = quotePriorityFor(kept.source);
  if (cp != kp) return cp > kp;
  if (candidate.source != kept.source) return candidate.source > kept.source;
  return candidate.rate > kept.rate;
}

}  // namespace

QuoteSourcePriority quotePriorityFor(std::string_view source) {
  const std::string s = lowerAscii(trimmedText(source));
  if (s == "manual" || s == "user") return QuoteSourcePriority::manual;
  if (s.find("broker") != std::string::npos) return QuoteSourcePriority::broker;
  if (s.find("import") != std::string::npos || s.find("trade") != std::string::npos) {
    return QuoteSourcePriority::broker;
  }
  return QuoteSourcePriority::provider;
}

CanonicalActivity canonicalFieldsOf(const KernelActivity& a, const KernelAccount& account) {
  const ActivityType type = activityTypeFromAnyCase(typeTextOf(a)).value_or(ActivityType::unknown);
  Diagnostics ignored;
  std::optional<ActivitySubtype> subtype = parseActivitySubtype(a.subtype, ignored, a.id, type);
  std::string_view currency = trimmedText(a.currency);
  if (currency.empty()) currency = account.currency;
  return canonicalOf(a, type, subtype, currency);
}

std::vector<CanonicalActivity> canonicalOutsideSplits(const std::vector<KernelActivity>& activities,
                                                      const KernelPolicy& policy) {
  std::vector<CanonicalActivity> out;
  const KernelAccount none;
  for (const KernelActivity& a : activities) {
    if (!equalsIgnoreAsciiCase(trimmedText(a.status), "POSTED")) continue;
    if (aboveLimit(a.quantity) || aboveLimit(a.unitPrice) || aboveLimit(a.amount) || aboveLimit(a.fee) ||
        aboveLimit(a.tax) || aboveLimit(a.splitRatio)) {
      continue;
    }
    if (activityTypeFromAnyCase(typeTextOf(a)) != ActivityType::split) continue;
    CanonicalActivity c = canonicalFieldsOf(a, none);
    c.date = a.timestamp.hasZeroTimeOfDay() ? KernelPolicy::businessDate(a.activityDate)
                                            : policy.businessDateFromInstant(a.timestamp);
    out.push_back(std::move(c));
  }
  return out;
}

bool canonicalActivityLess(const CanonicalActivity& a, const CanonicalActivity& b) noexcept {
  if (a.date != b.date) return a.date < b.date;
  if (auto c = compareInstants(a.timestamp, b.timestamp); c != 0) return c < 0;
  if (auto c = compareInstants(a.createdAt, b.createdAt); c != 0) return c < 0;
  return a.id < b.id;
}

KernelDate KernelPolicy::businessDateFromInstant(const KernelTime& time) const {
  ensureTimeZonesInitialized();
  const ZoneClock clock(locationFor(timezone));
  return clock.dateOf(time.instantMicros());
}

std::vector<CanonicalActivity> resequenceCanonicalActivities(const std::vector<CanonicalActivity>& activities) {
  std::vector<CanonicalActivity> out = activities;
  std::sort(out.begin(), out.end(), canonicalActivityLess);
  for (std::size_t i = 0; i < out.size(); ++i) out[i].sequence = static_cast<std::int64_t>(i);
  return out;
}

// --------------------------------------------------------------------- step

namespace {

// Activity ids met so far, open addressing over their hashes: eight bytes
// per slot (part of the hash and the activity's position), the texts stay
// with the inputs.
class SeenIds {
 public:
  explicit SeenIds(const std::vector<KernelActivity>& activities) : activities_(activities) {}
  void reserve(std::size_t n) {
    std::size_t capacity = 16;
    while (capacity < 2 * n) capacity *= 2;
    slots_.assign(capacity, Slot{});
    size_ = 0;
  }
  // False when the id of activities[at] was met before.
  bool insert(std::size_t at) {
    if (2 * (size_ + 1) > slots_.size()) grow();
    const std::string_view id = activities_[at].id;
    const std::uint64_t h = hashOf(id);
    const auto tag = static_cast<std::uint32_t>(h >> 32);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.atPlusOne == 0) {
        s = Slot{tag, static_cast<std::uint32_t>(at + 1)};
        ++size_;
        return true;
      }
      if (s.tag == tag && activities_[s.atPlusOne - 1].id == id) return false;
    }
  }

  // Asks for the slot where the probe for the id of activities[at] starts
  // (the table is larger than the caches, so each probe would wait on it).
  // Shown by bench_kernel BM_NormalizeKernelFacts.
  void prefetch(std::size_t at) const noexcept {
    if (slots_.empty()) return;
    const std::uint64_t h = hashOf(activities_[at].id);
    __builtin_prefetch(&slots_[h & (slots_.size() - 1)], 1);
  }

 private:
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t atPlusOne = 0;  // 0: free
  };
  static std::uint64_t hashOf(std::string_view s) noexcept { return hashIdText(s); }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    reserve(std::max<std::size_t>(8, old.size()));
    for (const Slot& s : old) {
      if (s.atPlusOne != 0) insert(s.atPlusOne - 1);
    }
  }
  const std::vector<KernelActivity>& activities_;
  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

struct Candidate {
  std::uint32_t assetRank;
  std::int32_t day;
  std::uint32_t input;
  std::uint32_t assetPos;
  QuoteSourcePriority priority;
};

// Sorts by (asset rank, day, input position), a total order: candidates are
// bucketed by asset (stably, so each bucket keeps input order), and each
// bucket is sorted by day and input. A bucket whose days only fall (quotes
// listed newest first) is turned around run by run.
void sortCandidates(std::vector<Candidate>& candidates, std::size_t assets) {
  std::vector<std::size_t> start(assets + 1, 0);
  for (const Candidate& c : candidates) ++start[c.assetRank + 1];
  for (std::size_t a = 0; a < assets; ++a) start[a + 1] += start[a];
  std::vector<Candidate> sorted(candidates.size());
  {
    std::vector<std::size_t> at(start.begin(), start.end() - 1);
    for (const Candidate& c : candidates) sorted[at[c.assetRank]++] = c;
  }
  auto byDay = [](const Candidate& a, const Candidate& b) {
    if (a.day != b.day) return a.day < b.day;
    return a.input < b.input;
  };
  for (std::size_t a = 0; a < assets; ++a) {
    const auto first = sorted.begin() + static_cast<std::ptrdiff_t>(start[a]);
    const auto last = sorted.begin() + static_cast<std::ptrdiff_t>(start[a + 1]);
    if (std::is_sorted(first, last, byDay)) continue;
    const bool falling = std::is_sorted(first, last, [](const Candidate& x, const Candidate& y) { return x.day > y.day; });
    if (falling) {
      // Days fall and each day's candidates keep input order: reversing the
      // whole and then each day's run gives (day, input) order.
      std::reverse(first, last);
      for (auto run = first; run != last;) {
        auto end = run + 1;
        while (end != last && end->day == run->day) ++end;
        std::reverse(run, end);
        run = end;
      }
    } else {
      std::sort(first, last, byDay);
    }
  }
  candidates = std::move(sorted);
}

}  // namespace

struct NormalizeStep::State {
  const std::vector<KernelAccount>& accounts;
  const std::vector<KernelActivity>& activities;
  const std::vector<KernelAsset>& assets;
  const std::vector<KernelFxRate>& fxRates;
  const KernelPolicy& policy;
  const std::vector<KernelQuote>& quotes;
  // `quotes` and `activities` themselves when the caller gives up their
  // texts (see takeQuoteTextsFrom, takeActivityTextsFrom); else null.
  std::vector<KernelQuote>* ownedQuotes = nullptr;
  std::vector<KernelActivity>* ownedActivities = nullptr;
  // The quotes as columns after `quotes` (none when null), and the same
  // when the caller gives them up (takeQuoteColumnsFrom).
  const QuoteStore* columns = nullptr;
  QuoteStore* ownedColumns = nullptr;
  ActivityTexts idTexts;
  ProgressCallback onProgress;

  enum class Phase { start, activities, sort, quotes, fx, finish, done };
  Phase phase = Phase::start;
  std::size_t next = 0;  // next input activity

  CanonicalFacts facts;
  // The accepted activities in input order, with what their checks found;
  // their canonical forms are made once sorted.
  struct Accepted {
    const KernelAccount* account;
    std::uint32_t at;  // in activities
    KernelDate date;
    ActivityType type;
    std::optional<ActivitySubtype> subtype;
  };
  std::vector<Accepted> accepted;
  SeenIds seenIds{activities};
  std::optional<ZoneClock> zone;

  State(const std::vector<KernelAccount>& ac, const std::vector<KernelActivity>& act,
        const std::vector<KernelAsset>& as, const std::vector<KernelFxRate>& fx, const KernelPolicy& p,
        const std::vector<KernelQuote>& q, ProgressCallback cb)
      : accounts(ac), activities(act), assets(as), fxRates(fx), policy(p), quotes(q), onProgress(std::move(cb)) {}

  void report(std::int64_t done, std::int64_t total) const {
    if (onProgress) onProgress(KernelProgress{KernelStage::normalize, done, total});
  }

  KernelDate businessDateOf(const KernelActivity& a) {
    if (a.timestamp.hasZeroTimeOfDay()) return KernelPolicy::businessDate(a.activityDate);
    if (!zone) {
      ensureTimeZonesInitialized();
      zone.emplace(locationFor(policy.timezone));
    }
    return zone->dateOf(a.timestamp.instantMicros());
  }

  void indexInputs() {
    facts.policy = policy;
    facts.accounts.reserve(accounts.size());
    for (const KernelAccount& a : accounts) facts.accounts.put(a.id, a);
    for (const KernelAccount& a : accounts) {
      if (!a.accountingIssue) continue;
      KernelDiagnostic d = diag(DiagnosticCode::unsupportedAccounting, DiagnosticSeverity::error,
                                messages::unsupportedAccounting(a.id, *a.accountingIssue));
      d.accountId = a.id;
      facts.diagnostics.push_back(std::move(d));
    }
    facts.assets.reserve(assets.size());
    for (const KernelAsset& a : assets) facts.assets.put(a.id, a);
    seenIds.reserve(activities.size());
    accepted.reserve(activities.size());
  }

  void normalizeActivity(std::size_t at) {
    const KernelActivity& a = activities[at];
    Diagnostics& out = facts.diagnostics;
    // The ids' texts and their table slots ahead: bench_kernel BM_NormalizeKernelFacts.
    constexpr std::size_t kSlotsAhead = 16;
    constexpr std::size_t kTextsAhead = 2 * kSlotsAhead;
    if (at + kTextsAhead < activities.size()) __builtin_prefetch(activities[at + kTextsAhead].id.data());
    if (at + kSlotsAhead < activities.size()) seenIds.prefetch(at + kSlotsAhead);
    if (!seenIds.insert(at)) {
      KernelDiagnostic d = diag(DiagnosticCode::duplicateIdempotencyKey, DiagnosticSeverity::error,
                                messages::duplicateIdempotencyKey(a.id));
      d.activityId = a.id;
      d.accountId = a.accountId;
      out.push_back(std::move(d));
      return;
    }
    const KernelAccount* account = facts.accounts.find(a.accountId);
    if (!account) {
      KernelDiagnostic d = diag(DiagnosticCode::unknownAccount, DiagnosticSeverity::error,
                                messages::unknownAccount(a.id, a.accountId));
      d.activityId = a.id;
      d.accountId = a.accountId;
      d.date = businessDateOf(a);
      out.push_back(std::move(d));
      return;
    }
    if (!equalsIgnoreAsciiCase(trimmedText(a.status), "POSTED")) return;
    if (aboveLimit(a.quantity) || aboveLimit(a.unitPrice) || aboveLimit(a.amount) || aboveLimit(a.fee) ||
        aboveLimit(a.tax) || aboveLimit(a.splitRatio)) {
      KernelDiagnostic d = diag(DiagnosticCode::valueOutOfRange, DiagnosticSeverity::error,
                                messages::activityValueOutOfRange(a.id));
      d.activityId = a.id;
      d.accountId = a.accountId;
      d.date = businessDateOf(a);
      out.push_back(std::move(d));
      return;
    }
    const KernelDate date = businessDateOf(a);

    const std::string_view typeText = typeTextOf(a);
    ActivityType type = ActivityType::unknown;
    if (auto parsed = activityTypeFromAnyCase(typeText)) {
      type = *parsed;
    } else {
      KernelDiagnostic d = diag(DiagnosticCode::unknownActivityType, DiagnosticSeverity::error,
                                messages::unknownActivityTypeNormalize(a.id, typeText));
      d.activityId = a.id;
      d.accountId = a.accountId;
      d.date = date;
      out.push_back(std::move(d));
    }

    const std::optional<ActivitySubtype> subtype = parseActivitySubtype(a.subtype, out, a.id, type);

    if (trimmedText(a.currency).empty()) {
      KernelDiagnostic d = diag(DiagnosticCode::invalidCurrency, DiagnosticSeverity::warning,
                                messages::invalidCurrency(a.id, account->currency));
      d.activityId = a.id;
      d.accountId = a.accountId;
      out.push_back(std::move(d));
    }
    accepted.push_back(Accepted{account, static_cast<std::uint32_t>(at), date, type, subtype});
  }

  // Inputs given up by the caller are let go once read for the last time:
  // a long ledger's rows need not stay through the quotes.
  void releaseOwnedActivities() {
    if (!ownedActivities) return;
    std::vector<KernelActivity>().swap(*ownedActivities);
    ownedActivities = nullptr;
  }
  void releaseOwnedQuotes() {
    if (!ownedQuotes) return;
    std::vector<KernelQuote>().swap(*ownedQuotes);
    ownedQuotes = nullptr;
  }

  void sortActivities() {
    // Canonical order on compact keys. Ties of date and instants are
    // common (date-only rows), and ids tend to share a leading part (a
    // source's own prefix), so the key holds the eight bytes after the part
    // every id shares, in text order; the ids (unique by now) are read only
    // when those are equal too. The canonical activities are then made
    // where that order puts them, so they are never moved once made.
    auto idOf = [&](const Accepted& x) -> const std::string& { return activities[x.at].id; };
    std::size_t common = accepted.empty() ? 0 : idOf(accepted.front()).size();
    for (const Accepted& x : accepted) {
      const std::string& first = idOf(accepted.front());
      const std::string& id = idOf(x);
      std::size_t n = std::min(common, id.size());
      std::size_t k = 0;
      while (k < n && first[k] == id[k]) ++k;
      common = k;
    }
    struct Key {
      std::int64_t timestamp;
      std::int64_t createdAt;
      std::uint64_t idPart;  // bytes [common, common + 8) big-endian, zero-padded
      std::int32_t date;
      std::uint32_t at;  // in accepted
    };
    std::vector<Key> keys(accepted.size());
    for (std::size_t i = 0; i < accepted.size(); ++i) {
      const Accepted& x = accepted[i];
      const KernelActivity& a = activities[x.at];
      std::uint64_t part = 0;
      for (std::size_t k = 0; k < 8; ++k) {
        const std::size_t at = common + k;
        part = (part << 8) | (at < a.id.size() ? static_cast<unsigned char>(a.id[at]) : 0u);
      }
      keys[i] = Key{a.timestamp.instantMicros(), a.createdAt.instantMicros(), part, x.date.epochDay(),
                    static_cast<std::uint32_t>(i)};
    }
    auto less = [&](const Key& x, const Key& y) {
      if (x.date != y.date) return x.date < y.date;
      if (x.timestamp != y.timestamp) return x.timestamp < y.timestamp;
      if (x.createdAt != y.createdAt) return x.createdAt < y.createdAt;
      if (x.idPart != y.idPart) return x.idPart < y.idPart;
      return idOf(accepted[x.at]) < idOf(accepted[y.at]);
    };
    if (!std::is_sorted(keys.begin(), keys.end(), less)) std::sort(keys.begin(), keys.end(), less);
    // Each accepted activity's place, then each made in input order (the
    // inputs read in turn) straight into its place.
    std::vector<std::uint32_t> place(accepted.size());
    for (std::size_t i = 0; i < keys.size(); ++i) place[keys[i].at] = static_cast<std::uint32_t>(i);
    keys = {};
    std::vector<CanonicalActivity>& list = facts.activities;
    reserveFresh(list, accepted.size());
    list.resize(accepted.size());
    // The places jump about when the inputs come in another order (account
    // by account): each one's lines are asked for a few activities ahead.
    // Shown by bench_kernel BM_NormalizeKernelFacts.
    constexpr std::size_t kPlacesAhead = 8;
    for (std::size_t i = 0; i < accepted.size(); ++i) {
      if (i + kPlacesAhead < accepted.size()) {
        const char* ahead = reinterpret_cast<const char*>(&list[place[i + kPlacesAhead]]);
        for (std::size_t b = 0; b < sizeof(CanonicalActivity); b += 64) __builtin_prefetch(ahead + b, 1);
      }
      const Accepted& x = accepted[i];
      const KernelActivity& a = activities[x.at];
      const std::string_view trimmed = trimmedText(a.currency);
      KernelActivity* owned = ownedActivities ? &(*ownedActivities)[x.at] : nullptr;
      CanonicalActivity& c = list[place[i]];
      canonicalInto(c, a, x.type, x.subtype, trimmed.empty() ? std::string_view(x.account->currency) : trimmed, owned,
                    &idTexts);
      c.date = x.date;
      c.sequence = static_cast<std::int64_t>(place[i]);
    }
    accepted = {};
  }

  void normalizeQuotes() {
    // Ordinal rank of every asset id, so candidates sort by (asset, day).
    std::vector<std::uint32_t> rankOfAsset(facts.assets.size());
    {
      std::vector<std::uint32_t> byId(facts.assets.size());
      std::iota(byId.begin(), byId.end(), 0u);
      auto begin = facts.assets.begin();
      std::sort(byId.begin(), byId.end(),
                [&](std::uint32_t x, std::uint32_t y) { return begin[x].first < begin[y].first; });
      for (std::uint32_t r = 0; r < byId.size(); ++r) rankOfAsset[byId[r]] = r;
    }
    std::unordered_map<std::string_view, std::uint32_t> assetPosition;
    assetPosition.reserve(facts.assets.size());
    {
      std::uint32_t pos = 0;
      for (const auto& entry : facts.assets) assetPosition.emplace(entry.first, pos++);
    }

    // First pass: the diagnostics, in input order; which quotes count; the
    // runs of one asset and one source among them (quotes come in such
    // runs, so both lookups are kept for the next quote); and whether the
    // counted ones come in (asset rank, day) order already, as a ledger's
    // stored quotes usually do. Then they are read again in that order
    // without a candidate list. Quotes listed asset by asset with each
    // asset's days falling (newest first) are read in that order too, each
    // asset's stretch from its end; any other order sorts candidates.
    struct Run {
      std::size_t begin;  // the run's first counted quote
      std::uint32_t assetPos;
      QuoteSourcePriority priority;
    };
    std::vector<Run> runs;
    // 1 + the priority of a counted quote, 0 for the others.
    std::vector<std::uint8_t> counts(quotes.size(), 0);
    // The counted quotes of one asset, one after another in the list (the
    // others between them left out), with which way their days go.
    struct Stretch {
      std::size_t begin;
      std::size_t end;
      std::uint32_t assetPos;
      bool rising = true;
      bool falling = true;
    };
    std::vector<Stretch> stretches;
    bool inStretches = true;  // each asset's counted quotes one stretch, assets in rank order
    std::vector<std::uint32_t> countedOfAsset(facts.assets.size(), 0);
    std::size_t counted = 0;
    bool ordered = true;
    std::uint32_t lastRank = 0;
    std::int32_t lastDay = 0;
    const SharedString* lastAsset = nullptr;
    std::unordered_map<std::string_view, std::uint32_t>::const_iterator lastPosition = assetPosition.end();
    const SharedString* lastSource = nullptr;
    QuoteSourcePriority lastPriority = QuoteSourcePriority::provider;
    for (std::size_t i = 0; i < quotes.size(); ++i) {
      const KernelQuote& q = quotes[i];
      const KernelDate day = q.day.date();
      const bool nonPositive = !q.close.isPositive();
      if (nonPositive || aboveMagnitude(q.close)) {
        KernelDiagnostic d = diag(nonPositive ? DiagnosticCode::missingQuote : DiagnosticCode::valueOutOfRange,
                                  DiagnosticSeverity::warning, messages::quoteOutOfRange(q.assetId, day));
        d.assetId = q.assetId;
        d.date = day;
        facts.diagnostics.push_back(std::move(d));
        continue;
      }
      if (!lastAsset || *lastAsset != q.assetId) {
        lastPosition = assetPosition.find(std::string_view(q.assetId));
        lastAsset = &q.assetId;
      }
      const auto it = lastPosition;
      if (it == assetPosition.end()) {
        KernelDiagnostic d =
            diag(DiagnosticCode::orphanAsset, DiagnosticSeverity::warning, messages::orphanAssetQuote(q.assetId));
        d.assetId = q.assetId;
        d.date = day;
        facts.diagnostics.push_back(std::move(d));
        continue;
      }
      if (!lastSource || *lastSource != q.source) {
        lastPriority = quotePriorityFor(q.source);
        lastSource = &q.source;
      }
      if (runs.empty() || runs.back().assetPos != it->second || runs.back().priority != lastPriority) {
        runs.push_back(Run{i, it->second, lastPriority});
      }
      counts[i] = static_cast<std::uint8_t>(1 + static_cast<unsigned>(lastPriority));
      ++countedOfAsset[it->second];
      const std::uint32_t rank = rankOfAsset[it->second];
      if (inStretches) {
        if (stretches.empty() || stretches.back().assetPos != it->second) {
          if (!stretches.empty() && rank <= rankOfAsset[stretches.back().assetPos]) inStretches = false;
          stretches.push_back(Stretch{i, i + 1, it->second});
        } else {
          Stretch& s = stretches.back();
          if (day.epochDay() < lastDay) s.rising = false;
          if (day.epochDay() > lastDay) s.falling = false;
          if (!s.rising && !s.falling) inStretches = false;
          s.end = i + 1;
        }
      }
      if (counted > 0 && (rank < lastRank || (rank == lastRank && day.epochDay() < lastDay))) ordered = false;
      lastRank = rank;
      lastDay = day.epochDay();
      ++counted;
    }
    // The counted quotes in input order, as candidates.
    auto forEachCounted = [&](auto&& visit) {
      std::size_t r = 0;
      for (std::size_t i = 0; i < quotes.size(); ++i) {
        if (!counts[i]) continue;
        while (r + 1 < runs.size() && runs[r + 1].begin <= i) ++r;
        const Run& run = runs[r];
        visit(Candidate{rankOfAsset[run.assetPos], quotes[i].day.date().epochDay(), static_cast<std::uint32_t>(i),
                        run.assetPos, run.priority});
      }
    };

    // The winners go straight into their asset's block, in (asset, day)
    // order. One shared text per asset id and quote currency; the inputs'
    // own currency and source texts are shared where they need no trimming.
    QuoteStore::Builder kept;
    auto assetsBegin = facts.assets.begin();
    std::vector<SharedString> assetIds(facts.assets.size());
    std::vector<SharedString> quoteCurrencies(facts.assets.size());
    AssetQuotes::Builder* block = nullptr;
    std::uint32_t blockAsset = 0;
    SharedString lastTrimmed;
    auto keep = [&](const Candidate& w) {
      const KernelQuote& q = quotes[w.input];
      if (!block || blockAsset != w.assetPos) {
        SharedString& id = assetIds[w.assetPos];
        if (id.empty()) id = SharedString(assetsBegin[w.assetPos].first);
        block = &kept.blockOf(id);
        block->reserve(countedOfAsset[w.assetPos]);
        blockAsset = w.assetPos;
      }
      const std::string_view currency = trimmedText(q.currency);
      const SharedString* currencyText = &q.currency;
      if (currency.empty()) {
        SharedString& c = quoteCurrencies[w.assetPos];
        if (c.empty()) c = SharedString(assetsBegin[w.assetPos].second.quoteCurrency);
        currencyText = &c;
      } else if (currency.size() != q.currency.size()) {
        if (lastTrimmed.view() != currency) lastTrimmed = SharedString(currency);
        currencyText = &lastTrimmed;
      }
      block->add(KernelDate::fromEpochDay(w.day), q.close, block->tag(*currencyText, q.source, w.priority),
                 q.createdAt);
    };
    // Keeps the winner of each run of equal (asset, day) that `forEach`
    // passes over.
    auto keepWinners = [&](auto&& forEach) {
      bool open = false;
      Candidate best{};
      forEach([&](const Candidate& c) {
        if (open && c.assetRank == best.assetRank && c.day == best.day) {
          if (quoteWins(quotes[c.input], c.priority, quotes[best.input], best.priority)) best = c;
          return;
        }
        if (open) keep(best);
        best = c;
        open = true;
      });
      if (open) keep(best);
    };
    // The counted quotes in (asset, day, input) order when they come in
    // stretches: a falling stretch is read from its end a day at a time,
    // each day's quotes in input order.
    auto forEachInStretches = [&](auto&& visit) {
      for (const Stretch& st : stretches) {
        const std::uint32_t rank = rankOfAsset[st.assetPos];
        auto dayAt = [&](std::size_t i) { return quotes[i].day.date().epochDay(); };
        auto visitAt = [&](std::size_t i, std::int32_t day) {
          visit(Candidate{rank, day, static_cast<std::uint32_t>(i), st.assetPos,
                          static_cast<QuoteSourcePriority>(counts[i] - 1)});
        };
        if (st.rising) {
          for (std::size_t i = st.begin; i < st.end; ++i) {
            if (counts[i]) visitAt(i, dayAt(i));
          }
          continue;
        }
        // The stretch begins and ends with counted quotes.
        std::size_t last = st.end;  // one past the day's last quote
        while (last > st.begin) {
          const std::int32_t day = dayAt(last - 1);
          std::size_t first = last - 1;
          while (first > st.begin && (!counts[first - 1] || dayAt(first - 1) == day)) --first;
          for (std::size_t i = first; i < last; ++i) {
            if (counts[i]) visitAt(i, day);
          }
          last = first;
        }
      }
    };
    if (ordered) {
      // Groups are runs in input order.
      keepWinners(forEachCounted);
    } else if (inStretches) {
      keepWinners(forEachInStretches);
    } else {
      std::vector<Candidate> candidates;
      reserveFresh(candidates, counted);
      forEachCounted([&](const Candidate& c) { candidates.push_back(c); });
      sortCandidates(candidates, facts.assets.size());
      keepWinners([&](auto&& visit) {
        for (const Candidate& c : candidates) visit(c);
      });
    }
    facts.quotes = kept.finish();
  }

  // The quotes of the columns (after those of the list, if any), asset by
  // asset: the facts and diagnostics normalizeQuotes gives the same rows.
  // An asset whose rows form one block in day order keeps that block, less
  // the rows that do not win their day (changed in place when the block is
  // the step's alone).
  void normalizeQuoteColumns() {
    std::vector<QuoteStore::Block> blocks;
    if (!quotes.empty()) {
      // Both forms: the list's rows become blocks ahead of the columns.
      QuoteStore::Builder joined;
      SharedString lastSource;
      QuoteSourcePriority lastPriority = quotePriorityFor("");
      for (const KernelQuote& q : quotes) {
        if (!lastSource.sharesWith(q.source)) {
          lastPriority = quotePriorityFor(q.source);
          lastSource = q.source;
        }
        AssetQuotes::Builder& block = joined.blockOf(q.assetId);
        block.add(q.day.date(), q.close, block.tag(q.currency, q.source, lastPriority), q.createdAt);
      }
      joined.append(*columns);
      blocks = joined.finish().takeBlocks();
    } else if (ownedColumns) {
      blocks = ownedColumns->takeBlocks();
      ownedColumns = nullptr;
    } else {
      blocks = columns->blocks();
    }

    const std::size_t assetCount = facts.assets.size();
    std::unordered_map<std::string_view, std::uint32_t> assetPosition;
    assetPosition.reserve(assetCount);
    {
      std::uint32_t pos = 0;
      for (const auto& entry : facts.assets) assetPosition.emplace(entry.first, pos++);
    }
    auto assetsBegin = facts.assets.begin();

    // First pass, in list order: the diagnostics, and the blocks of each
    // asset with the rows that count.
    struct Part {
      std::vector<std::uint32_t> blocks;  // in list order
      std::size_t counted = 0;
    };
    std::vector<Part> parts(assetCount);
    std::vector<std::vector<bool>> skipped(blocks.size());  // empty where every row counts
    for (std::size_t bi = 0; bi < blocks.size(); ++bi) {
      const AssetQuotes& b = *blocks[bi];
      const auto it = assetPosition.find(b.assetId().view());
      const bool known = it != assetPosition.end();
      std::size_t counted = 0;
      for (std::size_t i = 0; i < b.size(); ++i) {
        std::int64_t coefficient = 0;
        int scale = 0;
        bool fits = true;
        bool nonPositive = false;
        if (b.compactClose(i, coefficient, scale)) {
          nonPositive = coefficient <= 0;  // a 64-bit coefficient is within the limit
        } else {
          const Decimal close = b.close(i);
          nonPositive = !close.isPositive();
          fits = !aboveMagnitude(close);
        }
        if (known && !nonPositive && fits) {
          ++counted;
          continue;
        }
        const KernelDate day = b.day(i);
        if (nonPositive || !fits) {
          KernelDiagnostic d = diag(nonPositive ? DiagnosticCode::missingQuote : DiagnosticCode::valueOutOfRange,
                                    DiagnosticSeverity::warning, messages::quoteOutOfRange(b.assetId(), day));
          d.assetId = b.assetId().str();
          d.date = day;
          facts.diagnostics.push_back(std::move(d));
        } else {
          KernelDiagnostic d = diag(DiagnosticCode::orphanAsset, DiagnosticSeverity::warning,
                                    messages::orphanAssetQuote(b.assetId()));
          d.assetId = b.assetId().str();
          d.date = day;
          facts.diagnostics.push_back(std::move(d));
        }
        if (known) {
          if (skipped[bi].empty()) skipped[bi].assign(b.size(), false);
          skipped[bi][i] = true;
        }
      }
      if (!known) continue;
      Part& part = parts[it->second];
      part.blocks.push_back(static_cast<std::uint32_t>(bi));
      part.counted += counted;
    }

    // Whether the facts would tag every row of the block as it is tagged.
    auto tagsAsFacts = [](const AssetQuotes& b) {
      for (std::size_t k = 0; k < b.tagCount(); ++k) {
        const AssetQuotes::Tag& t = b.tag(k);
        if (t.currency.empty() || trimmedText(t.currency).size() != t.currency.size()) return false;
        if (t.priority != quotePriorityFor(t.source)) return false;
      }
      return true;
    };
    // The asset's block made row by row: the winner of each day.
    auto winners = [&](std::uint32_t pos, const Part& part) {
      struct Row {
        std::int32_t day;
        std::uint32_t block;
        std::uint32_t row;
        QuoteSourcePriority priority;
      };
      std::vector<Row> rows;
      rows.reserve(part.counted);
      std::vector<QuoteSourcePriority> priorities;
      for (const std::uint32_t bi : part.blocks) {
        const AssetQuotes& b = *blocks[bi];
        priorities.clear();
        for (std::size_t k = 0; k < b.tagCount(); ++k) priorities.push_back(quotePriorityFor(b.tag(k).source));
        const std::vector<bool>& skip = skipped[bi];
        for (std::size_t i = 0; i < b.size(); ++i) {
          if (!skip.empty() && skip[i]) continue;
          rows.push_back(Row{b.days()[i], bi, static_cast<std::uint32_t>(i), priorities[b.tagIndexOf(i)]});
        }
      }
      // Rows of one day stay in list order.
      std::stable_sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) { return x.day < y.day; });
      AssetQuotes::Builder out{SharedString(assetsBegin[pos].first)};
      out.reserve(rows.size());
      SharedString quoteCurrency;
      SharedString lastTrimmed;
      for (std::size_t r = 0; r < rows.size();) {
        std::size_t best = r;
        std::size_t next = r + 1;
        for (; next < rows.size() && rows[next].day == rows[r].day; ++next) {
          const Row& c = rows[next];
          const Row& k = rows[best];
          if (quoteWins(*blocks[c.block], c.row, c.priority, *blocks[k.block], k.row, k.priority)) best = next;
        }
        const Row& w = rows[best];
        const AssetQuotes& b = *blocks[w.block];
        const SharedString& raw = b.currency(w.row);
        const std::string_view currency = trimmedText(raw);
        const SharedString* currencyText = &raw;
        if (currency.empty()) {
          if (quoteCurrency.empty()) quoteCurrency = SharedString(assetsBegin[pos].second.quoteCurrency);
          currencyText = &quoteCurrency;
        } else if (currency.size() != raw.size()) {
          if (lastTrimmed.view() != currency) lastTrimmed = SharedString(currency);
          currencyText = &lastTrimmed;
        }
        out.add(KernelDate::fromEpochDay(w.day), b.close(w.row), out.tag(*currencyText, b.source(w.row), w.priority),
                b.createdAt(w.row));
        r = next;
      }
      return out.finish();
    };

    // Then asset by asset in id order.
    std::vector<std::uint32_t> byId(assetCount);
    std::iota(byId.begin(), byId.end(), 0u);
    std::sort(byId.begin(), byId.end(),
              [&](std::uint32_t x, std::uint32_t y) { return assetsBegin[x].first < assetsBegin[y].first; });
    // An asset's only block, tagged as the facts tag its rows, whose days
    // rise or fall: the winner of each day stays where it is, the others
    // leave (the rows turned around first where the days fall). Null for
    // any other block.
    std::vector<std::uint32_t> keep;
    auto keptInPlace = [&](std::uint32_t bi) -> QuoteStore::Block {
      const AssetQuotes& b = *blocks[bi];
      if (!tagsAsFacts(b)) return nullptr;
      const std::vector<std::int32_t>& days = b.days();
      const std::size_t n = days.size();
      bool rising = true;
      bool falling = true;
      for (std::size_t i = 1; i < n && (rising || falling); ++i) {
        if (days[i] < days[i - 1]) rising = false;
        if (days[i] > days[i - 1]) falling = false;
      }
      if (!rising && !falling) return nullptr;
      const std::vector<bool>& skip = skipped[bi];
      keep.clear();
      for (std::size_t i = 0; i < n;) {
        std::size_t end = i + 1;
        while (end < n && days[end] == days[i]) ++end;
        std::size_t best = n;
        for (std::size_t r = i; r < end; ++r) {
          if (!skip.empty() && skip[r]) continue;
          if (best == n || quoteWins(b, r, b.priority(r), b, best, b.priority(best))) best = r;
        }
        if (best != n) keep.push_back(static_cast<std::uint32_t>(best));
        i = end;
      }
      QuoteStore::Block block = std::move(blocks[bi]);
      if (!rising) {
        block = AssetQuotes::reversed(std::move(block));
        for (std::uint32_t& k : keep) k = static_cast<std::uint32_t>(n - 1 - k);
        std::reverse(keep.begin(), keep.end());
      }
      return AssetQuotes::keepingRows(std::move(block), keep);
    };
    std::vector<QuoteStore::Block> kept;
    for (const std::uint32_t pos : byId) {
      const Part& part = parts[pos];
      if (part.counted == 0) continue;
      QuoteStore::Block block;
      if (part.blocks.size() == 1) block = keptInPlace(part.blocks[0]);
      kept.push_back(block ? std::move(block) : winners(pos, part));
    }
    blocks = {};
    facts.quotes = QuoteStore(std::move(kept));
  }

  void normalizeFx() {
    struct Pair {
      std::string from;
      std::string to;
      std::string sortText;  // from + "/" + to
      std::vector<std::uint32_t> members;
    };
    std::vector<Pair> pairs;
    std::unordered_map<std::string, std::size_t> pairIndex;
    std::string key;
    for (std::size_t i = 0; i < fxRates.size(); ++i) {
      const KernelFxRate& r = fxRates[i];
      if (!r.rate.isPositive() || r.rate < minFxRate() || aboveMagnitude(r.rate)) {
        KernelDiagnostic d = diag(DiagnosticCode::valueOutOfRange, DiagnosticSeverity::warning,
                                  messages::fxOutOfRange(r.from, r.to, r.day.date()));
        d.date = r.day.date();
        facts.diagnostics.push_back(std::move(d));
        continue;
      }
      const std::string_view from = trimmedText(r.from);
      const std::string_view to = trimmedText(r.to);
      if (from.empty() || to.empty() || from == to) continue;
      key.assign(from);
      key += '\0';
      key.append(to);
      auto [it, inserted] = pairIndex.try_emplace(key, pairs.size());
      if (inserted) {
        Pair p;
        p.from = std::string(from);
        p.to = std::string(to);
        p.sortText = p.from + "/" + p.to;
        pairs.push_back(std::move(p));
      }
      pairs[it->second].members.push_back(static_cast<std::uint32_t>(i));
    }
    std::vector<std::size_t> order(pairs.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      if (pairs[a].sortText != pairs[b].sortText) return pairs[a].sortText < pairs[b].sortText;
      return a < b;
    });
    for (std::size_t pi : order) {
      Pair& p = pairs[pi];
      std::stable_sort(p.members.begin(), p.members.end(), [&](std::uint32_t a, std::uint32_t b) {
        return fxRates[a].day.date() < fxRates[b].day.date();
      });
      for (std::size_t i = 0; i < p.members.size();) {
        const KernelDate day = fxRates[p.members[i]].day.date();
        std::size_t best = i;
        std::size_t j = i + 1;
        while (j < p.members.size() && fxRates[p.members[j]].day.date() == day) {
          if (fxWins(fxRates[p.members[j]], fxRates[p.members[best]])) best = j;
          ++j;
        }
        const KernelFxRate& r = fxRates[p.members[best]];
        facts.fxRates.push_back(FxObservation{p.from, p.to, day, r.rate, r.source});
        i = j;
      }
    }
  }
};

NormalizeStep::NormalizeStep(const std::vector<KernelAccount>& accounts,
                             const std::vector<KernelActivity>& activities, const std::vector<KernelAsset>& assets,
                             const std::vector<KernelFxRate>& fxRates, const KernelPolicy& policy,
                             const std::vector<KernelQuote>& quotes, ProgressCallback onProgress)
    : s_(std::make_unique<State>(accounts, activities, assets, fxRates, policy, quotes, std::move(onProgress))) {}

NormalizeStep::NormalizeStep(const KernelInputs& in, ProgressCallback onProgress)
    : NormalizeStep(in.accounts, in.activities, in.assets, in.fxRates, in.policy, in.quotes, std::move(onProgress)) {
  s_->columns = &in.quoteColumns;
}

NormalizeStep::~NormalizeStep() = default;

void NormalizeStep::takeQuoteColumnsFrom(QuoteStore& columns) {
  if (&columns != s_->columns) throw std::logic_error("takeQuoteColumnsFrom: not the step's quote columns");
  s_->ownedColumns = &columns;
}

void NormalizeStep::takeQuoteTextsFrom(std::vector<KernelQuote>& quotes) {
  if (&quotes != &s_->quotes) throw std::logic_error("takeQuoteTextsFrom: not the step's quotes");
  s_->ownedQuotes = &quotes;
}

void NormalizeStep::takeActivityTextsFrom(std::vector<KernelActivity>& activities) {
  if (&activities != &s_->activities) throw std::logic_error("takeActivityTextsFrom: not the step's activities");
  s_->ownedActivities = &activities;
}

bool NormalizeStep::advance() {
  State& s = *s_;
  using P = State::Phase;
  switch (s.phase) {
    case P::start:
      s.indexInputs();
      s.phase = P::activities;
      [[fallthrough]];
    case P::activities:
      if (s.next < s.activities.size()) {
        const std::size_t end = std::min(s.activities.size(), s.next + kChunk);
        for (; s.next < end; ++s.next) s.normalizeActivity(s.next);
        s.report(static_cast<std::int64_t>(end), static_cast<std::int64_t>(s.activities.size()));
        return true;
      }
      s.phase = P::sort;
      [[fallthrough]];
    case P::sort:
      s.sortActivities();
      s.releaseOwnedActivities();
      s.phase = P::quotes;
      return true;
    case P::quotes:
      if (s.columns && !s.columns->empty()) {
        s.normalizeQuoteColumns();
      } else {
        s.normalizeQuotes();
      }
      s.releaseOwnedQuotes();
      s.phase = P::fx;
      return true;
    case P::fx:
      s.normalizeFx();
      s.phase = P::finish;
      return true;
    case P::finish:
      s.report(1, 1);
      s.phase = P::done;
      return false;
    case P::done:
      return false;
  }
  return false;
}

CanonicalFacts NormalizeStep::takeResult() { return std::move(s_->facts); }

// -------------------------------------------------------------------- forms

CanonicalFacts normalizeKernelFacts(const std::vector<KernelAccount>& accounts,
                                    const std::vector<KernelActivity>& activities,
                                    const std::vector<KernelAsset>& assets,
                                    const std::vector<KernelFxRate>& fxRates, const KernelPolicy& policy,
                                    const std::vector<KernelQuote>& quotes) {
  NormalizeStep step(accounts, activities, assets, fxRates, policy, quotes);
  runToEnd(step);
  return step.takeResult();
}

CanonicalFacts normalizeKernelFacts(const KernelInputs& in) {
  NormalizeStep step(in);
  runToEnd(step);
  return step.takeResult();
}

QCoro::Task<CanonicalFacts> normalizeKernelFactsAsync(const KernelInputs& in, ProgressCallback onProgress,
                                                      YieldingKernelScheduler& scheduler) {
  NormalizeStep step(in, std::move(onProgress));
  co_await runCooperatively(step, scheduler);
  co_return step.takeResult();
}

}  // namespace cindral::kernel
