#pragma once
// A result row as the mapping code reads it: columns by name and by index.
// SqliteStatement is one; RowMap is a hand-built one (tests, custom rows).

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/database/sql_value.h"

namespace cindral::db {

// One cell, borrowed from the row; valid until the row moves on.
struct SqlValueView {
  SqlType type = SqlType::Null;
  std::int64_t integer = 0;
  double real = 0.0;
  std::string_view text;  // TEXT, or the bytes of a BLOB
};

class RowSource {
 public:
  // Index of the result column with exactly this name; -1 when there is none.
  virtual int columnIndex(std::string_view name) const = 0;
  virtual SqlValueView valueAt(int index) const = 0;

 protected:
  RowSource() = default;
  RowSource(const RowSource&) = default;
  RowSource& operator=(const RowSource&) = default;
  ~RowSource() = default;
};

// A row given as (name, value) pairs.
class RowMap final : public RowSource {
 public:
  RowMap() = default;
  RowMap(std::initializer_list<std::pair<std::string, SqlValue>> cells) : cells_(cells) {}
  explicit RowMap(std::vector<std::pair<std::string, SqlValue>> cells) : cells_(std::move(cells)) {}

  void set(std::string name, SqlValue value);
  int columnIndex(std::string_view name) const override;
  SqlValueView valueAt(int index) const override;

 private:
  std::vector<std::pair<std::string, SqlValue>> cells_;
};

}  // namespace cindral::db
