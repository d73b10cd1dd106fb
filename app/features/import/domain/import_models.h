#pragma once
// The values that carry one CSV import from parsing to commit: the activity
// draft of a row (with its stored JSON form), the row with its cells and
// issues, the parse result, and the progress and result of a commit.

#include <QDateTime>

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/domain_enums.h"
#include "core/money/decimal.h"
#include "features/import/domain/activity_field.h"

namespace cindral::csvimport {

struct ImportChargeLine {
  std::string category;  // "fee" or "tax"
  std::string label;
  Decimal amount;

  nlohmann::ordered_json toJson() const;
  friend bool operator==(const ImportChargeLine&, const ImportChargeLine&) = default;
};

struct ActivityDraft {
  QDateTime date;  // local or UTC, as parsed
  ActivityType type = ActivityType::buy;
  std::string status = "posted";
  std::string currency;
  std::optional<std::string> subtype;
  std::optional<std::string> symbol;
  std::optional<std::string> name;
  std::optional<Decimal> quantity;
  std::optional<Decimal> unitPrice;
  std::optional<Decimal> amount;
  std::optional<Decimal> fee;
  std::optional<Decimal> tax;
  std::optional<Decimal> splitRatio;
  std::optional<std::string> exchangeMic;
  InstrumentType instrumentType = InstrumentType::equity;
  std::optional<std::string> notes;
  std::optional<std::string> providerSymbol;
  std::vector<ImportChargeLine> charges;
  std::optional<std::string> accountName;
  std::optional<std::string> sourceGroupId;
  std::optional<std::string> activityTypeOverride;
  std::optional<Decimal> fxRate;
  std::optional<QDateTime> settlementDate;
  std::optional<QDateTime> timestamp;

  struct Changes {
    std::optional<QDateTime> date;
    std::optional<Decimal> quantity;
    std::optional<Decimal> unitPrice;
    std::optional<Decimal> amount;
    std::optional<Decimal> fee;
    std::optional<Decimal> tax;
  };
  // A given value replaces the old one; nothing can be cleared this way.
  ActivityDraft copyWith(const Changes& changes) const;

  // The 24 keys in order, absent values as null.
  nlohmann::ordered_json toJson() const;
  std::string toJsonText() const;
  // Any object; missing or unreadable values take their defaults.
  static ActivityDraft fromJson(const nlohmann::ordered_json& json);

  friend bool operator==(const ActivityDraft&, const ActivityDraft&) = default;
};

// Stored by name, never by position.
enum class ImportIssueCode : std::uint8_t {
  missingField,
  invalidDate,
  invalidNumber,
  invalidType,
  invalidCurrency,
  currencyMismatch,
  assetRequired,
  quantityRequired,
  priceRequired,
  amountRequired,
  invalidSplitRatio,
  oversell,
  duplicate,
  emptyFile,
  noRows,
  malformedCsv,
  fileTooLarge,
  tooManyRows,
  unsupportedEncoding,
  noMapping,
  unknownAccount,
  unknown,
};

inline constexpr std::size_t kImportIssueCodeCount = 22;
extern const std::array<ImportIssueCode, kImportIssueCodeCount> kImportIssueCodeValues;
std::string_view issueCodeName(ImportIssueCode code) noexcept;
std::optional<ImportIssueCode> importIssueCodeFromName(std::string_view name) noexcept;

struct ImportIssue {
  ImportIssueCode code = ImportIssueCode::unknown;
  std::optional<int> rowNumber;  // none for file-level issues
  std::optional<ActivityField> field;
  std::optional<std::string> value;
  std::optional<std::string> rowCurrency;      // currencyMismatch only
  std::optional<std::string> accountCurrency;  // currencyMismatch only
  std::optional<int> limit;                    // tooManyRows only

  friend bool operator==(const ImportIssue&, const ImportIssue&) = default;
};

struct ImportRow {
  int rowNumber = 0;
  std::optional<ActivityDraft> draft;
  std::vector<std::string> values;  // raw cells, untrimmed
  std::vector<ImportIssue> issues;

  bool isValid() const { return draft.has_value() && issues.empty(); }
  friend bool operator==(const ImportRow&, const ImportRow&) = default;
};

struct ImportParseResult {
  std::vector<std::string> headers;
  ColumnMapping mapping;
  std::vector<ImportRow> rows;
  int totalRows = 0;
  std::vector<ImportIssue> issues;  // file-level
  std::string encoding = "UTF-8";
  std::string delimiterLabel = ",";
  std::string fingerprint;

  // Rows with a draft and no issue / the others, in file order.
  std::vector<const ImportRow*> validRows() const;
  std::vector<const ImportRow*> invalidRows() const;
  // The valid drafts' currencies, first seen first.
  std::vector<std::string> currencies() const;
  bool hasBlockingErrors() const;
  // Invalid rows plus file-level issues.
  int errorCount() const;
  ImportParseResult copyWithRows(std::vector<ImportRow> rows) const;
};

enum class ImportCommitPhase : std::uint8_t { resolvingAssets, validating, writing, linking, done };

struct ImportCommitProgress {
  ImportCommitPhase phase = ImportCommitPhase::resolvingAssets;
  int done = 0;
  int total = 0;
  std::optional<std::string> message;  // the validating phase only

  double fraction() const;
  friend bool operator==(const ImportCommitProgress&, const ImportCommitProgress&) = default;
};

struct ImportCommitResult {
  int imported = 0;
  int duplicates = 0;
  int failed = 0;
  int createdAssets = 0;
  std::vector<ImportRow> failedRows;  // each with the issue that stopped it
};

// ISO-8601 with milliseconds (and microseconds when present), "Z" for UTC;
// read back into the same instant and kind.
std::string isoDateTimeText(const QDateTime& t);
std::optional<QDateTime> parseIsoDateTime(const std::string& text);

}  // namespace cindral::csvimport
