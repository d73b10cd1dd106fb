#pragma once
// The values that travel through the HTTP client and its interceptor chain:
// request options, responses, failures and the cancel token.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json_fwd.hpp>

namespace cindral {

using Json = nlohmann::ordered_json;

// A request body or the data of a response: nothing, decoded JSON, text or
// raw bytes. Copies share the JSON document.
class HttpData {
 public:
  enum class Kind { none, json, text, bytes };

  HttpData() = default;
  static HttpData fromJson(Json value);
  static HttpData fromText(QString text);
  static HttpData fromBytes(QByteArray bytes);

  Kind kind() const { return kind_; }
  bool isNone() const { return kind_ == Kind::none; }
  // The JSON document, or null for any other kind.
  const Json* json() const { return json_.get(); }
  const QString& text() const { return text_; }
  const QByteArray& bytes() const { return bytes_; }

 private:
  Kind kind_ = Kind::none;
  std::shared_ptr<const Json> json_;
  QString text_;
  QByteArray bytes_;
};

// Header fields in the order they were set; names compare without case.
class HttpHeaders {
 public:
  using Entry = std::pair<QString, QString>;

  HttpHeaders() = default;
  HttpHeaders(std::initializer_list<Entry> entries);

  std::optional<QString> value(QStringView name) const;
  bool contains(QStringView name) const { return value(name).has_value(); }
  // Replaces every field of that name.
  void set(const QString& name, const QString& value);
  void remove(QStringView name);
  // Fields of `other` replace those of the same name here.
  void merge(const HttpHeaders& other);
  const QList<Entry>& entries() const { return entries_; }
  bool isEmpty() const { return entries_.isEmpty(); }

 private:
  QList<Entry> entries_;
};

// Query parameters in order; a name may repeat.
using QueryParameters = QList<std::pair<QString, QString>>;

class CancelToken;

// How a response body is read: by its Content-Type (JSON content decoded,
// anything else as UTF-8 text), or always as JSON, UTF-8 text or raw bytes
// (for services that answer in other encodings or mislabel their content).
enum class ResponseType { automatic, json, text, bytes };

struct RequestOptions {
  QString method = QStringLiteral("GET");
  QString baseUrl;
  // Relative to the base URL, or an absolute http(s) URL of its own.
  QString path;
  QueryParameters queryParameters;
  HttpHeaders headers;
  HttpData data;
  // Text-keyed extras that interceptors use to pass state along with one
  // request; they travel into every re-send of the same options.
  QVariantMap extra;
  std::shared_ptr<CancelToken> cancelToken;
  // Bytes of the body sent so far and in all.
  std::function<void(qint64 sent, qint64 total)> onSendProgress;
  // The most bytes of response body accepted (0: no limit). A larger
  // announced length is refused before the body is read, and reading stops
  // as soon as more arrives; either fails the request.
  qint64 maxResponseBytes = 0;
  std::chrono::milliseconds connectTimeout{0};
  std::chrono::milliseconds sendTimeout{0};
  std::chrono::milliseconds receiveTimeout{0};
  // The whole attempt, from sending to the last byte of the answer (0:
  // none). Unlike the receive time-out it does not restart with each byte.
  std::chrono::milliseconds deadline{0};
  ResponseType responseType = ResponseType::automatic;

  // The full request URI: base URL and path (or the absolute path), with
  // the query parameters appended to any query the path carries.
  QUrl uri() const;
};

struct HttpResponse {
  int statusCode = 0;
  QString statusMessage;
  HttpHeaders headers;
  HttpData data;
  RequestOptions requestOptions;
};

enum class HttpClientExceptionKind {
  connectionTimeout,
  sendTimeout,
  receiveTimeout,
  badCertificate,
  badResponse,
  cancel,
  connectionError,
  unknown,
};

// "connectionTimeout", "badResponse", ...: the names log lines use.
QString httpClientExceptionKindName(HttpClientExceptionKind kind);

// A failure of the HTTP client: its kind, the request, the response when the
// server answered, a message, and the underlying error's text when there was
// one (a format error when a 2xx body could not be decoded).
class HttpClientException : public std::exception {
 public:
  using Kind = HttpClientExceptionKind;

  HttpClientException(Kind kind, RequestOptions requestOptions, std::optional<HttpResponse> response = std::nullopt,
                      std::optional<QString> message = std::nullopt, std::optional<QString> error = std::nullopt,
                      bool formatError = false);

  Kind kind() const { return kind_; }
  const RequestOptions& requestOptions() const { return requestOptions_; }
  RequestOptions& requestOptions() { return requestOptions_; }
  const HttpResponse* response() const { return response_ ? &*response_ : nullptr; }
  std::optional<int> statusCode() const;
  const std::optional<QString>& message() const { return message_; }
  const std::optional<QString>& error() const { return error_; }
  bool isFormatError() const { return formatError_; }

  // "HttpClientException [badResponse]: message".
  QString toString() const;
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  Kind kind_;
  RequestOptions requestOptions_;
  std::optional<HttpResponse> response_;
  std::optional<QString> message_;
  std::optional<QString> error_;
  bool formatError_ = false;
  std::string what_;
};

// Cancels the requests that carry it: a running transfer is aborted, a
// request not yet sent fails at once, and no re-send follows. One thread.
class CancelToken {
 public:
  void cancel(QString reason = {});
  bool isCancelled() const { return cancelled_; }
  const QString& reason() const { return reason_; }

  // Runs once when the token is cancelled (at once if it already is).
  int addListener(std::function<void()> listener);
  void removeListener(int id);

 private:
  bool cancelled_ = false;
  QString reason_;
  int nextId_ = 1;
  std::map<int, std::function<void()>> listeners_;
};

}  // namespace cindral
