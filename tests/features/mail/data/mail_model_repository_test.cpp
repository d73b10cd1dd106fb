// The template store in an encrypted database file: saves, copies and
// deletes with their outbox records in one transaction, and the engine run
// on a decoded fixture mail read from disk.
#include <gtest/gtest.h>

#include <QFile>

#include "core/database/daos/app_kv_dao.h"
#include "core/database/daos/dao_fixture.h"
#include "core/database/tables/sync_outbox_records.h"
#include "features/mail/data/mail_model_repository.h"
#include "features/mail/domain/mail_parser_engine.h"
#include "features/mail/domain/raw_email.h"
#include "core/sync_outbox/sync_outbox_service.h"

namespace cindral {
namespace {

using db::DatabaseSession;
using db::testing::waitTask;

QString u(const char* s) { return QString::fromUtf8(s); }

class MailModelRepositoryTest : public db::testing::DaoTest {
 protected:
  void SetUp() override {
    DaoTest::SetUp();
    waitTask(db->close());
    db = open(QString(64, u'7'), QStringLiteral("cindral_mail"));  // an encrypted file
    outbox = std::make_shared<sync::SyncOutboxService>(*db);
    waitTask(outbox->state().setIdentity("ws", "dev_a"));
    repo = std::make_shared<MailModelRepository>(db, outbox, [this] { return QString("mdl_%1").arg(++ids); });
  }

  std::vector<db::SyncOutboxRecord> outboxRows() {
    return run([](DatabaseSession& s) { return s.select(db::SyncOutboxRecordsTable(), "ORDER BY rowid"); });
  }
  std::optional<QString> kv(const QString& key) { return waitTask(db::appKvDao(*db).read(key)); }

  std::shared_ptr<sync::SyncOutboxService> outbox;
  std::shared_ptr<MailModelRepository> repo;
  int ids = 0;
};

TEST_F(MailModelRepositoryTest, SaveCopyDeleteWithOutboxRecords) {
  MailModel given;
  given.id = "   ";
  given.name = "Mine";
  given.isSystem = true;
  const MailModel saved = waitTask(repo->save(given));
  EXPECT_EQ(saved.id, "mdl_1");
  EXPECT_FALSE(saved.isSystem);
  EXPECT_EQ(kv("email.model.mdl_1"), saved.encode());

  const MailModel& hsbc = systemMailModels().first();
  const MailModel a = waitTask(repo->copySystem(hsbc));
  const MailModel b = waitTask(repo->copySystem(hsbc));
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a.name, u("汇丰（我的）"));
  EXPECT_EQ(b.name, u("汇丰（我的）"));
  EXPECT_FALSE(a.isSystem);
  EXPECT_EQ(a.fields, hsbc.fields);

  // Saving an existing id replaces it.
  MailModel renamed = saved;
  renamed.id = " mdl_1 ";
  renamed.name = "Renamed";
  waitTask(repo->save(renamed));
  waitTask(repo->deleteModel("mdl_2"));
  EXPECT_FALSE(kv("email.model.mdl_2"));

  const auto models = waitTask(repo->readAll());
  ASSERT_EQ(models.size(), 2);
  EXPECT_EQ(models[0].name, "Renamed");
  EXPECT_EQ(models[1].id, "mdl_3");

  const auto rows = outboxRows();
  ASSERT_EQ(rows.size(), 5);
  QStringList seen;
  for (const auto& r : rows) seen << QString::fromStdString(r.entity + " " + r.entityId + " " + r.op);
  EXPECT_EQ(seen.size(), 5);
  EXPECT_TRUE(seen[0].contains("email.model.mdl_1")) << seen.join(", ").toStdString();
  EXPECT_TRUE(seen[4].contains("email.model.mdl_2")) << seen.join(", ").toStdString();
  EXPECT_NE(seen[4], seen[1]);
  EXPECT_TRUE(QString::fromStdString(rows[0].payload).contains("email.model.mdl_1"));
}

TEST_F(MailModelRepositoryTest, ReadAllSortsByCharacterCodesAndSkipsBadRows) {
  for (const char* name : {"b", "騰訊", "B"}) {
    MailModel m;
    m.name = u(name);
    waitTask(repo->save(m));
  }
  waitTask(db::appKvDao(*db).write("email.model.broken", "{not json"));
  waitTask(db::appKvDao(*db).write("email.model.list", "[1,2]"));
  waitTask(db::appKvDao(*db).write("other.key", MailModel{}.encode()));
  QStringList names;
  for (const MailModel& m : waitTask(repo->readAll())) names << m.name;
  EXPECT_EQ(names, (QStringList{"B", "b", u("騰訊")}));
}

TEST_F(MailModelRepositoryTest, AFailingOutboxRecordLeavesNoTemplate) {
  run([](DatabaseSession& s) { s.connection().exec("DROP TABLE sync_outbox_records"); });
  MailModel m;
  m.name = "Lost?";
  EXPECT_ANY_THROW(waitTask(repo->save(m)));
  EXPECT_FALSE(kv("email.model.mdl_1"));
}

TEST_F(MailModelRepositoryTest, EngineOnADecodedFixtureWithAStoredTemplate) {
  QFile file(qEnvironmentVariable("CINDRAL_TEST_DATA") + "/mail/hk_trade.eml");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const ParsedEmailContent mail = parseRawEmail(file.readAll());
  const MailParseInput input{mail.subject, "noreply@notifications.hsbc.com.hk", mail.text,
                             QDateTime(QDate(2024, 3, 15), QTime(10, 31))};

  auto result = MailParserEngine::parse(input, systemMailModels(), waitTask(repo->readAll()));
  EXPECT_EQ(result.model.id, "system_hsbc");
  ASSERT_EQ(result.trades.size(), 1);
  EXPECT_EQ(result.trades[0].type, ActivityType::buy);
  EXPECT_EQ(result.trades[0].symbol, QString("00700"));
  EXPECT_EQ(result.trades[0].amount, Decimal::parse("312728.00"));
  EXPECT_EQ(result.trades[0].currency, "HKD");
  EXPECT_EQ(result.trades[0].status, "posted");

  // A stored user template that fits wins over the built-in one.
  const MailModel mine = waitTask(repo->copySystem(systemMailModels().first()));
  result = MailParserEngine::parse(input, systemMailModels(), waitTask(repo->readAll()));
  EXPECT_EQ(result.model.id, mine.id);
  EXPECT_EQ(result.trades[0].amount, Decimal::parse("312728.00"));
}

}  // namespace
}  // namespace cindral
