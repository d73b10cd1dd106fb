/*
 * Swaps the root logger's level on construction and puts the old one back on destruction, so
 * captures that overlap must end in reverse order.
 */
#pragma once
// Collects every record published while it lives, at a root level of its own.

#include <QStringList>

#include <vector>

#include "core/logging/root_logger.h"

namespace cindral::testing {

class LogCapture {
 public:
  explicit LogCapture(LogLevel level = LogLevel::all) : previous_(RootLogger::level()) {
    RootLogger::setLevel(level);
    subscription_ = RootLogger::subscribe([this](const LogRecord& r) { records_.push_back(r); });
  }
  ~LogCapture() { RootLogger::setLevel(previous_); }
  // The callback holds this, so a copied subscription would still fill the original, and both
  // objects would reset the level.
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<LogRecord>& records() const { return records_; }
  QStringList messages() const {
    QStringList out;
    for (const LogRecord& r : records_) out << r.message;
    return out;
  }
  QStringList messagesAt(LogLevel level) const {
    QStringList out;
    for (const LogRecord& r : records_) {
      if (r.level == level) out << r.message;
    }
    return out;
  }
  QString all() const { return messages().join(QLatin1Char('\n')); }
  void clear() { records_.clear(); }

 private:
  LogLevel previous_;
  std::vector<LogRecord> records_;
  // Declared last so it is destroyed first, while the records_ its callback writes to still exist.
  RootLogger::Subscription subscription_;
};

}  // namespace cindral::testing
