// The data sources page over a real database file: the shown order from the
// stored priorities, a move writing all four numbers without an outbox
// record, the cards' capability lines, and the health list's detail text.
#include <gtest/gtest.h>

#include "core/database/daos/app_kv_dao.h"
#include "core/database/daos/dao_fixture.h"
#include "core/database/database_providers.h"
#include "core/market_data/market_data_providers.h"
#include "features/quotes/application/quote_sync_controller.h"
#include "features/settings/presentation/data_sources_view_model.h"
#include "l10n/generated/l10n_object.h"

namespace cindral {
namespace {

using db::testing::pumpUntil;
using db::testing::waitTask;
using market_data::ProviderHealthStatus;

// Drives DataSourcesViewModel through a provider container whose database provider is overridden
// with the database that DaoTest opens. The tests act on the view model or write rows straight to
// the key-value store, then compare what the view model shows with what is stored. Changes travel
// back through providers, so a test waits for the write's task and then pumps until the order
// shows it. The priorities must have loaded before a test body starts, and teardown runs from view
// model to container to database. The last test needs none of this and calls the health formatting
// functions directly.
class DataSourcesTest : public db::testing::DaoTest {
 protected:
  void SetUp() override {
    DaoTest::SetUp();
    L10n::instance()->setLocale(QLocale(QStringLiteral("en")));
    // The lambda holds its own copy of db, so building the DatabaseState later does not go through
    // the fixture object.
    scope = std::make_unique<ProviderContainer>(std::vector<Override>{
        db::databaseStateProvider.overrideWith([database = db] { return std::make_shared<db::DatabaseState>(database); }),
    });
    vm = std::make_unique<DataSourcesViewModel>(*scope);
    // The priorities load asynchronously; without this wait a test could read order() while they
    // are still loading.
    pumpUntil([&] { return !scope->read(market_data::providerPrioritiesProvider).isLoading(); });
  }
  void TearDown() override {
    // The view model was built on *scope, so it goes first; the container goes before the base
    // class ends the database that its provider wraps.
    vm.reset();
    scope.reset();
    DaoTest::TearDown();
  }
  // Reads the row past the view model, so a check covers what was written and not what is shown. A
  // missing row gives "-", which no stored priority can be confused with.
  QString stored(const QString& id) {
    return waitTask(db::appKvDao(db).read(QStringLiteral("provider.priority.") + id)).value_or(QStringLiteral("-"));
  }
  // An unknown id gives an empty map, whose values read as empty strings, so a text comparison
  // fails instead of crashing.
  QVariantMap card(const QString& id) const {
    for (const QVariant& c : vm->cards()) {
      if (c.toMap().value("id").toString() == id) return c.toMap();
    }
    return {};
  }

  std::unique_ptr<ProviderContainer> scope;
  std::unique_ptr<DataSourcesViewModel> vm;
};

TEST_F(DataSourcesTest, OrderFollowsStoredPrioritiesAndAMoveWritesAllFour) {
  EXPECT_EQ(vm->order(), (QStringList{"YAHOO", "SINA", "TENCENT", "CURRENCY_API"}));
  const QVariantList cards = vm->cards();
  EXPECT_FALSE(cards.first().toMap().value("canUp").toBool());
  EXPECT_TRUE(cards.first().toMap().value("canDown").toBool());
  EXPECT_FALSE(cards.last().toMap().value("canDown").toBool());

  // Taken before the move, so the later comparison holds whatever rows setup has left in the
  // table.
  const auto outboxBefore = count("sync_outbox_records");
  // Arguments are the shown index and the step: 1 + (-1) = 0, so SINA trades places with YAHOO.
  waitTask(vm->moveProvider(1, -1));  // SINA up
  pumpUntil([&] { return vm->order().first() == u"SINA"; });
  EXPECT_EQ(vm->order(), (QStringList{"SINA", "YAHOO", "TENCENT", "CURRENCY_API"}));
  // Each number is the provider's new position, written also for the two that did not move.
  EXPECT_EQ(stored("SINA"), "0");
  EXPECT_EQ(stored("YAHOO"), "1");
  EXPECT_EQ(stored("TENCENT"), "2");
  EXPECT_EQ(stored("CURRENCY_API"), "3");
  EXPECT_EQ(count("sync_outbox_records"), outboxBefore);

  // Outside the list: nothing is written.
  waitTask(vm->moveProvider(0, -1));
  // Index 3 is the last of four, so this aims at 4, as the call before aims at -1.
  waitTask(vm->moveProvider(3, 1));
  EXPECT_EQ(stored("SINA"), "0");
}

TEST_F(DataSourcesTest, APriorityThatIsNoWholeNumberFallsBackToTheDefault) {
  // YAHOO comes before CURRENCY_API on a tie, so CURRENCY_API leading with 0 means that YAHOO's
  // default is above 0.
  EXPECT_EQ(orderedProviderIds({{"CURRENCY_API", 0}}), (QStringList{"CURRENCY_API", "YAHOO", "SINA", "TENCENT"}));
  // Ties keep the list order YAHOO, TENCENT, SINA, CURRENCY_API.
  EXPECT_EQ(orderedProviderIds({{"YAHOO", 5}, {"TENCENT", 5}, {"SINA", 5}, {"CURRENCY_API", 5}}),
            (QStringList{"YAHOO", "TENCENT", "SINA", "CURRENCY_API"}));
  // "first" does not parse, so TENCENT lands behind SINA, just as it does above where the map has
  // no entry for it.
  waitTask(db::appKvDao(db).write(QStringLiteral("provider.priority.TENCENT"), QStringLiteral("first")));
  waitTask(db::appKvDao(db).write(QStringLiteral("provider.priority.CURRENCY_API"), QStringLiteral("0")));
  // The first write leaves the order unchanged, so the head of the list changing is a sign that
  // the second one has arrived.
  pumpUntil([&] { return vm->order().first() == u"CURRENCY_API"; });
  EXPECT_EQ(vm->order(), (QStringList{"CURRENCY_API", "YAHOO", "SINA", "TENCENT"}));
}

TEST_F(DataSourcesTest, CardsShowCapabilitiesCoverageRateAndHealth) {
  EXPECT_EQ(card("YAHOO").value("chips").toStringList(),
            (QStringList{"Latest", "Historical", "Search", "Profile", "Dividends"}));
  EXPECT_EQ(card("CURRENCY_API").value("chips").toStringList(), (QStringList{"Latest", "Historical"}));
  EXPECT_EQ(card("TENCENT").value("coverage").toString(), "Exchanges: XSHG, XSHE, XHKG, XNAS, XNYS, XASE, BSE");
  EXPECT_EQ(card("SINA").value("coverage").toString(), "Global coverage");
  EXPECT_EQ(card("YAHOO").value("rate").toString(), "Rate limit: 2000/min · concurrency 10");
  EXPECT_EQ(card("SINA").value("status").toString(), "Not tested yet");
  // The title is the provider's name, never its stored id.
  EXPECT_EQ(card("CURRENCY_API").value("name").toString(), "Currency API");
  EXPECT_EQ(card("YAHOO").value("name").toString(), "Yahoo Finance");
  for (const QVariant& c : vm->cards()) {
    const QVariantMap m = c.toMap();
    // Also covers the providers whose names are not spelled out above.
    EXPECT_NE(m.value("name").toString(), m.value("id").toString());
  }

  market_data::ProviderHealthMap health;
  health["YAHOO"] = ProviderHealthStatus{"YAHOO", true, {}, std::chrono::milliseconds(42), std::nullopt};
  // The 5000 ms are left out of the expected text: a failed check shows its error instead of its
  // latency.
  health["SINA"] = ProviderHealthStatus{"SINA", false, {}, std::chrono::milliseconds(5000), QString("boom")};
  // Sets the state directly, so no provider is contacted; the cards show it on the next call
  // without pumping.
  scope->notifier(quotes::providerHealthProvider)->setState(health);
  EXPECT_EQ(card("YAHOO").value("status").toString(), "Reachable · 42ms");
  EXPECT_EQ(card("YAHOO").value("statusKind").toString(), "ok");
  EXPECT_EQ(card("SINA").value("status").toString(), "Unreachable · boom");
  EXPECT_EQ(card("SINA").value("statusKind").toString(), "error");
}

TEST(SourceHealthDetailTest, DetailLines) {
  L10n::instance()->setLocale(QLocale(QStringLiteral("en")));
  auto down = [](std::optional<QString> error) {
    return ProviderHealthStatus{"X", false, {}, std::chrono::milliseconds(7), std::move(error)};
  };
  // The mixed whitespace shrinks to one space, giving 301 characters; the cut after 100 leaves
  // just the first letters, and the ellipsis comes on top of the 100.
  const QString longText = QString(150, u'a') + QStringLiteral("  \n ") + QString(150, u'b');
  struct Case {
    ProviderHealthStatus status;
    QString detail;
  };
  // The failure rows cover, in turn, no error text, a status code picked out of a sentence, a
  // timeout matched in any letter case, collapsed whitespace and the length limit.
  const std::vector<Case> cases = {
      {ProviderHealthStatus{"X", true, {}, std::chrono::milliseconds(1234), std::nullopt}, "Reachable · 1234ms"},
      {down(std::nullopt), "Unreachable"},
      {down(QString("Request failed with status code of 503 from host")), "Unreachable · HTTP 503"},
      {down(QString("Connect TIMEOUT after 5s")), "Unreachable · The request timed out."},
      {down(QString("  a \t lot   of\nspace ")), "Unreachable · a lot of space"},
      {down(longText), "Unreachable · " + QString(100, u'a') + QStringLiteral("…")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail.toStdString());
    EXPECT_EQ(sourceHealthDetail(c.status), c.detail);
  }
  // The row's error is the raw "x", not the composed line "Unreachable · x".
  market_data::ProviderHealthMap map{{"SINA", down(QString("x"))}, {"YAHOO", cases[0].status}};
  const QVariantList rows = sourceHealthRows(map);
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].toMap().value("id").toString(), "SINA");
  EXPECT_EQ(rows[0].toMap().value("error").toString(), "x");
}

}  // namespace
}  // namespace cindral
