#pragma once
// Values that cross the SQLite boundary: bound parameters and result cells.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cindral::db {

struct SqlBlob {
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const SqlBlob&, const SqlBlob&) = default;
};

// NULL, INTEGER, REAL, TEXT or BLOB, as SQLite stores them.
using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string, SqlBlob>;

enum class SqlType { Null, Integer, Real, Text, Blob };

inline SqlType sqlTypeOf(const SqlValue& v) noexcept { return static_cast<SqlType>(v.index()); }

// For messages and test output: NULL, 42, 1.5, 'text', x'0a0b'.
std::string describeSqlValue(const SqlValue& value);

// A statement with its bound values, ready to run.
struct SqlStatement {
  std::string sql;
  std::vector<SqlValue> args;
};

// SQLite's limit on bound variables per statement in this build.
inline constexpr int kMaxBoundVariables = 32766;

}  // namespace cindral::db
