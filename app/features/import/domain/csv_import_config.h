#pragma once
// How an activity CSV file is read (CsvImportConfig), its four enumerations
// with their stored keys, the broker presets, and the saved form of an
// import template (format settings, column mapping, header fingerprint).

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/import/domain/activity_field.h"

namespace cindral::csvimport {

enum class CsvFormatPreset : std::uint8_t { autoDetect, cindral, interactiveBrokers, futu, tiger, custom };
enum class CsvDelimiter : std::uint8_t { autoDetect, comma, semicolon, tab, pipe };
enum class CsvDateFormat : std::uint8_t {
  autoDetect,
  iso8601,
  yearMonthDay,
  yearMonthDayTime,
  monthDayYear,
  dayMonthYear,
  yearSlashMonthDay,
  compact,
};
enum class CsvDecimalSeparator : std::uint8_t { dot, comma };

inline constexpr std::array<CsvFormatPreset, 6> kCsvFormatPresetValues = {
    CsvFormatPreset::autoDetect, CsvFormatPreset::cindral, CsvFormatPreset::interactiveBrokers,
    CsvFormatPreset::futu,       CsvFormatPreset::tiger,   CsvFormatPreset::custom};
inline constexpr std::array<CsvDelimiter, 5> kCsvDelimiterValues = {
    CsvDelimiter::autoDetect, CsvDelimiter::comma, CsvDelimiter::semicolon, CsvDelimiter::tab, CsvDelimiter::pipe};
inline constexpr std::array<CsvDateFormat, 8> kCsvDateFormatValues = {
    CsvDateFormat::autoDetect,   CsvDateFormat::iso8601,      CsvDateFormat::yearMonthDay,
    CsvDateFormat::yearMonthDayTime, CsvDateFormat::monthDayYear, CsvDateFormat::dayMonthYear,
    CsvDateFormat::yearSlashMonthDay, CsvDateFormat::compact};
inline constexpr std::array<CsvDecimalSeparator, 2> kCsvDecimalSeparatorValues = {CsvDecimalSeparator::dot,
                                                                                  CsvDecimalSeparator::comma};

std::string_view storageKey(CsvFormatPreset v) noexcept;
std::string_view storageKey(CsvDelimiter v) noexcept;
std::string_view storageKey(CsvDateFormat v) noexcept;
std::string_view storageKey(CsvDecimalSeparator v) noexcept;
// The first value whose key equals the text exactly; else auto, auto, dot.
CsvDelimiter csvDelimiterFromStorage(std::string_view key) noexcept;
CsvDateFormat csvDateFormatFromStorage(std::string_view key) noexcept;
CsvDecimalSeparator csvDecimalSeparatorFromStorage(std::string_view key) noexcept;
// The delimiter character; none for auto (detected).
std::optional<char16_t> delimiterCharacter(CsvDelimiter v) noexcept;

struct CsvImportConfig {
  CsvFormatPreset preset = CsvFormatPreset::autoDetect;  // shown only, never read by the parser
  bool hasHeader = true;
  int skipTopRows = 0;     // negative counts as 0
  int skipBottomRows = 0;  // negative counts as 0
  CsvDelimiter delimiter = CsvDelimiter::autoDetect;
  CsvDateFormat dateFormat = CsvDateFormat::autoDetect;
  CsvDecimalSeparator decimalSeparator = CsvDecimalSeparator::dot;
  bool ignoreCommentRows = true;

  struct Changes {
    std::optional<bool> hasHeader;
    std::optional<int> skipTopRows;
    std::optional<int> skipBottomRows;
    std::optional<CsvDelimiter> delimiter;
    std::optional<CsvDateFormat> dateFormat;
    std::optional<CsvDecimalSeparator> decimalSeparator;
  };
  // The preset and the comment setting are always kept.
  CsvImportConfig copyWith(const Changes& changes) const;

  // The whole configuration of a preset.
  static CsvImportConfig forPreset(CsvFormatPreset preset);

  friend bool operator==(const CsvImportConfig&, const CsvImportConfig&) = default;
};

struct ImportTemplateConfig {
  CsvImportConfig config;
  ColumnMapping mapping;
  std::string columnsFingerprint;  // empty when saved without headers

  // The nine keys, in order; the preset is not written.
  nlohmann::ordered_json toJson() const;
  std::string toJsonText() const;
  // Never fails on content; throws only for a value that is not an object.
  static ImportTemplateConfig fromJson(const nlohmann::ordered_json& json);
  // An unreadable text or one that is no object reads as the empty object.
  static ImportTemplateConfig fromJsonText(std::string_view text);

  // Each header trimmed and lower-cased, joined with "|"; empty for none.
  static std::string fingerprintColumns(const std::vector<std::string>& headers);

  friend bool operator==(const ImportTemplateConfig&, const ImportTemplateConfig&) = default;
};

}  // namespace cindral::csvimport
