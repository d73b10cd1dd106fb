#pragma once
// The rings of the data-sync widget and page (market, mail, events, open)
// as plain values. The widget and the page differ only in the parameters of
// `marketRing` (the in-progress flag, the status of an empty history).

#include <QColor>
#include <QString>

#include <optional>
#include <vector>

#include "features/data_sync/presentation/cloud_events_ring.h"
#include "features/data_sync/presentation/sync_ring.h"



namespace cindral {
class AppLocalizations;
}

namespace cindral::quotes {
struct QuoteSyncProgress;
struct SyncReport;
}  // namespace cindral::quotes

namespace cindral::data_sync {

struct DataSyncPalette {
  QColor success;
  QColor skipped;
  QColor error;
  QColor outline;        // pending or not connected
  QColor track;          // highest surface container at 55 %
  QColor pendingQuotes;  // tertiary, else secondary
  QColor accent;

  friend bool operator==(const DataSyncPalette&, const DataSyncPalette&) = default;
};

enum class RingTap { none, syncMarket, refreshMail, openMailInbox, syncEvents, openSyncSettings, openDataSync };

struct RingData {
  QString id;  // "market", "mail", "events", "enter"
  QString label;
  std::optional<QString> status;
  QString icon;
  std::vector<SyncRingSegment> segments;
  int badgeCount = 0;
  bool busy = false;
  std::optional<QColor> highlight;
  RingTap tap = RingTap::none;
  bool statusInRing = true;

  // The status, or the label when there is none.
  QString text() const { return status && !status->isEmpty() ? *status : label; }
  friend bool operator==(const RingData&, const RingData&) = default;
};

struct MarketRingInput {
  const quotes::QuoteSyncProgress* progress = nullptr;
  const quotes::SyncReport* lastReport = nullptr;
  int neverSyncedCount = 0;
  // The app-wide quote-sync flag, consulted when the progress is not running.
  bool inProgressFlag = false;
};

// Where the widget and the page differ.
struct MarketRingOptions {
  // The status when nothing ran yet: none on the widget, "Market" on the page.
  bool labelWhenEmpty = false;
};

struct MarketCounts {
  bool running = false;
  bool pending = false;
  int succeeded = 0;
  int failed = 0;
  int skipped = 0;
  int total = 0;
  int completed = 0;
  int quotesSynced = 0;
};
MarketCounts marketCounts(const MarketRingInput& input);

RingData marketRing(const MarketRingInput& input, const MarketRingOptions& options, const DataSyncPalette& palette,
                    const AppLocalizations& texts);

struct MailRingInput {
  bool polled = false;
  qint64 unread = 0;
  bool loading = false;
};
RingData mailRing(const MailRingInput& input, const DataSyncPalette& palette, const AppLocalizations& texts);

RingData eventsRing(const CloudEventsRingState& state, const DataSyncPalette& palette, const AppLocalizations& texts);

RingData enterRing(const DataSyncPalette& palette, const AppLocalizations& texts, bool tappable);

// The four fixed rings of pickers, templates and the editor; none taps.
std::vector<RingData> previewRings(const DataSyncPalette& palette, const AppLocalizations& texts);

}  // namespace cindral::data_sync
