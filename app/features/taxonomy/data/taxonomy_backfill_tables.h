#pragma once
// The lookup tables of the taxonomy backfill, as data: alias texts (already
// normalised: lower case, words joined by "_") to the normalised name of the
// category to look for, and the inference of a country from a market code
// and of an asset class from an instrument type.

#include <string_view>
#include <unordered_map>

namespace cindral::taxonomy::backfill {

using Table = std::unordered_map<std::string_view, std::string_view>;

const Table& assetClassAliases();
const Table& sectorAliases();
const Table& riskAliases();
// Keyed by the normalised instrument type; a type not listed means "other".
const Table& securityTypes();
// Keyed by the normalised country; a country not listed means "other".
const Table& regions();
// Market identifier code (trimmed, upper case) to country.
const Table& countryByMic();
// Instrument type (trimmed, lower case) to asset class.
const Table& assetClassByInstrumentType();

}  // namespace cindral::taxonomy::backfill
