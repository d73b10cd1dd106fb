#pragma once
// What the factory reset's tests on real database files share.

#include <QString>

#include <cstdint>
#include <string>

#include "core/database/app_database.h"
#include "core/network/network_info.h"
#include "support/wait_task.h"

namespace cindral::developer::testing {

inline const QString kResetTestKey =
    QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");

inline std::int64_t countIn(db::AppDatabase& database, const std::string& table) {
  return cindral::testing::waitTask(database.run([table](db::DatabaseSession& s) {
    return std::get<std::int64_t>(*s.queryValue("SELECT count(*) FROM " + table));
  }));
}

// No network: the session steps never reach a server.
class OfflineNetwork final : public NetworkInfo {
 public:
  QCoro::Task<bool> isConnected() override { co_return false; }
  Stream<bool> onStatusChange() override { return changes_.stream(); }

 private:
  StreamController<bool> changes_;
};

}  // namespace cindral::developer::testing
