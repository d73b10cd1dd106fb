/*
 * Lists the assets with a short profile line each and lets the user edit one profile in a dialog.
 * The page listens to assetsProvider, and apply() fills assets_ and the row model in the same
 * order, so a row number fits both. edit() gives the dialog its own copies; the dialog loads the
 * stored taxonomy choices, gathers the edits and writes them in runSave(). A saved dialog or a
 * finished sync invalidates assetsProvider, and the new list comes back through the same listener.
 * Coroutines test a shared alive flag after waiting, before they touch members.
 */
#include "features/assets/presentation/asset_profiles_view_model.h"

#include <QDateTime>
#include <QQmlEngine>
#include <QUrl>

#include <algorithm>

#include "core/error/failure.h"
#include "core/formatting/number_format.h"
#include "features/assets/data/asset_profile_sync_service.h"
#include "features/assets/data/asset_repository.h"
#include "features/assets/presentation/portfolio_refresh.h"
#include "features/taxonomy/data/taxonomy_repository.h"
#include "features/taxonomy/domain/seeded_category_names.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::assets {

namespace {

const AppLocalizations& texts() { return AppLocalizations::of(); }
QString utf8(const std::string& s) { return QString::fromStdString(s); }

// Trimmed, nothing when empty.
std::optional<std::string> emptyToNothing(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  return t.toStdString();
}

// Reads the time in the local zone, as runSave() writes local midnight. In UTC+2 the day
// 2025-06-20 is stored as 22:00 UTC on the 19th and comes back here as the 20th.
QDate localDateOf(db::UnixTime t) { return QDateTime::fromSecsSinceEpoch(t.seconds()).date(); }

}  // namespace

// Fields without a value are left out, separator included: class "Equity", no sector, country "US"
// and a call with strike 150 give "Equity · US · call 150".
QString assetProfileSubtitle(const db::AssetRecord& asset) {
  QStringList parts;
  for (const auto* v : {&asset.assetClass, &asset.sector, &asset.country}) {
    if (*v) parts << utf8(**v);
  }
  if (asset.optionType) {
    parts << utf8(*asset.optionType) + u' ' + (asset.strike ? plainDecimal(*asset.strike) : QString());
  }
  return parts.join(QStringLiteral(" · "));
}

// --- rows

int AssetRowsModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a row, and rows of a flat list have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant AssetRowsModel::data(const QModelIndex& index, int role) const {
  // Checked before the cast below, which would turn a negative row into a huge index.
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  const Row& r = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case TitleRole: return r.title;
    case SubtitleRole: return r.subtitle;
    case AssetIdRole: return r.assetId;
    case SelectedRole: return r.selected;
    default: return {};
  }
}

QHash<int, QByteArray> AssetRowsModel::roleNames() const {
  // QML delegates bind to these names, so renaming one breaks them at run time, not at compile
  // time.
  return {{TitleRole, "title"}, {SubtitleRole, "subtitle"}, {AssetIdRole, "assetId"}, {SelectedRole, "selected"}};
}

void AssetRowsModel::reset(std::vector<Row> rows) {
  // The swap has to happen between the begin and end calls, so that views drop their old indexes
  // before they read the new rows.
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

// --- dialog

AssetProfileDialogViewModel::AssetProfileDialogViewModel(ProviderContainer& scope, db::AssetRecord asset,
                                                         std::vector<db::AssetRecord> assets, QObject* parent)
    : QObject(parent), scope_(scope), asset_(std::move(asset)), assets_(std::move(assets)) {
  // Absent values become empty text for the fields, and emptyToNothing() turns empty text back
  // into an absent value on save.
  class_ = utf8(asset_.assetClass.value_or(""));
  sector_ = utf8(asset_.sector.value_or(""));
  country_ = utf8(asset_.country.value_or(""));
  isin_ = utf8(asset_.isin.value_or(""));
  strike_ = asset_.strike ? plainDecimal(*asset_.strike) : QString();
  multiplier_ = plainDecimal(asset_.contractMultiplier);
  optionType_ = asset_.optionType;
  underlying_ = asset_.underlyingAssetId;
  if (asset_.expiry) expiry_ = localDateOf(*asset_.expiry);
  alternative_ = asset_.isAlternative;
  // With fireImmediately a list that is already there arrives during construction. States without
  // a value are skipped, so the last known list stays. The listener captures this, so the
  // subscription must not outlive the dialog.
  subscriptions_.push_back(scope_.listen(
      taxonomy::taxonomiesProvider,
      [this](const AsyncValue<std::vector<db::TaxonomyRecord>>& v) {
        // The comma keeps the assignment and the signal under the one condition.
        if (v.hasValue() && !closed_) taxonomies_ = v.value(), emit changed();
      },
      {.fireImmediately = true}));
  subscriptions_.push_back(scope_.listen(
      taxonomy::taxonomyCategoriesProvider,
      [this](const AsyncValue<std::vector<db::TaxonomyCategoryRecord>>& v) {
        if (v.hasValue() && !closed_) categories_ = v.value(), emit changed();
      },
      {.fireImmediately = true}));
  // QCoro tasks start at once and carry on when the returned task is dropped, so no one has to
  // hold or await this one.
  load();
}

AssetProfileDialogViewModel::~AssetProfileDialogViewModel() {
  *alive_ = false;
  // A dialog deleted without close() still reports that nothing was saved. closed_ is set first,
  // so a slot that calls save() or close() in reply does nothing.
  if (!closed_) {
    closed_ = true;
    emit finished(false);
  }
}

QCoro::Task<void> AssetProfileDialogViewModel::load() {
  // alive, repo and id are locals because they are used after a wait, when the dialog may be gone;
  // they live in the coroutine frame.
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<taxonomy::TaxonomyRepository> repo = scope_.read(taxonomy::taxonomyRepositoryProvider);
  const std::string id = asset_.id;
  try {
    co_await repo->ensureDefaults();
    std::vector<db::AssetTaxonomyAssignmentRecord> rows = co_await repo->assignmentsForAsset(id);
    // One test is enough for both waits, as nothing before it touches a member after the first.
    // *alive comes first because closed_ can only be read while the dialog exists.
    if (!*alive || closed_) co_return;
    // Choices made before the load are replaced, as the dialog then shows
    // what is stored.
    choices_.clear();
    for (const auto& r : rows) choices_.emplace_back(r.taxonomyId, r.categoryId);
    // Stays false when loading fails; choices_ then keeps what the user has picked so far.
    loaded_ = true;
    emit changed();
  } catch (...) {
    if (*alive && !closed_) emit errorShown(failureText(std::current_exception()));
  }
}

QString AssetProfileDialogViewModel::title() const { return utf8(asset_.symbol); }

// An unset or unknown type gives -1, which leaves a combo box without a selection.
int AssetProfileDialogViewModel::optionTypeIndex() const {
  if (optionType_ == "call") return 0;
  if (optionType_ == "put") return 1;
  return -1;
}

// Leaves out the asset itself, so it can't be its own underlying. The pointers lead into assets_
// and hold only while that vector is unchanged. Labels, index and selection all rely on this
// order.
std::vector<const db::AssetRecord*> AssetProfileDialogViewModel::underlyingChoices() const {
  std::vector<const db::AssetRecord*> out;
  for (const db::AssetRecord& a : assets_) {
    if (a.id != asset_.id) out.push_back(&a);
  }
  return out;
}

QStringList AssetProfileDialogViewModel::underlyingLabels() const {
  QStringList labels{texts().commonNone()};
  for (const db::AssetRecord* a : underlyingChoices()) labels << utf8(a->symbol) + QStringLiteral(" · ") + utf8(a->name);
  return labels;
}

// Entry 0 is "none", so the choice at position 1 is shown as entry 2. An underlying that is not
// among the choices also shows as 0, but underlying_ keeps its id and is saved unchanged.
int AssetProfileDialogViewModel::underlyingIndex() const {
  if (!underlying_) return 0;
  const auto choices = underlyingChoices();
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (choices[i]->id == *underlying_) return static_cast<int>(i) + 1;
  }
  return 0;
}

QString AssetProfileDialogViewModel::expiryText() const {
  return expiry_ ? expiry_->toString(QStringLiteral("yyyy-MM-dd")) : texts().commonOptional();
}

// A day to show when none is set; expiry_ itself stays empty until setExpiry() accepts a day.
QDate AssetProfileDialogViewModel::expiryShown() const { return expiry_ ? *expiry_ : QDate::currentDate(); }

// The options follow the order of categories_, filtered by taxonomy. selectTaxonomyCategory()
// counts in that same order, so the two must change together.
QVariantList AssetProfileDialogViewModel::taxonomySelectors() const {
  QVariantList out;
  for (const db::TaxonomyRecord& t : taxonomies_) {
    std::optional<std::string> chosen;
    for (const auto& [taxonomyId, categoryId] : choices_) {
      if (taxonomyId == t.id) chosen = categoryId;
    }
    QStringList options{texts().taxonomyNoSelection()};
    int index = 0;
    for (const db::TaxonomyCategoryRecord& c : categories_) {
      if (c.taxonomyId != t.id) continue;
      options << taxonomy::categoryDisplayName(texts(), c.id, utf8(c.name));
      // The option was just appended, so its index is the size less one: the first category makes
      // two options and gets index 1. If the chosen category is no longer in the list, index stays
      // 0, the empty choice.
      if (chosen && *chosen == c.id) index = static_cast<int>(options.size()) - 1;
    }
    out << QVariantMap{{QStringLiteral("label"), taxonomy::taxonomyDisplayName(texts(), t.kind, utf8(t.name))},
                       {QStringLiteral("options"), options},
                       {QStringLiteral("index"), index}};
  }
  return out;
}

void AssetProfileDialogViewModel::selectOptionType(int index) {
  if (index == 0) optionType_ = "call";
  else if (index == 1) optionType_ = "put";
  else return;
  emit changed();
}

void AssetProfileDialogViewModel::selectUnderlying(int index) {
  const auto choices = underlyingChoices();
  // The upper bound is included because entry 0 is "none": with three choices, 0 to 3 are valid
  // and 3 picks choices[2].
  if (index < 0 || index > static_cast<int>(choices.size())) return;
  underlying_ = index == 0 ? std::nullopt : std::optional<std::string>(choices[static_cast<std::size_t>(index - 1)]->id);
  emit changed();
}

void AssetProfileDialogViewModel::setExpiry(QDate day) {
  // A day outside the range, whose two ends are allowed, leaves the old expiry and sends no
  // signal.
  if (!day.isValid() || day < QDate(1990, 1, 1) || day > QDate(2100, 1, 1)) return;
  expiry_ = day;
  emit changed();
}

void AssetProfileDialogViewModel::selectTaxonomyCategory(int taxonomyIndex, int optionIndex) {
  if (taxonomyIndex < 0 || taxonomyIndex >= static_cast<int>(taxonomies_.size())) return;
  const std::string& taxonomyId = taxonomies_[static_cast<std::size_t>(taxonomyIndex)].id;
  std::optional<std::string> categoryId;
  int n = 0;
  for (const db::TaxonomyCategoryRecord& c : categories_) {
    // The count only rises for categories of this taxonomy, because && stops before ++n for the
    // others. With categories A1, B1, A2 and option 2 of taxonomy A, B1 is passed over and A2 is
    // chosen.
    if (c.taxonomyId == taxonomyId && ++n == optionIndex) categoryId = c.id;
  }
  // An index that matches no category changes nothing, while 0 goes on with an empty category.
  if (optionIndex != 0 && !categoryId) return;
  // Keeps one entry per taxonomy. The empty choice is stored as an entry without a category, not
  // removed, so that save passes it on.
  auto it = std::find_if(choices_.begin(), choices_.end(), [&](const auto& p) { return p.first == taxonomyId; });
  if (it != choices_.end()) it->second = categoryId;
  else choices_.emplace_back(taxonomyId, categoryId);
  emit changed();
}

void AssetProfileDialogViewModel::save() {
  // runSave() sets saving_ before its first wait, so a second click finds it set and can't start
  // another save.
  if (closed_ || saving_) return;
  runSave();
}

QCoro::Task<void> AssetProfileDialogViewModel::runSave() {
  std::shared_ptr<bool> alive = alive_;
  saving_ = true;
  emit changed();
  // The patch and the copy of the choices are complete before the first wait, so edits made while
  // saving don't get into this save.
  AssetProfilePatch patch;
  patch.assetClass = emptyToNothing(class_);
  patch.sector = emptyToNothing(sector_);
  patch.country = emptyToNothing(country_);
  patch.isin = emptyToNothing(isin_);
  patch.isAlternative = alternative_;
  patch.optionType = optionType_;
  patch.underlyingAssetId = underlying_;
  if (expiry_) patch.expiry = db::UnixTime::fromSeconds(QDateTime(*expiry_, QTime(0, 0)).toSecsSinceEpoch());
  patch.strike = tryParseDecimal(QStringView(strike_));
  patch.contractMultiplier = tryParseDecimal(QStringView(multiplier_));
  const auto choices = choices_;
  const std::string id = asset_.id;
  std::shared_ptr<AssetRepository> assets = scope_.read(assetRepositoryProvider);
  std::shared_ptr<taxonomy::TaxonomyRepository> taxonomies = scope_.read(taxonomy::taxonomyRepositoryProvider);
  try {
    // The profile is written before the assignments. If the second call fails, the profile is
    // already stored; the dialog stays open with the error, and saving again writes both.
    co_await assets->updateProfile(id, std::move(patch));
    // With nothing loaded and nothing chosen, the call is left out and the stored assignments are
    // not touched.
    if (!choices.empty()) co_await taxonomies->setAssignments(id, choices);
    if (!*alive || closed_) co_return;
    saving_ = false;
    finish(true);
  } catch (...) {
    if (!*alive || closed_) co_return;
    saving_ = false;
    emit changed();
    emit errorShown(failureText(std::current_exception()));
  }
}

void AssetProfileDialogViewModel::cancel() {
  // Refused while a save is running; close() has no such check.
  if (!saving_) close();
}

void AssetProfileDialogViewModel::close() { finish(false); }

// Runs its body once. closed_ is set before the signals so that a slot calling back in gets no
// second finished, and the subscriptions end so that later provider updates no longer reach the
// dialog.
void AssetProfileDialogViewModel::finish(bool saved) {
  if (closed_) return;
  closed_ = true;
  subscriptions_.clear();
  emit changed();
  emit finished(saved);
}

// --- page

AssetProfilesViewModel::AssetProfilesViewModel(ProviderContainer& scope, QObject* parent)
    : QObject(parent), scope_(scope), rows_(new AssetRowsModel(this)) {
  subscription_ = scope_.listen(
      assetsProvider,
      [this](const AsyncValue<std::vector<db::AssetRecord>>& v) {
        // A value is looked for first, so a state that has both a value and an error shows the
        // value. A state with neither leaves the page as it is.
        if (v.hasValue()) {
          apply(v.value());
        } else if (v.hasError()) {
          loading_ = false;
          error_ = texts().commonUnexpectedError();
          // Rethrowing is the way to get at the message inside the exception pointer. An exception
          // not derived from std::exception keeps the general text set above.
          try {
            std::rethrow_exception(v.error());
          } catch (const std::exception& e) {
            error_ = QString::fromUtf8(e.what());
          } catch (...) {
          }
          emit changed();
        }
      },
      {.fireImmediately = true});
}

AssetProfilesViewModel::~AssetProfilesViewModel() { *alive_ = false; }

void AssetProfilesViewModel::apply(const std::vector<db::AssetRecord>& assets) {
  // Kept beside the rows because assetIdAt() and edit() look up the asset by row number; both must
  // be replaced together.
  assets_ = assets;
  std::vector<AssetRowsModel::Row> rows;
  for (const db::AssetRecord& a : assets_) {
    rows.push_back({utf8(a.symbol) + QStringLiteral(" · ") + utf8(a.name), assetProfileSubtitle(a), utf8(a.id)});
  }
  rows_->reset(std::move(rows));
  loading_ = false;
  error_.clear();
  emit changed();
}

// The old rows stay until the listener brings a new state. The flags are set before invalidate(),
// so a listener called from within it isn't overwritten.
void AssetProfilesViewModel::retry() {
  loading_ = true;
  error_.clear();
  emit changed();
  scope_.invalidate(assetsProvider);
}

QString AssetProfilesViewModel::assetIdAt(int row) const {
  if (row < 0 || row >= static_cast<int>(assets_.size())) return {};
  return utf8(assets_[static_cast<std::size_t>(row)].id);
}

QString AssetProfilesViewModel::detailLocation(int row) const {
  const QString id = assetIdAt(row);
  if (id.isEmpty()) return {};
  // Encoding keeps the id within one path segment: "a/b" becomes "a%2Fb".
  return QStringLiteral("/assets/") + QString::fromUtf8(QUrl::toPercentEncoding(id));
}

AssetProfileDialogViewModel* AssetProfilesViewModel::edit(int row) {
  if (row < 0 || row >= static_cast<int>(assets_.size())) return nullptr;
  // The dialog takes copies of the asset and the list, so a refresh of the page doesn't change an
  // open dialog.
  auto* dialog = new AssetProfileDialogViewModel(scope_, assets_[static_cast<std::size_t>(row)], assets_, this);
  // Keeps the QML engine from garbage-collecting the dialog; the handler below or the parent
  // deletes it.
  QQmlEngine::setObjectOwnership(dialog, QQmlEngine::CppOwnership);
  std::weak_ptr<bool> alive = alive_;
  connect(dialog, &AssetProfileDialogViewModel::finished, this, [this, dialog, alive](bool saved) {
    // Deferred, because finished is sent from inside the dialog's own finish(), which still has to
    // return.
    dialog->deleteLater();
    if (!saved || !alive.lock()) return;
    scope_.invalidate(assetsProvider);
    refreshPortfolioResults(scope_, true);
    emit snackbarRequested(texts().assetsSaved(), false);
  });
  return dialog;
}

void AssetProfilesViewModel::syncProfiles() { runSync(); }

QCoro::Task<void> AssetProfilesViewModel::runSync() {
  std::shared_ptr<bool> alive = alive_;
  // A counter, not a flag, since nothing here stops a second sync: with two running it is 2, and
  // the page is busy until both have ended.
  ++syncing_;
  emit changed();
  std::shared_ptr<AssetProfileSyncService> service = scope_.read(assetProfileSyncServiceProvider);
  try {
    const AssetProfileSyncSummary summary = co_await service->sync();
    if (!*alive) co_return;
    --syncing_;
    scope_.invalidate(assetsProvider);
    refreshPortfolioResults(scope_, false);
    emit changed();
    // Assets that failed are counted in this normal message; only an exception from the sync leads
    // to the error one, marked by true.
    emit snackbarRequested(texts().assetsSyncProfilesResult(summary.scanned, summary.updated, summary.failed), false);
  } catch (...) {
    if (!*alive) co_return;
    --syncing_;
    emit changed();
    emit snackbarRequested(failureText(std::current_exception()), true);
  }
}

}  // namespace cindral::assets
