/*
 * Presents the account's devices as a list model and lets a row be revoked. load() and revoke()
 * start coroutines that work through the injected Services functions; a load replaces the whole
 * list, and a successful revoke ends with another load. devices_ stays unset until a load
 * succeeds, which the queries treat like an empty list. Load errors are kept in errorText_, while
 * revoke outcomes go out as message signals. A guard is tested after a wait before members are
 * touched again, since the model may be deleted meanwhile.
 */
#include "features/sync/presentation/devices_page_view_model.h"

#include <QDateTime>
#include <QPointer>

#include "features/auth/data/auth_repository.h"
#include "features/auth/domain/auth_exception.h"
#include "features/auth/domain/auth_session.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::sync {

namespace {
const AppLocalizations& texts() { return AppLocalizations::of(); }

// Starts a task without waiting for it. The wrapper coroutine's frame owns the task until it ends;
// an exception that escapes it reaches no caller.
template <class F>
void detach(F&& start) {
  [](auto task) -> QCoro::Task<void> { co_await std::move(task); }(start());
}

// The error must not be null, since it is rethrown to find its type. The messageOnly flag matters
// only for an AuthException.
QString errorTextOf(std::exception_ptr error, bool messageOnly) {
  try {
    std::rethrow_exception(error);
  } catch (const AuthException& e) {
    return messageOnly ? e.message() : e.toString();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown");
  }
}
}  // namespace

// Splits the instant into whole milliseconds for QDateTime and a rest of 0 to 999. With 1500250
// the parts are 1500 and 250, so the seconds read "01.500" and become "01.500250".
QString deviceLastSeenText(std::int64_t instantUs) {
  std::int64_t ms = instantUs / 1000;
  std::int64_t micros = instantUs % 1000;
  // Division truncates toward zero, so an instant before 1970 can leave a negative rest: -1 gives
  // 0 and -1, corrected here to -1 ms and 999.
  if (micros < 0) {
    micros += 1000;
    ms -= 1;
  }
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toLocalTime();
  QString text = local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
  // Padded to three digits to keep the decimal places right: a rest of 7 is added as "007".
  if (micros != 0) text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
  return text;
}

// The lambdas share ownership of the repository and so keep it alive. confirmRevoke stays empty,
// which revokeTask() takes as a no, so the caller must set it before a revoke can go through.
DevicesPageViewModel::Services DevicesPageViewModel::Services::of(std::shared_ptr<AuthRepository> repository) {
  Services s;
  s.listDevices = [repository] { return repository->listDevices(); };
  s.revokeDevice = [repository](QString id) { return repository->revokeDevice(std::move(id)); };
  return s;
}

DevicesPageViewModel::DevicesPageViewModel(Services services, QObject* parent)
    : QAbstractListModel(parent), services_(std::move(services)) {}

// Defined here because the header only forward-declares AuthDevice, and destroying the list needs
// the full type.
DevicesPageViewModel::~DevicesPageViewModel() = default;

int DevicesPageViewModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || !devices_ ? 0 : static_cast<int>(devices_->size());
}

namespace {
// The server names a device's system by its code ("linux"); a user reads the
// system's own name. Codes not known here show as the server sent them.
QString platformName(const QString& code) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"linux", "Linux"}, {"windows", "Windows"}, {"macos", "macOS"}, {"ios", "iOS"}, {"android", "Android"}};
  // Case is ignored, so "MACOS" shows as "macOS".
  for (const auto& [key, name] : kNames) {
    if (code.compare(QLatin1String(key), Qt::CaseInsensitive) == 0) return QString::fromLatin1(name);
  }
  return code;
}
}  // namespace

QVariant DevicesPageViewModel::data(const QModelIndex& index, int role) const {
  if (!devices_ || !index.isValid() || index.row() >= devices_->size()) return {};
  const AuthDevice& d = devices_->at(index.row());
  switch (role) {
    case TitleRole:
      return d.current ? d.name + QStringLiteral(" (") + texts().cloudSyncThisDevice() + u')' : d.name;
    case SubtitleRole:
      return d.lastSeenAt ? platformName(d.platform) + QStringLiteral(" · ") + deviceLastSeenText(*d.lastSeenAt)
                          : platformName(d.platform);
    case CurrentRole:
      return d.current;
    case DeviceIdRole:
      return d.id;
    case NameRole:
      return d.name;
    default:
      return {};
  }
}

QHash<int, QByteArray> DevicesPageViewModel::roleNames() const {
  return {{TitleRole, "title"},
          {SubtitleRole, "subtitle"},
          {CurrentRole, "current"},
          {DeviceIdRole, "deviceId"},
          {NameRole, "name"}};
}

bool DevicesPageViewModel::empty() const { return !devices_ || devices_->isEmpty(); }

void DevicesPageViewModel::load() { detach([this] { return loadTask(); }); }
void DevicesPageViewModel::revoke(int row) { detach([this, row] { return revokeTask(row); }); }

QCoro::Task<void> DevicesPageViewModel::loadTask() {
  if (loading_) co_return;
  QPointer<DevicesPageViewModel> self(this);
  loading_ = true;
  errorText_.clear();
  emit stateChanged();
  std::exception_ptr failure;
  try {
    QList<AuthDevice> devices = co_await services_.listDevices();
    if (!self) co_return;
    // The wait is already over, so the reset encloses just the swap and views never see a
    // half-changed list.
    beginResetModel();
    devices_ = std::move(devices);
    endResetModel();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) errorText_ = errorTextOf(failure, false);  // the older list stays
  loading_ = false;
  emit stateChanged();
}

QCoro::Task<void> DevicesPageViewModel::revokeTask(int row) {
  if (!devices_ || row < 0 || row >= devices_->size()) co_return;
  // A copy, because a load that finishes during the waits below can replace the list and shift its
  // rows.
  const AuthDevice device = devices_->at(row);
  if (device.current) co_return;
  QPointer<DevicesPageViewModel> self(this);
  const bool yes = services_.confirmRevoke ? co_await services_.confirmRevoke(device.name) : false;
  if (!yes || !self) co_return;
  std::exception_ptr failure;
  try {
    co_await services_.revokeDevice(device.id);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    emit message(errorTextOf(failure, true));
    co_return;
  }
  emit message(texts().cloudSyncRevokeDeviceDone());
  co_await loadTask();
}

}  // namespace cindral::sync
