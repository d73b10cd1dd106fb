#pragma once
// How the settings pages turn a failed operation into the text they show.

#include <QCoroTask>
#include <QString>

#include <exception>

namespace cindral::accounts {

// The error's own text; the common unexpected-error text for anything else.
QString failureText(std::exception_ptr error);

// Awaits the task; an empty text when it succeeded, else its failure text.
QCoro::Task<QString> failureOf(QCoro::Task<void> task);

}  // namespace cindral::accounts
