/*
 * Pins the exact results of the kernel's decimal, calendar, clock, time zone, enum and subtype
 * functions. Most checks compare with literal texts or numbers, so a change in rounding, padding
 * or wording shows up as a failure. Two tests instead run many inputs through a local reference:
 * decimal normalization against general decimal operations, and local wall times against Qt. The
 * local time tests depend on the process-wide TZ setting, which one of them switches zone by zone
 * and then sets back. The subtype test passes one diagnostics list through successive calls, so
 * its expected counts depend on call order.
 */
#include <gtest/gtest.h>

#include <QDateTime>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <set>

#include "features/portfolio/domain/kernel/kernel_diagnostics.h"
#include "features/portfolio/domain/kernel/kernel_enums.h"
#include "features/portfolio/domain/kernel/kernel_time.h"
#include "features/portfolio/domain/kernel/number_rules.h"
#include "kernel_fixtures.h"

namespace cindral::kernel {
namespace {

using testing::D;
using testing::day;

// Rounding comes first and the dust test second, and the target scale can therefore decide the
// outcome. At scale 8, 0.000000014 becomes 0.00000001, which equals the threshold and turns into
// 0. At scale 12, the larger 0.0000000149 needs no rounding, lies above the threshold and
// survives.
TEST(KernelNumbers, NormalizeRoundsHalfAwayAndDropsDust) {
  struct Row {
    const char* in;
    int scale;
    const char* want;
  };
  const Row rows[] = {
      {"0.0000000149", 12, "0.0000000149"},  // above the threshold, equal to 0.000000014900
      {"0.00000001", 12, "0"},               // at the threshold
      {"-0.000000005", 12, "0"},
      {"1.0000000000005", 12, "1.000000000001"},
      {"-1.0000000000005", 12, "-1.000000000001"},
      {"0.00000000000049", 12, "0"},
      {"123.456", 12, "123.456"},
      {"0.000000014", 8, "0"},  // rounds to the threshold itself
      {"0.000000015", 8, "0.00000002"},
      {"2.5", 0, "3"},
      {"-2.5", 0, "-3"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(normalizeKernelDecimal(D(r.in), r.scale).toString(), r.want) << r.in << " @" << r.scale;
  }
  // Stored values follow the same order at eight decimals: round half away from zero, then drop
  // dust. The ninth digit 5 in 12.345678905 lifts the result to 12.34567891.
  EXPECT_EQ(roundStored(D("0.000000014")).toString(), "0");
  EXPECT_EQ(roundStored(D("0.000000015")).toString(), "0.00000002");
  EXPECT_EQ(roundStored(D("12.345678905")).toString(), "12.34567891");
  // No zeros are added: the value keeps its own scale when shorter.
  EXPECT_EQ(normalizeKernelDecimal(D("1.5")).scale(), 1);
}

// The integer path of word-sized coefficients against the rule spelled out
// with the general operations, over magnitudes from a few digits to past
// 64 bits and scales on both sides of the target.
TEST(KernelNumbers, NormalizeAgreesWithRoundingThenDust) {
  // Spells out the rule step by step. A value that already fits the target skips rounding and so
  // keeps its shorter scale. The scale test before the threshold comparison loses nothing: a
  // nonzero value with at most seven decimals is at least 0.0000001, well above 0.00000001.
  auto reference = [](const Decimal& v, int scale) {
    if (v.isZero()) return Decimal();
    const Decimal r = v.scale() <= scale ? v : v.rounded(scale);
    if (r.isZero() || (r.scale() >= kStoredScale && r.abs() <= dustThreshold())) return Decimal();
    return r;
  };
  // A fixed seed repeats the same inputs on each run, so a failure can be reproduced. The seed
  // must not be zero, because the shifts and xors below would then yield zero forever.
  std::uint64_t state = 88172645463325252ull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 20000; ++i) {
    // Gives 1 to 80 bits, so coefficients fall on both sides of the 64-bit limit.
    const int bits = 1 + static_cast<int>(next() % 80);
    unsigned __int128 m = (static_cast<unsigned __int128>(next()) << 64) | next();
    // Keeps the top bits of the 128-bit draw. The shift stays between 48 and 127, below the width
    // of the type, and the result has at most 80 bits, so it can be negated as a signed value
    // without overflow.
    m >>= 128 - bits;
    const auto c = (next() & 1) ? -static_cast<__int128>(m) : static_cast<__int128>(m);
    const int scale = static_cast<int>(next() % 36);
    // The value's own scale is among the targets: nothing is rounded there, yet the dust rule
    // still applies.
    const int targets[] = {0, 2, 8, 12, 20, scale};
    const Decimal v = Decimal::fromScaled(c, scale);
    for (int to : targets) {
      const Decimal got = normalizeKernelDecimal(v, to);
      const Decimal want = reference(v, to);
      ASSERT_EQ(got.toString(), want.toString()) << v.toString() << " @" << to;
      // The scale is compared apart from the text, so a result with the right digits but another
      // scale cannot pass.
      ASSERT_EQ(got.scale(), want.scale()) << v.toString() << " @" << to;
      // Dust is judged here on the unrounded value, so the answer does not depend on the target
      // scale.
      ASSERT_EQ(isWithinDust(v), v.isZero() || (v.scale() >= kStoredScale && v.abs() <= dustThreshold()))
          << v.toString();
    }
  }
  // At the edges of the word: the largest coefficients and a drop too wide
  // for one word.
  EXPECT_EQ(normalizeKernelDecimal(Decimal::fromScaled64(INT64_MAX, 20)).toString(), "0.092233720369");
  // Mirrors the positive case above. Both keep 0.092233720368 and drop digits starting with 5, so
  // the last kept digit moves away from zero to 9.
  EXPECT_EQ(normalizeKernelDecimal(Decimal::fromScaled64(INT64_MIN + 1, 20)).toString(), "-0.092233720369");
  // Going from scale 40 to 12 drops 28 digits, and the divisor 10^28 does not fit in 64 bits. The
  // value is about 9.2e-22, so zero is the right answer.
  EXPECT_EQ(normalizeKernelDecimal(Decimal::fromScaled64(INT64_MAX, 40)).toString(), "0");
  EXPECT_EQ(normalizeKernelDecimal(Decimal::fromScaled64(5, 9), 8).toString(), "0");  // rounds to the threshold
  EXPECT_EQ(normalizeKernelDecimal(Decimal::fromScaled64(-15, 9), 8).toString(), "-0.00000002");
}

// Two rounding rules apply. A quotient that never ends is cut at twelve decimals, so 2/3 ends in 6
// and not 7. One that ends is rounded half away from zero, so 1/8 = 0.125 gives 0.13 at scale 2. A
// zero divisor yields 0, which callers cannot tell from a true zero quotient.
TEST(KernelNumbers, DivisionTruncatesNonTerminatingQuotientsAndNeverFails) {
  EXPECT_EQ(divideDecimal(1, 3).toString(), "0.333333333333");
  EXPECT_EQ(divideDecimal(2, 3).toString(), "0.666666666666");
  EXPECT_EQ(divideDecimal(1, 8, 2).toString(), "0.13");
  EXPECT_EQ(divideDecimal(-1, 8, 2).toString(), "-0.13");
  EXPECT_EQ(divideDecimal(D("7.5"), 0).toString(), "0");
  EXPECT_EQ(divideDecimal(0, 0).toString(), "0");
  // No dust rule in division.
  EXPECT_EQ(divideDecimal(1, 1000000000).toString(), "0.000000001");
}

TEST(KernelNumbers, LogTextIsScaleEightAndCut) {
  EXPECT_EQ(formatDecimalForLog(D("1.123456789")), "1.12345679");
  // 24 integer digits + "." + 7 fractional digits = 32 characters: unchanged.
  const std::string d32 = "123456789012345678901234.1234567";
  ASSERT_EQ(d32.size(), 32u);
  EXPECT_EQ(formatDecimalForLog(D(d32)), d32);
  const std::string d33 = "123456789012345678901234.12345678";
  ASSERT_EQ(d33.size(), 33u);
  // With eight decimals, rounding removes nothing and the text stays at 33 characters. The first
  // 32 are kept and an ellipsis, three bytes in UTF-8, is added, so the cut text is longer than 32
  // bytes.
  EXPECT_EQ(formatDecimalForLog(D(d33)), d33.substr(0, 32) + "\xE2\x80\xA6");
}

// The accepted form is an optional minus sign, digits, and a point only with digits on both sides.
// Exponents, blanks and commas are refused, not repaired. The limit of 24 decimals is checked
// without trailing zeros.
TEST(KernelNumbers, StoredDecimalTextIsPlainAndBounded) {
  struct Row {
    const char* text;
    const char* want;  // nullptr: refused
  };
  const Row rows[] = {
      {"12.5", "12.5"},
      {"-3", "-3"},
      {"0", "0"},
      {"0.000000000000000000000001", "0.000000000000000000000001"},  // scale 24
      {"1.50000000000000000000000000000", "1.5"},                     // trailing zeros do not count
      {"0.0000000000000000000000001", nullptr},                      // scale 25
      {"1e999999999", nullptr},
      {"1E5", nullptr},
      {" 1", nullptr},
      {"1 ", nullptr},
      {"1,5", nullptr},
      {".5", nullptr},
      {"5.", nullptr},
      {"--1", nullptr},
      {"", nullptr},
      {"NaN", nullptr},
  };
  for (const Row& r : rows) {
    const auto got = parseStoredDecimal(r.text);
    if (r.want) {
      // Stops the test on a refused value, because the next line dereferences the result.
      ASSERT_TRUE(got) << r.text;
      EXPECT_EQ(got->toString(), r.want);
    } else {
      EXPECT_FALSE(got) << r.text;
    }
  }
  // Eighty significant digits are the most accepted; the next line shows 81 refused.
  EXPECT_TRUE(parseStoredDecimal(std::string(80, '9')));
  EXPECT_FALSE(parseStoredDecimal(std::string(81, '9')));
  EXPECT_FALSE(parseStoredDecimal("1" + std::string(200, '0')));  // too long a text
  // Leading zeros are no significant digits.
  EXPECT_TRUE(parseStoredDecimal("0000" + std::string(80, '7')));
}

TEST(KernelNumbers, LimitsAndCashPlaceholders) {
  EXPECT_EQ(dustThreshold().toString(), "0.00000001");
  EXPECT_EQ(minFxRate().toString(), "0.00000000000000000001");
  EXPECT_EQ(maxKernelMagnitude().toString(), "100000000000000000000");
  // Matching ignores case and surrounding blanks, but needs both the dollar sign and the hyphen.
  // Nothing has to follow the hyphen.
  EXPECT_TRUE(isCashPlaceholderSymbol("  $cash-usd "));
  EXPECT_TRUE(isCashPlaceholderSymbol("$CASH-"));
  EXPECT_FALSE(isCashPlaceholderSymbol("CASH-USD"));
  EXPECT_FALSE(isCashPlaceholderSymbol("$CASHUSD"));
}

TEST(KernelDays, EpochDaysAndMonthKeys) {
  EXPECT_EQ(epochDay(day(1970, 1, 1)), 0);
  EXPECT_EQ(epochDay(day(1969, 12, 31)), -1);
  EXPECT_EQ(epochDay(day(2000, 3, 1)), 11017);
  // The key is year * 12 + month with January as 1: 2024 * 12 + 1 = 24289. Neighbouring months
  // thus differ by one, across a year end too.
  EXPECT_EQ(monthKey(day(2024, 1, 31)), 24289);
  // The time's own fields decide, whatever its time of day or offset.
  EXPECT_EQ(epochDay(KernelTime::utcFields(2000, 3, 1, 23, 59, 59)), 11017);
  // This instant is 20:00 UTC on day 11016. Nine hours ahead it is 05:00 on day 11017; five hours
  // behind it is 15:00, still day 11016.
  const std::int64_t instant = std::int64_t{11016} * KernelTime::kMicrosPerDay + 20 * 3600 * KernelTime::kMicrosPerSecond;
  EXPECT_EQ(epochDay(KernelTime::local(instant, 9 * 3600)), 11017);  // 05:00 next day in Tokyo
  EXPECT_EQ(epochDay(KernelTime::local(instant, -5 * 3600)), 11016);

  // Civil conversion round trip over four centuries, leap days included.
  for (std::int32_t d = -146097; d <= 146097; d += 7) {
    // A Gregorian cycle of 400 years has 146097 days, so the loop covers one cycle on each side of
    // 1970-01-01, sampling one day per week.
    const auto c = KernelDate::fromEpochDay(d).civil();
    ASSERT_EQ(KernelDate::fromCivil(c.year, c.month, c.day).epochDay(), d);
  }
  EXPECT_EQ(day(2024, 2, 29).next(), day(2024, 3, 1));
  EXPECT_EQ(day(2023, 12, 31).next(), day(2024, 1, 1));
  EXPECT_EQ(day(2024, 3, 31) - day(2024, 3, 30), 1);  // across the spring change in Europe
  // The checked form reports an impossible date as an empty result: 2023 has no 29 February, 2024
  // does.
  EXPECT_FALSE(KernelDate::fromCivilChecked(2023, 2, 29));
  EXPECT_TRUE(KernelDate::fromCivilChecked(2024, 2, 29));
  EXPECT_EQ(day(999, 1, 2).dayKey(), "0999-01-02");
  // Four-digit years are written directly; the others as the formatter does.
  const std::pair<KernelDate, const char*> keys[] = {
      {day(0, 1, 1), "0000-01-01"},     {day(7, 10, 9), "0007-10-09"},     {day(2024, 12, 31), "2024-12-31"},
      {day(9999, 12, 31), "9999-12-31"}, {day(10000, 1, 1), "10000-01-01"}, {day(-5, 6, 1), "-005-06-01"}};
  // Years are padded to four characters and a minus sign counts as one of them, hence -005. For
  // years 0 to 9999 the fixed width makes text order equal date order.
  for (const auto& [date, text] : keys) EXPECT_EQ(date.dayKey(), text);
}

TEST(KernelTimes, LocalAndUtcRepresentations) {
  const KernelTime utc = KernelTime::utcFields(2024, 3, 1, 23, 30);
  EXPECT_TRUE(utc.isUtc());
  EXPECT_EQ(utc.date(), day(2024, 3, 1));
  EXPECT_FALSE(utc.hasZeroTimeOfDay());
  EXPECT_EQ(utc.isoText(), "2024-03-01T23:30:00.000Z");
  EXPECT_TRUE(KernelTime::utcFields(2024, 3, 1).hasZeroTimeOfDay());
  const KernelTime withMicros = KernelTime::utc(utc.instantMicros() + 1234);
  // The fraction has three digits when the time falls on a whole millisecond and six otherwise:
  // 1234 microseconds print as .001234.
  EXPECT_EQ(withMicros.isoText(), "2024-03-01T23:30:00.001234Z");

  // Local times (the test runs with TZ=Europe/Berlin).
  const KernelTime local = KernelTime::localWall(2024, 3, 1);
  EXPECT_FALSE(local.isUtc());
  EXPECT_EQ(local.offsetSeconds(), 3600);
  EXPECT_TRUE(local.hasZeroTimeOfDay());
  // Local text carries neither a Z nor an offset, so the instant cannot be recovered from it
  // alone.
  EXPECT_EQ(local.isoText(), "2024-03-01T00:00:00.000");
  // Berlin is one hour ahead in winter, so its midnight on 1 March is 23:00 UTC on 29 February.
  EXPECT_EQ(local.instantMicros(), KernelTime::utcFields(2024, 2, 29, 23).instantMicros());
  // 22:00 UTC plus the summer offset of 7200 seconds is midnight on 2 July. Date and time of day
  // are both read from the local fields.
  const KernelTime summer = KernelTime::localFromInstant(KernelTime::utcFields(2024, 7, 1, 22).instantMicros());
  EXPECT_EQ(summer.offsetSeconds(), 7200);
  EXPECT_EQ(summer.date(), day(2024, 7, 2));
  EXPECT_TRUE(summer.hasZeroTimeOfDay());
  // Same instant, different representation: ordered alike, not equal.
  EXPECT_EQ(compareInstants(summer, KernelTime::utcFields(2024, 7, 1, 22)), std::strong_ordering::equal);
  // Equality also looks at the representation; use compareInstants to ask whether two times are
  // the same moment.
  EXPECT_FALSE(summer == KernelTime::utcFields(2024, 7, 1, 22));
}

// Wall times resolve as the C library resolves them, around offset changes
// too, and follow a change of TZ.
TEST(KernelTimes, LocalWallMatchesTheSystemConversion) {
  // The UTC value only splits the day and its microseconds into date and time fields, which are
  // then read again as local time. Qt counts in milliseconds, so the remainder is added back: 1234
  // microseconds pass as 1 ms plus 234.
  auto reference = [](KernelDate date, std::int64_t microsOfDay) {
    const QDateTime asUtc =
        QDateTime::fromMSecsSinceEpoch(std::int64_t{date.epochDay()} * 86'400'000 + microsOfDay / 1000, QTimeZone::utc());
    return QDateTime(asUtc.date(), asUtc.time(), Qt::LocalTime).toMSecsSinceEpoch() * 1000 + microsOfDay % 1000;
  };
  const std::int64_t hour = 3'600 * KernelTime::kMicrosPerSecond;
  // 02:30 is the delicate entry: in Berlin that time is skipped in spring and occurs twice in
  // autumn.
  const std::int64_t times[] = {0, 2 * hour + 30 * 60 * KernelTime::kMicrosPerSecond, 3 * hour + 1234, 23 * hour};
  // Copied into a string because the pointer from getenv may not survive the setenv calls below.
  const std::string previous = std::getenv("TZ") ? std::getenv("TZ") : "";
  // Each pass sets TZ and calls tzset so the C library rereads it before converting. Lord Howe is
  // included because its clocks shift by half an hour, not a full one.
  for (const char* zone : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "UTC"}) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    // This range crosses the epoch, so negative instants are tested as well as positive ones.
    for (KernelDate d = day(1969, 12, 1); d < day(1972, 1, 1); d = d.next()) {
      for (std::int64_t t : times) {
        ASSERT_EQ(KernelTime::localWall(d, t).instantMicros(), reference(d, t)) << zone << " " << d.dayKey() << " " << t;
      }
    }
    for (KernelDate d = day(2023, 1, 1); d < day(2025, 1, 1); d = d.next()) {
      for (std::int64_t t : times) {
        const KernelTime wall = KernelTime::localWall(d, t);
        ASSERT_EQ(wall.instantMicros(), reference(d, t)) << zone << " " << d.dayKey() << " " << t;
        // The offset must be the one in force at the resulting instant. Dropping the microseconds
        // is harmless here, since offsets do not change within a millisecond.
        ASSERT_EQ(wall.offsetSeconds(),
                  QDateTime::fromMSecsSinceEpoch(wall.instantMicros() / 1000, Qt::LocalTime).offsetFromUtc());
      }
    }
  }
  ::setenv("TZ", previous.c_str(), 1);
  ::tzset();
}

TEST(KernelTimeZones, LookupAndPickerList) {
  // Names are matched without trimming, and whatever is not a known IANA name falls back to UTC
  // instead of failing.
  EXPECT_EQ(locationFor(" Asia/Tokyo ").id(), QTimeZone::utc().id());
  EXPECT_EQ(locationFor("").id(), QTimeZone::utc().id());
  EXPECT_EQ(locationFor("Not/AZone").id(), QTimeZone::utc().id());
  EXPECT_EQ(locationFor("UTC+08:00").id(), QTimeZone::utc().id());  // no IANA name
  EXPECT_EQ(locationFor("Asia/Tokyo").id(), QByteArray("Asia/Tokyo"));

  const std::vector<std::string> zones = availableTimeZones();
  ASSERT_FALSE(zones.empty());
  EXPECT_EQ(zones.front(), "UTC");
  // A set drops repeats, so equal sizes prove that no zone is listed twice.
  EXPECT_EQ(std::set<std::string>(zones.begin(), zones.end()).size(), zones.size());
  const auto paris = std::find(zones.begin(), zones.end(), "Europe/Paris");
  const auto sydney = std::find(zones.begin(), zones.end(), "Australia/Sydney");
  ASSERT_NE(paris, zones.end());
  EXPECT_LT(paris, sydney);  // preferred order, not text order
  // After the preferred zones, ordinal order.
  const auto rest = sydney + 1;
  // Relies on Sydney being the last preferred zone. Another one placed after it would join the
  // range that must be sorted.
  EXPECT_TRUE(std::is_sorted(rest, zones.end()));

  // The zone clock follows transitions.
  const ZoneClock tokyo(locationFor("Asia/Tokyo"));
  // 15:00 UTC is exactly midnight in Tokyo, which already belongs to the new day.
  EXPECT_EQ(tokyo.dateOf(KernelTime::utcFields(2024, 3, 1, 15).instantMicros()), day(2024, 3, 2));
  const ZoneClock london(locationFor("Europe/London"));
  EXPECT_EQ(london.offsetAt(KernelTime::utcFields(2024, 3, 31, 0, 59).instantMicros()), 0);
  EXPECT_EQ(london.offsetAt(KernelTime::utcFields(2024, 3, 31, 1, 0).instantMicros()), 3600);
  // Asks for an earlier instant after a later one: answers must not depend on the order of
  // queries.
  EXPECT_EQ(london.offsetAt(KernelTime::utcFields(2024, 1, 5).instantMicros()), 0);
}

TEST(KernelEnums, CombinationRules) {
  using F = FlowSource;
  // Two exactly valued sources stay exact when mixed, while one fallback is enough to make the mix
  // inexact.
  EXPECT_EQ(combine(F::cashAmount, F::securityAtMarket), F::mixedExact);
  EXPECT_EQ(combine(F::cashAmount, F::costBasisFallback), F::mixed);
  // noFlow is neutral in either position. An unknown source joined to a real one gives
  // unknownBoundaryTransfer instead.
  EXPECT_EQ(combine(F::noFlow, F::unknown), F::unknown);
  EXPECT_EQ(combine(F::unknown, F::noFlow), F::unknown);
  EXPECT_EQ(combine(F::cashAmount, F::unknown), F::unknownBoundaryTransfer);
  EXPECT_EQ(combine(F::mixed, F::mixed), F::mixed);
  EXPECT_EQ(combine(F::mixedExact, F::cashAmount), F::mixedExact);
  EXPECT_TRUE(isDegraded(F::netContributionFallback));
  EXPECT_FALSE(isDegraded(F::mixedExact));

  using B = BasisStatus;
  EXPECT_EQ(combine(B::notApplicable, B::complete), B::complete);
  EXPECT_EQ(combine(B::unknown, B::notApplicable), B::unknown);
  // Known and unknown basis together give partialUnknown in either order, while notApplicable
  // leaves the other side as it is.
  EXPECT_EQ(combine(B::complete, B::unknown), B::partialUnknown);
  EXPECT_EQ(combine(B::unknown, B::complete), B::partialUnknown);
  EXPECT_EQ(combine(B::notApplicable, B::partialUnknown), B::partialUnknown);
  EXPECT_EQ(combine(B::notApplicable, B::notApplicable), B::notApplicable);

  using V = ValueStatus;
  // The worse status wins, so a total is no better than its weakest part.
  EXPECT_EQ(combine(V::complete, V::partialUnpriced), V::partialUnpriced);
  EXPECT_EQ(combine(V::partialUnpriced, V::unavailable), V::unavailable);

  EXPECT_EQ(enumText(F::mixedExact), "FlowSource.mixedExact");
  EXPECT_EQ(enumName(DiagnosticCode::mixedNonPositiveStart), "mixedNonPositiveStart");
  // Ties the count to the last enumerator. A code appended after this one must change both the
  // count and this line.
  EXPECT_EQ(static_cast<int>(DiagnosticCode::mixedNonPositiveStart), kDiagnosticCodeCount - 1);
  EXPECT_EQ(diagnosticCodeFromName("missingFx"), DiagnosticCode::missingFx);
  // Code names are case-sensitive, and an unknown one gives an empty result.
  EXPECT_EQ(diagnosticCodeFromName("MissingFx"), std::nullopt);
  EXPECT_EQ(issueKindFromStorageText("missing_amount"), ActivityIssueKind::missingAmount);
  // Storage text is read without regard to case, and unknown text becomes rejected, so reading
  // always yields a kind.
  EXPECT_EQ(issueKindFromStorageText("whatever"), ActivityIssueKind::rejected);
  EXPECT_EQ(issueKindStorageText(ActivityIssueKind::missingAmount), "MISSING_AMOUNT");
}

TEST(KernelSubtypes, ParseWithDiagnostics) {
  // Never cleared between the calls, so each expected size counts the entries of earlier calls
  // too.
  Diagnostics out;
  // An absent or blank subtype is normal input: no value and no diagnostic.
  EXPECT_EQ(parseActivitySubtype(std::nullopt, out, "a1", ActivityType::dividend), std::nullopt);
  EXPECT_EQ(parseActivitySubtype(std::string("  "), out, "a1", ActivityType::dividend), std::nullopt);
  EXPECT_TRUE(out.empty());

  EXPECT_EQ(parseActivitySubtype(std::string(" drip "), out, "a1", ActivityType::dividend), ActivitySubtype::drip);
  EXPECT_TRUE(out.empty());

  // An unrecognized subtype is dropped with an info entry that quotes the trimmed text in its
  // original case.
  EXPECT_EQ(parseActivitySubtype(std::string(" weird "), out, "a2", ActivityType::dividend), std::nullopt);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].code, DiagnosticCode::unknownSubtype);
  EXPECT_EQ(out[0].severity, DiagnosticSeverity::info);
  EXPECT_EQ(out[0].message, "subtype \"weird\" 不是规范值，已忽略");
  EXPECT_EQ(out[0].activityId, "a2");

  // DRIP is a real subtype but not allowed for interest. It is dropped too, this time with a
  // warning that quotes the canonical spelling, not the input.
  EXPECT_EQ(parseActivitySubtype(std::string("drip"), out, "a3", ActivityType::interest), std::nullopt);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].severity, DiagnosticSeverity::warning);
  EXPECT_EQ(out[1].message, "subtype \"DRIP\" 不允许用于 interest，已忽略");
}

}  // namespace
}  // namespace cindral::kernel
