#pragma once
// The one error value that crosses layers: a kind from a fixed list, a
// technical message for the logs, and the HTTP status when an answer came.
// Screens show only the kind's localised sentence.

#include <QString>

#include <array>
#include <exception>
#include <optional>
#include <string>

namespace cindral {

class AppLocalizations;
class HttpClientException;

enum class FailureKind {
  network,
  timeout,
  unauthorized,
  forbidden,
  notFound,
  server,
  request,
  cancelled,
  parse,
  database,
  unknown,
};

inline constexpr std::array<FailureKind, 11> kFailureKinds{
    FailureKind::network,  FailureKind::timeout,   FailureKind::unauthorized, FailureKind::forbidden,
    FailureKind::notFound, FailureKind::server,    FailureKind::request,      FailureKind::cancelled,
    FailureKind::parse,    FailureKind::database,  FailureKind::unknown};

// "network", "notFound", ...
QString failureKindName(FailureKind kind);
// "FailureKind.network", ...
QString failureKindText(FailureKind kind);

// Immutable; may be thrown or carried as a value.
class Failure : public std::exception {
 public:
  Failure(FailureKind kind, QString message, std::optional<int> statusCode = std::nullopt);

  FailureKind kind() const { return kind_; }
  const QString& message() const { return message_; }
  std::optional<int> statusCode() const { return statusCode_; }

  // "Failure(FailureKind.unauthorized (401)): Unauthorized"; without a
  // status there is no " (...)" part.
  QString toString() const;
  const char* what() const noexcept override { return what_.c_str(); }

  friend bool operator==(const Failure& a, const Failure& b) {
    return a.kind_ == b.kind_ && a.message_ == b.message_ && a.statusCode_ == b.statusCode_;
  }

 private:
  FailureKind kind_;
  QString message_;
  std::optional<int> statusCode_;
  std::string what_;
};

Failure mapHttpClientException(const HttpClientException& error);

// A Failure comes back unchanged, a failure of the HTTP client is mapped,
// anything else becomes kind unknown with the error's text. Never throws.
Failure mapErrorToFailure(std::exception_ptr error);

// The user's sentence for the failure's kind, from the given text table.
QString localizedMessage(const Failure& failure, const AppLocalizations& l10n);
// The same from the current text table (AppLocalizations::of()).
QString localizedMessage(const Failure& failure);

// What a page shows for a failed action: a Failure's localised sentence, any
// other error's own text (our services throw sentences meant for the user),
// the common unexpected-error sentence for anything that is not a
// std::exception.
QString failureText(std::exception_ptr error);

}  // namespace cindral
