#pragma once

#include <QString>
#include <QStringView>

#include <optional>

#include "core/logging/log_level.h"

namespace cindral {

struct AppEnv;

// A tagged handle on one logger of the "Cindral." family. Copyable value.
class AppLogger {
 public:
  static constexpr QStringView kPrefix = u"Cindral.";

  // The root handle: "Cindral." followed by the environment's key.
  static AppLogger create(const AppEnv& env);
  // A handle on a logger of any full name (loggers of other libraries).
  static AppLogger named(QString fullName);

  // "Cindral." followed by the tag, whatever this handle's own name is.
  AppLogger child(QStringView tag) const;

  const QString& name() const { return name_; }
  bool isEnabledFor(LogLevel level) const;

  void debug(const QString& message) const;
  void info(const QString& message) const;
  void warning(const QString& message, std::optional<QString> error = std::nullopt,
               std::optional<QString> stackTrace = std::nullopt) const;
  void error(const QString& message, std::optional<QString> error = std::nullopt,
             std::optional<QString> stackTrace = std::nullopt) const;
  void log(LogLevel level, const QString& message, std::optional<QString> error = std::nullopt,
           std::optional<QString> stackTrace = std::nullopt) const;

  friend bool operator==(const AppLogger&, const AppLogger&) = default;

 private:
  explicit AppLogger(QString name) : name_(std::move(name)) {}
  QString name_;
};

// Texts for log lines: booleans print as on/off in Chinese.
inline QString onOffLabel(bool on) { return on ? QStringLiteral("已开启") : QStringLiteral("已关闭"); }

}  // namespace cindral
