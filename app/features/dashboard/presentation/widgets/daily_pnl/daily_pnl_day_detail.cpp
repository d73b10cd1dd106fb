/*
 * Holds the detail of one day together with those of its two neighbours and formats them on
 * request. All three are computed in one go from the inputs kept since construction; the
 * neighbours decide whether a step is allowed, and a step recomputes the three around the new day.
 * Texts are built at each read with the current formatter, and the change signal tells bound views
 * to read them again.
 */
#include "features/dashboard/presentation/widgets/daily_pnl/daily_pnl_day_detail.h"

#include <QLocale>
#include <QVariantMap>

#include "core/formatting/dashboard_formatter.h"
#include "core/formatting/number_format.h"
#include "features/dashboard/domain/pnl_series_scope.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::dashboard {

namespace {

QString toneOf(const std::optional<Decimal>& value) {
  if (!value || value->isZero()) return QStringLiteral("neutral");
  return value->isPositive() ? QStringLiteral("up") : QStringLiteral("down");
}

QString currencyOf(const std::optional<DailyPnlDayDetail>& detail) {
  return detail ? QString::fromStdString(detail->displayCurrency) : QString();
}

}  // namespace

// Shares ownership of the result and the cache, so both stay alive for later steps even if their
// source moves on to newer ones. The first load runs after the members are set, since it reads
// them, and emits nothing.
DailyPnlDayDetailDialogModel::DailyPnlDayDetailDialogModel(QDate date, DailyPnlCalendarRequest request,
                                                           std::shared_ptr<const kernel::KernelResult> result,
                                                           std::shared_ptr<const PnlSeriesCache> cache,
                                                           QString accent, QObject* parent)
    : QObject(parent),
      request_(std::move(request)),
      result_(std::move(result)),
      cache_(std::move(cache)),
      accent_(std::move(accent)) {
  load(date);
}

void DailyPnlDayDetailDialogModel::load(QDate day) {
  date_ = day;
  // Clearing the neighbours as well as the detail blocks both steps, so a model without a result
  // stays on its day.
  if (!result_) {
    detail_.reset();
    previous_.reset();
    next_.reset();
    return;
  }
  // The three entries are in calendar order: the day before, the day itself, the day after.
  auto three = buildDailyPnlDayDetails(day, request_, *result_, cache_.get());
  previous_ = std::move(three[0]);
  detail_ = std::move(three[1]);
  next_ = std::move(three[2]);
}

// Only the sign of the step counts, so 5 moves one day just as 1 does. A neighbour without a
// detail stops the move; gaps are not jumped over.
void DailyPnlDayDetailDialogModel::shiftDay(int step) {
  if (step == 0) return;
  const bool forward = step > 0;
  if (!(forward ? next_ : previous_)) return;
  load(date_.addDays(forward ? 1 : -1));
  emit dayChanged();
}

QString DailyPnlDayDetailDialogModel::title() const {
  return DashboardFormatter::current().date(date_, DateSkeleton::yMMMEd);
}

QString DailyPnlDayDetailDialogModel::currency() const { return currencyOf(detail_); }

QString DailyPnlDayDetailDialogModel::dateKey() const { return QString::number(dailyPnlDateKey(date_)); }

QString DailyPnlDayDetailDialogModel::pnlText() const {
  if (!detail_) return kMissingValue.toString();
  return formatMoney(QLocale(), detail_->amount, currency(), {.decimalDigits = 2, .isSigned = true});
}

QString DailyPnlDayDetailDialogModel::pnlTone() const { return toneOf(detail_ ? detail_->amount : std::nullopt); }

QString DailyPnlDayDetailDialogModel::changeText() const {
  if (!detail_ || !detail_->returnRatio) return kMissingValue.toString();
  const QString text = DashboardFormatter::current().percent(*detail_->returnRatio, 2);
  // A gain gets its plus here; zero and losses keep the formatter's text as it is.
  return detail_->returnRatio->isPositive() ? QLatin1Char('+') + text : text;
}

QString DailyPnlDayDetailDialogModel::changeTone() const {
  return toneOf(detail_ ? detail_->returnRatio : std::nullopt);
}

QString DailyPnlDayDetailDialogModel::incompleteNote() const {
  return detail_ && detail_->incomplete ? AppLocalizations::of().dashboardDailyPnlIncompleteDay() : QString();
}

QVariantList DailyPnlDayDetailDialogModel::rows() const {
  QVariantList out;
  if (!detail_) return out;
  const DashboardFormatter f = DashboardFormatter::current();
  const QLocale locale;
  const QString code = currency();
  const Decimal gross = detail_->grossContribution();
  for (const DailyPnlContribution& c : detail_->contributions) {
    // Shares use the absolute amount, so a contribution of -30 in a gross of 120 gives 0.25, and
    // its direction shows only in the amount text and tone. A gross that is not positive skips the
    // division, which would otherwise divide by zero.
    const Decimal share = gross.isPositive() ? Decimal::divide(c.amount.abs(), gross, 6) : Decimal();
    out.append(QVariantMap{
        {"label", QString::fromStdString(c.label)},
        {"isOther", c.isOther},
        {"amountText", formatMoney(locale, c.amount, code, {.decimalDigits = 1, .isSigned = true})},
        {"tone", toneOf(c.amount)},
        {"shareText", f.percent(share, 1)},
    });
  }
  return out;
}

// Empty exactly when the step back is refused, because both depend on the same neighbour. The date
// is one calendar day back, the same day that a step would load.
QString DailyPnlDayDetailDialogModel::previousLabel() const {
  return previous_ ? DashboardFormatter::current().date(date_.addDays(-1), DateSkeleton::MMMd) : QString();
}

QString DailyPnlDayDetailDialogModel::nextLabel() const {
  return next_ ? DashboardFormatter::current().date(date_.addDays(1), DateSkeleton::MMMd) : QString();
}

QString DailyPnlDayDetailDialogModel::previousTooltip() const {
  return previous_ ? DashboardFormatter::current().date(date_.addDays(-1), DateSkeleton::yMMMEd) : QString();
}

QString DailyPnlDayDetailDialogModel::nextTooltip() const {
  return next_ ? DashboardFormatter::current().date(date_.addDays(1), DateSkeleton::yMMMEd) : QString();
}

}  // namespace cindral::dashboard
