/*
 * Awaits the portfolio's kernel result on behalf of the CSV export.
 */
#include "features/export/data/export_providers.h"

#include "features/portfolio/data/portfolio_service.h"

namespace cindral::exporting {

// Taken by value, `ref` lives in the coroutine frame across the suspension.
QCoro::Task<SharedKernelResultRef> currentKernelResult(Ref ref) {
  co_return co_await ref.future(portfolio::kernelResultProvider);
}

}  // namespace cindral::exporting
