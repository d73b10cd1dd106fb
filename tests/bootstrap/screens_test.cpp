// The two failure screens offscreen (their screenshots are kept in the build
// tree for a look), the global error handlers and the lifecycle listener.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

#include "bootstrap/failure_screens.h"
#include "bootstrap/global_error_handler.h"
#include "bootstrap/lifecycle_listener.h"
#include "bootstrap/startup_sequence.h"
#include "core/config/app_environment.h"
#include "core/logging/root_logger.h"

namespace cindral {
namespace {

// Renders an item in an offscreen window of the program's size.
QImage render(QQuickItem* item, const QString& file) {
  // The window lives on this function's stack, while the item belongs to the caller and is only
  // lent to it for the picture.
  QQuickWindow window;
  window.resize(1280, 720);
  item->setParentItem(window.contentItem());
  item->setSize(QSizeF(window.size()));
  window.show();
  // Showing and laying out happen through posted events, so the loop has to turn a few times
  // before the window is grabbed.
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  QImage image = window.grabWindow();
  QDir().mkpath(QStringLiteral(CINDRAL_SCREENSHOT_DIR));
  image.save(QStringLiteral(CINDRAL_SCREENSHOT_DIR "/") + file);
  // setParentItem sets the visual parent, not the owner. Taking the item out before the window is
  // destroyed leaves it with no link to a window that is gone; the caller's unique_ptr still
  // deletes it.
  item->setParentItem(nullptr);
  return image;
}

// The number of text pixels and the smallest rectangle around them. With no such pixel the count
// is 0 and the rectangle stays null.
struct InkBox {
  int dark = 0;
  QRect bounds;
};

// Where the text is: pixels clearly darker than the background.
InkBox ink(const QImage& image) {
  InkBox box;
  // The background is sampled near the top left corner, so the measurement holds only while that
  // pixel is free of text.
  const int background = qGray(image.pixel(2, 2));
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // With a background grey of 250, a pixel of 169 counts (difference 81) and one of 170 does
      // not (difference 80), which keeps the faint edges of smoothed letters out.
      if (std::abs(qGray(image.pixel(x, y)) - background) > 80) {
        ++box.dark;
        // Uniting a null rectangle with a pixel gives that pixel, so the first hit needs no
        // special case.
        box.bounds |= QRect(x, y, 1, 1);
      }
    }
  }
  return box;
}

TEST(FailureScreensTest, ShowTheirTextCentredAndNothingElse) {
  QQmlEngine engine;
  struct Case {
    const char* file;
    QQuickItem* (*create)(QQmlEngine&);
    const char* text;
  };
  const Case cases[] = {
      {"database_key_missing.png", createDatabaseKeyMissingScreen, kDatabaseKeyMissingText},
      {"database_startup_error.png", createDatabaseStartupErrorScreen, kDatabaseStartupErrorText},
  };
  for (const Case& c : cases) {
    // The engine is declared before the screen and so outlives it; the screen is deleted at the
    // end of each turn of the loop.
    std::unique_ptr<QQuickItem> screen(c.create(engine));
    ASSERT_TRUE(screen) << c.file;
    auto* label = screen->findChild<QObject*>(QStringLiteral("failureMessage"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->property("text").toString(), QString::fromUtf8(c.text));
    // No button, nothing to press.
    EXPECT_TRUE(screen->findChildren<QObject*>(QString(), Qt::FindChildrenRecursively).size() < 20);

    const QImage image = render(screen.get(), QString::fromLatin1(c.file));
    // The centre values 640 and 360 below are half of this size. On a display with a scale factor
    // the grabbed image would be larger, so the test stops here instead of measuring against wrong
    // numbers.
    ASSERT_EQ(image.size(), QSize(1280, 720));
    const InkBox box = ink(image);
    EXPECT_GT(box.dark, 500) << c.file << ": no text drawn";
    // Two lines, centred in the window.
    EXPECT_NEAR(box.bounds.center().x(), 640, 40) << c.file;
    EXPECT_NEAR(box.bounds.center().y(), 360, 40) << c.file;
    // The height limits tell a short block of text from a single thin line on one side and from
    // something filling the window on the other.
    EXPECT_GT(box.bounds.height(), 25) << c.file;
    EXPECT_LT(box.bounds.height(), 120) << c.file;
  }
}

TEST(FailureScreensTest, TheKeyringScreenSaysWhatIsMissingAndHowToSupplyIt) {
  QQmlEngine engine;
  const QString message = QString::fromUtf8(kKeyringUnavailableText) + QStringLiteral("\n\nCannot autolaunch D-Bus");
  std::unique_ptr<QQuickItem> screen(createFailureScreen(engine, message));
  ASSERT_TRUE(screen);
  EXPECT_TRUE(message.contains(QStringLiteral("gnome-keyring-daemon")));
  const QImage image = render(screen.get(), QStringLiteral("keyring_unavailable.png"));
  const InkBox box = ink(image);
  EXPECT_GT(box.dark, 1500);
  // Text running on in one line would reach the window's edges; staying under 1240 pixels leaves a
  // margin of at least 40 in total.
  EXPECT_LT(box.bounds.width(), 1280 - 40);  // wrapped inside the window
  EXPECT_NEAR(box.bounds.center().y(), 360, 40);
}

class HandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    subscription_ = RootLogger::subscribe([this](const LogRecord& record) { records.push_back(record); });
  }
  std::vector<LogRecord> records;
  // Declared after `records` and so destroyed before it, since the callback appends to that
  // vector.
  RootLogger::Subscription subscription_;
};

TEST_F(HandlerTest, FrameworkErrorsAreLoggedWithTheirDetails) {
  QQmlEngine engine;
  const AppLogger root = AppLogger::create(AppEnv::forEnvironment(AppEnvironment::dev));
  GlobalErrorHandler::install(root, &engine);
  QQmlComponent component(&engine);
  // The component compiles, because an unknown function is only noticed when the handler runs. The
  // error therefore comes from the engine at run time, during create(), and not from loading the
  // component.
  component.setData("import QtQuick\nItem { Component.onCompleted: missingFunction() }", QUrl("qrc:/broken.qml"));
  std::unique_ptr<QObject> object(component.create());
  // Records may still be queued at this point; they are delivered before the vector is looked at.
  RootLogger::deliverPending();
  ASSERT_FALSE(records.empty());
  const LogRecord& record = records.back();
  EXPECT_EQ(record.loggerName, QStringLiteral("Cindral.全局错误"));
  EXPECT_EQ(record.level, LogLevel::severe);
  EXPECT_TRUE(record.message.startsWith(QStringLiteral("Qt Quick 框架发生错误\n"))) << record.message.toStdString();
  EXPECT_TRUE(record.message.contains(QStringLiteral("missingFunction"))) << record.message.toStdString();

  // Emptied so that the count of one below speaks for the platform error alone.
  records.clear();
  GlobalErrorHandler::reportPlatformError(root.child(u"全局错误"),
                                          std::make_exception_ptr(std::runtime_error("socket gone")));
  RootLogger::deliverPending();
  ASSERT_EQ(records.size(), 1u);
  // For a platform error the message is a fixed text and the exception's what() goes into the
  // error field, unlike the framework error above, which carries its details in the message.
  EXPECT_EQ(records[0].message, QStringLiteral("未捕获的平台异常"));
  EXPECT_EQ(records[0].error, QStringLiteral("socket gone"));
}

TEST(LifecycleListenerTest, FlushesWhenTheApplicationLeavesTheActiveStateAndDisposesOnce) {
  int flushes = 0;
  int disposals = 0;
  LifecycleListener listener([&] { ++flushes; }, [&] { ++disposals; });
  listener.applicationStateChanged(Qt::ApplicationActive);
  EXPECT_EQ(flushes, 0);
  for (Qt::ApplicationState state : {Qt::ApplicationInactive, Qt::ApplicationHidden, Qt::ApplicationSuspended}) {
    listener.applicationStateChanged(state);
  }
  // One flush for each of the three states that are not active; the earlier change to active added
  // none.
  EXPECT_EQ(flushes, 3);
  listener.aboutToQuit();
  listener.aboutToQuit();
  // After the disposal a further state change must not flush, so the count stays at 3; the second
  // aboutToQuit likewise leaves the disposals at 1.
  listener.applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_EQ(disposals, 1);
  EXPECT_EQ(flushes, 3);
}

}  // namespace
}  // namespace cindral
