#pragma once
// The display currencies that the widgets of a workspace name, so that the
// kernel run makes sure rates to the base currency exist for them.

#include <string>
#include <vector>

namespace cindral::dashboard {

struct DashboardWorkspace;

// Distinct upper-case three-letter codes in ascending order; minor units
// ("GBp") count as their major currency.
std::vector<std::string> collectDashboardDisplayCurrencies(const DashboardWorkspace& workspace);

}  // namespace cindral::dashboard
