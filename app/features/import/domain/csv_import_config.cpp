/*
 * Turns the settings for reading a CSV file into stored text and back, and builds the settings of
 * each preset. toJson writes enums as their storage keys and the mapping under field names.
 * fromJson reads them leniently: numbers and keys are first made into text and then converted or
 * matched, so a missing or unusable value falls back to its default and the rest still loads. Key
 * texts and field names are thus part of the saved format, and renaming one makes earlier
 * templates lose that setting.
 */
#include "features/import/domain/csv_import_config.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace cindral::csvimport {

namespace {

// The text form of a JSON value ("3" for 3, the text itself for a text),
// none for null.
std::optional<std::string> textOf(const nlohmann::ordered_json& v) {
  if (v.is_null()) return std::nullopt;
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? std::string("true") : std::string("false");
  if (v.is_number_integer() || v.is_number_unsigned()) return v.dump();
  if (v.is_number_float()) {
    // A float prints with its fraction ("2.0"), so it never reads as an integer.
    std::string s = v.dump();
    if (s.find_first_of(".eE") == std::string::npos) s += ".0";
    return s;
  }
  return v.dump();
}

// None for a missing or empty text and for one that is no int: "12" gives 12, while "2.0", "true"
// and "3000000000" give none, and the caller's default applies.
std::optional<int> integerOf(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  bool ok = false;
  const int n = QString::fromStdString(*text).toInt(&ok);
  if (!ok) return std::nullopt;
  return n;
}

// A missing key and an explicit null look the same to the caller. The reference points into json
// or at the static null, so json must outlive its use.
const nlohmann::ordered_json& member(const nlohmann::ordered_json& json, const char* key) {
  static const nlohmann::ordered_json null;
  auto it = json.find(key);
  return it == json.end() ? null : *it;
}

}  // namespace

std::string_view storageKey(CsvFormatPreset v) noexcept {
  switch (v) {
    case CsvFormatPreset::autoDetect: return "auto";
    case CsvFormatPreset::cindral: return "cindral";
    case CsvFormatPreset::interactiveBrokers: return "interactive_brokers";
    case CsvFormatPreset::futu: return "futu";
    case CsvFormatPreset::tiger: return "tiger";
    case CsvFormatPreset::custom: return "custom";
  }
  return "auto";
}

std::string_view storageKey(CsvDelimiter v) noexcept {
  switch (v) {
    case CsvDelimiter::autoDetect: return "auto";
    case CsvDelimiter::comma: return "comma";
    case CsvDelimiter::semicolon: return "semicolon";
    case CsvDelimiter::tab: return "tab";
    case CsvDelimiter::pipe: return "pipe";
  }
  return "auto";
}

std::string_view storageKey(CsvDateFormat v) noexcept {
  switch (v) {
    case CsvDateFormat::autoDetect: return "auto";
    case CsvDateFormat::iso8601: return "iso8601";
    case CsvDateFormat::yearMonthDay: return "year_month_day";
    case CsvDateFormat::yearMonthDayTime: return "year_month_day_time";
    case CsvDateFormat::monthDayYear: return "month_day_year";
    case CsvDateFormat::dayMonthYear: return "day_month_year";
    case CsvDateFormat::yearSlashMonthDay: return "year_slash_month_day";
    case CsvDateFormat::compact: return "compact";
  }
  return "auto";
}

std::string_view storageKey(CsvDecimalSeparator v) noexcept {
  return v == CsvDecimalSeparator::comma ? "comma" : "dot";
}

// Searches through storageKey, so each key text is written in one place only and the two
// directions cannot drift apart.
CsvDelimiter csvDelimiterFromStorage(std::string_view key) noexcept {
  for (CsvDelimiter v : kCsvDelimiterValues) {
    if (storageKey(v) == key) return v;
  }
  return CsvDelimiter::autoDetect;
}

CsvDateFormat csvDateFormatFromStorage(std::string_view key) noexcept {
  for (CsvDateFormat v : kCsvDateFormatValues) {
    if (storageKey(v) == key) return v;
  }
  return CsvDateFormat::autoDetect;
}

CsvDecimalSeparator csvDecimalSeparatorFromStorage(std::string_view key) noexcept {
  for (CsvDecimalSeparator v : kCsvDecimalSeparatorValues) {
    if (storageKey(v) == key) return v;
  }
  return CsvDecimalSeparator::dot;
}

// The characters are all ASCII; CsvParser::parse relies on this when it narrows the result to a
// char.
std::optional<char16_t> delimiterCharacter(CsvDelimiter v) noexcept {
  switch (v) {
    case CsvDelimiter::autoDetect: return std::nullopt;
    case CsvDelimiter::comma: return u',';
    case CsvDelimiter::semicolon: return u';';
    case CsvDelimiter::tab: return u'\t';
    case CsvDelimiter::pipe: return u'|';
  }
  return std::nullopt;
}

// Each test asks whether a value was given, not what it is, so hasHeader = false or skipTopRows =
// 0 is applied too.
CsvImportConfig CsvImportConfig::copyWith(const Changes& c) const {
  CsvImportConfig out = *this;
  if (c.hasHeader) out.hasHeader = *c.hasHeader;
  if (c.skipTopRows) out.skipTopRows = *c.skipTopRows;
  if (c.skipBottomRows) out.skipBottomRows = *c.skipBottomRows;
  if (c.delimiter) out.delimiter = *c.delimiter;
  if (c.dateFormat) out.dateFormat = *c.dateFormat;
  if (c.decimalSeparator) out.decimalSeparator = *c.decimalSeparator;
  return out;
}

// Starts from the member defaults (header row present, nothing skipped, decimal point), so a case
// names only what differs. autoDetect and custom change nothing but the preset itself.
CsvImportConfig CsvImportConfig::forPreset(CsvFormatPreset preset) {
  CsvImportConfig c;
  c.preset = preset;
  switch (preset) {
    case CsvFormatPreset::autoDetect:
    case CsvFormatPreset::custom:
      break;
    case CsvFormatPreset::cindral:
      c.delimiter = CsvDelimiter::comma;
      c.dateFormat = CsvDateFormat::iso8601;
      break;
    case CsvFormatPreset::interactiveBrokers:
    case CsvFormatPreset::futu:
    case CsvFormatPreset::tiger:
      c.delimiter = CsvDelimiter::comma;
      c.dateFormat = CsvDateFormat::yearMonthDay;
      break;
  }
  return c;
}

nlohmann::ordered_json ImportTemplateConfig::toJson() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["columnsFingerprint"] = columnsFingerprint;
  j["hasHeader"] = config.hasHeader;
  j["skipTopRows"] = config.skipTopRows;
  j["skipBottomRows"] = config.skipBottomRows;
  j["delimiter"] = std::string(storageKey(config.delimiter));
  j["dateFormat"] = std::string(storageKey(config.dateFormat));
  j["decimalSeparator"] = std::string(storageKey(config.decimalSeparator));
  j["ignoreCommentRows"] = config.ignoreCommentRows;
  nlohmann::ordered_json m = nlohmann::ordered_json::object();
  // Written in the mapping's order, which ordered_json keeps; fromJson rebuilds the entries in
  // that order, and mappings compare equal only when the order agrees too.
  for (const auto& [field, index] : mapping.columns()) m[std::string(fieldName(field))] = index;
  j["mapping"] = std::move(m);
  return j;
}

std::string ImportTemplateConfig::toJsonText() const { return toJson().dump(); }

ImportTemplateConfig ImportTemplateConfig::fromJson(const nlohmann::ordered_json& json) {
  if (!json.is_object()) throw std::invalid_argument("import template JSON is not an object");
  ImportTemplateConfig t;
  const auto& mappingJson = member(json, "mapping");
  if (mappingJson.is_object()) {
    std::vector<ColumnMapping::Entry> entries;
    for (auto it = mappingJson.begin(); it != mappingJson.end(); ++it) {
      const auto field = activityFieldFromName(it.key());
      // An unknown field name, or below it an index that is no integer, costs only this one entry.
      if (!field) continue;
      const auto index = integerOf(textOf(it.value()));
      if (!index) continue;
      bool replaced = false;
      for (auto& e : entries) {
        if (e.first == *field) {
          e.second = *index;
          replaced = true;
        }
      }
      if (!replaced) entries.emplace_back(*field, *index);
    }
    t.mapping = ColumnMapping(std::move(entries));
  }
  const auto& hasHeader = member(json, "hasHeader");
  // Only a JSON false switches this off; a missing key, null, 0 or the text "false" all leave it
  // on. ignoreCommentRows below follows the same rule.
  t.config.hasHeader = !(hasHeader.is_boolean() && !hasHeader.get<bool>());
  // Both 3 and the text "3" give 3, since textOf makes them alike; 2.0 gives 0.
  t.config.skipTopRows = integerOf(textOf(member(json, "skipTopRows"))).value_or(0);
  t.config.skipBottomRows = integerOf(textOf(member(json, "skipBottomRows"))).value_or(0);
  t.config.delimiter = csvDelimiterFromStorage(textOf(member(json, "delimiter")).value_or("auto"));
  t.config.dateFormat = csvDateFormatFromStorage(textOf(member(json, "dateFormat")).value_or("auto"));
  t.config.decimalSeparator =
      csvDecimalSeparatorFromStorage(textOf(member(json, "decimalSeparator")).value_or("dot"));
  const auto& comments = member(json, "ignoreCommentRows");
  t.config.ignoreCommentRows = !(comments.is_boolean() && !comments.get<bool>());
  t.columnsFingerprint = textOf(member(json, "columnsFingerprint")).value_or("");
  // The preset is not in the JSON, so a loaded template is marked custom, and it compares unequal
  // to the one saved if that had another preset.
  t.config.preset = CsvFormatPreset::custom;
  return t;
}

ImportTemplateConfig ImportTemplateConfig::fromJsonText(std::string_view text) {
  // With exceptions turned off, parse returns a discarded value for bad text; that is no object,
  // so it is replaced by {} and fromJson does not throw its invalid_argument.
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(text, nullptr, false);
  if (!j.is_object()) j = nlohmann::ordered_json::object();
  return fromJson(j);
}

// The headers " Date " and "TYPE" give "date|type". The order of the columns counts, so the same
// headers in another order give another fingerprint.
std::string ImportTemplateConfig::fingerprintColumns(const std::vector<std::string>& headers) {
  std::string out;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    if (i) out += '|';
    out += QString::fromStdString(headers[i]).trimmed().toLower().toStdString();
  }
  return out;
}

}  // namespace cindral::csvimport
