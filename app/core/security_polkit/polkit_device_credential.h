#pragma once
// The app lock's device credential on Linux: polkit. The program's own
// action (io.cindral.Cindral.policy, installed into polkit's actions folder)
// is checked by the system's authority, which has the desktop's
// authentication agent ask the user for their own password. The password
// never passes through this program; it sees only the authority's answer.
//
// Available when the authority answers for the action and would let this
// user authenticate for it (an active local session); where no authority
// answers, the action is not installed, or an interactive check found no
// authentication agent to ask the user, the lock offers the PIN only.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <optional>

#include "core/logging/app_logger.h"
#include "core/security/biometric_service.h"

namespace cindral::polkit {

inline constexpr const char* kUnlockAction = "io.cindral.Cindral.unlock";
inline constexpr const char* kAuthorityService = "org.freedesktop.PolicyKit1";
inline constexpr const char* kAuthorityPath = "/org/freedesktop/PolicyKit1/Authority";
inline constexpr const char* kAuthorityInterface = "org.freedesktop.PolicyKit1.Authority";
// CheckAuthorization's flag that lets the authority ask the user.
inline constexpr quint32 kAllowUserInteraction = 1;

// The authority's (sa{sv}) subject: who asks.
struct Subject {
  QString kind;
  QVariantMap details;
};

// The authority's (bba{ss}) answer.
struct AuthorizationResult {
  bool authorized = false;
  bool challenge = false;  // the user could authenticate for it
  QMap<QString, QString> details;
};

// The D-Bus types above, registered once.
void registerTypes();

class DeviceCredentialPlatform final : public BiometricPlatform {
 public:
  // The authority on the given bus: the system bus in the program.
  DeviceCredentialPlatform(QDBusConnection bus, std::optional<AppLogger> logger);
  static std::shared_ptr<DeviceCredentialPlatform> overSystemBus(std::optional<AppLogger> logger);

  // Whether the authority answers for the action (asked without interaction).
  QCoro::Task<bool> canCheckBiometrics() override;
  // Whether that answer lets the user authenticate.
  QCoro::Task<bool> isDeviceSupported() override;
  // The authority's check with user interaction: true only when it says
  // authorized. The reason is not passed on: the authority shows the
  // action's own message, since it lets only trusted callers set one.
  QCoro::Task<bool> authenticate(QString reason) override;

 private:
  QCoro::Task<AuthorizationResult> check(quint32 flags, int timeoutMs);

  QDBusConnection bus_;
  std::optional<AppLogger> logger_;
  std::optional<AuthorizationResult> probe_;
  // An interactive check that no agent answered: the choice is withdrawn.
  bool noAgent_ = false;
};

}  // namespace cindral::polkit

QDBusArgument& operator<<(QDBusArgument& argument, const cindral::polkit::Subject& subject);
const QDBusArgument& operator>>(const QDBusArgument& argument, cindral::polkit::Subject& subject);
QDBusArgument& operator<<(QDBusArgument& argument, const cindral::polkit::AuthorizationResult& result);
const QDBusArgument& operator>>(const QDBusArgument& argument, cindral::polkit::AuthorizationResult& result);

Q_DECLARE_METATYPE(cindral::polkit::Subject)
Q_DECLARE_METATYPE(cindral::polkit::AuthorizationResult)
