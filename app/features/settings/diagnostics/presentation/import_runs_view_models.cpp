/*
 * Turns stored import runs, and the rows of a single run, into list models for two pages, and
 * carries out the two repairs a row offers: edit and retry, or force. Data comes in through
 * provider subscriptions, is kept in fields and worded again whenever one of its sources changes.
 * An action starts from the row's index, works on a copy of that record in a coroutine, writes to
 * the database and then invalidates the providers so that the subscriptions bring the result back.
 * The helpers at the top read stored drafts and issue codes, both of which may be absent or
 * unreadable.
 */
#include "features/settings/diagnostics/presentation/import_runs_view_models.h"

#include <QDateTime>
#include <QLocale>
#include <QUuid>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/database/app_database.h"
#include "core/database/daos/account_dao.h"
#include "core/database/daos/activity_dao.h"
#include "core/database/database_providers.h"
#include "core/domain/domain_enums.h"
#include "core/error/failure.h"
#include "core/formatting/number_format.h"
#include "features/import/data/activity_import_service.h"
#include "features/import/data/import_providers.h"
#include "features/import/domain/import_models.h"
#include "features/import/presentation/import_labels.h"
#include "features/portfolio/data/portfolio_service.h"
#include "features/portfolio/domain/kernel/kernel_time.h"
#include "features/settings/diagnostics/data/diagnostics_providers.h"
#include "features/settings/diagnostics/presentation/variant_rows_model.h"
#include "core/sync_outbox/sync_outbox_service.h"
#include "features/accounts/data/account_repository.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/labels/enum_labels.h"

namespace cindral::diagnostics {

namespace {

using csvimport::ActivityDraft;

// Looked up on each call rather than kept, so text built later follows the language set at that
// time.
const AppLocalizations& texts() { return AppLocalizations::of(); }
QString q(const std::string& s) { return QString::fromStdString(s); }
// Fixed year-month-day form whatever the locale, with the time of day dropped: 5 March 2024 14:30
// gives "2024-03-05".
QString dayText(const QDateTime& t) { return t.date().toString(QStringLiteral("yyyy-MM-dd")); }
// Plain digits with no locale formatting, because the edit form hands this text back to
// decimalOrNull. A missing value becomes an empty string, which decimalOrNull reads as missing
// again.
QString decimalText(const std::optional<Decimal>& d) { return d ? q(d->toString()) : QString(); }

// The stored draft when it is a JSON object.
std::optional<ActivityDraft> draftOf(const db::ImportRunRowRecord& row) {
  if (!row.draftJson) return std::nullopt;
  // With exceptions turned off, malformed text gives a discarded value instead of throwing. That
  // value is not an object, so the check below rejects it along with arrays, scalars and a JSON
  // null.
  const auto json = nlohmann::ordered_json::parse(*row.draftJson, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  return ActivityDraft::fromJson(json);
}

// A row's stored issue codes ("currencyMismatch,oversell") in the user's
// words. A parse error names its field and value from the run's issue
// records of the row; without one it still reads as a sentence.
QString rowIssuesText(const AppLocalizations& t, const std::string& codes, const std::optional<ActivityDraft>& draft,
                      const std::optional<std::string>& accountCurrency,
                      const std::vector<const db::ImportIssueRecord*>& recorded) {
  using csvimport::ImportIssueCode;
  QStringList out;
  // Empty parts are skipped, so "oversell,,currencyMismatch" gives two names and a string of bare
  // commas gives none.
  for (const QString& name : q(codes).split(u',', Qt::SkipEmptyParts)) {
    const std::string codeName = name.trimmed().toStdString();
    const std::optional<ImportIssueCode> code = csvimport::importIssueCodeFromName(codeName);
    csvimport::ImportIssue issue;
    QString text;
    // A name that matches no code is treated as unknown. The branches that dereference code are
    // therefore reached only when it holds a value.
    switch (code.value_or(ImportIssueCode::unknown)) {
      case ImportIssueCode::missingField:
      case ImportIssueCode::invalidDate:
      case ImportIssueCode::invalidNumber:
      case ImportIssueCode::invalidType:
      case ImportIssueCode::invalidCurrency:
      case ImportIssueCode::noMapping:
      case ImportIssueCode::tooManyRows: {
        // The code list says only what kind of problem the row had; the field and value are in the
        // issue record with the same code name. The first match is used.
        const auto found = std::find_if(recorded.begin(), recorded.end(),
                                        [&](const db::ImportIssueRecord* r) { return r->code == codeName; });
        if (found == recorded.end()) {
          text = t.importRowUnreadable();
          break;
        }
        issue.code = *code;
        if ((*found)->field) issue.field = csvimport::activityFieldFromName(*(*found)->field);
        // These four sentences name a field. The other codes in this group can be worded without
        // one.
        const bool needsField = *code == ImportIssueCode::missingField || *code == ImportIssueCode::invalidDate ||
                                *code == ImportIssueCode::invalidNumber || *code == ImportIssueCode::noMapping;
        // The field may be missing from the record or have a name that gives no field; either way
        // the general sentence replaces one with a gap in it.
        if (needsField && !issue.field) {
          text = t.importRowUnreadable();
          break;
        }
        issue.value = (*found)->message.value_or(std::string());
        // For this code the stored message is the row limit as a number: "5000" sets the limit to
        // 5000, while text that is not an integer leaves it unset.
        if (*code == ImportIssueCode::tooManyRows) {
          bool ok = false;
          const int limit = q(issue.value.value_or(std::string())).toInt(&ok);
          if (ok) issue.limit = limit;
        }
        text = csvimport::importIssueMessage(t, issue);
        break;
      }
      case ImportIssueCode::unknownAccount:
        issue.code = *code;
        text = csvimport::importIssueMessage(t, issue);
        break;
      // Leaves the text empty, so the general sentence below the switch is used.
      case ImportIssueCode::unknown:
        break;
      case ImportIssueCode::currencyMismatch:
        // The sentence compares two currencies, so it needs both the draft and the account's
        // currency. Without either one the text stays empty and falls back to the general
        // sentence.
        if (draft && accountCurrency) {
          issue.code = *code;
          issue.rowCurrency = draft->currency;
          issue.accountCurrency = *accountCurrency;
          text = csvimport::importIssueMessage(t, issue);
        }
        break;
      // The remaining codes are worded from the code alone.
      default:
        issue.code = *code;
        text = csvimport::importIssueMessage(t, issue);
    }
    if (text.isEmpty()) text = t.importRowUnreadable();
    // Several codes can end in the same sentence, for instance two that both fall back to the
    // general one; it is shown once.
    if (!out.contains(text)) out << text;
  }
  return out.isEmpty() ? t.importRowUnreadable() : out.join(u' ');
}

}  // namespace

// Blank text means no value, and outer spaces are ignored, so " 12.5 " is parsed as "12.5". The
// result does not tell a caller whether the text was blank or unreadable.
std::optional<Decimal> decimalOrNull(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return Decimal::tryParse(trimmed.toStdString());
}

// ---------------------------------------------------------------- history

ImportHistoryViewModel::ImportHistoryViewModel(ProviderContainer& scope, QObject* parent)
    : QObject(parent), scope_(scope), rows_(new VariantRowsModel({"runId", "icon", "title", "subtitle", "status"}, this)) {
  // The runs are kept while the program runs, and the import page (which
  // writes them) cannot reach this provider: read them afresh on each open.
  scope_.invalidate(importRunsProvider);
  // The callback also runs at once with the current value, so the page has a status before the
  // constructor returns.
  subscription_ = scope_.listen(
      importRunsProvider,
      [this](const AsyncValue<std::vector<db::ImportRunRecord>>& v) {
        if (v.isLoading()) {
          // Once rows have been shown, a reload keeps the "data" status, so the list stays up
          // instead of giving way to a loading state.
          if (status_ != QLatin1String("data")) status_ = QStringLiteral("loading");
        } else if (v.hasError()) {
          status_ = QStringLiteral("error");
          error_ = failureText(v.error());
        } else {
          std::vector<QVariantMap> rows;
          for (const auto& r : v.value()) {
            // The day is taken in the local time zone, so a run started near midnight UTC can show
            // the neighbouring date. With 8 of 10 rows valid, one error and one duplicate, the
            // subtitle reads "2024-03-05 · 8/10 · errors 1 · dup 1".
            const QString started = QDateTime::fromSecsSinceEpoch(r.startedAt.seconds()).toString(QStringLiteral("yyyy-MM-dd"));
            rows.push_back({{"runId", q(r.id)},
                            {"icon", r.status == "completed" ? QStringLiteral("check_circle") : QStringLiteral("error")},
                            {"title", q(r.fileName.value_or(r.source))},
                            {"subtitle", started + QStringLiteral(" · ") + QString::number(r.validRows) + u'/' +
                                             QString::number(r.totalRows) + QStringLiteral(" · errors ") +
                                             QString::number(r.errorRows) + QStringLiteral(" · dup ") +
                                             QString::number(r.duplicateRows)},
                            {"status", q(r.status)}});
          }
          rows_->reset(std::move(rows));
          status_ = QStringLiteral("data");
          error_.clear();
        }
        emit changed();
      },
      {.fireImmediately = true});
}

// The status is part of the test because the model also has no rows while loading or after a
// failed first load, and neither means that there are no runs.
bool ImportHistoryViewModel::empty() const { return status_ == QLatin1String("data") && rows_->count() == 0; }
QAbstractItemModel* ImportHistoryViewModel::runs() const { return rows_; }
// Nothing is returned here; the reload reaches the page through the constructor's subscription.
void ImportHistoryViewModel::retry() { scope_.invalidate(importRunsProvider); }

// The page's route for a run, such as "/settings/imports/a1" for the id "a1". A row outside the
// list gives an empty string.
QString ImportHistoryViewModel::runLocation(int row) const {
  if (row < 0 || row >= rows_->count()) return {};
  return QStringLiteral("/settings/imports/") + rows_->value(row, QStringLiteral("runId")).toString();
}

// ---------------------------------------------------------------- run detail

ImportRunDetailViewModel::ImportRunDetailViewModel(ProviderContainer& scope, std::string runId, QObject* parent)
    : QObject(parent),
      scope_(scope),
      runId_(std::move(runId)),
      list_(new VariantRowsModel({"icon", "title", "subtitle", "action", "actionText", "hasDraft"}, this)) {
  // Each value the rows are worded from is kept, and the rows shown again.
  auto keep = [this](auto& member) {
    // The reference captured is to the view model's own field, not to keep's parameter, so it
    // stays valid after keep has returned.
    return [this, &member](const auto& v) {
      // Loading and error states are ignored, and the last good value goes on being used. These
      // sources only improve the wording; the status follows the rows alone.
      if (!v.hasValue()) return;
      member = v.value();
      // Before the rows have arrived the value is only stored, and the rows callback uses it
      // later. The sources may therefore arrive in any order.
      if (status_ == QLatin1String("data")) showRows();
    };
  };
  subscriptions_.push_back(scope_.listen(importRunProvider(runId_), keep(run_), {.fireImmediately = true}));
  // The account's currency words a row rejected for another currency.
  subscriptions_.push_back(scope_.listen(accounts::allAccountsProvider, keep(accounts_), {.fireImmediately = true}));
  // What a row was refused for, its field and value named.
  subscriptions_.push_back(scope_.listen(importRunIssuesProvider(runId_), keep(issues_), {.fireImmediately = true}));
  // This subscription alone sets the status and error text.
  subscriptions_.push_back(scope_.listen(
      importRunRowsProvider(runId_),
      [this](const AsyncValue<std::vector<db::ImportRunRowRecord>>& v) {
        if (v.isLoading()) {
          if (status_ != QLatin1String("data")) status_ = QStringLiteral("loading");
        } else if (v.hasError()) {
          status_ = QStringLiteral("error");
          error_ = failureText(v.error());
        } else {
          rows_ = v.value();
          status_ = QStringLiteral("data");
          error_.clear();
          showRows();
          // showRows has already emitted changed, so returning here avoids a second signal for the
          // same update.
          return;
        }
        emit changed();
      },
      {.fireImmediately = true}));
}

// Rebuilds the whole list from the kept fields and emits changed. It can run repeatedly on the
// same rows, since it replaces the model's content and leaves those fields alone.
void ImportRunDetailViewModel::showRows() {
  std::optional<std::string> currency;
  // The currency stays unset when the run names no account or the account is not in the list; a
  // currency mismatch then gets the general sentence.
  if (run_ && run_->accountId) {
    const auto it = std::find_if(accounts_.begin(), accounts_.end(), [&](const auto& a) { return a.id == *run_->accountId; });
    if (it != accounts_.end()) currency = it->currency;
  }
  const auto& t = texts();
  std::vector<QVariantMap> list;
  for (const auto& r : rows_) {
    const bool duplicate = r.duplicateOf.has_value();
    const bool hasDraft = draftOf(r).has_value();
    QString subtitle;
    // Stored issue codes take precedence over the duplicate, valid and error sentences, which are
    // used only when the row has none.
    if (r.error && !r.error->empty()) {
      std::vector<const db::ImportIssueRecord*> recorded;
      for (const db::ImportIssueRecord& i : issues_) {
        // Issues belong to the run and are tied to a row by its number. The pointers refer into
        // issues_ and are used only within this pass, while that vector does not change.
        if (i.rowNumber == r.rowNumber) recorded.push_back(&i);
      }
      subtitle = rowIssuesText(t, *r.error, draftOf(r), currency, recorded);
    } else {
      subtitle = duplicate ? t.importRowDuplicate() : r.isValid ? t.importRowValid() : t.importRowError();
    }
    QString action;
    QString actionText;
    // A duplicate can be forced even without a readable draft, because forcing copies the existing
    // activity. Editing needs a draft to fill the form. Other rows get an empty action, which act
    // ignores.
    if (duplicate) {
      action = QStringLiteral("force");
      actionText = t.importForce();
    } else if (!r.isValid && hasDraft) {
      action = QStringLiteral("edit");
      actionText = t.importEditRow();
    }
    list.push_back({{"icon", r.isValid ? QStringLiteral("check_circle")
                             : duplicate ? QStringLiteral("content_copy")
                                         : QStringLiteral("error")},
                    {"title", QStringLiteral("#") + QString::number(r.rowNumber)},
                    {"subtitle", subtitle},
                    {"action", action},
                    {"actionText", actionText},
                    {"hasDraft", hasDraft}});
  }
  list_->reset(std::move(list));
  emit changed();
}

// The coroutines copy this pointer before they wait, so the flag outlives the view model and tells
// them not to refresh or emit signals once it is gone.
ImportRunDetailViewModel::~ImportRunDetailViewModel() { *alive_ = false; }

bool ImportRunDetailViewModel::empty() const { return status_ == QLatin1String("data") && rows_.empty(); }
QAbstractItemModel* ImportRunDetailViewModel::rows() const { return list_; }
// Only the rows are read again, because a failure of the other sources never reaches the status.
void ImportRunDetailViewModel::retry() { scope_.invalidate(importRunRowsProvider(runId_)); }

// Label and value pairs for the details dialog, in display order. Optional values that are absent
// are left out rather than shown blank. The result is empty only for a row out of range or without
// a readable draft, since date, type and currency are added for every draft.
QVariantList ImportRunDetailViewModel::detailPairs(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
  const auto draft = draftOf(rows_[static_cast<std::size_t>(row)]);
  if (!draft) return {};
  const auto& t = texts();
  QVariantList pairs;
  const auto add = [&](const QString& label, const QString& value) {
    pairs << QVariantMap{{"label", label}, {"value", value}};
  };
  const auto addIf = [&](const QString& label, const std::optional<std::string>& value) {
    if (value) add(label, q(*value));
  };
  // Quantities and rates in the locale's number format, amounts as money
  // of the row's currency.
  const QLocale locale;
  const auto addQuantity = [&](const QString& label, const std::optional<Decimal>& value) {
    if (value) add(label, formatQuantity(locale, *value));
  };
  const auto addMoney = [&](const QString& label, const std::optional<Decimal>& value) {
    if (value) add(label, formatMoney(locale, value, q(draft->currency)));
  };
  add(t.commonDate(), dayText(draft->date));
  add(t.importLabelType(), l10n::activityTypeLabel(t, draft->type));
  if (draft->subtype) {
    const std::optional<ActivitySubtype> subtype = tryParseActivitySubtype(draft->subtype);
    // A subtype that is not recognised is shown as it was stored, so the user still sees what the
    // file held.
    add(t.activitySubtype(), subtype ? l10n::activitySubtypeLabel(t, *subtype) : q(*draft->subtype));
  }
  add(t.commonCurrency(), q(draft->currency));
  addIf(t.importFieldSymbol(), draft->symbol);
  addQuantity(t.importFieldQuantity(), draft->quantity);
  addMoney(t.importFieldUnitPrice(), draft->unitPrice);
  addMoney(t.importFieldAmount(), draft->amount);
  addMoney(t.importFieldFee(), draft->fee);
  addMoney(t.importFieldTax(), draft->tax);
  addQuantity(t.importFieldFxRate(), draft->fxRate);
  addIf(t.importFieldTypeOverride(), draft->activityTypeOverride);
  addIf(t.importFieldSourceGroup(), draft->sourceGroupId);
  if (draft->settlementDate) add(t.importFieldSettlementDate(), dayText(*draft->settlementDate));
  if (draft->timestamp) add(t.importFieldTime(), q(csvimport::isoDateTimeText(*draft->timestamp)));
  addIf(t.importLabelAccount(), draft->accountName);
  if (!draft->charges.empty()) {
    QStringList lines;
    // All charges share one line, each as its label and amount, in the currency of the row.
    for (const auto& c : draft->charges) lines << q(c.label) + u' ' + formatMoney(locale, c.amount, q(draft->currency));
    add(t.reportsCharges(), lines.join(QStringLiteral(", ")));
  }
  addIf(t.importLabelNotes(), draft->notes);
  return pairs;
}

void ImportRunDetailViewModel::showDetails(int row) {
  const QVariantList pairs = detailPairs(row);
  // A non-empty list also proves that the index is in range, which the access to rows_ below
  // relies on.
  if (pairs.isEmpty()) return;
  emit detailsRequested(QStringLiteral("#") + QString::number(rows_[static_cast<std::size_t>(row)].rowNumber), pairs);
}

// The keys given here are the ones runEditAndRetry looks up in the returned values, so a key must
// be changed in both places. The values are plain text that can be parsed back, unlike the
// formatted ones in detailPairs.
QVariantList ImportRunDetailViewModel::editFields(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
  const auto draft = draftOf(rows_[static_cast<std::size_t>(row)]);
  if (!draft) return {};
  const auto& t = texts();
  const auto field = [](const char* key, const QString& label, const QString& value) {
    return QVariantMap{{"key", QString::fromLatin1(key)}, {"label", label}, {"value", value}};
  };
  return {field("date", t.commonDate(), dayText(draft->date)),
          field("quantity", t.importFieldQuantity(), decimalText(draft->quantity)),
          field("unitPrice", t.importFieldUnitPrice(), decimalText(draft->unitPrice)),
          field("amount", t.importFieldAmount(), decimalText(draft->amount)),
          field("fee", t.importFieldFee(), decimalText(draft->fee)),
          field("tax", t.importFieldTax(), decimalText(draft->tax))};
}

// Acts on what the list shows for the row: the action text stored by showRows decides, so the
// conditions are not worked out a second time here.
void ImportRunDetailViewModel::act(int row) {
  if (row < 0 || row >= list_->count()) return;
  const QString action = list_->value(row, QStringLiteral("action")).toString();
  if (action == QLatin1String("force")) {
    forceImport(row);
  } else if (action == QLatin1String("edit") && run_ && run_->accountId) {
    emit editRequested(row, texts().importEditRow(), editFields(row));
  }
}

// A retried or forced row can add an activity, so the portfolio figures are dropped together with
// the run's rows and worked out again from the new data.
void ImportRunDetailViewModel::invalidateAfterWrite() {
  scope_.invalidate(importRunRowsProvider(runId_));
  scope_.invalidate(portfolio::kernelResultProvider);
  scope_.invalidate(portfolio::portfolioSummaryProvider);
}

// Stores the edited draft on the row, then commits it as an import of that one row. The draft is
// written first and separately, so the edit is kept even when the commit refuses the row.
QCoro::Task<void> ImportRunDetailViewModel::runEditAndRetry(int row, QVariantMap values) {
  if (row < 0 || row >= static_cast<int>(rows_.size()) || !run_ || !run_->accountId) co_return;
  // A copy, because a provider update can replace rows_ while the coroutine waits.
  const db::ImportRunRowRecord record = rows_[static_cast<std::size_t>(row)];
  const auto draft = draftOf(record);
  if (!draft) co_return;
  ActivityDraft::Changes changes;
  // The date is put into the changes only when the text parses.
  if (const auto date = csvimport::parseIsoDateTime(values.value("date").toString().trimmed().toStdString())) {
    changes.date = *date;
  }
  changes.quantity = decimalOrNull(values.value("quantity").toString());
  changes.unitPrice = decimalOrNull(values.value("unitPrice").toString());
  changes.amount = decimalOrNull(values.value("amount").toString());
  changes.fee = decimalOrNull(values.value("fee").toString());
  changes.tax = decimalOrNull(values.value("tax").toString());
  const ActivityDraft next = draft->copyWith(changes);
  const std::shared_ptr<bool> alive = alive_;
  const auto database = scope_.read(db::appDatabaseProvider);
  const std::string rowId = record.id;
  const std::string draftText = next.toJsonText();
  // The id and text are captured by value, so the write does not depend on this object while it is
  // carried out.
  auto saveDraft = [rowId, draftText](db::DatabaseSession& s) {
    db::ImportRunRowRecordsCompanion c;
    c.draftJson = draftText;
    std::vector<db::SqlValue> args;
    args.emplace_back(rowId);
    s.update(db::ImportRunRowRecordsTable(), c, "id = ?", std::move(args));
  };
  co_await database->run(std::move(saveDraft));
  const auto account = co_await db::accountDao(*database).getById(*run_->accountId);
  if (!account) co_return;
  // The import service takes a parsed file, so one is built by hand with a single row. It keeps
  // the row's original number, so messages and records still point at the same line.
  csvimport::ImportParseResult parse;
  csvimport::ImportRow one;
  one.rowNumber = static_cast<int>(record.rowNumber);
  one.draft = next;
  parse.rows.push_back(std::move(one));
  parse.totalRows = 1;
  // Built from the run and row number, not from the values: run "r1", row 7 gives "retry-r1-7" on
  // every retry.
  parse.fingerprint = "retry-" + runId_ + "-" + std::to_string(record.rowNumber);
  csvimport::ImportCommitOptions options;
  options.fileName = std::string("retry");
  const auto service = scope_.read(csvimport::activityImportServiceProvider);
  const csvimport::ImportCommitResult result = co_await service->commit(*account, std::move(parse), std::move(options));
  // The page may have been closed during the commit. The import itself stands; only the refresh
  // and the message are skipped.
  if (!*alive) co_return;
  invalidateAfterWrite();
  // The message follows what the commit did with the row.
  if (result.imported == 1) {
    emit snackbarRequested(texts().importForced(), false);
  } else if (result.duplicates > 0) {
    emit snackbarRequested(texts().importRowDuplicate(), true);
  } else if (!result.failedRows.empty() && !result.failedRows.front().issues.empty()) {
    // Only the first issue of the first failed row is named; this import has a single row, and the
    // snackbar shows one sentence.
    emit snackbarRequested(csvimport::importIssueMessage(texts(), result.failedRows.front().issues.front()), true);
  } else {
    emit snackbarRequested(texts().importRowError(), true);
  }
}

// Imports a duplicate anyway by copying the activity it was matched with, not by reading the row's
// draft. Rows that are not marked as duplicates are left alone.
QCoro::Task<void> ImportRunDetailViewModel::runForceImport(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) co_return;
  const db::ImportRunRowRecord record = rows_[static_cast<std::size_t>(row)];
  if (!record.duplicateOf) co_return;
  const std::shared_ptr<bool> alive = alive_;
  const auto database = scope_.read(db::appDatabaseProvider);
  const auto outbox = scope_.read(sync::syncOutboxServiceProvider);
  // The write uses a bare pointer; the shared pointer above stays in the coroutine while it waits
  // and keeps the database alive for it.
  db::AppDatabase* raw = database.get();
  auto write = [raw, outbox, record](db::DatabaseSession& s) {
    const auto dao = db::activityDao(*raw);
    // duplicateOf holds the idempotency key of the existing activity. If that activity has since
    // gone there is nothing to copy: the write returns false and no message appears.
    const auto original = dao.findByIdempotencyKey(s, *record.duplicateOf);
    if (!original) return false;
    const db::UnixTime now = db::UnixTime::now();
    // The copy is an activity of its own, so it gets a new id instead of the original's.
    const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    auto c = db::ActivityRecordsCompanion::insert(id,
                                                  original->accountId, original->type, original->activityDate,
                                                  original->currency, now, now);
    c.assetId = original->assetId;
    c.subtype = original->subtype;
    c.status = original->status;
    c.quantity = original->quantity;
    c.unitPrice = original->unitPrice;
    c.amount = original->amount;
    c.fee = original->fee;
    c.tax = original->tax;
    c.splitRatio = original->splitRatio;
    c.notes = original->notes;
    c.sourceGroupId = original->sourceGroupId;
    // The copy cannot reuse the original's key, which identifies the original. The new one comes
    // from the import row: row id "ab12" gives "force:ab12".
    c.idempotencyKey = "force:" + record.id;
    c.sourceRecordId = record.id;
    c.sourceSystem = std::string("CSV_FORCE");
    // Where the copy came from is taken from the import row, not from the original activity: the
    // record id above and the source values here.
    c.metadataJson = record.sourceValuesJson;
    c.needsReview = false;
    // The activity and its outbox entry are written in one transaction, so a failure cannot leave
    // an activity that sync never hears of.
    s.transaction([&](db::DatabaseSession& t) {
      dao.upsert(t, c);
      std::vector<db::SqlValue> args;
      args.emplace_back(id);
      // The row is read back so that the outbox records what was actually stored, rather than the
      // partial set of columns given to the upsert.
      const auto rows = t.select(db::ActivityRecordsTable(), "WHERE id = ?", args);
      if (!rows.empty()) outbox->recordActivity(t, rows.front());
    });
    return true;
  };
  const bool written = co_await database->run(std::move(write));
  if (!written || !*alive) co_return;
  invalidateAfterWrite();
  emit snackbarRequested(texts().importForced(), false);
}

}  // namespace cindral::diagnostics
