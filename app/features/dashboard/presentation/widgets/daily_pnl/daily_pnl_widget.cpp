/*
 * Holds the inputs of the calendar widget and turns them into the maps and strings its view binds
 * to. Inputs that affect the cells end in a rebuild, which works out state, message, rows and
 * weekday names afresh and then signals once. Live and sample data take the same path, and the
 * shown month outlasts new data as long as it stays within the bounds. Taps come back as a number,
 * are checked against the data and go to a callback.
 */
#include "features/dashboard/presentation/widgets/daily_pnl/daily_pnl_widget.h"

#include <QLocale>
#include <QPointer>
#include <QVariantMap>

#include "core/formatting/dashboard_formatter.h"
#include "features/dashboard/presentation/widgets/daily_pnl/daily_pnl_calendar_view.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::dashboard {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

const char* toneName(DailyPnlTone tone) {
  switch (tone) {
    case DailyPnlTone::up: return "up";
    case DailyPnlTone::down: return "down";
    case DailyPnlTone::neutral: break;
  }
  return "neutral";
}

QVariantMap cellMap(const DailyPnlDayCell& c) {
  // A blank cell carries just these two entries, so the view has to test for blank before it reads
  // others.
  if (c.blank()) return QVariantMap{{"blank", true}, {"key", QString()}};
  return QVariantMap{{"blank", false},
                     {"key", c.key},
                     {"dateKey", dailyPnlDateKey(c.date)},
                     {"dayLabel", c.dayLabel},
                     {"amountLine", c.amountLine},
                     {"percentLine", c.percentLine},
                     {"tooltip", c.tooltip},
                     {"accessibleLabel", c.accessibleLabel},
                     {"tone", QString::fromLatin1(toneName(c.tone))},
                     {"hasPoint", c.hasPoint},
                     {"incomplete", c.incomplete},
                     {"today", c.today},
                     {"tappable", c.tappable}};
}

}  // namespace

DailyPnlWidgetModel::DailyPnlWidgetModel(QObject* parent) : QObject(parent), today_(QDate::currentDate()) {}

void DailyPnlWidgetModel::setContext(const DashboardWidgetInstance& instance, DashboardWidgetSize size, bool editing,
                                     bool preview) {
  config_ = DailyPnlCalendarConfig::fromProps(instance.props);
  filter_ = instance.dataSource ? readWidgetAccountFilter(*instance.dataSource) : WidgetAccountFilter::allAccounts();
  accent_ = instance.accentColor ? qs(*instance.accentColor) : QString();
  size_ = size;
  editing_ = editing;
  preview_ = preview;
  rebuild();
}

DailyPnlCalendarRequest DailyPnlWidgetModel::request() const {
  return DailyPnlCalendarRequest{filter_.filterIds(), config_.displayCurrency};
}

void DailyPnlWidgetModel::setOpener(std::function<void(QDate)> opener) {
  opener_ = std::move(opener);
  // Whether a cell can be tapped is fixed when it is built, so existing rows have to be made
  // again.
  rebuild();
}

void DailyPnlWidgetModel::setBaseCurrency(const QString& code) {
  if (base_ == code) return;
  // No rebuild is needed, because cells use the currency of the data; only the title can fall back
  // to this code. In a preview the sample data have to be shown again to pick it up.
  base_ = code;
  emit changed();
}

void DailyPnlWidgetModel::setToday(QDate today) {
  if (!today.isValid() || today == today_) return;
  today_ = today;
  rebuild();
}

void DailyPnlWidgetModel::setFirstWeekday(int firstWeekday) {
  // The remainder of a negative number is negative in C++, so 7 is added and the remainder taken
  // again: -1 becomes 6, and 8 becomes 1.
  firstWeekday = ((firstWeekday % 7) + 7) % 7;
  if (firstWeekday == firstWeekday_) return;
  firstWeekday_ = firstWeekday;
  rebuild();
}

void DailyPnlWidgetModel::setLoading() {
  // Once something was shown, a recomputation keeps it until the new one.
  if (state_ != QLatin1String("loading")) return;
  emit changed();
}

void DailyPnlWidgetModel::setFailed(std::function<void()> retry) {
  retry_ = std::move(retry);
  // The data have to go before the rebuild, which would otherwise replace the error state with one
  // derived from them. The month is kept, so a successful retry returns to it.
  data_.reset();
  state_ = QStringLiteral("error");
  rebuild();
}

void DailyPnlWidgetModel::setData(DailyPnlCalendarData data) {
  // Has to come before the move, which empties the argument. A month that is still invalid becomes
  // the as-of month here.
  month_ = dailyPnlClampMonth(month_, data);
  data_ = std::move(data);
  rebuild();
}

void DailyPnlWidgetModel::showPreview() {
  // A filter that is limited to chosen accounts but lists none counts as having no accounts, so
  // the preview shows that message too.
  const bool hasAccounts = filter_.all || !filter_.accountIds.empty();
  const std::string base = base_.isEmpty() ? std::string("USD") : base_.toStdString();
  setData(previewDailyPnlCalendarData(config_, base, hasAccounts, today_));
}

void DailyPnlWidgetModel::rebuild() {
  const AppLocalizations& t = AppLocalizations::of();
  message_.clear();
  messageIcon_.clear();
  rows_.clear();
  weekdayNames_.clear();
  // Without data the state is left alone, so loading or error set earlier stays, with no rows and
  // no message.
  if (data_) {
    const DailyPnlCalendarData& d = *data_;
    // Accounts are checked before points, so that a missing selection gets its own message instead
    // of the one for an empty calendar. The available count then tells having no accounts at all
    // from having chosen none.
    if (d.accountCount == 0) {
      state_ = QStringLiteral("empty");
      message_ = d.availableAccountCount == 0 ? t.dashboardMonthlyFlowNoAccounts()
                                              : t.dashboardDataOverviewNoAccountsSelected();
      messageIcon_ = QStringLiteral("account_balance_wallet");
    } else if (!d.hasData()) {
      state_ = QStringLiteral("empty");
      message_ = t.dashboardDailyPnlEmpty();
      messageIcon_ = QStringLiteral("calendar_month");
    } else {
      state_ = QStringLiteral("data");
      const DashboardFormatter f = DashboardFormatter::current();
      const DailyPnlCellOptions options{config_.showAmount, config_.showPercent, interactive()};
      const auto weeks = large() ? dailyPnlMonthRows(month_, firstWeekday_, d, today_, options, f)
                                 : dailyPnlTwoWeekRows(d, today_, options, f);
      for (const DailyPnlWeekRow& week : weeks) {
        QVariantList row;
        for (const DailyPnlDayCell& c : week) row.append(cellMap(c));
        // Wrapping the row in a QVariant keeps it as one nested entry; appending the list itself
        // would flatten all cells into a single row.
        rows_.append(QVariant(row));
      }
      if (large()) weekdayNames_ = dailyPnlWeekdayNames(firstWeekday_, f);
    }
  }
  emit changed();
}

QString DailyPnlWidgetModel::title() const {
  QString code;
  // The currency of the loaded data comes first, as it is the one the amounts are in. Before that,
  // the configured code is used, then the base currency.
  if (data_ && state_ != QLatin1String("error"))
    code = qs(data_->displayCurrency);
  else if (config_.displayCurrency)
    code = qs(*config_.displayCurrency);
  else
    code = base_.isEmpty() ? QStringLiteral("USD") : base_;
  return AppLocalizations::of().dashboardDailyPnlWidgetTitle() + QStringLiteral(" · ") + code;
}

QString DailyPnlWidgetModel::fxNote() const {
  if (!data_ || state_ != QLatin1String("data") || !data_->missingFxRate) return {};
  return AppLocalizations::of().dashboardDailyPnlFxMissing(qs(data_->displayCurrency));
}

QString DailyPnlWidgetModel::monthLabel() const {
  if (!month_.isValid()) return {};
  return DashboardFormatter::current().date(month_, DateSkeleton::yMMM);
}

bool DailyPnlWidgetModel::canGoBack() const { return data_ && dailyPnlCanGoBack(month_, *data_); }

bool DailyPnlWidgetModel::canGoForward() const { return data_ && dailyPnlCanGoForward(month_, *data_); }

QString DailyPnlWidgetModel::accessibleLabel() const {
  QString label = title();
  if (large() && state_ == QLatin1String("data")) label += QStringLiteral(", ") + monthLabel();
  return label;
}

QString DailyPnlWidgetModel::errorText() const { return AppLocalizations::of().dashboardDailyPnlError(); }
QString DailyPnlWidgetModel::prevMonthText() const { return AppLocalizations::of().dailyPnlPrevMonth(); }
QString DailyPnlWidgetModel::nextMonthText() const { return AppLocalizations::of().dailyPnlNextMonth(); }

void DailyPnlWidgetModel::shiftMonth(int step) {
  if (!data_ || step == 0) return;
  // The bounds are checked per direction, so a step at either end changes nothing and emits
  // nothing.
  if (step < 0 ? !canGoBack() : !canGoForward()) return;
  // Moves one month whatever the size of the step. The month is held as its 1st, so adding a month
  // never has to shorten the day.
  month_ = month_.addMonths(step < 0 ? -1 : 1);
  rebuild();
}

void DailyPnlWidgetModel::openDay(int dateKey) {
  if (!interactive() || !data_) return;
  // Splits the digits: 20240105 gives 2024, then 202401 % 100 = 1, then 5. A number that is no
  // real date, such as 20240230, gives an invalid day and is dropped below.
  const QDate day(dateKey / 10000, dateKey / 100 % 100, dateKey % 100);
  // The point is looked up again in the current data, which may have been replaced since the
  // tapped cell was built.
  if (!day.isValid() || !findDailyPnlPoint(data_->points, day)) return;
  opener_(day);
}

void DailyPnlWidgetModel::retry() {
  if (canRetry()) retry_();
}

}  // namespace cindral::dashboard
