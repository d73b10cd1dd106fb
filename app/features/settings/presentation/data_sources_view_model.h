#pragma once
// The market-data sources page: the four quote providers in their fallback
// order with what each delivers, moving one up or down (the stored
// priorities), and a health test of all of them. Also the detail line of the
// compact health list that the diagnostics section shows.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <tuple>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/market_data/provider_health_service.h"
#include "core/market_data/provider_registry.h"

namespace cindral {

class ProviderContainer;
class ProviderSubscription;

// The provider ids in the order priorities sort: stored number, else the
// default (YAHOO 1, SINA 2, TENCENT 3, CURRENCY_API 4); ties keep the list
// order YAHOO, TENCENT, SINA, CURRENCY_API.
QStringList orderedProviderIds(const market_data::ProviderPriorities& stored);
// The title of a provider id in the current language; an unknown id as it stands.
QString providerDisplayName(const QString& id);

// One status as the health list shows it: "Reachable · 42ms", "Unreachable ·
// HTTP 503", a timeout's own text, or the error cut to 100 characters.
QString sourceHealthDetail(const market_data::ProviderHealthStatus& status);

// [{id, reachable, detail, error}] in the map's order, for SourceHealthList.qml.
QVariantList sourceHealthRows(const market_data::ProviderHealthMap& health);

class DataSourcesViewModel : public QObject {
  Q_OBJECT
  // [{id, chips, coverage, rate, status, statusKind ("none", "ok", "error"), canUp, canDown}]
  Q_PROPERTY(QVariantList cards READ cards NOTIFY cardsChanged)
  Q_PROPERTY(bool testing READ testing NOTIFY testingChanged)

 public:
  explicit DataSourcesViewModel(ProviderContainer& scope, QObject* parent = nullptr);
  ~DataSourcesViewModel() override;

  QVariantList cards() const;
  bool testing() const { return testing_; }
  QStringList order() const { return order_; }

  Q_INVOKABLE void move(int position, int step) { std::ignore = moveProvider(position, step); }
  Q_INVOKABLE void testAll() { std::ignore = testProviders(); }

  // Writes "provider.priority.<id>" 0..3 in the new order, one after the other.
  QCoro::Task<void> moveProvider(int position, int step);
  QCoro::Task<void> testProviders();

 signals:
  void cardsChanged();
  void testingChanged();
  void snackbar(const QString& text, bool isError);

 private:
  ProviderContainer& scope_;
  std::vector<std::unique_ptr<ProviderSubscription>> subs_;
  QStringList order_;
  market_data::ProviderHealthMap health_;
  bool testing_ = false;
};

}  // namespace cindral
