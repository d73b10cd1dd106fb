// Encrypted snapshots: create and upload, restore, bootstrap, the line
// format and the blob transfer with its retries.

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include "core/database/tables/quote_records.h"
#include "features/sync/application/sync_engine_support.h"
#include "core/sync_outbox/sync_snapshot_repository.h"

namespace cindral::sync::testing {
namespace {

using Json = nlohmann::ordered_json;

// Fixture for creating and restoring snapshots. Its helpers turn failures into text, export a
// device's lines for comparison, and build a device with known content.
class SyncSnapshotTest : public SyncDevicesTest {
 protected:
  // Turns the outcome into one string: the snapshot error's message, "other: " with the text of a
  // different exception, or "no failure". One comparison then checks both the type and the
  // message.
  std::string snapshotFailure(QCoro::Task<SyncSnapshotResult> task) {
    try {
      waitTask(std::move(task));
    } catch (const SyncSnapshotException& e) {
      return e.message();
    } catch (const std::exception& e) {
      return std::string("other: ") + e.what();
    }
    return "no failure";
  }
  static QByteArray lines(Device& d) {
    return d.run([](DatabaseSession& s) { return SyncSnapshotService::exportLines(s); });
  }
  // The lines without the settings, whose write times are each device's own.
  static QList<QByteArray> ledgerLines(Device& d) {
    QList<QByteArray> out;
    for (const QByteArray& line : lines(d).split('\n')) {
      // Relies on "entity" being the first key of each line. Empty pieces, such as the one after
      // the last line break, are dropped.
      if (!line.isEmpty() && !line.startsWith("{\"entity\":\"app_preference\"")) out.push_back(line);
    }
    return out;
  }
  // A device that has pushed a platform and two accounts (one soft-deleted).
  Device& seeded(const std::string& id) {
    Device& a = device(id);
    addPlatform(a, "pl_1", "Broker");
    addAccount(a, "acc_live");
    addAccount(a, "acc_gone");
    // The soft delete is written by SQL and not recorded in the outbox, so the run pushes three
    // events and the server's log ends at sequence 3.
    a.run([](DatabaseSession& s) {
      s.connection().exec("UPDATE account_records SET deleted_at = updated_at WHERE id = 'acc_gone'");
    });
    waitTask(a.engine->run());
    return a;
  }
};

TEST_F(SyncSnapshotTest, CreateRefusesWhilePendingAndWithoutIdentity) {
  Device& a = device("dev_a");
  addPlatform(a, "pl_1", "Broker");
  // Clears the requests made during setup, so an empty list afterwards shows that the refusal was
  // made on the device.
  server.clearRequests();
  EXPECT_EQ(snapshotFailure(a.snapshots->createSnapshot()), "Sync pending events before creating a snapshot.");
  EXPECT_TRUE(server.requests().isEmpty());
  // Empties the outbox, or the next call would fail on the pending events before reaching the
  // identity.
  waitTask(a.engine->run());
  // A workspace id of blanks counts as not configured.
  waitTask(a.state->setIdentity(" ", "dev_a"));
  EXPECT_EQ(snapshotFailure(a.snapshots->createSnapshot()), "Sync identity is not configured.");
}

TEST_F(SyncSnapshotTest, CreateUploadsTheSealedBlobWithoutTheBearerTokenAndRemembersIt) {
  Device& a = seeded("dev_a");
  std::vector<double> progress;
  QObject::connect(a.snapshots.get(), &SyncSnapshotService::uploadProgressChanged, [&] {
    // The value is empty when no upload is running, so such a signal adds nothing and the last
    // entry stays the final progress.
    if (a.snapshots->uploadProgress()) progress.push_back(*a.snapshots->uploadProgress());
  });
  const SyncSnapshotResult r = waitTask(a.snapshots->createSnapshot());
  EXPECT_EQ(r.seq, 3);
  EXPECT_TRUE(r.caughtUp);
  EXPECT_FALSE(a.snapshots->uploadProgress().has_value());
  ASSERT_FALSE(progress.empty());
  EXPECT_DOUBLE_EQ(progress.back(), 1.0);

  const auto& stored = server.snapshots(kWorkspace);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].snapshotId.rfind("snap_", 0), 0u);
  EXPECT_EQ(stored[0].schemaVersion, 1);
  EXPECT_EQ(stored[0].keyVersion, 1);
  // The platform's name is in the exported lines, so finding it in the blob would mean the blob
  // was stored unsealed.
  EXPECT_FALSE(stored[0].blob.contains("Broker"));
  QList<cindral::testing::FakeSyncRequest> puts;
  for (const auto& req : server.requests()) {
    if (req.method == u"PUT") puts.push_back(req);
  }
  ASSERT_EQ(puts.size(), 1);
  EXPECT_EQ(puts[0].header(u"content-type"), QStringLiteral("application/octet-stream"));
  // The blob goes to the address handed out for the upload, and the account's token must not
  // travel with it.
  EXPECT_FALSE(puts[0].hasHeader(u"authorization"));
  EXPECT_TRUE(puts[0].hasHeader(u"x-fake-upload"));

  const auto record = waitTask(SyncSnapshotRepository(*a.db).latest());
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->seq, 3);
  // Empty because this device made the snapshot. A restore sets it, as the next test checks.
  EXPECT_FALSE(record->downloadedAt.has_value());

  // The plaintext: the live platform and account only, one line each.
  const QByteArray text = lines(a);
  EXPECT_EQ(text.count("{\"entity\":\"platform\""), 1);
  EXPECT_EQ(text.count("{\"entity\":\"account\""), 1);
  EXPECT_TRUE(text.startsWith("{\"entity\":\"platform\",\"entityId\":\"pl_1\",\"payload\":{"));
  EXPECT_FALSE(text.contains("acc_gone"));
}

TEST_F(SyncSnapshotTest, RestoreReplacesTheSyncedTablesButKeepsMarketQuotes) {
  Device& a = seeded("dev_a");
  auto outbox = a.outbox;
  // Records a fourth event after the three from the seeded device, so the snapshot below is taken
  // at sequence 4 and acc_after becomes event 5.
  a.write([outbox](DatabaseSession& s) {
    s.insert(db::AssetRecordsTable(), asset("as_1", "AAPL"));
    outbox->recordAsset(s, s.select(db::AssetRecordsTable()).front());
  });
  waitTask(a.engine->run());
  waitTask(a.snapshots->createSnapshot());
  addAccount(a, "acc_after");  // after the snapshot: arrives by the pull
  waitTask(a.engine->run());

  Device& b = device("dev_b");
  // Local rows that separate what is replaced from what is kept: an account missing from the
  // snapshot, and the same asset with one market quote and one manual quote.
  b.run([](DatabaseSession& s) {
    s.insert(db::AccountRecordsTable(), account("acc_local"));
    s.insert(db::AssetRecordsTable(), asset("as_1", "AAPL"));
    s.insert(db::QuoteRecordsTable(), quote("q_market", "as_1", 86400, "190", "YAHOO"));
    s.insert(db::QuoteRecordsTable(), quote("q_manual", "as_1", 2 * 86400, "191"));
  });
  std::vector<SyncRestorePhase> phases;
  // Connected before the restore starts, so the first phase is seen too.
  QObject::connect(b.snapshots.get(), &SyncSnapshotService::restorePhaseChanged,
                   [&] { phases.push_back(b.snapshots->restorePhase()); });
  const SyncSnapshotResult r = waitTask(b.snapshots->restoreLatest());
  // The result gives the snapshot's own sequence, 4. The pull that follows moves the cursor to 5,
  // which is checked below.
  EXPECT_EQ(r.seq, 4);
  EXPECT_TRUE(r.caughtUp);
  // One backup is taken before local data is replaced. The failing restores further down expect
  // none.
  EXPECT_EQ(b.backups, 1);
  EXPECT_EQ(phases, (std::vector<SyncRestorePhase>{SyncRestorePhase::selecting, SyncRestorePhase::downloading,
                                                    SyncRestorePhase::replacing, SyncRestorePhase::catchingUp,
                                                    SyncRestorePhase::ready}));
  EXPECT_EQ(toString(SyncRestorePhase::catchingUp), "SyncRestorePhase.catchingUp");
  EXPECT_EQ(b.count("account_records", "id = 'acc_local'"), 0);
  EXPECT_EQ(b.count("account_records", "id = 'acc_live'"), 1);
  EXPECT_EQ(b.count("account_records", "id = 'acc_after'"), 1);
  EXPECT_EQ(b.count("account_records", "id = 'acc_gone'"), 0);
  // The asset came back from the snapshot and kept its market quote.
  EXPECT_EQ(b.count("asset_records", "id = 'as_1'"), 1);
  // The manual quote is synced data and was not in the snapshot, so it goes. The market quote is
  // local to the device and stays.
  EXPECT_EQ(b.count("quote_records", "id = 'q_manual'"), 0);
  EXPECT_EQ(b.count("quote_records", "id = 'q_market'"), 1);
  EXPECT_EQ(b.stateRow().cursor, 5);
  // The server is told about the position reached after the catch-up, not the snapshot's.
  EXPECT_EQ(server.lastAck("dev_b"), 5);
  const auto record = waitTask(SyncSnapshotRepository(*b.db).latest());
  ASSERT_TRUE(record.has_value());
  EXPECT_TRUE(record->downloadedAt.has_value());
}

TEST_F(SyncSnapshotTest, ARestoreWhosePullFailsIsStillReadyButNotCaughtUp) {
  Device& a = seeded("dev_a");
  waitTask(a.snapshots->createSnapshot());
  Device& b = device("dev_b");
  // Fails the pull that comes after the tables were replaced. The snapshot's data is already in
  // place, so the restore reports caughtUp as false and does not throw.
  server.injectFault(QStringLiteral("/v1/sync/pull"), FakeFault::error(403, "device_revoked", "revoked"));
  const SyncSnapshotResult r = waitTask(b.snapshots->restoreLatest());
  EXPECT_FALSE(r.caughtUp);
  EXPECT_EQ(b.snapshots->restorePhase(), SyncRestorePhase::ready);
}

TEST_F(SyncSnapshotTest, ADamagedBlobChangesNothing) {
  Device& a = seeded("dev_a");
  waitTask(a.snapshots->createSnapshot());
  Device& b = device("dev_b");
  addAccount(b, "acc_b");
  const std::string id = server.snapshots(kWorkspace)[0].snapshotId;
  QByteArray blob = server.snapshots(kWorkspace)[0].blob;
  // Flips one bit and keeps the length, so the size check passes and the checksum has to catch it.
  blob[30] = static_cast<char>(blob[30] ^ 1);
  server.replaceSnapshotBlob(kWorkspace, id, blob);
  EXPECT_EQ(snapshotFailure(b.snapshots->restoreLatest()), "Snapshot checksum does not match.");
  // Ten bytes fail both checks; the message shows that the size is compared first.
  server.replaceSnapshotBlob(kWorkspace, id, blob.left(10));
  EXPECT_EQ(snapshotFailure(b.snapshots->restoreLatest()), "Snapshot size does not match.");
  EXPECT_EQ(b.snapshots->restorePhase(), SyncRestorePhase::failed);
  EXPECT_EQ(b.count("account_records", "id = 'acc_b'"), 1);
  // No backup means the restore gave up before it began to replace anything.
  EXPECT_EQ(b.backups, 0);
}

// The snapshot id goes into the associated data the blob is opened with.
TEST_F(SyncSnapshotTest, ASnapshotIdOutsideItsAlphabetIsRefusedBeforeTheDownload) {
  Device& a = seeded("dev_a");
  waitTask(a.snapshots->createSnapshot());
  Device& b = device("dev_b");
  addAccount(b, "acc_b");
  const auto& s = server.snapshots(kWorkspace)[0];
  // Copies the real snapshot's details and changes the id by a bar. The download address is one
  // whose requests can be counted, to show whether a download was tried.
  const Json latest{{"snapshotId", s.snapshotId + "|1"}, {"seq", s.seq},
                    {"downloadUrl", (server.baseUrl() + QStringLiteral("/blob/download/none")).toStdString()},
                    {"checksum", s.checksum}, {"size", s.size}, {"schemaVersion", s.schemaVersion},
                    {"keyVersion", s.keyVersion}, {"createdAt", s.createdAt}};
  server.injectFault(QStringLiteral("/v1/sync/snapshot/latest"),
                     FakeFault::reply(200, QByteArray::fromStdString(latest.dump())));
  // Drops the requests from the setup before counting.
  server.clearRequests();
  EXPECT_EQ(snapshotFailure(b.snapshots->restoreLatest()), "The snapshot id is not well-formed.");
  EXPECT_TRUE(server.requestsTo(QStringLiteral("/blob/download/none")).isEmpty());
  EXPECT_EQ(b.count("account_records", "id = 'acc_b'"), 1);
  EXPECT_EQ(b.backups, 0);
}

TEST_F(SyncSnapshotTest, LinesKeepTheirPhysicalNumbersAndBadLinesFail) {
  const QByteArray text =
      "{\"entity\":\"platform\",\"entityId\":\"p1\",\"payload\":{\"id\":\"p1\"}}\r\n"
      "\n"
      "   \r"
      "{\"entity\":\"app_preference\",\"entityId\":\"k\",\"payload\":{\"key\":\"k\"}}\n";
  const auto events = SyncSnapshotService::parseLines(text, "dev_b", 9, "snap_x", 5000);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].id, "snap_snap_x_0");
  // "snap_", the snapshot id "snap_x" and line number 3. Skipping blanks without counting them
  // would give 1 here.
  EXPECT_EQ(events[1].id, "snap_snap_x_3");
  EXPECT_EQ(events[1].entity, SyncEntity::appPreference);
  EXPECT_EQ(events[1].payload, "{\"key\":\"k\"}");
  // The line number is also the counter of the stamp, which keeps stamps distinct although the
  // whole snapshot shares the time 5000.
  EXPECT_EQ(events[1].hlc, (Hlc{5000, 3, "dev_b"}.encode()));
  EXPECT_EQ(events[1].seq, 9);

  // The first two are not JSON objects. The others are, but have an unknown entity, an empty id,
  // an id with a bar, or a payload that is a string and not an object.
  const std::vector<std::pair<QByteArray, std::string>> bad{
      {"[1]", "Invalid snapshot line."},
      {"not json", "Invalid snapshot line."},
      {R"({"entity":"nope","entityId":"a","payload":{}})", "Invalid snapshot entity entry."},
      {R"({"entity":"platform","entityId":"","payload":{}})", "Invalid snapshot entity entry."},
      {R"({"entity":"platform","entityId":"a|b","payload":{}})", "Invalid snapshot entity entry."},
      {R"({"entity":"platform","entityId":"a","payload":"{}"})", "Invalid snapshot entity entry."},
  };
  for (const auto& [line, message] : bad) {
    try {
      SyncSnapshotService::parseLines(line, "d", 1, "s", 1);
      // Does not end the test, so the remaining bad lines are still tried.
      ADD_FAILURE() << line.toStdString();
    } catch (const SyncSnapshotException& e) {
      EXPECT_EQ(e.message(), message) << line.toStdString();
    }
  }
}

TEST_F(SyncSnapshotTest, BootstrapOnlyOnAnEmptyDevice) {
  Device& a = seeded("dev_a");
  waitTask(a.snapshots->createSnapshot());
  // Only soft-deleted rows still count as business data.
  Device& b = device("dev_b");
  b.run([](DatabaseSession& s) {
    // A deleted account is enough to make the device not empty. The bootstrap then returns nothing
    // and brings no platform from the server.
    auto row = account("acc_x");
    row.deletedAt = UnixTime(2000);
    s.insert(db::AccountRecordsTable(), row);
  });
  EXPECT_FALSE(waitTask(b.snapshots->bootstrapIfNeeded()).has_value());
  EXPECT_EQ(b.count("platform_records"), 0);

  Device& c = device("dev_c");
  const auto restored = waitTask(c.snapshots->bootstrapIfNeeded());
  ASSERT_TRUE(restored.has_value());
  EXPECT_EQ(restored->seq, 3);
  // Compares exported lines, so the account soft-deleted on A does not matter: the export leaves
  // it out on both sides.
  EXPECT_EQ(ledgerLines(c), ledgerLines(a));
  // Two empty lists would also be equal; this rules that out.
  EXPECT_FALSE(ledgerLines(c).isEmpty());
}

TEST_F(SyncSnapshotTest, BootstrapWithoutASnapshotPullsOnce) {
  Device& a = device("dev_a");
  addPlatform(a, "pl_1", "Broker");
  waitTask(a.engine->run());
  Device& b = device("dev_b");
  server.clearRequests();
  // No value means that no snapshot was restored. The data still arrives, through the single pull
  // counted below.
  EXPECT_FALSE(waitTask(b.snapshots->bootstrapIfNeeded()).has_value());
  EXPECT_EQ(server.requestsTo(QStringLiteral("/v1/sync/pull")).size(), 1);
  EXPECT_EQ(b.count("platform_records"), 1);
}

TEST_F(SyncSnapshotTest, RestoresTakeTurnsWithTheLockAndShareWithoutOne) {
  Device& a = seeded("dev_a");
  waitTask(a.snapshots->createSnapshot());
  Device& b = device("dev_b");
  server.clearRequests();
  // QCoro tasks begin when called, so both restores are under way before either is awaited. With
  // the lock they run one after the other, and each asks the server for the latest snapshot.
  auto r1 = b.snapshots->restoreLatest();
  auto r2 = b.snapshots->restoreLatest();
  waitTask(std::move(r1));
  waitTask(std::move(r2));
  EXPECT_EQ(server.requestsTo(QStringLiteral("/v1/sync/snapshot/latest")).size(), 2);

  // The last argument builds the device without the lock. The second call then joins the restore
  // already running, so there is one request and both get the same result.
  Device& c = device("dev_c", true, false);
  server.clearRequests();
  auto s1 = c.snapshots->restoreLatest();
  auto s2 = c.snapshots->restoreLatest();
  EXPECT_EQ(waitTask(std::move(s1)), waitTask(std::move(s2)));
  EXPECT_EQ(server.requestsTo(QStringLiteral("/v1/sync/snapshot/latest")).size(), 1);
}

TEST_F(SyncSnapshotTest, UploadsRetryServerErrorsButNotClientErrors) {
  QElapsedTimer timer;
  // Started before the first attempt, so the elapsed time covers both retry waits.
  timer.start();
  HttpSnapshotTransfer::Timings timings;
  // Short waits keep the test quick while leaving enough time to measure.
  timings.firstRetry = std::chrono::milliseconds(30);
  timings.secondRetry = std::chrono::milliseconds(60);
  HttpSnapshotTransfer transfer(timings);
  const QString url = server.baseUrl() + QStringLiteral("/blob/upload/none");
  // Answers the first two requests with 503, so the third is the first to get the server's own
  // reply.
  server.injectFault(QStringLiteral("/blob/upload/none"), FakeFault::reply(503, "busy"), 2);
  // The third attempt reaches the server, which refuses an unknown address with 403.
  try {
    waitTask(transfer.upload(url, QByteArray("x"), nullptr, {}, {}));
    FAIL();
  } catch (const SyncSnapshotException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Snapshot upload failed: ", 0), 0u);
  }
  // Both waits happened (30 + 60 ms; Qt's coarse timers may fire up to 5 % early).
  EXPECT_GE(timer.elapsed(), 85);
  EXPECT_EQ(server.requestsTo(QStringLiteral("/blob/upload/none")).size(), 3);

  server.clearRequests();
  // One injected 403. A retry would reach the server again and raise the count below above 1.
  server.injectFault(QStringLiteral("/blob/upload/none"), FakeFault::reply(403, "no"), 1);
  EXPECT_THROW(waitTask(transfer.upload(url, QByteArray("x"), nullptr, {}, {})), SyncSnapshotException);
  EXPECT_EQ(server.requestsTo(QStringLiteral("/blob/upload/none")).size(), 1);

  // Plain http to another host never leaves the device.
  try {
    // The address is checked before anything is sent, and the message names that reason.
    waitTask(transfer.upload(QStringLiteral("http://example.test/blob"), QByteArray("x"), nullptr, {}, {}));
    FAIL();
  } catch (const SyncSnapshotException& e) {
    EXPECT_EQ(e.message(), "Snapshot upload failed: the upload address is not https.");
  }
  EXPECT_TRUE(isAllowedTransferUrl(QStringLiteral("https://blobs.example.test/x?sig=1")));
  // Plain http is allowed to the loopback address, where the test server can live, but not to a
  // private network address such as the one two lines down.
  EXPECT_TRUE(isAllowedTransferUrl(QStringLiteral("http://127.0.0.1:9/x")));
  EXPECT_FALSE(isAllowedTransferUrl(QStringLiteral("ftp://blobs.example.test/x")));
  EXPECT_FALSE(isAllowedTransferUrl(QStringLiteral("http://10.0.0.1/x")));
  // One byte over the limit is refused.
  EXPECT_THROW(waitTask(transfer.upload(url, QByteArray(kSnapshotMaxBytes + 1, 'x'), nullptr, {}, {})),
               SyncSnapshotException);
}

TEST_F(SyncSnapshotTest, ACancelledUploadFailsAndCompletesNothing) {
  Device& a = seeded("dev_a");
  // The task is already running here, but it needs the event loop to get an answer from the
  // server, so the handler below is connected before the upload begins.
  auto task = a.snapshots->createSnapshot();
  // Cancel as soon as the upload starts.
  QObject::connect(a.snapshots.get(), &SyncSnapshotService::uploadProgressChanged, [&] {
    // 0.0 is the progress at the start of the upload. The check for a value comes first because
    // the progress is empty when no upload is running.
    if (a.snapshots->uploadProgress() && *a.snapshots->uploadProgress() == 0.0) a.snapshots->cancelUpload();
  });
  EXPECT_EQ(snapshotFailure(std::move(task)), "Snapshot upload cancelled.");
  // The cancelled upload is never completed on the server, and no local record is left that would
  // make a later check believe a snapshot exists.
  EXPECT_TRUE(server.snapshots(kWorkspace).empty());
  EXPECT_FALSE(waitTask(SyncSnapshotRepository(*a.db).latest()).has_value());
}

}  // namespace
}  // namespace cindral::sync::testing
