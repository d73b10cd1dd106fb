#include "features/mail/data/mail_api.h"

#include <QUrl>

#include "core/network/http_client.h"
#include "features/mail/data/mail_json.h"

namespace cindral {

using mail_json::Json;

namespace {

Json replyObject(const HttpData& data) {
  switch (data.kind()) {
    case HttpData::Kind::json:
      return mail_json::asMap(data.json());
    case HttpData::Kind::text:
      return mail_json::asMapFromText(data.text());
    case HttpData::Kind::bytes:
      return mail_json::asMapFromText(QString::fromUtf8(data.bytes()));
    case HttpData::Kind::none:
      break;
  }
  return Json::object();
}

// The body of a success: a JSON object, or the answer is malformed (an
// empty or non-JSON 200 is no mailbox and no page).
Json successObject(const HttpResponse& response) {
  const Json* json = response.data.json();
  if (!json || !json->is_object()) throw MailApiException(QStringLiteral("The mail server sent a malformed answer."));
  return *json;
}

// Raw messages are mails; other answers are small JSON objects.
constexpr qint64 kRawMaxBytes = 40LL * 1024 * 1024;
constexpr qint64 kReplyMaxBytes = 4LL * 1024 * 1024;

RequestOptions jsonRequest(RequestOptions options) {
  options.responseType = ResponseType::json;
  options.maxResponseBytes = kReplyMaxBytes;
  return options;
}

MailboxInfo mailboxOf(const HttpResponse& response) {
  const Json body = successObject(response);
  return MailboxInfo::fromJson(mail_json::asMap(mail_json::member(body, "mailbox")));
}

// Runs one request; a failure of the client becomes MailApiException, any
// other error passes unchanged.
QCoro::Task<HttpResponse> run(std::shared_ptr<HttpClient> client, RequestOptions options) {
  try {
    co_return co_await client->fetch(std::move(options));
  } catch (const HttpClientException& failure) {
    throw MailApiException(MailApi::failureMessage(failure));
  }
}

}  // namespace

MailApi::MailApi(std::shared_ptr<HttpClient> client) : client_(std::move(client)) {}

QString MailApi::mailPath(const QString& id) {
  return QStringLiteral("/v1/mail/") + QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QString MailApi::failureMessage(const HttpClientException& failure) {
  Json body = Json::object();
  if (const HttpResponse* response = failure.response()) body = replyObject(response->data);
  const Json error = mail_json::asMap(mail_json::member(body, "error"));
  if (const Json* message = mail_json::member(error, "message"); message && message->is_string()) {
    return QString::fromStdString(message->get<std::string>());
  }
  if (failure.message()) return *failure.message();
  return QStringLiteral("Mail request failed.");
}

QCoro::Task<std::optional<MailboxInfo>> MailApi::fetchMailbox() {
  const HttpResponse response = co_await run(client_, jsonRequest(client_->newRequest(QStringLiteral("GET"), QStringLiteral("/v1/mailbox"))));
  const Json body = successObject(response);
  const Json* mailbox = mail_json::member(body, "mailbox");
  if (!mailbox || !mailbox->is_object()) co_return std::nullopt;
  co_return MailboxInfo::fromJson(*mailbox);
}

QCoro::Task<MailboxInfo> MailApi::createMailbox() {
  co_return mailboxOf(co_await run(client_, jsonRequest(client_->newRequest(QStringLiteral("POST"), QStringLiteral("/v1/mailbox")))));
}

QCoro::Task<MailboxInfo> MailApi::rotate() {
  co_return mailboxOf(
      co_await run(client_, jsonRequest(client_->newRequest(QStringLiteral("POST"), QStringLiteral("/v1/mailbox/rotate")))));
}

QCoro::Task<MailboxInfo> MailApi::setEnabled(bool enabled) {
  const QString path = enabled ? QStringLiteral("/v1/mailbox/enable") : QStringLiteral("/v1/mailbox/disable");
  co_return mailboxOf(co_await run(client_, jsonRequest(client_->newRequest(QStringLiteral("POST"), path))));
}

QCoro::Task<MailPage> MailApi::list(QString status, std::optional<QString> cursor) {
  RequestOptions options = client_->newRequest(QStringLiteral("GET"), QStringLiteral("/v1/mail"));
  options.queryParameters = {{QStringLiteral("status"), status}, {QStringLiteral("limit"), QString::number(kPageSize)}};
  if (cursor) options.queryParameters.append({QStringLiteral("cursor"), *cursor});
  const HttpResponse response = co_await run(client_, jsonRequest(std::move(options)));
  co_return MailPage::fromJson(successObject(response));
}

QCoro::Task<MailDetail> MailApi::detail(QString id) {
  const HttpResponse response = co_await run(client_, jsonRequest(client_->newRequest(QStringLiteral("GET"), mailPath(id))));
  co_return MailDetail::fromJson(successObject(response));
}

QCoro::Task<QByteArray> MailApi::raw(QString id) {
  RequestOptions options = client_->newRequest(QStringLiteral("GET"), mailPath(id) + QStringLiteral("/raw"));
  options.responseType = ResponseType::bytes;
  options.maxResponseBytes = kRawMaxBytes;
  const HttpResponse response = co_await run(client_, std::move(options));
  if (response.data.kind() == HttpData::Kind::bytes) co_return response.data.bytes();
  if (response.data.kind() == HttpData::Kind::text) co_return response.data.text().toUtf8();
  co_return QByteArray();
}

QCoro::Task<MailReadResult> MailApi::markRead(QStringList ids) {
  Json list = Json::array();
  for (const QString& id : ids) list.push_back(id.toStdString());
  RequestOptions options = client_->newRequest(QStringLiteral("POST"), QStringLiteral("/v1/mail/read"));
  options.data = HttpData::fromJson(Json{{"ids", std::move(list)}});
  const HttpResponse response = co_await run(client_, jsonRequest(std::move(options)));
  co_return MailReadResult::fromJson(successObject(response));
}

QCoro::Task<MailReadResult> MailApi::markReadSingle(QString id, std::optional<QString> activityId) {
  Json body = Json::object();
  if (activityId) body["activityId"] = activityId->toStdString();
  RequestOptions options = client_->newRequest(QStringLiteral("POST"), mailPath(id) + QStringLiteral("/read"));
  options.data = HttpData::fromJson(std::move(body));
  const HttpResponse response = co_await run(client_, jsonRequest(std::move(options)));
  co_return MailReadResult::fromJson(successObject(response));
}

}  // namespace cindral
