// Decimal against plain GMP rationals on kernel-sized values. The fast path
// (128-bit coefficient) should beat mpq_t by an order of magnitude.
#include "core/money/decimal.h"

#include <benchmark/benchmark.h>
#include <gmp.h>

#include <cstring>
#include <string>

namespace {

using cindral::Decimal;

// The unscaled values are about 1.2e18 with 12 decimals and 9.9e8 with 9, so even their exact
// product, about 1.2e27, stays well inside 128 bits.
const char* kA = "1234567.123456789012";
const char* kB = "0.987654321";

// Decimal text to a canonical rational, as a GMP-only program would do it.
void mpqFromDecimalText(mpq_t out, const char* text) {
  std::string digits;
  int scale = 0;
  bool afterPoint = false;
  for (const char* p = text; *p; ++p) {
    if (*p == '.') {
      afterPoint = true;
      continue;
    }
    digits += *p;
    if (afterPoint) ++scale;
  }
  // The point has been left out, so "12.5" arrives as the digits 125 with scale 1. Base 10 is
  // given outright because base 0 would take the leading zero of "0987654321" as a sign of octal.
  mpz_set_str(mpq_numref(out), digits.c_str(), 10);
  mpz_ui_pow_ui(mpq_denref(out), 10, static_cast<unsigned long>(scale));
  // GMP's rational arithmetic expects lowest terms with a positive denominator: 125/10 becomes
  // 25/2 here.
  mpq_canonicalize(out);
}

// Holds the operands and a result that is reused, so setup and clearing stay outside the timed
// loops and the result's memory is not allocated anew for each operation.
struct Rationals {
  mpq_t a, b, r;
  Rationals() {
    // These calls take a list of any length, and the null pointer marks its end.
    mpq_inits(a, b, r, nullptr);
    mpqFromDecimalText(a, kA);
    mpqFromDecimalText(b, kB);
  }
  ~Rationals() { mpq_clears(a, b, r, nullptr); }
};

void BM_DecimalAdd(benchmark::State& state) {
  Decimal a = Decimal::parse(kA), b = Decimal::parse(kB);
  for (auto _ : state) {
    Decimal r = a + b;
    benchmark::DoNotOptimize(r);
    // Makes the compiler assume that a may have changed, so it cannot compute the result once and
    // move it out of the loop. The other Decimal arithmetic loops do the same.
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_DecimalAdd);

void BM_MpqAdd(benchmark::State& state) {
  Rationals q;
  for (auto _ : state) {
    // GMP brings the sum to lowest terms, so its common-divisor work is part of the measured time.
    mpq_add(q.r, q.a, q.b);
    benchmark::DoNotOptimize(q.r);
  }
}
BENCHMARK(BM_MpqAdd);

void BM_DecimalMultiply(benchmark::State& state) {
  Decimal a = Decimal::parse(kA), b = Decimal::parse(kB);
  for (auto _ : state) {
    Decimal r = a * b;
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_DecimalMultiply);

// The kernel's usual step: multiply, then round back to scale 12.
void BM_DecimalMultiplyRound12(benchmark::State& state) {
  Decimal a = Decimal::parse(kA), b = Decimal::parse(kB);
  for (auto _ : state) {
    // The exact product has 21 decimals (12 + 9), so rounding drops nine digits.
    Decimal r = (a * b).rounded(12);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_DecimalMultiplyRound12);

// Two scale-12 kernel values whose product passes 128 bits.
void BM_DecimalMultiplyRoundedWide(benchmark::State& state) {
  Decimal a = Decimal::parse("98765432109876.123456789012"), b = Decimal::parse("12345678.000000000001");
  for (auto _ : state) {
    // Unscaled, the operands are about 9.9e25 and 1.2e19, and their product of about 1.2e45 is
    // beyond the 3.4e38 that 128 bits can hold. Product and rounding are asked for in one call.
    Decimal r = Decimal::multiplyRounded(a, b, 12);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_DecimalMultiplyRoundedWide);

// The same operands as the benchmark above, but the full product with 24 decimals is made as a
// Decimal of its own before rounding. The two times show what the combined call gains or costs.
void BM_DecimalMultiplyWideThenRound(benchmark::State& state) {
  Decimal a = Decimal::parse("98765432109876.123456789012"), b = Decimal::parse("12345678.000000000001");
  for (auto _ : state) {
    Decimal r = (a * b).rounded(12);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_DecimalMultiplyWideThenRound);

void BM_MpqMultiply(benchmark::State& state) {
  Rationals q;
  for (auto _ : state) {
    mpq_mul(q.r, q.a, q.b);
    benchmark::DoNotOptimize(q.r);
  }
}
BENCHMARK(BM_MpqMultiply);

void BM_DecimalDivide12(benchmark::State& state) {
  Decimal a = Decimal::parse(kA), b = Decimal::parse(kB);
  for (auto _ : state) {
    Decimal r = Decimal::divide(a, b, 12);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_DecimalDivide12);

void BM_DecimalDivideExactOrTruncate12(benchmark::State& state) {
  Decimal a = Decimal::parse(kA), b = Decimal::parse(kB);
  for (auto _ : state) {
    // Operands and places match BM_DecimalDivide12, so the two division calls can be compared
    // directly.
    Decimal r = Decimal::divideExactOrTruncate(a, b, 12);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_DecimalDivideExactOrTruncate12);

// Both operands at the kernel scale 12: the scaled numerator passes 128 bits.
void BM_DecimalDivideKernelScale(benchmark::State& state) {
  Decimal a = Decimal::parse("1234567.123456789012"), b = Decimal::parse("0.987654321000");
  for (auto _ : state) {
    Decimal r = Decimal::divideExactOrTruncate(a, b, 12);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_DecimalDivideKernelScale);

void BM_MpqDivide(benchmark::State& state) {
  Rationals q;
  for (auto _ : state) {
    // The quotient stays an exact fraction. No rounding to 12 places takes place, unlike in the
    // Decimal divisions it is set against.
    mpq_div(q.r, q.a, q.b);
    benchmark::DoNotOptimize(q.r);
  }
}
BENCHMARK(BM_MpqDivide);

void BM_DecimalParse(benchmark::State& state) {
  for (auto _ : state) {
    Decimal r = Decimal::parse(kA);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_DecimalParse);

void BM_MpqParse(benchmark::State& state) {
  mpq_t r;
  mpq_init(r);
  for (auto _ : state) {
    // The time includes building the digit string and reducing the fraction, not just GMP's own
    // parsing; r is set up once and reused.
    mpqFromDecimalText(r, kA);
    benchmark::DoNotOptimize(r);
  }
  mpq_clear(r);
}
BENCHMARK(BM_MpqParse);

void BM_DecimalPrint(benchmark::State& state) {
  Decimal a = Decimal::parse(kA);
  for (auto _ : state) {
    // A new string per iteration, so its allocation counts. BM_DecimalAppendTo below writes into
    // one string that is kept.
    std::string s = a.toString();
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_DecimalPrint);

void BM_DecimalAppendTo(benchmark::State& state) {
  Decimal a = Decimal::parse(kA);
  std::string s;
  for (auto _ : state) {
    // Empties the text but in practice keeps the memory, so later iterations need not allocate.
    // Without it the string would grow with every pass.
    s.clear();
    a.appendTo(s);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_DecimalAppendTo);

// The decimal text of a rational at 12 places, into a reused buffer, as a
// GMP-only program would write an amount.
void BM_MpqPrintDecimal(benchmark::State& state) {
  Rationals q;
  mpz_t ip, fp, scale;
  mpz_inits(ip, fp, scale, nullptr);
  mpz_ui_pow_ui(scale, 10, 12);
  char buf[128];
  for (auto _ : state) {
    // Splits the value into its whole part, 1234567, and a remainder still measured in units of
    // the denominator.
    mpz_tdiv_qr(ip, fp, mpq_numref(q.a), mpq_denref(q.a));
    // Scaling has to come before the division: the remainder is smaller than the denominator, so
    // dividing first would give 0. In this order fp becomes 123456789012.
    mpz_mul(fp, fp, scale);
    mpz_tdiv_q(fp, fp, mpq_denref(q.a));
    mpz_get_str(buf, 10, ip);
    std::size_t n = std::strlen(buf);
    buf[n++] = '.';
    mpz_get_str(buf + n, 10, fp);
    benchmark::DoNotOptimize(buf);
  }
  mpz_clears(ip, fp, scale, nullptr);
}
BENCHMARK(BM_MpqPrintDecimal);

// GMP's own "n/d" text into a reused buffer: not decimal text, the cheapest
// thing GMP can print.
void BM_MpqPrintFraction(benchmark::State& state) {
  Rationals q;
  char buf[128];
  for (auto _ : state) {
    // In lowest terms the value is 308641780864197253/250000000000, 31 characters, so the buffer
    // has ample room.
    mpq_get_str(buf, 10, q.a);
    benchmark::DoNotOptimize(buf);
  }
}
BENCHMARK(BM_MpqPrintFraction);

void BM_DecimalCompareHash(benchmark::State& state) {
  // The same number written with 12 and with 9 decimals, so the comparison is between equal values
  // whose texts differ in trailing zeros.
  Decimal a = Decimal::parse("1234567.123456789000"), b = Decimal::parse("1234567.123456789");
  for (auto _ : state) {
    bool eq = a == b;
    std::size_t h = a.hash();
    benchmark::DoNotOptimize(eq);
    benchmark::DoNotOptimize(h);
  }
}
BENCHMARK(BM_DecimalCompareHash);

}  // namespace

BENCHMARK_MAIN();
