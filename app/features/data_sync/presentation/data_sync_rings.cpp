/*
 * Builds the rings as plain values from sync inputs, a palette and texts, keeping no state between
 * calls. The market ring first reduces its input to counts, then derives status, segments and tap
 * from them; the events ring takes its segments and status from CloudEventsRingState. The live
 * rings that can be busy drop their tap while they are, so a tap cannot ask for the same work
 * twice. The preview uses fixed numbers instead.
 */
#include "features/data_sync/presentation/data_sync_rings.h"

#include <algorithm>
#include <limits>

#include "features/quotes/application/quote_sync_controller.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::data_sync {

// Live progress takes precedence over the last report, and the two are never mixed. With neither,
// all counts stay zero and only the flag and the never-synced count matter.
MarketCounts marketCounts(const MarketRingInput& input) {
  const auto* progress = input.progress;
  const auto* report = input.lastReport;
  MarketCounts c;
  const bool progressRuns =
      progress && (progress->phase == quotes::SyncPhase::probing || progress->phase == quotes::SyncPhase::syncing);
  c.running = progressRuns || input.inProgressFlag;
  // Running rules out pending, so the two are never both true.
  c.pending = !c.running && input.neverSyncedCount >= 1;
  if (progress) {
    c.succeeded = progress->succeeded;
    c.failed = progress->failed;
    c.skipped = progress->skipped;
    c.quotesSynced = progress->quotesSynced;
    c.total = progress->total;
    c.completed = progress->completed;
  } else {
    if (report) {
      c.succeeded = report->synced;
      c.failed = report->failed;
      c.skipped = report->skipped;
      c.quotesSynced = report->quotesSynced;
    }
    // A report describes a finished run, so completed equals total and no remainder is left to
    // draw: 12 synced, 2 failed and 1 skipped give 15 of 15.
    c.total = c.succeeded + c.failed + c.skipped;
    c.completed = c.total;
  }
  return c;
}

RingData marketRing(const MarketRingInput& input, const MarketRingOptions& options, const DataSyncPalette& palette,
                    const AppLocalizations& texts) {
  const MarketCounts c = marketCounts(input);
  RingData ring;
  ring.id = QStringLiteral("market");
  ring.label = texts.dataSyncMarketLabel();
  ring.icon = QStringLiteral("candlestick");
  ring.busy = c.running;

  const auto fraction = [](int done, int total) { return QString::number(done) + u'/' + QString::number(total); };
  // The fraction changes meaning with the state: a running sync shows completed over total, an
  // idle one succeeded over total. After 15 completed items of which 12 succeeded, the text goes
  // from 15/15 to 12/15. When no branch applies the status stays unset and text() falls back to
  // the label.
  if (c.running) {
    ring.status = c.total < 1 ? texts.dataSyncSyncing() : fraction(c.completed, c.total);
  } else if (c.pending) {
    ring.status = texts.dataSyncMarketPending(input.neverSyncedCount);
  } else if (input.progress && input.progress->phase == quotes::SyncPhase::failed) {
    ring.status = texts.dataSyncFailed();
  } else if (c.total > 0) {
    ring.status = fraction(c.succeeded, c.total);
  } else if (options.labelWhenEmpty) {
    ring.status = texts.dataSyncMarketLabel();
  }

  // Pending replaces the counts of an earlier run by one full segment. A failed phase has no such
  // case, so its ring still shows the counts beside the failure text.
  if (c.pending) {
    ring.segments = {{1, palette.pendingQuotes}};
    ring.highlight = palette.pendingQuotes;
  } else if (c.total > 0) {
    if (c.succeeded > 0) ring.segments.push_back({static_cast<double>(c.succeeded), palette.success});
    if (c.failed > 0) ring.segments.push_back({static_cast<double>(c.failed), palette.error});
    if (c.skipped > 0) ring.segments.push_back({static_cast<double>(c.skipped), palette.skipped});
    // The part not yet done is drawn in the track colour: 15 completed of 20 leaves a segment of
    // 5.
    if (c.total - c.completed > 0) ring.segments.push_back({static_cast<double>(c.total - c.completed), palette.track});
  } else {
    ring.segments = {{1, palette.track}};
  }
  ring.tap = c.running ? RingTap::none : RingTap::syncMarket;
  return ring;
}

RingData mailRing(const MailRingInput& input, const DataSyncPalette& palette, const AppLocalizations& texts) {
  // An unread count is ignored until the mailbox has been polled, and a negative one counts as
  // zero.
  const qint64 unread = input.polled ? std::max<qint64>(0, input.unread) : 0;
  // The limit is applied in 64 bits before the cast, so a huge count becomes the largest int
  // instead of wrapping.
  const int unreadInt = static_cast<int>(std::min<qint64>(unread, std::numeric_limits<int>::max()));
  RingData ring;
  ring.id = QStringLiteral("mail");
  ring.label = texts.dataSyncMailLabel();
  ring.icon = unread > 0 ? QStringLiteral("mail_unread") : QStringLiteral("mail_outline");
  ring.badgeCount = unreadInt;
  ring.busy = input.loading;
  if (input.loading)
    ring.status = texts.dataSyncRefreshing();
  else if (!input.polled)
    ring.status = texts.dataSyncNotConnected();
  else if (unread < 1)
    ring.status = texts.dataSyncNoUnread();
  else
    ring.status = texts.dataSyncUnreadCount(unreadInt);
  const QColor color = !input.polled ? palette.outline : unread > 0 ? palette.error : palette.success;
  ring.segments = {{1, color}};
  // Without unread mail a tap refreshes, also when nothing has been polled yet.
  ring.tap = input.loading ? RingTap::none : unread > 0 ? RingTap::openMailInbox : RingTap::refreshMail;
  return ring;
}

RingData eventsRing(const CloudEventsRingState& state, const DataSyncPalette& palette, const AppLocalizations& texts) {
  RingData ring;
  ring.id = QStringLiteral("events");
  ring.label = texts.dataSyncEventsLabel();
  ring.icon = QStringLiteral("sync");
  ring.busy = state.running;
  ring.segments = state.segments(palette.error, palette.outline, palette.success);
  ring.status = state.status(texts);
  // Signed out, there is nothing to sync, so the tap leads to the settings.
  ring.tap = state.running ? RingTap::none : state.signedIn ? RingTap::syncEvents : RingTap::openSyncSettings;
  return ring;
}

RingData enterRing(const DataSyncPalette& palette, const AppLocalizations& texts, bool tappable) {
  RingData ring;
  ring.id = QStringLiteral("enter");
  ring.label = texts.dataSyncEnterLabel();
  ring.icon = QStringLiteral("arrow_forward");
  ring.segments = {{1, palette.accent}};
  ring.statusInRing = false;
  ring.tap = tappable ? RingTap::openDataSync : RingTap::none;
  return ring;
}

// No ring here sets a tap, and enterRing is told not to. The fixed market segments add up to the
// 15 of its status: 12 + 2 + 1.
std::vector<RingData> previewRings(const DataSyncPalette& palette, const AppLocalizations& texts) {
  RingData market;
  market.id = QStringLiteral("market");
  market.label = texts.dataSyncMarketLabel();
  market.icon = QStringLiteral("candlestick");
  market.segments = {{12, palette.success}, {2, palette.error}, {1, palette.skipped}};
  market.status = QStringLiteral("12/15");

  RingData mail;
  mail.id = QStringLiteral("mail");
  mail.label = texts.dataSyncMailLabel();
  mail.icon = QStringLiteral("mail_unread");
  mail.segments = {{1, palette.error}};
  mail.status = texts.dataSyncUnreadCount(3);
  mail.badgeCount = 3;

  RingData events;
  events.id = QStringLiteral("events");
  events.label = texts.dataSyncEventsLabel();
  events.icon = QStringLiteral("sync");
  events.segments = {{1, palette.success}};
  events.status = texts.dataSyncSynced();

  return {market, mail, events, enterRing(palette, texts, false)};
}

}  // namespace cindral::data_sync
