#pragma once
// Inbox pieces without a window: the size text of the limits dialog, the
// mark-read batches, and the generation guard that lets only the latest
// list request land.

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <functional>

namespace cindral::mail {

// The text a mail page shows for a failure: a mailbox refusal's message,
// else the error's own text.
QString mailFailureText(const std::exception_ptr& error);

// "1023 B", "1 KB" … "1024 KB", then "1.0 MB".
QString formatMailSize(std::int64_t bytes);

inline constexpr int kMailMarkReadBatch = 100;
// The ids in selection order, in consecutive batches of at most 100.
QList<QStringList> mailMarkReadBatches(const QStringList& ids);

// Sends the batches one after the other, each awaited; a failure stops the
// rest (those sent stay marked). The number of ids sent.
using MarkReadBatch = std::function<QCoro::Task<void>(QStringList ids)>;
QCoro::Task<int> markMailsReadInBatches(QStringList ids, MarkReadBatch send);

// Each list request takes a ticket; a reply applies only while its ticket is
// the latest, so a slow reply of an old filter or page never lands.
class MailListGeneration {
 public:
  std::uint64_t next() { return ++current_; }
  bool isCurrent(std::uint64_t ticket) const { return ticket == current_; }

 private:
  std::uint64_t current_ = 0;
};

}  // namespace cindral::mail
