/*
 * Derives the engine's file paths from one program folder, and makes a possibly relative path
 * absolute.
 */
#include "cindral/engine/engine_project.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>

namespace cindral::engine {

EngineProject EngineProject::forFolder(std::string_view folder) {
  const std::string base(folder);
  EngineProject project;
  project.assetsPath = base + "/assets";
  project.icuDataPath = base + "/icudtl.dat";
  project.modulePath = base + "/app.so";
  return project;
}

QString resolveProjectPath(const std::string& path) {
  const QString text = QString::fromStdString(path);
  if (QDir::isAbsolutePath(text)) return QDir::cleanPath(text);
  // Relative paths hang off the executable's folder, not the working directory: with the program
  // in /opt/x, "data/../app" gives "/opt/x/app".
  return QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') + text);
}

}  // namespace cindral::engine
