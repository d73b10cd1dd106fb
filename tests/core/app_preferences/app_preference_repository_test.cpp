// Synced app preferences: the row and its outbox record in one
// transaction, and the providers that read them as palette and convention.
#include <gtest/gtest.h>

#include "core/database/daos/app_kv_dao.h"
#include "core/database/daos/dao_fixture.h"
#include "core/database/database_session.h"
#include "core/app_preferences/app_preference_repository.h"

namespace cindral {
namespace {

using db::testing::pumpUntil;
using db::testing::waitTask;

struct Recorded {
  QString key;
  QString value;
  QDateTime at;
};

class AppPreferenceRepositoryTest : public db::testing::DaoTest {
 protected:
  void SetUp() override {
    DaoTest::SetUp();
    AppPreferenceOutboxRecorder recorder = [this](db::DatabaseSession&, const QString& key, const QDateTime& at,
                                                  const QString& value) {
      if (failRecord) throw std::runtime_error("outbox full");
      records.push_back({key, value, at});
    };
    scope = std::make_unique<ProviderContainer>(std::vector<Override>{
        db::databaseStateProvider.overrideWith(
            [database = db] { return std::make_shared<db::DatabaseState>(database); }),
        appPreferenceOutboxRecorderProvider.overrideWithValue(recorder)});
  }
  void TearDown() override {
    scope.reset();
    DaoTest::TearDown();
  }
  template <class P>
  auto current(const P& provider) {
    auto sub = scope->listen(provider, [](const auto&) {});
    pumpUntil([&] { return !scope->read(provider).isLoading(); });
    return scope->read(provider).value();
  }

  std::unique_ptr<ProviderContainer> scope;
  std::vector<Recorded> records;
  bool failRecord = false;
};

TEST_F(AppPreferenceRepositoryTest, ConventionWritesTheRowAndOneOutboxRecord) {
  EXPECT_EQ(current(marketColorConventionProvider), MarketColorConvention::greenUpRedDown);
  EXPECT_EQ(current(themePaletteProvider), AppPaletteId::iosSystem);  // no row
  std::vector<MarketColorConvention> seen;
  auto sub = scope->listen(marketColorConventionProvider, [&](const AsyncValue<MarketColorConvention>& v) {
    if (v.hasValue()) seen.push_back(v.value());
  });
  const QDateTime before = QDateTime::currentDateTimeUtc();
  waitTask(scope->read(appPreferenceActionsProvider)->setMarketColorConvention(MarketColorConvention::redUpGreenDown));
  EXPECT_EQ(waitTask(db::appKvDao(db).read("ui.market_color_convention")), QString("red_up_green_down"));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].key, "ui.market_color_convention");
  EXPECT_EQ(records[0].value, "red_up_green_down");
  EXPECT_GE(records[0].at, before.addMSecs(-1));
  EXPECT_EQ(records[0].at.timeSpec(), Qt::UTC);
  ASSERT_TRUE(pumpUntil([&] { return !seen.empty() && seen.back() == MarketColorConvention::redUpGreenDown; }));
}

TEST_F(AppPreferenceRepositoryTest, AFailingRecordRollsTheWriteBack) {
  auto repository = scope->read(appPreferenceRepositoryProvider);
  waitTask(repository->set("ui.market_color_convention", "green_up_red_down"));
  failRecord = true;
  EXPECT_THROW(waitTask(repository->set("ui.market_color_convention", "red_up_green_down")), std::runtime_error);
  EXPECT_EQ(waitTask(repository->read("ui.market_color_convention")), QString("green_up_red_down"));
  EXPECT_FALSE(waitTask(repository->read("dashboard.backup.v1")));
}

TEST_F(AppPreferenceRepositoryTest, UnknownStoredTextsReadAsTheDefaults) {
  waitTask(db::appKvDao(db).write("ui.market_color_convention", "purple"));
  waitTask(db::appKvDao(db).write("ui.theme_palette", "graphite_blue"));
  EXPECT_EQ(current(marketColorConventionProvider), MarketColorConvention::greenUpRedDown);
  EXPECT_EQ(current(themePaletteProvider), AppPaletteId::iosSystem);
}

TEST_F(AppPreferenceRepositoryTest, TheRealOutboxRecordsOneAppPreferenceChangeWithTheRow) {
  ProviderContainer real(std::vector<Override>{db::databaseStateProvider.overrideWith(
      [database = db] { return std::make_shared<db::DatabaseState>(database); })});
  waitTask(real.read(appPreferenceActionsProvider)->setMarketColorConvention(MarketColorConvention::redUpGreenDown));
  EXPECT_EQ(count("sync_outbox_records"), 1);
  EXPECT_EQ(run([](db::DatabaseSession& s) {
              return std::get<std::string>(*s.queryValue("SELECT entity_id FROM sync_outbox_records"));
            }),
            "ui.market_color_convention");
}

}  // namespace
}  // namespace cindral
