#pragma once
// Display names of the ledger's enumerations in the language of the table
// passed in. Every value has a label; none of these returns an empty text.

#include <QString>
#include <QStringView>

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

// The name of one slice of an allocation grouping ("class", "sector",
// "country", "type", "risk", "custom"): the grouping's own words ("cash",
// "unknown", "equity", "fixed_income", an instrument type key) read in the
// table's language; a value the user or a provider typed (a sector, a
// country, a custom group) shows as it stands.
QString allocationKeyLabel(const AppLocalizations& texts, QStringView group, QStringView key);
// The heading of a grouping ("Asset class", "Sector", ...); empty for one
// it does not know.
QString allocationGroupLabel(const AppLocalizations& texts, QStringView group);

}  // namespace cindral::l10n
