#pragma once
// The two process-wide error handlers installed at start-up, both logging
// on "全局错误":
// - the UI framework's: every warning of the QML engine is first printed to
//   the console in Qt's own form, then logged as an error "Qt Quick 框架发生错误"
//   with the details on the next line;
// - the uncaught one: an exception that nothing caught is logged as
//   "未捕获的平台异常" with its text and the log is flushed before the process
//   ends (C++ cannot resume after it, so the previous handler still runs).

#include <QList>
#include <QQmlError>

#include <exception>

#include "core/logging/app_logger.h"

class QQmlEngine;

namespace cindral {

class GlobalErrorHandler {
 public:
  static void install(const AppLogger& rootLogger, QQmlEngine* engine);

  // What the handlers do, callable on their own.
  static void reportFrameworkErrors(const AppLogger& errorLogger, const QList<QQmlError>& errors);
  static void reportPlatformError(const AppLogger& errorLogger, std::exception_ptr error);
};

}  // namespace cindral
