/*
 * Turns whatever was thrown into a Failure, and a Failure into text for logs or for the screen. A
 * caught error enters as an exception_ptr; mapErrorToFailure rethrows it to learn its type and
 * hands HTTP client errors to mapHttpClientException, which chooses the kind. From then on the
 * kind alone decides the sentence localizedMessage returns, while the message and status code go
 * into toString and what().
 */
#include "core/error/failure.h"

#include "core/network/http_types.h"
#include "l10n/generated/app_localizations.h"

namespace cindral {

QString failureKindName(FailureKind kind) {
  // There is no default label, so a compiler that checks enum switches can point out a kind added
  // without a name. unknown breaks out to share the last return with values outside the enum.
  switch (kind) {
    case FailureKind::network:
      return QStringLiteral("network");
    case FailureKind::timeout:
      return QStringLiteral("timeout");
    case FailureKind::unauthorized:
      return QStringLiteral("unauthorized");
    case FailureKind::forbidden:
      return QStringLiteral("forbidden");
    case FailureKind::notFound:
      return QStringLiteral("notFound");
    case FailureKind::server:
      return QStringLiteral("server");
    case FailureKind::request:
      return QStringLiteral("request");
    case FailureKind::cancelled:
      return QStringLiteral("cancelled");
    case FailureKind::parse:
      return QStringLiteral("parse");
    case FailureKind::database:
      return QStringLiteral("database");
    case FailureKind::unknown:
      break;
  }
  return QStringLiteral("unknown");
}

QString failureKindText(FailureKind kind) { return QStringLiteral("FailureKind.") + failureKindName(kind); }

// what_ is built by toString(), which reads the other three members, so it must stay declared
// after them: members are initialised in declaration order, not in the order written here. Keeping
// the text as a member gives what() a pointer that outlives the call.
Failure::Failure(FailureKind kind, QString message, std::optional<int> statusCode)
    : kind_(kind), message_(std::move(message)), statusCode_(statusCode), what_(toString().toStdString()) {}

QString Failure::toString() const {
  QString text = QStringLiteral("Failure(") + failureKindText(kind_);
  // Kind server with status 503 and message "Server error" gives "Failure(FailureKind.server
  // (503)): Server error".
  if (statusCode_) text += QStringLiteral(" (") + QString::number(*statusCode_) + u')';
  return text + QStringLiteral("): ") + message_;
}

Failure mapHttpClientException(const HttpClientException& error) {
  using Kind = HttpClientExceptionKind;
  // Prefers the error's own message; an absent or empty one gives way to the fallback.
  const auto messageOr = [&](const char* fallback) {
    const std::optional<QString>& m = error.message();
    return m && !m->isEmpty() ? *m : QString::fromLatin1(fallback);
  };
  switch (error.kind()) {
    case Kind::connectionTimeout:
    case Kind::sendTimeout:
    case Kind::receiveTimeout:
      return Failure(FailureKind::timeout, messageOr("Request timed out"));
    case Kind::badCertificate:
      return Failure(FailureKind::network, QStringLiteral("The server certificate is not valid"));
    case Kind::badResponse: {
      // Tests run from exact codes to the broad range. An absent status equals none of the numbers
      // and fails the range test, so it ends as request without a status; 418 ends there too but
      // keeps its number, and 503 becomes server with 503.
      const std::optional<int> status = error.statusCode();
      if (status == 401) return Failure(FailureKind::unauthorized, QStringLiteral("Unauthorized"), 401);
      if (status == 403) return Failure(FailureKind::forbidden, QStringLiteral("Forbidden"), 403);
      if (status == 404) return Failure(FailureKind::notFound, QStringLiteral("Not found"), 404);
      if (status && *status >= 500) return Failure(FailureKind::server, QStringLiteral("Server error"), status);
      return Failure(FailureKind::request, messageOr("Request failed"), status);
    }
    case Kind::cancel:
      return Failure(FailureKind::cancelled, QStringLiteral("Request cancelled"));
    case Kind::connectionError:
      return Failure(FailureKind::network, messageOr("Network connection failed"));
    case Kind::unknown:
      break;
  }
  return Failure(FailureKind::unknown, messageOr("Unknown network error"));
}

Failure mapErrorToFailure(std::exception_ptr error) {
  // rethrow_exception requires a non-null pointer, so null is answered before the try.
  if (!error) return Failure(FailureKind::unknown, QStringLiteral("Unknown error"));
  try {
    // Rethrowing is how the type behind an exception_ptr is recovered. Failure derives from
    // std::exception, so its handler must come before the general one, which would reduce it to
    // kind unknown and drop its status.
    std::rethrow_exception(error);
  } catch (const Failure& failure) {
    return failure;
  } catch (const HttpClientException& e) {
    return mapHttpClientException(e);
  } catch (const std::exception& e) {
    return Failure(FailureKind::unknown, QString::fromUtf8(e.what()));
  } catch (...) {
  }
  return Failure(FailureKind::unknown, QStringLiteral("Unknown error"));
}

QString localizedMessage(const Failure& failure, const AppLocalizations& l10n) {
  switch (failure.kind()) {
    case FailureKind::network:
      return l10n.failureNetwork();
    case FailureKind::timeout:
      return l10n.failureTimeout();
    case FailureKind::unauthorized:
      return l10n.failureUnauthorized();
    case FailureKind::forbidden:
      return l10n.failureForbidden();
    case FailureKind::notFound:
      return l10n.failureNotFound();
    case FailureKind::server:
      return l10n.failureServer();
    case FailureKind::request:
      return l10n.failureRequest();
    case FailureKind::cancelled:
      return l10n.failureCancelled();
    case FailureKind::parse:
      return l10n.failureParse();
    case FailureKind::database:
      return l10n.failureDatabase();
    case FailureKind::unknown:
      break;
  }
  return l10n.failureUnknown();
}

QString localizedMessage(const Failure& failure) { return localizedMessage(failure, AppLocalizations::of()); }

QString failureText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const Failure& e) {
    return localizedMessage(e);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return AppLocalizations::of().commonUnexpectedError();
  }
}

}  // namespace cindral
