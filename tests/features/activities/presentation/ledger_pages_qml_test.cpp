// The four ledger pages offscreen over their view models and seeded data:
// they load and bind, the list grows as it is scrolled to its end, and each
// is captured in light and dark, English and Chinese when
// CINDRAL_SCREENSHOT_DIR is set.

#include <gtest/gtest.h>

#include <QCoroTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>

#include "core/theme/theme_model.h"
#include "core/widgets/widgets_qml.h"
#include "features/activities/ledger_fixture.h"
#include "features/activities/presentation/activity_pages.h"
#include "features/activities/presentation/ledger_view_models.h"
#include "features/portfolio/domain/kernel/account_state.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/app_localizations_en.h"
#include "l10n/generated/app_localizations_zh.h"
#include "l10n/generated/l10n_object.h"
#include "support/pump_events.h"

namespace cindral::activities {
namespace {

using db::testing::pumpUntil;

using cindral::testing::pumpEvents;

// Delegates are visual children only, so walk the item tree.
QQuickItem* findItem(QQuickItem* item, const QString& name) {
  // Null in gives null out, so a missing page ends the search instead of crashing it. The search
  // goes depth first and returns the first match in child order, so with several delegates of one
  // name the earliest one wins.
  if (!item) return nullptr;
  if (item->objectName() == name) return item;
  for (QQuickItem* child : item->childItems()) {
    if (auto* found = findItem(child, name)) return found;
  }
  return nullptr;
}

// SetUp passes dark as an initial property by this name, so renaming it here must be matched
// there. The fixed size gives the pages a known viewport, which bounds how many delegates a list
// makes.
const char* kLedgerHost = R"(
import QtQuick
import QtQuick.Window
import QtQuick.Controls.Material
import Cindral.Theme
Window {
    property bool dark: false
    width: 640
    height: 900
    visible: true
    color: Theme.background
    Material.theme: dark ? Material.Dark : Material.Light
}
)";

// One run of the suite. Both fields end up in the test name and in the screenshot file name, so
// lang has to stay plain letters.
struct LedgerLook {
  const char* lang;
  bool dark;
};

// Answers at once with whatever links holds at the time of the call, so a test sets the links
// before it creates the view model.
class FixedSuggestions : public TransferSuggestionSource {
 public:
  QCoro::Task<std::vector<TransferLink>> suggest() override { co_return links; }
  std::vector<TransferLink> links;
};

// Creates the window anew for each test and look, in an engine that is a member and so outlives
// the page and window deleted in TearDown.
class LedgerPagesQmlTest : public ledger::testing::LedgerTest, public ::testing::WithParamInterface<LedgerLook> {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    // Types are registered before the engine compiles its first QML, because imports are resolved
    // at that point.
    registerWidgetQmlTypes();
    registerActivityQmlTypes();
    const LedgerLook look = GetParam();
    zh = std::string(look.lang) == "zh";
    // Language, texts, theme and default locale are in place before the window and page exist, so
    // their first bindings already see the look under test.
    L10n::instance()->setLocale(zh ? QLocale(QLocale::Chinese, QLocale::China) : QLocale(QLocale::English));
    if (zh) {
      AppLocalizations::install(std::make_shared<AppLocalizationsZh>());
    } else {
      AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
    }
    ThemeModel::instance()->setTheme(AppTheme::fallback(look.dark ? Brightness::dark : Brightness::light), false);
    // Process-wide, unlike the members of this fixture, which is why TearDown puts English back.
    QLocale::setDefault(zh ? QLocale(QLocale::Chinese, QLocale::China) : QLocale(QLocale::English));
    broker = makeAccount(zh ? "证券账户" : "Brokerage");
    bank = makeAccount(zh ? "银行卡" : "Bank");
    QQmlComponent host(&engine);
    host.setData(kLedgerHost, QUrl(QStringLiteral("qrc:/test/LedgerHost.qml")));
    // The host has no parent object, so the fixture owns the window and must delete it itself.
    window = qobject_cast<QQuickWindow*>(host.createWithInitialProperties({{"dark", look.dark}}));
    ASSERT_TRUE(window) << host.errorString().toStdString();
    root = window->contentItem();
  }
  void TearDown() override {
    // setParentItem makes the window the page's visual parent but not its owner, so both are
    // deleted here, the page first while its parent item still exists. After a failed SetUp either
    // pointer may be null, which delete accepts.
    delete page;
    delete window;
    QLocale::setDefault(QLocale(QLocale::English));
    LedgerTest::TearDown();
  }

  // Null amount, quantity or price leaves that field unset, so a buy can be stored from quantity
  // and price alone. The returned id lets a test point issues and transfer links at the stored
  // row.
  std::string save(ActivityType type, const std::string& account, const char* amount, std::int64_t date,
                   std::optional<std::string> assetId = std::nullopt, const char* quantity = nullptr,
                   const char* price = nullptr) {
    ActivitySaveRequest r;
    r.accountId = account;
    r.activityDate = db::UnixTime(date);
    if (amount) r.amount = Decimal::parse(amount);
    r.currency = "USD";
    r.type = type;
    r.assetId = std::move(assetId);
    if (quantity) r.quantity = Decimal::parse(quantity);
    if (price) r.unitPrice = Decimal::parse(price);
    return ledger::testing::waitTask(activityRepo->save(std::move(r)));
  }

  // The list as the view models expect it: rows marked deleted left out, newest first. The stable
  // sort keeps rows of the same second in the order the repository gave them.
  ActivityList live() {
    auto all = ledger::testing::waitTask(activityRepo->getAll());
    std::vector<db::ActivityRecord> rows;
    for (auto& a : all) {
      if (!a.deletedAt) rows.push_back(std::move(a));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto& x, const auto& y) { return x.activityDate > y.activityDate; });
    return std::make_shared<const std::vector<db::ActivityRecord>>(std::move(rows));
  }

  QQuickItem* load(const char* url, QObject* viewModel) {
    // The previous page goes before its successor is made, and page is assigned again below even
    // when creation fails, so it never points at a deleted item.
    delete page;
    QQmlComponent component(&engine, QUrl(QString::fromLatin1(url)));
    QObject* object = component.createWithInitialProperties({{"viewModel", QVariant::fromValue(viewModel)}});
    // EXPECT, since a fatal assertion cannot be used in a function that returns a value. The
    // callers assert on the result.
    EXPECT_TRUE(object) << component.errorString().toStdString();
    page = qobject_cast<QQuickItem*>(object);
    if (page) {
      // An item made from a component has no visual parent and no place in the scene. Without the
      // size the list would have no viewport to fill.
      page->setParentItem(root);
      page->setSize(window->size());
    }
    pumpEvents();
    return page;
  }

  void shot(const std::string& name) {
    const QString dir = qEnvironmentVariable("CINDRAL_SCREENSHOT_DIR");
    // Ordinary runs stop here, so the captures cost nothing unless a directory is given. With one,
    // "transactions" in the dark Chinese look becomes transactions_zh_dark.png.
    if (dir.isEmpty()) return;
    const LedgerLook look = GetParam();
    window->grabWindow().save(dir + u'/' + QString::fromStdString(name) + u'_' + QLatin1String(look.lang) +
                             (look.dark ? QStringLiteral("_dark") : QStringLiteral("_light")) + QStringLiteral(".png"));
  }

  bool zh = false;
  QQmlEngine engine;
  QQuickWindow* window = nullptr;
  QQuickItem* root = nullptr;
  QQuickItem* page = nullptr;
  db::AccountRecord broker, bank;
};

TEST_P(LedgerPagesQmlTest, TransactionsPageHeadersBannerFilterAndLoadMore) {
  db::AssetRecord aapl;
  aapl.id = "aapl";
  aapl.symbol = "AAPL";
  aapl.name = "Apple";
  // The record above serves the view model, this row the database, so that activities saved with
  // assetId "aapl" refer to an asset that exists.
  exec("INSERT INTO asset_records (id, symbol, name, quote_currency, created_at, updated_at) "
       "VALUES ('aapl', 'AAPL', 'Apple', 'USD', 0, 0)");
  const std::int64_t day = 1'710'000'000;
  // 117 deposits plus the three rows below make 120, enough for two full steps of 50 and a rest.
  // At 20,000 seconds apart they spread over many days, which gives the page many headers.
  for (int i = 0; i < 117; ++i) save(ActivityType::deposit, bank.id, "10", day - 86'400 - i * 20'000);
  save(ActivityType::buy, broker.id, nullptr, day, "aapl", "10", "2.5");
  save(ActivityType::dividend, broker.id, "3", day - 3'600, "aapl");
  const std::string bad = save(ActivityType::withdrawal, bank.id, "50", day - 7'200);

  TransactionsViewModel vm(activityRepo);
  // Needed for selectType(3) further down: dividend can be chosen only while the extra types are
  // on.
  vm.setExtraTypes(true);
  vm.setViewData(ActivityViewData::build(live(), {broker, bank}, {aapl}));
  // The issue names the withdrawal by its stored id, which is what ties the problem to a row of
  // the list.
  vm.setProjectionIssues(std::vector{kernel::ActivityIssue{kernel::ActivityIssueKind::rejected, bad, bank.id,
                                                           "Not enough cash"}});
  ASSERT_TRUE(load(kTransactionsPageUrl, &vm));
  auto* banner = page->findChild<QQuickItem*>(QStringLiteral("transactionsIssuesBanner"));
  ASSERT_TRUE(banner);
  EXPECT_TRUE(banner->isVisible());
  shot("transactions");

  // Scrolling to the end asks for the next step; the list grows to 100.
  auto* list = page->findChild<QQuickItem*>(QStringLiteral("transactionsList"));
  ASSERT_TRUE(list);
  EXPECT_EQ(vm.shownCount(), 50);
  pumpEvents();
  EXPECT_EQ(vm.shownCount(), 50);  // no growth without a scroll
  ASSERT_TRUE(pumpUntil([&] {
    // The list's height estimate settles as delegates are made: scroll to
    // its end until the step comes.
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    return vm.shownCount() == 100;
  }));

  vm.toggleFilterBar();
  vm.selectType(3);  // dividend
  pumpEvents();
  EXPECT_EQ(vm.matchCount(), 1);
  shot("transactions_filtered");
  // Index 0 stands for all types. With the filter gone, the search finds the buy and the dividend
  // through their asset's name.
  vm.selectType(0);
  vm.setSearchText(QStringLiteral("apple"));
  pumpEvents();
  EXPECT_EQ(vm.matchCount(), 2);
  // Two matches, yet 50: shownCount is the limit on rows, put back to its first step by a new
  // search, not the number of rows listed.
  EXPECT_EQ(vm.shownCount(), 50);
  shot("transactions_searched");
}

TEST_P(LedgerPagesQmlTest, DuplicatesNeedsReviewAndTransferPages) {
  const std::int64_t day = 1'710'000'000;
  // 100 and 100.00 a minute apart are equal in value and fall on one local day, so they form a
  // pair. The three withdrawals of 5 form the other group.
  save(ActivityType::deposit, broker.id, "100", day);
  save(ActivityType::deposit, broker.id, "100.00", day + 60);
  save(ActivityType::withdrawal, bank.id, "5", day - 86'400);
  save(ActivityType::withdrawal, bank.id, "5", day - 86'400);
  save(ActivityType::withdrawal, bank.id, "5", day - 86'400);
  DuplicateActivitiesViewModel duplicates(activityRepo);
  duplicates.setAccounts({broker, bank});
  duplicates.setActivities(live());
  ASSERT_TRUE(load(kDuplicateActivitiesPageUrl, &duplicates));
  auto* group = findItem(page, QStringLiteral("duplicateGroup"));
  ASSERT_TRUE(group);
  // Emitting the delegate's signal by name runs its handler without a simulated mouse press.
  QMetaObject::invokeMethod(group, "clicked");
  pumpEvents();
  shot("duplicates");

  // Reuses the three withdrawals as flagged dividends. The change bypasses the repository, so
  // live() has to read the rows again below.
  exec("UPDATE activity_records SET needs_review = 1, subtype = 'DRIP', type = 'dividend' WHERE amount = '5'");
  NeedsReviewViewModel review(activityRepo);
  review.setAccounts({broker, bank});
  review.setActivities(live());
  ASSERT_TRUE(load(kNeedsReviewPageUrl, &review));
  EXPECT_TRUE(page->findChild<QQuickItem*>(QStringLiteral("needsReviewConfirmAll")));
  shot("needs_review");

  const std::string out = save(ActivityType::transferOut, broker.id, "250", day - 3'600);
  const std::string in = save(ActivityType::transferIn, bank.id, "250", day - 1'800);
  save(ActivityType::transferIn, bank.id, "40", day - 90'000);
  auto source = std::make_shared<FixedSuggestions>();
  // A link holds the group id, the outgoing leg and the incoming leg, in that order. The transfer
  // of 40 is left without a partner.
  source->links = {{"link:" + out + ":" + in, out, in}};
  TransferReviewViewModel transfers(activityRepo, source);
  transfers.setAccounts({broker, bank});
  transfers.setActivities(live());
  ASSERT_TRUE(load(kTransferReviewPageUrl, &transfers));
  // Lives inside a delegate, hence findItem and not findChild.
  EXPECT_TRUE(findItem(page, QStringLiteral("transfersLink")));
  shot("transfer_review");
}

// The generator yields names such as enDark. GoogleTest wants them unique and free of underscores
// and dashes.
INSTANTIATE_TEST_SUITE_P(Looks, LedgerPagesQmlTest,
                         ::testing::Values(LedgerLook{"en", false}, LedgerLook{"en", true}, LedgerLook{"zh", false},
                                           LedgerLook{"zh", true}),
                         [](const auto& info) {
                           return std::string(info.param.lang) + (info.param.dark ? "Dark" : "Light");
                         });

}  // namespace
}  // namespace cindral::activities
