// JSON forms of the projected state, in the key order the stored forms use.

#include <nlohmann/json.hpp>

#include "core/domain/text_rules.h"
#include "features/portfolio/domain/kernel/account_state.h"

namespace cindral::kernel {
namespace {

using Json = nlohmann::ordered_json;

// Stored forms write normalised decimals; the full form writes them as held.
std::string decimalText(const Decimal& value, bool exact) {
  return exact ? value.toString() : kernelDecimalText(value);
}

// Writes the eight totals as top-level keys of the object passed in. The ordered JSON type keeps
// insertion order, so the moment of the call decides where they land: before disposals and issues
// in an account state, last in a daily snapshot.
void putTotals(Json& j, const AccountTotals& t, bool exact) {
  j["netContribution"] = decimalText(t.netContribution, exact);
  j["netContributionBase"] = decimalText(t.netContributionBase, exact);
  j["realized"] = decimalText(t.realized, exact);
  j["realizedBase"] = decimalText(t.realizedBase, exact);
  j["income"] = decimalText(t.income, exact);
  j["incomeBase"] = decimalText(t.incomeBase, exact);
  j["fees"] = decimalText(t.fees, exact);
  j["taxes"] = decimalText(t.taxes, exact);
}

// Lenient read: a missing or null key gives an empty text, and a number or flag gives its JSON
// text (42 becomes "42"). Strings are taken directly, because dump() would add quotes and escapes.
std::string textOf(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return {};
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

}  // namespace

std::string kernelDecimalText(const Decimal& value) { return normalizeKernelDecimal(value).toString(); }

// Plain concatenation without any time zone conversion or suffix, so a day gives the same text on
// every machine.
std::string kernelDateTimeText(KernelDate day) { return day.dayKey() + "T00:00:00.000"; }

// Figures are written as held, not normalised. Quantity stays in raw units beside its ratio: 10
// with ratio 2 is written as "10" and "2", and the effective 20 is left to the reader.
Json Lot::toJson() const {
  Json j = Json::object();
  j["id"] = id.str();
  j["originalQuantity"] = originalQuantity.toString();
  j["splitRatio"] = splitRatio.toString();
  j["quantity"] = quantity.toString();
  j["costBasis"] = costBasis.toString();
  j["bookCostAccount"] = bookCostAccount.toString();
  j["bookCostBase"] = bookCostBase.toString();
  j["acquiredAt"] = kernelDateTimeText(acquiredAt);
  j["currency"] = currency;
  j["sequence"] = sequence;
  // Pools and decoded lots get an explicit null, so the key is always present. Both arms are Json
  // because the conditional needs one common type.
  j["openActivityId"] = openActivityId ? Json(openActivityId.str()) : Json(nullptr);
  j["transferred"] = transferred;
  j["bookCostBaseKnown"] = bookCostBaseKnown;
  return j;
}

// As with a lot, quantity is raw and keeps its sign, so a part taken from a short lot shows a
// negative number.
Json RemovedLot::toJson() const {
  Json j = Json::object();
  j["quantity"] = quantity.toString();
  j["splitRatio"] = splitRatio.toString();
  j["costBasis"] = costBasis.toString();
  j["bookCostAccount"] = bookCostAccount.toString();
  j["bookCostBase"] = bookCostBase.toString();
  j["acquiredAt"] = kernelDateTimeText(acquiredAt);
  j["bookCostBaseKnown"] = bookCostBaseKnown;
  return j;
}

// Takes no exact switch: the figures are normalised even when the full account form asks for them.
Json LotDisposal::toJson() const {
  Json j = Json::object();
  j["id"] = id;
  j["accountId"] = accountId;
  j["assetId"] = assetId;
  j["disposalActivityId"] = disposalActivityId;
  j["date"] = kernelDateTimeText(date);
  j["quantity"] = kernelDecimalText(quantity);
  j["costBasis"] = kernelDecimalText(costBasis);
  j["costBasisBase"] = kernelDecimalText(costBasisBase);
  j["proceeds"] = kernelDecimalText(proceeds);
  j["proceedsBase"] = kernelDecimalText(proceedsBase);
  j["realized"] = kernelDecimalText(realized);
  j["realizedBase"] = kernelDecimalText(realizedBase);
  j["realizedAccount"] = kernelDecimalText(realizedAccount);
  j["currency"] = currency;
  j["baseCurrency"] = baseCurrency;
  j["costBasisBaseKnown"] = costBasisBaseKnown;
  j["proceedsBaseKnown"] = proceedsBaseKnown;
  return j;
}

Json ActivityIssue::toJson() const {
  Json j = Json::object();
  j["kind"] = std::string(issueKindStorageText(kind));
  j["activityId"] = activityId;
  j["accountId"] = accountId;
  j["message"] = message;
  return j;
}

// Anything but an object gives the default issue: kind rejected, texts empty.
ActivityIssue ActivityIssue::fromJson(const Json& json) {
  ActivityIssue issue;
  if (!json.is_object()) return issue;
  issue.kind = issueKindFromStorageText(textOf(json, "kind"));
  issue.activityId = textOf(json, "activityId");
  issue.accountId = textOf(json, "accountId");
  issue.message = textOf(json, "message");
  return issue;
}

Json PositionState::toJson(bool withLots) const {
  // One flag drives both choices: the form that lists the lots also writes its figures
  // unnormalised.
  const bool exact = withLots;
  const PositionAggregate a = aggregate();
  Json j = Json::object();
  j["assetId"] = assetId;
  j["currency"] = currency;
  j["quantity"] = decimalText(a.quantity, exact);
  j["costBasis"] = decimalText(a.costBasis, exact);
  j["bookCostAccount"] = decimalText(a.bookCostAccount, exact);
  j["bookCostBase"] = decimalText(a.bookCostBase, exact);
  // Keep this key distinct from the "bookCostKnown" that PositionSnapshot writes for the same
  // fact.
  j["bookCostBaseKnown"] = bookCostKnown();
  j["realized"] = decimalText(realized, exact);
  j["realizedBase"] = decimalText(realizedBase, exact);
  j["income"] = decimalText(income, exact);
  j["incomeBase"] = decimalText(incomeBase, exact);
  j["fees"] = decimalText(fees, exact);
  j["taxes"] = decimalText(taxes, exact);
  if (withLots) {
    Json lotsJson = Json::array();
    for (const Lot& lot : lots) lotsJson.push_back(lot.toJson());
    j["lots"] = std::move(lotsJson);
  }
  return j;
}

Json AccountState::toJson(StateJsonForm form) const {
  const bool full = form == StateJsonForm::full;
  Json j = Json::object();
  if (full) j["accountId"] = accountId_;
  j["currency"] = currency_;
  Json cash = Json::object();
  for (const CashBucket& b : cash_) {
    // The stored form drops buckets at exactly 0; an overdraft such as -5 is kept.
    if (full || !b.amount.isZero()) cash[b.currency] = decimalText(b.amount, full);
  }
  j["cash"] = std::move(cash);
  Json positions = Json::array();
  for (const auto& p : positions_) {
    // A closed position is left out of the stored form together with its own realized, income,
    // fees and taxes; the account totals below are written regardless. An array keeps the order of
    // creation.
    if (full || !p->quantity().isZero()) positions.push_back(p->toJson(full));
  }
  j["positions"] = std::move(positions);
  putTotals(j, totals_, full);
  if (full) {
    Json disposals = Json::array();
    for (const LotDisposal& d : disposals_) disposals.push_back(d.toJson());
    j["disposals"] = std::move(disposals);
    Json issues = Json::array();
    for (const ActivityIssue& i : issues_) issues.push_back(i.toJson());
    j["issues"] = std::move(issues);
  }
  return j;
}

Json PositionSnapshot::toJson() const {
  Json j = Json::object();
  j["assetId"] = assetId;
  j["currency"] = currency;
  j["quantity"] = kernelDecimalText(quantity);
  j["costBasis"] = kernelDecimalText(costBasis);
  j["bookCostAccount"] = kernelDecimalText(bookCostAccount);
  j["bookCostBase"] = kernelDecimalText(bookCostBase);
  j["bookCostKnown"] = bookCostKnown;
  return j;
}

// Needs a non-null body, which is read here unchecked. Unlike the stored account state, no entry
// is filtered out, so amounts of 0 are written too.
Json DailyAccountSnapshot::toJson() const {
  Json j = Json::object();
  j["date"] = kernelDateTimeText(date_);
  Json cashJson = Json::object();
  for (const auto& [k, v] : body_->cash) cashJson[k] = kernelDecimalText(v);
  j["cash"] = std::move(cashJson);
  Json liabilitiesJson = Json::object();
  for (const auto& [k, v] : body_->liabilities) liabilitiesJson[k] = kernelDecimalText(v);
  // Written even when empty, so projected snapshots carry an empty object here.
  j["liabilities"] = std::move(liabilitiesJson);
  Json positionsJson = Json::object();
  // Keyed by asset id, so each asset may occur only once in a body: a repeated id would overwrite
  // the earlier entry.
  for (const PositionSnapshot& p : body_->positions) positionsJson[p.assetId] = p.toJson();
  j["positions"] = std::move(positionsJson);
  putTotals(j, body_->totals, false);
  return j;
}

}  // namespace cindral::kernel
