// The transfer linker (pairing table and database runs) and the import
// template repository.

#include <gtest/gtest.h>

#include "core/database/daos/activity_dao.h"
#include "features/import/data/import_template_repository.h"
#include "features/activities/data/transfer_linker_service.h"
#include "import_fixture.h"

namespace cindral::csvimport {
namespace {

using csvimport::testing::ImportTest;
using activities::linking::TransferLink;
using activities::linking::TransferLinkerService;
using cindral::testing::waitTask;
using db::ActivityRecord;
using db::DatabaseSession;
using db::UnixTime;

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kT0 = 1704153600;  // 2024-01-02T00:00:00Z

// A null quantity or amount leaves that field unset, which is how a cash leg and a share leg
// differ here. The date is kT0 plus the given seconds, so cases state only the distance between
// two legs.
ActivityRecord leg(const std::string& id, const std::string& account, const std::string& type,
                   std::optional<std::string> asset, const char* quantity, const char* amount, const std::string& ccy,
                   std::int64_t seconds) {
  ActivityRecord a;
  a.id = id;
  a.accountId = account;
  a.type = type;
  a.status = "posted";
  a.assetId = std::move(asset);
  if (quantity) a.quantity = Decimal::parse(quantity);
  if (amount) a.amount = Decimal::parse(amount);
  a.currency = ccy;
  a.activityDate = UnixTime(kT0 + seconds);
  return a;
}
ActivityRecord out(const std::string& id, const std::string& acc, const char* amount, std::int64_t s = 0,
                   const std::string& ccy = "USD") {
  return leg(id, acc, "transfer_out", std::nullopt, nullptr, amount, ccy, s);
}
ActivityRecord in(const std::string& id, const std::string& acc, const char* amount, std::int64_t s = 0,
                  const std::string& ccy = "USD") {
  return leg(id, acc, "transfer_in", std::nullopt, nullptr, amount, ccy, s);
}
// Both legs get the same asset id, blanks around it included, and no amount, so they can pair on
// quantity alone.
ActivityRecord shares(const std::string& id, const std::string& acc, const std::string& type, const char* qty,
                      std::int64_t s = 0) {
  return leg(id, acc, type, " asset1 ", qty, nullptr, "USD", s);
}

// Knows one direction only: CNY to USD at 0.14. An incoming 100 CNY therefore compares as 14 USD
// with an outgoing 14 USD, while an outgoing CNY leg against an incoming USD one asks for the
// missing direction and gets nullopt.
std::optional<Decimal> fakeRate(std::string_view from, std::string_view to, QDate) {
  if (from == to) return Decimal(1);
  if (from == "CNY" && to == "USD") return Decimal::parse("0.14");
  return std::nullopt;
}

// Reduces the links to (out, in) id pairs for comparison. The group id is checked here for every
// link, so the table below need not repeat it: legs o and i give link:o:i.
std::vector<std::pair<std::string, std::string>> pairs(const std::vector<ActivityRecord>& rows) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& l : TransferLinkerService::findLinks(rows, fakeRate)) {
    EXPECT_EQ(l.groupId, "link:" + l.outId + ":" + l.inId);
    out.emplace_back(l.outId, l.inId);
  }
  return out;
}

// Each case runs the pairing on a plain list of rows, without a database. Most cases use the ids o
// and i, so one shared expected pair serves them, and an empty list means no link.
TEST(TransferLinker, PairsWithinTolerancesAndWindows) {
  using P = std::vector<std::pair<std::string, std::string>>;
  const P one{{"o", "i"}};
  struct Case {
    const char* name;
    std::vector<ActivityRecord> rows;
    P expected;
  };
  // The three variants below are the same matching leg with one field changed, so a refusal can
  // only come from that field.
  ActivityRecord pending = in("i", "B", "100");
  pending.status = "pending";
  ActivityRecord grouped = in("i", "B", "100");
  grouped.sourceGroupId = "g";
  ActivityRecord blankGroup = in("i", "B", "100");
  blankGroup.sourceGroupId = "  ";
  // Cases come in pairs around a limit. For 100 in cash a difference of 0.40 links and 0.60 does
  // not; for 1000 shares 4 links and 6 does not; for one share 0.01 links and 0.02 does not.
  // Between accounts, three days and an hour still link but four days do not. Within one account a
  // pair needs different currencies and links at one day, not at two. When several legs fit, the
  // nearer day beats the smaller difference: 100.3 after one day wins over 100 after two.
  const std::vector<Case> cases = {
      {"cash within 0.512", {out("o", "A", "100"), in("i", "B", "100.40", 2 * kDay)}, one},
      {"cash beyond 0.512", {out("o", "A", "100"), in("i", "B", "100.60", 2 * kDay)}, {}},
      {"shares within 5.02", {shares("o", "A", "transfer_out", "1000"), shares("i", "B", "transfer_in", "1004")}, one},
      {"shares beyond 5.02", {shares("o", "A", "transfer_out", "1000"), shares("i", "B", "transfer_in", "1006")}, {}},
      {"one share, 0.01 floor", {shares("o", "A", "transfer_out", "1"), shares("i", "B", "transfer_in", "1.01")}, one},
      {"one share beyond", {shares("o", "A", "transfer_out", "1"), shares("i", "B", "transfer_in", "1.02")}, {}},
      {"negative quantities count by size", {shares("o", "A", "transfer_out", "-5"), shares("i", "B", "transfer_in", "5")}, one},
      {"asset on one side only", {shares("o", "A", "transfer_out", "5"), in("i", "B", "5")}, {}},
      {"four days apart", {out("o", "A", "100"), in("i", "B", "100", 4 * kDay)}, {}},
      {"three days and a bit", {out("o", "A", "100"), in("i", "B", "100", 3 * kDay + 3600)}, one},
      {"same account, same currency", {out("o", "A", "100"), in("i", "A", "100")}, {}},
      {"same account, converted", {out("o", "A", "14"), in("i", "A", "100", kDay, "CNY")}, one},
      {"same account, two days", {out("o", "A", "14"), in("i", "A", "100", 2 * kDay, "CNY")}, {}},
      {"no rate", {out("o", "A", "100", 0, "CNY"), in("i", "B", "14")}, {}},
      {"same account shares", {shares("o", "A", "transfer_out", "5"), shares("i", "A", "transfer_in", "5")}, {}},
      {"negative amounts", {out("o", "A", "-100"), in("i", "B", "-100")}, {}},
      {"not posted", {out("o", "A", "100"), pending}, {}},
      {"already grouped", {out("o", "A", "100"), grouped}, {}},
      {"blank group counts as none", {out("o", "A", "100"), blankGroup}, one},
      {"closer day wins", {out("o", "A", "100"), in("far", "B", "100", 2 * kDay), in("near", "B", "100.3", kDay)},
       P{{"o", "near"}}},
      {"smaller difference wins", {out("o", "A", "100"), in("a", "B", "100.3"), in("b", "C", "100.1")}, P{{"o", "b"}}},
      {"equal score: first in list", {out("o", "A", "100"), in("a", "B", "100"), in("b", "C", "100")}, P{{"o", "a"}}},
      {"greedy by out order",
       {out("o1", "A", "100.2"), out("o2", "C", "100"), in("i", "B", "100")},
       P{{"o1", "i"}}},
      {"each in once", {out("o1", "A", "100"), out("o2", "C", "100"), in("i1", "B", "100"), in("i2", "D", "100")},
       P{{"o1", "i1"}, {"o2", "i2"}}},
  };
  // The case name is printed on failure, as all cases share this one assertion.
  for (const auto& c : cases) EXPECT_EQ(pairs(c.rows), c.expected) << c.name;
}

class LinkerDbTest : public ImportTest {};

// suggest() only reports pairs, while linkAccount() stores them on both legs and returns the
// number of pairs made.
TEST_F(LinkerDbTest, LinksRecordOutboxChangesAndRunOnce) {
  addAccount("acc2", "Second", "USD");
  TransferLinkerService linker(db, AppLogger::named(testing::kImportLogger));
  // With no activities there is nothing to pair, and the run with a result of 0 must also stay
  // silent in the log.
  EXPECT_TRUE(waitTask(linker.suggest()).empty());
  EXPECT_EQ(waitTask(linker.linkAccount("acc1")), 0);
  EXPECT_TRUE(importLog().filter(QStringLiteral("[转账配对]")).isEmpty());

  // The legs are one day and 0.2 apart, inside the limits for a 100 transfer between two accounts.
  auto o = DaoTest::activity("o", "acc1", kT0);
  o.type = std::string("transfer_out");
  o.amount = Decimal(100);
  auto i = DaoTest::activity("i", "acc2", kT0 + kDay);
  i.type = std::string("transfer_in");
  i.amount = Decimal::parse("100.2");
  run([o, i](DatabaseSession& s) {
    s.insert(db::ActivityRecordsTable(), o);
    s.insert(db::ActivityRecordsTable(), i);
  });
  EXPECT_EQ(waitTask(linker.suggest()), (std::vector<TransferLink>{{"link:o:i", "o", "i"}}));
  // The suggestion above must leave the rows untouched; otherwise linkAccount would find them
  // grouped already and return 0.
  EXPECT_EQ(count("activity_records", "source_group_id IS NOT NULL"), 0);
  EXPECT_EQ(waitTask(linker.linkAccount("acc1")), 1);
  EXPECT_EQ(count("activity_records", "source_group_id = 'link:o:i'"), 2);
  // Other devices learn of the pair through the outbox.
  EXPECT_EQ(count("sync_outbox_records", "entity = 'activity' AND entity_id IN ('o', 'i')"), 2);
  EXPECT_EQ(importLog().filter(QStringLiteral("[转账配对] 已配对 1 组")).size(), 1);
  // Both legs now carry a group id, and grouped rows are passed over, so a second run finds
  // nothing.
  EXPECT_EQ(waitTask(linker.linkAccount("acc1")), 0);
}

// The first row leaves its account blank and so falls to the selected acc1; the second names acc2.
// One commit thereby writes both legs, and its linking step joins them.
TEST_F(LinkerDbTest, ImportPairsTransfersBetweenAccounts) {
  const auto acc2 = addAccount("acc2", "Second", "USD");
  const auto r = parse(
      "date,type,amount,currency,account\n2024-01-02,transfer_out,100,USD,\n2024-01-03,transfer_in,100,USD,acc2\n");
  // acc2 has to be in the list, because a row can name only accounts the commit was given.
  const auto result = waitTask(service->commit(acc1, r, {.accounts = {acc1, acc2}}));
  EXPECT_EQ(result.imported, 2);
  EXPECT_EQ(count("activity_records", "source_group_id LIKE 'link:%'"), 2);
  // The run is finished after the linking, with its rows.
  const auto run = runs().back();
  EXPECT_EQ(run.status, "completed");
  EXPECT_EQ(run.validRows, 2);
  const auto rows = runRows(run.id);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].isValid && rows[1].isValid);
}

// Only one leg is in the file, yet two rows end up grouped: the linking step also looks at
// activities stored before the import. Both directions are tried, since the stored leg may be the
// outgoing or the incoming one.
TEST_F(LinkerDbTest, ImportPairsAFileTransferWithAStoredOne) {
  const auto acc2 = addAccount("acc2", "Second", "USD");
  struct Case {
    const char* name;
    const char* storedType;
    const char* storedAccount;
    std::string file;
  };
  const std::vector<Case> cases = {
      {"stored out, imported in", "transfer_out", "acc1",
       "date,type,amount,currency,account\n2024-01-03,transfer_in,100,USD,acc2\n"},
      {"stored in, imported out", "transfer_in", "acc2",
       "date,type,amount,currency,account\n2024-01-01,transfer_out,100,USD,acc1\n"},
  };
  for (const auto& c : cases) {
    // Clears the pair of the previous case, so the count of two below belongs to this case alone.
    exec("DELETE FROM activity_records");
    auto stored = DaoTest::activity("stored", c.storedAccount, kT0);
    stored.type = std::string(c.storedType);
    stored.amount = Decimal(100);
    run([stored](DatabaseSession& s) { s.insert(db::ActivityRecordsTable(), stored); });
    const auto result = waitTask(service->commit(acc1, parse(c.file), {.accounts = {acc1, acc2}}));
    EXPECT_EQ(result.imported, 1) << c.name;
    EXPECT_EQ(count("activity_records", "source_group_id LIKE 'link:%'"), 2) << c.name;
    EXPECT_EQ(runs().back().status, "completed") << c.name;
  }
}

// The trimmed name decides whether a save updates or inserts. Saving Broker after a padded Broker
// keeps the first id and creation time, while broker in lower case becomes a template of its own.
TEST_F(ImportTest, TemplatesSaveByTrimmedNameAndStream) {
  ImportTemplateRepository repo(db);
  db::testing::Recorder<std::vector<db::ImportTemplateRecord>> all(repo.watchAll());
  // Waits for the stream's first list before any save, so the later wait sees changes made by this
  // test.
  ASSERT_TRUE(all.waitFor(1));
  ImportTemplateConfig t;
  t.mapping = ColumnMapping().withField(ActivityField::date, 0);
  t.columnsFingerprint = "date";
  const auto first = waitTask(repo.save(std::string("acc1"), "  Broker ", t));
  EXPECT_EQ(first.name, "Broker");
  EXPECT_EQ(first.accountId, "acc1");
  EXPECT_EQ(ImportTemplateConfig::fromJsonText(first.configJson).mapping, t.mapping);
  t.columnsFingerprint = "date|type";
  // A save without an account clears the one stored earlier; the old value is not kept as a
  // fallback.
  const auto again = waitTask(repo.save(std::nullopt, "Broker", t));
  EXPECT_EQ(again.id, first.id);
  EXPECT_EQ(again.createdAt, first.createdAt);
  EXPECT_FALSE(again.accountId);
  EXPECT_EQ(ImportTemplateConfig::fromJsonText(again.configJson).columnsFingerprint, "date|type");
  const auto lower = waitTask(repo.save(std::nullopt, "broker", t));
  EXPECT_NE(lower.id, first.id);
  waitTask(repo.save(std::nullopt, "Alpha", t));
  // Waits for a list of three templates, not for a number of emissions, since how many lists
  // arrive on the way does not matter.
  ASSERT_TRUE(all.waitUntil([](const auto& v) { return v.size() == 3; }));
  std::vector<std::string> names;
  for (const auto& r : all.last()) names.push_back(r.name);
  // The stream is sorted by name with capitals before lower case, not by time of saving: Alpha was
  // saved last and comes first.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Broker", "broker"}));
  // Templates stay on this device: saving them records nothing for other devices.
  EXPECT_EQ(count("sync_outbox_records"), 0);

  // A name held twice (a restore does not look at names) fails before writing.
  exec("INSERT INTO import_template_records (id, name, config_json, created_at, updated_at) "
       "VALUES ('dup', 'Alpha', '{}', 1, 1)");
  EXPECT_THROW(waitTask(repo.save(std::nullopt, "Alpha", t)), std::exception);
  // Three saved templates plus the inserted duplicate; the refused save added none.
  EXPECT_EQ(count("import_template_records"), 4);
}

}  // namespace
}  // namespace cindral::csvimport
