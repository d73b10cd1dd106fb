// Widget targets on a real database file: deterministic ids, revival of
// cleared rows, one outbox change per write in the write's transaction.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QUuid>

#include "core/database/daos/dao_fixture.h"
#include "core/database/tables/sync_outbox_records.h"
#include "core/domain/sync_ids.h"
#include "core/providers/providers.h"
#include "core/database/database_providers.h"
#include "features/accounts/domain/repository_errors.h"
#include "features/dashboard/data/holdings_targets_provider.h"
#include "features/dashboard/data/widget_target_repository.h"
#include "core/sync_outbox/sync_outbox_service.h"

namespace cindral::dashboard {
namespace {

using db::UnixTime;
using db::WidgetTargetRecord;
using db::testing::Recorder;
using db::testing::waitTask;

// The time is shared by the repository's clock and the tests, which move it forward by hand. It
// outlives a single test, so SetUp sets it back.
std::int64_t& clockSeconds() {
  static std::int64_t s = 1'700'000'000;
  return s;
}
// A plain function, so that its address can be handed to the repository as its clock.
UnixTime fakeNow() { return UnixTime(clockSeconds()); }

// An independent version-5 UUID: the sync namespace is itself the v5 UUID of
// its name under the URL namespace.
std::string expectedId(const std::string& triple) {
  // The triple is logical id, subject key and target key joined by bars. An empty subject still
  // takes its place, which gives two bars in a row, as in "holdings_weight|risk|g1||weight".
  const QUuid urlNs(QStringLiteral("6ba7b811-9dad-11d1-80b4-00c04fd430c8"));
  const QUuid syncNs = QUuid::createUuidV5(urlNs, QByteArray("https://cindral.app/sync/identity/v1"));
  return QUuid::createUuidV5(syncNs, QByteArray::fromStdString("widget_target|" + triple))
      .toString(QUuid::WithoutBraces)
      .toStdString();
}

// Each test drives the repository against the base fixture's database and reads the outbox table
// directly, so a target row and its change record can be checked together.
class WidgetTargetRepositoryTest : public db::testing::DaoTest {
 protected:
  // The base SetUp runs first because makeRepo needs db. The clock is reset before any row is
  // written, which keeps timestamps independent of earlier tests.
  void SetUp() override {
    DaoTest::SetUp();
    clockSeconds() = 1'700'000'000;
    repo = makeRepo();
  }
  // Kept apart from SetUp so that a test which reopens the database can build a second repository
  // on the new handle.
  std::shared_ptr<WidgetTargetRepository> makeRepo() {
    return std::make_shared<WidgetTargetRepository>(db, std::make_shared<const sync::SyncOutboxService>(*db), &fakeNow);
  }
  // Gives one line per change, as "op entity id". Ordering by rowid lists the changes in the order
  // they were inserted, which the comparisons below rely on.
  std::vector<std::string> outbox() {
    std::vector<std::string> out;
    for (const auto& r : run([](db::DatabaseSession& s) {
           return s.select(db::SyncOutboxRecordsTable(), "ORDER BY rowid");
         })) {
      out.push_back(r.op + " " + r.entity + " " + r.entityId);
    }
    return out;
  }
  // Waits for the save to finish and returns the record it yields, or lets its error through. The
  // value is parsed from text, so decimals such as 0.25 never pass through a binary double.
  WidgetTargetRecord save(std::string l, std::string s, std::string t, const char* v,
                          std::optional<std::string> kind = std::nullopt,
                          std::optional<std::string> currency = std::nullopt) {
    return waitTask(repo->save(std::move(l), std::move(s), std::move(t), Decimal::parse(v), std::move(kind),
                               std::move(currency)));
  }
  std::shared_ptr<WidgetTargetRepository> repo;
};

TEST_F(WidgetTargetRepositoryTest, SaveStoresTrimmedKeysUnderTheDeterministicId) {
  // The blank currency is stored as none. The empty subject key is allowed and stays an empty
  // string.
  const auto row = save("  holdings_weight|risk|g1 ", "", " weight ", "0.25", std::string("ratio"), std::string(" "));
  EXPECT_EQ(row.logicalId, "holdings_weight|risk|g1");
  EXPECT_EQ(row.subjectKey, "");
  EXPECT_EQ(row.targetKey, "weight");
  EXPECT_EQ(row.targetValue, Decimal::parse("0.25"));
  EXPECT_EQ(row.valueKind, std::optional<std::string>("ratio"));
  EXPECT_EQ(row.currency, std::nullopt);
  EXPECT_EQ(row.deletedAt, std::nullopt);
  // The id comes from the trimmed keys, so the same target typed with other blanks maps to the
  // same row. It is checked against the independent calculation and against SyncIds, so a change
  // to the shared helper would show here too.
  EXPECT_EQ(row.id, expectedId("holdings_weight|risk|g1||weight"));
  EXPECT_EQ(row.id, SyncIds::widgetTarget(QStringLiteral("holdings_weight|risk|g1"), {}, QStringLiteral("weight"))
                        .toStdString());
  EXPECT_EQ(outbox(), (std::vector<std::string>{"upsert widget_target " + row.id}));
  // An empty value kind is stored as none too.
  const auto bare = save("w", "a", "build", "5", std::string(""), std::string(" USD "));
  EXPECT_EQ(bare.valueKind, std::nullopt);
  EXPECT_EQ(bare.currency, std::optional<std::string>("USD"));
}

// Follows one target through save, overwrite, clear and revival. The clock moves between the steps
// so that kept and renewed timestamps can be told apart.
TEST_F(WidgetTargetRepositoryTest, RepeatedSavesKeepIdAndCreatedAtAndClearRevives) {
  const auto first = save("g", "asset-1", "take_profit", "120", std::string("price"), std::string("USD"));
  clockSeconds() += 60;
  const auto second = save("g", "asset-1", "take_profit", "1000", std::string("amount"), std::string("EUR"));
  // The id depends on the keys alone. A second save therefore finds the first row and replaces
  // value, kind and currency, while createdAt stays.
  EXPECT_EQ(second.id, first.id);
  EXPECT_EQ(second.createdAt, first.createdAt);
  EXPECT_GT(second.updatedAt.seconds(), first.updatedAt.seconds());
  EXPECT_EQ(second.targetValue, Decimal::parse("1000"));
  EXPECT_EQ(second.valueKind, std::optional<std::string>("amount"));
  EXPECT_EQ(second.currency, std::optional<std::string>("EUR"));
  EXPECT_EQ(count("widget_target_records"), 1);

  clockSeconds() += 60;
  // The keys are trimmed on clearing as well, so these reach the row saved without blanks.
  waitTask(repo->clear(" g ", " asset-1", "take_profit "));
  EXPECT_FALSE(waitTask(repo->getByKey("g", "asset-1", "take_profit")).has_value());
  // Clearing marks the row instead of removing it. Reads hide such a row unless the last argument
  // asks for deleted ones, and the row keeps its last value of 1000.
  const auto deleted = waitTask(repo->getByKey("g", "asset-1", "take_profit", true));
  ASSERT_TRUE(deleted.has_value());
  EXPECT_EQ(deleted->deletedAt, std::optional<UnixTime>(UnixTime(clockSeconds())));
  EXPECT_EQ(deleted->updatedAt, UnixTime(clockSeconds()));
  EXPECT_EQ(deleted->targetValue, Decimal::parse("1000"));

  // Clearing what is missing or already cleared writes nothing.
  const auto before = outbox().size();
  waitTask(repo->clear("g", "asset-1", "take_profit"));
  waitTask(repo->clear("nothing", "", "build"));
  EXPECT_EQ(outbox().size(), before);

  clockSeconds() += 60;
  // Saving the same keys again takes the mark off the cleared row, so id and createdAt still come
  // from the first save.
  const auto revived = save("g", "asset-1", "take_profit", "130", std::string("price"));
  EXPECT_EQ(revived.id, first.id);
  EXPECT_EQ(revived.createdAt, first.createdAt);
  EXPECT_EQ(revived.deletedAt, std::nullopt);
  // Two saves, one clear and the revival make four changes. The two clears that found nothing to
  // do have left no entry between them.
  EXPECT_EQ(outbox(), (std::vector<std::string>{"upsert widget_target " + first.id, "upsert widget_target " + first.id,
                                                "delete widget_target " + first.id,
                                                "upsert widget_target " + first.id}));
}

TEST_F(WidgetTargetRepositoryTest, RefusedAndFailedSavesLeaveNothing) {
  try {
    save("  ", "", "weight", "1");
    // Reached only when save did not throw; without it a missing error would let the test pass
    // unnoticed.
    FAIL() << "no error";
  } catch (const ledger::RepositoryArgumentError& e) {
    EXPECT_EQ(e.argument(), "logicalId");
    // The error carries the value as the caller passed it, blanks included, not the trimmed text
    // that was tested.
    EXPECT_EQ(e.invalidValue(), "  ");
    EXPECT_STREQ(e.what(), "目标必须关联组件");
  }
  try {
    save("g", "", " ", "1");
    FAIL() << "no error";
  } catch (const ledger::RepositoryArgumentError& e) {
    EXPECT_EQ(e.argument(), "targetKey");
    EXPECT_STREQ(e.what(), "目标字段不能为空");
  }
  // Over-long keys break the table's length rules: the row and its outbox
  // change roll back together.
  EXPECT_ANY_THROW(save(std::string(129, 'l'), "", "weight", "1"));
  // The limits are 128 characters for the logical id and 64 for the target key, so each of these
  // calls is one character over.
  EXPECT_ANY_THROW(save("g", "", std::string(65, 't'), "1"));
  EXPECT_EQ(count("widget_target_records"), 0);
  EXPECT_TRUE(outbox().empty());
  // The longest allowed keys are fine.
  save(std::string(128, 'l'), "", std::string(64, 't'), "1");
  // The single change belongs to the save just made, so none of the four refused ones has left an
  // entry.
  EXPECT_EQ(outbox().size(), 1u);
}

// Each step gets its own second, so that an order by time has no ties.
TEST_F(WidgetTargetRepositoryTest, ReadsOrderLiveRowsAndCompareTheLogicalIdAsGiven) {
  save("g", "b", "stop_loss", "1");
  clockSeconds() += 1;
  save("g", "a", "take_profit", "2");
  clockSeconds() += 1;
  save("g", "a", "build", "3");
  clockSeconds() += 1;
  save("other", "", "weight", "0.5");
  clockSeconds() += 1;
  waitTask(repo->clear("g", "b", "stop_loss"));

  auto keys = [](const std::vector<WidgetTargetRecord>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.logicalId + "/" + r.subjectKey + "/" + r.targetKey);
    return out;
  };
  // The cleared stop_loss row is left out. The rows of one logical id come in the order of their
  // keys, build before take_profit, although take_profit was saved first.
  EXPECT_EQ(keys(waitTask(repo->getAllByLogicalId("g"))), (std::vector<std::string>{"g/a/build", "g/a/take_profit"}));
  // The list read and its watch compare the logical id untrimmed, so " g" matches nothing. The
  // lookup by key trims and does find the row.
  EXPECT_TRUE(waitTask(repo->getAllByLogicalId(" g")).empty());
  EXPECT_TRUE(waitTask(repo->getByKey(" g", "a", "build")).has_value());

  Recorder<std::vector<WidgetTargetRecord>> forG(repo->watchForLogicalId("g"));
  Recorder<std::vector<WidgetTargetRecord>> forBlankG(repo->watchForLogicalId(" g"));
  Recorder<std::vector<WidgetTargetRecord>> all(repo->watchAll());
  ASSERT_TRUE(forG.waitFor(1));
  ASSERT_TRUE(forBlankG.waitFor(1));
  ASSERT_TRUE(all.waitFor(1));
  EXPECT_EQ(keys(forG.last()), (std::vector<std::string>{"g/a/build", "g/a/take_profit"}));
  EXPECT_TRUE(forBlankG.last().empty());
  // The full list is ordered by last update, newest first: "other" was saved after build, and
  // build after take_profit.
  EXPECT_EQ(keys(all.last()), (std::vector<std::string>{"other//weight", "g/a/build", "g/a/take_profit"}));

  clockSeconds() += 1;
  save("g", "a", "take_profit", "9");
  // Saving take_profit again makes it the newest row and moves it to the front here. In the list
  // of "g" it keeps its second place and only its value changes.
  ASSERT_TRUE(all.waitUntil([](const auto& rows) { return rows.size() == 3 && rows.front().targetKey == "take_profit"; }));
  ASSERT_TRUE(forG.waitUntil([](const auto& rows) { return rows.size() == 2 && rows[1].targetValue == Decimal(9); }));
}

TEST_F(WidgetTargetRepositoryTest, TargetsSurviveReopeningTheFile) {
  const auto a = save("holdings_detail|g1", "asset-1", "build", "2500.50", std::string("amount"), std::string("USD"));
  const auto b = save("holdings_weight|asset|g2", "asset:asset-1", "weight", "0.3", std::string("ratio"));
  waitTask(repo->clear("holdings_weight|asset|g2", "asset:asset-1", "weight"));
  // The old repository is dropped before its database closes, and a new one is built on the new
  // handle.
  repo.reset();
  waitTask(db->close());
  db = open(std::nullopt);
  repo = makeRepo();
  EXPECT_EQ(waitTask(repo->getByKey("holdings_detail|g1", "asset-1", "build")), a);
  // This target was cleared, so it must be asked for with deleted rows included. Only its id is
  // compared, as the clear has changed the record since it was returned.
  EXPECT_EQ(waitTask(repo->getByKey("holdings_weight|asset|g2", "asset:asset-1", "weight", true))->id, b.id);
  EXPECT_EQ(outbox(), (std::vector<std::string>{"upsert widget_target " + a.id, "upsert widget_target " + b.id,
                                                "delete widget_target " + b.id}));
}

TEST_F(WidgetTargetRepositoryTest, ProvidersFollowTheDatabase) {
  // Overriding the database provider makes the repository and the watching providers below work on
  // the fixture's database.
  ProviderContainer scope{{db::appDatabaseProvider.overrideWithValue(db)}};
  auto repository = scope.read(widgetTargetRepositoryProvider);
  waitTask(repository->save("g", "x", "build", Decimal(1), std::nullopt));
  // Optionals tell a provider that has not delivered yet from one that delivered an empty list.
  std::optional<std::vector<WidgetTargetRecord>> everything;
  std::optional<std::vector<WidgetTargetRecord>> ofG;
  auto subAll = scope.listen(widgetTargetsProvider, [&](const auto& v) {
    if (v.hasValue()) everything = v.value();
  });
  auto subG = scope.listen(widgetTargetsByLogicalIdProvider("g"), [&](const auto& v) {
    if (v.hasValue()) ofG = v.value();
  });
  ASSERT_TRUE(db::testing::pumpUntil([&] { return everything && ofG; }));
  EXPECT_EQ(everything->size(), 1u);
  ASSERT_EQ(ofG->size(), 1u);
  EXPECT_EQ(ofG->front().subjectKey, "x");

  // Holding targets follow the records of their logical id.
  auto targets = [&] { return scope.read(holdingsTargetsProvider("g")); };
  // The callback is empty because the pumped condition reads the provider itself.
  auto sub = scope.listen(holdingsTargetsProvider("g"), [](const auto&) {});
  ASSERT_TRUE(db::testing::pumpUntil([&] { return targets().size() == 1; }));
  waitTask(repository->save("g", "y", "take_profit", Decimal(5), std::string("price")));
  waitTask(repository->save("g", "y", "weight", Decimal(5), std::string("ratio")));
  ASSERT_TRUE(db::testing::pumpUntil([&] { return targets().size() == 2; }));
  // The map goes from subject key to target kind. Subject y has two live records, but its weight
  // target adds no entry, so only take_profit is counted.
  EXPECT_EQ(targets().at("y").size(), 1u);
  EXPECT_EQ(targets().at("y").at(HoldingTargetKind::takeProfit).targetValue, Decimal(5));
}

}  // namespace
}  // namespace cindral::dashboard
