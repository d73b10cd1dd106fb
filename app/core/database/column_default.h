#pragma once
// A column's constant default as its value reads back, for readers of other
// forms (exports, peers' payloads) that fill in what a record leaves out the
// way the database would.

#include <string>
#include <string_view>

#include "core/database/schema_model.h"

namespace cindral::db {

// The value of a constant SQL default: 'broker' gives broker, 1 gives 1 (a
// flag's true), '' gives the empty text. Empty when the column has none.
inline std::string constantDefault(const ColumnDef& col) {
  const std::string_view sql = col.defaultSql;
  if (sql.size() < 2 || sql.front() != '\'' || sql.back() != '\'') return std::string(sql);
  std::string out;
  for (std::size_t i = 1; i + 1 < sql.size(); ++i) {
    out += sql[i];
    if (sql[i] == '\'' && sql[i + 1] == '\'') ++i;
  }
  return out;
}

}  // namespace cindral::db
