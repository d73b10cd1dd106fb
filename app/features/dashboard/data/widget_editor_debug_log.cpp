/*
 * Describes a widget and its targets in the log when its editor opens. The container overload
 * reads workspace, repository and logger and moves them into the other overload, which looks the
 * widget up by tab and orientation, awaits the target rows of its logical id and joins it all into
 * one info line. That overload takes its arguments by value, as it goes on after its caller. A
 * missing widget or a failed read gives a warning line instead.
 */
#include "features/dashboard/data/widget_editor_debug_log.h"

#include <QStringList>

#include "core/formatting/number_format.h"
#include "core/logging/logging_providers.h"
#include "features/dashboard/data/dashboard_workspace_controller.h"
#include "features/dashboard/data/widget_target_repository.h"

namespace cindral::dashboard {

namespace {

// Bounds the length of the log line; rows beyond it are only counted.
constexpr int kShownTargets = 20;

QString q(const std::string& s) { return QString::fromStdString(s); }
// The length is passed along because a string_view need not end in a null character.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// An empty subject shows as "-", so it stands out from a lost value. The currency follows the
// value after a space, as in "value=5 USD"; currency and kind are left out when absent or empty.
QString targetText(const db::WidgetTargetRecord& t) {
  QString out = QStringLiteral("[subject=") + (t.subjectKey.empty() ? QStringLiteral("-") : q(t.subjectKey)) +
                QStringLiteral(" | key=") + q(t.targetKey) + QStringLiteral(" | value=") + plainDecimal(t.targetValue);
  if (t.currency && !t.currency->empty()) out += QLatin1Char(' ') + q(*t.currency);
  if (t.valueKind && !t.valueKind->empty()) out += QStringLiteral(" | kind=") + q(*t.valueKind);
  const DashboardTime at{std::chrono::seconds(t.updatedAt.seconds())};
  out += QStringLiteral(" | targetId=") + q(t.id) + QStringLiteral(" | updatedAt=") + q(formatDashboardTime(at)) +
         QLatin1Char(']');
  return out;
}

}  // namespace

// Calls itself for the elements of lists and maps. Strings come without quotes, so the text is for
// reading only and cannot be parsed back: a JSON null and the string "null" look the same.
QString plainJsonText(const Json& value) {
  if (value.is_null()) return QStringLiteral("null");
  if (value.is_string()) return q(value.get_ref<const std::string&>());
  if (value.is_array()) {
    QStringList parts;
    for (const auto& e : value) parts << plainJsonText(e);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
  }
  if (value.is_object()) {
    QStringList parts;
    // Uses iterators because a range-based loop over a JSON object gives the values without their
    // keys.
    for (auto it = value.begin(); it != value.end(); ++it) parts << q(it.key()) + QStringLiteral(": ") + plainJsonText(it.value());
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
  }
  // Numbers and booleans are left here, and their JSON form is already plain: true, 1.5.
  return q(value.dump());
}

QCoro::Task<void> logWidgetEditorOpen(DashboardWorkspace workspace, std::shared_ptr<WidgetTargetRepository> targets,
                                      AppLogger logger, std::string widgetId, DashboardOrientation orientation,
                                      std::string tabId) {
  // A missing tab and a missing widget on an existing tab end in the same warning, which names tab
  // and orientation to tell where the search took place.
  const DashboardTab* tab = workspace.findTab(tabId);
  const DashboardWidgetInstance* found = tab ? tab->layout(orientation).find(widgetId) : nullptr;
  if (!found) {
    logger.warning(QStringLiteral("进入组件编辑页但未找到实例 | widgetId=") + q(widgetId) + QStringLiteral(" | tab=") +
                   q(tabId) + QStringLiteral(" | orientation=") + q(storageKey(orientation)));
    co_return;
  }
  const DashboardWidgetInstance w = *found;
  // Targets are looked up by the logical id, not by the id of the placed instance, so the log line
  // carries both.
  const std::string logicalId = w.effectiveLogicalId();
  std::vector<db::WidgetTargetRecord> rows;
  // A failed read is rethrown at the co_await, so the try must enclose it. The caller does not
  // wait, so an exception leaving here would not be seen.
  try {
    rows = co_await targets->getAllByLogicalId(logicalId);
  } catch (const std::exception& e) {
    logger.warning(QStringLiteral("进入组件编辑页但读取目标失败 | widgetId=") + q(widgetId) +
                       QStringLiteral(" | logicalId=") + q(logicalId),
                   QString::fromUtf8(e.what()));
    co_return;
  }
  // Only the names of the props are logged, while the data source below is written out in full.
  QStringList propKeys;
  for (auto it = w.props.begin(); it != w.props.end(); ++it) propKeys << q(it.key());
  QStringList shown;
  for (std::size_t i = 0; i < rows.size() && i < kShownTargets; ++i) shown << targetText(rows[i]);
  // Without rows the line reads "targetCount=0" and "targets=null".
  const QString targetTexts = rows.empty() ? QStringLiteral("null") : shown.join(QLatin1Char(' '));
  // With 23 rows, 20 are written out and " ... +3 more" follows; with exactly 20 nothing is added.
  const QString overflow =
      rows.size() > kShownTargets
          ? QStringLiteral(" ... +") + QString::number(rows.size() - kShownTargets) + QStringLiteral(" more")
          : QString();
  logger.info(QStringLiteral("进入组件编辑页 | widgetId=") + q(w.id) + QStringLiteral(" | type=") + q(w.type) +
              QStringLiteral(" | schemaVersion=") + QString::number(w.schemaVersion) + QStringLiteral(" | size=") +
              q(w.size) + QStringLiteral(" | tab=") + q(tabId) + QStringLiteral(" | orientation=") +
              q(storageKey(orientation)) + QStringLiteral(" | logicalId=") + q(logicalId) +
              QStringLiteral(" | props=[") + propKeys.join(QStringLiteral(", ")) + QStringLiteral("]") +
              QStringLiteral(" | dataSource=") + (w.dataSource ? plainJsonText(*w.dataSource) : QStringLiteral("null")) +
              QStringLiteral(" | targetCount=") + QString::number(rows.size()) + QStringLiteral(" | targets=") +
              targetTexts + overflow);
}

// The container is used only before the co_await; from there on the coroutine works with what it
// read.
QCoro::Task<void> logWidgetEditorOpen(ProviderContainer& container, std::string widgetId,
                                      DashboardOrientation orientation, std::string tabId) {
  DashboardWorkspace workspace = container.read(dashboardWorkspaceProvider).workspace;
  std::shared_ptr<WidgetTargetRepository> targets = container.read(widgetTargetRepositoryProvider);
  AppLogger logger = container.read(taggedLoggerProvider(kWidgetTargetLogTag.toString()));
  co_await logWidgetEditorOpen(std::move(workspace), std::move(targets), std::move(logger), std::move(widgetId),
                               orientation, std::move(tabId));
}

}  // namespace cindral::dashboard
