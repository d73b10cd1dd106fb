/*
 * Turns a recorded sync error into display text. When the record parses as a stuck event, the
 * failed check picks both the localized name of the check and the advice, and the line is built
 * from the event id, the sequence number and that name.
 */
#include "features/sync/presentation/sync_error_text.h"

#include "core/sync_domain/sync_stuck_event.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::sync {

QString syncLastErrorText(const AppLocalizations& t, const std::string& lastError, SyncErrorAdvice shown) {
  const std::optional<SyncStuckEvent> stuck = SyncStuckEvent::parse(lastError);
  if (!stuck) return QString::fromStdString(lastError);
  QString check;
  QString advice;
  // There is no default case: a check value not listed here would leave both strings empty and
  // still produce a line.
  switch (stuck->check) {
    case SyncEventCheck::authentication:
      check = t.cloudSyncStuckCheckAuthentication();
      advice = t.cloudSyncStuckAdviceKey();
      break;
    case SyncEventCheck::decompression:
      check = t.cloudSyncStuckCheckDecompression();
      advice = t.cloudSyncStuckAdviceRestore();
      break;
    case SyncEventCheck::ciphertext:
      check = t.cloudSyncStuckCheckCiphertext();
      advice = t.cloudSyncStuckAdviceRestore();
      break;
    case SyncEventCheck::wellFormed:
      check = t.cloudSyncStuckCheckWellFormed();
      advice = t.cloudSyncStuckAdviceSupport();
      break;
  }
  const QString line = t.cloudSyncStuckEvent(QString::fromStdString(stuck->eventId), stuck->seq, check);
  return shown == SyncErrorAdvice::shown ? t.cloudSyncStuckLine(line, advice) : line;
}

}  // namespace cindral::sync
