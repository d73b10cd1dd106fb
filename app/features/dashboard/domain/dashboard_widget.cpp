/*
 * Describes widget kinds and holds them in a registry with a separate listing order per
 * orientation. The registry's constructor does the work: it merges definitions by id, checks their
 * default sizes, then turns the order text into indices into the merged list. Later calls only
 * read, and the pointers they return point into the registry, so they must not outlive it.
 */
#include "features/dashboard/domain/dashboard_widget.h"

#include <algorithm>
#include <stdexcept>

namespace cindral::dashboard {

bool DashboardWidgetDefinition::supports(DashboardWidgetSize size) const {
  return std::find(allowedSizes.begin(), allowedSizes.end(), size) != allowedSizes.end();
}

// Preview props win over default props; with neither set the result is an empty object.
Json DashboardWidgetDefinition::previewConfiguration() const {
  if (previewProps) return previewProps();
  return defaultProps ? defaultProps() : Json::object();
}

DashboardWidgetInstance DashboardWidgetDefinition::sampleInstance(std::string widgetId, DashboardTime now) const {
  DashboardWidgetInstance w;
  w.id = std::move(widgetId);
  w.type = id;
  w.schemaVersion = 1;
  w.size = std::string(storageKey(defaultSize));
  w.updatedAt = now;
  w.dataSource = defaultDataSource;
  w.props = previewConfiguration();
  return w;
}

const Json& DashboardWidgetDefinition::emptyProps() {
  static const Json empty = Json::object();
  return empty;
}

const std::string_view DashboardWidgetRegistry::kDefaultOrderText =
    R"({"portrait": ["holdings_detail", "holdings_pnl", "pnl_statistics", "data_sync", "holdings_weight", )"
    R"("data_overview", "monthly_flow", "cumulative_pnl", "daily_pnl", "quick_add"], )"
    R"("landscape": ["holdings_detail", "holdings_pnl", "pnl_statistics", "data_sync", "holdings_weight", )"
    R"("data_overview", "monthly_flow", "quick_add", "cumulative_pnl", "daily_pnl"]})";

namespace {

// Blank text, malformed JSON and a root that is not an object all give none, so bad order text
// never makes the constructor throw.
std::optional<Json> decodeOrder(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return std::nullopt;
  try {
    Json decoded = Json::parse(text);
    if (!decoded.is_object()) return std::nullopt;
    return decoded;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

DashboardWidgetRegistry::DashboardWidgetRegistry(std::vector<DashboardWidgetDefinition> definitions,
                                                 std::string_view orderText) {
  for (auto& d : definitions) {
    auto it = std::find_if(definitions_.begin(), definitions_.end(),
                           [&](const DashboardWidgetDefinition& e) { return e.id == d.id; });
    if (it != definitions_.end()) {
      *it = std::move(d);
    } else {
      definitions_.push_back(std::move(d));
    }
  }
  // Runs after the merge, so a definition that was replaced is not checked; only the surviving one
  // must support its default size.
  for (const auto& d : definitions_) {
    if (!d.supports(d.defaultSize)) throw std::invalid_argument("Widget " + d.id + " defaultSize must be supported.");
  }
  const std::optional<Json> order = decodeOrder(orderText);
  // The shared "order" value serves an orientation whose own key is absent or null. An own value
  // that is not an array still wins, and then gives registration order.
  const Json* fallback = nullptr;
  if (order) {
    if (auto it = order->find("order"); it != order->end() && !it->is_null()) fallback = &*it;
  }
  const auto readOrder = [&](const char* key) {
    const Json* value = fallback;
    if (order) {
      if (auto it = order->find(key); it != order->end() && !it->is_null()) value = &*it;
    }
    std::vector<std::size_t> out;
    std::vector<bool> taken(definitions_.size(), false);
    if (value && value->is_array()) {
      for (const auto& e : *value) {
        const std::string id = e.is_string() ? e.get<std::string>() : e.dump();
        for (std::size_t i = 0; i < definitions_.size(); ++i) {
          // Unknown ids match nothing and repeats are stopped by taken: with kinds a, b, c the
          // list ["c", "x", "c"] gives only index 2 here.
          if (definitions_[i].id == id && !taken[i]) {
            taken[i] = true;
            out.push_back(i);
          }
        }
      }
    }
    // Unlisted kinds follow in registration order, so each kind appears exactly once; the example
    // above ends as 2, 0, 1.
    for (std::size_t i = 0; i < definitions_.size(); ++i) {
      if (!taken[i]) out.push_back(i);
    }
    return out;
  };
  portraitOrder_ = readOrder("portrait");
  landscapeOrder_ = readOrder("landscape");
}

const DashboardWidgetDefinition* DashboardWidgetRegistry::find(std::string_view id) const {
  for (const auto& d : definitions_) {
    if (d.id == id) return &d;
  }
  return nullptr;
}

bool DashboardWidgetRegistry::isSupported(const DashboardWidgetInstance& instance) const {
  return find(instance.type) != nullptr && instance.schemaVersion <= 1;
}

std::vector<const DashboardWidgetDefinition*> DashboardWidgetRegistry::definitionsFor(DashboardOrientation o) const {
  const auto& order = o == DashboardOrientation::portrait ? portraitOrder_ : landscapeOrder_;
  std::vector<const DashboardWidgetDefinition*> out;
  out.reserve(order.size());
  for (auto i : order) out.push_back(&definitions_[i]);
  return out;
}

}  // namespace cindral::dashboard
