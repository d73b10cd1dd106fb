#pragma once
// The day detail dialog of the daily profit-and-loss widget: one day's P&L
// and return and the held assets' contributions, from the kernel result
// that was current when it opened (it does not follow recomputations), with
// steps to the calendar day before and after while those have a detail.

#include <QDate>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>

#include "features/dashboard/domain/daily_pnl_calendar.h"
#include "features/dashboard/domain/pnl_configs.h"

namespace cindral::kernel {
class KernelResult;
}

namespace cindral::dashboard {

class PnlSeriesCache;

class DailyPnlDayDetailDialogModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title NOTIFY dayChanged)
  Q_PROPERTY(QString currency READ currency NOTIFY dayChanged)
  Q_PROPERTY(QString dateKey READ dateKey NOTIFY dayChanged)
  Q_PROPERTY(QString accent READ accent CONSTANT)
  Q_PROPERTY(QString pnlText READ pnlText NOTIFY dayChanged)
  Q_PROPERTY(QString pnlTone READ pnlTone NOTIFY dayChanged)
  Q_PROPERTY(QString changeText READ changeText NOTIFY dayChanged)
  Q_PROPERTY(QString changeTone READ changeTone NOTIFY dayChanged)
  // Says the day or the one before is not a complete valuation; empty
  // otherwise.
  Q_PROPERTY(QString incompleteNote READ incompleteNote NOTIFY dayChanged)
  // {label, isOther, amountText, tone, shareText}
  Q_PROPERTY(QVariantList rows READ rows NOTIFY dayChanged)
  Q_PROPERTY(bool hasPrevious READ hasPrevious NOTIFY dayChanged)
  Q_PROPERTY(bool hasNext READ hasNext NOTIFY dayChanged)
  Q_PROPERTY(QString previousLabel READ previousLabel NOTIFY dayChanged)
  Q_PROPERTY(QString nextLabel READ nextLabel NOTIFY dayChanged)
  Q_PROPERTY(QString previousTooltip READ previousTooltip NOTIFY dayChanged)
  Q_PROPERTY(QString nextTooltip READ nextTooltip NOTIFY dayChanged)

 public:
  // `cache` may be null (or serve another result: it is then ignored).
  DailyPnlDayDetailDialogModel(QDate date, DailyPnlCalendarRequest request,
                               std::shared_ptr<const kernel::KernelResult> result,
                               std::shared_ptr<const PnlSeriesCache> cache, QString accent,
                               QObject* parent = nullptr);

  QDate date() const { return date_; }
  const std::optional<DailyPnlDayDetail>& detail() const { return detail_; }

  QString title() const;
  QString currency() const;
  QString dateKey() const;
  QString accent() const { return accent_; }
  QString pnlText() const;
  QString pnlTone() const;
  QString changeText() const;
  QString changeTone() const;
  QString incompleteNote() const;
  QVariantList rows() const;
  bool hasPrevious() const { return previous_.has_value(); }
  bool hasNext() const { return next_.has_value(); }
  QString previousLabel() const;
  QString nextLabel() const;
  QString previousTooltip() const;
  QString nextTooltip() const;

  Q_INVOKABLE void previous() { shiftDay(-1); }
  Q_INVOKABLE void next() { shiftDay(1); }
  void shiftDay(int step);
  // The view is done with it.
  Q_INVOKABLE void release() { deleteLater(); }

 signals:
  void dayChanged();

 private:
  void load(QDate day);

  DailyPnlCalendarRequest request_;
  std::shared_ptr<const kernel::KernelResult> result_;
  std::shared_ptr<const PnlSeriesCache> cache_;
  QString accent_;
  QDate date_;
  std::optional<DailyPnlDayDetail> detail_;
  std::optional<DailyPnlDayDetail> previous_;
  std::optional<DailyPnlDayDetail> next_;
};

}  // namespace cindral::dashboard
