#pragma once
// The binary form of the facts' activity, quote and FX-rate parts (see
// facts_codec.h for the parts): what their JSON texts hold in a fraction of
// the bytes and of the time. At 200,000 activities the JSON parts came to 170 MB, and a
// restart spent most of its cache hit reading them.
//
// A part is a header of eight bytes (0x00 'F', its kind 'a', 'q' or 'x', the
// form version, the CRC-32 of the body, little-endian) and the body. The
// leading zero byte tells it from a JSON text; a body whose CRC does not
// match (a torn or foreign row) reads as nothing, never as other facts.
//
// In the body, integers are varints (signed ones zigzagged), days and
// instants deltas from the row before, decimals their coefficient and
// scale in one varint (trailing zeros dropped, as the text drops them) with
// an exact text for coefficients past 64 bits; texts that repeat (account,
// asset and currency ids, activity kinds, quote tags) are written once per
// part in a table. Activity kinds and quote priorities are stored by their names, so a
// reordered enum does not change what a part means. Instants keep their
// representation (UTC, or local with its offset).
//
// The form is deterministic: the same facts always give the same bytes.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/portfolio/domain/kernel/kernel_models.h"
#include "features/portfolio/domain/kernel/quote_store.h"

namespace cindral::projection {

// Whether the bytes are a part of this form (of any kind or version): the
// readers below then take them, the JSON readers otherwise.
bool isBinaryFactsPart(std::string_view bytes) noexcept;

// The activities in the given order.
std::string binaryActivityPart(const kernel::CanonicalActivity* const* activities, std::size_t count);
// Nothing for bytes that are cut short, damaged or of another form.
std::optional<std::vector<kernel::CanonicalActivity>> decodeBinaryActivityPart(std::string_view bytes);

// The rows of the blocks in order (the blocks of one asset).
std::string binaryQuotePart(const kernel::QuoteStore::Block* blocks, std::size_t count);
// The rows appended to the builder's block of the part's asset; false (and
// the builder as it was, but for an empty block) for bytes that are cut
// short, damaged or of another form.
bool decodeBinaryQuotePart(std::string_view bytes, kernel::QuoteStore::Builder& out);
// The number of rows of a quote part; nothing as above.
std::optional<std::size_t> binaryQuotePartRows(std::string_view bytes);

// The FX rates in the given order.
std::string binaryFxPart(const std::vector<kernel::FxObservation>& rates);
// Nothing as above.
std::optional<std::vector<kernel::FxObservation>> decodeBinaryFxPart(std::string_view bytes);

}  // namespace cindral::projection
