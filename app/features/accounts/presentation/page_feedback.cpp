#include "features/accounts/presentation/page_feedback.h"

#include "l10n/generated/app_localizations.h"

namespace cindral::accounts {

QString failureText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return AppLocalizations::of().commonUnexpectedError();
  }
}

QCoro::Task<QString> failureOf(QCoro::Task<void> task) {
  try {
    co_await std::move(task);
  } catch (...) {
    co_return failureText(std::current_exception());
  }
  co_return QString();
}

}  // namespace cindral::accounts
