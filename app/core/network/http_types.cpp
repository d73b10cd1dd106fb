/*
 * Gives the values that pass through the client's chain their behaviour. Header writes funnel
 * through set(), which matches names without case, and uri() assembles the address afresh on each
 * call, so changes an interceptor makes to the options count. An exception fixes its what() text
 * at construction. A cancel token works once: cancel() flips the flag, then runs the listeners.
 */
#include "core/network/http_types.h"


#include <nlohmann/json.hpp>

namespace cindral {

HttpData HttpData::fromJson(Json value) {
  HttpData d;
  d.kind_ = Kind::json;
  d.json_ = std::make_shared<const Json>(std::move(value));
  return d;
}

HttpData HttpData::fromText(QString text) {
  HttpData d;
  d.kind_ = Kind::text;
  d.text_ = std::move(text);
  return d;
}

HttpData HttpData::fromBytes(QByteArray bytes) {
  HttpData d;
  d.kind_ = Kind::bytes;
  d.bytes_ = std::move(bytes);
  return d;
}

// Goes through set(), so names that differ just in case collapse into one field: the first
// spelling with the last value.
HttpHeaders::HttpHeaders(std::initializer_list<Entry> entries) {
  for (const Entry& e : entries) set(e.first, e.second);
}

std::optional<QString> HttpHeaders::value(QStringView name) const {
  for (const Entry& e : entries_) {
    if (name.compare(e.first, Qt::CaseInsensitive) == 0) return e.second;
  }
  return std::nullopt;
}

void HttpHeaders::set(const QString& name, const QString& value) {
  for (qsizetype i = 0; i < entries_.size(); ++i) {
    if (name.compare(entries_[i].first, Qt::CaseInsensitive) == 0) {
      entries_[i].second = value;
      // Later duplicates would contradict the new value.
      for (qsizetype j = entries_.size() - 1; j > i; --j) {
        if (name.compare(entries_[j].first, Qt::CaseInsensitive) == 0) entries_.removeAt(j);
      }
      return;
    }
  }
  entries_.append({name, value});
}

void HttpHeaders::remove(QStringView name) {
  entries_.removeIf([&](const Entry& e) { return name.compare(e.first, Qt::CaseInsensitive) == 0; });
}

void HttpHeaders::merge(const HttpHeaders& other) {
  for (const Entry& e : other.entries_) set(e.first, e.second);
}

QUrl RequestOptions::uri() const {
  QString text = path;
  const bool absolute = path.startsWith(u"http://", Qt::CaseInsensitive) ||
                        path.startsWith(u"https://", Qt::CaseInsensitive);
  if (!absolute) {
    // Slashes are trimmed on both sides of the joint so that one remains: "api/" and "/v1" give
    // "api/v1". An empty path gives the base without its trailing slash.
    QString base = baseUrl;
    while (base.endsWith(u'/')) base.chop(1);
    QString rest = path;
    while (rest.startsWith(u'/')) rest.remove(0, 1);
    text = rest.isEmpty() ? base : base + u'/' + rest;
  }
  QUrl url(text);
  if (!queryParameters.isEmpty()) {
    // Encoded here, so that "+", "&" and "=" inside a value stay data.
    QString query = url.query(QUrl::FullyEncoded);
    for (const auto& [name, value] : queryParameters) {
      if (!query.isEmpty()) query += u'&';
      query += QString::fromLatin1(QUrl::toPercentEncoding(name)) + u'=' +
               QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
    // The pairs are already percent-encoded, and strict mode takes them as they are. A path ending
    // in "?a=1" with the parameter b = "1+2" gives the query "a=1&b=1%2B2".
    url.setQuery(query, QUrl::StrictMode);
  }
  return url;
}

QString httpClientExceptionKindName(HttpClientExceptionKind kind) {
  switch (kind) {
    case HttpClientExceptionKind::connectionTimeout:
      return QStringLiteral("connectionTimeout");
    case HttpClientExceptionKind::sendTimeout:
      return QStringLiteral("sendTimeout");
    case HttpClientExceptionKind::receiveTimeout:
      return QStringLiteral("receiveTimeout");
    case HttpClientExceptionKind::badCertificate:
      return QStringLiteral("badCertificate");
    case HttpClientExceptionKind::badResponse:
      return QStringLiteral("badResponse");
    case HttpClientExceptionKind::cancel:
      return QStringLiteral("cancel");
    case HttpClientExceptionKind::connectionError:
      return QStringLiteral("connectionError");
    case HttpClientExceptionKind::unknown:
      break;
  }
  return QStringLiteral("unknown");
}

// what_ is built by toString(), which reads kind_, message_ and error_. Members initialise in
// declaration order, so what_ must stay declared after them.
HttpClientException::HttpClientException(Kind kind, RequestOptions requestOptions,
                                         std::optional<HttpResponse> response, std::optional<QString> message,
                                         std::optional<QString> error, bool formatError)
    : kind_(kind),
      requestOptions_(std::move(requestOptions)),
      response_(std::move(response)),
      message_(std::move(message)),
      error_(std::move(error)),
      formatError_(formatError),
      what_(toString().toStdString()) {}

std::optional<int> HttpClientException::statusCode() const {
  // A response still at the default status 0 counts as having no status.
  if (response_ && response_->statusCode > 0) return response_->statusCode;
  return std::nullopt;
}

QString HttpClientException::toString() const {
  QString text = QStringLiteral("HttpClientException [") + httpClientExceptionKindName(kind_) + QStringLiteral("]: ") +
                 message_.value_or(QString());
  // An error equal to the message is left out, so the same text isn't printed twice.
  if (error_ && *error_ != message_.value_or(QString())) text += QStringLiteral("\nError: ") + *error_;
  return text;
}

void CancelToken::cancel(QString reason) {
  // A repeated cancel() keeps the first reason and runs nothing.
  if (cancelled_) return;
  cancelled_ = true;
  reason_ = std::move(reason);
  // The map is moved out first because a listener may call removeListener(), which would otherwise
  // erase from the map being walked. The flag is already set, so a listener added meanwhile runs
  // at once.
  auto listeners = std::move(listeners_);
  listeners_.clear();
  for (auto& [id, listener] : listeners) listener();
}

int CancelToken::addListener(std::function<void()> listener) {
  if (cancelled_) {
    listener();
    // Ids start at 1, so 0 matches no listener and removeListener(0) does nothing.
    return 0;
  }
  const int id = nextId_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void CancelToken::removeListener(int id) { listeners_.erase(id); }

}  // namespace cindral
