/*
 * Writes the lots and lot disposals of a kernel result into their two tables and leaves alone rows
 * that already hold the same values. writeAllLots lists the lots as light items sorted by row id
 * and gives rewriteRows callbacks that make a row by its index, then does the same for the
 * disposals. Each table has two ways to make a row: a reused set of cells that views existing
 * strings, or an owning companion from lotRow or disposalRow. Both must give the same values in
 * the same column order. Lots go first, since a change in them also marks the disposals' table as
 * rewritten.
 */
#include "portfolio/data/lot_store.h"

#include "features/portfolio/domain/kernel/fresh_memory.h"
#include "features/portfolio/domain/kernel/normalize.h"

#include <QByteArray>
#include <QTimeZone>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <map>
#include <set>
#include <thread>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>


#include <sqlcipher/sqlite3.h>

#include <nlohmann/json.hpp>
#include <zlib.h>

#include "core/database/converters/decimal_text_converter.h"
#include "core/database/daos/daily_account_valuation_dao.h"
#include "core/database/daos/lot_dao.h"
#include "core/database/daos/projection_state_dao.h"
#include "core/database/tables/daily_account_valuation_records.h"
#include "core/database/tables/lot_disposal_records.h"
#include "core/database/tables/lot_records.h"
#include "core/database/tables/projection_keyframe_records.h"
#include "core/database/tables/projection_snapshot_records.h"
#include "core/domain/domain_enums.h"
#include "features/portfolio/domain/kernel/decimal_text.h"
#include "portfolio/domain/projection/codec_support.h"
#include "portfolio/domain/projection/facts_codec.h"
#include "portfolio/domain/projection/facts_part_codec.h"
#include "portfolio/domain/projection/keyframe_codec.h"
#include "portfolio/domain/projection/projection_codec.h"
#include "portfolio/domain/projection/snapshot_payload.h"
#include "portfolio/data/ordered_encoding.h"
#include "portfolio/data/stored_series_codec.h"
#include "portfolio/data/store_internal.h"

namespace cindral::projection {

using namespace cindral::kernel;
using namespace detail;

namespace {

// The ids of a lot's and a disposal's rows (the full write also sorts its
// rows by them).
std::string lotRowId(const std::string& accountId, const PositionState& p, const Lot& lot) {
  // The id is account, asset and lot joined by colons, as in "a1:x:7"; the 2 in the reserve is for
  // the two colons. Stored rows are found by this id, so another form of it would no longer match
  // them.
  const std::string_view lotId = lot.id.view();
  std::string rowId;
  rowId.reserve(accountId.size() + p.assetId.size() + lotId.size() + 2);
  rowId.append(accountId).append(1, ':').append(p.assetId).append(1, ':').append(lotId);
  return rowId;
}

// Account and disposal id joined by one colon. The asset is not part of it, so a disposal's id
// must be unique within its account.
std::string disposalRowId(const std::string& accountId, const LotDisposal& d) {
  std::string rowId;
  rowId.reserve(accountId.size() + d.id.size() + 1);
  rowId.append(accountId).append(1, ':').append(d.id);
  return rowId;
}

// The calls follow the order of lotColumns, one for each column. The same function serves the
// insert and the comparison with the stored row, so the two cannot drift apart.
template <class Writer>
void bindLot(Writer& w, const db::LotRecordsCompanion& row) {
  w.text(row.id);
  w.text(row.accountId);
  w.text(row.assetId);
  w.text(row.openActivityId);
  w.decimal(row.originalQuantity);
  w.decimal(row.remainingQuantity);
  w.decimal(row.costBasisAccount);
  w.decimal(row.costBasisBase);
  w.text(row.currency);
  w.seconds(row.acquiredAt);
  w.decimal(row.splitRatio);
  w.integer(row.sequence);
  w.seconds(row.createdAt);
  w.seconds(row.updatedAt);
}

// The order carries meaning: the shapes below take the first column as the key and leave the last
// two out of the comparison. A new column goes before created_at, with its call at the same place
// in bindLot and bindLotCells.
std::vector<std::string_view> lotColumns() {
  return {"id", "account_id", "asset_id", "open_activity_id", "original_quantity", "remaining_quantity",
          "cost_basis_account", "cost_basis_base", "currency", "acquired_at", "split_ratio", "sequence", "created_at",
          "updated_at"};
}

// The full write's disposals name no lot: the column keeps its default.
template <class Writer>
void bindDisposal(Writer& w, const db::LotDisposalRecordsCompanion& row) {
  // lot_id is not among the bound columns, so a row that does carry one cannot go this way without
  // losing it, and is handed to fallBack.
  if (row.lotId.state() != db::ColumnValue<std::string>::State::Absent) return w.fallBack();
  w.text(row.id);
  w.text(row.accountId);
  w.text(row.assetId);
  w.text(row.closeActivityId);
  w.decimal(row.quantity);
  w.decimal(row.proceeds);
  w.decimal(row.costBasis);
  w.decimal(row.realized);
  w.decimal(row.realizedBase);
  w.seconds(row.disposedAt);
  w.text(row.method);
  w.seconds(row.createdAt);
}

// id must stay first as the key and created_at last, as the one column left out of the comparison;
// lot_id is missing here because it is passed as a defaulted column.
std::vector<std::string_view> disposalColumns() {
  return {"id",       "account_id",    "asset_id",    "close_activity_id", "quantity", "proceeds",
          "cost_basis", "realized", "realized_base", "disposed_at", "method",   "created_at"};
}

// A lot's row and a disposal's with each cell made once (the cells lotRow
// and disposalRow give), for the comparison with the stored row and the
// write. The id is the caller's.
struct LotCells {
  // The views own nothing: the item, the account state and the strings they come from must outlive
  // the use of the cells.
  std::string_view id;
  std::string_view accountId;
  std::string_view assetId;
  std::optional<std::string_view> openActivityId;
  std::string_view currency;
  std::int64_t acquiredAt = 0;
  std::int64_t sequence = 0;
  std::int64_t stamp = 0;
  std::string texts;  // original, remaining, account and base cost, split ratio
  // Five figures need six offsets, the last being the end of the text. With "10", "5", "100", "90"
  // and "1" the text is "105100901" and the offsets are 0, 2, 3, 6, 8 and 9, so figure(2) runs
  // from 3 to 6 and is "100".
  std::array<std::uint32_t, 6> at{};
  std::string_view figure(std::size_t i) const { return std::string_view(texts).substr(at[i], at[i + 1] - at[i]); }
};

// Fills a set of cells that is used again for row after row, so every field has to be set on each
// call. The values must match those of lotRow, or the two ways of writing would see each other's
// rows as changed.
void fillLotCells(LotCells& c, std::string_view id, const std::string& accountId, const PositionState& p,
                  const Lot& lot, std::int64_t stamp) {
  c.id = id;
  c.accountId = accountId;
  c.assetId = p.assetId;
  // Without the reset a lot that has no opening activity would keep the one of the lot before it.
  c.openActivityId.reset();
  if (lot.openActivityId) c.openActivityId = lot.openActivityId.view();
  c.currency = lot.currency;
  c.acquiredAt = storedDay(lot.acquiredAt).seconds();
  c.sequence = lot.sequence;
  c.stamp = stamp;
  c.texts.clear();
  // The stored remainder is in units after splits: a quantity of 5 with a split ratio of 2 is
  // stored as 10. The original quantity is stored without the ratio.
  const Decimal remaining = lot.quantity * lot.splitRatio;
  const Decimal* figures[5] = {&lot.originalQuantity, &remaining, &lot.bookCostAccount, &lot.bookCostBase,
                               &lot.splitRatio};
  for (std::size_t i = 0; i < 5; ++i) {
    c.at[i] = static_cast<std::uint32_t>(c.texts.size());
    appendNormalized(c.texts, *figures[i]);
  }
  c.at[5] = static_cast<std::uint32_t>(c.texts.size());
}

// Follows lotColumns as bindLot does. The split ratio, figure 4, comes apart from the other four
// because its column stands after acquired_at; the stamp is bound twice, for created_at and
// updated_at.
template <class Writer>
void bindLotCells(Writer& w, const LotCells& c) {
  w.rawText(c.id);
  w.rawText(c.accountId);
  w.rawText(c.assetId);
  if (c.openActivityId) {
    w.rawText(*c.openActivityId);
  } else {
    w.rawNull();
  }
  for (std::size_t i = 0; i < 4; ++i) w.rawText(c.figure(i));
  w.rawText(c.currency);
  w.rawInteger(c.acquiredAt);
  w.rawText(c.figure(4));
  w.rawInteger(c.sequence);
  w.rawInteger(c.stamp);
  w.rawInteger(c.stamp);
}

struct DisposalCells {
  std::string_view id;
  std::string_view accountId;
  std::string_view assetId;
  std::string_view closeActivityId;
  std::string_view method;
  std::int64_t disposedAt = 0;
  std::int64_t stamp = 0;
  std::string texts;  // quantity, proceeds, cost basis, realized, realized in base
  // Offsets into `texts` as in LotCells: figure i lies between at[i] and at[i + 1].
  std::array<std::uint32_t, 6> at{};
  std::string_view figure(std::size_t i) const { return std::string_view(texts).substr(at[i], at[i + 1] - at[i]); }
};

// The disposal's counterpart of fillLotCells, to be kept in step with disposalRow. `method` is
// kept as a view, so the caller's string must outlive the cells.
void fillDisposalCells(DisposalCells& c, std::string_view id, const std::string& accountId, const LotDisposal& d,
                       const std::string& method, std::int64_t stamp) {
  c.id = id;
  c.accountId = accountId;
  c.assetId = d.assetId;
  c.closeActivityId = d.disposalActivityId;
  c.method = method;
  c.disposedAt = storedDay(d.date).seconds();
  c.stamp = stamp;
  c.texts.clear();
  c.at[0] = 0;
  // The quantity keeps its full precision, while the four amounts after it are written at
  // kStoredScale; this is the split disposalRow makes between normalizeKernelDecimal and
  // roundStored.
  appendNormalized(c.texts, d.quantity);
  const Decimal* stored[4] = {&d.proceeds, &d.costBasis, &d.realized, &d.realizedBase};
  for (std::size_t i = 0; i < 4; ++i) {
    // Offset 0 belongs to the quantity, so amount i starts at at[i + 1]: the proceeds at at[1],
    // the realized amount in base at at[4].
    c.at[i + 1] = static_cast<std::uint32_t>(c.texts.size());
    appendNormalized(c.texts, *stored[i], kStoredScale);
  }
  c.at[5] = static_cast<std::uint32_t>(c.texts.size());
}

// Follows disposalColumns: the five figures are adjacent columns here, so one loop binds them. The
// stamp goes in once, as this table has no updated_at column in the list.
template <class Writer>
void bindDisposalCells(Writer& w, const DisposalCells& c) {
  w.rawText(c.id);
  w.rawText(c.accountId);
  w.rawText(c.assetId);
  w.rawText(c.closeActivityId);
  for (std::size_t i = 0; i < 5; ++i) w.rawText(c.figure(i));
  w.rawInteger(c.disposedAt);
  w.rawText(c.method);
  w.rawInteger(c.stamp);
}


}  // namespace

namespace detail {

// An account that the facts do not hold counts as fifo, so a disposal's row always names a method.
std::string methodOf(const CanonicalFacts& facts, const std::string& accountId) {
  const KernelAccount* a = facts.accounts.find(accountId);
  return std::string(storageKey(a ? a->costBasisMethod : CostBasisMethod::fifo));
}

// The owning form of a lot's row. The write time is given for both created_at and updated_at, and
// a lot without an opening activity stores null there.
db::LotRecordsCompanion lotRow(const std::string& accountId, const PositionState& p, const Lot& lot,
                               UnixTime writeTime) {
  auto row = db::LotRecordsCompanion::insert(
      lotRowId(accountId, p, lot), accountId, p.assetId,
      normalizeKernelDecimal(lot.originalQuantity), normalizeKernelDecimal(lot.quantity * lot.splitRatio),
      normalizeKernelDecimal(lot.bookCostAccount), normalizeKernelDecimal(lot.bookCostBase), lot.currency,
      storedDay(lot.acquiredAt), writeTime, writeTime);
  row.openActivityId = lot.openActivityId ? std::optional<std::string>(lot.openActivityId.str()) : std::nullopt;
  row.splitRatio = normalizeKernelDecimal(lot.splitRatio);
  row.sequence = lot.sequence;
  return row;
}

// lot_id is left unset on purpose: bindDisposal takes only rows in which that column is absent.
db::LotDisposalRecordsCompanion disposalRow(const std::string& accountId, const LotDisposal& d,
                                            const std::string& method, UnixTime writeTime) {
  auto row = db::LotDisposalRecordsCompanion::insert(disposalRowId(accountId, d), accountId, d.assetId,
                                                     normalizeKernelDecimal(d.quantity), roundStored(d.proceeds),
                                                     roundStored(d.costBasis), roundStored(d.realized),
                                                     roundStored(d.realizedBase), storedDay(d.date), writeTime);
  row.closeActivityId = d.disposalActivityId;
  row.method = method;
  return row;
}

void writeAllLots(DatabaseSession& s, const KernelResult& r, const SharedKernelResult& result,
                  const PersistOptions& options, WriteSummary& summary, UnixTime writeTime,
                  std::vector<std::string_view>& rewritten, std::int64_t generation) {
  const db::LotRecordsTable lotTable;
  const db::LotDisposalRecordsTable disposalTable;
  // (Each table is checked for its keys only when some of its rows changed.)
  const std::int64_t lotChangesBefore = sqlite3_total_changes64(s.connection().handle());
  // As the valuations below, rows equal to those stored stay. The rows
  // go in by id, the order of the stored ones.
  struct LotItem {
    // An item owns its row id and otherwise only points to the lot and its surroundings, so
    // sorting moves little and the figures are not formatted until a row is asked for.
    std::string id;
    const std::string* accountId;
    const PositionState* position;
    const Lot* lot;
  };
  std::vector<LotItem> lotItems;
  for (const auto& [id, state] : result->accountStates()) {
    for (std::size_t i = 0; i < state.positionCount(); ++i) {
      const PositionState& p = state.positionAt(i);
      for (const Lot& lot : p.lots) lotItems.push_back(LotItem{lotRowId(id, p, lot), &id, &p, &lot});
    }
  }
  // The ids compare byte by byte, so "a:10" comes before "a:9"; a numeric order would not be the
  // order of the stored text keys.
  std::sort(lotItems.begin(), lotItems.end(), [](const LotItem& a, const LotItem& b) { return a.id < b.id; });
  const std::int64_t stamp = writeTime.seconds();
  // This DirectRows is built only to ask whether it can write the table directly. The answer
  // decides between the reused LotCells and a companion for each row.
  const bool directLots =
      DirectRows<LotCells>(s, lotTable.def(), lotColumns(), {}, bindLotCells<DirectRows<LotCells>>).direct();
  if (directLots) {
    using LotRewrite = RowRewrite<LotCells>;
    // 12 of the 14 columns are compared. The two stamps hold the time of this write, so comparing
    // them would make each row look changed.
    LotRewrite::Shape lotShape;
    lotShape.def = &lotTable.def();
    lotShape.columns = lotColumns();
    lotShape.compared = lotShape.columns.size() - 2;  // all but created_at and updated_at
    lotShape.keyColumns = 1;
    lotShape.insert = bindLotCells<DirectRows<LotCells>>;
    lotShape.match = bindLotCells<LotRewrite::Match>;
    LotCells cells;
    // Each call overwrites the one shared `cells`, so the returned reference is good only until
    // the next call.
    auto lotOf = [&](std::uint32_t i) -> const LotCells& {
      const LotItem& item = lotItems[i];
      fillLotCells(cells, item.id, *item.accountId, *item.position, *item.lot, stamp);
      return cells;
    };
    // The key comes from the finished id in the item, so asking for it formats no figures.
    rewriteRows<LotCells>(s, std::move(lotShape), static_cast<std::uint32_t>(lotItems.size()), lotOf,
                          [&](std::uint32_t i) { return LotRewrite::Key{lotItems[i].id}; });
  } else {
    // The same rewrite with owning rows: columns, key and compared count must stay equal to those
    // above, so that both ways agree on which rows are unchanged.
    auto lotOf = [&](std::uint32_t i) {
      const LotItem& item = lotItems[i];
      return lotRow(*item.accountId, *item.position, *item.lot, writeTime);
    };
    using LotRewrite = RowRewrite<db::LotRecordsCompanion>;
    LotRewrite::Shape lotShape;
    lotShape.def = &lotTable.def();
    lotShape.columns = lotColumns();
    lotShape.compared = lotShape.columns.size() - 2;
    lotShape.keyColumns = 1;
    lotShape.insert = bindLot<DirectRows<db::LotRecordsCompanion>>;
    lotShape.match = bindLot<LotRewrite::Match>;
    rewriteRows<db::LotRecordsCompanion>(s, std::move(lotShape), static_cast<std::uint32_t>(lotItems.size()), lotOf,
                                         [&](std::uint32_t i) { return LotRewrite::Key{lotItems[i].id}; });
  }
  // The items and their id strings are no longer needed and go before the disposals' list is
  // built.
  lotItems = {};
  // The connection's running count of changed rows, which ends the span of the lots and starts
  // that of the disposals. If it was 500 before the lots and still is, no lot row was touched and
  // the table is not reported; at 503 it is.
  const std::int64_t disposalChangesBefore = sqlite3_total_changes64(s.connection().handle());
  const bool lotsChanged = disposalChangesBefore != lotChangesBefore;
  if (lotsChanged) rewritten.push_back(lotTable.sqlName());
  struct DisposalItem {
    std::string id;
    const std::string* accountId;
    const std::string* method;
    const LotDisposal* disposal;
  };
  std::vector<std::string> methods;
  // The items below point to the strings in this vector. With room for one string per account it
  // never grows while being filled; a reallocation would leave those pointers dangling.
  methods.reserve(result->accountStates().size());
  std::vector<DisposalItem> disposalItems;
  for (const auto& [id, state] : result->accountStates()) {
    const std::string& method = methods.emplace_back(methodOf(result->facts(), id));
    for (const LotDisposal& d : state.disposals()) {
      disposalItems.push_back(DisposalItem{disposalRowId(id, d), &id, &method, &d});
    }
  }
  std::sort(disposalItems.begin(), disposalItems.end(),
            [](const DisposalItem& a, const DisposalItem& b) { return a.id < b.id; });
  const std::vector<std::string_view> defaulted = {"lot_id"};
  // Asked separately from the lots, so one table may go the direct way and the other not.
  const bool directDisposals = DirectRows<DisposalCells>(s, disposalTable.def(), disposalColumns(), defaulted,
                                                         bindDisposalCells<DirectRows<DisposalCells>>)
                                   .direct();
  if (directDisposals) {
    using DisposalRewrite = RowRewrite<DisposalCells>;
    // 11 of the 12 columns are compared, all but the stamp. lot_id is not in the list and so has
    // no bound value to compare; the condition is what takes it into account.
    DisposalRewrite::Shape disposalShape;
    disposalShape.def = &disposalTable.def();
    disposalShape.columns = disposalColumns();
    disposalShape.defaulted = defaulted;
    disposalShape.compared = disposalShape.columns.size() - 1;  // all but created_at
    disposalShape.keyColumns = 1;
    disposalShape.condition = "lot_id IS NULL";
    disposalShape.insert = bindDisposalCells<DirectRows<DisposalCells>>;
    disposalShape.match = bindDisposalCells<DisposalRewrite::Match>;
    DisposalCells cells;
    // As with the lots, one set of cells is shared, and a row must be used before the next is
    // asked for.
    auto disposalOf = [&](std::uint32_t i) -> const DisposalCells& {
      const DisposalItem& item = disposalItems[i];
      fillDisposalCells(cells, item.id, *item.accountId, *item.disposal, *item.method, stamp);
      return cells;
    };
    rewriteRows<DisposalCells>(s, std::move(disposalShape), static_cast<std::uint32_t>(disposalItems.size()),
                               disposalOf, [&](std::uint32_t i) { return DisposalRewrite::Key{disposalItems[i].id}; });
  } else {
    auto disposalOf = [&](std::uint32_t i) {
      const DisposalItem& item = disposalItems[i];
      return disposalRow(*item.accountId, *item.disposal, *item.method, writeTime);
    };
    using DisposalRewrite = RowRewrite<db::LotDisposalRecordsCompanion>;
    // Mirrors the shape above, the condition on lot_id included; a change to one belongs in both.
    DisposalRewrite::Shape disposalShape;
    disposalShape.def = &disposalTable.def();
    disposalShape.columns = disposalColumns();
    disposalShape.defaulted = defaulted;
    disposalShape.compared = disposalShape.columns.size() - 1;
    disposalShape.keyColumns = 1;
    disposalShape.condition = "lot_id IS NULL";
    disposalShape.insert = bindDisposal<DirectRows<db::LotDisposalRecordsCompanion>>;
    disposalShape.match = bindDisposal<DisposalRewrite::Match>;
    rewriteRows<db::LotDisposalRecordsCompanion>(
        s, std::move(disposalShape), static_cast<std::uint32_t>(disposalItems.size()), disposalOf,
        [&](std::uint32_t i) { return DisposalRewrite::Key{disposalItems[i].id}; });
  }
  // A disposal may name a lot that went.
  if (lotsChanged || sqlite3_total_changes64(s.connection().handle()) != disposalChangesBefore) {
    // So the disposals' table is listed after any change to the lots, even when no disposal row
    // changed itself.
    rewritten.push_back(disposalTable.sqlName());
  }
}

}  // namespace detail

// The delete is left to the DAO and awaited, so the task ends only when it has finished.
QCoro::Task<void> LotStore::clear() { co_await db::lotDao(*context_->database).deleteAll(); }

}  // namespace cindral::projection
