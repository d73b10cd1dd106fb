// The widget-targets page over a real database file: the dialog's rules,
// saves and clears through the repository, search and filters, and placed
// widgets sharing one logical id.
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "core/database/daos/app_kv_dao.h"
#include "core/database/daos/dao_fixture.h"
#include "core/database/database_providers.h"
#include "core/database/database_session.h"
#include "features/dashboard/data/widget_target_repository.h"
#include "features/settings/presentation/widget_targets_view_model.h"
#include "l10n/generated/l10n_object.h"

namespace cindral {
namespace {

using db::testing::pumpUntil;
using db::testing::waitTask;

// The braces fill WidgetPlacement by position, so the argument order must follow its own. Left
// out, logicalId stays blank and groupWidgetPlacements() files the widget under its instance id.
WidgetPlacement placed(const char* tab, const char* orientation, const char* type, const char* instance,
                       const char* logicalId = "", int position = 1) {
  return {tab, orientation, type, instance, logicalId, position};
}

// Runs the page's view model in a provider container whose database and placed widgets are
// overridden. The placements go in when the container is built, so a test that changes them must
// call startScope() again.
class WidgetTargetsTest : public db::testing::DaoTest {
 protected:
  void SetUp() override {
    DaoTest::SetUp();
    L10n::instance()->setLocale(QLocale(QStringLiteral("en")));
    // The asset goes in before the page loads; the shared-widget test picks it as a subject by its
    // id, a1, and searches for it by symbol.
    run([](db::DatabaseSession& s) { s.insert(db::AssetRecordsTable(), asset("a1", "AAPL")); });
    startScope();
  }
  void TearDown() override {
    // The view model was built on a reference to the container, so it goes first, and the
    // container goes before the base fixture takes down the database.
    vm.reset();
    scope.reset();
    DaoTest::TearDown();
  }
  void startScope() {
    // Dropped before scope is replaced, because assigning a new container destroys the one the old
    // view model refers to.
    vm.reset();
    scope = std::make_unique<ProviderContainer>(std::vector<Override>{
        db::databaseStateProvider.overrideWith([database = db] { return std::make_shared<db::DatabaseState>(database); }),
        widgetPlacementsProvider.overrideWithValue(placements),
    });
    vm = std::make_unique<WidgetTargetsViewModel>(*scope);
    // The page loads asynchronously; waiting here means each test starts from a loaded page.
    pumpUntil([&] { return !vm->loading(); });
  }
  // Opens the editor and hands back its dialog.
  WidgetTargetDialogViewModel* open(const QString& id) {
    // The spy is attached before openEditor(), so the signal is caught even if it is emitted
    // during the call.
    QSignalSpy opened(vm.get(), &WidgetTargetsViewModel::dialogOpened);
    vm->openEditor(id);
    pumpUntil([&] { return !opened.isEmpty(); });
    // Null when no signal came, so callers assert on the pointer before using it.
    return opened.isEmpty() ? nullptr : qobject_cast<WidgetTargetDialogViewModel*>(opened[0][0].value<QObject*>());
  }
  // Adds a target the way a user would and waits for its row. It suits new targets only, with
  // filters that let the new row show, because it waits for the list to grow. A failed ASSERT
  // leaves this helper, not the calling test.
  void saveNew(const QString& key, const QString& value, const QString& kind, const QString& logicalId = {}) {
    auto* d = open("");
    ASSERT_TRUE(d);
    if (!logicalId.isEmpty()) {
      // The manual choice comes before the text, so the typed id is the one used even when placed
      // widgets are on offer.
      d->chooseLogicalId(kManualChoice.toString());
      d->setProperty("logicalIdText", logicalId);
    }
    d->setProperty("targetKey", key);
    d->chooseValueKind(kind);
    d->setProperty("valueText", value);
    const auto before = vm->rows().size();
    d->save();
    ASSERT_TRUE(d->error().isEmpty()) << d->error().toStdString();
    pumpUntil([&] { return vm->rows().size() > before; });
  }

  // Empty unless a test fills it, which makes the dialog ask for a typed logical id.
  std::vector<WidgetPlacement> placements;
  std::unique_ptr<ProviderContainer> scope;
  std::unique_ptr<WidgetTargetsViewModel> vm;
};

TEST_F(WidgetTargetsTest, DialogRulesKeepItOpenWithTheirMessages) {
  // Written before the dialog opens, which takes its default currency from here. The stored value
  // is lower case and the dialog shows HKD.
  waitTask(db::appKvDao(db).write(QStringLiteral("finance.base_currency"), QStringLiteral("hkd")));
  auto* d = open("");
  ASSERT_TRUE(d);
  // No placed widgets: the logical id is typed by hand.
  EXPECT_TRUE(d->showLogicalIdField());
  EXPECT_EQ(d->valueKindText(), "amount");
  EXPECT_EQ(d->currencyText(), "HKD");
  // A ratio has no currency, so the field empties; going back to amount brings the default back.
  d->chooseValueKind("ratio");
  EXPECT_FALSE(d->needsCurrency());
  EXPECT_EQ(d->currencyText(), "");
  d->chooseValueKind("amount");
  EXPECT_EQ(d->currencyText(), "HKD");

  d->setProperty("logicalIdText", "w1");
  d->setProperty("targetKey", "take_profit");
  struct Case {
    const char* kind;
    const char* value;
    const char* error;
  };
  // One refusal per kind: 1.5 is above the ratio's upper limit of 1, an amount of 0 is not
  // accepted, 2.5 is not whole, and abc is not a number.
  const Case cases[] = {
      {"ratio", "1.5", "Ratio targets must be between 0 and 1."},
      {"amount", "0", "The target value is invalid."},
      {"count", "2.5", "Count targets must be integers."},
      {"number", "abc", "The target value is invalid."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    d->chooseValueKind(c.kind);
    d->setProperty("valueText", c.value);
    d->save();
    EXPECT_EQ(d->error(), c.error);
    // The outcome still reads cancelled after a refused save, so closing the dialog now would
    // count as no change.
    EXPECT_EQ(d->outcome(), WidgetTargetDialogViewModel::Outcome::cancelled);
  }
  // Thousands commas read as plain digits.
  d->chooseValueKind("amount");
  d->setProperty("valueText", "1,000");
  d->save();
  // The result is there as soon as save() returns, while the row reaches the list later, hence the
  // pump below.
  ASSERT_TRUE(d->result());
  EXPECT_EQ(d->result()->value, Decimal::parse("1000"));
  EXPECT_EQ(d->result()->currency, std::optional<QString>("HKD"));
  pumpUntil([&] { return vm->rows().size() == 1; });
  ASSERT_EQ(vm->rows().size(), 1);
  EXPECT_EQ(vm->rows()[0].toMap().value("title").toString(), "take_profit · 1000 HKD");
}

TEST_F(WidgetTargetsTest, SaveEditAndClearThroughTheRepository) {
  // Attached before the first save, so last() is the newest message at each check.
  QSignalSpy snacks(vm.get(), &WidgetTargetsViewModel::snackbar);
  saveNew("weight", "0.25", "ratio", "w1");
  saveNew("stop_loss", "90", "price", "w2");
  ASSERT_EQ(vm->rows().size(), 2);
  // The first number is the rows shown, the second all targets.
  EXPECT_EQ(vm->countText(), "2 / 2");
  EXPECT_EQ(snacks.last()[0].toString(), "Target saved.");

  // Filters and search.
  vm->setTargetKeyFilter("weight");
  ASSERT_EQ(vm->rows().size(), 1);
  // Ratios carry their percentage as well: 0.25 × 100 gives 25%.
  EXPECT_EQ(vm->rows()[0].toMap().value("title").toString(), "weight · 0.25 (25%)");
  EXPECT_TRUE(vm->rows()[0].toMap().value("lines").toStringList().contains("No matching widget"));
  // The word "all" lifts the key filter; further down an empty string lifts the kind filter.
  vm->setTargetKeyFilter("all");
  vm->setValueKindFilter("price");
  EXPECT_EQ(vm->countText(), "1 / 2");
  vm->setValueKindFilter("");
  // The query is trimmed and ignores case, so this finds w2, and one made of spaces alone filters
  // nothing.
  vm->setQuery("  W2 ");
  EXPECT_EQ(vm->countText(), "1 / 2");
  vm->setQuery("   ");
  EXPECT_EQ(vm->countText(), "2 / 2");

  // Edit: the keys stay, the value changes.
  const QString id = vm->rows()[0].toMap().value("id").toString();
  auto* d = open(id);
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->isNew());
  d->setProperty("valueText", "95");
  d->save();
  pumpUntil([&] { return vm->rows()[0].toMap().value("title").toString().contains("95"); });
  EXPECT_EQ(vm->rows().size(), 2);

  // Clearing from the list asks first; from the dialog it clears at once.
  QSignalSpy asks(vm.get(), &WidgetTargetsViewModel::confirmRequested);
  // This only emits the question; the row goes when clearTarget() runs.
  vm->requestClear(id);
  ASSERT_EQ(asks.size(), 1);
  EXPECT_TRUE(asks[0][1].toString().startsWith("This soft-deletes the target for logicalId "));
  waitTask(vm->clearTarget(id));
  pumpUntil([&] { return vm->rows().size() == 1; });
  EXPECT_EQ(snacks.last()[0].toString(), "Target cleared.");
  auto* other = open(vm->rows()[0].toMap().value("id").toString());
  ASSERT_TRUE(other);
  other->clear();
  pumpUntil([&] { return vm->rows().isEmpty(); });
  // Both targets are gone from the page, yet their rows stay in the table with deleted_at set.
  EXPECT_EQ(count("widget_target_records", "deleted_at IS NULL"), 0);
  EXPECT_EQ(count("widget_target_records"), 2);  // soft-deleted

  // Reopening the file reads what was saved.
  saveNew("take_profit", "120", "price", "w3");
  scope.reset();
  waitTask(db->close());
  // Qualified because this fixture's own open(id) hides the base function of that name.
  db = DaoTest::open(std::nullopt);
  // The database override captured the old handle, so the reopened one needs a new container.
  startScope();
  pumpUntil([&] { return vm->rows().size() == 1; });
  ASSERT_EQ(vm->rows().size(), 1);
  // No base currency was written in this test, and the price is shown in USD.
  EXPECT_EQ(vm->rows()[0].toMap().value("title").toString(), "take_profit · 120 USD");
}

TEST_F(WidgetTargetsTest, AWidgetPlacedInBothOrientationsSharesItsTargets) {
  // Three placements form two groups: i1 and i2 under "hold", and p1 under its own instance id.
  placements = {placed("home", "portrait", "holdings", "i1", "hold"), placed("home", "landscape", "holdings", "i2", "hold"),
                placed("custom1", "portrait", "pnl", "p1")};
  const auto grouped = groupWidgetPlacements(placements);
  ASSERT_EQ(grouped.at("hold").size(), 2u);
  EXPECT_EQ(grouped.at("hold")[0].orientation, "landscape");  // landscape sorts first
  EXPECT_EQ(grouped.count("p1"), 1u);                           // blank logical id: the instance id

  // SetUp() built the first container with no placements, so it is rebuilt with these.
  startScope();
  auto* d = open("");
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->showLogicalIdField());
  // With widgets placed, the dialog starts on the first option and hides the typed field.
  EXPECT_EQ(d->selectedLogicalId(), "hold");
  EXPECT_EQ(d->logicalIdOptions().first().toMap().value("label").toString(), "holdings");  // its type, not "hold"
  EXPECT_EQ(d->logicalIdOptions().last().toMap().value("value").toString(), kManualChoice.toString());
  d->chooseSubject("a1");
  EXPECT_EQ(d->property("subjectText").toString(), "a1");
  d->setProperty("targetKey", "take_profit");
  d->setProperty("valueText", "200");
  d->save();
  pumpUntil([&] { return vm->rows().size() == 1; });
  ASSERT_EQ(vm->rows().size(), 1);
  const QVariantMap row = vm->rows()[0].toMap();
  // The number counts the placements in the group, here i1 and i2.
  EXPECT_EQ(row.value("shared").toString(), "2 widgets share this target");
  EXPECT_TRUE(row.value("lines").toStringList().contains("home/landscape/holdings/i2"));
  EXPECT_TRUE(row.value("lines").toStringList().contains("Subject: AAPL · AAPL (a1)"));
  vm->setQuery("aapl");
  EXPECT_EQ(vm->rows().size(), 1);
  vm->setQuery("landscape");
  EXPECT_EQ(vm->rows().size(), 1);
  // Only p1 sits on custom1 and it has no target, so searching its tab finds nothing.
  vm->setQuery("custom1");
  EXPECT_EQ(vm->rows().size(), 0);
}

}  // namespace
}  // namespace cindral

namespace cindral {
namespace {

// The Widget choice names a widget as the dashboard does, never by its id;
// widgets of one kind are told apart by where they sit.
TEST(WidgetTargetOptionLabels, NameWidgetsByTheirTitleAndPlace) {
  // There is no fixture here to set the language, and the labels are compared as English text.
  L10n::instance()->setLocale(QLocale(QStringLiteral("en")));
  const auto tabName = [](const WidgetPlacement& p) { return p.tabId == u"home" ? QStringLiteral("Dashboard") : p.tabId; };
  struct Case {
    const char* what;
    std::vector<WidgetPlacement> placements;
    std::map<QString, QString> labels;
  };
  // In the first case w_1 and w_2 share a logical id, so they are one group and the title is
  // enough. In the second the ids differ, so each label adds its place, and position 2 becomes
  // "widget 2".
  const std::vector<Case> cases{
      {"a kind placed once: its title",
       {placed("home", "portrait", "holdings_detail", "w_1", "holdings_detail|w_1798"),
        placed("home", "landscape", "holdings_detail", "w_2", "holdings_detail|w_1798", 3),
        placed("home", "portrait", "daily_pnl", "w_3")},
       {{"holdings_detail|w_1798", "Holdings details"}, {"w_3", "Daily P&L calendar"}}},
      {"two groups of one kind: tab, orientation and place",
       {placed("home", "portrait", "holdings_detail", "w_1", "holdings_detail|a", 2),
        placed("home", "landscape", "holdings_detail", "w_2", "holdings_detail|b", 1)},
       {{"holdings_detail|a", "Holdings details · Dashboard · Portrait, widget 2"},
        {"holdings_detail|b", "Holdings details · Dashboard · Landscape, widget 1"}}},
      {"a kind this version does not know: its type",
       {placed("custom1", "portrait", "future_kind", "w_9")},
       {{"w_9", "future_kind"}}},
  };
  for (const Case& c : cases) {
    // Whole maps are compared, so a surplus or missing label fails too.
    EXPECT_EQ(widgetLogicalIdOptionLabels(groupWidgetPlacements(c.placements), tabName), c.labels) << c.what;
  }
}

}  // namespace
}  // namespace cindral
