/*
 * Stores and reads back the account states a refold restarts from. writeDirtyKeyframes brings an
 * account's rows from a start day on in line with the run's keyframes, leaves rows with equal
 * bytes alone and thins the rows before that day. keyframeSeed and keyframeSeeds go the other way:
 * a database job fetches the newest fitting row as raw bytes, and the decoding follows outside the
 * job. Both hand the bytes to keyframeState, which picks the decoder by the row's version, so
 * payload and version must travel together.
 */
#include "portfolio/data/keyframe_store.h"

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

// The text of a version 4 payload: Base64 of the deflated text.
std::optional<std::string> inflatedKeyframeText(std::string_view payload) {
  // Decoding is strict: a character outside the Base64 alphabet gives nothing instead of being
  // skipped, so a damaged payload is refused before inflate sees it.
  auto decoded = QByteArray::fromBase64Encoding(
      QByteArray(payload.data(), static_cast<qsizetype>(payload.size())), QByteArray::AbortOnBase64DecodingErrors);
  if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok) return std::nullopt;
  const QByteArray& packed = decoded.decoded;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  // The inflated size is not known here, so the buffer starts at a guess and doubles when full:
  // 100 packed bytes start with 464, then 928. The 64 keeps the size above zero for an empty
  // payload, which doubling could not grow.
  std::string out(static_cast<std::size_t>(packed.size()) * 4 + 64, '\0');
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (z.total_out == out.size()) out.resize(out.size() * 2);
    // Set anew on each pass, since resize may have moved the buffer; total_out is the amount
    // already written and so the offset to go on from.
    z.next_out = reinterpret_cast<Bytef*>(out.data() + z.total_out);
    z.avail_out = static_cast<uInt>(out.size() - z.total_out);
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_BUF_ERROR && z.avail_out != 0) break;  // the input ended early
    // With no output space left this is no failure: the loop goes on and the next pass doubles the
    // buffer.
    if (rc == Z_BUF_ERROR) rc = Z_OK;
  }
  // The stream must reach its end mark and use up the input, so a payload cut short or followed by
  // extra bytes is refused.
  const bool whole = rc == Z_STREAM_END && z.avail_in == 0;
  out.resize(z.total_out);
  inflateEnd(&z);
  if (!whole) return std::nullopt;
  return out;
}

// A keyframe row's date, payload and version as the seed reads take it.
struct StoredKeyframe {
  std::int64_t date = 0;
  std::string payload;
  std::int64_t version = 0;
};

// The columns of "SELECT date, payload_json, version", every read of
// stored keyframes in this file.
enum KeyframeColumn : int { kKeyframeDate, kKeyframePayload, kKeyframeVersion };

// A row with a date or version that is not an integer, or a payload that is neither text nor BLOB,
// gives nothing. The payload is copied because payloadBytes returns only a view and the result
// outlives the query.
std::optional<StoredKeyframe> storedKeyframe(const db::SqliteStatement& row) {
  const db::SqlValueView date = row.valueAt(kKeyframeDate);
  const db::SqlValueView version = row.valueAt(kKeyframeVersion);
  const std::optional<std::string_view> payload = payloadBytes(row, kKeyframePayload);
  if (date.type != db::SqlType::Integer || version.type != db::SqlType::Integer || !payload) return std::nullopt;
  return StoredKeyframe{date.integer, std::string(*payload), version.integer};
}


}  // namespace

namespace detail {

// Both types are taken because the older forms are text and the binary form is a BLOB; a null or a
// number gives nothing. The view is only good while the statement stands on this row, so a caller
// that keeps the bytes copies them.
std::optional<std::string_view> payloadBytes(const db::SqliteStatement& row, int column) {
  const db::SqlValueView v = row.valueAt(column);
  if (v.type != db::SqlType::Text && v.type != db::SqlType::Blob) return std::nullopt;
  return v.text;
}

// For each account the stored rows from its day on are compared with the run's keyframes, and only
// the difference is deleted and inserted. An account's deletes come before its inserts, so a day
// with a changed payload loses its old row first. options.keyframes must be set; an account it
// does not hold loses its rows from the day on.
void writeDirtyKeyframes(DatabaseSession& tx, const PersistOptions& options, WriteSummary& w, UnixTime writeTime,
                         const std::vector<std::pair<std::string, KernelDate>>& order) {
  const db::ProjectionKeyframeRecordsTable table;
  const UnixTime keyframeTime = UnixTime::now();
  // The run made the payloads as it took its keyframes.
  KeyframePayloads payloads;
  KeyframeInserter writer(tx);
  for (const auto& [id, day] : order) {
    const UnixTime from = storedDay(day);
    // Every stored row from the start on; the texts of the lot-keeping form.
    std::vector<std::int64_t> storedDates;
    std::unordered_map<std::int64_t, std::string> stored;
    {
      const SqlValue args[] = {id, from.seconds()};
      tx.query(
          "SELECT date, payload_json, version FROM projection_keyframe_records WHERE account_id = ? AND "
          "date >= ?",
          args, [&](const db::SqliteStatement& r) {
            const std::int64_t date = std::get<std::int64_t>(r.value(kKeyframeDate));
            // The date is noted before the version is looked at: rows of older forms never enter
            // `stored`, so they cannot be kept, but the delete below must still know their days.
            storedDates.push_back(date);
            const db::SqlValueView version = r.valueAt(kKeyframeVersion);
            const std::optional<std::string_view> payload = payloadBytes(r, kKeyframePayload);
            if (!payload || version.type != db::SqlType::Integer || version.integer != kBinaryKeyframeVersion) {
              return;
            }
            stored.emplace(date, std::string(*payload));
          });
    }
    std::set<std::int64_t> kept;
    std::vector<std::pair<UnixTime, const std::string*>> rows;
    if (const kernel::Keyframes* frames = options.keyframes->find(id)) {
      for (const auto& [epochDay, frame] : *frames) {
        if (frame.holdsStandInLots()) continue;
        const UnixTime date = storedDay(KernelDate::fromEpochDay(epochDay));
        const std::string& payload = payloads.of(frame);
        auto it = stored.find(date.seconds());
        if (it != stored.end() && it->second == payload) {
          // A kept day is neither deleted nor inserted. With days 1, 2 and 3 stored and only day 3
          // changed, 1 and 2 are kept, one row is deleted and one is written.
          kept.insert(date.seconds());
          continue;
        }
        // Only a pointer to the payload is held, so the string must stay in place until the loop
        // below has added it.
        rows.emplace_back(date, &payload);
      }
    }
    // With nothing to keep, one range delete does the work of a delete for each day.
    if (kept.empty()) {
      tx.remove(table, "account_id = ? AND date >= ?", {id, from.seconds()});
    } else {
      // Rows of other days or forms from the start on go.
      for (std::int64_t date : storedDates) {
        if (!kept.count(date)) tx.remove(table, "account_id = ? AND date = ?", {id, date});
      }
    }
    // Thins the rows before the start: those of the first of a month stay, and of the others only
    // the latest. With rows on 1, 10 and 12 March and 1 April and a start on 5 April, only 10
    // March goes. Without rows on other days max gives NULL, the comparison is not true and
    // nothing is deleted.
    tx.remove(table,
              "account_id = ? AND date < ? AND strftime('%d', date, 'unixepoch', 'localtime') <> '01' AND "
              "date < (SELECT max(date) FROM projection_keyframe_records WHERE account_id = ? AND date < ? AND "
              "strftime('%d', date, 'unixepoch', 'localtime') <> '01')",
              {id, from.seconds(), id, from.seconds()});
    for (const auto& [date, payload] : rows) {
      // Counts the bytes of rows written now; kept rows add nothing.
      w.keyframeBytes += payload->size();
      writer.add(id, date, *payload, keyframeTime);
    }
  }
  // One inserter serves all the accounts, so it is finished once, after the last of them.
  writer.finish();
}


}  // namespace detail

// Versions are matched exactly, so one below 3 or above 5 gives nothing. Version 4 only wraps the
// text of version 3, so both end in the same text decoder.
std::optional<AccountState> keyframeState(const std::string& accountId, std::string_view payload,
                                          std::int64_t version) {
  if (version == kBinaryKeyframeVersion) return decodeBinaryAccountState(accountId, payload);
  if (version == kLotKeyframeVersion) return decodeAccountStateText(accountId, payload);
  if (version != kDeflatedKeyframeVersion) return std::nullopt;
  const std::optional<std::string> text = inflatedKeyframeText(payload);
  if (!text) return std::nullopt;
  return decodeAccountStateText(accountId, *text);
}

// Version 3 is returned unparsed and version 4 is only inflated, so getting a text does not prove
// that it decodes. The binary form is decoded, under an empty account id as the caller gives none,
// and written out as text.
std::optional<std::string> keyframeText(std::string_view payload, std::int64_t version) {
  if (version == kLotKeyframeVersion) return std::string(payload);
  if (version == kDeflatedKeyframeVersion) return inflatedKeyframeText(payload);
  if (version != kBinaryKeyframeVersion) return std::nullopt;
  const std::optional<AccountState> state = decodeBinaryAccountState(std::string(), payload);
  if (!state) return std::nullopt;
  return accountStateText(*state);
}

// The limit is exclusive: a keyframe of the day `before` itself is not used. Only the newest
// fitting row is tried; when it does not decode, the result is nothing and not the next older row.
QCoro::Task<std::optional<KeyframeSeed>> KeyframeStore::keyframeSeed(std::string accountId,
                                                                            KernelDate before) {
  const UnixTime limit = storedDay(before);
  auto job = [accountId, limit](DatabaseSession& s) {
    std::optional<StoredKeyframe> row;
    const SqlValue args[] = {accountId, limit.seconds(), kLotKeyframeVersion};
    s.query(
        "SELECT date, payload_json, version FROM projection_keyframe_records "
        "WHERE account_id = ? AND date < ? AND version >= ? ORDER BY date DESC LIMIT 1",
        args, [&](const db::SqliteStatement& r) { row = storedKeyframe(r); });
    return row;
  };
  auto row = co_await context_->database->run(std::move(job));
  if (!row) co_return std::optional<KeyframeSeed>();
  std::optional<AccountState> state = keyframeState(accountId, row->payload, row->version);
  if (!state) co_return std::optional<KeyframeSeed>();
  KeyframeSeed seed{localDateOf(UnixTime(row->date)), std::move(*state)};
  co_return std::optional<KeyframeSeed>(std::move(seed));
}

QCoro::Task<std::unordered_map<std::string, KeyframeSeed>> KeyframeStore::keyframeSeeds(
    std::vector<std::pair<std::string, KernelDate>> before) {
  struct Row {
    std::string accountId;
    StoredKeyframe keyframe;
  };
  std::vector<std::pair<std::string, std::int64_t>> limits;
  limits.reserve(before.size());
  // The ids are moved out of `before`, so only `limits` holds them from here on.
  for (auto& [id, day] : before) limits.emplace_back(std::move(id), storedDay(day).seconds());
  auto job = [limits = std::move(limits)](DatabaseSession& s) {
    std::vector<Row> rows;
    for (const auto& [id, limit] : limits) {
      const SqlValue args[] = {id, limit, kLotKeyframeVersion};
      s.query(
          "SELECT date, payload_json, version FROM projection_keyframe_records "
          "WHERE account_id = ? AND date < ? AND version >= ? ORDER BY date DESC LIMIT 1",
          args, [&](const db::SqliteStatement& r) {
            if (std::optional<StoredKeyframe> keyframe = storedKeyframe(r)) rows.push_back(Row{id, std::move(*keyframe)});
          });
    }
    return rows;
  };
  // Accounts without a fitting row leave no gap, so positions from here on follow `rows` and not
  // the request.
  std::vector<Row> rows = co_await context_->database->run(std::move(job));
  // Each payload is read on a thread of its own: a seed of a large account
  // holds thousands of lots.
  auto decode = [](const Row& row) -> std::optional<KeyframeSeed> {
    std::optional<AccountState> state = keyframeState(row.accountId, row.keyframe.payload, row.keyframe.version);
    if (!state) return std::nullopt;
    return KeyframeSeed{localDateOf(UnixTime(row.keyframe.date)), std::move(*state)};
  };
  std::vector<std::future<std::optional<KeyframeSeed>>> decoded;
  decoded.reserve(rows.size());
  for (const Row& row : rows) {
    try {
      // A single row gains nothing from a thread, so it is deferred and decoded inside get(). The
      // tasks refer to `rows` and `decode`, so neither may change or go while they run; the
      // futures are declared after both and are destroyed first, and the destructor of a launched
      // one waits for its task.
      decoded.push_back(std::async(rows.size() > 1 ? std::launch::async : std::launch::deferred,
                                   [&decode, &row] { return decode(row); }));
    } catch (const std::system_error&) {
      // std::async throws when no further thread can be started; this row is then decoded in get()
      // instead of being lost.
      decoded.push_back(std::async(std::launch::deferred, [&decode, &row] { return decode(row); }));
    }
  }
  std::unordered_map<std::string, KeyframeSeed> out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // get() waits for the task and rethrows what it threw. For an account asked for twice, emplace
    // keeps the first seed.
    if (std::optional<KeyframeSeed> seed = decoded[i].get()) out.emplace(rows[i].accountId, std::move(*seed));
  }
  co_return out;
}

// No condition is given, so the rows of all accounts and versions go.
QCoro::Task<void> KeyframeStore::clear() {
  auto job = [](DatabaseSession& s) { s.remove(db::ProjectionKeyframeRecordsTable(), {}); };
  co_await context_->database->run(std::move(job));
}

}  // namespace cindral::projection
