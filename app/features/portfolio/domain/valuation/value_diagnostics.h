#pragma once
// Diagnostics of the value stage, kept compact: a gap that lasts for years
// (a delisted asset still held) raises one diagnostic per day, so each entry
// is a few integers into a table of interned texts, and its Chinese message
// is written only when someone reads it. The entries of one day that repeat
// on the following days (every held asset stale after its quotes end) are
// kept once with the days they repeat on: the 200,000-activity ledger's five
// million entries took 140 MB, twice over while the accounts' lists were
// joined, at the cold full run's peak (bench_window BM_Window/200k/cold).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "features/portfolio/domain/kernel/kernel_diagnostics.h"
#include "features/portfolio/domain/kernel/kernel_models.h"

namespace cindral::kernel {

class ValueDiagnostics {
 public:
  // Which template an entry uses.
  enum class Kind : std::uint8_t {
    cashFx,          // cash bucket not convertible
    liabilityFx,     // liability not convertible
    orphanAsset,     // position of an unknown asset
    cashPositionFx,  // cash placeholder not convertible
    missingQuote,    // no quote on or before the day
    staleQuote,      // quote older than 7 days
    positionFx,      // price or value not convertible
    basisUnknown,    // book cost without a known base value
    costFx,          // cost basis not convertible
    baseFx,          // no rate from the account currency to base
    flowFx,          // cash flow without a rate to base
  };

  // An empty list shared by every series without diagnostics.
  static const std::shared_ptr<const ValueDiagnostics>& none();

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  Kind kind(std::size_t i) const { return locate(i).entry->kind; }
  DiagnosticCode code(std::size_t i) const;
  DiagnosticSeverity severity(std::size_t i) const;
  // The full diagnostic with its message, built now.
  KernelDiagnostic at(std::size_t i) const;
  void appendTo(Diagnostics& out) const;
  Diagnostics toList() const;

  // Writers. Texts are interned; `from`/`to` are currency codes as the
  // message prints them.
  void addAccountDay(Kind kind, std::string_view accountId, KernelDate day, std::string_view from,
                     std::string_view to);
  void addAsset(Kind kind, std::string_view accountId, KernelDate day, std::string_view assetId,
                std::string_view symbolOrFrom = {}, std::string_view to = {});
  void addStaleQuote(std::string_view accountId, KernelDate day, std::string_view assetId, std::string_view symbol,
                     KernelDate quoteDay);
  void addFlowFx(std::string_view activityId, std::string_view accountId, KernelDate day);
  // Appends every entry of another list (texts re-interned).
  void append(const ValueDiagnostics& other);

 private:
  static constexpr std::uint32_t kNoText = 0xFFFFFFFFu;
  // An entry without its day.
  struct Entry {
    Kind kind;
    std::uint32_t account = kNoText;  // account id, or activity id for flowFx
    std::uint32_t asset = kNoText;
    std::uint32_t a = kNoText;  // symbol or from currency
    std::uint32_t b = kNoText;  // to currency
    std::int32_t extra = 0;     // quote day of a stale quote; the account of flowFx
    friend bool operator==(const Entry&, const Entry&) = default;
  };
  // Consecutive entries of one day (`length` of them from `pattern`), then
  // the same again on each of `repeats - 1` later days, `step` days apart.
  struct Run {
    std::size_t first = 0;  // the index of its first entry in the list
    std::uint32_t pattern = 0;
    std::uint32_t length = 0;
    std::int32_t day = 0;
    std::int32_t step = 0;
    std::uint32_t repeats = 1;
  };
  struct Located {
    const Entry* entry;
    std::int32_t day;
  };
  Located locate(std::size_t i) const;
  void push(const Entry& e, std::int32_t day);
  // Folds the last run, one day's entries, into the run before when it
  // repeats that run's entries on its next day.
  void foldLast();
  std::uint32_t intern(std::string_view text);
  const std::string& text(std::uint32_t id) const;
  std::size_t hintSlot(const char* data) const noexcept;

  std::vector<Entry> patterns_;
  std::vector<Run> runs_;
  std::size_t size_ = 0;
  std::vector<std::string> texts_;
  std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> index_;
  // The ids of texts met lately, by where their characters lie: the day's
  // valuer passes the same account, asset and symbol texts of the facts day
  // after day, and hashing them was a sixth of the cold full run's work.
  // A hint is taken only when the text it names is the one passed.
  struct Hint {
    const char* data = nullptr;
    std::uint32_t id = kNoText;
  };
  std::vector<Hint> hints_;
  int hintShift_ = 64;
};

}  // namespace cindral::kernel
