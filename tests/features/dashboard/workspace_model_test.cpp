/*
 * Checks how a dashboard workspace is read from JSON, written back, compared, built from defaults
 * and copied. Most tests feed JSON text to tryParse, look at the resulting tabs, layouts and
 * widgets, and some then parse what encode gives to see the written form. Reading is forgiving
 * inside the document: odd values are converted, replaced by a default or kept under a marker key,
 * and only text that is no JSON object is refused. The tests share just the fixture text and the
 * utc helper, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "features/dashboard/domain/dashboard_models.h"

namespace cindral::dashboard {
namespace {

using namespace std::chrono;

// Builds an expected instant from UTC calendar fields, independent of the local zone. The last
// argument counts microseconds, so 7 ms is passed as 7000.
DashboardTime utc(int y, unsigned m, unsigned d, int h = 0, int mi = 0, int s = 0, int us = 0) {
  return DashboardTime{sys_days{year{y} / month{m} / day{d}} + hours{h} + minutes{mi} + seconds{s} + microseconds{us}};
}

// Unknown keys at every level, placed between and after known keys.
constexpr const char* kFixture = R"({
  "zTop": {"nested": [1, null]}, "version": 3, "revision": 4, "aTop": null,
  "updatedAt": "2024-03-01T10:00:00.000Z",
  "tabs": {
    "home": {
      "tabExtra": true,
      "portraitMeta": {"label": "Home", "metaExtra": 1, "icon": "dashboard", "enabled": true,
                       "updatedAt": "2024-03-01T10:00:00.000Z"},
      "landscapeMeta": {"label": "", "icon": "dashboard", "enabled": false, "updatedAt": "2024-03-01T10:00:00.000Z"},
      "portrait": {"layoutExtra": "x", "configured": true, "updatedAt": "2024-03-01T10:00:00.000Z",
        "widgets": {"w1": {"widgetExtra": [1, 2], "type": "holdings_detail", "schemaVersion": 1, "size": "medium",
                           "x": 0, "y": 2, "logicalId": null, "accentColor": "#2F80ED",
                           "dataSource": {"kind": "accounts", "all": true}, "props": {"b": 1, "a": null},
                           "updatedAt": "2024-03-01T10:00:00.000Z"}}},
      "landscape": {"configured": false, "updatedAt": "2024-03-01T10:00:00.000Z", "widgets": {}}
    }
  }
})";

// Unknown keys must survive a load and save, or data this model does not know would be lost. They
// move to the front of their object and keep their order among themselves.
TEST(DashboardWorkspaceJson, RoundTripKeepsUnknownKeysInOrderAheadOfKnownOnes) {
  const auto ws = DashboardWorkspace::tryParse(kFixture);
  ASSERT_TRUE(ws);
  const Json out = Json::parse(ws->encode());
  // Lists keys in iteration order. This relies on Json keeping insertion order; a sorting map
  // would put "aTop" before "zTop" and fail the first check.
  const auto keys = [](const Json& o) {
    std::vector<std::string> k;
    for (auto it = o.begin(); it != o.end(); ++it) k.push_back(it.key());
    return k;
  };
  EXPECT_EQ(keys(out), (std::vector<std::string>{"zTop", "aTop", "version", "revision", "updatedAt", "tabs"}));
  EXPECT_EQ(out["zTop"], Json::parse(R"({"nested": [1, null]})"));
  EXPECT_TRUE(out["aTop"].is_null());
  const Json& home = out["tabs"]["home"];
  EXPECT_EQ(keys(home), (std::vector<std::string>{"tabExtra", "portraitMeta", "landscapeMeta", "portrait", "landscape"}));
  // "metaExtra" stood between "label" and "icon" in the fixture, so this shows the move to the
  // front and not just preservation.
  EXPECT_EQ(keys(home["portraitMeta"]), (std::vector<std::string>{"metaExtra", "label", "icon", "enabled", "updatedAt"}));
  EXPECT_EQ(keys(home["portrait"]), (std::vector<std::string>{"layoutExtra", "configured", "updatedAt", "widgets"}));
  const Json& w = home["portrait"]["widgets"]["w1"];
  EXPECT_EQ(keys(w), (std::vector<std::string>{"widgetExtra", "type", "schemaVersion", "size", "x", "y", "logicalId",
                                               "accentColor", "dataSource", "props", "updatedAt"}));
  // A null logicalId is written as an explicit null; the key is not dropped.
  EXPECT_TRUE(w["logicalId"].is_null());
  // Props pass through untouched: "b" stays ahead of "a" and the null stays, where a sorted or
  // null-stripping write would change the text.
  EXPECT_EQ(w["props"].dump(), R"({"b":1,"a":null})");
  // Second round trip is byte-identical.
  EXPECT_EQ(DashboardWorkspace::tryParse(ws->encode())->encode(), ws->encode());
}

// Covers the conversions and fallbacks applied to values of the wrong type or shape, and then how
// the repaired result is written.
TEST(DashboardWorkspaceJson, LenientReads) {
  // Versions below 3, missing ones and non-numbers read as 3, while a higher one such as 7 is
  // kept.
  struct Case {
    const char* json;
    int version;
  } versions[] = {{R"({"version": 1})", 3}, {R"({"version": 2})", 3}, {R"({"version": 7})", 7},
                  {R"({"version": "x"})", 3}, {R"({})", 3}};
  for (const auto& c : versions) EXPECT_EQ(DashboardWorkspace::tryParse(c.json)->version, c.version) << c.json;

  // Tab "t" has one "meta" for both orientations, a widget with odd field values, a widget that is
  // a bare number and a layout that is an array.
  const auto ws = DashboardWorkspace::tryParse(R"({"tabs": {
    "t": {"meta": {"label": "Old", "icon": "star", "enabled": true},
          "portrait": {"configured": false, "widgets": {"a": {"type": "quick_add", "x": "3", "y": 2.9, "size": "huge"},
                                                         "b": 5}},
          "landscape": [1, 2]},
    "u": 7}})");
  ASSERT_TRUE(ws);
  ASSERT_EQ(ws->tabs.size(), 2u);
  const DashboardTab& t = ws->tabs[0];
  EXPECT_EQ(t.portraitMeta.label, "Old");
  EXPECT_EQ(t.landscapeMeta.icon, "star");
  EXPECT_TRUE(t.landscapeMeta.enabled);
  // The text says false, but this layout holds widgets and reads as configured. Being invalid is
  // not enough for that: the landscape layout below is invalid too and is written with configured
  // false.
  EXPECT_TRUE(t.portrait.configured);
  EXPECT_TRUE(t.portrait.invalid);
  ASSERT_EQ(t.portrait.widgets.size(), 2u);
  const auto& a = t.portrait.widgets[0];
  // The string "3" is converted to a number, and 2.9 is cut to 2, not rounded to 3.
  EXPECT_EQ(a.x, 3);
  EXPECT_EQ(a.y, 2);
  // The unknown size text is kept as read, so saving does not overwrite it. Code needing real
  // dimensions goes through sizeOrMedium, which gives 4 by 2 cells on the portrait grid.
  EXPECT_EQ(a.size, "huge");
  EXPECT_FALSE(a.knownSize());
  EXPECT_EQ(DashboardGridSpec::portrait().dimensionsFor(a.sizeOrMedium()), (GridCells{4, 2}));
  const auto& b = t.portrait.widgets[1];
  // A widget that is no object still takes its place in the list, with an empty type and medium
  // size. Its raw value goes into extra, which is how the 5 gets back into the written JSON below.
  EXPECT_EQ(b.type, "");
  EXPECT_EQ(b.size, "medium");
  EXPECT_EQ(b.extra["_invalidRaw"], 5);
  EXPECT_TRUE(t.landscape.invalid);
  EXPECT_TRUE(t.landscape.widgets.empty());

  const Json written = Json::parse(ws->encode());
  const Json& tj = written["tabs"]["t"];
  // The shared "meta" is read but not written again; its content comes out as the two
  // per-orientation objects.
  EXPECT_FALSE(tj.contains("meta"));
  EXPECT_EQ(tj["portraitMeta"]["label"], "Old");
  EXPECT_EQ(tj["landscapeMeta"]["label"], "Old");
  EXPECT_EQ(tj["portrait"]["widgets"]["b"]["_invalidRaw"], 5);
  // For a layout the marker holds null, not the array that was read. The marker comes ahead of the
  // known keys, and the missing date is written as the epoch.
  EXPECT_EQ(tj["landscape"].dump(),
            R"({"_invalidRaw":null,"configured":false,"updatedAt":"1970-01-01T00:00:00.000Z","widgets":{}})");
  // A tab that is not an object reads as an empty one.
  EXPECT_EQ(ws->tabs[1].portraitMeta.icon, "grid");
  EXPECT_FALSE(ws->tabs[1].portraitMeta.enabled);
}

// Valid JSON is refused as well when its top level is an array, a string or a number. No text at
// all gives the same empty result.
TEST(DashboardWorkspaceJson, TryParseRejectsWhatIsNoObject) {
  for (const char* text : {"", "   ", "not json", "[1,2]", "\"text\"", "12"}) {
    EXPECT_FALSE(DashboardWorkspace::tryParse(text)) << text;
  }
  EXPECT_FALSE(DashboardWorkspace::tryParse(std::nullopt));
}

// An offset is applied on reading, so 12:30 at +02:00 becomes 10:30 UTC. Text that is no date, or
// has a month 13, gives the epoch instead of an error. The rows without a zone depend on the
// process zone, which this test does not set itself.
TEST(DashboardWorkspaceJson, DatesReadLenientlyAndWriteInUtc) {
  struct Case {
    const char* text;
    DashboardTime expected;
  } cases[] = {
      {"2024-03-01T10:00:00Z", utc(2024, 3, 1, 10)},
      {"2024-03-01T10:00:00.123456Z", utc(2024, 3, 1, 10, 0, 0, 123456)},
      {"2024-03-01T12:30:00+02:00", utc(2024, 3, 1, 10, 30)},
      // No zone: local time (Berlin in the tests, UTC+1 in winter, +2 in summer).
      {"2024-01-15T10:00:00", utc(2024, 1, 15, 9)},
      {"2024-07-15 10:00:00", utc(2024, 7, 15, 8)},
      {"2024-01-15", utc(2024, 1, 14, 23)},
      {"yesterday", kDashboardEpoch},
      {"2024-13-01T00:00:00Z", kDashboardEpoch},
  };
  for (const auto& c : cases) {
    const Json v = c.text;
    EXPECT_EQ(json_read::date(&v), c.expected) << c.text;
  }
  // A number is not taken as a timestamp; it reads as the epoch like any other non-date.
  const Json number = 5;
  EXPECT_EQ(json_read::date(&number), kDashboardEpoch);
  // The fraction has three digits when the time is whole milliseconds and six otherwise: 7000
  // microseconds give .007, 7001 give .007001.
  EXPECT_EQ(formatDashboardTime(utc(2024, 3, 1, 10, 5, 9, 7000)), "2024-03-01T10:05:09.007Z");
  EXPECT_EQ(formatDashboardTime(utc(2024, 3, 1, 10, 5, 9, 7001)), "2024-03-01T10:05:09.007001Z");
  EXPECT_EQ(formatDashboardTime(kDashboardEpoch), "1970-01-01T00:00:00.000Z");
}

// Changes pile up on one copy, so each later check also covers the earlier changes. The label
// comes last because it is the one change that must count as content.
TEST(DashboardWorkspaceJson, FingerprintIgnoresTimesOrderAndRevision) {
  const auto a = DashboardWorkspace::tryParse(kFixture).value();
  auto b = a;
  b.revision = 99;
  b.updatedAt = utc(2030, 1, 1);
  b.tabs[0].portrait.widgets[0].updatedAt = utc(2030, 1, 2);
  b.tabs[0].portraitMeta.updatedAt = utc(2030, 1, 3);
  // Reordered props keys.
  b.tabs[0].portrait.widgets[0].props = Json::parse(R"({"a": null, "b": 1})");
  EXPECT_TRUE(a.hasSameContentAs(b));
  // "updatedAt" inside props is ignored too.
  b.tabs[0].portrait.widgets[0].props["updatedAt"] = "whenever";
  EXPECT_TRUE(a.hasSameContentAs(b));
  b.tabs[0].portraitMeta.label = "Other";
  EXPECT_FALSE(a.hasSameContentAs(b));
}

// The older setting is a list whose entries fill the custom tabs in order, the first entry going
// to tabs[1], because tabs[0] is the home tab.
TEST(DashboardWorkspaceDefaults, BuildFromTheOlderCustomTabSetting) {
  const auto now = utc(2024, 5, 1);
  const auto plain = DashboardWorkspace::defaults(std::nullopt, now);
  ASSERT_EQ(plain.tabs.size(), 4u);
  EXPECT_EQ(plain.tabs[0].id, "home");
  EXPECT_EQ(plain.tabs[0].portraitMeta.icon, "dashboard");
  const char* icons[] = {"grid", "star", "bookmark"};
  for (int n = 1; n <= 3; ++n) {
    const auto& t = plain.tabs[static_cast<std::size_t>(n)];
    EXPECT_EQ(t.id, "custom" + std::to_string(n));
    EXPECT_EQ(t.portraitMeta.icon, icons[n - 1]);
    EXPECT_TRUE(t.portraitMeta.enabled);
    EXPECT_TRUE(t.landscapeMeta.enabled);
    EXPECT_EQ(t.portraitMeta.label, "");
    EXPECT_FALSE(t.portrait.configured);
  }
  EXPECT_EQ(plain.revision, 0);
  EXPECT_EQ(plain.updatedAt, now);

  // The first entry has separate portrait and landscape parts; the second is flat and applies to
  // both orientations.
  const auto legacy = DashboardWorkspace::defaults(
      R"([{"portrait": {"enabled": true, "label": "Funds", "icon": "wallet"}, "landscape": {"enabled": false}},
          {"enabled": true, "label": "Both"}, 3])",
      now);
  EXPECT_EQ(legacy.tabs[1].portraitMeta.label, "Funds");
  EXPECT_EQ(legacy.tabs[1].portraitMeta.icon, "wallet");
  EXPECT_FALSE(legacy.tabs[1].landscapeMeta.enabled);
  // A field missing from an entry falls back to the default of its slot, here the first custom
  // icon.
  EXPECT_EQ(legacy.tabs[1].landscapeMeta.icon, "grid");
  EXPECT_EQ(legacy.tabs[2].landscapeMeta.label, "Both");
  EXPECT_TRUE(legacy.tabs[2].landscapeMeta.enabled);
  // A non-object entry counts as empty: present, so not enabled.
  EXPECT_FALSE(legacy.tabs[3].portraitMeta.enabled);
  EXPECT_EQ(legacy.tabs[3].portraitMeta.icon, "bookmark");
  // Not a list: as if absent.
  EXPECT_TRUE(DashboardWorkspace::defaults(R"({"a":1})", now).tabs[1].portraitMeta.enabled);
}

// The id maker is called once per widget in list order, hence new1 and new2. A logicalId ends up
// trimmed, and a widget without one takes its old id, "b", so the copy can still be matched with
// its source.
TEST(DashboardLayoutCopies, CloneKeepsIdentityUnderNewIds) {
  const auto ws = DashboardWorkspace::tryParse(R"({"tabs": {"home": {"portrait": {"widgets": {
      "a": {"type": "holdings_weight", "logicalId": " group "}, "b": {"type": "quick_add"}}}}}})")
                      .value();
  int n = 0;
  const auto copy = ws.tabs[0].portrait.clone([&] { return "new" + std::to_string(++n); }, utc(2025, 1, 1));
  ASSERT_EQ(copy.widgets.size(), 2u);
  EXPECT_EQ(copy.widgets[0].id, "new1");
  EXPECT_EQ(copy.widgets[0].logicalId, "group");
  EXPECT_EQ(copy.widgets[1].id, "new2");
  EXPECT_EQ(copy.widgets[1].logicalId, "b");
  EXPECT_EQ(copy.widgets[1].updatedAt, utc(2025, 1, 1));
  EXPECT_TRUE(copy.configured);
}

}  // namespace
}  // namespace cindral::dashboard
