#pragma once
// Localised names of account types and cost-basis methods, as the account
// list, the account form and the account header show them.

#include "l10n/labels/enum_labels.h"

namespace cindral::accounts {

using l10n::accountTypeLabel;
using l10n::costBasisMethodLabel;

}  // namespace cindral::accounts
