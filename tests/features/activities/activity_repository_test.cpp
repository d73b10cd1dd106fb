// The activity repository against real database files: the keep, clear and
// fallback rules of save, the outbox records of every write and their order,
// the projection markers the table's triggers raise, and rollback on a
// failing outbox.

#include <gtest/gtest.h>

#include <QUuid>

#include "features/activities/ledger_fixture.h"
#include "core/sync_outbox/sync_payloads.h"

namespace cindral::activities {
namespace {

using db::UnixTime;
using ledger::testing::LedgerTest;
using ledger::testing::OutboxRow;
using ledger::testing::waitTask;

class ActivityRepositoryTest : public LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    account = makeAccount("A").id;
    // Cleared after the account is made, so that outboxRows() in a test holds nothing from the
    // set-up.
    clearOutbox();
  }
  std::string account;
};

TEST_F(ActivityRepositoryTest, NewSaveStoresDefaultsAndRecordsTheRow) {
  auto r = deposit(account, "10");
  // The currency is upper-cased but not trimmed on this path, so the leading space survives into
  // the row. The currency exchange further down does trim.
  r.currency = " usd";
  const std::string id = waitTask(activityRepo->save(r));
  // A request without an id gets a random UUID, which save hands back.
  EXPECT_EQ(QUuid::fromString(QString::fromStdString(id)).version(), QUuid::Random);
  const auto row = activity(id);
  EXPECT_EQ(row.status, "posted");
  EXPECT_EQ(row.currency, " USD");
  EXPECT_FALSE(row.needsReview);
  EXPECT_FALSE(row.isUserModified);
  EXPECT_EQ(row.createdAt, row.updatedAt);
  EXPECT_EQ(row.activityDate, UnixTime(1'700'000'000));
  // The expected payload is built from the row as read back, so the record has to carry the stored
  // values, such as the upper-cased currency, and not those of the request.
  EXPECT_EQ(outboxRows(), (std::vector<OutboxRow>{{"activity", id, "upsert", sync::SyncPayloads::activity(row)}}));
}

TEST_F(ActivityRepositoryTest, SaveKeepClearFallbackTable) {
  // A row carrying every field, flagged for review.
  auto full = deposit(account, "10");
  full.assetId = std::nullopt;
  full.notes = "note";
  full.quantity = Decimal(3);
  full.sourceSystem = "csv";
  full.sourceRecordId = "r1";
  full.idempotencyKey = "k1";
  full.sourceGroupId = "g1";
  full.activityTypeOverride = "buy";
  full.settlementDate = UnixTime(1'700'100'000);
  full.fxRate = Decimal::parse("1.1");
  full.isExternal = true;
  full.subtype = ActivitySubtype::bonus;
  full.charges = std::vector<ActivityChargeLine>{{"fee", "c", Decimal(1)}};
  const std::string id = waitTask(activityRepo->save(full));
  // Written by SQL to set the review flag and to put a key of another writer, "row", beside the
  // charges. The later saves must carry that key through.
  exec("UPDATE activity_records SET needs_review = 1, asset_id = NULL, "
       "metadata_json = '{\"row\":7,\"charges\":[{\"category\":\"fee\",\"label\":\"c\",\"amount\":\"1\"}]}' "
       "WHERE id = '" + id + "'");
  const auto stored = activity(id);

  // This edit names the row and otherwise brings only what deposit() fills in, so each field set
  // above is now omitted. The blank source system checks that whitespace counts as omitted too.
  auto bare = deposit(account, "11");
  bare.id = id;
  bare.sourceSystem = "   ";
  waitTask(activityRepo->save(bare));
  const auto after = activity(id);
  // Cleared by omission.
  EXPECT_FALSE(after.notes);
  EXPECT_FALSE(after.quantity);
  EXPECT_FALSE(after.subtype);
  EXPECT_FALSE(after.assetId);
  // Kept by omission (or blank).
  EXPECT_EQ(after.sourceSystem, "csv");
  EXPECT_EQ(after.sourceRecordId, "r1");
  EXPECT_EQ(after.idempotencyKey, "k1");
  EXPECT_EQ(after.sourceGroupId, "g1");
  EXPECT_EQ(after.activityTypeOverride, "buy");
  EXPECT_EQ(after.settlementDate, UnixTime(1'700'100'000));
  EXPECT_EQ(after.fxRate, Decimal::parse("1.1"));
  EXPECT_EQ(after.isExternal, true);
  // With no charge list in the request the metadata stays exactly as it was, charges included.
  EXPECT_EQ(after.metadataJson, stored.metadataJson);
  EXPECT_TRUE(after.needsReview);  // still posted
  EXPECT_EQ(after.createdAt, stored.createdAt);
  EXPECT_EQ(after.amount, Decimal(11));

  // Two rules in one save: leaving "posted" drops the review flag, and an empty charge list,
  // unlike an absent one, removes the charges key while "row" stays.
  auto pending = bare;
  pending.status = "pending";
  pending.charges = std::vector<ActivityChargeLine>{};
  waitTask(activityRepo->save(pending));
  const auto p = activity(id);
  EXPECT_FALSE(p.needsReview);
  EXPECT_EQ(p.status, "pending");
  EXPECT_EQ(p.metadataJson, R"({"row":7})");

  // Now the charges are the only key, so removing them must leave null and not "{}". The flag is
  // raised again to show that a save as pending clears it even when the row was pending before.
  exec("UPDATE activity_records SET needs_review = 1, metadata_json = "
       "'{\"charges\":[{\"category\":\"fee\",\"label\":\"c\",\"amount\":\"1\"}]}' WHERE id = '" + id + "'");
  waitTask(activityRepo->save(pending));
  EXPECT_FALSE(activity(id).metadataJson);
  EXPECT_FALSE(activity(id).needsReview);
  EXPECT_EQ(activity(id).status, "pending");  // status omitted below keeps it
  // The default of "posted" is for new rows; an edit without a status keeps the stored one.
  auto noStatus = bare;
  waitTask(activityRepo->save(noStatus));
  EXPECT_EQ(activity(id).status, "pending");

  // New charges go last behind other writers' keys.
  exec("UPDATE activity_records SET metadata_json = '{\"values\":[1]}' WHERE id = '" + id + "'");
  auto withLines = bare;
  // The amount is written in its shortest form, so 0.50 is stored as 0.5.
  withLines.charges = std::vector<ActivityChargeLine>{{"tax", "Stamp", Decimal::parse("0.50")}};
  waitTask(activityRepo->save(withLines));
  EXPECT_EQ(activity(id).metadataJson,
            R"({"values":[1],"charges":[{"category":"tax","label":"Stamp","amount":"0.5"}]})");
}

TEST_F(ActivityRepositoryTest, SavingASoftDeletedIdRevivesItAsNew) {
  const std::string id = waitTask(activityRepo->save(deposit(account, "1")));
  // The creation time and the source system are values that an edit of a live row would keep.
  // Giving them recognisable contents shows whether the save treated the deleted row as an edit or
  // as a new one.
  exec("UPDATE activity_records SET deleted_at = 10, created_at = 10, source_system = 'old' WHERE id = '" + id + "'");
  auto r = deposit(account, "2");
  r.id = id;
  waitTask(activityRepo->save(r));
  const auto row = activity(id);
  EXPECT_FALSE(row.deletedAt);
  EXPECT_NE(row.createdAt, UnixTime(10));
  // The rule of keeping omitted fields does not reach back into a deleted row.
  EXPECT_FALSE(row.sourceSystem);
}

TEST_F(ActivityRepositoryTest, DeleteRecordsEvenWithoutARow) {
  const std::string id = waitTask(activityRepo->save(deposit(account, "1")));
  clearOutbox();
  waitTask(activityRepo->remove(id));
  // No such row exists, yet the deletion is recorded all the same, with the same empty payload as
  // a real one.
  waitTask(activityRepo->remove("nobody"));
  EXPECT_TRUE(activity(id).deletedAt);
  EXPECT_EQ(outboxRows(), (std::vector<OutboxRow>{{"activity", id, "delete", "{}"},
                                                  {"activity", "nobody", "delete", "{}"}}));
  // The row is still in the table with its deletion time, but a lookup by id no longer gives it.
  EXPECT_FALSE(waitTask(activityRepo->getById(id)));
}

TEST_F(ActivityRepositoryTest, ReviewExternalAndPairingRecordAndRaiseTheMarker) {
  const auto other = makeAccount("B").id;
  const std::string a = waitTask(activityRepo->save(deposit(account, "1")));
  const std::string b = waitTask(activityRepo->save(deposit(other, "1")));
  // A fixed old update time makes it visible which of the calls below touch it and which do not.
  exec("UPDATE activity_records SET updated_at = 100, needs_review = 1");
  clearOutbox();

  // An empty list of ids is no write at all: nothing reaches the outbox.
  waitTask(activityRepo->markReviewed({}));
  EXPECT_TRUE(outboxRows().empty());

  auto marker = markerVersion(account);
  // A blank group id counts as none given, so the group is named after both ids, in the order they
  // were passed.
  waitTask(activityRepo->linkPair(a, b, std::string("  ")));
  EXPECT_EQ(activity(a).sourceGroupId, "link:" + a + ":" + b);
  // Pairing leaves the update time alone but still raises the projection marker, so a reader that
  // watches update times alone would miss the change. Both legs are recorded.
  EXPECT_EQ(activity(a).updatedAt, UnixTime(100));
  EXPECT_GT(markerVersion(account), marker);
  EXPECT_EQ(outboxRows().size(), 2u);

  marker = markerVersion(account);
  // Unlinking goes by group id and clears both legs, which takes the outbox from 2 records to 4. A
  // group nobody belongs to adds none.
  waitTask(activityRepo->unlinkPair("link:" + a + ":" + b));
  EXPECT_FALSE(activity(b).sourceGroupId);
  EXPECT_EQ(activity(b).updatedAt, UnixTime(100));
  EXPECT_GT(markerVersion(account), marker);
  EXPECT_EQ(outboxRows().size(), 4u);
  waitTask(activityRepo->unlinkPair("nobody"));
  EXPECT_EQ(outboxRows().size(), 4u);

  marker = markerVersion(account);
  // The repeated id is recorded once and the unknown one not at all, so four ids add two records,
  // a before b, at positions 4 and 5. Unlike pairing, a review does move the update time.
  waitTask(activityRepo->markReviewed({a, b, a, "missing"}));
  EXPECT_FALSE(activity(a).needsReview);
  EXPECT_NE(activity(a).updatedAt, UnixTime(100));
  EXPECT_GT(markerVersion(account), marker);
  auto rows = outboxRows();
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[4].entityId, a);
  EXPECT_EQ(rows[5].entityId, b);

  marker = markerVersion(account);
  waitTask(activityRepo->setExternal(a));
  EXPECT_EQ(activity(a).isExternal, true);
  EXPECT_GT(markerVersion(account), marker);
  EXPECT_EQ(outboxRows().size(), 7u);

  // A group id that is given is trimmed before it is stored.
  waitTask(activityRepo->linkPair(a, b, std::string(" grp ")));
  EXPECT_EQ(activity(b).sourceGroupId, "grp");
}

TEST_F(ActivityRepositoryTest, SameAccountExchangeWritesBothLegsOrNeither) {
  // The padding and lower case check that all the currencies are trimmed and upper-cased before
  // they are compared; otherwise " cny " and "cny" would not count as the same currency and the
  // outgoing rate would not be 1.
  SameAccountFxRequest r{account, " cny ", UnixTime(1'700'000'000), Decimal(1000), "cny", Decimal(140), " usd"};
  const auto result = waitTask(activityRepo->createSameAccountFx(r));
  EXPECT_TRUE(result.groupId.starts_with("fx:"));
  const auto out = activity(result.outgoingId);
  const auto in = activity(result.incomingId);
  EXPECT_EQ(out.type, "transfer_out");
  EXPECT_EQ(out.currency, "CNY");
  EXPECT_EQ(out.fxRate->toString(), "1");
  EXPECT_EQ(in.type, "transfer_in");
  EXPECT_EQ(in.currency, "USD");
  // The outgoing leg is already in the first currency, so its rate is 1 and the incoming one is
  // 1000 / 140, cut after 18 places.
  EXPECT_EQ(in.fxRate->toString(), "7.142857142857142857");
  for (const auto* leg : {&out, &in}) {
    EXPECT_EQ(leg->sourceGroupId, result.groupId);
    // An explicit false, not the null of a plain save: the money stays within the account. The
    // legs also count as modified by the user, which a plain new row does not.
    EXPECT_EQ(leg->isExternal, false);
    EXPECT_TRUE(leg->isUserModified);
    EXPECT_EQ(leg->status, "posted");
  }
  const auto rows = outboxRows();
  ASSERT_EQ(rows.size(), 2u);
  // The outgoing leg is recorded before the incoming one.
  EXPECT_EQ(rows[0].entityId, result.outgoingId);
  EXPECT_EQ(rows[1].entityId, result.incomingId);

  // With an amount of zero no rate can be formed, so both legs fall back to 1.
  const auto zero = sameAccountFxRates("CNY", Decimal(0), "CNY", Decimal(140), "USD");
  EXPECT_EQ(zero.outgoing, Decimal(1));
  EXPECT_EQ(zero.incoming, Decimal(1));
  // Neither currency is the first one, so each leg's rate is the other amount over its own: 3 / 4
  // = 0.75 and 4 / 3, cut after 18 places.
  const auto foreign = sameAccountFxRates("EUR", Decimal(4), "USD", Decimal(3), "GBP");
  EXPECT_EQ(foreign.outgoing.toString(), "0.75");
  EXPECT_EQ(foreign.incoming.toString(), "1.333333333333333333");

  // The second leg's record fails: the first leg must not stay.
  const auto before = count("activity_records");
  // Two records are there already. The first leg's insert sees 2 and passes, the second sees 3 and
  // aborts, so the failure comes when one leg is already written.
  exec("CREATE TRIGGER test_second_leg BEFORE INSERT ON sync_outbox_records "
       "WHEN (SELECT count(*) FROM sync_outbox_records) >= 3 BEGIN SELECT RAISE(ABORT, 'no'); END;");
  EXPECT_ANY_THROW(waitTask(activityRepo->createSameAccountFx(r)));
  EXPECT_EQ(count("activity_records"), before);
  // Still the two records of the first exchange, so the first leg's outbox record was undone along
  // with its row.
  EXPECT_EQ(count("sync_outbox_records"), 2);
}

TEST_F(ActivityRepositoryTest, MergeFoldsNotesAndChargesIntoTheKeptOne) {
  auto keep = deposit(account, "5");
  keep.notes = "  same  ";
  keep.fee = Decimal(2);
  keep.charges = std::vector<ActivityChargeLine>{{"fee", "Commission", Decimal::parse("1.50")}};
  const std::string k = waitTask(activityRepo->save(keep));
  // Cuts off the opening brace of the stored text and puts a new start before it, which places
  // "row" ahead of the charges. The merge must keep that key and its position.
  exec("UPDATE activity_records SET metadata_json = '{\"row\":1,' || substr(metadata_json, 2) WHERE id = '" + k + "'");
  auto dup1 = deposit(account, "5");
  dup1.notes = "same";
  // 1.5 equals the kept 1.50, so this line is a repeat and is dropped; the stamp tax is new and is
  // added.
  dup1.charges = std::vector<ActivityChargeLine>{{"fee", "Commission", Decimal::parse("1.5")},
                                                 {"tax", "Stamp", Decimal(1)}};
  const std::string d1 = waitTask(activityRepo->save(dup1));
  auto dup2 = deposit(account, "5");
  dup2.notes = "other";
  const std::string d2 = waitTask(activityRepo->save(dup2));
  clearOutbox();

  // The list holds the kept id itself, which must not be deleted, and an unknown id, which is
  // still recorded as deleted.
  waitTask(activityRepo->mergeDuplicates({d1, k, "missing", d2}, k));
  const auto kept = activity(k);
  // Notes are trimmed before they are compared, so "same" is not added a second time and only
  // "other" is appended.
  EXPECT_EQ(kept.notes, "same · other");
  EXPECT_EQ(kept.fee, Decimal(2));
  EXPECT_EQ(kept.metadataJson, R"({"row":1,"charges":[{"category":"fee","label":"Commission","amount":"1.5"},)"
                               R"({"category":"tax","label":"Stamp","amount":"1"}]})");
  EXPECT_TRUE(activity(d1).deletedAt);
  // All duplicates of one merge share a single deletion time.
  EXPECT_EQ(activity(d1).deletedAt, activity(d2).deletedAt);
  // The deletions follow the order of the list, and the kept row comes last, with its merged
  // contents.
  const std::vector<OutboxRow> expected{{"activity", d1, "delete", "{}"},
                                        {"activity", "missing", "delete", "{}"},
                                        {"activity", d2, "delete", "{}"},
                                        {"activity", k, "upsert", sync::SyncPayloads::activity(kept)}};
  EXPECT_EQ(outboxRows(), expected);

  clearOutbox();
  // Without a row to keep the merge does nothing; not even the deletion of d1 is recorded.
  waitTask(activityRepo->mergeDuplicates({d1}, "missing"));
  EXPECT_TRUE(outboxRows().empty());
}

TEST_F(ActivityRepositoryTest, IdempotencyKeyLookupTrimsAndSeesDeletedRows) {
  auto r = deposit(account, "1");
  // The key is padded differently here than in the lookup below, so the match shows that the
  // spaces do not count on either side.
  r.idempotencyKey = " key-1 ";
  const std::string id = waitTask(activityRepo->save(r));
  waitTask(activityRepo->remove(id));
  clearStatements();
  // A blank key is answered without running a single statement.
  EXPECT_FALSE(waitTask(activityRepo->findByIdempotencyKey("   ")));
  EXPECT_TRUE(statements().empty());
  const auto found = waitTask(activityRepo->findByIdempotencyKey("key-1 "));
  // The row was removed above and is found all the same, which getById would not do.
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, id);
  // The quotes are plain characters of the key. Were the key pasted into the SQL text, the
  // condition would hold for the stored row.
  EXPECT_FALSE(waitTask(activityRepo->findByIdempotencyKey("x' OR '1'='1")));
}

TEST_F(ActivityRepositoryTest, AFailingOutboxRollsEveryWriteBack) {
  const std::string a = waitTask(activityRepo->save(deposit(account, "1")));
  const std::string b = waitTask(activityRepo->save(deposit(account, "2")));
  // Gives both rows known values, which the count at the end uses to tell an untouched row from a
  // changed one.
  exec("UPDATE activity_records SET needs_review = 1, updated_at = 100");
  const auto before = count("sync_outbox_records");
  // Shares the database with activityRepo but gets an outbox that fails, so each write below gets
  // as far as its record and must then be undone.
  ActivityRepository broken(db, failingOutbox());
  auto edit = deposit(account, "9");
  edit.id = a;
  EXPECT_ANY_THROW(waitTask(broken.save(edit)));
  EXPECT_ANY_THROW(waitTask(broken.save(deposit(account, "3"))));
  EXPECT_ANY_THROW(waitTask(broken.remove(a)));
  EXPECT_ANY_THROW(waitTask(broken.markReviewed({a})));
  EXPECT_ANY_THROW(waitTask(broken.setExternal(a)));
  EXPECT_ANY_THROW(waitTask(broken.linkPair(a, b)));
  EXPECT_ANY_THROW(waitTask(broken.mergeDuplicates({b}, a)));
  // The same check with the regular outbox, whose table now fails instead. It comes last because
  // activityRepo cannot record anything from here on.
  breakOutboxTable();
  EXPECT_ANY_THROW(waitTask(activityRepo->save(edit)));
  EXPECT_EQ(count("activity_records"), 2);
  // One condition covers the calls above: review, update time, deletion, pairing and the external
  // flag must all be as before on both rows. The row count shows that the failed new save left
  // nothing, and the amount that the edit was undone.
  EXPECT_EQ(count("activity_records", "needs_review = 1 AND updated_at = 100 AND deleted_at IS NULL AND "
                                      "source_group_id IS NULL AND is_external IS NULL"),
            2);
  EXPECT_EQ(activity(a).amount, Decimal(1));
  EXPECT_EQ(count("sync_outbox_records"), before);
}

TEST_F(ActivityRepositoryTest, ListsAndTheStream) {
  // The later date is saved first, so the order of insertion cannot pass for the order by date.
  const std::string late = waitTask(activityRepo->save(deposit(account, "1", 2'000'000'000)));
  const std::string early = waitTask(activityRepo->save(deposit(account, "2", 1'000'000'000)));
  EXPECT_EQ(db::testing::idsOf(waitTask(activityRepo->getAll())), (std::vector<std::string>{early, late}));
  db::testing::Recorder stream(activityRepo->watchAll());
  ASSERT_TRUE(stream.waitUntil([](const auto& v) { return v->size() == 2; }));
  // The stream runs newest first, the opposite of getAll().
  EXPECT_EQ(db::testing::idsOf(*stream.last()), (std::vector<std::string>{late, early}));
  waitTask(activityRepo->remove(late));
  ASSERT_TRUE(stream.waitUntil([](const auto& v) { return v->size() == 1; }));
}

std::vector<std::string> entryIds(const ActivityEntries& entries) {
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < entries.size(); ++i) ids.emplace_back(entries.id(i));
  return ids;
}

// What a transactions tile reads of a full record; the rest is left empty.
db::ActivityRecord tileFields(const db::ActivityRecord& a) {
  // These are the fields an entry must give back. The entry test compares whole records, so a
  // field that entries start or stop carrying has to change here as well.
  db::ActivityRecord t;
  t.id = a.id;
  t.accountId = a.accountId;
  t.assetId = a.assetId;
  t.type = a.type;
  t.status = a.status;
  t.activityDate = a.activityDate;
  t.quantity = a.quantity;
  t.unitPrice = a.unitPrice;
  t.amount = a.amount;
  t.splitRatio = a.splitRatio;
  t.currency = a.currency;
  t.notes = a.notes;
  t.metadataJson = a.metadataJson;
  return t;
}

TEST_F(ActivityRepositoryTest, TheEntriesAreTheWholeListsRowsAndTheNewestItsFirstTiesIncluded) {
  // Same day, saved in one go: the order decides only by the last key.
  std::vector<std::string> ids;
  for (int i = 0; i < 6; ++i) ids.push_back(waitTask(activityRepo->save(deposit(account, "1", 1'500'000'000))));
  ids.push_back(waitTask(activityRepo->save(deposit(account, "1", 1'000'000'000))));
  // A second account's rows among them, its newest deleted: a limited read
  // starts from each account's newest live rows.
  const std::string other = makeAccount("B").id;
  for (const std::int64_t at : {1'600'000'000LL, 1'500'000'000LL, 1'200'000'000LL}) {
    waitTask(activityRepo->save(deposit(other, "2", at)));
  }
  const std::string gone = waitTask(activityRepo->save(deposit(other, "3", 1'700'000'000)));
  // This would have been the newest row of all. A limited read that counted it before leaving out
  // deleted rows would come back one short.
  waitTask(activityRepo->remove(gone));
  db::testing::Recorder whole(activityRepo->watchAll());
  // Seven rows of the first account and three live ones of the second.
  ASSERT_TRUE(whole.waitUntil([](const auto& v) { return v->size() == 10; }));
  const std::vector<std::string> all = db::testing::idsOf(*whole.last());
  db::testing::Recorder entries(activityRepo->watchEntries());
  // The wait is for a first value of any size, since a limit of 0 below must deliver an empty list
  // and not nothing.
  ASSERT_TRUE(entries.waitUntil([](const auto& v) { return v != nullptr; }));
  EXPECT_EQ(entryIds(*entries.last()), all);
  // Newest first there is one row at 1.6 billion, then seven tied at 1.5 billion from both
  // accounts, then one each at 1.2 and 1.0 billion. Limits of 2, 4 and 7 therefore cut through the
  // tie, 9 leaves out only the oldest row, and 20 asks for more than there is.
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{4}, std::size_t{7},
                                  std::size_t{9}, std::size_t{10}, std::size_t{20}}) {
    db::testing::Recorder newest(activityRepo->watchEntries(count));
    ASSERT_TRUE(newest.waitUntil([](const auto& v) { return v != nullptr; }));
    // The smaller of the two sizes keeps the range within the list when the limit is 20.
    const std::vector<std::string> expected(all.begin(), all.begin() + std::min(count, all.size()));
    EXPECT_EQ(entryIds(*newest.last()), expected) << count;
  }
  db::testing::Recorder newest(activityRepo->watchEntries(2));
  ASSERT_TRUE(newest.waitUntil([](const auto& v) { return v != nullptr; }));
  // Removing the newest row must pull the third one into the window of two, not just shrink it to
  // one.
  waitTask(activityRepo->remove(all[0]));
  ASSERT_TRUE(newest.waitUntil([&](const auto& v) { return entryIds(*v) == std::vector<std::string>{all[1], all[2]}; }));
  ASSERT_TRUE(entries.waitUntil([](const auto& v) { return v->size() == 9; }));
}

TEST_F(ActivityRepositoryTest, AnEntryGivesBackWhatATileReads) {
  const std::string second = makeAccount("B").id;
  // Fractions with several places and notes outside ASCII, so that any loss on the way into and
  // out of an entry shows.
  auto buy = deposit(account, "12.5");
  buy.type = ActivityType::buy;
  buy.quantity = Decimal::parse("3.25");
  buy.unitPrice = Decimal::parse("100.0001");
  buy.notes = "Bought ÄPFEL";
  buy.charges = std::vector<ActivityChargeLine>{{"fee", "c", Decimal(1)}};
  const std::string withCharges = waitTask(activityRepo->save(buy));
  auto split = deposit(second, "1", 1'600'000'000);
  split.type = ActivityType::split;
  split.amount = std::nullopt;
  split.splitRatio = Decimal::parse("0.5");
  split.notes = "";
  const std::string splitId = waitTask(activityRepo->save(split));
  // The dates fix the order the checks below rely on: the purchase at 0, this row at 1, the split
  // at 2.
  const std::string plain = waitTask(activityRepo->save(deposit(account, "7", 1'650'000'000)));
  // Metadata of no charge lines a tile leaves alone; with escapes it may hold some.
  exec("UPDATE activity_records SET status = 'pending', type = 'oddity', "
       R"(metadata_json = '{"row":7,"source":"csv"}' WHERE id = ')" + plain + "'");
  // The escape stands for the letter c, so the key is "charges" once parsed, although a search of
  // the raw text for that word would miss it. The entry has to keep such metadata.
  exec("UPDATE activity_records SET metadata_json = '{\"\\u0063harges\":[]}' WHERE id = '" + splitId + "'");

  db::testing::Recorder whole(activityRepo->watchAll());
  ASSERT_TRUE(whole.waitUntil([](const auto& v) { return v->size() == 3; }));
  db::testing::Recorder entries(activityRepo->watchEntries());
  ASSERT_TRUE(entries.waitUntil([](const auto& v) { return v != nullptr && v->size() == 3; }));
  const ActivityEntries& e = *entries.last();
  for (std::size_t i = 0; i < e.size(); ++i) {
    db::ActivityRecord expected = tileFields((*whole.last())[i]);
    // Its metadata has neither a charges key nor an escape, so the entry reports none although the
    // full row has some.
    if (expected.id == plain) expected.metadataJson = std::nullopt;
    // The unknown type "oddity" must come back as stored text, while type() gives what
    // activityTypeFromStorage makes of it.
    EXPECT_EQ(e.record(i), expected) << expected.id;
    EXPECT_EQ(e.type(i), activityTypeFromStorage(expected.type));
    EXPECT_EQ(e.accountId(i), expected.accountId);
    EXPECT_EQ(e.assetId(i) != nullptr, expected.assetId.has_value());
    EXPECT_EQ(e.notes(i).has_value(), expected.notes.has_value());
  }
  EXPECT_EQ(e.record(0).id, withCharges);
  EXPECT_TRUE(e.record(2).metadataJson.has_value());  // the split's escaped key
}

TEST_F(ActivityRepositoryTest, TheChargeMetadataIsThatOfTheLiveRowsThatMayHoldLinesNewestFirst) {
  auto charged = [&](const char* label, std::int64_t at) {
    auto r = deposit(account, "1", at);
    r.charges = std::vector<ActivityChargeLine>{{"fee", label, Decimal(1)}};
    return waitTask(activityRepo->save(r));
  };
  const std::string older = charged("old", 1'000'000'000);
  const std::string newer = charged("new", 1'200'000'000);
  // Charged and newer than both kept rows, but deleted, so its metadata must not show.
  waitTask(activityRepo->remove(charged("gone", 1'300'000'000)));
  // Live and newer than both, but its metadata is about to become an object without charges, so it
  // is left out too.
  const std::string other = waitTask(activityRepo->save(deposit(account, "1", 1'250'000'000)));
  exec(R"(UPDATE activity_records SET metadata_json = '{"row":3}' WHERE id = ')" + other + "'");
  waitTask(activityRepo->save(deposit(account, "1", 1'400'000'000)));  // none at all

  db::testing::Recorder texts(activityRepo->watchChargeMetadata());
  ASSERT_TRUE(texts.waitUntil([](const auto& v) { return v != nullptr; }));
  const auto& kept = *texts.last();
  // Of the five rows saved, the two live ones with charges remain, the one at 1.2 billion before
  // the one at 1.0 billion.
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], activity(newer).metadataJson);
  EXPECT_EQ(kept[1], activity(older).metadataJson);
}

}  // namespace
}  // namespace cindral::activities
