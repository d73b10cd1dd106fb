/*
 * Decodes the dashboard's JSON into workspace, tabs, layouts and widgets, and writes it back.
 * Decoding tolerates bad input: a wrong type falls back to a default, a broken layout is flagged
 * invalid, and keys without a field of their own are kept in extra so that toJson can write them
 * again. Methods that edit return changed copies and leave the source alone. Comparison goes
 * through canonicalDashboardJson, which sorts keys and drops updatedAt, so two values with the
 * same content give the same fingerprint whatever their key order or timestamps.
 */
#include "features/dashboard/domain/dashboard_models.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>

namespace cindral::dashboard {

namespace {

using namespace std::chrono;

// The result points into the caller's text and must not outlive it.
std::string_view trimView(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Reads exactly count digits. pos and out change only on success: on "2024-05" from 0 with count
// 4, out becomes 2024 and pos 4.
bool readDigits(std::string_view s, std::size_t& pos, std::size_t count, int& out) {
  if (pos + count > s.size()) return false;
  int v = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  pos += count;
  out = v;
  return true;
}

bool isKnownKey(std::string_view key, std::initializer_list<std::string_view> known) {
  return std::find(known.begin(), known.end(), key) != known.end();
}

// Collects the keys that have no field, so that data this code does not know survives a load and
// save.
Json extraOf(const Json& object, std::initializer_list<std::string_view> known) {
  Json extra = Json::object();
  if (!object.is_object()) return extra;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (!isKnownKey(it.key(), known)) extra[it.key()] = it.value();
  }
  return extra;
}

// The extra keys first, in their order; known keys follow.
Json startWith(const Json& extra) {
  // Known keys are assigned after this, so on a name clash the typed field wins over the extra.
  Json out = Json::object();
  if (extra.is_object()) {
    for (auto it = extra.begin(); it != extra.end(); ++it) out[it.key()] = it.value();
  }
  return out;
}

Json optionalText(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

// Copies through text, so the result holds only what JSON can write; a NaN, for example, comes
// back as null.
Json deepCopy(const Json& v) { return Json::parse(v.dump()); }

// A key that fromJson reads into a field must also be in its list here, or extraOf would keep a
// second copy of it in extra.
const std::initializer_list<std::string_view> kWorkspaceKeys{"version", "revision", "updatedAt", "tabs"};
// "meta" is read as a fallback for both orientations but not written again, so listing it keeps
// the old key out of extra.
const std::initializer_list<std::string_view> kTabKeys{"portraitMeta", "landscapeMeta", "portrait", "landscape",
                                                           "meta"};
const std::initializer_list<std::string_view> kMetaKeys{"label", "icon", "enabled", "updatedAt"};
const std::initializer_list<std::string_view> kLayoutKeys{"configured", "updatedAt", "widgets"};
const std::initializer_list<std::string_view> kWidgetKeys{"type", "schemaVersion", "size", "x", "y", "logicalId",
                                                              "accentColor", "dataSource", "props", "updatedAt"};

bool utf16Less(const std::string& a, const std::string& b) {
  // UTF-8 byte order equals UTF-16 order unless a character at or above
  // U+E000 meets one beyond U+FFFF.
  const auto plain = [](const std::string& s) {
    // In UTF-8 a byte of 0xEE or more can only be a lead byte, and it starts a character at or
    // above U+E000. Plain text therefore has characters below that point only.
    return std::none_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xEE; });
  };
  // One plain side is enough, since the first differing pair then has a character below U+E000,
  // which sorts first in both encodings. Two others can differ: U+E000 comes before U+1F600 in
  // UTF-8 (EE, F0) but after it in UTF-16 (E000, D83D).
  if (plain(a) || plain(b)) return a < b;
  return QString::compare(QString::fromUtf8(a), QString::fromUtf8(b), Qt::CaseSensitive) < 0;
}

}  // namespace

// Microseconds are the finest step formatDashboardTime writes, so a value made here loses nothing
// when saved.
DashboardTime dashboardNow() { return time_point_cast<microseconds>(system_clock::now()); }

std::string formatDashboardTime(DashboardTime t) {
  // floor rounds down before 1970 too, which keeps the time of day from going negative: one
  // microsecond before the epoch prints as 1969-12-31T23:59:59.999999Z.
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss<microseconds> hms{t - day};
  const auto micros = hms.subseconds().count();
  char buf[48];
  const int year = static_cast<int>(ymd.year());
  // Whole milliseconds get three digits, anything finer six: 2000 microseconds print as .002 and
  // 1500 as .001500.
  if (micros % 1000 == 0) {
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", year, static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()), static_cast<int>(hms.hours().count()),
                  static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()),
                  static_cast<int>(micros / 1000));
  } else {
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%06dZ", year, static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()), static_cast<int>(hms.hours().count()),
                  static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()),
                  static_cast<int>(micros));
  }
  return buf;
}

// Accepts a date alone or with a time, with or without the separators, so 2024-01-05T10:30Z and
// 20240105T1030Z are the same instant. A text without a zone is local time. Returns nullopt when a
// part is malformed or out of range.
std::optional<DashboardTime> parseDashboardTime(std::string_view raw) {
  const std::string_view s = trimView(raw);
  std::size_t pos = 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  long long micros = 0;
  if (!readDigits(s, pos, 4, y)) return std::nullopt;
  if (pos < s.size() && s[pos] == '-') ++pos;
  if (!readDigits(s, pos, 2, mo)) return std::nullopt;
  if (pos < s.size() && s[pos] == '-') ++pos;
  if (!readDigits(s, pos, 2, d)) return std::nullopt;
  // The day is checked against 31 only, not against the length of the month; the sum further down
  // carries a surplus into the next month.
  if (mo < 1 || mo > 12 || d < 1 || d > 31) return std::nullopt;
  bool hasZone = false;
  int offsetMinutes = 0;
  if (pos < s.size()) {
    if (s[pos] != 'T' && s[pos] != 't' && s[pos] != ' ') return std::nullopt;
    ++pos;
    if (!readDigits(s, pos, 2, h)) return std::nullopt;
    if (pos < s.size() && s[pos] == ':') ++pos;
    if (!readDigits(s, pos, 2, mi)) return std::nullopt;
    // Seconds are optional, and a digit here means they follow without a colon.
    if (pos < s.size() && (s[pos] == ':' || std::isdigit(static_cast<unsigned char>(s[pos])))) {
      if (s[pos] == ':') ++pos;
      if (!readDigits(s, pos, 2, sec)) return std::nullopt;
      if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
        ++pos;
        int digits = 0;
        while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
          // Digits after the sixth are consumed but dropped, so .1234567 gives 123456.
          if (digits < 6) micros = micros * 10 + (s[pos] - '0');
          ++digits;
          ++pos;
        }
        if (digits == 0) return std::nullopt;
        // Scales a short fraction up to microseconds: .5 is read as 5 and becomes 500000.
        for (int i = digits; i < 6; ++i) micros *= 10;
      }
    }
    // Hour 24 is let through and rolls over when added to the day: 2024-01-01T24:00Z is
    // 2024-01-02T00:00Z.
    if (h > 24 || mi > 59 || sec > 59) return std::nullopt;
    if (pos < s.size()) {
      const char z = s[pos];
      if (z == 'Z' || z == 'z') {
        hasZone = true;
        ++pos;
      } else if (z == '+' || z == '-') {
        ++pos;
        int oh = 0, om = 0;
        if (!readDigits(s, pos, 2, oh)) return std::nullopt;
        if (pos < s.size() && s[pos] == ':') ++pos;
        // The offset's minutes may be missing, so +02 is the same as +02:00.
        if (pos < s.size() && !readDigits(s, pos, 2, om)) return std::nullopt;
        hasZone = true;
        // Signed minutes ahead of UTC, which are later subtracted: 12:00+02:00 gives 120 and so
        // 10:00Z.
        offsetMinutes = (oh * 60 + om) * (z == '-' ? -1 : 1);
      }
    }
    // Rejects leftover text, such as a zone name after the time.
    if (pos != s.size()) return std::nullopt;
  }
  // Counts on from the first of the month, so 2023-02-30 becomes 2 March 2023 and the day is valid
  // in either path below.
  const sys_days day = sys_days{year_month_day{year{y}, month{static_cast<unsigned>(mo)}, std::chrono::day{1}}} +
                       days{d - 1};
  const auto wall = day + hours{h} + minutes{mi} + seconds{sec};
  if (hasZone) return DashboardTime{time_point_cast<microseconds>(wall - minutes{offsetMinutes}) + microseconds{micros}};
  // Local wall time: let Qt find the zone's offset on that day.
  const year_month_day ymd{day};
  const QDate qd(static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                 static_cast<int>(static_cast<unsigned>(ymd.day())));
  const QDateTime local(qd, QTime(0, 0), Qt::LocalTime);
  if (!local.isValid()) return std::nullopt;
  const auto midnightUtc = sys_time<milliseconds>{milliseconds{local.toMSecsSinceEpoch()}};
  return DashboardTime{time_point_cast<microseconds>(midnightUtc + hours{h} + minutes{mi} + seconds{sec}) +
                       microseconds{micros}};
}

// ---------------------------------------------------------------- readers

namespace json_read {

// Reads numbers and numeric strings alike. An absent, null, boolean or structured value gives the
// fallback.
std::int64_t integer(const Json* v, std::int64_t fallback) {
  if (!v) return fallback;
  if (v->is_number_integer()) return v->get<std::int64_t>();
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? fallback
                                                                                    : static_cast<std::int64_t>(u);
  }
  if (v->is_number_float()) {
    // Drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
    const double d = std::trunc(v->get<double>());
    // The bounds lie just inside the 64-bit range, because casting a double outside it is
    // undefined. NaN and infinity fall back too.
    if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) return fallback;
    return static_cast<std::int64_t>(d);
  }
  if (v->is_string()) {
    std::string_view s = trimView(v->get_ref<const std::string&>());
    // std::from_chars does not accept a leading plus sign.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    std::int64_t out = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // The whole text must be a number that fits, so "12px" and "12.5" give the fallback and not
    // 12.
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return fallback;
    return out;
  }
  return fallback;
}

// Absent, null and unreadable values all give the epoch, so callers cannot tell them apart. Since
// text() dumps numbers, the number 20240105 reads as that day in local time.
DashboardTime date(const Json* v) {
  const auto t = text(v);
  if (!t) return kDashboardEpoch;
  return parseDashboardTime(*t).value_or(kDashboardEpoch);
}

// nullopt means absent or null. Other types come back as their JSON text, so 42 gives "42" and
// true gives "true".
std::optional<std::string> text(const Json* v) {
  if (!v || v->is_null()) return std::nullopt;
  if (v->is_string()) return v->get<std::string>();
  return v->dump();
}

// Like text(), but trimmed, and a blank string counts as absent.
std::optional<std::string> stringOrNull(const Json* v) {
  const auto t = text(v);
  if (!t) return std::nullopt;
  const std::string_view trimmed = trimView(*t);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The pointer refers into object and is valid only while that lives unchanged. A key holding JSON
// null gives a pointer to that null, not nullptr, so callers that care must test is_null
// themselves.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace json_read

using json_read::member;

// ---------------------------------------------------------------- enums, grid

std::string_view storageKey(DashboardOrientation o) noexcept {
  return o == DashboardOrientation::portrait ? "portrait" : "landscape";
}

// Only the exact word "landscape" selects landscape; absent or unknown text means portrait.
DashboardOrientation dashboardOrientationFromStorage(std::optional<std::string_view> text) noexcept {
  return text && *text == "landscape" ? DashboardOrientation::landscape : DashboardOrientation::portrait;
}

std::string_view storageKey(DashboardWidgetSize s) noexcept {
  switch (s) {
    case DashboardWidgetSize::small: return "small";
    case DashboardWidgetSize::medium: return "medium";
    case DashboardWidgetSize::large: return "large";
  }
  return "medium";
}

// Case matters: "Small" gives nullopt.
std::optional<DashboardWidgetSize> tryParseDashboardWidgetSize(std::string_view text) noexcept {
  if (text == "small") return DashboardWidgetSize::small;
  if (text == "medium") return DashboardWidgetSize::medium;
  if (text == "large") return DashboardWidgetSize::large;
  return std::nullopt;
}

GridCells DashboardGridSpec::dimensionsFor(DashboardWidgetSize size) const {
  // A grid that does not equal portrait() gets the landscape sizes.
  const bool isPortrait = *this == portrait();
  switch (size) {
    case DashboardWidgetSize::small: return isPortrait ? GridCells{2, 2} : GridCells{3, 3};
    case DashboardWidgetSize::medium: return isPortrait ? GridCells{4, 2} : GridCells{6, 3};
    case DashboardWidgetSize::large: return isPortrait ? GridCells{4, 4} : GridCells{6, 6};
  }
  return isPortrait ? GridCells{4, 2} : GridCells{6, 3};
}

std::pair<double, double> DashboardGridSpec::pixelSizeFor(DashboardWidgetSize size, double cell) const {
  const GridCells c = dimensionsFor(size);
  // n cells have n - 1 gaps of 12 between them: a small widget on the portrait grid with cell 50
  // measures 2 * 50 + 12 = 112 each way.
  return {c.columns * cell + (c.columns - 1) * 12.0, c.rows * cell + (c.rows - 1) * 12.0};
}

// ---------------------------------------------------------------- meta

DashboardTabMeta DashboardTabMeta::fromJson(const Json& value) {
  DashboardTabMeta meta;
  if (!value.is_object()) return meta;
  meta.label = json_read::text(member(value, "label")).value_or("");
  meta.icon = json_read::text(member(value, "icon")).value_or("grid");
  const Json* enabled = member(value, "enabled");
  // Only a JSON true enables the tab; a missing value, 1 or the string "true" leaves it disabled.
  meta.enabled = enabled && enabled->is_boolean() && enabled->get<bool>();
  meta.updatedAt = json_read::date(member(value, "updatedAt"));
  meta.extra = extraOf(value, kMetaKeys);
  return meta;
}

Json DashboardTabMeta::toJson() const {
  Json out = startWith(extra);
  out["label"] = label;
  out["icon"] = icon;
  out["enabled"] = enabled;
  out["updatedAt"] = formatDashboardTime(updatedAt);
  return out;
}

// Without a time the copy keeps the source's updatedAt.
DashboardTabMeta DashboardTabMeta::clone(std::optional<DashboardTime> at) const {
  DashboardTabMeta copy = *this;
  copy.extra = deepCopy(extra);
  if (!copy.extra.is_object()) copy.extra = Json::object();
  if (at) copy.updatedAt = *at;
  return copy;
}

// ---------------------------------------------------------------- widget

DashboardWidgetInstance DashboardWidgetInstance::fromJson(const std::string& id, const Json& object) {
  DashboardWidgetInstance w;
  // The id is the widget's key in the layout's JSON, not a field of its body, and toJson leaves it
  // out for the same reason.
  w.id = id;
  w.type = json_read::text(member(object, "type")).value_or("");
  // Clamped first, so that a number beyond int does not wrap in the cast.
  w.schemaVersion = static_cast<int>(
      std::clamp<std::int64_t>(json_read::integer(member(object, "schemaVersion"), 1), std::numeric_limits<int>::min(),
                               std::numeric_limits<int>::max()));
  const auto size = json_read::text(member(object, "size"));
  // Only a missing or blank size becomes "medium"; an unknown word is kept as it is and written
  // back.
  w.size = size && !trimView(*size).empty() ? *size : "medium";
  w.x = json_read::integer(member(object, "x"), 0);
  w.y = json_read::integer(member(object, "y"), 0);
  w.logicalId = json_read::stringOrNull(member(object, "logicalId"));
  w.accentColor = json_read::stringOrNull(member(object, "accentColor"));
  if (const Json* ds = member(object, "dataSource"); ds && !ds->is_null()) w.dataSource = *ds;
  if (const Json* props = member(object, "props"); props && props->is_object()) w.props = *props;
  w.updatedAt = json_read::date(member(object, "updatedAt"));
  w.extra = extraOf(object, kWidgetKeys);
  return w;
}

Json DashboardWidgetInstance::toJson() const {
  Json out = startWith(extra);
  out["type"] = type;
  out["schemaVersion"] = schemaVersion;
  out["size"] = size;
  out["x"] = x;
  out["y"] = y;
  // Written as null when absent, so that a missing key and an explicit null in the input lead to
  // the same output and fingerprint.
  out["logicalId"] = optionalText(logicalId);
  out["accentColor"] = optionalText(accentColor);
  out["dataSource"] = dataSource ? *dataSource : Json(nullptr);
  out["props"] = props.is_object() ? props : Json::object();
  out["updatedAt"] = formatDashboardTime(updatedAt);
  return out;
}

// A widget without a usable logicalId is known by its own id.
std::string DashboardWidgetInstance::effectiveLogicalId() const {
  if (logicalId) {
    const std::string_view t = trimView(*logicalId);
    if (!t.empty()) return std::string(t);
  }
  return id;
}

DashboardWidgetInstance DashboardWidgetInstance::clone(std::string newId, DashboardTime at) const {
  DashboardWidgetInstance copy = *this;
  copy.id = std::move(newId);
  copy.updatedAt = at;
  // The copy keeps the source's logical id under its new id: cloning widget a, which has none, as
  // b gives logicalId a, and a clone of b still carries a.
  copy.logicalId = effectiveLogicalId();
  if (dataSource) copy.dataSource = deepCopy(*dataSource);
  copy.props = deepCopy(props);
  if (!copy.props.is_object()) copy.props = Json::object();
  copy.extra = deepCopy(extra);
  if (!copy.extra.is_object()) copy.extra = Json::object();
  return copy;
}

// ---------------------------------------------------------------- layout

DashboardLayout DashboardLayout::fromJson(const Json* value) {
  DashboardLayout layout;
  // An absent layout is an empty one, not an invalid one.
  if (!value || value->is_null()) return layout;
  if (!value->is_object()) {
    layout.invalid = true;
    // Marks the layout in its extra keys; the bad value itself is not kept.
    layout.extra = Json::object({{"_invalidRaw", nullptr}});
    return layout;
  }
  const Json* configured = member(*value, "configured");
  layout.updatedAt = json_read::date(member(*value, "updatedAt"));
  if (const Json* widgets = member(*value, "widgets"); widgets && !widgets->is_null()) {
    if (!widgets->is_object()) {
      layout.invalid = true;
    } else {
      for (auto it = widgets->begin(); it != widgets->end(); ++it) {
        if (it.value().is_object()) {
          layout.widgets.push_back(DashboardWidgetInstance::fromJson(it.key(), it.value()));
        } else {
          // An entry that is not an object still takes its place under its id, with the raw value
          // in extra, so toJson writes it out again. The layout as a whole is flagged.
          DashboardWidgetInstance placeholder;
          placeholder.id = it.key();
          placeholder.extra = Json::object({{"_invalidRaw", it.value()}});
          layout.widgets.push_back(std::move(placeholder));
          layout.invalid = true;
        }
      }
    }
  }
  // Must follow the loop: a layout that holds widgets counts as configured whatever its flag says.
  layout.configured = (configured && configured->is_boolean() && configured->get<bool>()) || !layout.widgets.empty();
  layout.extra = extraOf(*value, kLayoutKeys);
  return layout;
}

Json DashboardLayout::toJson() const {
  Json out = startWith(extra);
  out["configured"] = configured;
  out["updatedAt"] = formatDashboardTime(updatedAt);
  Json widgetsJson = Json::object();
  // Widgets are keyed by id, so ids must be unique within a layout; of two equal ones the later
  // would replace the earlier.
  for (const auto& w : widgets) widgetsJson[w.id] = w.toJson();
  out["widgets"] = std::move(widgetsJson);
  return out;
}

const DashboardWidgetInstance* DashboardLayout::find(std::string_view widgetId) const {
  for (const auto& w : widgets) {
    if (w.id == widgetId) return &w;
  }
  return nullptr;
}

// The new time and the cleared invalid flag apply even when no widget has this id. configured is
// left alone, so a layout that loses its last widget still counts as configured.
DashboardLayout DashboardLayout::withoutWidget(std::string_view widgetId, DashboardTime now) const {
  DashboardLayout copy = *this;
  std::erase_if(copy.widgets, [&](const DashboardWidgetInstance& w) { return w.id == widgetId; });
  copy.updatedAt = now;
  copy.invalid = false;
  return copy;
}

DashboardLayout DashboardLayout::clone(const std::function<std::string()>& newId, DashboardTime at) const {
  DashboardLayout copy;
  copy.configured = configured;
  copy.invalid = invalid;
  copy.updatedAt = at;
  copy.extra = deepCopy(extra);
  if (!copy.extra.is_object()) copy.extra = Json::object();
  copy.widgets.reserve(widgets.size());
  // newId is called once per widget, in order, and must give a different id each time because
  // toJson keys widgets by id.
  for (const auto& w : widgets) copy.widgets.push_back(w.clone(newId(), at));
  return copy;
}

// ---------------------------------------------------------------- tab

DashboardTab DashboardTab::fromJson(const std::string& id, const Json& raw) {
  // The pointers below refer into this local copy, so they must not leave the function.
  const Json value = raw.is_object() ? raw : Json::object();
  DashboardTab tab;
  tab.id = id;
  const Json* meta = member(value, "meta");
  // The shared meta stands in only when the key is missing. A portraitMeta that is present but
  // null gives default meta instead.
  const Json* pm = value.contains("portraitMeta") ? member(value, "portraitMeta") : meta;
  const Json* lm = value.contains("landscapeMeta") ? member(value, "landscapeMeta") : meta;
  tab.portraitMeta = DashboardTabMeta::fromJson(pm ? *pm : Json());
  tab.landscapeMeta = DashboardTabMeta::fromJson(lm ? *lm : Json());
  tab.portrait = DashboardLayout::fromJson(member(value, "portrait"));
  tab.landscape = DashboardLayout::fromJson(member(value, "landscape"));
  tab.extra = extraOf(value, kTabKeys);
  return tab;
}

Json DashboardTab::toJson() const {
  Json out = startWith(extra);
  out["portraitMeta"] = portraitMeta.toJson();
  out["landscapeMeta"] = landscapeMeta.toJson();
  out["portrait"] = portrait.toJson();
  out["landscape"] = landscape.toJson();
  return out;
}

// Stores the meta as given and touches no timestamp; setting updatedAt is up to the caller.
// updateLayout works the same way.
DashboardTab DashboardTab::withMeta(DashboardOrientation o, DashboardTabMeta meta) const {
  DashboardTab copy = *this;
  (o == DashboardOrientation::portrait ? copy.portraitMeta : copy.landscapeMeta) = std::move(meta);
  return copy;
}

DashboardTab DashboardTab::updateLayout(DashboardOrientation o, DashboardLayout layout) const {
  DashboardTab copy = *this;
  (o == DashboardOrientation::portrait ? copy.portrait : copy.landscape) = std::move(layout);
  return copy;
}

// ---------------------------------------------------------------- workspace

DashboardWorkspace DashboardWorkspace::fromJson(const Json& object) {
  DashboardWorkspace ws;
  const std::int64_t version = json_read::integer(member(object, "version"), kCurrentVersion);
  // An older version is raised to the current one, while a higher one is kept so that
  // DashboardBackup::isNewerVersion can still see it.
  ws.version = static_cast<int>(std::clamp<std::int64_t>(version, kCurrentVersion, std::numeric_limits<int>::max()));
  ws.revision = json_read::integer(member(object, "revision"), 0);
  ws.updatedAt = json_read::date(member(object, "updatedAt"));
  if (const Json* tabs = member(object, "tabs"); tabs && tabs->is_object()) {
    // As with widgets, the id of a tab is its key. The list follows the order in which the JSON is
    // iterated.
    for (auto it = tabs->begin(); it != tabs->end(); ++it) ws.tabs.push_back(DashboardTab::fromJson(it.key(), it.value()));
  }
  ws.extra = extraOf(object, kWorkspaceKeys);
  return ws;
}

Json DashboardWorkspace::toJson() const {
  Json out = startWith(extra);
  out["version"] = version;
  out["revision"] = revision;
  out["updatedAt"] = formatDashboardTime(updatedAt);
  Json tabsJson = Json::object();
  for (const auto& t : tabs) tabsJson[t.id] = t.toJson();
  out["tabs"] = std::move(tabsJson);
  return out;
}

std::string DashboardWorkspace::encode() const { return toJson().dump(); }

// nullopt covers absent, blank and malformed text and a root that is not an object. An empty
// object is accepted and gives a workspace without tabs.
std::optional<DashboardWorkspace> DashboardWorkspace::tryParse(std::optional<std::string_view> text) {
  if (!text || trimView(*text).empty()) return std::nullopt;
  try {
    const Json decoded = Json::parse(*text);
    if (!decoded.is_object()) return std::nullopt;
    return fromJson(decoded);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

namespace {

// The older custom-tab setting: a list with one entry per custom tab.
std::vector<Json> legacyNavTabs(std::optional<std::string_view> text) {
  std::vector<Json> out;
  if (!text || trimView(*text).empty()) return out;
  try {
    const Json decoded = Json::parse(*text);
    if (!decoded.is_array()) return out;
    // A bad entry becomes an empty object and is not skipped, because the position picks the tab:
    // the second entry must stay with custom2.
    for (const auto& e : decoded) out.push_back(e.is_object() ? e : Json::object());
  } catch (const std::exception&) {
    out.clear();
  }
  return out;
}

// n counts from 1. A missing entry gives an enabled tab with the default icon, whereas an entry
// that exists but lacks "enabled" gives a disabled one.
DashboardTabMeta legacyMeta(const std::vector<Json>& entries, int n, DashboardOrientation o,
                            std::string_view defaultIcon, DashboardTime now) {
  DashboardTabMeta meta;
  meta.updatedAt = now;
  if (static_cast<std::size_t>(n - 1) >= entries.size()) {
    meta.icon = std::string(defaultIcon);
    meta.enabled = true;
    return meta;
  }
  const Json* entry = &entries[static_cast<std::size_t>(n - 1)];
  // An object under the orientation's name replaces the entry entirely; fields it lacks are not
  // looked up in the outer entry.
  if (const Json* sub = member(*entry, storageKey(o)); sub && sub->is_object()) entry = sub;
  meta.label = json_read::text(member(*entry, "label")).value_or("");
  meta.icon = json_read::text(member(*entry, "icon")).value_or(std::string(defaultIcon));
  const Json* enabled = member(*entry, "enabled");
  meta.enabled = enabled && enabled->is_boolean() && enabled->get<bool>();
  return meta;
}

}  // namespace

// Builds the starting workspace: an enabled home tab and three custom tabs, with empty layouts and
// the same timestamp throughout. Missing or unreadable legacy text leaves the custom tabs at their
// defaults.
DashboardWorkspace DashboardWorkspace::defaults(std::optional<std::string_view> legacyCustomTabsJson, DashboardTime now) {
  DashboardWorkspace ws;
  ws.updatedAt = now;
  DashboardLayout empty;
  empty.updatedAt = now;
  DashboardTab home;
  home.id = "home";
  // Positional, so the values must follow the order in which DashboardTabMeta declares its fields.
  home.portraitMeta = DashboardTabMeta{"", "dashboard", true, now, Json::object()};
  home.landscapeMeta = home.portraitMeta;
  home.portrait = empty;
  home.landscape = empty;
  ws.tabs.push_back(std::move(home));
  const auto legacy = legacyNavTabs(legacyCustomTabsJson);
  constexpr std::string_view icons[] = {"grid", "star", "bookmark"};
  for (int n = 1; n <= 3; ++n) {
    DashboardTab tab;
    tab.id = "custom" + std::to_string(n);
    // For n = 2 this fills custom2 from the second legacy entry, with "star" as its default icon.
    tab.portraitMeta = legacyMeta(legacy, n, DashboardOrientation::portrait, icons[n - 1], now);
    tab.landscapeMeta = legacyMeta(legacy, n, DashboardOrientation::landscape, icons[n - 1], now);
    tab.portrait = empty;
    tab.landscape = empty;
    ws.tabs.push_back(std::move(tab));
  }
  return ws;
}

const DashboardTab* DashboardWorkspace::findTab(std::string_view tabId) const {
  for (const auto& t : tabs) {
    if (t.id == tabId) return &t;
  }
  return nullptr;
}

// A tab with a known id is replaced where it stands, which keeps the tab order; a new one goes to
// the end. The revision does not change.
DashboardWorkspace DashboardWorkspace::withTab(DashboardTab tab, DashboardTime now) const {
  DashboardWorkspace copy = *this;
  copy.updatedAt = now;
  for (auto& t : copy.tabs) {
    if (t.id == tab.id) {
      t = std::move(tab);
      return copy;
    }
  }
  copy.tabs.push_back(std::move(tab));
  return copy;
}

std::string DashboardWorkspace::contentFingerprint() const {
  Json j = toJson();
  // Only the workspace's own revision is removed, so two saves of the same content compare equal.
  // The version still counts.
  j.erase("revision");
  return dashboardFingerprint(j);
}

// Works down through the whole value. updatedAt is dropped from objects at every depth, including
// those inside props and extra, while arrays keep their order because it is part of the content.
Json canonicalDashboardJson(const Json& value) {
  if (value.is_object()) {
    std::vector<std::string> keys;
    keys.reserve(value.size());
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it.key() != "updatedAt") keys.push_back(it.key());
    }
    std::sort(keys.begin(), keys.end(), utf16Less);
    Json out = Json::object();
    for (const auto& k : keys) out[k] = canonicalDashboardJson(value.at(k));
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& e : value) out.push_back(canonicalDashboardJson(e));
    return out;
  }
  return value;
}

// The full canonical text and not a hash, so different content cannot collide.
std::string dashboardFingerprint(const Json& value) { return canonicalDashboardJson(value).dump(); }

}  // namespace cindral::dashboard
