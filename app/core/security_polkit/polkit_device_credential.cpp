/*
 * Asks the polkit authority over D-Bus whether this user may perform the unlock action. The stream
 * operators give the two structs their wire form, and the constructor registers them before a call
 * can be made. canCheckBiometrics must run first: it stores the answer in probe_, which
 * isDeviceSupported then judges. authenticate asks again with interaction and may set noAgent_,
 * which turns later isDeviceSupported answers to false. check reports trouble by throwing, and
 * both of its callers log that and return false.
 */
#include "core/security_polkit/polkit_device_credential.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>

#include <qcoro/qcorodbus.h>

#include <mutex>
#include <stdexcept>

// Field order is the wire format. Without beginStructure and endStructure the fields would go out
// as separate values instead of one (sa{sv}) struct.
QDBusArgument& operator<<(QDBusArgument& argument, const cindral::polkit::Subject& subject) {
  argument.beginStructure();
  argument << subject.kind << subject.details;
  argument.endStructure();
  return argument;
}

// check only sends a Subject, yet qDBusRegisterMetaType needs both stream directions for a type.
const QDBusArgument& operator>>(const QDBusArgument& argument, cindral::polkit::Subject& subject) {
  argument.beginStructure();
  argument >> subject.kind >> subject.details;
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const cindral::polkit::AuthorizationResult& result) {
  argument.beginStructure();
  argument << result.authorized << result.challenge << result.details;
  argument.endStructure();
  return argument;
}

// Must read in the order of the signature (bba{ss}): two booleans, then the map.
const QDBusArgument& operator>>(const QDBusArgument& argument, cindral::polkit::AuthorizationResult& result) {
  argument.beginStructure();
  argument >> result.authorized >> result.challenge >> result.details;
  argument.endStructure();
  return argument;
}

namespace cindral::polkit {

namespace {

// Bus activation of the authority may take a moment; the interactive check
// waits for the user at the agent's dialog.
constexpr int kProbeTimeoutMs = 15000;
constexpr int kPromptTimeoutMs = 5 * 60 * 1000;

}  // namespace

// Each platform object calls this from its constructor; call_once makes the repeats harmless, from
// several threads too.
void registerTypes() {
  static std::once_flag once;
  std::call_once(once, [] {
    qDBusRegisterMetaType<Subject>();
    qDBusRegisterMetaType<AuthorizationResult>();
    // The a{ss} map is needed twice: inside the result and as the details argument of the call.
    qDBusRegisterMetaType<QMap<QString, QString>>();
  });
}

DeviceCredentialPlatform::DeviceCredentialPlatform(QDBusConnection bus, std::optional<AppLogger> logger)
    : bus_(std::move(bus)), logger_(std::move(logger)) {
  registerTypes();
}

std::shared_ptr<DeviceCredentialPlatform> DeviceCredentialPlatform::overSystemBus(std::optional<AppLogger> logger) {
  return std::make_shared<DeviceCredentialPlatform>(QDBusConnection::systemBus(), std::move(logger));
}

// Throws when the bus is not connected, when the call fails or times out, and when the reply has
// another shape; a returned result is therefore a real answer from the authority.
QCoro::Task<AuthorizationResult> DeviceCredentialPlatform::check(quint32 flags, int timeoutMs) {
  if (!bus_.isConnected()) throw std::runtime_error("no system bus");
  // The subject is this connection's own bus name: the authority looks up
  // the process and user behind it itself.
  const Subject subject{QStringLiteral("system-bus-name"), {{QStringLiteral("name"), bus_.baseService()}}};
  QDBusMessage call =
      QDBusMessage::createMethodCall(QString::fromLatin1(kAuthorityService), QString::fromLatin1(kAuthorityPath),
                                     QString::fromLatin1(kAuthorityInterface), QStringLiteral("CheckAuthorization"));
  // The arguments marshal as (sa{sv}), s, a{ss}, u, s. Struct and map are wrapped by
  // QVariant::fromValue because the message stream takes variants, and flags has to stay quint32
  // to travel as u.
  call << QVariant::fromValue(subject) << QString::fromLatin1(kUnlockAction)
       << QVariant::fromValue(QMap<QString, QString>()) << flags << QString();
  QDBusPendingCall pending = bus_.asyncCall(call, timeoutMs);
  const QDBusMessage reply = co_await pending;
  if (reply.type() != QDBusMessage::ReplyMessage) throw std::runtime_error(reply.errorName().toStdString());
  // Checked before the cast because qdbus_cast does not report a mismatch to its caller.
  if (reply.signature() != QStringLiteral("(bba{ss})") || reply.arguments().size() != 1) {
    throw std::runtime_error("unexpected reply " + reply.signature().toStdString());
  }
  co_return qdbus_cast<AuthorizationResult>(reply.arguments().front());
}

QCoro::Task<bool> DeviceCredentialPlatform::canCheckBiometrics() {
  // Cleared first, so a probe that fails leaves no older answer for isDeviceSupported to use.
  probe_.reset();
  try {
    // Flags 0 means no dialog appears. Any well-formed answer makes this method return true, even
    // a refusal.
    probe_ = co_await check(0, kProbeTimeoutMs);
  } catch (const std::exception& e) {
    if (logger_) logger_->info(QStringLiteral("设备凭据解锁不可用 | 原因=") + QString::fromUtf8(e.what()));
    co_return false;
  }
  co_return true;
}

QCoro::Task<bool> DeviceCredentialPlatform::isDeviceSupported() {
  // An answer of authorized=false, challenge=true counts as supported while noAgent_ is false;
  // false and false does not. Without a probe the result is false.
  const bool supported = probe_ && (probe_->authorized || probe_->challenge) && !noAgent_;
  // Silent when there is no probe, since canCheckBiometrics has already logged why.
  if (logger_ && probe_ && !supported) {
    logger_->info(noAgent_ ? QStringLiteral("设备凭据解锁不可用 | 原因=没有认证代理")
                           : QStringLiteral("设备凭据解锁不可用 | 原因=当前会话不能验证"));
  }
  co_return supported;
}

QCoro::Task<bool> DeviceCredentialPlatform::authenticate(QString) {
  try {
    const AuthorizationResult result = co_await check(kAllowUserInteraction, kPromptTimeoutMs);
    if (logger_) {
      // Only the log tells a dismissed dialog from another refusal; the caller gets false for
      // both.
      const bool dismissed = result.details.value(QStringLiteral("polkit.dismissed")) == u"true";
      logger_->info(QStringLiteral("设备凭据验证 | 通过=%1 | 取消=%2")
                        .arg(result.authorized ? QStringLiteral("true") : QStringLiteral("false"),
                             dismissed ? QStringLiteral("true") : QStringLiteral("false")));
    }
    // Asked with interaction, the authority still answers "challenge" only
    // when no authentication agent took the question: nobody can be asked.
    if (!result.authorized && result.challenge) {
      // Nothing in this class clears the flag again, so it holds for the life of the object.
      noAgent_ = true;
      if (logger_) logger_->warning(QStringLiteral("设备凭据验证失败"), QStringLiteral("没有认证代理"));
    }
    co_return result.authorized;
  } catch (const std::exception& e) {
    if (logger_) logger_->warning(QStringLiteral("设备凭据验证失败"), QString::fromUtf8(e.what()));
    co_return false;
  }
}

}  // namespace cindral::polkit
