// A server that handed a device an id with "|" tries to serve that device's
// old event again under a new id whose associated data is byte for byte the
// old one: the engine refuses the page before anything is applied.

#include <gtest/gtest.h>

#include "features/auth/domain/auth_session.h"
#include "features/sync/application/sync_engine_support.h"
#include "features/sync/data/apply/sync_apply_service.h"
#include "core/sync_domain/hlc.h"
#include "core/sync_domain/sync_stuck_event.h"

namespace cindral::sync::testing {
namespace {

using Json = nlohmann::ordered_json;

// Fixture for tests in which an id or a stamp breaks the format that sync and sign-in accept. It
// adds one helper to the shared device setup.
class SyncReplayTest : public SyncDevicesTest {
 protected:
  // Takes the first match without checking, so the platform must already exist on the device.
  std::string platformName(Device& d, const std::string& id) {
    return d.run([id](DatabaseSession& s) {
      const std::vector<db::SqlValue> args{id};
      return s.select(db::PlatformRecordsTable(), "WHERE id = ?", args).front().name;
    });
  }
};

TEST_F(SyncReplayTest, AnOldEventServedUnderANewIdChangesNothing) {
  Device& b = device("dev_b");
  // The past: a device the server called "dev|z" sealed version 1, and B
  // applied it then.
  const std::string oldId = "ev_old";
  // Encodes to "0000000001000:000000:dev|z". The bar in the node puts the separator of the
  // associated data inside the stamp, which the replay below depends on.
  const std::string oldHlc = Hlc{1000, 0, "dev|z"}.encode();
  const Json v1{{"id", "pl_1"}, {"name", "Old name"}, {"createdAt", "2024-01-01T00:00:00Z"},
                {"updatedAt", "2024-01-01T00:00:00Z"}};
  // B's own cipher seals the event, so the same cipher can open it again later. The context ties
  // the ciphertext to workspace, entity, event id and stamp.
  const SyncEnvelope sealed = waitTask(b.cipher->encrypt(
      SyncEventContext{kWorkspace, "platform", "pl_1", QString::fromStdString(oldId), QString::fromStdString(oldHlc)},
      1, QString::fromStdString(v1.dump())));
  SyncApplyService history(b.db, clock());
  waitTask(history.applyBatch({SyncApplyEvent{oldId, SyncEntity::platform, "pl_1", SyncOperation::upsert, v1.dump(),
                                              oldHlc, std::nullopt}}));
  // Since then A renamed it, and B has that.
  Device& a = device("dev_a");
  // Moves the injected clock on before the rename, so the new name is the later change. The check
  // on B's name confirms it won over version 1.
  advanceSeconds(60);
  addPlatform(a, "pl_1", "New name");
  waitTask(a.engine->run());
  waitTask(b.engine->run());
  ASSERT_EQ(platformName(b, "pl_1"), "New name");
  // Read after B's run, as the baseline for showing that the refused page does not move the
  // cursor.
  const std::int64_t cursor = b.stateRow().cursor;

  // The replay: id "<old id>|<ms>:<ctr>:dev", stamp "z", the old ciphertext.
  const std::string replayId = oldId + "|" + oldHlc.substr(0, oldHlc.size() - 2);
  // Cutting the last two characters, "|z", off the old stamp moves the boundary between id and
  // stamp. "ev_old|0000000001000:000000:dev" joined by a bar to "z" gives the same text as
  // "ev_old" joined to the full old stamp.
  const std::string replayHlc = "z";
  ASSERT_EQ(replayId + "|" + replayHlc, oldId + "|" + oldHlc);  // the very same associated data
  // Decryption succeeds under the new id, so the cipher cannot be what stops the replay. The
  // refusal has to come from the check on the event's form.
  const QString opened = waitTask(b.cipher->decrypt(
      SyncEventContext{kWorkspace, "platform", "pl_1", QString::fromStdString(replayId),
                       QString::fromStdString(replayHlc)},
      sealed.ciphertext, sealed.enc));
  ASSERT_EQ(opened.toStdString(), v1.dump());  // the tag verifies
  // Goes straight into the server's log, past any device's push. The name inside is the old one,
  // so applying it would undo the rename.
  server.appendEvent(kWorkspace, "dev|z",
                     Json{{"id", replayId}, {"entity", "platform"}, {"entityId", "pl_1"}, {"op", "upsert"},
                          {"hlc", replayHlc}, {"entityVersion", 1}, {"keyVersion", 1}, {"enc", sealed.enc},
                          {"ciphertext", sealed.ciphertext.toStdString()}});

  EXPECT_EQ(stopOf(b.engine->run()).code(), "invalid_remote_event");
  EXPECT_EQ(platformName(b, "pl_1"), "New name");
  EXPECT_EQ(b.stateRow().cursor, cursor);
  // The pattern requires the bar after ev_old, so a record of the original event would not be
  // counted here.
  EXPECT_EQ(b.count("sync_applied_event_records", "event_id LIKE 'ev_old|%'"), 0);
  const std::optional<SyncStuckEvent> stuck = SyncStuckEvent::parse(b.stateRow().lastError.value_or(""));
  ASSERT_TRUE(stuck.has_value());
  EXPECT_EQ(stuck->check, SyncEventCheck::wellFormed);
  // The stored id has "?" in place of the bar and of both colons in the replayed id.
  EXPECT_EQ(stuck->eventId, "ev_old?0000000001000?000000?dev");
}

TEST_F(SyncReplayTest, EventsWithIdsOutsideTheirAlphabetOrAStampThatDoesNotParseAreRefusedBeforeApplying) {
  Device& a = device("dev_a");
  addPlatform(a, "pl_1", "One");
  waitTask(a.engine->run());
  // A copy, because the loop below edits the event in the server's log.
  const Json good = server.events(kWorkspace).front().event;
  struct Case {
    const char* what;
    const char* key;
    std::string value;
  };
  const std::vector<Case> cases{
      {"event id with a bar", "id", "ev|1"},
      {"event id with a space", "id", "ev 1"},
      {"entity id with a bar", "entityId", "pl|1"},
      {"stamp that does not parse", "hlc", "z"},
      {"stamp with a negative sign", "hlc", "-5:000000:dev_a"},
      {"stamp whose node has a bar", "hlc", "0000000001000:000000:dev|a"},
  };
  for (const Case& k : cases) {
    // A new device for each case, dev_b0 to dev_b5, numbered by the position of k in the vector.
    // Each starts at cursor 0 with no error left by the case before.
    Device& b = device(std::string("dev_b") + std::to_string(&k - cases.data()));
    server.editEvent(kWorkspace, 1, [&](Json& e) {
      // Restores the valid event first, so that just one field is wrong in each case.
      e = good;
      e[k.key] = k.value;
    });
    EXPECT_EQ(stopOf(b.engine->run()).code(), "invalid_remote_event") << k.what;
    EXPECT_EQ(b.count("platform_records"), 0) << k.what;
    EXPECT_EQ(b.count("sync_applied_event_records"), 0) << k.what;
    EXPECT_EQ(b.stateRow().cursor, 0) << k.what;
  }
}

// A local row whose id would be refused by every peer never leaves.
TEST_F(SyncReplayTest, AnOutboxRowWithABarInItsEntityIdIsDeadNotPushed) {
  Device& a = device("dev_a");
  addPlatform(a, "pl_1", "One");
  addPlatform(a, "pl_2", "Two");
  a.run([](DatabaseSession& s) {
    // Changes the queued row directly and leaves the platform row as pl_2, so the bad id is first
    // met when the run prepares its push.
    s.connection().exec("UPDATE sync_outbox_records SET entity_id = 'pl|2' WHERE entity_id = 'pl_2'");
  });
  const SyncRunSummary run = waitTask(a.engine->run());
  // The dead row does not hold up the other one: pl_1 still goes out in the same run.
  EXPECT_EQ(run.pushed, 1);
  ASSERT_EQ(server.events(kWorkspace).size(), 1u);
  EXPECT_EQ(server.events(kWorkspace).front().event["entityId"], "pl_1");
  EXPECT_EQ(a.count("sync_outbox_records", "status = 'dead' AND last_error = 'invalid_identifier'"), 1);
}

TEST_F(SyncReplayTest, AnIdentityWithABarIsNeitherTakenAtSignInNorUsedBySync) {
  AuthSession session;
  session.accessToken = QStringLiteral("a");
  session.refreshToken = QStringLiteral("r");
  session.user.id = QStringLiteral("u_1");
  session.workspace.id = QStringLiteral("ws_1");
  session.device.id = QStringLiteral("dev_1");
  // The baseline is valid, so each refusal below comes from the one field changed.
  EXPECT_TRUE(session.isValid());
  for (const char* bad : {"dev|z", "dev z", "dev:z", ""}) {
    session.device.id = QString::fromLatin1(bad);
    EXPECT_FALSE(session.isValid()) << bad;
  }
  // Puts a good device id back, leaving the workspace id as the sole reason for the next refusal.
  session.device.id = QStringLiteral("dev_1");
  session.workspace.id = QStringLiteral("ws|1");
  EXPECT_FALSE(session.isValid());

  // A row written by an earlier version still holds one: sync stops and says so.
  Device& a = device("dev_a");
  addPlatform(a, "pl_1", "One");
  // The bad device id is stored without complaint, so the run itself must catch it. The platform
  // was queued first, so an empty server log shows that a waiting event was held back.
  waitTask(a.state->setIdentity(kWorkspace, "dev|z"));
  EXPECT_EQ(stopOf(a.engine->run()).code(), "invalid_identity");
  EXPECT_TRUE(server.events(kWorkspace).empty());
  EXPECT_TRUE(a.stateRow().lastError.has_value());
}

}  // namespace
}  // namespace cindral::sync::testing
