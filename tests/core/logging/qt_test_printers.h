/*
 * Prints strings and string lists as quoted text in failed assertions.
 */
#pragma once
// Readable GoogleTest failure messages for Qt value types.

#include <QString>
#include <QStringList>

#include <optional>
#include <ostream>

// GoogleTest finds PrintTo by argument-dependent lookup, so the overloads must share Qt's
// namespace.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* os) {
  *os << '[';
  for (qsizetype i = 0; i < list.size(); ++i) *os << (i ? ", " : "") << '"' << list[i].toStdString() << '"';
  *os << ']';
}
QT_END_NAMESPACE
