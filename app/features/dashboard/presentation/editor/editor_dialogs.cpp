/*
 * Holds the state behind the small setting dialogs of the widget editors. Each model copies its
 * starting value, changes it through setters or clicks that emit changed, and hands the result out
 * through save(), so dropping a model discards the edits. Only the risk threshold dialog can
 * refuse to save; the account dialog instead keeps its selection consistent on every click. The
 * free functions at the end decide which cash modes a grouping offers and how they are labelled.
 */
#include "features/dashboard/presentation/editor/editor_dialogs.h"

#include <QVariantMap>

#include <cmath>

#include "core/formatting/number_format.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::dashboard {

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

QString accountSelectionSummary(bool all, int selected, int total) {
  const AppLocalizations& t = AppLocalizations::of();
  return all && total == 0 ? t.portfolioAllAccounts() : t.dashboardAccountSelectionSelected(selected, total);
}

// With ids {a, b, x} and accounts a, b and c the count is 2, since x matches no account. When all
// is set the ids are ignored and every listed account counts, archived ones too.
int countSelectedAccounts(bool all, const std::set<std::string>& ids, const std::vector<EditorAccount>& accounts) {
  if (all) return static_cast<int>(accounts.size());
  int n = 0;
  for (const EditorAccount& a : accounts) n += ids.count(a.id) ? 1 : 0;
  return n;
}

// ------------------------------------------------------------- accounts

AccountSelectionDialogModel::AccountSelectionDialogModel(bool all, std::set<std::string> ids, QObject* parent)
    : QObject(parent), all_(all), ids_(std::move(ids)) {}

QString AccountSelectionDialogModel::title() const { return AppLocalizations::of().dashboardMonthlyFlowAccounts(); }

QString AccountSelectionDialogModel::countText() const {
  return accountSelectionSummary(all_, selectedCount(), static_cast<int>(accounts_.size()));
}

// Checked stands for all_ alone. A set of ids that happens to cover every account still shows as
// partial until toggleAccount folds it into all_. A set holding only ids of deleted accounts
// counts 0 and shows as unchecked.
int AccountSelectionDialogModel::selectAllState() const {
  if (all_) return Qt::Checked;
  return selectedCount() == 0 ? Qt::Unchecked : Qt::PartiallyChecked;
}

QVariantList AccountSelectionDialogModel::accountRows() const {
  const AppLocalizations& t = AppLocalizations::of();
  QVariantList rows;
  rows.reserve(static_cast<qsizetype>(accounts_.size()));
  for (const EditorAccount& a : accounts_) {
    QString subtitle = a.currency;
    if (a.archived) subtitle += QStringLiteral(" · ") + t.dashboardAccountSelectionArchived();
    rows.append(QVariantMap{{"id", qs(a.id)},
                            {"name", a.name},
                            {"subtitle", subtitle},
                            {"checked", all_ || ids_.count(a.id) > 0}});
  }
  return rows;
}

// Ids that match none of the new accounts are kept, not pruned. The switch to all_ below therefore
// needs both lists empty: a selection of accounts that are now gone stays a selection.
void AccountSelectionDialogModel::setAccounts(std::vector<EditorAccount> accounts) {
  accounts_ = std::move(accounts);
  loading_ = false;
  failed_ = false;
  listed_ = true;
  // A ledger without accounts leaves one choice: every account, so a widget
  // made now shows the accounts added later.
  if (accounts_.empty() && ids_.empty()) all_ = true;
  emit changed();
}

// The accounts from the last load stay in place, so their rows and the count remain while loading.
// Only listed_ is cleared, so clickSelectAll no longer treats an empty list as a ledger without
// accounts.
void AccountSelectionDialogModel::setLoading() {
  loading_ = true;
  failed_ = false;
  listed_ = false;
  emit changed();
}

void AccountSelectionDialogModel::setLoadFailed() {
  loading_ = false;
  failed_ = true;
  listed_ = false;
  emit changed();
}

void AccountSelectionDialogModel::clickSelectAll() {
  // The state has to be read before ids_ is cleared. Unchecked turns to all, while partial and
  // checked both turn to none: with 1 of 3 ticked, the first click clears the selection and the
  // second selects all. In a loaded list without accounts the result is always all, as there is
  // nothing else to choose.
  all_ = selectAllState() == Qt::Unchecked || (listed_ && accounts_.empty());
  ids_.clear();
  emit changed();
}

// When all_ is set, the full list is written out first so that one account can be taken away. With
// accounts a, b and c, unticking b leaves {a, c} and all_ off; ticking b again makes the set
// complete and returns to all_ with no ids.
void AccountSelectionDialogModel::toggleAccount(const QString& id, bool ticked) {
  std::set<std::string> full;
  for (const EditorAccount& a : accounts_) full.insert(a.id);
  std::set<std::string> next = all_ ? full : ids_;
  const std::string key = id.toStdString();
  if (ticked)
    next.insert(key);
  else
    next.erase(key);
  // An empty list must not count as complete; without this start value the loop would never run
  // and any toggle would switch to all_.
  bool complete = !full.empty();
  for (const std::string& f : full) complete = complete && next.count(f) > 0;
  if (complete) {
    all_ = true;
    ids_.clear();
  } else {
    // Unticking the last account ends here with an empty set, which means no accounts and is not
    // the same as all.
    all_ = false;
    ids_ = std::move(next);
  }
  emit changed();
}

// Ids of accounts that are no longer listed are saved along with the rest if they are still in the
// set.
DashboardAccountSelection AccountSelectionDialogModel::save() const {
  if (all_) return {true, {}};
  return {false, std::vector<std::string>(ids_.begin(), ids_.end())};  // a std::set is already ascending
}

// ------------------------------------------------------ risk thresholds

RiskThresholdDialogModel::RiskThresholdDialogModel(const HoldingRiskThresholds& current, QObject* parent)
    : QObject(parent),
      low_(thresholdPercentText(current.lowMax)),
      medium_(thresholdPercentText(current.mediumMax)),
      high_(thresholdPercentText(current.highMax)),
      saved_(current) {}

// Text "12.5" gives 0.125, the fraction that the thresholds are stored as. Text that is not a
// number gives none; sign and order are left for save() to check.
std::optional<double> RiskThresholdDialogModel::parsePercent(const QString& text) {
  const std::optional<Decimal> d = tryParseDecimal(QStringView(text));
  if (!d) return std::nullopt;
  return d->toDouble() / 100;
}

// The field is a reference to low_, medium_ or high_. Unchanged text returns early and emits
// nothing, unless an error is showing: then even the same text clears it.
void RiskThresholdDialogModel::edit(QString& field, const QString& text) {
  if (field == text && error_.isEmpty()) return;
  field = text;
  error_.clear();
  emit changed();
}

// Half-typed text shows the missing-value sign, so the labels can be drawn while the input is not
// yet valid.
QString RiskThresholdDialogModel::rangeValue(const QString& text) const {
  const std::optional<double> v = parsePercent(text);
  return v ? formatThresholdPercent(*v) : kMissingValue.toString();
}

QString RiskThresholdDialogModel::lowLabel() const {
  const AppLocalizations& t = AppLocalizations::of();
  return t.dashboardHoldingsRiskThresholdLowMax() + QStringLiteral(" · ") +
         t.dashboardHoldingsRiskThresholdRange(QStringLiteral("0%"), rangeValue(low_));
}

// The lower end comes from the low field, so an edit there changes this label as well as its own.
// The single changed signal covers every label for that reason.
QString RiskThresholdDialogModel::mediumLabel() const {
  const AppLocalizations& t = AppLocalizations::of();
  return t.dashboardHoldingsRiskThresholdMediumMax() + QStringLiteral(" · ") +
         t.dashboardHoldingsRiskThresholdRange(rangeValue(low_), rangeValue(medium_));
}

QString RiskThresholdDialogModel::highLabel() const {
  const AppLocalizations& t = AppLocalizations::of();
  return t.dashboardHoldingsRiskThresholdHighMax() + QStringLiteral(" · ") +
         t.dashboardHoldingsRiskThresholdRange(rangeValue(medium_), rangeValue(high_));
}

// The extreme band has no field of its own: it starts where the high band ends.
QString RiskThresholdDialogModel::extremeLine() const {
  const AppLocalizations& t = AppLocalizations::of();
  return t.dashboardHoldingsRiskExtreme() + QLatin1Char(' ') + t.dashboardHoldingsRiskThresholdAtLeast(rangeValue(high_));
}

std::optional<HoldingRiskThresholds> RiskThresholdDialogModel::save() {
  const auto low = parsePercent(low_);
  const auto medium = parsePercent(medium_);
  const auto high = parsePercent(high_);
  // Input 5, 10, 20 passes as 0.05 < 0.1 < 0.2; 10, 10, 20 fails because equal bounds would leave
  // a band empty. The optionals are tested first, as the comparisons read their values. Writing
  // the comparisons negated also makes a NaN fail.
  if (!low || !medium || !high || !(*low > 0) || !(*low < *medium) || !(*medium < *high)) {
    error_ = AppLocalizations::of().dashboardHoldingsRiskThresholdInvalid();
    emit changed();
    return std::nullopt;
  }
  // No error needs clearing here: the same text would fail again, so success after a failure takes
  // an edit, and edit() has already cleared the text. A failed save leaves saved_ at the last good
  // value.
  saved_ = HoldingRiskThresholds{*low, *medium, *high};
  return saved_;
}

// ----------------------------------------------------- display currency

const QStringList& DisplayCurrencyDialogModel::offeredCurrencies() {
  static const QStringList codes{"USD", "HKD", "CNY", "EUR", "GBP", "JPY", "TWD", "KRW", "SGD", "AUD", "CAD"};
  return codes;
}

// Empty arguments are replaced by defaults: USD for the base, and localized texts for the title
// and follow label. The texts are read once, so they keep the language in which the dialog was
// opened.
DisplayCurrencyDialogModel::DisplayCurrencyDialogModel(QString baseCurrency, std::optional<QString> current,
                                                       QString title, QString followLabel, QObject* parent)
    : QObject(parent),
      base_(baseCurrency.isEmpty() ? QStringLiteral("USD") : std::move(baseCurrency)),
      title_(title.isEmpty() ? AppLocalizations::of().widgetTargetsCurrency() : std::move(title)),
      follow_(followLabel.isEmpty() ? AppLocalizations::of().dashboardHoldingsFollowBaseCurrency()
                                    : std::move(followLabel)),
      selected_(current.value_or(QString())) {}

QVariantList DisplayCurrencyDialogModel::options() const {
  QVariantList out;
  // The first row carries the empty value that save() returns for following the base currency; the
  // base code appears only as its subtitle.
  out.append(QVariantMap{{"value", QString()}, {"title", follow_}, {"subtitle", base_}});
  for (const QString& code : offeredCurrencies())
    out.append(QVariantMap{{"value", code}, {"title", code}, {"subtitle", QString()}});
  return out;
}

// Any text is accepted here, even a code that is not offered; such a value is kept and saved but
// matches no row.
void DisplayCurrencyDialogModel::setSelected(const QString& value) {
  if (value == selected_) return;
  selected_ = value;
  emit changed();
}

// -------------------------------------------------------------- choices

ChoiceDialogModel::ChoiceDialogModel(QString title, QString hint, std::vector<Option> options, QString selected,
                                     QObject* parent)
    : QObject(parent),
      title_(std::move(title)),
      hint_(std::move(hint)),
      options_(std::move(options)),
      selected_(std::move(selected)) {}

QVariantList ChoiceDialogModel::options() const {
  QVariantList out;
  for (const Option& o : options_) out.append(QVariantMap{{"value", o.value}, {"label", o.label}});
  return out;
}

// A value that is not among the options is ignored. Once selected_ is set, later options no longer
// pass the test, so a repeated value does not emit changed twice.
void ChoiceDialogModel::setSelected(const QString& value) {
  for (const Option& o : options_) {
    if (o.value == value && value != selected_) {
      selected_ = value;
      emit changed();
    }
  }
}

// The options use storage keys as values, so save() returns a key that the caller has to turn back
// into a mode. Without a parent the caller owns the new model.
ChoiceDialogModel* ChoiceDialogModel::viewMode(const QString& hint, HoldingsViewMode current, QObject* parent) {
  const AppLocalizations& t = AppLocalizations::of();
  return new ChoiceDialogModel(t.dashboardHoldingsDefaultViewMode(), hint,
                               {{qs(storageKey(HoldingsViewMode::global)), t.dashboardHoldingsViewGlobal()},
                                {qs(storageKey(HoldingsViewMode::detail)), t.dashboardHoldingsViewDetail()}},
                               qs(storageKey(current)), parent);
}

ChoiceDialogModel* ChoiceDialogModel::grouping(const QString& hint, HoldingsWidgetGrouping current, QObject* parent) {
  const AppLocalizations& t = AppLocalizations::of();
  return new ChoiceDialogModel(t.dashboardHoldingsDefaultGrouping(), hint,
                               {{qs(storageKey(HoldingsWidgetGrouping::risk)), t.dashboardHoldingsGroupRisk()},
                                {qs(storageKey(HoldingsWidgetGrouping::pnl)), t.dashboardHoldingsGroupPnl()}},
                               qs(storageKey(current)), parent);
}

std::vector<HoldingsWeightCashMode> offeredCashModes(HoldingsWeightGrouping grouping) {
  using M = HoldingsWeightCashMode;
  if (grouping == HoldingsWeightGrouping::account) return {M::include, M::exclude, M::separate};
  return {M::exclude, M::include};
}

// A stored separate mode under asset or risk grouping is not on offer there, so the dialog starts
// at exclude. Under account grouping it is offered and kept.
HoldingsWeightCashMode initialCashMode(HoldingsWeightGrouping grouping, HoldingsWeightCashMode current) {
  for (HoldingsWeightCashMode m : offeredCashModes(grouping))
    if (m == current) return current;
  return grouping == HoldingsWeightGrouping::account ? HoldingsWeightCashMode::separate
                                                     : HoldingsWeightCashMode::exclude;
}

// Only include reads the grouping, as cash then lands in a different place for each one. The text
// for separate is the same as for include under asset grouping; the two do not meet in one dialog,
// because separate is offered for accounts only.
QString cashModeLabel(HoldingsWeightGrouping grouping, HoldingsWeightCashMode mode) {
  const AppLocalizations& t = AppLocalizations::of();
  switch (mode) {
    case HoldingsWeightCashMode::exclude: return t.dashboardHoldingsWeightCashExcludeFromRatio();
    case HoldingsWeightCashMode::separate: return t.dashboardHoldingsWeightCashIncludeAsset();
    case HoldingsWeightCashMode::include:
      switch (grouping) {
        case HoldingsWeightGrouping::asset: return t.dashboardHoldingsWeightCashIncludeAsset();
        case HoldingsWeightGrouping::account: return t.dashboardHoldingsWeightCashInAccount();
        case HoldingsWeightGrouping::risk: return t.dashboardHoldingsWeightCashIncludeLowRisk();
      }
  }
  return {};
}

// Options and starting value both come from offeredCashModes, the latter through initialCashMode,
// so the selected key is always one of the rows. The constructor does not check this itself.
ChoiceDialogModel* ChoiceDialogModel::cashMode(HoldingsWeightGrouping grouping, HoldingsWeightCashMode current,
                                               QObject* parent) {
  const AppLocalizations& t = AppLocalizations::of();
  QString hint;
  switch (grouping) {
    case HoldingsWeightGrouping::asset: hint = t.dashboardHoldingsWeightCashHintAsset(); break;
    case HoldingsWeightGrouping::account: hint = t.dashboardHoldingsWeightCashHintAccount(); break;
    case HoldingsWeightGrouping::risk: hint = t.dashboardHoldingsWeightCashHintRisk(); break;
  }
  std::vector<Option> options;
  for (HoldingsWeightCashMode m : offeredCashModes(grouping))
    options.push_back({qs(storageKey(m)), cashModeLabel(grouping, m)});
  return new ChoiceDialogModel(t.dashboardHoldingsWeightCashSetting(), hint, std::move(options),
                               qs(storageKey(initialCashMode(grouping, current))), parent);
}

}  // namespace cindral::dashboard
