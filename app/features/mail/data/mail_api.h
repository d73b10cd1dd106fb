#pragma once
// The client of the forwarding mailbox on the maker's API server: the
// mailbox itself, the list of stored mails, one mail with its raw message,
// and marking mails read. Every failure of the HTTP client reaches the
// caller as MailApiException.

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "features/mail/data/mail_records.h"

namespace cindral {

class HttpClient;
class HttpClientException;

class MailApiException : public std::exception {
 public:
  explicit MailApiException(QString message) : message_(std::move(message)), what_(message_.toStdString()) {}
  const QString& message() const { return message_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  QString message_;
  std::string what_;
};

class MailApi {
 public:
  static constexpr int kPageSize = 30;

  explicit MailApi(std::shared_ptr<HttpClient> client);

  // None when the user has no mailbox yet.
  QCoro::Task<std::optional<MailboxInfo>> fetchMailbox();
  QCoro::Task<MailboxInfo> createMailbox();
  QCoro::Task<MailboxInfo> rotate();
  QCoro::Task<MailboxInfo> setEnabled(bool enabled);
  QCoro::Task<MailPage> list(QString status, std::optional<QString> cursor = std::nullopt);
  QCoro::Task<MailDetail> detail(QString id);
  // The raw RFC 822 message; empty when the reply has no body.
  QCoro::Task<QByteArray> raw(QString id);
  QCoro::Task<MailReadResult> markRead(QStringList ids);
  QCoro::Task<MailReadResult> markReadSingle(QString id, std::optional<QString> activityId = std::nullopt);

  // "/v1/mail/" + the id encoded as one path segment.
  static QString mailPath(const QString& id);
  // The message of a client failure: the server's error message, else the
  // client's own, else "Mail request failed.".
  static QString failureMessage(const HttpClientException& failure);

 private:
  std::shared_ptr<HttpClient> client_;
};

}  // namespace cindral
