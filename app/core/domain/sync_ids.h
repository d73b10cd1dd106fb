#pragma once
// Deterministic row ids for rows that two devices may create independently
// and that must then be the same row: version-5 UUIDs under one namespace of
// our own.

#include <QDate>
#include <QDateTime>
#include <QString>

namespace cindral {

class SyncIds {
 public:
  // "asset|" + SYMBOL + "|" + CURRENCY, both trimmed and upper-cased.
  static QString asset(const QString& quoteCurrency, const QString& symbol);
  // Both ids unchanged (not trimmed).
  static QString assetTaxonomyAssignment(const QString& assetId, const QString& taxonomyId);
  static QString holdingsSnapshot(const QString& accountId, const QDate& day);
  static QString holdingsSnapshot(const QString& accountId, const QDateTime& day);
  static QString manualQuote(const QString& assetId, const QDate& day, const QString& source);
  static QString manualQuote(const QString& assetId, const QDateTime& day, const QString& source);
  // Each part trimmed.
  static QString widgetTarget(const QString& logicalId, const QString& subjectKey, const QString& targetKey);

  // "YYYY-MM-DD" from the date's own calendar fields (a local date-time gives
  // its local day, a UTC one its UTC day).
  static QString dayKey(const QDate& day);
  static QString dayKey(const QDateTime& day);

  // The version-5 UUID of `name` (UTF-8) under `namespaceUuid` (16 bytes),
  // lower case with hyphens.
  static QString uuidV5(const QByteArray& namespaceUuid, const QByteArray& name);
};

}  // namespace cindral
