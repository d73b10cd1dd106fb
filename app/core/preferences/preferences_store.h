#pragma once
// The per-user key-value store behind the preferences. A value stored with
// another type than the one asked for reads as absent. Writes throw
// PreferencesStoreError when the store cannot keep them.

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace cindral {

class PreferencesStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PreferencesStore {
 public:
  virtual ~PreferencesStore() = default;

  virtual bool contains(const QString& key) const = 0;
  virtual std::optional<QString> getString(const QString& key) const = 0;
  virtual std::optional<bool> getBool(const QString& key) const = 0;
  virtual std::optional<qint64> getInt(const QString& key) const = 0;
  virtual std::optional<double> getDouble(const QString& key) const = 0;
  virtual std::optional<QStringList> getStringList(const QString& key) const = 0;

  virtual void setString(const QString& key, const QString& value) = 0;
  virtual void setBool(const QString& key, bool value) = 0;
  virtual void setInt(const QString& key, qint64 value) = 0;
  virtual void setDouble(const QString& key, double value) = 0;
  virtual void setStringList(const QString& key, const QStringList& value) = 0;

  virtual void remove(const QString& key) = 0;
  virtual void removeAll(const QStringList& keys) = 0;
};

}  // namespace cindral
