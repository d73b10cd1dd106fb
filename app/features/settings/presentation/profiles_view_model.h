#pragma once
// The profiles page: the registered profiles, registering a new one and
// choosing the one the next start opens. The running app never switches.

#include <QObject>
#include <QString>
#include <QVariantList>

#include <memory>
#include <tuple>

#include <qcoro/qcorotask.h>

namespace cindral {

class PreferencesService;

class ProfilesViewModel : public QObject {
  Q_OBJECT
  // One map per profile: name, title, subtitle, active, deletable, tappable.
  Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
  Q_PROPERTY(QString createError READ createError NOTIFY createErrorChanged)

 public:
  explicit ProfilesViewModel(std::shared_ptr<PreferencesService> preferences, QObject* parent = nullptr);

  QVariantList rows() const;
  const QString& createError() const { return createError_; }

  // The create dialog's check: an empty text keeps it open silently, a name
  // the file system cannot take keeps it open with createError. True when the
  // dialog may close and create with the trimmed name.
  Q_INVOKABLE bool validateNewName(const QString& text);
  Q_INVOKABLE void clearCreateError();
  Q_INVOKABLE void create(const QString& text) { std::ignore = createProfile(text); }
  Q_INVOKABLE void tapRow(const QString& name) { std::ignore = switchTo(name); }
  Q_INVOKABLE void remove(const QString& name) { std::ignore = removeProfile(name); }

  QCoro::Task<void> createProfile(QString text);
  // Nothing for the active profile; otherwise it becomes next start's profile.
  QCoro::Task<void> switchTo(QString name);
  QCoro::Task<void> removeProfile(QString name);

 signals:
  void rowsChanged();
  void createErrorChanged();
  void snackbar(const QString& text);

 private:
  std::shared_ptr<PreferencesService> preferences_;
  QString createError_;
};

}  // namespace cindral
