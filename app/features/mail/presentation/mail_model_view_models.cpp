/*
 * Backs the mail template list page and the editor it opens. An editor holds a draft plus that
 * draft as JSON text: setters change the draft, structural changes regenerate the JSON, and
 * applyJson goes the other way. Saving builds the template from the draft, so JSON typed by hand
 * counts only once applied. The list owns its editors as direct child objects, hands them the
 * page's features and accounts, and reloads when one closes. Coroutines here copy the shared alive
 * flag before suspending and check it before touching the view model again, because the page may
 * be destroyed while the repository works.
 */
#include "features/mail/presentation/mail_model_view_models.h"

#include <QVariantMap>

#include <algorithm>
#include <utility>

#include "core/exposure/feature_exposure_controller.h"
#include "core/providers/providers.h"
#include "features/accounts/data/account_repository.h"
#include "features/mail/presentation/mail_inbox_logic.h"
#include "features/mail/data/mail_model_repository.h"
#include "features/mail/domain/mail_strings.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::mail {

namespace {

MailStrings strings() { return MailStrings::of(); }

// The fields shown while advanced fields are off. It works only as a filter: fieldRules walks
// mailFieldCatalog, so the order here has no effect on the rows.
const QStringList& basicFieldKeys() {
  static const QStringList keys{QStringLiteral("symbol"),   QStringLiteral("name"), QStringLiteral("quantity"),
                                QStringLiteral("price"),    QStringLiteral("time"), QStringLiteral("orderId")};
  return keys;
}

const QStringList& fixedCurrencies() {
  static const QStringList codes{"USD", "HKD", "CNY", "EUR", "GBP", "JPY", "TWD", "KRW", "SGD", "AUD", "CAD"};
  return codes;
}

// Maps the list name passed in by the page to the matching member. The pointer points into `rule`
// and is valid only as long as that object; an unknown name gives null, which both callers treat
// as nothing to change.
QStringList* ruleList(MailFieldRule& rule, const QString& list) {
  if (list == u"labels") return &rule.labels;
  if (list == u"excludeLabels") return &rule.excludeLabels;
  if (list == u"patterns") return &rule.patterns;
  return nullptr;
}

// Keywords "a" and "b" read as "a、b" inside the localized line; a template without keywords gets
// the placeholder text instead of an empty gap.
QString keywordsLine(const MailModel& m) {
  const MailStrings s = strings();
  return s.keywords(m.keywords.isEmpty() ? s.noKeywords() : m.keywords.join(QStringLiteral("、")));
}

}  // namespace

// ---- editor ----

MailModelEditorViewModel::MailModelEditorViewModel(std::shared_ptr<const MailModelRepository> repository,
                                                   std::shared_ptr<PageNotifier> notifier,
                                                   std::optional<MailModel> model, QObject* parent)
    : QObject(parent), repository_(std::move(repository)), notifier_(std::move(notifier)), isNew_(!model) {
  // An existing template shows its own encoding, while a new one starts from an empty draft in USD
  // and has its JSON built below.
  if (model) {
    draft_ = MailModelDraft::from(*model);
    json_ = model->encode();
  } else {
    draft_.currency = QStringLiteral("USD");
  }
  // Has to precede the JSON step, so that a new template's first JSON is built from a draft that
  // already carries the name and currency.
  if (draft_.name.trimmed().isEmpty()) draft_.name = strings().defaultModelName();
  if (json_.trimmed().isEmpty()) json_ = buildModel().encode();
}

QString MailModelEditorViewModel::title() const {
  return isNew_ ? strings().newModelTitle() : strings().editModelTitle();
}

// The equality check stops a two-way binding from signalling in circles. Name, keywords and
// senders leave json_ as it is; their new text reaches the JSON at the next syncJson or structural
// change.
void MailModelEditorViewModel::setName(const QString& v) {
  if (draft_.name == v) return;
  draft_.name = v;
  emit textsChanged();
}
void MailModelEditorViewModel::setKeywords(const QString& v) {
  if (draft_.keywords == v) return;
  draft_.keywords = v;
  emit textsChanged();
}
void MailModelEditorViewModel::setSenders(const QString& v) {
  if (draft_.senders == v) return;
  draft_.senders = v;
  emit textsChanged();
}
// Stores the text without parsing it; the draft stays as it was until applyJson.
void MailModelEditorViewModel::setJson(const QString& v) {
  if (json_ == v) return;
  json_ = v;
  emit jsonChanged();
}

// A currency outside the fixed list is appended so the current selection can still be displayed.
// With CHF in the draft the result has twelve entries, CHF last.
QStringList MailModelEditorViewModel::currencyChoices() const {
  QStringList out = fixedCurrencies();
  if (!out.contains(draft_.currency)) out << draft_.currency;
  return out;
}

void MailModelEditorViewModel::setFeatures(bool advancedFields, bool extraTradeSides) {
  advancedFields_ = advancedFields;
  extraTradeSides_ = extraTradeSides;
  emit changed();
}

// Rows keep account ids and look the names up on reading, so the one signal is enough to refresh
// both accountRows and accountLabels.
void MailModelEditorViewModel::setAccounts(std::vector<BookingAccount> accounts) {
  accounts_ = std::move(accounts);
  emit changed();
}

MailModel MailModelEditorViewModel::buildModel() const { return buildMailModel(draft_, strings().defaultModelName()); }

// Encodes the whole draft again and replaces whatever text json_ held, including edits that were
// not applied.
void MailModelEditorViewModel::syncJson() {
  json_ = buildModel().encode();
  emit jsonChanged();
}

// Common ending of the structural edits (currency, field rules, both maps, applied JSON). A new
// mutator of these must end here too, or the JSON and the bound properties keep showing the old
// state.
void MailModelEditorViewModel::changedMaps() {
  syncJson();
  emit changed();
}

// Normalizes before storing, so " usd " becomes "USD" and matches the fixed list instead of
// appearing as an extra choice.
void MailModelEditorViewModel::setCurrency(const QString& code) {
  draft_.currency = code.trimmed().toUpper();
  changedMaps();
}

// Produces one row per catalog field, whether or not the draft has a rule for it; a field without
// one gets an empty rule and the placeholder subtitle. Fields hidden by the filter keep their
// rules in the draft.
QVariantList MailModelEditorViewModel::fieldRules() const {
  const MailStrings s = strings();
  QVariantList out;
  for (const QString& key : mailFieldCatalog()) {
    if (!advancedFields_ && !basicFieldKeys().contains(key)) continue;
    MailFieldRule rule;
    for (const auto& [k, r] : draft_.fields) {
      if (k == key) rule = r;
    }
    out << QVariantMap{{"key", key},
                       {"label", s.fieldLabel(key)},
                       {"subtitle", rule.labels.isEmpty() ? s.noKeywords() : rule.labels.join(QStringLiteral("、"))},
                       {"labels", rule.labels},
                       {"excludeLabels", rule.excludeLabels},
                       {"patterns", rule.patterns}};
  }
  return out;
}

// Replaces the field's rule in place, which keeps its position in the list, or appends it when the
// field has none yet. Either way it ends in changedMaps, so callers need not sync again.
void MailModelEditorViewModel::setField(const QString& key, const MailFieldRule& rule) {
  for (auto& [k, r] : draft_.fields) {
    if (k == key) {
      r = rule;
      changedMaps();
      return;
    }
  }
  draft_.fields.append({key, rule});
  changedMaps();
}

// Edits a copy of the rule and writes it back through setField, so a refused value leaves the
// draft untouched and signals nothing. Adding " Qty " to the labels stores "Qty"; adding "Qty"
// again returns false, as the comparison is exact. An unknown list name also returns false.
bool MailModelEditorViewModel::addFieldValue(const QString& key, const QString& list, const QString& value) {
  const QString v = value.trimmed();
  if (v.isEmpty()) return false;
  MailFieldRule rule;
  for (const auto& [k, r] : draft_.fields) {
    if (k == key) rule = r;
  }
  QStringList* values = ruleList(rule, list);
  if (!values || values->contains(v)) return false;
  values->append(v);
  setField(key, rule);
  return true;
}

// Takes the value exactly as stored, without trimming. A field without a rule or an unknown list
// name changes nothing.
void MailModelEditorViewModel::removeFieldValue(const QString& key, const QString& list, const QString& value) {
  for (const auto& [k, r] : draft_.fields) {
    if (k != key) continue;
    // A copy, because setField assigns to the very entry that `r` refers to. The return below ends
    // the loop right after that write.
    MailFieldRule rule = r;
    if (QStringList* values = ruleList(rule, list)) {
      values->removeAll(value);
      setField(key, rule);
    }
    return;
  }
}

// Sorts a copy, so the draft and its JSON keep their own order. The comparison goes by character
// code, which puts "B" before "a".
QVariantList MailModelEditorViewModel::accountRows() const {
  MailTextMap sorted = draft_.accountMap;
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QVariantList out;
  for (const auto& [keyword, id] : sorted) {
    // Stays in place when no current account has the mapped id, so a mapping to an account that is
    // gone remains visible and can be removed.
    QString name = AppLocalizations::of().mailAccountMappingMissing();
    for (const BookingAccount& a : accounts_) {
      if (QString::fromStdString(a.id) == id) name = QString::fromStdString(a.name);
    }
    out << QVariantMap{{"keyword", keyword}, {"account", name}};
  }
  return out;
}

// Without extra trade sides the other mappings are only hidden: they stay in the draft's map and
// reappear once the feature is on.
QVariantList MailModelEditorViewModel::actionRows() const {
  QVariantList out;
  for (const auto& [text, value] : draft_.actionMap) {
    if (!extraTradeSides_ && value != u"buy" && value != u"sell") continue;
    out << QVariantMap{{"text", text}, {"value", value}};
  }
  return out;
}

QStringList MailModelEditorViewModel::actionValues() const {
  if (!extraTradeSides_) return {QStringLiteral("buy"), QStringLiteral("sell")};
  return {"buy", "sell", "dividend", "interest", "deposit", "withdrawal", "fee", "tax", "split", "adjustment"};
}

// Label i belongs to accounts_[i], the same position addAccountMapping takes as its index. Sorting
// or filtering the labels here would attach keywords to the wrong account.
QStringList MailModelEditorViewModel::accountLabels() const {
  QStringList out;
  for (const BookingAccount& a : accounts_) {
    out << QString::fromStdString(a.name) + QStringLiteral(" · ") + QString::fromStdString(a.currency);
  }
  return out;
}

void MailModelEditorViewModel::showError(const QString& message) {
  if (notifier_) notifier_->showMessage(message, true);
}

bool MailModelEditorViewModel::canAddAccountMapping() {
  if (accounts_.empty()) {
    showError(strings().pleaseAddAccount());
    return false;
  }
  return true;
}

namespace {

// Keeps keys unique in what is a list of pairs: a known key gets the new value at its old
// position, a new key goes to the end.
void putEntry(MailTextMap& map, const QString& key, const QString& value) {
  for (auto& entry : map) {
    if (entry.first == key) {
      entry.second = value;
      return;
    }
  }
  map.append({key, value});
}

void removeEntry(MailTextMap& map, const QString& key) {
  map.removeIf([&](const auto& entry) { return entry.first == key; });
}

}  // namespace

// The keyword is trimmed, and adding one that exists points it at the new account. The index is
// checked against the current accounts, which may have been replaced since the labels were read.
bool MailModelEditorViewModel::addAccountMapping(const QString& keyword, int accountIndex) {
  const QString k = keyword.trimmed();
  if (k.isEmpty() || accountIndex < 0 || accountIndex >= static_cast<int>(accounts_.size())) return false;
  putEntry(draft_.accountMap, k, QString::fromStdString(accounts_[static_cast<std::size_t>(accountIndex)].id));
  changedMaps();
  return true;
}

void MailModelEditorViewModel::removeAccountMapping(const QString& keyword) {
  removeEntry(draft_.accountMap, keyword);
  changedMaps();
}

// The text becomes the key just as given, so setActionValue and removeActionMapping need the
// identical string to find the entry.
bool MailModelEditorViewModel::addActionMapping(const QString& text, const QString& value) {
  if (text.trimmed().isEmpty() || value.isEmpty()) return false;
  putEntry(draft_.actionMap, text, value);
  changedMaps();
  return true;
}

void MailModelEditorViewModel::setActionValue(const QString& text, const QString& value) {
  putEntry(draft_.actionMap, text, value);
  changedMaps();
}

void MailModelEditorViewModel::removeActionMapping(const QString& text) {
  removeEntry(draft_.actionMap, text);
  changedMaps();
}

// On success the draft may have changed in every part, hence both signals. changedMaps also
// rewrites json_ from the draft, so the pasted text gives way to the normalized form with the
// draft's own id.
void MailModelEditorViewModel::applyJson() {
  if (!applyMailModelJson(draft_, json_)) {
    showError(strings().invalidJson());
    return;
  }
  emit textsChanged();
  changedMaps();
}

// The task is dropped on purpose: a QCoro task starts running at once and continues without its
// handle.
void MailModelEditorViewModel::save() { runSave(); }

// Checks run before saving_ is set, so a refused save leaves the editor usable. The name is
// checked here because buildModel would quietly put the default in place of a blank one.
QCoro::Task<void> MailModelEditorViewModel::runSave() {
  if (saving_) co_return;
  if (draft_.name.trimmed().isEmpty()) {
    showError(strings().modelNameRequired());
    co_return;
  }
  if (const auto pattern = firstInvalidMailPattern(draft_)) {
    showError(strings().invalidPattern() + QStringLiteral(": ") + *pattern);
    co_return;
  }
  // Both copies live in the coroutine frame, so the flag and the repository remain valid even if
  // the editor is destroyed during the wait.
  auto alive = alive_;
  auto repository = repository_;
  saving_ = true;
  emit changed();
  try {
    MailModel model = buildModel();
    const MailModel stored = co_await repository->save(std::move(model));
    if (!*alive) co_return;
    // Encodes what the repository returned rather than what was sent, since a new template gets
    // its id there.
    json_ = stored.encode();
    emit jsonChanged();
    emit closeRequested();
  } catch (...) {
    // Needs no member, so it may run before the alive check.
    const QString message = mailFailureText(std::current_exception());
    if (!*alive) co_return;
    // Reset only on failure, to allow another attempt. After a success it stays true, and the
    // guard at the top turns away a second save while the editor closes.
    saving_ = false;
    emit changed();
    showError(message);
  }
}

// ---- list ----

MailModelListViewModel::MailModelListViewModel(std::shared_ptr<const MailModelRepository> repository,
                                               PageServices services, QObject* bridge, QObject* parent)
    : QObject(parent), repository_(std::move(repository)), services_(std::move(services)), bridge_(bridge) {
  // Adopts a bridge without a parent so it is destroyed with the page; one that already has a
  // parent keeps its owner.
  if (bridge_ && !bridge_->parent()) bridge_->setParent(this);
}

MailModelListViewModel::~MailModelListViewModel() { *alive_ = false; }

// Row i is models_[i]; openEditor and remove use the same index.
QVariantList MailModelListViewModel::userRows() const {
  QVariantList out;
  for (const MailModel& m : models_) out << QVariantMap{{"name", m.name}, {"keywords", keywordsLine(m)}};
  return out;
}

QVariantList MailModelListViewModel::systemRows() const {
  const MailStrings s = strings();
  QVariantList out;
  for (const MailModel& m : systemMailModels()) {
    out << QVariantMap{{"name", s.systemModelName(m.id, m.name)}, {"keywords", keywordsLine(m)}};
  }
  return out;
}

// Stored for editors opened later and passed on to those already open.
void MailModelListViewModel::setFeatures(bool advancedFields, bool extraTradeSides) {
  advancedFields_ = advancedFields;
  extraTradeSides_ = extraTradeSides;
  for (auto* editor : findChildren<MailModelEditorViewModel*>(Qt::FindDirectChildrenOnly)) {
    editor->setFeatures(advancedFields, extraTradeSides);
  }
}

void MailModelListViewModel::setAccounts(std::vector<BookingAccount> accounts) {
  accounts_ = std::move(accounts);
  for (auto* editor : findChildren<MailModelEditorViewModel*>(Qt::FindDirectChildrenOnly)) editor->setAccounts(accounts_);
}

void MailModelListViewModel::load() { runLoad(); }

// loading_ starts out true and drops at the first completed read; later reloads keep the old rows
// until the new ones arrive.
QCoro::Task<void> MailModelListViewModel::runLoad() {
  auto alive = alive_;
  auto repository = repository_;
  QList<MailModel> models = co_await repository->readAll();
  if (!*alive) co_return;
  models_ = std::move(models);
  loading_ = false;
  emit changed();
}

// A row outside the list, such as -1, leaves the model empty, which the editor takes as a new
// template. The list must be the direct parent, since setFeatures, setAccounts and editorClosed
// find editors that way.
MailModelEditorViewModel* MailModelListViewModel::openEditor(int row) {
  std::optional<MailModel> model;
  if (row >= 0 && row < models_.size()) model = models_[row];
  auto* editor = new MailModelEditorViewModel(repository_, services_.notifier, std::move(model), this);
  editor->setFeatures(advancedFields_, extraTradeSides_);
  editor->setAccounts(accounts_);
  return editor;
}

// deleteLater waits for the event loop, so the editor is still valid while the call that closed it
// returns. The reload brings in what was saved.
void MailModelListViewModel::editorClosed() {
  for (auto* editor : findChildren<MailModelEditorViewModel*>(Qt::FindDirectChildrenOnly)) editor->deleteLater();
  load();
}

void MailModelListViewModel::copy(int systemRow) { runCopy(systemRow); }

// The index counts in systemMailModels, the order systemRows shows. The reload makes the new copy
// appear among the user's templates.
QCoro::Task<void> MailModelListViewModel::runCopy(int systemRow) {
  if (systemRow < 0 || systemRow >= systemMailModels().size()) co_return;
  auto alive = alive_;
  auto repository = repository_;
  MailModel model = systemMailModels()[systemRow];
  co_await repository->copySystem(std::move(model));
  if (*alive) co_await runLoad();
}

void MailModelListViewModel::remove(int row) {
  if (row < 0 || row >= models_.size() || !services_.confirmer) return;
  // Copied before the dialog opens: a reload may replace models_ before the answer comes, and the
  // row could then name another template.
  const MailModel model = models_[row];
  const MailStrings s = strings();
  auto alive = alive_;
  auto repository = repository_;
  services_.confirmer->confirm({s.deleteModelTitle(), s.deleteModelBody(model.name), s.deleteText(), true},
                               [this, alive, repository, id = model.id](bool yes) {
                                 if (!yes || !*alive) return;
                                 // A lambda without captures that takes everything as parameters,
                                 // because parameters are copied into the coroutine frame.
                                 // Captures would stay in the closure, which is gone once this
                                 // expression ends, while the delete may still be waiting.
                                 [](MailModelListViewModel* self, std::shared_ptr<bool> alive,
                                    std::shared_ptr<const MailModelRepository> repository,
                                    QString id) -> QCoro::Task<void> {
                                   co_await repository->deleteModel(id);
                                   if (*alive) co_await self->runLoad();
                                 }(this, alive, repository, id);
                               });
}

// ---- route ----

namespace {

// Keeps the subscriptions in a child object of the view model, tying them to its lifetime; their
// callbacks hold a bare pointer to it.
struct ModelFeeds : QObject {
  using QObject::QObject;
  std::vector<ProviderSubscription> subscriptions;
};

}  // namespace

QObject* makeMailModelListViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  auto* bridge = new QmlPageBridge();
  auto* vm = new MailModelListViewModel(scope.read(mailModelRepositoryProvider), bridgedServices(bridge), bridge);
  auto* feeds = new ModelFeeds(vm);
  // Delivers the current values during the listen call, so features and accounts are set before
  // the page can open an editor.
  const ListenOptions now{.fireImmediately = true};
  feeds->subscriptions.push_back(scope.listen(
      accessPolicyProvider,
      [vm](const AccessPolicy& policy) {
        vm->setFeatures(policy.canSeeFeature(QStringLiteral("experimental.mailAdvancedFields")),
                        policy.canSeeFeature(QStringLiteral("experimental.mailExtraTradeSides")));
      },
      now));
  feeds->subscriptions.push_back(scope.listen(
      accounts::allAccountsProvider,
      [vm](const AsyncValue<std::vector<db::AccountRecord>>& v) {
        // While no account list is available the view model keeps the one it has.
        if (const auto* list = v.valueOrNull()) {
          std::vector<BookingAccount> accounts;
          for (const auto& a : *list) accounts.push_back({a.id, a.name, a.accountNumber, a.currency});
          vm->setAccounts(std::move(accounts));
        }
      },
      now));
  vm->load();
  return vm;
}

}  // namespace cindral::mail
