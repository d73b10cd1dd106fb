/*
 * Answers polkit's CheckAuthorization calls on a private bus. serve claims the service name and
 * registers the object; from then on handleMessage decodes each call, appends it to asked and
 * builds the reply from one of two preset answers, picked by the question's flags. PrivateBus runs
 * the daemon whose address serve connects to, so the bus has to be started first.
 */
#include "support/fake_polkit_authority.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QStandardPaths>

namespace cindral::testing {

namespace {

const QString kService = QStringLiteral("org.freedesktop.PolicyKit1");
const QString kPath = QStringLiteral("/org/freedesktop/PolicyKit1/Authority");
const QString kInterface = QStringLiteral("org.freedesktop.PolicyKit1.Authority");

}  // namespace

bool FakePolkitAuthority::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
  // The signature test fixes the number and wire types of the arguments, which the indexes args[0]
  // to args[3] below rely on. A refused call is still reported as handled and is not added to
  // asked.
  if (message.interface() != kInterface || message.member() != QLatin1String("CheckAuthorization") ||
      message.signature() != u"(sa{sv})sa{ss}us") {
    connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("unknown")));
    return true;
  }
  const QList<QVariant> args = message.arguments();
  PolkitQuestion q;
  {
    const QDBusArgument subject = args[0].value<QDBusArgument>();
    subject.beginStructure();
    subject >> q.subjectKind >> q.subjectDetails;
    subject.endStructure();
  }
  q.action = args[1].toString();
  args[2].value<QDBusArgument>() >> q.details;
  q.flags = args[3].toUInt();
  asked.push_back(q);

  // Tests bit 1 of the flags, so flags 0 takes probe and flags 1 takes interactive. Within an
  // answer, error wins over malformed, and malformed wins over the result fields.
  const PolkitAnswer& answer = (q.flags & kAllowUserInteraction) ? interactive : probe;
  if (answer.error) {
    connection.send(message.createErrorReply(*answer.error, QStringLiteral("refused")));
    return true;
  }
  if (answer.malformed) {
    connection.send(message.createReply(QStringLiteral("yes")));
    return true;
  }
  QMap<QString, QString> details;
  if (answer.dismissed) details.insert(QStringLiteral("polkit.dismissed"), QStringLiteral("true"));
  QDBusArgument result;
  result.beginStructure();
  result << answer.authorized << answer.challenge << details;
  result.endStructure();
  connection.send(message.createReply(QVariant::fromValue(result)));
  return true;
}

bool FakePolkitAuthority::serve(const QString& address, const QString& connectionName) {
  // The reply's details map can be streamed into a QDBusArgument only once its type is registered.
  qDBusRegisterMetaType<QMap<QString, QString>>();
  connectionName_ = connectionName;
  QDBusConnection bus = QDBusConnection::connectToBus(address, connectionName);
  return bus.isConnected() && bus.registerService(kService) && bus.registerVirtualObject(kPath, this);
}

FakePolkitAuthority::~FakePolkitAuthority() {
  if (connectionName_.isEmpty()) return;
  {
    // The block ends this handle's life before the named connection is closed.
    QDBusConnection bus(connectionName_);
    bus.unregisterObject(kPath);
    bus.unregisterService(kService);
  }
  QDBusConnection::disconnectFromBus(connectionName_);
}

PrivateBus::PrivateBus() {
  const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
  if (daemon.isEmpty() || !dir_.isValid()) return;
  // With --nofork the daemon stays the direct child of process_, so the destructor's terminate
  // reaches it.
  process_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                          QStringLiteral("--address=unix:path=") + dir_.filePath(QStringLiteral("bus"))});
  while (process_.state() != QProcess::NotRunning && !process_.canReadLine()) process_.waitForReadyRead(10000);
  address_ = QString::fromUtf8(process_.readLine()).trimmed();
}

PrivateBus::~PrivateBus() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  if (!process_.waitForFinished(5000)) process_.kill();
  process_.waitForFinished();
}

}  // namespace cindral::testing
