#pragma once
// The detail dialog of one cumulative profit-and-loss group: realised gains
// and losses, unrealised and net P&L in the display currency, and the
// group's share of the absolute net over every group. Read-only; the view
// releases the model when the dialog closes.

#include <QColor>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <vector>

#include "features/dashboard/domain/cumulative_pnl.h"
#include "features/dashboard/presentation/widgets/holdings/holdings_toolkit.h"

namespace cindral::dashboard {

struct CumulativePnlDetailArgs {
  CumulativePnlGroup group;
  std::vector<CumulativePnlGroup> groups;
  QString currency;
  QColor accent;
  MarketColors market{0xFF34C759, 0xFFFF3B30, 0xFF8E8E93};
};

class CumulativePnlDetailDialogModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
  Q_PROPERTY(QColor accent READ accent CONSTANT)
  // {label, value, color (invalid: normal text), emphasised, divider}
  Q_PROPERTY(QVariantList rows READ rows CONSTANT)

 public:
  CumulativePnlDetailDialogModel(CumulativePnlDetailArgs args, QLocale locale = QLocale(), QObject* parent = nullptr);

  QString title() const;
  QString subtitle() const;
  QColor accent() const { return args_.accent; }
  QVariantList rows() const;
  const CumulativePnlDetailArgs& args() const { return args_; }

  // The view is done with it.
  Q_INVOKABLE void release() { deleteLater(); }

 private:
  CumulativePnlDetailArgs args_;
  QLocale locale_;
};

}  // namespace cindral::dashboard
