#pragma once
// Writes a ledger given as kernel inputs into a database as rows (accounts,
// assets, one FX pair asset per currency pair with its rates as quotes,
// activities, quotes), the way the application stores them. For tests and
// benchmarks that need a database file of a known ledger.

#include <string>

#include "core/database/database_session.h"
#include "features/portfolio/domain/kernel/normalize.h"

namespace cindral::tools {

// The id of the FX pair asset of two currencies.
std::string fxAssetId(const std::string& from, const std::string& to);

void writeLedgerRows(db::DatabaseSession& session, const kernel::KernelInputs& inputs);

}  // namespace cindral::tools
