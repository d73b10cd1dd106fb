/*
 * Checks the store that keeps preferences in an INI file: what is written under one type must come
 * back under that type after the file is opened again, and asking for another type must read as
 * absent. The tests write through one store object and read through a second one on the same path,
 * so the values have to travel through the file. The last test covers a path that cannot be
 * written.
 */
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/logging/qt_test_printers.h"
#include "core/preferences/settings_preferences_store.h"

namespace cindral {
namespace {

TEST(SettingsPreferencesStore, ValuesSurviveAReopenByType) {
  QTemporaryDir dir;
  const QString ini = dir.filePath(QStringLiteral("prefs.ini"));
  {
    // The block ends this store's life before the next one opens the file.
    SettingsPreferencesStore store(ini);
    // A comma separates list items in Qt's INI format and "@Invalid()" is its notation for an
    // invalid value, so this text and the next come back intact only if they are escaped.
    store.setString(QStringLiteral("s"), QStringLiteral("x, y"));
    store.setString(QStringLiteral("at"), QStringLiteral("@Invalid()"));
    store.setString(QStringLiteral("zh"), QStringLiteral("繁體中文"));
    store.setBool(QStringLiteral("b"), true);
    store.setInt(QStringLiteral("i"), -42);
    store.setDouble(QStringLiteral("d"), 1280.5);
    store.setDouble(QStringLiteral("d0"), 0.1);
    // An empty list has to stay distinct from a missing key, which gives no list at all further
    // down.
    store.setStringList(QStringLiteral("l0"), {});
    store.setStringList(QStringLiteral("l1"), {QStringLiteral("work")});
    store.setStringList(QStringLiteral("l2"), {QStringLiteral("a,b"), QStringLiteral("c d")});
  }
  SettingsPreferencesStore store(ini);
  EXPECT_EQ(store.getString(QStringLiteral("s")), QStringLiteral("x, y"));
  EXPECT_EQ(store.getString(QStringLiteral("at")), QStringLiteral("@Invalid()"));
  EXPECT_EQ(store.getString(QStringLiteral("zh")), QStringLiteral("繁體中文"));
  EXPECT_EQ(store.getBool(QStringLiteral("b")), true);
  EXPECT_EQ(store.getInt(QStringLiteral("i")), -42);
  EXPECT_EQ(store.getDouble(QStringLiteral("d")), 1280.5);
  EXPECT_EQ(store.getDouble(QStringLiteral("d0")), 0.1);
  // An integer may be read as a double, but not the other way round: 1280.5 asked for as an
  // integer is absent.
  EXPECT_EQ(store.getDouble(QStringLiteral("i")), -42.0);
  EXPECT_EQ(store.getStringList(QStringLiteral("l0")), QStringList{});
  EXPECT_EQ(store.getStringList(QStringLiteral("l1")), QStringList{QStringLiteral("work")});
  EXPECT_EQ(store.getStringList(QStringLiteral("l2")), (QStringList{QStringLiteral("a,b"), QStringLiteral("c d")}));

  // Another type than the one stored reads as absent.
  EXPECT_FALSE(store.getBool(QStringLiteral("s")));
  EXPECT_FALSE(store.getInt(QStringLiteral("d")));
  EXPECT_FALSE(store.getInt(QStringLiteral("b")));
  EXPECT_FALSE(store.getDouble(QStringLiteral("s")));
  EXPECT_FALSE(store.getString(QStringLiteral("l2")));
  EXPECT_FALSE(store.getString(QStringLiteral("l0")));
  EXPECT_FALSE(store.getString(QStringLiteral("missing")));
  EXPECT_FALSE(store.getStringList(QStringLiteral("missing")));

  store.removeAll({QStringLiteral("s"), QStringLiteral("b"), QStringLiteral("missing")});
  store.remove(QStringLiteral("i"));
  // Opened while `store` is still alive, so the removals must already be in the file by now. The
  // "missing" key in the batch did no harm.
  SettingsPreferencesStore reopened(ini);
  EXPECT_FALSE(reopened.contains(QStringLiteral("s")));
  EXPECT_FALSE(reopened.contains(QStringLiteral("b")));
  EXPECT_FALSE(reopened.contains(QStringLiteral("i")));
  EXPECT_TRUE(reopened.contains(QStringLiteral("d")));
}

TEST(SettingsPreferencesStore, HandWrittenValuesOfTheWrongFormReadAsAbsent) {
  QTemporaryDir dir;
  const QString ini = dir.filePath(QStringLiteral("prefs.ini"));
  QFile file(ini);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // "12abc" is not read as 12, and "yes" is not taken for true. The plain 1280, written without
  // this store's help, still reads as a double.
  file.write("[General]\nb=yes\ni=12abc\nd=wide\nw=1280\n");
  file.close();
  SettingsPreferencesStore store(ini);
  EXPECT_FALSE(store.getBool(QStringLiteral("b")));
  EXPECT_FALSE(store.getInt(QStringLiteral("i")));
  EXPECT_FALSE(store.getDouble(QStringLiteral("d")));
  EXPECT_EQ(store.getDouble(QStringLiteral("w")), 1280.0);
}

TEST(SettingsPreferencesStore, UnwritableFileThrows) {
  QTemporaryDir dir;
  // An ordinary file occupies the place where the path below needs a directory, so the write fails
  // whatever rights the user running the test has.
  QFile blocker(dir.filePath(QStringLiteral("file")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  SettingsPreferencesStore store(dir.filePath(QStringLiteral("file/prefs.ini")));
  // Opening the store does not throw; the error comes with the first write.
  EXPECT_THROW(store.setString(QStringLiteral("k"), QStringLiteral("v")), PreferencesStoreError);
}

}  // namespace
}  // namespace cindral
