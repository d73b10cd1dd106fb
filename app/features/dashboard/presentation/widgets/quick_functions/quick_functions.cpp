/*
 * Reads and writes the list of shortcut functions kept in a widget's props, and backs both the
 * widget and its editor. Stored ids pass through one reader that drops unknown and repeated
 * entries, and the result drives the cells and the action of a tap. The editor works on its own
 * selection and supplies it to the shared editor frame through callbacks. Its changed signal tells
 * the frame about the draft, and the frame's changed signal makes the preview read the instance
 * again.
 */
#include "features/dashboard/presentation/widgets/quick_functions/quick_functions.h"

#include <QVariantMap>

#include <algorithm>

#include "features/dashboard/presentation/editor/widget_editor_frame.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::dashboard {

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Searches allQuickFunctions(), so a function absent from that list is treated as unknown even if
// it has an id.
std::optional<DashboardQuickFunction> functionOf(std::string_view id) {
  for (DashboardQuickFunction f : allQuickFunctions())
    if (storedId(f) == id) return f;
  return std::nullopt;
}

// Unknown ids and repeats skipped, at most four.
std::vector<DashboardQuickFunction> functionsIn(const Json& list) {
  std::vector<DashboardQuickFunction> out;
  for (const Json& entry : list) {
    const std::optional<std::string> id = json_read::text(&entry);
    if (!id) continue;
    const auto f = functionOf(*id);
    if (!f || std::find(out.begin(), out.end(), *f) != out.end()) continue;
    out.push_back(*f);
    // Checked after an accepted entry, so skipped ones take no place. The list accounts, an
    // unknown id, accounts, data_sync yields accounts and data_sync.
    if (out.size() == kQuickFunctionLimit) break;
  }
  return out;
}

// The kind's default props hold the default list.
const std::vector<DashboardQuickFunction>& defaultFunctions() {
  // Parsed on the first call and kept; the default props must contain the "functions" key.
  static const std::vector<DashboardQuickFunction> list = functionsIn(defaultQuickFunctionsProps().at("functions"));
  return list;
}

}  // namespace

// The order here is the order of the editor's available rows. A new enum value has to be added
// here as well as to the three switches below, otherwise it can neither be read from props nor
// offered.
const std::vector<DashboardQuickFunction>& allQuickFunctions() {
  using F = DashboardQuickFunction;
  static const std::vector<F> list{F::addTransaction, F::importActivities, F::lockNow,     F::accounts,
                                   F::baseCurrency,   F::dataSync,         F::mailRecords, F::parseMailText};
  return list;
}

// These ids are written into the props, so changing one makes stored lists lose that function on
// the next read. They also form part of the row and cell keys. The empty text is reached only by a
// value outside the enum.
std::string_view storedId(DashboardQuickFunction f) noexcept {
  switch (f) {
    case DashboardQuickFunction::addTransaction: return "add_transaction";
    case DashboardQuickFunction::importActivities: return "import_activities";
    case DashboardQuickFunction::lockNow: return "lock_now";
    case DashboardQuickFunction::accounts: return "accounts";
    case DashboardQuickFunction::baseCurrency: return "base_currency";
    case DashboardQuickFunction::dataSync: return "data_sync";
    case DashboardQuickFunction::mailRecords: return "mail_records";
    case DashboardQuickFunction::parseMailText: return "parse_mail_text";
  }
  return "";
}

// Looked up at each call, so rows and cells built after a language change carry the new texts.
QString quickFunctionLabel(DashboardQuickFunction f) {
  const AppLocalizations& t = AppLocalizations::of();
  switch (f) {
    case DashboardQuickFunction::addTransaction: return t.dashboardQuickAddAction();
    case DashboardQuickFunction::importActivities: return t.importTitle();
    case DashboardQuickFunction::lockNow: return t.settingsLockNow();
    case DashboardQuickFunction::accounts: return t.accountsTitle();
    case DashboardQuickFunction::baseCurrency: return t.settingsBaseCurrency();
    case DashboardQuickFunction::dataSync: return t.dashboardDataSyncWidgetTitle();
    case DashboardQuickFunction::mailRecords: return t.dashboardQuickFunctionsMail();
    case DashboardQuickFunction::parseMailText: return t.dashboardQuickFunctionsParseMail();
  }
  return {};
}

QString quickFunctionIcon(DashboardQuickFunction f) {
  switch (f) {
    case DashboardQuickFunction::addTransaction: return QStringLiteral("edit_note");
    case DashboardQuickFunction::importActivities: return QStringLiteral("upload_file");
    case DashboardQuickFunction::lockNow: return QStringLiteral("lock_clock");
    case DashboardQuickFunction::accounts: return QStringLiteral("account_balance_wallet");
    case DashboardQuickFunction::baseCurrency: return QStringLiteral("currency_exchange");
    case DashboardQuickFunction::dataSync: return QStringLiteral("sync_alt");
    case DashboardQuickFunction::mailRecords: return QStringLiteral("mark_email_unread");
    case DashboardQuickFunction::parseMailText: return QStringLiteral("auto_awesome");
  }
  return {};
}

// A missing list and an empty one differ: without an array under "functions" the defaults apply,
// while an empty array stays empty, which lets a user remove every function. An array holding only
// unknown ids also gives an empty list.
std::vector<DashboardQuickFunction> resolveQuickFunctions(const Json& props) {
  const Json* list = props.is_object() && props.contains("functions") ? &props.at("functions") : nullptr;
  if (!list || !list->is_array()) return defaultFunctions();
  return functionsIn(*list);
}

// The counterpart of resolveQuickFunctions(): a list without repeats and within the limit comes
// back the same, in the same order.
Json quickFunctionsProps(const std::vector<DashboardQuickFunction>& functions) {
  Json ids = Json::array();
  for (DashboardQuickFunction f : functions) ids.push_back(std::string(storedId(f)));
  Json props = Json::object();
  props["functions"] = std::move(ids);
  return props;
}

// ------------------------------------------------------------ widget

QuickFunctionsWidgetModel::QuickFunctionsWidgetModel(std::optional<QuickFunctionActions> actions, QObject* parent)
    : QObject(parent), actions_(std::move(actions)) {}

// An instance without an accent colour gives an empty text here, not a default colour.
void QuickFunctionsWidgetModel::setInstance(const DashboardWidgetInstance& instance) {
  functions_ = resolveQuickFunctions(instance.props);
  accent_ = instance.accentColor ? qs(*instance.accentColor) : QString();
  emit changed();
}

void QuickFunctionsWidgetModel::setLockEnabled(bool enabled) {
  if (lockEnabled_ == enabled) return;
  lockEnabled_ = enabled;
  emit changed();
}

// Built anew at each read, in the stored order, so a cell's position is the index that tap()
// expects. A cell is inactive only for the lock function, when actions exist and the lock is
// disabled; tap() still answers it with a message.
QVariantList QuickFunctionsWidgetModel::cells() const {
  QVariantList out;
  for (DashboardQuickFunction f : functions_) {
    // A preview treats the lock as enabled.
    const bool active = f != DashboardQuickFunction::lockNow || lockEnabled_ || !actions_;
    out.append(QVariantMap{{"id", qs(storedId(f))},
                           {"label", quickFunctionLabel(f)},
                           {"icon", quickFunctionIcon(f)},
                           {"active", active},
                           {"key", QStringLiteral("quick_functions_") + qs(storedId(f))}});
  }
  return out;
}

void QuickFunctionsWidgetModel::tap(int index) {
  // Without actions the model is a preview and ignores taps. The index comes from the view and is
  // checked against the current list, which may have become shorter.
  if (!actions_ || index < 0 || index >= static_cast<int>(functions_.size())) return;
  const QuickFunctionActions& a = *actions_;
  // Editing ends before the function runs, so the dashboard is no longer in that mode when another
  // page opens. Each callback is optional, and an unset one is skipped.
  if (a.exitEditing) a.exitEditing();
  auto push = [&](const char* location) {
    if (a.push) a.push(QString::fromLatin1(location));
  };
  switch (functions_[static_cast<std::size_t>(index)]) {
    case DashboardQuickFunction::addTransaction:
      // Uses replace where the other pages are pushed, so this location goes through a different
      // callback.
      if (a.replace) a.replace(QStringLiteral("/transactions/new"));
      break;
    case DashboardQuickFunction::importActivities: push("/transactions/import"); break;
    case DashboardQuickFunction::lockNow:
      // The enabled flag is read at the time of the tap; when it is off, a message explains what
      // is needed instead of locking.
      if (lockEnabled_) {
        if (a.lockNow) a.lockNow();
      } else if (a.showMessage) {
        a.showMessage(AppLocalizations::of().dashboardQuickFunctionsLockNeedsAppLock());
      }
      break;
    case DashboardQuickFunction::accounts: push("/settings/accounts"); break;
    case DashboardQuickFunction::baseCurrency:
      if (a.pickBaseCurrency) a.pickBaseCurrency();
      break;
    case DashboardQuickFunction::dataSync: push("/settings/data-sync"); break;
    case DashboardQuickFunction::mailRecords: push("/settings/mail"); break;
    case DashboardQuickFunction::parseMailText: push("/settings/mail/parse"); break;
  }
}

// ------------------------------------------------------------ editor

QuickFunctionsEditorModel::QuickFunctionsEditorModel(WidgetEditorArgs args, const DashboardWidgetRegistry& registry,
                                                     const DashboardWorkspace& workspace,
                                                     WidgetEditorServices services, QObject* parent)
    : QObject(parent) {
  WidgetEditorKind kind;
  kind.kindId = "quick_add";
  kind.previewCell = 56;
  kind.showSizeSection = false;
  kind.writesDataSource = false;
  // The callbacks read selected_ when they are called, not now, so the frame gets the selection of
  // that moment.
  kind.draftProps = [this] { return quickFunctionsProps(selected_); };
  // The preview and the save lay the selection over the stored props.
  kind.previewProps = kind.saveProps = [this](const Json& stored) {
    Json props = stored.is_object() ? stored : Json::object();
    // Only the "functions" key is replaced; other keys in the stored props survive a save. Stored
    // props that are not an object start as an empty one.
    props["functions"] = quickFunctionsProps(selected_)["functions"];
    return props;
  };
  // Has to exist before the selection is read, because the stored instance is obtained from the
  // frame; the preview in turn needs the selection to be filled.
  frame_ = new WidgetEditorFrame(std::move(kind), std::move(args), registry, workspace, std::move(services), this);
  // A new widget starts from no props, which reads as the four defaults.
  selected_ = resolveQuickFunctions(frame_->instance() ? frame_->instance()->props : Json::object());
  // Having no actions makes this model ignore taps and draw the lock function as active.
  preview_ = new QuickFunctionsWidgetModel(std::nullopt, this);
  preview_->setInstance(frame_->previewInstance());
  connect(this, &QuickFunctionsEditorModel::changed, frame_, &WidgetEditorFrame::draftChanged);
  // The preview is the context object, so the handler is not called once the preview is gone.
  connect(frame_, &WidgetEditorFrame::changed, preview_, [this] { preview_->setInstance(frame_->previewInstance()); });
}

QuickFunctionsEditorModel::~QuickFunctionsEditorModel() = default;

QObject* QuickFunctionsEditorModel::frameObject() const { return frame_; }
QObject* QuickFunctionsEditorModel::previewObject() const { return preview_; }

// Affects the hint under the lock function in both row lists; the function stays selectable
// without the lock.
void QuickFunctionsEditorModel::setLockEnabled(bool enabled) {
  if (lockEnabled_ == enabled) return;
  lockEnabled_ = enabled;
  emit changed();
}

// Rows follow the selection's own order, and their positions are the indexes that reorder() takes.
QVariantList QuickFunctionsEditorModel::selectedRows() const {
  const AppLocalizations& t = AppLocalizations::of();
  QVariantList out;
  for (DashboardQuickFunction f : selected_) {
    const bool needsLock = f == DashboardQuickFunction::lockNow && !lockEnabled_;
    out.append(QVariantMap{{"id", qs(storedId(f))},
                           {"label", quickFunctionLabel(f)},
                           {"icon", quickFunctionIcon(f)},
                           {"subtitle", needsLock ? t.dashboardQuickFunctionsLockNeedsAppLock() : QString()},
                           {"key", QStringLiteral("quick_function_selected_") + qs(storedId(f))}});
  }
  return out;
}

QVariantList QuickFunctionsEditorModel::availableRows() const {
  const AppLocalizations& t = AppLocalizations::of();
  QVariantList out;
  const bool full = selected_.size() >= kQuickFunctionLimit;
  for (DashboardQuickFunction f : allQuickFunctions()) {
    const bool on = std::find(selected_.begin(), selected_.end(), f) != selected_.end();
    const bool needsLock = f == DashboardQuickFunction::lockNow && !lockEnabled_;
    out.append(QVariantMap{{"id", qs(storedId(f))},
                           {"label", quickFunctionLabel(f)},
                           {"icon", quickFunctionIcon(f)},
                           {"subtitle", needsLock ? t.dashboardQuickFunctionsLockNeedsAppLock() : QString()},
                           {"on", on},
                           {"enabled", on || !full},
                           {"key", QStringLiteral("quick_function_available_") + qs(storedId(f))}});
  }
  return out;
}

// With two functions chosen and a limit of four this starts with "2/4". The translated hint is
// inserted last, so a percent marker inside it cannot be taken for a placeholder.
QString QuickFunctionsEditorModel::selectedNote() const {
  return QStringLiteral("%1/%2 · %3")
      .arg(selected_.size())
      .arg(kQuickFunctionLimit)
      .arg(AppLocalizations::of().dashboardQuickFunctionsReorderHint());
}

// Switching on appends at the end; switching off closes the gap and keeps the order of the rest. A
// request that matches the present state returns without a signal. The limit is checked here too,
// and exceeding it shows a message and leaves the selection as it was.
void QuickFunctionsEditorModel::toggle(DashboardQuickFunction f, bool on) {
  auto it = std::find(selected_.begin(), selected_.end(), f);
  if (on) {
    if (it != selected_.end()) return;
    if (selected_.size() >= kQuickFunctionLimit) {
      frame_->showMessage(AppLocalizations::of().dashboardQuickFunctionsMaxSelected());
      return;
    }
    selected_.push_back(f);
  } else {
    if (it == selected_.end()) return;
    selected_.erase(it);
  }
  emit changed();
}

void QuickFunctionsEditorModel::toggle(const QString& id, bool on) {
  const std::string key = id.toStdString();
  if (auto f = functionOf(key)) toggle(*f, on);
}

// The target is the position after the item has been taken out. With A, B, C, D, moving 0 to 2
// gives B, C, A, D. An invalid source is ignored, whereas the target is clamped.
void QuickFunctionsEditorModel::reorder(int from, int to) {
  const int n = static_cast<int>(selected_.size());
  if (from < 0 || from >= n) return;
  const DashboardQuickFunction moved = selected_[static_cast<std::size_t>(from)];
  selected_.erase(selected_.begin() + from);
  // After the removal n - 1 items remain, so n - 1 is the end position and still valid for
  // inserting; a target of 9 among four items puts the moved one last.
  to = std::clamp(to, 0, n - 1);
  selected_.insert(selected_.begin() + to, moved);
  emit changed();
}

}  // namespace cindral::dashboard
