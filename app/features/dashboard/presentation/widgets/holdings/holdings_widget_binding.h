#pragma once
// Feeds a live holdings widget model from the providers: the holdings
// metrics of the widget's accounts and display currency, the stored
// targets of its logical id (converted to the display currency), the FX
// service, the volatility index and the base currency. Retry invalidates
// the kernel result and the metrics; the target store is the widget target
// repository.

#include <QObject>

#include <vector>

#include "core/providers/providers.h"
#include "features/dashboard/domain/dashboard_models.h"
#include "features/dashboard/domain/holdings_metrics.h"

namespace cindral::dashboard {

class HoldingsWidgetModel;
enum class HoldingsWidgetKind;
struct DashboardWidgetBuildContext;

// The model of a placed widget: a preview reads nothing, a live body is
// bound to the providers of `scope` (which must outlive the model).
HoldingsWidgetModel* makeHoldingsWidgetModel(HoldingsWidgetKind kind, const DashboardWidgetBuildContext& context,
                                             ProviderContainer* scope, QObject* parent = nullptr);

class HoldingsWidgetLiveBinding : public QObject {
  Q_OBJECT
 public:
  // Parented to the model; `scope` outlives both.
  HoldingsWidgetLiveBinding(ProviderContainer& scope, HoldingsWidgetModel* model,
                            const DashboardWidgetInstance& instance);

 private:
  void refresh();

  ProviderContainer& scope_;
  HoldingsWidgetModel* model_;
  HoldingsRequest request_;
  std::string logicalId_;
  std::vector<ProviderSubscription> subscriptions_;
};

}  // namespace cindral::dashboard
