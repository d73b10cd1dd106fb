// The QML pages and dialogs offscreen over their view models (they load,
// bind and show their rows; screenshots in light and dark, English and
// Chinese when CINDRAL_SCREENSHOT_DIR is set), and one end-to-end run
// through a database file and the loopback market-data server.

#include <gtest/gtest.h>

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include "core/theme/app_theme.h"
#include "core/theme/theme_model.h"
#include "core/widgets/widgets_qml.h"
#include "features/assets/presentation/asset_form_dialog.h"
#include "features/assets/presentation/asset_pages.h"
#include "features/assets/presentation/asset_profiles_view_model.h"
#include "features/assets/presentation/screens_fixture.h"
#include "features/taxonomy/presentation/taxonomy_page_view_model.h"
#include "features/taxonomy/presentation/taxonomy_pages.h"
#include "features/assets/presentation/unclassified_assets_view_model.h"
#include "l10n/generated/app_localizations_zh.h"

namespace cindral::assets::testing {
namespace {

using cindral::testing::ScriptedReply;

struct Look {
  const char* name;
  bool dark;
  bool chinese;
};
// The first entry is also the look that TearDown restores, so light English has to stay in front.
const Look kLooks[] = {{"light_en", false, false}, {"dark_en", true, false}, {"light_zh", false, true}, {"dark_zh", true, true}};

class ScreensOffscreenTest : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    registerWidgetQmlTypes();
    // One window, engine and root for the whole program: tearing them down
    // between tests races the controls' running transitions.
    static QQmlEngine* sharedEngine = new QQmlEngine;
    static QQuickWindow* sharedWindow = new QQuickWindow;
    static QQuickItem* sharedRoot = nullptr;
    engine = sharedEngine;
    window = sharedWindow;
    window->resize(560, 900);
    window->show();
    // The first test builds the root and later ones reuse it. They share its state, so each test
    // has to remove the items it puts there.
    if (sharedRoot) {
      root = sharedRoot;
      return;
    }
    // The root view's Material settings, which pages and dialogs inherit.
    QQmlComponent rootComponent(engine);
    // The colours are bindings to Theme, so a theme switch recolours this same root and it need
    // not be rebuilt for each look.
    rootComponent.setData(R"(
      import QtQuick
      import QtQuick.Controls.Material
      import Cindral.Theme
      Item {
        Material.theme: Theme.dark ? Material.Dark : Material.Light
        Material.primary: Theme.primary
        Material.accent: Theme.primary
        Material.background: Theme.background
        Material.foreground: Theme.onSurface
        Rectangle { anchors.fill: parent; color: Theme.background }
      })", QUrl());
    // If creation fails, the shared pointer stays null and the next test tries again instead of
    // reusing a broken root.
    root = sharedRoot = qobject_cast<QQuickItem*>(rootComponent.create());
    ASSERT_TRUE(root) << rootComponent.errorString().toStdString();
    // Without a visual parent in the window the root, and the pages under it, would not be drawn.
    root->setParentItem(window->contentItem());
    root->setSize(window->size());
  }
  void TearDown() override {
    // Theme, locale and strings are process-wide, so a test ending in dark Chinese would otherwise
    // pass that look on to the next one.
    use(kLooks[0]);
    // The shared root outlives the test; this gives it event-loop time to react to the change
    // before the database goes away.
    QTest::qWait(50);
    ScreensTest::TearDown();
  }
  // Locale and string table are switched together, as each is held separately. Tests call this
  // before building their page, so the page is created in the chosen look.
  void use(const Look& look) {
    ThemeModel::instance()->setTheme(AppTheme::fallback(look.dark ? Brightness::dark : Brightness::light), false);
    if (look.chinese) {
      L10n::instance()->setLocale(QLocale(QLocale::Chinese, QLocale::China));
      AppLocalizations::install(std::make_shared<AppLocalizationsZh>());
    } else {
      L10n::instance()->setLocale(QLocale(QLocale::English));
      AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
    }
  }
  // Returns null after recording a failure, so callers must check the result before using it.
  QObject* create(const char* url, QVariantMap properties) {
    QQmlComponent component(engine, QUrl(QString::fromLatin1(url)));
    if (!component.isReady()) {
      ADD_FAILURE() << component.errorString().toStdString();
      return nullptr;
    }
    // Initial properties are in place before the component completes, so its bindings do not first
    // run against a missing view model.
    QObject* object = component.createWithInitialProperties(properties);
    EXPECT_TRUE(object) << component.errorString().toStdString();
    // Pages are items and need a visual parent and a size to show up. A popup is not an item; it
    // skips this and takes its parent from the properties.
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
      item->setParentItem(root);
      item->setSize(window->size());
    }
    return object;
  }
  QQuickItem* page(const char* url, QObject* viewModel) {
    return qobject_cast<QQuickItem*>(create(url, {{"viewModel", QVariant::fromValue(viewModel)}}));
  }
  QObject* dialog(const char* url, QObject* model, QQuickItem* parent) {
    QObject* d = create(url, {{"model", QVariant::fromValue(model)}, {"parent", QVariant::fromValue<QObject*>(parent)}});
    // Invoked by name because the object is known here just as a QObject.
    if (d) QMetaObject::invokeMethod(d, "open");
    return d;
  }
  void shot(const QString& name) {
    // Runs even when no screenshots are wanted, so the page is still given time to load and lay
    // itself out.
    pump(30);
    const QString dir = qEnvironmentVariable("CINDRAL_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QTest::qWait(350);  // past the opening transitions
    window->grabWindow().save(dir + u'/' + name + QStringLiteral(".png"));
  }
  QQmlEngine* engine = nullptr;
  QQuickWindow* window = nullptr;
  QQuickItem* root = nullptr;
};

TEST_F(ScreensOffscreenTest, AssetFormFilledFromAHitWithItsPrice) {
  // The price depends on the hit's type, so picking the fund by mistake would show 1.2345 in place
  // of 25.35.
  search->instantQuote = [](const SearchResult& h) { return quoteOf(h.type == u"fund" ? "1.2345" : "25.35", "HKD"); };
  for (const Look& look : kLooks) {
    use(look);
    auto* holder = new QQuickItem(root);
    holder->setSize(window->size());
    auto vm = form("USD");
    QObject* d = dialog(kAssetFormDialogUrl, vm.get(), holder);
    if (d) d->setProperty("destroyOnClose", false);
    ASSERT_TRUE(d);
    // Set before fire(), so the search is answered inside that call and both hits can be checked
    // without pumping events.
    search->instantHits = std::vector<SearchResult>{hit("2800", "etf", QStringLiteral("HKD")),
                                                    hit("2801", "fund", QStringLiteral("HKD"))};
    vm->editSymbol("28");
    fire();
    EXPECT_EQ(vm->hitCount(), 2);
    shot(QStringLiteral("asset_form_hits_%1").arg(look.name));
    vm->pickHit(0);
    EXPECT_EQ(vm->priceText(), "25.35");
    auto* field = d->findChild<QQuickItem*>("assetPriceField");
    ASSERT_TRUE(field);
    // Reads the QML field itself, which shows that the binding carried the price from the view
    // model to the screen.
    EXPECT_EQ(field->property("text").toString(), "25.35");
    shot(QStringLiteral("asset_form_picked_%1").arg(look.name));
    QMetaObject::invokeMethod(d, "close");
    EXPECT_TRUE(pumpUntil([&] { return vm->closed(); }));  // closing the dialog closes its view model
    delete holder;
  }
}

TEST_F(ScreensOffscreenTest, ProfilesPageAndProfileDialog) {
  waitTask(taxonomies()->ensureDefaults());
  const auto a = makeAsset("AAPL", "market");
  // One asset gets a filled profile while MSFT is left bare, so the page shows both kinds of row.
  AssetProfilePatch p;
  p.assetClass = "equity";
  p.sector = "Technology";
  p.country = "United States";
  waitTask(assets()->updateProfile(a.id, p));
  makeAsset("MSFT");
  for (const Look& look : kLooks) {
    use(look);
    // Lives on the stack and outlasts the page, which is deleted explicitly before the end of the
    // loop body; the page's bindings point at it.
    AssetProfilesViewModel vm(*scope);
    ASSERT_TRUE(pumpUntil([&] { return !vm.loading(); }));
    QQuickItem* item = page(kAssetProfilesPageUrl, &vm);
    ASSERT_TRUE(item);
    shot(QStringLiteral("asset_profiles_%1").arg(look.name));
    AssetProfileDialogViewModel* dialogModel = vm.edit(0);
    QMetaObject::invokeMethod(item, "openDialog", Q_ARG(QVariant, QVariant::fromValue<QObject*>(dialogModel)));
    shot(QStringLiteral("asset_profile_dialog_%1").arg(look.name));
    // Set up before cancel(), as it turns null when the model is destroyed and is how the test
    // observes that.
    QPointer<AssetProfileDialogViewModel> guard(dialogModel);
    dialogModel->cancel();
    EXPECT_TRUE(pumpUntil([&] {
      // Deferred deletions are not handled by ordinary event processing at this nesting level, so
      // they are sent explicitly; otherwise the guard might stay set until the timeout.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return guard.isNull();
    }));  // the dialog closed and the page let go of it
    // Time for the closing transition to finish before the page under it is deleted.
    QTest::qWait(300);
    delete item;
    pump();
  }
}

TEST_F(ScreensOffscreenTest, TaxonomyPageOnFreshDefaultsAndTheUnclassifiedPage) {
  makeAsset("AAA");
  makeAsset("BBB");
  for (const Look& look : kLooks) {
    use(look);
    taxonomy::TaxonomyPageViewModel vm(*scope);
    // The test does not create the defaults itself; they have to appear once the page model loads.
    // From the second look on they already exist, and the count must still be 5.
    ASSERT_TRUE(pumpUntil([&] { return !vm.loading() && vm.cardsModel().cards().size() == 5; }));
    QQuickItem* item = page(taxonomy::kTaxonomyPageUrl, &vm);
    ASSERT_TRUE(item);
    shot(QStringLiteral("taxonomy_%1").arg(look.name));
    delete item;

    assets::UnclassifiedAssetsViewModel unclassified(*scope);
    ASSERT_TRUE(pumpUntil([&] { return unclassified.rowsModel().rows().size() == 2; }));
    // Selected before the page exists, so the bulk bar has to pick up the selection from its first
    // binding and not from a later change.
    unclassified.toggle(0);
    QQuickItem* second = page(assets::kUnclassifiedAssetsPageUrl, &unclassified);
    ASSERT_TRUE(second);
    auto* bar = second->findChild<QQuickItem*>("bulkBar");
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    shot(QStringLiteral("unclassified_%1").arg(look.name));
    delete second;
    pump();
  }
}

TEST_F(ScreensOffscreenTest, ShowAssetFormDialogOpensOverTheWindowAndAnswersNothingOnClose) {
  // The outer optional says whether the dialog has answered, the inner one whether it produced an
  // asset. A cancelled dialog leaves the outer set and the inner empty.
  std::optional<std::optional<db::AssetRecord>> answer;
  auto* anchor = new QQuickItem(root);
  QObject* vmAnchor = new QObject(anchor);  // a view model parented to its page
  // Keeps the QML engine from garbage-collecting an item that the test deletes itself.
  QQmlEngine::setObjectOwnership(anchor, QQmlEngine::CppOwnership);
  // An item made in C++ has no QML context; with this one, the engine can be found from it.
  QQmlEngine::setContextForObject(anchor, engine->rootContext());
  // Everything is passed as a parameter because the lambda object dies at the end of this
  // statement while its coroutine is still suspended; captures would dangle. The references point
  // at the scope and a local that outlive the dialog.
  [](ProviderContainer& s, QObject* a, std::optional<std::optional<db::AssetRecord>>& out) -> QCoro::Task<void> {
    out = co_await showAssetFormDialog(s, a, QStringLiteral("EUR"));
  }(*scope, vmAnchor, answer);
  pump(10);
  auto* model = window->contentItem()->findChild<AssetFormViewModel*>();
  ASSERT_TRUE(model);
  EXPECT_EQ(model->currency(), "EUR");
  model->cancel();
  ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }));
  EXPECT_FALSE(*answer);
  delete anchor;
}

TEST_F(ScreensOffscreenTest, EndToEndTypePickSaveThenClassifyThree) {
  // Replaces the container from SetUp with one that uses the real search service against the
  // loopback server.
  makeScope(true, true);
  server.script(QStringLiteral("/v1/finance/search"),
                {ScriptedReply::json(200, R"({"quotes":[
    {"exchange":"NMS","quoteType":"EQUITY","symbol":"AAPL","longname":"Apple Inc.","currency":"USD"},
    {"exchange":"PCX","quoteType":"ETF","symbol":"AAPB","longname":"Apple 2x ETF","currency":"USD"}]})")});
  // Just the ETF has a scripted price, matching the pick of row 1 below.
  server.script(QStringLiteral("/v8/finance/chart/AAPB"), {ScriptedReply::json(200, R"({"chart":{"error":null,"result":[
    {"meta":{"currency":"USD","symbol":"AAPB","regularMarketPrice":31.42,"regularMarketTime":1704229200},
     "timestamp":[1704229200],"indicators":{"quote":[{"close":[31.42]}]}}]}})")});

  AssetFormViewModel vm(*scope, QStringLiteral("USD"));  // the real 350 ms debounce
  vm.editSymbol("AAP");
  // Longer than the 350 ms debounce, and it runs the event loop so that the timer can fire.
  QTest::qWait(400);
  ASSERT_TRUE(pumpUntil([&] { return vm.hitCount() == 2; }, 5000));
  EXPECT_EQ(server.countTo(QStringLiteral("/v1/finance/search")), 1);
  vm.pickHit(1);
  ASSERT_TRUE(pumpUntil([&] { return !vm.priceText().isEmpty(); }, 5000));
  EXPECT_EQ(vm.priceText(), "31.42");
  vm.save();
  ASSERT_TRUE(pumpUntil([&] { return vm.result().has_value(); }, 5000));
  const std::string id = vm.result()->id;
  // Joining the columns checks all three at once. In SQL a NULL part makes the whole expression
  // NULL, which textOf() returns as "".
  EXPECT_EQ(textOf("SELECT quote_mode || '|' || preferred_provider || '|' || instrument_type FROM asset_records WHERE id = '" + id + "'"),
            "market|YAHOO|etf");
  // The saved price is a manual quote for today: `day` is local midnight in epoch seconds, not the
  // 1704229200 from the chart reply.
  EXPECT_EQ(count("quote_records", "asset_id = '" + id + "' AND source = 'manual' AND close = '31.42' AND day = " +
                                       std::to_string(QDateTime(QDate::currentDate(), QTime(0, 0)).toSecsSinceEpoch())),
            1);

  // Together with the asset just saved these make the three unclassified rows awaited below.
  makeAsset("BBB");
  makeAsset("CCC");
  assets::UnclassifiedAssetsViewModel page(*scope);
  ASSERT_TRUE(pumpUntil([&] { return page.rowsModel().rows().size() == 3; }));
  page.toggleSelectAll();
  assets::AssignmentDialogViewModel* dialog = nullptr;
  QObject::connect(&page, &assets::UnclassifiedAssetsViewModel::assignmentDialogRequested,
                   [&](QObject* d) { dialog = qobject_cast<assets::AssignmentDialogViewModel*>(d); });
  // The request is repeated on each poll until the signal has delivered a dialog, and stops as
  // soon as one is there.
  ASSERT_TRUE(pumpUntil([&] {
    if (!dialog) page.assignSelected();
    return dialog != nullptr;
  }));
  // Asserted before index 0 is selected, because the final query expects exactly that category.
  // value(0) gives an empty string, not a crash, if the list is empty.
  ASSERT_EQ(dialog->categoryLabels().value(0), "Equity");
  dialog->selectCategory(0);
  dialog->assign();
  ASSERT_TRUE(pumpUntil([&] { return page.rowsModel().rows().empty(); }));
  // The emptied list shows the view model's side; this confirms that one live assignment per asset
  // reached the database.
  EXPECT_EQ(count("asset_taxonomy_assignment_records",
                  "taxonomy_id = 'tax_asset_class' AND category_id = 'cat_ac_equity' AND deleted_at IS NULL"),
            3);
  EXPECT_TRUE(page.empty());
}

}  // namespace
}  // namespace cindral::assets::testing
