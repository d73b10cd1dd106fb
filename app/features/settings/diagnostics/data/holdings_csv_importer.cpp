/*
 * Reads a holdings CSV line by line and writes each accepted line as a position or a balance under
 * the snapshot of its account and day. Lookup maps built from the passed accounts and assets
 * resolve the text cells, and ensureHoldingsSnapshot, shared with the entry writer, finds or
 * creates the snapshot. A rejected line adds an issue and the loop goes on, while an exception
 * ends the whole transaction. Sync records come last, once per snapshot, so that they hold the
 * finished set of rows.
 */
#include "features/settings/diagnostics/data/holdings_csv_importer.h"

#include <QDateTime>
#include <QStringDecoder>
#include <QUuid>

#include <map>
#include <unordered_map>

#include "core/database/app_database.h"
#include "core/database/tables/holdings_snapshot_records.h"
#include "core/database/tables/snapshot_balance_records.h"
#include "core/database/tables/snapshot_position_records.h"
#include "core/domain/sync_ids.h"
#include "features/portfolio/data/portfolio_service.h"
#include "features/settings/diagnostics/data/diagnostics_providers.h"
#include "features/settings/diagnostics/data/holdings_entries.h"
#include "core/sync_outbox/sync_outbox_service.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::diagnostics {

namespace {

std::string uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

// A line may stop after its third column: a missing cell reads as empty, the same as a blank one.
QString cell(const QStringList& cells, int i) { return i < cells.size() ? cells[i].trimmed() : QString(); }

// None stands for an empty cell as well as for text that does not parse. Callers then reject an
// amount or a quantity but leave a cost basis unset.
std::optional<Decimal> decimalOf(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  return Decimal::tryParse(text.toStdString());
}

// The calendar day of an ISO 8601 date or date-time; a value with a zone
// or offset counts in UTC.
std::optional<QDate> dayOf(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  // The length check keeps a date-time from being cut to its written day, which would drop the
  // offset: "2024-03-05" is 5 March, but "2024-03-05T23:30:00-02:00" is 01:30 UTC on 6 March and
  // counts as that day.
  if (const QDate d = QDate::fromString(text, Qt::ISODate); d.isValid() && text.size() == 10) return d;
  const QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!t.isValid()) return std::nullopt;
  return t.timeSpec() == Qt::LocalTime ? t.date() : t.toUTC().date();
}

// The pointers lead into the account and asset vectors the maps were built from, so those must
// stay alive and unchanged while the maps are in use.
struct ImportLookups {
  std::unordered_map<QString, const db::AccountRecord*> byId;
  std::unordered_map<QString, const db::AccountRecord*> byName;
  std::unordered_map<QString, const db::AssetRecord*> assets;
};

}  // namespace

// For example, the line a,"b,""c""",d gives three cells: a, then b,"c" and then d. A quote that is
// never closed takes the rest of the line into its cell.
QStringList splitCsvLine(QStringView line) {
  QStringList cells;
  QString buffer;
  bool quoted = false;
  for (qsizetype i = 0; i < line.size(); ++i) {
    const QChar c = line[i];
    if (c == u'"') {
      // The pair is tested before the toggle; otherwise the two quotes would close and reopen the
      // cell and the literal quote would be lost.
      if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
        buffer += u'"';
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if (c == u',' && !quoted) {
      cells << buffer;
      buffer.clear();
    } else {
      buffer += c;
    }
  }
  // The last cell has no comma after it, so it is added here. "a," thus gives two cells and an
  // empty line gives one empty cell, which is why callers may read cells[0].
  cells << buffer;
  return cells;
}

QCoro::Task<HoldingsImportOutcome> HoldingsCsvImporter::import(QByteArray bytes, std::vector<db::AccountRecord> accounts,
                                                             std::vector<db::AssetRecord> assets) const {
  QStringDecoder decode(QStringDecoder::Utf8);
  QString text = decode(bytes);
  // A byte order mark left in the text would stick to the first cell, and neither the header nor
  // an account would match there.
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  // The work owns its inputs, because the lookup pointers lead into these captured vectors for as
  // long as it runs.
  auto work = [text = std::move(text), accounts = std::move(accounts), assets = std::move(assets),
               outbox = outbox_](db::DatabaseSession& s) {
    ImportLookups look;
    for (const auto& a : accounts) {
      look.byId.emplace(QString::fromStdString(a.id), &a);
      look.byName[QString::fromStdString(a.name).trimmed()] = &a;  // the last of one name wins
    }
    for (const auto& a : assets) {
      // Assets are taken in order, each with its symbol before its provider symbol, so an earlier
      // asset's provider symbol beats a later asset's equal symbol. Keys are upper case, as is the
      // cell they are compared with.
      for (const auto& key : {std::optional<std::string>(a.symbol), a.providerSymbol}) {
        if (!key) continue;
        const QString k = QString::fromStdString(*key).trimmed().toUpper();
        if (!k.isEmpty()) look.assets.emplace(k, &a);  // the first keeps a key
      }
    }
    HoldingsImportOutcome out;
    std::map<std::string, std::string> snapshotOf;  // "account|day" -> id
    const db::UnixTime now = db::UnixTime::now();
    // "\r\n" has to come first in the pattern, or a Windows line end would count as two breaks and
    // shift the line numbers in the issues.
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    s.transaction([&](db::DatabaseSession& t) {
      for (int n = 0; n < lines.size(); ++n) {
        const QString line = lines[n].trimmed();
        // Counted from 1 over all lines, blank and comment lines included, so that it matches what
        // a text editor shows.
        const int number = n + 1;
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        const QStringList cells = splitCsvLine(line);
        // The header is recognised on the first line of the file alone; further down, "account" is
        // looked up like any other account.
        if (n == 0 && cells[0].trimmed().toLower() == QLatin1String("account")) continue;
        const auto issue = [&](const char* reason) { out.issues << QString::number(number) + QLatin1String(reason); };
        // Columns from 0: account, day, kind, asset, quantity, cost basis, currency, amount,
        // label. The first three are needed to place a line; positions then read 3 to 6, balances
        // 6 to 8.
        if (cells.size() < 3) {
          issue(": too few columns");
          continue;
        }
        const QString accountKey = cell(cells, 0);
        const db::AccountRecord* account = nullptr;
        // An id wins over an equal name. Both comparisons are case sensitive, unlike the asset
        // lookup.
        if (auto it = look.byId.find(accountKey); it != look.byId.end()) {
          account = it->second;
        } else if (auto named = look.byName.find(accountKey); named != look.byName.end()) {
          account = named->second;
        }
        const auto day = dayOf(cell(cells, 1));
        if (!account || !day) {
          issue(": unknown account or date");
          continue;
        }
        const QString kind = cell(cells, 2).toLower();
        // Built from the resolved account, so lines that give its id and lines that give its name
        // share one snapshot. The map also keeps each id from entering snapshotIds twice, which
        // would record the snapshot twice.
        const std::string key = account->id + "|" + day->toString(Qt::ISODate).toStdString();
        auto found = snapshotOf.find(key);
        if (found == snapshotOf.end()) {
          const std::string id = ensureHoldingsSnapshot(t, account->id, *day, kSnapshotSourceCsv, now);
          found = snapshotOf.emplace(key, id).first;
          out.snapshotIds.push_back(id);
        }
        const std::string& snapshotId = found->second;
        // Any other kind, an empty one included, is read as a position.
        if (kind == QLatin1String("cash") || kind == QLatin1String("liability")) {
          const auto amount = decimalOf(cell(cells, 7));
          // Liabilities are entered as zero or more too; the stored kind tells them from cash.
          if (!amount || amount->isNegative()) {
            issue(": invalid amount");
            continue;
          }
          QString currency = cell(cells, 6).toUpper();
          if (currency.isEmpty()) currency = QString::fromStdString(account->currency);
          db::SnapshotBalanceRecordsCompanion b;
          b.id = uuid();
          b.snapshotId = snapshotId;
          b.kind = kind.toStdString();
          b.currency = currency.toStdString();
          b.amount = *amount;
          const QString label = cell(cells, 8);
          if (!label.isEmpty()) b.label = label.toStdString();
          b.updatedAt = now;
          t.insert(db::SnapshotBalanceRecordsTable(), b);
        } else {
          const auto asset = look.assets.find(cell(cells, 3).toUpper());
          const auto quantity = decimalOf(cell(cells, 4));
          if (asset == look.assets.end() || !quantity) {
            issue(": unknown asset or quantity");
            continue;
          }
          QString currency = cell(cells, 6).toUpper();
          // A position falls back to its asset's quote currency, where a balance takes the
          // account's.
          if (currency.isEmpty()) currency = QString::fromStdString(asset->second->quoteCurrency);
          db::SnapshotPositionRecordsCompanion p;
          p.id = uuid();
          p.snapshotId = snapshotId;
          p.assetId = asset->second->id;
          p.quantity = *quantity;
          if (const auto cost = decimalOf(cell(cells, 5))) p.costBasis = *cost;
          p.currency = currency.toStdString();
          p.updatedAt = now;
          t.insert(db::SnapshotPositionRecordsTable(), p);
        }
        ++out.imported;
      }
      // One sync record per touched snapshot, inside the same transaction.
      for (const auto& id : out.snapshotIds) {
        std::vector<db::SqlValue> idArg{db::SqlValue(id)};
        // Read back from the database rather than collected in the loop, so rows the snapshot held
        // before the import are part of its record too.
        const auto snapshot = t.select(db::HoldingsSnapshotRecordsTable(), "WHERE id = ? AND deleted_at IS NULL", idArg);
        if (snapshot.empty()) continue;
        const auto positions = t.select(db::SnapshotPositionRecordsTable(), "WHERE snapshot_id = ? ORDER BY rowid", idArg);
        const auto balances = t.select(db::SnapshotBalanceRecordsTable(), "WHERE snapshot_id = ? ORDER BY rowid", idArg);
        outbox->recordHoldingsSnapshot(t, snapshot.front(), positions, balances);
      }
    });
    return out;
  };
  co_return co_await database_->run(std::move(work));
}

QString holdingsImportMessage(const HoldingsImportOutcome& outcome) {
  return AppLocalizations::of().holdingsImportDone(outcome.imported, outcome.issues.size());
}

// Call this after the write has been awaited: a recompute started earlier could still read the old
// rows.
void refreshHoldings(ProviderContainer& scope) {
  scope.invalidate(portfolio::holdingsDataProvider);
  scope.invalidate(holdingsSnapshotsProvider);
  scope.invalidate(portfolio::kernelResultProvider);
  scope.invalidate(portfolio::portfolioSummaryProvider);
}

}  // namespace cindral::diagnostics
