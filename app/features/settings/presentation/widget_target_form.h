#pragma once
// The widget-target dialog's check: what Save turns the fields into, or the
// message that keeps the dialog open.

#include <QString>

#include <optional>
#include <variant>
#include <vector>

#include "core/money/decimal.h"

namespace cindral {

// The dropdown value for "typed by hand"; never a logical id, never stored
// as a subject.
inline constexpr QStringView kManualChoice = u"__manual__";

struct WidgetTargetValue {
  QString logicalId;
  QString subjectKey;  // empty: a target of the whole widget
  QString targetKey;
  Decimal value;
  std::optional<QString> currency;
  std::optional<QString> valueKind;  // one of the five kinds, another stored text, or none
  friend bool operator==(const WidgetTargetValue&, const WidgetTargetValue&) = default;
};

// What the dialog's fields hold when Save is pressed.
struct WidgetTargetDraft {
  QString selectedLogicalId;  // an option or kManualChoice
  QString logicalIdText;
  QString selectedSubject;    // an asset id or kManualChoice
  QString subjectText;
  QString targetKey;
  QString valueText;
  QString currencyText;
  std::optional<QString> valueKind;
};

// Price and amount always; ratio, count and number never; any other kind
// (or none) while the currency field holds text.
bool widgetTargetNeedsCurrency(const std::optional<QString>& kind, const QString& currencyText);

// The target to store, or the message that keeps the dialog open.
std::variant<WidgetTargetValue, QString> validateWidgetTarget(const WidgetTargetDraft& draft);

}  // namespace cindral
