#pragma once
// Display names of the ledger's enumerations in the language of the table
// passed in. Every value has a label; none of these returns an empty text.

#include <QString>

#include "core/domain/domain_enums.h"
#include "l10n/labels/taxonomy_kind.h"

namespace cindral {
class AppLocalizations;
}

namespace cindral::l10n {

// unknown, and any value the table does not know, reads as "Unknown".
QString activityTypeLabel(const AppLocalizations& texts, ActivityType type);
QString activitySubtypeLabel(const AppLocalizations& texts, ActivitySubtype subtype);
QString instrumentTypeLabel(const AppLocalizations& texts, InstrumentType type);
QString taxonomyKindLabel(const AppLocalizations& texts, TaxonomyKind kind);
QString costBasisMethodLabel(const AppLocalizations& texts, CostBasisMethod method);
QString accountTypeLabel(const AppLocalizations& texts, AccountType type);

}  // namespace cindral::l10n
