/*
 * Reads and writes the accounting part of an account's meta JSON. Reading is lenient and ends in
 * an empty value on bad input, while merging starts from the stored object and replaces just the
 * keys it owns. Both directions share the rule that amounts travel as text and that a zero amount
 * is not written.
 */
#include "features/accounts/domain/account_meta.h"

#include "core/domain/text_rules.h"
#include "features/accounts/domain/json_text.h"

namespace cindral::accounts {

namespace {

using nlohmann::ordered_json;

// Text or number as a decimal; unparsable or negative gives nothing.
std::optional<Decimal> parseAmount(const ordered_json* value) {
  // A JSON number goes through its text form, so 12.5 and " 12.5 " give the same amount; "-3"
  // gives nothing, while "0" is kept as zero.
  const std::string text = ledger::jsonTextForm(value);
  auto parsed = Decimal::tryParse(trimmedText(text));
  if (!parsed || parsed->isNegative()) return std::nullopt;
  return parsed;
}

}  // namespace

AccountHistoricalPnl AccountHistoricalPnl::fromMetaJson(const std::optional<std::string>& metaJson) noexcept {
  // The function is noexcept, so an exception that got out would end the program; the catch turns
  // it into the empty value.
  try {
    if (!metaJson || isBlankText(*metaJson)) return {};
    auto decoded = ledger::tryParseJson(*metaJson);
    if (!decoded || !decoded->is_object()) return {};
    auto it = decoded->find("historicalPnl");
    if (it == decoded->end() || !it->is_object()) return {};
    AccountHistoricalPnl out;
    auto p = it->find("profit");
    // A missing key is passed as null, which reads as empty text. Each amount is judged alone, so
    // a bad profit does not discard a good loss.
    out.profit = parseAmount(p == it->end() ? nullptr : &*p);
    auto l = it->find("loss");
    out.loss = parseAmount(l == it->end() ? nullptr : &*l);
    return out;
  } catch (...) {
    return {};
  }
}

// Profit 0 with loss 12 writes just the loss, so a zero comes back as absent after a round trip.
ordered_json AccountHistoricalPnl::toJson() const {
  ordered_json out = ordered_json::object();
  if (profit && !profit->isZero()) out["profit"] = profit->toString();
  if (loss && !loss->isZero()) out["loss"] = loss->toString();
  return out;
}

// Loss is held as a positive amount: profit 100 and loss 30 give 70, and loss 30 alone gives -30.
Decimal AccountHistoricalPnl::net() const { return profit.value_or(Decimal()) - loss.value_or(Decimal()); }

std::string mergeAccountingMeta(const std::optional<std::string>& storedMeta, CostBasisMethod method,
                                const std::optional<Decimal>& historicalLoss,
                                const std::optional<Decimal>& historicalProfit) {
  ordered_json meta = ordered_json::object();
  if (storedMeta && !isBlankText(*storedMeta)) {
    auto decoded = ledger::tryParseJson(*storedMeta);
    if (decoded && decoded->is_object()) meta = std::move(*decoded);
  }

  ordered_json accounting = ordered_json::object();
  // Starting from the stored object keeps its other settings; a value that is not an object is
  // replaced.
  if (auto it = meta.find("accounting"); it != meta.end() && it->is_object()) accounting = *it;
  accounting["costBasisMethod"] = std::string(storageKey(method));
  meta["accounting"] = std::move(accounting);

  // The parameters come as loss, then profit, but the struct takes profit first. Both have the
  // same type, so a swap would still compile.
  const AccountHistoricalPnl pnl{historicalProfit, historicalLoss};
  ordered_json historical = pnl.toJson();
  if (historical.empty()) {
    meta.erase("historicalPnl");
  } else {
    meta["historicalPnl"] = std::move(historical);
  }
  return ledger::compactJson(meta);
}

}  // namespace cindral::accounts
