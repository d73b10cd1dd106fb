#pragma once
// The columns an activity CSV file can carry, the header texts taken for
// each, the column order of a file without a header row, and the mapping of
// fields to column positions.

#include <QString>

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace cindral::csvimport {

// Declaration order is the order of automatic mapping.
enum class ActivityField : std::uint8_t {
  date,
  type,
  status,
  subtype,
  symbol,
  name,
  quantity,
  unitPrice,
  amount,
  fee,
  tax,
  splitRatio,
  currency,
  exchangeMic,
  instrumentType,
  notes,
  providerSymbol,
  charges,
  account,
  sourceGroupId,
  activityTypeOverride,
  fxRate,
  settlementDate,
  time,
};

inline constexpr std::size_t kActivityFieldCount = 24;

inline constexpr std::array<ActivityField, kActivityFieldCount> kActivityFieldValues = {
    ActivityField::date,           ActivityField::type,          ActivityField::status,
    ActivityField::subtype,        ActivityField::symbol,        ActivityField::name,
    ActivityField::quantity,       ActivityField::unitPrice,     ActivityField::amount,
    ActivityField::fee,            ActivityField::tax,           ActivityField::splitRatio,
    ActivityField::currency,       ActivityField::exchangeMic,   ActivityField::instrumentType,
    ActivityField::notes,          ActivityField::providerSymbol, ActivityField::charges,
    ActivityField::account,        ActivityField::sourceGroupId, ActivityField::activityTypeOverride,
    ActivityField::fxRate,         ActivityField::settlementDate, ActivityField::time};

// The 23 fields of a headerless file, column by column (no subtype).
extern const std::array<ActivityField, 23> kHeaderlessColumnOrder;

// The canonical column name ("unit_price"), also the header of a headerless file.
std::string_view columnKey(ActivityField field) noexcept;
// The declared name ("unitPrice"), as template JSON stores it.
std::string_view fieldName(ActivityField field) noexcept;
std::optional<ActivityField> activityFieldFromName(std::string_view name) noexcept;
// The header texts taken for the field, already normalised.
const std::vector<QString>& headerAliases(ActivityField field);

// A set of fields (the hidden fields of a parse).
class ActivityFieldSet {
 public:
  ActivityFieldSet() = default;
  ActivityFieldSet(std::initializer_list<ActivityField> fields) {
    for (ActivityField f : fields) insert(f);
  }
  void insert(ActivityField f) { bits_.set(static_cast<std::size_t>(f)); }
  bool contains(ActivityField f) const { return bits_.test(static_cast<std::size_t>(f)); }
  bool empty() const { return bits_.none(); }
  std::size_t size() const { return bits_.count(); }
  friend bool operator==(const ActivityFieldSet&, const ActivityFieldSet&) = default;

 private:
  std::bitset<kActivityFieldCount> bits_;
};

// Fields to zero-based column indexes, in the order they were added.
// Immutable: copies share their entries.
class ColumnMapping {
 public:
  using Entry = std::pair<ActivityField, int>;

  ColumnMapping();
  explicit ColumnMapping(std::vector<Entry> entries);

  std::optional<int> operator[](ActivityField field) const;
  const std::vector<Entry>& columns() const { return *entries_; }
  bool empty() const { return entries_->empty(); }

  // The field set to the index (an existing entry keeps its place, a new one
  // goes last), or removed when no index is given.
  ColumnMapping withField(ActivityField field, std::optional<int> index) const;
  // This same mapping when nothing of `fields` is mapped.
  ColumnMapping withoutFields(const ActivityFieldSet& fields) const;
  // Whether both share one set of entries (the "same object").
  bool sharesEntriesWith(const ColumnMapping& other) const { return entries_ == other.entries_; }

  friend bool operator==(const ColumnMapping& a, const ColumnMapping& b) { return *a.entries_ == *b.entries_; }

 private:
  std::shared_ptr<const std::vector<Entry>> entries_;
};

// Trimmed (U+FEFF counts as blank), lower-cased, blanks and hyphens as "_",
// brackets removed, "_" runs collapsed, one "_" dropped at each end.
QString normalizeCsvToken(const QString& text);

}  // namespace cindral::csvimport
