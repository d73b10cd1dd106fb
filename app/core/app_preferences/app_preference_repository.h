#pragma once
// Settings that follow the user to every device: rows of app_kv written
// together with an app-preference change in the sync outbox, in one
// transaction, so the row and its outbox record commit or roll back
// together. Only keys written through set() sync; plain key-value writes
// (the base currency) stay on the device.

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/theme/app_theme.h"
#include "core/database/database_providers.h"
#include "core/providers/providers.h"

namespace cindral {

namespace db {
class AppDatabase;
class DatabaseSession;
}  // namespace db

inline constexpr QStringView kThemePaletteKey = u"ui.theme_palette";
inline constexpr QStringView kMarketColorConventionKey = u"ui.market_color_convention";
inline constexpr QStringView kDashboardBackupKey = u"dashboard.backup.v1";

// Records one app-preference change (kind appPreference, id = key, upsert)
// inside the caller's transaction; throwing rolls the write back. The sync
// outbox service supplies it (its recordAppPreference).
using AppPreferenceOutboxRecorder =
    std::function<void(db::DatabaseSession& session, const QString& key, const QDateTime& changedAtUtc,
                       const QString& value)>;

// The sync outbox service of the current database.
AppPreferenceOutboxRecorder syncOutboxAppPreferenceRecorder(Ref ref);
inline const Provider<AppPreferenceOutboxRecorder> appPreferenceOutboxRecorderProvider{
    "appPreferenceOutboxRecorderProvider", [](Ref ref) { return syncOutboxAppPreferenceRecorder(std::move(ref)); }};

class AppPreferenceRepository {
 public:
  AppPreferenceRepository(std::shared_ptr<db::AppDatabase> database, AppPreferenceOutboxRecorder recorder);

  // The value at once and after every change of that row; nothing while
  // the row does not exist.
  Stream<std::optional<QString>> watch(const QString& key) const;
  QCoro::Task<std::optional<QString>> read(QString key) const;
  // The change time is taken before anything is written.
  QCoro::Task<void> set(QString key, QString value) const;

 private:
  std::shared_ptr<db::AppDatabase> database_;
  AppPreferenceOutboxRecorder recorder_;
};

// One per database: a swap makes a new repository.
inline const Provider<std::shared_ptr<AppPreferenceRepository>> appPreferenceRepositoryProvider{
    "appPreferenceRepositoryProvider", [](Ref ref) {
      return std::make_shared<AppPreferenceRepository>(ref.watch(db::appDatabaseProvider),
                                                       ref.watch(appPreferenceOutboxRecorderProvider));
    }};

inline const StreamProvider<AppPaletteId> themePaletteProvider{
    "themePaletteProvider", [](Ref ref) {
      return ref.watch(appPreferenceRepositoryProvider)->watch(kThemePaletteKey.toString()).map(appPaletteIdFromStorage);
    }};

inline const StreamProvider<MarketColorConvention> marketColorConventionProvider{
    "marketColorConventionProvider", [](Ref ref) {
      return ref.watch(appPreferenceRepositoryProvider)
          ->watch(kMarketColorConventionKey.toString())
          .map(marketColorConventionFromStorage);
    }};

// The settings page's way to change the convention.
class AppPreferenceActions {
 public:
  explicit AppPreferenceActions(std::shared_ptr<AppPreferenceRepository> repository)
      : repository_(std::move(repository)) {}
  QCoro::Task<void> setMarketColorConvention(MarketColorConvention convention) const;

 private:
  std::shared_ptr<AppPreferenceRepository> repository_;
};

inline const Provider<std::shared_ptr<AppPreferenceActions>> appPreferenceActionsProvider{
    "appPreferenceActionsProvider",
    [](Ref ref) { return std::make_shared<AppPreferenceActions>(ref.watch(appPreferenceRepositoryProvider)); }};

}  // namespace cindral
