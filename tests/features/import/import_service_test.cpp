// Preview, kernel check and commit of the import service on database files.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>

#include "core/database/daos/activity_dao.h"
#include "core/database/daos/asset_dao.h"
#include "features/import/data/part_prefetcher.h"
#include "features/import/domain/import_keys.h"
#include "core/sync_outbox/outbox_payload_form.h"
#include "core/sync_outbox/sync_payloads.h"
#include "import_fixture.h"

namespace cindral::csvimport {
namespace {

using csvimport::testing::ImportTest;
using cindral::testing::waitTask;
using db::DatabaseSession;
using Json = nlohmann::json;

// Eleven columns, so each line given to csv() needs ten commas; blank fields still have to be
// there.
const char* kHeader = "date,type,symbol,quantity,unit_price,amount,fee,currency,account,notes,charges\n";

std::string csv(const std::vector<std::string>& lines) {
  std::string out = kHeader;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Shared by several tests in this file, so each clears it before a commit whose progress it reads.
std::vector<ImportCommitProgress> recorded;
void record(const ImportCommitProgress& p) { recorded.push_back(p); }

// Follows a buy and a deposit through every table a commit writes: activities, instruments,
// outbox, and the run with its rows.
TEST_F(ImportTest, CommitWritesActivitiesWithKeysMetadataAndOutbox) {
  // The buy leaves its amount blank, so the amount is worked out as 10 times 2.5 plus the fee of
  // 1, which is 26.
  const auto r = parse(csv({"2024-01-02,buy,aapl,10,2.5,,1,USD,,first,fee:Commission:1",
                            "2024-01-03,deposit,,,,100,,USD,,,"}));
  ASSERT_TRUE(r.issues.empty());
  recorded.clear();
  ImportCommitOptions o;
  o.fileName = "trades.csv";
  o.onProgress = record;
  const auto result = commit(r, o);
  EXPECT_EQ(result.imported, 2);
  EXPECT_EQ(result.createdAssets, 1);
  EXPECT_EQ(result.failed, 0);

  const auto rows = activities();
  ASSERT_EQ(rows.size(), 2u);
  const auto& buy = rows[0];
  EXPECT_EQ(buy.id, "csv-acc1-" + r.fingerprint + "-2");
  // The key is made of the account and the row's cleaned values, with the symbol in capitals and
  // the derived amount of 26. The notes are not in it, so two rows that differ only there have
  // equal content.
  EXPECT_EQ(buy.idempotencyKey, "content:acc1|buy||2024-01-02|AAPL|10|2.5|26|1|0|USD||posted|||");
  EXPECT_EQ(buy.sourceRecordId, buy.idempotencyKey);
  EXPECT_EQ(buy.sourceSystem, "CSV");
  EXPECT_EQ(buy.amount, Decimal(26));
  EXPECT_FALSE(buy.needsReview);
  // A date without a time means midnight in the local zone, so the expected value is computed here
  // and not written as a fixed number.
  const QDateTime midnight(QDate(2024, 1, 2), QTime(0, 0), Qt::LocalTime);
  EXPECT_EQ(buy.activityDate.seconds(), midnight.toSecsSinceEpoch());
  // The row number is added as seconds, so activities of one day sort by creation time in file
  // order: row 2 gets midnight plus two.
  EXPECT_EQ(buy.createdAt.seconds(), midnight.toSecsSinceEpoch() + 2);
  // The metadata keeps the fields as the file had them, so the symbol is in lower case and the
  // amount blank here, unlike in the columns.
  EXPECT_EQ(*buy.metadataJson,
            R"({"row":2,"values":["2024-01-02","buy","aapl","10","2.5","","1","USD","","first","fee:Commission:1"],)"
            R"("notes":"first","charges":[{"category":"fee","label":"Commission","amount":"1"}]})");
  ASSERT_TRUE(buy.assetId);
  const auto asset = waitTask(db::assetDao(*db).getById(*buy.assetId));
  EXPECT_EQ(asset->symbol, "AAPL");
  EXPECT_EQ(asset->exchangeMic, "XNAS");
  EXPECT_EQ(asset->preferredProvider, "SINA");
  EXPECT_EQ(asset->quoteMode, "market");
  // A deposit names no instrument and must not cause one to be created.
  EXPECT_FALSE(rows[1].assetId);
  EXPECT_EQ(*rows[1].metadataJson, R"({"row":3,"values":["2024-01-03","deposit","","","","100","","USD","","",""]})");
  EXPECT_EQ(count("sync_outbox_records", "entity = 'activity'"), 2);

  const auto run = runs().front();
  EXPECT_EQ(run.status, "completed");
  EXPECT_EQ(run.fileName, "trades.csv");
  EXPECT_EQ(run.fileHash, r.fingerprint);
  EXPECT_EQ(run.accountId, "acc1");
  EXPECT_EQ(run.totalRows, 2);
  EXPECT_EQ(run.validRows, 2);
  EXPECT_TRUE(run.finishedAt);
  const auto rr = runRows(run.id);
  ASSERT_EQ(rr.size(), 2u);
  EXPECT_TRUE(rr[0].isValid);
  EXPECT_FALSE(rr[0].needsReview);
  EXPECT_EQ(rr[0].acceptedActivityId, buy.id);
  EXPECT_EQ(rr[0].id, run.id + ":2");
  // The stored draft has to read back equal to the parsed one, not merely be valid JSON.
  EXPECT_EQ(ActivityDraft::fromJson(nlohmann::ordered_json::parse(*rr[0].draftJson)), *r.rows[0].draft);

  // Phases in order, ending with done.
  std::vector<ImportCommitPhase> phases;
  // A phase may report many times, so repeats in a row are folded into one. A phase that came back
  // later would appear twice and fail the comparison.
  for (const auto& p : recorded) {
    if (phases.empty() || phases.back() != p.phase) phases.push_back(p.phase);
  }
  EXPECT_EQ(phases, (std::vector{ImportCommitPhase::resolvingAssets, ImportCommitPhase::validating,
                                 ImportCommitPhase::writing, ImportCommitPhase::linking, ImportCommitPhase::done}));
  EXPECT_EQ(recorded.back(), (ImportCommitProgress{ImportCommitPhase::done, 2, 2, std::nullopt}));
  const auto log = importLog();
  EXPECT_TRUE(log.front().startsWith(QStringLiteral("[导入] 开始 | 账户=Main(USD) | 文件=")));
  EXPECT_TRUE(log.filter(QStringLiteral("[导入] 创建标的 | AAPL | AAPL | MIC=XNAS | USD")).size() == 1);
  EXPECT_TRUE(log.back().startsWith(QStringLiteral("[导入] 完成 | 账户=Main | 导入=2 | 重复=0 | 失败=0 | 创建标的=1 | 耗时=")));
}

// The outbox records each activity as the table holds it.
TEST_F(ImportTest, OutboxPayloadsAreTheStoredActivities) {
  // The values are ones that could change on the way to the table: trailing zeros such as 10.500,
  // quotes, a backslash, Chinese text, padded words and blank fields. Comparing with the payload
  // of the stored row shows whether both sides hold the same form.
  const std::string text =
      "date,type,symbol,quantity,unit_price,amount,fee,tax,currency,notes,status,fx_rate,settlement_date,time,"
      "activity_type_override,subtype,charges\n"
      "2024-01-02,buy,aapl,10.500,2.50,,1.0,0.00,USD,\"say \"\"hi\"\"\\n\",posted,,2024-01-04,09:30,,,fee:Commission:1.0\n"
      "2024-01-03,deposit,,,,100.10,,,USD,中文 备注,pending,7.10,,,,  sub  ,\n"
      "2024-01-04,dividend,AAPL,,,3,,0.3,USD,,,,,,  Interest ,,\n";
  const auto r = parse(text);
  ASSERT_EQ(r.errorCount(), 0);
  const auto result = commit(r);
  ASSERT_EQ(result.imported, 3);
  const auto stored = activities();
  const auto payloads = run([](DatabaseSession& s) {
    std::map<std::string, std::string> out;
    s.query("SELECT entity_id, payload FROM sync_outbox_records WHERE entity = 'activity'", {},
            [&](const db::SqliteStatement& row) {
              out[std::get<std::string>(row.value(0))] = std::get<std::string>(row.value(1));
            });
    return out;
  });
  ASSERT_EQ(payloads.size(), 3u);
  // at() throws for an activity without an outbox row, so a missing payload fails as well as a
  // different one.
  for (const auto& a : stored) EXPECT_EQ(payloads.at(a.id), sync::SyncPayloads::activity(a)) << a.id;
}

// Rows with long notes make payloads of a page each: they are stored
// packed, and the push reads every one back as the row's payload.
TEST_F(ImportTest, LongPayloadsAreStoredPackedAndPushedAsMade) {
  // The notes grow by 20 characters a row, from none to 580, so the payload sizes lie on both
  // sides of the packing limit.
  std::vector<std::string> lines;
  for (int i = 0; i < 30; ++i) {
    const std::string notes = "n" + std::to_string(i) + " " + std::string(static_cast<std::size_t>(20 * i), 'x');
    lines.push_back("2024-01-02,deposit,,,," + std::to_string(i + 1) + ",,USD,," + notes + ",");
  }
  const auto r = parse(csv(lines));
  ASSERT_EQ(r.errorCount(), 0);
  ASSERT_EQ(commit(r).imported, 30);
  const auto packed = run([](DatabaseSession& s) {
    std::map<std::string, bool> out;
    s.query("SELECT entity_id, payload FROM sync_outbox_records WHERE entity = 'activity'", {},
            [&](const db::SqliteStatement& row) {
              // Counts as packed only if the column holds a blob and its bytes have the packed
              // form; a plain text payload is false.
              out[std::get<std::string>(row.value(0))] = row.valueAt(1).type == db::SqlType::Blob &&
                                                        sync::isPackedOutboxPayload(row.valueAt(1).text);
            });
    return out;
  });
  // Reads the rows the way a push does, and has to give back the unpacked text, unlike the direct
  // query above.
  const auto due = waitTask(outbox->outbox().due());
  std::map<std::string, std::string> pushed;
  for (const auto& row : due) pushed[row.entityId] = row.payload;
  const auto stored = activities();
  ASSERT_EQ(stored.size(), 30u);
  int packedCount = 0;
  for (const auto& a : stored) {
    const std::string made = sync::SyncPayloads::activity(a);
    EXPECT_EQ(pushed.at(a.id), made) << a.id;
    // The limit is inclusive and applies to the payload's size before packing: a payload of
    // exactly kPackedPayloadFrom bytes is packed.
    EXPECT_EQ(packed.at(a.id), made.size() >= sync::kPackedPayloadFrom) << a.id << " " << made.size();
    packedCount += packed.at(a.id) ? 1 : 0;
  }
  // Both forms must occur in the file; if all rows fell on one side of the limit, the check above
  // would show nothing about the other.
  EXPECT_GT(packedCount, 0);
  EXPECT_LT(packedCount, 30);
}

// A file of several write runs (the last one short): activities in file
// order, one outbox row and one entity record per activity in the same
// order, stamps consecutive, payloads the rows as stored, and the run rows.
TEST_F(ImportTest, LongFileWritesEveryRowOnceInFileOrder) {
  // Every third row is a buy and the rest are deposits of different amounts. The buys differ only
  // in their notes, yet each one is still imported: equal rows inside one file are not duplicates
  // of each other.
  std::vector<std::string> lines;
  for (int i = 0; i < 2'345; ++i) {
    if (i % 3 == 0) lines.push_back("2024-01-02,buy,AAPL,1,2.5,,,USD,,n" + std::to_string(i) + ",");
    else lines.push_back("2024-01-02,deposit,,,," + std::to_string(i + 1) + ",,USD,,\"say \"\"" + std::to_string(i) + "\"\"\",");
  }
  const auto r = parse(csv(lines));
  ASSERT_EQ(r.errorCount(), 0);
  const auto result = commit(r);
  ASSERT_EQ(result.imported, 2'345);
  struct Written {
    std::vector<std::string> activityIds;
    std::vector<std::string> eventIds;
    std::vector<std::string> entityIds;
    std::vector<std::string> hlcs;
    std::map<std::string, std::string> payloads;
    std::map<std::string, std::string> lastEvent;
  };
  const Written w = run([](DatabaseSession& s) {
    Written out;
    // rowid gives the order of insertion. Ordering by id would sort row 10 before row 2 and hide a
    // wrong order.
    s.query("SELECT id FROM activity_records ORDER BY rowid", {},
            [&](const db::SqliteStatement& row) { out.activityIds.push_back(std::get<std::string>(row.value(0))); });
    s.query("SELECT id, entity_id, hlc, payload FROM sync_outbox_records WHERE entity = 'activity' ORDER BY rowid", {},
            [&](const db::SqliteStatement& row) {
              out.eventIds.push_back(std::get<std::string>(row.value(0)));
              out.entityIds.push_back(std::get<std::string>(row.value(1)));
              out.hlcs.push_back(std::get<std::string>(row.value(2)));
              out.payloads[std::get<std::string>(row.value(1))] = std::get<std::string>(row.value(3));
            });
    s.query("SELECT entity_id, last_event_id FROM sync_entity_meta_records WHERE entity = 'activity'", {},
            [&](const db::SqliteStatement& row) {
              out.lastEvent[std::get<std::string>(row.value(0))] = std::get<std::string>(row.value(1));
            });
    return out;
  });
  ASSERT_EQ(w.activityIds.size(), 2'345u);
  for (std::size_t i = 0; i < w.activityIds.size(); ++i) {
    ASSERT_EQ(w.activityIds[i], importActivityId("acc1", r.fingerprint, static_cast<int>(i) + 2)) << i;
  }
  EXPECT_EQ(w.entityIds, w.activityIds);
  ASSERT_EQ(w.lastEvent.size(), w.activityIds.size());
  // The event recorded last for an activity must be its outbox event, which ties the two tables
  // together row by row.
  for (std::size_t i = 0; i < w.eventIds.size(); ++i) EXPECT_EQ(w.lastEvent.at(w.entityIds[i]), w.eventIds[i]);
  // The stamps are compared as text, so they must rise strictly in that form too; two equal stamps
  // would leave the order of changes open.
  for (std::size_t i = 1; i < w.hlcs.size(); ++i) EXPECT_LT(w.hlcs[i - 1], w.hlcs[i]) << i;
  for (const auto& a : activities()) EXPECT_EQ(w.payloads.at(a.id), sync::SyncPayloads::activity(a)) << a.id;
  const auto rows = runRows(runs().back().id);
  ASSERT_EQ(rows.size(), 2'345u);
  // Index 1000 is row 1002, the same offset of two as for the ids above.
  EXPECT_EQ(rows[1'000].acceptedActivityId, importActivityId("acc1", r.fingerprint, 1'002));
  EXPECT_EQ(rows[1'000].draftJson, r.rows[1'000].draft->toJsonText());
}

// The parts must come out in index order while at most a few are built in advance, so a long file
// is never held in memory as a whole.
TEST(PartPrefetcher, GivesPartsInOrderAFewAhead) {
  std::atomic<int> built{0};
  std::atomic<int> mostAhead{0};
  std::atomic<int> taken{0};
  {
    // The block ends the prefetcher's life before the counters are read, so no builder still
    // changes them.
    PartPrefetcher<std::string> parts(
        50,
        [&](std::size_t i) {
          const int ahead = built.fetch_add(1) + 1 - taken.load();
          if (ahead > mostAhead.load()) mostAhead.store(ahead);
          return std::to_string(i);
        },
        3);
    for (int i = 0; i < 50; ++i) {
      EXPECT_EQ(parts.next(), std::to_string(i));
      taken.fetch_add(1);
    }
    // Asking past the last part throws instead of waiting for a part that will not come.
    EXPECT_THROW(parts.next(), std::logic_error);
  }
  EXPECT_EQ(built.load(), 50);
  EXPECT_LE(mostAhead.load(), 4);  // three ready, one being built

  // A failing part fails where it would have been taken, after the parts before it.
  PartPrefetcher<int> failing(10, [](std::size_t i) {
    if (i == 4) throw std::runtime_error("part 4");
    return static_cast<int>(i);
  });
  // Parts 0 to 3 come out normally even if part 4 has already failed in the background; the error
  // is kept until its turn.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(failing.next(), i);
  EXPECT_THROW(failing.next(), std::runtime_error);

  // Left early, it stops without building the rest.
  std::atomic<int> started{0};
  {
    PartPrefetcher<int> early(1'000, [&](std::size_t i) {
      started.fetch_add(1);
      return static_cast<int>(i);
    });
    // One part is taken and then the object is destroyed, with 999 parts still to go.
    EXPECT_EQ(early.next(), 0);
  }
  // Some parts may have been started before the stop, so the test allows a few and does not ask
  // for exactly one.
  EXPECT_LT(started.load(), 10);
  // With no parts the builder must not run, and destroying the object must not wait for one.
  PartPrefetcher<int> none(0, [](std::size_t) -> int { throw std::logic_error("never built"); });
}

// The content key decides what a duplicate is. A second commit of the same file finds both keys
// stored and writes nothing, while a forced commit uses fresh keys and adds the rows beside the
// old ones.
TEST_F(ImportTest, SameFileTwiceIsAllDuplicatesAndForcingAddsBeside) {
  // Rows 2 and 3 are good and row 4 has an unreadable date, so each run has three rows of which
  // two can be duplicates.
  const auto r = parse(csv({"2024-01-02,buy,AAPL,10,2.5,,1,USD,,,", "2024-01-03,deposit,,,,100,,USD,,,",
                            "bad,deposit,,,,100,,USD,,,"}));
  commit(r);
  const auto second = commit(r);
  EXPECT_EQ(second.imported, 0);
  EXPECT_EQ(second.duplicates, 2);
  EXPECT_EQ(activities().size(), 2u);
  const auto run = runs().back();
  EXPECT_EQ(run.duplicateRows, 2);
  // The row that failed parsing is in the total and has its error recorded, but this counter
  // leaves it out; the preview below does count it as an error.
  EXPECT_EQ(run.errorRows, 0);
  EXPECT_EQ(run.totalRows, 3);
  const auto rows = runRows(run.id);
  // Points to the content key of the row, not to the id of the activity stored earlier.
  EXPECT_EQ(rows[0].duplicateOf, importContentKey("acc1", *r.rows[0].draft));
  EXPECT_TRUE(rows[0].needsReview);
  EXPECT_FALSE(rows[0].isValid);
  EXPECT_EQ(rows[2].error, "invalidDate");
  EXPECT_TRUE(rows[2].needsReview);
  const auto issues = issueRecords(run.id);
  // One parse issue and two duplicate issues. The parse issue is stored first although its row
  // comes last in the file.
  ASSERT_EQ(issues.size(), 3u);
  EXPECT_EQ(issues[0].code, "invalidDate");
  EXPECT_EQ(issues[0].field, "date");
  EXPECT_EQ(issues[0].message, "bad");
  // The id joins run, row and the issue's place within the row, so a row may have several parse
  // issues without a clash; a duplicate uses a word in that last place.
  EXPECT_EQ(issues[0].id, run.id + ":4:0");
  EXPECT_EQ(issues[1].id, run.id + ":2:duplicate");
  EXPECT_EQ(issues[1].code, "duplicate");
  EXPECT_FALSE(issues[1].message);

  // The preview predicts the same.
  const auto stats = waitTask(service->preview(acc1, {}, r));
  // One error, two duplicates and no instruments, new or reused: a duplicate buy does not count
  // its AAPL as reused, since it will not be written.
  EXPECT_EQ(stats, (ImportPreviewStats{1, 2, 0, 0}));

  ImportCommitOptions force;
  force.forceDuplicates = true;
  const auto forced = commit(r, force);
  EXPECT_EQ(forced.imported, 2);
  EXPECT_EQ(forced.duplicates, 0);
  const auto all = activities();
  ASSERT_EQ(all.size(), 4u);
  int forcedCount = 0;
  for (const auto& a : all) {
    if (a.id.starts_with("csv-force-")) {
      ++forcedCount;
      // The prefix csv-force- has ten characters, so what follows it is the unique part that id
      // and key share. It is not built from the content, which is what lets an equal row be stored
      // again.
      EXPECT_EQ(a.idempotencyKey, "force:" + a.id.substr(10));
      EXPECT_EQ(a.sourceRecordId, a.idempotencyKey);
    }
  }
  EXPECT_EQ(forcedCount, 2);
  const auto forcedRun = runs().back();
  EXPECT_EQ(forcedRun.duplicateRows, 0);
  for (const auto& i : issueRecords(forcedRun.id)) EXPECT_NE(i.code, "duplicate");
  EXPECT_TRUE(runRows(forcedRun.id)[0].acceptedActivityId->starts_with("csv-force-"));
}

TEST_F(ImportTest, KernelRefusesOversellAndRowsWithoutInstrument) {
  // The position after row 2 is 10. Selling 15 is refused and leaves it unchanged, so selling 10
  // in row 4 passes; had the refused sale counted, row 4 would fail as well.
  const auto r = parse(csv({"2024-01-02,buy,AAPL,10,2.5,,,USD,,,", "2024-01-03,sell,AAPL,15,3,,,USD,,,",
                            "2024-01-04,sell,AAPL,10,3,,,USD,,,"}));
  const auto result = commit(r);
  EXPECT_EQ(result.imported, 2);
  ASSERT_EQ(result.failedRows.size(), 1u);
  EXPECT_EQ(result.failedRows[0].rowNumber, 3);
  EXPECT_EQ(result.failedRows[0].issues.at(0).code, ImportIssueCode::oversell);
  EXPECT_EQ(result.failedRows[0].issues.at(0).field, ActivityField::quantity);
  const auto run = runs().back();
  EXPECT_EQ(run.errorRows, 1);
  const auto rows = runRows(run.id);
  EXPECT_EQ(rows[1].error, "oversell");
  EXPECT_TRUE(rows[1].needsReview);
  EXPECT_EQ(issueRecords(run.id).at(0).field, "quantity");

  // The check on its own: a sell beyond the ledger of earlier imports, and
  // a buy without an instrument.
  auto later = parse(csv({"2024-02-01,sell,AAPL,11,3,,,USD,,,"}));
  // The candidate holds pointers to the parsed row and the account, so both must live until the
  // check has finished. The first import bought 10 and sold 10, which leaves nothing to cover a
  // sale of 11.
  ImportCandidate sell{&later.rows[0], importContentKey("acc1", *later.rows[0].draft), "k", &acc1};
  ActivityDraft noSymbol = *later.rows[0].draft;
  noSymbol.type = ActivityType::buy;
  noSymbol.symbol.reset();
  // Row number 9 sets this hand-made row apart from row 2, since the returned issues are looked up
  // by row number.
  ImportRow buyRow{9, noSymbol, {}, {}};
  ImportCandidate buy{&buyRow, importContentKey("acc1", noSymbol), "k2", &acc1};
  std::vector<std::tuple<int, int, std::string>> progress;
  // The map passed below holds an instrument for the sale only; the buy without a symbol has no
  // entry and is refused for that.
  const auto aapl = waitTask(db::assetDao(*db).findBySymbol("USD", "AAPL"));
  ASSERT_TRUE(aapl);
  auto issues = waitTask(service->validateWithKernel(
      {acc1}, {{sell.contentKey, *aapl}}, {sell, buy}, [&](int d, int t, const std::string& m) { progress.emplace_back(d, t, m); }));
  ASSERT_EQ(issues.size(), 2u);
  EXPECT_EQ(issues.at(2).code, ImportIssueCode::oversell);
  EXPECT_EQ(issues.at(9).code, ImportIssueCode::assetRequired);
  EXPECT_EQ(issues.at(9).field, ActivityField::symbol);
  EXPECT_EQ(progress.front(), std::make_tuple(0, 2, std::string("准备校验")));
  EXPECT_EQ(progress.back(), std::make_tuple(2, 2, std::string("校验完成")));
  for (const auto& [d, t, m] : progress) EXPECT_GE(t, 1);
  bool empty = true;
  // With nothing to check there is no progress report either, which the flag shows by staying
  // true.
  auto none = waitTask(service->validateWithKernel({acc1}, {}, {}, [&](int, int, const std::string&) { empty = false; }));
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(empty);
}

// The check replays the ledger of every listed account, each once however
// often it is listed, without the deleted rows: acc1 holds 10 after its buy
// of 50 is deleted, acc2 holds 5.
TEST_F(ImportTest, KernelCheckReadsEachListedAccountsLiveLedger) {
  const auto acc2 = addAccount("acc2", "Second", "USD");
  const auto acc3 = addAccount("acc3", "Third", "USD");
  ImportCommitOptions all;
  // All three accounts are given here, so the rows naming acc2 and acc3 can be stored.
  all.accounts = {acc1, acc2, acc3};
  const auto held = commit(parse(csv({"2024-01-02,buy,AAPL,10,2.5,,,USD,,,", "2024-01-02,buy,AAPL,5,2.5,,,USD,acc2,,",
                                      "2024-01-02,buy,AAPL,100,2.5,,,USD,acc3,,", "2024-01-03,buy,AAPL,50,2.5,,,USD,,,"})),
                           all);
  ASSERT_EQ(held.imported, 4);
  std::string deleted;
  for (const auto& a : activities()) {
    // Only one activity has a quantity of 50, so the quantity is enough to find it.
    if (a.quantity == Decimal(50)) deleted = a.id;
  }
  ASSERT_FALSE(deleted.empty());
  const db::ActivityDao dao = db::activityDao(*db);
  // A soft delete marks the row and leaves it in the table, so the ledger query has to skip it by
  // itself.
  run([dao, deleted](DatabaseSession& s) { dao.softDeleteById(s, deleted, db::UnixTime(2'000)); });

  ImportCommitOptions listed;
  // acc1 is listed twice and acc3 not at all. Reading acc1 twice would make its 10 shares 20 and
  // let the sale of 12 through.
  listed.accounts = {acc1, acc2, acc1};
  // Row 2 sells 12 against 10 in acc1 and is refused; with the deleted 50 counted it would pass.
  // Row 3 sells all 5 of acc2, so row 4 has none left to sell.
  const auto result = commit(parse(csv({"2024-02-01,sell,AAPL,12,3,,,USD,,,", "2024-02-01,sell,AAPL,5,3,,,USD,acc2,,",
                                        "2024-02-02,sell,AAPL,1,3,,,USD,acc2,,"})),
                             listed);
  EXPECT_EQ(result.imported, 1);
  std::vector<std::pair<int, ImportIssueCode>> refused;
  for (const auto& row : result.failedRows) refused.emplace_back(row.rowNumber, row.issues.at(0).code);
  EXPECT_EQ(refused, (std::vector<std::pair<int, ImportIssueCode>>{{2, ImportIssueCode::oversell},
                                                                   {4, ImportIssueCode::oversell}}));
}

// A row may name its account by id, number or name, with other letter case and blanks around it. A
// blank field means the selected account.
TEST_F(ImportTest, AccountsResolveByIdNumberAndNameAndCurrencyMustMatch) {
  const auto broker = addAccount("acc2", "Broker HK", "HKD", "ab-123");
  // Rows 3, 4 and 5 reach the same account by number, name and id, and row 6 matches none. Row 8
  // has only spaces as its account and counts as blank, so six of the seven are imported.
  const auto r = parse(csv({"2024-01-02,deposit,,,,1,,USD,,,", "2024-01-02,deposit,,,,2,,HKD,  AB-123 ,,",
                            "2024-01-02,deposit,,,,3,,HKD,broker hk,,", "2024-01-02,deposit,,,,4,,HKD,acc2,,",
                            "2024-01-02,deposit,,,,5,,HKD,nobody,,", "2024-01-02,deposit,,,,6,,usd,,,",
                            "2024-01-02,deposit,,,,7,,USD,   ,,"}));
  ASSERT_EQ(r.validRows().size(), 7u);
  const auto stats = waitTask(service->preview(acc1, {acc1, broker}, r));
  EXPECT_EQ(stats.errors, 1);  // "nobody"; "usd" was upper-cased by the parser
  ImportCommitOptions o;
  o.accounts = {acc1, broker};
  const auto result = commit(r, o);
  EXPECT_EQ(result.imported, 6);
  ASSERT_EQ(result.failedRows.size(), 1u);
  EXPECT_EQ(result.failedRows[0].issues[0].code, ImportIssueCode::unknownAccount);
  EXPECT_EQ(result.failedRows[0].issues[0].value, "nobody");
  int hk = 0;
  for (const auto& a : activities()) hk += a.accountId == "acc2" ? 1 : 0;
  EXPECT_EQ(hk, 3);

  // Without a list, only the selected account's own id, number or name.
  const auto alone = commit(parse(csv({"2024-01-05,deposit,,,,1,,USD,acc2,,", "2024-01-05,deposit,,,,2,,USD,MAIN,,"})));
  EXPECT_EQ(alone.imported, 1);
  EXPECT_EQ(alone.failedRows.at(0).issues[0].code, ImportIssueCode::unknownAccount);

  // A currency that differs from the account's (a retried draft keeps its case).
  ImportParseResult mismatch = parse(csv({"2024-01-06,deposit,,,,1,,USD,,,"}));
  // The currency is changed after parsing, because the parser would turn it into capitals. The
  // comparison with the account's currency does respect case.
  mismatch.rows[0].draft->currency = "usd";
  const auto m = commit(mismatch);
  ASSERT_EQ(m.failedRows.size(), 1u);
  EXPECT_EQ(m.failedRows[0].issues[0].code, ImportIssueCode::currencyMismatch);
  EXPECT_EQ(m.failedRows[0].issues[0].rowCurrency, "usd");
  EXPECT_EQ(m.failedRows[0].issues[0].accountCurrency, "USD");
  EXPECT_EQ(waitTask(service->preview(acc1, {}, mismatch)).errors, 1);
}

TEST_F(ImportTest, PreviewCountsNewAndReusedInstrumentsOnce) {
  waitTask(db->run([](DatabaseSession& s) { s.insert(db::AssetRecordsTable(), DaoTest::asset("msft", "MSFT", "USD")); }));
  // An instrument is told apart by symbol and currency: AAPL in USD over three rows and AAPL in
  // HKD are two new ones, MSFT exists already, and the last row has an unreadable quantity.
  const auto r = parse(csv({"2024-01-02,buy,AAPL,1,1,,,USD,,,", "2024-01-03,buy,AAPL,1,1,,,USD,,,",
                            "2024-01-04,buy,AAPL,1,1,,,USD,,,", "2024-01-04,buy,AAPL,1,1,,,HKD,acc3,,",
                            "2024-01-04,buy,MSFT,1,1,,,USD,,,", "2024-01-04,buy,AAPL,x,1,,,USD,,,"}));
  // The account is added after the parse, which works because accounts are looked up only in the
  // preview and the commit.
  const auto hkd = addAccount("acc3", "HK", "HKD");
  clearStatements();
  const auto stats = waitTask(service->preview(acc1, {acc1, hkd}, r));
  // One error, no duplicates, two new instruments and one reused.
  EXPECT_EQ(stats, (ImportPreviewStats{1, 0, 2, 1}));
  EXPECT_EQ(count("activity_records"), 0);

  // The currency US is refused by the parser, so no valid row remains and the preview has nothing
  // to look up: not one SELECT may run.
  const auto empty = parse("date,type,currency\n2024-01-01,deposit,US\n");
  clearStatements();
  EXPECT_EQ(waitTask(service->preview(acc1, {}, empty)), (ImportPreviewStats{1, 0, 0, 0}));
  EXPECT_EQ(statementsStartingWith("SELECT"), 0);

  // Two rows of one instrument look it up once and create it once.
  const auto result = commit(r, {.accounts = {acc1, hkd}});
  // Must agree with the two new instruments the preview announced.
  EXPECT_EQ(result.createdAssets, 2);
  EXPECT_EQ(result.imported, 5);
}

using Marks = std::vector<std::tuple<std::string, std::optional<std::int64_t>, std::int64_t, std::int64_t>>;

// Reads all projection marks in scope order, so the lists of two moments or two databases can be
// compared directly. A NULL dirty_from becomes nullopt, which keeps it apart from a dirty day of
// 0.
Marks marksOf(db::AppDatabase& database) {
  return waitTask(database.run([](DatabaseSession& s) {
    Marks out;
    s.query("SELECT scope, dirty_from, version, failed_version FROM projection_state_records ORDER BY scope", {},
            [&](const db::SqliteStatement& row) {
              const auto dirty = row.value(1);
              out.emplace_back(std::get<std::string>(row.value(0)),
                               std::holds_alternative<std::int64_t>(dirty) ? std::optional(std::get<std::int64_t>(dirty))
                                                                          : std::nullopt,
                               std::get<std::int64_t>(row.value(2)), std::get<std::int64_t>(row.value(3)));
            });
    return out;
  }));
}

// The text of the trigger as SQLite stores it, or an empty string when there is none. Comparing it
// before and after a commit shows a trigger that was lost as well as one that was changed.
std::string insertTriggerSql(db::AppDatabase& database) {
  return waitTask(database.run([](DatabaseSession& s) {
    const auto v = s.queryValue("SELECT sql FROM sqlite_master WHERE name = 'projection_activity_insert'");
    return v ? std::get<std::string>(*v) : std::string();
  }));
}

// The total changes on the way: all 451 parsed rows are announced first, then only the 450 whose
// account was found.
TEST_F(ImportTest, ProgressCountsOfAssetsAndBatches) {
  std::vector<std::string> lines;
  for (int i = 0; i < 450; ++i) lines.push_back("2024-01-02,deposit,,,," + std::to_string(i + 1) + ",,USD,,,");
  lines.push_back("2024-01-02,deposit,,,,1,,USD,nobody,,");
  const auto r = parse(csv(lines));
  recorded.clear();
  commit(r, {.onProgress = record});
  std::vector<std::pair<int, int>> assetsSeen;
  std::vector<std::pair<int, int>> writes;
  for (const auto& p : recorded) {
    if (p.phase == ImportCommitPhase::resolvingAssets) assetsSeen.emplace_back(p.done, p.total);
    if (p.phase == ImportCommitPhase::writing) writes.emplace_back(p.done, p.total);
  }
  std::vector<std::pair<int, int>> expectedAssets{{0, 451}};
  // Instrument progress comes every 50 rows, from 50 up to 450.
  for (int i = 50; i <= 450; i += 50) expectedAssets.emplace_back(i, 450);
  EXPECT_EQ(assetsSeen, expectedAssets);
  // Writing reports after each batch of 200, and the last batch holds the remaining 50.
  EXPECT_EQ(writes, (std::vector<std::pair<int, int>>{{0, 450}, {200, 450}, {400, 450}, {450, 450}}));

  // Nothing accepted: no writing, no linking, done at 0 of 0.
  recorded.clear();
  commit(parse(csv({"2024-01-02,deposit,,,,1,,USD,nobody,,"})), {.onProgress = record});
  for (const auto& p : recorded) {
    EXPECT_NE(p.phase, ImportCommitPhase::writing);
    EXPECT_NE(p.phase, ImportCommitPhase::linking);
  }
  // A file in which every row is refused still ends as a completed run; only an exception makes a
  // run fail.
  EXPECT_EQ(recorded.back(), (ImportCommitProgress{ImportCommitPhase::done, 0, 0, std::nullopt}));
  EXPECT_EQ(runs().back().status, "completed");
}

// The outbox is part of the write of the activities: if it cannot take a row, neither the
// activities nor their marks may stay.
TEST_F(ImportTest, FailingOutboxLeavesNothingAndMarksTheRunFailed) {
  std::vector<std::string> lines;
  for (int i = 0; i < 450; ++i) lines.push_back("2024-01-02,deposit,,,,1,,USD,,,");
  const auto r = parse(csv(lines));
  // Makes each insert into the outbox fail with a text that can be found again in the run's error.
  exec("CREATE TRIGGER test_outbox_down BEFORE INSERT ON sync_outbox_records "
       "BEGIN SELECT RAISE(ABORT, 'outbox down'); END;");
  // Marks and trigger are read before the commit, as the state it has to return to.
  const auto marks = marksOf(*db);
  const auto trigger = insertTriggerSql(*db);
  EXPECT_THROW(commit(r), std::exception);
  EXPECT_EQ(count("activity_records"), 0);
  EXPECT_EQ(count("sync_outbox_records"), 0);
  // The insert trigger the commit stood in for is back, no mark written.
  EXPECT_EQ(insertTriggerSql(*db), trigger);
  EXPECT_EQ(marksOf(*db), marks);
  // The run's own record survives the rollback of the activities, so the failure can still be seen
  // later.
  const auto run = runs().back();
  EXPECT_EQ(run.status, "failed");
  ASSERT_TRUE(run.error);
  EXPECT_NE(run.error->find("outbox down"), std::string::npos);
  EXPECT_TRUE(run.finishedAt);
  EXPECT_EQ(runRows(run.id).size(), 0u);
}

// The run's records and completion follow the activities; when they fail,
// the written activities stand and the run holds no row or issue record,
// wherever in the run's records the failure comes (the row records go in
// while the kernel checks, the issue records after its verdict).
TEST_F(ImportTest, FailingRunRecordsKeepTheActivitiesAndRecordNoRows) {
  for (const char* table : {"import_run_row_records", "import_issue_records"}) {
    SCOPED_TRACE(table);
    // The same file is used for both tables, so without this the second pass would find its rows
    // stored already and count them as duplicates.
    exec("DELETE FROM activity_records; DELETE FROM sync_outbox_records;");
    std::vector<std::string> lines;
    for (int i = 0; i < 300; ++i) lines.push_back("2024-01-02,deposit,,,," + std::to_string(i + 1) + ",,USD,,,");
    lines.push_back("2024-01-02,deposit,,,,notanumber,,USD,,,");  // fails parsing: one issue record
    const auto r = parse(csv(lines));
    ASSERT_EQ(r.invalidRows().size(), 1u);
    // Only one of the two tables refuses inserts in each pass, so the failure comes at a different
    // point of the commit.
    exec(std::string("CREATE TRIGGER test_run_records_down BEFORE INSERT ON ") + table +
         " BEGIN SELECT RAISE(ABORT, 'run records down'); END;");
    EXPECT_THROW(commit(r), std::exception);
    // Removed at once, so the next pass can put up a trigger of the same name on the other table.
    exec("DROP TRIGGER test_run_records_down");
    EXPECT_EQ(count("activity_records"), 300);
    EXPECT_EQ(count("sync_outbox_records", "entity = 'activity'"), 300);
    const auto run = runs().back();
    EXPECT_EQ(run.status, "failed");
    ASSERT_TRUE(run.error);
    EXPECT_NE(run.error->find("run records down"), std::string::npos);
    // Even when only the issue records failed, the row records that had gone in before must be
    // gone again.
    EXPECT_EQ(runRows(run.id).size(), 0u);
    EXPECT_EQ(issueRecords(run.id).size(), 0u);
  }
}

// The commit writes while the kernel checks. A refused row drops that write;
// the accepted rows are then written once more, and what the commit leaves
// and shows (rows, marks, progress, the batch log lines) is one write of them.
TEST_F(ImportTest, RefusalDropsTheWriteMadeDuringTheCheck) {
  std::vector<std::string> lines;
  // The deposits take rows 2 to 450, the buy row 451 and the sale row 452. The sale of 15 against
  // 10 comes last, so 450 rows are accepted and the write made meanwhile cannot stand.
  for (int i = 0; i < 449; ++i) lines.push_back("2024-01-02,deposit,,,," + std::to_string(i + 1) + ",,USD,,,");
  lines.push_back("2024-01-02,buy,AAPL,10,2.5,,,USD,,,");
  lines.push_back("2024-01-03,sell,AAPL,15,3,,,USD,,,");
  const auto r = parse(csv(lines));
  const auto marks = marksOf(*db);
  const auto trigger = insertTriggerSql(*db);
  auto batchLines = std::make_shared<QStringList>();
  // The subscription has to stay alive through the commit, as lines are collected only while it
  // exists.
  const auto sub = RootLogger::subscribe([batchLines](const LogRecord& l) {
    if (l.message.startsWith(QStringLiteral("批量保存活动"))) batchLines->push_back(l.message);
  });
  recorded.clear();
  const auto result = commit(r, {.onProgress = record});
  // Delivers queued log lines before the list is compared.
  RootLogger::deliverPending();
  EXPECT_EQ(result.imported, 450);
  ASSERT_EQ(result.failedRows.size(), 1u);
  EXPECT_EQ(result.failedRows[0].issues.at(0).code, ImportIssueCode::oversell);
  std::vector<std::pair<int, int>> writes;
  for (const auto& p : recorded) {
    if (p.phase == ImportCommitPhase::writing) writes.emplace_back(p.done, p.total);
  }
  // Progress starts at 0 once and does not fall back, although the rows were written twice.
  EXPECT_EQ(writes, (std::vector<std::pair<int, int>>{{0, 450}, {200, 450}, {400, 450}, {450, 450}}));
  EXPECT_EQ(*batchLines, (QStringList{QStringLiteral("批量保存活动 | 条数=200"), QStringLiteral("批量保存活动 | 条数=200"),
                                      QStringLiteral("批量保存活动 | 条数=50")}));
  EXPECT_EQ(count("activity_records"), 450);
  EXPECT_EQ(count("sync_outbox_records", "entity = 'activity'"), 450);
  EXPECT_EQ(count("sync_entity_meta_records", "entity = 'activity'"), 450);
  EXPECT_EQ(insertTriggerSql(*db), trigger);
  // One mark per written row on the account, as one write makes them.
  const auto after = marksOf(*db);
  // A scope without a mark counts as version 0, so the difference also works for an account that
  // had none before.
  auto versionOf = [](const Marks& m, const std::string& scope) {
    for (const auto& mark : m) {
      if (std::get<0>(mark) == scope) return std::get<2>(mark);
    }
    return std::int64_t{0};
  };
  // All accepted rows belong to acc1 and each raises its version by one. Marks left over from the
  // dropped write would make the difference larger.
  EXPECT_EQ(versionOf(after, "acc1") - versionOf(marks, "acc1"), 450);
  const auto rows = runRows(runs().back().id);
  ASSERT_EQ(rows.size(), 451u);
  // Index 449 is row 451, the buy; the entry after it is the refused sale.
  EXPECT_EQ(rows[449].acceptedActivityId, importActivityId("acc1", r.fingerprint, 451));
  EXPECT_FALSE(rows[450].isValid);
  EXPECT_EQ(rows[450].error, "oversell");
}

// The commit writes the projection markers of its inserts once, after them,
// instead of through the insert trigger row by row. A twin database whose
// trigger reads differently (the same statements) marks through the trigger:
// both must end with the same markers, and the trigger as it was.
TEST_F(ImportTest, CommitMarksTheProjectionAsTheInsertTriggerWould) {
  // A second database with the same accounts and the same starting activity, so that any
  // difference in the marks comes from how they were written.
  auto twin = open(std::nullopt, QStringLiteral("twin"));
  const auto twinAcc1 = addAccount("acc1", "Main", "USD", std::nullopt, twin);
  const auto acc2 = addAccount("acc2", "Second", "USD");
  addAccount("acc2", "Second", "USD", std::nullopt, twin);
  const std::string original = insertTriggerSql(*db);
  ASSERT_FALSE(original.empty());
  waitTask(twin->run([original](DatabaseSession& s) {
    std::string changed = original;
    // Adds an empty line after BEGIN, so the text differs but the trigger does the same. The
    // searched piece has seven characters; if it were not found, replace would throw and the test
    // would stop here.
    changed.replace(changed.find("\nBEGIN\n"), 7, "\nBEGIN\n\n");
    // The name has to be free before the changed trigger can be created.
    s.connection().exec("DROP TRIGGER projection_activity_insert");
    s.connection().exec(changed);
  }));
  // Earlier activities: the account scopes already carry a dirty day.
  for (auto* database : {db.get(), twin.get()}) {
    waitTask(database->run([](DatabaseSession& s) {
      s.insert(db::ActivityRecordsTable(), DaoTest::activity("old", "acc1", 1'704'500'000));
    }));
  }
  // Built like the fixture's service but on the twin, with an executor of its own and without
  // loggers.
  auto twinOutbox = std::make_shared<const sync::SyncOutboxService>(*twin);
  auto twinAssets = std::make_shared<assets::AssetRepository>(twin, std::nullopt, twinOutbox);
  auto twinExecutor = std::make_shared<compute::WorkerKernelExecutor>();
  auto twinService = std::make_shared<ActivityImportService>(twin, twinAssets, twinExecutor, std::nullopt);

  const std::string header = "date,type,symbol,quantity,unit_price,amount,split_ratio,currency,account,"
                             "activity_type_override,time,source_group_id\n";
  // The first file mixes what could affect a mark: days out of order, a date before 1970, two
  // accounts, a time late in the day, and splits given as a type or as an override with blanks and
  // capitals.
  const std::vector<std::string> files = {
      header + "2024-01-05,buy,AAPL,10,2,,,USD,,,,\n"
               "2024-01-03,deposit,,,,100,,USD,,,,\n"
               "1965-06-01,deposit,,,,5,,USD,acc2,,,\n"
               "2024-01-06,split,AAPL,,,,2,USD,,,,\n"
               "2024-01-07,dividend,AAPL,,,3,,USD,,  Split ,,\n"
               "2024-01-08,buy,MSFT,1,1,,,USD,acc2,,23:30,\n"
               "2024-01-08,sell,AAPL,1,3,,,USD,,,,\n"
               "2024-01-09,deposit,,,,7,,USD,,SPLIT,,\n",
      // A row of a source group: its marks depend on the rows before it, so
      // the trigger marks this file on both.
      header + "2024-02-01,transfer_out,,,,50,,USD,,,,g1\n"
               "2024-02-01,transfer_in,,,,50,,USD,acc2,,,g1\n",
  };
  for (const auto& text : files) {
    const auto r = parse(text);
    ASSERT_TRUE(r.issues.empty());
    ASSERT_EQ(r.errorCount(), 0);
    ImportCommitOptions o;
    o.accounts = {acc1, acc2};
    ImportCommitOptions twinOptions;
    twinOptions.accounts = o.accounts;
    const auto mine = commit(r, std::move(o));
    const auto theirs = waitTask(twinService->commit(twinAcc1, r, std::move(twinOptions)));
    EXPECT_EQ(mine.imported, theirs.imported);
    EXPECT_EQ(mine.failed, 0);
    // Compared after each file, so the second file starts from marks that are known to agree.
    EXPECT_EQ(marksOf(*db), marksOf(*twin));
  }
  EXPECT_EQ(insertTriggerSql(*db), original);
  const Marks marks = marksOf(*db);
  bool splitMarked = false;
  for (const auto& [scope, dirty, version, failed] : marks) {
    // Looks for an instrument whose marks go back to the very beginning, which a split causes:
    // dirty from 0 and raised at least three times. Without this check two databases that both
    // missed the splits would still agree.
    if (scope.starts_with("a:") && dirty == 0 && version >= 3) splitMarked = true;  // created, split, override
  }
  EXPECT_TRUE(splitMarked);

  // The trigger still marks a later insert.
  const auto before = marksOf(*db);
  // Inserts past the import service, so the mark can only come from the trigger; one that was
  // restored in text but does not fire would be noticed here.
  waitTask(db->run([](DatabaseSession& s) { s.insert(db::ActivityRecordsTable(), DaoTest::activity("later", "acc1", 1'800'000'000)); }));
  EXPECT_NE(marksOf(*db), before);

  // The twin is taken down in the order the fixture uses: the service first, then its executor,
  // and the database last.
  twinService.reset();
  waitTask(twinExecutor->dispose());
  waitTask(twin->close());
}

// The result is built by hand and not parsed, as a file would need more than 86,400 lines to reach
// this row number.
TEST_F(ImportTest, CreatedAtCarriesTheRowsPlaceInItsDay) {
  ImportParseResult r;
  r.fingerprint = "retry-x-86401";
  ActivityDraft d;
  d.date = QDateTime(QDate(2024, 3, 1), QTime(0, 0), Qt::LocalTime);
  d.type = ActivityType::deposit;
  d.currency = "USD";
  d.amount = Decimal(5);
  d.fee = Decimal();
  d.tax = Decimal();
  d.status = "pending";
  d.timestamp = QDateTime(QDate(2024, 3, 1), QTime(9, 30), Qt::LocalTime);
  r.rows.push_back({86401, d, {"x"}, {}});
  r.totalRows = 1;
  commit(r);
  const auto a = activities().at(0);
  // Row 86401 is one more than the seconds of a day, so it lands at midnight plus 1. Added in
  // full, it would move the creation time into the next day.
  EXPECT_EQ(a.createdAt.seconds(), d.date.toSecsSinceEpoch() + 1);
  // The activity itself takes the 09:30 of its timestamp, while the creation time counts from the
  // date alone.
  EXPECT_EQ(a.activityDate.seconds(), d.timestamp->toSecsSinceEpoch());
  // This row is pending, unlike the posted buy of the first test, which needed no review.
  EXPECT_TRUE(a.needsReview);
  // The row number stands twice at the end: once as part of the fingerprint set above, and once
  // added by the id.
  EXPECT_EQ(a.id, "csv-acc1-retry-x-86401-86401");
}

}  // namespace
}  // namespace cindral::csvimport
