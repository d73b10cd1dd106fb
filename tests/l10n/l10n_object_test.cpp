// The QML face of the text table: a page bound to L10n shows the new language
// after a locale change, without being built again.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <memory>

#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"

namespace cindral {
namespace {

// Each test gets its own QML engine, but the tests share the object behind L10n::instance(), so
// each one sets the locale it needs before it looks at a text.
class L10nObjectTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite and so before any engine_ exists.
  static void SetUpTestSuite() { registerL10nQmlSingleton(); }

  // Loads the test page from the folder named by CINDRAL_TEST_DATA. A page that cannot be built
  // records the QML error and gives null, so callers must check the result before they use it.
  // create() leaves ownership to the caller.
  std::unique_ptr<QObject> loadPage() {
    QQmlComponent component(&engine_, QUrl::fromLocalFile(qEnvironmentVariable("CINDRAL_TEST_DATA") +
                                                          "/l10n/LocaleSwitchPage.qml"));
    std::unique_ptr<QObject> page(component.create());
    EXPECT_TRUE(page) << component.errorString().toStdString();
    return page;
  }

  static std::string text(QObject* page, const char* property) { return page->property(property).toString().toStdString(); }

  // Must outlive the pages: a page held in a test body is destroyed before the fixture and its
  // engine.
  QQmlEngine engine_;
};

TEST_F(L10nObjectTest, BindingsFollowTheLocale) {
  L10n* l10n = L10n::instance();
  ASSERT_TRUE(l10n->setLocale(QLocale(QStringLiteral("en"))));
  auto page = loadPage();
  ASSERT_TRUE(page);
  EXPECT_EQ(text(page.get(), "title"), "Confirm");
  EXPECT_EQ(text(page.get(), "cursorLine"), "Local cursor 7");
  EXPECT_EQ(text(page.get(), "language"), "Follow system (en)");

  ASSERT_TRUE(l10n->setLocale(QLocale(QStringLiteral("de"))));
  EXPECT_EQ(text(page.get(), "title"), "Bestätigen");
  EXPECT_EQ(text(page.get(), "cursorLine"), "Lokaler Cursor 7");
  // C++ callers of of() see the same switch as the QML page.
  EXPECT_EQ(AppLocalizations::of().commonConfirm(), QStringLiteral("Bestätigen"));

  ASSERT_TRUE(l10n->setLocale(QLocale(QStringLiteral("zh_TW"))));
  EXPECT_EQ(text(page.get(), "title"), "確認");
  EXPECT_EQ(text(page.get(), "language"), "跟隨系統 (zh-TW)");

  // Arguments still drive the binding as usual.
  page->setProperty("cursor", 8);
  EXPECT_EQ(text(page.get(), "cursorLine"), "本機游標 8");
}

TEST_F(L10nObjectTest, SameOrUnsupportedLocaleChangesNothing) {
  L10n* l10n = L10n::instance();
  ASSERT_TRUE(l10n->setLocale(QLocale(QStringLiteral("fr"))));
  const AppLocalizations* before = l10n->table();
  // Set up after the switch to French, so that this change is not counted.
  QSignalSpy changed(l10n, &L10n::localeChanged);

  EXPECT_TRUE(l10n->setLocale(QLocale(QStringLiteral("fr"))));
  EXPECT_FALSE(l10n->setLocale(QLocale(QStringLiteral("nl"))));
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(l10n->table(), before);
  EXPECT_EQ(l10n->value(QStringLiteral("commonConfirm")).toString(), QStringLiteral("Confirmer"));
}

TEST_F(L10nObjectTest, QmlCannotOverwriteTexts) {
  ASSERT_TRUE(L10n::instance()->setLocale(QLocale(QStringLiteral("ja"))));
  auto page = loadPage();
  ASSERT_TRUE(page);
  QMetaObject::invokeMethod(page.get(), "tryToOverwrite");
  EXPECT_EQ(text(page.get(), "title"), "確認");
  EXPECT_EQ(L10n::instance()->value(QStringLiteral("commonConfirm")).toString(), QStringLiteral("確認"));
}

// Uses an object of its own, because the shared instance may already have a locale from an earlier
// test. The keys exist from the start with empty texts, and fn() can be called while table() is
// still null.
TEST(L10nObject, TextsAreEmptyBeforeTheFirstLocale) {
  L10n fresh;
  EXPECT_EQ(fresh.table(), nullptr);
  EXPECT_TRUE(fresh.localeName().isEmpty());
  EXPECT_TRUE(fresh.contains(QStringLiteral("commonConfirm")));
  EXPECT_TRUE(fresh.value(QStringLiteral("commonConfirm")).toString().isEmpty());
  EXPECT_TRUE(fresh.fn()->settingsVersion(QStringLiteral("1.0")).isEmpty());
}

}  // namespace
}  // namespace cindral
