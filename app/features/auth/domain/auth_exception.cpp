/*
 * Builds the exception's text and decides which failures end a session.
 */
#include "features/auth/domain/auth_exception.h"

namespace cindral {

AuthException::AuthException(QString code, QString message, std::optional<int> statusCode)
    : code_(std::move(code)), message_(std::move(message)), statusCode_(statusCode) {
  // Kept as a member so the pointer what() returns stays valid as long as the exception.
  what_ = toString().toStdString();
}

bool AuthException::isSessionInvalidation() const {
  if (code_ == u"unauthorized" || code_ == u"token_expired" || code_ == u"refresh_reused" ||
      code_ == u"device_revoked" || code_ == u"identity_invalid") {
    return true;
  }
  // Either status suffices whatever the code; an absent status equals neither.
  return statusCode_ == 400 || statusCode_ == 401;
}

QString AuthException::toString() const { return QStringLiteral("AuthException(") + code_ + QStringLiteral("): ") + message_; }

}  // namespace cindral
