/*
 * Builds the view models behind the dashboard tabs and the cloud copy page, and connects them to
 * the provider container through callbacks. A dashboard view opens a picker, the picker opens an
 * editor or a template page, and results travel back through `done` callbacks. The lambdas hold
 * the container by reference, so it must outlive the view models made here; weak pointers cover
 * pages that are deleted in the meantime. The editor opener is shared by the whole process and has
 * to be set before a pick that should open an editor.
 */
#include "features/dashboard/presentation/dashboard_route_pages.h"

#include <QPointer>

#include "core/routing/route_matcher.h"
#include "features/dashboard/data/nav_custom_tabs.h"
#include "core/logging/logging_providers.h"
#include "core/widgets/page_services.h"
#include "features/auth/application/session_controller.h"
#include "features/auth/application/session_providers.h"
#include "features/dashboard/data/dashboard_sync_service.h"
#include "features/dashboard/data/dashboard_workspace_controller.h"
#include "features/dashboard/data/widget_editor_debug_log.h"
#include "features/dashboard/presentation/dashboard_sync_page_view_model.h"
#include "features/dashboard/presentation/dashboard_template_page_view_model.h"
#include "features/dashboard/presentation/dashboard_view_model.h"
#include "features/dashboard/presentation/dashboard_widget_registry.h"
#include "features/dashboard/presentation/dashboard_widget_source.h"
#include "features/dashboard/presentation/editor/widget_editor_frame.h"
#include "features/dashboard/presentation/widget_picker_view_model.h"
#include "features/sync/application/sync_controllers.h"
#include "features/sync/application/sync_providers.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::dashboard {

namespace {

DashboardWidgetEditorOpener& editorOpener() {
  // Starts out empty, which the picker treats like an editor closed without a draft.
  static DashboardWidgetEditorOpener opener;
  return opener;
}

// The outer namespace has its own enum of the same name. Mapping by value name, not by cast, stays
// right even if the two enums order their values differently.
cindral::DashboardOrientation shellOrientation(DashboardOrientation o) {
  return o == DashboardOrientation::portrait ? cindral::DashboardOrientation::portrait
                                             : cindral::DashboardOrientation::landscape;
}

QString tabLabel(ProviderContainer& scope, const QString& tabId, DashboardOrientation o) {
  NavCustomTabs tabs;
  // If the read throws, `tabs` keeps its default value and a label is still made from it.
  try {
    tabs = scope.read(navCustomTabsProvider);
  } catch (...) {
  }
  return dashboardTabLabel(AppLocalizations::of(), tabs, tabId, shellOrientation(o));
}

// A subscription that lives as long as the object does.
template <class P, class F>
void listenWhileAlive(ProviderContainer& scope, QObject* owner, const P& provider, F&& onChange) {
  // The holder is a child of the owner, so it is deleted with it; its destroyed signal then drops
  // the subscription that the lambda keeps. The owner needs no member for this, but `onChange`
  // should reach the owner through a weak pointer, as the callers here do.
  auto* holder = new QObject(owner);
  auto sub = std::make_shared<ProviderSubscription>(scope.listen(provider, std::forward<F>(onChange)));
  QObject::connect(holder, &QObject::destroyed, [sub]() mutable { sub.reset(); });
}

QObject* makeTemplatePage(ProviderContainer& scope, const DashboardTemplateDefinition& tmpl, const QString& tabId,
                          DashboardOrientation o, QObject* parent) {
  DashboardTemplatePageServices services;
  // The page's constructor needs the source, so the source is made first without a parent. The
  // page adopts it below, and from then on it is deleted with the page.
  auto* source = new DashboardWidgetSource(&scope, dashboardWidgetRegistry());
  services.tabLabel = [&scope](const QString& tab, DashboardOrientation orientation) {
    return tabLabel(scope, tab, orientation);
  };
  services.logFailure = [&scope](const QString& error) {
    // A logger that cannot be read must not turn a reported failure into a second exception.
    try {
      scope.read(taggedLoggerProvider(QStringLiteral("仪表盘"))).warning(QStringLiteral("应用模板失败 | ") + error);
    } catch (...) {
    }
  };
  auto* page = new DashboardTemplatePageViewModel(scope, tmpl, dashboardWidgetRegistry(), source, tabId, o,
                                                  std::move(services), parent);
  source->setParent(page);
  return page;
}

QObject* makePicker(ProviderContainer& scope, DashboardViewModel* view, const QString& tabId, DashboardOrientation o,
                    double width) {
  WidgetPickerServices services;
  services.openEditor = [&scope](const DashboardWidgetDefinition& d, const QString& tab, DashboardOrientation orientation,
                                 std::function<void(std::optional<DashboardWidgetDraft>)> done) {
    // The opener is looked up at the moment of the call. With none set, `done` still gets an
    // answer, so the picker is not left waiting.
    if (editorOpener()) {
      editorOpener()(scope, d, tab, orientation, std::move(done));
    } else {
      done(std::nullopt);
    }
  };
  // The picker shares the widget source of the dashboard view, whereas a template page makes its
  // own.
  auto* picker = new WidgetPickerViewModel(dashboardWidgetRegistry(), dashboardTemplateRegistry(),
                                           qobject_cast<DashboardWidgetSource*>(view->widgetSource()), tabId, o, width,
                                           {}, view);
  QPointer<WidgetPickerViewModel> weak(picker);
  services.openTemplate = [&scope, weak](const DashboardTemplateDefinition& t, const QString& tab,
                                         DashboardOrientation orientation, std::function<void(bool)> done) {
    if (!weak) return;
    auto* page = qobject_cast<DashboardTemplatePageViewModel*>(makeTemplatePage(scope, t, tab, orientation, weak));
    // The page is sender and context at once, so the connection ends with it.
    QObject::connect(page, &DashboardTemplatePageViewModel::finished, page, [done](bool applied) { done(applied); });
    weak->requestTemplatePage(page);
  };
  // The services need the picker itself, so they are set once it exists.
  picker->setServices(std::move(services));
  return picker;
}

DashboardViewModel* makeView(ProviderContainer& scope, QString tabId, QString title) {
  // The services below capture the bridge, so it is made before the view and gets the view as its
  // parent only at the end.
  auto* bridge = new QmlPageBridge();
  QPointer<QmlPageBridge> weakBridge(bridge);
  DashboardViewServices services;
  services.push = [weakBridge](const QString& location) {
    if (weakBridge) weakBridge->push(location);
  };
  services.confirmDelete = [weakBridge](std::function<void(bool)> done) {
    // Without a bridge nobody can be asked; answering false means the widget is kept and the
    // caller still gets its reply.
    if (!weakBridge) return done(false);
    const AppLocalizations& t = AppLocalizations::of();
    weakBridge->confirm({t.dashboardDeleteWidgetTitle(), t.dashboardDeleteWidgetMessage(), t.commonDelete(), true},
                        std::move(done));
  };
  services.logEditorOpen = [&scope](const std::string& id, DashboardOrientation o, const std::string& tab) {
    logWidgetEditorOpen(scope, id, o, tab);
  };
  services.tabTitle = [&scope](const QString& tab, DashboardOrientation o) { return tabLabel(scope, tab, o); };
  // The view starts with empty services because pickWidget needs a pointer to the view itself.
  // setServices must follow before the view is used.
  auto* view = new DashboardViewModel(scope, dashboardWidgetRegistry(), std::move(tabId), std::move(title), {});
  QPointer<DashboardViewModel> weakView(view);
  services.pickWidget = [&scope, weakView](const QString& tab, DashboardOrientation o, double width,
                                           std::function<void(std::optional<DashboardWidgetDraft>)> done) {
    if (!weakView) return;
    auto* picker = qobject_cast<WidgetPickerViewModel*>(makePicker(scope, weakView, tab, o, width));
    // The result is read before the picker goes. deleteLater is needed because the picker is still
    // emitting this signal; deleting it directly would destroy the sender in the middle of its own
    // call.
    QObject::connect(picker, &WidgetPickerViewModel::finished, picker, [picker, done] {
      done(picker->result());
      picker->deleteLater();
    });
    weakView->requestPicker(picker);
  };
  view->setServices(std::move(services));
  bridge->setParent(view);
  view->setBridge(bridge);
  // The subscription only keeps the title up to date, so a failure here must not stop the page
  // from opening.
  try {
    listenWhileAlive(scope, view, navCustomTabsProvider, [weakView](const NavCustomTabs&) {
      if (weakView) weakView->refreshTitle();
    });
  } catch (...) {
  }
  return view;
}

// Coroutines take everything by parameter (no lambda captures live across
// a suspension).
QCoro::Task<void> pullOnlyTask(ProviderContainer* scope) {
  // Translates sync errors into the dashboard's own types, the ones the page's view model knows
  // how to show. A controller that cannot be read or is null counts as not configured.
  std::shared_ptr<sync::SyncController> controller;
  try {
    controller = scope->read(sync::syncControllerProvider);
  } catch (const std::exception& e) {
    throw DashboardSyncNotConfigured(e.what());
  }
  if (!controller) throw DashboardSyncNotConfigured("Cloud sync is not configured.");
  try {
    co_await controller->pullOnly();
  } catch (const sync::SyncStoppedException& e) {
    // The code is passed on with the message because the page picks its text by it, for example
    // for "snapshot_required". Exceptions of other types leave the coroutine unchanged.
    throw DashboardSyncStopped(e.code(), e.message());
  } catch (const sync::SyncNotConfiguredException& e) {
    throw DashboardSyncNotConfigured(e.message());
  }
}

QCoro::Task<void> runSyncTask(ProviderContainer* scope) {
  // Unlike in pullOnlyTask, a missing controller is no error here: the run only follows an upload
  // that has already succeeded. Exceptions are left to the caller, which ignores them.
  auto controller = scope->read(sync::syncControllerProvider);
  if (controller) co_await controller->run();
}

// Called from inside the coroutines, so the exception is kept in the task and comes out at the
// caller's co_await, where the page's flows catch it.
void requireService(const std::shared_ptr<DashboardSyncService>& service) {
  if (!service) throw DashboardSyncNotConfigured("The dashboard backup is not available.");
}

QCoro::Task<DashboardSyncPreview> previewTask(std::shared_ptr<DashboardSyncService> service) {
  requireService(service);
  co_return co_await service->preview();
}

QCoro::Task<DashboardSyncResult> uploadTask(std::shared_ptr<DashboardSyncService> service,
                                            DashboardConflictChoices choices, DashboardWorkspace ws,
                                            DashboardSyncPreview preview) {
  requireService(service);
  co_return co_await service->upload(std::move(choices), std::move(ws), std::move(preview));
}

QCoro::Task<DashboardWorkspace> restoreTask(std::shared_ptr<DashboardSyncService> service,
                                           DashboardConflictChoices choices, bool whole,
                                           DashboardSyncPreview preview) {
  requireService(service);
  co_return co_await service->restore(std::move(choices), whole, std::move(preview));
}

}  // namespace

// Replaces the earlier opener. Pickers that are already open use the new one too, since they look
// it up on each call.
void setDashboardWidgetEditorOpener(DashboardWidgetEditorOpener opener) { editorOpener() = std::move(opener); }

DashboardWidgetDraft defaultWidgetDraft(const DashboardWidgetDefinition& definition) {
  DashboardWidgetDraft draft;
  draft.type = definition.id;
  draft.size = definition.defaultSize;
  // A kind without a defaultProps function gets an empty object, not a JSON null.
  draft.props = definition.defaultProps ? definition.defaultProps() : Json::object();
  draft.dataSource = definition.defaultDataSource;
  return draft;
}

DashboardWidgetEditorOpener routedDashboardWidgetEditorOpener(DashboardPageOpener openPage, DashboardPageBuilt pageBuilt) {
  return [openPage = std::move(openPage), pageBuilt = std::move(pageBuilt)](ProviderContainer&, const DashboardWidgetDefinition& definition,
                                          const QString& tabId, DashboardOrientation orientation,
                                          std::function<void(std::optional<DashboardWidgetDraft>)> done) {
    // Without a built page or a route there is nothing to open, so the widget is added with its
    // defaults.
    if (!pageBuilt || !pageBuilt(definition.editorComponent) || !definition.editorRoute) {
      done(defaultWidgetDraft(definition));
      return;
    }
    // An editor that should exist but does not open gives nullopt, not the defaults: no widget is
    // added behind the user's back. The frame is found through the view model's "frame" property.
    QObject* viewModel = openPage ? openPage(definition.editorRoute(QStringLiteral("new"), tabId, orientation)) : nullptr;
    auto* frame = viewModel ? qobject_cast<WidgetEditorFrame*>(viewModel->property("frame").value<QObject*>()) : nullptr;
    if (!frame) {
      done(std::nullopt);
      return;
    }
    // The page goes after its save (closeRequested) or without one (its view
    // model is deleted): `done` runs once, with the draft only after a save.
    auto once = std::make_shared<std::function<void(std::optional<DashboardWidgetDraft>)>>(std::move(done));
    // Both connections below share this one callback. After a save, closeRequested delivers the
    // draft; when the frame is destroyed later, `*once` is already empty and the second call does
    // nothing.
    auto finish = [once](std::optional<DashboardWidgetDraft> draft) {
      if (!*once) return;
      // The shared slot is emptied before the call, because `done` may itself cause the frame to
      // be destroyed and so enter `finish` again. A moved-from std::function is not sure to be
      // empty, hence the explicit nullptr.
      auto call = std::move(*once);
      *once = nullptr;
      call(std::move(draft));
    };
    QObject::connect(frame, &WidgetEditorFrame::closeRequested, frame,
                     [frame, finish] { finish(frame->result()); });
    // At this point the frame is being torn down, so the lambda does not capture it or ask it for
    // a result.
    QObject::connect(frame, &QObject::destroyed, [finish] { finish(std::nullopt); });
  };
}

QObject* makeDashboardHomeViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  return makeView(scope, QStringLiteral("home"), QString());
}

QObject* makeCustomTabViewModel(ProviderContainer& scope, const router::RouteMatch& match) {
  // Takes the last character of the path: "/custom/2" gives "2" and so the tab id "custom2". This
  // holds for one-digit tab numbers with nothing after them.
  const QString number = match.path.right(1);
  return makeView(scope, QStringLiteral("custom") + number, QString());
}

QObject* makeDashboardSyncPageViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  DashboardSyncPageBackend b;
  b.signedIn = [&scope] {
    // A session that cannot be read counts as signed out, so the page asks for a sign-in and does
    // not fail.
    try {
      const auto session = scope.read(sessionControllerProvider);
      return session && session->signedIn();
    } catch (...) {
      return false;
    }
  };
  // Read on each call, not captured as a value, so that a flow sees the workspace as it is at that
  // step.
  b.localWorkspace = [&scope] { return scope.read(dashboardWorkspaceProvider).workspace; };
  b.notice = [&scope] { return scope.read(dashboardSyncNoticeProvider); };
  b.pendingBackup = [&scope] {
    try {
      return scope.read(dashboardPendingBackupProvider);
    } catch (...) {
      return false;
    }
  };
  // The service is read once: its manual-operation counter must see every
  // begin and end of this page's flows.
  std::shared_ptr<DashboardSyncService> service;
  // If the read fails, the service stays null. The plain hooks below then do nothing or answer
  // false, while preview, upload and restore throw DashboardSyncNotConfigured, which the page
  // shows as its message.
  try {
    service = scope.read(dashboardSyncServiceProvider);
  } catch (...) {
  }
  b.hasPendingBackupChanges = [service](const DashboardWorkspace& ws) {
    return service && service->hasPendingBackupChanges(ws);
  };
  b.beginManualOperation = [service] {
    if (service) service->beginManualOperation();
  };
  b.endManualOperation = [service] {
    if (service) service->endManualOperation();
  };
  b.pullOnly = [&scope] { return pullOnlyTask(&scope); };
  b.preview = [service] { return previewTask(service); };
  b.upload = [service](DashboardConflictChoices c, DashboardWorkspace ws, DashboardSyncPreview p) {
    return uploadTask(service, std::move(c), std::move(ws), std::move(p));
  };
  b.restore = [service](DashboardConflictChoices c, bool whole, DashboardSyncPreview p) {
    return restoreTask(service, std::move(c), whole, std::move(p));
  };
  b.runSync = [&scope] { return runSyncTask(&scope); };
  b.replaceFromSync = [&scope](DashboardWorkspace ws) {
    scope.notifier(dashboardWorkspaceProvider)->replaceFromSync(std::move(ws));
  };
  b.clearNotice = [&scope] { scope.notifier(dashboardSyncNoticeProvider)->clear(); };
  b.showNotice = [&scope](DashboardSyncNotice n) { scope.notifier(dashboardSyncNoticeProvider)->show(n); };
  auto* vm = new DashboardSyncPageViewModel(std::move(b));
  QPointer<DashboardSyncPageViewModel> weak(vm);
  // One generic lambda serves both providers, whose value types differ; it ignores the new value
  // and just tells the page to refresh.
  const auto refresh = [weak](const auto&) {
    if (weak) weak->refresh();
  };
  listenWhileAlive(scope, vm, dashboardWorkspaceProvider, refresh);
  listenWhileAlive(scope, vm, dashboardSyncNoticeProvider, refresh);
  try {
    if (const auto session = scope.read(sessionControllerProvider)) {
      // The session controller reports changes by its own signal, which the provider subscriptions
      // above do not cover. With `vm` as context the connection ends with the page.
      QObject::connect(session.get(), &SessionController::sessionChanged, vm, [weak] {
        if (weak) weak->refresh();
      });
    }
  } catch (...) {
  }
  return vm;
}

}  // namespace cindral::dashboard
