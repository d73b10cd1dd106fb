#include "core/domain/csv_formula_guard.h"

namespace cindral {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// An optional sign, digits and an optional fraction: the plain notation the
// export writes its decimals in.
bool isPlainNumber(std::string_view f) {
  std::size_t i = 0;
  if (i < f.size() && (f[i] == '-' || f[i] == '+')) ++i;
  const std::size_t intStart = i;
  while (i < f.size() && isDigit(f[i])) ++i;
  if (i == intStart) return false;
  if (i == f.size()) return true;
  if (f[i] != '.') return false;
  const std::size_t fracStart = ++i;
  while (i < f.size() && isDigit(f[i])) ++i;
  return i > fracStart && i == f.size();
}

bool startsFormula(std::string_view f) {
  if (f.empty()) return false;
  switch (f.front()) {
    case '=':
    case '@':
    case '\t':
    case '\r':
      return true;
    case '+':
    case '-':
      return !isPlainNumber(f);
    default:
      return false;
  }
}

}  // namespace

bool csvFieldNeedsFormulaGuard(std::string_view field) noexcept {
  // Apostrophes in front of a formula: the reader drops one, so one more
  // keeps the text as it was.
  std::size_t i = 0;
  while (i < field.size() && field[i] == '\'') ++i;
  return startsFormula(field.substr(i));
}

std::string guardedCsvField(std::string_view field) {
  if (!csvFieldNeedsFormulaGuard(field)) return std::string(field);
  std::string out;
  out.reserve(field.size() + 1);
  out += '\'';
  out += field;
  return out;
}

std::string_view unguardedCsvField(std::string_view field) noexcept {
  if (field.empty() || field.front() != '\'') return field;
  const std::string_view rest = field.substr(1);
  return csvFieldNeedsFormulaGuard(rest) ? rest : field;
}

}  // namespace cindral
