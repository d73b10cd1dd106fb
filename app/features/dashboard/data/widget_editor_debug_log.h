#pragma once
// One log line when the editor of a placed widget opens: the widget, its
// logical id and the targets attached to it, so that target problems can be
// traced from the log files.

#include <QCoroTask>

#include <memory>
#include <string>

#include "core/logging/app_logger.h"
#include "features/dashboard/domain/dashboard_models.h"

namespace cindral {
class ProviderContainer;
}

namespace cindral::dashboard {

class WidgetTargetRepository;

inline constexpr QStringView kWidgetTargetLogTag = u"组件目标";

// The caller does not wait for it; failures end as a warning line.
QCoro::Task<void> logWidgetEditorOpen(DashboardWorkspace workspace, std::shared_ptr<WidgetTargetRepository> targets,
                                      AppLogger logger, std::string widgetId, DashboardOrientation orientation,
                                      std::string tabId);
// The same with the current workspace, repository and tagged logger.
QCoro::Task<void> logWidgetEditorOpen(ProviderContainer& container, std::string widgetId,
                                      DashboardOrientation orientation, std::string tabId);

// "{kind: accounts, all: true}", "[a, b]": lists and maps in plain text.
QString plainJsonText(const Json& value);

}  // namespace cindral::dashboard
