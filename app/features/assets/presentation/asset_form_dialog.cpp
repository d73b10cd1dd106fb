/*
 * Opens the asset form over a window and turns its closing into an awaitable answer.
 * showAssetFormDialog finds a parent item and a QML engine from the anchor, builds the model and
 * the dialog, then waits in assetFormResult until the model reports that it is finished. The
 * window owns the dialog and the dialog owns the model, so guarded pointers are used across the
 * wait.
 */
#include "features/assets/presentation/asset_form_dialog.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QGuiApplication>
#include <QQuickWindow>

#include <qcoro/qcorosignal.h>

#include "features/assets/presentation/asset_form_view_model.h"

namespace cindral::assets {

namespace {

// A routed page's view model is not parented to its item; the program has
// one window, so such callers get the dialog over it.
QQuickWindow* programWindow() {
  for (QWindow* w : QGuiApplication::topLevelWindows()) {
    if (auto* quick = qobject_cast<QQuickWindow*>(w); quick && quick->isVisible()) return quick;
  }
  return nullptr;
}

QQuickItem* windowItemOf(QObject* anchor) {
  // An item not yet placed in a window is passed over and the walk goes on upwards.
  for (QObject* o = anchor; o; o = o->parent()) {
    if (auto* item = qobject_cast<QQuickItem*>(o)) {
      if (item->window()) return item->window()->contentItem();
    }
  }
  QQuickWindow* window = programWindow();
  return window ? window->contentItem() : nullptr;
}

QQmlEngine* engineOf(QObject* anchor) {
  for (QObject* o = anchor; o; o = o->parent()) {
    if (QQmlEngine* e = qmlEngine(o)) return e;
  }
  if (QQuickWindow* window = programWindow()) {
    if (QQmlEngine* e = qmlEngine(window)) return e;
    // A window created in C++ has no QML context of its own, but items loaded into it do.
    for (QQuickItem* item : window->contentItem()->childItems()) {
      if (QQmlEngine* e = qmlEngine(item)) return e;
    }
  }
  return nullptr;
}

}  // namespace

QCoro::Task<std::optional<db::AssetRecord>> assetFormResult(AssetFormViewModel* model) {
  QPointer<AssetFormViewModel> guard(model);
  if (!guard) co_return std::nullopt;
  // A form already closed will not emit finished again, so awaiting it would never return.
  if (!guard->closed()) co_await qCoro(guard.data(), &AssetFormViewModel::finished);
  if (!guard) co_return std::nullopt;
  co_return guard->result();
}

QCoro::Task<std::optional<db::AssetRecord>> showAssetFormDialog(ProviderContainer& scope, QObject* anchor,
                                                                QString defaultCurrency) {
  QQuickItem* parent = windowItemOf(anchor);
  QQmlEngine* engine = engineOf(anchor);
  if (!parent || !engine) co_return std::nullopt;
  auto* model = new AssetFormViewModel(scope, std::move(defaultCurrency));
  // Keeps the QML garbage collector from deleting the model while it has no parent.
  QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
  QQmlComponent component(engine, QUrl(QString::fromLatin1(kAssetFormDialogUrl)));
  if (!component.isReady()) {
    // Nothing owns the model before setParent below, so each failure path deletes it by hand.
    delete model;
    throw std::runtime_error("the asset form could not be built: " + component.errorString().toStdString());
  }
  QObject* dialog = component.createWithInitialProperties(
      {{QStringLiteral("model"), QVariant::fromValue<QObject*>(model)},
       {QStringLiteral("parent"), QVariant::fromValue<QObject*>(parent)},
       {QStringLiteral("destroyOnClose"), false}});
  if (!dialog) {
    delete model;
    throw std::runtime_error("the asset form could not be built: " + component.errorString().toStdString());
  }
  dialog->setParent(parent);
  model->setParent(dialog);
  QPointer<QObject> guard(dialog);
  QMetaObject::invokeMethod(dialog, "open");
  std::optional<db::AssetRecord> answer = co_await assetFormResult(model);
  // The window may have destroyed the dialog during the wait. deleteLater is used because this can
  // resume inside a signal of the dialog's own model.
  if (guard) guard->deleteLater();
  co_return answer;
}

}  // namespace cindral::assets
