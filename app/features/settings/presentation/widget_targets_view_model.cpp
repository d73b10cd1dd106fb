/*
 * Backs a page that lists stored widget targets and the dialog that adds or edits one. Provider
 * subscriptions keep local copies of the targets, the assets and the placements grouped by logical
 * id; a delivery replaces its copy and emits changed, and the getters compute rows, choices and
 * counts from those copies. runEditor hands copies to a dialog, waits for it to finish and then
 * saves or clears through the repository, while clearTarget clears without a dialog. Neither edits
 * the local list: it changes when the targets provider delivers again.
 */
#include "features/settings/presentation/widget_targets_view_model.h"

#include "features/dashboard/data/dashboard_workspace_controller.h"

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QVariantMap>

#include <algorithm>
#include <array>
#include <functional>
#include <set>

#include <qcoro/qcorosignal.h>

#include "core/database/daos/app_kv_dao.h"
#include "core/database/database_providers.h"
#include "core/finance_settings/finance_settings.h"
#include "core/formatting/number_format.h"
#include "core/providers/providers.h"
#include "features/assets/data/asset_repository.h"
#include "features/dashboard/data/nav_custom_tabs.h"
#include "features/dashboard/data/widget_target_repository.h"
#include "features/dashboard/presentation/dashboard_widget_registry.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"

namespace cindral {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
std::optional<QString> q(const std::optional<std::string>& s) {
  return s ? std::optional<QString>(q(*s)) : std::nullopt;
}

constexpr std::array<const char*, 5> kKinds{"price", "amount", "ratio", "count", "number"};

bool isKnownKind(const QString& kind) {
  return std::any_of(kKinds.begin(), kKinds.end(), [&](const char* k) { return kind == QLatin1String(k); });
}

// Rethrowing is the way to get at the type behind an exception_ptr. An error derived from
// std::exception gives its own text, anything else the general localized message. The pointer must
// not be null, as rethrow_exception requires one.
QString failureMessage(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return AppLocalizations::of().commonUnexpectedError();
  }
}

QVariantMap choice(const QString& value, const QString& label) {
  return QVariantMap{{QStringLiteral("value"), value}, {QStringLiteral("label"), label}};
}

// The locale's short date with a four-digit year, then 24-hour time.
QString updatedFormat(const QLocale& locale) {
  QString date = locale.dateFormat(QLocale::ShortFormat);
  // "dd.MM.yy" becomes "dd.MM.yyyy". The check matters because replace acts on each "yy" it finds,
  // so a pattern that already has "yyyy" would end up with eight letters.
  if (!date.contains(QStringLiteral("yyyy"))) date.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
  return date + QStringLiteral(" HH:mm");
}

}  // namespace

// A blank logical id falls back to the instance id, so a widget without one still forms a group
// under its own id.
QString WidgetPlacement::effectiveLogicalId() const {
  const QString trimmed = logicalId.trimmed();
  return trimmed.isEmpty() ? instanceId : trimmed;
}

const Provider<std::vector<WidgetPlacement>> widgetPlacementsProvider{
    "widgetPlacementsProvider", [](Ref ref) {
      // Watching, rather than reading, makes the list get built again when the workspace changes.
      const dashboard::DashboardWorkspaceState state = ref.watch(dashboard::dashboardWorkspaceProvider);
      std::vector<WidgetPlacement> out;
      for (const dashboard::DashboardTab& tab : state.workspace.tabs) {
        for (const auto orientation : {dashboard::DashboardOrientation::portrait, dashboard::DashboardOrientation::landscape}) {
          const dashboard::DashboardLayout& layout =
              orientation == dashboard::DashboardOrientation::landscape ? tab.landscape : tab.portrait;
          const std::string_view key = dashboard::storageKey(orientation);
          for (const dashboard::DashboardWidgetInstance& w : layout.widgets) {
            // Position is a rank in reading order: the number of widgets that sort before this one
            // by row, column and id, plus one. Widgets at (y 0, x 0), (y 0, x 2) and (y 1, x 0)
            // get 1, 2 and 3. The id settles ties, so two widgets on the same cell still get
            // different places.
            const auto before = std::count_if(layout.widgets.begin(), layout.widgets.end(), [&](const auto& o) {
              return std::tie(o.y, o.x, o.id) < std::tie(w.y, w.x, w.id);
            });
            // A missing logical id is passed on as an empty string, which effectiveLogicalId later
            // replaces with the instance id.
            out.push_back({QString::fromStdString(tab.id), QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size())),
                           QString::fromStdString(w.type), QString::fromStdString(w.id),
                           QString::fromStdString(w.logicalId.value_or(std::string())), static_cast<int>(before) + 1});
          }
        }
      }
      return out;
    }};

std::map<QString, std::vector<WidgetPlacement>> groupWidgetPlacements(std::vector<WidgetPlacement> placements) {
  // Sorting before grouping fixes the order inside a group whatever order the tabs and widgets
  // came in. The option labels rely on this, because they describe a group by its first placement.
  std::stable_sort(placements.begin(), placements.end(), [](const WidgetPlacement& a, const WidgetPlacement& b) {
    return std::tie(a.tabId, a.orientation, a.instanceId) < std::tie(b.tabId, b.orientation, b.instanceId);
  });
  std::map<QString, std::vector<WidgetPlacement>> out;
  // The key is worked out while p is still whole: std::move is just a cast here, and push_back
  // empties p after the group has been looked up.
  for (WidgetPlacement& p : placements) out[p.effectiveLogicalId()].push_back(std::move(p));
  return out;
}

QString widgetTargetKindLabel(const QString& kind) {
  const auto& t = AppLocalizations::of();
  if (kind == u"price") return t.widgetTargetsKindPrice();
  if (kind == u"amount") return t.widgetTargetsKindAmount();
  if (kind == u"ratio") return t.widgetTargetsKindRatio();
  if (kind == u"count") return t.widgetTargetsTypeCount();
  if (kind == u"number") return t.widgetTargetsTypeNumber();
  return kind;
}

// An absent kind compares unequal to all five names, so it gets the same flag icon as a kind
// outside the list.
QString widgetTargetKindIcon(const std::optional<QString>& kind) {
  if (kind == u"price") return QStringLiteral("price_change");
  if (kind == u"amount") return QStringLiteral("payments");
  if (kind == u"ratio") return QStringLiteral("percent");
  if (kind == u"count") return QStringLiteral("numbers");
  if (kind == u"number") return QStringLiteral("tag");
  return QStringLiteral("flag");
}

QString formatWidgetTargetValue(const db::WidgetTargetRecord& target) {
  const std::optional<QString> stored = q(target.valueKind);
  QString kind;
  // A known stored kind wins over the target key. With a missing or unknown kind, the keys
  // "weight" and "percent" are read as ratios, and other keys leave the kind empty.
  if (stored && isKnownKind(*stored)) {
    kind = *stored;
  } else if (target.targetKey == "weight" || target.targetKey == "percent") {
    kind = QStringLiteral("ratio");
  }
  const QString plain = plainDecimal(target.targetValue);
  const QString currency = target.currency ? q(*target.currency) : QString();
  if ((kind == u"price" || kind == u"amount") && !currency.isEmpty()) return plain + u' ' + currency;
  // A ratio shows its plain number first and the percentage in brackets, and leaves out a stored
  // currency.
  if (kind == u"ratio") return plain + QStringLiteral(" (") + formatPercent(L10n::instance()->locale(), target.targetValue) + u')';
  return currency.isEmpty() ? plain : plain + u' ' + currency;
}

// Works in two passes, since whether a title is enough on its own is known once the titles of all
// ids have been counted.
std::map<QString, QString> widgetLogicalIdOptionLabels(
    const std::map<QString, std::vector<WidgetPlacement>>& refs,
    const std::function<QString(const WidgetPlacement&)>& tabName) {
  const AppLocalizations& t = AppLocalizations::of();
  const auto titleOf = [&](const WidgetPlacement& p) {
    // A widget type the registry doesn't know, or one without a title function, is shown by its
    // raw type.
    const dashboard::DashboardWidgetDefinition* d = dashboard::dashboardWidgetRegistry().find(p.widgetType.toStdString());
    return d && d->title ? d->title(t) : p.widgetType;
  };
  std::map<QString, int> titles;
  for (const auto& [id, placed] : refs) {
    // Counts logical ids, not placements: an id placed on three tabs adds one to its title, so it
    // alone doesn't force the longer label.
    if (!placed.empty()) ++titles[titleOf(placed.front())];
  }
  std::map<QString, QString> out;
  for (const auto& [id, placed] : refs) {
    if (placed.empty()) {
      // A group without placements has no title to show, so the id stands in.
      // groupWidgetPlacements makes no such groups, but a caller may pass one.
      out[id] = id;
      continue;
    }
    // Widgets of one kind read alike: where it sits tells them apart.
    const WidgetPlacement& first = placed.front();
    const QString title = titleOf(first);
    // If ids a and b share a title, its count is 2 and both get tab, orientation and position
    // added; an id whose title has a count of 1 keeps the bare title.
    out[id] = titles[title] < 2 ? title
                                : t.widgetTargetsWidgetPlace(title, tabName(first),
                                                             first.orientation == u"landscape"
                                                                 ? t.dashboardOrientationLandscape()
                                                                 : t.dashboardOrientationPortrait(),
                                                             first.position);
  }
  return out;
}

// --- dialog

WidgetTargetDialogViewModel::WidgetTargetDialogViewModel(std::optional<db::WidgetTargetRecord> existing,
                                                         std::map<QString, std::vector<WidgetPlacement>> refs,
                                                         std::vector<db::AssetRecord> assets, QString defaultCurrency,
                                                         std::map<QString, QString> optionLabels, QObject* parent)
    : QObject(parent),
      existing_(std::move(existing)),
      refs_(std::move(refs)),
      optionLabels_(std::move(optionLabels)),
      assets_(std::move(assets)),
      defaultCurrency_(std::move(defaultCurrency)) {
  // Use the members from here on, not the parameters: the initializer list has already moved those
  // away.
  if (existing_) {
    valueKind_ = q(existing_->valueKind);
    selectedLogicalId_ = logicalIdText_ = q(existing_->logicalId);
    subjectText_ = q(existing_->subjectKey);
    const bool listed = std::any_of(assets_.begin(), assets_.end(),
                                    [&](const db::AssetRecord& a) { return a.id == existing_->subjectKey; });
    // A stored subject that matches no loaded asset is shown as typed by hand, with its text kept.
    // An empty subject stays empty rather than manual, as it means the whole widget.
    selectedSubject_ = subjectText_.isEmpty() || listed ? subjectText_ : kManualChoice.toString();
    targetKey_ = q(existing_->targetKey);
    valueText_ = plainDecimal(existing_->targetValue);
    currencyText_ = existing_->currency ? q(*existing_->currency) : QString();
  } else {
    valueKind_ = QStringLiteral("amount");
    // A new target starts on the first logical id in map order, or on manual entry when no widget
    // is placed. It starts as an amount, which must have a currency, hence the default currency
    // below.
    selectedLogicalId_ = refs_.empty() ? kManualChoice.toString() : refs_.begin()->first;
    logicalIdText_ = refs_.empty() ? QString() : refs_.begin()->first;
    selectedSubject_ = kManualChoice.toString();
    currencyText_ = defaultCurrency_;
  }
}

QString WidgetTargetDialogViewModel::title() const {
  return isNew() ? AppLocalizations::of().widgetTargetsAdd() : AppLocalizations::of().widgetTargetsEdit();
}

QVariantList WidgetTargetDialogViewModel::logicalIdOptions() const {
  QVariantList out;
  // With no placed widgets there is nothing to choose from, so even the manual entry is left out;
  // the constructor has selected manual entry for a new target in that case.
  if (refs_.empty()) return out;
  for (const auto& [id, refs] : refs_) {
    const auto label = optionLabels_.find(id);
    out << choice(id, label != optionLabels_.end() ? label->second : id);
  }
  out << choice(kManualChoice.toString(), AppLocalizations::of().widgetTargetsManualLogicalId());
  return out;
}

QVariantList WidgetTargetDialogViewModel::subjectOptions() const {
  QVariantList out;
  // As with the logical ids, no assets means no list at all, and a new target already starts with
  // a typed subject.
  if (assets_.empty()) return out;
  for (const db::AssetRecord& a : assets_) out << choice(q(a.id), q(a.symbol) + QStringLiteral(" · ") + q(a.name));
  out << choice(kManualChoice.toString(), AppLocalizations::of().widgetTargetsManualSubject());
  return out;
}

QVariantList WidgetTargetDialogViewModel::valueKindOptions() const {
  QVariantList out{choice(QString(), AppLocalizations::of().widgetTargetsValueKindNone())};
  for (const char* k : kKinds) out << choice(QLatin1String(k), widgetTargetKindLabel(QLatin1String(k)));
  // A stored kind outside the five gets an entry of its own, labelled with its raw text, so that
  // editing such a target still offers the kind it has.
  if (valueKind_ && !valueKind_->isEmpty() && !isKnownKind(*valueKind_)) out << choice(*valueKind_, *valueKind_);
  return out;
}

void WidgetTargetDialogViewModel::setCurrencyText(const QString& text) {
  // Unchanged text emits nothing, which keeps a field bound both ways from notifying itself. A
  // real change must emit, because needsCurrency depends on this text when the kind is absent or
  // unknown.
  if (text == currencyText_) return;
  currencyText_ = text;
  emit changed();
}

void WidgetTargetDialogViewModel::chooseLogicalId(const QString& value) {
  selectedLogicalId_ = value.isEmpty() ? kManualChoice.toString() : value;
  // Switching to manual entry leaves the text alone: after choosing "w1" and then manual, the
  // field starts from "w1" instead of empty.
  if (selectedLogicalId_ != kManualChoice) logicalIdText_ = selectedLogicalId_;
  emit changed();
}

void WidgetTargetDialogViewModel::chooseSubject(const QString& value) {
  selectedSubject_ = value.isEmpty() ? kManualChoice.toString() : value;
  if (selectedSubject_ != kManualChoice) {
    subjectText_ = selectedSubject_;
    // The asset's quote currency replaces the current one when a currency applies. For an amount
    // in EUR, choosing an asset quoted in USD switches the field to USD; for a ratio nothing is
    // filled in. An asset without a quote currency leaves the field as it was.
    if (needsCurrency()) {
      for (const db::AssetRecord& a : assets_) {
        if (q(a.id) == selectedSubject_ && !a.quoteCurrency.empty()) currencyText_ = q(a.quoteCurrency);
      }
    }
  }
  emit changed();
}

void WidgetTargetDialogViewModel::chooseValueKind(const QString& kind) {
  valueKind_ = kind.isEmpty() ? std::nullopt : std::optional<QString>(kind);
  // A kind that needs no currency of its own keeps a typed one visible.
  const bool ownCurrency = kind == u"price" || kind == u"amount";
  // A kind that is neither of these two groups, including none, leaves the currency text
  // untouched.
  const bool noCurrency = kind == u"ratio" || kind == u"count" || kind == u"number";
  // The default fills a blank field and never replaces typed text. Going from price with "EUR" to
  // ratio and back to price gives the default currency, not EUR, because ratio cleared the field
  // in between.
  if (ownCurrency && currencyText_.trimmed().isEmpty()) currencyText_ = defaultCurrency_;
  if (noCurrency) currencyText_.clear();
  emit changed();
}

void WidgetTargetDialogViewModel::save() {
  WidgetTargetDraft draft;
  // For an existing target the widget, subject and key come from the record and not from the
  // fields. They are what the repository is given to address a target, so an edit can change the
  // value, currency and kind but not which target it is.
  draft.selectedLogicalId = isNew() ? selectedLogicalId_ : q(existing_->logicalId);
  draft.logicalIdText = logicalIdText_;
  // Marking the subject as manual makes the check read subjectText, which carries the stored
  // subject on the next line, even if that asset is no longer listed.
  draft.selectedSubject = isNew() ? selectedSubject_ : kManualChoice.toString();
  draft.subjectText = isNew() ? subjectText_ : q(existing_->subjectKey);
  draft.targetKey = isNew() ? targetKey_ : q(existing_->targetKey);
  draft.valueText = valueText_;
  draft.currencyText = currencyText_;
  draft.valueKind = valueKind_;
  auto checked = validateWidgetTarget(draft);
  if (const QString* message = std::get_if<QString>(&checked)) {
    // A failed check doesn't call finish, so the dialog stays open and save can be tried again.
    error_ = *message;
    emit changed();
    return;
  }
  // The result has to be in place before finish, because whoever waits for finished reads outcome
  // and result right after it.
  result_ = std::get<WidgetTargetValue>(std::move(checked));
  finish(Outcome::saved);
}

void WidgetTargetDialogViewModel::clear() {
  // A new target has nothing stored to clear, so the call does nothing there.
  if (existing_) finish(Outcome::cleared);
}

void WidgetTargetDialogViewModel::cancel() { finish(Outcome::cancelled); }

void WidgetTargetDialogViewModel::finish(Outcome outcome) {
  // The first outcome wins. If closing the window calls cancel after a save, the outcome stays
  // saved and finished is not emitted a second time.
  if (done_) return;
  done_ = true;
  outcome_ = outcome;
  emit finished();
}

// --- page

WidgetTargetsViewModel::WidgetTargetsViewModel(ProviderContainer& scope, QObject* parent)
    : QObject(parent), scope_(scope) {
  // The three subscriptions fire at once, so the callbacks run inside this constructor and the
  // page starts with whatever the providers already hold.
  subs_.push_back(std::make_unique<ProviderSubscription>(scope_.listen(
      dashboard::widgetTargetsProvider,
      [this](const AsyncValue<std::vector<db::WidgetTargetRecord>>& v) {
        // Loading is reported just while there is no value yet; a reload that still carries the
        // earlier value keeps the list on screen.
        loading_ = v.isLoading() && !v.hasValue();
        errorText_ = v.hasError() ? failureMessage(v.error()) : QString();
        // An error or loading state without a value leaves the previous targets in place, so the
        // error text can appear beside the old rows.
        if (const auto* targets = v.valueOrNull()) targets_ = *targets;
        emit changed();
      },
      {.fireImmediately = true})));
  subs_.push_back(std::make_unique<ProviderSubscription>(scope_.listen(
      assets::assetsProvider,
      [this](const AsyncValue<std::vector<db::AssetRecord>>& v) {
        const auto* assets = v.valueOrNull();
        // A failure to load assets isn't reported here. The list becomes empty, and rows then show
        // the raw subject key instead of symbol and name.
        assets_ = assets && !v.hasError() ? *assets : std::vector<db::AssetRecord>{};
        emit changed();
      },
      {.fireImmediately = true})));
  subs_.push_back(std::make_unique<ProviderSubscription>(scope_.listen(
      widgetPlacementsProvider,
      [this](const std::vector<WidgetPlacement>& placements) {
        refs_ = groupWidgetPlacements(placements);
        emit changed();
      },
      {.fireImmediately = true})));
  // The getters build localized text when they are read, so a new language needs no more than a
  // changed signal.
  connect(L10n::instance(), &L10n::localeChanged, this, &WidgetTargetsViewModel::changed);
}

// Defined here because the header just declares ProviderSubscription, and destroying the
// unique_ptrs in subs_ needs the complete type.
WidgetTargetsViewModel::~WidgetTargetsViewModel() = default;

void WidgetTargetsViewModel::setQuery(const QString& q) {
  if (q == query_) return;
  query_ = q;
  emit changed();
}

void WidgetTargetsViewModel::setTargetKeyFilter(const QString& f) {
  // "all" stands for no filter, and an empty string from the page is turned into it, so the other
  // methods test for one value.
  keyFilter_ = f.isEmpty() ? QStringLiteral("all") : f;
  emit changed();
}

void WidgetTargetsViewModel::setValueKindFilter(const QString& f) {
  kindFilter_ = f.isEmpty() ? QStringLiteral("all") : f;
  emit changed();
}

QVariantList WidgetTargetsViewModel::targetKeyChoices() const {
  std::set<QString> keys;
  for (const auto& t : targets_) keys.insert(q(t.targetKey));
  // The active filter stays among the choices even when no target has that key any more, for
  // example after the last one was cleared; otherwise the page would filter by a key it can't
  // show. The set sorts the keys and drops duplicates.
  if (keyFilter_ != u"all") keys.insert(keyFilter_);
  QVariantList out{choice(QStringLiteral("all"), AppLocalizations::of().widgetTargetsAllKeys())};
  for (const QString& k : keys) out << choice(k, k);
  return out;
}

QVariantList WidgetTargetsViewModel::valueKindChoices() const {
  QVariantList out{choice(QStringLiteral("all"), AppLocalizations::of().widgetTargetsAllKinds())};
  for (const char* k : kKinds) out << choice(QLatin1String(k), widgetTargetKindLabel(QLatin1String(k)));
  return out;
}

// Joins everything a row can be found by into one lowercase line: the target's own fields, the
// matching asset's symbol and name, and the ids of the widgets that use it. The caller must pass a
// lowercase needle, as shown does.
QString WidgetTargetsViewModel::searchText(const db::WidgetTargetRecord& t) const {
  QStringList parts{q(t.id),
                    q(t.logicalId),
                    q(t.subjectKey),
                    q(t.targetKey),
                    plainDecimal(t.targetValue),
                    t.currency ? q(*t.currency) : QString(),
                    t.valueKind ? q(*t.valueKind) : QString()};
  const auto asset = std::find_if(assets_.begin(), assets_.end(),
                                  [&](const db::AssetRecord& a) { return a.id == t.subjectKey; });
  parts << (asset != assets_.end() ? q(asset->symbol) : QString())
        << (asset != assets_.end() ? q(asset->name) : QString());
  if (const auto it = refs_.find(q(t.logicalId)); it != refs_.end()) {
    for (const WidgetPlacement& r : it->second) parts << r.tabId << r.orientation << r.widgetType << r.instanceId;
  }
  return parts.join(u' ').toLower();
}

// The pointers lead into targets_ and go stale when the targets provider delivers a new list, so
// use them at once and don't keep them across a co_await.
std::vector<const db::WidgetTargetRecord*> WidgetTargetsViewModel::shown() const {
  const QString needle = query_.trimmed().toLower();
  std::vector<const db::WidgetTargetRecord*> out;
  for (const auto& t : targets_) {
    if (keyFilter_ != u"all" && q(t.targetKey) != keyFilter_) continue;
    // A target without a kind is hidden as soon as a kind filter is set, even if its key makes it
    // display as a ratio.
    if (kindFilter_ != u"all" && (!t.valueKind || q(*t.valueKind) != kindFilter_)) continue;
    if (!needle.isEmpty() && !searchText(t).contains(needle)) continue;
    out.push_back(&t);
  }
  return out;
}

QString WidgetTargetsViewModel::countText() const {
  // Three rows left of ten targets read "3 / 10".
  return QString::number(shown().size()) + QStringLiteral(" / ") + QString::number(targets_.size());
}

QVariantList WidgetTargetsViewModel::rows() const {
  const auto& l = AppLocalizations::of();
  const QLocale locale = L10n::instance()->locale();
  QVariantList out;
  for (const db::WidgetTargetRecord* t : shown()) {
    QStringList lines;
    lines << l.widgetTargetsLogicalId() + QStringLiteral(": ") + q(t->logicalId) + QStringLiteral(" · id=") + q(t->id);
    QString subject;
    if (t->subjectKey.empty()) {
      subject = l.widgetTargetsNoSubject();
    } else {
      const auto asset = std::find_if(assets_.begin(), assets_.end(),
                                      [&](const db::AssetRecord& a) { return a.id == t->subjectKey; });
      // A subject with no matching asset is shown by its stored key, which covers subjects typed
      // by hand and assets that aren't loaded.
      subject = asset != assets_.end() ? q(asset->symbol) + QStringLiteral(" · ") + q(asset->name) +
                                             QStringLiteral(" (") + q(t->subjectKey) + u')'
                                       : q(t->subjectKey);
    }
    lines << l.widgetTargetsSubject() + QStringLiteral(": ") + subject;
    if (t->valueKind) lines << l.widgetTargetsValueKind() + QStringLiteral(": ") + widgetTargetKindLabel(q(*t->valueKind));
    const auto refs = refs_.find(q(t->logicalId));
    // No placed widget uses this logical id, so the row says so instead of listing places.
    if (refs == refs_.end() || refs->second.empty()) {
      lines << l.widgetTargetsOrphan();
    } else {
      for (const WidgetPlacement& r : refs->second) {
        lines << QStringList{r.tabId, r.orientation, r.widgetType, r.instanceId}.join(u'/');
      }
    }
    // Counts placements, so one logical id used in both the portrait and the landscape layout of a
    // tab makes 2 and shows the shared note.
    const qsizetype refCount = refs == refs_.end() ? 0 : qsizetype(refs->second.size());
    // The stored time is in seconds since the epoch and is shown in the device's local time.
    const QString updated =
        locale.toString(QDateTime::fromSecsSinceEpoch(t->updatedAt.seconds()).toLocalTime(), updatedFormat(locale));
    out.append(QVariantMap{
        {QStringLiteral("id"), q(t->id)},
        {QStringLiteral("icon"), widgetTargetKindIcon(q(t->valueKind))},
        {QStringLiteral("title"), q(t->targetKey) + QStringLiteral(" · ") + formatWidgetTargetValue(*t)},
        {QStringLiteral("lines"), lines},
        {QStringLiteral("shared"), refCount > 1 ? l.widgetTargetsShared(refCount) : QString()},
        {QStringLiteral("updated"), l.widgetTargetsUpdatedAt(updated)},
    });
  }
  return out;
}

// Returns a pointer into targets_, or null when the id is gone. It lasts until the next delivery,
// so the coroutines copy the record before they suspend.
const db::WidgetTargetRecord* WidgetTargetsViewModel::find(const QString& id) const {
  for (const auto& t : targets_) {
    if (q(t.id) == id) return &t;
  }
  return nullptr;
}

// The id is taken by value because the coroutine may outlive the caller's string. An empty id
// means a new target; an id that is no longer listed ends the call without a dialog.
QCoro::Task<void> WidgetTargetsViewModel::runEditor(QString targetId) {
  QPointer<WidgetTargetsViewModel> self(this);
  std::optional<db::WidgetTargetRecord> existing;
  if (!targetId.isEmpty()) {
    const db::WidgetTargetRecord* found = find(targetId);
    if (!found) co_return;
    existing = *found;
  }
  // Read afresh for every dialog; any failure means "USD".
  QString currency = kDefaultBaseCurrency.toString();
  try {
    auto database = scope_.read(db::appDatabaseProvider);
    currency = baseCurrencyFromStored(co_await db::appKvDao(database).read(kBaseCurrencyKey.toString()));
  } catch (...) {
  }
  // The page may have been closed during the read, and the code below uses members, so this check
  // has to come before them. The same holds after each later wait.
  if (!self) co_return;
  // The tabs' names as the dashboard's navigation shows them.
  NavCustomTabs tabs;
  // Tab names just make the labels clearer, so a failure here leaves the default tabs and the
  // dialog still opens.
  try {
    tabs = scope_.read(navCustomTabsProvider);
  } catch (...) {
  }
  const auto tabName = [&tabs](const WidgetPlacement& p) {
    return dashboardTabLabel(AppLocalizations::of(), tabs, p.tabId,
                                        p.orientation == u"landscape" ? DashboardOrientation::landscape
                                                                      : DashboardOrientation::portrait);
  };
  // The dialog gets its own copies, so a provider delivery while it is open doesn't change its
  // lists. As a child of this object it is destroyed with the page if it is still open then.
  auto* dialog = new WidgetTargetDialogViewModel(existing, refs_, assets_, currency,
                                                 widgetLogicalIdOptionLabels(refs_, tabName), this);
  QPointer<WidgetTargetDialogViewModel> guard(dialog);
  emit dialogOpened(dialog);
  co_await qCoro(dialog, &WidgetTargetDialogViewModel::finished);
  // Either object may have been destroyed during the wait, and both are used below.
  if (!self || !guard) co_return;
  const auto outcome = dialog->outcome();
  const std::optional<WidgetTargetValue> result = dialog->result();
  // Outcome and result were copied first. Deletion is deferred because this code may be running
  // inside the dialog's own finished signal, where deleting it directly would pull the object from
  // under the emit.
  dialog->deleteLater();
  if (outcome == WidgetTargetDialogViewModel::Outcome::cancelled) co_return;
  auto repository = scope_.read(dashboard::widgetTargetRepositoryProvider);
  QString failure;
  try {
    if (outcome == WidgetTargetDialogViewModel::Outcome::cleared) {
      // existing holds a record here, since the dialog reports cleared just for a target that was
      // already stored.
      co_await repository->clear(existing->logicalId, existing->subjectKey, existing->targetKey);
    } else {
      // Named arguments: prvalue strings handed straight to a coroutine
      // parameter are mis-copied by this compiler (short strings dangle).
      std::string logicalId = result->logicalId.toStdString();
      std::string subjectKey = result->subjectKey.toStdString();
      std::string targetKey = result->targetKey.toStdString();
      Decimal value = result->value;
      // Left empty unless the result has them, so the repository can tell absent from empty text.
      // This currency hides the dialog's default of the same name above.
      std::optional<std::string> kind, currency;
      if (result->valueKind) kind = result->valueKind->toStdString();
      if (result->currency) currency = result->currency->toStdString();
      co_await repository->save(logicalId, subjectKey, targetKey, value, kind, currency);
    }
  } catch (...) {
    // The error is kept as text and reported after the handler, once it is known that this object
    // still exists to emit the signal.
    failure = failureMessage(std::current_exception());
  }
  if (!self) co_return;
  if (!failure.isEmpty()) {
    emit snackbar(failure, true);
  } else {
    emit snackbar(outcome == WidgetTargetDialogViewModel::Outcome::cleared ? AppLocalizations::of().widgetTargetsCleared()
                                                                           : AppLocalizations::of().widgetTargetsSaved(),
                  false);
  }
}

// Changes nothing by itself. The id travels with the signal so that the page can hand it back to
// confirmClear once the user agrees.
void WidgetTargetsViewModel::requestClear(const QString& targetId) {
  const db::WidgetTargetRecord* t = find(targetId);
  if (!t) return;
  const auto& l = AppLocalizations::of();
  emit confirmRequested(l.widgetTargetsDeleteConfirmTitle(),
                        l.widgetTargetsDeleteConfirmMessage(q(t->logicalId),
                                                            t->subjectKey.empty() ? QStringLiteral("-") : q(t->subjectKey),
                                                            q(t->targetKey)),
                        targetId);
}

QCoro::Task<void> WidgetTargetsViewModel::clearTarget(QString targetId) {
  QPointer<WidgetTargetsViewModel> self(this);
  // Looked up again because the list may have changed while the question was open; a target that
  // has gone meanwhile ends the call silently.
  const db::WidgetTargetRecord* found = find(targetId);
  if (!found) co_return;
  // A copy, since a delivery during the wait can replace targets_ and leave the found pointer
  // dangling.
  const db::WidgetTargetRecord target = *found;
  QString failure;
  try {
    co_await scope_.read(dashboard::widgetTargetRepositoryProvider)
        ->clear(target.logicalId, target.subjectKey, target.targetKey);
  } catch (...) {
    failure = failureMessage(std::current_exception());
  }
  if (!self) co_return;
  // An empty failure text means success, so it selects the message and also sets the error flag.
  emit snackbar(failure.isEmpty() ? AppLocalizations::of().widgetTargetsCleared() : failure, !failure.isEmpty());
}

}  // namespace cindral
