#pragma once
// Feeds the data-sync widget's view model from the providers (quote sync,
// mailbox, cloud events) and carries out its taps: a quote sync, a mailbox
// refresh, a cloud run, or a page. The dashboard's widget registry builds
// one per live widget; previews use the view model alone.
//
// A tap whose work is still running is ignored (the provider that turns the
// ring busy may report only after the next event-loop turn). Outcomes are
// reported through `notify` while the widget still exists, never after.
//
//   auto* model = new DataSyncWidgetViewModel(false, parent);
//   new DataSyncWidgetLive(scope, model, [router](QString path) { router->push(path); }, notify);

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

#include <QCoroTask>

#include "core/providers/providers.h"

namespace cindral::data_sync {
class DataSyncWidgetViewModel;
enum class RingTap;
}  // namespace cindral::data_sync

namespace cindral::sync {

class DataSyncWidgetLive : public QObject {
  Q_OBJECT
 public:
  using Navigate = std::function<void(const QString& path)>;
  using Notify = std::function<void(const QString& text, bool isError)>;

  // Lives as long as the view model (its parent).
  DataSyncWidgetLive(ProviderContainer& scope, data_sync::DataSyncWidgetViewModel* model, Navigate navigate,
                     Notify notify = {});
  ~DataSyncWidgetLive() override;

  void carryOut(data_sync::RingTap tap);
  // Whether the work of a tap (market, mail refresh, cloud run) still runs.
  bool working(data_sync::RingTap tap) const;

 private:
  void scheduleUpdate();
  void update();
  QCoro::Task<void> syncMarket();
  QCoro::Task<void> refreshMail();
  QCoro::Task<void> syncEvents();
  void notify(const QString& text, bool isError);

  ProviderContainer& scope_;
  QPointer<data_sync::DataSyncWidgetViewModel> model_;
  Navigate navigate_;
  Notify notify_;
  bool marketRunning_ = false;
  bool mailRunning_ = false;
  bool eventsRunning_ = false;
  std::vector<ProviderSubscription> subscriptions_;
  QMetaObject::Connection userIdConnection_;
  bool queued_ = false;
};

}  // namespace cindral::sync
