// Two devices of one workspace through the fake sync server: one pushes,
// the other pulls and applies. Payloads travel as they are here; sealing
// them is the engine's step.

#include <QNetworkProxy>
#include <QNetworkProxyFactory>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/database/daos/dao_fixture.h"
#include "core/database/tables/sync_conflict_records.h"
#include "core/network/http_client.h"
#include "features/sync/data/apply/sync_apply_service.h"
#include "features/sync/data/gateway/http_sync_gateway.h"
#include "core/sync_domain/hlc.h"
#include "support/fake_sync_server.h"

namespace cindral::sync {
namespace {

using db::DatabaseSession;
using db::testing::waitTask;
using Json = nlohmann::ordered_json;

// The fixture joins the database of DaoTest, which plays device B's local store, with a server
// that knows both devices. Device A needs no store, since its changes are built by hand.
class TwoDeviceTest : public db::testing::DaoTest {
 protected:
  void SetUp() override {
    DaoTest::SetUp();
    // Both settings hold for the whole process. Without them a proxy configured on the machine
    // could come between the client and the fake server.
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    server.addDevice(QStringLiteral("tok_a"), "ws_1", "dev_a");
    server.addDevice(QStringLiteral("tok_b"), "ws_1", "dev_b");
  }

  // The bearer token alone tells the devices apart: the server maps tok_a to dev_a and tok_b to
  // dev_b.
  HttpSyncGateway gateway(const QString& token) {
    HttpClientOptions options;
    options.baseUrl = server.baseUrl();
    options.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
    return HttpSyncGateway(HttpClient::create(options));
  }

  // The payload goes into ciphertext as plain JSON, so the applying side can read it directly. A
  // payload without an id yields an empty entityId.
  static SyncEventEnvelope change(const std::string& id, SyncEntity entity, const Json& payload, std::int64_t ms) {
    SyncEventEnvelope e;
    e.id = id;
    e.entity = entity;
    e.entityId = payload.value("id", std::string());
    e.op = SyncOperation::upsert;
    // The counter stays 0, so clock order rests on ms. The clock names dev_a even for the change
    // that device B pushes later.
    e.hlc = Hlc{ms, 0, "dev_a"}.encode();
    e.keyVersion = 1;
    e.ciphertext = payload.dump();
    return e;
  }

  // One pull of device B: its page applied, then acknowledged.
  int pullAndApply(HttpSyncGateway& b, SyncApplyService& apply, std::int64_t& cursor) {
    const SyncPullPage page = waitTask(b.pull(std::to_string(cursor)));
    std::vector<SyncApplyEvent> events;
    for (const SyncRemoteEvent& r : page.events) {
      // A device's own events are left out of the batch but still count in page.cursor, so
      // acknowledging moves past them.
      if (r.deviceId == "dev_b") continue;
      const auto entity = tryParseSyncEntity(r.entity);
      const auto op = tryParseSyncOperation(r.op);
      // Throwing here, before anything is applied or acknowledged, leaves the cursor where it was.
      if (!entity || !op) throw std::runtime_error("unknown entity or operation");
      events.push_back(SyncApplyEvent{r.id, *entity, r.entityId, *op, r.ciphertext, r.hlc, r.seq});
    }
    // Applying comes before acknowledging: if the batch throws, the cursor has not moved and the
    // same page can be pulled again.
    const int applied = waitTask(apply.applyBatch(events));
    if (!page.events.empty()) cursor = waitTask(b.ack(page.cursor));
    return applied;
  }

  testing::FakeSyncServer server;
};

TEST_F(TwoDeviceTest, ChangesOfOneDeviceReachTheOtherAndATamperedOperationDoesNot) {
  const std::string t = "2024-03-01T08:00:00.000Z";
  const Json account{{"id", "acc_1"}, {"name", "Broker"}, {"type", "brokerage"}, {"currency", "EUR"},
                     {"createdAt", t}, {"updatedAt", t}};
  const Json activity{{"id", "act_1"}, {"accountId", "acc_1"}, {"type", "DEPOSIT"}, {"currency", "EUR"},
                      {"amount", "1500.25"}, {"activityDate", t}, {"createdAt", t}, {"updatedAt", t}};
  Json renamed = account;
  renamed["name"] = "Renamed";

  HttpSyncGateway a = gateway(QStringLiteral("tok_a"));
  const SyncPushResult pushed = waitTask(a.push("ws_1", "dev_a",
                                                {change("e1", SyncEntity::account, account, 1000),
                                                 change("e2", SyncEntity::activity, activity, 1001),
                                                 change("e3", SyncEntity::account, renamed, 1002)}));
  // The three events take places 1 to 3 in the log, which is why the edit below addresses the
  // rename as 3.
  ASSERT_EQ(pushed.accepted.size(), 3u);
  // The server turns the rename into a delete; the operation is not sealed.
  server.editEvent("ws_1", 3, [](Json& e) { e["op"] = "delete"; });

  HttpSyncGateway b = gateway(QStringLiteral("tok_b"));
  SyncApplyService apply(db, {}, []() -> QCoro::Task<void> { co_return; });
  std::int64_t cursor = 0;
  // Events e1 and e2 are applied and e3 is refused. The cursor still reaches 3, so a refused event
  // does not block later ones.
  EXPECT_EQ(pullAndApply(b, apply, cursor), 2);
  EXPECT_EQ(cursor, 3);
  EXPECT_EQ(server.lastAck("dev_b"), 3);

  // The one joined row checks three things: the name shows that the rename was not applied, 1 that
  // the account is not deleted, and the amount that it arrived unchanged as text.
  const auto rows = run([](DatabaseSession& s) {
    std::string out;
    s.query("SELECT a.name, a.deleted_at IS NULL, v.amount FROM account_records a JOIN activity_records v "
            "ON v.account_id = a.id",
            {}, [&](const db::SqliteStatement& r) {
              out = std::get<std::string>(r.value(0)) + "|" + std::to_string(std::get<std::int64_t>(r.value(1))) +
                    "|" + std::get<std::string>(r.value(2));
            });
    return out;
  });
  EXPECT_EQ(rows, "Broker|1|1500.25");
  const auto conflicts =
      run([](DatabaseSession& s) { return s.select(db::SyncConflictRecordsTable(), "ORDER BY rowid"); });
  ASSERT_EQ(conflicts.size(), 1u);
  // The refused event leaves a conflict record whose id is derived from the event's own id.
  EXPECT_EQ(conflicts[0].id, "cf_e3");

  // Nothing new: an empty page, nothing applied; the same page again applies nothing twice.
  EXPECT_EQ(pullAndApply(b, apply, cursor), 0);
  // A separate cursor starting at 0 fetches the whole log again without disturbing the one used
  // below.
  std::int64_t fromStart = 0;
  EXPECT_EQ(pullAndApply(b, apply, fromStart), 0);

  // Device B's own change comes back to it and is passed over.
  waitTask(b.push("ws_1", "dev_b", {change("e4", SyncEntity::account, renamed, 2000)}));
  // The batch is empty but the page is not, so the acknowledgement still runs and moves the cursor
  // from 3 to 4.
  EXPECT_EQ(pullAndApply(b, apply, cursor), 0);
  EXPECT_EQ(cursor, 4);
}

}  // namespace
}  // namespace cindral::sync
