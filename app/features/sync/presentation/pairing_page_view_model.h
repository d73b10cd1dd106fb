#pragma once
// The pairing page without a window. The new device creates an invite and
// asks for the answer when the user presses Refresh; the old device checks
// the typed id and code, then takes the check code the user types from the
// new device's screen and approves only when it matches the session's.
// Results that arrive after the page closed are dropped.

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace cindral::sync {

struct PairingInvite;
struct PairingApprovalCheck;
class SyncPairingService;

// What the page needs of the pairing service, as functions for fakes.
struct PairingPageServices {
  std::function<QCoro::Task<PairingInvite>()> createInvite;
  std::function<QCoro::Task<void>(PairingInvite)> complete;
  std::function<QCoro::Task<PairingApprovalCheck>(QString pairId, QString code)> checkPairing;
  std::function<QCoro::Task<void>(QString pairId, QString code, QString confirmedCheckCode)> approve;
  std::function<std::int64_t()> nowMs;

  static PairingPageServices of(std::shared_ptr<SyncPairingService> service);
};

// The pairing and recovery pages' message of a failure: the service's or
// the server's message, else the error's text form.
QString pairingErrorMessage(std::exception_ptr error);

class PairingPageViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool newDevice READ newDevice CONSTANT)
  Q_PROPERTY(bool creating READ creating NOTIFY changed)
  Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
  Q_PROPERTY(bool checking READ checking NOTIFY changed)
  Q_PROPERTY(bool approving READ approving NOTIFY changed)
  Q_PROPERTY(bool completed READ completed NOTIFY changed)
  Q_PROPERTY(bool hasInvite READ hasInvite NOTIFY changed)
  Q_PROPERTY(bool expired READ expired NOTIFY changed)
  Q_PROPERTY(QString pairId READ pairId NOTIFY changed)
  Q_PROPERTY(QString code READ code NOTIFY changed)
  Q_PROPERTY(QString payload READ payload NOTIFY changed)
  // The payload's QR code as an image URL; empty without an invite.
  Q_PROPERTY(QString qrImageUrl READ qrImageUrl NOTIFY changed)
  Q_PROPERTY(QString checkCode READ checkCode NOTIFY changed)
  Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
  Q_PROPERTY(QString pairIdInput READ pairIdInput WRITE setPairIdInput NOTIFY inputChanged)
  Q_PROPERTY(QString codeInput READ codeInput WRITE setCodeInput NOTIFY inputChanged)
  Q_PROPERTY(QString checkCodeInput READ checkCodeInput WRITE setCheckCodeInput NOTIFY inputChanged)
  Q_PROPERTY(bool sessionChecked READ sessionChecked NOTIFY changed)

 public:
  PairingPageViewModel(bool newDevice, PairingPageServices services, QObject* parent = nullptr);
  ~PairingPageViewModel() override;

  bool newDevice() const { return newDevice_; }
  bool creating() const { return creating_; }
  bool refreshing() const { return refreshing_; }
  bool checking() const { return checking_; }
  bool approving() const { return approving_; }
  bool completed() const { return completed_; }
  bool hasInvite() const;
  // Decided on each read from the local clock and the server's expiry.
  bool expired() const;
  QString pairId() const;
  QString code() const;
  QString payload() const;
  QString checkCode() const;
  QString qrImageUrl() const;
  QString statusText() const;
  QString pairIdInput() const { return pairIdInput_; }
  QString codeInput() const { return codeInput_; }
  void setPairIdInput(const QString& text);
  void setCodeInput(const QString& text);
  // The check code typed from the new device's screen.
  QString checkCodeInput() const { return checkCodeInput_; }
  void setCheckCodeInput(const QString& text);
  // The typed id and code name a pending session; false until checked, and
  // again when either input changes.
  bool sessionChecked() const { return sessionChecked_; }

  Q_INVOKABLE void createInvite();
  Q_INVOKABLE void refresh();
  Q_INVOKABLE void check();
  Q_INVOKABLE void approve();
  // "Done" of a completed pairing.
  Q_INVOKABLE void finish();

  // The same operations for tests to await.
  QCoro::Task<void> createInviteTask();
  QCoro::Task<void> refreshTask();
  QCoro::Task<void> checkTask();
  QCoro::Task<void> approveTask();

 signals:
  void changed();
  void inputChanged();
  void message(const QString& text);
  void done(bool result);

 private:
  bool newDevice_;
  PairingPageServices services_;
  std::unique_ptr<PairingInvite> invite_;
  bool creating_ = false;
  bool refreshing_ = false;
  bool checking_ = false;
  bool approving_ = false;
  bool completed_ = false;
  QString pairIdInput_;
  QString codeInput_;
  QString checkCodeInput_;
  bool sessionChecked_ = false;
  QString checkedPairId_;
  QString checkedCode_;
};

}  // namespace cindral::sync
