/*
 * Turns the realised-gains report into what the page shows and into a CSV download. A choice on
 * the page is written to a provider. When the report provider delivers, the view model keeps a
 * shared pointer to the report, and rebuild() formats chips, tiles and groups from it and passes
 * the same pointer to the row model, which formats a row when the view asks for it. The export
 * awaits its report from the provider instead of taking the one on screen, and uses no member
 * after its first wait.
 */
#include "features/reports/presentation/realized_gains_page.h"

#include <QLocale>

#include <set>

#include "core/formatting/number_format.h"
#include "core/error/failure.h"
#include "core/providers/providers.h"
#include "features/accounts/data/account_repository.h"
#include "features/export/data/export_file_saver.h"
#include "features/export/domain/csv_export_dataset.h"
#include "features/reports/data/realized_gains_providers.h"
#include "features/reports/presentation/report_format.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"

namespace cindral::reports {

namespace {

const AppLocalizations& texts() { return AppLocalizations::of(); }
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The order is that of groupingLabels(): the page sends back an index, which picks the entry here,
// so both lists have to change together.
constexpr std::array kGroupings{RealizedGrouping::asset, RealizedGrouping::account, RealizedGrouping::month};

// Does not depend on the locale: year 2024, month 3, day 7 give "2024-03-07".
QString dayText(kernel::KernelDate day) {
  const auto c = day.civil();
  return QStringLiteral("%1-%2-%3").arg(c.year).arg(c.month, 2, 10, QLatin1Char('0')).arg(c.day, 2, 10,
                                                                                        QLatin1Char('0'));
}

}  // namespace

QByteArray realizedGainsCsvBytes(const RealizedGainsReport& report) {
  const std::string text = exporting::encodeCsvFile(realizedGainsCsvRows(report));
  // The mark lets spreadsheet programs recognise the text as UTF-8; without it names outside ASCII
  // can come out garbled.
  QByteArray bytes("\xEF\xBB\xBF");
  bytes.append(text.data(), static_cast<qsizetype>(text.size()));
  return bytes;
}

QString realizedGainsFileName(qint64 nowMs) {
  return QStringLiteral("cindral-realized-gains-") + QString::number(nowMs) + QStringLiteral(".csv");
}

// --- rows

int RealizedRowsModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: a valid parent asks for the children of a row, and a row has none.
  return parent.isValid() || !report_ ? 0 : static_cast<int>(report_->rows.size());
}

QHash<int, QByteArray> RealizedRowsModel::roleNames() const {
  return {{TitleRole, "title"}, {SubtitleRole, "subtitle"}, {AmountRole, "amount"}};
}

void RealizedRowsModel::reset(std::shared_ptr<const RealizedGainsReport> report) {
  // The pointer has to change between the two calls, so that views drop their old indexes before
  // the row count differs.
  beginResetModel();
  report_ = std::move(report);
  endResetModel();
}

QVariant RealizedRowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !report_ || index.row() >= static_cast<int>(report_->rows.size())) return {};
  const RealizedGainRow& row = report_->rows[static_cast<std::size_t>(index.row())];
  // A row has to carry its disposal. The amounts below are in the disposal's own currency, while
  // the groups and tiles use the report's base currency.
  const kernel::LotDisposal& d = *row.disposal;
  switch (role) {
    case TitleRole:
      return q(row.symbol) + QStringLiteral(" · ") + q(row.accountName);
    case SubtitleRole:
      // The unit price the units went at, not the proceeds of all of them.
      return dayText(d.date) + QStringLiteral(" · ") +
             formatQuantityAtUnitPrice(QLocale(), d.quantity, d.proceeds, q(d.currency));
    case AmountRole:
      return formatMoney(QLocale(), d.realized, q(d.currency), {.isSigned = true});
    default:
      return {};
  }
}

// --- page

RealizedGainsViewModel::RealizedGainsViewModel(ProviderContainer& scope, ReportServices services, QObject* bridge,
                                               QObject* parent)
    : QObject(parent), scope_(scope), services_(std::move(services)), bridge_(bridge),
      rows_(new RealizedRowsModel(this)) {
  // A bridge that already has a parent keeps it; one without becomes a child and is deleted with
  // the view model.
  if (bridge_ && !bridge_->parent()) bridge_->setParent(this);
  // Stores a subscription for as long as the view model lives; the listeners capture this, so they
  // must not outlast it.
  auto keep = [this](auto subscription) {
    subs_.push_back(std::make_unique<ProviderSubscription>(std::move(subscription)));
  };
  // The signal is enough for these three: allYearsSelected(), accountIndex() and groupingIndex()
  // read the providers at the moment they are called.
  keep(scope_.listen(realizedGainsYearProvider, [this](const auto&) { emit changed(); }));
  keep(scope_.listen(realizedGainsAccountProvider, [this](const auto&) { emit changed(); }));
  keep(scope_.listen(realizedGainsGroupingProvider, [this](const auto&) { emit changed(); }));
  keep(scope_.listen(
      accounts::allAccountsProvider,
      [this](const AsyncValue<std::vector<db::AccountRecord>>& v) {
        // A failed or unfinished load leaves no accounts, which also hides the account selector,
        // since it needs more than one.
        accounts_ = v.hasValue() && !v.hasError() ? v.value() : std::vector<db::AccountRecord>{};
        emit changed();
      },
      {.fireImmediately = true}));
  keep(scope_.listen(
      realizedGainsProvider,
      [this](const AsyncValue<RealizedGainsReport>& v) {
        // Counts as loading only while there is nothing to show; a reload that still carries a
        // value does not.
        loading_ = v.isLoading() && !v.hasValue();
        error_ = v.hasError() ? failureText(v.error()) : QString();
        // While a new choice loads the previous report stays on screen.
        if (v.hasValue() && !v.hasError()) {
          // Share the provider's payload instead of copying 100,000 rows:
          // the pointer keeps a (cheap) copy of the value alive.
          auto held = std::make_shared<const AsyncValue<RealizedGainsReport>>(v);
          // Points into the value that held owns, so it is fetched before held is moved from. The
          // pointer built next refers to the report but shares ownership of the whole value.
          const RealizedGainsReport* payload = held->valueOrNull();
          report_ = std::shared_ptr<const RealizedGainsReport>(std::move(held), payload);
        } else if (v.hasError()) {
          // An error removes the old report, so no figures stand beside the error text. With
          // neither value nor error, report_ stays as it was.
          report_.reset();
        }
        // Signals changed() itself on both of its ways out, so loading_ and error_ have to be set
        // before this call.
        rebuild();
      },
      {.fireImmediately = true}));
  // Chips, tiles and groups are stored as finished text and need formatting again; resetting the
  // row model makes the view ask for its texts anew.
  connect(L10n::instance(), &L10n::localeChanged, this, &RealizedGainsViewModel::rebuild);
}

// Tells an export that is still waiting that the page is gone; it holds its own reference to the
// flag.
RealizedGainsViewModel::~RealizedGainsViewModel() { *alive_ = false; }

QAbstractItemModel* RealizedGainsViewModel::rows() const { return rows_; }

void RealizedGainsViewModel::rebuild() {
  yearChips_.clear();
  summaryMetrics_.clear();
  currencyLines_.clear();
  groups_.clear();
  // Comes before the null check, so that losing the report empties the list as well.
  rows_->reset(report_);
  if (!report_) {
    emit changed();
    return;
  }
  const QLocale locale;
  const RealizedGainsReport& r = *report_;
  const QString base = q(r.baseCurrency);
  const std::optional<int> chosen = scope_.read(realizedGainsYearProvider);
  // Sorted downwards, so the newest year is the first chip; the set also drops repeats.
  std::set<int, std::greater<>> years;
  // Rows come newest first: work a year out once per day.
  std::optional<std::int32_t> lastDay;
  for (const auto& row : r.rows) {
    const std::int32_t day = row.disposal->date.epochDay();
    // An empty lastDay equals no day, so the first row always gets through.
    if (lastDay == day) continue;
    lastDay = day;
    years.insert(row.disposal->date.year());
  }
  for (int year : years) {
    yearChips_ << QVariantMap{{QStringLiteral("label"), QString::number(year)},
                              {QStringLiteral("year"), year},
                              {QStringLiteral("selected"), chosen && *chosen == year}};
  }
  summaryMetrics_ = {
      metricTile(texts().portfolioRealized(), formatMoney(locale, r.totalRealizedBase, base, {.isSigned = true})),
      metricTile(texts().realizedGainsProceeds(), formatMoney(locale, r.totalProceedsBase, base)),
      metricTile(texts().realizedGainsCost(), formatMoney(locale, r.totalCostBasisBase, base)),
      metricTile(texts().realizedGainsCount(), QString::number(r.rows.size()))};
  // With one currency the lines are left out; gains in USD and EUR give two lines, each in its own
  // currency.
  if (r.realizedByCurrency.size() > 1) {
    for (const auto& [currency, sum] : r.realizedByCurrency) {
      currencyLines_ << QVariantMap{{QStringLiteral("currency"), q(currency)},
                                    {QStringLiteral("value"), formatMoney(locale, sum, q(currency), {.isSigned = true})}};
    }
  }
  for (const auto& g : r.groups) {
    // A group that lacks an exchange rate says so in place of its cost.
    const QString subtitle = g.complete ? texts().realizedGainsCost() + u' ' + formatMoney(locale, g.costBasisBase, base)
                                        : texts().realizedGainsMissingFx();
    // A gain takes the up colour, a loss the down colour; zero stays neutral.
    groups_ << QVariantMap{{QStringLiteral("title"), q(g.key)},
                           {QStringLiteral("subtitle"), subtitle},
                           {QStringLiteral("value"), formatMoney(locale, g.realizedBase, base, {.isSigned = true})},
                           {QStringLiteral("tone"), g.realizedBase.signum()}};
  }
  emit changed();
}

bool RealizedGainsViewModel::allYearsSelected() const { return !scope_.read(realizedGainsYearProvider).has_value(); }

QStringList RealizedGainsViewModel::accountLabels() const {
  // "All accounts" takes index 0 and moves each account up by one. With accounts A and B, choosing
  // B is index 2, and setAccountIndex(2) stores the id of accounts_[1].
  QStringList out{texts().portfolioAllAccounts()};
  for (const auto& a : accounts_) out << q(a.name);
  return out;
}

int RealizedGainsViewModel::accountIndex() const {
  const auto chosen = scope_.read(realizedGainsAccountProvider);
  if (!chosen) return 0;
  for (std::size_t i = 0; i < accounts_.size(); ++i) {
    if (accounts_[i].id == *chosen) return static_cast<int>(i) + 1;
  }
  // The chosen id is not in the list, for instance while the accounts load: nothing is marked,
  // rather than "all accounts".
  return -1;
}

QStringList RealizedGainsViewModel::groupingLabels() const {
  return {texts().importFieldSymbol(), texts().accountsTitle(), texts().realizedGainsMonth()};
}

int RealizedGainsViewModel::groupingIndex() const {
  const auto g = scope_.read(realizedGainsGroupingProvider);
  // The distance from the start is the index; a grouping not listed would give 3, one past the
  // last label.
  return static_cast<int>(std::find(kGroupings.begin(), kGroupings.end(), g) - kGroupings.begin());
}

void RealizedGainsViewModel::chooseAllYears() { scope_.notifier(realizedGainsYearProvider)->setState(std::nullopt); }

void RealizedGainsViewModel::chooseYear(int year) { scope_.notifier(realizedGainsYearProvider)->setState(year); }

void RealizedGainsViewModel::setAccountIndex(int index) {
  // An index equal to the number of accounts is valid here, because entry 0 is not an account.
  if (index < 0 || index > static_cast<int>(accounts_.size())) return;
  scope_.notifier(realizedGainsAccountProvider)
      ->setState(index == 0 ? std::nullopt
                            : std::optional<std::string>(accounts_[static_cast<std::size_t>(index - 1)].id));
}

void RealizedGainsViewModel::setGroupingIndex(int index) {
  if (index < 0 || index >= static_cast<int>(kGroupings.size())) return;
  scope_.notifier(realizedGainsGroupingProvider)->setState(kGroupings[static_cast<std::size_t>(index)]);
}

// The new state arrives through the listener set up in the constructor.
void RealizedGainsViewModel::retry() { scope_.invalidate(realizedGainsProvider); }

void RealizedGainsViewModel::exportCsv() {
  // Dropping the task does not stop it: a QCoro coroutine runs on to its end without an owner.
  auto task = runExport();
  (void)task;
}

QCoro::Task<void> RealizedGainsViewModel::runExport() {
  // The page may close while the dialog is open: only locals after a wait.
  ProviderContainer& scope = scope_;
  // Copied before the first wait, as the members are gone once the page closes.
  const std::shared_ptr<bool> alive = alive_;
  const std::shared_ptr<PageNotifier> notifier = services_.page.notifier;
  // Read before any wait, so the file name carries the time the export was asked for.
  const qint64 now = services_.nowMs ? services_.nowMs() : QDateTime::currentMSecsSinceEpoch();
  try {
    // While a new choice loads, report_ still holds the previous report; the provider gives the
    // one for the current choice.
    const RealizedGainsReport report = co_await scope.future(realizedGainsProvider);
    QByteArray bytes = realizedGainsCsvBytes(report);
    const std::shared_ptr<ExportFileSaver> saver = scope.read(exportFileSaverProvider);
    QString name = realizedGainsFileName(now);
    const std::optional<SavedExport> saved = co_await saver->saveFile(std::move(bytes), std::move(name));
    // The file counts as saved even if the page has closed, but then no message is shown; an empty
    // result shows none either.
    if (saved && *alive && notifier) notifier->showMessage(texts().exportSaved(saved->path), false);
  } catch (...) {
    // Covers the loading of the report as well as the saving. No caller awaits the task, so an
    // exception that left here would go unnoticed.
    logReportFailure(scope, QStringLiteral("报表"), QStringLiteral("已实现收益导出失败"), std::current_exception());
  }
}

QObject* makeRealizedGainsViewModel(ProviderContainer& scope) {
  // The services and the view model get the same bridge; the view model then becomes its parent.
  auto* bridge = new QmlPageBridge();
  return new RealizedGainsViewModel(scope, bridgedReportServices(bridge), bridge);
}

}  // namespace cindral::reports
