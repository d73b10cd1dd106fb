#pragma once
// Feeds the data-sync widget's view model from the providers (quote sync,
// mailbox, cloud events) and carries out its taps: a quote sync, a mailbox
// refresh, a cloud run, or a page. The dashboard's widget registry builds
// one per live widget; previews use the view model alone.
//
//   auto* model = new DataSyncWidgetViewModel(false, parent);
//   new DataSyncWidgetLive(scope, model, [router](QString path) { router->push(path); });

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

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

  // Lives as long as the view model (its parent).
  DataSyncWidgetLive(ProviderContainer& scope, data_sync::DataSyncWidgetViewModel* model, Navigate navigate);
  ~DataSyncWidgetLive() override;

  void carryOut(data_sync::RingTap tap);

 private:
  void scheduleUpdate();
  void update();

  ProviderContainer& scope_;
  QPointer<data_sync::DataSyncWidgetViewModel> model_;
  Navigate navigate_;
  std::vector<ProviderSubscription> subscriptions_;
  QMetaObject::Connection userIdConnection_;
  bool queued_ = false;
};

}  // namespace cindral::sync
