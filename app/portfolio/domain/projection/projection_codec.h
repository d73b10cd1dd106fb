#pragma once
// JSON forms of the stored projection: account states (keyframes and the
// cached states), daily account snapshots, disposals, issues and the whole
// cached projection document. Writers put decimals at the kernel scale as
// plain text; readers never fail on content: wrong types, missing keys and
// unreadable values fall back to empty collections, "", 0, true or
// 1970-01-01.
//
// Each position of an account state carries its lots ("lots"), so a state
// read back holds the lots it had; the aggregate keys stay for readers that
// know only them, and a position stored without "lots" reads back as one
// lot holding its aggregate. Closed positions (quantity 0) are left out of
// "positions" and kept under "closedPositions" with their totals, so that a
// position reopened after a keyframe goes on from what it had realised.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "features/portfolio/domain/kernel/account_state.h"
#include "features/portfolio/domain/kernel/kernel_result.h"

namespace cindral::projection {

class JsonWriter;

// The version of the projection document this code writes; a document
// without "codecVersion" is version 1. Documents before 3 drop closed
// positions and read synchronised quotes in the machine's zone; documents
// before 4 hold one quote per element of the facts' quotes instead of runs
// (they still read, but are several times larger): the driver recomputes
// them once. From 5 the facts and "quoteVersions" are no longer members of
// the document: each is stored beside it (see ProjectionDocumentTexts), so
// that a cache hit reads only the small document. From 6 the account
// states, disposals and issues are stored beside it as well, and the
// document keeps only what a cache hit decides from. From 7 the facts are
// stored in parts (a head, each account's activities, each asset's quotes)
// and the quote-version table is no longer stored. From 8 each account's
// state and disposals are stored in a row of their own, beside an index of
// those rows (see StatesIndexEntry), so that a write changes only the rows
// of the accounts it writes. From 9 the activity, quote and FX-rate parts
// of the facts are in their binary form (facts_part_codec.h); parts of the
// JSON form still read. Documents before 10 were written by a kernel that
// left a remainder on split lots it released in part, and by runs that
// kept the days before a split their as-of passed unadjusted: the driver
// computes them again once (the stored forms are those of 9).
inline constexpr int kProjectionCodecVersion = 10;

void writeAccountState(JsonWriter& writer, const kernel::AccountState& state);
nlohmann::ordered_json encodeAccountState(const kernel::AccountState& state);
std::string accountStateText(const kernel::AccountState& state);
// The totals' members, each after a comma, as both the states and the
// snapshot texts write them.
void appendTotals(std::string& out, const kernel::AccountTotals& t);
// The raw text of each account's state in a states text, by account id;
// empty when the text is not of the form written here.
std::unordered_map<std::string, std::string_view> storedStateSlices(std::string_view states);
kernel::AccountState decodeAccountState(const std::string& accountId, const nlohmann::ordered_json& object);
kernel::OrderedIdMap<kernel::AccountState> decodeAccountStates(const nlohmann::ordered_json& value);

// The same from JSON text; text in the layout this code writes is read
// without building a document.
kernel::OrderedIdMap<kernel::AccountState> decodeAccountStatesText(std::string_view text);
// Of an "accountStates" text, each account's position asset ids (open and
// closed ones), in order, without reading the states; nothing when the text
// does not read.
std::optional<std::vector<std::pair<std::string, std::vector<std::string>>>> positionAssetsOfStatesText(
    std::string_view text);
// One state object's text; nothing when it is no JSON object.
std::optional<kernel::AccountState> decodeAccountStateText(const std::string& accountId, std::string_view text);

// One account's row of the states from version 8: its state and its
// disposals, {"state":{...},"disposals":[...]}.
struct StoredAccountStates {
  kernel::AccountState state;
  std::vector<kernel::LotDisposal> disposals;
};
std::string accountStatesRowText(const kernel::AccountState& state,
                                 const std::vector<const kernel::LotDisposal*>& disposals);
// Nothing when the text is no such row.
std::optional<StoredAccountStates> decodeAccountStatesRowText(const std::string& accountId, std::string_view text);
// The raw text of the state in a row of the layout written here; empty
// otherwise.
std::string_view stateTextOfRow(std::string_view text);
// The state's position asset ids as its text lists them (open positions,
// then closed ones).
std::vector<std::string> positionAssetsOf(const kernel::AccountState& state);
// An entry of the index of the states rows: the accounts in the result's
// order, the generation of the write that wrote each one's row, and the
// asset ids of its positions (so that who holds what is known without
// reading the rows). `digest`, when not empty, is accountStateDigest of the
// state the row was written from: a run's state of that digest writes the
// row's state text again (an index of an earlier program has none).
struct StatesIndexEntry {
  std::string accountId;
  std::int64_t generation = 0;
  std::vector<std::string> assets;
  std::string digest;
  bool operator==(const StatesIndexEntry&) const = default;
};
std::string statesIndexText(const std::vector<StatesIndexEntry>& entries);
// Nothing when the text is no index (an account twice included).
std::optional<std::vector<StatesIndexEntry>> decodeStatesIndexText(std::string_view text);
// In the order of a kernel run's disposals: by day, then id (stable).
void sortDisposals(std::vector<kernel::LotDisposal>& disposals);

void writeAccountSnapshot(JsonWriter& writer, const kernel::DailyAccountSnapshot& snapshot);
std::string accountSnapshotListText(const std::vector<kernel::DailyAccountSnapshot>& snapshots);
kernel::DailyAccountSnapshot decodeAccountSnapshot(const nlohmann::ordered_json& object);
std::vector<kernel::DailyAccountSnapshot> decodeAccountSnapshotList(const nlohmann::ordered_json& value);
kernel::OrderedIdMap<std::vector<kernel::DailyAccountSnapshot>> decodeAccountSnapshots(
    const nlohmann::ordered_json& value);

void writeDisposal(JsonWriter& writer, const kernel::LotDisposal& disposal);
std::vector<kernel::LotDisposal> decodeDisposals(const nlohmann::ordered_json& value);
std::vector<kernel::LotDisposal> decodeDisposalsText(std::string_view text);
// One disposal's text as a stored list holds it.
std::string disposalText(const kernel::LotDisposal& disposal);
// Of a stored disposals list in the layout written here, the texts of the
// elements dated on or after `from`, in order, without decoding them;
// nothing when the list is in another layout (decode it instead).
std::optional<std::vector<std::string_view>> disposalTextsFrom(std::string_view list, kernel::KernelDate from);
// The same of the last bytes of a stored states row in the layout written
// here (they end with the disposals list and the row's closing brace),
// read back to front: a list written here is in date order, so the texts
// end where the first element dated before `from` (or the list's start) is
// met. `more` when the bytes end before that; nothing when they are in
// another layout or out of order (read the whole row instead).
struct DisposalTextsOfRowEnd {
  std::vector<std::string_view> texts;
  bool more = false;
};
std::optional<DisposalTextsOfRowEnd> disposalTextsFromRowEnd(std::string_view end, kernel::KernelDate from);

void writeIssue(JsonWriter& writer, const kernel::ActivityIssue& issue);
std::string issueListText(const std::vector<kernel::ActivityIssue>& issues);
// issueListText of the whole list and of each account's issues (in the
// list's order), each issue written once.
struct IssueListTexts {
  std::string all;
  std::unordered_map<std::string, std::string> byAccount;
  // The text of an account's list; that of an empty list for an account
  // without issues.
  const std::string& of(const std::string& accountId) const;
};
IssueListTexts issueListTexts(const std::vector<kernel::ActivityIssue>& issues);
std::vector<kernel::ActivityIssue> decodeIssues(const nlohmann::ordered_json& value);
// The same of a list's text: as issueListText writes it read straight from
// the text, any other layout through a document. Unreadable text gives none.
std::vector<kernel::ActivityIssue> decodeIssueListText(std::string_view text);

// What the document records beside the result.
struct ProjectionDocumentInfo {
  std::string asOfKey;
  std::string baseCurrency;
  // The machine's time zone when the days were stored (local midnights).
  std::string zoneId;
  // The generation of the states row when an earlier write's is kept
  // ("statesGeneration"; without it the row has the document's own).
  std::optional<std::int64_t> statesGeneration;
};

// The cached projection as JSON texts, written without building a
// document: the document itself (what it records beside the result: the
// as-of day, base currency, zone and codec version, and the empty legacy
// members) and the result's "accountStates", "disposals" and "issues" as
// one object. The canonical facts are stored beside them in parts (see
// facts_codec.h).
struct ProjectionDocumentTexts {
  std::string document;
  std::string states;
};
// The "quoteVersions" table of quotes: asset → day → "close|currency|source".
std::string quoteVersionsText(const kernel::QuoteStore& quotes);
// With `rewritten`, the state of every other account is copied from
// `baseStates` (an earlier states text of the same states) when it holds it.
ProjectionDocumentTexts encodeProjectionDocument(const kernel::KernelResult& result, const ProjectionDocumentInfo& info,
                                                 std::string_view baseStates = {},
                                                 const std::set<std::string>* rewritten = nullptr);
// The document alone.
std::string projectionDocumentText(const ProjectionDocumentInfo& info);

// Compact text of a value.
std::string encodeJson(const nlohmann::ordered_json& value);
// Nothing for no text, empty text or malformed JSON.
std::optional<nlohmann::ordered_json> decodeJson(std::string_view text);

// The members of a top-level JSON object as raw text slices, without
// reading the values; nothing when the text is not one well-formed object.
// Only the members a reader needs are then parsed.
std::optional<std::vector<std::pair<std::string, std::string_view>>> splitTopLevelMembers(std::string_view text);
// Scanning helpers: the end of the JSON value starting at `p` (nothing when
// none ends before `end`); only brackets and strings are checked, the
// values themselves are read by whoever uses the slice.
const char* skipJsonValue(const char* p, const char* end);
const char* skipJsonSpace(const char* p, const char* end);

// The elements of a JSON array as raw text slices; nothing when the text is
// not one array.
std::optional<std::vector<std::string_view>> splitArrayElements(std::string_view text);

}  // namespace cindral::projection
