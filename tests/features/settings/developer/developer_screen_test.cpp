// The developer options page and the typed confirmation on screen, in light
// and dark, English and Chinese, narrow and wide. Screenshots are kept in the
// build tree.
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "core/theme/app_theme.h"
#include "core/theme/theme_model.h"
#include "core/exposure/feature_exposure_controller.h"
#include "core/widgets/widgets_qml.h"
#include "developer_fixture.h"
#include "features/settings/developer/presentation/developer_route_pages.h"
#include "features/settings/developer/presentation/typed_confirmation.h"
#include "l10n/generated/l10n_object.h"

namespace cindral::developer {
namespace {

using testing::DeveloperDataTest;

// A cloud account that is never signed in: deleteAccount finishes at once and does nothing, so the
// view model can be built without a real account behind it.
class SignedOut final : public DeveloperCloudAccount {
 public:
  bool signedIn() const override { return false; }
  QCoro::Task<void> deleteAccount(bool) override { co_return; }
};

// Depth-first search over the visual tree (childItems, not QObject children). The item itself is
// tried first, the first match wins, and null means no item has that name. The start item must not
// be null.
QQuickItem* findNamed(QQuickItem* item, const QString& name) {
  if (item->objectName() == name) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* hit = findNamed(child, name)) return hit;
  }
  return nullptr;
}

class DeveloperScreenTest : public DeveloperDataTest {
 protected:
  void SetUp() override {
    DeveloperDataTest::SetUp();
    // SetUp runs for each test of the fixture, but QML types belong to the whole process, so a
    // static flag keeps the registration to one run.
    static bool registered = false;
    if (!registered) registerWidgetQmlTypes();
    registered = true;
  }
  void TearDown() override {
    // A failed ASSERT leaves the test before its own page.reset(), so a page may still be alive
    // here. It goes before the base fixture is torn down.
    page.reset();
    DeveloperDataTest::TearDown();
  }
  void show(const char* locale, bool dark, QSize size) {
    L10n::instance()->setLocale(QLocale(QString::fromLatin1(locale)));
    ThemeModel::instance()->setTheme(AppTheme::fallback(dark ? Brightness::dark : Brightness::light), false);
    window.resize(size);
    window.setColor(dark ? QColor(0x12, 0x12, 0x14) : QColor(0xf4, 0xf4, 0xf6));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  // Replaces the current page. Failures are recorded with ADD_FAILURE and null is returned,
  // because a fatal ASSERT cannot be used in a function that returns a value; the caller's
  // ASSERT_TRUE then ends the test.
  QQuickItem* load(QObject* viewModel) {
    page.reset();
    QQmlComponent component(&engine, QUrl(QString::fromLatin1(kDeveloperOptionsPageUrl)));
    if (!component.isReady()) {
      ADD_FAILURE() << component.errorString().toStdString();
      return nullptr;
    }
    // Passed as an initial property, the view model is already set when the page's bindings are
    // first evaluated.
    page.reset(component.createWithInitialProperties(
        {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(viewModel)}}));
    auto* item = qobject_cast<QQuickItem*>(page.get());
    if (!item) {
      ADD_FAILURE() << component.errorString().toStdString();
      return nullptr;
    }
    // The visual parent is what puts the page in the window and within reach of named(); ownership
    // stays with the page pointer.
    item->setParentItem(window.contentItem());
    item->setSize(window.size());
    return item;
  }
  void grab(const QString& name) {
    // Lets queued events and short transitions run before the picture is taken.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QTest::qWait(250);
    QDir().mkpath(QStringLiteral(CINDRAL_SCREENSHOT_DIR));
    window.grabWindow().save(QStringLiteral(CINDRAL_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
  }
  // Starts at the window's content item, not at the page, so items placed beside the page, as a
  // dialog may be, are found too.
  QQuickItem* named(const char* name) { return findNamed(window.contentItem(), QString::fromLatin1(name)); }

  // Members are destroyed in reverse order: the page first, then the window, and last the engine
  // that created the page.
  QQmlEngine engine;
  QQuickWindow window;
  std::unique_ptr<QObject> page;
};

TEST_F(DeveloperScreenTest, PageAndTypedConfirmationInEveryLook) {
  struct Look {
    const char* locale;
    bool dark;
    QSize size;
  };
  waitTask(scope->notifier(featureExposureProvider)->unlockDeveloper());
  // Four looks stand for all eight combinations: each pairing of locale and brightness, locale and
  // width, or brightness and width occurs once.
  for (const Look& look : {Look{"en", false, {1000, 900}}, Look{"en", true, {420, 900}},
                           Look{"zh", false, {420, 900}}, Look{"zh", true, {1000, 900}}}) {
    const QString suffix = QStringLiteral("%1_%2_%3")
                               .arg(QLatin1String(look.locale), look.dark ? u"dark" : u"light")
                               .arg(look.size.width());
    SCOPED_TRACE(suffix.toStdString());
    show(look.locale, look.dark, look.size);
    // The previous look switched the experimental category on; without this, the hidden-category
    // checks below would fail from the second look on.
    waitTask(scope->notifier(featureExposureProvider)->resetCategories());

    auto bridge = std::make_shared<DeveloperDialogBridge>();
    DeveloperOptionsViewModel vm(*scope, bridge, std::make_shared<SignedOut>());
    ASSERT_TRUE(load(&vm));
    grab(QStringLiteral("developer_") + suffix);

    vm.toggleSection("experimentalFlags");
    ASSERT_TRUE(pumpUntil([&] { return named("developerModule_mail") != nullptr; }));
    // Hidden category: every flag switch off and not changeable.
    QQuickItem* flag = named("developerSwitch_flag:experimental.mailRotateAddress");
    ASSERT_TRUE(flag);
    EXPECT_FALSE(flag->property("interactive").toBool());
    grab(QStringLiteral("developer_flags_hidden_") + suffix);

    waitTask(vm.setCategory("experimental", true));
    // The switch is looked up again in every round, so the check does not depend on the item found
    // above surviving the category change.
    ASSERT_TRUE(pumpUntil([&] {
      QQuickItem* f = named("developerSwitch_flag:experimental.mailRotateAddress");
      return f && f->property("interactive").toBool() && f->property("checked").toBool();
    }));
    grab(QStringLiteral("developer_flags_shown_") + suffix);

    TypedConfirmation question(TypedConfirmation::Kind::localData);
    emit bridge->typedConfirmationRequested(&question);
    QQuickItem* confirm = nullptr;
    ASSERT_TRUE(pumpUntil([&] { return (confirm = named("typedConfirmationConfirm")) != nullptr; }));
    // The phrase in lower case must leave the button disabled, while the upper-case one with
    // spaces around it enables it: case counts, outer spaces do not.
    question.setText(QStringLiteral("sxdmxv_gyhep"));
    QTest::qWait(50);
    EXPECT_FALSE(confirm->property("enabled").toBool());
    grab(QStringLiteral("typed_confirmation_disabled_") + suffix);
    question.setText(QStringLiteral(" SXDMXV_GYHEP "));
    QTest::qWait(50);
    EXPECT_TRUE(confirm->property("enabled").toBool());
    grab(QStringLiteral("typed_confirmation_enabled_") + suffix);
    question.cancel();

    TypedConfirmation cloud(TypedConfirmation::Kind::cloudAccount);
    emit bridge->typedConfirmationRequested(&cloud);
    // Finding the box by name is not enough, since the search also returns hidden items; for the
    // cloud account it must be visible.
    ASSERT_TRUE(pumpUntil([&] {
      QQuickItem* box = named("typedConfirmationDeleteLocal");
      return box && box->isVisible();
    }));
    cloud.setText(QStringLiteral("GFYGYO_IDDTT"));
    grab(QStringLiteral("typed_confirmation_cloud_") + suffix);
    cloud.cancel();
    QTest::qWait(50);
    // The page goes while the view model, the bridge and both questions, all locals of this round,
    // still exist.
    page.reset();
  }
}

}  // namespace
}  // namespace cindral::developer
