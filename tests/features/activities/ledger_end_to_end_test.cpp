// End to end: an encrypted database file written through the repositories,
// closed, reopened and read back with plain SQL: the rows, the outbox
// payloads and the projection markers.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "features/activities/ledger_fixture.h"

namespace cindral::activities {
namespace {

using db::DatabaseSession;
using db::UnixTime;
using ledger::testing::waitTask;

// These 64 hex digits are passed to both opens below. The second open has to use the same key and
// the same file name, or it would not reach what the first session wrote.
const QString kKey = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");

// Derives from DaoTest directly rather than from LedgerTest, because the test builds its
// repositories over a file that it closes and opens again itself.
class LedgerEndToEndTest : public db::testing::DaoTest {};

// The first half writes and waits for each task in turn, since later requests need ids that
// earlier ones return. The second half reads through raw SQL, so a repository that wrote and read
// the same wrong form could not hide it.
TEST_F(LedgerEndToEndTest, WritesSurviveReopeningAndReadBackWithPlainSql) {
  auto file = open(kKey, QStringLiteral("ledger"));
  auto outbox = std::make_shared<const sync::SyncOutboxService>(*file);
  accounts::AccountRepository accountsRepo(file, outbox);
  accounts::PlatformRepository platformsRepo(file, outbox);
  accounts::PortfolioRepository portfoliosRepo(file, outbox);
  ActivityRepository activitiesRepo(file, outbox);

  accounts::PlatformSaveRequest platform;
  platform.name = "Broker";
  const auto pl = waitTask(platformsRepo.save(platform));
  const auto pf = waitTask(portfoliosRepo.ensureDefault());
  accounts::AccountCreateRequest a;
  a.name = "Main";
  // Lower case on purpose: the row is expected to hold "CNY", so this covers the normalising of
  // the currency code on create.
  a.currency = "cny";
  a.platformId = pl.id;
  a.portfolioId = pf.id;
  // The trailing zero is there to be dropped: meta_json is expected to hold "100.5".
  a.historicalProfit = Decimal::parse("100.50");
  const auto main = waitTask(accountsRepo.create(a));
  a.name = "Second";
  a.currency = "USD";
  // The request is reused for the next two accounts, so the profit is cleared to keep it on the
  // first account.
  a.historicalProfit.reset();
  const auto second = waitTask(accountsRepo.create(a));
  a.name = "Closed";
  const auto closed = waitTask(accountsRepo.create(a));

  ActivitySaveRequest dep;
  dep.accountId = main.id;
  dep.activityDate = UnixTime(1'704'067'200);  // 2024-01-01T00:00:00Z
  dep.amount = Decimal::parse("1000.10");
  dep.currency = "CNY";
  dep.type = ActivityType::deposit;
  // The comma inside the label checks that a charge line is stored as structured JSON and comes
  // back whole.
  dep.charges = std::vector<ActivityChargeLine>{{"fee", "Wire, domestic", Decimal::parse("2.50")}};
  const std::string deposited = waitTask(activitiesRepo.save(dep));

  ActivitySaveRequest out = dep;
  out.type = ActivityType::transferOut;
  out.amount = Decimal(100);
  // The request was copied from the deposit, so without this reset the transfer would carry the
  // deposit's wire fee as well.
  out.charges.reset();
  const std::string sent = waitTask(activitiesRepo.save(out));
  ActivitySaveRequest in = out;
  in.accountId = second.id;
  in.type = ActivityType::transferIn;
  const std::string received = waitTask(activitiesRepo.save(in));
  // The order of the arguments matters: the group id is expected to read "link:", then the sent
  // id, a colon and the received id.
  waitTask(activitiesRepo.linkPair(sent, received));

  // One day after the deposit, 1000 CNY become 140 USD inside the first account. The two resulting
  // legs are found later through fx.groupId.
  const auto fx = waitTask(activitiesRepo.createSameAccountFx(
      {main.id, "CNY", UnixTime(1'704'153'600), Decimal(1000), "CNY", Decimal(140), "USD"}));

  // Same account, date, amount and type as the deposit. It differs in the note and the charge
  // line, which the merge has to carry over to the kept row.
  ActivitySaveRequest dup = dep;
  dup.notes = "from mail";
  dup.charges = std::vector<ActivityChargeLine>{{"tax", "Stamp", Decimal(1)}};
  const std::string duplicate = waitTask(activitiesRepo.save(dup));
  waitTask(activitiesRepo.mergeDuplicates({duplicate}, deposited));

  ActivitySaveRequest onClosed = dep;
  onClosed.accountId = closed.id;
  onClosed.charges.reset();
  const std::string closedActivity = waitTask(activitiesRepo.save(onClosed));
  // Removing the account is expected to mark its activity deleted too, which is why an activity
  // was saved on it first.
  waitTask(accountsRepo.remove(closed.id));
  // The close is waited for before the same file is opened again, so the checks below read what
  // was stored and not the state of a running session.
  waitTask(file->close());
  file.reset();

  auto reopened = open(kKey, QStringLiteral("ledger"));
  // Runs one query on the reopened session and returns the rows as text, so expectations can be
  // plain string tables. NULL becomes "<null>" and integers become decimal digits. Other values
  // must be held as strings, because std::get throws on a different alternative; cast real or blob
  // columns in the SQL.
  auto sql = [&](std::string q, std::vector<db::SqlValue> args = {}) {
    auto job = [q = std::move(q), args = std::move(args)](DatabaseSession& s) {
      std::vector<std::vector<std::string>> rows;
      s.query(q, args, [&](const db::SqliteStatement& st) {
        std::vector<std::string> row;
        for (int i = 0; i < st.columnCount(); ++i) {
          const db::SqlValue v = st.value(i);
          if (std::holds_alternative<std::monostate>(v)) row.push_back("<null>");
          else if (auto* n = std::get_if<std::int64_t>(&v)) row.push_back(std::to_string(*n));
          else row.push_back(std::get<std::string>(v));
        }
        rows.push_back(std::move(row));
      });
      return rows;
    };
    return waitTask(reopened->run(std::move(job)));
  };

  // Rows.
  EXPECT_EQ(sql("SELECT currency, meta_json, platform_id, portfolio_id FROM account_records WHERE id = ?", {main.id}),
            (std::vector<std::vector<std::string>>{
                {"CNY", R"({"accounting":{"costBasisMethod":"fifo"},"historicalPnl":{"profit":"100.5"}})", pl.id,
                 pf.id}}));
  // The amount 1000.10 reads back as "1000.1". The charges are the deposit's fee followed by the
  // duplicate's tax, and the note came from the duplicate, as the deposit had none. The last
  // column is 1 because the kept row is not deleted.
  EXPECT_EQ(sql("SELECT amount, metadata_json, notes, deleted_at IS NULL FROM activity_records WHERE id = ?",
                {deposited}),
            (std::vector<std::vector<std::string>>{
                {"1000.1",
                 R"({"charges":[{"category":"fee","label":"Wire, domestic","amount":"2.5"},)"
                 R"({"category":"tax","label":"Stamp","amount":"1"}]})",
                 "from mail", "1"}}));
  // Both legs carry the same group id, so the expectation holds whichever of the two ids sorts
  // first.
  EXPECT_EQ(sql("SELECT source_group_id FROM activity_records WHERE id IN (?, ?) ORDER BY id", {sent, received}),
            (std::vector<std::vector<std::string>>{{"link:" + sent + ":" + received},
                                                   {"link:" + sent + ":" + received}}));
  // Descending type order puts the leg with rate 1 first. The other rate is the amount given over
  // the amount received, 1000 / 140 = 7.142857142857142857, kept to 18 places.
  EXPECT_EQ(sql("SELECT fx_rate FROM activity_records WHERE source_group_id = ? ORDER BY type DESC", {fx.groupId}),
            (std::vector<std::vector<std::string>>{{"1"}, {"7.142857142857142857"}}));
  const auto stamps = sql(
      "SELECT (SELECT deleted_at FROM account_records WHERE id = ?) = deleted_at, updated_at = deleted_at "
      "FROM activity_records WHERE id = ?",
      {closed.id, closedActivity});
  // Each 1 means two timestamps are equal: account and activity were deleted at the same instant,
  // and the activity's updated_at moved with it. Comparing with NULL would give "<null>", so a
  // missing timestamp fails here too.
  EXPECT_EQ(stamps, (std::vector<std::vector<std::string>>{{"1", "1"}}));
  // The merged duplicate stays in the table as a row with deleted_at set; it is not removed
  // physically.
  EXPECT_EQ(sql("SELECT count(*) FROM activity_records WHERE id = ? AND deleted_at IS NOT NULL", {duplicate}),
            (std::vector<std::vector<std::string>>{{"1"}}));

  // Outbox: the deposit's last payload carries the merged row; keys in column
  // order, decimals as text, times as UTC text.
  const auto payloads = sql(
      "SELECT payload FROM sync_outbox_records WHERE entity = 'activity' AND entity_id = ? AND op = 'upsert' "
      "ORDER BY rowid DESC LIMIT 1",
      {deposited});
  // Fatal on purpose, because the next line indexes the first row.
  ASSERT_EQ(payloads.size(), 1u);
  // ordered_json keeps the keys as they stand in the text. The plain json type sorts them by name,
  // which would defeat the check of the column order.
  const auto payload = nlohmann::ordered_json::parse(payloads[0][0]);
  std::vector<std::string> keys;
  for (auto it = payload.begin(); it != payload.end(); ++it) keys.push_back(it.key());
  const std::vector<std::string> columnOrder{
      "id", "accountId", "assetId", "type", "subtype", "status", "activityDate", "settlementDate", "quantity",
      "unitPrice", "amount", "fee", "tax", "splitRatio", "currency", "notes", "sourceGroupId", "idempotencyKey",
      "sourceRecordId", "sourceSystem", "metadataJson", "isExternal", "fxRate", "activityTypeOverride",
      "needsReview", "isUserModified", "createdAt", "updatedAt", "deletedAt"};
  EXPECT_EQ(keys, columnOrder);
  EXPECT_EQ(payload["amount"], "1000.1");
  EXPECT_EQ(payload["notes"], "from mail");
  // Checking the start and the end leaves room for fraction digits between the seconds and the Z.
  EXPECT_TRUE(payload["activityDate"].get<std::string>().starts_with("2024-01-01T00:00:00"));
  EXPECT_TRUE(payload["activityDate"].get<std::string>().ends_with("Z"));
  // The metadata travels as a string holding JSON, not as a nested object.
  EXPECT_TRUE(payload["metadataJson"].is_string());

  const auto closedDeletes = sql(
      "SELECT entity, entity_id FROM sync_outbox_records WHERE op = 'delete' AND entity IN ('activity', 'account') "
      "AND entity_id IN (?, ?) ORDER BY rowid",
      {closedActivity, closed.id});
  // Rowid order shows the sequence of the writes: the activity's delete is recorded before that of
  // the account it belongs to.
  EXPECT_EQ(closedDeletes, (std::vector<std::vector<std::string>>{{"activity", closedActivity},
                                                                  {"account", closed.id}}));
  // The count covers every operation on portfolios, so a second write by ensureDefault or by a
  // later step would show up here.
  EXPECT_EQ(sql("SELECT count(*) FROM sync_outbox_records WHERE entity = 'portfolio'"),
            (std::vector<std::vector<std::string>>{{"1"}}));

  // Projection markers of both accounts of the pair and of the exchange.
  const auto markers = sql("SELECT scope, version > 0, dirty_from IS NOT NULL FROM projection_state_records "
                           "WHERE scope IN (?, ?) ORDER BY scope = ?",
                           {main.id, second.id, second.id});
  // Sorting by "scope = ?" gives 0 for the first account and 1 for the second, which fixes the row
  // order without depending on how their ids compare.
  EXPECT_EQ(markers, (std::vector<std::vector<std::string>>{{main.id, "1", "1"}, {second.id, "1", "1"}}));
  waitTask(reopened->close());
}

}  // namespace
}  // namespace cindral::activities
