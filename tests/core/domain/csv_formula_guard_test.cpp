// Fields a spreadsheet would run as formulas are written with an apostrophe
// and read back as they were.

#include <gtest/gtest.h>

#include <string>

#include "core/domain/csv_formula_guard.h"

namespace cindral {
namespace {

struct Case {
  std::string field;
  std::string written;
};

TEST(CsvFormulaGuard, GuardsFormulasKeepsNumbersAndReadsBackWhatWasWritten) {
  const Case cases[] = {
      // Formulas and their openers.
      {"=1+1", "'=1+1"},
      {"=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"},
      {"+HYPERLINK(\"http://x\",\"y\")", "'+HYPERLINK(\"http://x\",\"y\")"},
      {"@SUM(1)", "'@SUM(1)"},
      {"-2+3", "'-2+3"},
      {"-abc", "'-abc"},
      {"-", "'-"},
      {"+", "'+"},
      {"=", "'="},
      {"\t=1", "'\t=1"},
      {"\rx", "'\rx"},
      {"-1e5", "'-1e5"},
      {"-.5", "'-.5"},
      {"-5.", "'-5."},
      // Plain numbers stay.
      {"-5", "-5"},
      {"+5", "+5"},
      {"-0.01", "-0.01"},
      {"100", "100"},
      {"12.5", "12.5"},
      // Apostrophes already in front of a formula get one more.
      {"'=1+1", "''=1+1"},
      {"''@x", "'''@x"},
      // Everything else stays.
      {"'-5", "'-5"},
      {"'abc", "'abc"},
      {"'", "'"},
      {"", ""},
      {"AAPL", "AAPL"},
      {"a=b", "a=b"},
      {" =1", " =1"},
      {"中文=1", "中文=1"},
      {"2024-03-05T00:00:00.000", "2024-03-05T00:00:00.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(csvFieldNeedsFormulaGuard(c.field), c.written != c.field);
    EXPECT_EQ(guardedCsvField(c.field), c.written);
    EXPECT_EQ(std::string(unguardedCsvField(c.written)), c.field);
  }
  // A field from elsewhere that merely starts with an apostrophe keeps it.
  for (const char* other : {"'abc", "'-5", "'", "'12"}) EXPECT_EQ(std::string(unguardedCsvField(other)), other);
}

}  // namespace
}  // namespace cindral
