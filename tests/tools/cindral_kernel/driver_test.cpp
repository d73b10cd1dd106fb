// The driver on database files: every path of the plan, and for each fault
// of the incremental paths a ledger that shows it, compared with a store
// rebuilt from scratch.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "driver_fixture.h"
#include "core/domain/text_rules.h"
#include "features/portfolio/data/kernel_input_mapper.h"
#include "features/portfolio/domain/kernel/portfolio_kernel.h"
#include "portfolio/data/projection_repository.h"
#include "portfolio/domain/projection/json_writer.h"
#include "portfolio/domain/projection/projection_codec.h"

namespace cindral::tools {
namespace {

using namespace testing;

// Deposit 400; buy 10 @ 10, 10 @ 14, 10 @ 12 of X.
void threeBuys(LedgerDatabase& s) {
  s.account("acc");
  s.asset("X");
  s.activity("dep", "acc", "deposit", at(2024, 1, 2), std::nullopt, {.amount = "400"});
  s.activity("buyA", "acc", "buy", at(2024, 1, 2), "X", {.quantity = "10", .price = "10", .amount = "100"});
  s.activity("buyB", "acc", "buy", at(2024, 2, 1), "X", {.quantity = "10", .price = "14", .amount = "140"});
  s.activity("buyC", "acc", "buy", at(2024, 3, 1), "X", {.quantity = "10", .price = "12", .amount = "120"});
  s.quote("X", at(2024, 1, 2), "10");
  s.quote("X", at(2024, 2, 1), "14");
  s.quote("X", at(2024, 3, 1), "12");
  s.quote("X", at(2024, 5, 1), "15");
}

TEST_F(IncrementalVsFull, EveryPathOnTheHandLedger) {
  both(threeBuys);
  both([](LedgerDatabase& s) {
    s.activity("sell", "acc", "sell", at(2024, 4, 1), "X", {.quantity = "15", .price = "16", .amount = "240"});
  });
  EXPECT_EQ(check(day(2024, 6, 30)), "full");
  EXPECT_EQ(inc->lines("SELECT realized FROM lot_disposal_records"), (std::vector<std::string>{"'70'"}));
  EXPECT_EQ(check(day(2024, 6, 30)), "cache-hit");

  both([](LedgerDatabase& s) { s.quote("X", at(2024, 5, 1), "17"); });
  EXPECT_EQ(check(day(2024, 6, 30)), "revalue");

  both([](LedgerDatabase& s) {
    s.asset("Y");
    s.quote("Y", at(2024, 5, 1), "3");
  });
  EXPECT_EQ(check(day(2024, 6, 30)), "facts-only");
  // Its line counts the quotes of the whole facts, though it read only Y's.
  both([](LedgerDatabase& s) { s.quote("Y", at(2024, 5, 2), "4"); });
  const DriverOutcome factsOnly = drive(*inc, day(2024, 6, 30));
  EXPECT_EQ(factsOnly.path, "facts-only");
  EXPECT_NE(factsOnly.timingLine.find(" quotes=" + std::to_string(factsOnly.result->facts().quotes.size()) + " "),
            std::string::npos)
      << factsOnly.timingLine;
  EXPECT_EQ(factsOnly.result->facts().quotes.size(), 6u);

  both([](LedgerDatabase& s) {
    s.activity("div", "acc", "dividend", at(2024, 5, 15), "X", {.amount = "7"});
  });
  EXPECT_EQ(check(day(2024, 6, 30)), "incremental");

  both([](LedgerDatabase& s) { s.exec("UPDATE asset_records SET contract_multiplier = '2' WHERE id = 'X'"); });
  EXPECT_EQ(check(day(2024, 6, 30)), "incremental");

  both([](LedgerDatabase& s) {
    s.account("eur", "EUR");
    s.fxAsset("fxEU", "EUR", "USD");
    s.quote("fxEU", at(2024, 1, 2), "1.1", "USD");
    s.activity("edep", "eur", "deposit", at(2024, 1, 3), std::nullopt, {.amount = "100", .currency = "EUR"});
  });
  check(day(2024, 6, 30));
  both([](LedgerDatabase& s) { s.quote("fxEU", at(2024, 6, 1), "1.3", "USD"); });
  EXPECT_EQ(check(day(2024, 6, 30)), "incremental");

  EXPECT_EQ(check(day(2024, 7, 5)), "incremental");  // a new day
  EXPECT_EQ(check(day(2024, 7, 5)), "cache-hit");
}

// Replaces the keyframes stored for an account before `before` by the
// account's real state on those days (what a kernel whose keyframes keep
// their lots stores), so that a refold seeds from them.
void keepLotsInKeyframes(LedgerDatabase& s, const std::string& accountId, std::vector<KernelDate> days) {
  const auto rows = s.run([](db::DatabaseSession& session) {
    return std::make_tuple(session.select(db::AccountRecordsTable(), "WHERE deleted_at IS NULL"),
                           session.select(db::ActivityRecordsTable(), "WHERE deleted_at IS NULL"),
                           session.select(db::AssetRecordsTable(), "WHERE deleted_at IS NULL"),
                           session.select(db::QuoteRecordsTable(), "WHERE deleted_at IS NULL"));
  });
  for (KernelDate d : days) {
    auto request = portfolio::buildKernelRequest(std::get<0>(rows), std::get<1>(rows), KernelTime::localWall(d),
                                                 std::get<2>(rows), "USD", std::get<3>(rows), "UTC");
    const auto result = kernel::PortfolioKernel::compute(request.inputs, true, {}, {}, {}, {});
    const std::string payload = projection::accountStateText(*result->accountStates().find(accountId));
    s.run([=](db::DatabaseSession& session) {
      auto row = db::ProjectionKeyframeRecordsCompanion::insert(accountId, projection::storedDay(d), payload, UnixTime(1));
      row.version = std::int64_t{2};
      session.insertOrUpdate(db::ProjectionKeyframeRecordsTable(), row);
    });
  }
}

TEST_F(IncrementalVsFull, RefoldFromAKeyframeKeepsLotsDisposalsAndEarlierIssues) {
  both(threeBuys);
  both([](LedgerDatabase& s) {
    s.asset("Z");
    // Before the keyframe: a sale of X and an oversold sale of Z (an issue).
    s.activity("early", "acc", "sell", at(2024, 2, 15), "X", {.quantity = "2", .price = "15", .amount = "30"});
    s.activity("over", "acc", "sell", at(2024, 1, 10), "Z", {.quantity = "1", .price = "5", .amount = "5"});
  });
  EXPECT_EQ(check(day(2024, 4, 30)), "full");
  keepLotsInKeyframes(*inc, "acc", {day(2024, 3, 1)});

  // A sale after the keyframe: the refold starts on 2 March from the stored
  // state with its three lots, so FIFO still takes the rest of the oldest
  // lot first (8 @ 10 and 7 @ 14 against 240: 62).
  both([](LedgerDatabase& s) {
    s.activity("sell", "acc", "sell", at(2024, 4, 1), "X", {.quantity = "15", .price = "16", .amount = "240"});
  });
  EXPECT_EQ(check(day(2024, 4, 30)), "incremental");
  EXPECT_EQ(inc->lines("SELECT close_activity_id, realized FROM lot_disposal_records"),
            (std::vector<std::string>{"'early' | '10'", "'sell' | '62'"}));
  EXPECT_EQ(inc->count("lot_records", "id LIKE '%snapshot:%'"), 0);
  EXPECT_EQ(inc->count("projection_state_records", "scope = 'acc' AND activity_issues LIKE '%over%'"), 1);
}

TEST_F(IncrementalVsFull, StaleKeyframesDoNotSeedLaterRefolds) {
  both([](LedgerDatabase& s) {
    s.account("A");
    s.activity("d1", "A", "deposit", at(2024, 1, 5), std::nullopt, {.amount = "100"});
    s.activity("d2", "A", "deposit", at(2024, 2, 5), std::nullopt, {.amount = "100"});
  });
  EXPECT_EQ(check(day(2024, 3, 15)), "full");
  // The 15 March keyframe was taken before this deposit of the 10th.
  both([](LedgerDatabase& s) { s.activity("d3", "A", "deposit", at(2024, 3, 10), std::nullopt, {.amount = "7"}); });
  EXPECT_EQ(check(day(2024, 3, 20)), "incremental");
  EXPECT_EQ(inc->count("projection_keyframe_records", "date = " + std::to_string(at(2024, 3, 15).seconds())), 0);
  both([](LedgerDatabase& s) { s.activity("d4", "A", "deposit", at(2024, 3, 18), std::nullopt, {.amount = "1"}); });
  EXPECT_EQ(check(day(2024, 3, 20)), "incremental");
}

TEST_F(IncrementalVsFull, RefoldsTakeTheOtherLegOfATransfer) {
  both([](LedgerDatabase& s) {
    s.account("A");
    s.account("B");
    s.activity("da", "A", "deposit", at(2024, 1, 5), std::nullopt, {.amount = "1000"});
    s.activity("db", "B", "deposit", at(2024, 1, 5), std::nullopt, {.amount = "100"});
    s.activity("out", "A", "transfer_out", at(2024, 3, 10), std::nullopt, {.amount = "300", .group = "g1"});
    s.activity("in", "B", "transfer_in", at(2024, 3, 10), std::nullopt, {.amount = "300", .group = "g1"});
  });
  EXPECT_EQ(check(day(2024, 3, 31)), "full");
  // Only A changes; its refold replays the out leg of 10 March.
  both([](LedgerDatabase& s) { s.activity("fee", "A", "fee", at(2024, 3, 5), std::nullopt, {.amount = "5"}); });
  EXPECT_EQ(check(day(2024, 3, 31)), "incremental");
}

// The account a transfer takes along is replayed, but its rows come out as
// stored: it is not written and its rows stay (their write times show it),
// while A's from its start are written anew and every row matches a store
// rebuilt from scratch. The same with a holdings-mode account beside them
// (which the augmentation values afresh each time).
TEST_F(IncrementalVsFull, RowsARefoldWritesUnchangedStayAsStored) {
  both([](LedgerDatabase& s) {
    s.account("A");
    s.account("B");
    s.asset("X");
    s.activity("da", "A", "deposit", at(2024, 1, 5), std::nullopt, {.amount = "1000"});
    s.activity("db", "B", "deposit", at(2024, 1, 5), std::nullopt, {.amount = "100"});
    s.activity("bx", "B", "buy", at(2024, 1, 6), "X", {.quantity = "2", .price = "10", .amount = "20"});
    s.activity("out", "A", "transfer_out", at(2024, 11, 10), std::nullopt, {.amount = "300", .group = "g1"});
    s.activity("in", "B", "transfer_in", at(2024, 11, 10), std::nullopt, {.amount = "300", .group = "g1"});
  });
  // After a full run, an edit of A before its transfer to B.
  const auto expectBLeftAsStored = [&](const std::string& fee) {
    waitTask(ProjectionRepository(inc->db).rebuild());
    EXPECT_EQ(check(day(2024, 12, 31)), "full");
    inc->exec("UPDATE projection_keyframe_records SET created_at = 1; UPDATE projection_snapshot_records SET "
              "updated_at = 1; UPDATE daily_account_valuation_records SET updated_at = 1; UPDATE lot_records SET "
              "updated_at = 1");
    const auto keptRows = [&](const std::string& account) {
      return inc->count("projection_keyframe_records", "account_id = '" + account + "' AND created_at = 1");
    };
    const std::int64_t keyframesOfB = keptRows("B");
    ASSERT_GT(keyframesOfB, 3);
    both([&](LedgerDatabase& s) { s.activity(fee, "A", "fee", at(2024, 11, 5), std::nullopt, {.amount = "5"}); });
    const DriverOutcome outcome = drive(*inc, day(2024, 12, 31));
    EXPECT_EQ(outcome.path, "incremental");
    EXPECT_NE(outcome.timingLine.find("write=dirty:1a/"), std::string::npos) << outcome.timingLine;
    EXPECT_EQ(keptRows("B"), keyframesOfB);
    EXPECT_EQ(inc->count("daily_account_valuation_records", "account_id = 'B' AND updated_at <> 1"), 0);
    EXPECT_EQ(inc->count("lot_records", "account_id = 'B' AND updated_at <> 1"), 0);
    EXPECT_EQ(inc->count("projection_keyframe_records", "account_id = 'A' AND created_at = 1 AND date >= " +
                                                             std::to_string(at(2024, 11, 5).seconds())),
              0);
    EXPECT_EQ(inc->lines("SELECT account_id FROM projection_snapshot_records WHERE updated_at = 1 AND account_id IN "
                         "('A', 'B')"),
              (std::vector<std::string>{"'B'"}));
    EXPECT_EQ(check(day(2024, 12, 31)), "cache-hit");
    const auto keyframes = [](LedgerDatabase& store) {
      return store.lines("SELECT account_id, date, version, payload_json FROM projection_keyframe_records ORDER BY "
                         "account_id, date");
    };
    EXPECT_TRUE(keyframes(*inc) == keyframes(*full)) << difference(keyframes(*inc), keyframes(*full));
  };
  expectBLeftAsStored("fee");
  // The same with a holdings-mode account beside them, which the
  // augmentation values afresh each time.
  both([](LedgerDatabase& s) {
    s.account("H");
    s.quote("X", at(2024, 1, 6), "10");
    s.exec("UPDATE account_records SET tracking_mode = 'holdings' WHERE id = 'H';"
           "INSERT INTO holdings_snapshot_records (id, account_id, snapshot_date, created_at) VALUES ('s1', 'H', " +
           std::to_string(at(2024, 2, 1).seconds()) +
           ", 1);"
           "INSERT INTO snapshot_position_records (id, snapshot_id, asset_id, quantity, currency) VALUES "
           "('p1', 's1', 'X', '3', 'USD');");
  });
  expectBLeftAsStored("fee2");
}

// Keyframes of the text form written before the binary one count as the
// same when they read back as the run's text: the partner is not written.
TEST_F(IncrementalVsFull, AnOlderFormsKeyframesOfAPartnerCompareByTheirText) {
  both([](LedgerDatabase& s) {
    s.account("A");
    s.account("B");
    s.asset("X");
    s.activity("da", "A", "deposit", at(2024, 1, 5), std::nullopt, {.amount = "1000"});
    s.activity("db", "B", "deposit", at(2024, 1, 5), std::nullopt, {.amount = "100"});
    s.activity("bx", "B", "buy", at(2024, 1, 6), "X", {.quantity = "2", .price = "10.125", .amount = "20.25"});
    s.activity("out", "A", "transfer_out", at(2024, 11, 10), std::nullopt, {.amount = "300", .group = "g1"});
    s.activity("in", "B", "transfer_in", at(2024, 11, 10), std::nullopt, {.amount = "300", .group = "g1"});
  });
  EXPECT_EQ(check(day(2024, 12, 31)), "full");
  inc->run([](db::DatabaseSession& s) {
    std::vector<std::pair<std::int64_t, std::string>> texts;
    s.query("SELECT date, payload_json, version FROM projection_keyframe_records WHERE account_id = 'B'", {},
            [&](const db::SqliteStatement& r) {
              const auto text = projection::keyframeText(r.valueAt(1).text, std::get<std::int64_t>(r.value(2)));
              ASSERT_TRUE(text.has_value());
              texts.emplace_back(std::get<std::int64_t>(r.value(0)), *text);
            });
    for (const auto& [date, text] : texts) {
      const db::SqlValue args[] = {text, std::int64_t{projection::kLotKeyframeVersion}, date};
      s.execute("UPDATE projection_keyframe_records SET payload_json = ?, version = ?, created_at = 1 "
                "WHERE account_id = 'B' AND date = ?",
                args, {"projection_keyframe_records"});
    }
  });
  const std::int64_t keyframesOfB = inc->count("projection_keyframe_records", "account_id = 'B' AND version = 3");
  ASSERT_GT(keyframesOfB, 3);
  both([](LedgerDatabase& s) { s.activity("fee", "A", "fee", at(2024, 11, 5), std::nullopt, {.amount = "5"}); });
  const DriverOutcome outcome = drive(*inc, day(2024, 12, 31));
  EXPECT_NE(outcome.timingLine.find("write=dirty:1a/"), std::string::npos) << outcome.timingLine;
  EXPECT_EQ(inc->count("projection_keyframe_records", "account_id = 'B' AND version = 3 AND created_at = 1"),
            keyframesOfB);
  EXPECT_EQ(check(day(2024, 12, 31)), "cache-hit");
}

// A: two buys of X, 5 X moved to B on 10 December, 300 cash moved to C in
// March. The kernel's own keyframes of October to December, and of the
// quarter starts before, keep their lots.
void threeAccountsWithTransfers(LedgerDatabase& s) {
  s.account("A");
  s.account("B");
  s.account("C");
  s.asset("X");
  s.activity("da", "A", "deposit", at(2024, 1, 5), std::nullopt, {.amount = "1000"});
  s.activity("dc", "C", "deposit", at(2024, 1, 5), std::nullopt, {.amount = "50"});
  s.activity("b1", "A", "buy", at(2024, 2, 1), "X", {.quantity = "10", .price = "10", .amount = "100"});
  s.activity("b2", "A", "buy", at(2024, 11, 15), "X", {.quantity = "10", .price = "14", .amount = "140"});
  s.activity("cout", "A", "transfer_out", at(2024, 3, 10), std::nullopt, {.amount = "300", .group = "early"});
  s.activity("cin", "C", "transfer_in", at(2024, 3, 10), std::nullopt, {.amount = "300", .group = "early"});
  s.activity("xout", "A", "transfer_out", at(2024, 12, 10), "X", {.quantity = "5", .group = "late"});
  s.activity("xin", "B", "transfer_in", at(2024, 12, 10), "X", {.quantity = "5", .group = "late"});
  s.quote("X", at(2024, 2, 1), "10");
  s.quote("X", at(2024, 12, 2), "15");
}

TEST_F(IncrementalVsFull, RecentEditsRefoldFromAMonthStartKeyframe) {
  both(threeAccountsWithTransfers);
  EXPECT_EQ(check(day(2024, 12, 31)), "full");
  EXPECT_EQ(inc->lines("SELECT account_id, date FROM projection_keyframe_records WHERE account_id = 'A' ORDER BY date"),
            (std::vector<std::string>{"'A' | " + std::to_string(at(2024, 4, 1).seconds()),
                                      "'A' | " + std::to_string(at(2024, 7, 1).seconds()),
                                      "'A' | " + std::to_string(at(2024, 10, 1).seconds()),
                                      "'A' | " + std::to_string(at(2024, 11, 1).seconds()),
                                      "'A' | " + std::to_string(at(2024, 12, 1).seconds()),
                                      "'A' | " + std::to_string(at(2024, 12, 31).seconds())}));

  // A sale on 20 December: A restarts after its 1 December keyframe, so only
  // the December transfer pulls B in, from its leg's day; C's March transfer
  // is not replayed. FIFO takes the 5 @ 10 left after the transfer, then
  // 3 @ 14 (8 @ 16 = 128 against 92: 36).
  both([](LedgerDatabase& s) {
    s.activity("sell", "A", "sell", at(2024, 12, 20), "X", {.quantity = "8", .price = "16", .amount = "128"});
  });
  DriverOutcome outcome = drive(*inc, day(2024, 12, 31));
  EXPECT_EQ(outcome.path, "incremental");
  auto sortedAccounts = [](const auto& o) {
    std::vector<std::string> accounts = o.plan.accounts;
    std::sort(accounts.begin(), accounts.end());
    return accounts;
  };
  EXPECT_EQ(sortedAccounts(outcome), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(outcome.plan.startDates.at("A"), day(2024, 12, 10));
  EXPECT_EQ(outcome.plan.startDates.at("B"), day(2024, 12, 10));
  EXPECT_EQ(check(day(2024, 12, 31)), "cache-hit");  // and equal to a run from scratch
  EXPECT_EQ(inc->lines("SELECT close_activity_id, realized FROM lot_disposal_records"),
            (std::vector<std::string>{"'sell' | '36'"}));
  EXPECT_EQ(inc->count("lot_records", "id LIKE '%snapshot:%'"), 0);

  // A fee on 1 December restarts after the 1 November keyframe.
  both([](LedgerDatabase& s) { s.activity("fee", "A", "fee", at(2024, 12, 1), std::nullopt, {.amount = "2"}); });
  outcome = drive(*inc, day(2024, 12, 31));
  EXPECT_EQ(sortedAccounts(outcome), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(check(day(2024, 12, 31)), "cache-hit");

  // A fee in September restarts after the 1 July keyframe, a quarter back.
  both([](LedgerDatabase& s) { s.activity("fee2", "A", "fee", at(2024, 9, 20), std::nullopt, {.amount = "3"}); });
  outcome = drive(*inc, day(2024, 12, 31));
  EXPECT_EQ(sortedAccounts(outcome), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(check(day(2024, 12, 31)), "cache-hit");

  // Before the oldest kept keyframe: from the beginning, March transfer and
  // all.
  both([](LedgerDatabase& s) { s.activity("fee3", "A", "fee", at(2024, 3, 20), std::nullopt, {.amount = "3"}); });
  outcome = drive(*inc, day(2024, 12, 31));
  EXPECT_EQ(sortedAccounts(outcome), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(outcome.plan.startDates.at("C"), day(2024, 3, 10));
  EXPECT_EQ(check(day(2024, 12, 31)), "cache-hit");
}

// Cash moved from A to C over a month start: out on 29 November, in on
// 3 December. Cash legs hand no lots over, so a refold of C that replays its
// in leg takes A along for the pairing only: A keeps its own restart after
// the 1 December keyframe instead of going back to the out leg.
TEST_F(IncrementalVsFull, CashTransfersTakeTheOtherAccountAlongWithoutMovingItBack) {
  both([](LedgerDatabase& s) {
    s.account("A");
    s.account("C");
    s.activity("da", "A", "deposit", at(2024, 1, 5), std::nullopt, {.amount = "1000"});
    s.activity("dc", "C", "deposit", at(2024, 1, 5), std::nullopt, {.amount = "50"});
    s.activity("out", "A", "transfer_out", at(2024, 11, 29), std::nullopt, {.amount = "300", .group = "g"});
    s.activity("in", "C", "transfer_in", at(2024, 12, 3), std::nullopt, {.amount = "300", .group = "g"});
  });
  EXPECT_EQ(check(day(2024, 12, 31)), "full");
  both([](LedgerDatabase& s) { s.activity("fee", "C", "fee", at(2024, 12, 2), std::nullopt, {.amount = "4"}); });
  const DriverOutcome outcome = drive(*inc, day(2024, 12, 31));
  EXPECT_EQ(outcome.path, "incremental");
  ASSERT_TRUE(outcome.plan.startDates.count("A"));
  EXPECT_EQ(outcome.plan.startDates.at("A"), day(2024, 12, 3));
  EXPECT_EQ(outcome.plan.startDates.at("C"), day(2024, 12, 1));
  EXPECT_EQ(check(day(2024, 12, 31)), "cache-hit");  // and equal to a run from scratch
}

// 5 X leave A on 29 November and reach B on 3 December: A's 1 December
// keyframe carries them in flight. A sale in B on 5 December replays the in
// leg from B's own keyframe; A takes part from the in leg's day without going
// back to the out leg, and B still receives A's lots at A's cost.
TEST_F(IncrementalVsFull, SecurityTransfersInFlightTravelInTheSendersKeyframe) {
  both([](LedgerDatabase& s) {
    s.account("A");
    s.account("B");
    s.asset("X");
    s.activity("da", "A", "deposit", at(2024, 1, 5), std::nullopt, {.amount = "1000"});
    s.activity("b1", "A", "buy", at(2024, 2, 1), "X", {.quantity = "10", .price = "10", .amount = "100"});
    s.activity("xout", "A", "transfer_out", at(2024, 11, 29), "X", {.quantity = "5", .group = "t"});
    s.activity("xin", "B", "transfer_in", at(2024, 12, 3), "X", {.quantity = "5", .group = "t"});
    s.quote("X", at(2024, 2, 1), "10");
    s.quote("X", at(2024, 12, 2), "15");
  });
  EXPECT_EQ(check(day(2024, 12, 31)), "full");
  const auto frame = inc->run([](db::DatabaseSession& s) {
    std::optional<std::string> text;
    const db::SqlValue args[] = {at(2024, 12, 1).seconds()};
    s.query("SELECT payload_json, version FROM projection_keyframe_records WHERE account_id = 'A' AND date = ?", args,
            [&](const db::SqliteStatement& r) {
              text = projection::keyframeText(r.valueAt(0).text, std::get<std::int64_t>(r.value(1)));
            });
    return text;
  });
  ASSERT_TRUE(frame.has_value());
  EXPECT_NE(frame->find("\"inFlight\":[{\"pairId\":\"t\""), std::string::npos) << *frame;

  both([](LedgerDatabase& s) {
    s.activity("sell", "B", "sell", at(2024, 12, 5), "X", {.quantity = "2", .price = "16", .amount = "32"});
  });
  const DriverOutcome outcome = drive(*inc, day(2024, 12, 31));
  EXPECT_EQ(outcome.path, "incremental");
  ASSERT_TRUE(outcome.plan.startDates.count("A"));
  EXPECT_EQ(outcome.plan.startDates.at("A"), day(2024, 12, 3));
  EXPECT_EQ(check(day(2024, 12, 31)), "cache-hit");  // and equal to a run from scratch
  EXPECT_EQ(inc->lines("SELECT close_activity_id, realized FROM lot_disposal_records"),
            (std::vector<std::string>{"'sell' | '12'"}));
}

// The driver's log lines of one computation of "inc".
DriverOutcome driveLogged(LedgerDatabase& store, KernelDate asOf, std::vector<std::string>& lines) {
  projection::ProjectionCoordinator coordinator(std::make_unique<compute::WorkerKernelExecutor>(), {});
  DriverOptions options;
  options.asOf = asOf;
  options.zoneId = "Europe/Berlin";
  options.log = [&lines](const std::string& line) { lines.push_back(line); };
  DriverOutcome outcome = waitTask(refreshProjection(store.db, &coordinator, options));
  waitTask(coordinator.dispose());
  return outcome;
}

std::string planLine(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (line.find("需要重算") != std::string::npos) return line;
  }
  return {};
}

// Seven accounts whose December transfers cross each other's replays. A
// receives from B on 7 December lots B partly got from C on the 4th (FIFO
// hands C's older lot on first); A sends cash to D and lots to E, which also
// gets lots from G and sells some; B sends one lot on to F after it gave A
// its share. Every account restarts after its 1 December keyframe.
void crossingTransfers(LedgerDatabase& s) {
  for (const char* id : {"A", "B", "C", "D", "E", "F", "G"}) {
    s.account(id);
    s.activity(std::string("d") + id, id, "deposit", at(2024, 1, 5), std::nullopt, {.amount = "5000"});
  }
  s.asset("X");
  s.asset("Y");
  s.activity("bc", "C", "buy", at(2024, 2, 1), "X", {.quantity = "10", .price = "10", .amount = "100"});
  s.activity("bb", "B", "buy", at(2024, 3, 1), "X", {.quantity = "10", .price = "20", .amount = "200"});
  s.activity("bg", "G", "buy", at(2024, 2, 1), "Y", {.quantity = "10", .price = "30", .amount = "300"});
  s.activity("c2b-o", "C", "transfer_out", at(2024, 12, 3), "X", {.quantity = "5", .group = "c2b"});
  s.activity("c2b-i", "B", "transfer_in", at(2024, 12, 4), "X", {.quantity = "5", .group = "c2b"});
  s.activity("b2a-o", "B", "transfer_out", at(2024, 12, 6), "X", {.quantity = "8", .group = "b2a"});
  s.activity("b2a-i", "A", "transfer_in", at(2024, 12, 7), "X", {.quantity = "8", .group = "b2a"});
  s.activity("a2d-o", "A", "transfer_out", at(2024, 12, 10), std::nullopt, {.amount = "100", .group = "a2d"});
  s.activity("a2d-i", "D", "transfer_in", at(2024, 12, 11), std::nullopt, {.amount = "100", .group = "a2d"});
  s.activity("b2f-o", "B", "transfer_out", at(2024, 12, 15), "X", {.quantity = "1", .group = "b2f"});
  s.activity("b2f-i", "F", "transfer_in", at(2024, 12, 16), "X", {.quantity = "1", .group = "b2f"});
  s.activity("a2e-o", "A", "transfer_out", at(2024, 12, 22), "X", {.quantity = "6", .group = "a2e"});
  s.activity("a2e-i", "E", "transfer_in", at(2024, 12, 23), "X", {.quantity = "6", .group = "a2e"});
  s.activity("g2e-o", "G", "transfer_out", at(2024, 12, 26), "Y", {.quantity = "3", .group = "g2e"});
  s.activity("g2e-i", "E", "transfer_in", at(2024, 12, 27), "Y", {.quantity = "3", .group = "g2e"});
  s.activity("se", "E", "sell", at(2024, 12, 28), "X", {.quantity = "4", .price = "25", .amount = "100"});
  s.quote("X", at(2024, 2, 1), "10");
  s.quote("X", at(2024, 12, 2), "22");
  s.quote("Y", at(2024, 2, 1), "30");
  s.quote("Y", at(2024, 12, 2), "31");
}

// A refold runs seeded only the accounts whose results it must get right:
// the changed ones, and the senders of the lots they receive on the days
// they replay, each through its out leg; the plan's other accounts take part
// for the pairing of those legs alone. Each edit below equals a run from
// scratch.
TEST_F(IncrementalVsFull, ARefoldSeedsOnlyTheAccountsItMustGetRight) {
  both(crossingTransfers);
  EXPECT_EQ(check(day(2024, 12, 31)), "full");
  struct Edit {
    const char* what;
    const char* sql;
    const char* plan;  // what the plan line says
  };
  const Edit edits[] = {
      // A and E change (E through A's lots); B, C and G hand lots over; D
      // and F take part for their legs.
      {"a fee of A after its transfers in",
       "INSERT INTO activity_records (id, account_id, type, status, activity_date, amount, currency, created_at, "
       "updated_at) SELECT 'fee1', 'A', 'fee', 'POSTED', strftime('%s', '2024-12-20'), '2', 'USD', 1000, 1000",
       "accounts=7 changed=2 seeded=5"},
      // Before A's cash transfer to D: D still only takes part.
      {"a fee of A before its cash transfer",
       "INSERT INTO activity_records (id, account_id, type, status, activity_date, amount, currency, created_at, "
       "updated_at) SELECT 'fee2', 'A', 'fee', 'POSTED', strftime('%s', '2024-12-09'), '1', 'USD', 1000, 1000",
       "changed=2 seeded=5"},
      // A sale in B between what it received and what it hands to A: A, E
      // and F get other lots.
      {"a sale in B",
       "INSERT INTO activity_records (id, account_id, type, status, activity_date, quantity, unit_price, amount, "
       "asset_id, currency, created_at, updated_at) SELECT 'sb', 'B', 'sell', 'POSTED', strftime('%s', "
       "'2024-12-05'), '2', '21', '42', 'X', 'USD', 1000, 1000",
       "changed=4"},
      // The in leg no longer pairs: B's out leg changes too (both are
      // marked), and so does what A and B send on.
      {"A's in leg of B's lots changes its quantity",
       "UPDATE activity_records SET quantity = '6', updated_at = 2000 WHERE id = 'b2a-i'", "changed=4"},
      // D's account row: its pairs may have changed from its beginning, so A
      // changes from their legs on (and E through A).
      {"D's account row", "UPDATE account_records SET meta_json = '{}' WHERE id = 'D'", "changed=3"},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    both([&](LedgerDatabase& s) { s.exec(e.sql); });
    std::vector<std::string> lines;
    const DriverOutcome outcome = driveLogged(*inc, day(2024, 12, 31), lines);
    EXPECT_EQ(outcome.path, "incremental");
    EXPECT_NE(planLine(lines).find(e.plan), std::string::npos) << planLine(lines);
    EXPECT_EQ(check(day(2024, 12, 31)), "cache-hit");  // and equal to a run from scratch
  }
}

TEST_F(IncrementalVsFull, AnUnreadableKeyframeRefoldsFromTheBeginning) {
  both(threeAccountsWithTransfers);
  EXPECT_EQ(check(day(2024, 12, 31)), "full");
  inc->exec("UPDATE projection_keyframe_records SET payload_json = 'x' WHERE account_id = 'A' AND date = " +
            std::to_string(at(2024, 12, 1).seconds()));
  // The latest keyframe before the sale does not decode: A has no seed and
  // replays from its beginning, so its March transfer takes C along.
  both([](LedgerDatabase& s) {
    s.activity("sell", "A", "sell", at(2024, 12, 20), "X", {.quantity = "8", .price = "16", .amount = "128"});
  });
  const DriverOutcome outcome = drive(*inc, day(2024, 12, 31));
  EXPECT_EQ(outcome.path, "incremental");
  ASSERT_TRUE(outcome.plan.startDates.count("C"));
  EXPECT_EQ(outcome.plan.startDates.at("C"), day(2024, 3, 10));
  EXPECT_EQ(check(day(2024, 12, 31)), "cache-hit");
}

TEST_F(IncrementalVsFull, MarkerDaysAreMachineDaysNotBusinessDays) {
  both([](LedgerDatabase& s) {
    s.setting("finance.timezone", "America/New_York");
    s.account("A");
    s.activity("d1", "A", "deposit", at(2024, 1, 5), std::nullopt, {.amount = "100"});
  });
  EXPECT_EQ(check(day(2024, 3, 4)), "full");
  // 3:00 in Berlin on the 5th is the 4th in New York: the business day of
  // the deposit is the as-of day, its marker day the day after.
  both([](LedgerDatabase& s) { s.activity("late", "A", "deposit", atTime(2024, 3, 5, 3), std::nullopt, {.amount = "9"}); });
  EXPECT_EQ(check(day(2024, 3, 4)), "incremental");
  EXPECT_EQ(inc->count("daily_account_valuation_records", "id = 'A_20240304' AND cash_balance = '109'"), 1);
}

TEST_F(IncrementalVsFull, ANewDayKeepsEarlierChanges) {
  both([](LedgerDatabase& s) {
    s.account("A");
    s.activity("d1", "A", "deposit", at(2024, 1, 5), std::nullopt, {.amount = "100"});
    s.activity("d2", "A", "deposit", at(2024, 2, 20), std::nullopt, {.amount = "100"});
  });
  EXPECT_EQ(check(day(2024, 3, 4)), "full");
  both([](LedgerDatabase& s) { s.activity("d3", "A", "deposit", at(2024, 2, 10), std::nullopt, {.amount = "3"}); });
  EXPECT_EQ(check(day(2024, 3, 5)), "incremental");
}

TEST_F(IncrementalVsFull, AnFxObservationChangesTheRatesOfEarlierDays) {
  both([](LedgerDatabase& s) {
    s.account("E", "EUR");
    s.fxAsset("fx", "EUR", "USD");
    s.quote("fx", at(2024, 1, 2), "1.10", "USD");
    s.quote("fx", at(2024, 3, 1), "1.20", "USD");
    s.activity("d", "E", "deposit", at(2024, 1, 2), std::nullopt, {.amount = "1000", .currency = "EUR"});
  });
  EXPECT_EQ(check(day(2024, 3, 31)), "full");
  // The nearest observation serves days before it too.
  both([](LedgerDatabase& s) { s.quote("fx", at(2024, 2, 20), "1.15", "USD"); });
  EXPECT_EQ(check(day(2024, 3, 31)), "incremental");
}

TEST_F(IncrementalVsFull, AQuoteNextToASplitCanFlipItsAdjustment) {
  both([](LedgerDatabase& s) {
    s.account("A");
    s.asset("X");
    s.activity("d", "A", "deposit", at(2024, 1, 4), std::nullopt, {.amount = "2000"});
    s.activity("b", "A", "buy", at(2024, 1, 5), "X", {.quantity = "10", .price = "100", .amount = "1000"});
    s.activity("s", "A", "split", at(2024, 2, 1), "X", {.split = "2"});
    s.quote("X", at(2024, 1, 4), "100");
    s.quote("X", at(2024, 1, 31), "100");
    s.quote("X", at(2024, 2, 1), "50");
    s.quote("X", at(2024, 2, 2), "50");
  });
  EXPECT_EQ(check(day(2024, 2, 29)), "full");
  // The last quote before the split now matches the quotes after it: the
  // history reads as split-adjusted, which changes every earlier day. A
  // revaluation from 1970 has no day before it to start from, so the
  // holder is refolded.
  both([](LedgerDatabase& s) { s.quote("X", at(2024, 1, 31), "50"); });
  EXPECT_EQ(check(day(2024, 2, 29)), "incremental");
}

TEST_F(IncrementalVsFull, AnotherMachineZonePlansFull) {
  both([](LedgerDatabase& s) {
    s.account("A");
    s.activity("d", "A", "deposit", at(2024, 1, 5), std::nullopt, {.amount = "100"});
  });
  EXPECT_EQ(check(day(2024, 3, 4)), "full");
  const DriverOutcome moved = drive(*inc, day(2024, 3, 4), "Asia/Tokyo");
  EXPECT_EQ(moved.path, "full");
  EXPECT_EQ(moved.plan.reason, "zone-changed");
  EXPECT_EQ(drive(*inc, day(2024, 3, 4), "Asia/Tokyo").path, "cache-hit");
}

TEST_F(IncrementalVsFull, ACacheHitReadsNeitherTheLedgerNorTheFacts) {
  both(threeBuys);
  EXPECT_EQ(check(day(2024, 6, 30)), "full");
  // A row that does not read, written behind the markers' back: a run that
  // read the ledger would name it and fail.
  inc->exec("DROP TRIGGER projection_activity_update; UPDATE activity_records SET amount = 'n/a' WHERE id = 'buyB'");
  const DriverOutcome hit = drive(*inc, day(2024, 6, 30));
  EXPECT_EQ(hit.path, "cache-hit");
  EXPECT_EQ(hit.result->accountStates().size(), 1u);
  // The facts are read from their row and decoded when first read.
  EXPECT_EQ(hit.result->facts().activities.size(), 4u);
  EXPECT_EQ(hit.result->facts().quotes.size(), 4u);
  // A cached facts text that does not read is named when read.
  inc->exec("UPDATE projection_state_records SET snapshot_json = replace(snapshot_json, '{\"policy\":', "
            "'{\"policy\":7,\"x\":') WHERE scope = '" + std::string(projection::kFactsScope) + "'");
  const DriverOutcome broken = drive(*inc, day(2024, 6, 30));
  ASSERT_EQ(broken.path, "cache-hit");
  EXPECT_THROW(broken.result->facts(), std::runtime_error);
}

// The facts and the quote table live in rows of their own beside the
// small "@cache" document, tied to it by the generation.
TEST_F(IncrementalVsFull, TheCachedFactsRowBelongsToItsGeneration) {
  both(threeBuys);
  EXPECT_EQ(check(day(2024, 6, 30)), "full");
  const std::string facts = "'" + std::string(projection::kFactsScope) + "'";
  // The head is JSON text, the parts bytes.
  EXPECT_EQ(inc->lines("SELECT scope, version = (SELECT version FROM projection_state_records WHERE scope = '@cache'), "
                       "typeof(snapshot_json), typeof(snapshot_json) = 'text' AND "
                       "instr(snapshot_json, '\"quotes\":[]') > 0 AND instr(snapshot_json, '\"activities\":[]') > 0 "
                       "FROM projection_state_records WHERE scope LIKE '@facts:%' OR scope LIKE '@quoteVersions:%' "
                       "ORDER BY scope"),
            (std::vector<std::string>{"'@facts:7' | 1 | 'text' | 1", "'@facts:7:a:acc' | 1 | 'blob' | 0",
                                      "'@facts:7:fx' | 1 | 'blob' | 0", "'@facts:7:q:X' | 1 | 'blob' | 0"}));
  EXPECT_EQ(inc->lines("SELECT instr(snapshot_json, '\"facts\"') + instr(snapshot_json, '\"quoteVersions\"') "
                       "FROM projection_state_records WHERE scope = '@cache'"),
            (std::vector<std::string>{"0"}));

  // A facts row of another generation (a torn or foreign write) is no
  // facts of this cache: the hit builds them from the ledger and the
  // result stays that of a fresh run.
  inc->exec("UPDATE projection_state_records SET version = version + 1 WHERE scope = " + facts);
  const DriverOutcome stale = drive(*inc, day(2024, 6, 30));
  EXPECT_EQ(stale.path, "cache-hit");
  const DriverOutcome fresh = drive(*full, day(2024, 6, 30));
  EXPECT_EQ(stale.result->facts().activities, fresh.result->facts().activities);
  EXPECT_EQ(stale.result->facts().quotes.size(), 4u);
  // Without the row the same holds, and a run that rewrites it mends it.
  inc->exec("DELETE FROM projection_state_records WHERE scope = " + facts);
  EXPECT_EQ(drive(*inc, day(2024, 6, 30)).result->facts().activities, fresh.result->facts().activities);
  inc->activity("late", "acc", "deposit", at(2024, 6, 3), std::nullopt, {.amount = "5"});
  full->activity("late", "acc", "deposit", at(2024, 6, 3), std::nullopt, {.amount = "5"});
  EXPECT_NE(check(day(2024, 6, 30)), "cache-hit");
  EXPECT_EQ(inc->lines("SELECT count(*) FROM projection_state_records WHERE scope = " + facts),
            (std::vector<std::string>{"1"}));
  const DriverOutcome hit = drive(*inc, day(2024, 6, 30));
  EXPECT_EQ(hit.path, "cache-hit");
  EXPECT_EQ(hit.result->facts().activities.size(), 5u);
}

// A document of version 4 held the facts, the states, the disposals and the
// issues inside it, one of version 5 all but the facts; neither had the
// states row or the compact series. Both still read (facts, states and
// series too), and the first run after the upgrade writes the split form.
// The states, disposals and issues of a loaded cache as the one text that
// layouts before version 8 stored them in.
std::string legacyStatesText(const projection::CachedProjection& cache) {
  std::string out;
  projection::JsonWriter w(out);
  w.beginObject();
  w.key("accountStates").beginObject();
  for (const auto& [id, state] : cache.accountStates) {
    w.key(id);
    projection::writeAccountState(w, state);
  }
  w.endObject();
  w.key("disposals").beginArray();
  for (const auto& d : cache.disposals) projection::writeDisposal(w, d);
  w.endArray();
  w.key("issues").beginArray();
  for (const auto& issue : cache.issues) projection::writeIssue(w, issue);
  w.endArray();
  w.endObject();
  return out;
}

TEST_F(IncrementalVsFull, DocumentsOfEarlierLayoutsReadAndAreComputedAgain) {
  both(threeBuys);
  EXPECT_EQ(check(day(2024, 6, 30)), "full");
  // Both layouts held the whole facts in one text ("@facts:5" beside a
  // document of version 5).
  const std::string facts = "'" + std::string(projection::kLegacyFactsScope) + "'";
  const std::string partsScope = "'" + std::string(projection::kFactsScope) + "'";
  {
    const auto current = waitTask(ProjectionRepository(inc->db).loadOwned());
    ASSERT_NE(current, nullptr);
    ASSERT_NE(current->facts(), nullptr);
    const std::string whole = projection::encodeCanonicalFacts(*current->facts()).dump();
    inc->run([&whole](db::DatabaseSession& s) {
      const db::SqlValue args[] = {whole};
      s.execute("INSERT INTO projection_state_records (scope, dirty_from, version, snapshot_json, updated_at) "
                "VALUES ('@facts:5', NULL, (SELECT version FROM projection_state_records WHERE scope = '@cache'), ?, 0)",
                args, {"projection_state_records"});
    });
  }
  const std::string version = "',\"codecVersion\":" + std::to_string(projection::kProjectionCodecVersion) + ",'";
  for (const int old : {4, 5}) {
    SCOPED_TRACE(old);
    const auto fresh = waitTask(ProjectionRepository(inc->db).load());
    ASSERT_NE(fresh, nullptr);
    // The members those documents held, as one text.
    const std::string states = legacyStatesText(*fresh);
    const std::string inside = old == 4 ? "',\"facts\":' || (SELECT snapshot_json FROM projection_state_records "
                                          "WHERE scope = " + facts + ") || ','"
                                        : std::string("','");
    inc->run([&](db::DatabaseSession& s) {
      const db::SqlValue args[] = {states.substr(1, states.size() - 2)};
      s.execute("UPDATE projection_state_records SET snapshot_json = replace(snapshot_json, " + version + ", " +
                    inside + " || ? || ',\"codecVersion\":" + std::to_string(old) + ",') WHERE scope = '@cache'",
                args, {"projection_state_records"});
    });
    inc->exec("DELETE FROM projection_state_records WHERE scope <> '@cache' AND scope LIKE '@%'" +
              std::string(old == 5 ? " AND scope <> " + facts : ""));
    const auto loaded = waitTask(ProjectionRepository(inc->db).load());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->codecVersion, old);
    ASSERT_NE(loaded->facts(), nullptr);
    EXPECT_EQ(loaded->facts()->activities.size(), 4u);
    EXPECT_EQ(loaded->disposals, fresh->disposals);
    EXPECT_EQ(loaded->issues, fresh->issues);
    ASSERT_EQ(loaded->accountStates.size(), fresh->accountStates.size());
    EXPECT_TRUE(*loaded->accountStates.find("acc") == *fresh->accountStates.find("acc"));
    EXPECT_TRUE(loaded->accountSeries.find("acc")->valuations == fresh->accountSeries.find("acc")->valuations);
    const DriverOutcome outcome = drive(*inc, day(2024, 6, 30));
    EXPECT_EQ(outcome.path, "full");
    EXPECT_EQ(outcome.plan.reason, "codec-upgraded");
    EXPECT_EQ(check(day(2024, 6, 30)), "cache-hit");
    EXPECT_EQ(inc->lines("SELECT count(*) FROM projection_state_records WHERE scope IN (" + partsScope + ", '" +
                         std::string(projection::kStatesIndexScope) + "')"),
              (std::vector<std::string>{"2"}));
    // The rows of the earlier layout are gone with the rewrite.
    EXPECT_EQ(inc->lines("SELECT count(*) FROM projection_state_records WHERE scope = " + facts),
              (std::vector<std::string>{"0"}));
    if (old == 4) {
      const auto current = waitTask(ProjectionRepository(inc->db).loadOwned());
      const std::string whole = projection::encodeCanonicalFacts(*current->facts()).dump();
      inc->run([&whole](db::DatabaseSession& s) {
        const db::SqlValue args[] = {whole};
        s.execute("INSERT INTO projection_state_records (scope, dirty_from, version, snapshot_json, updated_at) "
                  "VALUES ('@facts:5', NULL, (SELECT version FROM projection_state_records WHERE scope = '@cache'), ?, "
                  "0)",
                  args, {"projection_state_records"});
      });
    }
  }
}

TEST_F(IncrementalVsFull, AFailedRunRecordsItsMarkers) {
  both([](LedgerDatabase& s) {
    s.account("A");
    s.activity("d", "A", "deposit", at(2024, 1, 5), std::nullopt, {.amount = "100"});
  });
  EXPECT_EQ(check(day(2024, 3, 4)), "full");
  inc->activity("d2", "A", "deposit", at(2024, 2, 5), std::nullopt, {.amount = "1"});
  // The state table cannot take the keyframes: the write fails.
  inc->exec("CREATE TRIGGER no_keyframes BEFORE INSERT ON projection_keyframe_records BEGIN "
            "SELECT RAISE(ABORT, 'disk full'); END");
  EXPECT_THROW(drive(*inc, day(2024, 3, 4)), std::exception);
  EXPECT_EQ(inc->lines("SELECT scope, failed_version = version FROM projection_state_records "
                       "WHERE dirty_from IS NOT NULL"),
            (std::vector<std::string>{"'A' | 1"}));
  const auto state = waitTask(ProjectionRepository(inc->db).stateRows().state());
  ASSERT_TRUE(state->lastError.has_value());
  EXPECT_NE(state->lastError->find("disk full"), std::string::npos);
  inc->exec("DROP TRIGGER no_keyframes");
  EXPECT_EQ(drive(*inc, day(2024, 3, 4)).path, "incremental");
  EXPECT_FALSE(waitTask(ProjectionRepository(inc->db).stateRows().state())->lastError.has_value());
}

}  // namespace
}  // namespace cindral::tools

namespace cindral::tools {
namespace {

using namespace testing;

TEST_F(IncrementalVsFull, ARefoldSeesSplitsRecordedInOtherAccounts) {
  both([](LedgerDatabase& s) {
    s.account("A");
    s.account("B");
    s.asset("X");
    for (const char* id : {"A", "B"}) {
      s.activity(std::string("d") + id, id, "deposit", at(2024, 1, 4), std::nullopt, {.amount = "5000"});
      s.activity(std::string("b") + id, id, "buy", at(2024, 1, 5), "X", {.quantity = "10", .price = "100", .amount = "1000"});
    }
    // Only A records the split; the quotes are adjusted for it already.
    s.activity("split", "A", "split", at(2024, 2, 1), "X", {.split = "2"});
    s.quote("X", at(2024, 1, 4), "50");
    s.quote("X", at(2024, 1, 31), "50");
    s.quote("X", at(2024, 2, 1), "50");
    s.quote("X", at(2024, 2, 2), "51");
  });
  EXPECT_EQ(check(day(2024, 2, 29)), "full");
  both([](LedgerDatabase& s) { s.activity("late", "B", "deposit", at(2024, 2, 20), std::nullopt, {.amount = "1"}); });
  EXPECT_EQ(check(day(2024, 2, 29)), "incremental");
}

// A refold restarting after a keyframe reads of the quotes before its
// restart day only the last day's: that quote, months old, still prices the
// days after the restart; a split after the restart is judged against it;
// and of that day's quotes the user's own close still wins over the
// provider's.
TEST_F(IncrementalVsFull, ARefoldPricesFromTheLastQuotedDayBeforeItsRestart) {
  both([](LedgerDatabase& s) {
    s.account("A");
    s.asset("X");
    s.asset("Y");
    s.activity("dep", "A", "deposit", at(2024, 1, 2), std::nullopt, {.amount = "10000"});
    s.activity("bx", "A", "buy", at(2024, 1, 3), "X", {.quantity = "10", .price = "100", .amount = "1000"});
    s.activity("by", "A", "buy", at(2024, 1, 3), "Y", {.quantity = "10", .price = "50", .amount = "500"});
    s.quote("X", at(2024, 1, 3), "100");
    s.quote("X", at(2024, 6, 7), "119");
    // 10 June: the user's close early that day, the provider's later.
    s.exec("INSERT INTO quote_records (id, asset_id, day, close, currency, source, created_at) VALUES "
           "('xm', 'X', " + std::to_string(atTime(2024, 6, 10, 1).seconds()) + ", '121', 'USD', 'manual', 1000), "
           "('xy', 'X', " + std::to_string(atTime(2024, 6, 10, 18).seconds()) + ", '120', 'USD', 'YAHOO', 1000)");
    s.quote("X", at(2024, 12, 23), "130");
    // Y splits 2:1 on 16 December; its quotes are adjusted already.
    s.quote("Y", at(2024, 1, 3), "25");
    s.quote("Y", at(2024, 11, 29), "25.5");
    s.quote("Y", at(2024, 12, 16), "25");
    s.quote("Y", at(2024, 12, 17), "26");
    s.activity("split", "A", "split", at(2024, 12, 16), "Y", {.split = "2"});
  });
  EXPECT_EQ(check(day(2024, 12, 31)), "full");
  both([](LedgerDatabase& s) { s.activity("fee", "A", "fee", at(2024, 12, 20), std::nullopt, {.amount = "3"}); });
  const DriverOutcome outcome = drive(*inc, day(2024, 12, 31));
  EXPECT_EQ(outcome.path, "incremental");
  EXPECT_NE(outcome.timingLine.find(" accounts=1 "), std::string::npos) << outcome.timingLine;
  EXPECT_EQ(check(day(2024, 12, 31)), "cache-hit");  // and equal to a run from scratch
  // 2 December: 10 X @ 121 and 10 Y @ 25.5, the adjusted close, times 2.
  EXPECT_EQ(inc->lines("SELECT investment_market_value FROM daily_account_valuation_records WHERE id = 'A_20241202'"),
            (std::vector<std::string>{"'1720'"}));
}

// A full run on a file maps its request while reading the rows; it must be
// the request buildKernelRequest makes of the rows read whole, its quotes
// as columns: quotes and FX rates in stored order, a pair given by its
// symbol, a quote stored at a local time, a blank quote currency, a close
// beyond 64 bits, a manual source and a soft-deleted quote.
TEST_F(IncrementalVsFull, TheRequestReadWholeEqualsTheMappedRows) {
  LedgerDatabase& s = *inc;
  s.account("acc", "EUR");
  s.asset("X");
  s.fxAsset("fx1", "usd", "EUR");
  s.asset("fx2", "CNY", "fx", "USDCNY");
  s.asset("fx3", "GBP", "fx", "not a pair");
  s.activity("dep", "acc", "deposit", at(2024, 1, 2), std::nullopt, {.amount = "400"});
  s.activity("buy", "acc", "buy", atTime(2024, 1, 3, 15), "X", {.quantity = "2", .price = "10", .amount = "20"});
  // Cells the plain reading leaves to the row reader: decimals past 18
  // digits or with an exponent, a blank type.
  s.activity("odd", "acc", "buy", at(2024, 1, 4), "X", {.quantity = "1", .price = "3", .amount = "3"});
  s.exec("UPDATE activity_records SET quantity = '123456789012345678901.25', unit_price = '1.5e3', fee = '0.50', "
         "type = '' WHERE id = 'odd'");
  s.quote("X", at(2024, 1, 3), "10");
  s.quote("fx1", at(2024, 1, 2), "0.91");
  s.quote("X", atTime(2024, 1, 4, 9), "11", "");
  s.quote("fx2", at(2024, 1, 2), "7.1");
  s.quote("fx1", at(2024, 1, 3), "0.92");
  s.quote("fx3", at(2024, 1, 3), "0.8");
  s.quote("X", at(2024, 1, 5), "12");
  s.exec("UPDATE quote_records SET deleted_at = 5 WHERE close = '12'");
  s.quote("X", at(2024, 1, 8), "123456789012345678901.5");
  s.exec("INSERT INTO quote_records (id, asset_id, day, close, currency, source, created_at) VALUES ('xm', 'X', " +
         std::to_string(at(2024, 1, 9).seconds()) + ", '13.50', 'USD', 'manual', 1000)");
  s.setting("finance.base_currency", "eur");
  s.setting("finance.timezone", "Asia/Tokyo");

  const KernelTime now = KernelTime::localWall(day(2024, 12, 31));
  auto reader = portfolio::databaseLedgerReader(s.db);
  const std::shared_ptr<compute::KernelRequest> read = waitTask(reader->wholeRequest(now));
  ASSERT_TRUE(read);
  const auto rows = waitTask(reader->all());
  const compute::KernelRequest mapped =
      portfolio::buildKernelRequest(rows->accounts(), rows->activities(), now, rows->assets(), rows->baseCurrency,
                                    rows->quotes(), rows->timezone);
  EXPECT_EQ(read->inputs.policy, mapped.inputs.policy);
  EXPECT_EQ(read->inputs.accounts, mapped.inputs.accounts);
  EXPECT_EQ(read->inputs.assets, mapped.inputs.assets);
  EXPECT_EQ(read->inputs.activities, mapped.inputs.activities);
  ASSERT_EQ(read->inputs.activities.size(), 3u);
  EXPECT_EQ(read->inputs.activities[2].unitPrice->scale(), mapped.inputs.activities[2].unitPrice->scale());
  EXPECT_EQ(read->inputs.activities[2].fee->scale(), 2);
  EXPECT_TRUE(read->inputs.quotes.empty());
  const kernel::QuoteStore& columns = read->inputs.quoteColumns;
  ASSERT_EQ(columns.size(), mapped.inputs.quotes.size());
  std::size_t i = 0;
  for (const kernel::QuoteRef q : columns) {
    SCOPED_TRACE(i);
    const kernel::KernelQuote& m = mapped.inputs.quotes[i++];
    EXPECT_EQ(q.assetId(), m.assetId);
    EXPECT_EQ(q.day(), m.day.date());
    EXPECT_EQ(q.close(), m.close);
    EXPECT_EQ(q.close().scale(), m.close.scale());
    EXPECT_EQ(q.currency(), m.currency);
    EXPECT_EQ(q.source(), m.source);
    EXPECT_EQ(q.priority(), kernel::quotePriorityFor(m.source));
    EXPECT_EQ(q.createdAt(), m.createdAt);
  }
  EXPECT_EQ(read->inputs.fxRates, mapped.inputs.fxRates);
  EXPECT_EQ(read->includeSnapshots, mapped.includeSnapshots);
  EXPECT_EQ(columns.size(), 8u);
  EXPECT_EQ(kernel::normalizeKernelFacts(read->inputs), kernel::normalizeKernelFacts(mapped.inputs));
  ASSERT_EQ(read->inputs.fxRates.size(), 3u);
  EXPECT_EQ(read->inputs.fxRates[1].from, "USD");
  EXPECT_EQ(read->inputs.fxRates[1].to, "CNY");
}

// Who holds a marked asset, read from the file: of each live account and
// asset one row, and every split (a deleted row names no holder). The
// reader over the whole ledger gives the same holders and splits.
TEST_F(IncrementalVsFull, TheHoldersOfAssetsAreOneRowEachWithTheSplits) {
  LedgerDatabase& s = *inc;
  s.account("a");
  s.account("b");
  s.account("c");
  s.asset("X");
  s.asset("Y");
  s.asset("Z");
  s.activity("a1", "a", "buy", at(2024, 1, 2), "X", {.quantity = "1", .price = "10", .amount = "10"});
  s.activity("a2", "a", "buy", at(2024, 1, 3), "X", {.quantity = "1", .price = "10", .amount = "10"});
  s.activity("a3", "a", "split", at(2024, 1, 4), "X", {.amount = "2"});
  s.activity("a4", "a", "sell", at(2024, 1, 5), "X", {.quantity = "1", .price = "12", .amount = "12"});
  s.activity("b1", "b", "buy", at(2024, 1, 2), "Y", {.quantity = "1", .price = "5", .amount = "5"});
  s.activity("b2", "b", "buy", at(2024, 1, 3), "X", {.quantity = "1", .price = "10", .amount = "10"});
  s.activity("b3", "b", "Split ", at(2024, 1, 6), "X", {.amount = "3"});
  s.activity("c1", "c", "buy", at(2024, 1, 2), "X", {.quantity = "1", .price = "10", .amount = "10"});
  s.activity("c2", "c", "buy", at(2024, 1, 3), "Z", {.quantity = "1", .price = "10", .amount = "10"});
  s.exec("UPDATE activity_records SET deleted_at = 5 WHERE id = 'c1'");

  auto pairsAndSplits = [](const std::vector<db::ActivityRecord>& rows) {
    std::set<std::string> holders;
    std::set<std::string> splits;
    for (const db::ActivityRecord& a : rows) {
      holders.insert(a.accountId + "/" + a.assetId.value_or(""));
      if (trimmedText(lowerAscii(a.type)) == "split") splits.insert(a.id);
    }
    return std::make_pair(holders, splits);
  };
  const std::vector<std::string> ids{"X", "Y"};
  const auto file = waitTask(portfolio::databaseLedgerReader(s.db)->holdingActivitiesOfAssets(ids));
  const auto every = waitTask(portfolio::databaseLedgerReader(s.db)->activitiesOfAssets(ids));
  const auto rows = waitTask(portfolio::databaseLedgerReader(s.db)->all());
  auto whole = portfolio::wholeLedgerReader([rows]() -> QCoro::Task<portfolio::SharedLedgerInputs> { co_return rows; });
  const auto inMemory = waitTask(whole->holdingActivitiesOfAssets(ids));
  const auto expected =
      std::make_pair(std::set<std::string>{"a/X", "b/X", "b/Y"}, std::set<std::string>{"a3", "b3"});
  EXPECT_EQ(pairsAndSplits(*file), expected);
  EXPECT_EQ(pairsAndSplits(*every), expected);
  EXPECT_EQ(pairsAndSplits(*inMemory), expected);
  // One row a holder and asset beside the splits, in stored order.
  std::vector<std::string> order;
  for (const db::ActivityRecord& a : *file) order.push_back(a.id);
  EXPECT_EQ(order, (std::vector<std::string>{"a1", "a3", "b1", "b2", "b3"}));
}

// The quotes of a few assets read from the file come in stored order, as the
// reader over the whole ledger gives them, however the index orders them
// (of equal candidates for a day the kernel keeps the first it reads).
TEST_F(IncrementalVsFull, TheQuotesOfAssetsComeInStoredOrder) {
  LedgerDatabase& s = *inc;
  s.asset("X");
  s.asset("Y");
  s.asset("Z");
  // Newest first, the assets interleaved, and two sources of one day stored
  // against their names' order.
  s.quote("Y", at(2024, 3, 5), "21");
  s.quote("X", at(2024, 3, 5), "11");
  s.quote("Z", at(2024, 3, 5), "31");
  s.exec("INSERT INTO quote_records (id, asset_id, day, close, currency, source, created_at) VALUES "
         "('xs', 'X', " + std::to_string(at(2024, 3, 4).seconds()) + ", '10.5', 'USD', 'STOOQ', 1000), "
         "('xa', 'X', " + std::to_string(at(2024, 3, 4).seconds()) + ", '10.4', 'USD', 'ALPHA', 1000)");
  s.quote("Y", at(2024, 3, 1), "20");
  s.quote("X", at(2024, 2, 1), "9");
  s.quote("X", at(2024, 3, 6), "12");
  s.exec("UPDATE quote_records SET deleted_at = 5 WHERE close = '31'");

  auto ids = [](const std::vector<db::QuoteRecord>& rows) {
    std::vector<std::string> out;
    for (const db::QuoteRecord& q : rows) out.push_back(q.id);
    return out;
  };
  const std::vector<std::string> assets{"X", "Y", "Z"};
  const auto file = portfolio::databaseLedgerReader(s.db);
  const auto rows = waitTask(file->all());
  auto whole = portfolio::wholeLedgerReader([rows]() -> QCoro::Task<portfolio::SharedLedgerInputs> { co_return rows; });
  const auto every = ids(*waitTask(file->quotesOfAssets(assets)));
  EXPECT_EQ(every, ids(*waitTask(whole->quotesOfAssets(assets))));
  EXPECT_EQ(every, ids(rows->quotes()));
  EXPECT_EQ(every.size(), 7u);
  for (const KernelDate from : {day(2024, 3, 5), day(2024, 3, 1), day(2024, 1, 1)}) {
    SCOPED_TRACE(from.dayKey());
    const auto recent = ids(*waitTask(file->recentQuotesOfAssets(assets, from)));
    EXPECT_EQ(recent, ids(*waitTask(whole->recentQuotesOfAssets(assets, from))));
    EXPECT_FALSE(recent.empty());
  }
}

// A stored close that does not read fails the whole read, named as the
// row list's read names it.
TEST_F(IncrementalVsFull, AnUnreadableCloseFailsTheRequestReadWhole) {
  LedgerDatabase& s = *inc;
  s.account("acc");
  s.asset("X");
  s.quote("X", at(2024, 1, 3), "10");
  s.exec("UPDATE quote_records SET close = 'abc'");
  const KernelTime now = KernelTime::localWall(day(2024, 12, 31));
  std::string whole;
  std::string rows;
  try {
    waitTask(portfolio::databaseLedgerReader(s.db)->wholeRequest(now));
  } catch (const std::exception& e) {
    whole = e.what();
  }
  try {
    waitTask(portfolio::databaseLedgerReader(s.db)->all());
  } catch (const std::exception& e) {
    rows = e.what();
  }
  EXPECT_NE(whole.find("quote_records"), std::string::npos) << whole;
  EXPECT_NE(whole.find("close"), std::string::npos) << whole;
  EXPECT_EQ(whole, rows);

  // So does an activity's cell that does not read.
  s.exec("DELETE FROM quote_records");
  for (const char* change : {"amount = 'n/a'", "activity_date = 'soon'", "is_user_modified = 'yes'"}) {
    SCOPED_TRACE(change);
    s.activity("bad", "acc", "deposit", at(2024, 1, 2), std::nullopt, {.amount = "1"});
    s.exec("PRAGMA ignore_check_constraints = 1; UPDATE activity_records SET " + std::string(change) +
           " WHERE id = 'bad'");
    whole.clear();
    rows.clear();
    try {
      waitTask(portfolio::databaseLedgerReader(s.db)->wholeRequest(now));
    } catch (const std::exception& e) {
      whole = e.what();
    }
    try {
      waitTask(portfolio::databaseLedgerReader(s.db)->all());
    } catch (const std::exception& e) {
      rows = e.what();
    }
    EXPECT_NE(whole.find("activity_records"), std::string::npos) << whole;
    EXPECT_EQ(whole, rows);
    s.exec("DELETE FROM activity_records WHERE id = 'bad'");
  }
}

// Transfers chained before and after an edit of A on 20 December: the
// legs A's refold replays (A to B in cash, C to B in X) pair B and C with
// it, but before the edit they change nothing; the later ones (X from A to
// D, cash from D to B) are replayed from their days. D gets other lots and
// is written; B's cash from D is the same, so B comes out as stored and is
// not written. C is replayed, not written.
TEST_F(IncrementalVsFull, ARefoldWritesOnlyTheAccountsItsChangeReaches) {
  both([](LedgerDatabase& s) {
    for (const char* id : {"A", "B", "C", "D"}) s.account(id);
    s.asset("X");
    for (const char* id : {"A", "B", "C", "D"}) {
      s.activity(std::string("d") + id, id, "deposit", at(2024, 1, 5), std::nullopt, {.amount = "1000"});
    }
    s.activity("ba", "A", "buy", at(2024, 2, 1), "X", {.quantity = "10", .price = "10", .amount = "100"});
    s.activity("ba2", "A", "buy", at(2024, 3, 1), "X", {.quantity = "5", .price = "20", .amount = "100"});
    s.activity("bc", "C", "buy", at(2024, 2, 1), "X", {.quantity = "10", .price = "12", .amount = "120"});
    s.activity("c1o", "A", "transfer_out", at(2024, 12, 5), std::nullopt, {.amount = "100", .group = "c1"});
    s.activity("c1i", "B", "transfer_in", at(2024, 12, 5), std::nullopt, {.amount = "100", .group = "c1"});
    s.activity("s1o", "C", "transfer_out", at(2024, 12, 8), "X", {.quantity = "2", .group = "s1"});
    s.activity("s1i", "B", "transfer_in", at(2024, 12, 9), "X", {.quantity = "2", .group = "s1"});
    s.activity("s2o", "A", "transfer_out", at(2024, 12, 22), "X", {.quantity = "3", .group = "s2"});
    s.activity("s2i", "D", "transfer_in", at(2024, 12, 23), "X", {.quantity = "3", .group = "s2"});
    s.activity("c2o", "D", "transfer_out", at(2024, 12, 27), std::nullopt, {.amount = "50", .group = "c2"});
    s.activity("c2i", "B", "transfer_in", at(2024, 12, 27), std::nullopt, {.amount = "50", .group = "c2"});
    s.quote("X", at(2024, 2, 1), "10");
    s.quote("X", at(2024, 12, 2), "15");
  });
  EXPECT_EQ(check(day(2024, 12, 31)), "full");
  // A sells 8 X on 20 December: D gets 2 X of the first lot and 1 of the
  // second on the 23rd instead of 3 of the first.
  both([](LedgerDatabase& s) {
    s.activity("sell", "A", "sell", at(2024, 12, 20), "X", {.quantity = "8", .price = "16", .amount = "128"});
  });
  const auto rowsOf = [&](const char* account) {
    return inc->lines(std::string("SELECT id, updated_at FROM daily_account_valuation_records WHERE account_id = '") +
                      account + "' ORDER BY id");
  };
  const std::vector<std::string> before = rowsOf("C");
  const std::vector<std::string> beforeB = rowsOf("B");
  // Each account's states row: its generation, bytes and write time.
  const auto statesRowOf = [&](const char* account) {
    return inc->lines(std::string("SELECT version, hex(snapshot_json), updated_at FROM projection_state_records "
                                  "WHERE scope = '@states:8:") +
                      account + "'");
  };
  std::map<std::string, std::vector<std::string>> statesBefore;
  for (const char* id : {"A", "B", "C", "D"}) statesBefore[id] = statesRowOf(id);
  DriverOutcome outcome = drive(*inc, day(2024, 12, 31));
  EXPECT_EQ(outcome.path, "incremental");
  std::vector<std::string> replayed = outcome.plan.accounts;
  std::sort(replayed.begin(), replayed.end());
  EXPECT_EQ(replayed, (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_NE(outcome.timingLine.find("write=dirty:2a/"), std::string::npos) << outcome.timingLine;
  EXPECT_EQ(rowsOf("C"), before);
  EXPECT_EQ(rowsOf("B"), beforeB);
  // The states rows of the accounts not written stay as they were; those of
  // the two written ones are the write's.
  for (const char* id : {"B", "C"}) EXPECT_EQ(statesRowOf(id), statesBefore[id]) << id;
  for (const char* id : {"A", "D"}) {
    const std::vector<std::string> after = statesRowOf(id);
    ASSERT_EQ(after.size(), 1u) << id;
    EXPECT_NE(after, statesBefore[id]) << id;
  }
  EXPECT_EQ(check(day(2024, 12, 31)), "cache-hit");  // and equal to a run from scratch
}

// A revaluation keeps the states rows and their index as they were and
// names the index's generation in the document; an index or a row of
// another generation than the one named is no cache, and the next run
// starts afresh.
TEST_F(IncrementalVsFull, ARevaluationKeepsTheStatesRowsItNames) {
  both(threeBuys);
  EXPECT_EQ(check(day(2024, 6, 30)), "full");
  auto statesRows = [&] {
    return inc->lines("SELECT scope, version, hex(snapshot_json), updated_at FROM projection_state_records "
                      "WHERE scope LIKE '@states:%'");
  };
  const std::vector<std::string> before = statesRows();
  ASSERT_EQ(before.size(), 2u);  // the index and the one account's row
  both([](LedgerDatabase& s) { s.quote("X", at(2024, 5, 1), "17"); });
  EXPECT_EQ(check(day(2024, 6, 30)), "revalue");
  EXPECT_EQ(statesRows(), before);
  const std::string document = inc->lines("SELECT snapshot_json FROM projection_state_records WHERE scope = '@cache'")[0];
  const std::int64_t version = inc->run([](db::DatabaseSession& s) {
    return std::get<std::int64_t>(*s.queryValue("SELECT version FROM projection_state_records WHERE scope = '@states:8'"));
  });
  EXPECT_NE(document.find("\"statesGeneration\":" + std::to_string(version)), std::string::npos) << document;
  EXPECT_EQ(check(day(2024, 6, 30)), "cache-hit");
  for (const char* scope : {"@states:8", "@states:8:acc"}) {
    SCOPED_TRACE(scope);
    inc->exec(std::string("UPDATE projection_state_records SET version = version + 7 WHERE scope = '") + scope + "'");
    EXPECT_EQ(waitTask(ProjectionRepository(inc->db).loadOwned()), nullptr);
    EXPECT_EQ(check(day(2024, 6, 30)), "full");
    EXPECT_EQ(check(day(2024, 6, 30)), "cache-hit");
  }
  // A row the index does not list, or one it lists missing, is no cache either.
  inc->exec("DELETE FROM projection_state_records WHERE scope = '@states:8:acc'");
  EXPECT_EQ(waitTask(ProjectionRepository(inc->db).loadOwned()), nullptr);
  EXPECT_EQ(check(day(2024, 6, 30)), "full");
}

// A cache of codec 8 kept the facts' activity and quote parts as JSON text:
// they still read as the facts they were, and the next run rebuilds the
// store once with the parts in their binary form.
TEST_F(IncrementalVsFull, TheJsonFactsPartsOfCodec8ReadAndAreRebuiltOnce) {
  both(threeBuys);
  EXPECT_EQ(check(day(2024, 6, 30)), "full");
  const auto current = waitTask(ProjectionRepository(inc->db).load());
  ASSERT_NE(current, nullptr);
  ASSERT_NE(current->facts(), nullptr);
  const kernel::CanonicalFacts facts = *current->facts();
  std::vector<std::pair<std::string, std::string>> rows;
  for (auto& [id, text] : projection::activityPartTexts(facts.policy, facts.activities)) {
    rows.emplace_back(std::string(projection::kFactsActivitiesPrefix) + id, std::move(text));
  }
  for (auto& [id, text] : projection::quotePartTexts(facts.policy, facts.quotes)) {
    rows.emplace_back(std::string(projection::kFactsQuotesPrefix) + id, std::move(text));
  }
  rows.emplace_back(std::string(projection::kFactsFxScope), projection::fxRatesPartText(facts));
  ASSERT_EQ(rows.size(), 3u);
  inc->run([&rows](db::DatabaseSession& s) {
    for (const auto& [scope, text] : rows) {
      const db::SqlValue args[] = {text, scope};
      s.execute("UPDATE projection_state_records SET snapshot_json = ? WHERE scope = ?", args,
                {"projection_state_records"});
    }
  });
  inc->exec("UPDATE projection_state_records SET snapshot_json = replace(snapshot_json, '\"codecVersion\":" +
            std::to_string(projection::kProjectionCodecVersion) + "', '\"codecVersion\":8') WHERE scope = '@cache'");
  const std::string types = "SELECT scope, typeof(snapshot_json) FROM projection_state_records WHERE scope LIKE "
                            "'@facts:%' ORDER BY scope";
  EXPECT_EQ(inc->lines(types), (std::vector<std::string>{"'@facts:7' | 'text'", "'@facts:7:a:acc' | 'text'",
                                                         "'@facts:7:fx' | 'text'", "'@facts:7:q:X' | 'text'"}));
  const auto loaded = waitTask(ProjectionRepository(inc->db).load());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->codecVersion, 8);
  ASSERT_NE(loaded->facts(), nullptr);
  EXPECT_EQ(loaded->facts()->activities, facts.activities);
  EXPECT_EQ(loaded->facts()->quotes, facts.quotes);
  EXPECT_EQ(loaded->facts()->fxRates, facts.fxRates);
  EXPECT_EQ(waitTask(ProjectionRepository(inc->db).factsParts().storedQuoteCount(*loaded, {})), facts.quotes.size());
  const DriverOutcome outcome = drive(*inc, day(2024, 6, 30));
  EXPECT_EQ(outcome.path, "full");
  EXPECT_EQ(outcome.plan.reason, "codec-upgraded");
  EXPECT_EQ(outcome.result->facts().activities, facts.activities);
  EXPECT_EQ(inc->lines(types), (std::vector<std::string>{"'@facts:7' | 'text'", "'@facts:7:a:acc' | 'blob'",
                                                         "'@facts:7:fx' | 'blob'", "'@facts:7:q:X' | 'blob'"}));
  EXPECT_EQ(check(day(2024, 6, 30)), "cache-hit");
  const auto rebuilt = waitTask(ProjectionRepository(inc->db).load());
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(rebuilt->codecVersion, projection::kProjectionCodecVersion);
  ASSERT_NE(rebuilt->facts(), nullptr);
  EXPECT_EQ(rebuilt->facts()->activities, facts.activities);
  EXPECT_EQ(rebuilt->facts()->quotes, facts.quotes);
  EXPECT_EQ(rebuilt->facts()->fxRates, facts.fxRates);
}

// A cache of codec 6 or 7 kept every account's state, the disposals and the
// issues in the one "@states:6" row: it still reads as it was written, and
// the next run rebuilds it once in rows of their own.
TEST_F(IncrementalVsFull, TheSingleStatesRowOfEarlierCodecsReadsAndIsRebuiltOnce) {
  both(threeBuys);
  both([](LedgerDatabase& s) {
    s.account("B");
    s.activity("d2", "B", "deposit", at(2024, 1, 5), std::nullopt, {.amount = "500"});
    s.activity("b2", "B", "buy", at(2024, 2, 5), "X", {.quantity = "3", .price = "10", .amount = "30"});
    s.activity("s2", "B", "sell", at(2024, 4, 5), "X", {.quantity = "2", .price = "12", .amount = "24"});
  });
  EXPECT_EQ(check(day(2024, 6, 30)), "full");
  const std::string version = "\"codecVersion\":" + std::to_string(projection::kProjectionCodecVersion);
  for (const int old : {6, 7}) {
    SCOPED_TRACE(old);
    const auto fresh = waitTask(ProjectionRepository(inc->db).load());
    ASSERT_NE(fresh, nullptr);
    ASSERT_EQ(fresh->accountStates.size(), 2u);
    ASSERT_FALSE(fresh->disposals.empty());
    const std::string states = legacyStatesText(*fresh);
    inc->run([&](db::DatabaseSession& s) {
      const db::SqlValue args[] = {std::string(projection::kLegacyStatesScope), states};
      s.execute("INSERT INTO projection_state_records (scope, dirty_from, version, snapshot_json, updated_at) "
                "VALUES (?, NULL, (SELECT version FROM projection_state_records WHERE scope = '@cache'), ?, 0)",
                args, {"projection_state_records"});
    });
    inc->exec("DELETE FROM projection_state_records WHERE scope LIKE '@states:8%'");
    inc->exec("UPDATE projection_state_records SET snapshot_json = replace(snapshot_json, '" + version +
              "', '\"codecVersion\":" + std::to_string(old) + "') WHERE scope = '@cache'");
    if (old == 6) {
      // Codec 6 kept the whole facts in "@facts:5".
      const std::string whole = projection::encodeCanonicalFacts(*fresh->facts()).dump();
      inc->run([&whole](db::DatabaseSession& s) {
        const db::SqlValue args[] = {whole};
        s.execute("INSERT INTO projection_state_records (scope, dirty_from, version, snapshot_json, updated_at) "
                  "VALUES ('@facts:5', NULL, (SELECT version FROM projection_state_records WHERE scope = '@cache'), "
                  "?, 0)",
                  args, {"projection_state_records"});
      });
    }
    const auto loaded = waitTask(ProjectionRepository(inc->db).load());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->codecVersion, old);
    EXPECT_FALSE(loaded->statesIndex.has_value());
    EXPECT_EQ(loaded->disposals, fresh->disposals);
    ASSERT_EQ(loaded->accountStates.size(), fresh->accountStates.size());
    for (std::size_t i = 0; i < fresh->accountStates.size(); ++i) {
      EXPECT_EQ(loaded->accountStates.at(i).first, fresh->accountStates.at(i).first);
      EXPECT_TRUE(loaded->accountStates.at(i).second == fresh->accountStates.at(i).second);
    }
    const DriverOutcome outcome = drive(*inc, day(2024, 6, 30));
    EXPECT_EQ(outcome.path, "full");
    EXPECT_EQ(outcome.plan.reason, "codec-upgraded");
    EXPECT_EQ(inc->lines("SELECT scope FROM projection_state_records WHERE scope LIKE '@states:%' ORDER BY scope"),
              (std::vector<std::string>{"'@states:8'", "'@states:8:B'", "'@states:8:acc'"}));
    EXPECT_EQ(inc->lines("SELECT count(*) FROM projection_state_records WHERE scope IN ('@states:6', '@facts:5')"),
              (std::vector<std::string>{"0"}));
    EXPECT_EQ(check(day(2024, 6, 30)), "cache-hit");
  }
}

}  // namespace
}  // namespace cindral::tools
