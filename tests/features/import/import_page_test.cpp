// The import page offscreen over its view model: it loads, binds the file,
// the preview and the issues, and stacks its bottom bar below 520 px.
// Screenshots (light and dark, English and Chinese) when asked for.

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <QCoroTimer>

#include <chrono>

#include "core/theme/app_theme.h"
#include "core/logging/qt_test_printers.h"
#include "core/theme/theme_model.h"
#include "core/widgets/widgets_qml.h"
#include "support/offscreen_view.h"
#include "features/import/presentation/import_page.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/app_localizations_en.h"
#include "l10n/generated/app_localizations_zh.h"
#include "l10n/generated/l10n_object.h"
#include "support/pump_events.h"

namespace cindral::csvimport {
namespace {

using cindral::testing::pumpEvents;

// Finishes every call at once with zero counts, so the page can load and bind without a database.
class NoBackend final : public ImportPageBackend {
 public:
  QCoro::Task<ImportPreviewStats> preview(db::AccountRecord, std::vector<db::AccountRecord>,
                                          std::shared_ptr<const ImportParseResult>) override {
    co_return ImportPreviewStats{};
  }
  QCoro::Task<ImportCommitResult> commit(db::AccountRecord, std::shared_ptr<const ImportParseResult>, ImportCommitOptions) override {
    co_return ImportCommitResult{};
  }
  QCoro::Task<void> saveTemplate(std::optional<std::string>, std::string, ImportTemplateConfig) override { co_return; }
};

// Value initialisation leaves the fields not set here at zero or empty, so the record is fully
// defined.
db::AccountRecord account(const std::string& id, const std::string& name, const std::string& currency) {
  db::AccountRecord a{};
  a.id = id;
  a.name = name;
  a.currency = currency;
  return a;
}

// Builds a new view model and page for each of the four pairings of language and theme, and tries
// both sides of the width limit on each one.
TEST(ImportPage, LoadsBindsAndStacksWhenNarrow) {
  registerWidgetQmlTypes();
  QQmlEngine engine;
  QQuickWindow window;
  window.resize(520, 900);
  window.show();
  // An unset variable gives an empty string, and then no image is written. When set, the run
  // writes eight: two languages, two themes and two widths.
  const QString dir = qEnvironmentVariable("CINDRAL_SCREENSHOT_DIR");
  for (const bool chinese : {false, true}) {
    // Locale and texts are process-wide and are set before the page is created, so its first
    // bindings already read the right language.
    L10n::instance()->setLocale(QLocale(chinese ? QLocale::Chinese : QLocale::English));
    if (chinese) {
      AppLocalizations::install(std::make_shared<AppLocalizationsZh>());
    } else {
      AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
    }
    for (const bool dark : {false, true}) {
      const auto& palette = AppPaletteRegistry::byId(AppPaletteId::iosSystem);
      ThemeModel::instance()->setTheme(dark ? AppTheme::dark(MarketColorConvention::greenUpRedDown, palette)
                                            : AppTheme::light(MarketColorConvention::greenUpRedDown, palette),
                                       false);
      // Here the bridge both answers the view model's dialogs and serves as the object QML
      // connects to. It is declared before the view model, which receives a bare pointer to it, so
      // it is destroyed after it.
      auto bridge = std::make_shared<ImportDialogBridge>();
      ImportViewModel vm(std::make_shared<NoBackend>(), bridge, nullptr);
      vm.setDialogsObject(bridge.get());
      // The account name, the file name and one symbol contain tags, so a label that reads its
      // text as rich text would look different in the screenshots.
      vm.setAccounts({account("usd1", "Broker <b>US</b>", "USD")});
      // One good row and one with an unreadable date, so the preview and the issue list both have
      // something to bind.
      vm.loadFile(PickedCsvFile{QStringLiteral("<i>trades</i>.csv"),
                                QByteArray("date,type,symbol,quantity,unit_price,currency\n"
                                           "2024-01-02,BUY,AAPL,10,150,USD\nbad,BUY,<b>X</b>,1,1,USD\n")});
      QQmlComponent component(&engine, QUrl(QString::fromLatin1(kImportPageUrl)));
      ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
      // The view model goes in as an initial property because the page's bindings run during
      // creation; set afterwards, they would first see no model.
      QObject* object = component.createWithInitialProperties({{"viewModel", QVariant::fromValue<QObject*>(&vm)}});
      ASSERT_TRUE(object) << component.errorString().toStdString();
      auto* page = qobject_cast<QQuickItem*>(object);
      ASSERT_TRUE(page);
      // An item is drawn only inside a window's item tree. This sets the visual parent and not the
      // owner, which is why the page is deleted by hand below.
      page->setParentItem(window.contentItem());
      // 519 must be narrow and 520 must not, which pins the limit to the pixel.
      for (const int width : {519, 520}) {
        page->setSize(QSizeF(width, 900));
        pumpEvents(20);
        EXPECT_EQ(page->property("narrow").toBool(), width < 520);
        if (!dir.isEmpty()) {
          window.grabWindow().save(dir + QStringLiteral("/import_%1_%2_%3.png")
                                             .arg(chinese ? "zh" : "en", dark ? "dark" : "light")
                                             .arg(width));
        }
      }
      // The page goes before the view model it is bound to leaves scope at the end of this pass;
      // pumping then lets deferred deletions run.
      delete object;
      pumpEvents();
    }
  }
  // Puts the English texts back, as the installed texts would otherwise carry over into tests that
  // run later in this process.
  AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
}

// isVisible() also takes the parents into account, so an item inside a hidden section counts as
// not shown. An item that does not exist counts the same, which suits parts the page creates only
// when needed.
bool shown(QQuickItem* root, const QString& name) {
  QQuickItem* item = testing::findNamedItem(root, name);
  return item && item->isVisible();
}

// Gives an empty string for a missing item and also for one without a text property, such as a
// plain box.
QString textOf(QQuickItem* root, const QString& name) {
  QQuickItem* item = testing::findNamedItem(root, name);
  return item ? item->property("text").toString() : QString();
}

// A commit that reports the validating phase and waits until released.
class HeldBackend final : public ImportPageBackend {
 public:
  QCoro::Task<ImportPreviewStats> preview(db::AccountRecord, std::vector<db::AccountRecord>,
                                          std::shared_ptr<const ImportParseResult>) override {
    // These counts differ from what the test's file would give, so a label showing them can only
    // have got them from the backend.
    co_return ImportPreviewStats{.errors = 4, .duplicates = 3, .newAssets = 1, .reusedAssets = 2};
  }
  // Reports one step of four, then sleeps in short turns. The sleep is a coroutine wait, so the
  // event loop keeps running and the page can be examined in the middle of an import.
  QCoro::Task<ImportCommitResult> commit(db::AccountRecord, std::shared_ptr<const ImportParseResult>,
                                         ImportCommitOptions options) override {
    if (options.onProgress) options.onProgress({ImportCommitPhase::validating, 1, 4, std::string("Checking 1 of 4")});
    while (!released) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    co_return ImportCommitResult{2, 0, 0, 0, {}};
  }
  QCoro::Task<void> saveTemplate(std::optional<std::string>, std::string, ImportTemplateConfig) override { co_return; }
  // Set by the test; the waiting commit notices it at its next wake-up.
  bool released = false;
};

// Confirms at once; the page's own bridge still drives its QML connections.
class YesDialogs final : public ImportPageDialogs {
 public:
  // The import goes ahead without a person answering. The dialogs below that return nullopt act as
  // cancelled, and showResult ends at once, so nothing holds up the end of the import.
  QCoro::Task<bool> confirm(QString, QString) override { co_return true; }
  QCoro::Task<std::optional<RowFields>> editRow(RowFields) override { co_return std::nullopt; }
  QCoro::Task<std::optional<QString>> templateName(QString) override { co_return std::nullopt; }
  QCoro::Task<std::optional<std::map<std::string, std::string>>> reviewAssets(
      std::vector<std::string>, std::map<std::string, std::string>) override {
    co_return std::nullopt;
  }
  QCoro::Task<void> showResult(ImportCommitResult) override { co_return; }
};

// Each state of the page as the screen shows it: no account, the account
// list failing, before a file, a file with only a file-level issue, a
// loaded file, and an import under way. No Qt Quick warning on the way.
TEST(ImportPage, ShowsEachStateOfThePage) {
  // One page and one view model pass through all the states in turn, so each step also shows that
  // the parts of the state before it disappear.
  registerWidgetQmlTypes();
  AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
  L10n::instance()->setLocale(QLocale(QLocale::English));
  // Created before the engine, so warnings from loading the page are caught as well as later ones.
  testing::QmlWarningLog warnings;
  QQmlEngine engine;
  QQuickWindow window;
  window.resize(720, 2600);
  window.show();
  auto backend = std::make_shared<HeldBackend>();
  auto bridge = std::make_shared<ImportDialogBridge>();
  ImportViewModel vm(backend, std::make_shared<YesDialogs>(), nullptr);
  // The answers come from YesDialogs, passed to the constructor, while QML still gets the bridge,
  // whose signals its connections expect.
  vm.setDialogsObject(bridge.get());
  QQmlComponent component(&engine, QUrl(QString::fromLatin1(kImportPageUrl)));
  ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
  // Declared after the view model, so that if an assertion ends the test early the page is still
  // destroyed first.
  std::unique_ptr<QObject> object(component.createWithInitialProperties({{"viewModel", QVariant::fromValue<QObject*>(&vm)}}));
  auto* page = qobject_cast<QQuickItem*>(object.get());
  ASSERT_TRUE(page);
  page->setParentItem(window.contentItem());
  page->setSize(QSizeF(720, 2600));
  const QString dir = qEnvironmentVariable("CINDRAL_SCREENSHOT_DIR");
  auto shot = [&](const char* name) {
    if (!dir.isEmpty()) window.grabWindow().save(dir + QStringLiteral("/import_state_%1.png").arg(name));
  };

  // No active account: the empty state and its way to an account, nothing else.
  vm.setAccounts({});
  pumpEvents();
  EXPECT_TRUE(shown(page, "importNoAccounts"));
  EXPECT_TRUE(shown(page, "importAddAccount"));
  EXPECT_FALSE(shown(page, "importBottomBar"));
  EXPECT_FALSE(shown(page, "importUploadZone"));
  shot("no_account");

  // The account list failing: its error with a retry, nothing else.
  vm.setAccountsFailed(QStringLiteral("database is locked"));
  pumpEvents();
  EXPECT_TRUE(shown(page, "importAccountsError"));
  EXPECT_FALSE(shown(page, "importNoAccounts"));
  EXPECT_FALSE(shown(page, "importBottomBar"));

  // Before a file: sections 01 to 03 with the footer hint; the button counts 0.
  vm.setAccounts({account("usd1", "Broker", "USD")});
  vm.selectAccount(QStringLiteral("usd1"));
  pumpEvents();
  EXPECT_TRUE(shown(page, "importUploadZone"));
  EXPECT_TRUE(shown(page, "importFooterHint"));
  EXPECT_FALSE(shown(page, "importMappingTile"));
  EXPECT_FALSE(shown(page, "importIssueList"));
  EXPECT_FALSE(shown(page, "importTemplateRow"));  // no saved template
  EXPECT_EQ(textOf(page, "importButton"), "Import 0 activities");
  // With no valid rows there is nothing to commit, so the button stays disabled although an
  // account is chosen.
  EXPECT_FALSE(testing::findNamedItem(page, "importButton")->isEnabled());
  EXPECT_EQ(textOf(page, "importBottomSummary"), "");

  // A file with only a file-level issue: the preview says so, no table.
  vm.loadFile(PickedCsvFile{QStringLiteral("empty.csv"), QByteArray()});
  pumpEvents();
  EXPECT_EQ(textOf(page, "importPreviewSummary"), "0 valid · 1 errors · 0 rows");
  EXPECT_TRUE(shown(page, "importIssueBanner"));
  EXPECT_TRUE(shown(page, "importIssueList"));
  EXPECT_FALSE(shown(page, "importPreviewTable"));
  EXPECT_EQ(textOf(page, "importBottomSummary"), "");
  shot("error");

  // A loaded file: the tag, the count, the preview counts, the table of drafts.
  db::ImportTemplateRecord saved{};
  saved.id = "t1";
  saved.name = "Broker export";
  // A template without settings is enough, since only the presence of a template decides whether
  // the row shows.
  saved.configJson = "{}";
  vm.setTemplates({saved});
  vm.loadFile(PickedCsvFile{QStringLiteral("trades.csv"),
                            QByteArray("date,type,symbol,quantity,unit_price,fee,currency\n"
                                       "2024-01-02,BUY,AAPL,10,150,1,USD\n2024-01-03,BUY,MSFT,2,300,0,USD\n")});
  pumpEvents(20);
  EXPECT_EQ(textOf(page, "importFileTag").isEmpty(), true);  // the tag is a box; its label carries the text
  EXPECT_EQ(vm.fileInfoText(), "trades.csv · 2 rows");
  EXPECT_TRUE(shown(page, "importTemplateRow"));
  EXPECT_EQ(textOf(page, "importMappingTile").isEmpty(), true);
  // The file has seven columns and each is matched to a field.
  EXPECT_EQ(vm.mappingCountText(), "7/11");
  // These are the backend's fixed counts, while the bottom bar further down counts the parsed
  // rows. That is why one says four errors and the other none.
  EXPECT_EQ(textOf(page, "importPreviewCounts"), "New assets 1 · Reused 2 · Duplicates 3 · Errors 4");
  EXPECT_TRUE(shown(page, "importPreviewTable"));
  EXPECT_FALSE(shown(page, "importIssueList"));
  EXPECT_TRUE(shown(page, "importReviewAssets"));
  EXPECT_EQ(textOf(page, "importBottomSummary"), "2 valid · 0 errors · 2 rows");
  EXPECT_TRUE(testing::findNamedItem(page, "importButton")->isEnabled());
  shot("loaded");

  // Running: the phase's own message and its percentage, the button and the
  // duplicates switch disabled, the rest of the page usable.
  vm.startImport();
  pumpEvents();
  // The held commit keeps this state in place; a backend that finished at once could already have
  // left it.
  ASSERT_TRUE(vm.importing());
  EXPECT_TRUE(shown(page, "importProgressBar"));
  EXPECT_EQ(textOf(page, "importProgressText"), "Checking 1 of 4");
  // One of four steps, as the held commit reported.
  EXPECT_EQ(textOf(page, "importProgressPercent"), "25%");
  EXPECT_EQ(textOf(page, "importButton"), "Importing…");
  EXPECT_FALSE(testing::findNamedItem(page, "importButton")->isEnabled());
  EXPECT_FALSE(testing::findNamedItem(page, "importForceDuplicates")->isEnabled());
  EXPECT_TRUE(testing::findNamedItem(page, "importUploadZone")->isEnabled());
  shot("running");
  int left = 0;
  // Connected before the commit is released, so the signal cannot be missed.
  QObject::connect(&vm, &ImportViewModel::leaveRequested, [&] { ++left; });
  backend->released = true;
  // Stops as soon as the page asks to leave. The limit of 100 rounds makes a missing signal a
  // failed check and not an endless wait.
  for (int i = 0; i < 100 && left == 0; ++i) pumpEvents(1);
  EXPECT_EQ(left, 1);
  EXPECT_FALSE(shown(page, "importProgressBar"));

  // The page is destroyed before the log is read, so warnings raised while it goes down count too,
  // and the view model is still alive for its bindings.
  object.reset();
  pumpEvents();
  EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.text();
}

}  // namespace
}  // namespace cindral::csvimport
