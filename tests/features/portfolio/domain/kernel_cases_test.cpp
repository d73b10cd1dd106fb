// Small ledgers, one per file under tests/data/portfolio_kernel/cases, each
// with the kernel's result in the same file below "== result". The numbers
// of every file were checked by hand once (its head says which); a change
// of the kernel shows up as a readable diff of a few lines.
//
// To accept an intended change, run the test with CINDRAL_CASES_WRITE=1:
// the result part of each file is written anew, and the diff is reviewed.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernel_result_text.h"

namespace cindral::kernel {
namespace {

using namespace result_text;

// Runs small ledgers through PortfolioKernel::compute and checks the printed result against the
// stored one. readCase splits each .txt file at the mark below: parseLedger turns the part above
// it into KernelInputs, and caseText prints what the kernel returns for comparison with the part
// under it. Lines are read top to bottom and look up currencies among those already read, so
// assets come before their quotes and accounts before their activities. Unknown lines, keys and
// names throw instead of being skipped.
constexpr std::string_view kResultMark = "== result";

// Without the variable the path is relative, so the test then has to start in the directory that
// holds tests/data.
std::filesystem::path casesDir() {
  const char* root = std::getenv("CINDRAL_TEST_DATA");
  return std::filesystem::path(root ? root : "tests/data") / "portfolio_kernel" / "cases";
}

// Any run of whitespace separates two words, so no field can hold a space, and a blank line gives
// an empty list.
std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

KernelDate day(const std::string& key) {
  int y = 0, m = 0, d = 0;
  // sscanf only shows that three numbers are there; whether they form a date is left to
  // fromCivilChecked. Either failure throws with the offending text.
  if (std::sscanf(key.c_str(), "%d-%d-%d", &y, &m, &d) != 3) throw std::invalid_argument("bad day " + key);
  const auto date = KernelDate::fromCivilChecked(y, m, d);
  if (!date) throw std::invalid_argument("bad day " + key);
  return *date;
}

KernelTime midnight(const std::string& key) {
  // The day number is widened first because the product needs 64 bits: day 20000 times
  // 86,400,000,000 microseconds is about 1.7e15.
  return KernelTime::local(std::int64_t{day(key).epochDay()} * KernelTime::kMicrosPerDay, 0);
}

template <class E, std::size_t N>
E enumNamed(const std::string& text, const std::array<E, N>& values) {
  for (E e : values) {
    if (enumName(e) == text) return e;
  }
  throw std::invalid_argument("unknown name " + text);
}

// The input lines of a case: policy, account, asset, quote, fx, activity.
KernelInputs parseLedger(const std::vector<std::string>& lines) {
  KernelInputs in;
  for (const std::string& line : lines) {
    const std::vector<std::string> w = words(line);
    if (w.empty() || w[0].starts_with('#')) continue;
    const std::string& what = w[0];
    // Field 0 is the kind of the line, so its data starts at 1. A missing required field throws
    // here; optional ones are guarded by w.size() and fall back to a default.
    auto at = [&](std::size_t i) -> const std::string& {
      if (i >= w.size()) throw std::invalid_argument("too few fields: " + line);
      return w[i];
    };
    if (what == "policy") {
      in.policy.baseCurrency = at(1);
      in.policy.asOf = day(at(2));
      if (w.size() > 3) in.policy.timezone = w[3];
    } else if (what == "account") {
      KernelAccount a;
      a.id = at(1);
      a.name = "Account " + a.id;
      a.currency = at(2);
      if (w.size() > 3) {
        a.kind = enumNamed(w[3], std::array{KernelAccountKind::securities, KernelAccountKind::cash,
                                            KernelAccountKind::creditCard, KernelAccountKind::crypto,
                                            KernelAccountKind::other});
      }
      if (w.size() > 4) a.costBasisMethod = enumNamed(w[4], kCostBasisMethodValues);
      in.accounts.push_back(a);
    } else if (what == "asset") {
      KernelAsset a;
      a.id = at(1);
      a.symbol = a.id;
      a.name = "Asset " + a.id;
      a.quoteCurrency = at(2);
      a.kind = w.size() > 3 ? w[3] : "equity";
      in.assets.push_back(a);
    } else if (what == "quote") {
      KernelQuote q;
      q.assetId = at(1);
      q.day = midnight(at(2));
      q.close = Decimal::parse(at(3));
      for (const KernelAsset& a : in.assets) {
        if (a.id == at(1)) q.currency = a.quoteCurrency;
      }
      q.source = w.size() > 4 ? w[4] : "YAHOO";
      in.quotes.push_back(q);
    } else if (what == "fx") {
      KernelFxRate x;
      x.from = at(1);
      x.to = at(2);
      x.day = midnight(at(3));
      x.rate = Decimal::parse(at(4));
      x.source = "CURRENCY_API";
      in.fxRates.push_back(x);
    } else if (what == "activity") {
      KernelActivity a;
      a.id = at(1);
      a.accountId = at(2);
      if (at(3) != "-") a.assetId = at(3);
      a.type = at(4);
      a.activityDate = midnight(at(5));
      a.timestamp = a.activityDate;
      a.createdAt = a.activityDate;
      // Set before the keys are read, so that cur= can override it: in a EUR account, cur=USD
      // makes the activity USD.
      for (const KernelAccount& acc : in.accounts) {
        if (acc.id == a.accountId) a.currency = acc.currency;
      }
      for (std::size_t i = 6; i < w.size(); ++i) {
        // Split at the first '=', so a value may hold further ones: group=a=b gives the key group
        // and the value a=b.
        const std::size_t eq = w[i].find('=');
        if (eq == std::string::npos) throw std::invalid_argument("not key=value: " + w[i]);
        const std::string key = w[i].substr(0, eq);
        const std::string value = w[i].substr(eq + 1);
        if (key == "q") a.quantity = Decimal::parse(value);
        else if (key == "p") a.unitPrice = Decimal::parse(value);
        else if (key == "amt") a.amount = Decimal::parse(value);
        else if (key == "fee") a.fee = Decimal::parse(value);
        else if (key == "tax") a.tax = Decimal::parse(value);
        else if (key == "split") a.splitRatio = Decimal::parse(value);
        else if (key == "fx") a.fxRate = Decimal::parse(value);
        else if (key == "cur") a.currency = value;
        else if (key == "group") a.sourceGroupId = value;
        else if (key == "subtype") a.subtype = value;
        else if (key == "ext") a.isExternal = value == "true";
        else throw std::invalid_argument("unknown key " + key);
      }
      in.activities.push_back(a);
    } else {
      throw std::invalid_argument("unknown line: " + line);
    }
  }
  return in;
}

// What a case shows: each account's days (unchanged ones as "same"), the
// disposals, issues and diagnostics, and the portfolio's daily values.
std::string caseText(const KernelResult& r) {
  Text t;
  t << "# snapshots\n";
  for (const auto& [id, list] : r.accountSnapshots()) {
    std::string previous;
    for (const DailyAccountSnapshot& s : list) {
      // A day is compared only with the day before it in the same account: texts A, A, B, A print
      // as A, same, B, A. Since previous starts empty for each account, the first day is printed
      // in full.
      std::string text = snapshotText(s);
      t << "snap " << id << ' ' << s.date() << ' ' << (text == previous ? std::string("same") : text) << '\n';
      previous = std::move(text);
    }
  }
  t << "# disposals\n";
  for (const LotDisposal& d : r.disposals()) dumpDisposal(t, d);
  t << "# issues\n";
  for (const ActivityIssue& i : r.issues()) t.json(i.toJson()) << '\n';
  t << "# diagnostics " << static_cast<unsigned long>(r.diagnosticCount()) << '\n';
  for (const KernelDiagnostic& d : r.diagnostics()) dumpDiagnostic(t, d);
  t << "# portfolio\n";
  for (const DailyValuation& v : r.portfolioSeries().valuations) dumpValuation(t, v);
  return t.str();
}

struct CaseFile {
  std::vector<std::string> head;  // comments and the ledger
  std::string result;
};

CaseFile readCase(const std::filesystem::path& path) {
  std::ifstream in(path);
  CaseFile c;
  bool inResult = false;
  for (std::string line; std::getline(in, line);) {
    if (!inResult && line == kResultMark) {
      inResult = true;
      continue;
    }
    if (inResult) {
      // getline strips the line end, so it is put back to match caseText's output. A file without
      // the mark leaves result empty, so a new case can start as a ledger alone and get its result
      // in write mode.
      c.result += line + '\n';
    } else {
      c.head.push_back(line);
    }
  }
  return c;
}

std::vector<std::filesystem::path> caseFiles() {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(casesDir())) {
    if (e.path().extension() == ".txt") out.push_back(e.path());
  }
  // Directory order is unspecified; sorting gives the same order of cases on every run.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(KernelCases, EachLedgerGivesTheResultItsFileHolds) {
  const auto files = caseFiles();
  // An empty directory would otherwise pass with nothing checked.
  ASSERT_FALSE(files.empty()) << casesDir().string();
  // Only the variable's presence counts, so the value 0 turns writing on too.
  const bool write = std::getenv("CINDRAL_CASES_WRITE") != nullptr;
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    const CaseFile c = readCase(path);
    KernelInputs in;
    // A ledger that does not parse ends the whole test, whereas a wrong result below is noted and
    // the next file still runs.
    ASSERT_NO_THROW(in = parseLedger(c.head));
    const SharedKernelResult r = PortfolioKernel::compute(in, true, {}, {}, {}, {});
    const std::string actual = caseText(*r);
    if (write) {
      // Opened only after the kernel has run and the text is complete: truncating earlier would
      // lose the old result if compute threw.
      std::ofstream out(path, std::ios::trunc);
      for (const std::string& line : c.head) out << line << '\n';
      out << kResultMark << '\n' << actual;
      continue;
    }
    EXPECT_EQ(c.result, actual);
  }
}

}  // namespace
}  // namespace cindral::kernel
