/*
 * Holds the state behind the activity form page, its pairing tile and the dialog that drafts a
 * counterpart entry. The form starts once accounts and, when editing, the stored record have
 * arrived in either order; it then keeps inputs as text and parses them when deriving, checking or
 * saving. Saving validates, builds a request, awaits the repository and then lets the pair model
 * link or unlink using the saved id. Reads and writes are coroutines whose tasks are discarded, so
 * they share a liveness flag with their object and test it after waiting. Views refresh on
 * changed() and close on finished().
 */
#include "features/activities/presentation/activity_form_view_model.h"

#include <QLocale>

#include <algorithm>

#include "core/error/failure.h"
#include "core/formatting/number_format.h"
#include "features/activities/data/activity_repository.h"
#include "features/activities/domain/activity_presentation.h"
#include "features/activities/presentation/activity_charges_editor_view_model.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/labels/enum_labels.h"

namespace cindral::activities {

namespace {

const AppLocalizations& texts() { return AppLocalizations::of(); }

QString utf8(const std::string& s) { return QString::fromStdString(s); }

QString decimalText(const std::optional<Decimal>& d) { return d ? plainDecimal(*d) : QString(); }

// Treats a missing, empty or blank string alike as none, so a group id of spaces does not count as
// a pair.
std::optional<std::string> trimmedOrNone(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  const QString t = utf8(*s).trimmed();
  if (t.isEmpty()) return std::nullopt;
  return t.toStdString();
}

bool nonEmpty(const std::optional<std::string>& s) { return trimmedOrNone(s).has_value(); }

// Dates are stored as the second at which the local day begins. At UTC+1, 10 March is stored as
// 23:00 UTC on 9 March, and localDay turns it back into 10 March in the same zone.
db::UnixTime localMidnight(QDate day) { return db::UnixTime(QDateTime(day, QTime(0, 0)).toSecsSinceEpoch()); }

QDate localDay(db::UnixTime t) { return QDateTime::fromSecsSinceEpoch(t.seconds()).date(); }

// The stored status keys. Their order must match statusLabels(), because statusIndex() and
// selectStatus() use one position for both lists.
constexpr std::array<const char*, 4> kStatuses{"posted", "pending", "draft", "void"};


}  // namespace

// ------------------------------------------------------------ counterpart

CounterpartDialogViewModel::CounterpartDialogViewModel(Setup s, QObject* parent)
    : QObject(parent), accounts_(std::move(s.accounts)), accountId_(std::move(s.accountId)), date_(s.date),
      currency_(std::move(s.currency)) {
  // A counterpart subtype marks the form's activity as one side of a conversion. This decides the
  // type, whether an asset must be chosen and which assets are offered.
  subtype_ = counterpartSubtype(s.formSubtype);
  conversion_ = subtype_.has_value();
  // A conversion leg is an adjustment: the conversion subtypes belong to
  // that type alone, and the other leg holds another asset.
  type_ = conversion_ ? ActivityType::adjustment : counterpartType(s.formType);
  amount_ = decimalText(s.amount);
  quantity_ = decimalText(s.quantity);
  // Outside a conversion the asset list stays empty and the draft carries no asset. Setup was
  // taken by value, so its records can be moved out here.
  if (conversion_) {
    for (auto& a : s.assets) {
      if (!s.formAssetId || a.id != *s.formAssetId) assets_.push_back(std::move(a));
    }
  }
}

QString CounterpartDialogViewModel::typeLabel() const { return activityTypeLabel(texts(), type_); }
QString CounterpartDialogViewModel::typeIcon() const { return QString::fromLatin1(activityTypeIcon(type_).data()); }

QStringList CounterpartDialogViewModel::accountLabels() const {
  QStringList out;
  for (const auto& a : accounts_) out << utf8(a.name);
  return out;
}

// Gives -1 when the chosen account is not in the list; accountId_ still holds it and goes into the
// draft.
int CounterpartDialogViewModel::accountIndex() const {
  for (std::size_t i = 0; i < accounts_.size(); ++i) {
    if (accounts_[i].id == accountId_) return static_cast<int>(i);
  }
  return -1;
}

QString CounterpartDialogViewModel::dayText() const { return date_.toString(QStringLiteral("yyyy-MM-dd")); }
QString CounterpartDialogViewModel::amountLabel() const {
  return texts().activityFormAmount() + QStringLiteral(" · ") + utf8(currency_);
}

// Row 0 is the "select asset" prompt, so asset i sits in row i + 1. assetIndex() and selectAsset()
// apply the same shift.
QStringList CounterpartDialogViewModel::assetLabels() const {
  QStringList out{texts().activitySelectAsset()};
  for (const auto& a : assets_) out << utf8(a.symbol) + QStringLiteral(" · ") + utf8(a.name);
  return out;
}

int CounterpartDialogViewModel::assetIndex() const {
  for (std::size_t i = 0; i < assets_.size(); ++i) {
    if (assetId_ && assets_[i].id == *assetId_) return static_cast<int>(i) + 1;
  }
  return 0;
}

void CounterpartDialogViewModel::setAmount(const QString& v) {
  if (v == amount_) return;
  amount_ = v;
  emit changed();
}
void CounterpartDialogViewModel::setQuantity(const QString& v) {
  if (v == quantity_) return;
  quantity_ = v;
  emit changed();
}
void CounterpartDialogViewModel::setNotes(const QString& v) {
  if (v == notes_) return;
  notes_ = v;
  emit changed();
}

// The currency follows the account, while the amount text is left as typed and is not converted.
void CounterpartDialogViewModel::selectAccount(int index) {
  if (index < 0 || index >= static_cast<int>(accounts_.size())) return;
  accountId_ = accounts_[static_cast<std::size_t>(index)].id;
  currency_ = accounts_[static_cast<std::size_t>(index)].currency;
  emit changed();
}

// Row 0 or an index past the end clears the choice. A real choice also clears the error left by a
// refused save().
void CounterpartDialogViewModel::selectAsset(int index) {
  if (index <= 0 || index > static_cast<int>(assets_.size())) {
    assetId_.reset();
  } else {
    assetId_ = assets_[static_cast<std::size_t>(index - 1)].id;
    assetError_.clear();
  }
  emit changed();
}

// Accepts 1900-01-01 to 2100-01-01, both included. Another date is ignored without changed(), so
// the old day stays.
void CounterpartDialogViewModel::setDay(QDate day) {
  if (!day.isValid() || day < QDate(1900, 1, 1) || day > QDate(2100, 1, 1)) return;
  date_ = day;
  emit changed();
}

// Turns the inputs into a draft without writing to the repository;
// ActivityPairViewModel::afterSave() does that later. Returns false and keeps the dialog open when
// the input is not enough.
bool CounterpartDialogViewModel::save() {
  const std::optional<Decimal> amount = tryParseDecimal(QStringView(amount_));
  const std::optional<Decimal> quantity = tryParseDecimal(QStringView(quantity_));
  // One usable figure is enough: an amount above zero or a quantity other than zero. Amount "0"
  // with an empty quantity is refused, while an empty amount with quantity "-5" passes, since a
  // leg may reduce a holding.
  if ((!amount || !amount->isPositive()) && (!quantity || quantity->isZero())) return false;
  if (conversion_ && !assetId_) {
    assetError_ = texts().activityAssetRequired();
    emit changed();
    return false;
  }
  CounterpartDraft d;
  d.accountId = accountId_;
  d.type = type_;
  d.subtype = subtype_;
  d.assetId = conversion_ ? assetId_ : std::nullopt;
  d.date = date_;
  d.currency = currency_;
  d.amount = amount;
  d.quantity = quantity;
  const QString notes = notes_.trimmed();
  if (!notes.isEmpty()) d.notes = notes.toStdString();
  // The result must be set before finished(), because the slot connected in createCounterpart()
  // reads it while the signal is being delivered.
  result_ = std::move(d);
  emit finished(true);
  return true;
}

void CounterpartDialogViewModel::cancel() { emit finished(false); }

// ------------------------------------------------------------------ pair

ActivityPairViewModel::ActivityPairViewModel(ActivityFormViewModel& form, std::shared_ptr<ActivityRepository> repository,
                                             std::optional<db::ActivityRecord> edited, QObject* parent)
    : QObject(parent), form_(form), repository_(std::move(repository)) {
  // loadedGroupId_ remembers the group the record was stored with, while pairGroupId_ is the group
  // to be saved and changes with the user's choice. afterSave() compares the two to see whether
  // the old pair must be dissolved.
  if (edited) {
    editedId_ = edited->id;
    loadedGroupId_ = edited->sourceGroupId;
    pairGroupId_ = loadedGroupId_;
  }
}

// Waiting coroutines hold their own copy of this flag. Once it is false they return without
// touching members of the destroyed object.
ActivityPairViewModel::~ActivityPairViewModel() { *alive_ = false; }

bool ActivityPairViewModel::visible() const { return canPair(form_.type(), form_.subtype()); }
QString ActivityPairViewModel::title() const { return texts().activityPair(); }

// An existing record takes precedence over a draft. A draft without an amount shows its quantity
// instead, so the line still carries a figure.
QString ActivityPairViewModel::subtitle() const {
  const QString dot = QStringLiteral(" · ");
  if (pairRecord_) {
    return utf8(pairRecord_->type) + dot + dayKey(pairRecord_->activityDate) + dot +
           decimalText(pairRecord_->amount);
  }
  if (draft_) {
    const std::optional<Decimal>& shown = draft_->amount ? draft_->amount : draft_->quantity;
    return texts().activityPairCreate() + dot + draft_->date.toString(QStringLiteral("yyyy-MM-dd")) + dot +
           decimalText(shown);
  }
  return texts().activityPairNone();
}

// Rows keep the order of candidates_, since choose() takes the row number as an index into that
// list.
QVariantList ActivityPairViewModel::candidateItems() const {
  QVariantList out;
  for (const db::ActivityRecord& a : candidates_) {
    const ActivityType t = activityTypeFromStorage(a.type);
    QVariantMap m;
    m[QStringLiteral("title")] = activityTypeLabel(texts(), t) + QStringLiteral(" · ") + utf8(a.currency) +
                                 QLatin1Char(' ') + decimalText(a.amount);
    m[QStringLiteral("subtitle")] = dayKey(a.activityDate) + QStringLiteral(" · ") + utf8(a.accountId);
    m[QStringLiteral("icon")] = QString::fromLatin1(activityTypeIcon(t).data());
    out << m;
  }
  return out;
}

// A stored group is enough, even if its partner could not be loaded, so the user can still
// dissolve the pair.
bool ActivityPairViewModel::canUnlink() const { return pairRecord_.has_value() || nonEmpty(loadedGroupId_); }

// Looks for the first other record in the stored group so that the tile can show it. Rows are
// compared by id to skip the edited activity itself, which carries the same group.
QCoro::Task<void> ActivityPairViewModel::loadPartner() {
  if (!nonEmpty(loadedGroupId_)) co_return;
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<ActivityRepository> repository = repository_;
  std::vector<db::ActivityRecord> all;
  try {
    all = co_await repository->getAll();
  } catch (...) {
    // Without the partner the tile shows no pair; the stored group stays.
    co_return;
  }
  // The form may have closed during the read; from here on members are used again.
  if (!*alive) co_return;
  for (db::ActivityRecord& a : all) {
    if (a.sourceGroupId == loadedGroupId_ && (!editedId_ || a.id != *editedId_)) {
      pairRecord_ = std::move(a);
      emit changed();
      break;
    }
  }
}

// Ignores further requests while a read is running. The discarded task still runs to its end,
// because a QCoro task starts at once and does not depend on the returned handle.
void ActivityPairViewModel::openSelection() {
  if (selecting_) return;
  auto task = runSelection();
  (void)task;
}

QCoro::Task<void> ActivityPairViewModel::runSelection() {
  selecting_ = true;
  emit changed();
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<ActivityRepository> repository = repository_;
  std::vector<db::ActivityRecord> all;
  std::exception_ptr failure;
  try {
    all = co_await repository->getAll();
  } catch (...) {
    // The failure is kept rather than reported here, because the liveness check has to come before
    // any signal is emitted.
    failure = std::current_exception();
  }
  if (!*alive) co_return;
  // Reset before the failure branch, so a failed read does not block the next openSelection().
  selecting_ = false;
  if (failure) {
    emit changed();
    emit message(failureText(failure), true);
    co_return;
  }
  // The query is built after the wait, so it uses the type, subtype and day the form has now
  // rather than those at the time of the request.
  PairQuery q;
  q.type = form_.type();
  q.subtype = form_.subtype();
  q.editedId = editedId_;
  q.loadedGroupId = loadedGroupId_;
  q.pairGroupId = pairGroupId_;
  q.date = QDateTime(form_.day(), QTime(0, 0));
  // The list must be in place before selectionReady(), as the view then reads candidateItems() and
  // later passes back an index into it.
  candidates_ = pairCandidates(all, q);
  emit changed();
  emit selectionReady();
}

// Adopts the candidate's own group when it has one, else none; afterSave() then falls back to the
// loaded group. Choosing a record also withdraws an earlier unlink. Nothing is written until the
// form is saved.
void ActivityPairViewModel::choose(int candidate) {
  if (candidate < 0 || candidate >= static_cast<int>(candidates_.size())) return;
  pairRecord_ = candidates_[static_cast<std::size_t>(candidate)];
  pairGroupId_ = trimmedOrNone(pairRecord_->sourceGroupId);
  unlink_ = false;
  emit changed();
}

// Records the wish only; the repository is told in afterSave(). Clearing pairGroupId_ also takes
// the group out of the form's save request.
void ActivityPairViewModel::unlink() {
  pairRecord_.reset();
  pairGroupId_.reset();
  unlink_ = true;
  emit changed();
}

// Prefills the dialog from the form's current inputs. Text that does not parse becomes an empty
// field. The dialog is a child of this object and is released when it finishes.
CounterpartDialogViewModel* ActivityPairViewModel::createCounterpart() {
  CounterpartDialogViewModel::Setup s;
  s.accounts = form_.accounts();
  s.accountId = form_.accountId();
  s.formType = form_.type();
  s.formSubtype = form_.subtype();
  s.date = form_.day();
  s.currency = form_.saveCurrency();
  s.amount = tryParseDecimal(QStringView(form_.amount()));
  s.quantity = tryParseDecimal(QStringView(form_.quantity()));
  s.assets = form_.assets();
  s.formAssetId = form_.assetId();
  auto* dialog = new CounterpartDialogViewModel(std::move(s), this);
  connect(dialog, &CounterpartDialogViewModel::finished, this, [this, dialog](bool saved) {
    // The signal comes from inside the dialog's own save() or cancel(), so deletion has to wait
    // for the event loop; the result is still readable below.
    dialog->deleteLater();
    if (!saved || !dialog->result()) return;
    draft_ = dialog->result();
    // The draft takes the place of a chosen record, which subtitle() would otherwise show first.
    pairRecord_.reset();
    emit changed();
  });
  return dialog;
}

void ActivityPairViewModel::dropDraft() {
  draft_.reset();
  emit changed();
}

// Runs once the activity has an id, which linking needs. Unlinking comes before linking, so the
// old partner is released before a group is assigned. Errors are not caught here and reach
// runSave(), which reports them.
QCoro::Task<void> ActivityPairViewModel::afterSave(std::string savedId) {
  // Copies: the form may close while these steps run.
  std::shared_ptr<ActivityRepository> repository = repository_;
  const std::optional<std::string> loaded = trimmedOrNone(loadedGroupId_);
  const std::optional<std::string> pairGroup = pairGroupId_;
  const std::optional<db::ActivityRecord> record = pairRecord_;
  const std::optional<CounterpartDraft> draft = draft_;
  const bool unlinkFlag = unlink_;
  if (unlinkFlag && loaded) co_await repository->unlinkPair(*loaded);
  if (record) {
    // With loaded group "g1" and a record in "g2", "g1" is unlinked and both are linked under
    // "g2". A record without a group also differs from "g1", so "g1" is unlinked and then reused
    // for the new pair. An unchanged partner has equal groups and skips the unlink.
    if (loaded && loaded != pairGroup) co_await repository->unlinkPair(*loaded);
    co_await repository->linkPair(savedId, record->id, pairGroup ? pairGroup : loaded);
  }
  // The drafted counterpart is stored as an activity of its own first, because its id exists only
  // after that save.
  if (draft) {
    ActivitySaveRequest r;
    r.accountId = draft->accountId;
    r.activityDate = localMidnight(draft->date);
    r.amount = draft->amount;
    r.currency = draft->currency;
    r.type = draft->type;
    r.quantity = draft->quantity;
    r.notes = draft->notes;
    r.subtype = draft->subtype;
    r.assetId = draft->assetId;
    r.isUserModified = true;
    const std::string otherId = co_await repository->save(std::move(r));
    co_await repository->linkPair(savedId, otherId);
  }
}

// ------------------------------------------------------------------ form

ActivityFormViewModel::ActivityFormViewModel(Deps deps, std::optional<std::string> activityId, QObject* parent)
    : QObject(parent), deps_(std::move(deps)), activityId_(std::move(activityId)) {
  date_ = now().date();
  if (activityId_) {
    // Must be set before the coroutine starts. It runs at once and might finish without
    // suspending, and setting the flag afterwards would leave the page loading.
    activityLoading_ = true;
    auto task = loadActivity();
    (void)task;
  }
}

ActivityFormViewModel::~ActivityFormViewModel() { *alive_ = false; }

QDateTime ActivityFormViewModel::now() const { return deps_.now ? deps_.now() : QDateTime::currentDateTime(); }

// Reads the edited activity. Both a thrown error and an empty result end the loading state, and
// pageState() shows them as not found.
QCoro::Task<void> ActivityFormViewModel::loadActivity() {
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<ActivityRepository> repository = deps_.repository;
  std::optional<db::ActivityRecord> record;
  bool failed = false;
  try {
    record = co_await repository->getById(*activityId_);
  } catch (...) {
    failed = true;
  }
  if (!*alive) co_return;
  // Cleared before maybeInitialise(), which does nothing while the activity is still loading.
  activityLoading_ = false;
  // A failed read shows the same error as a missing activity instead of
  // loading for ever.
  activityFailed_ = failed;
  activity_ = std::move(record);
  maybeInitialise();
  emit changed();
}

// May be called again with a newer list. The first usable one starts the form; later ones replace
// the choices but leave the user's inputs alone.
void ActivityFormViewModel::setAccounts(std::vector<db::AccountRecord> accounts) {
  accounts_ = std::move(accounts);
  accountsState_ = Accounts::ready;
  maybeInitialise();
  emit changed();
}

void ActivityFormViewModel::setAccountsFailed() {
  if (accountsState_ == Accounts::ready) return;  // keep the form the user works in
  accountsState_ = Accounts::failed;
  emit changed();
}

void ActivityFormViewModel::setAssets(std::vector<db::AssetRecord> assets) {
  assets_ = std::move(assets);
  emit changed();
}

// Changes what is shown, not what is held. Hidden inputs keep their values, and saveRequest()
// still sends a stored tax or status that the view does not show.
void ActivityFormViewModel::setFeatures(bool advancedFields, bool extraTypes) {
  advanced_ = advancedFields;
  extra_ = extraTypes;
  emit changed();
}

void ActivityFormViewModel::setBaseCurrency(const QString& currency) { baseCurrency_ = currency; }

// The order of the checks sets the priority: account problems hide the activity's state, because
// the form cannot start without an account.
QString ActivityFormViewModel::pageState() const {
  if (accountsState_ == Accounts::loading) return QStringLiteral("loadingAccounts");
  if (accountsState_ == Accounts::failed) return QStringLiteral("accountsError");
  if (accounts_.empty()) return QStringLiteral("noAccounts");
  if (activityLoading_) return QStringLiteral("loadingActivity");
  if (activityId_ && (activityFailed_ || !activity_)) return QStringLiteral("notFound");
  return QStringLiteral("form");
}

// Called whenever accounts or the activity arrive, and goes on only when both are ready. It runs
// initialise() once, so a later account update does not overwrite what the user has typed.
void ActivityFormViewModel::maybeInitialise() {
  if (initialised_ || accountsState_ != Accounts::ready || accounts_.empty() || activityLoading_) return;
  if (activityId_ && !activity_) return;
  initialised_ = true;
  initialise();
}

// Fills the inputs from the stored record, or picks the first account for a new activity. It
// relies on maybeInitialise() for a non-empty account list, which is why account() is dereferenced
// without a check.
void ActivityFormViewModel::initialise() {
  const std::optional<db::ActivityRecord>& a = activity_;
  // Created for new activities too, since runSave() calls it after every successful save while the
  // form is open.
  pair_ = new ActivityPairViewModel(*this, deps_.repository, a, this);
  connect(pair_, &ActivityPairViewModel::message, this, &ActivityFormViewModel::message);
  if (!a) {
    accountId_ = accounts_.front().id;
    currency_ = utf8(accounts_.front().currency);
    return;
  }
  type_ = activityTypeFromStorage(a->type);
  accountId_ = a->accountId;
  assetId_ = a->assetId;
  date_ = localDay(a->activityDate);
  if (a->settlementDate) settlement_ = localDay(*a->settlementDate);
  // A blank stored currency is replaced by that of the account, or of the first listed account
  // when the stored one is not in the list.
  currency_ = utf8(a->currency).trimmed().isEmpty() ? utf8(account()->currency) : utf8(a->currency);
  fxRate_ = a->fxRate;
  quantity_ = decimalText(a->quantity);
  unitPrice_ = decimalText(a->unitPrice);
  amount_ = decimalText(a->amount);
  fee_ = decimalText(a->fee);
  tax_ = decimalText(a->tax);
  // The mode has to be known first, because the factor shown for a ratio depends on it.
  splitMode_ = splitModeForRatio(a->splitRatio);
  splitFactor_ = decimalText(splitFactorFromRatio(a->splitRatio, splitMode_));
  notes_ = a->notes ? utf8(*a->notes) : QString();
  // An amount the form derived from quantity, price and charges follows
  // them, as for a new activity; one the user typed is kept.
  amountEdited_ = a->amount.has_value();
  // For a buy of 10 at 5 with fee 1 the derived amount is 51. A stored 51 keeps following the
  // inputs, and so does -51, with the sign remembered: changing the quantity to 12 then gives -61.
  // A stored 60 matches neither and counts as typed.
  if (a->amount) {
    if (const auto derived = computedActivityAmount(type_, quantity_, unitPrice_, fee_, tax_)) {
      if (*a->amount == *derived) {
        amountEdited_ = false;
      } else if (!derived->isZero() && *a->amount == -*derived) {
        amountEdited_ = false;
        amountNegated_ = true;
      }
    }
  }
  charges_ = ActivityChargeLine::listFromMetadata(a->metadataJson);
  external_ = a->isExternal.value_or(false);
  status_ = utf8(a->status).isEmpty() ? QStringLiteral("posted") : utf8(a->status);
  subtype_ = tryParseActivitySubtype(a->subtype);
  // A stored subtype that does not fit the type is dropped, the same rule selectType() applies.
  if (subtype_ && !isAllowedFor(*subtype_, type_)) subtype_.reset();
  override_ = a->activityTypeOverride;
  auto task = pair_->loadPartner();
  (void)task;
}

// Falls back to the first account when the chosen id is not listed, so the result may have another
// id than accountId_. It is null only for an empty list.
const db::AccountRecord* ActivityFormViewModel::account() const {
  if (accounts_.empty()) return nullptr;
  for (const auto& a : accounts_) {
    if (a.id == accountId_) return &a;
  }
  return &accounts_.front();
}

QString ActivityFormViewModel::title() const {
  return activityId_ ? texts().activityEdit() : texts().activityFormAdd();
}

QStringList ActivityFormViewModel::accountLabels() const {
  QStringList out;
  bool known = false;
  for (const auto& a : accounts_) {
    out << utf8(a.name) + QStringLiteral(" · ") + utf8(a.currency);
    known = known || a.id == accountId_;
  }
  // An edited activity whose account is not listed stays in it; the entry
  // says so instead of silently showing another account.
  if (!known && initialised_) out << texts().activityFormUnknownAccount();
  return out;
}

// An unlisted account gives the index just past the accounts, which is where accountLabels() puts
// its extra entry. Before the form starts there is no such entry and the result is -1.
int ActivityFormViewModel::accountIndex() const {
  for (std::size_t i = 0; i < accounts_.size(); ++i) {
    if (accounts_[i].id == accountId_) return static_cast<int>(i);
  }
  return initialised_ ? static_cast<int>(accounts_.size()) : -1;
}

std::vector<ActivityType> ActivityFormViewModel::offeredTypes() const { return activityFormTypes(extra_, type_); }

QStringList ActivityFormViewModel::typeLabels() const {
  QStringList out;
  for (ActivityType t : offeredTypes()) out << activityTypeLabel(texts(), t);
  return out;
}

// The current type is part of the offered list, as activityFormTypes() appends it when missing, so
// the search finds a valid position.
int ActivityFormViewModel::typeIndex() const {
  const auto types = offeredTypes();
  return static_cast<int>(std::find(types.begin(), types.end(), type_) - types.begin());
}

QString ActivityFormViewModel::typeKey() const { return QString::fromLatin1(storageKey(type_).data()); }

ActivityFormFields ActivityFormViewModel::fields() const { return activityFormFields(type_, advanced_); }

bool ActivityFormViewModel::subtypeVisible() const { return fields().subtype; }

QStringList ActivityFormViewModel::subtypeLabels() const {
  QStringList out{texts().activityFormNoSubtype()};
  for (ActivitySubtype s : fields().subtypes) out << activitySubtypeLabel(texts(), s);
  return out;
}

// Row 0 stands for no subtype, so positions are shifted by one; selectSubtype() undoes the shift
// on the same list.
int ActivityFormViewModel::subtypeIndex() const {
  const auto subs = fields().subtypes;
  for (std::size_t i = 0; i < subs.size(); ++i) {
    if (subtype_ == subs[i]) return static_cast<int>(i) + 1;
  }
  return 0;
}

QStringList ActivityFormViewModel::statusLabels() const {
  return {texts().activityStatusPosted(), texts().activityStatusPending(), texts().activityFormStatusDraft(),
          texts().activityStatusVoid()};
}

// A stored status outside the four known keys gives -1. status_ keeps it, and it is saved
// unchanged until the user picks another.
int ActivityFormViewModel::statusIndex() const {
  for (std::size_t i = 0; i < kStatuses.size(); ++i) {
    if (status_ == QLatin1String(kStatuses[i])) return static_cast<int>(i);
  }
  return -1;
}

QStringList ActivityFormViewModel::overrideLabels() const {
  QStringList out{texts().activityOverrideNone()};
  for (ActivityType t : kActivityTypeValues) out << activityTypeLabel(texts(), t);
  return out;
}

// Row 0 means no override. A stored key that matches no known type also shows as row 0, while
// override_ itself keeps the text.
int ActivityFormViewModel::overrideIndex() const {
  if (!override_) return 0;
  for (std::size_t i = 0; i < kActivityTypeValues.size(); ++i) {
    if (*override_ == storageKey(kActivityTypeValues[i])) return static_cast<int>(i) + 1;
  }
  return 0;
}

QString ActivityFormViewModel::dayText() const { return mediumDateText(date_); }
QString ActivityFormViewModel::settlementText() const {
  return settlement_ ? settlement_->toString(QStringLiteral("yyyy-MM-dd")) : texts().commonOptional();
}

bool ActivityFormViewModel::assetVisible() const { return fields().asset; }

QStringList ActivityFormViewModel::assetLabels() const {
  QStringList out{texts().activitySelectAsset()};
  for (const auto& a : assets_) out << utf8(a.symbol) + QStringLiteral(" · ") + utf8(a.name);
  return out;
}

int ActivityFormViewModel::assetIndex() const {
  if (!assetId_) return 0;
  for (std::size_t i = 0; i < assets_.size(); ++i) {
    if (assets_[i].id == *assetId_) return static_cast<int>(i) + 1;
  }
  return 0;
}

bool ActivityFormViewModel::quantityVisible() const { return fields().quantityAndPrice; }
bool ActivityFormViewModel::splitVisible() const { return fields().split; }
QString ActivityFormViewModel::splitFactorLabel() const {
  return splitMode_ == SplitMode::consolidation ? texts().activitySplitFactorConsolidation()
                                                : texts().activitySplitFactorSplit();
}
bool ActivityFormViewModel::feeVisible() const { return fields().feeAndAmount; }
bool ActivityFormViewModel::taxVisible() const { return fields().taxAndCharges; }

QString ActivityFormViewModel::chargesText() const {
  if (charges_.empty()) return texts().activityChargesHint();
  QStringList parts;
  for (const auto& line : charges_) parts << utf8(line.label) + QLatin1Char(' ') + plainDecimal(line.amount);
  return parts.join(QStringLiteral(" · "));
}

bool ActivityFormViewModel::externalVisible() const { return fields().externalSwitch; }

QObject* ActivityFormViewModel::pairObject() const { return pair_; }

// validate() records at most one error per field, so the first match is the complete answer.
FieldError ActivityFormViewModel::fieldError(Field f) const {
  for (const auto& [field, error] : errors_) {
    if (field == f) return error;
  }
  return FieldError::none;
}

QString ActivityFormViewModel::errorText(Field f) const {
  switch (fieldError(f)) {
    case FieldError::none: return {};
    case FieldError::required: return texts().activityFormRequired();
    case FieldError::invalidNumber: return texts().commonInvalidNumber();
    case FieldError::assetRequired: return texts().activityAssetRequired();
  }
  return {};
}

// Leaves a typed amount alone. When nothing can be derived, for example while the price is still
// empty, the last amount stays. A buy of 10 at 2.5 with fee 1 gives 26, or -26 when the stored
// amount had the opposite sign.
void ActivityFormViewModel::recalculateAmount() {
  if (amountEdited_) return;
  const std::optional<Decimal> total = computedActivityAmount(type_, quantity_, unitPrice_, fee_, tax_);
  if (total) amount_ = plainDecimal(amountNegated_ ? -*total : *total);
}

// Warns about a typed amount that disagrees with the other inputs. With 26 derived, typing 30
// brings up the note, while 26 and -26 do not, since either sign is accepted.
QString ActivityFormViewModel::amountNote() const {
  if (!amountEdited_) return {};
  const std::optional<Decimal> derived = computedActivityAmount(type_, quantity_, unitPrice_, fee_, tax_);
  const std::optional<Decimal> typed = tryParseDecimal(QStringView(amount_));
  if (!derived || !typed || *typed == *derived || *typed == -*derived) return {};
  return texts().activityAmountMismatch(plainDecimal(*derived));
}

// Like the setters for price, fee and tax, it updates the amount before changed(), so a view that
// refreshes then reads matching values. Unchanged text returns early and emits nothing.
void ActivityFormViewModel::setQuantity(const QString& v) {
  if (v == quantity_) return;
  quantity_ = v;
  recalculateAmount();
  emit changed();
}
void ActivityFormViewModel::setUnitPrice(const QString& v) {
  if (v == unitPrice_) return;
  unitPrice_ = v;
  recalculateAmount();
  emit changed();
}
void ActivityFormViewModel::setFee(const QString& v) {
  if (v == fee_) return;
  fee_ = v;
  recalculateAmount();
  emit changed();
}
void ActivityFormViewModel::setTax(const QString& v) {
  if (v == tax_) return;
  tax_ = v;
  recalculateAmount();
  emit changed();
}
void ActivityFormViewModel::setAmount(const QString& v) {
  // Set before the comparison: confirming the text already there also makes it a typed amount that
  // later changes to quantity or price do not replace.
  amountEdited_ = true;
  if (v == amount_) return;
  amount_ = v;
  emit changed();
}
void ActivityFormViewModel::setSplitFactor(const QString& v) {
  if (v == splitFactor_) return;
  splitFactor_ = v;
  emit changed();
}
void ActivityFormViewModel::setExternal(bool v) {
  if (v == external_) return;
  external_ = v;
  emit changed();
}
void ActivityFormViewModel::setNotes(const QString& v) {
  if (v == notes_) return;
  notes_ = v;
  emit changed();
}

// Indexes follow accountLabels(), where the entry after the last account stands for an unlisted
// stored one.
void ActivityFormViewModel::selectAccount(int index) {
  if (index < 0) return;
  if (index >= static_cast<int>(accounts_.size())) {
    // The "unknown account" entry: back to the stored account.
    if (!activity_) return;
    accountId_ = activity_->accountId;
  } else {
    accountId_ = accounts_[static_cast<std::size_t>(index)].id;
  }
  // The stored currency and exchange rate belong to the stored account, so returning to it
  // restores both. Any other account brings its own currency and drops the rate, which was
  // recorded for a different account.
  if (activity_ && activity_->accountId == accountId_) {
    currency_ = utf8(activity_->currency).trimmed().isEmpty() ? utf8(account()->currency) : utf8(activity_->currency);
    fxRate_ = activity_->fxRate;
  } else {
    currency_ = utf8(account()->currency);
    fxRate_.reset();
  }
  emit changed();
}

// The type is taken from the list before it changes, because the offered list itself depends on
// the current type.
void ActivityFormViewModel::selectType(int index) {
  const auto types = offeredTypes();
  if (index < 0 || index >= static_cast<int>(types.size())) return;
  selectType(types[static_cast<std::size_t>(index)]);
}

// A new type makes the amount follow the inputs again, even if one was typed before. For a type
// without a derived amount the old text remains. Asset and subtype are removed when the new type
// does not allow them, so they cannot reach the save request.
void ActivityFormViewModel::selectType(ActivityType type) {
  type_ = type;
  amountEdited_ = false;
  amountNegated_ = false;
  if (!supportsAsset(type_)) assetId_.reset();
  if (subtype_ && !isAllowedFor(*subtype_, type_)) subtype_.reset();
  recalculateAmount();
  emit changed();
}

void ActivityFormViewModel::selectSubtype(int index) {
  const auto subs = fields().subtypes;
  if (index <= 0 || index > static_cast<int>(subs.size())) {
    subtype_.reset();
  } else {
    subtype_ = subs[static_cast<std::size_t>(index - 1)];
  }
  emit changed();
}

void ActivityFormViewModel::selectStatus(int index) {
  if (index < 0 || index >= static_cast<int>(kStatuses.size())) return;
  status_ = QLatin1String(kStatuses[static_cast<std::size_t>(index)]);
  emit changed();
}

void ActivityFormViewModel::selectOverride(int index) {
  if (index <= 0 || index > static_cast<int>(kActivityTypeValues.size())) {
    override_.reset();
  } else {
    override_ = std::string(storageKey(kActivityTypeValues[static_cast<std::size_t>(index - 1)]));
  }
  emit changed();
}

void ActivityFormViewModel::selectAsset(int index) {
  if (index <= 0 || index > static_cast<int>(assets_.size())) {
    selectAssetId(std::nullopt);
  } else {
    selectAssetId(assets_[static_cast<std::size_t>(index - 1)].id);
  }
}

void ActivityFormViewModel::selectAssetId(std::optional<std::string> id) {
  assetId_ = std::move(id);
  emit changed();
}

// Row 1 is consolidation and any other index a split. The factor text is kept, so 4 changes its
// meaning from one share becoming four to four becoming one.
void ActivityFormViewModel::selectSplitMode(int index) {
  splitMode_ = index == 1 ? SplitMode::consolidation : SplitMode::split;
  emit changed();
}

// Uses the same inclusive range as the counterpart dialog, 1900-01-01 to 2100-01-01; a date
// outside it leaves the day as it was.
void ActivityFormViewModel::setDay(QDate day) {
  if (!day.isValid() || day < QDate(1900, 1, 1) || day > QDate(2100, 1, 1)) return;
  date_ = day;
  emit changed();
}

void ActivityFormViewModel::setSettlementDay(QDate day) {
  if (!day.isValid() || day < QDate(1900, 1, 1) || day > QDate(2100, 1, 1)) return;
  settlement_ = day;
  emit changed();
}

void ActivityFormViewModel::clearSettlement() {
  settlement_.reset();
  emit changed();
}

// Does not touch the fee and tax inputs. save() later compares them with the totals of these
// lines.
void ActivityFormViewModel::setChargeLines(const std::vector<ActivityChargeLine>& lines) {
  charges_ = lines;
  emit changed();
}

// The editor is a child of the form and removes itself after finishing, saved or not. Its lines
// are copied into the form first, and deletion is deferred because the signal comes from the
// editor itself.
ActivityChargesEditorViewModel* ActivityFormViewModel::editCharges() {
  auto* editor = new ActivityChargesEditorViewModel(charges_, this);
  connect(editor, &ActivityChargesEditorViewModel::finished, this, [this, editor](bool saved) {
    if (saved && editor->result()) setChargeLines(*editor->result());
    editor->deleteLater();
  });
  return editor;
}

// Starts a new asset in the account's currency, else the base currency, else USD. With an opener
// set, the new id comes back through runCreateAsset(); otherwise the view is asked by signal and
// can hand the id to useCreatedAsset().
void ActivityFormViewModel::createAsset() {
  const db::AccountRecord* a = account();
  QString currency = a ? utf8(a->currency).trimmed() : QString();
  if (currency.isEmpty()) currency = baseCurrency_.isEmpty() ? QStringLiteral("USD") : baseCurrency_;
  if (!deps_.openAssetForm) {
    emit assetFormRequested(currency);
    return;
  }
  auto task = runCreateAsset(currency);
  (void)task;
}

// The currency is taken by value and the opener copied, because both must outlive the wait even if
// the form closes. Without an id the current asset stays selected.
QCoro::Task<void> ActivityFormViewModel::runCreateAsset(QString currency) {
  std::shared_ptr<bool> alive = alive_;
  AssetFormOpener open = deps_.openAssetForm;
  std::optional<std::string> id = co_await open(currency);
  if (*alive && id) selectAssetId(std::move(id));
}

void ActivityFormViewModel::useCreatedAsset(const QString& assetId) {
  if (!assetId.isEmpty()) selectAssetId(assetId.toStdString());
}

// Checks only the inputs the type shows, so a hidden field cannot block saving with an error the
// user would not see. Errors from the previous run are discarded first.
bool ActivityFormViewModel::validate() {
  errors_.clear();
  const ActivityFormFields f = fields();
  auto check = [this](Field field, FieldError e) {
    if (e != FieldError::none) errors_.emplace_back(field, e);
  };
  if (f.assetRequired && !assetId_) check(Field::asset, FieldError::assetRequired);
  if (f.quantityAndPrice) {
    check(Field::quantity, validateDecimalField(quantity_, f.quantityRequired, true));
    check(Field::unitPrice, validateDecimalField(unitPrice_, f.quantityRequired, true));
  }
  if (f.split) {
    FieldError e = validateDecimalField(splitFactor_, true, true);
    // The number can be read here because the check above found no error in a required field. The
    // factor must be above 1: "1" changes nothing, and "0.5" has to be entered as a consolidation
    // by 2.
    if (e == FieldError::none && !(*tryParseDecimal(QStringView(splitFactor_)) > Decimal(1))) {
      e = FieldError::invalidNumber;
    }
    check(Field::splitFactor, e);
  }
  if (f.feeAndAmount) {
    check(Field::fee, validateDecimalField(fee_, false, true));
    // Unlike fee and tax, the amount is checked without the positive flag, which fits stored
    // amounts with a negative sign. Whether it is required depends on type, asset and subtype.
    check(Field::amount, validateDecimalField(amount_, activityAmountRequired(type_, assetId_.has_value(), subtype_)));
  }
  if (f.taxAndCharges) check(Field::tax, validateDecimalField(tax_, false, true));
  return errors_.empty();
}

// Gives the currency in upper case without outer spaces, " usd " becoming "USD". An empty one
// falls back to the account's currency, and to an empty string without accounts.
std::string ActivityFormViewModel::saveCurrency() const {
  const QString c = currency_.trimmed().toUpper();
  if (!c.isEmpty()) return c.toStdString();
  const db::AccountRecord* a = account();
  return a ? a->currency : std::string();
}

// Builds the request from the inputs without checking them; text that does not parse becomes none.
// save() calls validate() first for that reason.
ActivitySaveRequest ActivityFormViewModel::saveRequest() const {
  const bool split = type_ == ActivityType::split;
  ActivitySaveRequest r;
  // The stored account stays unless the user chose another one.
  r.accountId = accountId_;
  r.activityDate = localMidnight(date_);
  // A split is described by its ratio alone, so amount, quantity, price, fee and tax stay empty
  // even if their texts are still filled from another type.
  r.amount = split ? std::nullopt : tryParseDecimal(QStringView(amount_));
  r.currency = saveCurrency();
  r.type = type_;
  r.id = activityId_;
  if (supportsAsset(type_)) r.assetId = assetId_;
  if (!split) {
    r.quantity = tryParseDecimal(QStringView(quantity_));
    r.unitPrice = tryParseDecimal(QStringView(unitPrice_));
    r.fee = tryParseDecimal(QStringView(fee_));
    r.tax = tryParseDecimal(QStringView(tax_));
  } else {
    std::optional<Decimal> factor = tryParseDecimal(QStringView(splitFactor_));
    // A factor of 1 or less is dropped, which leaves the ratio empty and makes save() stop with a
    // message.
    if (factor && !(*factor > Decimal(1))) factor.reset();
    r.splitRatio = splitRatioFromFactor(splitMode_, factor);
  }
  r.notes = notes_.toStdString();
  r.charges = charges_;
  // The switch keeps its value when the type changes, so it is sent for the two transfer types
  // only.
  if (type_ == ActivityType::transferIn || type_ == ActivityType::transferOut) r.isExternal = external_;
  r.status = status_.toStdString();
  r.subtype = subtype_;
  r.activityTypeOverride = override_;
  r.fxRate = fxRate_;
  r.sourceGroupId = pair_ ? pair_->pairGroupId() : std::nullopt;
  r.isUserModified = true;
  if (settlement_) r.settlementDate = localMidnight(*settlement_);
  // A cleared settlement date or override, and the rate dropped by an
  // account change, must not come back from the stored row.
  r.clearOmittedOverrideAndDates = true;
  return r;
}

// Returns true when a save has started, not when it has succeeded; the outcome arrives through
// finished() or message(). It refuses while another save or delete runs and before the form has
// been filled.
bool ActivityFormViewModel::save() {
  if (busy_ || !initialised_) return false;
  const bool ok = validate();
  // Emitted for either result, so new errors appear and those already corrected disappear.
  emit changed();
  if (!ok) return false;
  const bool split = type_ == ActivityType::split;
  if ((type_ == ActivityType::buy || type_ == ActivityType::sell || split) && !assetId_) {
    emit message(texts().activityAssetRequired(), true);
    return false;
  }
  ActivitySaveRequest request = saveRequest();
  if (split && !request.splitRatio) {
    emit message(texts().activityRatioRequired(), true);
    return false;
  }
  // Fee and tax must equal the totals of their charge lines, an empty input counting as 0. With
  // fee "3" and fee lines adding up to 2.5, the save is refused. Without lines there is nothing to
  // compare.
  if (!charges_.empty()) {
    const Decimal fee = request.fee.value_or(Decimal());
    const Decimal tax = request.tax.value_or(Decimal());
    if (ActivityChargeLine::feeTotal(charges_) != fee || ActivityChargeLine::taxTotal(charges_) != tax) {
      emit message(texts().activityChargesMismatch(), true);
      return false;
    }
  }
  // Set before the coroutine starts, because it runs at once and clears the flag itself on
  // failure.
  busy_ = true;
  emit changed();
  auto task = runSave(std::move(request));
  (void)task;
  return true;
}

QCoro::Task<void> ActivityFormViewModel::runSave(ActivitySaveRequest request) {
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<ActivityRepository> repository = deps_.repository;
  std::exception_ptr failure;
  try {
    const std::string id = co_await repository->save(std::move(request));
    // The pair model is a child of the form, so it may be used only while the form exists. It
    // needs the id just returned, which a new activity did not have before.
    if (*alive) co_await pair_->afterSave(id);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!*alive) co_return;
  if (failure) {
    // Cleared on failure only, so the user can try again. After success it stays set, which blocks
    // a second save while the page closes.
    busy_ = false;
    emit changed();
    emit message(failureText(failure), true);
    co_return;
  }
  emit finished(static_cast<int>(ActivityFormResult::saved));
}

// Applies to a stored activity only and shares busy_ with save(), so the two cannot overlap.
void ActivityFormViewModel::deleteActivity() {
  if (busy_ || !activityId_) return;
  busy_ = true;
  emit changed();
  auto task = runDelete();
  (void)task;
}

// Follows the same pattern as runSave(): the repository is held locally, the liveness flag is
// tested before members are used, and busy_ is released only on failure.
QCoro::Task<void> ActivityFormViewModel::runDelete() {
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<ActivityRepository> repository = deps_.repository;
  std::exception_ptr failure;
  try {
    co_await repository->remove(*activityId_);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!*alive) co_return;
  if (failure) {
    busy_ = false;
    emit changed();
    emit message(failureText(failure), true);
    co_return;
  }
  emit finished(static_cast<int>(ActivityFormResult::deleted));
}

QString ActivityFormViewModel::deleteTitle() const { return texts().activityDeleteTitle(); }
QString ActivityFormViewModel::deleteMessage() const { return texts().activityDeleteMessage(); }
// Takes the integer sent with finished(). Any value other than deleted gives the text for a saved
// activity.
QString ActivityFormViewModel::resultMessage(int result) const {
  return result == static_cast<int>(ActivityFormResult::deleted) ? texts().activityDeleted() : texts().activitySaved();
}

}  // namespace cindral::activities
