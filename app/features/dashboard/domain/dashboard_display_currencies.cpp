/*
 * Reads the displayCurrency prop of the widgets in both layouts of each tab, turns it into an
 * upper-case code and gathers the codes in a std::set, which drops duplicates and sorts them.
 */
#include "features/dashboard/domain/dashboard_display_currencies.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "core/money/currency.h"
#include "features/dashboard/domain/dashboard_models.h"

namespace cindral::dashboard {

namespace {

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(first, last - first + 1);
}

bool isCurrencyCode(const std::string& s) {
  return s.size() == 3 && std::all_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace

std::vector<std::string> collectDashboardDisplayCurrencies(const DashboardWorkspace& workspace) {
  std::set<std::string> codes;
  const auto visit = [&](const DashboardLayout& layout) {
    for (const auto& w : layout.widgets) {
      const auto text = json_read::text(json_read::member(w.props, "displayCurrency"));
      if (!text) continue;
      const std::string t = trimmed(*text);
      if (t.empty()) continue;
      std::string code;
      // Looked up before upper-casing, because only the case tells the minor unit GBp from GBP.
      if (const auto rule = currencyRuleFor(t)) {
        code = std::string(rule->major);
      } else {
        code = t;
        // The lambda takes unsigned char because std::toupper is undefined for negative char
        // values.
        std::transform(code.begin(), code.end(), code.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
      }
      // Both branches pass this test, so a four-letter text such as EURO is dropped for its
      // length.
      if (isCurrencyCode(code)) codes.insert(code);
    }
  };
  for (const auto& tab : workspace.tabs) {
    visit(tab.portrait);
    visit(tab.landscape);
  }
  return {codes.begin(), codes.end()};
}

}  // namespace cindral::dashboard
