#include "features/import/domain/import_keys.h"

#include <QString>

namespace cindral::csvimport {

namespace {

std::string trimmedUpper(const std::optional<std::string>& v) {
  if (!v) return {};
  return QString::fromStdString(*v).trimmed().toUpper().toStdString();
}

std::string trimmed(const std::optional<std::string>& v) {
  if (!v) return {};
  return QString::fromStdString(*v).trimmed().toStdString();
}

std::string decimalText(const std::optional<Decimal>& v) { return v ? v->toString() : std::string(); }

}  // namespace

std::string importContentKey(std::string_view accountId, const ActivityDraft& d) {
  // The calendar date of the draft's own fields: the text before "T".
  const std::string day = d.date.date().toString(Qt::ISODate).toStdString();
  std::string key = "content:";
  const std::string parts[] = {std::string(accountId),
                               std::string(storageKey(d.type)),
                               d.subtype.value_or(""),
                               day,
                               trimmedUpper(d.symbol),
                               decimalText(d.quantity),
                               decimalText(d.unitPrice),
                               decimalText(d.amount),
                               decimalText(d.fee),
                               decimalText(d.tax),
                               QString::fromStdString(d.currency).toUpper().toStdString(),
                               trimmedUpper(d.providerSymbol),
                               d.status,
                               trimmed(d.sourceGroupId),
                               trimmed(d.activityTypeOverride),
                               decimalText(d.fxRate)};
  bool first = true;
  for (const auto& p : parts) {
    if (!first) key += '|';
    key += p;
    first = false;
  }
  return key;
}

std::string importRowKey(std::string_view accountId, std::string_view fingerprint, int rowNumber) {
  return "csv:" + std::string(accountId) + ":" + std::string(fingerprint) + ":" + std::to_string(rowNumber);
}

std::string importActivityId(std::string_view accountId, std::string_view fingerprint, int rowNumber) {
  return "csv-" + std::string(accountId) + "-" + std::string(fingerprint) + "-" + std::to_string(rowNumber);
}

}  // namespace cindral::csvimport
