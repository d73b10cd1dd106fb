// The daily widget on the live providers, the day detail opener and the
// registration of the kind's view.
#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QtQml>

#include <chrono>
#include <memory>

#include "core/finance_settings/finance_settings.h"
#include "core/providers/providers.h"
#include "features/dashboard/data/current_day_provider.h"
#include "features/dashboard/data/pnl_providers.h"
#include "features/dashboard/presentation/dashboard_widget_views.h"
#include "features/dashboard/presentation/provider_bindings.h"
#include "features/dashboard/presentation/widgets/daily_pnl/daily_pnl_calendar_view.h"
#include "features/dashboard/presentation/widgets/daily_pnl/daily_pnl_day_detail.h"
#include "features/dashboard/presentation/widgets/daily_pnl/daily_pnl_editor.h"
#include "features/dashboard/presentation/widgets/daily_pnl/daily_pnl_widget.h"
#include "features/dashboard/presentation/widgets/holdings/holdings_qml.h"
#include "features/portfolio/data/portfolio_service.h"
#include "features/portfolio/domain/kernel/kernel_result.h"

namespace cindral::dashboard {

namespace {

// Waits for the current kernel result, then opens the dialog on it unless
// the widget went away meanwhile. Everything by value: this outlives the
// click that started it.
QCoro::Task<void> openDayDetail(ProviderContainer* scope, QPointer<DailyPnlWidgetModel> model, QDate day,
                                DailyPnlCalendarRequest request) {
  kernel::SharedKernelResult result;
  try {
    // scope is a plain pointer, unlike the guarded model, so the container has to outlive this
    // wait.
    result = co_await scope->future(portfolio::kernelResultProvider);
  } catch (...) {
    co_return;  // the widget shows the failure itself
  }
  // The model can be destroyed during the wait, which turns the QPointer null, so it is tested
  // only after the co_await. Nothing below suspends again, so one test is enough.
  if (!model || !result) co_return;
  std::shared_ptr<const PnlSeriesCache> cache;
  const auto cached = scope->read(pnlSeriesCacheProvider);
  // The cache is passed on only if it was built from this very result object, compared by address.
  // If the kernel has been recomputed and the cache still refers to the previous result, the
  // dialog gets a null cache. The comparison must precede the move of result below.
  if (cached.hasValue() && cached.value() && &cached.value()->result() == result.get()) cache = cached.value();
  auto* dialog = new DailyPnlDayDetailDialogModel(day, std::move(request), std::move(result), std::move(cache),
                                                  model->accent(), model.data());
  emit model->dialogRequested(dialog);
}

}  // namespace

QObject* makeDailyPnlWidgetViewModel(ProviderContainer& scope, const DashboardWidgetBuildContext& context,
                                     const DashboardWidgetPreviewData*, QObject* parent) {
  auto* model = new DailyPnlWidgetModel(parent);
  model->setFirstWeekday(dailyPnlFirstWeekday(QLocale()));
  model->setContext(context.instance, context.size, context.editing, context.preview);
  if (context.preview) {
    model->setBaseCurrency(QString::fromStdString(context.baseCurrency));
    // QDateTime counts milliseconds from the epoch and converts to local time, so today is the
    // local calendar day of context.now: 23:30 UTC is already the next day in a UTC+1 zone.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(context.now.time_since_epoch()).count();
    model->setToday(QDateTime::fromMSecsSinceEpoch(ms).date());
    model->showPreview();
    return model;
  }
  ProviderContainer* container = &scope;
  followBaseCurrency(scope, model);
  // The callback holds a bare pointer to the model, so the subscription must not outlast it; that
  // is why it goes to keep together with the model. Firing immediately delivers a day that is
  // already known, without waiting for the next change.
  keep(model, scope.listen(
                  currentDayProvider,
                  [model](const AsyncValue<std::string>& v) {
                    // A loading or failed value is skipped, which leaves the last day in place.
                    // The text is an ISO date such as "2026-12-01".
                    if (v.hasValue()) model->setToday(QDate::fromString(QString::fromStdString(v.value()), Qt::ISODate));
                  },
                  ListenOptions{.fireImmediately = true}));
  // One copy of the request serves both the calendar data and the opener, so a day's dialog is
  // opened with the same settings as the calendar it was clicked in.
  const DailyPnlCalendarRequest request = model->request();
  followWidgetMetrics(scope, model, &DailyPnlWidgetModel::setData, dailyPnlCalendarDataProvider, request,
                      portfolio::kernelResultProvider);
  // The opener is decided here, once, from the context's editing flag; a model built for editing
  // never receives one from this function.
  if (!context.editing) {
    QPointer<DailyPnlWidgetModel> guard(model);
    // The returned task is dropped, yet the coroutine runs on, since a QCoro task starts at once
    // and is not cancelled by discarding it. The guard, not the bare model pointer, is captured
    // for that reason.
    model->setOpener([container, guard, request](QDate day) { openDayDetail(container, guard, day, request); });
  }
  return model;
}

// Runs its body once; the unlocked flag assumes calls from a single thread.
void registerDailyPnlDashboardWidget() {
  static bool done = false;
  if (done) return;
  done = true;
  registerHoldingsWidgetQmlTypes();  // the day dialog's nav buttons
  registerDashboardWidgetView({"daily_pnl", kDailyPnlWidgetUrl, makeDailyPnlWidgetViewModel});
  const char* uri = "Cindral.Dashboard.DailyPnl";
  // QML may refer to these three types by name but cannot create them; attempting it reports the
  // given text.
  qmlRegisterUncreatableType<DailyPnlWidgetModel>(uri, 1, 0, "DailyPnlWidgetModel", QStringLiteral("From C++"));
  qmlRegisterUncreatableType<DailyPnlDayDetailDialogModel>(uri, 1, 0, "DailyPnlDayDetailDialogModel",
                                                           QStringLiteral("From C++"));
  qmlRegisterUncreatableType<DailyPnlEditorModel>(uri, 1, 0, "DailyPnlEditorModel", QStringLiteral("From C++"));
}

}  // namespace cindral::dashboard
