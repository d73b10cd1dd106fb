/*
 * Both classes here are view models for QML: one exposes the log settings as labels and option
 * lists, the other exposes log entries as list rows. Each write has an invokable form that returns
 * at once, and most have a task form that C++ callers can await. Properties are recomputed when
 * read, so one shared changed signal is enough to refresh the whole settings section.
 */
#pragma once
// The logging section of the settings page and the logs page over the
// in-memory history of the current run.

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <memory>
#include <tuple>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/logging/log_settings.h"
#include "core/providers/providers.h"

namespace cindral {

// Forward declarations suffice, since the members below hold these types only through pointers.
class LogHistory;
struct HistoryEntry;

class LoggingSettingsViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
  Q_PROPERTY(bool writeToFile READ writeToFile NOTIFY changed)
  Q_PROPERTY(QString verbosityLabel READ verbosityLabel NOTIFY changed)
  Q_PROPERTY(QString maxFileSizeLabel READ maxFileSizeLabel NOTIFY changed)
  Q_PROPERTY(QString retainedFilesLabel READ retainedFilesLabel NOTIFY changed)
  // Each: a list of {label, value, selected} in display order.
  Q_PROPERTY(QVariantList verbosityOptions READ verbosityOptions NOTIFY changed)
  Q_PROPERTY(QVariantList maxFileSizeOptions READ maxFileSizeOptions NOTIFY changed)
  Q_PROPERTY(QVariantList retainedFileOptions READ retainedFileOptions NOTIFY changed)

 public:
  // In megabytes, in display order. These are both the rows offered and the only sizes
  // applyMaxFileSize accepts.
  static constexpr int kFileSizeChoices[] = {1, 2, 5, 10};
  static constexpr int kRetainedFileChoices[] = {2, 3, 5, 10};

  explicit LoggingSettingsViewModel(ProviderContainer& container, QObject* parent = nullptr);
  ~LoggingSettingsViewModel() override;

  bool enabled() const { return settings_.enabled; }
  bool writeToFile() const { return settings_.writeToFile; }
  QString verbosityLabel() const;
  QString maxFileSizeLabel() const;
  QString retainedFilesLabel() const;
  QVariantList verbosityOptions() const;
  QVariantList maxFileSizeOptions() const;
  QVariantList retainedFileOptions() const;

  static QString verbosityText(LogVerbosity verbosity);

  // A QCoro task starts running when it is called and goes on after its handle is dropped, so
  // ignoring the result does not cancel the write.
  Q_INVOKABLE void setEnabled(bool on) { std::ignore = applyEnabled(on); }
  Q_INVOKABLE void setWriteToFile(bool on) { std::ignore = applyWriteToFile(on); }
  Q_INVOKABLE void chooseVerbosity(int index) { std::ignore = applyVerbosity(index); }
  Q_INVOKABLE void chooseMaxFileSize(int megabytes) { std::ignore = applyMaxFileSize(megabytes); }
  Q_INVOKABLE void chooseRetainedFiles(int count) { std::ignore = applyRetainedFiles(count); }
  // After the user confirmed: deletes the current and rotated log files.
  Q_INVOKABLE void clearLogFiles();

  // Awaitable forms of the setters above, for callers that must know when the controller's write
  // has finished.
  QCoro::Task<void> applyEnabled(bool on);
  QCoro::Task<void> applyWriteToFile(bool on);
  QCoro::Task<void> applyVerbosity(int index);
  QCoro::Task<void> applyMaxFileSize(int megabytes);
  QCoro::Task<void> applyRetainedFiles(int count);

 signals:
  void changed();
  void snackbar(const QString& text);

 private:
  // Held by reference, so the container must outlive this object.
  ProviderContainer& container_;
  // Keeps the listener registered, and with it the flow of new settings into settings_.
  ProviderSubscription subscription_;
  // Last settings received from the controller. Only the subscription's callback assigns it.
  LogSettings settings_;
};

// The entries of the current run, newest first, filtered by a search text
// (message, tag or error) and a minimum level.
class LogHistoryModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY filterChanged)
  Q_PROPERTY(int minimumLevel READ minimumLevel WRITE setMinimumLevel NOTIFY filterChanged)
  Q_PROPERTY(QStringList levelNames READ levelNames NOTIFY textsChanged)
  Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

 public:
  // Starts above Qt::UserRole to stay clear of Qt's built-in roles. roleNames must name each value
  // for QML to reach it.
  enum Role { TitleRole = Qt::UserRole + 1, MessageRole, TimeRole, LevelRole, ErrorRole };

  explicit LogHistoryModel(std::shared_ptr<LogHistory> history, QObject* parent = nullptr);
  ~LogHistoryModel() override;

  // The default argument also lets the count property use this as its getter.
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  const QString& search() const { return search_; }
  void setSearch(const QString& text);
  int minimumLevel() const { return minimumLevel_; }
  void setMinimumLevel(int level);
  QStringList levelNames() const;

 signals:
  // Sent on a language change only: the level names are read again.
  void textsChanged();
  void filterChanged();
  void countChanged();

 private:
  bool accepts(const HistoryEntry& entry) const;
  void rebuild();

  // Shared ownership keeps the history, and so the container that rows_ points into, alive as long
  // as the model.
  std::shared_ptr<LogHistory> history_;
  QString search_;
  // Entries below this level are hidden; setMinimumLevel keeps it between 0 and
  // HistoryLevel::exception.
  int minimumLevel_ = 0;
  // Accepted entries in display order, not owned. Any change to the history calls for a rebuild
  // before these are read again.
  std::vector<const HistoryEntry*> rows_;
};

}  // namespace cindral
