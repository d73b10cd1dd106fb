/*
 * Counts the outcomes of a sync and turns them into a report that can be saved as JSON and read
 * back. A summary goes through fromSummary() and toJson() on the way out, and fromJson() rebuilds
 * the report from the text. Reading accepts missing and null fields, but a field of the wrong kind
 * throws Unreadable inside the helpers, which fromJson() turns into an empty result. A key changed
 * in the writer has to change in the reader as well.
 */
#include "features/quotes/domain/quote_sync_models.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace cindral::quotes {

namespace {

using Json = nlohmann::ordered_json;

// Thrown for a value of the wrong kind: the whole report is unreadable.
struct Unreadable {};

Json textOrNull(const std::optional<QString>& v) { return v ? Json(v->toStdString()) : Json(nullptr); }

int intOf(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return 0;
  if (!it->is_number()) throw Unreadable{};
  if (it->is_number_float()) {
    const double d = it->get<double>();
    if (!std::isfinite(d)) throw Unreadable{};
    return static_cast<int>(std::trunc(d));
  }
  return static_cast<int>(it->get<long long>());
}

std::optional<QString> optionalText(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw Unreadable{};
  return QString::fromStdString(it->get<std::string>());
}

// "name" is turned into text whatever it holds.
std::optional<QString> anyAsText(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  // A number 12 becomes the text 12, and an object becomes its JSON text.
  return QString::fromStdString(it->dump());
}

}  // namespace

// These names go into the log and into the report's JSON, so renaming one changes the saved text
// too.
QString syncSkipReasonName(SyncSkipReason reason) {
  switch (reason) {
    case SyncSkipReason::manualPricing: return QStringLiteral("manualPricing");
    case SyncSkipReason::cashPlaceholder: return QStringLiteral("cashPlaceholder");
    case SyncSkipReason::tooManyErrors: return QStringLiteral("tooManyErrors");
    case SyncSkipReason::noQuoteWindow: return QStringLiteral("noQuoteWindow");
    case SyncSkipReason::noDataForRange: return QStringLiteral("noDataForRange");
    case SyncSkipReason::syncInProgress: return QStringLiteral("syncInProgress");
  }
  // Reached only for a value outside the enum. The switch has no default label, which lets a
  // compiler with switch warnings on point out a reason that was not handled.
  return {};
}

// Counted afresh from the results on each call, so during a run it covers the assets finished so
// far.
int SyncSummary::synced() const {
  int n = 0;
  for (const auto& r : results) n += r.isSynced() ? 1 : 0;
  return n;
}
int SyncSummary::failed() const {
  int n = 0;
  for (const auto& r : results) n += r.isFailed() ? 1 : 0;
  return n;
}
int SyncSummary::skipped() const {
  int n = 0;
  for (const auto& r : results) n += r.isSkipped() ? 1 : 0;
  return n;
}
std::vector<AssetSyncResult> SyncSummary::failures() const {
  std::vector<AssetSyncResult> out;
  for (const auto& r : results) {
    if (r.error) out.push_back(r);
  }
  return out;
}

SyncReportItem SyncReportItem::fromResult(const AssetSyncResult& r) {
  SyncReportItem item;
  // A skip reason takes precedence over an error, and a result with neither is a success, even
  // with 0 quotes.
  item.status = r.skipReason ? QStringLiteral("skipped") : !r.error ? QStringLiteral("success") : QStringLiteral("failed");
  item.symbol = r.symbol;
  item.name = r.name;
  item.quotes = r.quotes;
  item.provider = r.provider;
  item.error = r.error;
  if (r.skipReason) item.skipReason = syncSkipReasonName(*r.skipReason);
  return item;
}

SyncReport SyncReport::fromSummary(const SyncSummary& summary, const QDateTime& finishedAt,
                                   const QDateTime& startedAt) {
  SyncReport report;
  report.finishedAt = finishedAt;
  // Qt returns 0 here if either time is invalid.
  report.duration = std::chrono::milliseconds(startedAt.msecsTo(finishedAt));
  report.synced = summary.synced();
  report.failed = summary.failed();
  report.skipped = summary.skipped();
  report.quotesSynced = summary.quotesSynced;
  // Only the first kMaxItems results are listed, while the counts above cover the whole summary.
  for (std::size_t i = 0; i < summary.results.size() && i < kMaxItems; ++i) {
    report.items.push_back(SyncReportItem::fromResult(summary.results[i]));
  }
  return report;
}

QString SyncReport::toJson() const {
  Json items = Json::array();
  for (const auto& item : this->items) {
    items.push_back(Json{{"symbol", item.symbol.toStdString()},
                         {"name", textOrNull(item.name)},
                         {"status", item.status.toStdString()},
                         {"quotes", item.quotes},
                         {"provider", textOrNull(item.provider)},
                         {"error", textOrNull(item.error)},
                         {"skipReason", textOrNull(item.skipReason)}});
  }
  // Written as local time without an offset. fromJson() reads such a text as local time again, so
  // the instant is kept only if the time zone is the same.
  const Json json{{"finishedAt", finishedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString()},
                  {"durationMs", static_cast<long long>(duration.count())},
                  {"synced", synced},
                  {"failed", failed},
                  {"skipped", skipped},
                  {"quotesSynced", quotesSynced},
                  {"items", std::move(items)}};
  return QString::fromStdString(json.dump());
}

std::optional<SyncReport> SyncReport::fromJson(const QString& text) {
  if (text.trimmed().isEmpty()) return std::nullopt;
  // With exceptions turned off, broken JSON gives a discarded value, which the next line catches.
  const Json json = Json::parse(text.toStdString(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  try {
    SyncReport report;
    const std::optional<QString> finished = optionalText(json, "finishedAt");
    QDateTime at = finished ? QDateTime::fromString(*finished, Qt::ISODateWithMs) : QDateTime();
    // A missing or unparsable time is replaced by the current one and the report is kept, but a
    // time that is not text makes it unreadable.
    report.finishedAt = at.isValid() ? at : QDateTime::currentDateTime();
    report.duration = std::chrono::milliseconds(intOf(json, "durationMs"));
    report.synced = intOf(json, "synced");
    report.failed = intOf(json, "failed");
    report.skipped = intOf(json, "skipped");
    report.quotesSynced = intOf(json, "quotesSynced");
    auto items = json.find("items");
    if (items != json.end() && !items->is_null()) {
      if (!items->is_array()) return std::nullopt;
      for (const Json& entry : *items) {
        // An entry that is not an object is passed over, whereas a field of the wrong kind inside
        // an entry rejects the whole report.
        if (!entry.is_object()) continue;
        SyncReportItem item;
        item.symbol = optionalText(entry, "symbol").value_or(QString());
        item.name = anyAsText(entry, "name");
        item.status = optionalText(entry, "status").value_or(QStringLiteral("unknown"));
        item.quotes = intOf(entry, "quotes");
        item.provider = optionalText(entry, "provider");
        item.error = optionalText(entry, "error");
        item.skipReason = optionalText(entry, "skipReason");
        report.items.push_back(std::move(item));
      }
    }
    return report;
  } catch (const Unreadable&) {
    return std::nullopt;
  }
}

}  // namespace cindral::quotes
