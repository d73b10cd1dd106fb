/*
 * Converts an export bundle to and from JSON and holds the lenient value readers and date
 * functions that go with it. Reading runs from fromJsonString to fromJson, which checks the root,
 * the schema version and the shape of every list and throws BundleValidationException on a
 * mismatch, while missing header values get defaults. Records stay raw Json; their fields aren't
 * checked here. Writing walks the same table of lists through toJson. Instants are formatted
 * through a cache that each thread has for itself.
 */
#include "features/export/domain/export_bundle.h"

#include <QTimeZone>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ctime>
#include <unordered_map>

namespace cindral::exporting {

namespace {

// Must keep the same order and length as the table in listMember, since both are read with one
// index. A swap would silently store one list under another's key.
constexpr const char* kListKeys[] = {"platforms",         "portfolios",        "accounts",
                                     "assets",            "activities",        "quotes",
                                     "fxRates",           "holdingsSnapshots", "snapshotPositions",
                                     "snapshotBalances",  "taxonomies",        "taxonomyCategories",
                                     "assetTaxonomyAssignments", "importTemplates"};

// Gives a pointer to member, so one loop can serve all lists of any bundle. The index isn't
// checked and must be 0 to 13.
std::vector<Json> ExportBundle::*listMember(int i) {
  static std::vector<Json> ExportBundle::*const members[] = {
      &ExportBundle::platforms,         &ExportBundle::portfolios,         &ExportBundle::accounts,
      &ExportBundle::assets,            &ExportBundle::activities,         &ExportBundle::quotes,
      &ExportBundle::fxRates,           &ExportBundle::holdingsSnapshots,  &ExportBundle::snapshotPositions,
      &ExportBundle::snapshotBalances,  &ExportBundle::taxonomies,         &ExportBundle::taxonomyCategories,
      &ExportBundle::assetTaxonomyAssignments, &ExportBundle::importTemplates};
  return members[i];
}

// Tells an absent key (nullptr) from a JSON null (a pointer to a null value), so callers test for
// both. The pointer leads into the object and lasts only as long as the object is left unchanged.
const Json* member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// An empty string counts as present and is returned as it is, unlike in stringOrNull.
std::string textOr(const Json* value, const char* fallback) {
  if (!value || value->is_null()) return fallback;
  return jsonValueText(*value);
}

// Writes to out only on success and never reads past the end. Signs and spaces are refused, so a
// field has exactly n digits.
bool digitsAt(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day at the end. For 1970-01-01 y becomes
  // 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 gives 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}


}  // namespace

// ---------------------------------------------------------------- value functions

std::string jsonValueText(const Json& value) {
  // A string is returned without JSON quotes or escapes; any other value as its JSON text, so 5
  // becomes "5" and null becomes "null". Callers that want null treated as missing test for it
  // first.
  if (value.is_string()) return value.get_ref<const std::string&>();
  return value.dump();
}

std::optional<std::string> stringOrNull(const Json* value) {
  if (!value || value->is_null()) return std::nullopt;
  std::string text = jsonValueText(*value);
  if (text.empty()) return std::nullopt;
  return text;
}

// Accepts a JSON boolean or exactly "true" or "false" in lower case. Numbers, null and other
// spellings such as "TRUE" give the fallback.
bool boolOrDefault(const Json* value, bool fallback) {
  if (!value) return fallback;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_string()) {
    const auto& s = value->get_ref<const std::string&>();
    if (s == "true") return true;
    if (s == "false") return false;
  }
  return fallback;
}

namespace {

// The parser behind both forms: `make` turns the checked parts into the result.
template <class Make>
auto parseExportDateParts(std::string_view s, Make make) -> decltype(make(QDate(), 0, 0, 0, 0, false, 0)) {
  int year = 0, month = 0, day = 0;
  // The size test must stand before the fixed positions are indexed. The first digitsAt covers
  // only four characters.
  if (!digitsAt(s, 0, 4, year) || s.size() < 10 || s[4] != '-' || !digitsAt(s, 5, 2, month) || s[7] != '-' ||
      !digitsAt(s, 8, 2, day)) {
    return std::nullopt;
  }
  const QDate date(year, month, day);
  if (!date.isValid()) return std::nullopt;
  std::size_t pos = 10;
  int hour = 0, minute = 0, second = 0, micros = 0;
  // The time is optional: a bare 2024-03-05 means midnight. Hours and minutes are required once T
  // or a space appears, while seconds and their fraction may be left out.
  if (pos < s.size() && (s[pos] == 'T' || s[pos] == ' ')) {
    if (!digitsAt(s, pos + 1, 2, hour) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !digitsAt(s, pos + 4, 2, minute)) {
      return std::nullopt;
    }
    pos += 6;
    if (pos < s.size() && s[pos] == ':') {
      if (!digitsAt(s, pos + 1, 2, second)) return std::nullopt;
      pos += 3;
      if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
        ++pos;
        const std::size_t begin = pos;
        // The scale gives each digit its weight in microseconds: .5 yields 500000 and .123456
        // yields 123456. After six digits it reaches zero, so further digits are skipped but still
        // consumed.
        int scale = 100000;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
          if (scale > 0) micros += (s[pos] - '0') * scale;
          scale /= 10;
          ++pos;
        }
        if (pos == begin) return std::nullopt;
      }
    }
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  }
  bool hasZone = false;
  int offsetSeconds = 0;
  if (pos < s.size()) {
    if (s[pos] == 'Z' || s[pos] == 'z') {
      hasZone = true;
      ++pos;
    } else if (s[pos] == '+' || s[pos] == '-') {
      // Accepts +08, +0800 and +08:00 alike. +05:30 gives 5 * 3600 + 30 * 60 = 19800 seconds, and
      // a minus sign turns the whole sum negative.
      const int sign = s[pos] == '-' ? -1 : 1;
      int oh = 0, om = 0;
      if (!digitsAt(s, pos + 1, 2, oh)) return std::nullopt;
      pos += 3;
      if (pos < s.size() && s[pos] == ':') ++pos;
      if (pos < s.size()) {
        if (!digitsAt(s, pos, 2, om)) return std::nullopt;
        pos += 2;
      }
      if (oh > 23 || om > 59) return std::nullopt;
      hasZone = true;
      offsetSeconds = sign * (oh * 3600 + om * 60);
    }
  }
  // Anything left over makes the text invalid, so a valid date with a trailing space or word is
  // refused.
  if (pos != s.size()) return std::nullopt;
  return make(date, hour, minute, second, micros, hasZone, offsetSeconds);
}

// Milliseconds since the epoch of a zoned text.
std::int64_t zonedMilliseconds(const QDate& date, int hour, int minute, int second, int micros, int offsetSeconds) {
  // The offset is subtracted because local time east of UTC runs ahead: 08:00 at +08:00 becomes
  // 00:00 UTC. Microseconds are cut to whole milliseconds, not rounded.
  const std::int64_t seconds =
      daysFromCivil(date.year(), static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day())) * 86400 +
      hour * 3600 + minute * 60 + second - offsetSeconds;
  return seconds * 1000 + micros / 1000;
}

}  // namespace

std::optional<ParsedExportDate> parseExportDateText(std::string_view s) {
  return parseExportDateParts(s, [](const QDate& date, int hour, int minute, int second, int micros, bool hasZone,
                                    int offsetSeconds) -> std::optional<ParsedExportDate> {
    ParsedExportDate parsed;
    parsed.hasZone = hasZone;
    if (hasZone) {
      parsed.instant = QDateTime::fromMSecsSinceEpoch(
          zonedMilliseconds(date, hour, minute, second, micros, offsetSeconds), QTimeZone::utc());
    } else {
      // A text without a zone is taken as local time of this machine, so the same text can mean
      // different instants on two computers. hasZone lets the caller notice that.
      parsed.instant = QDateTime(date, QTime(hour, minute, second, micros / 1000));
    }
    return parsed;
  });
}

std::optional<db::UnixTime> parseExportUnixTime(std::string_view s) {
  return parseExportDateParts(s, [](const QDate& date, int hour, int minute, int second, int micros, bool hasZone,
                                    int offsetSeconds) -> std::optional<db::UnixTime> {
    // Zoned texts (every export's own) need no time-zone lookup.
    if (hasZone) return db::UnixTime::fromMilliseconds(zonedMilliseconds(date, hour, minute, second, micros, offsetSeconds));
    return toUnixTime(QDateTime(date, QTime(hour, minute, second, micros / 1000)));
  });
}

std::optional<db::UnixTime> parseExportUnixTime(const Json* value) {
  if (!value || value->is_null()) return std::nullopt;
  // Strings are parsed in place without a copy. The JSON text of any other type can't match the
  // date layout and ends in nullopt.
  if (value->is_string()) return parseExportUnixTime(std::string_view(value->get_ref<const std::string&>()));
  const std::string text = jsonValueText(*value);
  return parseExportUnixTime(std::string_view(text));
}

std::optional<QDateTime> parseExportDate(const Json* value) {
  if (!value || value->is_null()) return std::nullopt;
  const std::string text = jsonValueText(*value);
  auto parsed = parseExportDateText(text);
  if (!parsed) return std::nullopt;
  return parsed->instant;
}

// A missing or unreadable date becomes the current time, so the result can differ between two
// calls.
QDateTime exportDateOrDefault(const Json* value) {
  if (auto parsed = parseExportDate(value)) return *parsed;
  return QDateTime::currentDateTimeUtc();
}

// Takes "usd/cny" or "usdcny" and returns USD and CNY. With a slash the parts may have any length
// but there must be exactly two and neither empty; without one the text must have six characters,
// split in the middle.
std::optional<std::pair<std::string, std::string>> parseFxPair(std::string_view symbol) {
  const QString text = QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size())).trimmed().toUpper();
  if (text.contains(QLatin1Char('/'))) {
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() != 2 || parts[0].isEmpty() || parts[1].isEmpty()) return std::nullopt;
    return std::pair{parts[0].toStdString(), parts[1].toStdString()};
  }
  if (text.size() != 6) return std::nullopt;
  return std::pair{text.left(3).toStdString(), text.mid(3).toStdString()};
}

QString exportStamp(const QDateTime& time) { return time.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss")); }

namespace {

void formatExportInstant(char* buffer, std::size_t size, db::UnixTime time) {
  const std::time_t t = static_cast<std::time_t>(time.seconds());
  std::tm tm{};
  localtime_r(&t, &tm);
  const long offset = tm.tm_gmtoff;
  const long magnitude = offset < 0 ? -offset : offset;
  const int year = tm.tm_year + 1900;
  const int offsetHours = static_cast<int>(magnitude / 3600);
  // The fast path below writes exactly two digits for each part and needs 30 bytes with the
  // terminator. A year such as 12024 would give two() the value 120 and a character that is no
  // digit, so such values go through snprintf.
  if (year < 0 || year > 9999 || offsetHours > 99 || size < 30) {
    std::snprintf(buffer, size, "%04d-%02d-%02dT%02d:%02d:%02d.000%c%02d:%02d", year, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, offset < 0 ? '-' : '+', offsetHours,
                  static_cast<int>(magnitude % 3600 / 60));
    return;
  }
  // The same text without printf, which dominates a cache miss.
  auto two = [buffer](int at, int v) {
    buffer[at] = static_cast<char>('0' + v / 10);
    buffer[at + 1] = static_cast<char>('0' + v % 10);
  };
  // Copies the separators, the fixed .000 and the terminator; the calls below overwrite only
  // digits and the sign.
  std::memcpy(buffer, "0000-00-00T00:00:00.000+00:00", 30);
  two(0, year / 100);
  two(2, year % 100);
  two(5, tm.tm_mon + 1);
  two(8, tm.tm_mday);
  two(11, tm.tm_hour);
  two(14, tm.tm_min);
  two(17, tm.tm_sec);
  // The sign is written apart and the offset split from its magnitude: -12600 seconds becomes a
  // minus, 3 hours and 30 minutes.
  buffer[23] = offset < 0 ? '-' : '+';
  two(24, offsetHours);
  two(27, static_cast<int>(magnitude % 3600 / 60));
}

}  // namespace

void appendExportLocalTime(std::string& out, db::UnixTime time) {
  const std::size_t at = out.size();
  appendExportInstant(out, time);  // through its per-thread cache
  // The search starts at the old end, so a .000 already in the buffer isn't matched. Cutting after
  // it drops the offset: 2024-03-05T10:00:00.000+08:00 loses its last six characters.
  const std::size_t end = out.find(".000", at);
  if (end != std::string::npos) out.resize(end + 4);
}

void appendExportInstant(std::string& out, db::UnixTime time) {
  // Exports repeat the same instants many times (every asset's quote of a
  // day, creation times of a batch): each is converted once per thread.
  // Direct-mapped: a lookup is one multiply and one compare.
  struct Slot {
    std::int64_t seconds = 0;
    std::uint8_t length = 0;  // 0: empty
    char text[47];
  };
  constexpr std::size_t kSlots = 1 << 13;
  // Each thread allocates its own table on first use, so no lock is needed. The member defaults
  // set every length to 0, which marks all slots empty.
  thread_local std::unique_ptr<Slot[]> cache(new Slot[kSlots]);
  const std::int64_t seconds = time.seconds();
  // Shifting by 51 leaves the top 13 bits of the product, exactly the range of the 8192 slots.
  // Changing kSlots means changing the shift too.
  Slot& slot = cache[(static_cast<std::uint64_t>(seconds) * 0x9E3779B97F4A7C15ull) >> 51];
  // The length test is needed because an empty slot holds seconds 0 and would otherwise match the
  // epoch itself. Two instants that share a slot simply replace each other.
  if (slot.length == 0 || slot.seconds != seconds) {
    char buffer[48];
    formatExportInstant(buffer, sizeof buffer, time);
    const std::size_t n = std::strlen(buffer);
    // A text too long for the slot is appended directly, and the slot keeps its former entry.
    if (n >= sizeof slot.text) {
      out.append(buffer, n);
      return;
    }
    std::memcpy(slot.text, buffer, n);
    slot.length = static_cast<std::uint8_t>(n);
    slot.seconds = seconds;
  }
  out.append(slot.text, slot.length);
}

std::string exportInstantText(db::UnixTime time) {
  std::string out;
  out.reserve(29);
  appendExportInstant(out, time);
  return out;
}

std::string utcInstantText(const QDateTime& time) {
  // The value is converted to UTC before the Z is added; the letter is plain text and converts
  // nothing. Milliseconds are kept, unlike in exportInstantText.
  return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString() + "Z";
}

db::UnixTime toUnixTime(const QDateTime& time) { return db::UnixTime::fromMilliseconds(time.toMSecsSinceEpoch()); }

// ---------------------------------------------------------------- the bundle

Json ExportBundle::toJson() const {
  Json root = Json::object();
  root["schemaVersion"] = schemaVersion;
  root["appName"] = appName;
  root["appVersion"] = appVersion;
  root["exportedAt"] = utcInstantText(exportedAt);
  root["baseCurrency"] = baseCurrency;
  for (int i = 0; i < 14; ++i) {
    const char* key = kListKeys[i];
    // The settings object is added just before the last list, importTemplates. The index 13 is
    // tied to the order of kListKeys.
    if (i == 13) {
      Json kv = Json::object();
      for (const auto& [k, v] : appKv) kv[k] = v;
      Json settings = Json::object();
      settings["appKv"] = std::move(kv);
      // Preferences that aren't an object are written as an empty one, so the key is present in
      // every bundle.
      settings["preferences"] = preferences.is_object() ? preferences : Json::object();
      root["settings"] = std::move(settings);
    }
    Json list = Json::array();
    for (const Json& record : this->*listMember(i)) list.push_back(record);
    root[key] = std::move(list);
  }
  return root;
}

QByteArray ExportBundle::toJsonBytes() const {
  // Indents by two spaces and keeps non-ASCII text as it is. Invalid UTF-8 in a record is replaced
  // by a substitute character; the default handler would throw and end the export.
  const std::string text = toJson().dump(2, ' ', false, Json::error_handler_t::replace);
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

ExportRowCounts ExportBundle::counts() const {
  auto n = [](const std::vector<Json>& list) { return static_cast<int>(list.size()); };
  // The values are matched to the fields of ExportRowCounts by position, so the order here must
  // follow that struct.
  return ExportRowCounts{n(platforms),         n(portfolios),        n(accounts),          n(assets),
                         n(activities),        n(quotes),            n(holdingsSnapshots), n(snapshotPositions),
                         n(snapshotBalances),  n(taxonomies),        n(taxonomyCategories),
                         n(assetTaxonomyAssignments), n(importTemplates)};
}

ExportBundle ExportBundle::fromJsonString(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  Json root;
  try {
    root = Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& e) {
    throw BundleValidationException(std::string("JSON 无法解析：") + e.what());
  }
  return fromJson(root);
}

ExportBundle ExportBundle::fromJson(const Json& root) {
  if (!root.is_object()) throw BundleValidationException("JSON 根节点必须是对象。");
  ExportBundle bundle;

  std::optional<std::int64_t> version;
  if (const Json* v = member(root, "schemaVersion")) {
    if (v->is_number_integer()) {
      version = v->get<std::int64_t>();
    } else if (v->is_number_float()) {
      // A fraction is cut off, so 1.0 reads as 1.
      version = static_cast<std::int64_t>(v->get<double>());
    } else if (v->is_string()) {
      const auto& s = v->get_ref<const std::string&>();
      std::int64_t parsed = 0;
      const char* end = s.data() + s.size();
      // from_chars doesn't accept a leading plus, so it is stepped over. Requiring ptr to reach
      // the end refuses texts such as "1a".
      auto [ptr, ec] = std::from_chars(s.data() + (s.starts_with('+') ? 1 : 0), end, parsed);
      if (ec == std::errc() && ptr == end && !s.empty()) version = parsed;
    }
  }
  if (!version) throw BundleValidationException("缺少 schemaVersion。");
  if (*version != kSchemaVersion) {
    throw BundleValidationException("不支持的 schemaVersion：" + std::to_string(*version) + "（当前仅支持 1）。");
  }

  const Json* exportedAt = member(root, "exportedAt");
  const std::string exportedText = exportedAt && !exportedAt->is_null() ? jsonValueText(*exportedAt) : std::string();
  // An absent or unreadable export time doesn't reject the bundle; the current time stands in.
  if (auto parsed = parseExportDateText(exportedText)) {
    bundle.exportedAt = parsed->instant;
  } else {
    bundle.exportedAt = QDateTime::currentDateTime();
  }

  if (const Json* settings = member(root, "settings"); settings && settings->is_object()) {
    if (const Json* kv = member(*settings, "appKv"); kv && kv->is_object()) {
      // Values that aren't strings are stored as their JSON text, so true becomes "true" and
      // toJson writes it back as a string.
      for (auto it = kv->begin(); it != kv->end(); ++it) bundle.appKv.emplace_back(it.key(), jsonValueText(it.value()));
    }
    if (const Json* prefs = member(*settings, "preferences"); prefs && prefs->is_object()) bundle.preferences = *prefs;
  }

  bundle.baseCurrency = textOr(member(root, "baseCurrency"), "CNY");
  bundle.appName = textOr(member(root, "appName"), "Cindral");
  bundle.appVersion = textOr(member(root, "appVersion"), "");

  for (int i = 0; i < 14; ++i) {
    const char* key = kListKeys[i];
    const Json* list = member(root, key);
    // An absent or null list leaves the member empty. Any other value must be an array of objects;
    // a single bad element rejects the whole bundle, so no partial one is returned.
    if (!list || list->is_null()) continue;
    if (!list->is_array()) throw BundleValidationException(std::string(key) + " 必须是数组。");
    auto& target = bundle.*listMember(i);
    target.reserve(list->size());
    for (const Json& element : *list) {
      if (!element.is_object()) throw BundleValidationException(std::string(key) + " 中包含非对象行。");
      target.push_back(element);
    }
  }
  bundle.schemaVersion = kSchemaVersion;
  return bundle;
}

}  // namespace cindral::exporting
