/*
 * Stores activities and streams them to the rest of the program. A write gathers its input, then
 * runs a callback in one transaction that changes the rows and records the change in the sync
 * outbox through the same session, so the two succeed or fail together. The callbacks own what
 * they capture, since they run after the caller may have suspended. Reads come as full records, as
 * compact entries or as charge metadata alone, the streamed lists sharing one order: date, then
 * creation time, both newest first, then id. The providers at the end share one repository.
 */
#include "features/activities/data/activity_repository.h"

#include <QCoreApplication>
#include <QString>
#include <QThreadPool>
#include <QUuid>

#include <algorithm>

#include "core/database/daos/activity_dao.h"
#include "core/database/daos/dao_support.h"
#include "core/database/database_providers.h"
#include "core/domain/text_rules.h"
#include "features/activities/domain/activity_charge_line.h"
#include "features/activities/domain/exchange_rate.h"
#include "core/sync_outbox/sync_outbox_service.h"

namespace cindral::activities {

namespace {

using db::ActivityRecord;
using db::ActivityRecordsCompanion;
using db::DatabaseSession;
using db::UnixTime;

constexpr std::string_view kPosted = "posted";

std::string newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

// The given text trimmed when not blank, else the stored value.
std::optional<std::string> keptText(const std::optional<std::string>& given, const std::optional<std::string>& stored) {
  // A blank text counts as not given, so it cannot clear a stored value: "  " over "abc" leaves
  // "abc".
  if (given && !isBlankText(*given)) return std::string(trimmedText(*given));
  return stored;
}

template <class T>
std::optional<T> keptValue(const std::optional<T>& given, const std::optional<T>& stored) {
  // Tests presence and not truth, so a given `false` or zero still replaces what is stored.
  return given ? given : stored;
}

// The companion of one save; `existing` is the live row read before the
// transaction, or nothing.
ActivityRecordsCompanion saveCompanion(const ActivitySaveRequest& r, const std::optional<ActivityRecord>& existing,
                                       const std::string& id, UnixTime now) {
  // Null for a new activity; each fallback below then ends in nothing or in a default.
  const ActivityRecord* e = existing ? &*existing : nullptr;
  ActivityRecordsCompanion c;
  c.id = id;
  c.accountId = r.accountId;
  c.activityDate = r.activityDate;
  c.type = std::string(storageKey(r.type));
  c.subtype = r.subtype ? std::optional<std::string>(std::string(storageKey(*r.subtype))) : std::nullopt;
  c.currency = QString::fromStdString(r.currency).toUpper().toStdString();
  // From here to the notes the request is taken as it stands, with no fallback to the stored row,
  // so a caller editing an activity has to pass these values again. The source fields after them
  // do fall back.
  c.assetId = r.assetId;
  c.quantity = r.quantity;
  c.unitPrice = r.unitPrice;
  c.amount = r.amount;
  c.fee = r.fee;
  c.tax = r.tax;
  c.splitRatio = r.splitRatio;
  c.notes = (r.notes && !isBlankText(*r.notes)) ? std::optional<std::string>(std::string(trimmedText(*r.notes)))
                                                : std::nullopt;
  c.sourceGroupId = keptText(r.sourceGroupId, e ? e->sourceGroupId : std::nullopt);
  c.sourceSystem = keptText(r.sourceSystem, e ? e->sourceSystem : std::nullopt);
  c.sourceRecordId = keptText(r.sourceRecordId, e ? e->sourceRecordId : std::nullopt);
  c.idempotencyKey = keptText(r.idempotencyKey, e ? e->idempotencyKey : std::nullopt);
  // Governs three fields: the type override, the settlement date and the exchange rate. With the
  // flag set, leaving one out no longer brings back its stored value; `isExternal` falls back
  // regardless.
  const bool keep = !r.clearOmittedOverrideAndDates;
  c.activityTypeOverride = keptText(r.activityTypeOverride, keep && e ? e->activityTypeOverride : std::nullopt);
  c.settlementDate = keptValue(r.settlementDate, keep && e ? e->settlementDate : std::nullopt);
  c.isExternal = keptValue(r.isExternal, e ? e->isExternal : std::nullopt);
  c.fxRate = keptValue(r.fxRate, keep && e ? e->fxRate : std::nullopt);
  if (r.status) c.status = *r.status;
  // The status is set on the companion only when the request gives one, so the status that decides
  // the review mark is worked out separately: the request's, else the stored one, else posted.
  const std::string effectiveStatus = r.status ? *r.status : (e ? e->status : std::string(kPosted));
  // The review mark survives only on a posted activity. An activity marked for review that is
  // saved with another status loses the mark, and a new one starts without it.
  c.needsReview = effectiveStatus == kPosted ? (e ? e->needsReview : false) : false;
  c.metadataJson = ActivityChargeLine::mergeMetadata(e ? e->metadataJson : std::nullopt, r.charges);
  c.isUserModified = r.isUserModified.value_or(e ? e->isUserModified : false);
  // An edit keeps the first creation time, which is also the tie-breaker in the lists, so
  // activities of the same date do not swap places when one is edited.
  c.createdAt = e ? e->createdAt : now;
  c.updatedAt = now;
  c.deletedAt = std::nullopt;
  return c;
}

void writeAndRecord(DatabaseSession& s, const db::ActivityDao& dao, const sync::SyncOutboxService& outbox,
                    const ActivityRecordsCompanion& c, const std::string& id) {
  dao.upsert(s, c);
  // Read back because the companion can lack fields, such as a status that was not given; the
  // outbox gets the row as it now stands in the database.
  if (auto stored = dao.getById(s, id)) outbox.recordActivity(s, *stored);
}

void recordIfLive(DatabaseSession& s, const db::ActivityDao& dao, const sync::SyncOutboxService& outbox,
                  const std::string& id) {
  // An id that finds no row is passed over without an error and leaves no outbox record.
  if (auto row = dao.getById(s, id)) outbox.recordActivity(s, *row);
}

std::string normalizedCurrency(const std::string& text) {
  return QString::fromStdString(std::string(trimmedText(text))).toUpper().toStdString();
}

}  // namespace

// The rates express each leg in the account's currency, and a leg already in that currency keeps
// 1. In a USD account, 100 USD to 90 EUR gives a quotient of 0.9: outgoing stays 1 and incoming
// becomes 1 / 0.9, about 1.11. In the other direction, 90 EUR to 100 USD, outgoing becomes about
// 1.11 and incoming stays 1.
SameAccountFxRates sameAccountFxRates(const std::string& accountCurrency, const Decimal& fromAmount,
                                      const std::string& fromCurrency, const Decimal& toAmount,
                                      const std::string& toCurrency) {
  std::optional<Decimal> rate;
  // Without a positive source amount there is no quotient, and both rates stay 1; the same happens
  // when the account currency is empty.
  if (fromAmount.isPositive()) rate = exactOrTruncatedQuotient(toAmount, fromAmount);
  SameAccountFxRates rates{Decimal(1), Decimal(1)};
  if (!accountCurrency.empty() && accountCurrency != fromCurrency && rate) rates.outgoing = *rate;
  // A target amount of zero makes the quotient zero, which must not be inverted.
  if (!accountCurrency.empty() && accountCurrency != toCurrency && rate && rate->isPositive()) {
    rates.incoming = *exactOrTruncatedQuotient(Decimal(1), *rate);
  }
  return rates;
}

ActivityRepository::ActivityRepository(std::shared_ptr<db::AppDatabase> database,
                                       std::shared_ptr<const sync::SyncOutboxService> outbox)
    : database_(database), outbox_(std::move(outbox)) {}

std::shared_ptr<db::AppDatabase> ActivityRepository::database() const {
  // The repository does not keep the database open: it holds a weak reference and locks it for an
  // operation. The pointer returned keeps the database alive for as long as the caller or its
  // callback holds it.
  auto db = database_.lock();
  if (!db) throw db::DatabaseClosedError();
  return db;
}

QCoro::Task<std::string> ActivityRepository::save(ActivitySaveRequest request) const {
  auto db = database();
  const UnixTime now = UnixTime::now();
  std::optional<ActivityRecord> existing;
  if (request.id) {
    const auto dao = db::activityDao(*db);  // named: no temporaries inside co_await (GCC 12)
    existing = co_await dao.getById(*request.id);
  }
  // Taken before `request` is moved into the callback. A given id that finds no row is not an
  // error: the activity is created under that id.
  const std::string id = request.id ? *request.id : newId();
  // The row read above travels into the transaction, where saveCompanion() fills in what the
  // request left out.
  auto write = [db, outbox = outbox_, request = std::move(request), existing = std::move(existing), id,
                now](DatabaseSession& s) {
    writeAndRecord(s, db::activityDao(*db), *outbox, saveCompanion(request, existing, id, now), id);
  };
  co_await db->transaction(std::move(write));
  co_return id;
}

QCoro::Task<void> ActivityRepository::remove(std::string id) const {
  auto db = database();
  auto write = [db, outbox = outbox_, id = std::move(id)](DatabaseSession& s) {
    // The row is only marked as deleted. The outbox receives the id alone, since there is no
    // changed content to send.
    db::activityDao(*db).softDeleteById(s, id, UnixTime::now());
    outbox->recordDelete(s, sync::SyncEntity::activity, id);
  };
  co_await db->transaction(std::move(write));
}

QCoro::Task<void> ActivityRepository::markReviewed(std::vector<std::string> ids) const {
  // Repeats are dropped so that an activity gets one outbox record: a, b, a becomes a, b. An empty
  // list returns before the database is asked for, so no transaction is opened for it.
  auto distinct = db::dao_detail::distinctInOrder(ids);
  if (distinct.empty()) co_return;
  auto db = database();
  auto write = [db, outbox = outbox_, distinct = std::move(distinct)](DatabaseSession& s) {
    const auto dao = db::activityDao(*db);
    dao.markReviewed(s, distinct);
    // Reads each row after the update, so the outbox holds the reviewed state and not the earlier
    // one.
    for (const auto& id : distinct) recordIfLive(s, dao, *outbox, id);
  };
  co_await db->transaction(std::move(write));
}

QCoro::Task<void> ActivityRepository::setExternal(std::string id) const {
  auto db = database();
  auto write = [db, outbox = outbox_, id = std::move(id)](DatabaseSession& s) {
    const auto dao = db::activityDao(*db);
    dao.setExternal(s, id);
    recordIfLive(s, dao, *outbox, id);
  };
  co_await db->transaction(std::move(write));
}

QCoro::Task<void> ActivityRepository::linkPair(std::string firstId, std::string secondId,
                                               std::optional<std::string> groupId) const {
  auto db = database();
  // Built here because the ids are moved into the callback next. Without a usable group id,
  // linking a1 and b2 gives "link:a1:b2"; the order of the arguments is part of the name.
  const std::string group = (groupId && !isBlankText(*groupId)) ? std::string(trimmedText(*groupId))
                                                                 : "link:" + firstId + ":" + secondId;
  auto write = [db, outbox = outbox_, firstId = std::move(firstId), secondId = std::move(secondId),
                group](DatabaseSession& s) {
    const auto dao = db::activityDao(*db);
    // Both rows get the group in one transaction, so a pair is never left linked on one side only.
    dao.setSourceGroupId(s, firstId, group);
    dao.setSourceGroupId(s, secondId, group);
    recordIfLive(s, dao, *outbox, firstId);
    recordIfLive(s, dao, *outbox, secondId);
  };
  co_await db->transaction(std::move(write));
}

QCoro::Task<void> ActivityRepository::unlinkPair(std::string groupId) const {
  auto db = database();
  auto write = [db, outbox = outbox_, groupId = std::move(groupId)](DatabaseSession& s) {
    const auto dao = db::activityDao(*db);
    // The members have to be found before the group is cleared, because afterwards no row carries
    // the id to search for. Ordering by rowid gives the outbox records a fixed order.
    const auto carriers = s.select(db::ActivityRecordsTable(),
                                   "WHERE source_group_id = ? AND deleted_at IS NULL ORDER BY rowid",
                                   std::vector<db::SqlValue>{groupId});
    dao.clearSourceGroup(s, groupId);
    // Only the ids of the earlier read are used; each row is fetched again so that its record
    // shows the group removed.
    for (const auto& row : carriers) recordIfLive(s, dao, *outbox, row.id);
  };
  co_await db->transaction(std::move(write));
}

QCoro::Task<SameAccountFxResult> ActivityRepository::createSameAccountFx(SameAccountFxRequest request) const {
  auto db = database();
  // The ids are made up front: both legs need the shared group id, and the result can be returned
  // once the transaction is done without reading anything back.
  SameAccountFxResult result{"fx:" + newId(), newId(), newId()};
  // Trimmed and upper-cased before the rates are worked out, so " usd" and "USD" compare as the
  // same currency and do not get a conversion rate.
  const std::string account = normalizedCurrency(request.accountCurrency);
  const std::string from = normalizedCurrency(request.fromCurrency);
  const std::string to = normalizedCurrency(request.toCurrency);
  const SameAccountFxRates rates = sameAccountFxRates(account, request.fromAmount, from, request.toAmount, to);

  // Captures by reference, which holds because both calls below come before the coroutine
  // suspends; the requests it returns own their data.
  auto leg = [&](const std::string& id, const Decimal& amount, const std::string& currency, ActivityType type,
                 const Decimal& rate) {
    ActivitySaveRequest r;
    r.id = id;
    r.accountId = request.accountId;
    r.activityDate = request.activityDate;
    r.amount = amount;
    r.currency = currency;
    r.type = type;
    r.isExternal = false;
    r.sourceGroupId = result.groupId;
    r.fxRate = rate;
    r.status = std::string(kPosted);
    r.isUserModified = true;
    return r;
  };
  auto outgoing = leg(result.outgoingId, request.fromAmount, from, ActivityType::transferOut, rates.outgoing);
  auto incoming = leg(result.incomingId, request.toAmount, to, ActivityType::transferIn, rates.incoming);
  const UnixTime now = UnixTime::now();
  auto write = [db, outbox = outbox_, outgoing = std::move(outgoing), incoming = std::move(incoming),
                now](DatabaseSession& s) {
    const auto dao = db::activityDao(*db);
    // The ids are fresh, so there is no stored row to look up or fall back on. Both legs share one
    // time and one transaction, so half an exchange cannot remain.
    writeAndRecord(s, dao, *outbox, saveCompanion(outgoing, std::nullopt, *outgoing.id, now), *outgoing.id);
    writeAndRecord(s, dao, *outbox, saveCompanion(incoming, std::nullopt, *incoming.id, now), *incoming.id);
  };
  co_await db->transaction(std::move(write));
  co_return result;
}

QCoro::Task<void> ActivityRepository::mergeDuplicates(std::vector<std::string> ids, std::string keepId) const {
  auto db = database();
  const auto dao = db::activityDao(*db);
  auto kept = co_await dao.getById(keepId);
  // If the activity to keep is not found the merge stops here, before any duplicate is deleted.
  if (!kept) co_return;

  // The kept activity's lines and note go in first, so they lead the merged result and the others
  // follow in the order of `ids`.
  std::vector<ActivityChargeLine> lines = ActivityChargeLine::listFromMetadata(kept->metadataJson);
  std::vector<std::string> notes;
  auto addNote = [&notes](const std::optional<std::string>& text) {
    if (!text || isBlankText(*text)) return;
    // Trimmed before comparing, so notes that differ only in outer blanks appear once.
    std::string trimmed(trimmedText(*text));
    if (std::find(notes.begin(), notes.end(), trimmed) == notes.end()) notes.push_back(std::move(trimmed));
  };
  addNote(kept->notes);
  std::vector<std::string> others;
  for (const auto& id : ids) {
    if (id == keepId) continue;
    // Listed before the lookup, so an id that finds no row still goes through the delete and its
    // outbox record; it merely adds no lines or notes.
    others.push_back(id);
    auto other = co_await dao.getById(id);
    if (!other) continue;
    for (auto& line : ActivityChargeLine::listFromMetadata(other->metadataJson)) {
      // A line equal to one already collected is skipped, so a fee that two copies of one
      // transaction both carry is counted once.
      if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(std::move(line));
    }
    addNote(other->notes);
  }

  std::optional<std::string> mergedNotes;
  // Joins what was collected: "rent" and "May" become "rent · May". With no notes at all it
  // remains absent.
  for (const auto& n : notes) mergedNotes = mergedNotes ? *mergedNotes + " · " + n : n;
  auto metadata = ActivityChargeLine::mergeMetadata(kept->metadataJson, lines);
  // The reads that gathered lines and notes are finished by now; all changes fall in this one
  // transaction, so duplicates are not deleted without their charges having been carried over.
  auto write = [db, outbox = outbox_, keepId = std::move(keepId), others = std::move(others),
                metadata = std::move(metadata), mergedNotes = std::move(mergedNotes)](DatabaseSession& s) {
    const auto dao = db::activityDao(*db);
    dao.setMetadata(s, keepId, metadata, mergedNotes);
    const UnixTime now = UnixTime::now();
    for (const auto& id : others) {
      dao.softDeleteById(s, id, now);
      outbox->recordDelete(s, sync::SyncEntity::activity, id);
    }
    // Comes after setMetadata, so the record for the kept activity includes the merged charges and
    // notes.
    recordIfLive(s, dao, *outbox, keepId);
  };
  co_await db->transaction(std::move(write));
}

QCoro::Task<std::optional<ActivityRecord>> ActivityRepository::findByIdempotencyKey(std::string key) const {
  std::string trimmed(trimmedText(key));
  // A blank key identifies nothing, so it matches no row and needs no query.
  if (trimmed.empty()) co_return std::nullopt;
  auto db = database();
  // Deleted rows count: a key once used stays used.
  auto find = [trimmed](DatabaseSession& s) {
    return db::dao_detail::firstRow(s.select(db::ActivityRecordsTable(), "WHERE idempotency_key = ? LIMIT 1",
                                             std::vector<db::SqlValue>{trimmed}));
  };
  co_return co_await db->run(std::move(find));
}

QCoro::Task<std::optional<ActivityRecord>> ActivityRepository::getById(std::string id) const {
  // A plain function and not a coroutine: with a closed database it throws at the call itself, not
  // when the task is awaited. getAll() does the same.
  return db::activityDao(*database()).getById(std::move(id));
}

QCoro::Task<std::vector<ActivityRecord>> ActivityRepository::getAll() const {
  return db::activityDao(*database()).getAll();
}

namespace {

// The rows and order of ActivityDao::watchAll. The list is sized up front: a
// row is close to a kilobyte, and growing a vector of 200,000 of them moves
// and faults in several times the memory the final list needs.
// `window` narrows the rows to those dated in [first, second). The id ends
// the order, so that the first rows of a limited read (the entries') are
// those of the whole one, ties included.
std::vector<ActivityRecord> liveNewestFirst(DatabaseSession& s,
                                            std::optional<std::pair<std::int64_t, std::int64_t>> window = std::nullopt) {
  const db::ActivityRecordsTable table;
  // Shared by the count and the query below, with the same arguments, so the space reserved fits
  // the rows that follow. The window is half open: 100 to 200 includes 100 and leaves 200 to the
  // next window, so adjoining windows share no row.
  const std::string where =
      window ? "WHERE deleted_at IS NULL AND activity_date >= ? AND activity_date < ?" : "WHERE deleted_at IS NULL";
  std::vector<db::SqlValue> args;
  if (window) args = {window->first, window->second};
  std::vector<ActivityRecord> rows;
  if (auto n = s.queryValue("SELECT count(*) FROM activity_records " + where, args)) {
    rows.reserve(static_cast<std::size_t>(std::get<std::int64_t>(*n)));
  }
  auto stmt = s.connection().prepare("SELECT * FROM activity_records " + where +
                                     " ORDER BY activity_date DESC, created_at DESC, id");
  stmt->bindAll(args);
  std::optional<db::ColumnPlan> plan;
  while (stmt->step()) {
    // The column plan is built from the statement once the first row is there, then reused for the
    // others; an empty result builds none.
    if (!plan) plan.emplace(table.plan(*stmt));
    rows.push_back(table.map(*stmt, *plan));
  }
  return rows;
}

// A list replaced on the UI thread is freed on a pool thread: releasing a
// few million strings would otherwise stall the UI for a frame or more.
ActivityList shareList(std::vector<ActivityRecord> rows) {
  auto* list = new std::vector<ActivityRecord>(std::move(rows));
  return ActivityList(list, [](const std::vector<ActivityRecord>* done) {
    // A short list, or one released when there is no application object, is freed at once on the
    // thread that drops it.
    if (done->size() < 1'000 || QCoreApplication::instance() == nullptr) {
      delete done;
      return;
    }
    // The deleter runs when the last reference goes, so the pool task is the sole owner of the raw
    // pointer.
    QThreadPool::globalInstance()->start([done] { delete done; });
  });
}

}  // namespace

Stream<ActivityList> ActivityRepository::watchAll() const {
  return database()->watch<ActivityList>({std::string(db::ActivityRecordsTable::kTableName)},
                                         [](DatabaseSession& s) { return shareList(liveNewestFirst(s)); });
}

namespace {

// The date of the `count`-th newest live activity of the accounts, read
// through the (account, date) index: each account's newest `count` rows
// hold the ledger's newest `count`. Nothing when they are fewer.
std::optional<std::int64_t> newestDateFloor(DatabaseSession& s, std::size_t count) {
  // For a count of 3, account A with dates 9, 7, 5, 1 offers 9, 7, 5 and account B offers 8, 2.
  // Sorted they read 9, 8, 7, 5, 2, and skipping count - 1 = 2 rows gives 7. The count is bound
  // once and used for both the limit and the offset, and it must be at least 1, which the caller
  // checks.
  const auto n = static_cast<std::int64_t>(count);
  const auto floor = s.queryValue(
      "SELECT a.activity_date FROM account_records acc JOIN activity_records a ON a.rowid IN "
      "(SELECT rowid FROM activity_records WHERE account_id = acc.id AND deleted_at IS NULL "
      "ORDER BY activity_date DESC LIMIT ?1) ORDER BY a.activity_date DESC LIMIT 1 OFFSET ?1 - 1",
      std::vector<db::SqlValue>{n});
  if (!floor || !std::holds_alternative<std::int64_t>(*floor)) return std::nullopt;
  return std::get<std::int64_t>(*floor);
}

// The rows and order of liveNewestFirst, as entries: only the columns an
// entry keeps are read, and no full record of the whole list is ever held.
// Reading 200,000 full records took the window's peak about 150 MB up
// (bench_window BM_WindowPages/200k, peak_rss_mb).
// A limited read starts at the floor date of its rows, through the index:
// the table has no index on the date alone, and sorting it whole for its
// newest 100 rows took 55-85 ms of the page switch at 200,000 activities
// (bench_window BM_WindowPages/200k, transactions_list_ms). A row of no
// account, which the keys forbid, shows with the whole list only.
ActivityEntryList liveEntriesNewestFirst(DatabaseSession& s, std::optional<std::size_t> limit) {
  using Col = db::ActivityRecordsColumns;
  const db::ActivityRecordsTable table;
  auto entries = std::make_shared<ActivityEntries>();
  std::string where = "WHERE deleted_at IS NULL";
  std::vector<db::SqlValue> args;
  if (limit) {
    entries->reserve(*limit);
    // The floor only narrows the search and LIMIT still makes the cut. With dates 9, 8, 7, 7 and a
    // limit of 3 the floor is 7, all four rows pass, and the sort order decides which 7 stays.
    // When there are fewer rows than the limit there is no floor, and the live rows are read
    // without one.
    if (const auto floor = *limit > 0 ? newestDateFloor(s, *limit) : std::nullopt) {
      where += " AND account_id IN (SELECT id FROM account_records) AND activity_date >= ?";
      args.push_back(*floor);
    }
  } else if (auto n = s.queryValue("SELECT count(*) FROM activity_records " + where)) {
    entries->reserve(static_cast<std::size_t>(std::get<std::int64_t>(*n)));
  }
  // A limit of zero skips the floor and yields an empty list; no limit at all reads everything.
  const std::string tail = limit ? " LIMIT " + std::to_string(*limit) : std::string();
  auto stmt = s.connection().prepare(
      "SELECT id, account_id, asset_id, type, status, activity_date, quantity, unit_price, amount, split_ratio, "
      "currency, notes, metadata_json FROM activity_records " +
      where + " ORDER BY activity_date DESC, created_at DESC, id" + tail);
  stmt->bindAll(args);
  std::optional<db::ColumnPlan> plan;
  ActivityRecord a;  // one row at a time, its buffers reused
  while (stmt->step()) {
    if (!plan) plan.emplace(table.plan(*stmt));
    const db::RowReader r(table.def(), *stmt, *plan);
    // Each selected column is assigned on every pass, absent values included, so nothing of the
    // previous row remains in the reused record. A new field in ActivityEntries has to be added to
    // the SELECT and here as well as to its row.
    a.id = r.text(Col::id);
    a.accountId = r.text(Col::accountId);
    a.assetId = r.optText(Col::assetId);
    a.type = r.text(Col::type);
    a.status = r.text(Col::status);
    a.activityDate = r.time(Col::activityDate);
    a.quantity = r.optDecimal(Col::quantity);
    a.unitPrice = r.optDecimal(Col::unitPrice);
    a.amount = r.optDecimal(Col::amount);
    a.splitRatio = r.optDecimal(Col::splitRatio);
    a.currency = r.text(Col::currency);
    a.notes = r.optText(Col::notes);
    a.metadataJson = r.optText(Col::metadataJson);
    entries->add(a);
  }
  return entries;
}

}  // namespace

Stream<ChargeMetadataList> ActivityRepository::watchChargeMetadata() const {
  return database()->watch<ChargeMetadataList>({std::string(db::ActivityRecordsTable::kTableName)}, [](DatabaseSession& s) {
    // The reports page summed the charges of all 200,000 full records of the
    // whole list, and held them (bench_window BM_WindowPages with
    // CINDRAL_BENCH_WALK=/reports, peak_rss_mb).
    const db::ActivityRecordsTable table;
    auto stmt = s.connection().prepare(
        "SELECT metadata_json FROM activity_records WHERE deleted_at IS NULL AND metadata_json IS NOT NULL "
        "ORDER BY activity_date DESC, created_at DESC, id");
    auto texts = std::make_shared<std::vector<std::optional<std::string>>>();
    std::optional<db::ColumnPlan> plan;
    while (stmt->step()) {
      if (!plan) plan.emplace(table.plan(*stmt));
      std::optional<std::string> text = db::RowReader(table.def(), *stmt, *plan).optText(db::ActivityRecordsColumns::metadataJson);
      // Texts that cannot hold charge lines are dropped, so the list has no entry for many
      // activities and its positions do not match those of the other lists.
      if (text && ActivityChargeLine::mayHoldLines(*text)) texts->push_back(std::move(text));
    }
    return ChargeMetadataList(std::move(texts));
  });
}

Stream<ActivityEntryList> ActivityRepository::watchEntries(std::optional<std::size_t> count) const {
  // An absent count means the whole list. It is captured by value because the query outlives this
  // call.
  return database()->watch<ActivityEntryList>({std::string(db::ActivityRecordsTable::kTableName)},
                                              [count](DatabaseSession& s) { return liveEntriesNewestFirst(s, count); });
}

Stream<ActivityList> ActivityRepository::watchDatedBetween(std::int64_t from, std::int64_t until) const {
  return database()->watch<ActivityList>(
      {std::string(db::ActivityRecordsTable::kTableName)},
      [from, until](DatabaseSession& s) { return shareList(liveNewestFirst(s, std::pair{from, until})); });
}

// Watches the database provider, so a replaced database leads to a new repository with its own
// outbox service, and the stream providers below, which watch this one, follow.
const Provider<std::shared_ptr<ActivityRepository>> activityRepositoryProvider{
    "activityRepositoryProvider",
    [](Ref ref) {
      auto db = ref.watch(db::appDatabaseProvider);
      return std::make_shared<ActivityRepository>(db, std::make_shared<const sync::SyncOutboxService>(*db));
    },
    Lifetime::KeepAlive};

const StreamProvider<ActivityList> activitiesProvider{
    "activitiesProvider", [](Ref ref) { return ref.watch(activityRepositoryProvider)->watchAll(); },
    Lifetime::KeepAlive};

// Each pair of dates is a key with its own stream, the second date exclusive. Unlike the full list
// above, it does not ask to be kept alive.
const StreamProviderFamily<ActivityList, std::pair<std::int64_t, std::int64_t>> activitiesDatedBetweenProvider{
    "activitiesDatedBetweenProvider",
    [](Ref ref, const std::pair<std::int64_t, std::int64_t>& window) {
      return ref.watch(activityRepositoryProvider)->watchDatedBetween(window.first, window.second);
    }};

const StreamProvider<ActivityEntryList> activityEntriesProvider{
    "activityEntriesProvider", [](Ref ref) { return ref.watch(activityRepositoryProvider)->watchEntries(); }};

const StreamProvider<ChargeMetadataList> chargeMetadataProvider{
    "chargeMetadataProvider", [](Ref ref) { return ref.watch(activityRepositoryProvider)->watchChargeMetadata(); }};

// The count is the key, so callers asking for the same number share one stream.
const StreamProviderFamily<ActivityEntryList, std::size_t> newestActivityEntriesProvider{
    "newestActivityEntriesProvider",
    [](Ref ref, const std::size_t& count) { return ref.watch(activityRepositoryProvider)->watchEntries(count); }};

}  // namespace cindral::activities
