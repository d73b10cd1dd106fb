/*
 * Feeds a list of platforms and the form that adds or edits one. Two provider subscriptions fill
 * accounts_ and platforms_, and each delivery, like a change of language, runs rebuild, which
 * joins them into display rows. Row numbers coming from the view are looked up in platforms_, so
 * its order must stay the order shown. Writes run in free coroutines that share ownership of the
 * repository and notifier but only watch the view model through a QPointer. A write does not touch
 * the rows itself; they change when platformsProvider delivers again.
 */
#include "features/accounts/presentation/platforms_page_view_model.h"

#include <QPointer>

#include <algorithm>
#include <map>

#include "core/providers/providers.h"
#include "features/accounts/data/account_repository.h"
#include "features/accounts/data/platform_repository.h"
#include "features/accounts/presentation/page_feedback.h"
#include "features/accounts/presentation/row_list_model.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"

namespace cindral::accounts {

namespace {

const AppLocalizations& texts() { return AppLocalizations::of(); }
QString q(const std::string& s) { return QString::fromStdString(s); }

// The position in this list is the index used by kindIndex and setKindIndex, so kindLabels must
// list its labels in the same order.
const QStringList kKinds{QStringLiteral("broker"), QStringLiteral("bank"), QStringLiteral("manual")};

// A free function with by-value parameters, so the coroutine frame owns all it needs and does not
// depend on the form surviving the wait. If the form is gone by then, neither outcome is reported.
QCoro::Task<void> runSave(QPointer<PlatformFormViewModel> self, std::shared_ptr<PlatformRepository> repository,
                          std::shared_ptr<PageNotifier> notifier, PlatformSaveRequest request) {
  QString error;
  try {
    co_await repository->save(std::move(request));
  } catch (...) {
    error = failureText(std::current_exception());
  }
  if (!self) co_return;
  if (error.isEmpty()) {
    // busy_ is left true on success, which blocks a second save or a cancel until the form is
    // deleted.
    emit self->finished(true);
    co_return;
  }
  if (notifier) notifier->showMessage(error, true);
  self->saveFailed();
}

// The page pointer is used only to decide whether a message is still wanted; the change itself
// goes ahead even if the page closes meanwhile.
QCoro::Task<void> runToggle(QPointer<PlatformsPageViewModel> page, std::shared_ptr<PlatformRepository> repository,
                            std::shared_ptr<PageNotifier> notifier, std::string id, bool active) {
  const QString error = co_await failureOf(repository->setActive(std::move(id), active));
  if (page && error.isEmpty()) notifier->showMessage(texts().commonSaveSuccess(), false);
  if (page && !error.isEmpty()) notifier->showMessage(error, true);
}

QCoro::Task<void> runDelete(QPointer<PlatformsPageViewModel> page, std::shared_ptr<PlatformRepository> repository,
                            std::shared_ptr<PageNotifier> notifier, std::string id) {
  const QString error = co_await failureOf(repository->remove(std::move(id)));
  if (page && error.isEmpty()) notifier->showMessage(texts().commonDeleteSuccess(), false);
  if (page && !error.isEmpty()) notifier->showMessage(error, true);
}

}  // namespace

QString platformKindLabel(const QString& kind) {
  if (kind == QStringLiteral("bank")) return texts().platformsKindBank();
  if (kind == QStringLiteral("manual")) return texts().platformsKindManual();
  return texts().platformsKindBroker();
}

QString platformKindIcon(const QString& kind) {
  if (kind == QStringLiteral("bank")) return QStringLiteral("account_balance");
  if (kind == QStringLiteral("manual")) return QStringLiteral("edit_note");
  return QStringLiteral("candlestick_chart");
}

// --- form

PlatformFormViewModel::PlatformFormViewModel(std::shared_ptr<PlatformRepository> repository,
                                             std::shared_ptr<PageNotifier> notifier,
                                             std::optional<db::PlatformRecord> platform, QObject* parent)
    : QObject(parent), repository_(std::move(repository)), notifier_(std::move(notifier)),
      platform_(std::move(platform)) {
  // Missing optional columns become empty text. A new platform keeps the member defaults, broker
  // and active, and starts with a sort order of 0.
  if (platform_) {
    name_ = q(platform_->name);
    website_ = q(platform_->website.value_or(""));
    provider_ = q(platform_->provider.value_or(""));
    sortOrder_ = QString::number(platform_->sortOrder);
    kind_ = q(platform_->kind);
    active_ = platform_->isActive;
  } else {
    sortOrder_ = QStringLiteral("0");
  }
}

// " 12 " gives 12, while "1.5", an empty text and a number too large for 64 bits all give 0.
std::int64_t PlatformFormViewModel::parseSortOrder(const QString& text) {
  bool ok = false;
  const qlonglong v = text.trimmed().toLongLong(&ok, 10);
  return ok ? v : 0;
}

QString PlatformFormViewModel::title() const {
  return platform_ ? texts().platformsEditTitle() : texts().platformsAdd();
}

QStringList PlatformFormViewModel::kindLabels() const {
  return {texts().platformsKindBroker(), texts().platformsKindBank(), texts().platformsKindManual()};
}

// A stored kind outside the list is shown as the first entry, but kind_ keeps its value, so saving
// without touching the selection writes it back unchanged.
int PlatformFormViewModel::kindIndex() const {
  const auto i = kKinds.indexOf(kind_);
  return i < 0 ? 0 : static_cast<int>(i);
}

void PlatformFormViewModel::setKindIndex(int index) {
  if (index < 0 || index >= kKinds.size() || kKinds[index] == kind_) return;
  kind_ = kKinds[index];
  emit changed();
}

// A blank name stops the save before busy_ is set, leaving the form editable with the error shown.
// The error is worked out anew on each attempt, so it clears once a name is present.
void PlatformFormViewModel::save() {
  if (busy_) return;
  nameError_ = name_.trimmed().isEmpty() ? texts().commonFieldRequired() : QString();
  if (!nameError_.isEmpty()) {
    emit changed();
    return;
  }
  // Set before runSave is called, because a QCoro task starts running at once and could reach
  // saveFailed before the call returns.
  busy_ = true;
  emit changed();
  PlatformSaveRequest r;
  // The id stays unset for a new platform.
  if (platform_) r.id = platform_->id;
  r.name = name_.toStdString();
  r.kind = kind_.toStdString();
  r.isActive = active_;
  r.sortOrder = parseSortOrder(sortOrder_);
  r.provider = provider_.toStdString();
  r.website = website_.toStdString();
  runSave(QPointer<PlatformFormViewModel>(this), repository_, notifier_, std::move(r));
}

void PlatformFormViewModel::cancel() {
  if (!busy_) emit finished(false);
}

// Unlocks the form and keeps what was typed, so the user can try again.
void PlatformFormViewModel::saveFailed() {
  busy_ = false;
  emit changed();
}

// --- page

PlatformsPageViewModel::PlatformsPageViewModel(ProviderContainer& scope, PageServices services, QObject* bridge,
                                               QObject* parent)
    : QObject(parent), scope_(scope), services_(std::move(services)), bridge_(bridge),
      rows_(new RowListModel({"platformId", "name", "subtitle", "kindIcon", "active", "toggleLabel"}, this)) {
  // A bridge without a parent is adopted and deleted with the page; one that has a parent stays
  // with that owner.
  if (bridge_ && !bridge_->parent()) bridge_->setParent(this);
  // Accounts are subscribed first so that their counts can be in place when the platforms arrive.
  // Both callbacks capture this, and the subscriptions are members so that they end with the page.
  accountsSub_ = std::make_unique<ProviderSubscription>(scope_.listen(
      allAccountsProvider,
      [this](const AsyncValue<std::vector<db::AccountRecord>>& v) {
        // A failed account load is not shown as an error; the platforms are listed with counts of
        // 0.
        accounts_ = v.hasValue() && !v.hasError() ? v.value() : std::vector<db::AccountRecord>{};
        rebuild();
      },
      {.fireImmediately = true}));
  platformsSub_ = std::make_unique<ProviderSubscription>(scope_.listen(
      platformsProvider,
      [this](const AsyncValue<std::vector<db::PlatformRecord>>& v) {
        // Loading is reported only while there is no value yet, so a refresh keeps the current
        // rows visible instead of going back to the loading state.
        loading_ = v.isLoading() && !v.hasValue();
        error_ = v.hasError() ? failureText(v.error()) : QString();
        platforms_ = v.hasValue() ? v.value() : std::vector<db::PlatformRecord>{};
        // Sorts by sort order, then by name without regard to case; equal entries keep the order
        // they arrived in. For example, Zeta with 0, alpha with 0 and Beta with 1 come out as
        // alpha, Zeta, Beta.
        std::stable_sort(platforms_.begin(), platforms_.end(), [](const auto& a, const auto& b) {
          if (a.sortOrder != b.sortOrder) return a.sortOrder < b.sortOrder;
          return q(a.name).toLower() < q(b.name).toLower();
        });
        rebuild();
      },
      {.fireImmediately = true}));
  // The rows hold finished, translated strings, so they must be built again when the language
  // changes.
  connect(L10n::instance(), &L10n::localeChanged, this, &PlatformsPageViewModel::rebuild);
}

PlatformsPageViewModel::~PlatformsPageViewModel() = default;

QAbstractItemModel* PlatformsPageViewModel::rows() const { return rows_; }

// Counts accounts per platform id in one pass, leaving out accounts without a platform, then
// builds each subtitle from the parts that apply. An inactive bank with a provider, no website and
// two accounts gets four parts: kind, provider, account count and the inactive mark.
void PlatformsPageViewModel::rebuild() {
  std::map<std::string, int> counts;
  for (const auto& a : accounts_) {
    if (a.platformId) ++counts[*a.platformId];
  }
  std::vector<QVariantMap> rows;
  rows.reserve(platforms_.size());
  for (const auto& p : platforms_) {
    const QString kind = q(p.kind);
    QStringList parts{platformKindLabel(kind)};
    if (p.provider && !q(*p.provider).trimmed().isEmpty()) parts << q(*p.provider);
    if (p.website && !q(*p.website).trimmed().isEmpty()) parts << q(*p.website);
    const auto it = counts.find(p.id);
    parts << QString::number(it == counts.end() ? 0 : it->second) + QLatin1Char(' ') + texts().accountsTitle();
    if (!p.isActive) parts << texts().platformsInactive();
    rows.push_back({{"platformId", q(p.id)},
                    {"name", q(p.name)},
                    {"subtitle", parts.join(QStringLiteral(" · "))},
                    {"kindIcon", platformKindIcon(kind)},
                    {"active", p.isActive},
                    {"toggleLabel", p.isActive ? texts().platformsDeactivate() : texts().platformsActivate()}});
  }
  rows_->reset(std::move(rows));
  emit changed();
}

// The pointer refers into platforms_ and is valid only until the next delivery replaces that
// vector, so callers copy what they need before starting any asynchronous work.
const db::PlatformRecord* PlatformsPageViewModel::platformAt(int row) const {
  if (row < 0 || row >= static_cast<int>(platforms_.size())) return nullptr;
  return &platforms_[static_cast<std::size_t>(row)];
}

// The new result comes back through the platforms subscription, which updates the error, the
// loading state and the rows.
void PlatformsPageViewModel::retry() { scope_.invalidate(platformsProvider); }

PlatformFormViewModel* PlatformsPageViewModel::openForm(std::optional<db::PlatformRecord> platform) {
  auto* form = new PlatformFormViewModel(scope_.read(platformRepositoryProvider), services_.notifier,
                                         std::move(platform), this);
  // finished is emitted from within the form's own code, so the form is released with deleteLater;
  // deleting it directly would destroy the object while its signal is still being delivered.
  connect(form, &PlatformFormViewModel::finished, this, [this, form](bool saved) {
    if (saved) services_.notifier->showMessage(texts().commonSaveSuccess(), false);
    form->deleteLater();
  });
  return form;
}

PlatformFormViewModel* PlatformsPageViewModel::addPlatform() { return openForm(std::nullopt); }

PlatformFormViewModel* PlatformsPageViewModel::editPlatform(int row) {
  const auto* p = platformAt(row);
  return p ? openForm(*p) : nullptr;
}

// Requests the opposite of the state currently listed for that row.
void PlatformsPageViewModel::toggleActive(int row) {
  const auto* p = platformAt(row);
  if (!p) return;
  runToggle(QPointer<PlatformsPageViewModel>(this), scope_.read(platformRepositoryProvider), services_.notifier,
            p->id, !p->isActive);
}

void PlatformsPageViewModel::remove(int row) {
  const auto* p = platformAt(row);
  if (!p) return;
  QPointer<PlatformsPageViewModel> self(this);
  // The answer may come after the list has been reloaded or reordered, so the callback keeps the
  // platform's id rather than its row or a pointer to the record.
  services_.confirmer->confirm({texts().platformsDeleteTitle(), texts().platformsDeleteMessage(), texts().commonDelete(), true},
                               [self, repository = scope_.read(platformRepositoryProvider),
                                notifier = services_.notifier, id = p->id](bool confirmed) {
                                 if (confirmed && self) runDelete(self, repository, notifier, id);
                               });
}

}  // namespace cindral::accounts
