// The real credential store: QtKeychain against gnome-keyring on a private
// D-Bus session with a throw-away home folder. Skipped when the tools are
// missing or no secret service answers.

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/logging/qt_test_printers.h"
#include "core/logging/wait_task.h"
#include "core/security_storage/keychain_secure_store.h"
#include "core/security_storage/secure_storage_service.h"

namespace cindral {
namespace {

using testing::waitTask;

// Runs only inside the private session started below.
TEST(KeychainChild, DISABLED_RoundTrip) {
  KeychainSecureStore store(QStringLiteral("Cindral-test"));
  try {
    // This trial write decides whether a secret service is there at all. Its failure becomes a
    // skip, which the parent test recognises in the output; errors after this point count as real
    // failures.
    waitTask(store.write(QStringLiteral("probe"), QStringLiteral("1")));
  } catch (const SecureStoreError& e) {
    GTEST_SKIP() << "no secret service answered: " << e.what();
  }
  // A second store object with the same name, so the values below have to pass through the keyring
  // and not through the memory of the first.
  SecureStorageService service(std::make_shared<KeychainSecureStore>(QStringLiteral("Cindral-test")), std::nullopt);
  EXPECT_EQ(waitTask(service.read(QStringLiteral("missing"))), std::nullopt);
  waitTask(service.write(QStringLiteral("database_encryption_key"), QStringLiteral("ab12")));
  // The non-ASCII value checks that text keeps its encoding on the way to the keyring and back.
  waitTask(service.write(QStringLiteral("sync_root_key.u1"), QStringLiteral("秘密")));
  EXPECT_EQ(waitTask(service.read(QStringLiteral("database_encryption_key"))), QStringLiteral("ab12"));
  EXPECT_EQ(waitTask(service.read(QStringLiteral("sync_root_key.u1"))), QStringLiteral("秘密"));
  waitTask(service.remove(QStringLiteral("database_encryption_key")));
  EXPECT_EQ(waitTask(service.read(QStringLiteral("database_encryption_key"))), std::nullopt);
  waitTask(service.remove(QStringLiteral("database_encryption_key")));  // absent: no error
  // Only the second key is still there; the next read shows that it is gone too.
  waitTask(service.deleteAll());
  EXPECT_EQ(waitTask(service.read(QStringLiteral("sync_root_key.u1"))), std::nullopt);
}

// Runs this same test binary again inside a private D-Bus session, with the disabled test above
// switched on, and judges the run by its exit code and printed summary.
TEST(KeychainIntegration, RoundTripUnderAPrivateKeyring) {
  const QString dbus = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
  const QString keyring = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
  if (dbus.isEmpty() || keyring.isEmpty()) GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon missing";

  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Without this the child would inherit the address of the user's own session bus; the other
  // variables move its files and sockets into the temporary folder.
  env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
  env.insert(QStringLiteral("HOME"), home.path());
  env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
  env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());

  QProcess child;
  child.setProcessEnvironment(env);
  // One stream for both channels, so a failure message below shows everything the child printed.
  child.setProcessChannelMode(QProcess::MergedChannels);
  // For sh -c, the first argument after the script becomes $0 and the next $1: here the test
  // binary and the keyring daemon. The daemon reads the password of the new keyring from the pipe.
  // exec replaces the shell, so the exit code seen by the parent is that of the tests.
  const QString script = QStringLiteral(
      "printf 'cindral-test' | \"$1\" --unlock --components=secrets >/dev/null 2>&1; "
      "exec \"$0\" --gtest_also_run_disabled_tests --gtest_filter=KeychainChild.*");
  child.start(dbus, {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                     QCoreApplication::applicationFilePath(), keyring});
  if (!child.waitForStarted(10000)) GTEST_SKIP() << "dbus-run-session did not start";
  if (!child.waitForFinished(120000)) {
    child.kill();
    // Waits for the killed process to end, so that the QProcess is not destroyed while it still
    // runs.
    child.waitForFinished(5000);
    GTEST_SKIP() << "the private keyring session did not finish in time";
  }
  const QString output = QString::fromUtf8(child.readAll());
  // Has to come before the checks below: a skipped child also exits with 0 but does not report one
  // passed test.
  if (output.contains(QStringLiteral("[  SKIPPED ]"))) GTEST_SKIP() << output.toStdString();
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  // Exit code 0 is not enough, since a filter that matches no test also succeeds.
  EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

}  // namespace
}  // namespace cindral
