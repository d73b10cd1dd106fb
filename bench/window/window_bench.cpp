// The real window on the generator's ledgers, as a user meets it: the
// program started on a home whose database holds the 2k, 20k or 200k ledger
// (bench/kernel's generator, as of 2024-12-31), never computed (cold: a
// fresh copy each start) or with its projection stored by an earlier start
// (warm: the same home again), with every provider unreachable (offline: a
// network namespace of its own, so every connection is refused).
//
// The program writes frame marks (CINDRAL_FRAME_MARKS): "window", the
// window's first frame (the start-up frame, before the keyring and the
// database are opened), "shell", the first frame of the root view, and "numbers", the first frame after the
// dashboard's holdings widget got a value of the kernel result. After the
// numbers the bench waits 5 s, then measures 10 s in which nothing changes
// on screen, and closes the program.
//
// The page runs (BM_WindowPages) then tap Transactions and the dashboard in
// the navigation (CINDRAL_FRAME_WALK; CINDRAL_BENCH_WALK for other steps,
// below), each once the window has been quiet
// for 1.5 s, and report each switch: from the tap to the first frame after it
// (<page>_shown_ms) and to the last frame before the window went quiet again
// (<page>_ms); Transactions also reports the first frame showing its list
// (transactions_list_ms, its "transactions" mark). The idle CPU is measured
// after the walk.
//
// The import runs (BM_WindowImport) go through the CSV import as a user
// does (CINDRAL_FRAME_IMPORT), on the warm home, with a broker file of
// 49,999 rows of the ledger's first account (bench/import's file): Transactions, its import
// button, the file dropped on the upload zone, Import, the confirmation,
// Done, the dashboard. Their time is the import's, from the confirmation to
// the first frame of the result dialog (import_ms); also reported:
//   parsed_ms           from the drop to the first frame showing its rows
//   preview_ms          from the drop to the first frame with the preview's
//                       counts (new assets, duplicates)
//   import_cpu_s        the process's CPU time from the confirmation to the
//                       result
//   new_numbers_ms      from Done (the dashboard tapped) to the first frame
//                       of the dashboard's holdings with the imported rows
// and the peak and idle figures below, after the import. Each run starts
// from the home's database as it stood before the first import.
//
// The time reported is the numbers, from the process start. Counters:
//   window_frame_ms     the window's first frame, from the process start
//   first_frame_ms      the root view's first frame, from the process start
//   after_frame_ms      numbers minus first frame
//   cpu_s               the process's CPU time (all threads) up to the numbers
//   sys_cpu_s           the part of it in the kernel (faulting memory in)
//   load                the machine's one-minute load average at the numbers:
//                       under a load above the cores' count the program's
//                       threads wait for a core, and its wall time grows
//                       with the load while its CPU time stays
//   peak_rss_mb         the resident peak (VmHWM) at the end
//   settled_rss_mb      resident memory at the end
//   idle_cpu_pct        CPU over the quiet 10 s, in % of one core
// Three runs each; see the median rows. Run by hand, not in CI:
//   build/bench/bin/bench_window --benchmark_filter=200k/warm
// Environment (and those of startup/program_session.h):
//   CINDRAL_BENCH_LEDGERS  where the generated ledgers are kept (default:
//                          <CINDRAL_BENCH_DIR>/cindral-window-ledgers);
//                          the 200k one takes a few minutes the first time.
//   CINDRAL_BENCH_PROGRAM  the program to start (default: this build's); a
//                          copy of an earlier build, to set a change beside
//                          it under the same load.
//   CINDRAL_BENCH_KEEP     1: keep the homes (their path is in the error of
//                          a failed run, else under CINDRAL_BENCH_DIR).
//   CINDRAL_BENCH_WALK     the page runs' steps, comma-separated: navigation
//                          ids ("nav.transactions") or locations ("/reports").
//   CINDRAL_BENCH_LOG_LEVEL  the program's log level in a new home (info:
//                          the projection's steps and timings in its log
//                          file under .local/share/Cindral/logs).
//   CINDRAL_BENCH_NO_SHADER_CACHE  1: each timed warm start finds the home's
//                          cache folder (.cache) empty, as a fresh home
//                          does: the graphics driver's compiled shaders and
//                          Qt's linked programs are gone, the stored
//                          projection, keyring and settings stay. Sets the
//                          renderer's own first-start cost apart from the
//                          rest of a cold start.
// Offline runs need root (unshare, nsenter). Online runs point every quote
// service at a loopback fake (CINDRAL_QUOTE_SERVICE_HOST) that answers with
// the market-data tests' fixtures: every provider reachable, every quote
// answered at once.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QSemaphore>
#include <QThread>
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "broker_activity_file.h"
#include "core/database/app_database.h"
#include "core/database/daos/account_dao.h"
#include "core/database/tables/account_records.h"
#include "core/logging/app_logger.h"
#include "ledger_generator.h"
#include "ledger_rows.h"
#include "startup/program_session.h"
#include "support/test_http_server.h"
#include "support/wait_task.h"

namespace {

using cindral::bench::ProgramSession;
using cindral::bench::steadyNow;

constexpr int kSettleMs = 5'000;
constexpr int kIdleMs = 10'000;
constexpr int kNumbersTimeoutMs = 600'000;

QString ledgerFolder(const std::string& scale) {
  QString base = qEnvironmentVariable("CINDRAL_BENCH_LEDGERS");
  if (base.isEmpty()) base = cindral::bench::benchFolder() + QStringLiteral("/cindral-window-ledgers");
  return base + u'/' + QString::fromStdString(scale);
}

// The program's default database, "cindral.sqlite" in the documents folder.
QString ledgerFile(const std::string& scale) { return ledgerFolder(scale) + QStringLiteral("/cindral.sqlite"); }

bool ensureLedger(const std::string& scale) {
  if (QFileInfo::exists(ledgerFile(scale))) return true;
  const std::optional<cindral::kernel::bench::LedgerShape> shape = cindral::kernel::bench::scaledLedgerShape(scale);
  if (!shape) return false;
  QDir().mkpath(ledgerFolder(scale));
  const cindral::kernel::KernelInputs in = cindral::kernel::bench::generateLedger(*shape);
  cindral::db::AppDatabase::Options o;
  o.documentsDirectory = ledgerFolder(scale);
  auto database = cindral::db::AppDatabase::create(QStringLiteral("cindral"), std::nullopt,
                                                   cindral::AppLogger::named(QStringLiteral("bench")), o);
  cindral::testing::waitTask(
      database->run([&in](cindral::db::DatabaseSession& s) { cindral::tools::writeLedgerRows(s, in); }));
  cindral::testing::waitTask(database->close());
  return QFileInfo::exists(ledgerFile(scale));
}

// What /proc tells of a running process: its CPU time, all of it or only
// the part spent in the kernel (page faults, the kernel's page zeroing and
// compaction for huge pages).
double cpuSeconds(qint64 pid, bool systemOnly = false) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  const QByteArray text = stat.readAll();
  // Fields after the command name (which may hold blanks) start at ") ".
  const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return 0;
  const double ticks = (systemOnly ? 0.0 : fields[11].toDouble()) + fields[12].toDouble();  // utime, stime
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The machine's load over the last minute: the other work that takes the
// cores the program would use.
double loadAverage() {
  QFile file(QStringLiteral("/proc/loadavg"));
  return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').first().toDouble() : 0;
}

double statusMb(qint64 pid, const char* key) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(key)) return line.mid(static_cast<int>(qstrlen(key))).trimmed().split(' ').first().toDouble() / 1024.0;
  }
  return 0;
}

std::map<QByteArray, qint64> readMarks(const QString& file) {
  std::map<QByteArray, qint64> marks;
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly)) return marks;
  for (const QByteArray& line : in.readAll().split('\n')) {
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() == 2) marks.emplace(parts[0], parts[1].toLongLong());
  }
  return marks;
}

// The four quote services on one loopback server, on a thread of its own
// (the bench's own thread blocks while it watches the program).
class FakeQuoteServices : public QThread {
 public:
  FakeQuoteServices() {
    start();
    ready_.acquire();
  }
  ~FakeQuoteServices() override {
    quit();
    wait();
  }
  const QString& baseUrl() const { return baseUrl_; }

 protected:
  void run() override {
    cindral::testing::TestHttpServer server;
    server.handleOthers([](const cindral::testing::RecordedRequest& r) { return answer(r.path); });
    baseUrl_ = server.baseUrl();
    ready_.release();
    exec();
  }

 private:
  static QByteArray fixture(const char* name) {
    QFile f(QStringLiteral(CINDRAL_MARKET_FIXTURES "/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  static cindral::testing::ScriptedReply gbk(const char* name) {
    auto reply = cindral::testing::ScriptedReply::text(200, fixture(name));
    reply.contentType = "application/javascript; charset=GBK";
    return reply;
  }
  static cindral::testing::ScriptedReply answer(const QString& path) {
    using cindral::testing::ScriptedReply;
    if (path.startsWith(u"/v8/finance/chart/")) return ScriptedReply::json(200, fixture("yahoo_chart.json"));
    if (path == u"/v1/test/getcrumb") return ScriptedReply::text(200, "bench");
    if (path.startsWith(u"/list=")) return gbk("sina_fx_susdcny.txt");
    if (path.startsWith(u"/q=")) return gbk("tencent_sh600000.txt");
    if (path.startsWith(u"/currency-api")) return ScriptedReply::json(200, fixture("currency_usd.json"));
    if (path.isEmpty() || path == u"/") return ScriptedReply::empty(200);
    return ScriptedReply::empty(404);
  }
  QSemaphore ready_;
  QString baseUrl_;
};

struct Figures {
  std::optional<std::string> error;
  double windowFrameMs = 0;
  double firstFrameMs = 0;
  double numbersMs = 0;
  double cpuS = 0;
  double systemCpuS = 0;
  double load = 0;
  double peakRssMb = 0;
  double settledRssMb = 0;
  double idleCpuPct = 0;
  // Per walked entry: tap to first frame, tap to settled frame, tap to the
  // page's own mark (0: none).
  struct Switch {
    double shownMs = 0;
    double settledMs = 0;
    double contentMs = 0;
  };
  std::map<std::string, Switch> switches;
  // The import (0: none): from the drop to the first frame of its rows and
  // to the preview's counts, from the confirmation to the result dialog,
  // from Done to the dashboard's new numbers; the process's CPU time from
  // the confirmation to the result.
  struct Import {
    double parsedMs = 0;
    double previewMs = 0;
    double resultMs = 0;
    double numbersMs = 0;
    double cpuS = 0;
  };
  std::optional<Import> importRun;
};

// CINDRAL_BENCH_WALK names other steps ("nav.transactions,nav.dashboard,/reports");
// a step is reported under the name after "nav." or the location's path.
QStringList walkSteps() {
  const QStringList asked = qEnvironmentVariable("CINDRAL_BENCH_WALK").split(u',', Qt::SkipEmptyParts);
  return asked.isEmpty() ? QStringList{QStringLiteral("nav.transactions"), QStringLiteral("nav.dashboard")} : asked;
}
const QStringList kWalk = walkSteps();

QByteArray stepName(const QString& id) {
  if (id.startsWith(QLatin1String("nav."))) return id.mid(4).toUtf8();
  return id.mid(1).replace(u'/', u'_').toUtf8();
}

void closeProgram(QProcess& program) {
  program.terminate();
  if (!program.waitForFinished(15'000)) {
    program.kill();
    program.waitForFinished();
  }
}

Figures startOnce(const ProgramSession& session, bool walk, const QString& quoteHost, const QString& importFile = {}) {
  Figures f;
  const QString home = session.home();
  const QString marks = home + QStringLiteral("/marks.txt");
  QFile::remove(marks);
  QProcessEnvironment environment = session.environment();
  environment.insert(QStringLiteral("CINDRAL_FRAME_MARKS"), marks);
  if (walk) environment.insert(QStringLiteral("CINDRAL_FRAME_WALK"), kWalk.join(u','));
  if (!importFile.isEmpty()) environment.insert(QStringLiteral("CINDRAL_FRAME_IMPORT"), importFile);
  if (!quoteHost.isEmpty()) environment.insert(QStringLiteral("CINDRAL_QUOTE_SERVICE_HOST"), quoteHost);
  QProcess program;
  const std::int64_t started = steadyNow();
  session.start(program, qEnvironmentVariable("CINDRAL_BENCH_PROGRAM", QStringLiteral(CINDRAL_PROGRAM)), environment);
  if (!program.waitForStarted(10'000)) {
    f.error = "the program did not start";
    return f;
  }
  const qint64 pid = program.processId();
  std::map<QByteArray, qint64> seen;
  // Until the mark is written; else the error, the program closed.
  const auto waitForMark = [&](const char* mark, const char* ended, const char* missing) {
    while (!seen.contains(mark)) {
      if (program.waitForFinished(20)) {
        f.error = std::string(ended) + "; see " + home.toStdString() + "/program.log";
        return false;
      }
      if (steadyNow() - started > std::int64_t{kNumbersTimeoutMs} * 1'000'000) {
        closeProgram(program);
        f.error = std::string(missing) + "; see " + home.toStdString() + "/program.log";
        return false;
      }
      seen = readMarks(marks);
      if (seen.contains("import:failed")) {
        closeProgram(program);
        f.error = "the import button could not be pressed; see " + home.toStdString() + "/program.log";
        return false;
      }
    }
    return true;
  };
  if (!waitForMark("numbers", "the program ended before its numbers", "no numbers on screen")) return f;
  f.cpuS = cpuSeconds(pid);
  f.systemCpuS = cpuSeconds(pid, true);
  f.load = loadAverage();
  f.numbersMs = static_cast<double>(seen["numbers"] - started) / 1e6;
  f.firstFrameMs = seen.contains("shell") ? static_cast<double>(seen["shell"] - started) / 1e6 : 0;
  f.windowFrameMs = seen.contains("window") ? static_cast<double>(seen["window"] - started) / 1e6 : 0;
  if (walk && !waitForMark("walked", "the program ended during its page walk", "the page walk did not end")) return f;
  if (!importFile.isEmpty()) {
    if (!waitForMark("import:confirmed", "the program ended before the import", "the import was not confirmed")) return f;
    const double cpuAtConfirm = cpuSeconds(pid);
    if (!waitForMark("import:result", "the program ended during the import", "no import result")) return f;
    const double cpuAtResult = cpuSeconds(pid);
    if (!waitForMark("import:numbers", "the program ended after the import", "no new numbers after the import") ||
        !waitForMark("import:done", "the program ended after the import", "the window stayed busy after the import")) {
      return f;
    }
    const auto between = [&seen](const char* from, const char* to) {
      return static_cast<double>(seen[to] - seen[from]) / 1e6;
    };
    f.importRun = Figures::Import{between("import:chosen", "import:parsed"), between("import:chosen", "import:preview"),
                               between("import:confirmed", "import:result"), between("import:back", "import:numbers"),
                               cpuAtResult - cpuAtConfirm};
  }
  for (const QString& id : walk ? kWalk : QStringList{}) {
    const QByteArray key = id.toUtf8();
    const qint64 tap = seen["tap:" + key];
    const QByteArray page = stepName(id);
    const auto since = [tap](qint64 at) { return static_cast<double>(at - tap) / 1e6; };
    f.switches[page.toStdString()] = {since(seen["shown:" + key]), since(seen["settled:" + key]),
                                      seen.contains(page) ? since(seen[page]) : 0.0};
  }
  QThread::msleep(kSettleMs);
  const double before = cpuSeconds(pid);
  QThread::msleep(kIdleMs);
  f.idleCpuPct = (cpuSeconds(pid) - before) / (kIdleMs / 1000.0) * 100.0;
  f.settledRssMb = statusMb(pid, "VmRSS:");
  f.peakRssMb = statusMb(pid, "VmHWM:");
  closeProgram(program);
  return f;
}

void report(benchmark::State& state, const Figures& f) {
  state.SetIterationTime(f.numbersMs / 1000.0);
  state.counters["window_frame_ms"] = f.windowFrameMs;
  state.counters["first_frame_ms"] = f.firstFrameMs;
  state.counters["after_frame_ms"] = f.numbersMs - f.firstFrameMs;
  state.counters["cpu_s"] = f.cpuS;
  state.counters["sys_cpu_s"] = f.systemCpuS;
  state.counters["load"] = f.load;
  state.counters["peak_rss_mb"] = f.peakRssMb;
  state.counters["settled_rss_mb"] = f.settledRssMb;
  state.counters["idle_cpu_pct"] = f.idleCpuPct;
  for (const auto& [page, times] : f.switches) {
    state.counters[page + "_shown_ms"] = times.shownMs;
    state.counters[page + "_ms"] = times.settledMs;
    if (times.contentMs > 0) state.counters[page + "_list_ms"] = times.contentMs;
  }
  if (f.importRun) {
    state.SetIterationTime(f.importRun->resultMs / 1000.0);
    state.counters["parsed_ms"] = f.importRun->parsedMs;
    state.counters["preview_ms"] = f.importRun->previewMs;
    state.counters["import_ms"] = f.importRun->resultMs;
    state.counters["import_cpu_s"] = f.importRun->cpuS;
    state.counters["new_numbers_ms"] = f.importRun->numbersMs;
  }
}

// One placed widget of a dashboard layout, in the stored workspace's form.
std::string widget(const char* id, const char* type, const char* size, int x, int y, const std::string& props,
                   bool allAccounts = true) {
  const char* at = R"("updatedAt": "2024-12-31T10:00:00.000Z")";
  return std::string("\"") + id + R"(": {"type": ")" + type + R"(", "schemaVersion": 1, "size": ")" + size +
         R"(", "x": )" + std::to_string(x) + R"(, "y": )" + std::to_string(y) + R"(, "logicalId": ")" + id +
         R"(", "accentColor": "#2F80ED", )" + (allAccounts ? R"("dataSource": {"kind": "accounts", "all": true}, )" : "") +
         R"("props": )" + props + ", " + at + "}";
}

// The landscape layout of the dashboard's "holdings" template, as the
// template page applies it, and a part of its portrait one: a new home's
// dashboard has no widgets.
std::string dashboardWorkspace() {
  const std::string risk = R"("riskThresholds": {"lowMax": 0.15, "mediumMax": 0.25, "highMax": 0.4})";
  const std::string detail = R"({"showTitle": false, "defaultGrouping": "risk", "showBuildTargetLine": true, )"
                             R"("displayCurrency": null, "defaultViewMode": "detail", )" + risk + "}";
  const std::string flow = R"({"showTitle": false, "charts": ["net_worth"], "limitAmount": 250000.0, "displayCurrency": null})";
  const std::string portrait = widget("p1", "holdings_detail", "medium", 0, 0, detail) + ", " +
                               widget("p2", "monthly_flow", "small", 0, 2, flow) + ", " +
                               widget("p3", "data_sync", "small", 2, 2, "{}", false);
  const std::string landscape =
      widget("w1", "data_overview", "small", 0, 0,
             R"({"showTitle": false, "selections": [{"id": "month_pnl", "display": "amount"}], "displayCurrency": null})") +
      ", " + widget("w2", "holdings_detail", "large", 6, 0, detail) + ", " +
      widget("w3", "holdings_weight", "medium", 12, 0,
             R"({"showTitle": false, "grouping": "asset", "assetCashMode": "exclude", "accountCashMode": "separate", )"
             R"("riskCashMode": "exclude", "displayCurrency": null, )" + risk + "}") +
      ", " + widget("w4", "monthly_flow", "small", 0, 3, flow) + ", " +
      widget("w5", "data_sync", "medium", 0, 6, "{}", false) + ", " +
      widget("w6", "holdings_pnl", "large", 6, 6,
             R"({"showTitle": false, "defaultGrouping": "risk", "showTargetLines": true, "targetLines": )"
             R"(["take_profit", "stop_loss"], "displayCurrency": null, "defaultViewMode": "detail", )" + risk + "}") +
      ", " + widget("w7", "daily_pnl", "medium", 12, 9,
                    R"({"showTitle": false, "showAmount": true, "showPercent": true, "displayCurrency": null})");
  const std::string meta = R"({"label": "", "icon": "dashboard", "enabled": true, "updatedAt": "2024-12-31T10:00:00.000Z"})";
  const auto layout = [](const std::string& widgets) {
    return R"({"configured": true, "updatedAt": "2024-12-31T10:00:00.000Z", "widgets": {)" + widgets + "}}";
  };
  return R"({"version": 3, "revision": 1, "updatedAt": "2024-12-31T10:00:00.000Z", "tabs": {"home": {"portraitMeta": )" +
         meta + R"(, "landscapeMeta": )" + meta + R"(, "portrait": )" + layout(portrait) + R"(, "landscape": )" +
         layout(landscape) + "}}}";
}

// For profiling a start by hand on the same home afterwards.
bool keepHomes() { return qEnvironmentVariable("CINDRAL_BENCH_KEEP") == QLatin1String("1"); }

QString newHome(const std::string& scale, QTemporaryDir& home) {
  QSettings settings(home.path() + QStringLiteral("/.config/Cindral/Cindral.ini"), QSettings::IniFormat);
  settings.setValue(QStringLiteral("dashboard_workspace_v1"), QString::fromStdString(dashboardWorkspace()));
  // The program's own log of its steps, for profiling a start afterwards.
  if (const QString level = qEnvironmentVariable("CINDRAL_BENCH_LOG_LEVEL"); !level.isEmpty()) {
    settings.setValue(QStringLiteral("logging_level"), level);
  }
  settings.sync();
  QDir(home.path()).mkpath(QStringLiteral("Documents"));
  const QString target = home.path() + QStringLiteral("/Documents/cindral.sqlite");
  QFile::copy(ledgerFile(scale), target);
  return target;
}

// The files of `from` in place of those of `to`.
void copyFolder(const QString& from, const QString& to) {
  QDir(to).removeRecursively();
  QDir().mkpath(to);
  for (const QFileInfo& file : QDir(from).entryInfoList(QDir::Files)) {
    QFile::copy(file.filePath(), to + u'/' + file.fileName());
  }
}

// The broker file the import runs: rows of the ledger's first account, in
// its currency, of instruments quoted in it (read from the home's database
// while the program is closed).
QString writeBrokerFile(const QString& documents, const QString& path) {
  cindral::db::AppDatabase::Options o;
  o.documentsDirectory = documents;
  auto database = cindral::db::AppDatabase::create(QStringLiteral("cindral"), std::nullopt,
                                                   cindral::AppLogger::named(QStringLiteral("bench")), o);
  std::string currency;
  std::vector<std::string> symbols;
  cindral::testing::waitTask(database->run([&](cindral::db::DatabaseSession& s) {
    const std::vector<cindral::db::AccountRecord> first =
        s.select(cindral::db::AccountRecordsTable(), "ORDER BY rowid LIMIT 1");
    if (first.empty()) return;
    currency = first.front().currency;
    const std::vector<cindral::db::SqlValue> args{currency};
    s.query("SELECT symbol FROM asset_records WHERE quote_currency = ? AND deleted_at IS NULL "
            "AND instrument_type != 'fx' ORDER BY symbol LIMIT 20",
            args, [&](const cindral::db::SqliteStatement& st) { symbols.push_back(std::get<std::string>(st.value(0))); });
  }));
  cindral::testing::waitTask(database->close());
  if (symbols.empty()) return {};
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly)) return {};
  out.write(cindral::kernel::bench::brokerActivityFile(currency, symbols));
  return path;
}

void windowBench(benchmark::State& state, std::string scale, bool warm, bool offline, bool walk,
                 bool importing) {
  const std::string missing = ProgramSession::missingTools(offline);
  if (!missing.empty()) {
    state.SkipWithError(missing.c_str());
    return;
  }
  if (!ensureLedger(scale)) {
    state.SkipWithError("the ledger could not be generated");
    return;
  }
  const QString homes = cindral::bench::benchFolder() + QStringLiteral("/cindral-window-XXXXXX");
  std::optional<FakeQuoteServices> services;
  if (!offline) services.emplace();
  const QString quotes = services ? services->baseUrl() : QString();
  std::optional<QTemporaryDir> warmHome;
  if (warm) {
    // The first start computes and stores the projection; not timed.
    warmHome.emplace(homes);
    if (keepHomes()) warmHome->setAutoRemove(false);
    newHome(scale, *warmHome);
    ProgramSession session(warmHome->path(), offline);
    const Figures first = session.ready() ? startOnce(session, false, quotes) : Figures{"no D-Bus session with a keyring"};
    if (first.error) {
      warmHome->setAutoRemove(false);
      state.SkipWithError(first.error->c_str());
      return;
    }
  }
  QString importFile;
  const QString documents = warm ? warmHome->path() + QStringLiteral("/Documents") : QString();
  const QString kept = warm ? warmHome->path() + QStringLiteral("/before-import") : QString();
  if (importing) {
    importFile = writeBrokerFile(documents, warmHome->path() + QStringLiteral("/broker-export.csv"));
    if (importFile.isEmpty()) {
      state.SkipWithError("the broker file could not be written");
      return;
    }
    copyFolder(documents, kept);
  }
  for (auto _ : state) {
    // Each run imports into the ledger as it stood after the first start.
    if (importing) copyFolder(kept, documents);
    std::optional<QTemporaryDir> coldHome;
    if (!warm) {
      coldHome.emplace(homes);
      if (keepHomes()) coldHome->setAutoRemove(false);
      newHome(scale, *coldHome);
    }
    QTemporaryDir& home = warm ? *warmHome : *coldHome;
    if (warm && qEnvironmentVariable("CINDRAL_BENCH_NO_SHADER_CACHE") == QLatin1String("1")) {
      QDir(home.path() + QStringLiteral("/.cache")).removeRecursively();
    }
    ProgramSession session(home.path(), offline);
    const Figures f =
        session.ready() ? startOnce(session, walk, quotes, importFile) : Figures{"no D-Bus session with a keyring"};
    if (f.error) {
      home.setAutoRemove(false);
      state.SkipWithError(f.error->c_str());
      return;
    }
    report(state, f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Three single runs each, timed by the figures the program marks.
  const auto add = [](const std::string& name, const char* scale, bool warm, bool offline, bool walk, bool importing) {
    benchmark::RegisterBenchmark(name.c_str(), windowBench, std::string(scale), warm, offline, walk, importing)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(3)
        ->UseManualTime();
  };
  for (const char* scale : {"2k", "20k", "200k"}) {
    for (const bool warm : {true, false}) {
      for (const bool offline : {true, false}) {
        add(std::string("BM_Window/") + scale + (warm ? "/warm" : "/cold") + (offline ? "/offline" : "/online"), scale,
            warm, offline, false, false);
      }
    }
    add(std::string("BM_WindowImport/") + scale + "/warm/offline", scale, true, true, false, true);
    add(std::string("BM_WindowPages/") + scale + "/warm/offline", scale, true, true, true, false);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
