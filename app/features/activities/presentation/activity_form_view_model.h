/*
 * Three QObject models hold form state and expose it to QML as properties. A property that can
 * vary is notified by its model's single changed signal, so one emit makes QML re-read the whole
 * model. User input comes in through setters and invokables, is held as text, ids and optionals,
 * and leaves as an ActivitySaveRequest or a CounterpartDraft. Work on the repository runs in
 * coroutines behind void invokables, so the caller gets control back first and hears the outcome
 * by signal. The form and its pair part refer to each other, and both carry a shared alive flag
 * for coroutines that resume late.
 */
#pragma once
// The activity form page: records a new activity or edits or deletes one.
// ActivityFormViewModel holds the whole form (field matrix, validators,
// computed amount, split factor, charges check, save mapping, delete);
// ActivityPairViewModel is its pairing part (pair tile, candidate picker,
// counterpart draft and the link steps after a save); the counterpart
// dialog has its own small model. QML only binds.

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/database/tables/account_records.h"
#include "core/database/tables/activity_records.h"
#include "core/database/tables/asset_records.h"
#include "core/domain/domain_enums.h"
#include "core/money/decimal.h"
#include "features/activities/domain/activity_charge_line.h"
#include "features/activities/presentation/activity_form_logic.h"

namespace cindral::activities {

// Forward declarations are enough here because the types appear only behind pointers or in
// function declarations. Code that calls saveRequest() needs the full definition of
// ActivitySaveRequest.
class ActivityRepository;
struct ActivitySaveRequest;
class ActivityChargesEditorViewModel;
class ActivityFormViewModel;

// Opens the asset form with a default currency; the saved asset's id, or
// nothing when the user cancelled. The asset pages provide it.
using AssetFormOpener = std::function<QCoro::Task<std::optional<std::string>>(QString defaultCurrency)>;

// The value the counterpart dialog returns.
struct CounterpartDraft {
  std::string accountId;
  ActivityType type = ActivityType::transferIn;
  std::optional<ActivitySubtype> subtype;
  std::optional<std::string> assetId;
  // A default QDate is invalid, so a draft built by hand has no usable date until this is set.
  QDate date;
  std::string currency;
  // The optional keeps "no amount" apart from an amount of 0. Test it before reading, since
  // dereferencing an empty optional is undefined; the same holds for quantity.
  std::optional<Decimal> amount;
  std::optional<Decimal> quantity;
  std::optional<std::string> notes;
};

// Edits its own values, set up from a Setup, and has no member that points back to the form, so a
// form change made while the dialog is open does not reach it. Type, account list, asset list and
// asset visibility are CONSTANT properties: QML will not re-read them, so they must keep the
// values given at construction. The outcome sits in result_, apart from the fields being edited.
class CounterpartDialogViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString typeLabel READ typeLabel CONSTANT)
  Q_PROPERTY(QString typeIcon READ typeIcon CONSTANT)
  Q_PROPERTY(QStringList accountLabels READ accountLabels CONSTANT)
  Q_PROPERTY(int accountIndex READ accountIndex NOTIFY changed)
  Q_PROPERTY(QDate day READ day NOTIFY changed)
  Q_PROPERTY(QString dayText READ dayText NOTIFY changed)
  Q_PROPERTY(QString amountLabel READ amountLabel NOTIFY changed)
  Q_PROPERTY(QString amount READ amount WRITE setAmount NOTIFY changed)
  Q_PROPERTY(QString quantity READ quantity WRITE setQuantity NOTIFY changed)
  Q_PROPERTY(QString notes READ notes WRITE setNotes NOTIFY changed)
  Q_PROPERTY(bool assetVisible READ assetVisible CONSTANT)
  Q_PROPERTY(QStringList assetLabels READ assetLabels CONSTANT)
  Q_PROPERTY(int assetIndex READ assetIndex NOTIFY changed)
  Q_PROPERTY(QString assetError READ assetError NOTIFY changed)

 public:
  struct Setup {
    std::vector<db::AccountRecord> accounts;
    std::string accountId;
    ActivityType formType = ActivityType::transferIn;
    std::optional<ActivitySubtype> formSubtype;
    QDate date;
    std::string currency;
    std::optional<Decimal> amount;
    std::optional<Decimal> quantity;
    // Conversions only: the assets to choose the other holding from.
    std::vector<db::AssetRecord> assets;
    // Serves to leave the form's own asset out of the choices: with assets A, B and C and B here,
    // the dialog keeps A and C.
    std::optional<std::string> formAssetId;
  };
  // The constructor has to set type_, which has no default initialiser; type() would otherwise
  // read an indeterminate value.
  explicit CounterpartDialogViewModel(Setup setup, QObject* parent = nullptr);

  ActivityType type() const { return type_; }
  std::optional<ActivitySubtype> subtype() const { return subtype_; }
  QString typeLabel() const;
  QString typeIcon() const;
  QStringList accountLabels() const;
  int accountIndex() const;
  QDate day() const { return date_; }
  QString dayText() const;
  QString amountLabel() const;
  QString amount() const { return amount_; }
  QString quantity() const { return quantity_; }
  QString notes() const { return notes_; }
  bool assetVisible() const { return conversion_; }
  QStringList assetLabels() const;
  // Shares its numbering with assetLabels() and selectAsset(), where row 0 is the prompt. Two
  // assets therefore give three rows, and a change to the offset has to be made in all three
  // methods.
  int assetIndex() const;
  QString assetError() const { return assetError_; }

  void setAmount(const QString& v);
  void setQuantity(const QString& v);
  void setNotes(const QString& v);
  // The index comes from QML, where a ComboBox without a selection reports -1, so it is not
  // certain to be a position in accounts_.
  Q_INVOKABLE void selectAccount(int index);
  // 0 is "select asset".
  Q_INVOKABLE void selectAsset(int index);
  Q_INVOKABLE void setDay(QDate day);
  // Closes with a draft when it can; otherwise stays open.
  Q_INVOKABLE bool save();
  Q_INVOKABLE void cancel();

  // Refers to a member of the dialog model, so copy the draft before that model is destroyed.
  const std::optional<CounterpartDraft>& result() const { return result_; }

 signals:
  void changed();
  // Tells only whether a draft was saved. The draft does not travel with the signal; the receiver
  // fetches it from result().
  void finished(bool saved);

 private:
  std::vector<db::AccountRecord> accounts_;
  std::string accountId_;
  ActivityType type_;
  std::optional<ActivitySubtype> subtype_;
  bool conversion_ = false;
  QDate date_;
  std::string currency_;
  // Held as text because a field can contain input that is not a number yet, such as a lone minus
  // sign. The draft carries a Decimal, so the conversion lies between this field and result_.
  QString amount_;
  QString quantity_;
  QString notes_;
  std::vector<db::AssetRecord> assets_;  // without the form's own asset
  // Empty while no asset is chosen, which is what row 0 of the picker stands for.
  std::optional<std::string> assetId_;
  QString assetError_;
  std::optional<CounterpartDraft> result_;
};

// Keeps the pairing choices as separate pieces of state: an existing partner record, a draft for a
// counterpart still to be created, and an unlink flag. The link steps need the id of the saved
// activity, so they wait for afterSave(), which the form's save has to precede. For a new activity
// no such id exists before then.
class ActivityPairViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool visible READ visible NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
  Q_PROPERTY(bool hasPair READ hasPair NOTIFY changed)
  Q_PROPERTY(bool hasDraft READ hasDraft NOTIFY changed)
  Q_PROPERTY(bool selecting READ selecting NOTIFY changed)
  // The options of the selection dialog: [{title, subtitle, icon}].
  Q_PROPERTY(QVariantList candidates READ candidateItems NOTIFY changed)
  Q_PROPERTY(bool canUnlink READ canUnlink NOTIFY changed)

 public:
  // The form is kept by reference and must outlive this object. An empty `edited` stands for a new
  // activity.
  ActivityPairViewModel(ActivityFormViewModel& form, std::shared_ptr<ActivityRepository> repository,
                        std::optional<db::ActivityRecord> edited, QObject* parent = nullptr);
  ~ActivityPairViewModel() override;

  bool visible() const;
  QString title() const;
  QString subtitle() const;
  // Looks at the partner record, not at pairGroupId_. A known group whose partner has not been
  // read yet still gives false.
  bool hasPair() const { return pairRecord_.has_value(); }
  bool hasDraft() const { return draft_.has_value(); }
  bool selecting() const { return selecting_; }
  QVariantList candidateItems() const;
  bool canUnlink() const;

  const std::optional<std::string>& loadedGroupId() const { return loadedGroupId_; }
  const std::optional<std::string>& pairGroupId() const { return pairGroupId_; }
  const std::optional<db::ActivityRecord>& pairRecord() const { return pairRecord_; }
  const std::optional<CounterpartDraft>& draft() const { return draft_; }
  bool unlinkFlag() const { return unlink_; }
  // Refers to the live list, which a new selection run can replace. Copy a record that has to
  // outlast it.
  const std::vector<db::ActivityRecord>& candidates() const { return candidates_; }

  // Reads the candidates; `selectionReady` once they are there.
  Q_INVOKABLE void openSelection();
  // Takes a position in candidates(), not an activity id, so the list must still be the one the
  // dialog showed when the user picked.
  Q_INVOKABLE void choose(int candidate);
  Q_INVOKABLE void unlink();
  // The counterpart dialog's model (parented to this).
  Q_INVOKABLE CounterpartDialogViewModel* createCounterpart();
  Q_INVOKABLE void dropDraft();

  // Starts the partner read for an edited activity in a group.
  QCoro::Task<void> loadPartner();
  // The link steps after the form's save of activity `savedId`.
  QCoro::Task<void> afterSave(std::string savedId);

 signals:
  void changed();
  void selectionReady();
  void message(const QString& text, bool isError);

 private:
  // The coroutine half of openSelection(). QML makes a plain void call and learns from
  // selectionReady that the candidates can be shown.
  QCoro::Task<void> runSelection();

  ActivityFormViewModel& form_;
  // Shared ownership keeps the repository in existence for at least as long as this object.
  std::shared_ptr<ActivityRepository> repository_;
  std::optional<std::string> editedId_;
  // Held apart from pairGroupId_, so that a new choice does not overwrite the group the activity
  // was loaded with and the two can be compared.
  std::optional<std::string> loadedGroupId_;
  std::optional<std::string> pairGroupId_;
  std::optional<db::ActivityRecord> pairRecord_;
  std::optional<CounterpartDraft> draft_;
  bool unlink_ = false;
  bool selecting_ = false;
  std::vector<db::ActivityRecord> candidates_;
  // Shared rather than a plain bool: a coroutine that holds its own copy of the pointer can still
  // read the flag after this object is gone, when reading a member would be undefined. Code
  // resuming after a co_await has to consult its copy before it touches members.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Accounts, assets, feature switches, base currency and, when editing, the stored activity arrive
// separately, and maybeInitialise() stands between them and the one-time fill of the fields. From
// then on, setters change the fields and recalculateAmount() keeps the amount in step until the
// user types one. save() validates first, then hands a complete request to runSave(); the pair
// part follows with the saved id, and finished reports the result. The type is stored as an enum
// rather than as a picker row.
class ActivityFormViewModel : public QObject {
  Q_OBJECT
  // Returned to QML: moc needs the complete type.
  Q_MOC_INCLUDE("features/activities/presentation/activity_charges_editor_view_model.h")
  // "loadingAccounts", "accountsError", "noAccounts", "loadingActivity",
  // "form", "notFound".
  Q_PROPERTY(QString pageState READ pageState NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(bool editing READ editing CONSTANT)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QStringList accountLabels READ accountLabels NOTIFY changed)
  Q_PROPERTY(int accountIndex READ accountIndex NOTIFY changed)
  Q_PROPERTY(QStringList typeLabels READ typeLabels NOTIFY changed)
  Q_PROPERTY(int typeIndex READ typeIndex NOTIFY changed)
  Q_PROPERTY(QString typeKey READ typeKey NOTIFY changed)
  Q_PROPERTY(bool advanced READ advanced NOTIFY changed)
  Q_PROPERTY(bool subtypeVisible READ subtypeVisible NOTIFY changed)
  Q_PROPERTY(QStringList subtypeLabels READ subtypeLabels NOTIFY changed)
  Q_PROPERTY(int subtypeIndex READ subtypeIndex NOTIFY changed)
  Q_PROPERTY(QStringList statusLabels READ statusLabels NOTIFY changed)
  Q_PROPERTY(int statusIndex READ statusIndex NOTIFY changed)
  Q_PROPERTY(QStringList overrideLabels READ overrideLabels NOTIFY changed)
  Q_PROPERTY(int overrideIndex READ overrideIndex NOTIFY changed)
  Q_PROPERTY(QDate day READ day NOTIFY changed)
  Q_PROPERTY(QString dayText READ dayText NOTIFY changed)
  Q_PROPERTY(bool hasSettlement READ hasSettlement NOTIFY changed)
  Q_PROPERTY(QDate settlementDay READ settlementPickerDay NOTIFY changed)
  Q_PROPERTY(QString settlementText READ settlementText NOTIFY changed)
  Q_PROPERTY(bool assetVisible READ assetVisible NOTIFY changed)
  Q_PROPERTY(QStringList assetLabels READ assetLabels NOTIFY changed)
  Q_PROPERTY(int assetIndex READ assetIndex NOTIFY changed)
  Q_PROPERTY(bool newAssetAvailable READ newAssetAvailable CONSTANT)
  Q_PROPERTY(bool quantityVisible READ quantityVisible NOTIFY changed)
  Q_PROPERTY(QString quantity READ quantity WRITE setQuantity NOTIFY changed)
  Q_PROPERTY(QString unitPrice READ unitPrice WRITE setUnitPrice NOTIFY changed)
  Q_PROPERTY(bool splitVisible READ splitVisible NOTIFY changed)
  Q_PROPERTY(int splitModeIndex READ splitModeIndex NOTIFY changed)
  Q_PROPERTY(QString splitFactor READ splitFactor WRITE setSplitFactor NOTIFY changed)
  Q_PROPERTY(QString splitFactorLabel READ splitFactorLabel NOTIFY changed)
  Q_PROPERTY(bool feeVisible READ feeVisible NOTIFY changed)
  Q_PROPERTY(QString fee READ fee WRITE setFee NOTIFY changed)
  Q_PROPERTY(QString amount READ amount WRITE setAmount NOTIFY changed)
  Q_PROPERTY(bool taxVisible READ taxVisible NOTIFY changed)
  Q_PROPERTY(QString tax READ tax WRITE setTax NOTIFY changed)
  Q_PROPERTY(QString chargesText READ chargesText NOTIFY changed)
  Q_PROPERTY(bool externalVisible READ externalVisible NOTIFY changed)
  Q_PROPERTY(bool external READ external WRITE setExternal NOTIFY changed)
  Q_PROPERTY(QString notes READ notes WRITE setNotes NOTIFY changed)
  Q_PROPERTY(QString assetError READ assetErrorText NOTIFY changed)
  Q_PROPERTY(QString quantityError READ quantityErrorText NOTIFY changed)
  Q_PROPERTY(QString unitPriceError READ unitPriceErrorText NOTIFY changed)
  Q_PROPERTY(QString splitFactorError READ splitFactorErrorText NOTIFY changed)
  Q_PROPERTY(QString feeError READ feeErrorText NOTIFY changed)
  Q_PROPERTY(QString amountError READ amountErrorText NOTIFY changed)
  Q_PROPERTY(QString amountNote READ amountNote NOTIFY changed)
  Q_PROPERTY(QString taxError READ taxErrorText NOTIFY changed)
  Q_PROPERTY(QObject* pair READ pairObject CONSTANT)

 public:
  using Clock = std::function<QDateTime()>;
  struct Deps {
    std::shared_ptr<ActivityRepository> repository;
    Clock now;  // the current moment; the system clock when empty
    AssetFormOpener openAssetForm;  // none: assetFormRequested is emitted
  };
  // The fields a validator looks at.
  enum class Field { asset, quantity, unitPrice, splitFactor, fee, amount, tax };

  // An empty activityId means a new activity. The choice holds for the life of the object, as
  // `editing` is a CONSTANT property.
  ActivityFormViewModel(Deps deps, std::optional<std::string> activityId, QObject* parent = nullptr);
  ~ActivityFormViewModel() override;

  // Inputs the page feeds from its providers.
  void setAccounts(std::vector<db::AccountRecord> accounts);
  // Recorded as a state of its own, so that a failed read is not shown as an empty account list;
  // pageState has separate keys for the two.
  void setAccountsFailed();
  // Unlike accounts, assets have no loading state: an empty list can mean that none exist or that
  // they have not arrived yet.
  void setAssets(std::vector<db::AssetRecord> assets);
  void setFeatures(bool advancedFields, bool extraTypes);
  void setBaseCurrency(const QString& currency);

  QString pageState() const;
  QString title() const;
  // Depends on the id alone, so it is already true while the record is loading and stays true when
  // it is not found.
  bool editing() const { return activityId_.has_value(); }
  bool busy() const { return busy_; }
  QStringList accountLabels() const;
  int accountIndex() const;
  QStringList typeLabels() const;
  int typeIndex() const;
  QString typeKey() const;
  bool advanced() const { return advanced_; }
  bool subtypeVisible() const;
  QStringList subtypeLabels() const;
  int subtypeIndex() const;
  QStringList statusLabels() const;
  int statusIndex() const;
  QStringList overrideLabels() const;
  int overrideIndex() const;
  QDate day() const { return date_; }
  QString dayText() const;
  bool hasSettlement() const { return settlement_.has_value(); }
  // Gives the picker a starting day when no settlement is set. With an activity day of 3 March and
  // no settlement it returns 3 March, while hasSettlement() stays false and nothing is stored.
  QDate settlementPickerDay() const { return settlement_.value_or(date_); }
  QString settlementText() const;
  bool assetVisible() const;
  QStringList assetLabels() const;
  int assetIndex() const;
  // An empty std::function converts to false. The property is CONSTANT, so the opener has to be in
  // Deps at construction for QML to see it.
  bool newAssetAvailable() const { return static_cast<bool>(deps_.openAssetForm); }
  bool quantityVisible() const;
  QString quantity() const { return quantity_; }
  QString unitPrice() const { return unitPrice_; }
  bool splitVisible() const;
  // Consolidation is row 1 and anything else reads as row 0. selectSplitMode() has to use the same
  // order, or the picker would show the opposite mode.
  int splitModeIndex() const { return splitMode_ == SplitMode::consolidation ? 1 : 0; }
  QString splitFactor() const { return splitFactor_; }
  QString splitFactorLabel() const;
  bool feeVisible() const;
  QString fee() const { return fee_; }
  QString amount() const { return amount_; }
  bool taxVisible() const;
  QString tax() const { return tax_; }
  QString chargesText() const;
  bool externalVisible() const;
  bool external() const { return external_; }
  QString notes() const { return notes_; }
  FieldError fieldError(Field f) const;
  // A Q_PROPERTY READ function takes no argument, so each field has a small wrapper that passes
  // its Field to the shared errorText().
  QString assetErrorText() const { return errorText(Field::asset); }
  QString quantityErrorText() const { return errorText(Field::quantity); }
  QString unitPriceErrorText() const { return errorText(Field::unitPrice); }
  QString splitFactorErrorText() const { return errorText(Field::splitFactor); }
  QString feeErrorText() const { return errorText(Field::fee); }
  QString amountErrorText() const { return errorText(Field::amount); }
  // A typed amount of a trade that no longer matches its quantity, price
  // and charges says so, with the amount they give; empty otherwise.
  QString amountNote() const;
  QString taxErrorText() const { return errorText(Field::tax); }
  QObject* pairObject() const;
  // Dereferences pair_ without a test. The pointer starts null, so this must not be called before
  // the constructor has set it.
  ActivityPairViewModel& pair() const { return *pair_; }

  // For tests and the pair part.
  ActivityType type() const { return type_; }
  // The type picker's rows follow this list, and the feature switches can change its content. A
  // row number is therefore not a lasting name for a type; keep the ActivityType instead.
  std::vector<ActivityType> offeredTypes() const;
  ActivityFormFields fields() const;
  bool amountEdited() const { return amountEdited_; }
  const std::optional<std::string>& assetId() const { return assetId_; }
  std::optional<ActivitySubtype> subtype() const { return subtype_; }
  const std::string& accountId() const { return accountId_; }
  QString currency() const { return currency_; }
  const std::optional<Decimal>& fxRate() const { return fxRate_; }
  const QString& status() const { return status_; }
  const std::vector<ActivityChargeLine>& chargeLines() const { return charges_; }
  const std::vector<db::AccountRecord>& accounts() const { return accounts_; }
  const std::vector<db::AssetRecord>& assets() const { return assets_; }
  // The currency the form saves with.
  std::string saveCurrency() const;
  // The request a save sends (valid once the checks passed).
  ActivitySaveRequest saveRequest() const;

  void setQuantity(const QString& v);
  void setUnitPrice(const QString& v);
  void setSplitFactor(const QString& v);
  void setFee(const QString& v);
  // Typing an amount stops the computation until the type changes.
  void setAmount(const QString& v);
  void setTax(const QString& v);
  void setExternal(bool v);
  void setNotes(const QString& v);
  Q_INVOKABLE void selectAccount(int index);
  Q_INVOKABLE void selectType(int index);
  // Overload for C++ callers that know the type. ActivityType does not convert to int implicitly,
  // so a call cannot land in the row-based version by mistake.
  void selectType(ActivityType type);
  Q_INVOKABLE void selectSubtype(int index);
  Q_INVOKABLE void selectStatus(int index);
  Q_INVOKABLE void selectOverride(int index);
  Q_INVOKABLE void selectAsset(int index);
  // Takes an id instead of a picker row, so it does not depend on the order of the asset list;
  // nothing means no asset.
  void selectAssetId(std::optional<std::string> id);
  Q_INVOKABLE void selectSplitMode(int index);
  Q_INVOKABLE void setDay(QDate day);
  Q_INVOKABLE void setSettlementDay(QDate day);
  // Needed beside setSettlementDay() because the picker falls back to the activity day and so
  // cannot express "no settlement" itself.
  Q_INVOKABLE void clearSettlement();
  void setChargeLines(const std::vector<ActivityChargeLine>& lines);
  // The charges editor over the current lines; a save replaces them.
  Q_INVOKABLE ActivityChargesEditorViewModel* editCharges();
  // The new asset comes back by one of two routes: with an opener in Deps its task yields the id,
  // and without one assetFormRequested goes out and QML answers through useCreatedAsset().
  Q_INVOKABLE void createAsset();
  // The asset form's answer when QML opened it (assetFormRequested).
  Q_INVOKABLE void useCreatedAsset(const QString& assetId);
  // Runs the checks and, when they pass, the save; false when a check failed.
  Q_INVOKABLE bool save();
  // After the user confirmed the delete.
  Q_INVOKABLE void deleteActivity();
  Q_INVOKABLE QString deleteTitle() const;
  Q_INVOKABLE QString deleteMessage() const;
  // Takes the same int that finished carries, so QML can pass it straight on.
  Q_INVOKABLE QString resultMessage(int result) const;

 signals:
  void changed();
  void message(const QString& text, bool isError);
  // ActivityFormResult as an int.
  void finished(int result);
  void assetFormRequested(const QString& defaultCurrency);

 private:
  // Opens every private member to the pair part, so check that class too when renaming a field
  // here or changing what it means.
  friend class ActivityPairViewModel;
  QCoro::Task<void> loadActivity();
  // The request is taken by value so that the coroutine frame owns it. A reference could dangle
  // once the caller returns at the first suspension, and later edits to the form cannot alter what
  // is being saved.
  QCoro::Task<void> runSave(ActivitySaveRequest request);
  QCoro::Task<void> runDelete();
  QCoro::Task<void> runCreateAsset(QString currency);
  // Guards initialise() with initialised_, because inputs can arrive again later and a second fill
  // would overwrite what the user has typed.
  void maybeInitialise();
  void initialise();
  // Bound by two flags: amountEdited_ leaves a typed amount alone, and amountNegated_ turns the
  // sign, so that a computed 250 is written as -250.
  void recalculateAmount();
  // Points into accounts_, so setAccounts() invalidates it. With an empty list there is no first
  // account to fall back on.
  const db::AccountRecord* account() const;  // the form's account, else the first
  bool validate();
  QString errorText(Field f) const;
  // Read the time through here rather than from deps_.now, which may be empty; calling an empty
  // std::function throws std::bad_function_call.
  QDateTime now() const;

  Deps deps_;
  std::optional<std::string> activityId_;
  ActivityPairViewModel* pair_ = nullptr;

  enum class Accounts { loading, failed, ready } accountsState_ = Accounts::loading;
  std::vector<db::AccountRecord> accounts_;
  std::vector<db::AssetRecord> assets_;
  bool advanced_ = false;
  bool extra_ = false;
  QString baseCurrency_;

  bool activityLoading_ = false;
  bool activityFailed_ = false;
  std::optional<db::ActivityRecord> activity_;
  bool initialised_ = false;

  ActivityType type_ = ActivityType::buy;
  std::string accountId_;
  std::optional<std::string> assetId_;
  QDate date_;
  // Empty means that no settlement day was given, which differs from one equal to date_.
  std::optional<QDate> settlement_;
  QString currency_;
  std::optional<Decimal> fxRate_;
  // Raw field text, so input that does not parse can stay visible beside its error. Numbers have
  // to be parsed from it for the checks and the request.
  QString quantity_, unitPrice_, amount_, fee_, tax_, splitFactor_, notes_;
  bool amountEdited_ = false;
  // A derived amount stored with the sign turned (as some imports store a
  // buy): it follows with that sign.
  bool amountNegated_ = false;
  // Covers the time a save or delete waits on the repository. The event loop keeps running
  // meanwhile, so further taps can arrive before the first action ends.
  bool busy_ = false;
  std::vector<ActivityChargeLine> charges_;
  bool external_ = false;
  QString status_ = QStringLiteral("posted");
  std::optional<ActivitySubtype> subtype_;
  // Empty means no override, which is distinct from an override holding an empty string.
  std::optional<std::string> override_;
  SplitMode splitMode_ = SplitMode::split;
  // Pairs a field with its finding; a field without an entry has no error. Field has seven values,
  // so a linear search is cheap.
  std::vector<std::pair<Field, FieldError>> errors_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace cindral::activities
