// The export page offscreen over its view model: it loads, shows the busy
// strip while an action runs and the restore preview card with conflicts.
// Screenshots (light and dark, English and Chinese) when asked for.

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "core/theme/app_theme.h"
#include "core/theme/theme_model.h"
#include "core/widgets/widgets_qml.h"
#include "export_page_fakes.h"
#include "features/export/presentation/data_export_page.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/app_localizations_en.h"
#include "l10n/generated/app_localizations_zh.h"
#include "l10n/generated/l10n_object.h"
#include "support/pump_events.h"

namespace cindral::exporting {
namespace {

using namespace cindral::exporting::testing;

using cindral::testing::pumpEvents;

// Searches the whole object tree by objectName. The result is null when nothing has that name or
// the match is not a QQuickItem, so callers assert it before use.
QQuickItem* child(QObject* root, const char* name) { return root->findChild<QQuickItem*>(QString::fromLatin1(name)); }

// Runs 2 languages × 2 themes × 2 widths, so 8 passes. Each builds its own backend, bridge, view
// model and page, while the engine and window are shared.
TEST(DataExportPage, ShowsTheBusyStripAndThePreviewCard) {
  registerWidgetQmlTypes();
  QQmlEngine engine;
  QQuickWindow window;
  // Empty when the variable is unset. The grabs are then skipped, but the checks still run.
  const QString dir = qEnvironmentVariable("CINDRAL_SCREENSHOT_DIR");
  for (const bool chinese : {false, true}) {
    // The language is set in two places, the L10n locale and the installed AppLocalizations; both
    // have to change together.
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
      for (const int width : {420, 1000}) {
        window.resize(width, 900);
        window.show();
        auto backend = std::make_shared<FakeBackend>();
        backend->backups = {db::DatabaseBackupInfo{"/d/cindral.sqlite.pre-restore-20240501", "cindral.sqlite.pre-restore-20240501",
                                                   800, QDateTime(), "pre-restore"}};
        backend->previewConflicts.accounts = 3;
        // The markup here and in the picked file's name below shows in the preview screenshot how
        // the page renders it; no assertion checks it.
        backend->previewWarnings = {"<b>asset</b> AAPL has no quotes", "w2", "w3", "w4"};
        // Long enough that the export started at the end of the pass is still running when the
        // busy strip is checked.
        backend->exportDelay = 60s;
        auto bridge = std::make_shared<DataExportDialogBridge>();
        auto vm = std::make_unique<DataExportViewModel>(backend, bridge);
        vm->setDialogsObject(bridge.get());
        vm->start();
        QQmlComponent component(&engine, QUrl(QString::fromLatin1(kDataExportPageUrl)));
        // The view model goes in as an initial property, so bindings find it during creation. The
        // caller owns the returned object, which is null if the QML fails to load.
        QObject* object =
            component.createWithInitialProperties({{"viewModel", QVariant::fromValue<QObject*>(vm.get())}});
        ASSERT_TRUE(object) << component.errorString().toStdString();
        auto* page = qobject_cast<QQuickItem*>(object);
        ASSERT_TRUE(page);
        // This sets only the visual parent, which puts the page in the window's scene. It doesn't
        // pass ownership, hence the explicit delete below.
        page->setParentItem(window.contentItem());
        page->setSize(QSizeF(width, 900));
        pumpEvents(20);
        // For Chinese, dark and 420 wide this gives /export_zh_dark_420, to which each grab adds
        // its suffix, such as _rows.png.
        const QString stem = QStringLiteral("/export_%1_%2_%3").arg(chinese ? "zh" : "en", dark ? "dark" : "light").arg(width);

        // The export, database and backup rows below the datasets.
        QQuickItem* scroller = child(object, "scroller");
        ASSERT_TRUE(scroller);
        QQuickItem* csvButton = child(object, "exportCsvButton");
        ASSERT_TRUE(csvButton);
        EXPECT_TRUE(csvButton->isEnabled());
        // The button's top is mapped into content coordinates, so the current scroll position
        // doesn't matter. A button at y 900 gives contentY 660 and appears 240 below the top of
        // the view.
        scroller->setProperty("contentY", csvButton->mapToItem(scroller->property("contentItem").value<QQuickItem*>(),
                                                               QPointF(0, 0)).y() - 240);
        pumpEvents();
        if (!dir.isEmpty()) window.grabWindow().save(dir + stem + QStringLiteral("_rows.png"));

        // The restore preview with conflicts and warnings, scrolled into view.
        backend->picked = PickedRestoreFile{QStringLiteral("<i>cindral-backup</i>.json"), bundleJson(3)};
        vm->pickRestoreFile();
        pumpEvents(20);
        QQuickItem* card = child(object, "restorePreviewCard");
        ASSERT_TRUE(card);
        EXPECT_TRUE(card->isVisible());
        const QPointF cardTop = card->mapToItem(scroller->property("contentItem").value<QQuickItem*>(), QPointF(0, 0));
        // Leaves 200 above the card without scrolling past the start: a card at 700 gives 500, one
        // at 150 gives 0 rather than -50.
        scroller->setProperty("contentY", std::max(0.0, cardTop.y() - 200));
        pumpEvents();
        if (!dir.isEmpty()) window.grabWindow().save(dir + stem + QStringLiteral("_preview.png"));

        // Busy: the strip shows with its text while the JSON export runs.
        scroller->setProperty("contentY", 0);
        vm->exportJson();
        pumpEvents(20);
        QQuickItem* strip = child(object, "busyStrip");
        ASSERT_TRUE(strip);
        EXPECT_TRUE(strip->isVisible());
        if (!dir.isEmpty()) window.grabWindow().save(dir + stem + QStringLiteral("_busy.png"));

        // The page goes first because its viewModel property is a plain pointer to the view model.
        // The export is still pending when the view model is reset.
        delete object;
        vm.reset();
        pumpEvents();
      }
    }
  }
  // The last pass leaves the Chinese strings installed, which later tests in this process would
  // otherwise see.
  AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
}

// The range dialog is the shared range picker: it opens on the bridge's
// request with its bounds, a save answers with the two days, any other
// close answers with none.
TEST(DataExportPage, TheRangeDialogAnswersTheBridge) {
  registerWidgetQmlTypes();
  L10n::instance()->setLocale(QLocale(QLocale::English));
  AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
  QQmlEngine engine;
  QQuickWindow window;
  window.resize(420, 900);
  window.show();
  auto bridge = std::make_shared<DataExportDialogBridge>();
  auto vm = std::make_unique<DataExportViewModel>(std::make_shared<FakeBackend>(), bridge);
  vm->setDialogsObject(bridge.get());
  QQmlComponent component(&engine, QUrl(QString::fromLatin1(kDataExportPageUrl)));
  // Declared after the engine, bridge and view model, so it is destroyed before them, even when an
  // assertion returns early.
  std::unique_ptr<QObject> object(
      component.createWithInitialProperties({{"viewModel", QVariant::fromValue<QObject*>(vm.get())}}));
  ASSERT_TRUE(object) << component.errorString().toStdString();
  qobject_cast<QQuickItem*>(object.get())->setParentItem(window.contentItem());
  auto* dialog = object->findChild<QObject*>(QStringLiteral("exportRangeDialog"));
  ASSERT_TRUE(dialog);

  std::vector<std::optional<DayRange>> answers;
  // The coroutine reaches its captures through the lambda object, so the lambda must stay a named
  // local that outlives both requests. An entry in answers means that a request has finished.
  auto ask = [&]() -> QCoro::Task<void> {
    answers.push_back(co_await bridge->pickRange(QDate(2020, 1, 1), QDate(2024, 6, 30),
                                                 {QDate(2023, 7, 1), QDate(2024, 6, 30)}));
  };
  auto saved = ask();
  pumpEvents(30);
  EXPECT_TRUE(dialog->property("visible").toBool());
  EXPECT_EQ(dialog->property("minimumDate").toDate(), QDate(2020, 1, 1));
  EXPECT_EQ(dialog->property("startDate").toDate(), QDate(2023, 7, 1));
  // Only the start changes; the end keeps the requested 30 June 2024, which the expected answer
  // relies on.
  dialog->setProperty("startDate", QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
  QQuickItem* save = nullptr;
  // The label alone could also match a text item inside the button, so the clicked() signal is
  // required too.
  for (auto* button : dialog->findChildren<QQuickItem*>()) {
    if (button->property("text").toString() == AppLocalizations::of().commonSave() &&
        button->metaObject()->indexOfSignal("clicked()") >= 0)
      save = button;
  }
  ASSERT_TRUE(save);
  // Emits the signal directly, so the button's position and mouse delivery play no part.
  QMetaObject::invokeMethod(save, "clicked");
  pumpEvents(30);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], std::optional<DayRange>(DayRange{QDate(2024, 1, 1), QDate(2024, 6, 30)}));

  auto dismissed = ask();
  pumpEvents(30);
  EXPECT_TRUE(dialog->property("visible").toBool());
  QMetaObject::invokeMethod(dialog, "close");
  // Pumps in short steps and stops once the second answer arrives; after 100 steps the assertion
  // below fails instead of the test hanging.
  for (int i = 0; i < 100 && answers.size() < 2; ++i) pumpEvents(1);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1], std::nullopt);
}

}  // namespace
}  // namespace cindral::exporting
