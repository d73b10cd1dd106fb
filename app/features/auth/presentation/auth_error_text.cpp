/*
 * Picks the text for a failure by rethrowing it and looking at its type.
 */
#include "features/auth/presentation/auth_error_text.h"

#include "features/auth/data/auth_repository.h"
#include "features/auth/domain/auth_exception.h"
#include "l10n/generated/app_localizations.h"

namespace cindral {

namespace {

bool isInvalidCredentials(const AuthException& e) {
  // Either status is enough, whatever the code; the codes below cover replies with another status.
  if (e.statusCode() == 400 || e.statusCode() == 401) return true;
  const QString& code = e.code();
  return code == u"invalid_credentials" || code == u"invalid_credential" || code == u"account_invalid" ||
         code == u"unauthorized";
}

}  // namespace

QString authErrorText(std::exception_ptr error, bool accountLogin) {
  if (!error) return AppLocalizations::of().failureUnknown();
  try {
    std::rethrow_exception(error);
  } catch (const AuthException& e) {
    if (accountLogin && isInvalidCredentials(e)) return AppLocalizations::of().accountSignInInvalid();
    return e.message();
  } catch (...) {
  }
  // An exception of another type lands here; error still holds it after the rethrow.
  return describeAuthFailure(error);
}

}  // namespace cindral
