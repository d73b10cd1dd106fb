/*
 * Getters go through get and setters through put, over one map of variants that stands in for the
 * settings file. Both put and the two removal methods call check before touching anything, so a
 * refused write leaves the map and the counters as they were. Seeding goes straight to the map: it
 * works while writes are set to fail and is not counted.
 */
#pragma once
// A preferences store held in memory, for tests and tools. Values keep their
// type; a read of another type gives nothing. Writes can be made to fail.

#include <map>
#include <variant>

#include "core/preferences/preferences_store.h"

namespace cindral {

class InMemoryPreferencesStore final : public PreferencesStore {
 public:
  using Value = std::variant<QString, bool, qint64, double, QStringList>;

  bool contains(const QString& key) const override { return values_.contains(key); }
  std::optional<QString> getString(const QString& key) const override { return get<QString>(key); }
  std::optional<bool> getBool(const QString& key) const override { return get<bool>(key); }
  std::optional<qint64> getInt(const QString& key) const override { return get<qint64>(key); }
  std::optional<double> getDouble(const QString& key) const override { return get<double>(key); }
  std::optional<QStringList> getStringList(const QString& key) const override { return get<QStringList>(key); }

  void setString(const QString& key, const QString& value) override { put(key, value); }
  void setBool(const QString& key, bool value) override { put(key, value); }
  void setInt(const QString& key, qint64 value) override { put(key, value); }
  void setDouble(const QString& key, double value) override { put(key, value); }
  void setStringList(const QString& key, const QStringList& value) override { put(key, value); }

  // A missing key is no error. This call raises neither counter, so writeCount reflects setters
  // alone.
  void remove(const QString& key) override {
    check();
    values_.erase(key);
  }
  void removeAll(const QStringList& keys) override {
    check();
    // Counts calls, not keys: removing three keys in one call adds 1, which lets a test tell a
    // batch from single removals.
    ++removeAllCalls_;
    for (const QString& key : keys) values_.erase(key);
  }

  // Test controls.
  void seed(const QString& key, Value value) { values_[key] = std::move(value); }
  void setFailWrites(bool fail) { failWrites_ = fail; }
  const std::map<QString, Value>& values() const { return values_; }
  int writeCount() const { return writeCount_; }
  int removeAllCalls() const { return removeAllCalls_; }

 private:
  // T must be one of the alternatives of Value, or std::get_if does not compile.
  template <typename T>
  std::optional<T> get(const QString& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    // No conversion takes place: a key holding the qint64 5 gives nothing when read as a double.
    if (const T* value = std::get_if<T>(&it->second)) return *value;
    return std::nullopt;
  }
  void put(const QString& key, Value value) {
    // Must come before the increment and the assignment, so that a throw leaves both undone.
    check();
    ++writeCount_;
    values_[key] = std::move(value);
  }
  void check() const {
    if (failWrites_) throw PreferencesStoreError("preferences store refused the write");
  }

  std::map<QString, Value> values_;
  bool failWrites_ = false;
  int writeCount_ = 0;
  int removeAllCalls_ = 0;
};

}  // namespace cindral
