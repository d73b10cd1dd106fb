// The device-credential unlock against a stand-in polkit authority on a
// private bus (a dbus-daemon of the test's own): what the program asks, and
// what it makes of each answer, of errors and of no authority at all.

#include <QDBusConnection>
#include <QFile>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <optional>

#include "core/security/biometric_service.h"
#include "core/security_polkit/polkit_device_credential.h"
#include "support/fake_polkit_authority.h"
#include "support/wait_task.h"

namespace cindral::polkit {
namespace {

using cindral::testing::waitTask;

using Answer = cindral::testing::PolkitAnswer;
using Asked = cindral::testing::PolkitQuestion;

// Gives each test a private bus and a client connection of its own. The fake authority is not
// started here, because one test needs a bus without it.
class PolkitDeviceCredentialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp passes over the test body but not TearDown, which then runs with client
    // still null.
    if (bus.address().isEmpty()) GTEST_SKIP() << "dbus-daemon not available";
    // The D-Bus structures have to be known to Qt's type system before a call can carry them.
    polkit::registerTypes();
    // Qt keeps connections in a process-wide table by name and hands out the existing one when a
    // name is reused. The counter gives every run fresh names: cindral-client-1 with
    // fake-authority-1, then 2, and so on.
    static int runs = 0;
    const QString n = QString::number(++runs);
    clientName = QStringLiteral("cindral-client-") + n;
    authorityName = QStringLiteral("fake-authority-") + n;
    client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus.address(), clientName));
    ASSERT_TRUE(client->isConnected());
  }
  void TearDown() override {
    // The handle goes first, since Qt closes a named connection only when no QDBusConnection
    // object refers to it any longer.
    client.reset();
    QDBusConnection::disconnectFromBus(clientName);
  }
  void startAuthority() { ASSERT_TRUE(fake.serve(bus.address(), authorityName)); }
  // Builds a new platform object on every call, so nothing learned from an earlier answer carries
  // over into the next service.
  BiometricService service() {
    return BiometricService(std::make_shared<DeviceCredentialPlatform>(*client, std::nullopt));
  }

  // Declared first and so destroyed last: the bus outlives the fake authority and the client that
  // are connected to it.
  cindral::testing::PrivateBus bus;
  cindral::testing::FakePolkitAuthority fake;
  QString clientName;
  QString authorityName;
  std::unique_ptr<QDBusConnection> client;
};

TEST_F(PolkitDeviceCredentialTest, AsksTheAuthorityForItsOwnActionAndInteractsOnlyToUnlock) {
  startAuthority();
  // probe answers the question asked without interaction, interactive the one that may bring up a
  // dialog. Here the probe says that the user is not yet authorized but could authenticate, and
  // the dialog then succeeds.
  fake.probe = Answer{std::nullopt, false, true};
  fake.interactive = Answer{std::nullopt, true, false};
  BiometricService s = service();
  EXPECT_TRUE(waitTask(s.isAvailable()));
  EXPECT_TRUE(waitTask(s.authenticate(QStringLiteral("Unlock Cindral"))));
  // One question for isAvailable() and one for authenticate(), in that order.
  ASSERT_EQ(fake.asked.size(), 2u);
  for (const Asked& a : fake.asked) {
    EXPECT_EQ(a.action, QLatin1String(kUnlockAction));
    // The caller itself, by its bus name: the authority finds its process.
    EXPECT_EQ(a.subjectKind, QStringLiteral("system-bus-name"));
    // baseService() is the unique name the bus gave this connection, so the subject cannot be
    // confused with another client.
    EXPECT_EQ(a.subjectDetails.value(QStringLiteral("name")).toString(), client->baseService());
    EXPECT_TRUE(a.details.isEmpty());
  }
  // Finding out whether unlocking is possible must not open a password dialog; only the second
  // question permits one.
  EXPECT_EQ(fake.asked[0].flags, 0u);
  EXPECT_EQ(fake.asked[1].flags, kAllowUserInteraction);
}

TEST_F(PolkitDeviceCredentialTest, EachAnswerOfTheAuthority) {
  struct Case {
    const char* what;
    Answer probe;
    Answer interactive;
    // What the first isAvailable() and then authenticate() must return.
    bool available;
    bool unlocks;
    // Whether the choice stays offered after that check.
    std::optional<bool> availableAfter;
  };
  const QString failed = QStringLiteral("org.freedesktop.PolicyKit1.Error.Failed");
  // Going by the labels, an answer lists an error name, authorized, can authenticate, dismissed
  // and malformed, with left-out values at their defaults. Take "no agent to ask": the probe
  // offers authentication, so the choice is available; the interactive answer still only says that
  // authentication is possible, so nothing unlocks; the next check is false although the probe
  // answer has not changed, because the service has learned that nobody can ask.
  const Case cases[] = {
      {"the user can authenticate", {std::nullopt, false, true}, {std::nullopt, true}, true, true},
      {"a rule lets the user in without asking", {std::nullopt, true}, {std::nullopt, true}, true, true},
      {"an inactive or remote session", {std::nullopt, false, false}, {std::nullopt, false}, false, false},
      {"the action is not installed", {failed}, {failed}, false, false},
      {"a malformed reply", {std::nullopt, false, false, false, true}, {std::nullopt, false, false, false, true},
       false, false},
      {"the user cancels at the agent", {std::nullopt, false, true}, {std::nullopt, false, false, true}, true, false},
      {"a wrong password", {std::nullopt, false, true}, {std::nullopt, false, false}, true, false},
      {"no agent to ask", {std::nullopt, false, true}, {std::nullopt, false, true}, true, false, false},
      {"the authority fails while asking", {std::nullopt, false, true}, {failed}, true, false},
      {"a reply of the wrong type while asking", {std::nullopt, false, true},
       {std::nullopt, true, false, false, true}, true, false},
  };
  startAuthority();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake.probe = c.probe;
    fake.interactive = c.interactive;
    // A new service for each case, otherwise the lesson of "no agent to ask" would spoil the cases
    // after it.
    BiometricService s = service();
    EXPECT_EQ(waitTask(s.isAvailable()), c.available);
    // Asked even where the choice is unavailable: authenticate() must refuse by itself and not
    // rely on the caller having checked first.
    EXPECT_EQ(waitTask(s.authenticate(QStringLiteral("Unlock Cindral"))), c.unlocks);
    EXPECT_EQ(waitTask(s.isAvailable()), c.availableAfter.value_or(c.available));
  }
}

// startAuthority() is deliberately not called, so the bus is up but nobody owns the authority's
// name.
TEST_F(PolkitDeviceCredentialTest, NoAuthorityOnTheBusOrNoBusLeavesOnlyThePin) {
  BiometricService s = service();
  EXPECT_FALSE(waitTask(s.isAvailable()));
  EXPECT_FALSE(waitTask(s.authenticate(QStringLiteral("Unlock Cindral"))));

  const QString gone = QStringLiteral("cindral-no-bus");
  {
    // The inner block ends the lives of this handle and of the service holding a copy before the
    // name is disconnected below. The socket path does not exist, which yields a connection object
    // that is not connected.
    QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), gone);
    ASSERT_FALSE(none.isConnected());
    BiometricService offline(std::make_shared<DeviceCredentialPlatform>(none, std::nullopt));
    EXPECT_FALSE(waitTask(offline.isAvailable()));
    EXPECT_FALSE(waitTask(offline.authenticate(QStringLiteral("Unlock Cindral"))));
  }
  QDBusConnection::disconnectFromBus(gone);
}

// The action the program asks for is the one its policy file installs, and
// it asks for the user's own password every time, in the active session only.
TEST(PolkitPolicyFile, DeclaresTheActionTheProgramAsksFor) {
  // The path is a macro supplied by the build, so the test reads the policy file itself and not a
  // copy of its values.
  QFile file(QStringLiteral(CINDRAL_POLKIT_POLICY));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QXmlStreamReader xml(&file);
  QStringList ids;
  QMap<QString, QString> values;  // defaults and the untranslated message
  while (!xml.atEnd()) {
    // Only opening tags matter; text, comments and closing tags are passed over.
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    const QString name = xml.name().toString();
    if (name == u"action") {
      ids << xml.attributes().value(QStringLiteral("id")).toString();
    } else if (name == u"allow_any" || name == u"allow_inactive" || name == u"allow_active" ||
               (name == u"message" && !xml.attributes().hasAttribute(QStringLiteral("xml:lang")))) {
      // readElementText() also consumes the closing tag. The map keeps one value per name, which
      // is enough because the check on ids below allows a single action.
      values.insert(name, xml.readElementText());
    }
  }
  // atEnd() is also true after a parse error, so a broken file would otherwise look like a short
  // one.
  ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  EXPECT_EQ(ids, QStringList{QString::fromLatin1(kUnlockAction)});
  EXPECT_EQ(values.value(QStringLiteral("allow_any")), QStringLiteral("no"));
  EXPECT_EQ(values.value(QStringLiteral("allow_inactive")), QStringLiteral("no"));
  // auth_self asks for the user's own password; the variant ending in _keep would let a success
  // count for a while without asking again.
  EXPECT_EQ(values.value(QStringLiteral("allow_active")), QStringLiteral("auth_self"));
  EXPECT_FALSE(values.value(QStringLiteral("message")).isEmpty());
}

}  // namespace
}  // namespace cindral::polkit
