// External flows by account and for aggregates of accounts, and the
// "@scope" aggregation.

#include <gtest/gtest.h>

#include "valuation_fixtures.h"

namespace cindral::kernel::testing {
namespace {

// Checks how external flows are derived per account and per set of accounts, how account series
// are summed into the scope, and how the valuation stage drives both. The flow tests run a whole
// ledger and compare one short text per day, made of inflow, outflow and source. The aggregation
// tests feed hand-made account days to aggregateScope. The stage tests prepare facts, compiled
// ledger, surfaces and projection themselves, so that they can pass valuePortfolio a reduced set
// of snapshots or compare its variants on equal input.
KernelDate mar(int d) { return day(2024, 3, d); }

// The result refers into the series, which must outlive it. A day without a valuation records a
// failure and yields a static empty flow, so the caller's comparison still has something valid to
// read.
const DailyFlow& flowOn(const ValuationSeries& s, KernelDate d) {
  const DailyValuation* v = valuationOn(s, d);
  EXPECT_NE(v, nullptr) << s.scope << " " << d.dayKey();
  static const DailyFlow none;
  return v ? v->flow : none;
}

// A dash means that the amount is not set, which differs from a set amount of 0. Accounts touched
// by cancelling entries show 0/0, while a scope without entries that day shows -/-.
std::string flowText(const DailyFlow& f) {
  return (f.inflow ? f.inflow->toString() : "-") + "/" + (f.outflow ? f.outflow->toString() : "-") + " " +
         std::string(enumName(f.source));
}

// This form reads the flows before they are attached to valuations; "none" means that the day has
// no entry at all, not even an empty one.
std::string flowText(const DayFlows& flows, KernelDate d) {
  const DailyFlow* f = flows.find(d.epochDay());
  return f ? flowText(*f) : "none";
}

// The shared group is what lets two legs be recognised as one transfer. The reference goes to the
// activity stored in the ledger, so callers can still set its currency or its external flag.
KernelActivity& transfer(Ledger& l, std::string id, std::string account, std::string type, KernelDate d,
                         const char* amount, std::string group) {
  KernelActivity& a = l.add(std::move(id), std::move(account), std::move(type), d, amount);
  a.sourceGroupId = std::move(group);
  return a;
}

// Two accounts of 10,000 each; a sends all of it to b on the 5th.
Ledger twoAccounts() {
  Ledger l(mar(10));
  l.addAccount("a");
  l.addAccount("b");
  l.add("dep-a", "a", "DEPOSIT", mar(1), "10000");
  l.add("dep-b", "b", "DEPOSIT", mar(1), "10000");
  // Both legs carry group g1 and the same amount, so the two accounts show opposite flows that
  // cancel once both belong to the set.
  transfer(l, "out", "a", "TRANSFER_OUT", mar(5), "10000", "g1");
  transfer(l, "in", "b", "TRANSFER_IN", mar(5), "10000", "g1");
  return l;
}

TEST(Flows, TransfersBetweenOwnAccountsAreFlowsOfTheAccountsOnly) {
  const SharedKernelResult r = twoAccounts().run();
  EXPECT_EQ(flowText(flowOn(*r->accountSeries().find("a"), mar(5))), "0/10000 cashAmount");
  EXPECT_EQ(flowText(flowOn(*r->accountSeries().find("b"), mar(5))), "10000/0 cashAmount");
  // The scope does not net 10000 against 10000: the legs are left out, so its amounts stay unset,
  // while the two deposits of the 1st add up to 20000.
  EXPECT_EQ(flowText(flowOn(r->portfolioSeries(), mar(5))), "-/- noFlow");
  EXPECT_EQ(flowText(flowOn(r->portfolioSeries(), mar(1))), "20000/0 cashAmount");
}

// Any aggregate: a transfer inside the set moves nothing across its
// boundary; one that leaves the set is its outflow.
TEST(Flows, AggregatesOverSubsetsUseTheSameRule) {
  const SharedKernelResult r = twoAccounts().run();
  struct Case {
    std::vector<std::string> members;
    const char* day1;
    const char* day5;
  };
  // The same two legs are judged anew for each set. With a and b inside, nothing is recorded on
  // the 5th; with just one of them inside, the other account counts as the outside world. The
  // empty set has no flows, not even on the day of the deposits.
  const Case cases[] = {
      {{"a", "b"}, "20000/0 cashAmount", "none"},
      {{"a"}, "10000/0 cashAmount", "0/10000 cashAmount"},
      {{"b"}, "10000/0 cashAmount", "10000/0 cashAmount"},
      {{}, "none", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members.size());
    const DayFlows flows = buildScopeFlows(r->facts(), r->ledger(), r->surfaces(), ScopeMembers(c.members));
    EXPECT_EQ(flowText(flows, mar(1)), c.day1);
    EXPECT_EQ(flowText(flows, mar(5)), c.day5);
  }
}

TEST(Flows, ArchivedAccountsStayOutOfTheScope) {
  Ledger l(mar(10));
  l.addAccount("a");
  l.addAccount("old").isArchived = true;
  l.add("dep-old", "old", "DEPOSIT", mar(1), "500");
  transfer(l, "out", "old", "TRANSFER_OUT", mar(3), "200", "g1");
  transfer(l, "in", "a", "TRANSFER_IN", mar(3), "200", "g1");
  const SharedKernelResult r = l.run();
  // An archived account gets no series and is not a member of the scope. Its transfer to a
  // therefore comes from outside, and the portfolio shows an inflow of 200 although both accounts
  // are in the ledger. Its own deposit of 500 never reaches the scope.
  EXPECT_EQ(r->accountSeries().find("old"), nullptr);
  EXPECT_EQ(valuationOn(r->portfolioSeries(), mar(1)), nullptr);  // a has no snapshot before its first event
  EXPECT_EQ(flowText(flowOn(r->portfolioSeries(), mar(3))), "200/0 cashAmount");
  EXPECT_EQ(flowText(flowOn(*r->accountSeries().find("a"), mar(3))), "200/0 cashAmount");
}

TEST(Flows, UnknownBoundaryMarksTheDayInBothScopes) {
  Ledger l(mar(10));
  l.addAccount("a");
  l.add("dep", "a", "DEPOSIT", mar(3), "100");
  // This leg has neither a group nor an external flag, so it cannot be told whether the 500 came
  // from outside. The amount is left out, and the source of the day is overridden even though the
  // deposit of 100 is known exactly.
  l.add("lonely", "a", "TRANSFER_IN", mar(3), "500");
  const SharedKernelResult r = l.run();
  EXPECT_EQ(flowText(flowOn(*r->accountSeries().find("a"), mar(3))), "100/0 unknownBoundaryTransfer");
  EXPECT_EQ(flowText(flowOn(r->portfolioSeries(), mar(3))), "100/0 unknownBoundaryTransfer");
}

TEST(Flows, ExchangeInsideOneAccountHasNoFlow) {
  Ledger l(mar(10));
  l.addAccount("a");
  l.fx("EUR", "USD", mar(1), "1.1");
  l.add("dep", "a", "DEPOSIT", mar(1), "1000");
  // Both legs lie in one account and are marked as not external: 110 USD leave and 100 EUR × 1.1 =
  // 110 USD arrive. They must not appear as 110/110, which would inflate both flows of the day.
  transfer(l, "sell-usd", "a", "TRANSFER_OUT", mar(4), "110", "x1").isExternal = false;
  KernelActivity& eur = transfer(l, "buy-eur", "a", "TRANSFER_IN", mar(4), "100", "x1");
  eur.currency = "EUR";
  eur.isExternal = false;
  const SharedKernelResult r = l.run();
  EXPECT_EQ(flowText(flowOn(*r->accountSeries().find("a"), mar(4))), "0/0 noFlow");
  EXPECT_EQ(flowText(flowOn(r->portfolioSeries(), mar(4))), "-/- noFlow");
}

TEST(Flows, SourcesOfOneDayCombine) {
  Ledger l(mar(10));
  l.addAccount("a");
  l.addAsset("Q");  // quoted
  l.addAsset("N");  // never quoted
  l.quote("Q", mar(1), "20");
  // Brings in 3 units without a cash amount, so the flow has to be valued from a quote or, failing
  // that, from the unit price. The external flag is needed because there is no second leg to show
  // where the units came from.
  auto securityIn = [&](std::string id, KernelDate d, std::string asset, const char* price) {
    KernelActivity& a = l.add(std::move(id), "a", "TRANSFER_IN", d, nullptr);
    a.assetId = std::move(asset);
    a.quantity = D("3");
    if (price) a.unitPrice = D(price);
    a.isExternal = true;
  };
  l.add("d1", "a", "DEPOSIT", mar(2), "100");
  l.add("d2", "a", "DEPOSIT", mar(2), "50");
  l.add("d3", "a", "DEPOSIT", mar(3), "100");
  securityIn("s3", mar(3), "Q", "15");
  l.add("d4", "a", "DEPOSIT", mar(4), "100");
  securityIn("s4", mar(4), "N", "15");
  securityIn("s5", mar(5), "N", nullptr);
  l.add("w6", "a", "WITHDRAWAL", mar(6), "100");
  const SharedKernelResult r = l.run();
  const ValuationSeries& s = *r->accountSeries().find("a");
  EXPECT_EQ(flowText(flowOn(s, mar(2))), "150/0 cashAmount");
  // A quote takes precedence over the booked price: 100 + 3 × 20 = 160, not 100 + 3 × 15. The
  // source stays exact because both parts are known at market.
  EXPECT_EQ(flowText(flowOn(s, mar(3))), "160/0 mixedExact");  // 3 × 20 at market
  EXPECT_EQ(flowText(flowOn(s, mar(4))), "145/0 mixed");       // 3 × 15 from the book basis
  // With neither quote nor price the units have no value to report, so the amount is 0 and the
  // source says unknown. Readers must look at the source, since the 0 does not mean that nothing
  // came in.
  EXPECT_EQ(flowText(flowOn(s, mar(5))), "0/0 unknown");
  EXPECT_EQ(flowText(flowOn(s, mar(6))), "0/100 cashAmount");
  EXPECT_EQ(flowText(flowOn(r->portfolioSeries(), mar(5))), "-/- unknown");
}

TEST(Flows, CashFlowsWithoutARateAreReportedByEachScope) {
  Ledger l(mar(10));
  l.addAccount("eur", "EUR");
  l.addAccount("eur2", "EUR");
  l.add("dep", "eur", "DEPOSIT", mar(2), "100", "EUR");
  transfer(l, "out", "eur", "TRANSFER_OUT", mar(3), "40", "g").currency = "EUR";
  transfer(l, "in", "eur2", "TRANSFER_IN", mar(3), "40", "g").currency = "EUR";
  const SharedKernelResult r = l.run();
  std::vector<std::string> flowMessages;
  for (std::size_t i = 0; i < r->valueDiagnostics().size(); ++i) {
    const KernelDiagnostic d = r->valueDiagnostics().at(i);
    // Entries from flows name their activity, whereas the missing rates of single valuation days
    // do not; this separates the two kinds in one list.
    if (d.activityId) {
      flowMessages.push_back(d.message);
      EXPECT_EQ(d.code, DiagnosticCode::missingFx);
      EXPECT_EQ(d.severity, DiagnosticSeverity::warning);
      EXPECT_FALSE(d.assetId);
    }
  }
  // The deposit in both passes, the internal legs in the account pass only.
  const std::vector<std::string> expected = {
      "活动 dep 缺少现金流折算汇率，收益计算将不可用", "活动 out 缺少现金流折算汇率，收益计算将不可用",
      "活动 in 缺少现金流折算汇率，收益计算将不可用", "活动 dep 缺少现金流折算汇率，收益计算将不可用"};
  EXPECT_EQ(flowMessages, expected);
  // A cash flow without a rate cannot be expressed in the base currency, so the day shows 0 with
  // source unknown and not the 100 EUR taken as dollars.
  EXPECT_EQ(flowText(flowOn(*r->accountSeries().find("eur"), mar(2))), "0/0 unknown");
  EXPECT_EQ(r->valueDiagnostics().at(0).accountId, "eur");
  EXPECT_EQ(r->valueDiagnostics().at(0).date, mar(2));
}

TEST(Flows, FlowsOnDaysWithoutValuationsAreDropped) {
  Ledger l(mar(10));
  l.addAccount("a");
  l.add("dep", "a", "DEPOSIT", mar(2), "100");
  // This deposit lies after the 10th, the last day valued. Its flow must neither extend the series
  // nor be moved to the last day.
  l.add("late", "a", "DEPOSIT", mar(20), "100");
  const SharedKernelResult r = l.run();
  for (const DailyValuation& v : r->portfolioSeries().valuations) {
    if (v.date != mar(2)) EXPECT_EQ(v.flow.source, FlowSource::noFlow) << v.date.dayKey();
  }
  EXPECT_EQ(r->portfolioSeries().valuations.back().date, mar(10));
}

// -------------------------------------------------------------- aggregation

DailyValuation accountDay(std::string scope, KernelDate d, const char* total, ValueStatus value, BasisStatus basis) {
  // The account is in EUR at a rate of 2, so a total of 10 is 20 in the base currency. If the
  // scope summed the account's own figures by mistake, each expected total would be off by half.
  DailyValuation v;
  v.scope = std::move(scope);
  v.date = d;
  v.currency = "EUR";
  v.fxRateToBase = D("2");
  v.totalValue = D(total);
  v.totalValueBase = D(total) * D("2");
  v.cashBalanceBase = v.totalValueBase;
  v.valueStatus = value;
  v.basisStatus = basis;
  // Every account day carries a flow of 1 that must not show up in the scope. Scope flows come
  // from the list passed in, because summing those of the members would count internal transfers.
  v.flow = DailyFlow{D("1"), D("0"), FlowSource::cashAmount};
  return v;
}

TEST(ScopeAggregation, SumsBaseFiguresAndCombinesStatusesPerDate) {
  ValuationSeries x{"x", "EUR", {}, ValueDiagnostics::none()};
  ValuationSeries y{"y", "EUR", {}, ValueDiagnostics::none()};
  // The dates overlap in part: the 1st belongs to x alone, the 3rd to y alone, and the 2nd and 4th
  // to both. An account without a day adds nothing to it and does not worsen its status.
  x.valuations = {accountDay("x", mar(1), "10", ValueStatus::complete, BasisStatus::complete),
                  accountDay("x", mar(2), "10", ValueStatus::unavailable, BasisStatus::complete),
                  accountDay("x", mar(4), "10", ValueStatus::complete, BasisStatus::notApplicable)};
  y.valuations = {accountDay("y", mar(2), "5", ValueStatus::partialUnpriced, BasisStatus::partialUnknown),
                  accountDay("y", mar(3), "5", ValueStatus::partialUnpriced, BasisStatus::unknown),
                  accountDay("y", mar(4), "5", ValueStatus::complete, BasisStatus::notApplicable)};
  DayFlows flows;
  flows.add(mar(3).epochDay(), DailyFlow{D("7"), D("0"), FlowSource::cashAmount});
  flows.add(mar(9).epochDay(), DailyFlow{D("9"), D("0"), FlowSource::cashAmount});
  auto diagnostics = std::make_shared<ValueDiagnostics>();
  diagnostics->addFlowFx("act", "x", mar(1));
  // y is passed before x although x has the earliest date, so the result must be ordered by date
  // and not by member. The diagnostics handed in become those of the scope.
  const ValuationSeries s = aggregateScope({&y, &x}, flows, "USD", diagnostics);
  EXPECT_EQ(s.scope, "@scope");
  EXPECT_EQ(s.diagnostics->size(), 1u);
  struct Row {
    int day;
    const char* total;
    ValueStatus value;
    BasisStatus basis;
    const char* flow;
  };
  // The worse status wins on a shared day. On the 2nd x gives 20 and y gives 10, and unavailable
  // outranks partly unpriced. The 4th shows that two accounts without a basis stay not applicable
  // and do not turn into unknown.
  const Row rows[] = {
      {1, "20", ValueStatus::complete, BasisStatus::complete, "-/- noFlow"},
      {2, "30", ValueStatus::unavailable, BasisStatus::partialUnknown, "-/- noFlow"},
      {3, "10", ValueStatus::partialUnpriced, BasisStatus::unknown, "7/0 cashAmount"},
      {4, "30", ValueStatus::complete, BasisStatus::notApplicable, "-/- noFlow"},
  };
  ASSERT_EQ(s.valuations.size(), std::size(rows));  // the flow of the 9th has no valuation
  for (std::size_t i = 0; i < s.valuations.size(); ++i) {
    const DailyValuation& v = s.valuations[i];
    const Row& row = rows[i];
    SCOPED_TRACE(row.day);
    EXPECT_EQ(v.date, mar(row.day));
    EXPECT_EQ(v.currency, "USD");
    EXPECT_EQ(str(v.totalValue), row.total);
    EXPECT_EQ(str(v.totalValueBase), row.total);
    EXPECT_EQ(str(v.cashBalance), row.total);
    EXPECT_EQ(str(v.fxRateToBase), "1");
    EXPECT_EQ(v.valueStatus, row.value);
    EXPECT_EQ(v.basisStatus, row.basis);
    EXPECT_EQ(flowText(v.flow), row.flow);
  }
}

TEST(ScopeAggregation, NoValuedAccountStillCarriesTheDiagnostics) {
  Ledger l(mar(10));
  l.addAccount("old", "EUR").isArchived = true;
  l.add("dep", "old", "DEPOSIT", mar(2), "100", "EUR");
  const SharedKernelResult r = l.run();
  EXPECT_TRUE(r->accountSeries().empty());
  EXPECT_TRUE(r->portfolioSeries().valuations.empty());
  // The one entry is the deposit in EUR without a rate. The scope pass adds none, as the archived
  // account is not a member, but the list must still be attached to a series without valuations.
  EXPECT_EQ(r->portfolioSeries().diagnostics->size(), 1u);  // the account pass reads every event
}

// ------------------------------------------------------------ the stage

struct Staged {
  CanonicalFacts facts;
  CompiledLedger ledger;
  ResolvedSurfaces surfaces;
  ProjectionBundle bundle;
};

// Runs the stages by hand in the order they depend on each other: facts first, then ledger and
// surfaces from the facts, then the projection from all three. Holding them on the heap keeps
// their addresses fixed when the result is returned.
std::unique_ptr<Staged> stage(const Ledger& l) {
  auto s = std::make_unique<Staged>();
  s->facts = normalizeKernelFacts(l.in);
  s->ledger = compileLedger(s->facts);
  s->surfaces = resolveSurfaces(s->facts.activities, s->facts.policy.asOf, s->facts.fxRates, s->facts.quotes);
  s->bundle = projectLedger(s->facts, s->ledger, {}, {}, true, {}, {}, s->surfaces);
  return s;
}

TEST(ValuePortfolio, ValuesOnlyTheAccountsItShouldAndReportsEach) {
  Ledger l(mar(5));
  l.addAccount("a");
  l.addAccount("arch").isArchived = true;
  l.addAccount("bad").accountingIssue = "不支持的 pooling scope: x";
  l.addAccount("hold").trackingMode = KernelTrackingMode::holdings;
  l.addAccount("empty");
  l.add("dep", "a", "DEPOSIT", mar(2), "100");
  const auto s = stage(l);
  // Only a has snapshots.
  ProjectionBundle onlyA;
  // The bundle holds snapshots for a alone, so "empty" shows that an account without snapshots
  // still gets a series, just without days. The accounts arch, bad and hold are missing for
  // reasons of their own: archived, an accounting issue, and holdings tracking while the flag is
  // false.
  onlyA.accountSnapshots.put("a", *s->bundle.accountSnapshots.find("a"));
  std::vector<KernelProgress> progress;
  const ValueBundle b = valuePortfolio(s->facts, s->ledger, onlyA, s->surfaces, false,
                                       [&](const KernelProgress& p) { progress.push_back(p); });
  std::vector<std::string> valued;
  for (const auto& [id, series] : b.accounts) valued.push_back(id);
  EXPECT_EQ(valued, (std::vector<std::string>{"a", "empty"}));
  EXPECT_TRUE(b.accounts.find("empty")->valuations.empty());
  // The deposit is on the 2nd and the ledger ends on the 5th, which makes four days.
  EXPECT_EQ(b.accounts.find("a")->valuations.size(), 4u);
  // Counted in accounts, skipped ones included, rising as the days are valued.
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.front(), (KernelProgress{KernelStage::value, 0, 5}));
  EXPECT_EQ(progress.back(), (KernelProgress{KernelStage::value, 5, 5}));
  // Progress must rise strictly, so a report that repeats the previous count is a failure too. The
  // total is 5 because skipped accounts count as done; otherwise the last report would stop short
  // of the end.
  for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i].done, progress[i - 1].done);

  // With the flag set to true and the full projection as input, the holdings account is valued as
  // well.
  const ValueBundle withHoldings = valuePortfolio(s->facts, s->ledger, s->bundle, s->surfaces, true);
  EXPECT_NE(withHoldings.accounts.find("hold"), nullptr);
}

TEST(ValuePortfolio, CooperativeFormGivesTheSameBundle) {
  Ledger l = twoAccounts();
  // This account has no rate to USD, which gives both forms diagnostics to compare; the last check
  // of the test makes sure that the lists were not just equally empty.
  l.addAccount("eur", "EUR");
  l.add("dep-eur", "eur", "DEPOSIT", mar(2), "100", "EUR");
  const auto s = stage(l);
  const ValueBundle sync = valuePortfolio(s->facts, s->ledger, s->bundle, s->surfaces);
  YieldingKernelScheduler scheduler;
  std::vector<KernelProgress> progress;
  const ValueBundle async = cindral::testing::waitTask(valuePortfolioAsync(
      s->facts, s->ledger, [&](const KernelProgress& p) { progress.push_back(p); }, s->bundle, scheduler,
      s->surfaces));
  // The task must have offered the scheduler a chance to interrupt it; an equal bundle alone would
  // not tell the cooperative form from the plain one.
  EXPECT_GT(scheduler.checkpoints(), 0);
  ASSERT_EQ(async.accounts.size(), sync.accounts.size());
  for (std::size_t i = 0; i < sync.accounts.size(); ++i) {
    EXPECT_EQ(async.accounts.at(i).second.valuations, sync.accounts.at(i).second.valuations);
  }
  EXPECT_EQ(async.portfolio.valuations, sync.portfolio.valuations);
  EXPECT_EQ(async.diagnostics->toList(), sync.diagnostics->toList());
  EXPECT_FALSE(sync.diagnostics->empty());
}

// A revaluation values the last days of each account: only the flows of
// those days are valued, and each day equals the whole valuation's.
TEST(ValuePortfolio, AccountsOnTheirDaysEqualTheWholeValuation) {
  Ledger l = twoAccounts();
  l.addAccount("eur", "EUR");
  l.add("dep-eur", "eur", "DEPOSIT", mar(2), "100", "EUR");
  l.add("wd-a", "a", "WITHDRAWAL", mar(8), "5");
  l.add("wd-eur", "eur", "WITHDRAWAL", mar(9), "20", "EUR");
  const auto s = stage(l);
  struct Case {
    const char* name;
    std::map<std::string, KernelDate> from;
  };
  // The cases differ in where the days start. With equal starts one range of days fits every
  // account; with starts on the 5th, 7th and 9th a flow may be in range for one account and out of
  // range for another; and in the last case two accounts have no days at all.
  const Case cases[] = {
      {"the same days", {{"a", mar(4)}, {"b", mar(4)}, {"eur", mar(4)}}},
      {"days of their own", {{"a", mar(5)}, {"b", mar(7)}, {"eur", mar(9)}}},
      {"one account", {{"a", mar(8)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProjectionBundle cut;
    for (const auto& [id, from] : c.from) {
      std::vector<DailyAccountSnapshot> days;
      for (const DailyAccountSnapshot& snapshot : *s->bundle.accountSnapshots.find(id)) {
        // The start day itself is kept, so a cut from the 5th still includes the transfer of that
        // day.
        if (!(snapshot.date() < from)) days.push_back(snapshot);
      }
      cut.accountSnapshots.put(id, std::move(days));
    }
    // Both forms receive the same cut snapshots, so a difference can come just from how each one
    // selects and values the flows.
    const ValueBundle whole = valuePortfolio(s->facts, s->ledger, cut, s->surfaces);
    const ValueBundle onTheirDays = valueAccountsOnTheirDays(s->facts, s->ledger, cut, s->surfaces);
    ASSERT_EQ(onTheirDays.accounts.size(), whole.accounts.size());
    for (std::size_t i = 0; i < whole.accounts.size(); ++i) {
      EXPECT_EQ(onTheirDays.accounts.at(i).first, whole.accounts.at(i).first);
      EXPECT_EQ(onTheirDays.accounts.at(i).second.valuations, whole.accounts.at(i).second.valuations);
    }
      // The case starting on the 8th has no valuation for the 5th, and looking one up would fail.
      // Checking the flows by value guards against both forms losing them in the same way.
      if (c.from.count("a") && c.from.at("a") <= mar(5)) {
        // (The flows of the days valued are there: the transfer and the withdrawal.)
        const ValuationSeries& a = *onTheirDays.accounts.find("a");
        EXPECT_EQ(flowText(flowOn(a, mar(5))), "0/10000 cashAmount");
        EXPECT_EQ(flowText(flowOn(a, mar(8))), "0/5 cashAmount");
      }
  }
}

}  // namespace
}  // namespace cindral::kernel::testing
