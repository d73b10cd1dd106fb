/*
 * Turns failures and byte counts into display text and sends mark-read requests in slices.
 * markMailsReadInBatches cuts the ids with mailMarkReadBatches and awaits each slice before the
 * next.
 */
#include "features/mail/presentation/mail_inbox_logic.h"

#include <utility>

#include "features/mail/data/mail_api.h"

namespace cindral::mail {

// A null pointer and an exception of a non-standard type both end at "?".
QString mailFailureText(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const MailApiException& e) {
    return e.message();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
  }
  return QStringLiteral("?");
}

QString formatMailSize(std::int64_t bytes) {
  if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
  // From 1 MiB on: 1310720 bytes give 13 tenths, "1.3 MB"; one byte below 1 MiB still prints "1024
  // KB".
  if (bytes > 1048575) {
    // Tenths of a MiB, rounded half up, in integers.
    const std::int64_t tenths = (bytes * 10 + 524288) / 1048576;
    return QString::number(tenths / 10) + QLatin1Char('.') + QString::number(tenths % 10) + QStringLiteral(" MB");
  }
  return QString::number((bytes + 512) / 1024) + QStringLiteral(" KB");
}

QList<QStringList> mailMarkReadBatches(const QStringList& ids) {
  QList<QStringList> batches;
  // mid() stops at the list's end: 250 ids give 100, 100 and 50.
  for (qsizetype i = 0; i < ids.size(); i += kMailMarkReadBatch) batches << ids.mid(i, kMailMarkReadBatch);
  return batches;
}

QCoro::Task<int> markMailsReadInBatches(QStringList ids, MarkReadBatch send) {
  int sent = 0;
  // A named list: a temporary in a range-for does not outlive a suspension
  // on every compiler.
  QList<QStringList> batches = mailMarkReadBatches(ids);
  for (QStringList& batch : batches) {
    // Read before the move, which gives the batch away.
    const int size = static_cast<int>(batch.size());
    co_await send(std::move(batch));
    sent += size;
  }
  co_return sent;
}

}  // namespace cindral::mail
