/*
 * Turns what the target dialog's fields hold into a value to store or a localized message. The
 * checks run in a fixed order, widget id, target key, number, then the rules of the value kind,
 * and the first one that fails decides the message. The currency rule also answers the dialog's
 * needsCurrency, so what the dialog reports and what gets stored agree.
 */
#include "features/settings/presentation/widget_target_form.h"

#include "core/formatting/number_format.h"
#include "l10n/generated/app_localizations.h"

namespace cindral {

namespace {

bool isKind(const std::optional<QString>& kind, QStringView key) { return kind && *kind == key; }

}  // namespace

bool widgetTargetNeedsCurrency(const std::optional<QString>& kind, const QString& currencyText) {
  if (isKind(kind, u"price") || isKind(kind, u"amount")) return true;
  if (isKind(kind, u"ratio") || isKind(kind, u"count") || isKind(kind, u"number")) return false;
  return !currencyText.trimmed().isEmpty();
}

std::variant<WidgetTargetValue, QString> validateWidgetTarget(const WidgetTargetDraft& d) {
  const auto& l10n = AppLocalizations::of();
  const QString logicalId =
      (d.selectedLogicalId == kManualChoice ? d.logicalIdText : d.selectedLogicalId).trimmed();
  QString subject = (d.selectedSubject == kManualChoice ? d.subjectText : d.selectedSubject).trimmed();
  const QString targetKey = d.targetKey.trimmed();

  if (logicalId.isEmpty() || logicalId == kManualChoice) return l10n.widgetTargetsInvalidValue();
  if (targetKey.isEmpty()) return l10n.widgetTargetsTargetKeyRequired();
  const std::optional<Decimal> value = tryParseDecimal(d.valueText);
  if (!value) return l10n.widgetTargetsInvalidValue();
  const QString currency = d.currencyText.trimmed();
  if (isKind(d.valueKind, u"price") || isKind(d.valueKind, u"amount")) {
    if (!value->isPositive()) return l10n.widgetTargetsInvalidValue();
    if (currency.isEmpty()) return l10n.widgetTargetsCurrencyRequired();
  } else if (isKind(d.valueKind, u"ratio")) {
    // Both ends pass, so 0 and 1 are valid; a quarter is entered as 0.25, and 25 is refused.
    if (*value < Decimal(0) || *value > Decimal(1)) return l10n.widgetTargetsValueRange();
  } else if (isKind(d.valueKind, u"count")) {
    if (!value->isInteger()) return l10n.widgetTargetsCountInteger();
  }
  // The marker typed as a subject falls back to a target of the whole widget, while the same text
  // as a logical id was refused above.
  if (subject == kManualChoice) subject.clear();

  WidgetTargetValue out;
  out.logicalId = logicalId;
  out.subjectKey = subject;
  out.targetKey = targetKey;
  out.value = *value;
  // With no kind, " usd " is stored as "USD"; with kind count the same text is dropped.
  if (widgetTargetNeedsCurrency(d.valueKind, d.currencyText)) out.currency = currency.toUpper();
  out.valueKind = d.valueKind;
  return out;
}

}  // namespace cindral
