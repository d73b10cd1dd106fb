/*
 * Walks two KernelResult objects in step and stops at the first mismatch. firstDifference creates
 * one Differ and passes it through the compare overloads and the list and map templates; each
 * level adds its name with at(), so a mismatch found deep down is reported with its full path. The
 * Differ is the state they share: once it holds a difference, later calls change nothing, which is
 * why the order of the comparisons decides which difference is named. Parts such as the ledger and
 * the surfaces are dumped as text and compared line by line.
 */
#pragma once
// Two kernel results compared field by field: the path of the first field
// that differs, with both values, or "" when they are equal as data. An
// amount that is present and 0 differs from one that is absent, and lists
// differ in length or order; decimals compare by value (the stored text
// keeps no scale). A result rebuilt from the store must give exactly what
// the run it was written from gave.
//
// Not compared: the keyframes (a run's seeds for its next refold; a result
// read back holds none), the performance cache and which thread owns the
// result.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kernel_result_text.h"

namespace cindral::kernel::result_diff {

class Differ;
// One overload per compared type, chosen by compareList and compareMap from the element type. A
// type newly held in such a list or map needs its own overload, or those templates do not compile.
inline void compare(Differ& d, const AccountTotals& a, const AccountTotals& b);
inline void compare(Differ& d, const Lot& a, const Lot& b);
inline void compare(Differ& d, const RemovedLot& a, const RemovedLot& b);
inline void compare(Differ& d, const LotDisposal& a, const LotDisposal& b);
inline void compare(Differ& d, const ActivityIssue& a, const ActivityIssue& b);
inline void compare(Differ& d, const PositionState& a, const PositionState& b);
inline void compare(Differ& d, const CashBucket& a, const CashBucket& b);
inline void compare(Differ& d, const AccountState& a, const AccountState& b);
inline void compare(Differ& d, const DailyFlow& a, const DailyFlow& b);
inline void compare(Differ& d, const DailyValuation& a, const DailyValuation& b);
inline void compare(Differ& d, const ValuationSeries& a, const ValuationSeries& b);
inline void compare(Differ& d, const DailyAccountSnapshot& a, const DailyAccountSnapshot& b);
template <class T>
inline void compare(Differ& d, const std::vector<T>& a, const std::vector<T>& b);

// Holds the current path and the first difference. It has no reset, so each comparison needs a
// fresh one; once a difference is stored, further mismatches are dropped.
class Differ {
 public:
  // The first difference found so far ("" while none).
  const std::string& found() const noexcept { return found_; }
  // Whether an account's positions must come in the same order.
  bool positionOrder = true;
  // differ() writes at least "result" and a colon, so an empty found_ proves that nothing has
  // differed yet.
  bool done() const noexcept { return !found_.empty(); }

  // A named step of the path for the comparisons inside `body`.
  void at(const std::string& step, const std::function<void()>& body) {
    // Skipping the body once a difference is known lets nested walks end early without checks of
    // their own. The pop after the body brings path_ back to the enclosing level, so the next
    // sibling starts from the right place.
    if (done()) return;
    path_.push_back(step);
    body();
    path_.pop_back();
  }
  void differ(const std::string& what) {
    if (done()) return;
    std::string p;
    // Index steps attach without a dot: the steps accountStates, [A1], positions, [X1], lots, [0],
    // quantity become accountStates[A1].positions[X1].lots[0].quantity. Steps after the first must
    // not be empty, as front() is called on them.
    for (const std::string& s : path_) {
      if (!p.empty() && s.front() != '[') p += '.';
      p += s;
    }
    found_ = (p.empty() ? std::string("result") : p) + ": " + what;
  }
  template <class T>
  void text(const char* name, const T& a, const T& b) {
    if (done() || a == b) return;
    result_text::Text x, y;
    x << a;
    y << b;
    at(name, [&] { differ(x.str() + " vs " + y.str()); });
  }
  void decimal(const char* name, const Decimal& a, const Decimal& b) {
    if (done() || a == b) return;
    at(name, [&] { differ(a.toString() + " vs " + b.toString()); });
  }
  void decimal(const char* name, const OptionalDecimal& a, const OptionalDecimal& b) {
    if (done()) return;
    // Presence is checked first, so absent against 0 counts as a difference. Two absent values are
    // equal, and two present ones go on to the overload for plain decimals.
    if (a.has_value() != b.has_value()) {
      at(name, [&] { differ(describe(a) + " vs " + describe(b)); });
      return;
    }
    if (a) decimal(name, *a, *b);
  }
  void flag(const char* name, bool a, bool b) { text(name, a, b); }
  template <class E>
  void enumeration(const char* name, E a, E b) {
    if (done() || a == b) return;
    at(name, [&] { differ(std::string(result_text::name(a)) + " vs " + std::string(result_text::name(b))); });
  }
  void count(const char* name, std::size_t a, std::size_t b) {
    if (done() || a == b) return;
    at(name, [&] { differ(std::to_string(a) + " vs " + std::to_string(b) + " entries"); });
  }
  // Line by line: the first line that differs (for parts compared in
  // their text form).
  void lines(const char* name, const std::string& a, const std::string& b) {
    if (done() || a == b) return;
    std::size_t i = 0;
    std::size_t line = 1;
    while (i < a.size() && i < b.size() && a[i] == b[i]) {
      if (a[i] == '\n') ++line;
      ++i;
    }
    // The line around the first difference (a long line cut to its part there).
    auto lineAt = [](const std::string& s, std::size_t pos) {
      // Searching back from pos - 1 leaves out a newline at pos itself: where one text's line ends
      // sooner, the line shown is still the one that ends there, not the next.
      const std::size_t from = s.rfind('\n', pos == 0 ? 0 : pos - 1);
      std::size_t start = (from == std::string::npos || pos == 0) ? 0 : from + 1;
      std::size_t end = std::min(s.find('\n', pos), s.size());
      // At most 80 characters before the difference and 80 from it on are kept, so a long one-line
      // JSON dump stays readable. pos equals s.size() when s is a prefix of the other text; find
      // then gives npos, and end falls back to the size.
      start = std::max(start, pos > 80 ? pos - 80 : 0);
      end = std::min(end, pos + 80);
      return s.substr(start, end - start);
    };
    at(name, [&] {
      differ("line " + std::to_string(line) + ": '" + lineAt(a, i) + "' vs '" + lineAt(b, i) + "'");
    });
  }

 private:
  static std::string describe(const OptionalDecimal& d) { return d ? d->toString() : std::string("absent"); }

  std::vector<std::string> path_;
  std::string found_;
};

inline void compare(Differ& d, const AccountTotals& a, const AccountTotals& b) {
  d.decimal("netContribution", a.netContribution, b.netContribution);
  d.decimal("netContributionBase", a.netContributionBase, b.netContributionBase);
  d.decimal("realized", a.realized, b.realized);
  d.decimal("realizedBase", a.realizedBase, b.realizedBase);
  d.decimal("income", a.income, b.income);
  d.decimal("incomeBase", a.incomeBase, b.incomeBase);
  d.decimal("fees", a.fees, b.fees);
  d.decimal("taxes", a.taxes, b.taxes);
}

// Fields are checked in this order, so when both quantity and costBasis differ the message names
// quantity. The id comes first: lots that have shifted in their list show up as different ids
// rather than as different amounts.
inline void compare(Differ& d, const Lot& a, const Lot& b) {
  d.text("id", a.id.view(), b.id.view());
  d.decimal("originalQuantity", a.originalQuantity, b.originalQuantity);
  d.decimal("splitRatio", a.splitRatio, b.splitRatio);
  d.decimal("quantity", a.quantity, b.quantity);
  d.decimal("costBasis", a.costBasis, b.costBasis);
  d.decimal("bookCostAccount", a.bookCostAccount, b.bookCostAccount);
  d.decimal("bookCostBase", a.bookCostBase, b.bookCostBase);
  d.text("acquiredAt", a.acquiredAt, b.acquiredAt);
  d.text("currency", a.currency.view(), b.currency.view());
  d.text("sequence", static_cast<long long>(a.sequence), static_cast<long long>(b.sequence));
  d.text("openActivityId", a.openActivityId.view(), b.openActivityId.view());
  d.flag("transferred", a.transferred, b.transferred);
  d.flag("bookCostBaseKnown", a.bookCostBaseKnown, b.bookCostBaseKnown);
}

inline void compare(Differ& d, const RemovedLot& a, const RemovedLot& b) {
  d.decimal("quantity", a.quantity, b.quantity);
  d.decimal("splitRatio", a.splitRatio, b.splitRatio);
  d.decimal("costBasis", a.costBasis, b.costBasis);
  d.decimal("bookCostAccount", a.bookCostAccount, b.bookCostAccount);
  d.decimal("bookCostBase", a.bookCostBase, b.bookCostBase);
  d.text("acquiredAt", a.acquiredAt, b.acquiredAt);
  d.flag("bookCostBaseKnown", a.bookCostBaseKnown, b.bookCostBaseKnown);
}

inline void compare(Differ& d, const LotDisposal& a, const LotDisposal& b) {
  d.text("id", a.id.view(), b.id.view());
  d.text("accountId", a.accountId.view(), b.accountId.view());
  d.text("assetId", a.assetId.view(), b.assetId.view());
  d.text("disposalActivityId", a.disposalActivityId.view(), b.disposalActivityId.view());
  d.text("date", a.date, b.date);
  d.decimal("quantity", a.quantity, b.quantity);
  d.decimal("costBasis", a.costBasis, b.costBasis);
  d.decimal("costBasisBase", a.costBasisBase, b.costBasisBase);
  d.decimal("proceeds", a.proceeds, b.proceeds);
  d.decimal("proceedsBase", a.proceedsBase, b.proceedsBase);
  d.decimal("realized", a.realized, b.realized);
  d.decimal("realizedBase", a.realizedBase, b.realizedBase);
  d.decimal("realizedAccount", a.realizedAccount, b.realizedAccount);
  d.text("currency", a.currency.view(), b.currency.view());
  d.text("baseCurrency", a.baseCurrency.view(), b.baseCurrency.view());
  d.flag("costBasisBaseKnown", a.costBasisBaseKnown, b.costBasisBaseKnown);
  d.flag("proceedsBaseKnown", a.proceedsBaseKnown, b.proceedsBaseKnown);
}

inline void compare(Differ& d, const ActivityIssue& a, const ActivityIssue& b) {
  d.enumeration("kind", a.kind, b.kind);
  d.text("activityId", a.activityId, b.activityId);
  d.text("accountId", a.accountId, b.accountId);
  d.text("message", a.message, b.message);
}

// Element by element, each under "[i]" (or its key).
template <class List, class Key>
void compareList(Differ& d, const char* name, const List& a, const List& b, Key key) {
  d.at(name, [&] {
    // Only the common length is walked, and the sizes are compared after it, so an early mismatch
    // is reported at its element. [a, b, c] against [a, c] gives a difference at [1], while [a, b,
    // c] against [a, b] gets through the walk and is reported under size.
    const std::size_t n = std::min<std::size_t>(a.size(), b.size());
    for (std::size_t i = 0; i < n && !d.done(); ++i) {
      d.at("[" + key(i) + "]", [&] { compare(d, a[i], b[i]); });
    }
    d.count("size", a.size(), b.size());
  });
}
template <class List>
void compareList(Differ& d, const char* name, const List& a, const List& b) {
  compareList(d, name, a, b, [](std::size_t i) { return std::to_string(i); });
}

inline void compare(Differ& d, const PositionState& a, const PositionState& b) {
  d.text("assetId", a.assetId.view(), b.assetId.view());
  d.text("currency", a.currency.view(), b.currency.view());
  compareList(d, "lots", a.lots, b.lots);
  d.decimal("realized", a.realized, b.realized);
  d.decimal("realizedBase", a.realizedBase, b.realizedBase);
  d.decimal("income", a.income, b.income);
  d.decimal("incomeBase", a.incomeBase, b.incomeBase);
  d.decimal("fees", a.fees, b.fees);
  d.decimal("taxes", a.taxes, b.taxes);
}

inline void compare(Differ& d, const CashBucket& a, const CashBucket& b) {
  d.text("currency", a.currency, b.currency);
  d.decimal("amount", a.amount, b.amount);
}

inline void compare(Differ& d, const AccountState& a, const AccountState& b) {
  d.text("accountId", a.accountId(), b.accountId());
  d.text("currency", a.currency(), b.currency());
  compareList(d, "cash", a.cash(), b.cash());
  d.at("positions", [&] {
    const std::size_t n = std::min(a.positionCount(), b.positionCount());
    for (std::size_t i = 0; i < n && !d.done(); ++i) {
      const PositionState& p = a.positionAt(i);
      // With positionOrder on, positions pair up by index, and a swapped pair shows as a different
      // assetId. With it off, b's position is looked up by asset and may be null. An asset that
      // only b holds then shows up either as another one missing from b or in the size check
      // below.
      const PositionState* q = d.positionOrder ? &b.positionAt(i) : b.findPosition(p.assetId.view());
      d.at("[" + std::string(p.assetId.view()) + "]", [&] {
        if (q) {
          compare(d, p, *q);
        } else {
          d.differ("missing");
        }
      });
    }
    d.count("size", a.positionCount(), b.positionCount());
  });
  compareList(d, "disposals", a.disposals(), b.disposals());
  compareList(d, "issues", a.issues(), b.issues());
  d.at("totals", [&] { compare(d, a.totals(), b.totals()); });
  d.at("inFlight", [&] {
    const auto& x = a.inFlight();
    const auto& y = b.inFlight();
    // The step is labelled with a's key, so b's key has to be checked inside it before the lots
    // are compared.
    for (std::size_t i = 0; i < std::min(x.size(), y.size()) && !d.done(); ++i) {
      d.at("[" + x[i].first + "]", [&] {
        d.text("pair", x[i].first, y[i].first);
        compareList(d, "lots", x[i].second, y[i].second);
      });
    }
    d.count("size", x.size(), y.size());
  });
  // Whatever the walk above leaves out.
  if (d.positionOrder) d.lines("full", a.toJson(StateJsonForm::full).dump(), b.toJson(StateJsonForm::full).dump());
}

inline void compare(Differ& d, const DailyFlow& a, const DailyFlow& b) {
  d.decimal("inflow", a.inflow, b.inflow);
  d.decimal("outflow", a.outflow, b.outflow);
  d.enumeration("source", a.source, b.source);
}

// fxRateToBase is checked ahead of the base amounts, so when the rate differs too, it is named and
// not one of those amounts.
inline void compare(Differ& d, const DailyValuation& a, const DailyValuation& b) {
  d.text("scope", a.scope.view(), b.scope.view());
  d.text("currency", a.currency.view(), b.currency.view());
  d.text("date", a.date, b.date);
  d.decimal("fxRateToBase", a.fxRateToBase, b.fxRateToBase);
  d.decimal("cashBalance", a.cashBalance, b.cashBalance);
  d.decimal("liabilityBalance", a.liabilityBalance, b.liabilityBalance);
  d.decimal("investmentMarketValue", a.investmentMarketValue, b.investmentMarketValue);
  d.decimal("totalValue", a.totalValue, b.totalValue);
  d.decimal("costBasis", a.costBasis, b.costBasis);
  d.decimal("bookBasis", a.bookBasis, b.bookBasis);
  d.decimal("netContribution", a.netContribution, b.netContribution);
  d.decimal("cashBalanceBase", a.cashBalanceBase, b.cashBalanceBase);
  d.decimal("liabilityBalanceBase", a.liabilityBalanceBase, b.liabilityBalanceBase);
  d.decimal("investmentMarketValueBase", a.investmentMarketValueBase, b.investmentMarketValueBase);
  d.decimal("totalValueBase", a.totalValueBase, b.totalValueBase);
  d.decimal("costBasisBase", a.costBasisBase, b.costBasisBase);
  d.decimal("bookBasisBase", a.bookBasisBase, b.bookBasisBase);
  d.decimal("netContributionBase", a.netContributionBase, b.netContributionBase);
  d.decimal("performanceEligibleValueBase", a.performanceEligibleValueBase, b.performanceEligibleValueBase);
  d.enumeration("valueStatus", a.valueStatus, b.valueStatus);
  d.enumeration("basisStatus", a.basisStatus, b.basisStatus);
  d.at("flow", [&] { compare(d, a.flow, b.flow); });
}

inline void compare(Differ& d, const ValuationSeries& a, const ValuationSeries& b) {
  d.text("scope", a.scope, b.scope);
  d.text("currency", a.currency, b.currency);
  compareList(d, "valuations", a.valuations, b.valuations,
              [&](std::size_t i) { return i < a.valuations.size() ? a.valuations[i].date.dayKey() : std::to_string(i); });
  // Only the number of diagnostics counts here, not their text, and it is checked whatever
  // Parts::valueDiagnostics says.
  d.count("diagnostics", a.diagnostics->size(), b.diagnostics->size());
}

inline void compare(Differ& d, const DailyAccountSnapshot& a, const DailyAccountSnapshot& b) {
  d.text("date", a.date(), b.date());
  d.lines("body", result_text::snapshotText(a), result_text::snapshotText(b));
}

// Each entry under its id; the same ids in the same order.
template <class T>
void compareMap(Differ& d, const char* name, const OrderedIdMap<T>& a, const OrderedIdMap<T>& b) {
  d.at(name, [&] {
    // The ids are joined and compared first. A mismatch ends the comparison, because the loop
    // below pairs entries by index and would otherwise compare the values of two different ids.
    // Ids A1 and A2 against A1 alone are reported as 'A1 A2 ' vs 'A1 '.
    std::string ids, otherIds;
    for (const auto& [id, v] : a) ids += id + " ";
    for (const auto& [id, v] : b) otherIds += id + " ";
    if (ids != otherIds) {
      d.at("ids", [&] { d.differ("'" + ids + "' vs '" + otherIds + "'"); });
      return;
    }
    for (std::size_t i = 0; i < a.size() && !d.done(); ++i) {
      d.at("[" + a.at(i).first + "]", [&] { compare(d, a.at(i).second, b.at(i).second); });
    }
  });
}

template <class T>
void compare(Differ& d, const std::vector<T>& a, const std::vector<T>& b) {
  // Days pair up by index and are labelled with the date from a, so a day missing from b shows as
  // a different date under that label. if constexpr is needed because date is a function in one
  // type and a field in the other, and other element types need not have it at all.
  compareList(d, "days", a, b, [&](std::size_t i) {
    if constexpr (std::is_same_v<T, DailyAccountSnapshot>) {
      return i < a.size() ? a[i].date().dayKey() : std::to_string(i);
    } else if constexpr (std::is_same_v<T, DailyValuation>) {
      return i < a.size() ? a[i].date.dayKey() : std::to_string(i);
    } else {
      return std::to_string(i);
    }
  });
}

inline void compareFacts(Differ& d, const CanonicalFacts& a, const CanonicalFacts& b) {
  d.at("facts", [&] {
    // The return ends only this lambda. Past it the two are known to differ, and the checks below
    // look for the most telling place: policy fields, then accounts and assets, then the dumped
    // text.
    if (a == b) return;
    d.text("policy.baseCurrency", a.policy.baseCurrency, b.policy.baseCurrency);
    d.text("policy.asOf", a.policy.asOf, b.policy.asOf);
    d.text("policy.timezone", a.policy.timezone, b.policy.timezone);
    d.at("accounts", [&] {
      for (std::size_t i = 0; i < std::min(a.accounts.size(), b.accounts.size()) && !d.done(); ++i) {
        // Accounts are paired by index and compared whole, so the message gives the id from a but
        // not the field that differs.
        if (!(a.accounts.at(i) == b.accounts.at(i))) d.at("[" + a.accounts.at(i).first + "]", [&] { d.differ("differs"); });
      }
      d.count("size", a.accounts.size(), b.accounts.size());
    });
    d.at("assets", [&] {
      for (std::size_t i = 0; i < std::min(a.assets.size(), b.assets.size()) && !d.done(); ++i) {
        if (!(a.assets.at(i) == b.assets.at(i))) d.at("[" + a.assets.at(i).first + "]", [&] { d.differ("differs"); });
      }
      d.count("size", a.assets.size(), b.assets.size());
    });
    result_text::Text x, y;
    result_text::dumpFacts(x, a);
    result_text::dumpFacts(y, b);
    d.lines("text", x.str(), y.str());
    // Reached when == says the facts differ but neither the checks above nor the dumped text show
    // where. Without it such facts would be reported as equal.
    if (!d.done()) d.differ("differ where the text does not show");
  });
}

// What to compare; each part read through the result's own accessors.
struct Parts {
  // Everything is compared by default; callers switch off what they cannot expect to match, as
  // storedParts does.
  bool facts = true;
  bool ledger = true;
  bool surfaces = true;
  bool states = true;
  bool snapshots = true;
  bool disposals = true;
  bool issues = true;
  // The positions of a state in their order (else matched by asset).
  bool positionOrder = true;
  // Of the normalize, compile and project stages.
  bool stageDiagnostics = true;
  // Of the value stage (the run's list and the "@scope" series' own).
  bool valueDiagnostics = true;
  bool accountSeries = true;
  bool portfolioSeries = true;
};

// What a result rebuilt from the store holds of its run: everything but
// the diagnostics of the compile, project and value stages (what reaches
// a page of them is in the issues and the facts' own diagnostics), and
// the order of open and closed positions among each other.
inline Parts storedParts() {
  Parts p;
  // (A stored state lists its open positions before its closed ones.)
  p.positionOrder = false;
  p.stageDiagnostics = false;
  p.valueDiagnostics = false;
  return p;
}

// The first path at which `a` and `b` differ, or "".
inline std::string firstDifference(const KernelResult& a, const KernelResult& b, Parts parts = {}) {
  Differ d;
  d.positionOrder = parts.positionOrder;
  // The order of these checks decides what is named: if the facts and the account states both
  // differ, the path starts with facts.
  if (parts.facts) compareFacts(d, a.facts(), b.facts());
  // done() is tested here only to save the work of dumping; lines() would ignore the texts anyway.
  if (parts.ledger && !d.done()) {
    result_text::Text x, y;
    result_text::dumpLedger(x, a.ledger());
    result_text::dumpLedger(y, b.ledger());
    d.lines("ledger", x.str(), y.str());
  }
  if (parts.surfaces && !d.done()) {
    result_text::Text x, y;
    // Each side is printed with its own facts, so whatever the dump takes from them is part of
    // this comparison even with parts.facts off.
    result_text::dumpSurfaces(x, a.facts(), a.surfaces());
    result_text::dumpSurfaces(y, b.facts(), b.surfaces());
    d.lines("surfaces", x.str(), y.str());
  }
  // No done() test is needed from here on for maps and lists: at() skips the walk once a
  // difference is known.
  if (parts.states) compareMap(d, "accountStates", a.accountStates(), b.accountStates());
  if (parts.snapshots) compareMap(d, "accountSnapshots", a.accountSnapshots(), b.accountSnapshots());
  if (parts.disposals) compareList(d, "disposals", a.disposals(), b.disposals());
  if (parts.issues) compareList(d, "issues", a.issues(), b.issues());
  // Each list is compared as one text, so the order of the diagnostics counts as well as what is
  // printed of them, and a difference is located by line number rather than by entry.
  auto diagnostics = [&](const char* name, const Diagnostics& x, const Diagnostics& y) {
    if (d.done()) return;
    result_text::Text tx, ty;
    for (const KernelDiagnostic& k : x) result_text::dumpDiagnostic(tx, k);
    for (const KernelDiagnostic& k : y) result_text::dumpDiagnostic(ty, k);
    d.lines(name, tx.str(), ty.str());
  };
  if (parts.stageDiagnostics) diagnostics("stageDiagnostics", a.stageDiagnostics(), b.stageDiagnostics());
  if (parts.valueDiagnostics) {
    diagnostics("valueDiagnostics", a.valueDiagnostics().toList(), b.valueDiagnostics().toList());
    diagnostics("portfolioSeries.diagnostics", a.portfolioSeries().diagnostics->toList(),
                b.portfolioSeries().diagnostics->toList());
  }
  if (parts.accountSeries) compareMap(d, "accountSeries", a.accountSeries(), b.accountSeries());
  if (parts.portfolioSeries) {
    // The fields are compared one by one instead of through the ValuationSeries overload, which
    // would also check the number of diagnostics; for this series those belong to
    // parts.valueDiagnostics alone.
    d.at("portfolioSeries", [&] {
      d.text("scope", a.portfolioSeries().scope, b.portfolioSeries().scope);
      d.text("currency", a.portfolioSeries().currency, b.portfolioSeries().currency);
      compare(d, a.portfolioSeries().valuations, b.portfolioSeries().valuations);
    });
  }
  return d.found();
}

// Reads every part a result loads on first read (from the store it was
// rebuilt from), so that it can be compared after that store is written
// again.
inline void readAll(const KernelResult& r) {
  (void)r.facts();
  (void)r.accountStates();
  (void)r.accountSnapshots();
  (void)r.disposals();
  (void)r.issues();
  (void)r.accountSeries();
  (void)r.ledger();
  (void)r.surfaces();
}

}  // namespace cindral::kernel::result_diff
