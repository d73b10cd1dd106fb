#pragma once
// The preferences store of the program: an INI file in the user's config
// folder (organisation and application "Cindral"). INI keeps no types, so
// every value is written as text and parsed back by the type asked for.

#include <memory>

#include "core/preferences/preferences_store.h"

class QSettings;

namespace cindral {

class SettingsPreferencesStore final : public PreferencesStore {
 public:
  // The user's own file.
  SettingsPreferencesStore();
  // A given INI file (tests, tools).
  explicit SettingsPreferencesStore(const QString& iniPath);
  ~SettingsPreferencesStore() override;

  QString fileName() const;

  bool contains(const QString& key) const override;
  std::optional<QString> getString(const QString& key) const override;
  std::optional<bool> getBool(const QString& key) const override;
  std::optional<qint64> getInt(const QString& key) const override;
  std::optional<double> getDouble(const QString& key) const override;
  std::optional<QStringList> getStringList(const QString& key) const override;

  void setString(const QString& key, const QString& value) override;
  void setBool(const QString& key, bool value) override;
  void setInt(const QString& key, qint64 value) override;
  void setDouble(const QString& key, double value) override;
  void setStringList(const QString& key, const QStringList& value) override;

  void remove(const QString& key) override;
  void removeAll(const QStringList& keys) override;

 private:
  void commit();
  std::unique_ptr<QSettings> settings_;
};

}  // namespace cindral
