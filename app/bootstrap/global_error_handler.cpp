/*
 * Sends QML engine warnings and uncaught exceptions to one child logger. install() connects the
 * engine's signal with a copy of that logger and also keeps it in a function-local static, because
 * a terminate handler takes no arguments and has to find it there. The handler that was active
 * before is kept the same way, and onTerminate() hands over to it last.
 */
#include "bootstrap/global_error_handler.h"

#include <QQmlEngine>

#include <cstdio>
#include <optional>

#include "core/logging/log_pipeline.h"

namespace cindral {

namespace {

std::optional<AppLogger>& installedLogger() {
  static std::optional<AppLogger> logger;
  return logger;
}

std::terminate_handler& previousTerminate() {
  static std::terminate_handler handler = nullptr;
  return handler;
}

[[noreturn]] void onTerminate() {
  // std::terminate can also run with no exception in flight, for example when a joinable
  // std::thread is destroyed; nothing is logged then.
  if (auto error = std::current_exception(); error && installedLogger()) {
    GlobalErrorHandler::reportPlatformError(*installedLogger(), error);
    if (auto pipeline = LogPipeline::current()) pipeline->flush();
  }
  if (previousTerminate()) previousTerminate()();
  // Reached when there is no previous handler or it returned; a terminate handler must not return.
  std::abort();
}

}  // namespace

void GlobalErrorHandler::reportFrameworkErrors(const AppLogger& errorLogger, const QList<QQmlError>& errors) {
  for (const QQmlError& error : errors) {
    const QString details = error.toString();
    std::fprintf(stderr, "%s\n", qPrintable(details));
    errorLogger.error(QStringLiteral("Qt Quick 框架发生错误\n") + details);
  }
}

void GlobalErrorHandler::reportPlatformError(const AppLogger& errorLogger, std::exception_ptr error) {
  QString text;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    text = QString::fromUtf8(e.what());
  } catch (...) {
    text = QStringLiteral("未知错误");
  }
  errorLogger.error(QStringLiteral("未捕获的平台异常"), text);
}

void GlobalErrorHandler::install(const AppLogger& rootLogger, QQmlEngine* engine) {
  const AppLogger errorLogger = rootLogger.child(u"全局错误");
  if (engine) {
    // Printed here, in the same form, instead of by the engine itself.
    engine->setOutputWarningsToStandardError(false);
    QObject::connect(engine, &QQmlEngine::warnings, engine,
                     [errorLogger](const QList<QQmlError>& errors) { reportFrameworkErrors(errorLogger, errors); });
  }
  // Read before the logger is stored below. Swapping handlers on a second call would save
  // onTerminate as its own predecessor, and it would then call itself without end.
  const bool first = !installedLogger().has_value();
  installedLogger() = errorLogger;
  if (first) previousTerminate() = std::set_terminate(onTerminate);
}

}  // namespace cindral
