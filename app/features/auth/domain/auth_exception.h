#pragma once
// A failure of the cloud account: a machine-readable code (the server's or
// one the client makes), a message screens may show, and the HTTP status of
// the failing reply when there was one.

#include <QString>
#include <QStringView>

#include <exception>
#include <optional>
#include <string>

namespace cindral {

class AuthException : public std::exception {
 public:
  AuthException(QString code, QString message, std::optional<int> statusCode = std::nullopt);

  const QString& code() const { return code_; }
  const QString& message() const { return message_; }
  const std::optional<int>& statusCode() const { return statusCode_; }

  // The codes and statuses after which a refreshed session cannot be had.
  bool isSessionInvalidation() const;

  // "AuthException(code): message".
  QString toString() const;
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  QString code_;
  QString message_;
  std::optional<int> statusCode_;
  std::string what_;
};

// Client-made codes. "cancelled" (a refresh overtaken by a newer session)
// and "canceled" (the user cancelled in the browser) are different codes.
namespace auth_codes {
inline constexpr QStringView kNetworkError = u"network_error";
inline constexpr QStringView kUnauthorized = u"unauthorized";
inline constexpr QStringView kCancelled = u"cancelled";
inline constexpr QStringView kCanceled = u"canceled";
inline constexpr QStringView kInvalidResponse = u"invalid_response";
inline constexpr QStringView kAccountSwitchRequired = u"account_switch_required";
inline constexpr QStringView kUnsupportedPlatform = u"unsupported_platform";
inline constexpr QStringView kIdentityInvalid = u"identity_invalid";
inline constexpr QStringView kTimeout = u"timeout";
}  // namespace auth_codes

}  // namespace cindral
