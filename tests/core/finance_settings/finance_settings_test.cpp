// The base currency, time zone and privacy mode: how stored texts read, what
// the controllers write, and that the values follow the current database.

#include <gtest/gtest.h>

#include "core/database/daos/app_kv_dao.h"
#include "core/database/daos/dao_fixture.h"
#include "core/database/database_providers.h"
#include "core/finance_settings/finance_settings.h"

namespace cindral {
namespace {

using db::testing::DaoTest;
using db::testing::pumpUntil;
using db::testing::waitTask;

TEST(FinanceSettingsReading, StoredTextsAndTheirDefaults) {
  // The same text goes through the three readers. The base currency is trimmed and upper-cased and
  // the time zone only trimmed, so " cny " reads as "CNY" and "cny". Privacy compares the text
  // exactly: "TRUE", "1" and " true" leave it off. Neither of the first two checks that the text
  // names a real currency or zone.
  const struct {
    std::optional<QString> stored;
    QString base;
    QString zone;
    bool privacy;
  } cases[] = {
      {std::nullopt, "USD", "UTC", false},
      {QString(""), "USD", "UTC", false},
      {QString("   "), "USD", "UTC", false},
      {QString(" cny "), "CNY", "cny", false},
      {QString(" Asia/Shanghai "), "ASIA/SHANGHAI", "Asia/Shanghai", false},
      {QString("true"), "TRUE", "true", true},
      {QString("TRUE"), "TRUE", "TRUE", false},
      {QString("1"), "1", "1", false},
      {QString(" true"), "TRUE", "true", false},
  };
  for (const auto& c : cases) {
    const QString label = c.stored.value_or("<none>");
    EXPECT_EQ(baseCurrencyFromStored(c.stored), c.base) << label.toStdString();
    EXPECT_EQ(timezoneFromStored(c.stored), c.zone) << label.toStdString();
    EXPECT_EQ(privacyEnabledFromStored(c.stored), c.privacy) << label.toStdString();
  }
}

class FinanceSettingsTest : public DaoTest {
 protected:
  void SetUp() override {
    DaoTest::SetUp();
    // The override builds a DatabaseState around the fixture's database instead of fixing a value,
    // so a test can later put another database in its place with setState.
    scope = std::make_unique<ProviderContainer>(std::vector<Override>{db::databaseStateProvider.overrideWith(
        [database = db] { return std::make_shared<db::DatabaseState>(database); })});
  }
  void TearDown() override {
    // The providers use the database, so the container goes before the base class tears the
    // fixture down.
    scope.reset();
    DaoTest::TearDown();
  }
  // Reads the row directly, past the providers, so a test can tell what was written from what is
  // shown.
  std::optional<QString> stored(const QString& key) { return waitTask(db::appKvDao(db).read(key)); }

  // The provider's value once it has one (listened to meanwhile, so that
  // it is not released between reads).
  template <class P>
  auto current(const P& provider) {
    auto sub = scope->listen(provider, [](const auto&) {});
    pumpUntil([&] { return !scope->read(provider).isLoading(); });
    return scope->read(provider).value();
  }

  std::unique_ptr<ProviderContainer> scope;
};

TEST_F(FinanceSettingsTest, ControllersWriteNormalisedTextsAndTheProvidersFollow) {
  std::vector<QString> bases;
  // Values still marked as loading are skipped, so a reload that carries the previous value along
  // doesn't count as a new entry.
  auto sub = scope->listen(baseCurrencyProvider, [&](const AsyncValue<QString>& v) {
    if (v.hasValue() && !v.isLoading()) bases.push_back(v.value());
  });
  ASSERT_TRUE(pumpUntil([&] { return bases.size() == 1; }));
  EXPECT_EQ(bases[0], "USD");  // a new database has no entry

  waitTask(scope->read(financeSettingsControllerProvider)->setBaseCurrency("  eur "));
  EXPECT_EQ(stored("finance.base_currency"), QString("EUR"));
  // The write finishes before the provider has reread the table, so the test pumps events until
  // the second value arrives.
  ASSERT_TRUE(pumpUntil([&] { return bases.size() == 2; }));
  EXPECT_EQ(bases[1], "EUR");

  waitTask(scope->read(financeSettingsControllerProvider)->setTimezone(" Europe/Berlin "));
  EXPECT_EQ(stored("finance.timezone"), QString("Europe/Berlin"));
  // The zone keeps its case, unlike the currency code.
  EXPECT_EQ(current(timezoneProvider), "Europe/Berlin");

  // Device-local: nothing goes to the sync outbox.
  EXPECT_EQ(count("sync_outbox_records"), 0);
}

TEST_F(FinanceSettingsTest, ToggleWritesTheOppositeOfWhatTheCallerSaw) {
  auto privacy = scope->read(privacyModeControllerProvider);
  EXPECT_FALSE(current(privacyModeProvider));
  waitTask(privacy->setEnabled(true));
  EXPECT_EQ(stored("privacy.enabled"), QString("true"));
  // The provider may still hold the old value just after the write, so the read is repeated until
  // it turns true.
  EXPECT_TRUE(pumpUntil([&] { return current(privacyModeProvider); }));

  // Puts the row at odds with what the caller believes. toggle(true) writes "false", the opposite
  // of its argument; inverting the stored "false" would have given "true".
  waitTask(db::appKvDao(db).write("privacy.enabled", "false"));
  waitTask(privacy->toggle(true));  // the caller still saw true
  EXPECT_EQ(stored("privacy.enabled"), QString("false"));
  waitTask(privacy->toggle(false));
  EXPECT_EQ(stored("privacy.enabled"), QString("true"));
}

TEST_F(FinanceSettingsTest, ChangingTheTimeZoneMarksEverythingDirty) {
  // The dirty_from = 0 condition is part of the check: the version is read only from a row that
  // has been marked dirty from the very start.
  const auto versionOfAll = [&] {
    return run([](db::DatabaseSession& s) {
      return std::get<std::int64_t>(
          *s.queryValue("SELECT version FROM projection_state_records WHERE scope = '@all' AND dirty_from = 0"));
    });
  };
  // A value other than 0 makes the reset to 0 visible. The version just below is read without the
  // condition, because the row doesn't meet it yet.
  exec("UPDATE projection_state_records SET dirty_from = 12345 WHERE scope = '@all'");
  const auto before = run([](db::DatabaseSession& s) {
    return std::get<std::int64_t>(*s.queryValue("SELECT version FROM projection_state_records WHERE scope = '@all'"));
  });
  // One changed setting raises the version by exactly one.
  waitTask(scope->read(financeSettingsControllerProvider)->setTimezone("Asia/Tokyo"));
  EXPECT_EQ(versionOfAll(), before + 1);
  waitTask(scope->read(privacyModeControllerProvider)->setEnabled(true));
  EXPECT_EQ(versionOfAll(), before + 1);  // privacy mode is no valuation setting
}

TEST_F(FinanceSettingsTest, AfterADatabaseSwapTheValuesComeFromTheNewOne) {
  waitTask(db::appKvDao(db).write("finance.base_currency", "CNY"));
  EXPECT_EQ(current(baseCurrencyProvider), "CNY");
  std::vector<QString> bases;
  auto sub = scope->listen(baseCurrencyProvider, [&](const AsyncValue<QString>& v) {
    if (v.hasValue() && !v.isLoading()) bases.push_back(v.value());
  });

  auto other = open(std::nullopt, "cindral_other");
  // The container and its listeners stay alive; only the database beneath them changes.
  scope->notifier(db::databaseStateProvider)->setState(other);
  // The new database has no entry, so the default "USD" shows that the value is no longer the old
  // "CNY". Only the last element is checked, as the list may begin with "CNY".
  ASSERT_TRUE(pumpUntil([&] { return !bases.empty() && bases.back() == "USD"; }));

  waitTask(scope->read(financeSettingsControllerProvider)->setBaseCurrency("jpy"));
  EXPECT_EQ(waitTask(db::appKvDao(other).read("finance.base_currency")), QString("JPY"));
  EXPECT_EQ(stored("finance.base_currency"), QString("CNY"));  // the old file is left alone
  // The listener and the container are let go before the second database closes, so no provider is
  // left using it. The reset in TearDown then finds an empty pointer.
  sub.close();
  scope.reset();
  waitTask(other->close());
}

}  // namespace
}  // namespace cindral
