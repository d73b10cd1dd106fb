/*
 * Looks a setting up in the environment, then in the INI file, then in the built-in value, and
 * returns the first that is not empty after trimming. The named settings here only supply their
 * keys and defaults to that one lookup.
 */
#include "core/config/runtime_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#ifndef CINDRAL_GOOGLE_CLIENT_ID
#define CINDRAL_GOOGLE_CLIENT_ID ""
#endif

namespace cindral {

QString configurationFilePath() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
      .filePath(QStringLiteral("Cindral/cindral.conf"));
}

QString readRuntimeSetting(const RuntimeSetting& setting, const QString& filePath) {
  const QString fromEnvironment = qEnvironmentVariable(setting.environmentVariable).trimmed();
  // A variable holding only spaces trims to empty and falls through, so it cannot blank out a
  // value from the file.
  if (!fromEnvironment.isEmpty()) return fromEnvironment;
  if (!filePath.isEmpty() && QFileInfo::exists(filePath)) {
    const QSettings file(filePath, QSettings::IniFormat);
    // A value with a comma reads as a list in INI form: join it back.
    const QVariant value = file.value(setting.fileKey);
    // "a,b" arrives as a list of two, which toString() would turn into an empty string and so make
    // the setting look unset.
    const QString text =
        (value.metaType().id() == QMetaType::QStringList ? value.toStringList().join(u',') : value.toString()).trimmed();
    if (!text.isEmpty()) return text;
  }
  return setting.builtValue.trimmed();
}

RuntimeSetting googleClientIdSetting() {
  return {"CINDRAL_GOOGLE_CLIENT_ID", QStringLiteral("auth/google_client_id"),
          QStringLiteral(CINDRAL_GOOGLE_CLIENT_ID)};
}

QString googleClientId() { return readRuntimeSetting(googleClientIdSetting()); }

RuntimeSetting quoteServiceHostSetting() {
  return {"CINDRAL_QUOTE_SERVICE_HOST", QStringLiteral("market_data/service_host"), QString()};
}

QString quoteServiceHost() { return readRuntimeSetting(quoteServiceHostSetting()); }

}  // namespace cindral
