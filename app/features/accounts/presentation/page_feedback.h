#pragma once
// How the settings pages turn a failed operation into the text they show.

#include <QCoroTask>
#include <QString>

#include <exception>

#include "core/error/failure.h"

namespace cindral::accounts {

// Awaits the task; an empty text when it succeeded, else its failure text.
QCoro::Task<QString> failureOf(QCoro::Task<void> task);

}  // namespace cindral::accounts
