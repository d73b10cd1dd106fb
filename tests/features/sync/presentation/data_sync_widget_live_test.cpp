/*
 * Checks how the widget's live part fills its rows from providers, turns taps into page paths and
 * runs a cloud sync on a tap. The first test gives the providers fixed values and pumps events
 * before it reads the model. The second holds each cloud run at a gate, so it can tap again, end
 * the run or destroy the model while the run is open. Paths and messages come back through
 * callbacks that write into the test's own lists.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "features/data_sync/presentation/data_sync_widget_view_model.h"
#include "features/mail/data/mail_unread.h"
#include "features/quotes/application/quote_sync_controller.h"
#include "features/sync/application/sync_controllers.h"
#include "features/sync/application/sync_providers.h"
#include "features/sync/data/engine/sync_engine.h"
#include "core/providers/completer.h"
#include "features/sync/presentation/data_sync_widget_live.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/app_localizations_en.h"
#include "support/pump_events.h"

namespace cindral::sync {
namespace {

using cindral::testing::pumpEvents;

TEST(DataSyncWidgetLiveTest, RingsFollowTheProvidersAndTapsOpenPages) {
  AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
  ProviderContainer scope{{
      syncPendingCountProvider.overrideWithValue(std::int64_t{0}),
      syncDeadCountProvider.overrideWithValue(std::int64_t{0}),
      syncConflictCountProvider.overrideWithValue(std::int64_t{0}),
      quotes::lastSyncReportProvider.overrideWithValue(std::optional<quotes::SyncReport>{}),
      quotes::marketQuoteSyncPendingProvider.overrideWithValue(quotes::MarketQuoteSyncPending{3}),
  }};
  data_sync::DataSyncWidgetViewModel model(false);
  QStringList opened;
  new DataSyncWidgetLive(scope, &model, [&](const QString& path) { opened << path; });
  // Lets queued provider updates reach the model before its rows are read.
  pumpEvents(5, 0);
  ASSERT_EQ(model.rowCount(), 4);
  const auto text = [&](int row) { return model.data(model.index(row), data_sync::DataSyncWidgetViewModel::TextRole).toString(); };
  // The sync counts are all 0, so the 3 comes from the pending market quotes.
  EXPECT_EQ(text(0), "Pending 3");
  EXPECT_EQ(text(2), "Not connected");

  scope.notifier(mailUnreadProvider)->updateFromSync(MailPoll{QStringLiteral("active"), 150});
  pumpEvents(5, 0);
  EXPECT_EQ(text(1), "150 unread");
  // The row text keeps the full 150 while the badge is capped.
  EXPECT_EQ(model.data(model.index(1), data_sync::DataSyncWidgetViewModel::BadgeTextRole).toString(), "99+");

  model.tap(1);  // unread: the inbox
  model.tap(2);  // signed out: sync settings
  model.tap(3);
  EXPECT_EQ(opened, (QStringList{"/settings/mail", "/settings/sync", "/settings/data-sync"}));
}

// A cloud run the test ends by hand: with a summary, or with an error.
struct HeldRun {
  // Counts runs as they start, so runs that fail or are still held count too.
  int calls = 0;
  std::shared_ptr<compute::Completer<bool>> gate = std::make_shared<compute::Completer<bool>>();
  std::function<void()> fail;  // throws inside the run when set

  CloudSyncRun run() {
    return [this]() -> QCoro::Task<SyncRunSummary> {
      // The object and the gate go in as parameters so that they live in the coroutine's frame.
      // The gate is read when a run starts, so each run stays tied to the gate that was current
      // then.
      return [](HeldRun* self, std::shared_ptr<compute::Completer<bool>> g) -> QCoro::Task<SyncRunSummary> {
        ++self->calls;
        co_await g->future();
        // Looked at only after the gate opens, so a test may set it any time before finish.
        if (self->fail) self->fail();
        SyncRunSummary s;
        s.pushed = 2;
        s.pulled = 1;
        co_return s;
      }(this, gate);
    };
  }
  void finish() {
    // A new gate is put in place before the old one opens, so a run started from resumed code
    // waits again instead of passing through an open gate.
    auto g = std::exchange(gate, std::make_shared<compute::Completer<bool>>());
    g->complete(true);
    pumpEvents(5, 0);
  }
};

TEST(DataSyncWidgetLiveTest, ACloudRunStartsOncePerTapAndReportsWhileTheWidgetLives) {
  AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
  HeldRun held;
  ProviderContainer scope{{cloudSyncRunProvider.overrideWithValue(held.run())}};
  std::vector<std::pair<QString, bool>> messages;
  const auto notify = [&](const QString& text, bool isError) { messages.emplace_back(text, isError); };

  {
    // The block ends the model's life while scope, held and messages live on, so the last run can
    // end after the widget is gone.
    data_sync::DataSyncWidgetViewModel model(false);
    auto* live = new DataSyncWidgetLive(scope, &model, {}, notify);
    live->carryOut(data_sync::RingTap::syncEvents);
    live->carryOut(data_sync::RingTap::syncEvents);  // while the first runs: nothing
    EXPECT_TRUE(live->working(data_sync::RingTap::syncEvents));
    // The run was called inside carryOut, as no events have been pumped yet; the second tap added
    // none.
    EXPECT_EQ(held.calls, 1);
    held.finish();
    // The end of a run frees the ring for another tap, which the failing runs below rely on.
    EXPECT_FALSE(live->working(data_sync::RingTap::syncEvents));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], std::pair(QStringLiteral("Sync complete: 2 pushed, 1 pulled"), false));

    // A stopped sync names the stop's message; any other error its text.
    held.fail = [] { throw SyncStoppedException("device_revoked", "This device was revoked."); };
    live->carryOut(data_sync::RingTap::syncEvents);
    held.finish();
    held.fail = [] { throw std::runtime_error("offline"); };
    live->carryOut(data_sync::RingTap::syncEvents);
    held.finish();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1], std::pair(QStringLiteral("Sync failed: This device was revoked."), true));
    // Other errors come through as their bare text, without the "Sync failed: " prefix a stop
    // gets.
    EXPECT_EQ(messages[2], std::pair(QStringLiteral("offline"), true));

    // The widget goes while a run is under way: its end reports nothing.
    held.fail = nullptr;
    live->carryOut(data_sync::RingTap::syncEvents);
  }
  held.finish();
  // One success, two failures and the run left open make four. The last one did start, so the
  // unchanged message count shows that its end was dropped.
  EXPECT_EQ(held.calls, 4);
  EXPECT_EQ(messages.size(), 3u);
}

}  // namespace
}  // namespace cindral::sync
