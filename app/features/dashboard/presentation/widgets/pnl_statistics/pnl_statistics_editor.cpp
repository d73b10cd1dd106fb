/*
 * Turns the choices made in the statistics widget's editor and its line and benchmark dialogs into
 * a PnlStatisticsConfig and keeps a preview in step. The editor holds the draft as plain fields;
 * callbacks given to the frame fill them from stored props and build props from them again. A
 * setter emits changed, which reaches the frame, and the frame's own changed signal then refreshes
 * the preview. Dialogs work on copies of the draft, so their edits count once the matching apply
 * method runs. The benchmark dialog can also add an asset and sync its quotes in a coroutine,
 * which checks after both waits that the dialog still exists and is open.
 */
#include "features/dashboard/presentation/widgets/pnl_statistics/pnl_statistics_editor.h"

#include <QDateTime>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <map>

#include "core/formatting/dashboard_formatter.h"
#include "features/dashboard/presentation/editor/editor_dialogs.h"
#include "features/dashboard/presentation/widgets/pnl_statistics/pnl_statistics_ui.h"
#include "features/dashboard/presentation/widgets/pnl_statistics/pnl_statistics_widget.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::dashboard {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Trimming and upper-casing first lets " $cash-usd" match as well as "$CASH-USD". Matching symbols
// are kept out of the benchmark list.
bool isCashSymbol(const std::string& symbol) {
  return qs(symbol).trimmed().toUpper().startsWith(QStringLiteral("$CASH-"));
}

// Compares the key with the storage key of each known line; a key that matches none gives nullopt,
// which the caller has to handle.
std::optional<PnlStatisticsLine> lineFromKey(const QString& key) {
  for (PnlStatisticsLine line : kPnlStatisticsLines)
    if (key == qs(std::string(storageKey(line)))) return line;
  return std::nullopt;
}

}  // namespace

// ------------------------------------------------------ benchmark dialog

std::vector<PnlBenchmarkCandidate> pnlBenchmarkCandidates(const std::vector<db::AssetRecord>& assets,
                                                          const std::vector<db::QuoteRecord>& quotes) {
  // Per asset id: the number of quote records and the latest day among them.
  std::map<std::string, std::pair<int, db::UnixTime>> byAsset;
  for (const auto& q : quotes) {
    // A new asset starts at count 0 with this quote's day, so the same two updates below serve
    // first and later quotes. Days 5, 3, 9 end as count 3 and day 9, so the quotes need no
    // sorting.
    auto [it, inserted] = byAsset.try_emplace(q.assetId, 0, q.day);
    it->second.first += 1;
    if (q.day > it->second.second) it->second.second = q.day;
  }
  std::vector<PnlBenchmarkCandidate> out;
  for (const auto& asset : assets) {
    if (isCashSymbol(asset.symbol)) continue;
    auto it = byAsset.find(asset.id);
    // An asset needs at least two quote records to be offered. Records are counted, not distinct
    // days, so two quotes on one day are enough.
    if (it == byAsset.end() || it->second.first < 2) continue;
    out.push_back({asset, it->second.first,
                   QDateTime::fromSecsSinceEpoch(it->second.second.seconds(), Qt::UTC).date()});
  }
  // The comparison is case sensitive, so "ZZ" sorts before "aa". Being stable, the sort leaves
  // assets with equal symbols in their incoming order.
  std::stable_sort(out.begin(), out.end(), [](const PnlBenchmarkCandidate& a, const PnlBenchmarkCandidate& b) {
    return QString::compare(qs(a.asset.symbol), qs(b.asset.symbol), Qt::CaseSensitive) < 0;
  });
  return out;
}

PnlBenchmarkDialogModel::PnlBenchmarkDialogModel(std::optional<std::string> initialId, QString defaultCurrency,
                                                 PnlBenchmarkDialogServices services, QObject* parent)
    : QObject(parent), defaultCurrency_(std::move(defaultCurrency)), services_(std::move(services)) {
  // An empty string stands for "no benchmark" throughout this dialog; save() turns it back into an
  // absent id.
  selectedId_ = initialId ? qs(*initialId) : QString();
  scrollPending_ = !selectedId_.isEmpty();
}

// Rebuilds the candidates but leaves the selection alone, even if its asset is no longer among
// them; unavailable() reports that case.
void PnlBenchmarkDialogModel::setSources(std::vector<db::AssetRecord> assets, std::vector<db::QuoteRecord> quotes) {
  assets_ = std::move(assets);
  quotes_ = std::move(quotes);
  candidates_ = pnlBenchmarkCandidates(assets_, quotes_);
  emit changed();
}

// The "none" row comes first, so candidate i sits at row i + 1. takeScrollRow() relies on this
// offset, so a further row placed above the candidates must be counted there too.
QVariantList PnlBenchmarkDialogModel::rows() const {
  const AppLocalizations& t = AppLocalizations::of();
  const DashboardFormatter f = DashboardFormatter::current();
  QVariantList out;
  out.push_back(QVariantMap{{QStringLiteral("value"), QString()},
                            {QStringLiteral("title"), t.dashboardPnlStatisticsBenchmarkNone()},
                            {QStringLiteral("subtitle"), QString()},
                            {QStringLiteral("selectable"), true}});
  if (candidates_.empty()) {
    // The hint row carries an invalid QVariant, not an empty string, because the empty string is
    // the value of the "none" row.
    out.push_back(QVariantMap{{QStringLiteral("value"), QVariant()},
                              {QStringLiteral("title"), t.dashboardPnlStatisticsNoAssets()},
                              {QStringLiteral("subtitle"), QString()},
                              {QStringLiteral("selectable"), false}});
    return out;
  }
  for (const auto& c : candidates_) {
    const QString subtitle = t.dashboardPnlStatisticsQuoteCount(c.quoteCount) + QStringLiteral(" · ") +
                             t.dashboardPnlStatisticsLastQuote(f.date(c.lastQuoteDay, DateSkeleton::yMMMd));
    out.push_back(QVariantMap{{QStringLiteral("value"), qs(c.asset.id)},
                              {QStringLiteral("title"), qs(c.asset.name)},
                              {QStringLiteral("subtitle"), subtitle},
                              {QStringLiteral("selectable"), true}});
  }
  return out;
}

// True when an asset is selected that the list does not offer. With no candidates, none_of is
// true, so a selection also counts as unavailable before setSources() has supplied them.
bool PnlBenchmarkDialogModel::unavailable() const {
  if (selectedId_.isEmpty()) return false;
  return std::none_of(candidates_.begin(), candidates_.end(),
                      [this](const PnlBenchmarkCandidate& c) { return qs(c.asset.id) == selectedId_; });
}

void PnlBenchmarkDialogModel::select(const QString& value) {
  if (value == selectedId_) return;
  selectedId_ = value;
  emit changed();
}

// Gives the row to scroll to once, then -1. The request stays pending while the selected id is not
// among the candidates, so it can still be met after a later setSources(). A match at candidate 2
// returns row 3, past the "none" row.
int PnlBenchmarkDialogModel::takeScrollRow() {
  if (!scrollPending_) return -1;
  for (std::size_t i = 0; i < candidates_.size(); ++i) {
    if (qs(candidates_[i].asset.id) == selectedId_) {
      scrollPending_ = false;
      return static_cast<int>(i) + 1;
    }
  }
  return -1;
}

void PnlBenchmarkDialogModel::addAsset() {
  if (busy_) return;
  // The model is passed as a parameter, not captured: parameters are copied into the coroutine
  // frame, while captures would vanish with this temporary lambda at the first suspension. The
  // returned task is dropped and the work runs on by itself.
  [](PnlBenchmarkDialogModel* self) -> QCoro::Task<void> { co_await self->addAssetTask(); }(this);
}

QCoro::Task<void> PnlBenchmarkDialogModel::addAssetTask() {
  if (busy_ || !services_.showAssetForm) co_return;
  QPointer<PnlBenchmarkDialogModel> self(this);
  // Copied into the coroutine frame so that the functions being awaited stay alive even if the
  // model is destroyed during the wait.
  const PnlBenchmarkDialogServices services = services_;
  std::optional<db::AssetRecord> asset = co_await services.showAssetForm(defaultCurrency_);
  // A cancelled form, a destroyed model or a dialog already saved ends here with no state changed.
  // self must be tested before a member is read.
  if (!asset || !(self && self->open_)) co_return;
  const AppLocalizations& t = AppLocalizations::of();
  busy_ = true;
  status_ = t.dashboardPnlStatisticsQuotesSyncing();
  statusIsError_ = false;
  emit changed();
  bool synced = false;
  try {
    quotes::SyncSummary summary;
    // With no syncAsset service the summary stays empty, and the code below then reports a failed
    // sync.
    if (services.syncAsset) summary = co_await services.syncAsset(asset->id);
    if (!(self && self->open_)) co_return;
    // One asset was asked for, so the first result decides. Neither error nor skip reason means
    // success; a skip reason gives the neutral skipped text even if an error is set too; an error
    // alone or an empty result list is a failure.
    const quotes::AssetSyncResult* first = summary.results.empty() ? nullptr : &summary.results.front();
    if (first && !first->error && !first->skipReason) {
      // The new asset is selected at once, though the candidates may not hold it until
      // setSources() runs again; the pending scroll waits for that.
      selectedId_ = qs(asset->id);
      scrollPending_ = true;
      status_ = t.dashboardPnlStatisticsQuotesSynced();
      synced = true;
    } else if (first && first->skipReason) {
      status_ = t.dashboardPnlStatisticsQuotesSyncSkipped();
    } else {
      status_ = t.dashboardPnlStatisticsQuotesSyncFailed();
      statusIsError_ = true;
    }
  } catch (...) {
    if (!(self && self->open_)) co_return;
    status_ = t.dashboardPnlStatisticsQuotesSyncFailed();
    statusIsError_ = true;
  }
  busy_ = false;
  emit changed();
  // Comes last and goes through the local copy, so it reads no member after the changed handlers
  // have run. A skipped or failed sync leaves the statistics as they are.
  if (synced && services.invalidateStatistics) services.invalidateStatistics();
}

// Clearing open_ makes a running addAssetTask() stop at its next check, so it can't alter the
// selection after saving.
PnlBenchmarkSelection PnlBenchmarkDialogModel::save() {
  open_ = false;
  PnlBenchmarkSelection s;
  if (!selectedId_.isEmpty()) s.assetId = selectedId_.toStdString();
  // Reads s.assetId, so it must follow the assignment above. The options are rebuilt from scratch
  // here, which replaces whatever modes the benchmark line had before.
  s.options = PnlLineOptions{s.assetId.has_value(), true, false};
  return s;
}

// ---------------------------------------------------------- line dialog

PnlLineSelectionDialogModel::PnlLineSelectionDialogModel(PnlLineMap lines, PnlStatisticsPeriod period, QObject* parent)
    : QObject(parent), lines_(std::move(lines)), period_(period) {}

// Two lines times two modes give four rows. The benchmark line is left out because its options
// come from the benchmark dialog. A line without stored options shows the defaults of
// PnlLineOptions.
QVariantList PnlLineSelectionDialogModel::rows() const {
  const AppLocalizations& t = AppLocalizations::of();
  QVariantList out;
  for (PnlStatisticsLine line : {PnlStatisticsLine::cumulative, PnlStatisticsLine::period}) {
    const PnlLineOptions o = lines_[static_cast<std::size_t>(line)].value_or(PnlLineOptions{});
    const QString lineId = qs(std::string(storageKey(line)));
    for (bool percent : {false, true}) {
      const QString mode = percent ? QStringLiteral("percent") : QStringLiteral("amount");
      const QString modeLabel = percent ? QStringLiteral("TWR") : t.dashboardPnlStatisticsModeAmount();
      out.push_back(QVariantMap{
          {QStringLiteral("line"), lineId},
          {QStringLiteral("mode"), mode},
          {QStringLiteral("title"), pnlLineLabel(t, line, period_) + QStringLiteral("·") + modeLabel},
          {QStringLiteral("modeLabel"), modeLabel},
          {QStringLiteral("on"), percent ? o.percent : o.amount},
          {QStringLiteral("rowKey"), QStringLiteral("pnl_statistics_line_row_") + lineId + u'_' + mode},
          {QStringLiteral("switchKey"), QStringLiteral("pnl_statistics_line_") + lineId + u'_' + mode}});
    }
  }
  return out;
}

// Unknown keys and the benchmark line are ignored. A mode other than "percent" is taken as the
// amount mode.
void PnlLineSelectionDialogModel::setMode(const QString& line, const QString& mode, bool on) {
  const auto l = lineFromKey(line);
  if (!l || *l == PnlStatisticsLine::benchmark) return;
  setMode(*l, mode == QLatin1String("percent"), on);
}

void PnlLineSelectionDialogModel::setMode(PnlStatisticsLine line, bool percent, bool on) {
  PnlLineOptions o = lines_[static_cast<std::size_t>(line)].value_or(PnlLineOptions{});
  (percent ? o.percent : o.amount) = on;
  // enabled is derived from the two modes. With amount on and percent off, switching amount off
  // disables the line; switching percent on first would keep it enabled.
  o.enabled = o.amount || o.percent;
  lines_[static_cast<std::size_t>(line)] = o;
  error_.clear();
  emit changed();
}

// Looks at the whole map, including the benchmark line that has no row here, so an enabled
// benchmark is enough to pass even with both shown lines off. On failure the error text stays
// until the next setMode().
bool PnlLineSelectionDialogModel::confirm() {
  const bool any = std::any_of(lines_.begin(), lines_.end(), [](const auto& o) { return o && o->enabled; });
  if (any) return true;
  error_ = AppLocalizations::of().dashboardPnlStatisticsLineRequired();
  emit changed();
  return false;
}

// -------------------------------------------------------------- editor

PnlStatisticsEditorModel::PnlStatisticsEditorModel(WidgetEditorArgs args, const DashboardWidgetRegistry& registry,
                                                   const DashboardWorkspace& workspace, WidgetEditorServices services,
                                                   PnlStatisticsEditorServices editorServices, QObject* parent)
    : QObject(parent), editorServices_(std::move(editorServices)) {
  // All four callbacks must be set before the frame is built, since kind is moved into it. They
  // capture this, and the frame is a child of this editor.
  WidgetEditorKind kind;
  kind.kindId = "pnl_statistics";
  kind.readProps = [this](const Json& props) {
    const PnlStatisticsConfig c = PnlStatisticsConfig::fromProps(props);
    showTitle_ = c.showTitle;
    period_ = c.period;
    range_ = c.range;
    lines_ = c.lines;
    benchmarkAssetId_ = c.benchmarkAssetId;
    displayCurrency_ = c.displayCurrency;
  };
  kind.draftProps = [this] { return draftConfig().toProps(); };
  // Saving passes the stored props along, while draftProps builds from the draft alone.
  kind.saveProps = [this](const Json& stored) { return draftConfig().mergeInto(stored); };
  kind.check = [this] { return check(); };
  frame_ = new WidgetEditorFrame(std::move(kind), std::move(args), registry, workspace, std::move(services), this);
  connect(this, &PnlStatisticsEditorModel::changed, frame_, &WidgetEditorFrame::draftChanged);
  // The preview's starting state is read from the frame, so the frame has to exist first. Later
  // changes arrive through refreshPreview().
  DashboardWidgetBuildContext context;
  context.instance = frame_->previewInstance();
  context.size = frame_->size();
  context.preview = true;
  context.editing = true;
  context.baseCurrency = frame_->baseCurrency().toStdString();
  preview_ = new PnlStatisticsWidgetModel(context, this);
  // Not `changed`: that one tells the frame the draft moved, which comes
  // back here.
  connect(frame_, &WidgetEditorFrame::changed, this, [this] {
    refreshPreview();
    // The currency text can contain the frame's base currency, so it is announced again whenever
    // the frame changes.
    emit currencyTextChanged();
  });
}

QObject* PnlStatisticsEditorModel::frameObject() const { return frame_; }
QObject* PnlStatisticsEditorModel::previewObject() const { return preview_; }

void PnlStatisticsEditorModel::refreshPreview() {
  preview_->setBaseCurrency(frame_->baseCurrency());
  preview_->setSize(frame_->size());
  preview_->updateInstance(frame_->previewInstance(), true);
}

void PnlStatisticsEditorModel::setShowTitle(bool on) {
  if (showTitle_ == on) return;
  showTitle_ = on;
  emit changed();
}

// nullopt means the widget follows the base currency.
void PnlStatisticsEditorModel::setDisplayCurrency(std::optional<std::string> code) {
  displayCurrency_ = std::move(code);
  emit changed();
}

// The assets serve to show the benchmark's name in benchmarkSummary(); they are not part of the
// saved config.
void PnlStatisticsEditorModel::setAssets(std::vector<db::AssetRecord> assets) {
  assets_ = std::move(assets);
  emit changed();
}

QVariantList PnlStatisticsEditorModel::periods() const {
  const AppLocalizations& t = AppLocalizations::of();
  QVariantList out;
  for (PnlStatisticsPeriod p : {PnlStatisticsPeriod::daily, PnlStatisticsPeriod::monthly}) {
    const QString id = qs(std::string(storageKey(p)));
    out.push_back(QVariantMap{{QStringLiteral("id"), id},
                              {QStringLiteral("label"), pnlPeriodLabel(t, p)},
                              {QStringLiteral("key"), QStringLiteral("pnl_statistics_period_") + id},
                              {QStringLiteral("selected"), p == period_}});
  }
  return out;
}

QString PnlStatisticsEditorModel::lineSummary() const {
  return pnlLineSummary(AppLocalizations::of(), lines_, period_);
}

QString PnlStatisticsEditorModel::benchmarkSummary() const {
  const AppLocalizations& t = AppLocalizations::of();
  if (!benchmarkAssetId_) return t.dashboardPnlStatisticsBenchmarkNone();
  // The raw id is shown until an asset with that id turns up in assets_.
  QString label = qs(*benchmarkAssetId_);
  for (const auto& a : assets_) {
    if (a.id == *benchmarkAssetId_) {
      label = qs(a.name);
      break;
    }
  }
  // An asset named "Index" with both modes on reads "Index（…·TWR）", with the amount label in place
  // of the dots; with neither mode on it is just "Index". The enabled flag is not consulted.
  const PnlLineOptions o = lines_[static_cast<std::size_t>(PnlStatisticsLine::benchmark)].value_or(PnlLineOptions{});
  QStringList modes;
  if (o.amount) modes << t.dashboardPnlStatisticsModeAmount();
  if (o.percent) modes << QStringLiteral("TWR");
  if (modes.isEmpty()) return label;
  return label + QStringLiteral("（") + modes.join(u"·") + QStringLiteral("）");
}

QString PnlStatisticsEditorModel::currencySummary() const {
  if (displayCurrency_) return qs(*displayCurrency_);
  return AppLocalizations::of().dashboardHoldingsFollowBaseCurrency() + QStringLiteral(" (") + frame_->baseCurrency() +
         u')';
}

// The reverse of readProps in the constructor. A new config field has to be added in both places,
// or it is lost between loading and saving.
PnlStatisticsConfig PnlStatisticsEditorModel::draftConfig() const {
  PnlStatisticsConfig c;
  c.showTitle = showTitle_;
  c.period = period_;
  c.range = range_;
  c.lines = lines_;
  c.benchmarkAssetId = benchmarkAssetId_;
  c.displayCurrency = displayCurrency_;
  return c;
}

void PnlStatisticsEditorModel::selectPeriod(const QString& storageId) {
  for (PnlStatisticsPeriod p : {PnlStatisticsPeriod::daily, PnlStatisticsPeriod::monthly})
    if (storageId == qs(std::string(storageKey(p)))) selectPeriod(p);
}

void PnlStatisticsEditorModel::selectPeriod(PnlStatisticsPeriod period) {
  period_ = period;
  // A range belongs to certain periods, so one the new period does not support is replaced by that
  // period's first range before changed goes out. A range that fits both periods is kept.
  if (!rangeSupports(range_, period_)) range_ = firstRangeOf(period_);
  emit changed();
}

QObject* PnlStatisticsEditorModel::openLineDialog() { return new PnlLineSelectionDialogModel(lines_, period_, this); }

// The cast gives null for a null pointer or another dialog type, and the draft then stays as it
// was.
void PnlStatisticsEditorModel::applyLineDialog(QObject* dialog) {
  if (auto* d = qobject_cast<PnlLineSelectionDialogModel*>(dialog)) applyLines(d->lines());
}

void PnlStatisticsEditorModel::applyLines(const PnlLineMap& lines) {
  lines_ = lines;
  emit changed();
}

QObject* PnlStatisticsEditorModel::openBenchmarkDialog() {
  if (editorServices_.makeBenchmarkDialog)
    return editorServices_.makeBenchmarkDialog(benchmarkAssetId_, frame_->baseCurrency(), this);
  // Without a factory the dialog gets empty services: addAsset() then does nothing, and the list
  // stays empty until setSources() is called.
  return new PnlBenchmarkDialogModel(benchmarkAssetId_, frame_->baseCurrency(), {}, this);
}

void PnlStatisticsEditorModel::applyBenchmarkDialog(QObject* dialog) {
  auto* d = qobject_cast<PnlBenchmarkDialogModel*>(dialog);
  // A dialog that has no result leaves the draft untouched.
  if (d && d->result()) applyBenchmark(*d->result());
}

// Asset and line options are both replaced before the single changed signal, so listeners don't
// see a new asset paired with the old options.
void PnlStatisticsEditorModel::applyBenchmark(const PnlBenchmarkSelection& selection) {
  benchmarkAssetId_ = selection.assetId;
  lines_[static_cast<std::size_t>(PnlStatisticsLine::benchmark)] = selection.options;
  emit changed();
}

QObject* PnlStatisticsEditorModel::openCurrencyDialog() {
  const AppLocalizations& t = AppLocalizations::of();
  return new DisplayCurrencyDialogModel(
      frame_->baseCurrency(), displayCurrency_ ? std::optional<QString>(qs(*displayCurrency_)) : std::nullopt,
      t.commonCurrency(), t.dashboardHoldingsFollowBaseCurrency(), this);
}

void PnlStatisticsEditorModel::applyCurrencyDialog(QObject* dialog) {
  if (auto* d = qobject_cast<DisplayCurrencyDialogModel*>(dialog)) {
    const QString code = d->save();
    // An empty code is the dialog's way of choosing the base currency, so it is stored as nullopt
    // and not as an empty string.
    setDisplayCurrency(code.isEmpty() ? std::nullopt : std::optional<std::string>(code.toStdString()));
  }
}

// Returns the message that blocks the draft, or nullopt when it is acceptable. The line check
// comes first, so with no line enabled its message is the one shown. An enabled benchmark line
// passes that check but still needs an asset.
std::optional<QString> PnlStatisticsEditorModel::check() const {
  const AppLocalizations& t = AppLocalizations::of();
  const bool any = std::any_of(lines_.begin(), lines_.end(), [](const auto& o) { return o && o->enabled; });
  if (!any) return t.dashboardPnlStatisticsLineRequired();
  if (draftConfig().optionsFor(PnlStatisticsLine::benchmark).enabled && !benchmarkAssetId_)
    return t.dashboardPnlStatisticsBenchmarkRequired();
  return std::nullopt;
}

}  // namespace cindral::dashboard
