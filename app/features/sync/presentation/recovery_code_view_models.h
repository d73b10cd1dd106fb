#pragma once
// The recovery code pages without a window: showing (and copying) this
// device's root key as 24 words, and importing such words on a new device
// after checking them against the workspace's registered key fingerprint.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

class QMimeData;

namespace cindral::sync {

class SyncGateway;
class SyncPairingService;

// The phrase as plain text plus the markers that keep a secret out of
// clipboard history, cloud clipboards and clipboard monitors.
QMimeData* secretClipboardData(const QString& text);

class RecoveryCodePageViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
  Q_PROPERTY(bool revealed READ revealed NOTIFY changed)
  Q_PROPERTY(QString shownText READ shownText NOTIFY changed)

 public:
  struct Services {
    std::function<QCoro::Task<QString>()> recoveryPhrase;
    // Puts the data on the clipboard; takes ownership.
    std::function<void(QMimeData*)> setClipboard;
    static Services of(std::shared_ptr<SyncPairingService> service);
  };

  explicit RecoveryCodePageViewModel(Services services, QObject* parent = nullptr);

  bool loading() const { return loading_; }
  bool loaded() const { return phrase_.has_value(); }
  bool revealed() const { return revealed_; }
  // The words, or 24 groups of bullets while masked.
  QString shownText() const;

  Q_INVOKABLE void loadPhrase();
  Q_INVOKABLE void toggleRevealed();
  Q_INVOKABLE void copy();
  QCoro::Task<void> loadPhraseTask();

 signals:
  void changed();
  void message(const QString& text);

 private:
  Services services_;
  std::optional<QString> phrase_;
  bool revealed_ = false;
  bool loading_ = false;
};

class RecoveryCodeImportViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool importing READ importing NOTIFY changed)
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

 public:
  struct Services {
    std::function<QCoro::Task<QString>(QString phrase)> fingerprint;
    // The workspace's registered key fingerprint (absent when none).
    std::function<QCoro::Task<std::optional<std::string>>()> registeredFingerprint;
    std::function<QCoro::Task<void>(QString phrase)> importPhrase;
    static Services of(std::shared_ptr<SyncPairingService> service, std::shared_ptr<SyncGateway> gateway);
  };

  explicit RecoveryCodeImportViewModel(Services services, QObject* parent = nullptr);

  bool importing() const { return importing_; }
  QString text() const { return text_; }
  void setText(const QString& text);

  Q_INVOKABLE void importPhrase();
  QCoro::Task<void> importTask();

 signals:
  void changed();
  void textChanged();
  void message(const QString& text);
  // Emitted with true after a successful import: the page closes.
  void done(bool result);

 private:
  Services services_;
  QString text_;
  bool importing_ = false;
};

}  // namespace cindral::sync
