// The main settings, data sources and widget-targets pages on screen over a
// real database file, in light and dark, English and Chinese. Screenshots
// are kept in the build tree.
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "app/lock/app_lock_test_support.h"
#include "core/theme/app_theme.h"
#include "core/theme/theme_model.h"
#include "core/database/daos/dao_fixture.h"
#include "core/database/database_providers.h"
#include "core/widgets/widgets_qml.h"
#include "features/quotes/application/quote_sync_controller.h"
#include "features/settings/presentation/data_sources_view_model.h"
#include "features/settings/presentation/navigation_settings_view_model.h"
#include "features/settings/presentation/settings_view_model.h"
#include "features/settings/presentation/widget_targets_view_model.h"
#include "l10n/generated/l10n_object.h"

namespace cindral {
namespace {

using db::testing::pumpUntil;

// Answers at once as a user who turns every dialog down: no PIN, and no to the developer question.
// Neither coroutine suspends, so a settings action that asks one of them goes on without a dialog
// on screen.
class NoDialogs final : public SettingsDialogs {
 public:
  QCoro::Task<std::optional<QString>> pin(QString, bool) override { co_return std::nullopt; }
  QCoro::Task<bool> developerPin() override { co_return false; }
};

class SettingsScreensTest : public db::testing::DaoTest {
 protected:
  void SetUp() override {
    DaoTest::SetUp();
    // SetUp runs again for each test of the fixture, while the QML type registration is per
    // process, so a static flag lets it happen once.
    static bool registered = false;
    if (!registered) registerWidgetQmlTypes();
    registered = true;
    // The overrides below read the preferences, secure store, clock and biometrics out of lock as
    // the list is built, so start comes first.
    lock.start(false);
    // The view models read these fakes and the fixture's database through the container. The
    // database state comes from a factory that holds its own copy of db. The two placements share
    // "hold" but differ in orientation and in "i1" and "i2".
    scope = std::make_unique<ProviderContainer>(std::vector<Override>{
        preferencesServiceProvider.overrideWithValue(lock.preferences),
        secureStorageServiceProvider.overrideWithValue(
            std::make_shared<SecureStorageService>(lock.secureStore, std::nullopt)),
        pinHasherProvider.overrideWithValue(std::make_shared<const PinHasher>(10)),
        appLockClockProvider.overrideWithValue(std::static_pointer_cast<const AppLockClock>(lock.clock)),
        biometricPlatformProvider.overrideWithValue(std::static_pointer_cast<BiometricPlatform>(lock.biometrics)),
        db::databaseStateProvider.overrideWith([database = db] { return std::make_shared<db::DatabaseState>(database); }),
        widgetPlacementsProvider.overrideWithValue(std::vector<WidgetPlacement>{
            {"home", "portrait", "holdings", "i1", "hold"}, {"home", "landscape", "holdings", "i2", "hold"}}),
    });
  }
  void TearDown() override {
    // Takes things down from the top: the page that uses the view models, then the container, then
    // the database fixture the container was built over.
    object.reset();
    scope.reset();
    DaoTest::TearDown();
  }
  // Locale and theme are set on process-wide instances and stay set after the call, so a test has
  // to choose both before it loads a page.
  void showWindow(const char* locale, bool dark, QSize size) {
    L10n::instance()->setLocale(QLocale(QString::fromLatin1(locale)));
    ThemeModel::instance()->setTheme(AppTheme::fallback(dark ? Brightness::dark : Brightness::light), false);
    window.resize(size);
    window.setColor(dark ? QColor(0x12, 0x12, 0x14) : QColor(0xf4, 0xf4, 0xf6));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  // Replaces the shown page. The view model goes in as an initial property, so the page's bindings
  // have it from their first evaluation. It is passed as a plain pointer and must outlive the
  // page. On failure the reason is recorded and null returned, which the caller's ASSERT turns
  // into a stop.
  QQuickItem* loadPage(const char* file, QObject* viewModel) {
    object.reset();
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/cindral/features/settings/presentation/") +
                                          QLatin1String(file)));
    if (!component.isReady()) {
      ADD_FAILURE() << component.errorString().toStdString();
      return nullptr;
    }
    object.reset(component.createWithInitialProperties(
        {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(viewModel)}}));
    auto* item = qobject_cast<QQuickItem*>(object.get());
    if (!item) {
      ADD_FAILURE() << component.errorString().toStdString();
      return nullptr;
    }
    // The visual parent places the page in the window's scene without owning it; object stays the
    // owner and deletes it.
    item->setParentItem(window.contentItem());
    item->setSize(window.size());
    return item;
  }
  void grab(const QString& name) {
    // Posted events and short transitions get five rounds and 80 ms to finish, so the picture
    // shows the state after the last action.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QTest::qWait(80);
    QDir().mkpath(QStringLiteral(CINDRAL_SCREENSHOT_DIR));
    window.grabWindow().save(QStringLiteral(CINDRAL_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
  }
  // Depth first through the visual tree, testing an item before its children, so the first match
  // in that order wins. Visibility is not looked at, so a hidden item is found too.
  static QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems()) {
      if (QQuickItem* hit = findItem(child, name)) return hit;
    }
    return nullptr;
  }

  testing::AppLockFixture lock;
  std::unique_ptr<ProviderContainer> scope;
  QQmlEngine engine;
  QQuickWindow window;
  // Declared last and so destroyed first, before the window and the engine it depends on.
  std::unique_ptr<QObject> object;
};

TEST_F(SettingsScreensTest, PagesBuildInEveryLookAndLanguage) {
  struct Look {
    const char* locale;
    bool dark;
    QSize size;
  };
  // One entry without an error and one with, so the data sources page has both to draw. Set once
  // before the loop, because the container and its state last through all four looks.
  market_data::ProviderHealthMap health;
  health["YAHOO"] = {"YAHOO", true, {}, std::chrono::milliseconds(128), std::nullopt};
  health["SINA"] = {"SINA", false, {}, std::chrono::milliseconds(5000), QString("HTTP 503")};
  scope->notifier(quotes::providerHealthProvider)->setState(health);

  // Four looks instead of all eight combinations: each language meets both brightnesses and both
  // widths, and each width meets both brightnesses.
  for (const Look& look : {Look{"en", false, {420, 900}}, Look{"en", true, {1000, 760}}, Look{"zh", false, {1000, 760}},
                           Look{"zh", true, {420, 900}}}) {
    // Gives names such as en_light_420, which keep the four looks' pictures from overwriting one
    // another.
    const QString suffix = QStringLiteral("%1_%2_%3")
                               .arg(QLatin1String(look.locale), look.dark ? u"dark" : u"light")
                               .arg(look.size.width());
    SCOPED_TRACE(suffix.toStdString());
    showWindow(look.locale, look.dark, look.size);

    SettingsViewModel settings(*scope, std::make_shared<NoDialogs>());
    pumpUntil([&] { return !scope->read(baseCurrencyProvider).isLoading(); });
    ASSERT_TRUE(loadPage("SettingsPage.qml", &settings));
    QQuickItem* version = nullptr;
    pumpUntil([&] { return (version = findItem(window.contentItem(), "settingsRow_version")) != nullptr; });
    grab(QStringLiteral("settings_") + suffix);
    // A function written in QML takes its untyped parameters as QVariant, so the argument has to
    // be declared that way for the call to match.
    QMetaObject::invokeMethod(object.get(), "openChoice", Q_ARG(QVariant, QStringLiteral("theme")));
    grab(QStringLiteral("settings_theme_dialog_") + suffix);

    DataSourcesViewModel sources(*scope);
    ASSERT_TRUE(loadPage("DataSourcesPage.qml", &sources));
    EXPECT_TRUE(findItem(window.contentItem(), "dataSourcesUp_SINA"));
    grab(QStringLiteral("data_sources_") + suffix);

    WidgetTargetsViewModel targets(*scope);
    pumpUntil([&] { return !targets.loading(); });
    ASSERT_TRUE(loadPage("WidgetTargetsPage.qml", &targets));
    // The database is set up once for the whole test, so a target saved in the first look is still
    // listed in the later ones and is not added again.
    if (targets.rows().isEmpty()) {
      QSignalSpy opened(&targets, &WidgetTargetsViewModel::dialogOpened);
      targets.openEditor("");
      // The dialog's view model arrives as the signal's first argument, which may come after
      // openEditor has returned.
      pumpUntil([&] { return !opened.isEmpty(); });
      auto* d = qobject_cast<WidgetTargetDialogViewModel*>(opened[0][0].value<QObject*>());
      ASSERT_TRUE(d);
      d->setProperty("targetKey", "take_profit");
      d->setProperty("valueText", "250");
      d->save();
      // The saved target reaches the rows through the event loop; rows()[0] below needs it there.
      pumpUntil([&] { return !targets.rows().isEmpty(); });
    }
    grab(QStringLiteral("widget_targets_") + suffix);
    targets.openEditor(targets.rows()[0].toMap().value("id").toString());
    pumpUntil([&] { return findItem(window.contentItem(), "widgetTargetValueField") != nullptr; });
    grab(QStringLiteral("widget_target_dialog_") + suffix);

    NavigationSettingsViewModel navigation(*scope);
    ASSERT_TRUE(loadPage("NavigationSettingsPage.qml", &navigation));
    grab(QStringLiteral("navigation_") + suffix);
    navigation.openEditor(1);
    pumpUntil([&] { return findItem(window.contentItem(), "navigationTabNameField") != nullptr; });
    EXPECT_TRUE(findItem(window.contentItem(), "nav-icon-grid"));
    grab(QStringLiteral("navigation_editor_") + suffix);
    // The page has to go while this pass's view models still exist, since they are locals that end
    // with the loop body. The events left by its removal run here too.
    object.reset();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
}

}  // namespace
}  // namespace cindral
