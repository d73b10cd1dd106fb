#pragma once
// The developer options page as the route table makes it, and the bridge
// through which its QML answers the page's dialogs.

#include <QObject>
#include <QString>

#include "features/settings/developer/presentation/developer_options_view_model.h"

namespace cindral {
class ProviderContainer;
}
namespace cindral::router {
struct RouteMatch;
}

namespace cindral::developer {

inline constexpr const char* kDeveloperOptionsPageUrl =
    "qrc:/cindral/features/settings/developer/presentation/DeveloperOptionsPage.qml";

// Each question is a signal the page turns into a dialog; one at a time.
class DeveloperDialogBridge : public QObject, public DeveloperDialogs {
  Q_OBJECT
 public:
  using QObject::QObject;

  QCoro::Task<bool> confirm(QString title, QString message) override;
  QCoro::Task<bool> typedConfirmation(TypedConfirmation* model) override;

  Q_INVOKABLE void answerConfirm(bool yes) { emit confirmAnswered(yes); }

 signals:
  void confirmRequested(const QString& title, const QString& message);
  // A TypedConfirmation; the dialog answers through its confirm and cancel.
  void typedConfirmationRequested(QObject* model);
  void confirmAnswered(bool yes);
};

QObject* makeDeveloperOptionsViewModel(ProviderContainer& scope, const router::RouteMatch& match);

}  // namespace cindral::developer
