/*
 * Keeps preferences in an INI file through QSettings. Strings, booleans and numbers are all
 * written as text and parsed on reading, because an INI file does not record their types; a value
 * then reads the same before and after a restart. Changes end in commit, which writes them out at
 * once and turns a QSettings error into an exception.
 */
#include "core/preferences/settings_preferences_store.h"

#include <QLocale>
#include <QSettings>
#include <QVariant>

namespace cindral {

SettingsPreferencesStore::SettingsPreferencesStore()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Cindral"),
                                            QStringLiteral("Cindral"))) {}

// Uses the given file instead of the per-user location.
SettingsPreferencesStore::SettingsPreferencesStore(const QString& iniPath)
    : settings_(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

// Defined here because destroying the unique_ptr needs the complete QSettings type.
SettingsPreferencesStore::~SettingsPreferencesStore() = default;

QString SettingsPreferencesStore::fileName() const { return settings_->fileName(); }

bool SettingsPreferencesStore::contains(const QString& key) const { return settings_->contains(key); }

std::optional<QString> SettingsPreferencesStore::getString(const QString& key) const {
  const QVariant value = settings_->value(key);
  // A missing key gives an invalid QVariant, so it takes this exit too, as does a list.
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  return value.toString();
}

std::optional<bool> SettingsPreferencesStore::getBool(const QString& key) const {
  const std::optional<QString> text = getString(key);
  // The match is exact: "1" or "True" reads as absent.
  if (text == QStringLiteral("true")) return true;
  if (text == QStringLiteral("false")) return false;
  return std::nullopt;
}

std::optional<qint64> SettingsPreferencesStore::getInt(const QString& key) const {
  const std::optional<QString> text = getString(key);
  if (!text) return std::nullopt;
  bool ok = false;
  const qint64 value = text->toLongLong(&ok);
  // Text that is not wholly a number, such as "12abc", or that overflows qint64 reads as absent,
  // not as 0.
  if (!ok) return std::nullopt;
  return value;
}

std::optional<double> SettingsPreferencesStore::getDouble(const QString& key) const {
  const std::optional<QString> text = getString(key);
  if (!text) return std::nullopt;
  bool ok = false;
  const double value = text->toDouble(&ok);
  if (!ok) return std::nullopt;
  return value;
}

std::optional<QStringList> SettingsPreferencesStore::getStringList(const QString& key) const {
  // Tells a missing key from a stored empty list, since both can come back as an invalid value.
  if (!settings_->contains(key)) return std::nullopt;
  const QVariant value = settings_->value(key);
  // INI writes a list of one as a plain value and an empty list as invalid.
  if (!value.isValid()) return QStringList{};
  if (value.typeId() == QMetaType::QStringList) return value.toStringList();
  if (value.typeId() == QMetaType::QString) return QStringList{value.toString()};
  return std::nullopt;
}

void SettingsPreferencesStore::setString(const QString& key, const QString& value) {
  settings_->setValue(key, value);
  commit();
}

void SettingsPreferencesStore::setBool(const QString& key, bool value) {
  setString(key, value ? QStringLiteral("true") : QStringLiteral("false"));
}

void SettingsPreferencesStore::setInt(const QString& key, qint64 value) { setString(key, QString::number(value)); }

void SettingsPreferencesStore::setDouble(const QString& key, double value) {
  // Writes the fewest digits that read back as the same double, so 0.1 is stored as "0.1" without
  // rounding loss.
  setString(key, QString::number(value, 'g', QLocale::FloatingPointShortest));
}

void SettingsPreferencesStore::setStringList(const QString& key, const QStringList& value) {
  settings_->setValue(key, value);
  commit();
}

void SettingsPreferencesStore::remove(const QString& key) {
  settings_->remove(key);
  commit();
}

void SettingsPreferencesStore::removeAll(const QStringList& keys) {
  // Removes the whole batch before a single commit, so the file is not synced once per key.
  for (const QString& key : keys) settings_->remove(key);
  commit();
}

void SettingsPreferencesStore::commit() {
  // The status means something for this change only after sync, since setValue and remove may
  // merely update memory. When this throws, the change can still be visible through this object.
  settings_->sync();
  if (settings_->status() != QSettings::NoError) {
    throw PreferencesStoreError(
        QStringLiteral("cannot write preferences file %1").arg(settings_->fileName()).toStdString());
  }
}

}  // namespace cindral
