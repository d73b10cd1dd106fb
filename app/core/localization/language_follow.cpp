#include "core/localization/language_follow.h"

#include <QAbstractItemModel>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QObject>
#include <QSet>

#include "l10n/generated/l10n_object.h"

namespace cindral {

void announceTextsChanged(QObject* viewModel) {
  if (!viewModel) return;
  const QMetaObject* meta = viewModel->metaObject();
  QSet<int> announced;
  for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
    const QMetaProperty property = meta->property(i);
    if (property.hasNotifySignal()) {
      const QMetaMethod notify = property.notifySignal();
      if (notify.parameterCount() == 0 && !announced.contains(notify.methodIndex())) {
        announced.insert(notify.methodIndex());
        notify.invoke(viewModel, Qt::DirectConnection);
      }
    }
    // A list keeps its model object: its rows are asked again instead.
    if (!(property.metaType().flags() & QMetaType::PointerToQObject)) continue;
    if (auto* model = qobject_cast<QAbstractItemModel*>(property.read(viewModel).value<QObject*>())) {
      const int rows = model->rowCount();
      const int columns = model->columnCount();
      if (rows > 0 && columns > 0) emit model->dataChanged(model->index(0, 0), model->index(rows - 1, columns - 1));
    }
  }
}

void followLanguageChanges(QObject* viewModel) {
  L10n* l10n = L10n::instance();
  if (!viewModel || !l10n) return;
  QObject::connect(l10n, &L10n::localeChanged, viewModel, [viewModel] {
    // A view model that keeps texts it built once (lines made when its data
    // came) builds them again first.
    if (viewModel->metaObject()->indexOfMethod("retranslate()") >= 0) {
      QMetaObject::invokeMethod(viewModel, "retranslate", Qt::DirectConnection);
    }
    announceTextsChanged(viewModel);
  });
}

}  // namespace cindral
