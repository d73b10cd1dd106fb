#pragma once
// The JSON export bundle (schema version 1) in memory, its row counts, the
// exported-file value and the value functions of the export format that the
// JSON export, the JSON restore and the CSV export share.
//
// Records stay untyped JSON objects here; they become table rows only
// through the restore's row builders.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/database/unix_time.h"

namespace cindral::exporting {

using Json = nlohmann::ordered_json;

// A bundle that cannot be read or restored; the message is the Chinese
// sentence the export page shows inside its invalid-file text.
class BundleValidationException : public std::runtime_error {
 public:
  explicit BundleValidationException(const std::string& message) : std::runtime_error(message) {}
  QString message() const { return QString::fromUtf8(what()); }
};

// An exported file held in memory before it is saved.
struct ExportedFile {
  QString fileName;  // suggested name, no folder
  QByteArray bytes;
  QString mimeType;
  friend bool operator==(const ExportedFile&, const ExportedFile&) = default;
};

// One count per record list, fxRates excepted, in this order.
struct ExportRowCounts {
  int platforms = 0;
  int portfolios = 0;
  int accounts = 0;
  int assets = 0;
  int activities = 0;
  int quotes = 0;
  int holdingsSnapshots = 0;
  int snapshotPositions = 0;
  int snapshotBalances = 0;
  int taxonomies = 0;
  int taxonomyCategories = 0;
  int assetTaxonomyAssignments = 0;
  int importTemplates = 0;

  int total() const {
    return platforms + portfolios + accounts + assets + activities + quotes + holdingsSnapshots + snapshotPositions +
           snapshotBalances + taxonomies + taxonomyCategories + assetTaxonomyAssignments + importTemplates;
  }
  friend bool operator==(const ExportRowCounts&, const ExportRowCounts&) = default;
};

struct ExportBundle {
  static constexpr int kSchemaVersion = 1;

  int schemaVersion = kSchemaVersion;
  QDateTime exportedAt;
  std::string baseCurrency = "CNY";
  std::string appName = "Cindral";
  std::string appVersion;

  std::vector<Json> platforms;
  std::vector<Json> portfolios;
  std::vector<Json> accounts;
  std::vector<Json> assets;
  std::vector<Json> activities;
  std::vector<Json> quotes;
  std::vector<Json> fxRates;
  std::vector<Json> holdingsSnapshots;
  std::vector<Json> snapshotPositions;
  std::vector<Json> snapshotBalances;
  std::vector<Json> taxonomies;
  std::vector<Json> taxonomyCategories;
  std::vector<Json> assetTaxonomyAssignments;
  std::vector<Json> importTemplates;

  // Insertion order is the bundle's order.
  std::vector<std::pair<std::string, std::string>> appKv;
  Json preferences = Json::object();

  // The top-level object in the written key order; exportedAt in UTC.
  Json toJson() const;
  // Two-space indented UTF-8 without a byte-order mark.
  QByteArray toJsonBytes() const;
  ExportRowCounts counts() const;

  // Throw BundleValidationException.
  static ExportBundle fromJsonString(std::string_view text);
  static ExportBundle fromJson(const Json& root);

  friend bool operator==(const ExportBundle&, const ExportBundle&) = default;
};

// ---------------------------------------------------------------- value functions

// The value's text: a string as it stands, a number or boolean as its JSON
// text (2.0 stays "2.0"), null as "null", arrays and objects compact.
std::string jsonValueText(const Json& value);

// Nothing for an absent (nullptr) or null value and for an empty text; the
// value's text otherwise, blanks kept.
std::optional<std::string> stringOrNull(const Json* value);

// A JSON boolean; the exact texts "true" and "false"; else the default.
bool boolOrDefault(const Json* value, bool fallback);

// ISO 8601: a date alone, or date and time separated by "T" or a blank,
// optional seconds and fraction, optional "Z" or numeric offset. Zone-less
// texts are local time.
struct ParsedExportDate {
  QDateTime instant;
  bool hasZone = false;
};
std::optional<ParsedExportDate> parseExportDateText(std::string_view text);
// Nothing for an absent or null value or text that does not parse.
std::optional<QDateTime> parseExportDate(const Json* value);
// The same instant as stored whole seconds, toUnixTime(parseExportDate(...)).
std::optional<db::UnixTime> parseExportUnixTime(std::string_view text);
std::optional<db::UnixTime> parseExportUnixTime(const Json* value);
// The parsed instant, or now.
QDateTime exportDateOrDefault(const Json* value);

// Base and quote currency of an FX pair symbol ("usd/cny", "USDCNY").
std::optional<std::pair<std::string, std::string>> parseFxPair(std::string_view symbol);

// Local time as yyyyMMdd-HHmmss.
QString exportStamp(const QDateTime& time);

// A stored instant as local wall-clock time with its UTC offset:
// "2024-03-05T00:00:00.000+08:00".
std::string exportInstantText(db::UnixTime time);
// Appends the same text.
void appendExportInstant(std::string& out, db::UnixTime time);
// The same wall-clock time without its offset: "2024-03-05T00:00:00.000".
void appendExportLocalTime(std::string& out, db::UnixTime time);
// An instant for the export header: UTC, milliseconds, "Z".
std::string utcInstantText(const QDateTime& time);

// A QDateTime as stored whole seconds.
db::UnixTime toUnixTime(const QDateTime& time);

}  // namespace cindral::exporting
