/*
 * Drives the review of a single forwarded mail or of pasted text, from fetching and decoding
 * through parsing to a booking. Both ways in end by storing the mail, its content, the templates
 * and the parse result together, after which rebuildForm() makes the form for the trade at
 * tradeIndex_. Choosing another template or trade goes through that same rebuild, so the form
 * follows the result. The slow steps are coroutines that may outlive the page; they copy the
 * shared alive_ flag before waiting and test it before touching members. The factory at the end
 * wires the object to its providers, feeds it features, accounts and assets, and then starts the
 * load.
 */
#include "features/mail/presentation/mail_review_view_model.h"

#include <QDebug>
#include <QClipboard>
#include <QGuiApplication>

#include <utility>

#include "core/routing/route_matcher.h"
#include "core/exposure/feature_exposure_controller.h"
#include "core/providers/providers.h"
#include "core/security/off_thread.h"
#include "features/accounts/data/account_repository.h"
#include "features/activities/data/activity_repository.h"
#include "features/assets/data/asset_repository.h"
#include "features/assets/presentation/asset_form_dialog.h"
#include "features/mail/data/mail_api.h"
#include "features/mail/data/mail_model_repository.h"
#include "features/mail/data/mail_providers.h"
#include "features/mail/domain/mail_strings.h"
#include "features/mail/presentation/mail_inbox_logic.h"
#include "features/mail/presentation/mail_review_saver.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::mail {

namespace {

MailStrings strings() { return MailStrings::of(); }

// The match is exact and case-sensitive: "Buy" does not pass.
bool isBuyOrSell(const QString& value) { return value == u"buy" || value == u"sell"; }

}  // namespace

// Returns plain Qt values so that the result can be handed back from the worker thread. A missing
// sender name or HTML part gets no key at all, which contentFromTexts() relies on to tell missing
// from empty.
QVariantMap decodeRawEmailTexts(const QByteArray& raw) {
  const ParsedEmailContent c = parseRawEmail(raw);
  QVariantMap out{{QStringLiteral("subject"), c.subject}, {QStringLiteral("text"), c.text}};
  if (c.fromName) out.insert(QStringLiteral("fromName"), *c.fromName);
  if (c.html) out.insert(QStringLiteral("html"), *c.html);
  return out;
}

ParsedEmailContent contentFromTexts(const QVariantMap& texts) {
  ParsedEmailContent c;
  c.subject = texts.value(QStringLiteral("subject")).toString();
  c.text = texts.value(QStringLiteral("text")).toString();
  // contains() keeps an absent key as an unset optional; value() alone would turn it into an empty
  // string.
  if (texts.contains(QStringLiteral("fromName"))) c.fromName = texts.value(QStringLiteral("fromName")).toString();
  if (texts.contains(QStringLiteral("html"))) c.html = texts.value(QStringLiteral("html")).toString();
  return c;
}

// Expects text already trimmed and does not trim it again. No subject is set, so the parser gets
// an empty one and the preview shows the "no subject" wording.
MailDetail manualMail(const QString& trimmedText, const QDateTime& now) {
  MailDetail d;
  // The id is the time in milliseconds times 1000: 1700000000000 ms gives
  // "manual_1700000000000000".
  d.id = QStringLiteral("manual_") + QString::number(now.toMSecsSinceEpoch() * 1000);
  d.from = QStringLiteral("manual");
  d.receivedAt = now;
  d.sentAt = now;
  // Size counts UTF-8 bytes, not characters: "é1" is 3.
  d.size = trimmedText.toUtf8().size();
  d.rawState = QStringLiteral("stored");
  d.rawStored = true;
  return d;
}

MailModel withBuySellActionsOnly(MailModel model) {
  MailTextMap kept;
  for (const auto& entry : model.actionMap) {
    // The test is on the side an entry maps to, not on the word found in the mail. Kept entries
    // stay in their order.
    if (isBuyOrSell(entry.second)) kept << entry;
  }
  model.actionMap = std::move(kept);
  return model;
}

MailReviewViewModel::MailReviewViewModel(MailReviewDeps deps, std::optional<QString> mailId, QObject* bridge,
                                         QObject* parent)
    : QObject(parent), deps_(std::move(deps)), mailId_(std::move(mailId)), bridge_(bridge) {
  // A bridge that already has a parent keeps it; otherwise it is destroyed with this object.
  if (bridge_ && !bridge_->parent()) bridge_->setParent(this);
  // A manual page has nothing to fetch and must start at the paste box, while a mail page shows
  // loading from the outset.
  loading_ = mailId_.has_value();
}

// Waiting coroutines hold their own copy of the pointer, so they can still read the flag once this
// object is gone.
MailReviewViewModel::~MailReviewViewModel() { *alive_ = false; }

// The order of the tests matters: loading hides whatever an earlier run left, and a manual page
// without a result shows the paste box before an error is considered.
QString MailReviewViewModel::bodyState() const {
  if (loading_) return QStringLiteral("loading");
  if (manual() && !result_) return QStringLiteral("paste");
  if (error_) return QStringLiteral("error");
  if (!detail_ || !result_) return QStringLiteral("empty");
  return QStringLiteral("result");
}

QString MailReviewViewModel::title() const {
  return manual() ? strings().manualParseTitle() : strings().mailDetailTitle();
}

void MailReviewViewModel::setManualText(const QString& text) {
  // Without this check, a text field bound both ways would be notified again for its own value.
  if (manualText_ == text) return;
  manualText_ = text;
  emit manualTextChanged();
}

QString MailReviewViewModel::previewSubject() const {
  if (!detail_) return {};
  const QString subject = detail_->subject.value_or(QString());
  return subject.trimmed().isEmpty() ? strings().noSubject() : decodeRfc2047(subject);
}

QString MailReviewViewModel::previewSender() const {
  if (!detail_) return {};
  return decodeRfc2047(detail_->displayFrom()) + QStringLiteral(" · ") +
         detail_->sentAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Content that could not be read and content that is only blanks give the same placeholder.
QString MailReviewViewModel::previewText() const {
  const QString text = content_ ? content_->text.trimmed() : QString();
  return text.isEmpty() ? strings().notFoundBody() : text;
}

QString MailReviewViewModel::noRawMessage() const {
  if (!detail_) return {};
  return detail_->isTooLarge() ? strings().tooLargeMessage(formatMailSize(detail_->size)) : strings().missingRawMessage();
}

QStringList MailReviewViewModel::modelLabels() const {
  const MailStrings s = strings();
  QStringList out;
  for (const MailModel& m : models_) out << s.systemModelName(m.id, m.name);
  return out;
}

// Found by id, since model_ is a copy that may have had its action map filtered. Gives -1 when no
// template is chosen or its id is not in the list.
int MailReviewViewModel::modelIndex() const {
  if (!model_) return -1;
  for (qsizetype i = 0; i < models_.size(); ++i) {
    if (models_[i].id == model_->id) return static_cast<int>(i);
  }
  return -1;
}

// Trades are counted from 0 inside and from 1 on screen: tradeIndex_ 0 of 3 trades gives
// candidate(1, 3). A lone trade needs no text.
QString MailReviewViewModel::candidateText() const {
  return tradeCount() > 1 ? strings().candidate(tradeIndex_ + 1, tradeCount()) : QString();
}

QStringList MailReviewViewModel::candidateLabels() const {
  QStringList out;
  const auto& t = AppLocalizations::of();
  for (int i = 0; i < tradeCount(); ++i) out << t.mailCandidateShort(i + 1);
  return out;
}

QString MailReviewViewModel::saveLabel() const { return manual() ? strings().save() : strings().saveAndRead(); }

void MailReviewViewModel::showError(const QString& message) {
  if (deps_.notifier) deps_.notifier->showMessage(message, true);
}

void MailReviewViewModel::setFeatures(bool extraTradeSides, bool advancedFields) {
  // The policy feed may repeat the same values; returning here keeps the present form instead of
  // replacing it.
  if (extraTradeSides_ == extraTradeSides && advancedFields_ == advancedFields) return;
  extraTradeSides_ = extraTradeSides;
  advancedFields_ = advancedFields;
  rebuildForm();
}

// The list is kept for forms built later, and the present form is updated in place rather than
// rebuilt.
void MailReviewViewModel::setAccounts(std::vector<BookingAccount> accounts) {
  accounts_ = std::move(accounts);
  if (form_) form_->setAccounts(accounts_);
}

void MailReviewViewModel::setAssets(std::vector<BookingAsset> assets) {
  assets_ = std::move(assets);
  if (form_) form_->setAssets(assets_);
}

// Replaces the form with a new one for the trade at tradeIndex_, or leaves none when there is no
// result or it holds no trades. Both signals are sent either way, so callers change their state
// first and need not emit changed() themselves.
void MailReviewViewModel::rebuildForm() {
  // Deletion waits for the event loop, because the call may come from a handler of the form or
  // while the page is still bound to it.
  if (form_) form_->deleteLater();
  form_ = nullptr;
  if (result_ && detail_ && tradeIndex_ >= 0 && tradeIndex_ < result_->trades.size()) {
    const ParsedTrade& trade = result_->trades[tradeIndex_];
    const MailStrings s = strings();
    MailBookingFormViewModel::Setup setup;
    setup.trade = trade;
    // The account map comes from the template in use, which reparse() may have set to one the user
    // picked.
    setup.accountMap = model_ ? model_->accountMap : result_->model.accountMap;
    setup.manual = manual();
    setup.extraTradeSides = extraTradeSides_;
    setup.advancedFields = advancedFields_;
    if (trade.orderId) setup.orderNote = s.orderNote(*trade.orderId);
    if (trade.account) setup.accountNote = s.accountNote(*trade.account);
    form_ = new MailBookingFormViewModel(std::move(setup), accounts_, assets_, this);
  }
  emit formChanged();
  emit changed();
}

// Without a template the engine chooses among all of them; with one, only that template is tried.
// Missing content is parsed as empty text, so the subject and sender can still count.
MailParseResult MailReviewViewModel::parse(const MailDetail& mail, const std::optional<ParsedEmailContent>& content,
                                           const QList<MailModel>& models, const MailModel* model) const {
  MailParseInput input;
  input.subject = decodeRfc2047(mail.subject.value_or(QString()));
  input.from = mail.from;
  input.text = content ? content->text : QString();
  // The engine's received time is filled with the time the mail was sent. For pasted text both are
  // the same moment.
  input.receivedAt = mail.sentAt;
  // The filter works on a copy, so models_ keeps the full action maps and a later parse with extra
  // sides switched on still finds them.
  QList<MailModel> offered = models;
  if (!extraTradeSides_) {
    for (MailModel& m : offered) m = withBuySellActionsOnly(std::move(m));
  }
  if (!model) {
    QList<MailModel> user, system;
    // The engine takes the two groups apart; each keeps the order it had in the list.
    for (const MailModel& m : offered) (m.isSystem ? system : user) << m;
    return MailParserEngine::parse(input, system, user);
  }
  return MailParserEngine::parseWithModel(input, extraTradeSides_ ? *model : withBuySellActionsOnly(*model));
}

// A failed read of the stored templates is only logged, and the built-in ones are still returned,
// so a mail can be parsed without them.
QCoro::Task<QList<MailModel>> MailReviewViewModel::allModels() {
  QList<MailModel> models;
  if (deps_.readModels) {
    try {
      models = co_await deps_.readModels();
    } catch (const std::exception& e) {
      qDebug().noquote() << "mail_models_load_failed: " << e.what();
      models.clear();
    }
  }
  models += systemMailModels();
  co_return models;
}

// A QCoro task starts when called and runs on after its handle is dropped, so QML can start the
// load without awaiting it.
void MailReviewViewModel::load() { runLoad(); }

QCoro::Task<void> MailReviewViewModel::runLoad() {
  if (!mailId_) co_return;
  // The flag, the API and the id are copied into the coroutine because the members may be gone
  // after any wait.
  auto alive = alive_;
  auto api = deps_.api;
  const QString id = *mailId_;
  loading_ = true;
  error_.reset();
  emit changed();
  std::exception_ptr failure;
  try {
    MailDetail detail = co_await api->detail(id);
    std::optional<ParsedEmailContent> content;
    if (detail.rawStored) {
      // A message that cannot be fetched or decoded does not fail the page: content stays unset
      // and the parse goes on with the mail's other details.
      try {
        const QByteArray raw = co_await api->raw(id);
        // The worker's function holds the bytes and not this object, so closing the page meanwhile
        // does it no harm.
        std::function<QVariantMap()> decode = [raw] { return decodeRawEmailTexts(raw); };
        const QVariantMap texts = co_await security::runOffUiThread<QVariantMap>(std::move(decode));
        if (!*alive) co_return;
        content = contentFromTexts(texts);
      } catch (const std::exception& e) {
        qDebug().noquote() << "mail_raw_parse_failed: " << e.what();
      }
    }
    if (!*alive) co_return;
    QList<MailModel> models = co_await allModels();
    if (!*alive) co_return;
    // There is no wait from here to rebuildForm(), so the page never sees the new mail beside the
    // old result.
    MailParseResult result = parse(detail, content, models, nullptr);
    detail_ = std::move(detail);
    content_ = std::move(content);
    models_ = std::move(models);
    // Must be copied before the next line moves result away.
    model_ = result.model;
    result_ = std::move(result);
    tradeIndex_ = 0;
    loading_ = false;
    rebuildForm();
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  // Logged before the check, as it uses no member; what follows writes to members.
  qDebug().noquote() << "mail_review_load_failed: " << mailFailureText(failure);
  if (!*alive) co_return;
  error_ = mailFailureText(failure);
  loading_ = false;
  emit changed();
}

void MailReviewViewModel::parseManual() { runParseManual(); }

QCoro::Task<void> MailReviewViewModel::runParseManual() {
  // Text of blanks only counts as empty: the message is shown and the paste box stays as it was.
  const QString text = manualText_.trimmed();
  if (text.isEmpty()) {
    showError(strings().parseContentRequired());
    co_return;
  }
  auto alive = alive_;
  loading_ = true;
  emit changed();
  QList<MailModel> models = co_await allModels();
  if (!*alive) co_return;
  MailDetail detail = manualMail(text, deps_.now());
  ParsedEmailContent content;
  content.text = text;
  MailParseResult result = parse(detail, content, models, nullptr);
  detail_ = std::move(detail);
  content_ = std::move(content);
  models_ = std::move(models);
  model_ = result.model;
  result_ = std::move(result);
  tradeIndex_ = 0;
  loading_ = false;
  rebuildForm();
}

// modelIndex counts in models_, the same order as modelLabels(). The mail is not fetched again;
// the stored detail and content are parsed anew.
void MailReviewViewModel::reparse(int modelIndex) {
  if (!detail_ || modelIndex < 0 || modelIndex >= models_.size()) return;
  const MailModel model = models_[modelIndex];
  result_ = parse(*detail_, content_, models_, &model);
  model_ = model;
  // Another template may find fewer trades, so an index such as 2 might no longer exist.
  tradeIndex_ = 0;
  ++formGeneration_;
  rebuildForm();
}

void MailReviewViewModel::selectTrade(int index) {
  // Choosing the trade already shown does nothing, so what was entered in its form is kept.
  if (index < 0 || index >= tradeCount() || index == tradeIndex_) return;
  tradeIndex_ = index;
  rebuildForm();
}

// manualText_ is left alone, so the paste box comes back with the text and the user can correct it
// and parse again.
void MailReviewViewModel::resetManual() {
  detail_.reset();
  content_.reset();
  result_.reset();
  model_.reset();
  tradeIndex_ = 0;
  loading_ = false;
  error_.reset();
  rebuildForm();
}

bool MailReviewViewModel::handleBack() {
  if (manual() && result_) {
    resetManual();
    return true;
  }
  return false;
}

void MailReviewViewModel::pasteManual() {
  const QString text = deps_.clipboardText ? deps_.clipboardText() : QString();
  // An empty clipboard leaves the present text; otherwise the clipboard replaces it whole.
  if (!text.isEmpty()) setManualText(text);
}

void MailReviewViewModel::recognizeImage() { showError(strings().ocrUnsupported()); }

void MailReviewViewModel::markRead() { runMarkRead(); }

// The page closes only once the server call has succeeded. A failure is shown and leaves it open
// for another try.
QCoro::Task<void> MailReviewViewModel::runMarkRead() {
  if (manual() || !detail_) co_return;
  auto alive = alive_;
  auto api = deps_.api;
  try {
    QString id = detail_->id;
    co_await api->markReadSingle(std::move(id));
    if (*alive) emit closeRequested(true);
  } catch (const std::exception&) {
    if (*alive) showError(mailFailureText(std::current_exception()));
  }
}

void MailReviewViewModel::save() { runSave(); }

QCoro::Task<void> MailReviewViewModel::runSave() {
  // saving_ turns away a second press while the first save is still waiting, which could otherwise
  // book the trade twice.
  if (!detail_ || !result_ || !form_ || saving_) co_return;
  const auto values = form_->submission();
  if (!values) {
    showError(strings().selectAccountError());
    co_return;
  }
  auto alive = alive_;
  auto saver = deps_.saver;
  // The trade is copied because result_ may be replaced or destroyed while the saver works.
  const ParsedTrade trade = result_->trades[tradeIndex_];
  saving_ = true;
  emit changed();
  // Lets the saver ask whether the page still exists without holding a pointer to it.
  MailReviewSaver::Alive stillShown = [alive] { return *alive; };
  MailBookingValues booking = *values;
  std::optional<QString> mailId = mailId_;
  const MailSaveOutcome outcome =
      co_await saver->save(std::move(mailId), trade, tradeIndex_, std::move(booking), std::move(stillShown));
  if (outcome.resolvedAssetId && deps_.assetsChanged) deps_.assetsChanged();
  if (!*alive || outcome.kind == MailSaveOutcome::Kind::abandoned) co_return;
  switch (outcome.kind) {
    case MailSaveOutcome::Kind::rejected:
    case MailSaveOutcome::Kind::failed:
      // Nothing closes here, so the buttons must work again for the user to correct the entry and
      // retry.
      saving_ = false;
      emit changed();
      showError(outcome.message);
      break;
    case MailSaveOutcome::Kind::booked:
      // A booking can succeed and still carry a message; it is shown and the page closes all the
      // same. saving_ stays set, so no further save can start before the page is gone.
      if (!outcome.message.isEmpty()) showError(outcome.message);
      emit closeRequested(true);
      break;
    case MailSaveOutcome::Kind::abandoned:
      break;
  }
}

void MailReviewViewModel::createAsset() { runCreateAsset(); }

QCoro::Task<void> MailReviewViewModel::runCreateAsset() {
  if (!form_ || !deps_.openAssetForm || !result_) co_return;
  // The form may be replaced while the dialog is open, and as a child it goes with this object.
  // The pointer then turns null, so the check after the wait also guards the use of assets_.
  QPointer<MailBookingFormViewModel> form = form_;
  // The dialog starts with the chosen account's currency, or the trade's when the form gives none.
  const QString currency = form->accountCurrency().value_or(result_->trades[tradeIndex_].currency);
  const std::optional<BookingAsset> asset = co_await deps_.openAssetForm(currency);
  if (!asset || !form) co_return;
  std::vector<BookingAsset> assets = assets_;
  bool known = false;
  // An asset already listed is only selected; adding it again would show it twice.
  for (const BookingAsset& a : assets) known = known || a.id == asset->id;
  if (!known) {
    assets.push_back(*asset);
    // The new asset is put in the form's list before it is selected below. assets_ itself is left
    // to the assets feed.
    form->setAssets(assets);
  }
  form->setAssetId(asset->id);
}

// ---- route ----

namespace {

// A child of the view model, so the subscriptions are dropped with the object whose raw pointer
// their callbacks hold.
struct ReviewFeeds : QObject {
  using QObject::QObject;
  std::vector<ProviderSubscription> subscriptions;
};

std::vector<BookingAccount> bookingAccounts(const std::vector<db::AccountRecord>& records) {
  std::vector<BookingAccount> out;
  out.reserve(records.size());
  for (const auto& a : records) out.push_back({a.id, a.name, a.accountNumber, a.currency});
  return out;
}

BookingAsset bookingAsset(const db::AssetRecord& a) { return {a.id, a.symbol, a.name, a.quoteCurrency}; }

}  // namespace

// A route without an id opens a manual page. The view model is returned without a parent, so the
// caller owns it.
QObject* makeMailReviewViewModel(ProviderContainer& scope, const router::RouteMatch& match) {
  auto* bridge = new QmlPageBridge();
  const QString id = match.param("id");
  MailReviewDeps deps;
  deps.api = scope.read(mailApiProvider);
  auto models = scope.read(mailModelRepositoryProvider);
  deps.readModels = [models]() { return models->readAll(); };
  deps.saver = std::make_shared<const MailReviewSaver>(scope.read(activities::activityRepositoryProvider),
                                                       scope.read(assets::assetRepositoryProvider),
                                                       MailReviewSaver::markReadThrough(deps.api));
  // Held as a plain pointer by the callbacks below, so the scope must outlive the view model.
  ProviderContainer* container = &scope;
  deps.openAssetForm = [container](QString currency) -> QCoro::Task<std::optional<BookingAsset>> {
    std::optional<db::AssetRecord> asset = co_await assets::showAssetFormDialog(*container, nullptr, currency);
    if (!asset) co_return std::nullopt;
    co_return bookingAsset(*asset);
  };
  deps.clipboardText = [] {
    auto* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text() : QString();
  };
  // Invalidating the provider brings a fresh list back through the assets subscription below.
  deps.assetsChanged = [container] { container->invalidate(assets::assetsProvider); };
  auto services = bridgedServices(bridge);
  deps.notifier = services.notifier;
  auto* vm = new MailReviewViewModel(std::move(deps), id.isEmpty() ? std::nullopt : std::optional<QString>(id), bridge);
  auto* feeds = new ReviewFeeds(vm);
  // Asks for the present value on subscribing, so values already at hand arrive before load()
  // starts.
  const ListenOptions now{.fireImmediately = true};
  feeds->subscriptions.push_back(scope.listen(
      accessPolicyProvider,
      [vm](const AccessPolicy& policy) {
        vm->setFeatures(policy.canSeeFeature(QStringLiteral("experimental.mailExtraTradeSides")),
                        policy.canSeeFeature(QStringLiteral("experimental.mailAdvancedFields")));
      },
      now));
  feeds->subscriptions.push_back(scope.listen(
      accounts::allAccountsProvider,
      [vm](const AsyncValue<std::vector<db::AccountRecord>>& v) {
        // While the accounts are still loading or have failed there is no value, and the view
        // model keeps the list it has.
        if (const auto* list = v.valueOrNull()) vm->setAccounts(bookingAccounts(*list));
      },
      now));
  feeds->subscriptions.push_back(scope.listen(
      assets::assetsProvider,
      [vm](const AsyncValue<std::vector<db::AssetRecord>>& v) {
        if (const auto* list = v.valueOrNull()) {
          std::vector<BookingAsset> assets;
          for (const auto& a : *list) assets.push_back(bookingAsset(a));
          vm->setAssets(std::move(assets));
        }
      },
      now));
  // Comes last so that the parse sees the feature flags; on a manual page it returns at once.
  vm->load();
  return vm;
}

}  // namespace cindral::mail
