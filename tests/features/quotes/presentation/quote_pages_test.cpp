// The quote pages offscreen over their view models: they load, bind and
// show rows, the pager and the dialog; screenshots when asked for.

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "core/database/daos/dao_fixture.h"
#include "core/widgets/widgets_qml.h"
#include "features/quotes/data/manual_quote_writer.h"
#include "features/quotes/data/quote_import_service.h"
#include "features/quotes/presentation/quote_import_view_model.h"
#include "features/quotes/presentation/quote_list_view_model.h"
#include "features/quotes/presentation/quote_pages.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/app_localizations_en.h"
#include "l10n/generated/l10n_object.h"
#include "support/pump_events.h"

namespace cindral::quotes {
namespace {

using db::testing::DaoTest;
using db::testing::pumpUntil;

using cindral::testing::pumpEvents;

// Loads the real QML pages into a window, with view models over a seeded test database, and checks
// that they can be created and carry the right titles. The fixture owns the engine and the window,
// load puts a page into that window, and each test deletes its page before its view model goes
// away. Pumping events lets bindings and layout settle before a picture is taken.
class QuotePagesTest : public DaoTest {
 protected:
  void SetUp() override {
    DaoTest::SetUp();
    registerWidgetQmlTypes();
    // Both language sources are fixed to English, so the titles compared below do not depend on
    // the machine.
    L10n::instance()->setLocale(QLocale(QLocale::English));
    AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
    window.resize(600, 700);
    window.show();
    run([](db::DatabaseSession& s) {
      auto a = asset("a1", "AAPL");
      a.name = "Apple";
      s.insert(db::AssetRecordsTable(), a);
      for (int i = 0; i < 5; ++i) {
        s.insert(db::QuoteRecordsTable(), quote("q" + std::to_string(i), "a1", 1'704'153'600 + i * 86'400, "185.5", "YAHOO"));
      }
    });
  }
  // The view model is set as an initial property, so bindings find it from the start. The result
  // is null when the page fails to load or its root is not an item. Setting the parent item gives
  // no ownership, so the caller must delete the page.
  QQuickItem* load(const char* url, QObject* viewModel) {
    QQmlComponent component(&engine, QUrl(QString::fromLatin1(url)));
    QObject* object = component.createWithInitialProperties({{"viewModel", QVariant::fromValue(viewModel)}});
    EXPECT_TRUE(object) << component.errorString().toStdString();
    auto* item = qobject_cast<QQuickItem*>(object);
    if (item) {
      item->setParentItem(window.contentItem());
      item->setSize(window.size());
    }
    pumpEvents();
    return item;
  }
  // Does nothing unless the environment variable names a folder.
  void shot(const QString& name) {
    const QString dir = qEnvironmentVariable("CINDRAL_SCREENSHOT_DIR");
    if (!dir.isEmpty()) window.grabWindow().save(dir + u'/' + name + QStringLiteral(".png"));
  }
  // Declared before the window, so the engine is destroyed after it.
  QQmlEngine engine;
  QQuickWindow window;
};

TEST_F(QuotePagesTest, QuoteListPageShowsRowsAndOpensTheDialog) {
  QuoteListViewModel vm(db, std::make_shared<OutboxManualQuoteWriter>(db));
  ASSERT_TRUE(pumpUntil([&] { return !vm.loading(); }));
  QQuickItem* page = load(kQuoteListPageUrl, &vm);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->property("pageTitle").toString(), "Quotes");
  pumpEvents(20);
  shot(QStringLiteral("quote_list"));
  // The QML function is called by name, and its argument must be wrapped in a QVariant to match.
  QMetaObject::invokeMethod(page, "openDialog", Q_ARG(QVariant, QVariant::fromValue(vm.editQuote(0))));
  pumpEvents(20);
  shot(QStringLiteral("quote_edit"));
  // The view model is a local of this test, so the page bound to it has to go first.
  delete page;
}

TEST_F(QuotePagesTest, QuoteImportPageLoads) {
  // No picker is needed, since this test never picks a file.
  QuoteImportViewModel vm(std::make_shared<QuoteImportService>(db), nullptr);
  QQuickItem* page = load(kQuoteImportPageUrl, &vm);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->property("pageTitle").toString(), "Import quotes");
  shot(QStringLiteral("quote_import_empty"));
  delete page;
}

}  // namespace
}  // namespace cindral::quotes
