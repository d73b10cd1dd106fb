/*
 * Builds the provider cards and health lines from a fixed table of facts, the stored priorities
 * and the last known health results. Two subscriptions feed order_ and health_, and each signals
 * cardsChanged, upon which cards() builds the whole list anew from both. A move does not touch
 * order_ itself: it writes priorities to the key-value store, and order_ is set only by the
 * priorities listener. The health test likewise leaves its results to the health listener and
 * handles only the testing flag, the closing message and a failure.
 */
#include "features/settings/presentation/data_sources_view_model.h"

#include <QPointer>
#include <QRegularExpression>
#include <QVariantMap>

#include <algorithm>
#include <array>

#include "core/database/daos/app_kv_dao.h"
#include "core/database/database_providers.h"
#include "core/market_data/market_data_providers.h"
#include "core/market_data/models.h"
#include "core/providers/providers.h"
#include "features/quotes/application/quote_sync_controller.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"

namespace cindral {

namespace {

using market_data::ProviderHealthStatus;
using market_data::ProviderTraits;

// What the cards say of each provider beyond its traits: requests per
// minute, concurrent requests and whether it delivers dividends.
struct ProviderFacts {
  const ProviderTraits& (*traits)();
  int defaultPriority;
  int perMinute;
  int concurrency;
  bool dividends;
};

// The sequence here decides ties in orderedProviderIds, so it matters even where the priorities
// differ from it. The array is static, which keeps the pointers handed out by factsOf valid.
const std::array<ProviderFacts, 4>& providerFacts() {
  // In the client's list order.
  static const std::array<ProviderFacts, 4> facts{{
      {&market_data::yahooTraits, 1, 2000, 10, true},
      {&market_data::tencentTraits, 3, 600, 6, false},
      {&market_data::sinaTraits, 2, 300, 4, false},
      {&market_data::currencyApiTraits, 4, 120, 4, false},
  }};
  return facts;
}

const ProviderFacts* factsOf(const QString& id) {
  for (const ProviderFacts& f : providerFacts()) {
    if (f.traits().id == id) return &f;
  }
  return nullptr;
}

}  // namespace

QString providerDisplayName(const QString& id) {
  const auto& t = AppLocalizations::of();
  if (id == market_data::provider_ids::yahoo) return t.dataSourcesNameYahoo();
  if (id == market_data::provider_ids::sina) return t.dataSourcesNameSina();
  if (id == market_data::provider_ids::tencent) return t.dataSourcesNameTencent();
  if (id == market_data::provider_ids::currencyApi) return t.dataSourcesNameCurrencyApi();
  return id;
}

QStringList orderedProviderIds(const market_data::ProviderPriorities& stored) {
  std::vector<std::pair<int, QString>> ranked;
  // Walks the table and not the stored map, so each known provider appears exactly once and a
  // stored id that is not in the table is ignored.
  for (const ProviderFacts& f : providerFacts()) {
    const QString id = f.traits().id;
    const auto it = stored.find(id);
    ranked.emplace_back(it != stored.end() ? it->second : f.defaultPriority, id);
  }
  // The sort must be stable to keep table order on equal numbers. With only SINA stored, as 1, the
  // ranks are YAHOO 1, TENCENT 3, SINA 1, CURRENCY_API 4, which gives YAHOO, SINA, TENCENT,
  // CURRENCY_API.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QStringList out;
  for (const auto& [priority, id] : ranked) out << id;
  return out;
}

QString sourceHealthDetail(const ProviderHealthStatus& status) {
  const auto& t = AppLocalizations::of();
  const QString dot = QStringLiteral(" · ");
  if (status.reachable) return t.dataSourcesHealthy() + dot + QString::number(status.latencyMs()) + QStringLiteral("ms");
  if (!status.error || status.error->isEmpty()) return t.dataSourcesUnreachable();
  const QString& error = *status.error;
  // The status code is looked for before the timeout, so a text that holds both shows the code:
  // "status code of 503" ends as "HTTP 503".
  static const QRegularExpression httpStatus(QStringLiteral("status code of (\\d{3})"));
  if (const auto m = httpStatus.match(error); m.hasMatch())
    return t.dataSourcesUnreachable() + dot + QStringLiteral("HTTP ") + m.captured(1);
  if (error.contains(QStringLiteral("timeout"), Qt::CaseInsensitive))
    return t.dataSourcesUnreachable() + dot + t.failureTimeout();
  // Line breaks and runs of spaces become single spaces before the length is measured. A text of
  // 130 characters then ends as 100 plus the ellipsis.
  QString text = error.simplified();
  if (text.size() > 100) text = text.left(100) + QStringLiteral("…");
  return t.dataSourcesUnreachable() + dot + text;
}

QVariantList sourceHealthRows(const market_data::ProviderHealthMap& health) {
  QVariantList rows;
  for (const auto& [id, status] : health) {
    // `detail` is the shortened line, while `error` keeps the full text, empty when there is none.
    rows.append(QVariantMap{{QStringLiteral("id"), id},
                            {QStringLiteral("name"), providerDisplayName(id)},
                            {QStringLiteral("reachable"), status.reachable},
                            {QStringLiteral("detail"), sourceHealthDetail(status)},
                            {QStringLiteral("error"), status.error.value_or(QString())}});
  }
  return rows;
}

// order_ starts with the default priorities, so it is complete before a subscription reports. Both
// listeners fire once during construction, when nobody can be connected to cardsChanged yet.
DataSourcesViewModel::DataSourcesViewModel(ProviderContainer& scope, QObject* parent)
    : QObject(parent), scope_(scope), order_(orderedProviderIds({})) {
  subs_.push_back(std::make_unique<ProviderSubscription>(scope_.listen(
      market_data::providerPrioritiesProvider,
      [this](const AsyncValue<market_data::ProviderPriorities>& v) {
        const market_data::ProviderPriorities* stored = v.valueOrNull();
        // While the priorities load, or after an error, the defaults apply. An error wins even if
        // an earlier value is still held.
        order_ = orderedProviderIds(stored && !v.hasError() ? *stored : market_data::ProviderPriorities{});
        emit cardsChanged();
      },
      {.fireImmediately = true})));
  subs_.push_back(std::make_unique<ProviderSubscription>(scope_.listen(
      quotes::providerHealthProvider,
      [this](const market_data::ProviderHealthMap& health) {
        health_ = health;
        emit cardsChanged();
      },
      {.fireImmediately = true})));
  // cards() looks up its texts on each read, so a new language needs only the signal.
  connect(L10n::instance(), &L10n::localeChanged, this, &DataSourcesViewModel::cardsChanged);
}

// Defined here because the header only forward-declares ProviderSubscription, and the unique_ptr
// elements need the full type to delete it.
DataSourcesViewModel::~DataSourcesViewModel() = default;

QVariantList DataSourcesViewModel::cards() const {
  const auto& t = AppLocalizations::of();
  QVariantList out;
  for (int i = 0; i < order_.size(); ++i) {
    // The index i is also the position that moveProvider expects, so cards must stay in the
    // sequence of order_.
    const ProviderFacts* facts = factsOf(order_[i]);
    if (!facts) continue;
    const ProviderTraits& traits = facts->traits();
    QStringList chips{t.dataSourcesLatest(), t.dataSourcesHistorical()};
    if (traits.capabilities.supportsSearch) chips << t.dataSourcesSearch();
    if (traits.capabilities.supportsProfile) chips << t.dataSourcesProfile();
    if (facts->dividends) chips << t.dataSourcesDividends();
    const auto& mics = traits.capabilities.coverage.mics;
    // A missing list of exchanges and an empty one both count as global coverage.
    const QString coverage =
        mics && !mics->isEmpty() ? t.dataSourcesExchanges(mics->join(QStringLiteral(", "))) : t.dataSourcesGlobal();
    QString status = t.dataSourcesNeverTested();
    QString kind = QStringLiteral("none");
    // A provider without an entry in health_ keeps the "never tested" text and the kind "none".
    if (const auto it = health_.find(traits.id); it != health_.end()) {
      const ProviderHealthStatus& s = it->second;
      if (s.reachable) {
        status = t.dataSourcesHealthy() + QStringLiteral(" · ") + QString::number(s.latencyMs()) + QStringLiteral("ms");
        kind = QStringLiteral("ok");
      } else {
        status = t.dataSourcesUnreachable();
        // Unlike sourceHealthDetail, the card shows the error text uncut.
        if (s.error && !s.error->isEmpty()) status += QStringLiteral(" · ") + *s.error;
        kind = QStringLiteral("error");
      }
    }
    out.append(QVariantMap{{QStringLiteral("id"), traits.id},
                           {QStringLiteral("name"), providerDisplayName(traits.id)},
                           {QStringLiteral("chips"), chips},
                           {QStringLiteral("coverage"), coverage},
                           {QStringLiteral("rate"), t.dataSourcesRate(facts->perMinute, facts->concurrency)},
                           {QStringLiteral("status"), status},
                           {QStringLiteral("statusKind"), kind},
                           {QStringLiteral("canUp"), i > 0},
                           {QStringLiteral("canDown"), i < order_.size() - 1}});
  }
  return out;
}

QCoro::Task<void> DataSourcesViewModel::moveProvider(int position, int step) {
  // The order this card was built from: a later move's writes win.
  QStringList order = order_;
  // A step beyond either end does nothing. From YAHOO, SINA, TENCENT, CURRENCY_API, position 2
  // with step -1 swaps SINA and TENCENT, and the four are then stored as 0, 1, 2, 3.
  const int target = position + step;
  if (position < 0 || position >= order.size() || target < 0 || target >= order.size()) co_return;
  order.move(position, target);
  const std::shared_ptr<db::AppDatabase> database = scope_.read(db::appDatabaseProvider);
  const db::AppKvDao dao = db::appKvDao(database);
  // All four numbers are written, not just the two that changed places, so that no default mixes
  // with the stored ones. The loop uses only locals of the coroutine, so it does not depend on the
  // view model after a wait.
  for (int i = 0; i < order.size(); ++i) {
    co_await dao.write(QStringLiteral("provider.priority.") + order[i], QString::number(i));
  }
}

QCoro::Task<void> DataSourcesViewModel::testProviders() {
  // The view model may be destroyed while the test runs, so no member may be used after the wait
  // until this pointer has been checked.
  QPointer<DataSourcesViewModel> self(this);
  testing_ = true;
  emit testingChanged();
  auto controller = scope_.read(quotes::quoteSyncControllerProvider);
  std::exception_ptr failure;
  try {
    co_await controller->testProviders();
  } catch (...) {
    // Kept rather than thrown on at once, so that the testing flag is cleared on failure as well.
    // The exception then goes to whoever awaits the task, and the success message is skipped.
    failure = std::current_exception();
  }
  if (!self) co_return;
  testing_ = false;
  emit testingChanged();
  if (failure) std::rethrow_exception(failure);
  emit snackbar(AppLocalizations::of().commonSaveSuccess(), false);
}

}  // namespace cindral
