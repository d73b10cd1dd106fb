#pragma once
// External flows by scope and day, from the flows of the compiled ledger's
// economic events. A flow is money or securities that entered or left a
// scope from outside, so the measures do not count it as gain.
//
// Two scopes read the same event values:
// - an account: every flow of the account's events, transfers between the
//   user's own accounts included;
// - an aggregate over a set of accounts ("@scope"): only flows that cross
//   the set's boundary (buildScopeFlows). Every aggregate, the kernel's own
//   portfolio series and any later re-aggregation over a subset of
//   accounts, takes its flows from that one function.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "features/portfolio/domain/kernel/compile.h"
#include "features/portfolio/domain/kernel/surfaces.h"
#include "features/portfolio/domain/valuation/valuation_models.h"
#include "features/portfolio/domain/valuation/value_diagnostics.h"

namespace cindral::kernel {

// Flows of one scope by epoch day, ascending; a day's flows are combined.
class DayFlows {
 public:
  using Entry = std::pair<std::int32_t, DailyFlow>;

  void add(std::int32_t epochDay, const DailyFlow& flow);
  const DailyFlow* find(std::int32_t epochDay) const;
  std::size_t size() const noexcept { return days_.size(); }
  bool empty() const noexcept { return days_.empty(); }
  auto begin() const noexcept { return days_.begin(); }
  auto end() const noexcept { return days_.end(); }
  const Entry& at(std::size_t i) const { return days_[i]; }

  friend bool operator==(const DayFlows&, const DayFlows&) = default;

 private:
  std::vector<Entry> days_;
};

// Account id to its day flows, in the order accounts first had a flow.
using AccountFlows = OrderedIdMap<DayFlows>;

// Every account's day flows merged into one map.
DayFlows flattenFlows(const AccountFlows& flows);

// The accounts an aggregate covers.
class ScopeMembers {
 public:
  ScopeMembers() = default;
  explicit ScopeMembers(std::vector<std::string> accountIds);
  bool contains(std::string_view accountId) const { return ids_.find(accountId) != ids_.end(); }
  std::size_t size() const noexcept { return ids_.size(); }
  // Membership by the facts' account positions.
  std::vector<char> byFactsIndex(const CanonicalFacts& facts) const;

 private:
  std::unordered_map<std::string, char, TextHash, std::equal_to<>> ids_;
};

// Values the flow of each event in base currency at most once, so that the
// account pass and any number of scope passes share the work.
class EventFlowValuer {
 public:
  EventFlowValuer(const CanonicalFacts& facts, const CompiledLedger& ledger, const ResolvedSurfaces& surfaces);
  ~EventFlowValuer();
  EventFlowValuer(const EventFlowValuer&) = delete;
  EventFlowValuer& operator=(const EventFlowValuer&) = delete;

  const CanonicalFacts& facts() const noexcept { return facts_; }
  const CompiledLedger& ledger() const noexcept { return ledger_; }
  std::size_t eventCount() const noexcept { return ledger_.events.size(); }

  enum class Role : std::uint8_t {
    skip,             // rejected, no boundary, or an exchange inside one account
    boundaryUnknown,  // a transfer whose side is not known
    internal,         // a transfer between two accounts (see counterpart)
    external,
  };
  Role role(std::size_t event) const;
  // The account on the other side of a transfer, or empty.
  std::string_view counterpart(std::size_t event) const;
  // Whether the ledger's account and pair positions refer to these facts
  // and pairs (a ledger compiled from them), so lookups can skip the ids.
  bool indexesTrusted() const noexcept { return indexesTrusted_; }
  // Whether the event's account is a member (by position when trusted).
  bool inScope(const ScopeMembers& members, const std::vector<char>& byIndex, std::size_t event) const;

  struct Value {
    DailyFlow flow;            // the day flow this event contributes
    bool missingRate = false;  // a cash flow without a rate to base
  };
  // The event's flow valued (for roles internal and external).
  const Value& value(std::size_t event);

 private:
  Value compute(const EconomicEvent& e) const;
  const TransferPair* pairOf(const EconomicEvent& e) const;
  bool indexesTrusted_ = false;

  const CanonicalFacts& facts_;
  const CompiledLedger& ledger_;
  const ResolvedSurfaces& surfaces_;
  std::unordered_map<std::string_view, std::size_t> pairs_;  // pair id -> index
  std::vector<std::unique_ptr<Value>> values_;
};

// The account flows of events [begin, end), added into `target`; cash flows
// without a rate are reported to `diagnostics` when given.
void addAccountFlows(EventFlowValuer& valuer, std::size_t begin, std::size_t end, AccountFlows& target,
                     ValueDiagnostics* diagnostics);
AccountFlows buildAccountFlows(EventFlowValuer& valuer, ValueDiagnostics* diagnostics);
// The same of the events dated from epoch day `first` to `last`: the others
// are neither valued nor reported.
void addAccountFlowsWithin(EventFlowValuer& valuer, std::int32_t first, std::int32_t last, AccountFlows& target,
                           ValueDiagnostics* diagnostics);

// The "@scope" rule: the flows of an aggregate over `members`. Events of
// accounts outside the set are left out; a transfer whose two legs are both
// in the set moves nothing across its boundary and is left out, while a
// transfer to or from an account outside the set counts as an external flow
// of the set (valued as the account scope values it). Unknown transfer
// boundaries mark the day. Events [begin, end) are added into `target`.
void addScopeFlows(EventFlowValuer& valuer, const ScopeMembers& members, std::size_t begin, std::size_t end,
                   DayFlows& target, ValueDiagnostics* diagnostics);
DayFlows buildScopeFlows(EventFlowValuer& valuer, const ScopeMembers& members, ValueDiagnostics* diagnostics);
DayFlows buildScopeFlows(const CanonicalFacts& facts, const CompiledLedger& ledger, const ResolvedSurfaces& surfaces,
                         const ScopeMembers& members, ValueDiagnostics* diagnostics = nullptr);

}  // namespace cindral::kernel
