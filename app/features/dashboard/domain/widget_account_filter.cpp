/*
 * Turns a stored widget setting into an account filter and back. Reading unwraps JSON text once
 * and then looks for anything that means every account; only an object with an accountIds array
 * can yield a selection. That path and of() share one cleaning step, so equal selections compare
 * equal whatever order they came in.
 */
#include "features/dashboard/domain/widget_account_filter.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <unordered_set>

#include "core/domain/text_rules.h"

namespace cindral::dashboard {

namespace {

using json = nlohmann::ordered_json;

// The text form of a JSON scalar, as stored ids may be numbers.
std::string textOf(const json& v) {
  // Dumping a string would keep its quotes, so strings are taken raw; the number 12 becomes "12".
  if (v.is_string()) return v.get_ref<const std::string&>();
  return v.dump();
}

std::vector<std::string> cleaned(const std::vector<std::string>& raw) {
  std::vector<std::string> ids;
  std::unordered_set<std::string> seen;
  for (const auto& r : raw) {
    std::string t(trimmedText(r));
    // Duplicates are judged after trimming: {" b", "a", "b"} ends as {"a", "b"}.
    if (t.empty() || !seen.insert(t).second) continue;
    ids.push_back(std::move(t));
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

WidgetAccountFilter readObject(const json& v) {
  if (!v.is_object()) return WidgetAccountFilter::allAccounts();
  if (const auto kind = v.find("kind"); kind != v.end() && !kind->is_null()) {
    const std::string k(trimmedText(textOf(*kind)));
    // A missing, null or blank kind is read as accounts.
    if (!k.empty() && k != "accounts") return WidgetAccountFilter::allAccounts();
  }
  if (const auto all = v.find("all"); all != v.end() && all->is_boolean() && all->get<bool>()) {
    return WidgetAccountFilter::allAccounts();
  }
  const auto ids = v.find("accountIds");
  if (ids == v.end() || !ids->is_array()) return WidgetAccountFilter::allAccounts();
  std::vector<std::string> raw;
  for (const auto& e : *ids) {
    if (!e.is_null()) raw.push_back(textOf(e));
  }
  // An empty array, or one of nulls and blanks, still gives all = false, so it selects no account.
  return WidgetAccountFilter{false, cleaned(raw)};
}

}  // namespace

const WidgetAccountFilter& WidgetAccountFilter::allAccounts() {
  static const WidgetAccountFilter all{true, {}};
  return all;
}

WidgetAccountFilter WidgetAccountFilter::of(std::vector<std::string> ids) { return WidgetAccountFilter{false, cleaned(ids)}; }

WidgetAccountFilter readWidgetAccountFilter(const json& stored) {
  if (stored.is_string()) {
    // With exceptions off, malformed text comes back as a discarded value.
    const json decoded = json::parse(stored.get_ref<const std::string&>(), nullptr, false);
    if (decoded.is_discarded()) return WidgetAccountFilter::allAccounts();
    return readObject(decoded);
  }
  return readObject(stored);
}

json widgetAccountFilterToJson(const WidgetAccountFilter& filter) {
  if (filter.all) return json{{"kind", "accounts"}, {"all", true}};
  return json{{"kind", "accounts"}, {"accountIds", filter.accountIds}};
}

}  // namespace cindral::dashboard
