#pragma once
// The main settings page: five groups of rows over the watched settings of
// other services, the single-choice dialogs, the app-lock flows and the
// hidden developer unlock on the version row. The page owns no data: every
// change goes to the owning controller and the rows follow its provider.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "features/settings/presentation/developer_unlock.h"

namespace cindral {

class ProviderContainer;
class ProviderSubscription;

// The modal flows the page needs from the window; tests answer them.
class SettingsDialogs {
 public:
  virtual ~SettingsDialogs() = default;
  // The typed PIN (six digits, typed twice when confirm), none when cancelled.
  virtual QCoro::Task<std::optional<QString>> pin(QString title, bool confirm) = 0;
  // The developer PIN dialog: yes only for the right PIN.
  virtual QCoro::Task<bool> developerPin() = 0;
};

// Support address shown by the feedback row: a build setting.
QString configuredSupportEmail();

class SettingsViewModel : public QObject {
  Q_OBJECT
  // [{key, title, rows: [{key, title, subtitle, icon, kind, checked, badge, chevron}]}]
  // kind: "link" (pushes route), "action", "switch", "market" (colour sample).
  Q_PROPERTY(QVariantList sections READ sections NOTIFY sectionsChanged)
  Q_PROPERTY(QString versionText READ versionText NOTIFY sectionsChanged)
  Q_PROPERTY(QStringList timeZones READ timeZones CONSTANT)
  Q_PROPERTY(QString currentTimezone READ currentTimezone NOTIFY sectionsChanged)
  Q_PROPERTY(QString supportEmail READ supportEmail CONSTANT)

 public:
  using MonotonicClock = std::function<std::chrono::microseconds()>;

  SettingsViewModel(ProviderContainer& scope, std::shared_ptr<SettingsDialogs> dialogs, MonotonicClock clock = {},
                    QObject* parent = nullptr);
  ~SettingsViewModel() override;

  QVariantList sections() const;
  QString versionText() const;
  QStringList timeZones() const;
  QString currentTimezone() const { return timezone_; }
  QString supportEmail() const { return configuredSupportEmail(); }

  // A row was tapped: pushes its route, opens its dialog or runs its action.
  Q_INVOKABLE void tapRow(const QString& key);
  // A switch row changed.
  Q_INVOKABLE void setSwitch(const QString& key, bool value);
  // The options of "language", "theme", "marketColor", "lockTimeout",
  // "baseCurrency": [{label, selected}], read when the dialog opens.
  Q_INVOKABLE QVariantList options(const QString& dialog) const;
  Q_INVOKABLE QString dialogTitle(const QString& dialog) const;
  // The option at index was chosen (dismissing calls nothing).
  Q_INVOKABLE void choose(const QString& dialog, int index) { std::ignore = chooseOption(dialog, index); }
  Q_INVOKABLE void chooseTimezone(const QString& name) { std::ignore = setTimezone(name); }

  QCoro::Task<void> chooseOption(QString dialog, int index);
  QCoro::Task<void> setTimezone(QString name);
  QCoro::Task<void> toggleAppLock(bool value);
  QCoro::Task<void> changePin();
  QCoro::Task<void> handleVersionTap();

 signals:
  void sectionsChanged();
  void snackbar(const QString& text, bool isError);
  void pushRequested(const QString& location);
  void replaceRequested(const QString& location);
  // "language", "theme", "marketColor", "lockTimeout", "baseCurrency", "timezone".
  void dialogRequested(const QString& dialog);
  void aboutRequested();
  void supportRequested(const QString& address);

 private:
  void refresh();
  QString pinErrorMessage() const;
  // Runs a flow started by a tap; a failure is logged and shown, never lost.
  QCoro::Task<void> reported(QCoro::Task<void> flow, QString action);

  ProviderContainer& scope_;
  std::shared_ptr<SettingsDialogs> dialogs_;
  MonotonicClock clock_;
  DeveloperTapGesture gesture_;
  std::vector<std::unique_ptr<ProviderSubscription>> subs_;

  QString baseCurrency_ = QStringLiteral("USD");
  QString timezone_ = QStringLiteral("UTC");
  bool privacy_ = false;
  QString version_;
  qint64 unread_ = 0;
};

}  // namespace cindral
