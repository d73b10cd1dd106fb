/*
 * Turns the stored texts of an earlier projection back into kernel values and builds results from
 * them. A CachedProjection holds texts or reader callbacks; its const methods decode what is asked
 * for, and several remember the outcome in the object, so earlier calls decide what later ones
 * still read. Hydration hands the cached parts on as they are, while a merge lays a partial run
 * over them: cached days before an account's start day, the run's days from it on. A separate
 * comparison finds the accounts whose cached parts a run merely reproduced.
 */
#include "portfolio/domain/projection/cached_projection.h"

#include "portfolio/domain/projection/cached_parts.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <cstdio>
#include <stdexcept>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "portfolio/domain/projection/codec_support.h"
#include "portfolio/domain/projection/facts_codec.h"
#include "portfolio/domain/projection/keyframe_codec.h"
#include "portfolio/domain/projection/projection_codec.h"
#include "portfolio/domain/projection/projection_counters.h"
#include "portfolio/domain/projection/snapshot_payload.h"

namespace cindral::projection {

using namespace cindral::kernel;
using Json = nlohmann::ordered_json;

namespace {

// The running sum of one day over several accounts, in base currency. The amounts start at the
// default Decimal and the statuses at complete and notApplicable, from where each added valuation
// is folded in with combine.
struct ScopeAccumulator {
  KernelDate date;
  Decimal cashBalanceBase;
  Decimal liabilityBalanceBase;
  Decimal investmentMarketValueBase;
  Decimal totalValueBase;
  Decimal costBasisBase;
  Decimal bookBasisBase;
  Decimal netContributionBase;
  Decimal performanceEligibleValueBase;
  ValueStatus valueStatus = ValueStatus::complete;
  BasisStatus basisStatus = BasisStatus::notApplicable;
  DailyFlow flow;

  // Adds one account's day. Only the base-currency fields are read, since the accounts' own
  // currencies may differ and their plain amounts could not be added: 100 and 50 in base give 150
  // whatever the accounts are kept in.
  void add(const DailyValuation& v) {
    cashBalanceBase += v.cashBalanceBase;
    liabilityBalanceBase += v.liabilityBalanceBase;
    investmentMarketValueBase += v.investmentMarketValueBase;
    totalValueBase += v.totalValueBase;
    costBasisBase += v.costBasisBase;
    bookBasisBase += v.bookBasisBase;
    netContributionBase += v.netContributionBase;
    performanceEligibleValueBase += v.performanceEligibleValueBase;
    valueStatus = combine(valueStatus, v.valueStatus);
    basisStatus = combine(basisStatus, v.basisStatus);
    flow = flow.combine(v.flow);
  }

  // `scope` and `baseCurrency`: the series' one text of each.
  DailyValuation toDailyValuation(const SharedString& scope, const SharedString& baseCurrency) const {
    DailyValuation v;
    v.scope = scope;
    v.date = date;
    v.currency = baseCurrency;
    // The portfolio is kept in the base currency itself, so its rate is 1 and each plain amount
    // below gets the same sum as its base twin.
    v.fxRateToBase = Decimal(1);
    v.cashBalance = v.cashBalanceBase = cashBalanceBase;
    v.liabilityBalance = v.liabilityBalanceBase = liabilityBalanceBase;
    v.investmentMarketValue = v.investmentMarketValueBase = investmentMarketValueBase;
    v.totalValue = v.totalValueBase = totalValueBase;
    v.costBasis = v.costBasisBase = costBasisBase;
    v.bookBasis = v.bookBasisBase = bookBasisBase;
    v.netContribution = v.netContributionBase = netContributionBase;
    v.performanceEligibleValueBase = performanceEligibleValueBase;
    v.valueStatus = valueStatus;
    v.basisStatus = basisStatus;
    // Normalised once here, after the last add, and not after each account.
    v.flow = flow.normalForm();
    return v;
  }
};

// The day that snapshot lists are expanded up to. With a key that is not an ISO date `ok` is false
// and the returned day is a mere default, so a caller has to test `ok` before it uses the day.
KernelDate asOfDayOf(const std::string& asOfKey, bool& ok) {
  auto d = parseIsoDate(asOfKey);
  ok = d.has_value();
  return d.value_or(KernelDate());
}

std::vector<DailyAccountSnapshot> decodePayloadText(std::string_view payload) {
  return decodeSnapshotPayloadText(payload);
}

// Joins two dated lists at `start`: cached entries before it, fresh entries from it on. With
// cached days 1 to 5, fresh days 3 to 6 and start 4, days 1 to 3 come from the cache and 4 to 6
// from the run; the fresh day 3 is dropped. Nothing is sorted, so the result is in date order only
// if both inputs are. A null `cached` leaves the fresh days from `start` alone.
template <class T, class DateOf>
std::vector<T> splice(const std::vector<T>* cached, const std::vector<T>& fresh, KernelDate start, DateOf dateOf) {
  std::vector<T> out;
  if (cached) {
    for (const T& v : *cached) {
      if (dateOf(v) < start) out.push_back(v);
    }
  }
  for (const T& v : fresh) {
    if (!(dateOf(v) < start)) out.push_back(v);
  }
  return out;
}

}  // namespace

// Without parts the head text is the whole of the facts. With parts, the activity texts are passed
// on without their account keys, while each quote text keeps its asset. The views point into
// `texts`, which therefore has to stay alive until assembleFacts returns.
std::optional<CanonicalFacts> assembleStoredFacts(const StoredFactsTexts& texts, bool inParts) {
  if (!inParts) return decodeCanonicalFactsText(texts.head);
  std::vector<std::string_view> activities;
  activities.reserve(texts.activities.size());
  for (const auto& [account, text] : texts.activities) activities.push_back(text);
  std::vector<std::pair<std::string_view, std::string_view>> quotes;
  quotes.reserve(texts.quotes.size());
  for (const auto& [asset, text] : texts.quotes) quotes.emplace_back(asset, text);
  return assembleFacts(texts.head, activities, std::move(quotes), texts.fxRates);
}

// Decodes the facts anew on each call; facts() is the variant that remembers them. Text already at
// hand wins over the reader, and nullopt means that some needed text could not be had or decoded.
std::optional<CanonicalFacts> CachedProjection::decodeFacts() const {
  // Also entered with neither text nor reader: the empty text is then decoded as it is, or, for
  // facts in parts, nullopt is returned just below.
  if (!factsJson.empty() || !factsReader) {
    if (!factsInParts) return decodeCanonicalFactsText(factsJson);
    if (factsJson.empty() || !factsPartsReader) return std::nullopt;
    std::optional<StoredFactsTexts> parts = factsPartsReader();
    if (!parts) return std::nullopt;
    // The head is the loaded one; only the parts were read.
    StoredFactsTexts texts = std::move(*parts);
    texts.head = std::string(factsJson);
    return assembleStoredFacts(texts, true);
  }
  std::optional<StoredFactsTexts> texts = factsReader();
  if (!texts) return std::nullopt;
  return assembleStoredFacts(*texts, factsInParts);
}

// The facts without activities, quotes and FX rates. In the parts layout only the head text is
// decoded, though factsReader still returns all the texts. In the other layout the whole is
// decoded first, and the lists are cleared below so that both layouts give the same shape.
std::optional<CanonicalFacts> CachedProjection::decodeFactsHead() const {
  std::optional<CanonicalFacts> head;
  if (factsInParts) {
    if (!factsJson.empty()) {
      head = decodeCanonicalFactsText(factsJson);
    } else if (factsReader) {
      if (std::optional<StoredFactsTexts> texts = factsReader()) head = decodeCanonicalFactsText(texts->head);
    }
  } else {
    head = decodeFacts();
  }
  if (head) {
    head->activities.clear();
    head->quotes = {};
    head->fxRates.clear();
  }
  return head;
}

// Decodes once and shares the value. A null result means the facts do not read, and this is
// remembered too.
std::shared_ptr<const CanonicalFacts> CachedProjection::facts() const {
  if (!factsDecoded_) {
    // Set before decoding, so that a failed or throwing decode is not repeated: later calls return
    // null.
    factsDecoded_ = true;
    if (auto f = decodeFacts()) {
      decodedFacts_ = std::make_shared<const CanonicalFacts>(std::move(*f));
    }
  }
  return decodedFacts_;
}

// Reads the payloads of all accounts at the first call. A non-null snapshotPayloadReader marks
// them as still unread, and payloadOf and prefetchSnapshotPayloads choose their route by it. After
// this call those two no longer ask the store for single accounts.
const OrderedIdMap<std::string>& CachedProjection::payloads() const {
  if (snapshotPayloadReader) {
    // Cleared first: a reader that throws is not tried again.
    auto reader = std::move(snapshotPayloadReader);
    snapshotPayloadReader = nullptr;
    snapshotPayloads = reader();
  }
  return snapshotPayloads;
}

// One account's payload, without loading the others where the store can be asked for a single one.
// The pointer leads into payloadOfAccount_ or snapshotPayloads, so it holds only as long as that
// entry stays; adding other accounts to the unordered map does not move it.
const std::string* CachedProjection::payloadOf(std::string_view accountId) const {
  if (snapshotPayloadReader && snapshotPayloadOf) {
    std::string id(accountId);
    auto it = payloadOfAccount_.find(id);
    // An account without a payload is stored as nullopt, so the store is asked about it once only.
    if (it == payloadOfAccount_.end()) it = payloadOfAccount_.emplace(id, snapshotPayloadOf(id)).first;
    return it->second ? &*it->second : nullptr;
  }
  return payloads().find(accountId);
}

// Fills payloadOfAccount_ with one read for many accounts, ahead of the payloadOf calls that would
// otherwise read them singly. Accounts whose payload or tail is already held are left out.
void CachedProjection::prefetchSnapshotPayloads(const std::vector<std::string>& accountIds) const {
  if (!snapshotPayloadReader || !snapshotPayloadsOfAccounts || expandedSnapshots_) return;
  std::vector<std::string> missing;
  for (const std::string& id : accountIds) {
    if (!payloadOfAccount_.count(id) && !tailOfAccount_.count(id)) missing.push_back(id);
  }
  // A single account gains nothing from a batch; payloadOf reads it when it is needed.
  if (missing.size() < 2) return;
  OrderedIdMap<std::string> read = snapshotPayloadsOfAccounts(missing);
  for (const std::string& id : missing) {
    std::string* text = read.find(id);
    // An account the read did not return is recorded as having no payload, just as payloadOf does.
    payloadOfAccount_.emplace(id, text ? std::optional<std::string>(std::move(*text)) : std::nullopt);
  }
}

// Reads the ends of several accounts' payloads, enough to answer snapshotsFrom for the day `from`.
// Tails of one cut are held at a time: tailOfAccount_ belongs to tailCut_, and snapshotsFrom uses
// it for that cut only. snapshotTailsMissing tells the caller what the last read reported as
// missing, and is emptied where no tails can be read.
void CachedProjection::prefetchSnapshotTails(const std::vector<std::string>& accountIds, KernelDate from) const {
  if (!snapshotTailsOf || !payloadsPending() || expandedSnapshots_ || accountIds.empty()) {
    snapshotTailsMissing.clear();
    return;
  }
  bool ok = false;
  const KernelDate asOf = asOfDayOf(asOfKey, ok);
  if (!ok) {
    snapshotTailsMissing.clear();
    return;
  }
  // The day before `from`, but no later than the as-of day. For `from` on 10 March the cut is 9
  // March when the as-of day is 20 March, and 8 March when the as-of day is 8 March. snapshotsFrom
  // computes it the same way, and the two must agree for the tails to be found.
  const KernelDate cut = std::min(KernelDate::fromEpochDay(from.epochDay() - 1), asOf);
  // The same accounts at the same cut were read last time; their tails and snapshotTailsMissing
  // still stand.
  if (tailsAskedFor_ && *tailsAskedFor_ == accountIds && tailCut_ == cut) return;
  snapshotTailsMissing.clear();
  std::vector<std::string> wanted;
  for (const std::string& id : accountIds) {
    // A whole payload at hand already answers for any day, so no tail is read for that account.
    if (!payloadOfAccount_.count(id)) wanted.push_back(id);
  }
  if (wanted.empty()) return;
  SnapshotTailRead read = snapshotTailsOf(wanted, cut);
  // Dropped only after the read has returned, so a reader that throws leaves the former tails and
  // their cut together.
  tailOfAccount_.clear();
  tailCut_ = cut;
  tailsAskedFor_ = accountIds;
  for (auto& [id, text] : read.tails) tailOfAccount_.emplace(id, std::move(text));
  snapshotTailsMissing = std::move(read.missing);
}

// All accounts' snapshots, decoded and expanded up to the as-of day, made once. The JSON form is
// used only when there are no payloads. Once expandedSnapshots_ is set, the prefetch methods for
// payloads and tails do nothing and snapshotsOf copies from here.
const AccountSnapshots& CachedProjection::accountSnapshots() const {
  if (expandedSnapshots_) return *expandedSnapshots_;
  AccountSnapshots decoded;
  if (payloads().empty()) {
    if (snapshotsJson) {
      if (auto json = decodeJson(*snapshotsJson)) decoded = decodeAccountSnapshots(*json);
    }
  } else {
    for (const auto& [id, payload] : payloads()) decoded.put(id, decodePayloadText(payload));
  }
  bool ok = false;
  const KernelDate asOf = asOfDayOf(asOfKey, ok);
  if (!ok) {
    // Without an as-of day there is nothing to expand to, so the lists stay as decoded. Empty
    // lists are kept on this path, while the expansion below leaves them out.
    expandedSnapshots_ = std::move(decoded);
    return *expandedSnapshots_;
  }
  AccountSnapshots expanded;
  for (auto& [id, list] : decoded) {
    if (list.empty()) continue;
    expanded.put(id, expandSnapshots(std::move(list), asOf));
  }
  expandedSnapshots_ = std::move(expanded);
  return *expandedSnapshots_;
}

// A copy of one account's expanded snapshots, decoding only that account's payload when the full
// expansion has not been made. An account without snapshots gives an empty list.
std::vector<DailyAccountSnapshot> CachedProjection::snapshotsOf(std::string_view accountId) const {
  // Reading singly requires the store to be known to hold snapshots. Otherwise a missing payload
  // could mean that the snapshots are in snapshotsJson, and only payloads().empty() can tell the
  // two cases apart.
  const bool oneByOne = !expandedSnapshots_ && payloadsPending() && snapshotPayloadOf && storedSnapshotsHeld.value_or(false);
  if (!oneByOne && (expandedSnapshots_ || payloads().empty())) {
    const auto* list = accountSnapshots().find(accountId);
    return list ? *list : std::vector<DailyAccountSnapshot>{};
  }
  const std::string* payload = payloadOf(accountId);
  if (!payload) return {};
  auto list = decodePayloadText(*payload);
  bool ok = false;
  const KernelDate asOf = asOfDayOf(asOfKey, ok);
  return ok ? expandSnapshots(std::move(list), asOf) : list;
}

namespace {
// One snapshot per day from `cut` to `asOf` of a list decoded from `cut`;
// empty when the list holds no day on or before `cut`.
std::vector<DailyAccountSnapshot> expandedFromCut(const std::vector<DailyAccountSnapshot>& list, KernelDate cut,
                                                  KernelDate asOf) {
  // The list must be in date order. This test guarantees that its first entry lies on or before
  // `cut`, so `current` is set in the first round of the loop below.
  if (list.empty() || cut < list.front().date()) return {};
  std::vector<DailyAccountSnapshot> out;
  // Needs `cut` to be no later than `asOf`, or the difference would be negative and turn into a
  // huge size. The callers ensure it by taking the smaller of the two days.
  out.reserve(static_cast<std::size_t>(asOf - cut) + 1);
  std::size_t next = 0;
  const DailyAccountSnapshot* current = nullptr;
  for (KernelDate day = cut; day <= asOf; day = day.next()) {
    while (next < list.size() && list[next].date() <= day) current = &list[next++];
    // A stored snapshot stands for each day until the next one. With entries on days 9 and 12, cut
    // 10 and as-of day 13, days 10 and 11 repeat the entry of day 9 and days 12 and 13 that of day
    // 12: four days, as reserved.
    out.push_back(current->withDate(day));
  }
  return out;
}
}  // namespace

// Daily snapshots for each account from the day before its own start, read from the stored tails
// alone. An account that is absent from the result was not answered this way and has to be looked
// up by its payload. Unlike prefetchSnapshotTails this leaves the held tails and their cut
// untouched.
std::unordered_map<std::string, std::vector<DailyAccountSnapshot>> CachedProjection::snapshotsFromTails(
    const std::unordered_map<std::string, KernelDate>& fromOf) const {
  std::unordered_map<std::string, std::vector<DailyAccountSnapshot>> out;
  if (!snapshotTailsOf || !payloadsPending() || expandedSnapshots_ || fromOf.empty()) return out;
  bool ok = false;
  const KernelDate asOf = asOfDayOf(asOfKey, ok);
  if (!ok) return out;
  // One read per cut (accounts refolded together mostly share their start).
  std::map<KernelDate, std::vector<std::string>> byCut;
  for (const auto& [id, from] : fromOf) {
    if (payloadOfAccount_.count(id)) continue;
    byCut[std::min(KernelDate::fromEpochDay(from.epochDay() - 1), asOf)].push_back(id);
  }
  for (auto& [cut, ids] : byCut) {
    // The ids come from an unordered map; sorted, the same set of accounts gives the same request
    // each time.
    std::sort(ids.begin(), ids.end());
    SnapshotTailRead read = snapshotTailsOf(ids, cut);
    for (const auto& [id, text] : read.tails) {
      std::optional<std::vector<DailyAccountSnapshot>> list = decodeSnapshotPayloadTextFrom(text, cut);
      // A tail that does not decode from the cut is passed over, as is one without a day on or
      // before it just below.
      if (!list) continue;
      std::vector<DailyAccountSnapshot> days = expandedFromCut(*list, cut, asOf);
      if (!days.empty()) out.insert_or_assign(id, std::move(days));
    }
  }
  return out;
}

// Decodes the lists ahead of the snapshotsFrom calls that will take them. It goes through
// snapshotsFrom itself, which does the decoding because the account is not held yet.
void CachedProjection::prefetchSnapshotsFrom(const std::vector<std::string>& accountIds, KernelDate from) const {
  // The held lists all begin just before one `from`; for another day they would be wrong, so they
  // go first.
  if (!(decodedFrom_ == from)) decodedFromOf_.clear();
  decodedFrom_ = from;
  for (const std::string& id : accountIds) {
    if (decodedFromOf_.count(id)) continue;
    std::vector<DailyAccountSnapshot> list = snapshotsFrom(id, from);
    decodedFromOf_.insert_or_assign(id, std::move(list));
  }
}

// The last snapshot before `from`, then the days from it on: with days 8 to 11 held and `from` 10,
// days 9, 10 and 11. It is empty when nothing lies before `from`, even if later days exist. A
// prefetched list is tried first, then a decode from the cut only, then the full list.
std::vector<DailyAccountSnapshot> CachedProjection::snapshotsFrom(std::string_view accountId, KernelDate from) const {
  if (!decodedFromOf_.empty() && decodedFrom_ == from) {
    auto decoded = decodedFromOf_.find(std::string(accountId));
    if (decoded != decodedFromOf_.end()) {
      // A prefetched list is handed out once. Moving it avoids a copy, and removing the entry
      // makes a second call decode again instead of returning an emptied list.
      std::vector<DailyAccountSnapshot> list = std::move(decoded->second);
      decodedFromOf_.erase(decoded);
      return list;
    }
  }
  bool ok = false;
  const KernelDate asOf = asOfDayOf(asOfKey, ok);
  const bool oneByOne = !expandedSnapshots_ && payloadsPending() && snapshotPayloadOf && storedSnapshotsHeld.value_or(false);
  // The order of the tests matters: payloads() loads every account, so it is reached only when
  // single reads are not possible.
  if (ok && !expandedSnapshots_ && (oneByOne || !payloads().empty())) {
    // The expansion's last day before `from`: the day before it, or the
    // as-of day when that comes first.
    const KernelDate cut = std::min(KernelDate::fromEpochDay(from.epochDay() - 1), asOf);
    // (A tail read for that cut reads as the payload does from it.)
    auto tail = cut == tailCut_ ? tailOfAccount_.find(std::string(accountId)) : tailOfAccount_.end();
    const std::string* payload = tail != tailOfAccount_.end() ? &tail->second : payloadOf(accountId);
    if (!payload) return {};
    // A payload that cannot be decoded from the cut is not an error; the full decode below takes
    // over.
    if (auto list = decodeSnapshotPayloadTextFrom(*payload, cut)) return expandedFromCut(*list, cut, asOf);
  }
  std::vector<DailyAccountSnapshot> snapshots = snapshotsOf(accountId);
  std::stable_sort(snapshots.begin(), snapshots.end(),
                   [](const DailyAccountSnapshot& a, const DailyAccountSnapshot& b) { return a.date() < b.date(); });
  auto firstFrom = std::find_if(snapshots.begin(), snapshots.end(),
                                [&](const DailyAccountSnapshot& s) { return !(s.date() < from); });
  // Either the list is empty or its first day is already on or after `from`, so there is no
  // preceding day to start with and std::prev would step before the list.
  if (firstFrom == snapshots.begin()) return {};
  return std::vector<DailyAccountSnapshot>(std::make_move_iterator(std::prev(firstFrom)),
                                           std::make_move_iterator(snapshots.end()));
}

// The raw text of one top-level member of the states text, read and split at the first call. The
// views point into *statesText, so that text must not be replaced while they are in use. A key
// that does not occur gives an empty view, which the callers take as an empty list or map.
std::string_view CachedProjection::statesMember(std::string_view key) const {
  if (!statesMembers_) {
    if (!statesText && statesReader) {
      // Cleared first: a reader that throws is not tried again.
      auto reader = std::move(statesReader);
      statesReader = nullptr;
      if (std::optional<std::string> text = reader()) {
        statesText = std::make_shared<const std::string>(std::move(*text));
      }
    }
    if (!statesText) throw std::runtime_error("the cached projection's states do not read");
    auto members = splitTopLevelMembers(*statesText);
    if (!members) throw std::runtime_error("the cached projection's states do not read");
    statesMembers_ = std::move(*members);
  }
  for (const auto& [name, raw] : *statesMembers_) {
    if (name == key) return raw;
  }
  return {};
}

// Adds the stored row texts of the given accounts to stateRows. Each account asked for has to be
// found, so after a normal return callers may use stateRows.at for them. An empty request needs no
// reader.
void CachedProjection::readStateRows(const std::vector<std::string>& missing) const {
  if (missing.empty()) return;
  if (!stateRowsReader) throw std::runtime_error("the cached projection's states do not read");
  std::unordered_map<std::string, std::string> read = stateRowsReader(missing);
  for (const std::string& id : missing) {
    auto it = read.find(id);
    if (it == read.end()) throw std::runtime_error("the cached projection's states do not read");
    stateRows.insert_or_assign(id, std::move(it->second));
  }
}

// Requires statesIndex. Rows already held are not read again.
void CachedProjection::readAllStateRows() const {
  std::vector<std::string> missing;
  for (const StatesIndexEntry& e : *statesIndex) {
    if (!stateRows.count(e.accountId)) missing.push_back(e.accountId);
  }
  readStateRows(missing);
}

// Decodes states and disposals together, because each row holds both; decodedAccountStates and
// decodedDisposals then take one half each. The states come in the index's order.
void CachedProjection::decodeAllStateRows() const {
  readAllStateRows();
  DecodedRows d;
  d.states.reserve(statesIndex->size());
  for (const StatesIndexEntry& e : *statesIndex) {
    std::optional<StoredAccountStates> row = decodeAccountStatesRowText(e.accountId, stateRows.at(e.accountId));
    if (!row) throw std::runtime_error("the cached projection's states do not read");
    d.states.put(e.accountId, std::move(row->state));
    d.disposals.insert(d.disposals.end(), std::make_move_iterator(row->disposals.begin()),
                       std::make_move_iterator(row->disposals.end()));
  }
  // The rows gave the disposals account by account; sorting brings them into the common order that
  // the merges also use.
  sortDisposals(d.disposals);
  // Assigned at the very end, so a row that does not read leaves the earlier decodedRows_ in
  // place.
  decodedRows_ = std::move(d);
}

// Gives the states away by move. In the row layout the disposals of the same decode wait for
// decodedDisposals, so asking once for each half costs one decode; asking twice for the same half
// decodes all the rows again.
OrderedIdMap<AccountState> CachedProjection::decodedAccountStates() const {
  if (statesIndex) {
    if (!decodedRows_ || decodedRows_->statesTaken) decodeAllStateRows();
    OrderedIdMap<AccountState> out = std::move(decodedRows_->states);
    decodedRows_->statesTaken = true;
    // Both halves are out, so the emptied decode is released.
    if (decodedRows_->disposalsTaken) decodedRows_.reset();
    return out;
  }
  const std::string_view raw = statesMember("accountStates");
  OrderedIdMap<AccountState> states = raw.empty() ? OrderedIdMap<AccountState>() : decodeAccountStatesText(raw);
  // Each state holds its account's disposals, as the run's did (this
  // layout keeps them in one list beside the states).
  const std::string_view list = statesMember("disposals");
  if (!list.empty()) {
    for (const LotDisposal& d : decodeDisposalsText(list)) {
      // A disposal whose account has no state is skipped here; it still appears in
      // decodedDisposals.
      if (AccountState* state = states.find(d.accountId.view())) state->addDisposal(d);
    }
  }
  return states;
}

// The counterpart of decodedAccountStates: it takes the other half of the shared decode, or
// decodes the list anew in the single-text layout.
std::vector<LotDisposal> CachedProjection::decodedDisposals() const {
  if (statesIndex) {
    if (!decodedRows_ || decodedRows_->disposalsTaken) decodeAllStateRows();
    std::vector<LotDisposal> out = std::move(decodedRows_->disposals);
    decodedRows_->disposalsTaken = true;
    if (decodedRows_->statesTaken) decodedRows_.reset();
    return out;
  }
  const std::string_view raw = statesMember("disposals");
  return raw.empty() ? std::vector<LotDisposal>() : decodeDisposalsText(raw);
}

// States and disposals of a few accounts, in the form a comparison or merge needs. `withStates`
// asks for decoded states; `rowTexts` allows, when no states are wanted, views into stateRows in
// place of decoded disposals. Such a result holds only while those row texts stay unchanged.
// Accounts the cache does not know are absent from the map.
std::unordered_map<std::string, CachedProjection::AccountStatesOf> CachedProjection::statesOfAccounts(
    const std::set<std::string>& ids, bool withStates, bool rowTexts) const {
  std::unordered_map<std::string, AccountStatesOf> out;
  if (ids.empty()) return out;
  if (statesPending && statesIndex) {
    std::vector<std::string> missing;
    for (const StatesIndexEntry& e : *statesIndex) {
      if (ids.count(e.accountId) && !stateRows.count(e.accountId)) missing.push_back(e.accountId);
    }
    readStateRows(missing);
    for (const StatesIndexEntry& e : *statesIndex) {
      if (!ids.count(e.accountId)) continue;
      const std::string& text = stateRows.at(e.accountId);
      AccountStatesOf a;
      if (!withStates && rowTexts) {
        // The layout written here, split where the list's key is: that key
        // with a list cannot occur inside a state (its strings are escaped,
        // and none of its members is a list of that name), so a search finds
        // it without reading the state's structure. A state text split from
        // another layout only compares unequal.
        static constexpr std::string_view kLead = R"({"state":)";
        static constexpr std::string_view kList = R"(,"disposals":[)";
        const std::string_view row(text);
        if (row.starts_with(kLead) && row.ends_with("]}")) {
          const void* at = memmem(row.data() + kLead.size(), row.size() - kLead.size(), kList.data(), kList.size());
          if (at) {
            // For the row {"state":{"a":1},"disposals":[{"b":2}]} of 39 characters, the lead takes
            // 9, so the state starts at 9 and the list's key is found at 16: the state view is the
            // 7 characters between.
            const auto cut = static_cast<std::size_t>(static_cast<const char*>(at) - row.data());
            a.stateView = row.substr(kLead.size(), cut - kLead.size());
            // The key with its bracket is 14 characters long, so in the same row the bracket is at
            // 16 + 14 - 1 = 29. The 39 - 1 - 29 = 9 characters from there are [{"b":2}], without
            // the row's closing brace.
            const std::size_t list = cut + kList.size() - 1;  // at its '['
            a.disposalsText = row.substr(list, row.size() - 1 - list);
            // Tells the caller that stateView and disposalsText are filled, and not stateText and
            // disposals.
            a.disposalsRaw = true;
            out.emplace(e.accountId, std::move(a));
            continue;
          }
        }
      }
      const std::string_view stateView = stateTextOfRow(text);
      // Copied, unlike the views above, so this form does not depend on the row text.
      a.stateText = std::string(stateView);
      if (!withStates && !a.stateText.empty()) {
        // The disposals alone are read (they follow the state).
        const auto members = splitTopLevelMembers(text);
        if (!members) throw std::runtime_error("the cached projection's states do not read");
        for (const auto& [key, raw] : *members) {
          if (key == "disposals") a.disposals = decodeDisposalsText(raw);
        }
        out.emplace(e.accountId, std::move(a));
        continue;
      }
      // Reached when decoded states are wanted, or when no state text could be cut from the row.
      // The whole row is decoded, and a missing text is written from the state.
      std::optional<StoredAccountStates> row = decodeAccountStatesRowText(e.accountId, text);
      if (!row) throw std::runtime_error("the cached projection's states do not read");
      if (a.stateText.empty()) a.stateText = accountStateText(row->state);
      a.state = std::move(row->state);
      a.disposals = std::move(row->disposals);
      out.emplace(e.accountId, std::move(a));
    }
    return out;
  }
  // From here on the states are either decoded already or in the single-text layout. That layout
  // cannot be read per account, so everything is decoded and the wanted accounts are picked out.
  OrderedIdMap<AccountState> decodedStates;
  std::vector<LotDisposal> decodedList;
  if (statesPending) {
    decodedStates = decodedAccountStates();
    decodedList = decodedDisposals();
  }
  const OrderedIdMap<AccountState>& states = statesPending ? decodedStates : accountStates;
  const std::vector<LotDisposal>& list = statesPending ? decodedList : disposals;
  // Stored slices exist only for the single-text layout; with an index the stored text is taken
  // from the account's row, if held.
  const std::unordered_map<std::string, std::string_view> slices =
      !statesIndex && statesText ? storedStateSlices(*statesText) : std::unordered_map<std::string, std::string_view>();
  for (const std::string& id : ids) {
    const AccountState* state = states.find(id);
    if (!state) continue;
    AccountStatesOf a;
    if (withStates) a.state = *state;
    for (const LotDisposal& d : list) {
      if (d.accountId == id) a.disposals.push_back(d);
    }
    if (statesIndex) {
      if (auto row = stateRows.find(id); row != stateRows.end()) a.stateText = std::string(stateTextOfRow(row->second));
    } else if (auto slice = slices.find(id); slice != slices.end()) {
      a.stateText = std::string(slice->second);
    }
    // No stored text is at hand, so the text is made from the state for the caller to compare
    // with.
    if (a.stateText.empty()) a.stateText = accountStateText(*state);
    out.emplace(id, std::move(a));
  }
  return out;
}

// Reads and decodes on each call. A caller that needs the issues more than once keeps them itself,
// as takeCachedParts does. A missing reader and a missing text both throw, so a failed read is not
// mistaken for an empty list.
std::vector<ActivityIssue> CachedProjection::readIssues() const {
  std::optional<std::string> text = issuesReader ? issuesReader() : std::nullopt;
  if (!text) throw std::runtime_error("the cached projection's issues do not read");
  return decodeIssueListText(*text);
}

// The asset ids of each account's positions, from the cheapest source there is: the index, the
// states' text, or the states themselves. The result is kept, and the returned reference leads to
// the kept copy.
const CachedProjection::PositionAssets& CachedProjection::positionAssets() const {
  if (positionAssets_) return *positionAssets_;
  PositionAssets out;
  if (statesPending && statesIndex) {
    for (const StatesIndexEntry& e : *statesIndex) out.emplace_back(e.accountId, e.assets);
  } else if (statesPending) {
    const std::string_view raw = statesMember("accountStates");
    std::optional<PositionAssets> read = raw.empty() ? PositionAssets() : positionAssetsOfStatesText(raw);
    if (read) {
      out = std::move(*read);
    } else {
      // The text did not yield the ids directly, so the states are decoded for this list alone and
      // discarded after the loop.
      for (const auto& [id, state] : decodedAccountStates()) {
        std::vector<std::string> assets;
        for (std::size_t i = 0; i < state.positionCount(); ++i) assets.push_back(state.positionAt(i).assetId);
        out.emplace_back(id, std::move(assets));
      }
    }
  } else {
    for (const auto& [id, state] : accountStates) {
      std::vector<std::string> assets;
      for (std::size_t i = 0; i < state.positionCount(); ++i) assets.push_back(state.positionAt(i).assetId);
      out.emplace_back(id, std::move(assets));
    }
  }
  positionAssets_ = std::move(out);
  return *positionAssets_;
}

// Moves the pending states and disposals into the public members, as mergeProjection and the
// hydrateCachedProjection functions require. statesPending is cleared last, so a throwing decode
// leaves the cache marked as pending.
void CachedProjection::decodeStates() {
  if (!statesPending) return;
  if (statesIndex) {
    // Called directly and not through the two taking methods: a fresh decode has both halves
    // whole, whatever was taken before.
    decodeAllStateRows();
    accountStates = std::move(decodedRows_->states);
    disposals = std::move(decodedRows_->disposals);
    decodedRows_.reset();
    statesPending = false;
    return;
  }
  accountStates = decodedAccountStates();
  disposals = decodedDisposals();
  statesPending = false;
}

// Looks only at what is already in memory and never reads the store. Null can therefore mean "not
// loaded" as well as "none stored"; storedSnapshotPayload is the one that reads.
const std::string* CachedProjection::loadedSnapshotPayload(std::string_view accountId) const {
  if (!payloadsPending()) return snapshotPayloads.find(accountId);
  auto it = payloadOfAccount_.find(std::string(accountId));
  return it != payloadOfAccount_.end() && it->second ? &*it->second : nullptr;
}

const std::string* CachedProjection::storedSnapshotPayload(std::string_view accountId) const {
  return payloadOf(accountId);
}

// Reads one account's tail from the day before `start` straight from the store, past the
// prefetched tails. Nullopt means no tail is to be had, and callers then work from the whole
// payload.
std::optional<std::string> CachedProjection::storedSnapshotTail(const std::string& accountId, KernelDate start) const {
  if (!snapshotTailsOf) return std::nullopt;
  SnapshotTailRead read = snapshotTailsOf({accountId}, KernelDate::fromEpochDay(start.epochDay() - 1));
  std::string* tail = read.tails.find(accountId);
  if (!tail) return std::nullopt;
  return std::move(*tail);
}

// Uses the known flag while the payloads are unread, so that the question alone does not load them
// all. Otherwise one payload of more than two characters is enough for true.
bool CachedProjection::hasAccountSnapshots() const {
  if (payloadsPending() && storedSnapshotsHeld) return *storedSnapshotsHeld;
  for (const auto& [id, payload] : payloads()) {
    if (payload.size() > 2) return true;
  }
  // The JSON form counts only when there are no payloads at all; payloads that are all too short
  // give false without a look at it.
  if (payloads().empty() && snapshotsJson) return !accountSnapshots().empty();
  return false;
}

namespace {
// Counts portfolio sums, full and partial alike. Relaxed order is enough because nothing else is
// synchronised through it.
std::atomic<std::uint64_t> aggregateCalls{0};
}  // namespace

std::uint64_t aggregateProjectionSeriesCount() noexcept { return aggregateCalls.load(std::memory_order_relaxed); }

// Reduces the series to the ledger's accounts, in their given order, and sums the portfolio from
// those. The filter comes first, so an account outside the ledger adds nothing to the sum.
std::pair<OrderedIdMap<ValuationSeries>, ValuationSeries> ledgerSeriesOf(OrderedIdMap<ValuationSeries> all,
                                                                         const std::set<std::string>& ledger,
                                                                         const std::string& baseCurrency) {
  OrderedIdMap<ValuationSeries> kept;
  kept.reserve(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    auto& [id, s] = all.at(i);
    if (ledger.count(id)) kept.put(id, std::move(s));
  }
  ValuationSeries portfolio = aggregateProjectionSeries(kept, baseCurrency);
  return {std::move(kept), std::move(portfolio)};
}

namespace {

// The portfolio series: `kept` (days before `from`), then each day's sum of
// the accounts' valuations from `from` on (every day without it).
ValuationSeries portfolioSeriesOf(const OrderedIdMap<ValuationSeries>& accountSeries,
                                  const std::string& baseCurrency, std::vector<DailyValuation> kept,
                                  std::optional<KernelDate> from) {
  // Keyed by date, so the sums come out in ascending order however the accounts' days are
  // arranged. A day gets an entry only if some account has a valuation on it; nothing is carried
  // forward. With 100 on days 1 and 2 in one account and 50 on day 2 in another, the sums are 100
  // and 150.
  std::map<KernelDate, ScopeAccumulator> days;
  for (const auto& [id, series] : accountSeries) {
    for (const DailyValuation& v : series.valuations) {
      if (from && v.date < *from) continue;
      auto [it, inserted] = days.try_emplace(v.date);
      if (inserted) it->second.date = v.date;
      it->second.add(v);
    }
  }
  ValuationSeries out;
  out.scope = kPortfolioScope;
  out.currency = baseCurrency;
  // The kept days go in front unchecked: the caller must pass them sorted and all before `from`,
  // or days would be doubled or out of order.
  out.valuations = std::move(kept);
  out.valuations.reserve(out.valuations.size() + days.size());
  const SharedString scope(kPortfolioScope);
  const SharedString currency(baseCurrency);
  for (const auto& [date, acc] : days) out.valuations.push_back(acc.toDailyValuation(scope, currency));
  return out;
}

}  // namespace

ValuationSeries aggregateProjectionSeries(const OrderedIdMap<ValuationSeries>& accountSeries,
                                          const std::string& baseCurrency) {
  aggregateCalls.fetch_add(1, std::memory_order_relaxed);
  return portfolioSeriesOf(accountSeries, baseCurrency, {}, std::nullopt);
}

// Sums only the days from `from` on and keeps the earlier sum before it. That requires the
// accounts' valuations before `from` to be unchanged, which the caller must know: the checks here
// compare currency, scope, order and the set of days, not the amounts. When a check fails,
// everything is summed.
ValuationSeries aggregateProjectionSeriesFrom(const OrderedIdMap<ValuationSeries>& accountSeries,
                                              const std::string& baseCurrency, ValuationSeries earlier,
                                              KernelDate from) {
  // (The earlier days are kept in their order: a sum lists them by date.)
  const auto byDate = [](const DailyValuation& a, const DailyValuation& b) { return a.date < b.date; };
  if (earlier.currency != baseCurrency || earlier.scope != kPortfolioScope ||
      !std::is_sorted(earlier.valuations.begin(), earlier.valuations.end(), byDate)) {
    return aggregateProjectionSeries(accountSeries, baseCurrency);
  }
  // The earlier days before `from` are those of the series, or the earlier
  // sum is not theirs (a cache made without its sum): summed in full.
  std::int32_t low = std::numeric_limits<std::int32_t>::max();
  for (const auto& [id, series] : accountSeries) {
    for (const DailyValuation& v : series.valuations) {
      if (v.date < from) low = std::min(low, v.date.epochDay());
    }
  }
  std::vector<char> held;
  // One byte for each day from the accounts' earliest to the day before `from`: 0 for no
  // valuation, 1 for some account's, 2 once the earlier sum has matched it. With `from` 10 and
  // accounts on days 7 and 9, low is 7 and the bytes are 1, 0, 1. If no account has earlier days
  // it stays empty and low keeps its maximum.
  if (low < from.epochDay()) held.assign(static_cast<std::size_t>(from.epochDay() - low), 0);
  std::size_t heldDays = 0;
  for (const auto& [id, series] : accountSeries) {
    for (const DailyValuation& v : series.valuations) {
      if (!(v.date < from)) continue;
      char& h = held[static_cast<std::size_t>(v.date.epochDay() - low)];
      // Counts a day once, however many accounts have it.
      heldDays += h == 0;
      h = 1;
    }
  }
  std::size_t earlierDays = 0;
  for (const DailyValuation& v : earlier.valuations) {
    // Stopping is enough because the order was checked above.
    if (!(v.date < from)) break;
    const std::int32_t day = v.date.epochDay();
    // The comparison with low comes first and keeps the index in range; with an empty `held` it is
    // true for each earlier day. In the example above, an earlier sum holding day 8 meets a 0 and
    // leads to the full sum.
    if (day < low || held[static_cast<std::size_t>(day - low)] != 1) {
      return aggregateProjectionSeries(accountSeries, baseCurrency);
    }
    // A second valuation of the same day now finds 2 and not 1, and is refused.
    held[static_cast<std::size_t>(day - low)] = 2;  // (once)
    ++earlierDays;
  }
  // Each earlier day was matched, but some of the accounts' days may have no sum: days 7 and 9
  // against day 7 alone is 2 against 1.
  if (earlierDays != heldDays) return aggregateProjectionSeries(accountSeries, baseCurrency);
  aggregateCalls.fetch_add(1, std::memory_order_relaxed);
  // (Each day's sum reads that day's valuations alone.)
  std::erase_if(earlier.valuations, [&](const DailyValuation& v) { return !(v.date < from); });
  return portfolioSeriesOf(accountSeries, baseCurrency, std::move(earlier.valuations), from);
}

// Gives each state the issues of its account, in the list's order. Issues of accounts without a
// state are skipped here and remain only in the result's own list.
void holdIssues(OrderedIdMap<AccountState>& states, const std::vector<ActivityIssue>& issues) {
  for (const ActivityIssue& issue : issues) {
    if (AccountState* state = states.find(issue.accountId)) state->addIssue(issue);
  }
}

// Brings the series into the order of `order`, with accounts it does not name at the end. The
// first pass only checks: for order A, B, C and series A, C, X, B is skipped and nothing is moved,
// while C, A, X fails at A and is rebuilt as A, C, X. An empty order leaves the series as they
// are.
OrderedIdMap<ValuationSeries> inOrderOf(OrderedIdMap<ValuationSeries> series, const std::vector<std::string>& order) {
  bool inOrder = true;
  std::size_t next = 0;
  for (const std::string& id : order) {
    if (next >= series.size()) break;
    if (!series.contains(id)) continue;
    if (series.at(next).first != id) {
      inOrder = false;
      break;
    }
    ++next;
  }
  if (inOrder) return series;
  OrderedIdMap<ValuationSeries> out;
  out.reserve(series.size());
  for (const std::string& id : order) {
    if (ValuationSeries* s = series.find(id)) out.put(id, std::move(*s));
  }
  for (std::size_t i = 0; i < series.size(); ++i) {
    auto& [id, s] = series.at(i);
    // The named series were moved from above, but their ids are still in `series`; the test keeps
    // those emptied entries from being put over the moved ones.
    if (!out.contains(id)) out.put(id, std::move(s));
  }
  return out;
}

// Builds a result by copying the cache's parts, so the cache remains usable. Everything but the
// snapshots has to be read beforehand. The snapshot loader shares ownership of the cache and so
// keeps it alive as long as the result may ask.
SharedKernelResult hydrateCachedProjection(SharedCachedProjection cache, CanonicalFacts facts) {
  if (cache->statesPending || cache->seriesPending || cache->issuesPending) {
    throw std::logic_error("hydration of a cache whose states or series are not read");
  }
  KernelResult::Parts parts;
  // (The portfolio series is summed from the account series.)
  parts.portfolioFlowsSummed = true;
  parts.accountSeries = cache->accountSeries;
  parts.accountStates = cache->accountStates;
  holdIssues(parts.accountStates, cache->issues);
  parts.disposals = cache->disposals;
  parts.issues = cache->issues;
  parts.portfolioSeries = cache->portfolioSeries;
  parts.facts = std::move(facts);
  parts.accountSnapshotsLoader = [cache] { return cache->accountSnapshots(); };
  return std::make_shared<const KernelResult>(std::move(parts));
}

// As the variant with facts at hand, but the facts come from the caller's loader, and pending
// series are allowed if the cache has a reader for them. States and issues must still be read.
SharedKernelResult hydrateCachedProjection(SharedCachedProjection cache, FactsLoader facts) {
  if (cache->statesPending || cache->issuesPending || (cache->seriesPending && !cache->seriesReader)) {
    throw std::logic_error("hydration of a cache whose states or series are not read");
  }
  KernelResult::Parts parts;
  // (The portfolio series is summed from the account series.)
  parts.portfolioFlowsSummed = true;
  if (cache->seriesPending) {
    parts.seriesLoader = [cache] { return cache->seriesReader(); };
  } else {
    parts.accountSeries = cache->accountSeries;
    parts.portfolioSeries = cache->portfolioSeries;
  }
  parts.accountStates = cache->accountStates;
  holdIssues(parts.accountStates, cache->issues);
  parts.disposals = cache->disposals;
  parts.issues = cache->issues;
  parts.factsLoader = std::move(facts);
  parts.accountSnapshotsLoader = [cache] { return cache->accountSnapshots(); };
  return std::make_shared<const KernelResult>(std::move(parts));
}

SharedKernelResult hydrateCacheHit(std::shared_ptr<CachedProjection> cache) {
  KernelResult::Parts parts = takeCachedParts(cache);
  // Uses decodeFacts and not facts(), so the value can be moved into the result and no second copy
  // stays in the cache.
  parts.factsLoader = [cache] {
    std::optional<CanonicalFacts> facts = cache->decodeFacts();
    if (!facts) throw std::runtime_error("the cached projection's facts do not read");
    return std::move(*facts);
  };
  return std::make_shared<const KernelResult>(std::move(parts));
}

KernelResult::Parts takeCachedParts(const std::shared_ptr<CachedProjection>& cache) {
  KernelResult::Parts parts;
  // (The portfolio series is summed from the account series.)
  parts.portfolioFlowsSummed = true;
  // The rows are read by day: the series come in the states' order (the
  // facts' order of the accounts, as the run gave them).
  std::vector<std::string> order;
  if (cache->statesIndex) {
    for (const StatesIndexEntry& e : *cache->statesIndex) order.push_back(e.accountId);
  } else if (!cache->statesPending) {
    for (const auto& [id, state] : cache->accountStates) order.push_back(id);
  }
  if (cache->seriesPending) {
    // The reader moves into the loader, so the cache can no longer read its series itself. A
    // missing reader is reported only when the series are asked for.
    parts.seriesLoader = [reader = std::move(cache->seriesReader), order = std::move(order)] {
      if (!reader) throw std::runtime_error("the cached projection's series do not read");
      auto series = reader();
      series.first = inOrderOf(std::move(series.first), order);
      return series;
    };
  } else {
    parts.accountSeries = inOrderOf(std::move(cache->accountSeries), order);
    parts.portfolioSeries = std::move(cache->portfolioSeries);
  }
  // The issues read once for the list and the states (each state holds
  // its account's, as the run's did).
  struct Issues {
    // Must be held around each call of `of`, since the states' and the issues' loaders share this
    // object. A read that throws leaves `read` empty, and the next call tries again.
    std::mutex lock;
    std::optional<std::vector<ActivityIssue>> read;
    const std::vector<ActivityIssue>& of(const CachedProjection& cache) {
      if (!read) read = cache.readIssues();
      return *read;
    }
  };
  auto issues = cache->issuesPending ? std::make_shared<Issues>() : nullptr;
  if (cache->statesPending) {
    // With the issues at hand, a copy is captured now: cache->issues is moved into the parts
    // further down, before this loader can run. With pending issues the copy is null and the
    // shared read is used.
    parts.accountStatesLoader = [cache, issues, read = issues ? nullptr
                                                             : std::make_shared<const std::vector<ActivityIssue>>(
                                                                   cache->issues)] {
      OrderedIdMap<AccountState> states = cache->decodedAccountStates();
      if (issues) {
        std::lock_guard held(issues->lock);
        holdIssues(states, issues->of(*cache));
      } else {
        holdIssues(states, *read);
      }
      return states;
    };
    parts.disposalsLoader = [cache] { return cache->decodedDisposals(); };
  } else {
    parts.accountStates = std::move(cache->accountStates);
    // Has to happen before cache->issues is moved away below.
    if (!issues) holdIssues(parts.accountStates, cache->issues);
    parts.disposals = std::move(cache->disposals);
  }
  if (issues) {
    if (!cache->statesPending) {
      // (The states are at hand: their issues come with the list's read.)
      parts.accountStatesLoader = [cache, issues, states = std::make_shared<OrderedIdMap<AccountState>>(
                                                      std::move(parts.accountStates))] {
        std::lock_guard held(issues->lock);
        holdIssues(*states, issues->of(*cache));
        // The states are moved out, so this loader has them to give only once.
        return std::move(*states);
      };
      parts.accountStates = {};
    }
    parts.issuesLoader = [cache, issues] {
      std::lock_guard held(issues->lock);
      return issues->of(*cache);
    };
  } else {
    parts.issues = std::move(cache->issues);
  }
  parts.accountSnapshotsLoader = [cache] { return cache->accountSnapshots(); };
  return parts;
}

// Lays a run over a cache that must stay intact, so the cached parts are copied. `startDates` says
// from which day an account's series, snapshots and disposals are the run's; `restartDays` decides
// on cached issues. Accounts that are not in `facts` drop out of states, series and snapshots.
SharedKernelResult mergeProjection(const CachedProjection& cache, const KernelResult& partial,
                                   const std::unordered_map<std::string, KernelDate>& startDates,
                                   CanonicalFacts facts, const std::set<std::string>& refolded,
                                   const std::unordered_map<std::string, KernelDate>& restartDays) {
  if (cache.statesPending || cache.seriesPending || cache.issuesPending) {
    throw std::logic_error("merge over a cache whose states or series are not read");
  }
  auto inLedger = [&](std::string_view id) { return facts.accounts.contains(id); };
  // No start day means that the account has no splice point: its cached series and snapshots are
  // replaced as a whole.
  auto startOf = [&](const std::string& id) -> std::optional<KernelDate> {
    auto it = startDates.find(id);
    return it == startDates.end() ? std::nullopt : std::optional<KernelDate>(it->second);
  };

  KernelResult::Parts parts;
  // (The portfolio series is summed from the account series.)
  parts.portfolioFlowsSummed = true;
  // States: the cached ones, the run's over them.
  {
    OrderedIdMap<AccountState> states = cache.accountStates;
    for (const auto& [id, state] : partial.accountStates()) states.put(id, state);
    for (std::size_t i = 0; i < states.size(); ++i) {
      auto& [id, state] = states.at(i);
      if (inLedger(id)) parts.accountStates.put(id, std::move(state));
    }
  }
  // Series, spliced at the start dates.
  {
    OrderedIdMap<ValuationSeries> series = cache.accountSeries;
    for (const auto& [id, fresh] : partial.accountSeries()) {
      const auto start = startOf(id);
      const ValuationSeries* cached = cache.accountSeries.find(id);
      // A splice needs both a start and something cached to put in front of it; a newly added
      // account takes the run's series entirely.
      if (start && cached) {
        ValuationSeries s;
        s.scope = id;
        s.currency = fresh.currency;
        s.valuations = splice(&cached->valuations, fresh.valuations, *start,
                              [](const DailyValuation& v) { return v.date; });
        series.put(id, std::move(s));
      } else {
        series.put(id, fresh);
      }
    }
    for (std::size_t i = 0; i < series.size(); ++i) {
      auto& [id, s] = series.at(i);
      if (inLedger(id)) parts.accountSeries.put(id, std::move(s));
    }
  }
  // Snapshots, the same splice.
  {
    // Both sides are lists of days here, so the cached snapshots are decoded and expanded for all
    // accounts. mergeConsuming leaves this to a loader.
    const AccountSnapshots& cachedSnapshots = cache.accountSnapshots();
    AccountSnapshots snapshots = cachedSnapshots;
    for (const auto& [id, fresh] : partial.accountSnapshots()) {
      const auto start = startOf(id);
      const auto* cached = cachedSnapshots.find(id);
      if (start && cached) {
        snapshots.put(id, splice(cached, fresh, *start, [](const DailyAccountSnapshot& s) { return s.date(); }));
      } else {
        snapshots.put(id, fresh);
      }
    }
    AccountSnapshots kept;
    for (std::size_t i = 0; i < snapshots.size(); ++i) {
      auto& [id, list] = snapshots.at(i);
      if (inLedger(id)) kept.put(id, std::move(list));
    }
    parts.accountSnapshots = std::move(kept);
  }
  // Disposals.
  for (const LotDisposal& d : cache.disposals) {
    // Accounts that were not refolded keep all their disposals. For a start on 10 March, cached
    // disposals of 5 and 12 March leave the one of 5 March, and the run supplies those from 10
    // March on. A refolded account without a start keeps none.
    if (refolded.count(d.accountId)) {
      const auto start = startOf(d.accountId);
      if (!start || !(d.date < *start)) continue;
    }
    parts.disposals.push_back(d);
  }
  for (const LotDisposal& d : partial.disposals()) {
    const auto start = startOf(d.accountId);
    if (start && d.date < *start) continue;
    parts.disposals.push_back(d);
  }
  // In the order a run and the store give them.
  sortDisposals(parts.disposals);
  // Issues: the run reproduces those of events from each account's restart
  // day on; earlier ones stay, as long as their activity still exists.
  {
    // The keys view the ids inside facts.activities, so `facts` may be moved into the parts only
    // after this block.
    std::unordered_map<std::string_view, KernelDate> activityDates;
    activityDates.reserve(facts.activities.size());
    for (const CanonicalActivity& a : facts.activities) activityDates.emplace(a.id, a.date);
    for (const ActivityIssue& issue : cache.issues) {
      if (!refolded.count(issue.accountId)) {
        parts.issues.push_back(issue);
        continue;
      }
      auto restart = restartDays.find(issue.accountId);
      // Without a restart day the run covers the account from its beginning, and its cached issues
      // are all dropped.
      if (restart == restartDays.end()) continue;
      auto date = activityDates.find(issue.activityId);
      if (date == activityDates.end()) continue;
      if (date->second < restart->second) parts.issues.push_back(issue);
    }
    for (const ActivityIssue& issue : partial.issues()) parts.issues.push_back(issue);
  }
  // Summed from the merged series after the ledger filter, and before `facts` with its base
  // currency is moved away below.
  parts.portfolioSeries = aggregateProjectionSeries(parts.accountSeries, facts.policy.baseCurrency);
  parts.diagnostics = facts.diagnostics;
  for (const KernelDiagnostic& d : partial.stageDiagnostics()) {
    // A diagnostic without an account concerns the run as a whole and stays; one that names an
    // account stays only if it was refolded.
    if (!d.accountId || refolded.count(*d.accountId)) parts.diagnostics.push_back(d);
  }
  parts.valueDiagnostics = partial.portfolioSeries().diagnostics;
  parts.facts = std::move(facts);
  return std::make_shared<const KernelResult>(std::move(parts));
}

namespace {

// The same figures, the positions in any order: a run seeded from a
// keyframe lists them as the keyframe does (open ones first), a run from
// the beginning as they were opened.
bool sameUpToPositionOrder(const DailyAccountSnapshot& a, const DailyAccountSnapshot& b) {
  if (a == b) return true;
  // The cheap comparisons come first. Equal sizes are required so that the pairing below can match
  // each position with exactly one other.
  if (!(a.date() == b.date()) || !(a.cash() == b.cash()) || !(a.liabilities() == b.liabilities()) ||
      !(a.totals() == b.totals()) || a.positions().size() != b.positions().size()) {
    return false;
  }
  // Paired by asset id in sorted order (a lookup per position would be
  // quadratic in a large account's positions).
  auto byAsset = [](const SnapshotPositions& positions) {
    std::vector<const PositionSnapshot*> out;
    out.reserve(positions.size());
    for (const PositionSnapshot& p : positions) out.push_back(&p);
    // Pointers are sorted and not the positions, so nothing is copied. The stable sort keeps
    // positions with the same asset id in their listed order, in which they are then paired.
    std::stable_sort(out.begin(), out.end(),
                     [](const PositionSnapshot* x, const PositionSnapshot* y) { return x->assetId < y->assetId; });
    return out;
  };
  const std::vector<const PositionSnapshot*> left = byAsset(a.positions());
  const std::vector<const PositionSnapshot*> right = byAsset(b.positions());
  return left.size() == right.size() &&
         std::equal(left.begin(), left.end(), right.begin(), [](const auto* x, const auto* y) { return *x == *y; });
}

// Whether a cached issue of a refolded account stays: the run reproduces
// those of events from the account's restart day on.
bool keepsCachedIssue(const ActivityIssue& issue, const std::unordered_map<std::string, KernelDate>& restartDays,
                      const std::unordered_map<std::string_view, KernelDate>& activityDates,
                      const std::set<std::string>& windowed) {
  // Without a restart day nothing cached stays for the account.
  auto restart = restartDays.find(issue.accountId);
  if (restart == restartDays.end()) return false;
  auto date = activityDates.find(issue.activityId);
  // The activity is not among those given. For a `windowed` account that does not count against
  // the issue, which stays; for any other account the issue goes with its activity.
  if (date == activityDates.end()) return windowed.count(issue.accountId) > 0;
  // With a restart on 10 March, an issue of an activity of 9 March stays, and one of 10 March is
  // left to the run.
  return date->second < restart->second;
}

// The merge behind both mergeProjectionConsuming overloads. It moves states, series, disposals and
// issues out of the cache, which afterwards serves only its snapshots, through the result's
// loader. Either `loader` is set or `ownedFacts` points to the object `facts` refers to.
// `payloads`, `mergedSeries` and `mergedStates` are optional outputs and may be null; the last two
// are filled only when the rest of the series or states is read later.
SharedKernelResult mergeConsuming(std::shared_ptr<CachedProjection> cachePtr, SharedKernelResult partialPtr,
                                  const std::unordered_map<std::string, KernelDate>& startDates,
                                  CanonicalFacts* ownedFacts, const CanonicalFacts& facts, FactsLoader loader,
                                  const std::vector<CanonicalActivity>& activities,
                                  const std::set<std::string>& refolded,
                                  const std::unordered_map<std::string, KernelDate>& restartDays,
                                  SplicedPayloads* payloads,
                                  std::shared_ptr<const OrderedIdMap<ValuationSeries>>* mergedSeries,
                                  const std::set<std::string>& windowed,
                                  std::shared_ptr<const MergedStates>* mergedStates,
                                  std::shared_ptr<const CompiledLedger> ledger = nullptr) {
  CachedProjection& cache = *cachePtr;
  const KernelResult& partial = *partialPtr;
  auto inLedger = [&](std::string_view id) { return facts.accounts.contains(id); };
  auto startOf = [&](const std::string& id) -> std::optional<KernelDate> {
    auto it = startDates.find(id);
    return it == startDates.end() ? std::nullopt : std::optional<KernelDate>(it->second);
  };

  KernelResult::Parts parts;
  // (The portfolio series is summed from the account series.)
  parts.portfolioFlowsSummed = true;
  // States still in the store: only the refolded accounts' are merged here
  // (decoding those of the cache alone), and the others are read when the
  // result's are first asked for.
  const bool statesLater = cache.statesPending && cache.statesIndex && cache.restOfStates;
  if (statesLater) {
    auto merged = std::make_shared<MergedStates>();
    std::unordered_set<std::string_view> indexed;
    std::set<std::string> cachedRefolded;
    // The result's account order: the index's accounts first, then those new in the run. Accounts
    // outside the ledger are left out of the order, which also keeps them out of the states and
    // disposals read later.
    for (const StatesIndexEntry& e : *cache.statesIndex) {
      indexed.insert(e.accountId);
      if (inLedger(e.accountId)) merged->order.push_back(e.accountId);
      if (refolded.count(e.accountId)) cachedRefolded.insert(e.accountId);
    }
    for (const auto& [id, state] : partial.accountStates()) {
      if (refolded.count(id) && !indexed.count(id) && inLedger(id)) merged->order.push_back(id);
    }
    // (The cached state of a refolded account is needed only when the run
    // has none of it.)
    bool allRun = true;
    // If the run has a state for each of them, statesOfAccounts is asked without states and mostly
    // needs to decode the disposals alone.
    for (const std::string& id : cachedRefolded) allRun = allRun && partial.accountStates().find(id) != nullptr;
    std::unordered_map<std::string, CachedProjection::AccountStatesOf> cached =
        cache.statesOfAccounts(cachedRefolded, !allRun);
    for (const std::string& id : merged->order) {
      if (!refolded.count(id)) continue;
      auto was = cached.find(id);
      if (const AccountState* state = partial.accountStates().find(id)) {
        merged->states.put(id, *state);
      } else if (was != cached.end()) {
        merged->states.put(id, was->second.state);
      }
      // As the merge of every disposal below leaves them.
      const auto start = startOf(id);
      std::vector<LotDisposal> list;
      // Without a start the run's disposals replace the cached ones entirely, so none is taken
      // over.
      if (was != cached.end() && start) {
        for (LotDisposal& d : was->second.disposals) {
          if (d.date < *start) list.push_back(std::move(d));
        }
      }
      for (const LotDisposal& d : partial.disposals()) {
        if (d.accountId == id && !(start && d.date < *start)) list.push_back(d);
      }
      merged->disposals.put(id, std::move(list));
    }
    // Read once for both the states and the disposals, each taken by the
    // first that asks.
    struct Rest {
      std::mutex lock;
      StoredStatesReader read;
      std::shared_ptr<const MergedStates> merged;
      std::optional<OrderedIdMap<AccountState>> states;
      std::optional<std::vector<LotDisposal>> disposals;
      // Makes both halves at once, in merged->order: refolded accounts from `merged`, the others
      // from the rows just read. An account found in neither throws. Call it with the lock held.
      void load() {
        std::vector<std::pair<std::string, std::string>> rows = read();
        std::unordered_map<std::string_view, const std::string*> textOf;
        // The map views ids and texts inside `rows`, which lives until load returns.
        for (const auto& [id, text] : rows) textOf.emplace(id, &text);
        OrderedIdMap<AccountState> s;
        s.reserve(merged->order.size());
        std::vector<LotDisposal> d;
        for (const std::string& id : merged->order) {
          if (const AccountState* fresh = merged->states.find(id)) {
            s.put(id, *fresh);
            if (const auto* list = merged->disposals.find(id)) d.insert(d.end(), list->begin(), list->end());
            continue;
          }
          auto text = textOf.find(id);
          std::optional<StoredAccountStates> row =
              text == textOf.end() ? std::nullopt : decodeAccountStatesRowText(id, *text->second);
          if (!row) throw std::runtime_error("the cached projection's states do not read");
          s.put(id, std::move(row->state));
          d.insert(d.end(), std::make_move_iterator(row->disposals.begin()),
                   std::make_move_iterator(row->disposals.end()));
        }
        sortDisposals(d);
        // Both are set only after every row has been decoded, so a throw leaves no half-filled
        // result behind.
        states = std::move(s);
        disposals = std::move(d);
      }
    };
    auto rest = std::make_shared<Rest>();
    // The reader now belongs to the result. statesLater was computed before this, and is used
    // again further down for the disposals.
    rest->read = std::move(cache.restOfStates);
    rest->merged = merged;
    cache.restOfStates = nullptr;
    parts.accountStatesLoader = [rest] {
      std::lock_guard<std::mutex> held(rest->lock);
      if (!rest->states) rest->load();
      // Moved out and reset, so the states are not held twice; the disposals stay for the other
      // loader. If the states are asked for again, load runs again.
      OrderedIdMap<AccountState> out = std::move(*rest->states);
      rest->states.reset();
      return out;
    };
    parts.disposalsLoader = [rest] {
      std::lock_guard<std::mutex> held(rest->lock);
      if (!rest->disposals) rest->load();
      std::vector<LotDisposal> out = std::move(*rest->disposals);
      rest->disposals.reset();
      return out;
    };
    if (mergedStates) *mergedStates = merged;
  } else {
    // The cached states, the run's over them.
    OrderedIdMap<AccountState> states = std::move(cache.accountStates);
    cache.accountStates = {};
    for (const auto& [id, state] : partial.accountStates()) {
      // The run may hold accounts taken along only for their transfers; the cached states of those
      // must not be replaced.
      if (refolded.count(id)) states.put(id, state);
    }
    parts.accountStates.reserve(states.size());
    for (std::size_t i = 0; i < states.size(); ++i) {
      auto& [id, state] = states.at(i);
      if (inLedger(id)) parts.accountStates.put(id, std::move(state));
    }
  }
  // Series, spliced at the start dates in place; with every cached series
  // at hand, the cached portfolio sum and the day the merge first changes.
  std::optional<ValuationSeries> earlierSum;
  std::optional<KernelDate> sumChangedFrom;
  if (cache.restOfSeries && cache.storedSeriesAccounts) {
    // None of the cached series is at hand: the fresh days are kept, and
    // spliced into the stored series when the result's are first read.
    struct Fresh {
      ValuationSeries series;
      std::optional<KernelDate> from;  // splice from; none: the series replaces the stored one
    };
    auto fresh = std::make_shared<std::vector<std::pair<std::string, Fresh>>>();
    auto written = std::make_shared<OrderedIdMap<ValuationSeries>>();
    for (const auto& [id, run] : partial.accountSeries()) {
      if (!refolded.count(id)) continue;
      const auto start = startOf(id);
      Fresh f;
      f.series.scope = id;
      f.series.currency = run.currency;
      // Only with a start and a stored series are the days cut to those from the start. Otherwise
      // the run's series stands whole, and `from` stays empty to say so.
      if (start && cache.storedSeriesAccounts->count(id)) {
        f.from = start;
        for (const DailyValuation& v : run.valuations) {
          if (!(v.date < *start)) f.series.valuations.push_back(v);
        }
      } else {
        f.series = run;
      }
      written->put(id, f.series);
      fresh->emplace_back(id, std::move(f));
    }
    // Holds what is newly made, not complete series: a spliced account has only its days from the
    // start. In the branch further down the same output holds the cached days as well.
    if (mergedSeries) *mergedSeries = written;
    std::set<std::string> ledger;
    // The ids are copied because the loader may run long after `facts` is gone or moved.
    for (const auto& [id, account] : facts.accounts) ledger.insert(id);
    parts.seriesLoader = [fresh, rest = std::move(cache.restOfSeries), ledger = std::move(ledger),
                          base = facts.policy.baseCurrency]() {
      OrderedIdMap<ValuationSeries> all = rest();
      for (const auto& [id, f] : *fresh) {
        // An account without a splice day, or one the read does not return, gets the kept series
        // as it is.
        ValuationSeries* stored = f.from ? all.find(id) : nullptr;
        if (!stored) {
          all.put(id, f.series);
          continue;
        }
        // The splice in place: stored days from the start on are removed, then the fresh ones are
        // appended. For a start on day 4, stored days 1 to 5 shrink to 1 to 3 before days 4 to 6
        // follow.
        std::erase_if(stored->valuations, [&](const DailyValuation& v) { return !(v.date < *f.from); });
        stored->valuations.insert(stored->valuations.end(), f.series.valuations.begin(), f.series.valuations.end());
        stored->scope = id;
        stored->currency = f.series.currency;
        stored->diagnostics = ValueDiagnostics::none();
      }
      return ledgerSeriesOf(std::move(all), ledger, base);
    };
    cache.restOfSeries = nullptr;
  } else {
    OrderedIdMap<ValuationSeries> series = std::move(cache.accountSeries);
    cache.accountSeries = {};
    // The first day the merged series differ from the cached ones on: the
    // cached sum is kept before it (as a revaluation keeps it), and only
    // the days from it on are summed again.
    auto changedOn = [&](KernelDate day) {
      // Keeps the earliest day reported. Too early a day only means more days summed again; too
      // late a day would leave outdated sums in place.
      if (!sumChangedFrom || day < *sumChangedFrom) sumChangedFrom = day;
    };
    auto changedFromStart = [&](const ValuationSeries& s) {
      // Takes the first valuation as the earliest, so the series has to be in date order.
      if (!s.valuations.empty()) changedOn(s.valuations.front().date);
    };
    for (const auto& [id, fresh] : partial.accountSeries()) {
      if (!refolded.count(id)) continue;
      const auto start = startOf(id);
      ValuationSeries* cached = series.find(id);
      // Called before the splice below alters the cached list. Without a start the whole cached
      // series is replaced, so its first day counts.
      if (cached) {
        if (start) {
          changedOn(*start);
        } else {
          changedFromStart(*cached);
        }
      }
      // The run's first day counts as well. For a start on 10 March and a run whose series begins
      // on 8 March, the sum is renewed from 8 March.
      changedFromStart(fresh);
      if (start && cached) {
        auto& list = cached->valuations;
        list.erase(std::remove_if(list.begin(), list.end(), [&](const DailyValuation& v) { return !(v.date < *start); }),
                   list.end());
        for (const DailyValuation& v : fresh.valuations) {
          if (!(v.date < *start)) list.push_back(v);
        }
        cached->scope = id;
        cached->currency = fresh.currency;
        cached->diagnostics = ValueDiagnostics::none();
      } else {
        series.put(id, fresh);
      }
    }
    if (cache.restOfSeries) {
      // Of the others only what the store holds, read when first asked for.
      std::set<std::string> ledger;
      for (const auto& [id, account] : facts.accounts) ledger.insert(id);
      // Here some series were at hand and are already merged; they go over those the loader reads.
      // The ledger filter and the portfolio sum wait for that read, so neither is made here.
      auto merged = std::make_shared<const OrderedIdMap<ValuationSeries>>(std::move(series));
      if (mergedSeries) *mergedSeries = merged;
      parts.seriesLoader = [merged, rest = std::move(cache.restOfSeries), ledger = std::move(ledger),
                            base = facts.policy.baseCurrency]() mutable {
        OrderedIdMap<ValuationSeries> all = rest();
        for (const auto& [id, s] : *merged) all.put(id, s);
        return ledgerSeriesOf(std::move(all), ledger, base);
      };
      cache.restOfSeries = nullptr;
    } else {
      parts.accountSeries.reserve(series.size());
      for (std::size_t i = 0; i < series.size(); ++i) {
        auto& [id, s] = series.at(i);
        if (inLedger(id)) {
          parts.accountSeries.put(id, std::move(s));
        } else {
          // An account that left the ledger still counts in the cached sum, so its first day on
          // has to be summed again without it.
          changedFromStart(s);
        }
      }
      // Set only on this path, where every cached series is at hand; the sum further down depends
      // on that.
      earlierSum = std::move(cache.portfolioSeries);
      cache.portfolioSeries = {};
    }
  }
  // Snapshots: the same splice, on first read.
  {
    std::set<std::string> ledger;
    for (const auto& [id, account] : facts.accounts) ledger.insert(id);
    // The loader shares ownership of the cache and the run and copies the days and ids it needs,
    // as it may run after this call has returned.
    parts.accountSnapshotsLoader = [cachePtr, partialPtr, startDates, ledger = std::move(ledger), refolded]() {
      const AccountSnapshots& cachedSnapshots = cachePtr->accountSnapshots();
      AccountSnapshots snapshots = cachedSnapshots;
      for (const auto& [id, fresh] : partialPtr->accountSnapshots()) {
        if (!refolded.count(id)) continue;
        auto it = startDates.find(id);
        const auto* cached = cachedSnapshots.find(id);
        if (it != startDates.end() && cached) {
          snapshots.put(id, splice(cached, fresh, it->second, [](const DailyAccountSnapshot& s) { return s.date(); }));
        } else {
          snapshots.put(id, fresh);
        }
      }
      AccountSnapshots kept;
      for (std::size_t i = 0; i < snapshots.size(); ++i) {
        auto& [id, list] = snapshots.at(i);
        if (ledger.count(id)) kept.put(id, std::move(list));
      }
      return kept;
    };
    // Makes the new payload texts now for a caller that asks for them. An account is simply left
    // out when it has no start, no stored payload or no splice that works, so a missing entry
    // means the payload must be made another way.
    if (payloads) {
      for (const auto& [id, fresh] : partial.accountSnapshots()) {
        const auto start = startOf(id);
        if (!start || !refolded.count(id) || !inLedger(id)) continue;
        const std::string* stored = cache.storedSnapshotPayload(id);
        if (!stored) continue;
        // Replayed from the stored tail where it reaches back before the
        // start, else from the payload's first day.
        std::optional<std::string> text;
        std::optional<std::string> tail = cache.storedSnapshotTail(id, *start);
        if (tail) text = splicePayloadTextFromTail(*stored, *tail, *start, fresh);
        if (!text) text = splicePayloadText(*stored, *start, fresh);
        if (!text) continue;
        // The new payload's tail, made from the stored one while both
        // payloads are at hand (the writer need not read the stored again).
        if (*text == *stored) {
          payloads->asStored.insert(id);
        } else if (tail) {
          if (std::optional<SnapshotTail> after = snapshotPayloadTailAfter(*text, *stored, *tail)) {
            payloads->tails.insert_or_assign(id, std::move(*after));
          }
        }
        payloads->payloads.insert_or_assign(id, std::move(*text));
      }
    }
  }
  // Disposals.
  if (!statesLater) {
    std::vector<LotDisposal> cached = std::move(cache.disposals);
    cache.disposals = {};
    parts.disposals.reserve(cached.size() + partial.disposals().size());
    for (LotDisposal& d : cached) {
      if (refolded.count(d.accountId)) {
        const auto start = startOf(d.accountId);
        if (!start || !(d.date < *start)) continue;
      }
      parts.disposals.push_back(std::move(d));
    }
    for (const LotDisposal& d : partial.disposals()) {
      // As with the states, disposals of accounts taken along are ignored; their cached ones were
      // kept above.
      if (!refolded.count(d.accountId)) continue;
      const auto start = startOf(d.accountId);
      if (start && d.date < *start) continue;
      parts.disposals.push_back(d);
    }
    // In the order a run and the store give them.
    sortDisposals(parts.disposals);
  }
  // Issues: the run reproduces those of events from each account's restart
  // day on; earlier ones stay, as long as their activity still exists.
  {
    std::unordered_map<std::string_view, KernelDate> activityDates;
    for (const CanonicalActivity& a : activities) {
      // Only refolded accounts are looked up below, so the others' activities need no entry.
      if (refolded.count(a.accountId)) activityDates.emplace(a.id, a.date);
    }
    for (ActivityIssue& issue : cache.issues) {
      // Kept issues are moved one by one; the run's issues of the refolded accounts follow them.
      if (!refolded.count(issue.accountId) || keepsCachedIssue(issue, restartDays, activityDates, windowed)) {
        parts.issues.push_back(std::move(issue));
      }
    }
    cache.issues = {};
    for (const ActivityIssue& issue : partial.issues()) {
      if (refolded.count(issue.accountId)) parts.issues.push_back(issue);
    }
  }
  if (!parts.seriesLoader && earlierSum && !earlierSum->valuations.empty()) {
    // Nothing changed: every cached day is kept.
    const KernelDate from = sumChangedFrom ? *sumChangedFrom : earlierSum->valuations.back().date.next();
    parts.portfolioSeries =
        aggregateProjectionSeriesFrom(parts.accountSeries, facts.policy.baseCurrency, std::move(*earlierSum), from);
  } else if (!parts.seriesLoader) {
    // There is no earlier sum to build on. With a series loader neither branch runs, because the
    // loader makes the sum itself.
    parts.portfolioSeries = aggregateProjectionSeries(parts.accountSeries, facts.policy.baseCurrency);
  }
  parts.diagnostics = facts.diagnostics;
  // (Not those of the accounts the run took along for their transfers: of
  // those it gets right only what the refolded accounts need, if anything.)
  for (const KernelDiagnostic& d : partial.stageDiagnostics()) {
    if (!d.accountId || refolded.count(*d.accountId)) parts.diagnostics.push_back(d);
  }
  parts.valueDiagnostics = partial.portfolioSeries().diagnostics;
  if (loader) {
    parts.factsLoader = std::move(loader);
  } else {
    // Moved last: `facts`, and in that overload also `activities`, refer into this same object and
    // are read up to here.
    parts.facts = std::move(*ownedFacts);
    parts.sharedLedger = std::move(ledger);
  }
  return std::make_shared<const KernelResult>(std::move(parts));
}

}  // namespace

// For a caller that has all the facts. The complete activities are used to judge cached issues, so
// no account is windowed.
SharedKernelResult mergeProjectionConsuming(std::shared_ptr<CachedProjection> cachePtr, SharedKernelResult partialPtr,
                                            const std::unordered_map<std::string, KernelDate>& startDates,
                                            CanonicalFacts facts, const std::set<std::string>& refolded,
                                            const std::unordered_map<std::string, KernelDate>& restartDays,
                                            SplicedPayloads* payloads,
                                            std::shared_ptr<const OrderedIdMap<ValuationSeries>>* mergedSeries,
                                            std::shared_ptr<const MergedStates>* mergedStates,
                                            std::shared_ptr<const CompiledLedger> ledger) {
  // Refers into the local `facts`, which is also passed as the owned facts; it stays valid until
  // mergeConsuming moves them at its end.
  const std::vector<CanonicalActivity>& activities = facts.activities;
  return mergeConsuming(std::move(cachePtr), std::move(partialPtr), startDates, &facts, facts, {}, activities,
                        refolded, restartDays, payloads, mergedSeries, {}, mergedStates, std::move(ledger));
}

// For a caller with only the facts' head: the activities of the refolded accounts come separately,
// and the result gets its facts from the loader.
SharedKernelResult mergeProjectionConsuming(std::shared_ptr<CachedProjection> cachePtr, SharedKernelResult partialPtr,
                                            const std::unordered_map<std::string, KernelDate>& startDates,
                                            const CanonicalFacts& head, FactsLoader loader,
                                            const std::vector<CanonicalActivity>& refoldedActivities,
                                            const std::set<std::string>& refolded,
                                            const std::unordered_map<std::string, KernelDate>& restartDays,
                                            SplicedPayloads* payloads,
                                            std::shared_ptr<const OrderedIdMap<ValuationSeries>>* mergedSeries,
                                            const std::set<std::string>& windowed,
                                            std::shared_ptr<const MergedStates>* mergedStates) {
  // Without a loader mergeConsuming would take the facts from its owned pointer, which is null
  // here.
  if (!loader) throw std::logic_error("a merge over a facts head needs the facts' loader");
  return mergeConsuming(std::move(cachePtr), std::move(partialPtr), startDates, nullptr, head, std::move(loader),
                        refoldedActivities, refolded, restartDays, payloads, mergedSeries, windowed, mergedStates);
}

// Finds the candidates for which the run reproduced the cached state, disposals, issues and
// snapshots from the start day on. An account is returned only when each of these agrees, so a
// missing one means "not shown to be the same" and not "changed". Valuation series are not
// compared.
std::set<std::string> accountsLeftAsCached(const CachedProjection& cache, const KernelResult& run,
                                           const std::unordered_map<std::string, KernelDate>& startDates,
                                           const std::unordered_map<std::string, KernelDate>& restartDays,
                                           const std::set<std::string>& candidates,
                                           const std::vector<CanonicalActivity>& activities,
                                           const std::set<std::string>& windowed) {
  std::set<std::string> out;
  if ((cache.statesPending && !cache.statesIndex) || cache.issuesPending || candidates.empty()) return out;
  std::unordered_map<std::string_view, KernelDate> activityDates;
  for (const CanonicalActivity& a : activities) {
    if (candidates.count(a.accountId)) activityDates.emplace(a.id, a.date);
  }
  // The digests the index keeps of their stored states.
  std::unordered_map<std::string_view, std::string_view> digests;
  if (cache.statesIndex) {
    for (const StatesIndexEntry& e : *cache.statesIndex) {
      // An empty digest is no digest; such an account is compared by its state text.
      if (!e.digest.empty() && candidates.count(e.accountId)) digests.emplace(e.accountId, e.digest);
    }
  }
  // A state compared by its digest needs of its row the disposals from the
  // start only: those are read from the row's end, the rest of the row
  // (megabytes for a long history) is not read.
  std::unordered_map<std::string, std::vector<std::string>> disposalsFromEnd;
  if (cache.statesPending && cache.statesIndex && cache.stateRowDisposalsReader) {
    std::vector<std::pair<std::string, KernelDate>> ends;
    for (const std::string& id : candidates) {
      auto start = startDates.find(id);
      // Reading from the row's end leaves the state unread, so it is open only to accounts with a
      // digest. A row already in memory makes the extra read pointless.
      if (start != startDates.end() && digests.count(id) && !cache.stateRows.count(id)) {
        ends.emplace_back(id, start->second);
      }
    }
    if (!ends.empty()) disposalsFromEnd = cache.stateRowDisposalsReader(ends);
  }
  // The other candidates' states as stored (only theirs decoded).
  std::set<std::string> whole;
  for (const std::string& id : candidates) {
    // Includes accounts the reader did not return, so these still get compared by their whole row.
    if (!disposalsFromEnd.count(id)) whole.insert(id);
  }
  const std::unordered_map<std::string, CachedProjection::AccountStatesOf> stored =
      cache.statesOfAccounts(whole, false, true);
  // Those whose states, disposals and issues stay, with their start.
  std::unordered_map<std::string, KernelDate> same;
  for (const std::string& id : candidates) {
    auto startIt = startDates.find(id);
    if (startIt == startDates.end()) continue;
    const KernelDate start = startIt->second;
    // The state as stored: the text its write would leave.
    const AccountState* fresh = run.accountStates().find(id);
    auto fromEnd = disposalsFromEnd.find(id);
    auto cached = stored.find(id);
    // Either the run has no state for the account or neither kind of read found stored data, so
    // there is nothing to compare.
    if (!fresh || (cached == stored.end() && fromEnd == disposalsFromEnd.end())) continue;
    std::vector<const LotDisposal*> after;
    for (const LotDisposal& d : run.disposals()) {
      if (d.accountId == id && !(d.date < start)) after.push_back(&d);
    }
    // The stored disposals from the start: their texts against the run's
    // (those before the start are not decoded), else decoded.
    std::optional<std::vector<std::string_view>> storedTexts;
    if (fromEnd != disposalsFromEnd.end()) {
      storedTexts.emplace(fromEnd->second.begin(), fromEnd->second.end());
    } else if (cached->second.disposalsRaw) {
      // Gives nothing if the texts cannot be picked out; the branch that decodes the list then
      // takes over.
      storedTexts = disposalTextsFrom(cached->second.disposalsText, start);
    }
    if (storedTexts) {
      // Also keeps the index in the loop below within both lists. The comparison is by position,
      // so the same disposals in another order count as different.
      if (storedTexts->size() != after.size()) continue;
      bool equal = true;
      for (std::size_t i = 0; equal && i < after.size(); ++i) equal = (*storedTexts)[i] == disposalText(*after[i]);
      if (!equal) continue;
    } else {
      const std::vector<LotDisposal> decoded = cached->second.disposalsRaw
                                                   ? decodeDisposalsText(cached->second.disposalsText)
                                                   : std::vector<LotDisposal>();
      const std::vector<LotDisposal>& list = cached->second.disposalsRaw ? decoded : cached->second.disposals;
      std::vector<const LotDisposal*> before;
      for (const LotDisposal& d : list) {
        if (!(d.date < start)) before.push_back(&d);
      }
      if (before.size() != after.size() ||
          !std::equal(before.begin(), before.end(), after.begin(),
                      [](const auto* a, const auto* b) { return *a == *b; })) {
        continue;
      }
    }
    // The state last: by the digest of the stored one where the index keeps
    // it, else by its text (the costliest to make).
    if (auto digest = digests.find(id); digest != digests.end()) {
      if (digest->second != accountStateDigest(*fresh)) continue;
    } else {
      // `cached` is valid here: only accounts with a digest were read from the row's end, and
      // those took the branch above.
      const std::string_view storedState =
          cached->second.disposalsRaw ? cached->second.stateView : std::string_view(cached->second.stateText);
      if (storedState != accountStateText(*fresh)) continue;
    }
    // The account's issues as the merge leaves them, against the cached.
    std::vector<const ActivityIssue*> was;
    std::vector<const ActivityIssue*> merged;
    for (const ActivityIssue& issue : cache.issues) {
      if (issue.accountId != id) continue;
      was.push_back(&issue);
      // The same rule the merge applies, so `merged` is what it would leave: the kept cached
      // issues first, then the run's. They must equal the cached ones in order as well.
      if (keepsCachedIssue(issue, restartDays, activityDates, windowed)) merged.push_back(&issue);
    }
    for (const ActivityIssue& issue : run.issues()) {
      if (issue.accountId == id) merged.push_back(&issue);
    }
    if (was.size() != merged.size() ||
        !std::equal(was.begin(), was.end(), merged.begin(), [](const auto* a, const auto* b) { return *a == *b; })) {
      continue;
    }
    same.emplace(id, start);
  }
  // Snapshots: the stored days from the start are the run's, read from the
  // stored tails where those reach back to the start; otherwise the stored
  // payload splices back to itself, or its days from the start are the
  // run's (a payload may hold them in another delta encoding than a splice
  // writes).
  const auto sameDays = [](const std::vector<DailyAccountSnapshot>& kept, KernelDate start,
                           const std::vector<DailyAccountSnapshot>& fresh) {
    std::vector<const DailyAccountSnapshot*> was;
    for (const DailyAccountSnapshot& s : kept) {
      if (!(s.date() < start)) was.push_back(&s);
    }
    std::vector<const DailyAccountSnapshot*> now;
    for (const DailyAccountSnapshot& s : fresh) {
      if (!(s.date() < start)) now.push_back(&s);
    }
    // Two empty ranges do not count as equal; without a stored day from the start there is nothing
    // to confirm.
    return !was.empty() && was.size() == now.size() &&
           std::equal(was.begin(), was.end(), now.begin(),
                      [](const auto* a, const auto* b) { return sameUpToPositionOrder(*a, *b); });
  };
  const auto tails = cache.snapshotsFromTails(same);
  for (const std::string& id : candidates) {
    auto sameIt = same.find(id);
    if (sameIt == same.end()) continue;
    const KernelDate start = sameIt->second;
    const auto* snapshots = run.accountSnapshots().find(id);
    // A tail that disagrees does not rule the account out. The stored payload is tried next, as
    // for accounts without a tail.
    if (auto tail = tails.find(id); tail != tails.end() && snapshots && sameDays(tail->second, start, *snapshots)) {
      out.insert(id);
      continue;
    }
    const std::string* stored = cache.storedSnapshotPayload(id);
    if (!stored) {
      // With nothing stored, the run must have no snapshots either.
      if (snapshots && !snapshots->empty()) continue;
    } else if (!snapshots) {
      continue;
    } else if (std::optional<std::string> spliced = splicePayloadText(*stored, start, *snapshots);
               !spliced || *spliced != *stored) {
      // The list from snapshotsFrom begins with the day before the start; sameDays leaves that day
      // out.
      if (!sameDays(cache.snapshotsFrom(id, start), start, *snapshots)) continue;
    }
    out.insert(id);
  }
  return out;
}

}  // namespace cindral::projection
