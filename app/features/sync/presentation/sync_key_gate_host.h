#pragma once
// What the shell puts in place of the application while the sync key gate
// keeps a signed-in user out: the gate page or its error page, and above
// them the pairing and recovery import pages that obtain the key. QML
// shows `screen` ("none", "startup", "gate", "error") and pushes each
// requested page; the page's end comes back through finishPage.
//
//   auto* gate = new SyncKeyGateHostModel(scope, parent);                  // C++
//   SyncKeyGateHost { model: gate; anchors.fill: parent }                  // QML, above the routed pages

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

#include "core/providers/providers.h"

namespace cindral::sync {

class SyncKeyGatePageViewModel;

class SyncKeyGateHostModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString screen READ screen NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)
  Q_PROPERTY(QObject* gatePage READ gatePage CONSTANT)

 public:
  explicit SyncKeyGateHostModel(ProviderContainer& scope, QObject* parent = nullptr);
  ~SyncKeyGateHostModel() override;

  QString screen() const { return screen_; }
  QString message() const { return message_; }
  QObject* gatePage() const;

  // The pushed page ended: true only when it obtained the key.
  Q_INVOKABLE void finishPage(int ticket, bool result);

 signals:
  void changed();
  // Push `url` with `viewModel` (parented to the model until the page ends).
  void pageRequested(int ticket, const QString& url, QObject* viewModel);
  void messageRequested(const QString& text);

 private:
  void update();
  QCoro::Task<bool> openPage(QString url, QObject* viewModel);

  ProviderContainer& scope_;
  SyncKeyGatePageViewModel* gatePage_ = nullptr;
  ProviderSubscription gate_;
  QMetaObject::Connection session_;
  QString screen_ = QStringLiteral("none");
  QString message_;
  int nextTicket_ = 0;
  QHash<int, std::function<void(bool)>> pending_;
};

}  // namespace cindral::sync
