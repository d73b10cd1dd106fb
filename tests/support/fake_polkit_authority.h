#pragma once
// A stand-in for the system's polkit authority on a private bus: a
// dbus-daemon of the test's own, and an object that takes the authority's
// name and answers CheckAuthorization as the test sets it. It reads and
// writes the authority's wire types itself, apart from the program's code.

#include <QDBusVirtualObject>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace cindral::testing {

// What the stand-in authority answers to CheckAuthorization.
struct PolkitAnswer {
  std::optional<QString> error;  // a D-Bus error name instead of a result
  bool authorized = false;
  bool challenge = false;
  bool dismissed = false;
  bool malformed = false;  // a reply of the wrong type
};

struct PolkitQuestion {
  QString subjectKind;
  QVariantMap subjectDetails;
  QString action;
  QMap<QString, QString> details;
  quint32 flags = 0;
};

class FakePolkitAuthority final : public QDBusVirtualObject {
 public:
  // CheckAuthorization's flag that lets the authority ask the user.
  static constexpr quint32 kAllowUserInteraction = 1;

  PolkitAnswer probe;        // asked without interaction
  PolkitAnswer interactive;  // asked with user interaction
  std::vector<PolkitQuestion> asked;

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

  // Takes the authority's name and object on the bus at `address`, over a
  // connection of its own named `connectionName`.
  bool serve(const QString& address, const QString& connectionName);
  ~FakePolkitAuthority() override;

 private:
  QString connectionName_;
};

// A dbus-daemon on a socket in a folder of its own; no address when the
// program is missing.
class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  const QString& address() const { return address_; }

 private:
  QTemporaryDir dir_;
  QProcess process_;
  QString address_;
};

}  // namespace cindral::testing
