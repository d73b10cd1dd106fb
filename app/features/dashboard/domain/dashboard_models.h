#pragma once
// The dashboard workspace: tabs, per-orientation metas and grid layouts of
// placed widgets. Values only; every change makes a new value. Stored JSON is
// read leniently (never fails, keeps unknown keys and writes them back ahead
// of the known ones), and contents compare by a canonical form that ignores
// key order and every "updatedAt".
//
// The members are JSON values, so this header needs the whole of nlohmann;
// only the dashboard's workspace code includes it.

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cindral::dashboard {

using Json = nlohmann::ordered_json;
// Microseconds since the epoch, UTC.
using DashboardTime = std::chrono::sys_time<std::chrono::microseconds>;
using DashboardClock = std::function<DashboardTime()>;

DashboardTime dashboardNow();
inline constexpr DashboardTime kDashboardEpoch{};

// ISO-8601 in UTC: "2024-01-05T10:30:00.000Z", six fractional digits when
// the microseconds are not zero.
std::string formatDashboardTime(DashboardTime t);
// A date or date-time; without a zone it is local time. None when unreadable.
std::optional<DashboardTime> parseDashboardTime(std::string_view text);

enum class DashboardOrientation { portrait, landscape };
std::string_view storageKey(DashboardOrientation o) noexcept;
DashboardOrientation dashboardOrientationFromStorage(std::optional<std::string_view> text) noexcept;
inline DashboardOrientation otherOrientation(DashboardOrientation o) noexcept {
  return o == DashboardOrientation::portrait ? DashboardOrientation::landscape : DashboardOrientation::portrait;
}

enum class DashboardWidgetSize { small, medium, large };
std::string_view storageKey(DashboardWidgetSize s) noexcept;
std::optional<DashboardWidgetSize> tryParseDashboardWidgetSize(std::string_view text) noexcept;

struct GridCells {
  int columns = 0;
  int rows = 0;
  friend bool operator==(const GridCells&, const GridCells&) = default;
};

struct DashboardGridSpec {
  int columns = 4;
  double inset = 16;
  double gap = 12;

  static DashboardGridSpec portrait() { return {4, 16, 12}; }
  static DashboardGridSpec landscape() { return {18, 24, 12}; }
  static DashboardGridSpec forOrientation(DashboardOrientation o) {
    return o == DashboardOrientation::portrait ? portrait() : landscape();
  }

  GridCells dimensionsFor(DashboardWidgetSize size) const;
  std::pair<double, double> pixelSizeFor(DashboardWidgetSize size, double cell) const;
  friend bool operator==(const DashboardGridSpec& a, const DashboardGridSpec& b) {
    return a.columns == b.columns && a.inset == b.inset;
  }
};

struct DashboardTabMeta {
  std::string label;
  std::string icon = "grid";
  bool enabled = false;
  DashboardTime updatedAt{};
  Json extra = Json::object();

  static DashboardTabMeta fromJson(const Json& value);
  Json toJson() const;
  // A deep copy, optionally with a new time.
  DashboardTabMeta clone(std::optional<DashboardTime> at = std::nullopt) const;
};

struct DashboardWidgetInstance {
  std::string id;
  std::optional<std::string> logicalId;
  std::string type;
  int schemaVersion = 1;
  std::string size = "medium";  // as stored; unknown text is kept
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::optional<std::string> accentColor;
  std::optional<Json> dataSource;
  Json props = Json::object();
  DashboardTime updatedAt{};
  Json extra = Json::object();

  static DashboardWidgetInstance fromJson(const std::string& id, const Json& object);
  Json toJson() const;

  std::optional<DashboardWidgetSize> knownSize() const { return tryParseDashboardWidgetSize(size); }
  DashboardWidgetSize sizeOrMedium() const { return knownSize().value_or(DashboardWidgetSize::medium); }
  std::string effectiveLogicalId() const;
  // A deep copy under a new id and time that keeps the source's identity.
  DashboardWidgetInstance clone(std::string newId, DashboardTime at) const;
};

struct DashboardLayout {
  bool configured = false;
  DashboardTime updatedAt{};
  std::vector<DashboardWidgetInstance> widgets;  // in order; ids are unique
  bool invalid = false;                           // memory only
  Json extra = Json::object();

  static DashboardLayout fromJson(const Json* value);  // null pointer: absent
  Json toJson() const;

  const DashboardWidgetInstance* find(std::string_view widgetId) const;
  DashboardLayout withoutWidget(std::string_view widgetId, DashboardTime now) const;
  DashboardLayout clone(const std::function<std::string()>& newId, DashboardTime at) const;
};

struct DashboardTab {
  std::string id;
  DashboardTabMeta portraitMeta;
  DashboardTabMeta landscapeMeta;
  DashboardLayout portrait;
  DashboardLayout landscape;
  Json extra = Json::object();

  static DashboardTab fromJson(const std::string& id, const Json& value);
  Json toJson() const;

  const DashboardTabMeta& meta(DashboardOrientation o) const {
    return o == DashboardOrientation::portrait ? portraitMeta : landscapeMeta;
  }
  const DashboardLayout& layout(DashboardOrientation o) const {
    return o == DashboardOrientation::portrait ? portrait : landscape;
  }
  DashboardTab withMeta(DashboardOrientation o, DashboardTabMeta meta) const;
  DashboardTab updateLayout(DashboardOrientation o, DashboardLayout layout) const;
};

struct DashboardWorkspace {
  static constexpr int kCurrentVersion = 3;

  int version = kCurrentVersion;
  std::int64_t revision = 0;
  DashboardTime updatedAt{};
  std::vector<DashboardTab> tabs;  // in order; ids are unique
  Json extra = Json::object();

  static DashboardWorkspace fromJson(const Json& object);
  Json toJson() const;
  std::string encode() const;  // compact JSON
  // None for blank text, text that is not a JSON object, or a failing read.
  static std::optional<DashboardWorkspace> tryParse(std::optional<std::string_view> text);
  static DashboardWorkspace defaults(std::optional<std::string_view> legacyCustomTabsJson = std::nullopt,
                                     DashboardTime now = dashboardNow());

  const DashboardTab* findTab(std::string_view tabId) const;
  // The tab under its id (others keep their order, a new id is appended).
  DashboardWorkspace withTab(DashboardTab tab, DashboardTime now) const;

  // The canonical text of the JSON without "revision": equal for equal contents.
  std::string contentFingerprint() const;
  bool hasSameContentAs(const DashboardWorkspace& other) const {
    return contentFingerprint() == other.contentFingerprint();
  }
};

// Keys sorted by UTF-16 code units, every "updatedAt" dropped at any depth.
Json canonicalDashboardJson(const Json& value);
std::string dashboardFingerprint(const Json& value);

// The lenient readers, shared by the backup record and the configs.
namespace json_read {
std::int64_t integer(const Json* value, std::int64_t fallback);
DashboardTime date(const Json* value);
std::optional<std::string> text(const Json* value);  // a value's text form; none for absent or null
std::optional<std::string> stringOrNull(const Json* value);  // trimmed; none when blank
const Json* member(const Json& object, std::string_view key);  // none when absent or not an object
}  // namespace json_read

}  // namespace cindral::dashboard
