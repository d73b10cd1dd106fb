/*
 * Settings travel in a loop here: the getters read a cached copy, the setters write through the
 * settings controller, and the subscription brings the result back, refreshes the cache and emits
 * changed. The option lists and the setters use the same choice tables, so what a dialog offers is
 * also what a setter accepts. The history model copies no entries. It holds pointers into the
 * shared history and rebuilds them when an entry is added, the history is cleared or a filter
 * changes.
 */
#include "features/settings/presentation/logging_settings_view_model.h"

#include <QVariantMap>

#include <algorithm>

#include "core/logging/log_history.h"
#include "core/logging/log_pipeline.h"
#include "core/logging/logging_providers.h"
#include "core/logging/settings/logging_settings_controller.h"
#include "l10n/generated/app_localizations.h"

namespace cindral {

LoggingSettingsViewModel::LoggingSettingsViewModel(ProviderContainer& container, QObject* parent)
    : QObject(parent), container_(container) {
  // fireImmediately asks for the current settings at subscription, so the getters need not wait
  // for a first change to have real values.
  subscription_ = container.listen(
      loggingSettingsControllerProvider,
      [this](const LogSettings& settings) {
        settings_ = settings;
        emit changed();
      },
      {.fireImmediately = true});
}

LoggingSettingsViewModel::~LoggingSettingsViewModel() = default;

QString LoggingSettingsViewModel::verbosityText(LogVerbosity verbosity) {
  const auto& l10n = AppLocalizations::of();
  switch (verbosity) {
    case LogVerbosity::verbose: return l10n.settingsLogLevelVerbose();
    case LogVerbosity::debug: return l10n.settingsLogLevelDebug();
    case LogVerbosity::info: return l10n.settingsLogLevelInfo();
    case LogVerbosity::warning: return l10n.settingsLogLevelWarning();
    case LogVerbosity::error: return l10n.settingsLogLevelError();
  }
  // Reached only by a value outside the five cases. With no default label, the compiler can warn
  // when a new verbosity is not handled.
  return {};
}

QString LoggingSettingsViewModel::verbosityLabel() const { return verbosityText(settings_.verbosity); }

QString LoggingSettingsViewModel::maxFileSizeLabel() const {
  return AppLocalizations::of().settingsLogMaxFileSizeValue(settings_.maxFileSizeMb);
}

QString LoggingSettingsViewModel::retainedFilesLabel() const {
  return AppLocalizations::of().settingsLogRetainedFilesValue(settings_.retainedFileCount);
}

QVariantList LoggingSettingsViewModel::verbosityOptions() const {
  QVariantList out;
  for (std::size_t i = 0; i < kLogVerbosities.size(); ++i) {
    // The value is the position in kLogVerbosities, not the enum's own number; applyVerbosity
    // looks it up in the same table, so both must keep using one order.
    out.append(QVariantMap{{QStringLiteral("label"), verbosityText(kLogVerbosities[i])},
                           {QStringLiteral("value"), int(i)},
                           {QStringLiteral("selected"), kLogVerbosities[i] == settings_.verbosity}});
  }
  return out;
}

QVariantList LoggingSettingsViewModel::maxFileSizeOptions() const {
  QVariantList out;
  for (int mb : kFileSizeChoices) {
    // Selection is by equality with the stored size: a stored 3 would match none of 1, 2, 5 and 10
    // and leave every row unselected.
    out.append(QVariantMap{{QStringLiteral("label"), AppLocalizations::of().settingsLogMaxFileSizeValue(mb)},
                           {QStringLiteral("value"), mb},
                           {QStringLiteral("selected"), mb == settings_.maxFileSizeMb}});
  }
  return out;
}

QVariantList LoggingSettingsViewModel::retainedFileOptions() const {
  QVariantList out;
  for (int count : kRetainedFileChoices) {
    out.append(QVariantMap{{QStringLiteral("label"), AppLocalizations::of().settingsLogRetainedFilesValue(count)},
                           {QStringLiteral("value"), count},
                           {QStringLiteral("selected"), count == settings_.retainedFileCount}});
  }
  return out;
}

QCoro::Task<void> LoggingSettingsViewModel::applyEnabled(bool on) {
  // Neither settings_ nor changed is touched here. The page updates when the controller's new
  // state arrives through the subscription.
  co_await container_.notifier(loggingSettingsControllerProvider)->setEnabled(on);
}

QCoro::Task<void> LoggingSettingsViewModel::applyWriteToFile(bool on) {
  co_await container_.notifier(loggingSettingsControllerProvider)->setWriteToFile(on);
}

QCoro::Task<void> LoggingSettingsViewModel::applyVerbosity(int index) {
  // An index outside the table ends the call with nothing written. Without this test, -1 cast to
  // std::size_t would become a huge subscript.
  if (index < 0 || index >= int(kLogVerbosities.size())) co_return;
  co_await container_.notifier(loggingSettingsControllerProvider)->setVerbosity(kLogVerbosities[std::size_t(index)]);
}

QCoro::Task<void> LoggingSettingsViewModel::applyMaxFileSize(int megabytes) {
  // Only the offered choices come from the dialog.
  if (std::ranges::find(kFileSizeChoices, megabytes) == std::end(kFileSizeChoices)) co_return;
  co_await container_.notifier(loggingSettingsControllerProvider)->setMaxFileSizeMb(megabytes);
}

QCoro::Task<void> LoggingSettingsViewModel::applyRetainedFiles(int count) {
  // A count that is not offered is dropped silently: 3 is passed on, 4 is not.
  if (std::ranges::find(kRetainedFileChoices, count) == std::end(kRetainedFileChoices)) co_return;
  co_await container_.notifier(loggingSettingsControllerProvider)->setRetainedFileCount(count);
}

void LoggingSettingsViewModel::clearLogFiles() {
  if (auto pipeline = LogPipeline::current()) pipeline->clearLogFiles();
  // Logged after the deletion, so this line is not written into files that are about to be
  // removed.
  container_.read(taggedLoggerProvider(QStringLiteral("日志"))).info(QStringLiteral("已删除全部日志文件"));
  emit snackbar(AppLocalizations::of().settingsLogClearSuccess());
}

LogHistoryModel::LogHistoryModel(std::shared_ptr<LogHistory> history, QObject* parent)
    : QAbstractListModel(parent), history_(std::move(history)) {
  // A null history is allowed: nothing is connected and the model stays empty.
  if (history_) {
    connect(history_.get(), &LogHistory::entryAdded, this, &LogHistoryModel::rebuild);
    connect(history_.get(), &LogHistory::cleared, this, &LogHistoryModel::rebuild);
  }
  // Entries logged before this model existed sent their signals unheard, so the first fill is done
  // by hand.
  rebuild();
}

LogHistoryModel::~LogHistoryModel() = default;

int LogHistoryModel::rowCount(const QModelIndex& parent) const {
  // A flat list has rows only under the invalid root index; a real row reports no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant LogHistoryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const HistoryEntry& e = *rows_[std::size_t(index.row())];
  switch (role) {
    case TitleRole: return e.title;
    case Qt::DisplayRole:
    // The default display role shares the message, so a plain view without custom roles still
    // shows text.
    case MessageRole: return e.message;
    case TimeRole: return e.time.toString(QStringLiteral("HH:mm:ss.zzz"));
    // Sent as a number on the same scale as minimumLevel_.
    case LevelRole: return static_cast<int>(e.level);
    case ErrorRole: return e.error.value_or(QString());
  }
  return {};
}

QHash<int, QByteArray> LogHistoryModel::roleNames() const {
  return {{TitleRole, "title"}, {MessageRole, "message"}, {TimeRole, "time"}, {LevelRole, "level"},
          {ErrorRole, "error"}};
}

void LogHistoryModel::setSearch(const QString& text) {
  if (text == search_) return;
  search_ = text;
  emit filterChanged();
  rebuild();
}

void LogHistoryModel::setMinimumLevel(int level) {
  // Clamped before the comparison, so repeated out-of-range values count as no change: with the
  // minimum at 0, a call with -5 becomes 0 and returns without a rebuild.
  level = std::clamp(level, 0, static_cast<int>(HistoryLevel::exception));
  if (level == minimumLevel_) return;
  minimumLevel_ = level;
  emit filterChanged();
  rebuild();
}

QStringList LogHistoryModel::levelNames() const {
  // The filter's choices in the user's language (the history's own titles
  // are those of the program's log lines). The index is the least level
  // shown, so "Error" also keeps the critical lines and exceptions.
  const auto& t = AppLocalizations::of();
  return {t.settingsLogLevelVerbose(), t.settingsLogLevelDebug(), t.settingsLogLevelInfo(),
          t.settingsLogLevelWarning(), t.settingsLogLevelError()};
}

bool LogHistoryModel::accepts(const HistoryEntry& e) const {
  if (static_cast<int>(e.level) < minimumLevel_) return false;
  // Only the comparison uses trimmed text; search_ keeps what was typed, so a trailing space is
  // not taken out of a bound field. Text of spaces alone filters nothing.
  const QString needle = search_.trimmed();
  if (needle.isEmpty()) return true;
  return e.message.contains(needle, Qt::CaseInsensitive) || e.key.contains(needle, Qt::CaseInsensitive) ||
         (e.error && e.error->contains(needle, Qt::CaseInsensitive));
}

void LogHistoryModel::rebuild() {
  // The history holds at most a thousand entries: a full rebuild stays cheap.
  beginResetModel();
  // The old pointers are dropped inside the reset, while views know that rows are in flux.
  rows_.clear();
  if (history_) {
    const auto& entries = history_->entries();
    // The history appends at its end, so walking it backwards puts the newest entry in row 0.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
      // Stores the address of the history's own element, so a row is usable only while that
      // element stays where it is.
      if (accepts(*it)) rows_.push_back(&*it);
    }
  }
  endResetModel();
  // Sent after the reset has ended, so a handler reading count gets the new number of rows.
  emit countChanged();
}

}  // namespace cindral
