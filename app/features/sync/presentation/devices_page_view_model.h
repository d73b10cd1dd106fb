#pragma once
// The devices page without a window: the account's devices in server order,
// revoke (after the page's confirmation) for every device but this one.

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace cindral {
struct AuthDevice;
class AuthRepository;
}  // namespace cindral

namespace cindral::sync {

// "2024-05-01 08:30:00.000" in local time, microseconds only when not zero.
QString deviceLastSeenText(std::int64_t instantUs);

class DevicesPageViewModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
  Q_PROPERTY(bool empty READ empty NOTIFY stateChanged)
  // The page bridge that answers the revoke confirmation, when there is one.
  Q_PROPERTY(QObject* bridge READ bridge CONSTANT)

 public:
  enum Role { TitleRole = Qt::UserRole + 1, SubtitleRole, CurrentRole, DeviceIdRole, NameRole };

  struct Services {
    std::function<QCoro::Task<QList<AuthDevice>>()> listDevices;
    std::function<QCoro::Task<void>(QString deviceId)> revokeDevice;
    // The revoke confirmation with the device's name.
    std::function<QCoro::Task<bool>(QString name)> confirmRevoke;
    static Services of(std::shared_ptr<AuthRepository> repository);
  };

  explicit DevicesPageViewModel(Services services, QObject* parent = nullptr);
  ~DevicesPageViewModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  QObject* bridge() const { return bridge_; }
  void setBridge(QObject* bridge) { bridge_ = bridge; }
  bool loading() const { return loading_; }
  QString errorText() const { return errorText_; }
  // No list, or an empty one.
  bool empty() const;

  Q_INVOKABLE void load();
  Q_INVOKABLE void revoke(int row);
  QCoro::Task<void> loadTask();
  QCoro::Task<void> revokeTask(int row);

 signals:
  void stateChanged();
  void message(const QString& text);

 private:
  Services services_;
  std::optional<QList<AuthDevice>> devices_;
  QString errorText_;
  bool loading_ = false;
  QObject* bridge_ = nullptr;
};

}  // namespace cindral::sync
