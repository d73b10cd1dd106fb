// The pure part of the CSV activity import: schema, configuration and
// templates, the draft JSON, the row and file parser, keys and labels.

#include <gtest/gtest.h>

#include <QFile>

#include <nlohmann/json.hpp>

#include <cstdlib>

#include "features/import/domain/activity_field.h"
#include "features/import/domain/csv_import_config.h"
#include "features/import/domain/csv_parser.h"
#include "features/import/domain/import_json_text.h"
#include "features/import/domain/import_keys.h"
#include "features/import/domain/import_models.h"
#include "features/import/presentation/import_labels.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::csvimport {
namespace {

using Json = nlohmann::ordered_json;

QByteArray bytes(const char* s) { return QByteArray(s); }
// Built from text, so expected values are exact decimals and not rounded binary fractions.
Decimal dec(const char* s) { return Decimal::parse(s); }
// Local midnight is the form in which the parser delivers a day, so results can be compared with
// it directly.
QDateTime localDay(int y, int m, int d) { return QDateTime(QDate(y, m, d), QTime(0, 0), Qt::LocalTime); }

const CsvParser kParser;

// Runs the whole file path: decoding, delimiter detection, header mapping and rows. Without a
// mapping the parser derives one from the headers. The text ends at its first NUL.
ImportParseResult parseText(const char* text, CsvImportConfig config = {}, ActivityFieldSet hidden = {},
                            std::optional<ColumnMapping> mapping = std::nullopt) {
  return kParser.parse(QByteArray(text), config, hidden, mapping);
}

// Keeps order and duplicates, so comparing the result pins how many issues there are and in which
// order they are reported.
std::vector<ImportIssueCode> codesOf(const std::vector<ImportIssue>& issues) {
  std::vector<ImportIssueCode> out;
  for (const auto& i : issues) out.push_back(i.code);
  return out;
}

// ------------------------------------------------------------------ schema

TEST(ActivitySchema, NormalizesTokens) {
  // Letters are lowered, each run of blanks, dashes, brackets or underscores becomes one
  // underscore, and those at the ends go. "__a - [b]__" thus shrinks to "a_b", and the closing
  // bracket of "Unit Price (USD)" leaves nothing behind. A byte order mark is dropped; Chinese
  // characters stay.
  const std::vector<std::pair<QString, QString>> cases = {
      {QStringLiteral("Trade Date"), QStringLiteral("trade_date")},
      {QStringLiteral("Unit-Price"), QStringLiteral("unit_price")},
      {QStringLiteral("Unit Price (USD)"), QStringLiteral("unit_price_usd")},
      {QString(QChar(0xFEFF)) + QStringLiteral(" Date "), QStringLiteral("date")},
      {QStringLiteral("__a - [b]__"), QStringLiteral("a_b")},
      {QStringLiteral("交易 日期"), QStringLiteral("交易_日期")},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalizeCsvToken(in), out) << in.toStdString();
}

TEST(ActivitySchema, KeysAliasesAndHeaderlessOrder) {
  // The counts are pinned on purpose: a new field has to be placed in the headerless order and the
  // draft JSON as well, and the failing number is the reminder.
  EXPECT_EQ(kActivityFieldValues.size(), 24u);
  EXPECT_EQ(columnKey(ActivityField::unitPrice), "unit_price");
  EXPECT_EQ(fieldName(ActivityField::unitPrice), "unitPrice");
  EXPECT_EQ(activityFieldFromName("activityTypeOverride"), ActivityField::activityTypeOverride);
  // Two spellings exist side by side, unit_price for CSV columns and unitPrice for stored JSON.
  // The name lookup accepts just the second.
  EXPECT_EQ(activityFieldFromName("unit_price"), std::nullopt);
  for (ActivityField f : kActivityFieldValues) {
    // The column key is always among the aliases.
    const auto& a = headerAliases(f);
    EXPECT_NE(std::find(a.begin(), a.end(), QString::fromLatin1(columnKey(f).data())), a.end());
  }
  // One fewer than the number of fields, because subtype has no place in a file without headers.
  // Position is the only meaning such a column has, so inserting an entry in the middle would
  // shift the columns of existing files; index 16 guards against that.
  EXPECT_EQ(kHeaderlessColumnOrder.size(), 23u);
  EXPECT_EQ(std::count(kHeaderlessColumnOrder.begin(), kHeaderlessColumnOrder.end(), ActivityField::subtype), 0);
  EXPECT_EQ(kHeaderlessColumnOrder[16], ActivityField::status);
}

TEST(ActivitySchema, ColumnMappingEdits) {
  // Each edit returns a new mapping and leaves the receiver alone, which is why m can serve as the
  // starting point for all the checks below.
  const ColumnMapping m = ColumnMapping().withField(ActivityField::date, 0).withField(ActivityField::type, 1);
  EXPECT_EQ(m[ActivityField::type], 1);
  EXPECT_EQ(m[ActivityField::fee], std::nullopt);
  // An existing entry keeps its place.
  const ColumnMapping moved = m.withField(ActivityField::date, 5);
  EXPECT_EQ(moved.columns().front(), (ColumnMapping::Entry{ActivityField::date, 5}));
  // Passing no index removes the entry instead of storing an empty one.
  const ColumnMapping removed = m.withField(ActivityField::date, std::nullopt);
  EXPECT_EQ(removed.columns().size(), 1u);
  // No index for an unmapped field: a new mapping with the same entries.
  const ColumnMapping same = m.withField(ActivityField::fee, std::nullopt);
  EXPECT_EQ(same, m);
  // Equality compares entries, sharesEntriesWith compares storage. withField builds new storage
  // even when nothing changes, while withoutFields hands back the same storage if no listed field
  // is mapped, so a caller can tell cheaply that nothing was removed.
  EXPECT_FALSE(same.sharesEntriesWith(m));
  EXPECT_TRUE(m.withoutFields({}).sharesEntriesWith(m));
  EXPECT_TRUE(m.withoutFields({ActivityField::fee}).sharesEntriesWith(m));
  const ColumnMapping without = m.withoutFields({ActivityField::date});
  EXPECT_EQ(without.columns(), (std::vector<ColumnMapping::Entry>{{ActivityField::type, 1}}));
}

// ----------------------------------------------------------- configuration

TEST(ImportConfig, PresetsAndStorageKeys) {
  const auto futu = CsvImportConfig::forPreset(CsvFormatPreset::futu);
  EXPECT_EQ(futu.delimiter, CsvDelimiter::comma);
  EXPECT_EQ(futu.dateFormat, CsvDateFormat::yearMonthDay);
  EXPECT_EQ(CsvImportConfig::forPreset(CsvFormatPreset::cindral).dateFormat, CsvDateFormat::iso8601);
  // Choosing automatic detection is the same as choosing nothing: the preset equals a default
  // configuration in every compared field.
  EXPECT_EQ(CsvImportConfig::forPreset(CsvFormatPreset::autoDetect), CsvImportConfig());
  // Fields not named in the change keep their value, the preset included, so a futu configuration
  // with a tab still says futu.
  const auto changed = futu.copyWith({.delimiter = CsvDelimiter::tab});
  EXPECT_EQ(changed.preset, CsvFormatPreset::futu);
  EXPECT_EQ(changed.delimiter, CsvDelimiter::tab);
  EXPECT_EQ(changed.dateFormat, CsvDateFormat::yearMonthDay);

  EXPECT_EQ(storageKey(CsvFormatPreset::interactiveBrokers), "interactive_brokers");
  EXPECT_EQ(storageKey(CsvDateFormat::yearSlashMonthDay), "year_slash_month_day");
  EXPECT_EQ(csvDelimiterFromStorage("semicolon"), CsvDelimiter::semicolon);
  // Stored keys are matched exactly and an unknown one falls back to the default instead of
  // failing. "Comma" fails on its capital, "yearMonthDay" because the key is year_month_day, and
  // "," because the key is the word comma.
  EXPECT_EQ(csvDelimiterFromStorage("Comma"), CsvDelimiter::autoDetect);
  EXPECT_EQ(csvDateFormatFromStorage("yearMonthDay"), CsvDateFormat::autoDetect);
  EXPECT_EQ(csvDateFormatFromStorage("compact"), CsvDateFormat::compact);
  EXPECT_EQ(csvDecimalSeparatorFromStorage(","), CsvDecimalSeparator::dot);
  EXPECT_EQ(csvDecimalSeparatorFromStorage("comma"), CsvDecimalSeparator::comma);
}

TEST(ImportConfig, TemplateJsonGoldenAndRoundTrip) {
  ImportTemplateConfig t;
  t.config = CsvImportConfig::forPreset(CsvFormatPreset::tiger).copyWith(
      {.hasHeader = false, .skipTopRows = 2, .decimalSeparator = CsvDecimalSeparator::comma});
  // The price is mapped before the date although its column lies further right, so the golden text
  // shows that the mapping is written in insertion order and not by column.
  t.mapping = ColumnMapping().withField(ActivityField::unitPrice, 3).withField(ActivityField::date, 0);
  t.columnsFingerprint = "date|type";
  // Pins key names, order and spelling of the stored template text. The preset is not among the
  // keys, which is why it cannot come back on reading.
  EXPECT_EQ(t.toJsonText(),
            R"({"columnsFingerprint":"date|type","hasHeader":false,"skipTopRows":2,"skipBottomRows":0,)"
            R"("delimiter":"comma","dateFormat":"year_month_day","decimalSeparator":"comma",)"
            R"("ignoreCommentRows":true,"mapping":{"unitPrice":3,"date":0}})");
  const auto back = ImportTemplateConfig::fromJsonText(t.toJsonText());
  // Every template reads back as custom, since the text does not say which preset it began with.
  // The expected configuration below is changed in that one field before the comparison.
  EXPECT_EQ(back.config.preset, CsvFormatPreset::custom);
  EXPECT_EQ(back.mapping, t.mapping);
  EXPECT_EQ(back.columnsFingerprint, t.columnsFingerprint);
  auto expected = t.config;
  expected.preset = CsvFormatPreset::custom;
  EXPECT_EQ(back.config, expected);
}

TEST(ImportConfig, TemplateJsonReadsLeniently) {
  // An empty object is a valid template: each missing key takes its default, apart from the
  // preset, which is custom.
  const auto empty = ImportTemplateConfig::fromJson(Json::object());
  CsvImportConfig defaults;
  defaults.preset = CsvFormatPreset::custom;
  EXPECT_EQ(empty.config, defaults);
  EXPECT_TRUE(empty.mapping.empty());
  EXPECT_EQ(empty.columnsFingerprint, "");

  // A wrong type falls back or is dropped, key by key. The mapping ends with a single unitPrice
  // entry at 3, read from a numeric string, and keeps fee at -1; 3.5 and "x" are dropped. The
  // number 0 and the string "false" are no booleans, so both flags stay true. "2" counts as two
  // rows to skip, but the fractional type of 2.0 does not and leaves 0.
  const auto t = ImportTemplateConfig::fromJson(Json::parse(
      R"({"mapping":{"unit_price":3,"unitPrice":"3","fee":-1,"tax":3.5,"notes":"x"},"hasHeader":0,)"
      R"("skipTopRows":"2","skipBottomRows":2.0,"ignoreCommentRows":"false","delimiter":null})"));
  EXPECT_EQ(t.mapping.columns(),
            (std::vector<ColumnMapping::Entry>{{ActivityField::unitPrice, 3}, {ActivityField::fee, -1}}));
  EXPECT_TRUE(t.config.hasHeader);
  EXPECT_TRUE(t.config.ignoreCommentRows);
  EXPECT_EQ(t.config.skipTopRows, 2);
  EXPECT_EQ(t.config.skipBottomRows, 0);
  EXPECT_EQ(t.config.delimiter, CsvDelimiter::autoDetect);
  // Shows that a real boolean is honoured, so the true above came from the fallback and not from a
  // flag that is ignored.
  EXPECT_FALSE(ImportTemplateConfig::fromJson(Json::parse(R"({"hasHeader":false})")).config.hasHeader);
  // A mapping of the wrong shape counts as empty, but a wrong shape at the root is refused,
  // because then nothing of the template can be read.
  EXPECT_EQ(ImportTemplateConfig::fromJson(Json::parse(R"({"mapping":[1]})")).mapping.columns().size(), 0u);
  EXPECT_THROW(ImportTemplateConfig::fromJson(Json::array()), std::invalid_argument);

  // Headers are trimmed, lowered and joined with a bar, so a file whose headers differ just in
  // case or outer blanks gives the same fingerprint.
  EXPECT_EQ(ImportTemplateConfig::fingerprintColumns({" Date ", "TYPE"}), "date|type");
  EXPECT_EQ(ImportTemplateConfig::fingerprintColumns({}), "");
}

// ------------------------------------------------------------- draft JSON

ActivityDraft fullDraft() {
  // Fills every field but settlementDate. A field lost by either the writer or the reader then
  // breaks the round trip, and the one left empty covers the null case.
  ActivityDraft d;
  d.date = localDay(2024, 1, 2);
  d.type = ActivityType::transferIn;
  d.status = "pending";
  d.currency = "USD";
  d.subtype = "drip";
  d.symbol = "AAPL";
  d.name = "Apple";
  d.quantity = dec("1.50");
  d.unitPrice = dec("2.5");
  d.amount = dec("3.75");
  d.fee = dec("0");
  d.tax = dec("0.1");
  d.splitRatio = dec("2");
  d.exchangeMic = "XNAS";
  d.instrumentType = InstrumentType::preciousMetal;
  d.notes = "说明";
  d.providerSymbol = "usAAPL";
  d.charges = {{"fee", "Commission", dec("1.5")}};
  d.accountName = "IB";
  d.sourceGroupId = "g1";
  d.activityTypeOverride = "buy";
  d.fxRate = dec("7.1");
  d.timestamp = QDateTime(QDate(2024, 1, 2), QTime(9, 30), Qt::UTC);
  return d;
}

TEST(DraftJson, RoundTripsEveryField) {
  const ActivityDraft d = fullDraft();
  const Json j = d.toJson();
  // Absent values are written as null and not left out, so the key count is the same for a full
  // and an empty draft.
  ASSERT_EQ(j.size(), 24u);
  EXPECT_EQ(j.begin().key(), "date");
  // The draft was given 1.50; decimals are written as strings and without trailing zeros.
  EXPECT_EQ(j["quantity"], "1.5");
  EXPECT_TRUE(j["settlementDate"].is_null());
  // The suffix carries the kind of time: Z for UTC, nothing for local. The reader relies on it to
  // give each value back with its own time spec, as checked at the end of this test.
  EXPECT_EQ(j["timestamp"], "2024-01-02T09:30:00.000Z");
  EXPECT_EQ(j["date"], "2024-01-02T00:00:00.000");
  EXPECT_EQ(j["instrumentType"], "precious_metal");
  // The stored text is the document's own dump, byte for byte.
  EXPECT_EQ(d.toJsonText(), j.dump());
  EXPECT_EQ(ActivityDraft().toJsonText(), ActivityDraft().toJson().dump());
  ActivityDraft escaped = d;
  escaped.notes = "line\nbreak \"q\" \xE4\xB8\xAD";
  escaped.charges.clear();
  EXPECT_EQ(escaped.toJsonText(), escaped.toJson().dump());
  const ActivityDraft back = ActivityDraft::fromJson(Json::parse(d.toJsonText()));
  EXPECT_EQ(back, d);
  EXPECT_EQ(back.date.timeSpec(), Qt::LocalTime);
  EXPECT_EQ(back.timestamp->timeSpec(), Qt::UTC);
}

// Times in the draft JSON read as Qt's own formatter writes them, whatever
// the year, zone or milliseconds.
TEST(DraftJson, TimesAsTheGeneralFormatterWritesThem) {
  const QString pattern = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");
  // Years from 1000 to 9999 fill four digits exactly; 999, 10000 and -44 lie outside and show what
  // happens when that width does not hold. The times with 1 and 40 milliseconds check that the
  // fraction is padded to three digits.
  const std::vector<QDateTime> cases = {
      QDateTime(QDate(2024, 1, 2), QTime(0, 0), Qt::LocalTime),
      QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59, 999), Qt::LocalTime),
      QDateTime(QDate(1900, 2, 28), QTime(9, 5, 7, 40), Qt::UTC),
      QDateTime(QDate(1000, 1, 1), QTime(0, 0, 0, 1), Qt::UTC),
      QDateTime(QDate(9999, 12, 31), QTime(12, 0), Qt::LocalTime),
      QDateTime(QDate(999, 6, 1), QTime(1, 2, 3), Qt::LocalTime),
      QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC),
      QDateTime(QDate(-44, 3, 15), QTime(0, 0), Qt::UTC)};
  for (const QDateTime& t : cases) {
    // The pattern prints no zone, so the Z for UTC is added by hand to match what isoDateTimeText
    // writes.
    const std::string general = t.toString(pattern).toStdString() + (t.timeSpec() == Qt::UTC ? "Z" : "");
    EXPECT_EQ(isoDateTimeText(t), general) << general;
  }
  // An offset of 3600 seconds is written as +01:00 and not converted to UTC, and an invalid time
  // gives empty text.
  const QDateTime offset(QDate(2024, 1, 2), QTime(9, 30), Qt::OffsetFromUTC, 3600);
  EXPECT_EQ(isoDateTimeText(offset), "2024-01-02T09:30:00.000+01:00");
  EXPECT_EQ(isoDateTimeText(QDateTime()), "");
}

TEST(DraftJson, ReadsDefaultsAndLooseValues) {
  // Each missing key has a defined value, so a draft can be read from any object. The day falls
  // back to local midnight on 1 January 1970, in local time like the days from the parser.
  const ActivityDraft e = ActivityDraft::fromJson(Json::object());
  EXPECT_EQ(e.date, localDay(1970, 1, 1));
  EXPECT_EQ(e.date.timeSpec(), Qt::LocalTime);
  EXPECT_EQ(e.type, ActivityType::buy);
  EXPECT_EQ(e.status, "posted");
  EXPECT_EQ(e.currency, "");
  EXPECT_EQ(e.instrumentType, InstrumentType::equity);
  EXPECT_FALSE(e.amount);
  EXPECT_TRUE(e.charges.empty());

  // Quantity is read from a JSON number and unitPrice from a string, both giving 10, while "ten"
  // leaves the amount empty. "stonks" becomes equity. In charges, an object without kind and label
  // turns into a fee with an empty label and a zero amount; the bare 5 is no object and is
  // skipped.
  const ActivityDraft l = ActivityDraft::fromJson(Json::parse(
      R"({"type":"transfer_in","quantity":10,"unitPrice":"10","amount":"ten","instrumentType":"stonks",)"
      R"("charges":[{"amount":"x"},5]})"));
  EXPECT_EQ(l.type, ActivityType::transferIn);
  EXPECT_EQ(l.quantity, dec("10"));
  EXPECT_EQ(l.unitPrice, dec("10"));
  EXPECT_FALSE(l.amount);
  EXPECT_EQ(l.instrumentType, InstrumentType::equity);
  EXPECT_EQ(l.charges, (std::vector<ImportChargeLine>{{"fee", "", Decimal()}}));
  // A missing type reads as buy, but one that is present and not recognized reads as unknown, so a
  // strange value is not silently turned into a purchase.
  EXPECT_EQ(ActivityDraft::fromJson(Json::parse(R"({"type":"bogus"})")).type, ActivityType::unknown);
  EXPECT_TRUE(ActivityDraft::fromJson(Json::parse(R"({"charges":{"a":1}})")).charges.empty());
}

TEST(ImportModels, CodesRowSetsAndProgress) {
  EXPECT_EQ(kImportIssueCodeValues.size(), 22u);
  // Names and codes must map back and forth without loss, which also rules out two codes sharing a
  // name.
  for (ImportIssueCode c : kImportIssueCodeValues) EXPECT_EQ(importIssueCodeFromName(issueCodeName(c)), c);
  EXPECT_EQ(issueCodeName(ImportIssueCode::unsupportedEncoding), "unsupportedEncoding");

  ImportParseResult r;
  ImportRow valid{2, fullDraft(), {}, {}};
  // A row without a draft counts as invalid and as one error even though its issue list is empty.
  // Validity therefore cannot be judged by the issues alone.
  ImportRow noDraft{3, std::nullopt, {}, {}};
  r.rows = {valid, noDraft};
  EXPECT_EQ(r.validRows().size(), 1u);
  EXPECT_EQ(r.invalidRows().size(), 1u);
  EXPECT_TRUE(r.hasBlockingErrors());
  EXPECT_EQ(r.errorCount(), 1);
  // Collected from the drafts, so the row that has none adds no entry.
  EXPECT_EQ(r.currencies(), std::vector<std::string>{"USD"});

  // Covers the edges of the division: done is 1 even with a total of 0, writing with a total of 0
  // is 0 and not a division by zero, 5 of 4 is held at 1, and 1 of 4 is 0.25.
  EXPECT_EQ((ImportCommitProgress{ImportCommitPhase::done, 0, 0}).fraction(), 1.0);
  EXPECT_EQ((ImportCommitProgress{ImportCommitPhase::writing, 5, 0}).fraction(), 0.0);
  EXPECT_EQ((ImportCommitProgress{ImportCommitPhase::writing, 5, 4}).fraction(), 1.0);
  EXPECT_EQ((ImportCommitProgress{ImportCommitPhase::writing, 1, 4}).fraction(), 0.25);
}

// ------------------------------------------------------------- cell readers

TEST(CellReaders, Decimals) {
  // An empty value means that the cell has to be refused, not that it reads as zero.
  struct Case {
    const char* text;
    CsvDecimalSeparator sep;
    std::optional<const char*> value;
  };
  const auto D = CsvDecimalSeparator::dot;
  const auto C = CsvDecimalSeparator::comma;
  const std::vector<Case> cases = {
      {"1,234.50", D, "1234.50"}, {"(1,234.50)", D, "-1234.50"}, {"-1234.5", D, "-1234.5"},
      {"HK$ 1 234", D, "1234"},   {"USD 12", D, "12"},           {"+7", D, "7"},
      {"¥1\u00a0000", D, "1000"}, {"1.2.3", D, std::nullopt},    {".5", D, std::nullopt},
      {"5.", D, std::nullopt},    {"1e3", D, std::nullopt},      {"￥12", D, std::nullopt},
      {"", D, std::nullopt},      {"USD", D, std::nullopt},      {"1.234,50", C, "1234.50"},
      {"1,5", C, "1.5"},          {"€ -3", D, "-3"},
      // A separator the other way round is grouping only where it groups
      // thousands; anywhere else the cell is a decimal written in the other
      // convention, never a number ten times larger.
      {"24,5", D, std::nullopt},  {"1,5", D, std::nullopt},      {"12,50", D, std::nullopt},
      {"1,2345", D, std::nullopt}, {",5", D, std::nullopt},      {"1,234,567.5", D, "1234567.5"},
      {"1.5,5", D, std::nullopt}, {"1234,5", D, std::nullopt},   {"1,234", D, "1234"},
      {"24.5", C, std::nullopt},  {"1.234.567,5", C, "1234567.5"}, {"1,2,3", C, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto v = CsvParser::parseDecimal(QString::fromUtf8(c.text), c.sep);
    if (c.value) {
      // Asserted and not just expected, because the next line dereferences the value.
      ASSERT_TRUE(v) << c.text;
      EXPECT_EQ(*v, dec(*c.value)) << c.text;
    } else {
      EXPECT_FALSE(v) << c.text;
    }
  }
}

TEST(CellReaders, Dates) {
  struct Case {
    const char* text;
    CsvDateFormat format;
    std::optional<QDate> day;
  };
  const auto A = CsvDateFormat::autoDetect;
  const QDate jan15(2024, 1, 15);
  // With automatic detection 03/04/2024 is read month first as 4 March, and 13/04/2024 falls back
  // to day first because there is no month 13. An explicit format does not fall back: 15/01/2024
  // as month-day-year is refused. Years before 1900 and after 2200 are rejected. A trailing time
  // is accepted after a year-first date but not after 01/15/2024.
  std::vector<Case> cases = {
      {"2024-02-29", A, QDate(2024, 2, 29)}, {"2023-02-29", A, std::nullopt}, {"1899-12-31", A, std::nullopt},
      {"2201-01-01", A, std::nullopt},       {"2200-12-31", A, QDate(2200, 12, 31)},
      {"03/04/2024", A, QDate(2024, 3, 4)},  {"03/04/2024", CsvDateFormat::dayMonthYear, QDate(2024, 4, 3)},
      {"13/04/2024", A, QDate(2024, 4, 13)}, {"15.01.2024", A, std::nullopt}, {"01/15/2024 10:30", A, std::nullopt},
      {"2024.01.15", A, jan15},              {"01-15-2024", A, jan15},        {"", A, std::nullopt},
      {"15/01/2024", CsvDateFormat::monthDayYear, std::nullopt},
  };
  // Year-first and compact dates are unambiguous, so they must read the same whichever format is
  // chosen. Each format adds three cases for 15 January.
  for (CsvDateFormat f : kCsvDateFormatValues) {
    cases.push_back({"2024-01-15T09:30:00Z", f, jan15});
    cases.push_back({"2024/01/15 10:00", f, jan15});
    cases.push_back({"20240115", f, jan15});
  }
  for (const auto& c : cases) {
    const auto v = CsvParser::parseDate(QString::fromUtf8(c.text), c.format);
    if (c.day) {
      ASSERT_TRUE(v) << c.text << " " << storageKey(c.format);
      // The time and the Z of the cell are dropped without converting the zone:
      // 2024-01-15T09:30:00Z gives local midnight of the 15th wherever the test runs.
      EXPECT_EQ(*v, QDateTime(*c.day, QTime(0, 0), Qt::LocalTime)) << c.text;
    } else {
      EXPECT_FALSE(v) << c.text << " " << storageKey(c.format);
    }
  }
}

TEST(CellReaders, TimesChargesAndVocabularies) {
  EXPECT_EQ(CsvParser::parseTime(u"9:30"), QTime(9, 30));
  // Text after the time is ignored, so the zone does not move the clock. 24:00 is refused and not
  // carried over to the next day.
  EXPECT_EQ(CsvParser::parseTime(u"09:30:15 CST"), QTime(9, 30, 15));
  EXPECT_EQ(CsvParser::parseTime(u"24:00"), std::nullopt);
  EXPECT_EQ(CsvParser::parseTime(u"9h30"), std::nullopt);

  const QString both = QStringLiteral("fee:Commission:1.5;tax:Stamp:0.5");
  // The second and third arguments are the row's fee and tax, which the lines have to add up to
  // per kind: fee 1.5 and tax 0.5 here. The last one is the row number copied into an issue.
  auto r = CsvParser::parseChargeLines(both, dec("1.5"), dec("0.5"), 4);
  EXPECT_FALSE(r.issue);
  EXPECT_EQ(r.lines, (std::vector<ImportChargeLine>{{"fee", "Commission", dec("1.5")}, {"tax", "Stamp", dec("0.5")}}));
  // The fee lines add up to 1.5 but the row says 0. All lines are dropped, the matching tax line
  // too, so no partial breakdown is kept.
  r = CsvParser::parseChargeLines(both, Decimal(), dec("0.5"), 4);
  ASSERT_TRUE(r.issue);
  EXPECT_EQ(r.issue->value, "费用明细合计与 fee/tax 不一致");
  EXPECT_TRUE(r.lines.empty());
  // In turn: a missing part, an unknown kind, an empty label, a negative amount and a decimal
  // comma. The issue quotes the entry itself, so the user can find it in the cell.
  for (const char* bad : {"fee:Commission", "other:X:1", "fee::1", "fee:X:-1", "fee:X:1,5"}) {
    r = CsvParser::parseChargeLines(QString::fromUtf8(bad), dec("1"), Decimal(), 4);
    ASSERT_TRUE(r.issue) << bad;
    EXPECT_EQ(r.issue->value, bad);
    EXPECT_EQ(r.issue->field, ActivityField::charges);
    EXPECT_EQ(r.issue->rowNumber, 4);
  }
  // A blank cell has no lines and therefore no sum to compare; a fee of 1 without a breakdown is
  // fine.
  EXPECT_FALSE(CsvParser::parseChargeLines(QStringLiteral("  "), dec("1"), Decimal(), 4).issue);
  // Both separators may be mixed, the kind may be in capitals and a trailing separator adds no
  // entry. The two halves make the fee of 1.
  EXPECT_FALSE(CsvParser::parseChargeLines(QStringLiteral(" FEE:a:0.5 | fee:b:0.5 ;"), dec("1"), Decimal(), 4).issue);

  // An empty result means that the word is not in the vocabulary. The word unknown is in it and
  // gives a value, which the row parser then refuses. "Cash Dividend" shows that a phrase
  // containing a known word is not enough.
  const std::vector<std::pair<const char*, std::optional<ActivityType>>> types = {
      {"Buy", ActivityType::buy},           {"BOUGHT", ActivityType::buy},
      {"买入", ActivityType::buy},          {"Transfer-In", ActivityType::transferIn},
      {"transfer in", ActivityType::transferIn}, {"TransferIn", ActivityType::transferIn},
      {"Cash Dividend", std::nullopt},      {"unknown", ActivityType::unknown},
      {"Stock Split", ActivityType::split}, {"手续费", ActivityType::fee}};
  for (const auto& [t, v] : types) EXPECT_EQ(parseActivityType(QString::fromUtf8(t)), v) << t;
  EXPECT_EQ(parseInstrumentType(QStringLiteral("Private Equity")), InstrumentType::privateEquity);
  // The run-together spelling is refused here although TransferIn is accepted for activity types;
  // the two vocabularies do not follow the same leniency.
  EXPECT_EQ(parseInstrumentType(QStringLiteral("PreciousMetal")), std::nullopt);
  EXPECT_EQ(parseInstrumentType(QStringLiteral("股票")), InstrumentType::equity);

  EXPECT_EQ(normalizeExchangeMic(QStringLiteral("nasdaq")), "XNAS");
  EXPECT_EQ(normalizeExchangeMic(QStringLiteral("NASDAQ")), "XNAS");
  EXPECT_EQ(normalizeExchangeMic(QStringLiteral("nyse")), "XNYS");
  // A market code is accepted as it is after trimming and raising, next to the exchange names in
  // English and Chinese. A name with an unknown addition, such as NYSE ARCA, is not cut down to
  // the part that is known.
  EXPECT_EQ(normalizeExchangeMic(QStringLiteral(" xlon ")), "XLON");
  EXPECT_EQ(normalizeExchangeMic(QStringLiteral("NYSE ARCA")), std::nullopt);
  EXPECT_EQ(normalizeExchangeMic(QStringLiteral("港交所")), "XHKG");
  // The guess needs a currency and a fitting symbol. With CNY the leading digits decide: 600519
  // goes to XSHG, 000001 to XSHE and 830799 to BSE, while 200001 matches none and gives no guess.
  // A USD symbol may contain a dot but not a dash, and EUR has no rule that fits SAP.
  EXPECT_EQ(inferExchangeMic("CNY", "600519"), "XSHG");
  EXPECT_EQ(inferExchangeMic("cny", "000001"), "XSHE");
  EXPECT_EQ(inferExchangeMic("CNY", "830799"), "BSE");
  EXPECT_EQ(inferExchangeMic("CNY", "200001"), std::nullopt);
  EXPECT_EQ(inferExchangeMic("HKD", "00700"), "XHKG");
  EXPECT_EQ(inferExchangeMic("USD", "BRK.B"), "XNAS");
  EXPECT_EQ(inferExchangeMic("USD", "BRK-B"), std::nullopt);
  EXPECT_EQ(inferExchangeMic("EUR", "SAP"), std::nullopt);
}

// ---------------------------------------------------------------- row parser

const ColumnMapping kRowMapping = CsvParser::autoMap(
    {QStringLiteral("date"), QStringLiteral("type"), QStringLiteral("symbol"), QStringLiteral("quantity"),
     QStringLiteral("unit_price"), QStringLiteral("amount"), QStringLiteral("fee"), QStringLiteral("tax"),
     QStringLiteral("currency"), QStringLiteral("time"), QStringLiteral("exchange"), QStringLiteral("charges"),
     QStringLiteral("status")},
    {}, true);

// Parses one row without going through file decoding. Tests may pass fewer cells than there are
// mapped columns; the rest read as empty. Hidden fields are taken out of the mapping as well as
// passed on, since the parser also looks at the hidden set, for instance when it guesses an
// exchange.
ImportRow row(std::vector<const char*> cells, ActivityFieldSet hidden = {}) {
  std::vector<QString> qs;
  for (const char* c : cells) qs.push_back(QString::fromUtf8(c));
  return kParser.parseRow({}, hidden, kRowMapping.withoutFields(hidden), 7, qs);
}

TEST(RowParser, TradeAmountsAndSigns) {
  // date, type, symbol, qty, price, amount, fee, tax, currency, time, exchange, charges, status
  auto buy = row({"2024-01-02", "buy", "aapl", "10", "2.5", "", "1", "", "usd"});
  ASSERT_TRUE(buy.isValid()) << buy.issues.size();
  // The amount cell is empty, so it is worked out: 10 times 2.5 plus the fee of 1 is 26. A sale
  // subtracts the fee instead and gives 24 below.
  EXPECT_EQ(buy.draft->amount, dec("26"));
  EXPECT_EQ(buy.draft->symbol, "AAPL");
  // The row has no name column, so the raised symbol stands in for it.
  EXPECT_EQ(buy.draft->name, "AAPL");
  EXPECT_EQ(buy.draft->currency, "USD");
  EXPECT_EQ(buy.draft->tax, Decimal());
  EXPECT_EQ(buy.draft->exchangeMic, "XNAS");
  EXPECT_EQ(row({"2024-01-02", "sell", "aapl", "10", "2.5", "", "1", "", "USD"}).draft->amount, dec("24"));
  // One share at 1 minus a fee of 5 gives -4. The result stays in the draft for display, but a
  // negative amount from a sale is reported on the amount field and makes the row invalid.
  auto sell = row({"2024-01-02", "sell", "aapl", "1", "1", "", "5", "", "USD"});
  EXPECT_EQ(sell.draft->amount, dec("-4"));
  EXPECT_EQ(codesOf(sell.issues), std::vector{ImportIssueCode::invalidNumber});
  EXPECT_EQ(sell.issues[0].field, ActivityField::amount);

  auto deposit = row({"2024-01-02", "deposit", "", "", "", "-100", "", "", "USD"});
  // A deposit of -100 does not count as a usable amount. The draft still carries the magnitude,
  // and the issue keeps the row from being taken as valid.
  EXPECT_EQ(codesOf(deposit.issues), std::vector{ImportIssueCode::amountRequired});
  EXPECT_EQ(deposit.draft->amount, dec("100"));
  // A transfer of shares needs a price to have a value, whereas one without a symbol is a cash
  // transfer and gets by with an amount.
  EXPECT_EQ(codesOf(row({"2024-01-02", "transfer_in", "AAPL", "5", "", "", "", "", "USD"}).issues),
            std::vector{ImportIssueCode::priceRequired});
  EXPECT_TRUE(row({"2024-01-02", "transfer_in", "", "", "", "50", "", "", "USD"}).isValid());
  EXPECT_EQ(codesOf(row({"2024-01-02", "split", "", "", "", "", "", "", "USD"}).issues),
            (std::vector{ImportIssueCode::missingField, ImportIssueCode::invalidSplitRatio}));
  // The word parses as a type, but a row may not be imported with it, so it is reported like a
  // type that could not be read.
  EXPECT_EQ(codesOf(row({"2024-01-02", "unknown", "", "", "", "", "", "", "USD"}).issues),
            std::vector{ImportIssueCode::invalidType});
  // Fee and tax are both negative, yet one issue is raised, and it names the fee.
  auto negFee = row({"2024-01-02", "fee", "", "", "", "5", "-1", "-2", "USD"});
  EXPECT_EQ(codesOf(negFee.issues), std::vector{ImportIssueCode::invalidNumber});
  EXPECT_EQ(negFee.issues[0].field, ActivityField::fee);
}

TEST(RowParser, RequiredCellsTimesAndDraftRule) {
  auto us = row({"2024-01-02", "deposit", "", "", "", "100", "", "", "US$"});
  // Currency and date are needed to build a draft at all, so failing on either leaves none. An
  // unreadable quantity just empties its own field: the draft is kept, and the issue makes the row
  // invalid.
  EXPECT_EQ(codesOf(us.issues), std::vector{ImportIssueCode::invalidCurrency});
  EXPECT_EQ(us.issues[0].value, "US$");
  EXPECT_FALSE(us.draft);
  auto badQty = row({"2024-01-02", "deposit", "", "lots", "", "100", "", "", "USD"});
  ASSERT_TRUE(badQty.draft);
  EXPECT_FALSE(badQty.draft->quantity);
  EXPECT_EQ(badQty.issues[0].code, ImportIssueCode::invalidNumber);
  EXPECT_EQ(badQty.issues[0].value, "lots");
  EXPECT_FALSE(badQty.isValid());

  auto empty = row({"", "", "", "", "", "", "", "", ""});
  // All the missing cells are reported together and not just the first, so one pass shows what the
  // row lacks.
  EXPECT_EQ(codesOf(empty.issues), (std::vector{ImportIssueCode::missingField, ImportIssueCode::missingField,
                                                ImportIssueCode::missingField}));
  EXPECT_EQ(empty.issues[0].rowNumber, 7);

  auto timed = row({"2024-01-02", "deposit", "", "", "", "1", "", "", "USD", "9:30"});
  // The time is joined with the day of the row and taken as local time.
  EXPECT_EQ(timed.draft->timestamp, QDateTime(QDate(2024, 1, 2), QTime(9, 30), Qt::LocalTime));
  auto late = row({"2024-01-02", "deposit", "", "", "", "1", "", "", "USD", "24:00"});
  EXPECT_EQ(late.issues[0].field, ActivityField::time);
  // A bad time costs the timestamp but not the draft, and the issue points at the time field.
  EXPECT_FALSE(late.draft->timestamp);
  auto noDate = row({"someday", "deposit", "", "", "", "1", "", "", "USD", "24:00"});
  // Without a day there is nothing to attach a time to, so the equally bad 24:00 is not reported
  // on top.
  EXPECT_EQ(codesOf(noDate.issues), std::vector{ImportIssueCode::invalidDate});
  EXPECT_FALSE(noDate.draft);

  auto status = row({"2024-01-02", "deposit", "", "", "", "1", "", "", "USD", "", "", "", "Settled"});
  // The value is lowered before it is compared and is quoted in that form. An unknown status falls
  // back to posted in the draft, while the issue still tells the user about it.
  EXPECT_EQ(status.issues[0].value, "settled");
  EXPECT_EQ(status.draft->status, "posted");
  EXPECT_EQ(row({"2024-01-02", "deposit", "", "", "", "1", "", "", "USD", "", "", "", "PENDING"}).draft->status,
            "pending");

  // Exchange guessing only while the exchange field is shown.
  EXPECT_EQ(row({"2024-01-02", "buy", "600519", "1", "1", "", "", "", "CNY"}).draft->exchangeMic, "XSHG");
  EXPECT_EQ(row({"2024-01-02", "buy", "600519", "1", "1", "", "", "", "CNY"}, {ActivityField::exchangeMic})
                .draft->exchangeMic,
            std::nullopt);
  // The cell wins over the guess: CNY with 600519 would suggest XSHG, but the row says nyse.
  EXPECT_EQ(row({"2024-01-02", "buy", "600519", "1", "1", "", "", "", "CNY", "", "nyse"}).draft->exchangeMic, "XNYS");
  auto charged = row({"2024-01-02", "buy", "A", "1", "1", "", "1.5", "0.5", "USD", "", "", "fee:C:1.5;tax:S:0.5"});
  // The breakdown matches the fee of 1.5 and the tax of 0.5; otherwise its lines would be dropped
  // and an issue raised.
  EXPECT_TRUE(charged.isValid());
  EXPECT_EQ(charged.draft->charges.size(), 2u);
}

// ------------------------------------------------------------- file parser

TEST(FileParser, FingerprintAndLimits) {
  // Both values are pinned because the fingerprint goes into row keys and activity ids. A
  // different hash would give an already imported file new keys.
  EXPECT_EQ(CsvParser::fingerprint(QByteArray()), "811c9dc5");
  EXPECT_EQ(CsvParser::fingerprint(bytes("foobar")), "bf9cf968");

  auto empty = parseText("");
  EXPECT_EQ(codesOf(empty.issues), std::vector{ImportIssueCode::emptyFile});
  EXPECT_EQ(empty.fingerprint, "811c9dc5");
  // Nothing was detected in an empty file, so the label shows the comma that detection falls back
  // to.
  EXPECT_EQ(empty.delimiterLabel, ",");

  QByteArray big("date,type,currency,notes\n2024-01-02,deposit,USD,");
  // Fills the notes cell until the file is exactly at the limit, which is still accepted. One byte
  // more is refused before any header is read.
  big.append(QByteArray(CsvParser::kMaxBytes - big.size(), 'x'));
  ASSERT_EQ(big.size(), CsvParser::kMaxBytes);
  auto atLimit = kParser.parse(big, {});
  EXPECT_TRUE(atLimit.issues.empty());
  big.append('x');
  auto over = kParser.parse(big, {});
  EXPECT_EQ(codesOf(over.issues), std::vector{ImportIssueCode::fileTooLarge});
  EXPECT_TRUE(over.headers.empty());

  QByteArray many("date,type,currency\n");
  // The header counts as a row for the limit, so 50000 data rows make 50001 and are one too many.
  for (int i = 0; i < 50000; ++i) many.append("2024-01-02,deposit,USD\n");
  CsvImportConfig skip;
  // Skipping five rows does not help: the limit applies to what was read, before rows are skipped.
  skip.skipTopRows = 5;
  for (const auto& cfg : {CsvImportConfig(), skip}) {
    auto r = kParser.parse(many, cfg);
    ASSERT_EQ(codesOf(r.issues), std::vector{ImportIssueCode::tooManyRows});
    EXPECT_EQ(r.issues[0].limit, 50000);
  }
  many.chop(static_cast<qsizetype>(std::strlen("2024-01-02,deposit,USD\n")));
  // With one data row removed, the header and 49999 rows make exactly 50000. The three comment
  // lines are added to show that they count neither towards the limit nor in the row numbers: the
  // first data row is still number 2.
  many.prepend("# one\n// two\n  #three\n");
  auto accepted = kParser.parse(many, {});
  EXPECT_TRUE(accepted.issues.empty());
  EXPECT_EQ(accepted.totalRows, 49999);
  EXPECT_EQ(accepted.rows.front().rowNumber, 2);
}

TEST(FileParser, DecodingDelimitersAndReader) {
  auto bom = parseText("\xEF\xBB\xBF" "date,type,currency\n2024-01-02,deposit,USD\n");
  EXPECT_EQ(bom.mapping[ActivityField::date], 0);
  EXPECT_EQ(bom.encoding, "UTF-8");
  auto onlyBom = parseText("\xEF\xBB\xBF");
  // The file has bytes but no content once the mark is removed, hence noRows and not emptyFile.
  EXPECT_EQ(codesOf(onlyBom.issues), std::vector{ImportIssueCode::noRows});
  EXPECT_TRUE(onlyBom.headers.empty());

  // Six semicolons stand against a single comma, which belongs to the decimal 1,5. Text without
  // any candidate falls back to the comma.
  EXPECT_EQ(parseText("date;type;symbol;quantity\n2024-01-02;buy;AAPL;1,5\n").delimiterLabel, ";");
  EXPECT_EQ(parseText("a b c\n").delimiterLabel, ",");
  EXPECT_EQ(parseText("a\tb\tc\n1\t2\t3\n").delimiterLabel, "Tab");
  // A tie goes to the earlier candidate; quoted delimiters do not count.
  EXPECT_EQ(CsvParser::detectDelimiter(QStringLiteral("a,b;c\n")), QLatin1Char(','));
  EXPECT_EQ(CsvParser::detectDelimiter(QStringLiteral("\"a,b,c\";d;e\n")), QLatin1Char(';'));
  // Line ends before the first occurrence do not count towards the five.
  EXPECT_EQ(CsvParser::detectDelimiter(QStringLiteral("x\nx\nx\nx\nx\nx\na|b|c\n1,2\n")), QLatin1Char('|'));

  // One text covers the reader's rules: doubled quotes give one, a quoted field may hold a
  // delimiter and a line break, and a quote inside an unquoted field is plain text. LF, CRLF and a
  // lone CR each end a row. Blank lines and rows with nothing but empty cells, the quoted empty
  // one included, are dropped, so two rows remain.
  const auto rows = CsvParser::readRows(QStringLiteral("a,\"b,\"\"c\"\"\nd\",e\"f\r\n\r\n,,\n\"\"\rx,y"), QLatin1Char(','));
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0], (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b,\"c\"\nd"), QStringLiteral("e\"f")}));
  EXPECT_EQ((*rows)[1], (std::vector<QString>{QStringLiteral("x"), QStringLiteral("y")}));
  // A quote still open at the end makes the whole text unreadable, since it is unclear where the
  // field should have ended. The file parser reports this as malformedCsv and does not keep the
  // rows before it.
  EXPECT_FALSE(CsvParser::readRows(QStringLiteral("a,\"b\n"), QLatin1Char(',')));
  auto malformed = parseText("date,type\n\"2024,buy\n");
  EXPECT_EQ(codesOf(malformed.issues), std::vector{ImportIssueCode::malformedCsv});
}

// The file is cut and read as UTF-8 bytes; rows must come out as the text
// reader and the row parser on its cells make them, blanks of every width,
// quotes and non-ASCII text included.
TEST(FileParser, ByteReaderMatchesTheTextReader) {
  const std::string file =
      "\xEF\xBB\xBF\xEF\xBB\xBF" "date,type,symbol,quantity,unit_price,amount,currency,notes,account\n"
      "2024-01-02,buy,\xE3\x80\x80" "aapl\xE3\x80\x80,10,2.5,,USD,\"\xE4\xB8\xAD\xE6\x96\x87, \"\"quoted\"\"\",\xC2\xA0main\n"
      "  # not a comment once trimmed?\n"
      "\t2024-01-03 ,\xE5\x85\xA5\xE9\x87\x91,, ,,\xC2\xA0" "100\xC2\xA0,usd,\xE2\x80\x83\xE2\x80\x83,\r\n"
      "2024-01-04,sell,AAPL,1,3,,USD,\xF0\x9F\x98\x80 tail \xE3\x80\x80,\n"
      "\xE3\x80\x80#skipped,deposit\n";
  CsvImportConfig config;
  config.ignoreCommentRows = true;
  const auto r = kParser.parse(QByteArray::fromStdString(file), config);
  ASSERT_TRUE(r.issues.empty());
  EXPECT_EQ(r.headers.front(), "date");

  // The same through the text reader and parseRow on QString cells.
  const QString text = QString::fromUtf8(file).mid(2);
  auto rows = *CsvParser::readRows(text, QLatin1Char(','));
  // readRows keeps comment lines, so they are removed here by the parser's rule: the first cell,
  // trimmed, begins with # or //. Both comment rows in the text have leading blanks, one of them
  // an ideographic blank, to show that trimming comes first.
  std::erase_if(rows, [](const std::vector<QString>& row) {
    const QString first = row.front().trimmed();
    return first.startsWith(QLatin1Char('#')) || first.startsWith(QLatin1String("//"));
  });
  // The extra row is the header, which is also why the loop below compares row i with text row i +
  // 1.
  ASSERT_EQ(rows.size(), r.rows.size() + 1);
  for (std::size_t i = 0; i < r.rows.size(); ++i) {
    // The row number is taken from the result under test, so this comparison covers values, draft
    // and issue codes but not the numbering itself.
    const ImportRow expected = kParser.parseRow(config, {}, r.mapping, r.rows[i].rowNumber, rows[i + 1]);
    EXPECT_EQ(r.rows[i].values, expected.values) << i;
    EXPECT_EQ(r.rows[i].draft, expected.draft) << i;
    EXPECT_EQ(codesOf(r.rows[i].issues), codesOf(expected.issues)) << i;
  }
  ASSERT_EQ(r.rows.size(), 3u);
  ASSERT_TRUE(r.rows[0].draft);
  EXPECT_EQ(r.rows[0].draft->symbol, "AAPL");  // ideographic blanks trimmed
  EXPECT_EQ(r.rows[0].draft->notes, "\xE4\xB8\xAD\xE6\x96\x87, \"quoted\"");
  EXPECT_EQ(r.rows[0].draft->accountName, "main");  // no-break space trimmed
  ASSERT_TRUE(r.rows[1].draft);
  EXPECT_EQ(r.rows[1].draft->type, ActivityType::deposit);
  // The cell has a no-break space on either side of 100, which must not keep it from being read as
  // a number.
  EXPECT_EQ(r.rows[1].draft->amount, Decimal(100));
  EXPECT_EQ(r.rows[1].draft->notes, std::nullopt);  // only wide blanks
  EXPECT_EQ(r.rows[2].draft->notes, "\xF0\x9F\x98\x80 tail");

  // Bytes that are not UTF-8 are read as GBK, as before.
  const auto gbk = kParser.parse(QByteArray("date,type,currency,notes\n2024-01-02,deposit,CNY,\xD6\xD0\xCE\xC4\n"), {});
  EXPECT_EQ(gbk.encoding, "GBK");
  // Cell values are handed on as UTF-8 whatever the file's encoding was, so later code has one
  // encoding to deal with.
  EXPECT_EQ(gbk.rows.at(0).values.at(3), "\xE4\xB8\xAD\xE6\x96\x87");
}

TEST(FileParser, HeadersMappingAndRowNumbers) {
  auto aliases = parseText("Trade Date,Action,Ticker,Qty,Price,CCY\n2024-01-02,buy,AAPL,1,2,USD\n");
  EXPECT_EQ(aliases.mapping.columns(),
            (std::vector<ColumnMapping::Entry>{{ActivityField::date, 0},     {ActivityField::type, 1},
                                               {ActivityField::symbol, 2},   {ActivityField::quantity, 3},
                                               {ActivityField::unitPrice, 4}, {ActivityField::currency, 5}}));
  auto timeDate = parseText("Time,Date,type,currency\n2024-01-02,x,deposit,USD\n");
  // The first header that fits a field wins, and Time is also accepted as a name for the date. One
  // column can thus serve two fields, and the Date column after it is left unused.
  EXPECT_EQ(timeDate.mapping[ActivityField::date], 0);
  EXPECT_EQ(timeDate.mapping[ActivityField::time], 0);

  CsvImportConfig noHeader;
  // Without a header line the columns are named by their place in the built-in order, for as many
  // cells as the row has.
  noHeader.hasHeader = false;
  EXPECT_EQ(parseText("2024-01-02,deposit,,,1\n", noHeader).headers,
            (std::vector<std::string>{"date", "type", "symbol", "name", "quantity"}));
  std::string wide = "2024-01-02";
  // Builds 25 cells, two more than the built-in order covers. The surplus columns get numbered
  // names counted from 1, and with no header line the first data row is number 1.
  for (int i = 1; i < 25; ++i) wide += ",x";
  auto w = parseText((wide + "\n").c_str(), noHeader);
  ASSERT_EQ(w.headers.size(), 25u);
  EXPECT_EQ(w.headers[23], "column_24");
  EXPECT_EQ(w.headers[24], "column_25");
  EXPECT_EQ(w.rows[0].rowNumber, 1);
  // Hidden fields keep their columns empty; later fields keep theirs.
  auto hiddenNoHeader = parseText("2024-01-02,deposit,,,,,100,,,,USD\n", noHeader, {ActivityField::symbol});
  EXPECT_EQ(hiddenNoHeader.mapping[ActivityField::symbol], std::nullopt);
  // Hiding the symbol removes its entry without moving the columns after it: USD is the eleventh
  // cell, index 10, and is still found there.
  EXPECT_EQ(hiddenNoHeader.mapping[ActivityField::currency], 10);
  EXPECT_TRUE(hiddenNoHeader.rows[0].isValid());

  EXPECT_EQ(parseText("date,type,,currency\n2024-01-02,deposit,x,USD\n").headers[2], "column_3");
  auto noCurrency = parseText("date,type,amount\n2024-01-02,deposit,1\n2024-01-03,deposit,2\n");
  // A required field without a column is reported once for the file. The rows are counted but not
  // parsed, as each would fail for the same reason.
  ASSERT_EQ(noCurrency.issues.size(), 1u);
  EXPECT_EQ(noCurrency.issues[0].code, ImportIssueCode::noMapping);
  EXPECT_EQ(noCurrency.issues[0].field, ActivityField::currency);
  EXPECT_EQ(noCurrency.totalRows, 2);
  EXPECT_TRUE(noCurrency.rows.empty());
  auto headerOnly = parseText("date,type,currency\n");
  EXPECT_EQ(codesOf(headerOnly.issues), std::vector{ImportIssueCode::noRows});
  // The mapping is kept even though there are no rows.
  EXPECT_EQ(headerOnly.mapping[ActivityField::currency], 2);

  CsvImportConfig skipOne;
  skipOne.skipTopRows = 1;
  skipOne.skipBottomRows = 1;
  // Comments and blank lines go first, then one row is skipped at each end: the broker line at the
  // top and the total at the bottom. Numbering ignores the comment and the blank line but counts
  // the skipped row, so the broker line is 1, the header 2 and the data rows 3 and 4.
  auto skipped = parseText("# comment\nExported by broker\n\ndate,type,currency,amount\n"
                           "2024-01-02,deposit,USD,1\n2024-01-03,deposit,USD,2\nTotal,,,3\n",
                           skipOne);
  ASSERT_TRUE(skipped.issues.empty());
  ASSERT_EQ(skipped.rows.size(), 2u);
  EXPECT_EQ(skipped.rows[0].rowNumber, 3);
  EXPECT_EQ(skipped.rows[1].rowNumber, 4);
  CsvImportConfig skipAll;
  skipAll.skipTopRows = 3;
  // Skipping as many rows as there are leaves nothing, not even a header, and is reported as
  // noRows.
  EXPECT_EQ(codesOf(parseText("a\nb\nc\n", skipAll).issues), std::vector{ImportIssueCode::noRows});

  const auto user = ColumnMapping()
                        .withField(ActivityField::date, 0)
                        .withField(ActivityField::type, 1)
                        .withField(ActivityField::currency, 2)
                        .withField(ActivityField::notes, 3);
  // The single-letter headers are covered by the mapping passed in. A hidden field is removed from
  // that mapping too, but the raw cell stays in values, so the row can still be shown as it stands
  // in the file.
  auto hidden = parseText("d,t,c,n\n2024-01-02,deposit,USD,hello\n", {}, {ActivityField::notes}, user);
  EXPECT_EQ(hidden.mapping[ActivityField::notes], std::nullopt);
  EXPECT_EQ(hidden.rows[0].draft->notes, std::nullopt);
  EXPECT_EQ(hidden.rows[0].values[3], "hello");
}

// Looks below the directory named by the environment variable, or below the working directory if
// it is not set. A file that cannot be opened is recorded as a failure with its name, and the
// caller then continues with empty data.
QByteArray fixture(const char* name) {
  const char* dir = std::getenv("CINDRAL_TEST_DATA");
  QFile f(QString::fromUtf8(dir ? dir : ".") + QStringLiteral("/import/") + QString::fromUtf8(name));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
  return f.readAll();
}

TEST(FileParser, GbkSemicolonDecimalCommaFixture) {
  const QByteArray data = fixture("gbk_semicolon.csv");
  CsvImportConfig comma;
  // The decimal separator is not detected and has to be set. Encoding and delimiter are found by
  // the parser itself, as the next checks show.
  comma.decimalSeparator = CsvDecimalSeparator::comma;
  const auto r = kParser.parse(data, comma);
  EXPECT_EQ(r.encoding, "GBK");
  EXPECT_EQ(r.delimiterLabel, ";");
  EXPECT_EQ(r.headers.front(), "日期");
  EXPECT_EQ(r.mapping.columns(),
            (std::vector<ColumnMapping::Entry>{{ActivityField::date, 0},     {ActivityField::type, 1},
                                               {ActivityField::symbol, 2},   {ActivityField::name, 3},
                                               {ActivityField::quantity, 4}, {ActivityField::unitPrice, 5},
                                               {ActivityField::amount, 6},   {ActivityField::fee, 7},
                                               {ActivityField::currency, 8}, {ActivityField::notes, 9}}));
  ASSERT_EQ(r.rows.size(), 3u);
  ASSERT_TRUE(r.issues.empty());
  for (const auto& row : r.rows) EXPECT_TRUE(row.isValid()) << row.rowNumber;
  const auto& buy = *r.rows[0].draft;
  EXPECT_EQ(r.rows[0].rowNumber, 2);
  EXPECT_EQ(buy.type, ActivityType::buy);
  EXPECT_EQ(buy.name, "贵州茅台");
  EXPECT_EQ(buy.unitPrice, dec("1500.50"));
  EXPECT_EQ(buy.fee, dec("5.25"));
  EXPECT_EQ(buy.amount, dec("15010.25"));
  EXPECT_EQ(buy.exchangeMic, "XSHG");
  EXPECT_EQ(r.rows[1].draft->amount, dec("6397"));
  EXPECT_EQ(r.rows[2].draft->type, ActivityType::dividend);
  EXPECT_EQ(r.rows[2].draft->amount, dec("12.5"));
  // This note contains the delimiter itself, so it shows that quoting is respected in the decoded
  // text as well.
  EXPECT_EQ(r.rows[2].draft->notes, "股息;含税");
  EXPECT_EQ(r.rows[2].values[9], "股息;含税");

  // Read with the dot, the decimal commas are no numbers: every row is an
  // error naming its cell, none is read with a shifted point.
  const auto d = kParser.parse(data, {});
  ASSERT_EQ(d.rows.size(), 3u);
  for (const auto& row : d.rows) {
    EXPECT_FALSE(row.isValid()) << row.rowNumber;
    ASSERT_FALSE(row.issues.empty()) << row.rowNumber;
    EXPECT_EQ(row.issues[0].code, ImportIssueCode::invalidNumber) << row.rowNumber;
  }
  // The issue quotes the cell as written. Simply dropping the comma would have turned 1.500,50
  // into about one and a half, which is why the dot convention refuses it.
  EXPECT_EQ(d.rows[0].issues[0].value, "1.500,50");
  EXPECT_FALSE(d.rows[0].draft->unitPrice);
  EXPECT_FALSE(d.rows[2].draft->amount);
}

// ---------------------------------------------------------------- keys

TEST(ImportKeys, ContentRowAndActivityKeys) {
  ActivityDraft d;
  d.date = localDay(2024, 1, 2);
  d.type = ActivityType::buy;
  d.symbol = "aapl";
  d.quantity = dec("10");
  d.unitPrice = dec("2.5");
  d.amount = dec("26");
  d.fee = dec("1");
  d.tax = dec("0");
  d.currency = "USD";
  // The key lists what makes two activities the same: account, type, day, symbol, quantities and
  // money, currency and status. Empty parts keep their bars, so a value cannot slide into a
  // neighbour's place and make two different activities look alike.
  EXPECT_EQ(importContentKey("acc1", d), "content:acc1|buy||2024-01-02|AAPL|10|2.5|26|1|0|USD||posted|||");
  ActivityDraft other = d;
  // Notes, name and charges are left out of the key, and symbol and currency are compared in
  // capitals, so editing these does not make a duplicate look new. Status is compared as it
  // stands, which the capital P below shows.
  other.notes = "x";
  other.name = "Apple";
  other.charges = {{"fee", "c", dec("1")}};
  other.symbol = "AAPL";
  other.currency = "usd";
  EXPECT_EQ(importContentKey("acc1", other), importContentKey("acc1", d));
  other.status = "Posted";
  EXPECT_NE(importContentKey("acc1", other), importContentKey("acc1", d));
  EXPECT_NE(importContentKey("acc2", d), importContentKey("acc1", d));
  // Blanks and case as QString trims and raises them, ASCII or not.
  const std::vector<std::pair<std::string, std::string>> symbols = {
      {" \taapl \r\n", "AAPL"},
      {"\xE3\x80\x80" "brk.b\xC2\xA0", "BRK.B"},
      {"stra\xC3\x9F" "e", "STRASSE"},
      {"\x0b\x0c", ""}};
  for (const auto& [symbol, key] : symbols) {
    ActivityDraft s = d;
    s.symbol = symbol;
    // The group id is trimmed but keeps its case, unlike the symbol and the currency.
    s.sourceGroupId = " g1\t";
    s.currency = "usd";
    EXPECT_EQ(importContentKey("acc1", s),
              "content:acc1|buy||2024-01-02|" + key + "|10|2.5|26|1|0|USD||posted|g1||") << symbol;
  }
  ActivityDraft early = d;
  early.date = localDay(950, 3, 4);
  // The year is padded to four digits in the key. The first 30 characters reach just past the day
  // to the start of the symbol.
  EXPECT_EQ(importContentKey("acc1", early).substr(0, 30), "content:acc1|buy||0950-03-04|A");
  // Both identify a row by account, file fingerprint and row number, so the same row of an edited
  // file gets a new key, whereas the content key does not depend on the file.
  EXPECT_EQ(importRowKey("acc1", "bf9cf968", 3), "csv:acc1:bf9cf968:3");
  EXPECT_EQ(importActivityId("acc1", "bf9cf968", 3), "csv-acc1-bf9cf968-3");
}

// ---------------------------------------------------------------- labels

TEST(JsonText, WritesStringsAsTheJsonLibraryDoes) {
  const std::vector<std::string> cases = {"",
                                          "plain",
                                          "quote \" and backslash \\ and slash /",
                                          std::string("nul\0mid", 7),
                                          "\b\f\n\r\t\x01\x1f\x7f",
                                          "中文备注 買入 \xF0\x9F\x98\x80",
                                          std::string(400, 'n') + "\"end"};
  for (const auto& text : cases) {
    // Starting with a character already in the output shows that the function appends and does not
    // replace.
    std::string out = "x";
    appendJsonString(out, text);
    EXPECT_EQ(out, "x" + Json(text).dump()) << text;
  }
  // Text is scanned eight bytes at a time: a byte to escape at every offset
  // of such a step, beside plain ASCII and multi-byte characters.
  for (const char special : {'"', '\\', '\n', '\x01', '\x1f', ' ', '!', '#', '[', ']', '\x7f'}) {
    for (std::size_t at = 0; at < 19; ++at) {
      // The text has 19 bytes, with the two-byte character at 8 and 9. Inserting at 9 would split
      // it and leave broken UTF-8, which is refused and tested further down.
      if (at == 9) continue;  // inside the two-byte character
      std::string text = "abcdefgh\xC3\xA9ijklmnopq";
      text.insert(at, 1, special);
      std::string out;
      appendJsonString(out, text);
      EXPECT_EQ(out, Json(text).dump()) << static_cast<int>(special) << " at " << at;
    }
  }
  std::string array;
  // The same cases as an array, so separators between escaped strings are compared as well. The
  // empty array is checked separately below.
  appendJsonStringArray(array, cases);
  EXPECT_EQ(array, Json(cases).dump());
  std::string empty;
  appendJsonStringArray(empty, {});
  EXPECT_EQ(empty, "[]");
  // Broken UTF-8 (a cut sequence, a surrogate, an overlong form) is refused as before.
  for (const std::string bad : {"\xE4\xB8", "\xED\xA0\x80", "\xC0\xAF"}) {
    std::string out;
    // The exception type is the JSON library's own, so a handler written for dump also catches
    // errors from this writer.
    EXPECT_THROW(appendJsonString(out, bad), nlohmann::json::type_error);
  }
}

TEST(ImportLabels, EveryValueHasText) {
  // The locale is fixed because the expected texts below are English and must not depend on the
  // machine's language.
  auto l = lookupAppLocalizations(QLocale(QStringLiteral("en")));
  ASSERT_TRUE(l);
  for (ImportIssueCode c : kImportIssueCodeValues) {
    // Nothing but the code is set, so each message must also cope with a missing field, value and
    // limit.
    ImportIssue i;
    i.code = c;
    EXPECT_FALSE(importIssueMessage(*l, i).isEmpty()) << issueCodeName(c);
  }
  for (ActivityField f : kActivityFieldValues) EXPECT_FALSE(importFieldLabel(*l, f).isEmpty()) << fieldName(f);
  for (auto v : kCsvDateFormatValues) EXPECT_FALSE(importDateFormatLabel(*l, v).isEmpty());
  for (auto v : kCsvFormatPresetValues) EXPECT_FALSE(importFormatPresetLabel(*l, v).isEmpty());
  for (auto v : kCsvDelimiterValues) EXPECT_FALSE(importDelimiterLabel(*l, v).isEmpty());

  // With no field given, the message falls back to the label for notes; a missing value leaves the
  // text after the colon empty, and a missing limit prints as 0. These texts pin the fallbacks,
  // not what a user normally sees.
  ImportIssue missing{ImportIssueCode::missingField};
  EXPECT_EQ(importIssueMessage(*l, missing), QStringLiteral("Notes is required."));
  ImportIssue number{ImportIssueCode::invalidNumber, 3, ActivityField::unitPrice};
  EXPECT_EQ(importIssueMessage(*l, number), QStringLiteral("Invalid Price: "));
  ImportIssue rows{ImportIssueCode::tooManyRows};
  EXPECT_EQ(importIssueMessage(*l, rows), QStringLiteral("Too many rows (max 0)."));
  // Both currencies are printed as passed in. Raising them first would make the message claim that
  // USD does not match USD.
  ImportIssue mismatch{ImportIssueCode::currencyMismatch, 2, ActivityField::currency, std::nullopt, "usd", "USD"};
  EXPECT_EQ(importIssueMessage(*l, mismatch), QStringLiteral("CSV currency usd does not match account currency USD."));
  ImportIssue noMap{ImportIssueCode::noMapping, std::nullopt, ActivityField::currency};
  EXPECT_EQ(importIssueMessage(*l, noMap), QStringLiteral("Column for Currency is not mapped."));
  EXPECT_EQ(importPhaseLabel(*l, ImportCommitPhase::linking), QStringLiteral("Linking transfers"));
  EXPECT_EQ(importFieldLabel(*l, ActivityField::sourceGroupId), QStringLiteral("Paired transfer"));
  EXPECT_EQ(importDecimalSeparatorLabel(*l, CsvDecimalSeparator::comma), QStringLiteral("Comma (,)"));

  EXPECT_EQ(importDayText(localDay(2024, 3, 7)), QStringLiteral("2024-03-07"));
  // The year is not padded here, unlike in the content key, which writes 950 as 0950.
  EXPECT_EQ(importDayText(QDateTime(QDate(999, 1, 2), QTime(0, 0), Qt::UTC)), QStringLiteral("999-01-02"));
}

}  // namespace
}  // namespace cindral::csvimport
